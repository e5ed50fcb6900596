#!/usr/bin/env bash
# speech-dispatcher's output modules side by side in the tests' private
# session (tests/servers/speechd_privado.sh): spd-say to first sound heard
# (median and worst) and a client's cancel to silence (median and p99),
# recorded from the null sink's monitor. Modules: espeak-ng and kalevo
# unless named.
#   bench/modulo_bench.sh BUILD_DIR [RUNS [MODULE...]]
set -euo pipefail
BUILD=$(cd "${1:?usage: modulo_bench.sh BUILD_DIR [RUNS [MODULE...]]}" && pwd)
RUNS=${2:-20}
shift $(($# >= 2 ? 2 : 1))
[ $# -gt 0 ] || set -- espeak-ng kalevo
falha() { echo "modulo_bench: $*" >&2; exit 1; }
source "$(dirname "$0")/../tests/servers/speechd_privado.sh"
/usr/bin/python3 -c 'import speechd' 2>/dev/null || falha "python3-speechd is not installed (scripts/deps.sh)"
/usr/bin/python3 "$(dirname "$0")/modulo_bench.py" "$(cd "$(dirname "$0")/../tests/support" && pwd)" "$RUNS" "$@"

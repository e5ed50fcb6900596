#!/usr/bin/env bash
# sd_kalevo in a private speech-dispatcher session (speechd_privado.sh),
# driven by a python3-speechd client and heard from the null sink's monitor
# (modulo_kalevo.py says what is checked).
#   modulo_kalevo.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "${1:?usage: modulo_kalevo.sh BUILD_DIR}" && pwd)
falha() { echo "modulo_kalevo: $*" >&2; exit 1; }
source "$(dirname "$0")/speechd_privado.sh"
/usr/bin/python3 -c 'import speechd' 2>/dev/null || falha "python3-speechd is not installed (scripts/deps.sh)"
status=0
/usr/bin/python3 "$(dirname "$0")/modulo_kalevo.py" "$(cd "$(dirname "$0")/../support" && pwd)" "$work" || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 20 "$work"/speechd-log/kalevo.log 2>/dev/null
  exit 1
fi
echo "modulo_kalevo: marks, cancel, rates, markup and hostile texts as expected"

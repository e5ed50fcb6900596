#!/usr/bin/env bash
# The speech-dispatcher servers (types 5 and 54) against real services in a
# private session: servidor_speechd_real's tests.
#   speechd_real.sh BUILD_DIR SERVIDOR_REAL
set -euo pipefail
BUILD=$(cd "${1:?usage: speechd_real.sh BUILD_DIR SERVIDOR_REAL}" && pwd)
REAL=${2:?usage: speechd_real.sh BUILD_DIR SERVIDOR_REAL}
falha() { echo "speechd_real: $*" >&2; exit 1; }
source "$(dirname "$0")/speechd_privado.sh"

export KALEVO_TEST_SPEECHD_CONF=$SPEECHD_CONF KALEVO_TEST_SPEECHD_OUTRO=$OUTRO_ENDERECO
# The user's service is started, and its modules asked for their voices once,
# before the tests: on a loaded machine that first listing (thousands of
# eSpeak NG voices, line by line between the service and its module) can
# take longer than the library gives a start. Starting it on demand is
# servidores_ouvidos' to test (TIPOSAPI=5).
timeout 180 spd-say -L >/dev/null 2>&1 || falha "the user's speech-dispatcher did not list its voices in 180 s"
# libspeechd and libpulse keep what they allocated for their connections.
{ cat "$(dirname "$0")/../lsan.supp"; echo "leak:libspeechd.so"; echo "leak:libglib-2.0.so"; } >"$work/lsan.supp"
shift 2
LSAN_OPTIONS="${LSAN_OPTIONS:-}:suppressions=$work/lsan.supp" "$REAL" "$@" || {
  echo "--- speech-dispatcher's log:" >&2
  tail -n 30 "$work/speechd-log/speech-dispatcher.log" >&2 2>/dev/null || true
  exit 1
}

#!/usr/bin/env bash
# sd_kalevo alone, its protocol driven as the server drives it, playing into
# a private PulseAudio null sink (modulo_parada.py says what is checked).
#   modulo_parada.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "${1:?usage: modulo_parada.sh BUILD_DIR}" && pwd)
source "$(dirname "$0")/../../scripts/sessao.sh"
need pulseaudio pactl parec
start_sound_server || exit 1
export KALEVO_SYSDIR=$BUILD/etc
/usr/bin/python3 "$(dirname "$0")/modulo_parada.py" "$(cd "$(dirname "$0")/../support" && pwd)" "$BUILD/bin/sd_kalevo"
echo "modulo_parada: STOP answered at once, silence, and speech after it"

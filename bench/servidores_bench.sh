#!/usr/bin/env bash
# The speech paths' latency, call to first sound heard, side by side, in the
# speech-dispatcher tests' private session (PulseAudio null sink, private
# speech-dispatcher services, our voices; see tests/servers/speechd_privado.sh)
# with a virtual X server for the game's window.
#   bench/servidores_bench.sh BUILD_DIR [CALLS]
set -euo pipefail
BUILD=$(cd "${1:?usage: servidores_bench.sh BUILD_DIR [CALLS]}" && pwd)
falha() { echo "servidores_bench: $*" >&2; exit 1; }
[ -x "$BUILD/bin/bench_servidores" ] || falha "no $BUILD/bin/bench_servidores: build it"
source "$(dirname "$0")/../tests/servers/speechd_privado.sh"
awk -v address="$OUTRO_ENDERECO" '{ print } /^\[SERVFALA\]/ { print "ENDERECO=" address }' \
  "$BUILD/etc/KALEVO.INI" >"$work/KALEVO.INI"
# The window's real clock: the headless display's would end the waits.
need Xvfb
start_x_server || falha "no Xvfb"
choose_sound_device
KALEVO_DISPLAY=sdl KALEVO_SYSDIR=$work "$BUILD/bin/bench_servidores" "${2:-50}"

#!/usr/bin/env bash
# The terminal display's figures, on pseudo-terminals in a private session
# (PulseAudio null sink): bytes per character typed and echoed, bytes for a
# whole game at level 9, and key byte to the letter's first sample handed
# to the sound card (p99). Usage: bench/terminal_bench.sh BUILD_DIR
set -eu
build=$(cd "${1:?usage: terminal_bench.sh BUILD_DIR}" && pwd)
source "$(dirname "$0")/../scripts/sessao.sh"
need pulseaudio pactl
start_sound_server
unset DISPLAY WAYLAND_DISPLAY
choose_sound_device
export LANG=C.UTF-8 KALEVO_SYSDIR="$build/etc"
"$build/bin/bench_terminal" echo
# The game without its recordings: only its own pauses (about a minute).
mkdir -p "$work/sys" "$work/sons"
sed -e "s|^DIRRETENZA=.*|DIRRETENZA=$work/sons|" -e "s|^dirLetras=.*|dirLetras=$work/sons|" \
  "$build/etc/KALEVO.INI" >"$work/sys/KALEVO.INI"
KALEVO_SYSDIR="$work/sys" "$build/bin/bench_terminal" game "$build/bin/retenza"
"$build/bin/bench_terminal" latency

#!/usr/bin/env bash
# What a game left waiting for a key costs: the game and its sound server
# (a private PulseAudio with a null sink) in CPU seconds over 60 s, read
# from /proc/PID/stat (utime + stime) before and after. The game runs in the
# terminal display in a tmux pane, or in the window on a virtual X server;
# it waits at the level question, a few seconds after the prompt was heard.
# The sound server alone over the same time is measured first.
#
# Usage: [KALEVO_AUDIO=pulse|sdl] bench/idle_bench.sh BUILD_DIR [terminal|window] [SECONDS]
set -eu
build=$(cd "${1:?usage: idle_bench.sh BUILD_DIR [terminal|window] [SECONDS]}" && pwd)
display=${2:-terminal}
seconds=${3:-60}
game="$build/bin/retenza"
source "$(dirname "$0")/../scripts/sessao.sh"
need tmux pulseaudio pactl soxi
tm() { tmux -S "$work/tmux.sock" -f /dev/null "$@"; }
at_exit 'tm kill-server 2>/dev/null'
start_sound_server
pulse=${pids[0]}
choose_sound_device
export KALEVO_SYSDIR="$build/etc" LANG=C.UTF-8

ticks=$(getconf CLK_TCK)
# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
# CPU seconds of the processes named over the given seconds.
measure() {
  local before=() after=() p total=0 i=0
  for p in "$@"; do before+=("$(cpu_ticks "$p")"); done
  sleep "$seconds"
  for p in "$@"; do after+=("$(cpu_ticks "$p")"); done
  for p in "$@"; do
    local used=$((after[i] - before[i]))
    total=$((total + used))
    awk -v p="$p" -v n="$(cat "/proc/$p/comm")" -v u="$used" -v t="$ticks" \
      'BEGIN { printf "  pid %-7s %s: %.2f CPU s\n", p, n, u / t }'
    i=$((i + 1))
  done
  awk -v u="$total" -v t="$ticks" -v s="$seconds" \
    'BEGIN { printf "  together: %.2f CPU s in %d s, %.3f %% of a core\n", u / t, s, 100 * u / t / s }'
}

sleep 2
echo "PulseAudio alone, ${seconds} s:"
measure "$pulse"

case "$display" in
  terminal)
    unset DISPLAY WAYLAND_DISPLAY
    tm new-session -d -x 80 -y 25 \
      "env KALEVO_DISPLAY=terminal KALEVO_SOUND_LOG=$work/sounds.txt sh -c 'echo \$\$ > $work/pid; exec \"$game\"' 2>$work/game.err"
    for _ in $(seq 100); do [ -s "$work/pid" ] && break; sleep 0.1; done
    game_pid=$(cat "$work/pid")
    ;;
  window)
    start_x_server
    KALEVO_DISPLAY=sdl KALEVO_SOUND_LOG="$work/sounds.txt" "$game" >/dev/null 2>"$work/game.err" &
    game_pid=$!
    pids+=("$game_pid")
    ;;
  *)
    echo "the display is terminal or window, not $display" >&2
    exit 2
    ;;
esac

# The level question has been asked, heard to its end, and some seconds more.
for _ in $(seq 300); do
  grep -q RZNIVEL "$work/sounds.txt" 2>/dev/null && break
  kill -0 "$game_pid" 2>/dev/null || { echo "the game ended early: $(cat "$work/game.err")" >&2; exit 1; }
  sleep 0.1
done
grep -q RZNIVEL "$work/sounds.txt" || { echo "the level was never asked" >&2; exit 1; }
prompt=$(grep RZNIVEL "$work/sounds.txt" | tail -n1)
rest=$(awk -v d="$(soxi -D "$prompt" 2>/dev/null || echo 3)" 'BEGIN { print d + 5 }')
sleep "$rest"
echo "The game ($display display) waiting for a key, with PulseAudio, ${seconds} s:"
measure "$game_pid" "$pulse"

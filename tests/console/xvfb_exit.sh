#!/usr/bin/env bash
# Every way out of the game in a real SDL window ends the process within
# 5 s of the player's (or the system's) request (a few times what it takes,
# so that a sanitizer build on a busy machine holds it), with its exit status:
# Escape at the level question, "n" at the play-again question, Alt+F4 and
# the close box end it with 0; Ctrl+Break, SIGTERM, SIGINT and SIGHUP with
# 255. Each way is tried with each sound output: the sound card (PulseAudio
# with a null sink), no sound, a capture file, and an unknown value (which
# plays without sound). The game's own recordings are used; some requests
# come while the title prompt still plays on the real clock. kalevo-fala
# with a window ends too when it has said its text.
#
# Usage: xvfb_exit.sh BUILD_DIR CLOSER   (CLOSER presses a window's close box)
# Exit 77 (skipped) when Xvfb, xdotool or PulseAudio is not installed.
set -u
# Job control: a background job of a script would otherwise start with
# SIGINT ignored, and a signal ignored at start stays ignored.
set -m

build=${1:?usage: xvfb_exit.sh BUILD_DIR CLOSER}
closer=${2:?usage: xvfb_exit.sh BUILD_DIR CLOSER}
game="$build/bin/retenza"
source "$(dirname "$0")/../../scripts/sessao.sh"
need_or_skip Xvfb xdotool pulseaudio pactl
[ -x "$game" ] || { echo "FAIL: no game at $game"; exit 1; }
[ -f "$build/etc/KALEVO.INI" ] || { echo "FAIL: no configuration at $build/etc/KALEVO.INI"; exit 1; }

game_pid=
at_exit '[ -n "$game_pid" ] && kill -9 "$game_pid" 2>/dev/null'
start_x_server || exit 1
start_sound_server || exit 1
mkdir -p "$work/sys"
cp "$build/etc/KALEVO.INI" "$work/sys/KALEVO.INI"
prompts=$(sed -n 's/^DIRRETENZA=//p' "$work/sys/KALEVO.INI" | tr -d '\r')

failures=0
note() { echo "$*"; }

# Seconds a prompt lasts, from its WAV header (16-bit or 8-bit PCM).
prompt_seconds() {
  soxi -D "$prompts/$1.wav" 2>/dev/null || echo 2
}

# Waits (up to 30 s) until the sound log has N lines naming NAME.wav.
wait_for_sound() {
  local name=$1 count=${2:-1}
  for _ in $(seq 300); do
    [ "$(grep -c "/$name.wav\$" "$work/sounds.txt" 2>/dev/null)" -ge "$count" ] && return 0
    kill -0 "$game_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# The prompt NAME has started; waits until it has played out, so the game
# waits for a key.
after_prompt() {
  wait_for_sound "$1" || return 1
  sleep "$(awk -v s="$(prompt_seconds "$1")" 'BEGIN { print s + 0.4 }')"
}

# After the COUNT-th line naming NAME.wav, waits (up to 30 s) for the next
# sound to start, then until it has played out.
after_sound_following() {
  local name=$1 count=$2 next=
  for _ in $(seq 300); do
    next=$(awk -v n="/$name.wav" -v c="$count" 'seen >= c { print; exit } index($0, n) { ++seen }' \
      "$work/sounds.txt" 2>/dev/null)
    [ -n "$next" ] && break
    kill -0 "$game_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  [ -n "$next" ] || return 1
  sleep "$(awk -v s="$(soxi -D "$next" 2>/dev/null || echo 1)" 'BEGIN { print s + 0.4 }')"
}

run_case() {
  local mode=$1 way=$2 expected=$3
  rm -f "$work/sounds.txt" "$work/capture.wav"
  KALEVO_DISPLAY=sdl KALEVO_AUDIO=$mode SDL_AUDIODRIVER=pulseaudio KALEVO_SEED=4242 \
    KALEVO_SOUND_LOG="$work/sounds.txt" KALEVO_SYSDIR="$work/sys" \
    "$game" >"$work/game.out" 2>"$work/game.err" &
  game_pid=$!
  local window
  window=$(timeout 20 xdotool search --sync --pid "$game_pid" --name retenza 2>/dev/null | head -n1)
  if [ -z "$window" ]; then
    note "FAIL $mode $way: the window did not appear"
    failures=$((failures + 1))
    kill -9 "$game_pid" 2>/dev/null
    wait "$game_pid" 2>/dev/null
    game_pid=
    return
  fi
  timeout 10 xdotool windowfocus --sync "$window" 2>/dev/null
  if [ "${way%-playing}" != "$way" ]; then
    # While the title prompt still plays.
    wait_for_sound RZINIC
    way=${way%-playing}
  elif ! after_prompt RZNIVEL; then
    note "FAIL $mode $way: the level question was not asked: $(cat "$work/game.err")"
    failures=$((failures + 1))
    kill -9 "$game_pid" 2>/dev/null
    wait "$game_pid" 2>/dev/null
    game_pid=
    return
  fi
  case $way in
    escape) xdotool key Escape ;;
    answer-n)
      # Level 1 has only vowels: a consonant loses at once. The answer is
      # read once the second chime, the symbol and half a second are over.
      xdotool key 1
      wait_for_sound RZPLIM 2 && after_sound_following RZPLIM 2 && sleep 0.5
      xdotool key b
      after_prompt RZDENOVO
      xdotool key n
      ;;
    alt-f4) xdotool key alt+F4 ;;
    close-box) "$closer" "$window" ;;
    ctrl-break) xdotool key ctrl+Break ;;
    sigterm) kill -TERM "$game_pid" ;;
    sigint) kill -INT "$game_pid" ;;
    sighup) kill -HUP "$game_pid" ;;
  esac
  wait_for_exit "$game_pid" 50
  local status=$exit_status
  if [ -z "$status" ]; then
    note "FAIL $mode $way: still running 5 s after the request"
    failures=$((failures + 1))
    kill -9 "$game_pid" 2>/dev/null
    wait "$game_pid" 2>/dev/null
  elif [ "$status" -ne "$expected" ]; then
    note "FAIL $mode $way: exit status $status, expected $expected: $(cat "$work/game.err")"
    failures=$((failures + 1))
  else
    note "ok   $mode $way: exit status $status"
  fi
  game_pid=
  if [ "${mode%%:*}" = capture ] && [ -n "$status" ]; then
    # The capture file is a whole WAV at every exit.
    if ! soxi "${mode#capture:}" >/dev/null 2>&1; then
      note "FAIL $mode $way: the capture file is not a valid WAV"
      failures=$((failures + 1))
    fi
  fi
}

ways="escape answer-n alt-f4 close-box ctrl-break sigterm sigint sighup"
expected_of() {
  case $1 in
    escape | answer-n | alt-f4 | close-box) echo 0 ;;
    *) echo 255 ;;
  esac
}
for mode in pulse sdl null "capture:$work/capture.wav"; do
  for way in $ways; do
    run_case "$mode" "$way" "$(expected_of "$way")"
  done
done
for mode in pulse sdl null "capture:$work/capture.wav"; do
  for way in alt-f4-playing sigterm-playing; do
    run_case "$mode" "$way" "$(expected_of "${way%-playing}")"
  done
done
for way in escape sigterm; do
  run_case nenhum "$way" "$(expected_of "$way")"
done

# kalevo-fala with a window ends when its text is said, whatever the output.
# fala_case LABEL WAV_FILE|- ENV... : the WAV file, when named, must be valid.
fala_case() {
  local label=$1 wav=$2
  shift 2
  env KALEVO_DISPLAY=sdl SDL_AUDIODRIVER=pulseaudio KALEVO_SYSDIR="$work/sys" "$@" \
    >"$work/fala.out" 2>"$work/fala.err" &
  local fala_pid=$!
  wait_for_exit "$fala_pid" 100
  if [ "$exit_status" != 0 ] || { [ "$wav" != - ] && ! soxi "$wav" >/dev/null 2>&1; }; then
    note "FAIL kalevo-fala $label: ${exit_status:-still running after 10 s}: $(cat "$work/fala.err")"
    failures=$((failures + 1))
    kill -9 "$fala_pid" 2>/dev/null
    wait "$fala_pid" 2>/dev/null
  else
    note "ok   kalevo-fala $label ended"
  fi
}
fala_case "(null)" - KALEVO_AUDIO=null "$build/bin/kalevo-fala" "Bom dia."
fala_case "(sdl)" - KALEVO_AUDIO=sdl "$build/bin/kalevo-fala" "Bom dia."
fala_case "(pulse)" - KALEVO_AUDIO=pulse "$build/bin/kalevo-fala" "Bom dia."
fala_case "-w" "$work/fala.wav" "$build/bin/kalevo-fala" -w "$work/fala.wav" "Bom dia."

if [ "$failures" -gt 0 ]; then
  echo "FAIL: $failures cases"
  exit 1
fi
echo "PASS"

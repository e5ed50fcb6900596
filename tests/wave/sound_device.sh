#!/usr/bin/env bash
# The sound card's failures, for real:
#  - kalevo-fala with no usable sound device (an SDL audio driver that does
#    not exist, ALSA with no card, PulseAudio with no server) says so once,
#    without ALSA's own error lines, and exits 1;
#  - the wave player on a private PulseAudio server that is killed and
#    started again: the next sound reaches the new server, and a sound cut
#    off by the server's death ends instead of hanging; after two seconds of
#    silence the device rests and the next sound wakes it. Both through the
#    server's own protocol and through SDL's driver.
#
# Usage: sound_device.sh KALEVO_FALA WAVE_PLAYER_STEPS
# Exit 77 (skipped) when PulseAudio's server or tools are not installed.
set -u

fala=${1:?usage: sound_device.sh KALEVO_FALA WAVE_PLAYER_STEPS}
steps=${2:?usage: sound_device.sh KALEVO_FALA WAVE_PLAYER_STEPS}

# The voice data of the build tree the program is in.
export KALEVO_SYSDIR
KALEVO_SYSDIR="$(dirname "$fala")/../etc"
unset KALEVO_DISPLAY KALEVO_AUDIO KALEVO_SOUND_LOG

source "$(dirname "$0")/../../scripts/sessao.sh"
player_pid=
at_exit '[ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null'

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A client that finds no server must not start one.
mkdir -p -m 700 "$work/noserver"
echo "autospawn = no" >"$work/noserver/client.conf"

# kalevo-fala with SDL_AUDIODRIVER=$1: exit 1, one message naming the driver,
# on stderr only.
no_device() {
  local driver=$1
  env -u PULSE_SERVER HOME="$work/noserver" XDG_RUNTIME_DIR="$work/noserver" \
    PULSE_CLIENTCONFIG="$work/noserver/client.conf" SDL_AUDIODRIVER="$driver" \
    timeout 60 "$fala" "Ol$(printf '\xc3\xa1'), mundo. Dois sons." </dev/null >"$work/out" 2>"$work/err"
  local status=$?
  local said
  said=$(grep -c "Nenhum dispositivo de som p$(printf '\xc3\xb4')de ser aberto (driver $driver" "$work/err")
  [ "$status" -eq 1 ] || fail "$driver: kalevo-fala exited $status, not 1"
  [ "$said" -eq 1 ] || fail "$driver: the message was said $said times on stderr"
  # Standard output is the WAV's with -w -: nothing else is ever written there.
  [ ! -s "$work/out" ] || fail "$driver: kalevo-fala wrote on standard output: $(od -c "$work/out" | head -3)"
  if grep -q "ALSA lib" "$work/err"; then fail "$driver: ALSA's own errors are on stderr"; fi
  if [ "$failures" -gt 0 ]; then
    echo "--- stderr ($driver)"
    cat "$work/err"
  fi
}

no_device nada
no_device pulseaudio
# ALSA only where there is no sound card: elsewhere it would play.
if [ ! -d /dev/snd ] || [ -z "$(ls /dev/snd 2>/dev/null | grep pcm)" ]; then no_device alsa; fi

# Without PulseAudio the server restart is not tried: skipped, unless a
# case above failed.
if [ "$failures" -eq 0 ]; then need_or_skip pulseaudio pactl; else need pulseaudio pactl; fi

start_sound_server || exit 1
server_pid=${pids[-1]}

restart_server() {
  kill -9 "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  start_sound_server || exit 1
  server_pid=${pids[-1]}
}

# The streams the null sink plays now.
streams() { pactl list short sink-inputs 2>/dev/null | wc -l; }

# libpulse keeps what it allocated for a connection whose server died.
{ cat "$(dirname "$0")/../lsan.supp"; echo "leak:libpulse.so"; } >"$work/lsan.supp"

# Sends a step and checks the answer against a pattern.
step() {
  local name=$1 expected=$2 answer=
  echo "$name" >&"${PLAYER[1]}"
  if ! read -r -t 30 answer <&"${PLAYER[0]}"; then
    fail "$device: no answer to '$name' within 30 s (the player hangs)"
    cat "$work/player.err"
    exit 1
  fi
  [[ "$answer" == $expected ]] || fail "$device: after '$name': $answer (expected $expected)"
}

# The same steps through the server's own protocol and through SDL's driver.
for device in pulse sdl; do
  coproc PLAYER {
    LSAN_OPTIONS="${LSAN_OPTIONS:-}:suppressions=$work/lsan.supp" SDL_AUDIODRIVER=pulseaudio SDL_VIDEODRIVER=dummy \
      KALEVO_DISPLAY=sdl KALEVO_AUDIO=$device timeout 120 "$steps" 2>"$work/player.err"
  }
  player_pid=$PLAYER_PID

  step play "play queued=1 open=1 opens=1 failed=0 *"
  sleep 0.3
  [ "$(streams)" -ge 1 ] || fail "$device: the first sound did not reach the server"
  step wait "wait queued=0 open=0 *"
  # A console tone is the player's too (an opening of its device): a restart
  # must still reach the new server.
  step tone "tone queued=0 open=0 opens=2 *"

  restart_server
  sleep 0.5
  step play "play queued=1 open=1 opens=3 failed=0 outputFailed=0 *"
  sleep 0.3
  [ "$(streams)" -ge 1 ] || fail "$device: the sound after the restart did not reach the new server"
  step wait "wait queued=0 open=0 *"

  # The server dies in the middle of a sound: the sound ends all the same.
  step play "play queued=1 open=1 opens=4 *"
  sleep 0.2
  restart_server
  step wait "wait queued=0 open=0 *"
  sleep 0.5
  step play "play queued=1 open=1 opens=5 failed=0 outputFailed=0 *"
  sleep 0.3
  [ "$(streams)" -ge 1 ] || fail "$device: the sound after the second restart did not reach the new server"
  step wait "wait queued=0 open=0 *"

  # Two seconds after the sound the device rests: the server has no stream
  # of it left (its sink can rest too), and the next sound wakes it.
  step rest "rest queued=0 open=0 * resting=1"
  [ "$(streams)" -eq 0 ] || fail "$device: the resting device still has a stream"
  step play "play queued=1 open=1 opens=6 *"
  sleep 0.3
  [ "$(streams)" -ge 1 ] || fail "$device: the sound after the rest did not reach the server"
  step wait "wait queued=0 open=0 *"

  echo quit >&"${PLAYER[1]}"
  wait_for_exit "$player_pid" 100
  [ "$exit_status" = 0 ] || fail "$device: the player ended with status '$exit_status'"
  player_pid=
done

if [ "$failures" -gt 0 ]; then
  echo "--- player stderr"
  cat "$work/player.err"
  exit 1
fi
echo "PASS"

#!/usr/bin/env bash
# The Orvia voice heard: kalevo-fala -v orvia plays to a private PulseAudio
# server's null sink while its monitor is recorded; what is heard must last
# about what the synthesizer's lines give to phonemes that are not silence.
#
# Usage: orvia_ouvida.sh KALEVO_FALA DURACAO_SONORA
# Exit 77 (skipped) when PulseAudio's server or tools are not installed.
set -u

fala=${1:?usage: orvia_ouvida.sh KALEVO_FALA DURACAO_SONORA}
measure=${2:?usage: orvia_ouvida.sh KALEVO_FALA DURACAO_SONORA}

source "$(dirname "$0")/../../scripts/sessao.sh"
need_or_skip pulseaudio pactl parec

export KALEVO_SYSDIR
KALEVO_SYSDIR="$(dirname "$fala")/../etc"
unset KALEVO_DISPLAY KALEVO_AUDIO KALEVO_SOUND_LOG

start_sound_server || exit 1

# libpulse keeps what it allocated for its connection under LeakSanitizer.
{ cat "$(dirname "$0")/../lsan.supp"; echo "leak:libpulse.so"; } >"$work/lsan.supp"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Speed 0, whatever KALEVO.INI says: the server then scales every duration by
# 0.8 (0.8 - speed/15), while --pho prints them unscaled.
SPEED=0
FACTOR=0.8

heard() {
  local text=$1 name=$2
  # The lines' durations, leaving out the silences (_), comments and blanks.
  KALEVO_DISPLAY=headless "$fala" --pho -- "$text" >"$work/$name.pho" 2>"$work/$name.pho.err" \
    || { fail "$name: kalevo-fala --pho failed: $(cat "$work/$name.pho.err")"; return; }
  local expected
  expected=$(awk -v f="$FACTOR" '$1 != "" && $1 != "_" && substr($1, 1, 1) != ";" { ms += $2 }
                                 END { printf "%.2f", f * ms / 1000 }' "$work/$name.pho")

  # The recorder runs until half a second after the speech ended.
  start_recording "$work/$name.raw"
  LSAN_OPTIONS="${LSAN_OPTIONS:-}:suppressions=$work/lsan.supp" \
    timeout 60 "$fala" -v orvia --velocidade "$SPEED" -- "$text" </dev/null >"$work/$name.out" 2>"$work/$name.err"
  local status=$?
  stop_recording

  [ "$status" -eq 0 ] || fail "$name: kalevo-fala -v orvia exited $status: $(cat "$work/$name.err")"
  local voiced total
  read -r voiced total < <("$measure" "$work/$name.raw")
  echo "$name: heard ${voiced:-?} s of ${total:-?} s recorded; the lines give ${expected} s of sound"
  if [ -z "${voiced:-}" ]; then
    fail "$name: the recording could not be measured: $(cat "$work/$name.raw.err")"
    return
  fi
  # Frames of 10 ms above 1 % of full scale miss the quiet parts of speech
  # (stop closures, the ends of fricatives), and each edge of a sound is
  # rounded to a frame: the speech heard is a little shorter than the lines.
  # A faulty path is far outside: a lost or repeated chunk of half a second,
  # 1.5 times the rate left on (67 %), every other period cut, no sound.
  awk -v v="$voiced" -v e="$expected" 'BEGIN { exit !(v >= 0.7 * e && v <= 1.3 * e) }' \
    || fail "$name: ${voiced} s heard where the lines give ${expected} s (70 % to 130 % expected)"
}

heard "Olá, tudo bem? Hoje é um bom dia para aprender." saudacao
heard "O rato roeu a roupa do rei de Roma, e a rainha ficou furiosa com ele." trava_lingua

[ "$failures" -eq 0 ] || exit 1
echo "PASS"

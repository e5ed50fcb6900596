#!/usr/bin/env bash
# Our two voices offered to the desktop's speech service, in a private
# session (speechd_privado.sh): speech-dispatcher's espeak-ng-mbrola module
# speaks with mb-kalevo1 (listed as brazil-mbrola-kalevo1) through our
# mbrola, and our own module kalevo (sd_kalevo) with the Orvia voice. spd-say
# lists each voice and speaks through each, heard in the null sink; a text
# full of shell metacharacters is spoken, never executed.
#   vozes_desktop.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "${1:?usage: vozes_desktop.sh BUILD_DIR}" && pwd)
falha() { echo "vozes_desktop: $*" >&2; exit 1; }
source "$(dirname "$0")/speechd_privado.sh"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# module voice: lists the module's voices and checks ours is among them.
listed() {
  local module=$1 voice=$2
  timeout 30 spd-say -o "$module" -l pt-BR -L >"$work/$module.voices" 2>&1 || true
  grep -qw -- "$voice" "$work/$module.voices" || fail "$module does not list $voice: $(head -c 300 "$work/$module.voices")"
}

# module voice name text: speaks and measures what was heard.
heard() {
  local module=$1 voice=$2 name=$3 text=$4
  start_recording "$work/$name.raw"
  timeout 60 spd-say -w -o "$module" -l pt-BR -y "$voice" -- "$text" >"$work/$name.out" 2>&1 \
    || fail "$name: spd-say failed: $(cat "$work/$name.out")"
  stop_recording
  local s
  s=$(voiced_seconds "$work/$name.raw")
  echo "$name: $module ($voice) heard ${s:-?} s"
  awk -v s="${s:-0}" 'BEGIN { exit !(s >= 1.0) }' || fail "$name: only ${s:-0} s heard through $module"
}

listed espeak-ng-mbrola brazil-mbrola-kalevo1
listed kalevo orvia
SENTENCE="O rato roeu a roupa do rei de Roma, e a rainha ficou brava."
heard espeak-ng-mbrola brazil-mbrola-kalevo1 mbrola "$SENTENCE"
heard kalevo orvia orvia "$SENTENCE"

# Quotes, $(...), backticks, ; and a newline: said as text. Each would make
# a file in $work if a shell ran it.
EVIL="Olha 'aspas' \$(touch $work/cifrao) \`touch $work/crase\` \"duplas\"; touch $work/ponto-e-virgula
e a linha dois | touch $work/barra & fim."
for module in kalevo:orvia espeak-ng-mbrola:brazil-mbrola-kalevo1; do
  heard "${module%%:*}" "${module##*:}" "malicioso-${module%%:*}" "$EVIL"
done
for f in cifrao crase ponto-e-virgula barra; do
  [ ! -e "$work/$f" ] || fail "the text was run by a shell: $work/$f exists"
done

[ "$failures" -eq 0 ] || { tail -n 20 "$work"/speechd-log/*.log 2>/dev/null; exit 1; }
echo "vozes_desktop: both voices listed, heard, and the text never executed"

#!/usr/bin/env bash
# Our MBROLA-compatible synthesizer against eSpeak NG on the same Portuguese
# text (the fortunes-br collection): eSpeak's mb-br4 voice writes the phoneme
# lines (--pho), our synthesizer renders them, and eSpeak's own pt-br voice
# renders the text (--stdout). Both as seconds of audio per CPU second, and
# the ratio; our mbrola command's peak memory on the text as one utterance
# and cut into sentences ("#" after each long pause); also the voice's size
# and load time.
#
#   bench/mbrola_bench.sh BUILD_DIR [BYTES|all]
#
# BYTES (default 40000) is how much of the collection is read, cut at a
# fortune's end; "all" takes the whole 250 kB (3.7 hours of speech).
set -euo pipefail

BUILD=$(cd "${1:?usage: mbrola_bench.sh BUILD_DIR [BYTES|all]}" && pwd)
TAMANHO=${2:-40000}
VOICE=$BUILD/share/mbrola/kalevo1/kalevo1
FORTUNES=/usr/share/games/fortunes/brasil

falha() { echo "mbrola_bench: $*" >&2; exit 1; }
source "$(dirname "$0")/../scripts/sessao.sh"
need espeak-ng /usr/bin/time
[ -f "$FORTUNES" ] || falha "no $FORTUNES: install fortunes-br (scripts/deps.sh)"
for f in "$BUILD/bin/mbrola" "$BUILD/bin/bench_mbrola" "$VOICE"; do
  [ -e "$f" ] || falha "missing $f: build the mbrola_comando, bench_mbrola and voz_mbrola targets"
done

DADOS=$(espeak-ng --version | sed -n 's/.*Data at: *//p')
[ -d "$DADOS/voices" ] || DADOS=/usr/lib/x86_64-linux-gnu/espeak-ng-data
# eSpeak's mb-br4 needs the voice and the mbrola command even to write phonemes.
cp -rL "$DADOS" "$work/espeak-ng-data"
mkdir -p "$work/espeak-ng-data/mbrola"
cp "$VOICE" "$work/espeak-ng-data/mbrola/br4"
export ESPEAK_DATA_PATH=$work PATH="$BUILD/bin:$PATH"

# The fortunes as paragraphs: "%" lines separate them.
if [ "$TAMANHO" = all ]; then cat "$FORTUNES"; else
  awk -v max="$TAMANHO" '{ n += length($0) + 1 } /^%$/ && n >= max { exit } { print }' "$FORTUNES"
fi | sed 's/^%$//' > "$work/texto.txt"

espeak-ng -q -v mb-br4 --pho -f "$work/texto.txt" > "$work/texto.pho" 2> "$work/pho.err" ||
  { cat "$work/pho.err" >&2; falha "espeak-ng --pho failed"; }

"$BUILD/bin/bench_mbrola" "$VOICE" "$work/texto.pho" > "$work/nosso.txt"
awk '{ print } /^_/ && $2 >= 200 { print "#" }' "$work/texto.pho" > "$work/frases.pho"
# The command as eSpeak runs it, CPU seconds and peak resident memory.
comando() {
  /usr/bin/time -f '%U %S %M' -o "$work/comando.txt" "$BUILD/bin/mbrola" -e "$VOICE" "$1" -.raw | wc -c > "$work/bytes.txt"
  read -r u s m < "$work/comando.txt"
  echo "$(( $(cat "$work/bytes.txt") / 2 )) $(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }') $m"
}
read -r uma_amostras uma_cpu uma_kb < <(comando "$work/texto.pho")
read -r frases_amostras frases_cpu frases_kb < <(comando "$work/frases.pho")
valor() { awk -v k="$1" '$1 == k { print $2 }' "$work/nosso.txt"; }

# eSpeak NG's CPU time (user + system) from bash's time keyword.
TIMEFORMAT='%U %S'
{ time espeak-ng -v pt-br --stdout -f "$work/texto.txt" 2>/dev/null > "$work/espeak.wav"; } 2> "$work/tempo.txt"
read -r usuario sistema < "$work/tempo.txt"
taxa=$(od -An -tu4 -j24 -N4 "$work/espeak.wav" | tr -d ' ')
bytes=$(( $(stat -c %s "$work/espeak.wav") - 44 ))
rm -f "$work/espeak.wav"

awk -v texto="$(wc -c < "$work/texto.txt")" -v linhas="$(valor phoneme_lines)" \
    -v na="$(valor audio_s)" -v nc="$(valor cpu_s)" -v nr="$(valor audio_s_per_cpu_s)" \
    -v ea="$(awk -v b="$bytes" -v t="$taxa" 'BEGIN { print b / 2 / t }')" -v eu="$usuario" -v es="$sistema" \
    -v ua="$uma_amostras" -v uc="$uma_cpu" -v uk="$uma_kb" -v fa="$frases_amostras" -v fc="$frases_cpu" -v fk="$frases_kb" \
    -v vb="$(valor voice_bytes)" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" -v vl="$(valor voice_load_ms)" -v vc="$(valor voice_load_cpu_ms)" 'BEGIN {
  ec = eu + es; er = ec > 0 ? ea / ec : 0
  printf "load average: %s\n", load
  printf "text: %d bytes of fortunes-br, %d mb-br4 phoneme lines\n", texto, linhas
  printf "%-28s %10s %10s %16s\n", "", "audio s", "CPU s", "audio s / CPU s"
  printf "%-28s %10.1f %10.2f %16.1f\n", "our mbrola (mb-br4 lines)", na, nc, nr
  printf "%-28s %10.1f %10.2f %16.1f   peak %.1f MB\n", "mbrola command, 1 utterance", ua / 16000, uc, (uc > 0 ? ua / 16000 / uc : 0), uk / 1024
  printf "%-28s %10.1f %10.2f %16.1f   peak %.1f MB\n", "mbrola command, sentences", fa / 16000, fc, (fc > 0 ? fa / 16000 / fc : 0), fk / 1024
  printf "%-28s %10.1f %10.2f %16.1f\n", "espeak-ng -v pt-br --stdout", ea, ec, er
  printf "ratio (ours / espeak-ng): library %.1f, command %.1f (goal >= 10)\n", (er > 0 ? nr / er : 0), (er > 0 && uc > 0 ? ua / 16000 / uc / er : 0)
  printf "voice kalevo1: %.2f MB on disk, loads in %.1f ms (%.1f ms of CPU; median of 15)\n", vb / 1e6, vl, vc
}'

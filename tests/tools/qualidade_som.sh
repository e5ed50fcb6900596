#!/bin/bash
# qualidade_som on two pairs of the fortunes corpus and on a list of a
# statement, a question and a text without a final sign: it ends with status
# 0 and prints both tables, every row of each with a goal.
set -u
programa=$1
source "$(dirname "$0")/../../scripts/sessao.sh"
# A question that opens with a question word, after a preposition too,
# falls; with a tag it asks yes or no.
printf '# seven\nO pato comeu a tapioca.\nVocê quer um pedaço de bolo?\nO menino abriu a janela\nOnde fica a praia?\nOnde fica a praia, né?\nDe onde você vem?\nQuem chegou, hein?\n' >"$work/frases.txt"
"$programa" --corpus 2 --lista "$work/frases.txt" >"$work/saida" 2>"$work/erro"
status=$?
cat "$work/saida"
if [ $status -ne 0 ]; then
  echo "qualidade_som ended with status $status:"; cat "$work/erro"; exit 1
fi
falhas=0
for linha in \
  'spoken length / eSpeak NG' \
  'silences >= 30 ms between words' \
  'of which digital silence' \
  'vowel voiced time, median' \
  'unit voicing kept at VELOCIDADE 3, median' \
  'unit sound heard of the recorded, speeds 1-5' \
  'stressed vs unstressed vowel duration' \
  'p t k between vowels, closure before burst' \
  'false pitch (300-480 Hz) inside k and p' \
  'F0 range p5-p95 in a statement' \
  "statement end below its median (st), with '.'" \
  'statement end below its median (st), no final sign' \
  'yes/no questions with a final rise >= 2 st' \
  'questions opening with a question word: end below median' \
  'vowel-to-vowel joins with a step >= 8 LSB' \
  'with a step >= 16 LSB' \
  'spectral distance across joins / inside units' \
  "/s/: loudest 30 ms under the vowels' median, same sentence" \
  '/z/: the same' \
  'speaking rate (wpm)' \
  'syllable units with < 25 ms voicing at speed 5' \
  "the same tracked across the units' joins" \
  'clipped samples' \
  'loudness, RMS of the audible part' \
  'DC offset of the diphone units'; do
  if [ "$(grep -cF -- "$linha" "$work/saida")" -ne 2 ]; then echo "not in both tables: $linha"; falhas=1; fi
done
grep -q '^large corpus (fortunes-br: .*): 4 sentences (2 statements, ' "$work/saida" || { echo "no corpus table"; falhas=1; }
grep -q 'frases.txt: 7 sentences (1 statements, 3 yes/no questions, 2 opening with a question word, 1 without a final sign)' "$work/saida" || { echo "wrong sentence count"; falhas=1; }
# The span of speeds is the corpus's: on the list it is scaled by eSpeak NG's
# pace there; the earlier short-unit goal is only reported.
grep 'speaking rate (wpm)' "$work/saida" | tail -1 | grep -q "eSpeak NG's pace here / on the corpus" || { echo "the list's span is not scaled"; falhas=1; }
[ "$(grep 'syllable units with < 25 ms voicing at speed 5' "$work/saida" | grep -c '(reported')" -eq 2 ] || { echo "the short units are judged"; falhas=1; }
# The concatenation told its units: there are joins to measure.
grep 'vowel-to-vowel joins with a step >= 8 LSB' "$work/saida" | grep -q ' of 0 ' && { echo "no unit joins seen"; falhas=1; }
# A list that cannot be read is an error, said on stderr.
if "$programa" --lista "$work/nenhuma.txt" >/dev/null 2>"$work/erro"; then echo "a missing list was accepted"; falhas=1; fi
grep -q 'nenhuma.txt' "$work/erro" || { echo "the error does not name the list"; falhas=1; }
exit $falhas

#!/bin/sh
# Draws qualidade_som's large corpus from the installed fortunes-br package,
# by a fixed rule, so that nobody picks (or tunes to) its sentences:
#
# 1. the package's fortune files (not the .dat indexes), in byte order of
#    their names;
# 2. in each, the fortunes between "%" lines, each joined into one line
#    (tabs and runs of blanks become one blank);
# 3. split after every run of . ! ? ; a piece not ended by one is dropped;
#    the sentence is the piece without its final signs, trimmed;
# 4. kept when it has 6 to 20 words (blank-separated) and holds only
#    letters (A-Z, a-z, the Latin-1 letters U+00C0-U+00FF but the signs of times and division),
#    digits, blanks, , ; : and hyphens between two letters or digits;
# 5. duplicates dropped (the first kept);
# 6. of the K kept, every n-th from the first, n = K / 300 rounded down
#    (at least 1), so at least 300 remain;
# 7. each printed twice: as a statement ending "." and, turned into a
#    yes/no question, ending "?".
#
#   corpus_fortunes.sh [FORTUNES_DIR] [MINIMUM]
#
# prints the list (UTF-8, qualidade_som's format) and, on stderr, K and n.
set -eu
pasta=${1:-/usr/share/games/fortunes}
minimo=${2:-300}
arquivos=$(dpkg-query -L fortunes-br 2>/dev/null | grep "^$pasta/" || true)
if [ -z "$arquivos" ]; then
  # Not installed as a package (a copied folder): every file there.
  arquivos=$(find "$pasta" -maxdepth 1 -type f)
fi
lista=$(printf '%s\n' "$arquivos" | grep -v '\.dat$' | grep -v '\.u8$' | while read -r f; do
  [ -f "$f" ] && printf '%s\n' "$f"; done | LC_ALL=C sort)
if [ -z "$lista" ]; then
  echo "corpus_fortunes.sh: no fortune files in $pasta (install fortunes-br)" >&2
  exit 1
fi
# A file's end ends its last fortune.
printf '%s\n' "$lista" | while read -r f; do cat -- "$f"; printf '\n%%\n'; done | LC_ALL=C awk -v minimo="$minimo" '
function frases(texto,   s, c, palavras, n, w, i) {
  gsub(/[\t\r ]+/, " ", texto)
  while (match(texto, /[.!?]+/)) {
    s = substr(texto, 1, RSTART - 1)
    texto = substr(texto, RSTART + RLENGTH)
    sub(/^ +/, "", s); sub(/ +$/, "", s)
    c = s
    gsub(/\303[\200-\226\230-\266\270-\277]/, "a", c)
    while (match(c, /[A-Za-z0-9]-[A-Za-z0-9]/)) c = substr(c, 1, RSTART) "a" substr(c, RSTART + 2)
    if (c !~ /^[A-Za-z0-9 ,;:]+$/) continue
    n = split(s, w, " ")
    palavras = 0
    for (i = 1; i <= n; i++) if (w[i] ~ /[A-Za-z0-9\200-\377]/) palavras++
    if (palavras < 6 || palavras > 20 || (s in visto)) continue
    visto[s] = 1
    mantidas[++k] = s
  }
}
$0 == "%" { frases(atual); atual = ""; next }
{ atual = atual " " $0 }
END {
  frases(atual)
  passo = int(k / minimo); if (passo < 1) passo = 1
  printf "# fortunes-br: %d sentences kept, every %d-th taken\n", k, passo > "/dev/stderr"
  printf "# fortunes-br: %d sentences kept, every %d-th taken\n", k, passo
  for (i = 1; i <= k; i += passo) { print mantidas[i] "."; print mantidas[i] "?" }
}'

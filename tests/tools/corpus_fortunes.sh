#!/bin/bash
# The corpus drawing rule on two small fortune files: files in name order,
# the lines of a fortune joined, split after . ! ?, kept for 6 to 20 words of
# letters, digits and , ; : - only, duplicates dropped, every n-th kept for
# the minimum asked, each said as a statement and as a question.
set -u
script=$1
source "$(dirname "$0")/../../scripts/sessao.sh"
mkdir "$work/fortunes"
cat >"$work/fortunes/b" <<'FIM'
Uma segunda frase que também
passa pela regra fixa!
%
Mais uma frase boa para o corpus de teste.
FIM
cat >"$work/fortunes/a" <<'FIM'
Primeira frase com seis palavras aqui. Curta demais.
Esta frase tem um símbolo @ proibido aqui!
%
O quadro-negro fica na sala de aula? Frase "com aspas" não serve nunca.
%
Primeira frase com seis palavras aqui.
Uma frase sem sinal no fim não conta nunca
FIM
printf 'Frase do indice que nunca se le aqui.\n' >"$work/fortunes/a.dat"
if ! sh "$script" "$work/fortunes" 2 >"$work/saida" 2>"$work/erro"; then
  echo "the script failed:"; cat "$work/erro"; exit 1
fi
cat >"$work/esperado" <<'FIM'
# fortunes-br: 4 sentences kept, every 2-th taken
Primeira frase com seis palavras aqui.
Primeira frase com seis palavras aqui?
Uma segunda frase que também passa pela regra fixa.
Uma segunda frase que também passa pela regra fixa?
FIM
diff -u "$work/esperado" "$work/saida" || exit 1
# No fortune files: an error that says which folder.
mkdir "$work/vazia"
if sh "$script" "$work/vazia" >/dev/null 2>"$work/erro"; then echo "an empty folder was accepted"; exit 1; fi
grep -q "$work/vazia" "$work/erro" || { echo "the error does not name the folder"; cat "$work/erro"; exit 1; }

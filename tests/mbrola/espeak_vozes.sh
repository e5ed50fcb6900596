#!/usr/bin/env bash
# eSpeak NG speaks through our mbrola command with every sample delivered:
# its mb-kalevo1 voice (ours, from the build tree) and mb-br4 (our voice
# standing in for br4) say 20 sentences each, and each WAV file lasts what
# eSpeak's own phoneme lines (--pho) add up to, within 2 %. Then the command
# line of speech-dispatcher's espeak-ng-mbrola module:
#     espeak-ng -v mb-VOICE ... --pho | mbrola -v VOLUME -e /usr/share/mbrola/VOICE - -.au
# with our voice's folder, as Sun audio on standard output.
# Everything runs in a private copy of eSpeak's data folder.
#
#   espeak_vozes.sh BUILD_DIR
set -euo pipefail

BUILD=$(cd "${1:?usage: espeak_vozes.sh BUILD_DIR}" && pwd)
VOICE=$BUILD/share/mbrola/kalevo1/kalevo1
VOICE_FILE=$BUILD/share/espeak-ng-data/voices/mb/mb-kalevo1

falha() { echo "espeak_vozes: $*" >&2; exit 1; }

[ -s "$VOICE_FILE" ] || falha "no $VOICE_FILE: configure the build"
source "$(dirname "$0")/espeak_privado.sh"
mkdir -p "$work/mbrola/kalevo1"
cp "$VOICE" "$work/espeak-ng-data/mbrola/kalevo1"
cp "$VOICE" "$work/mbrola/kalevo1/kalevo1"
cp "$VOICE_FILE" "$work/espeak-ng-data/voices/mb/"
cd "$work"

espeak-ng --voices=pt-br | grep -q "mb/mb-kalevo1" || falha "espeak-ng does not list mb-kalevo1"

cat > frases.txt <<'FRASES'
O rato roeu a roupa do rei de Roma.
Depois, a rainha ficou muito brava com ele.
Você quer café ou chá hoje à tarde?
Amanhã vamos viajar para o Rio de Janeiro.
Que bom! Finalmente chegou o verão.
A criança correu atrás da bola vermelha.
Os pássaros cantam ao amanhecer na floresta.
Quantos anos você tem, meu querido amigo?
Eu comprei três quilos de laranja na feira.
Não sei se devo ir, mas vou pensar no assunto.
A lua cheia iluminava o caminho estreito.
Por favor, feche a porta quando sair.
O trem das onze partiu com dez minutos de atraso.
Minha avó fazia o melhor pão de queijo do mundo.
Cuidado! O chão está molhado e escorregadio.
Ela lê um livro novo toda semana.
Os estudantes estão preparando a apresentação final, depois do almoço.
Em 2024, choveu muito no sul do país.
Olá, tudo bem? Faz tempo que não nos vemos.
A música suave encheu a sala de alegria; ninguém queria ir embora.
FRASES

# Seconds the phoneme lines of a --pho file add up to.
soma_pho() { awk '!/^;/ && NF >= 2 { s += $2 } END { printf "%.4f", s / 1000 }' "$1"; }

for voz in mb-kalevo1 mb-br4; do
  n=0
  while IFS= read -r frase; do
    n=$((n + 1))
    timeout 60 espeak-ng -q -v "$voz" --pho "$frase" > f.pho 2> err.txt || { cat err.txt >&2; falha "$voz --pho failed"; }
    timeout 60 espeak-ng -v "$voz" -w f.wav "$frase" 2>> err.txt || { cat err.txt >&2; falha "$voz -w failed"; }
    if grep -qi "mbrola\|error" err.txt; then cat err.txt >&2; falha "$voz: errors from espeak-ng or mbrola"; fi
    pedido=$(soma_pho f.pho)
    taxa=$(od -An -tu4 -j24 -N4 f.wav | tr -d ' ')
    escrito=$(awk -v b="$(stat -c %s f.wav)" -v t="$taxa" 'BEGIN { printf "%.4f", (b - 44) / 2 / t }')
    awk -v p="$pedido" -v e="$escrito" 'BEGIN { exit !(p > 0.5 && e >= p * 0.98 && e <= p * 1.02) }' ||
      falha "$voz, sentence $n: $escrito s written of $pedido s asked: \"$frase\""
  done < frases.txt
  echo "espeak_vozes: $voz said $n sentences, every sample delivered"
done

# speech-dispatcher's command line: the voice as its folder, Sun audio out.
frase="Olá, tudo bem? Esta é a voz do Kalevo falando pelo módulo do speech-dispatcher."
espeak-ng -v mb-kalevo1 -s 170 -p 50 -q --pho "$frase" | mbrola -v 1 -e "$work/mbrola/kalevo1" - -.au > f.au 2> err.txt ||
  { cat err.txt >&2; falha "the speech-dispatcher command line failed"; }
[ -s err.txt ] && { cat err.txt >&2; falha "mbrola complained on the speech-dispatcher command line"; }
espeak-ng -v mb-kalevo1 -s 170 -p 50 -q --pho "$frase" > f.pho
[ "$(head -c 4 f.au)" = .snd ] || falha "f.au is not Sun audio"
read -r deslocamento tamanho codigo taxa canais < <(od -An -tu1 -j4 -N20 f.au |
  awk '{ for (i = 1; i <= NF; i += 4) printf "%.0f ", $i * 16777216 + $(i+1) * 65536 + $(i+2) * 256 + $(i+3) } END { print "" }')
[ "$deslocamento $tamanho $codigo $canais" = "24 4294967295 3 1" ] ||
  falha "f.au header: offset $deslocamento, size $tamanho, encoding $codigo, $canais channels"
pedido=$(soma_pho f.pho)
escrito=$(awk -v b="$(stat -c %s f.au)" -v t="$taxa" 'BEGIN { printf "%.4f", (b - 24) / 2 / t }')
awk -v p="$pedido" -v e="$escrito" 'BEGIN { exit !(p > 1 && e >= p * 0.98 && e <= p * 1.02) }' ||
  falha "speech-dispatcher command line: $escrito s written of $pedido s asked"
echo "espeak_vozes: the speech-dispatcher command line wrote $escrito s of Sun audio; ok"

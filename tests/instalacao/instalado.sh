#!/usr/bin/env bash
# The installed layout, staged: `cmake --install` of a build into a DESTDIR,
# then its programs run from there with no KALEVO_* path variable. They must
# find libmbrola, the data and KALEVO.INI from where they are (bin/ and
# games/), and the user's KALEVO.INI must win over the system's, whose
# kalevo.reg is read too.
#   tests/instalacao/instalado.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source "$(dirname "$0")/comum.sh"
source "$(dirname "$0")/../../scripts/sessao.sh"
need cmake sox soxi
stage=$work/stage
DESTDIR=$stage cmake --install "$build" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
root=$stage$prefix
[ "$prefix" = /usr ] && etc=$stage/etc || etc=$root/etc
[ -x "$root/bin/kalevo-fala" ] && [ -x "$root/games/retenza" ] && [ -x "$root/bin/mbrola" ] ||
  falha "programs not where they belong under $root: $(cd "$root" && ls -d bin/* games/* 2>&1 | tr '\n' ' ')"
[ -f "$etc/KALEVO.INI" ] || falha "no KALEVO.INI in $etc"
[ -d "$root/share/kalevo/zolkar/som/letras" ] || falha "no letters under $root/share/kalevo"
if find "$root" -name '*.a' -o -name '*.h' | grep -q .; then falha "a static library or a header is installed"; fi

home=$work/home
mkdir -p "$home" "$work/run"
cd "$work/run"
# Only what a user's shell would have: no KALEVO_* path variable (the
# sanitizers' settings of an ASan build pass through).
sanitizador=()
for v in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  if [ -n "${!v:-}" ]; then sanitizador+=("$v=${!v}"); fi
done
roda() { env -i PATH=/usr/bin:/bin HOME="$home" "${sanitizador[@]}" "$@"; }

# The library's voice from bin/, with the installed settings and data.
roda "$root/bin/kalevo-fala" -w normal.wav "Olá, bom dia. Hoje é dia de jogar." 2>erros.txt ||
  falha "kalevo-fala: $(cat erros.txt)"
com_som normal.wav 0.5 || falha "kalevo-fala spoke nothing"

# The user's file overrides the system's speed: speed 1 speaks slower.
mkdir -p "$home/.config/kalevo"
printf '[TRADUTOR]\nVELOCIDADE=1\n' >"$home/.config/kalevo/KALEVO.INI"
roda "$root/bin/kalevo-fala" -w lento.wav "Olá, bom dia. Hoje é dia de jogar." 2>erros.txt ||
  falha "kalevo-fala with the user's file: $(cat erros.txt)"
awk -v a="$(duracao lento.wav)" -v b="$(duracao normal.wav)" 'BEGIN { exit !(a > b * 1.15) }' ||
  falha "VELOCIDADE=1 of the user's file did not slow the speech: $(duracao lento.wav)s against $(duracao normal.wav)s"
# XDG_CONFIG_HOME moves the user's folder: the file above is no longer read.
roda XDG_CONFIG_HOME="$work/outro" "$root/bin/kalevo-fala" -w xdg.wav "Olá, bom dia. Hoje é dia de jogar." 2>erros.txt
cmp -s xdg.wav normal.wav || falha "with XDG_CONFIG_HOME elsewhere the speech is not the system's"

# An admin's own system file that sets only the speed (dpkg keeps it over
# the shipped one) still speaks: the other keys are the shipped defaults.
cp "$etc/KALEVO.INI" "$work/KALEVO.INI.enviado"
printf '[TRADUTOR]\nVELOCIDADE=3\n' >"$etc/KALEVO.INI"
roda XDG_CONFIG_HOME="$work/outro" "$root/bin/kalevo-fala" -w parcial.wav "Olá, bom dia. Hoje é dia de jogar." \
  2>erros.txt || falha "kalevo-fala with a system file of one key: $(cat erros.txt)"
com_som parcial.wav 0.5 || falha "a system file of one key spoke nothing"
# A user's file that may not be read is named once, and the system's speaks.
if [ "$(id -u)" != 0 ] || setpriv --bounding-set=-dac_override true 2>/dev/null; then
  semler=()
  [ "$(id -u)" = 0 ] && semler=(setpriv --bounding-set=-dac_override,-dac_read_search)
  chmod 000 "$home/.config/kalevo/KALEVO.INI"
  roda "${semler[@]}" "$root/bin/kalevo-fala" -w fechado.wav "Olá, bom dia. Hoje é dia de jogar." 2>erros.txt ||
    falha "kalevo-fala with an unreadable user's file: $(cat erros.txt)"
  [ "$(grep -c "$home/.config/kalevo/KALEVO.INI cannot be read" erros.txt)" = 1 ] ||
    falha "the unreadable user's file was not named once: $(cat erros.txt)"
  cmp -s fechado.wav parcial.wav || falha "with the user's file unreadable the speech is not the system's"
  chmod 644 "$home/.config/kalevo/KALEVO.INI"
fi
cp "$work/KALEVO.INI.enviado" "$etc/KALEVO.INI"

# The Orvia voice (libmbrola through the RUNPATH) from a database name that
# the system directory's kalevo.reg resolves, the name coming from the
# user's file.
printf '[ORVIATTS]\nMBROLA_DB=minhavoz\n' >"$home/.config/kalevo/KALEVO.INI"
voz=$(find "$stage" -path '*/mbrola/kalevo1/kalevo1' -type f | head -1)
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TCTS\\Mbrola\\databases\\minhavoz]\n@="%s"\n' "$voz" >"$etc/kalevo.reg"
roda "$root/bin/kalevo-fala" -v orvia -w orvia.wav "Olá, bom dia." 2>erros.txt ||
  falha "kalevo-fala -v orvia: $(cat erros.txt)"
com_som orvia.wav 0.3 || falha "the Orvia voice spoke nothing"
rm "$etc/kalevo.reg"
if roda "$root/bin/kalevo-fala" -v orvia -w orvia.wav "Olá" 2>erros.txt; then
  falha "an unregistered database name still spoke"
fi

# The game from games/, headless, with a key script; through the Orvia
# server too, which loads libmbrola from games/'s RUNPATH.
printf 'key 1\ntype a\nkey Escape\n' >teclas.txt
for servidor in '' '[TRADUTOR]\nSAPI=S\n[SERVFALA]\nTIPOSAPI=3\n'; do
  printf "$servidor" >"$home/.config/kalevo/KALEVO.INI"
  rm -f jogo.wav tela.txt
  status=0
  roda KALEVO_DISPLAY=headless KALEVO_INPUT=teclas.txt KALEVO_SCREEN=tela.txt KALEVO_SEED=1 \
    KALEVO_AUDIO=capture:jogo.wav "$root/games/retenza" 2>erros.txt || status=$?
  [ "$status" = 0 ] || falha "retenza ended with $status: $(cat erros.txt)"
  [ ! -s erros.txt ] || falha "retenza said on stderr: $(cat erros.txt)"
  grep -q . tela.txt || falha "retenza left no screen"
  com_som jogo.wav 1 || falha "retenza played nothing"
done
echo "staged install under $prefix: programs, data, settings and the user's file work"

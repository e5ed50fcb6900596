#!/usr/bin/env bash
# The Debian package on this machine: builds it (scripts/package.sh, lintian
# errors fail), installs it with dpkg, runs the installed programs as a user
# would (no KALEVO_* path variable), removes and purges it, and checks that
# the machine is as it was: the same packages, none of the package's files
# left. Needs root (sudo otherwise). Run by scripts/test.sh.
#   tests/instalacao/pacote.sh [--no-deps]
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/instalacao/comum.sh
source scripts/sessao.sh
need dpkg dpkg-deb dpkg-query sox soxi man
SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
inicio=$(date +%s)

scripts/package.sh "$@"
deb=$(ls -t "$PWD"/build-deb/kalevo_*.deb | head -1)
pronto=$(date +%s)

# A check that stopped midway leaves the package installed: start without it.
if dpkg-query -W -f='${Status}' kalevo 2>/dev/null | grep -q installed; then
  echo "kalevo is installed already: purging it first"
  $SUDO dpkg --purge kalevo >/dev/null
fi
# ... and may have left the shipped KALEVO.INI where it was moved aside.
$SUDO rm -f /etc/KALEVO.INI.kalevo-check

# The shipped KALEVO.INI goes back to /etc whatever ends the check.
etc_ini_afastado=
at_exit 'if [ -n "$etc_ini_afastado" ]; then $SUDO mv "$etc_ini_afastado" /etc/KALEVO.INI; fi'

# The machine before: its packages, and which of the package's paths exist.
dpkg-query -W -f='${Package} ${Version} ${Status}\n' | sort >"$work/pacotes.antes"
dpkg-deb -c "$deb" | awk '{ p = $6; sub(/^\./, "", p); sub(/\/$/, "", p); if (p != "") print p }' | sort >"$work/caminhos"
estado() { while read -r p; do if [ -e "$p" ] || [ -L "$p" ]; then echo "$p"; fi; done <"$work/caminhos"; }
estado >"$work/existiam"

# Never a question: a KALEVO.INI already in /etc stays as it is.
if ! $SUDO dpkg -i --force-confdef --force-confold "$deb" </dev/null >"$work/dpkg.log" 2>&1; then
  # Only when dependencies are missing.
  grep -q "dependency problems" "$work/dpkg.log" || { cat "$work/dpkg.log" >&2; falha "dpkg -i $deb"; }
  $SUDO apt-get -f install -y -qq >/dev/null
fi
dpkg-query -W -f='${Status}' kalevo | grep -q "install ok installed" || falha "kalevo is not installed"

home=$work/home
mkdir -p "$home" "$work/run"
cd "$work/run"
roda() { env -i PATH=/usr/bin:/bin:/usr/games HOME="$home" "$@"; }

[ -x /usr/games/retenza ] && [ -x /usr/bin/kalevo-fala ] && [ -x /usr/bin/mbrola ] ||
  falha "the programs are not in /usr/games and /usr/bin"
grep -q '^Categories=.*Game;' /usr/share/applications/retenza.desktop || falha "retenza is not in the Games menu"
roda retenza --help >ajuda.txt || falha "retenza --help"
grep -q . ajuda.txt || falha "retenza --help printed nothing"

roda kalevo-fala -w fala.wav "Olá" 2>erros.txt || falha "kalevo-fala: $(cat erros.txt)"
com_som fala.wav 0.2 || falha "kalevo-fala spoke nothing"

# eSpeak NG's voice mb-kalevo1 runs our mbrola command with our voice.
roda espeak-ng -v mb-kalevo1 -w espeak.wav "Olá" 2>erros.txt || falha "espeak-ng -v mb-kalevo1: $(cat erros.txt)"
[ ! -s erros.txt ] || falha "espeak-ng -v mb-kalevo1 said: $(cat erros.txt)"
com_som espeak.wav 0.2 || falha "espeak-ng -v mb-kalevo1 spoke nothing"

# speech-dispatcher finds our module with no configuration of the user's:
# a server of its own (its runtime folder private) lists it and its voices.
modulos=$(pkg-config --variable=modulebindir speech-dispatcher 2>/dev/null || echo /usr/lib/speech-dispatcher-modules)
[ -x "$modulos/sd_kalevo" ] || falha "no $modulos/sd_kalevo"
[ ! -e "$modulos/sd_kalevo-orvia" ] || falha "the generic module's sd_kalevo-orvia is still installed"
printf 'INIT\nQUIT\n' | roda "$modulos/sd_kalevo" /etc/speech-dispatcher/modules/kalevo.conf >modulo.txt 2>erros.txt || true
grep -q '^299 OK LOADED SUCCESSFULLY' modulo.txt || falha "sd_kalevo did not load: $(cat modulo.txt erros.txt)"
if command -v spd-say >/dev/null; then
  mkdir -p -m 700 "$work/xdg"
  roda XDG_RUNTIME_DIR="$work/xdg" timeout 30 spd-say -O >modulos.txt 2>&1 || true
  grep -qx kalevo modulos.txt || falha "spd-say -O does not list kalevo: $(cat modulos.txt)"
  roda XDG_RUNTIME_DIR="$work/xdg" timeout 30 spd-say -o kalevo -L >vozes.txt 2>&1 || true
  grep -qw orvia vozes.txt && grep -qw difone vozes.txt || falha "spd-say -o kalevo -L: $(cat vozes.txt)"
  for f in "$work"/xdg/speech-dispatcher/pid/*.pid; do [ -s "$f" ] && kill "$(cat "$f")" 2>/dev/null; done
fi

# The manual pages, by file and by name (English, and Portuguese by locale).
for pagina in /usr/share/man/man6/retenza.6.gz /usr/share/man/man1/kalevo-fala.1.gz /usr/share/man/man1/mbrola.1.gz; do
  roda man -l -P cat "$pagina" 2>erros.txt | grep -q . || falha "man -l $pagina: $(cat erros.txt)"
  [ ! -s erros.txt ] || falha "man -l $pagina warned: $(cat erros.txt)"
done
roda man -P cat retenza 2>/dev/null | grep -qi retenza || falha "man retenza"
roda LANGUAGE=pt_BR LC_MESSAGES=pt_BR man -P cat -L pt_BR retenza 2>/dev/null | grep -qi retenza ||
  falha "man -L pt_BR retenza"

# The game, headless with a key script: it speaks and ends.
printf 'key 1\ntype a\nkey Escape\n' >teclas.txt
status=0
roda KALEVO_DISPLAY=headless KALEVO_INPUT=teclas.txt KALEVO_SCREEN=tela.txt KALEVO_SEED=1 \
  KALEVO_AUDIO=capture:jogo.wav retenza 2>erros.txt || status=$?
[ "$status" = 0 ] || falha "retenza ended with $status: $(cat erros.txt)"
[ ! -s erros.txt ] || falha "retenza said on stderr: $(cat erros.txt)"
grep -q . tela.txt || falha "retenza left no screen"
com_som jogo.wav 1 || falha "retenza played nothing"

# With no KALEVO.INI at all the shipped defaults still speak.
etc_ini_afastado=/etc/KALEVO.INI.kalevo-check
$SUDO mv /etc/KALEVO.INI "$etc_ini_afastado"
roda kalevo-fala -w semini.wav "Olá" 2>erros.txt || falha "kalevo-fala without KALEVO.INI: $(cat erros.txt)"
com_som semini.wav 0.2 || falha "kalevo-fala without KALEVO.INI spoke nothing"
cmp -s semini.wav fala.wav || falha "without KALEVO.INI the speech differs from the shipped file's"
$SUDO mv "$etc_ini_afastado" /etc/KALEVO.INI
etc_ini_afastado=
instalado=$(date +%s)

# Removed: the programs and data go, the configuration stays; purged: it goes.
cd /
$SUDO dpkg -r kalevo >/dev/null
[ ! -e /usr/games/retenza ] || falha "/usr/games/retenza is left after dpkg -r"
[ ! -e /usr/share/kalevo ] || falha "/usr/share/kalevo is left after dpkg -r: $(find /usr/share/kalevo | head -3)"
[ -f /etc/KALEVO.INI ] || falha "dpkg -r removed the conffile /etc/KALEVO.INI"
$SUDO dpkg --purge kalevo >/dev/null
[ ! -e /etc/KALEVO.INI ] || falha "/etc/KALEVO.INI is left after purging"

# Dependencies that apt-get brought go as well.
dpkg-query -W -f='${Package} ${Version} ${Status}\n' | sort >"$work/pacotes.depois"
novos=$(comm -13 "$work/pacotes.antes" "$work/pacotes.depois" | awk '$4 == "installed" { print $1 }')
if [ -n "$novos" ]; then
  $SUDO apt-get purge -y -qq $novos >/dev/null
  dpkg-query -W -f='${Package} ${Version} ${Status}\n' | sort >"$work/pacotes.depois"
fi
diff "$work/pacotes.antes" "$work/pacotes.depois" >"$work/pacotes.diff" || falha "packages changed: $(cat "$work/pacotes.diff")"
estado >"$work/existem"
diff "$work/existiam" "$work/existem" >"$work/caminhos.diff" || falha "paths changed: $(cat "$work/caminhos.diff")"

fim=$(date +%s)
echo "package check passed: $deb ($(du -k "$deb" | cut -f1) KiB), built in $((pronto - inicio)) s," \
  "installed and run in $((instalado - pronto)) s, removed in $((fim - instalado)) s"

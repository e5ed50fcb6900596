# Sourced by the eSpeak NG tests: a private copy of eSpeak's data folder in
# the session's $work (scripts/sessao.sh) with our voice standing in for br4
# (and mb-br4 defined where Debian's data lacks it), eSpeak pointed at it,
# and our bin/ first on PATH (eSpeak runs "mbrola" by name).
# Needs BUILD, VOICE and a function falha MESSAGE that ends the test.

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/sessao.sh"
need espeak-ng
[ -x "$BUILD/bin/mbrola" ] || falha "no $BUILD/bin/mbrola: build the mbrola_comando target"
[ -s "$VOICE" ] || falha "no voice at $VOICE: build the voz_mbrola target"

# eSpeak says where its data lives; the usual Debian place otherwise.
DADOS=$(espeak-ng --version | sed -n 's/.*Data at: *//p')
for d in "$DADOS" /usr/lib/x86_64-linux-gnu/espeak-ng-data /usr/share/espeak-ng-data; do
  if [ -n "$d" ] && [ -d "$d/voices" ]; then DADOS=$d; break; fi
done
[ -d "$DADOS/voices" ] || falha "cannot find espeak-ng-data"

# ESPEAK_DATA_PATH names the folder that holds espeak-ng-data.
cp -rL "$DADOS" "$work/espeak-ng-data"
[ -f "$work/espeak-ng-data/mbrola_ph/ptbr4_phtrans" ] || falha "espeak-ng-data lacks mbrola_ph/ptbr4_phtrans"
mkdir -p "$work/espeak-ng-data/mbrola" "$work/espeak-ng-data/voices/mb"
cp "$VOICE" "$work/espeak-ng-data/mbrola/br4"
if [ ! -f "$work/espeak-ng-data/voices/mb/mb-br4" ]; then
  # Debian ships this definition; our own, for data folders without it.
  printf 'name brazil-mbrola-4\nlanguage pt-br 6\ngender female\npitch 140 220\nmbrola br4 ptbr4_phtrans\n' \
    > "$work/espeak-ng-data/voices/mb/mb-br4"
fi
export ESPEAK_DATA_PATH=$work
export PATH="$BUILD/bin:$PATH"
[ "$(command -v mbrola)" = "$BUILD/bin/mbrola" ] || falha "mbrola on PATH is $(command -v mbrola), not ours"

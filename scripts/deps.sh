#!/usr/bin/env bash
# Installs every Debian package that building, playing and testing need,
# when one is missing. Runs apt-get as root, or through sudo.
set -euo pipefail

PACKAGES=(
  # build
  cmake make g++ pkg-config
  # window, fonts and sound
  libsdl2-dev libsdl2-ttf-dev libfontconfig-dev fonts-dejavu-core libpulse-dev
  # the recordings, made at build time
  libespeak-ng-dev espeak-ng-data libsamplerate0-dev
  # the speech data quality check: word list, texts, reference pronunciation
  wbrazilian fortunes-br espeak-ng
  # tests, benchmarks, fuzzing
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  # the real-window and real-sound tests
  xvfb xdotool x11-utils libx11-dev pulseaudio pulseaudio-utils sox time
  # speech-dispatcher: the speech servers of types 5 and 54, our voices for
  # the desktop and their tests (libpulse-dev: sd_kalevo plays through
  # PulseAudio; python3-speechd: the client of its test and benchmark)
  libspeechd-dev speech-dispatcher speech-dispatcher-espeak-ng speech-dispatcher-audio-plugins
  libpulse-dev python3-speechd
  # the terminal display's tests
  tmux
  # the Braille display: BrlAPI's header (the library is opened at run time)
  # and, for the tests, BRLTTY with its virtual driver and the socket reader
  libbrlapi-dev brltty python3
  # the Debian package and its check: building, lintian, the desktop entries
  # and AppStream metadata, the manual pages
  dpkg-dev lintian desktop-file-utils appstream man-db
  # web build: the page's compiler (Debian's Emscripten) and the acorn it
  # runs on node
  emscripten node-acorn
)

# web tests: Debian's Chromium, driven by puppeteer-core from npm (tests/web).
# Node.js and npm from Debian only where none is installed: another Node.js
# (nodesource's nodejs) brings its own npm, and Debian's npm would fight it.
PACKAGES+=(chromium)
command -v node >/dev/null 2>&1 || PACKAGES+=(nodejs)
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

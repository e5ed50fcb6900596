#!/usr/bin/env bash
# Builds the page into build-web/site (Emscripten, from the same sources)
# and serves it on http://localhost:8080/ (--port N for another port;
# --build-only to build and stop). Any static web server can serve the
# folder build-web/site as it is: no special headers are needed.
set -euo pipefail
cd "$(dirname "$0")/.."
porta=8080
servir=1
nativo=build-web/nativo
while [ $# -gt 0 ]; do
  case "$1" in
    --build-only) servir=0 ;;
    --port) shift; porta="${1:?--port needs a number}" ;;
    --nativo) shift; nativo="${1:?--nativo needs a native build folder}" ;;
    *) echo "uso: scripts/web.sh [--build-only] [--port N] [--nativo PASTA]" >&2; exit 2 ;;
  esac
  shift
done
# Debian's emscripten runs its tools on node with Debian's acorn.
export NODE_PATH="/usr/share/nodejs:/usr/lib/nodejs${NODE_PATH:+:$NODE_PATH}"
toolchain=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
[ -f "$toolchain" ] || { echo "web.sh: Emscripten is not installed (scripts/deps.sh installs it)" >&2; exit 1; }
# ccache where the machine has it: a fresh machine builds without.
lanca=()
command -v ccache >/dev/null && lanca=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# The data (recordings, diphone database, the MBROLA voice) is made by the
# native tools: in a native tree of its own, or one given with --nativo
# (the tests' build, already holding it).
if [ ! -f "$nativo/CMakeCache.txt" ]; then
  cmake -S . -B "$nativo" -DCMAKE_BUILD_TYPE=Release -DKALEVO_TESTS=OFF -DKALEVO_BENCH=OFF \
    -DKALEVO_FUZZ=OFF "${lanca[@]}" >/dev/null
fi
cmake --build "$nativo" -j"$(nproc)" --target dados_gerados voz_mbrola
dados=$(cd "$nativo" && pwd)/share
cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=MinSizeRel \
  "${lanca[@]}" -DKALEVO_WEB_DADOS="$dados" >/dev/null
cmake --build build-web -j"$(nproc)" --target retenza
echo "A página está em build-web/site/"
[ "$servir" = 1 ] || exit 0
echo "Servindo em http://localhost:$porta/ (Ctrl+C para parar)"
exec python3 -m http.server "$porta" --bind 127.0.0.1 --directory build-web/site

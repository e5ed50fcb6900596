#!/usr/bin/env bash
# The web page's tests in a real browser: Debian's Chromium, headless,
# driven by puppeteer-core (installed here by npm ci from the lock file;
# nothing downloaded at run time), against the built page served by Python
# on a port of its own; the same games played by the native game in the
# headless display for comparison.
#
# Usage: tests/web/run.sh [SITE_DIR] [NATIVE_BUILD_DIR]
#   SITE_DIR          the page, built by scripts/web.sh (build-web/site)
#   NATIVE_BUILD_DIR  a native build tree with bin/retenza and its data (build-test)
# A missing page, browser or native game fails: nothing is skipped.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
site=${1:-$root/build-web/site}
native=${2:-$root/build-test}
source "$root/scripts/sessao.sh"
need node npm python3 chromium

for f in index.html retenza.js retenza.wasm; do
  if [ ! -f "$site/$f" ]; then
    echo "FAIL: the page is not built: $site/$f is missing (scripts/web.sh --build-only)" >&2
    exit 1
  fi
done
if [ ! -x "$native/bin/retenza" ] || [ ! -d "$native/share/kalevo/zolkar/som/retenza" ]; then
  echo "FAIL: no native game with its recordings in $native (build it with cmake first)" >&2
  exit 1
fi

"$here/instalar.sh"

export WEB_TEST_SITE WEB_TEST_NATIVE_BUILD TMPDIR="$work"
WEB_TEST_SITE=$(cd "$site" && pwd)
WEB_TEST_NATIVE_BUILD=$(cd "$native" && pwd)
export PUPPETEER_SKIP_DOWNLOAD=1 WEB_TEST_CHROMIUM=${WEB_TEST_CHROMIUM:-$(command -v chromium)}
tests=("$here"/*.test.js)
echo "node --test ${tests[*]#"$root/"} (page: $WEB_TEST_SITE, native game: $WEB_TEST_NATIVE_BUILD)"
node --test "${tests[@]}"

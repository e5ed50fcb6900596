#!/usr/bin/env bash
# The web page's figures in headless Chromium: title prompt heard after the
# page opened, key down to first sample out of the worklet (p50, p99), the
# page's compressed size, the browser's CPU while the game waits for a key.
# Reports against the goals; fails only when it cannot measure.
#
# Usage: bench/web/web_bench.sh [SITE_DIR]    (default build-web/site)
#   STARTS=5 KEYS=50 IDLE_S=10 SETTLE_S=5 change the counts.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
site=${1:-$root/build-web/site}
source "$root/scripts/sessao.sh"
need node npm python3 chromium
if [ ! -f "$site/index.html" ] || [ ! -f "$site/retenza.wasm" ]; then
  echo "FAIL: the page is not built in $site (scripts/web.sh --build-only)" >&2
  exit 1
fi
"$root/tests/web/instalar.sh"
export TMPDIR="$work" PUPPETEER_SKIP_DOWNLOAD=1 WEB_TEST_SITE
WEB_TEST_SITE=$(cd "$site" && pwd)
export WEB_TEST_CHROMIUM=${WEB_TEST_CHROMIUM:-$(command -v chromium)}
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(chromium --version 2>/dev/null | head -1)"
node "$root/bench/web/web_bench.js"

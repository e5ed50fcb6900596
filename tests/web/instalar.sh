#!/usr/bin/env bash
# Installs the pinned puppeteer-core into tests/web/node_modules by npm ci,
# again only when the lock file changed; the browser is Debian's Chromium,
# so puppeteer downloads none. Used by tests/web/run.sh and bench/web.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if ! cmp -s "$here/package-lock.json" "$here/node_modules/.retenza-package-lock.json" 2>/dev/null; then
  echo "+ npm ci (in tests/web)"
  (cd "$here" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$here/node_modules/.retenza-package-lock.json"
fi

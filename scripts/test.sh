#!/usr/bin/env bash
# Builds and runs every test: once in a plain build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-test -j"$jobs"
ctest --test-dir build-test --output-on-failure -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKALEVO_SANITIZE=ON -DKALEVO_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

# The Debian package: built, checked by lintian, installed, run without any
# KALEVO_* path variable, removed and purged (as root, through sudo otherwise).
tests/instalacao/pacote.sh --no-deps

# The web page: built by Emscripten, then played in headless Chromium and
# compared with the plain build's game in the headless display.
echo "+ scripts/web.sh --build-only --nativo build-test"
scripts/web.sh --build-only --nativo build-test
echo "+ tests/web/run.sh build-web/site build-test"
tests/web/run.sh build-web/site build-test

#!/usr/bin/env bash
# Peak memory of kalevo-fala --pho on long texts, which it reads and runs a
# piece at a time: 10 MB of fortunes-br, 1 MB of digits, 50 MB of NUL bytes
# from a pipe. Max RSS in MiB and wall time, from /usr/bin/time (package time).
#
#   bench/fala_memory.sh BUILD_DIR
set -euo pipefail

build=$(cd "${1:?usage: fala_memory.sh BUILD_DIR}" && pwd)
fortunes=/usr/share/games/fortunes/brasil
[ -f "$fortunes" ] || { echo "no $fortunes: install fortunes-br (scripts/deps.sh)" >&2; exit 1; }
source "$(dirname "$0")/../scripts/sessao.sh"
need /usr/bin/time
export KALEVO_SYSDIR="$build/etc" KALEVO_DISPLAY=headless

while [ "$(stat -c %s "$work/text" 2>/dev/null || echo 0)" -lt 10000000 ]; do cat "$fortunes" >>"$work/text"; done
head -c 10000000 "$work/text" >"$work/text10m"
head -c 1000000 /dev/zero | tr '\0' 7 >"$work/digits1m"

report() {
  awk -v what="$1" '/Maximum resident/ { kb = $NF } /Elapsed/ { t = $NF } /Exit status/ { s = $NF }
    END { printf "%-30s max RSS %7.1f MiB  %8s  exit %s\n", what, kb / 1024, t, s }' "$work/time"
}
/usr/bin/time -v -o "$work/time" "$build/bin/kalevo-fala" --pho -f "$work/text10m" >/dev/null; report "--pho, 10 MB of text"
/usr/bin/time -v -o "$work/time" "$build/bin/kalevo-fala" --pho -f "$work/digits1m" >/dev/null; report "--pho, 1 MB of digits"
head -c 50M /dev/zero | /usr/bin/time -v -o "$work/time" "$build/bin/kalevo-fala" --pho >/dev/null; report "--pho, 50 MB of /dev/zero"
/usr/bin/time -v -o "$work/time" "$build/bin/kalevo-fala" --stages -f "$work/text10m" >/dev/null; report "--stages, 10 MB of text"

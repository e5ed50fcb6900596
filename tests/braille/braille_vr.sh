#!/usr/bin/env bash
# The console on a Braille display, with real components: BRLTTY started here
# with its virtual (vr) driver and no screen driver, on a BrlAPI socket and
# key file of its own; braille_cenas.py plays CASE as the display (it reads
# the vr driver's socket and types on the display's keyboard) against the game
# or linha_braille on the headless display with the Braille line on.
#
# Usage: braille_vr.sh BUILD_DIR HELPER CASE
# Exit 77 (skipped) when BRLTTY or Python is not installed.
set -u

build=${1:?usage: braille_vr.sh BUILD_DIR HELPER CASE}
helper=${2:?usage: braille_vr.sh BUILD_DIR HELPER CASE}
case=${3:?usage: braille_vr.sh BUILD_DIR HELPER CASE}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/sessao.sh"
need_or_skip brltty python3
game="$build/bin/retenza"
[ -x "$game" ] || { echo "FAIL: no game at $game"; exit 1; }
[ -f "$build/etc/KALEVO.INI" ] || { echo "FAIL: no configuration at $build/etc/KALEVO.INI"; exit 1; }

if [ "$case" = janela ]; then
  need_or_skip Xvfb xdotool xprop
  start_x_server || exit 1
fi

# Without recordings every prompt takes only the game's own pauses.
mkdir -p "$work/sys" "$work/sys-off" "$work/sons"
sed -e "s|^DIRRETENZA=.*|DIRRETENZA=$work/sons|" -e "s|^dirLetras=.*|dirLetras=$work/sons|" \
  "$build/etc/KALEVO.INI" >"$work/sys/KALEVO.INI"
sed -e 's|^\[BRAILLE\]|&\r\nLINHA=N|' "$work/sys/KALEVO.INI" >"$work/sys-off/KALEVO.INI"
export KALEVO_SYSDIR="$work/sys"

# BrlAPI's local sockets all live in one system folder, by number: a number
# of this test's own (the shell's pid), never the system's 0. The key file
# is the test's too.
api=$((1000 + $$ % 30000))
export BRLAPI_HOST=":$api" BRLAPI_AUTH="$work/brlapi.key"
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$BRLAPI_AUTH"
brltty -n -e -q -f /dev/null -F "$work/brltty.prefs" -W "$work" -U "$work" -P "$work/brltty.pid" \
  -b vr -d "server:$work/vr.sock" -x no -s no -A "host=:$api,auth=keyfile:$BRLAPI_AUTH" \
  -l info >"$work/brltty.log" 2>&1 &
brltty_pid=$!
export BRLTTY_PID=$brltty_pid  # for the scenario where BRLTTY goes mid-game
# Waiting for a display to connect, BRLTTY does not end on SIGTERM: it is
# killed, and its socket and lock in the system folder removed after it.
at_exit "rm -f /var/lib/BrlAPI/$api /var/lib/BrlAPI/.$api"
at_exit 'kill -9 "$brltty_pid" 2>/dev/null; wait "$brltty_pid" 2>/dev/null'
pids+=("$brltty_pid")
for _ in $(seq 100); do
  [ -S "$work/vr.sock" ] && break
  kill -0 "${pids[-1]}" 2>/dev/null || break
  sleep 0.1
done
[ -S "$work/vr.sock" ] || { echo "FAIL: BRLTTY did not start"; cat "$work/brltty.log"; exit 1; }

python3 "$here/braille_cenas.py" "$case" "$work/vr.sock" "$game" "$helper" "$work" >"$work/cena.txt" 2>&1
status=$?
cat "$work/cena.txt"
# What the display showed, line by line with its cursor cell (None: no
# cursor), for `ctest -V`: each step a player reads.
for f in "$work"/*.braille; do
  [ "$status" -eq 0 ] && [ -s "$f" ] && { echo "--- $(basename "$f" .braille): the display's lines"; cat "$f"; }
done
if [ "$status" -ne 0 ] || ! grep -qx PASS "$work/cena.txt"; then
  for f in "$work"/*.braille "$work"/*.err; do
    [ -s "$f" ] && { echo "--- $(basename "$f")"; tail -n 40 "$f"; }
  done
  echo "--- brltty.log"
  tail -n 20 "$work/brltty.log"
  exit 1
fi
exit 0

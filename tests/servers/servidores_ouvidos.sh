#!/usr/bin/env bash
# The dispatcher end to end: kalevo-fala, with SAPI=sim and each TIPOSAPI
# (3 the Orvia voice, 4 eSpeak NG in the program, 5 the user's
# speech-dispatcher, 54 the one at ENDERECO), says the same sentence through
# the chosen server, heard in the private session's null sink
# (speechd_privado.sh). A start that fails would be said on standard error
# and the sentence spoken by the library's own voice: that is a failure here.
#   servidores_ouvidos.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "${1:?usage: servidores_ouvidos.sh BUILD_DIR}" && pwd)
falha() { echo "servidores_ouvidos: $*" >&2; exit 1; }
source "$(dirname "$0")/speechd_privado.sh"

# libspeechd, GLib and libpulse keep what they allocated for their connections.
{ cat "$(dirname "$0")/../lsan.supp"; printf 'leak:libspeechd.so\nleak:libglib-2.0.so\nleak:libpulse.so\n'; } \
  >"$work/lsan.supp"
export LSAN_OPTIONS="${LSAN_OPTIONS:-}:suppressions=$work/lsan.supp"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

SENTENCE="Bom dia! Este é o teste dos servidores de fala do jogo."
for type in 3 4 5 54; do
  sys=$work/sys$type
  mkdir -p "$sys"
  awk -v type="$type" -v address="$OUTRO_ENDERECO" '
    { print }
    /^\[TRADUTOR\]/ { print "SAPI=sim" }
    /^\[SERVFALA\]/ { print "TIPOSAPI=" type; print "ENDERECO=" address }' "$BUILD/etc/KALEVO.INI" >"$sys/KALEVO.INI"
  start_recording "$work/tipo$type.raw"
  status=0
  KALEVO_SYSDIR=$sys timeout 60 "$BUILD/bin/kalevo-fala" -- "$SENTENCE" \
    </dev/null >"$work/tipo$type.out" 2>"$work/tipo$type.err" || status=$?
  stop_recording
  s=$(voiced_seconds "$work/tipo$type.raw")
  echo "TIPOSAPI=$type: heard ${s:-?} s"
  [ "$status" -eq 0 ] || fail "TIPOSAPI=$type: kalevo-fala exited $status: $(cat "$work/tipo$type.err")"
  if grep -q "servidor de fala" "$work/tipo$type.err"; then
    fail "TIPOSAPI=$type: the server did not start: $(cat "$work/tipo$type.err")"
  fi
  awk -v s="${s:-0}" 'BEGIN { exit !(s >= 1.5) }' || fail "TIPOSAPI=$type: only ${s:-0} s heard"
done
[ "$failures" -eq 0 ] || exit 1
echo "servidores_ouvidos: every server type heard"

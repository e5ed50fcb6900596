#!/usr/bin/env bash
# kalevo-fala with a speech-dispatcher that fails: a listener that never
# answers, a service that hangs up in the middle of a text (our test service,
# ssip_falso), and a real speech-dispatcher killed while the program starts
# its connection or while it speaks (private session, speechd_privado.sh).
# The program must end, say what failed, and have the library's own voice say
# what the service did not.
#   speechd_falhas.sh BUILD_DIR
set -uo pipefail
BUILD=$(cd "${1:?usage: speechd_falhas.sh BUILD_DIR}" && pwd)
falha() { echo "speechd_falhas: $*" >&2; exit 1; }
FALSO=$BUILD/tests/ssip_falso
[ -x "$FALSO" ] || falha "no $FALSO: build it"
source "$(dirname "$0")/speechd_privado.sh"
{ cat "$(dirname "$0")/../lsan.supp"; printf 'leak:libglib-2.0.so\nleak:libpulse.so\n'; } >"$work/lsan.supp"
export LSAN_OPTIONS="${LSAN_OPTIONS:-}:suppressions=$work/lsan.supp"
FALA=$BUILD/bin/kalevo-fala
DEFAULT_SOCKET=$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock
DEFAULT_PID=$XDG_RUNTIME_DIR/speech-dispatcher/pid/speech-dispatcher.pid

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A system folder whose KALEVO.INI sends texts to the speech-dispatcher at
# the address (type 54).
configured() {
  local sys=$work/sys-$1
  mkdir -p "$sys"
  awk -v address="$2" '
    { print }
    /^\[TRADUTOR\]/ { print "SAPI=sim" }
    /^\[SERVFALA\]/ { print "TIPOSAPI=54"; print "ENDERECO=" address }' "$BUILD/etc/KALEVO.INI" >"$sys/KALEVO.INI"
  echo "$sys"
}

# Starts ssip_falso with its arguments; sets falso_address.
falso_address=
start_falso() {
  "$FALSO" "$@" >"$work/falso.addr" &
  pids+=($!)
  for _ in $(seq 100); do
    [ -s "$work/falso.addr" ] && break
    sleep 0.05
  done
  falso_address=$(head -n1 "$work/falso.addr")
  [ -n "$falso_address" ] || falha "ssip_falso did not start"
}

# Runs kalevo-fala (sound to nowhere, sounds logged) in the background as
# run NAME [ENV=VALUE...] -- ARGS; run_wait collects it: status, and .err.
fala_pid=
run() {
  local name=$1
  shift
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  rm -f "$work/$name.log"
  env "${envs[@]}" KALEVO_AUDIO=null KALEVO_SOUND_LOG="$work/$name.log" "$FALA" "$@" \
    </dev/null >"$work/$name.out" 2>"$work/$name.err" &
  fala_pid=$!
}
# Waits at most 60 s; sets exit_status (empty: still running, then killed).
run_wait() {
  wait_for_exit "$fala_pid" 600
  if [ -z "$exit_status" ]; then
    kill -9 "$fala_pid" 2>/dev/null
    wait "$fala_pid" 2>/dev/null || true
  fi
}
heard_library_voice() { [ -s "$work/$1.log" ]; }

# A listener that never answers, on a unix socket and on 127.0.0.1: the start
# fails in time, says so, and the library's own voice speaks.
for where in "$work/mudo.sock" inet; do
  start_falso "$where" silent
  run mudo KALEVO_SYSDIR="$(configured mudo "$falso_address")" -- "Bom dia."
  run_wait
  if [ -z "$exit_status" ]; then
    fail "$falso_address: kalevo-fala still waiting after 60 s"
  else
    [ "$exit_status" -eq 0 ] || fail "$falso_address: status $exit_status: $(cat "$work/mudo.err")"
    grep -q "n.o respondeu" "$work/mudo.err" || fail "$falso_address: no message: $(cat "$work/mudo.err")"
    grep -q "servidor de fala do tipo 54 n.o iniciou" "$work/mudo.err" || fail "$falso_address: $(cat "$work/mudo.err")"
    heard_library_voice mudo || fail "$falso_address: the library's voice said nothing"
  fi
done
# -v speechd at a silent SPEECHD_ADDRESS: a failure, with its message.
run mudo_v SPEECHD_ADDRESS="$falso_address" KALEVO_SYSDIR="$BUILD/etc" -- -v speechd "Bom dia."
run_wait
if [ -z "$exit_status" ]; then
  fail "-v speechd: still waiting after 60 s"
else
  [ "$exit_status" -eq 1 ] || fail "-v speechd: status $exit_status"
  grep -q "n.o respondeu" "$work/mudo_v.err" || fail "-v speechd: no message: $(cat "$work/mudo_v.err")"
fi

# A service that hangs up once the second sentence has begun: the rest is
# said by the library's voice, and the status says the text was not all
# said by the server.
start_falso "$work/corta.sock" hang-up-at=2
run corta KALEVO_SYSDIR="$(configured corta "$falso_address")" -- "Primeira frase. Segunda frase. Terceira frase."
run_wait
if [ -z "$exit_status" ]; then
  fail "hang-up: still running after 60 s"
else
  [ "$exit_status" -eq 1 ] || fail "hang-up: status $exit_status: $(cat "$work/corta.err")"
  grep -q "fechou a conex" "$work/corta.err" || fail "hang-up: $(cat "$work/corta.err")"
  grep -q "o resto foi dito pela voz de difones" "$work/corta.err" || fail "hang-up: $(cat "$work/corta.err")"
  heard_library_voice corta || fail "hang-up: the library's voice said nothing"
fi

# A real speech-dispatcher killed with SIGKILL while it speaks.
LONG="Era uma vez um menino que morava numa casa muito antiga, perto do rio. \
Todas as manhãs ele acordava cedo para ver os pássaros e contar os barcos que passavam. \
Um dia, encontrou uma garrafa com um bilhete dentro, escrito numa língua que ninguém conhecia. \
Guardou a garrafa debaixo da cama e não contou a ninguém."
speech-dispatcher -s -t 0 -c unix_socket -S "$work/morre.sock" -C "$SPEECHD_CONF" -P "$work/morre.pid" \
  >"$work/morre.log" 2>&1 &
daemon=$!
pids+=($daemon)
for _ in $(seq 100); do
  [ -S "$work/morre.sock" ] && break
  sleep 0.1
done
# Killed once the speech is heard (a busy machine can make the start slow).
start_recording "$work/morre.raw"
run morre KALEVO_SYSDIR="$(configured morre "unix_socket:$work/morre.sock")" -- "$LONG"
for _ in $(seq 300); do
  s=$(voiced_seconds "$work/morre.raw")
  awk -v s="${s:-0}" 'BEGIN { exit !(s >= 0.5) }' && break
  kill -0 "$fala_pid" 2>/dev/null || break
  sleep 0.2
done
kill -9 "$daemon"
stop_recording
run_wait
if [ -z "$exit_status" ]; then
  fail "killed while speaking: still running after 60 s"
else
  [ "$exit_status" -eq 1 ] || fail "killed while speaking: status $exit_status: $(cat "$work/morre.err")"
  grep -q "o resto foi dito pela voz de difones" "$work/morre.err" || fail "killed while speaking: $(cat "$work/morre.err")"
  heard_library_voice morre || fail "killed while speaking: the library's voice said nothing"
fi

# The user's own speech-dispatcher, started on demand, killed while the
# program starts its connection: never a crash, always an end, and a
# failure says itself.
for delay in 0.5 0.75 1 2 4; do
  rm -f "$DEFAULT_PID"
  run inicio KALEVO_SYSDIR="$BUILD/etc" -- -v speechd "Bom dia."
  sleep "$delay"
  for _ in $(seq 100); do
    [ -s "$DEFAULT_PID" ] && break
    kill -0 "$fala_pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -s "$DEFAULT_PID" ] && kill -9 "$(cat "$DEFAULT_PID")" 2>/dev/null
  run_wait
  if [ -z "$exit_status" ]; then
    fail "killed ${delay} s after the start: still running after 60 s"
  elif [ "$exit_status" -ne 0 ] && [ "$exit_status" -ne 1 ]; then
    fail "killed ${delay} s after the start: status $exit_status: $(cat "$work/inicio.err")"
  elif [ "$exit_status" -eq 1 ] && ! grep -q "speech" "$work/inicio.err"; then
    fail "killed ${delay} s after the start: status 1 without a message"
  fi
  echo "killed ${delay} s after the start: status ${exit_status:-none}: $(tr '\n' ' ' <"$work/inicio.err")"
  # One left alive by a kill that came too late goes now.
  [ -s "$DEFAULT_PID" ] && kill -9 "$(cat "$DEFAULT_PID")" 2>/dev/null
  rm -f "$DEFAULT_SOCKET"
done

[ "$failures" -eq 0 ] || exit 1
echo "speechd_falhas: every failing service ended in time, said, and spoken over"

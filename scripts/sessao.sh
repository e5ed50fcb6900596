# shellcheck shell=bash
# The set-up of every shell test and bench script, sourced once at its top
# (a second source, by a helper that sources it too, does nothing):
#  - $work, a new temporary folder of its own;
#  - one exit trap that runs the script's own clean-up steps (at_exit, the
#    last added first), ends every process whose pid is in the array `pids`,
#    waits for them and removes $work; SIGTERM, SIGHUP and SIGINT (ctest's
#    time-out, a closed terminal, Ctrl+C) end the script through it too;
#  - need / need_or_skip: the tool check;
#  - the private servers: PulseAudio with a null sink (and a recorder of its
#    monitor) and Xvfb, both gone with the script; choose_sound_device for
#    the benches.

if [ -z "${sessao_work_made:-}" ]; then
  sessao_work_made=1
  work=$(mktemp -d "${TMPDIR:-/tmp}/kalevo-$(basename "$0" .sh)-XXXXXX") || {
    echo "FAIL: no temporary folder" >&2
    exit 1
  }
  pids=()
  sessao_steps=()
  sessao_shell=$BASHPID

  # at_exit COMMAND: a line of shell run at exit, before the processes end.
  at_exit() { sessao_steps+=("$1"); }

  sessao_end() {
    local i
    # A child just forked (a job, a coproc) may run the trap before it drops it.
    [ "$BASHPID" = "$sessao_shell" ] || return 0
    set +e
    for ((i = ${#sessao_steps[@]} - 1; i >= 0; --i)); do eval "${sessao_steps[i]}"; done
    [ -n "${recorder_pid:-}" ] && kill "$recorder_pid" 2>/dev/null
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
  }
  trap sessao_end EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
fi

# need TOOL...: ends the script with status 1, naming the first tool that is
# not installed. need_or_skip: the same with status 77, ctest's skip code,
# for the tests declared with SKIP_RETURN_CODE 77.
need() { sessao_need 1 "$@"; }
need_or_skip() { sessao_need 77 "$@"; }
sessao_need() {
  local status=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 && continue
    if [ "$status" = 77 ]; then
      echo "SKIP: $tool is not installed (scripts/deps.sh)"
    else
      echo "FAIL: $tool is not installed (scripts/deps.sh)" >&2
    fi
    exit "$status"
  done
}

# Each server takes the folder it keeps its files in (the script's $work when
# not given) and appends its pid to `pids`; on failure it prints why and
# returns 1.

# PulseAudio with a null sink; its monitor source is null.monitor.
start_sound_server() {
  local dir=${1:-$work}
  export XDG_RUNTIME_DIR="$dir/run"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  export HOME="$dir"
  pulseaudio --daemonize=no --exit-idle-time=-1 -n --load=module-null-sink \
    --load=module-native-protocol-unix >"$dir/pulse.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "PulseAudio did not start: $(cat "$dir/pulse.log")"
  return 1
}

# Xvfb on a display number it picks itself; exports DISPLAY.
# The sound card's way for a bench: KALEVO_AUDIO as the caller set it, the
# PulseAudio server's own protocol by default; SDL's driver talks to the
# same private server.
choose_sound_device() {
  export KALEVO_AUDIO=${KALEVO_AUDIO:-pulse}
  if [ "$KALEVO_AUDIO" = sdl ]; then export SDL_AUDIODRIVER=pulseaudio; fi
}

start_x_server() {
  local dir=${1:-$work}
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do
    if [ -s "$dir/display" ]; then
      export DISPLAY=":$(head -n1 "$dir/display")"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "Xvfb did not start: $(cat "$dir/xvfb.log")"
  return 1
}

# start_recording FILE: records the null sink's monitor into FILE (16 kHz,
# mono, 16-bit raw; parec's complaints in FILE.err). A small latency, so
# that the recorder holds every sample when it is stopped.
recorder_pid=
start_recording() {
  parec -d null.monitor --format=s16le --rate=16000 --channels=1 --latency-msec=20 >"$1" 2>"$1.err" &
  recorder_pid=$!
  sleep 0.3
}
# Half a second after the sound, so that its end is in the file.
stop_recording() {
  sleep 0.5
  kill "$recorder_pid" 2>/dev/null
  wait "$recorder_pid" 2>/dev/null
  recorder_pid=
}

# Waits up to TENTHS tenths of a second for process PID (a child of this
# shell) to end; sets exit_status to its status, empty while it still runs.
wait_for_exit() {
  local pid=$1 tenths=$2
  exit_status=
  for _ in $(seq "$tenths"); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      exit_status=$?
      return 0
    fi
    sleep 0.1
  done
}

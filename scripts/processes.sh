# shellcheck shell=bash
# Sourced by the scripts that start helper processes (a private JACK server
# and its clients). Each is recorded with `started PID`; `stop_started` stops
# them, the last started first, each with SIGTERM and a moment to close its
# JACK client, then SIGKILL. A process that has ended already is no error.
started_pids=()
started() { started_pids+=("$1"); }
stop_pid() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
stop_started() {
  local i
  for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do stop_pid "${started_pids[i]}"; done
}

# start_private_jackd NAME LOG [OPTION...]: a JACK server named NAME on the
# dummy driver (48 kHz, 128 frames a period), its output in LOG, OPTIONs given
# to jackd before the driver (--sync). Waits until it answers, 10 s at most;
# then it is the server of this script and its children (JACK_DEFAULT_SERVER).
# Status 1 when it did not answer. Its PID is in jackd_pid.
jackd_pid=
start_private_jackd() {
  local name=$1 log=$2
  shift 2
  jackd --no-realtime "$@" -n "$name" -d dummy -r 48000 -p 128 >"$log" 2>&1 &
  jackd_pid=$!
  started "$jackd_pid"
  jack_wait -s "$name" -w -t 10 >/dev/null 2>&1 || return 1
  export JACK_DEFAULT_SERVER="$name" JACK_NO_START_SERVER=1
}

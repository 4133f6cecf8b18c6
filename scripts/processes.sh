# shellcheck shell=bash
# Sourced by the scripts that start helper processes (a private JACK server
# and its clients). Each is recorded with `started PID`; `stop_started` stops
# them, the last started first, each with SIGTERM and a moment to close its
# JACK client (5 s), then SIGKILL. A JACK server gets 20 s: one with clients
# in synchronous mode can take a while, and a server killed never frees its
# slot in JACK's server registry (8 slots for the whole machine). A process
# that has ended already is no error.
started_pids=()
started() { started_pids+=("$1"); }
stop_pid() {
  local tenths=50
  [ "$(cat "/proc/$1/comm" 2>/dev/null)" = jackd ] && tenths=200
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq "$tenths"); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
stop_started() {
  local i
  for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do stop_pid "${started_pids[i]}"; done
}

# wait_for FILE PATTERN: until a line of FILE matches PATTERN (grep), 10 s
# at most; status 1 when none did.
wait_for() {
  for _ in $(seq 100); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

# wait_for_devices QUAVETTE NAME...: until `QUAVETTE devices --midi jack`
# lists every NAME, 10 s at most; status 1 when it did not.
wait_for_devices() {
  local quavette=$1 listed name missing
  shift
  for _ in $(seq 200); do
    listed=$("$quavette" devices --midi jack 2>/dev/null)
    missing=
    for name in "$@"; do grep -q -- "$name" <<<"$listed" || missing=1; done
    [ -z "$missing" ] && return 0
    sleep 0.05
  done
  return 1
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

# For a test whose private server did not start: skipped (exit 77) on a
# machine without JACK, a failure when the test services started a server
# for this run (QUAVETTE_TEST_JACK=1), so a broken server is never a pass.
no_private_jackd() {
  if [ "${QUAVETTE_TEST_JACK:-0}" = 1 ]; then
    echo "FAIL: no private JACK server could start" >&2
    exit 1
  fi
  exit 77
}

# need_test_tools TOOL...: each TOOL a command on the PATH, or
# python3-jack-client (the jack module of /usr/bin/python3), all of them what
# scripts/install-deps installs. When one is missing the test is skipped
# (exit 77) on a machine without them, and fails when the test services run
# (QUAVETTE_TEST_JACK=1 or QUAVETTE_TEST_PIPEWIRE=1), so a tool gone missing
# on a machine set up for the tests is never a pass.
need_test_tools() {
  local tool missing=()
  for tool in "$@"; do
    if [ "$tool" = python3-jack-client ]; then
      /usr/bin/python3 -c 'import jack' >/dev/null 2>&1 || missing+=("$tool")
    else
      command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
    fi
  done
  [ ${#missing[@]} = 0 ] && return 0
  if [ "${QUAVETTE_TEST_JACK:-0}" = 1 ] || [ "${QUAVETTE_TEST_PIPEWIRE:-0}" = 1 ]; then
    echo "FAIL: ${missing[*]} missing (scripts/install-deps installs it)" >&2
    exit 1
  fi
  exit 77
}

# start_private_pipewire DIR QUANTUM: a PipeWire daemon of our own with its
# session manager and a private session bus, no hardware, its runtime folder
# and configuration under DIR, a fixed graph of QUANTUM frames at 48 kHz.
# Waits until a JACK client can join it through pw-jack, 10 s at most; status
# 1 when none could. Exports PIPEWIRE_RUNTIME_DIR (what PipeWire's clients
# look for first), so `pw-jack COMMAND` from then on joins this daemon, and
# leaves XDG_RUNTIME_DIR alone for the rest. Its PID is in pipewire_pid.
pipewire_pid=
start_private_pipewire() {
  local dir=$1 quantum=$2
  command -v pipewire >/dev/null 2>&1 && command -v wireplumber >/dev/null 2>&1 &&
    command -v pw-jack >/dev/null 2>&1 && command -v dbus-daemon >/dev/null 2>&1 || return 1
  mkdir -p -m 700 "$dir/run" && mkdir -p "$dir/conf/pipewire/pipewire.conf.d" || return 1
  printf 'context.properties = { default.clock.rate = 48000 default.clock.quantum = %s default.clock.min-quantum = %s default.clock.max-quantum = %s }\n' \
    "$quantum" "$quantum" "$quantum" >"$dir/conf/pipewire/pipewire.conf.d/fixed-graph.conf"
  local bus="unix:path=$dir/run/bus"
  dbus-daemon --session --nofork --address="$bus" >"$dir/dbus.log" 2>&1 &
  started $!
  XDG_RUNTIME_DIR=$dir/run PIPEWIRE_RUNTIME_DIR=$dir/run XDG_CONFIG_HOME=$dir/conf \
    DBUS_SESSION_BUS_ADDRESS=$bus pipewire >"$dir/pipewire.log" 2>&1 &
  pipewire_pid=$!
  started "$pipewire_pid"
  XDG_RUNTIME_DIR=$dir/run PIPEWIRE_RUNTIME_DIR=$dir/run XDG_CONFIG_HOME=$dir/conf \
    DBUS_SESSION_BUS_ADDRESS=$bus wireplumber >"$dir/wireplumber.log" 2>&1 &
  started $!
  export PIPEWIRE_RUNTIME_DIR=$dir/run
  for _ in $(seq 100); do
    pw-jack jack_lsp >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

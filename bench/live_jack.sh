#!/usr/bin/env bash
# The live path over JACK, measured with frames: one private JACK server on
# the dummy driver (48 kHz, 128 frames), the pass-through effect in
# `quavette live`, and a python3-jack-client probe that plays and listens on
# exact frames (bench/jack_live_probe.py).
#   1. the direct loop (the probe's out connected to its in) and the loop
#      through quavette, with exact and with input-driven timing, 10,000
#      messages each: added latency, jitter, lost;
#   2. 3,000 notes per second for 60 seconds, then 10,000 per second for
#      10 seconds: what was lost, and the late answers quavette counted.
# The server runs in synchronous mode, so that a late client (the python
# probe on a loaded machine) cannot make two clients count different periods.
#   bench/live_jack.sh BUILD_DIR [SECONDS_AT_3000]
set -uo pipefail
build=${1:-build/release}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$root/$build ;; esac
quavette=$build/src/app/quavette
probe=$root/bench/jack_live_probe.py
effect=$root/bench/passthrough.mpl
if ! command -v jackd >/dev/null 2>&1 || ! /usr/bin/python3 -c 'import jack' 2>/dev/null; then
  echo "live_jack: skipped (jackd or python3-jack-client missing)"
  exit 0
fi

work=$(mktemp -d)
name="qv_bench_$$_$RANDOM"
# shellcheck source=scripts/processes.sh
. "$root/scripts/processes.sh"
trap 'stop_started; rm -rf "$work"' EXIT
if ! start_private_jackd "$name" "$work/jackd.log" --sync; then
  echo "live_jack: skipped (the JACK server did not start)"
  exit 0
fi

echo "direct loop (no quavette):"
/usr/bin/python3 "$probe" "$name" latency 10000 97 direct

# quavette live between probe:out and probe:in, for one probe run:
#   through TIMING PROBE_ARGS...
through() {
  local timing=$1
  shift
  /usr/bin/python3 "$probe" "$name" "$@" >"$work/probe.txt" &
  local probe_pid=$!
  for _ in $(seq 200); do
    "$quavette" devices --midi jack 2>/dev/null | grep -q 'probe:in' && break
    sleep 0.05
  done
  "$quavette" live "$effect" --midi jack --in probe:out --out probe:in --timing "$timing" \
    "${live_extra[@]}" >"$work/live.txt" 2>&1 &
  local live_pid=$!
  wait "$probe_pid"
  kill -INT "$live_pid"
  wait "$live_pid"
  cat "$work/probe.txt"
  grep -i -E "late|lost|dropped|not shown" "$work/live.txt" || true
}
live_extra=()

for timing in exact input; do
  echo "through quavette live --timing $timing (MAIN: OUTMIDI):"
  through $timing latency 10000 97
done
echo "3000 notes per second for $seconds seconds through quavette:"
through exact load 3000 "$seconds"
echo "10000 notes per second for 10 seconds through quavette:"
through exact load 10000 10
# The same with the MIDI monitor printing every message (into a file): the
# live path only posts copies into a ring, so the figures should not move.
live_extra=(--monitor)
echo "through quavette live --timing exact --monitor (MAIN: OUTMIDI):"
through exact latency 10000 97
echo "3000 notes per second for $seconds seconds through quavette --monitor:"
through exact load 3000 "$seconds"

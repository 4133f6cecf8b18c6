#!/usr/bin/env bash
# Runs exact_timing_probe on a private JACK server (dummy driver, 48 kHz,
# 128 frames a period) with examples/effects/echo.mpl.
# usage: bench/exact_timing_jack.sh [BUILD_DIR] [NOTES]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
notes=${2:-84}
log=$(mktemp)
name="qv_bench_$$_$RANDOM"
jackd --no-realtime -n "$name" -d dummy -r 48000 -p 128 >"$log" 2>&1 &
jpid=$!
trap 'kill $jpid 2>/dev/null; wait $jpid 2>/dev/null; rm -f "$log"' EXIT
if ! jack_wait -s "$name" -w -t 10 >/dev/null 2>&1; then
  echo "exact_timing_jack.sh: skipped, no private JACK server:" >&2
  cat "$log" >&2
  exit 0  # skipped: nothing measured
fi
[ -x "$build/bench/exact_timing_probe" ] || { echo "exact_timing_jack.sh: skipped, built without JACK" >&2; exit 0; }
export JACK_DEFAULT_SERVER="$name" JACK_NO_START_SERVER=1
"$build/bench/exact_timing_probe" "$root/examples/effects/echo.mpl" "$notes"

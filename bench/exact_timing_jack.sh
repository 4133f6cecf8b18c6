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
# shellcheck source=scripts/processes.sh
. "$root/scripts/processes.sh"
trap 'stop_started; rm -f "$log"' EXIT
if ! start_private_jackd "$name" "$log"; then
  echo "exact_timing_jack.sh: skipped, no private JACK server:" >&2
  cat "$log" >&2
  exit 0  # skipped: nothing measured
fi
[ -x "$build/bench/exact_timing_probe" ] || { echo "exact_timing_jack.sh: skipped, built without JACK" >&2; exit 0; }
"$build/bench/exact_timing_probe" "$root/examples/effects/echo.mpl" "$notes"

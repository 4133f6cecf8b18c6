#!/usr/bin/env bash
# quavette live over JACK adds no latency: a frame-exact probe plays 400
# messages that fall on every offset of a period, first straight back to
# itself (the direct loop), then through quavette live with a pass-through
# and with a transpose. Every answer comes back, at the frame the direct
# loop gives: the answer leaves in the period of the note that caused it, at
# the note's own offset.
#   live_latency_test.sh QUAVETTE PROBE EFFECTS jackd
#       on a private jackd (--sync, 128 frames a period); exit 77 (skipped)
#       where none can start, unless the test services promised one
#       (QUAVETTE_TEST_JACK=1): then it fails;
#   live_latency_test.sh QUAVETTE PROBE EFFECTS pipewire
#       through PipeWire's JACK library (pw-jack) on the private PipeWire
#       daemon of scripts/with-services (quantum 128); exit 77 where it runs
#       none.
# A missing tool skips it too, and fails it when the test services run.
set -u
quavette=$1
probe=$2   # bench/jack_live_probe.py
effects=$3 # the folder of passthrough.mpl and transpose.mpl
server=${4:-jackd}
# shellcheck source=scripts/processes.sh
. "$(dirname "$0")/../../scripts/processes.sh"
need_test_tools python3-jack-client
dir=$(mktemp -d)
trap 'stop_started; rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$server" = pipewire ]; then
  need_test_tools pw-jack
  [ "${QUAVETTE_TEST_PIPEWIRE:-0}" = 1 ] || exit 77
  unset JACK_DEFAULT_SERVER  # PipeWire's library joins its daemon, not a jackd
  wrap=(pw-jack)
  name=default
else
  need_test_tools jackd
  wrap=()
  name="qv_lat_$$_$RANDOM"
  start_private_jackd "$name" "$dir/jackd.log" --sync || no_private_jackd
fi

# latency OUT ARGS...: one probe run of 400 messages 97 frames apart; its
# summary line in OUT. A run takes a few seconds; one that has not ended in
# 60 s has hung (status 124): PipeWire's JACK library has been seen to stop
# calling a loaded probe, with no part of quavette in the loop.
latency() {
  local out=$1
  shift
  timeout -k 5 60 "${wrap[@]}" /usr/bin/python3 "$probe" "$name" latency 400 97 "$@" >"$out"
}
# Under PipeWire a run whose probe hung is tried once more; a second hang,
# and any hang under jackd, fails the test.
tries=1
[ "$server" = pipewire ] && tries=2
# The figures of a summary line: sent N got M lost L latency min A median B max C ...
figures() { sed -n 's/^sent \([0-9]*\) got \([0-9]*\) lost \([0-9]*\) latency min \([0-9]*\) median [0-9]* max \([0-9]*\).*/\1 \2 \3 \4 \5/p' "$1"; }

for try in $(seq $tries); do
  latency "$dir/direct.txt" direct
  status=$?
  [ $status = 124 ] && [ "$try" -lt $tries ] && { echo "the direct loop's probe hung: again" >&2; continue; }
  [ $status = 0 ] || fail "the direct loop: status $status"
  break
done
read -r sent got lost low high <<<"$(figures "$dir/direct.txt")"
[ "${sent:-0}" = 400 ] && [ "$lost" = 0 ] && [ "$low" = "$high" ] ||
  fail "the direct loop is not constant: $(cat "$dir/direct.txt")"
direct=$low

# run_effect EFFECT: the probe through quavette live; the probe's status.
run_effect() {
  local effect=$1 extra=()
  [ "$effect" = transpose ] && extra=(shift=5)
  latency "$dir/$effect.txt" "${extra[@]}" &
  probe_pid=$!
  started $probe_pid
  for _ in $(seq 200); do
    "${wrap[@]}" jack_lsp 2>/dev/null | grep -qx probe:in &&
      "${wrap[@]}" jack_lsp 2>/dev/null | grep -qx probe:out && break
    sleep 0.05
  done
  "${wrap[@]}" "$quavette" live "$effects/$effect.mpl" --midi jack --in probe:out --out probe:in \
    >"$dir/$effect.out" 2>"$dir/$effect.err" &
  live=$!
  started $live
  wait $probe_pid
  local status=$?
  kill -INT $live
  if [ $status != 0 ]; then
    wait $live
    return $status
  fi
  wait $live || fail "$effect: live: status $?: $(cat "$dir/$effect.err")"
}

# A run in which the server reported xruns may lose or delay answers through
# no fault of quavette (a missed cycle drops its MIDI): such a run is tried
# once more, and a second one must be clean. Without an xrun no answer may be
# lost or late.
for effect in passthrough transpose; do
  for try in 1 2; do
    run_effect $effect
    status=$?
    [ $status = 124 ] && [ "$try" -lt $tries ] && { echo "$effect: the probe hung: again" >&2; continue; }
    [ $status = 0 ] || fail "$effect: the probe: status $status: $(cat "$dir/$effect.err")"
    read -r sent got lost low high <<<"$(figures "$dir/$effect.txt")"
    clean=0
    [ "${sent:-0}" = 400 ] && [ "$lost" = 0 ] && [ "$low" = "$direct" ] && [ "$high" = "$direct" ] &&
      clean=1
    [ $clean = 0 ] && [ "$try" = 1 ] && grep -q " xruns\? (" "$dir/$effect.err" && {
      echo "$effect: $(grep " xruns\? (" "$dir/$effect.err"): again" >&2
      continue
    }
    break
  done
  [ "${sent:-0}" = 400 ] && [ "$lost" = 0 ] ||
    fail "$effect: answers lost: $(cat "$dir/$effect.txt" "$dir/$effect.err")"
  [ "$low" = "$direct" ] && [ "$high" = "$direct" ] ||
    fail "$effect: answers at $low to $high frames, the direct loop at $direct: $(cat "$dir/$effect.txt" "$dir/$effect.err")"
done
exit 0

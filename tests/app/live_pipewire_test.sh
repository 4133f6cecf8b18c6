#!/usr/bin/env bash
# quavette live through PipeWire's JACK library (pw-jack), on the private
# PipeWire daemon of scripts/with-services: a probe as keyboard plays notes,
# the pass-through effect answers, a second probe as synth receives them; at
# SIGINT the take is saved. Under PipeWire as under jackd the answers come
# through unchanged and in order, and nothing is reported lost.
# Exit 77 (skipped) where no private PipeWire daemon runs; a missing tool
# skips it too, and fails it when the test services run.
set -u
quavette=$1
probe=$2
effect=$3
# shellcheck source=scripts/processes.sh
. "$(dirname "$0")/../../scripts/processes.sh"
need_test_tools pw-jack python3-jack-client
[ "${QUAVETTE_TEST_PIPEWIRE:-0}" = 1 ] || exit 77
unset JACK_DEFAULT_SERVER  # PipeWire's library joins its daemon, not a jackd
dir=$(mktemp -d)
trap 'stop_started; rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# The clients are named apart from any other test's on the same daemon.
rx=qvrx$$
kb=qvkb$$
# A loaded daemon now and then refuses a client's join (the probe then ends
# with status 77): such a probe is started again.
start_rx() {
  pw-jack /usr/bin/python3 "$probe" default "$rx" listen >"$dir/rx.txt" &
  rx_pid=$!
  started $rx_pid
}
start_kb() {
  pw-jack /usr/bin/python3 "$probe" default "$kb" send 903c64 803c00 904064 804000 >"$dir/kb.txt" &
  kb_pid=$!
  started $kb_pid
}
start_rx
start_kb
for _ in $(seq 100); do
  pw-jack "$quavette" devices --midi jack >"$dir/devices" 2>/dev/null
  grep -q "$rx:in" "$dir/devices" && grep -q "$kb:out" "$dir/devices" && break
  kill -0 $rx_pid 2>/dev/null || start_rx
  kill -0 $kb_pid 2>/dev/null || start_kb
  sleep 0.1
done
grep -q "$rx:in" "$dir/devices" && grep -q "$kb:out" "$dir/devices" ||
  fail "the probes' ports are not listed: $(cat "$dir/devices")"
pw-jack "$quavette" live "$effect" --midi jack --in "$kb:out" --out "$rx:in" \
  --record "$dir/take.mid" >"$dir/out" 2>"$dir/err" &
live=$!
started $live
wait_for "$dir/err" "output device: " || fail "live did not start: $(cat "$dir/err")"
# The keyboard sends once both its ports are connected.
pw-jack jack_connect "$rx:out" "$kb:in" >/dev/null 2>&1 || fail "cannot connect the keyboard's input"
wait_for "$dir/kb.txt" "^sent all$" || fail "the keyboard sent nothing: $(cat "$dir/err")"
sleep 0.5
kill -INT $live
wait $live || fail "live: status $?: $(cat "$dir/err")"
kill -TERM $rx_pid
# The probe prints what it got before it leaves the daemon, which a loaded
# daemon may not let it do: it is not waited for beyond 10 s.
for _ in $(seq 100); do kill -0 $rx_pid 2>/dev/null || break; sleep 0.1; done
kill -KILL $rx_pid 2>/dev/null
wait $rx_pid
# (The synth also gets the clock's Start, Timing Clock and Stop.)
[ "$(grep -o ' [89][0-9a-f]*$' "$dir/rx.txt" | tr -d ' ' | tr '\n' ' ')" = "903c64 803c00 904064 804000 " ] ||
  fail "the notes did not come through in order: $(cat "$dir/rx.txt")"
grep -q "^quavette: saved [0-9]* events to $dir/take.mid$" "$dir/err" || fail "take: $(cat "$dir/err")"
# (An answer that left late is no loss: a loaded machine may delay one.)
grep -E "lost|dropped" "$dir/err" && fail "losses reported: $(cat "$dir/err")"
exit 0

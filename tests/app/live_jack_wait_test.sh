#!/usr/bin/env bash
# quavette live --midi jack started before its JACK server: it says once that
# it waits, joins the server when it starts, finds the devices named by --in
# and --out when they join it, and plays; Ctrl-C while it waits ends it
# cleanly. QUAVETTE_MIDI=jack counts as naming the backend.
# Exit 77 (skipped) where no JACK server can start or a tool is missing,
# unless the test services run (QUAVETTE_TEST_JACK=1): then it fails.
set -u
quavette=$1
probe=$2
# shellcheck source=scripts/processes.sh
. "$(dirname "$0")/../../scripts/processes.sh"
need_test_tools jackd jack_connect python3-jack-client
dir=$(mktemp -d)
name="qv_wait_$$_$RANDOM"
trap 'stop_started; rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
waiting="quavette: no JACK server is running: waiting for one to start"
printf 'LABEL MAIN\nOUTMIDI\nEND\n' >"$dir/pass.mpl"

# Ctrl-C while waiting: status 0, no take written, nothing else said.
JACK_DEFAULT_SERVER=$name JACK_NO_START_SERVER=1 QUAVETTE_MIDI=jack \
  "$quavette" live "$dir/pass.mpl" --in kb:out --record "$dir/none.mid" >/dev/null 2>"$dir/err0" &
live=$!
started $live
wait_for "$dir/err0" "^$waiting$" || fail "the wait not told: $(cat "$dir/err0")"
kill -INT $live
wait $live || fail "Ctrl-C while waiting: status $?: $(cat "$dir/err0")"
printf '%s\n' "$waiting" "quavette: stopped before a JACK server started: nothing was recorded" |
  diff - "$dir/err0" || fail "Ctrl-C while waiting"
[ ! -e "$dir/none.mid" ] || fail "a take was written"

# The server starts a while after live, then the devices join it.
JACK_DEFAULT_SERVER=$name JACK_NO_START_SERVER=1 "$quavette" live "$dir/pass.mpl" --midi jack \
  --in kb:out --out rx:in --record "$dir/take.mid" >"$dir/out" 2>"$dir/err" &
live=$!
started $live
wait_for "$dir/err" "^$waiting$" || fail "the wait not told: $(cat "$dir/err")"
sleep 1
start_private_jackd "$name" "$dir/jackd.log" --sync || no_private_jackd
/usr/bin/python3 "$probe" "$name" rx listen >"$dir/rx.txt" &
rx_pid=$!
started $rx_pid
/usr/bin/python3 "$probe" "$name" kb send 903c64 803c00 >"$dir/kb.txt" &
kb_pid=$!
started $kb_pid
wait_for "$dir/err" "output device: " || fail "live did not join: $(cat "$dir/err")"
jack_connect rx:out kb:in >/dev/null 2>&1 || fail "cannot connect the keyboard's input"
wait_for "$dir/kb.txt" "^sent all$" || fail "the keyboard sent nothing: $(cat "$dir/err")"
sleep 0.5
kill -INT $live
wait $live || fail "live: status $?: $(cat "$dir/err")"
kill -TERM $rx_pid
wait $rx_pid
grep -q "^got [0-9]* 903c64$" "$dir/rx.txt" && grep -q "^got [0-9]* 803c00$" "$dir/rx.txt" ||
  fail "the note did not come through: $(cat "$dir/rx.txt")"
[ "$(grep -c "waiting for one" "$dir/err")" -eq 1 ] || fail "the wait not told once: $(cat "$dir/err")"
grep -v ' xruns\? (the audio server' "$dir/err" | sed -n 2p |
  grep -q "^quavette: jack, input device: [0-9]* kb:out, output device: [0-9]* rx:in$" ||
  fail "device line: $(cat "$dir/err")"
grep -q "^quavette: saved [1-9][0-9]* events to $dir/take.mid$" "$dir/err" || fail "take: $(cat "$dir/err")"
exit 0

#!/usr/bin/env bash
# quavette live over JACK from the outside, on a private server: a probe
# plays two command notes and a note; the note comes back, the selection is
# printed, the take is saved at SIGINT. The probe quitting and then the
# server stopping are each told once, and the take is still saved whole.
# Exit 77 (skipped) where no JACK server can start.
set -u
quavette=$1
probe=$2
command -v jackd >/dev/null 2>&1 && /usr/bin/python3 -c 'import jack' 2>/dev/null || exit 77
dir=$(mktemp -d)
name="qv_live_$$_$RANDOM"
pids=()
stop_pid() {
  kill "$1" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop_pid "${pids[i]}"; done
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
wait_for() {  # wait_for FILE PATTERN: at most 10 s
  for _ in $(seq 100); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

jackd --no-realtime --sync -n "$name" -d dummy -r 48000 -p 128 >"$dir/jackd.log" 2>&1 &
server=$!
pids+=($server)
jack_wait -s "$name" -w -t 10 >/dev/null 2>&1 || exit 77
export JACK_DEFAULT_SERVER="$name" JACK_NO_START_SERVER=1

printf '# picks\nLABEL MAIN\nOUTMIDI\nEND\nLABEL PICK\nEND\nKEYDEF C D PICK Pick\n' >"$dir/pick.mpl"
# Command notes C and D on channel 3, then middle C on and off.
/usr/bin/python3 "$probe" "$name" kb send 923064 923264 903c64 803c00 >"$dir/probe.txt" &
probe_pid=$!
pids+=($probe_pid)
for _ in $(seq 100); do
  "$quavette" devices --midi jack 2>/dev/null | grep -q 'kb:in' && break
  sleep 0.1
done
"$quavette" live "$dir/pick.mpl" --midi jack --in kb:out --out kb:in --record "$dir/take.mid" \
  >"$dir/out" 2>"$dir/err" &
live=$!
pids+=($live)
wait_for "$dir/probe.txt" "^sent all$" || fail "the probe sent nothing: $(cat "$dir/err")"
sleep 0.5
kill -TERM $probe_pid
wait $probe_pid
grep -q "^got [0-9]* 903c64$" "$dir/probe.txt" && grep -q "^got [0-9]* 803c00$" "$dir/probe.txt" \
  || fail "the note did not come back: $(cat "$dir/probe.txt")"
grep -q "^got [0-9]* 92" "$dir/probe.txt" && fail "a command note was answered"
grep -q "^selected: C  D  Pick" "$dir/out" || fail "no selection line: $(cat "$dir/out")"

wait_for "$dir/err" "output device has gone" || fail "the probe's exit not told: $(cat "$dir/err")"
kill $server
wait $server
wait_for "$dir/err" "JACK server has stopped" || fail "the server's stop not told: $(cat "$dir/err")"
kill -INT $live
wait $live || fail "live: status $?: $(cat "$dir/err")"
[ "$(grep -c '' "$dir/err")" -eq 4 ] || fail "more than the four lines on stderr: $(cat "$dir/err")"
grep -q "^quavette: saved 6 events to $dir/take.mid$" "$dir/err" || fail "take: $(cat "$dir/err")"
head -c 4 "$dir/take.mid" | grep -q MThd || fail "no take written"
exit 0

#!/usr/bin/env bash
# quavette live over JACK from the outside, on a private server: a probe as
# keyboard plays two command notes and a note; the note reaches a second
# probe as receiver, the selection is printed, the take is saved at SIGINT.
# The keyboard quitting, then the receiver, then the server stopping and
# coming back are each told once; the take goes on after the server's return
# and is saved whole.
# Exit 77 (skipped) where no JACK server can start or a tool is missing,
# unless the test services run (QUAVETTE_TEST_JACK=1): then it fails.
set -u
quavette=$1
probe=$2
# shellcheck source=scripts/processes.sh
. "$(dirname "$0")/../../scripts/processes.sh"
need_test_tools jackd jack_connect python3-jack-client
dir=$(mktemp -d)
name="qv_live_$$_$RANDOM"
trap 'stop_started; rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

start_private_jackd "$name" "$dir/jackd.log" --sync || no_private_jackd
server=$jackd_pid

printf '# picks\nLABEL MAIN\nOUTMIDI\nEND\nLABEL PICK\nEND\nKEYDEF C D PICK Pick\n' >"$dir/pick.mpl"
/usr/bin/python3 "$probe" "$name" rx listen >"$dir/rx.txt" &
rx_pid=$!
started $rx_pid
# Command notes C and D on channel 3, then middle C on and off.
/usr/bin/python3 "$probe" "$name" kb send 923064 923264 903c64 803c00 >"$dir/kb.txt" &
kb_pid=$!
started $kb_pid
wait_for_devices "$quavette" rx:in
"$quavette" live "$dir/pick.mpl" --midi jack --in kb:out --out rx:in --record "$dir/take.mid" \
  >"$dir/out" 2>"$dir/err" &
live=$!
started $live
# The keyboard sends once both its ports are connected: its input to the
# receiver's idle output, after quavette has connected to both.
wait_for "$dir/err" "output device: " || fail "live did not start: $(cat "$dir/err")"
jack_connect rx:out kb:in >/dev/null 2>&1 || fail "cannot connect the keyboard's input"
wait_for "$dir/kb.txt" "^sent all$" || fail "the keyboard sent nothing: $(cat "$dir/err")"
sleep 0.5
grep -q "^selected: C  D  Pick" "$dir/out" || fail "no selection line: $(cat "$dir/out")"

kill -TERM $kb_pid
wait $kb_pid
wait_for "$dir/err" "input device has gone" || fail "the keyboard's exit not told: $(cat "$dir/err")"
kill -TERM $rx_pid
wait $rx_pid
grep -q "^got [0-9]* 903c64$" "$dir/rx.txt" && grep -q "^got [0-9]* 803c00$" "$dir/rx.txt" \
  || fail "the note did not come through: $(cat "$dir/rx.txt")"
grep -q "^got [0-9]* 92" "$dir/rx.txt" && fail "a command note was answered"
wait_for "$dir/err" "input and output devices have gone" \
  || fail "the receiver's exit not told: $(cat "$dir/err")"
kill $server
wait $server
wait_for "$dir/err" "JACK server has stopped" || fail "the server's stop not told: $(cat "$dir/err")"
# The server comes back under its name with both devices: live joins it,
# connects them again and the take goes on: E4 on and off twenty times, a
# steady stream over two seconds, every message of it through and stored.
start_private_jackd "$name" "$dir/jackd2.log" --sync || fail "the server did not start again"
/usr/bin/python3 "$probe" "$name" rx listen >"$dir/rx2.txt" &
rx_pid=$!
started $rx_pid
/usr/bin/python3 "$probe" "$name" kb send $(for _ in $(seq 20); do printf '904064 804000 '; done) \
  >"$dir/kb2.txt" &
kb_pid=$!
started $kb_pid
wait_for "$dir/err" "^quavette: the JACK server is back: Quavette has joined it again$" ||
  fail "the server's return not told: $(cat "$dir/err")"
# (libjack may hang a client in its close on a loaded machine: each try is
# bounded.)
for _ in $(seq 100); do timeout 5 jack_connect rx:out kb:in >/dev/null 2>&1 && break; sleep 0.1; done
wait_for "$dir/kb2.txt" "^sent all$" || fail "the keyboard was not connected again: $(cat "$dir/err")"
sleep 0.5
kill -INT $live
wait $live || fail "live: status $?: $(cat "$dir/err")"
kill -TERM $rx_pid
wait $rx_pid
[ "$(grep -c "^got [0-9]* 904064$" "$dir/rx2.txt")" -eq 20 ] &&
  [ "$(grep -c "^got [0-9]* 804000$" "$dir/rx2.txt")" -eq 20 ] ||
  fail "the stream after the return did not come through: $(cat "$dir/rx2.txt")"
for told in "JACK server has stopped" "JACK server is back"; do
  [ "$(grep -c "$told" "$dir/err")" -eq 1 ] || fail "'$told' not told once: $(cat "$dir/err")"
done
# Before the stop: the device line and the three goings, each once.
grep -v ' xruns\? (the audio server' "$dir/err" | sed -n 2,4p >"$dir/before"
printf '%s\n' "quavette: the input device has gone (its JACK client quit): no more MIDI comes in" \
  "quavette: the input and output devices have gone (their JACK clients quit): no more MIDI comes in or goes out" \
  "quavette: the JACK server has stopped: no MIDI comes in or goes out until it is back" |
  diff - "$dir/before" || fail "before the return: $(cat "$dir/err")"
# After the return: a device that joined the new server after live did is
# told gone, then back; the last word on the devices is that they are back.
sed -n '/JACK server is back/,$p' "$dir/err" | grep -v ' xruns\? (the audio server' |
  sed '1d;$d' >"$dir/after"
grep -v -e "devices\? ha[sv]e\? gone" -e "^quavette: \(input\|output\) device '[a-z]*:[a-z]*' is back$" \
  "$dir/after" && fail "after the return: $(cat "$dir/err")"
[ ! -s "$dir/after" ] || tail -n 1 "$dir/after" | grep -q "is back$" ||
  fail "a device not told back: $(cat "$dir/err")"
# Ten events from before the stop (with, for the two command notes the
# keyboard still held when it quit, the note-offs handed to the effect and
# its answers to them), then the forty messages after the return and their
# forty answers.
grep -q "^quavette: saved 90 events to $dir/take.mid$" "$dir/err" || fail "take: $(cat "$dir/err")"
grep -q "^got [0-9]* 823000$" "$dir/rx.txt" && grep -q "^got [0-9]* 823200$" "$dir/rx.txt" \
  || fail "the held notes were not ended when the keyboard quit: $(cat "$dir/rx.txt")"
head -c 4 "$dir/take.mid" | grep -q MThd || fail "no take written"
exit 0

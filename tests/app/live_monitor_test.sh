#!/usr/bin/env bash
# quavette live --monitor over JACK on a private server: jack_midiseq plays
# C4 E4 G4 C5 into the echo, jack_midi_dump takes its answer, and the lines reach a grep through a pipe while
# the program still runs (flushed), each answer indented under its input, and
# a repeat that leaves after later input names its note ("← Note On C4 at").
# Skipped (77) where no JACK server can start or a tool is missing, a failure
# where the test services run (QUAVETTE_TEST_JACK=1).
set -u
quavette=$1
effect=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=scripts/processes.sh
. "$root/scripts/processes.sh"
need_test_tools jackd jack_midiseq jack_midi_dump
trap 'stop_started; rm -rf "$dir"' EXIT
start_private_jackd "qv_mon_$$_$RANDOM" "$dir/jackd.log" || no_private_jackd
jack_midiseq keyboard 48000 0 60 10000 12000 64 10000 24000 67 10000 36000 72 10000 2>/dev/null &
started $!
jack_midi_dump >/dev/null 2>&1 &
started $!
wait_for_devices "$quavette" midi-monitor keyboard
mkfifo "$dir/lines"
"$quavette" live "$effect" --midi jack --in keyboard --out midi-monitor --monitor >"$dir/lines" 2>"$dir/err" &
live=$!
started $live
tee "$dir/all" <"$dir/lines" | grep --line-buffered -A1 'in   ch 1  Note On E4 vel' >"$dir/grep" &
started $!
repeat='^    [0-9]+:[1-4]:[0-9]+ +[0-9]+\.[0-9]{3} s  out  ch 1  Note On C4 vel [0-9]+  ← Note On C4 at [0-9]+:[1-4]:[0-9]+$'
# Wait until an E4 and the line after it, and a repeat of C4 naming its note,
# came through the pipe: the program is still running then, so the lines
# were flushed as they came.
for _ in $(seq 400); do
  [ "$(wc -l <"$dir/grep")" -ge 2 ] && grep -Eq "$repeat" "$dir/all" && break
  kill -0 $live 2>/dev/null || fail "quavette live ended: $(cat "$dir/err")"
  sleep 0.05
done
[ "$(wc -l <"$dir/grep")" -ge 2 ] || fail "no E4 line came through: $(cat "$dir/err")"
kill -0 $live || fail "quavette live is not running"
kill -INT $live
wait $live || fail "quavette live: status $?: $(cat "$dir/err")"
sed -n 1p "$dir/grep" | grep -Eq '^[0-9]+:[1-4]:[0-9]+ +[0-9]+\.[0-9]{3} s  in   ch 1  Note On E4 vel [0-9]+$' ||
  fail "input line: $(sed -n 1p "$dir/grep")"
sed -n 2p "$dir/grep" | grep -Eq '^    [0-9]+:[1-4]:[0-9]+ +[0-9]+\.[0-9]{3} s  out  ch 1  Note On E4 vel [0-9]+$' ||
  fail "its answer: $(sed -n 2p "$dir/grep")"
grep -Eq "$repeat" "$dir/all" || fail "no repeat of C4 names its note: $(head -20 "$dir/all")"
grep -q 'not shown' "$dir/all" && fail "entries were dropped"
echo "live monitor: all passed"

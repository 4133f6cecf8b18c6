#!/usr/bin/env bash
# quavette devices and quavette live from the outside, on the virtual
# backend: the device lists, a backend that does not exist (named by
# QUAVETTE_MIDI or by --midi), a take ended by SIGINT or SIGTERM and saved
# whole, a take that cannot be saved, and the two timing modes.
set -u
quavette=$1
effect=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export QUAVETTE_MIDI=virtual

"$quavette" devices >"$dir/out" 2>"$dir/err" || fail "devices: $(cat "$dir/err")"
printf 'MIDI backend: virtual\nInput devices:\n  0  Virtual In\nOutput devices:\n  0  Virtual Out\n' \
  | diff - "$dir/out" || fail "devices"
QUAVETTE_MIDI=bogus "$quavette" devices >"$dir/out" 2>"$dir/err" && fail "devices with a bogus backend"
grep -q "^quavette: unknown MIDI backend 'bogus' (built in: .*virtual)$" "$dir/err" \
  || fail "bogus backend: $(cat "$dir/err")"
"$quavette" devices --midi virtual >/dev/null 2>&1 || fail "devices --midi virtual"
# With no backend named and no JACK server (nor sequencer) answering, the
# default is the virtual backend: said on stderr; live refuses to start on it.
(
  unset QUAVETTE_MIDI
  export JACK_DEFAULT_SERVER=qv_none_$$ JACK_NO_START_SERVER=1
  "$quavette" devices >"$dir/out" 2>"$dir/err" || fail "devices by default: $(cat "$dir/err")"
  grep -q "^MIDI backend: virtual$" "$dir/out" || exit 0  # a sequencer answers here
  warning="quavette: no JACK server or MIDI sequencer answers: the virtual MIDI backend is used, and nothing will sound"
  [ "$(cat "$dir/err")" = "$warning" ] || fail "devices by default: $(cat "$dir/err")"
  "$quavette" live "$effect" >"$dir/out" 2>"$dir/err" </dev/null; rc=$?
  [ $rc -eq 1 ] || fail "live by default: status $rc"
  printf '%s\nquavette: live does not start on it unless --midi virtual is given\n' "$warning" |
    diff - "$dir/err" || fail "live by default"
  [ -s "$dir/out" ] && fail "live by default printed: $(cat "$dir/out")"
  exit 0
) || exit 1
# A --midi that names no backend is a wrong command line (status 2, the usage),
# for each command that takes it; the window's is checked before any display.
for args in "devices" "live $effect" ""; do
  # shellcheck disable=SC2086
  "$quavette" $args --midi bogus >"$dir/out" 2>"$dir/err"; rc=$?
  [ $rc -eq 2 ] || fail "$args --midi bogus: status $rc"
  head -n 1 "$dir/err" | grep -q "^quavette: --midi takes one of .*virtual, not 'bogus'$" \
    || fail "$args --midi bogus: $(cat "$dir/err")"
  sed -n 2p "$dir/err" | grep -q "^usage: quavette" || fail "$args --midi bogus: no usage"
done

# live_until SIGNAL TAKE: starts a take, waits for the display, sends the
# signal; leaves the status in $rc.
live_until() {
  "$quavette" live "$effect" --in virt --out 0 --record "$2" >"$dir/out" 2>"$dir/err" &
  local pid=$!
  for _ in $(seq 200); do [ -s "$dir/out" ] && break; sleep 0.05; done
  [ -s "$dir/out" ] || { kill -9 $pid; fail "live printed no display: $(cat "$dir/err")"; }
  kill -"$1" $pid
  wait $pid; rc=$?
}

for signal in INT TERM; do
  rm -f "$dir/take.mid"
  live_until $signal "$dir/take.mid"
  [ $rc -eq 0 ] || fail "SIG$signal: status $rc: $(cat "$dir/err")"
  head -c 4 "$dir/take.mid" | grep -q MThd || fail "SIG$signal: no take written"
  grep -q "^quavette: virtual, input device: 0 Virtual In, output device: 0 Virtual Out$" \
    "$dir/err" || fail "SIG$signal: devices not shown: $(cat "$dir/err")"
  grep -q "^quavette: saved 0 events to $dir/take.mid$" "$dir/err" || fail "SIG$signal: $(cat "$dir/err")"
  head -n 1 "$dir/out" | grep -qF "$effect" || fail "SIG$signal: display: $(cat "$dir/out")"
done

# A second signal right after the first: the save is not cut short.
rm -f "$dir/take.mid"
"$quavette" live "$effect" --record "$dir/take.mid" >"$dir/out" 2>"$dir/err" &
pid=$!
for _ in $(seq 200); do [ -s "$dir/out" ] && break; sleep 0.05; done
kill -INT $pid; kill -INT $pid 2>/dev/null; kill -TERM $pid 2>/dev/null
wait $pid; rc=$?
[ $rc -eq 0 ] || fail "two signals: status $rc: $(cat "$dir/err")"
head -c 4 "$dir/take.mid" | grep -q MThd || fail "two signals: no take written"

# A take that could not be saved is refused before the performance, with the
# reason, as offline refuses its output.
mkdir "$dir/folder"
mkfifo "$dir/fifo"
ln -s "$dir/loop" "$dir/loop"
while IFS='|' read -r target reason; do
  "$quavette" live "$effect" --record "$target" >"$dir/out" 2>"$dir/err"; rc=$?
  [ $rc -eq 1 ] || fail "take $target: status $rc"
  [ "$(cat "$dir/err")" = "quavette: cannot write $target: $reason" ] \
    || fail "take $target: $(cat "$dir/err")"
  [ -s "$dir/out" ] && fail "take $target: started anyway"
done <<TARGETS
$dir/no/such/folder/take.mid|its folder does not exist
$dir/folder|it is a folder
$dir/fifo|it is not a regular file
/dev/null|it is not a regular file
$dir/loop|too many levels of symbolic links
TARGETS

# A save that fails at the end (the folder went during the take) keeps the
# take in a rescue file and says where: $XDG_STATE_HOME/quavette/takes, else
# the current folder.
program=$(realpath "$quavette")
effect_file=$(realpath "$effect")
for state in "$dir/state" ""; do
  mkdir -p "$dir/gone" "$dir/here"
  (cd "$dir/here" && unset HOME XDG_STATE_HOME && { [ -z "$state" ] || export XDG_STATE_HOME="$state"; } &&
    exec "$program" live "$effect_file" --record "$dir/gone/take.mid" >"$dir/out" 2>"$dir/err") &
  pid=$!
  for _ in $(seq 200); do [ -s "$dir/out" ] && break; sleep 0.05; done
  rm -rf "$dir/gone"
  kill -INT $pid
  wait $pid; rc=$?
  [ $rc -eq 1 ] || fail "rescue ($state): status $rc: $(cat "$dir/err")"
  grep -q "^quavette: cannot write $dir/gone/take.mid: its folder does not exist$" "$dir/err" \
    || fail "rescue ($state): $(cat "$dir/err")"
  folder=${state:+$state/quavette/takes/}
  rescue=$(sed -n "s|^quavette: the take was saved to \(${folder}take-[0-9]\{8\}-[0-9]\{6\}\.mid\) instead$|\1|p" "$dir/err")
  [ -n "$rescue" ] || fail "rescue ($state) not told: $(cat "$dir/err")"
  [ -n "$state" ] || rescue="$dir/here/$rescue"
  head -c 4 "$rescue" | grep -q MThd || fail "no rescue file $rescue"
  rm -rf "$dir/here"
done

# Exact timing: what the effect queues for later is sent (and kept in the
# take) on its tick, with no input to carry time forward. INIT runs at the
# load and again at Record Start, which drops what the first one left
# pending: one note, 48 ticks (50 ms) in.
printf '# a note later\nLABEL INIT\nSTATUS= 144\nNOTE= 60\nVEL= 100\nTIME= 48\nOUTMIDI\nEND\nLABEL MAIN\nOUTMIDI\n' \
  >"$dir/later.mpl"
"$quavette" live "$dir/later.mpl" --record "$dir/later.mid" >"$dir/out" 2>"$dir/err" &
pid=$!
for _ in $(seq 200); do [ -s "$dir/out" ] && break; sleep 0.05; done
sleep 1.5
kill -INT $pid
wait $pid || fail "exact timing: status $?: $(cat "$dir/err")"
# The note, and the note-off that Record Stop stores for it.
grep -q "^quavette: saved 2 events to $dir/later.mid$" "$dir/err" \
  || fail "exact timing: $(cat "$dir/err")"
# --timing input: with no input, nothing releases the note; the take is empty.
"$quavette" live "$dir/later.mpl" --timing input --record "$dir/later.mid" >"$dir/out" 2>"$dir/err" &
pid=$!
for _ in $(seq 200); do [ -s "$dir/out" ] && break; sleep 0.05; done
sleep 0.5  # ten times the 50 ms
kill -INT $pid
wait $pid || fail "--timing input: status $?: $(cat "$dir/err")"
grep -q "^quavette: saved 0 events to $dir/later.mid$" "$dir/err" \
  || fail "--timing input: $(cat "$dir/err")"
"$quavette" live "$dir/later.mpl" --timing bogus >"$dir/out" 2>"$dir/err"
rc=$?
[ $rc -eq 2 ] || fail "--timing bogus: status $rc"
[ "$(head -n 1 "$dir/err")" = "quavette: --timing takes exact or input, not 'bogus'" ] \
  || fail "--timing bogus: $(cat "$dir/err")"
[ -s "$dir/out" ] && fail "--timing bogus printed a display"

# An input device that names nothing: the error lists the devices.
"$quavette" live "$effect" --in keyboard >"$dir/out" 2>"$dir/err" && fail "--in keyboard ran"
[ "$(head -n 3 "$dir/err")" = "quavette: no input device matches 'keyboard'
Input devices:
  0  Virtual In" ] || fail "--in keyboard: $(cat "$dir/err")"
"$quavette" live "$effect" --out 3 >"$dir/out" 2>"$dir/err" && fail "--out 3 ran"
grep -q "^quavette: no output device '3'$" "$dir/err" || fail "--out 3: $(cat "$dir/err")"
exit 0

#!/usr/bin/env bash
# quavette roll and quavette offline --png: a rendered picture of known notes,
# read back with ImageMagick (size, a few pixels), and the command-line errors.
set -u
quavette=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# 480 ticks a quarter: C4 at full velocity for the first quarter, E4 at
# velocity 1 for the second, G4 at bar 2 without a Note Off, a controller last.
/usr/bin/python3 - "$dir/in.mid" <<'PY' || fail "no fixture"
import sys, mido
f = mido.MidiFile(type=0, ticks_per_beat=480)
t = mido.MidiTrack(); f.tracks.append(t)
t += [mido.Message('note_on', note=60, velocity=127, time=0),
      mido.Message('note_off', note=60, time=480),
      mido.Message('note_on', note=64, velocity=1, time=0),
      mido.Message('note_off', note=64, time=480),
      mido.Message('note_on', note=67, velocity=100, time=960),
      mido.Message('control_change', control=7, value=127, time=80)]
f.save(sys.argv[1])
PY

# The colour of one pixel as #RRGGBB.
pixel() { convert "$1" -crop "1x1+$2+$3" txt:- | sed -n 's/.* \(#[0-9A-F]\{6\}\).*/\1/p'; }
expect_pixel() {  # file x y colour what
  local got; got=$(pixel "$1" "$2" "$3")
  [ "$got" = "$4" ] || fail "$5 at ($2,$3): $got, not $4"
}

# 844 px wide: the keyboard's 44 and 800 for the song's two bars, 100 a
# quarter; rows C4..B4 of 8 px below the 24 px ruler, the 40 px lane under them.
out=$("$quavette" roll "$dir/in.mid" -o "$dir/roll.png" --width 844 2>"$dir/err") ||
  fail "roll failed: $(cat "$dir/err")"
[ "$out" = "$dir/roll.png: 844 x 162 pixels, bars 1 to 2, 3 notes" ] || fail "roll said: $out"
[ -s "$dir/err" ] && fail "unexpected stderr: $(cat "$dir/err")"
[ "$(identify -format '%m %w %h' "$dir/roll.png")" = "PNG 844 162" ] ||
  fail "identify: $(identify "$dir/roll.png" 2>&1)"
expect_pixel "$dir/roll.png" 60 115 "#1E9141" "C4 at full velocity"      # rows: B4 at y 24
expect_pixel "$dir/roll.png" 160 83 "#B4E4BE" "E4 at velocity 1"
expect_pixel "$dir/roll.png" 450 59 "#3FA35C" "G4"  # velocity 100
expect_pixel "$dir/roll.png" 457 59 "#D70000" "the open G4's mark"
expect_pixel "$dir/roll.png" 300 115 "#FFFFFF" "an empty white key's row"
expect_pixel "$dir/roll.png" 444 100 "#828291" "the line of bar 2"

# A part of the song: bar 2 alone over the same width.
out=$("$quavette" roll "$dir/in.mid" -o "$dir/bar2.png" --width 844 --from 2 --to 2) || fail "bar 2"
[ "$out" = "$dir/bar2.png: 844 x 162 pixels, bars 2 to 2, 3 notes" ] || fail "bar 2 said: $out"
expect_pixel "$dir/bar2.png" 50 59 "#3FA35C" "G4 at the start of bar 2"

# The offline result: with --save-input the played C4 (blue) lies over the
# effect's copy of it (orange) in the lower half of the row; without, only
# the copy is coloured and the input lies behind.
printf '#\nLABEL MAIN\nOUTMIDI\n' >"$dir/copy.mpl"
"$quavette" offline "$dir/copy.mpl" "$dir/in.mid" -o "$dir/out.mid" --save-input \
  --png "$dir/kept.png" >"$dir/status" 2>"$dir/err" || fail "offline --png: $(cat "$dir/err")"
grep -qx "$dir/kept.png: 1200 x 162 pixels, bars 1 to 2, 6 notes (3 played, 3 from the effect)" \
  "$dir/status" || fail "offline said: $(cat "$dir/status")"
x=$((44 + 1156 * 240 / 3840))
expect_pixel "$dir/kept.png" $x 113 "#1955CD" "the played C4"
expect_pixel "$dir/kept.png" $x 118 "#EB690A" "the effect's C4"
"$quavette" offline "$dir/copy.mpl" "$dir/in.mid" -o "$dir/out.mid" --png "$dir/behind.png" \
  >"$dir/status" 2>"$dir/err" || fail "offline --png: $(cat "$dir/err")"
grep -qx "$dir/behind.png: 1200 x 162 pixels, bars 1 to 2, 3 notes (0 played, 3 from the effect), the input's 3 behind" \
  "$dir/status" || fail "offline said: $(cat "$dir/status")"
expect_pixel "$dir/behind.png" $x 113 "#EB690A" "the effect's C4"

# Wrong lines: status 2 and the usage.
for args in "" "$dir/in.mid" "$dir/in.mid -o" "$dir/in.mid -o x.png --width 199" \
  "$dir/in.mid -o x.png --width 12x" "$dir/in.mid -o x.png --from 0" \
  "$dir/in.mid -o x.png --from 3 --to 2" "$dir/in.mid -o x.png --to -1"; do
  # shellcheck disable=SC2086
  "$quavette" roll $args >"$dir/out" 2>"$dir/err"; rc=$?
  [ $rc -eq 2 ] || fail "roll $args: status $rc"
  grep -q '^usage: quavette roll FILE.mid -o ROLL.png' "$dir/err" || fail "roll $args: $(cat "$dir/err")"
  [ -s "$dir/out" ] && fail "roll $args: stdout $(cat "$dir/out")"
done

# Files that cannot be read or written: status 1 and why, nothing written.
check() {  # expected-message command...
  local want=$1; shift
  "$@" >"$dir/out" 2>"$dir/err"; local rc=$?
  [ $rc -eq 1 ] || fail "$*: status $rc"
  [ "$(cat "$dir/err")" = "quavette: $want" ] || fail "$*: $(cat "$dir/err")"
}
check "cannot read $dir/none.mid: no such file" "$quavette" roll "$dir/none.mid" -o "$dir/x.png"
check "cannot read $dir/copy.mpl: not a Standard MIDI File" "$quavette" roll "$dir/copy.mpl" -o "$dir/x.png"
check "cannot write $dir/no/x.png: its folder does not exist" "$quavette" roll "$dir/in.mid" -o "$dir/no/x.png"
check "cannot write $dir: it is a folder" "$quavette" roll "$dir/in.mid" -o "$dir"
mkfifo "$dir/fifo.png"
check "cannot write $dir/fifo.png: it is not a regular file" "$quavette" roll "$dir/in.mid" -o "$dir/fifo.png"
rm -f "$dir/out.mid"
check "cannot write $dir/no/r.png: its folder does not exist" \
  "$quavette" offline "$dir/copy.mpl" "$dir/in.mid" -o "$dir/out.mid" --png "$dir/no/r.png"
[ -e "$dir/out.mid" ] && fail "offline ran although its picture could not be written"
# A link is written through, as a MIDI file save does; the link stays.
: >"$dir/target.png"; ln -s target.png "$dir/link.png"
"$quavette" roll "$dir/in.mid" -o "$dir/link.png" >/dev/null || fail "roll through a link"
[ -L "$dir/link.png" ] && [ "$(identify -format '%m' "$dir/target.png")" = PNG ] || fail "the link was replaced"
ls -a "$dir" | grep -q '\.tmp$' && fail "a temporary file was left"
echo "roll command: all passed"

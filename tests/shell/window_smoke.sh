#!/usr/bin/env bash
# Smoke test of the real window under X: the window appears with its title and
# size, the keyboard opens "&Help" > "&About Quavette..." (Escape leaves the box
# open, Return closes it), a screenshot is not blank, an effect chosen in the
# file chooser is drawn (dark text in the title box) and drawn again after the
# window was 1 x 1 pixel, F1 on a highlighted menu item opens the help,
# "E&xit" ends the program with status 0, SIGINT during the About box closes
# the window once the box is closed (status 0), and a long offline run shows
# its progress bar while it runs. View > Piano Roll (Ctrl+P) after Open MIDI
# opens a second window with the file's notes, and after Run Effect with the
# harmonizer shows the played notes blue and its voices orange. View > MIDI
# Monitor lists what Play sends, and its Pause button and the space bar work.
# usage: window_smoke.sh QUAVETTE HELP_FILE EFFECT   (exit 77: no display or no tools)
set -euo pipefail
quavette=$(realpath "$1")
help=$(realpath "$2")
effect=$(realpath "$3")
fixtures=$(cd "$(dirname "$0")" && pwd)/fixtures
keep_shots=${SMOKE_SHOTS:-}
. "$(dirname "$0")/x_session.sh"
need_display
need_tools xdotool import convert
cp "$effect" "$work/effect.mpl"
cd "$work"

# find TITLE: the visible window with exactly this title, waiting for it.
# dark_share FILE GEOMETRY: the share of dark pixels in a part of a screenshot.
dark_share() { convert "$1" -crop "$2" +repage -colorspace Gray -threshold 50% -negate -format '%[fx:mean]' info:; }
# colour_share FILE COLOUR: the share of pixels near a colour (note bars of
# any velocity: 25% fuzz).
colour_share() {
  convert "$1" -fuzz 25% -fill black +opaque "$2" -fill white -opaque "$2" -colorspace Gray \
    -format '%[fx:mean]' info:
}
# choose MENU_KEY ITEM_KEY FILE: a file chosen through the menu's chooser.
choose() {
  xdotool windowfocus --sync "$win"
  xdotool key "$1"
  sleep 0.2
  xdotool key "$2"
  chooser=$(find 'Open')
  [ -n "$chooser" ] || fail "no file chooser for $3"
  xdotool windowfocus --sync "$chooser"
  xdotool key End
  xdotool type --delay 30 "$3"
  sleep 0.3
  xdotool key Return
  gone 'Open' || fail "the file chooser for $3 stayed open"
}

QUAVETTE_MIDI=virtual QUAVETTE_HELP="$help" "$quavette" >"$work/log" 2>&1 &
pid=$!

win=$(find 'Quavette 1\.4.*')
[ -n "$win" ] || fail "no window titled Quavette 1.4"
geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "550x450" ] || fail "the window is $geometry, not 550x450"

xdotool windowfocus --sync "$win"
xdotool key alt+h
sleep 0.2
xdotool key Down Return
about=$(find 'About Quavette')
[ -n "$about" ] || fail "no About box"
xdotool windowfocus --sync "$about"
xdotool key Escape
sleep 0.3
[ -n "$(xdotool search --onlyvisible --name '^About Quavette$')" ] || fail "Escape closed the About box"
import -window root "$work/about.png"
colours=$(convert "$work/about.png" -format '%k' info:)
[ "$colours" -gt 2 ] || fail "the screenshot is blank ($colours colours)"
xdotool key Return
gone 'About Quavette' || fail "Return did not close the About box"

# Open Effect through the file chooser, which starts in the current folder.
xdotool windowfocus --sync "$win"
xdotool key alt+f
sleep 0.2
xdotool key o
chooser=$(find 'Open')
[ -n "$chooser" ] || fail "no file chooser"
xdotool windowfocus --sync "$chooser"
xdotool key End
xdotool type --delay 30 effect.mpl
sleep 0.3
xdotool key Return
gone 'Open' || fail "the file chooser stayed open"
sleep 0.5
import -window "$win" "$work/effect.png"
# The title box (y 5..25 of the client area, below the 25-pixel menu bar)
# holds the file name, the key definitions start at y 185.
title=$(dark_share "$work/effect.png" 364x18+91+31)
keys=$(dark_share "$work/effect.png" 540x60+5+210)
awk -v t="$title" -v k="$keys" 'BEGIN { exit !(t > 0.02 && k > 0.02) }' ||
  fail "the effect is not drawn (dark share: title $title, key definitions $keys)"

# A whole path typed into the chooser, character by character, over the
# proposed one (selected), is the name chosen; the title names the effect.
mkdir -p "$work/sub dir"
cp effect.mpl "$work/sub dir/typed.mpl"
xdotool windowfocus --sync "$win"
xdotool key ctrl+o
chooser=$(find 'Open')
[ -n "$chooser" ] || fail "Ctrl+O opened no file chooser"
xdotool windowfocus --sync "$chooser"
xdotool type --delay 40 "$work/sub dir/typed.mpl"
sleep 0.3
xdotool key Return
gone 'Open' || fail "the file chooser stayed open after typing a whole path"
sleep 0.3
name=$(xdotool getwindowname "$win")
[ "$name" = "Quavette 1.4 — typed.mpl" ] || fail "a typed path gave the title '$name'"
# Reopening: the chooser proposes the full path of the last file, so Return
# alone opens it again (no error, the chooser closes).
xdotool windowfocus --sync "$win"
xdotool key ctrl+o
chooser=$(find 'Open')
[ -n "$chooser" ] || fail "no file chooser for the reopening"
xdotool windowfocus --sync "$chooser"
xdotool key Return
gone 'Open' || fail "Return on the proposed path did not reopen the effect"
name=$(xdotool getwindowname "$win")
[ "$name" = "Quavette 1.4 — typed.mpl" ] || fail "the reopening gave the title '$name'"

# status_shot FILE: the status line (the window's bottom 20 pixels).
status_shot() { import -window "$win" "$work/full.png"; convert "$work/full.png" -crop 550x20+0+430 +repage "$1"; }
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }
# Set Tempo: the field opens selected, so typed text replaces it; Return on
# the focused Cancel cancels (the status line keeps its tempo); Return in
# the field presses Ok (the status line changes).
status_shot "$work/status0.png"
xdotool windowfocus --sync "$win"
xdotool key alt+s
sleep 0.2
xdotool key t
dialog=$(find 'Set Tempo')
[ -n "$dialog" ] || fail "no Set Tempo dialog"
xdotool windowfocus --sync "$dialog"
xdotool type --delay 30 60
xdotool key Tab Tab Return
gone 'Set Tempo' || fail "Return on Cancel did not close Set Tempo"
sleep 0.3
status_shot "$work/status1.png"
same "$work/status0.png" "$work/status1.png" || fail "Return on the focused Cancel changed the tempo"
xdotool windowfocus --sync "$win"
xdotool key alt+s
sleep 0.2
xdotool key t
dialog=$(find 'Set Tempo')
xdotool windowfocus --sync "$dialog"
xdotool type --delay 30 60
xdotool key Return
gone 'Set Tempo' || fail "Return in the field did not close Set Tempo"
sleep 0.3
status_shot "$work/status2.png"
same "$work/status0.png" "$work/status2.png" && fail "Ok did not set the tempo shown in the status line"
# Cmd Channel: 1 typed over the selected "  3" is 1 (not 31, refused); 17 is
# refused with a box and the dialog stays.
xdotool windowfocus --sync "$win"
xdotool key alt+s
sleep 0.2
xdotool key c
dialog=$(find 'Set Cmd Channel')
[ -n "$dialog" ] || fail "no Set Cmd Channel dialog"
xdotool windowfocus --sync "$dialog"
xdotool type --delay 30 17
xdotool key Return
sleep 0.5
[ "$(xdotool search --onlyvisible --name '^Set Cmd Channel$' | wc -l)" -eq 2 ] ||
  fail "17 was not refused with a box over the open dialog"
xdotool key Return
sleep 0.3
xdotool windowfocus --sync "$dialog"
xdotool type --delay 30 1
xdotool key Return
gone 'Set Cmd Channel' || fail "1 typed over the selected channel was not taken"

# Down to 1 x 1 pixel and back: the program lives on and draws the view anew.
xdotool windowsize "$win" 1 1
sleep 0.3
kill -0 "$pid" 2>/dev/null || fail "a window of 1 x 1 pixel ended the program"
xdotool windowsize "$win" 550 450
sleep 0.5
import -window "$win" "$work/resized.png"
title=$(dark_share "$work/resized.png" 364x18+91+31)
keys=$(dark_share "$work/resized.png" 540x60+5+210)
awk -v t="$title" -v k="$keys" 'BEGIN { exit !(t > 0.02 && k > 0.02) }' ||
  fail "the view is not drawn again after a resize (dark share: title $title, key definitions $keys)"

# F1 on the highlighted "Set &Tempo..." opens the help, not the dialog.
xdotool windowfocus --sync "$win"
xdotool key alt+s
sleep 0.2
xdotool key Down F1
sleep 0.8
[ -z "$(xdotool search --onlyvisible --name '^Set Tempo$' 2>/dev/null)" ] || fail "F1 ran Set Tempo"
helpwin=$(xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r w; do
  n=$(xdotool getwindowname "$w"); [[ "$n" != *"Quavette 1.4"* ]] && echo "$w"; done | head -n1)
[ -n "$helpwin" ] || fail "F1 on a menu item showed no help"

xdotool windowfocus --sync "$win"
xdotool key alt+f
sleep 0.2
xdotool key x
status=0
timeout 20 tail --pid="$pid" -f /dev/null || status=$?
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "quavette ended with $status"

# SIGINT while the About box is open: the box stays, the program with it; once
# the box is closed the window closes as its close box does, with status 0.
# (SIGINT set back to its default: a script's background job ignores it.)
QUAVETTE_MIDI=virtual QUAVETTE_HELP="$help" env --default-signal=INT "$quavette" >"$work/log" 2>&1 &
pid=$!
win=$(find 'Quavette 1\.4.*')
[ -n "$win" ] || fail "no window titled Quavette 1.4 for the signal"
xdotool windowfocus --sync "$win"
xdotool key alt+h
sleep 0.2
xdotool key Down Return
about=$(find 'About Quavette')
[ -n "$about" ] || fail "no About box for the signal"
kill -INT "$pid"
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "SIGINT ended the program inside the About box"
[ -n "$(xdotool search --onlyvisible --name '^About Quavette$')" ] || fail "SIGINT closed the About box"
xdotool windowfocus --sync "$about"
xdotool key Return
status=0
timeout 20 tail --pid="$pid" -f /dev/null || status=$?
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "after SIGINT quavette ended with $status"

# View > Piano Roll after Open MIDI: a window of its own with the file's
# notes (green: a file says nothing of who played them), and after Run
# Effect with the harmonizer the melody blue and the added voices orange.
cp "$fixtures/melody.mid" "$fixtures/harmonizer.mpl" "$work/"
QUAVETTE_MIDI=virtual QUAVETTE_HELP="$help" "$quavette" >"$work/log" 2>&1 &
pid=$!
win=$(find 'Quavette 1\.4.*')
[ -n "$win" ] || fail "no window titled Quavette 1.4 for the piano roll"
choose alt+f o harmonizer.mpl
choose alt+f m melody.mid
xdotool windowfocus --sync "$win"
xdotool key ctrl+p
roll=$(find 'Quavette Piano Roll')
[ -n "$roll" ] || fail "Ctrl+P opened no piano roll"
geometry=$(xdotool getwindowgeometry "$roll" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "800x420" ] || fail "the piano roll is $geometry, not 800x420"
sleep 0.5
import -window "$roll" "$work/window-piano-roll-file.png"
green=$(colour_share "$work/window-piano-roll-file.png" '#1E9141')
awk -v g="$green" 'BEGIN { exit !(g > 0.01) }' || fail "the file's notes are not drawn (green share $green)"
xdotool windowfocus --sync "$win"
xdotool key alt+p
sleep 0.2
xdotool key r
status=$(find 'Run Status')
[ -n "$status" ] || fail "Run Effect showed no Run Status box"
xdotool windowfocus --sync "$status"
xdotool key Return
gone 'Run Status' || fail "the Run Status box stayed open"
sleep 0.5
import -window "$roll" "$work/window-piano-roll.png"
blue=$(colour_share "$work/window-piano-roll.png" '#1955CD')
orange=$(colour_share "$work/window-piano-roll.png" '#EB690A')
awk -v b="$blue" -v o="$orange" 'BEGIN { exit !(b > 0.01 && o > 0.01) }' ||
  fail "the run's result is not drawn by origin (blue share $blue, orange $orange)"
# The wheel with Ctrl zooms in: fewer bars, so wider notes (more orange).
xdotool mousemove --window "$roll" 400 200
xdotool keydown ctrl click 4 keyup ctrl
sleep 0.5
import -window "$roll" "$work/window-piano-roll-zoomed.png"
same "$work/window-piano-roll.png" "$work/window-piano-roll-zoomed.png" &&
  fail "Ctrl and the wheel did not redraw the piano roll"
# View > MIDI Monitor: Play sends the run's result, and the monitor lists what
# the output took; its Pause button and the space bar in it change the picture.
xdotool windowfocus --sync "$win"
xdotool key alt+v
sleep 0.2
xdotool key m
monitor=$(find 'Quavette MIDI Monitor')
[ -n "$monitor" ] || fail "View > MIDI Monitor opened no window"
geometry=$(xdotool getwindowgeometry "$monitor" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "960x480" ] || fail "the monitor is $geometry, not 960x480"
xdotool windowfocus --sync "$win"
xdotool key space
sleep 1
import -window "$monitor" "$work/window-monitor-play.png"
lines=$(dark_share "$work/window-monitor-play.png" 560x400+0+40)
awk -v d="$lines" 'BEGIN { exit !(d > 0.01) }' || fail "the monitor lists nothing (dark share $lines)"
xdotool mousemove --window "$monitor" 48 17 click 1
sleep 0.5
import -window "$monitor" "$work/window-monitor-paused.png"
same "$work/window-monitor-play.png" "$work/window-monitor-paused.png" &&
  fail "the Pause button changed nothing"
xdotool windowfocus --sync "$monitor"
xdotool key space
sleep 0.5
import -window "$monitor" "$work/window-monitor-resumed.png"
same "$work/window-monitor-paused.png" "$work/window-monitor-resumed.png" &&
  fail "the space bar in the monitor did not resume it"
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
pid=

# A long offline run shows its progress bar while it runs: an effect that
# loops for every note, over a file of 30000 notes (a run of many seconds;
# the program is killed once the bar was seen).
cat >busy.mpl <<'MPL'
# busy.mpl
DESCRIPT Busy: every note runs a long loop.
LABEL MAIN
OUTMIDI
V= 1 0
LABEL LOOP
V+= 1 1
V< 1 100000
GOTO LOOP
END
MPL
python3 - <<'PY'
import struct
events = bytearray()
for i in range(15000):
    events += bytes([0 if i == 0 else 60, 0x90, 60, 90, 60, 0x80, 60, 0])
events += bytes([0, 0xFF, 0x2F, 0])
with open("busy.mid", "wb") as f:
    f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(events)))
    f.write(events)
PY
QUAVETTE_MIDI=virtual QUAVETTE_HELP="$help" "$quavette" >"$work/log" 2>&1 &
pid=$!
win=$(find 'Quavette 1\.4.*')
[ -n "$win" ] || fail "no window titled Quavette 1.4 at the second start"
choose alt+f o busy.mpl
choose alt+f m busy.mid
xdotool windowfocus --sync "$win"
xdotool key alt+p
sleep 0.2
xdotool key r
# Watched until the bar's left part (below the 25-pixel menu bar) holds red,
# as long as the run has not ended (the Run Status box).
red=0
for _ in $(seq 100); do
  [ -z "$(xdotool search --onlyvisible --name '^Run Status$' 2>/dev/null)" ] ||
    fail "the offline run ended and no progress was seen while it ran"
  import -window "$win" "$work/busy.png"
  red=$(convert "$work/busy.png" -crop 160x24+112+366 +repage -fuzz 20% -fill black +opaque red \
    -fill white -opaque red -colorspace Gray -format '%[fx:mean]' info:)
  awk -v r="$red" 'BEGIN { exit !(r > 0.02) }' && break
  sleep 0.3
done
awk -v r="$red" 'BEGIN { exit !(r > 0.02) }' || fail "no progress is shown during the run (red share $red)"
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
pid=
echo "window smoke test passed"

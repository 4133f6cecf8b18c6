#!/usr/bin/env bash
# The real window at the desktop's scale, on X servers of its own (Xvfb, so
# that the X resources can be set): FLTK_SCALING_FACTOR=2, GDK_SCALE=2 and
# Xft.dpi 192 each give a window of 1100 x 900 for the program's 550 x 450,
# and at scale 2 the menu bar's text is twice as tall as at scale 1 (the rows
# of its dark pixels counted). The help viewer opens inside the screen
# wherever the window stands, at scale 1 and 2, also when it would be larger
# than the screen. SMOKE_SHOTS=DIR keeps the screenshots (hidpi-*.png).
# usage: window_scale.sh QUAVETTE HELP_FILE EFFECT   (exit 77: no X server or no tools)
set -euo pipefail
quavette=$(realpath "$1")
help=$(realpath "$2")
effect=$(realpath "$3")
keep_shots=${SMOKE_SHOTS:-}
shots_glob='hidpi-*.png'
. "$(dirname "$0")/x_session.sh"
need_tools Xvfb xdotool xprop import convert
cd "$work"
cp "$effect" effect.mpl

# The screen: 1280 x 1024, smaller than the help viewer at scale 2; not reset
# when its last client goes, which would drop the X resources set below.
screen_w=1280
screen_h=1024
Xvfb -displayfd 3 -screen 0 ${screen_w}x${screen_h}x24 -nolisten tcp -noreset 3>display >xvfb.log 2>&1 &
xpid=$!
for _ in $(seq 100); do [ -s display ] && break; sleep 0.05; done
[ -s display ] || { echo "skipped: Xvfb did not start"; exit 77; }
export DISPLAY=":$(head -n1 display)"

# start [VAR=VALUE...]: the program with the effect loaded, its window in $win.
start() {
  env "$@" QUAVETTE_MIDI=virtual QUAVETTE_HELP="$help" "$quavette" >"$work/log" 2>&1 &
  pid=$!
  win=$(find 'Quavette 1\.4.*')
  [ -n "$win" ] || fail "no window titled Quavette 1.4 ($*)"
  xdotool windowfocus --sync "$win"
  xdotool key ctrl+o
  local chooser
  chooser=$(find 'Open')
  [ -n "$chooser" ] || fail "Ctrl+O opened no file chooser ($*)"
  xdotool windowfocus --sync "$chooser"
  xdotool type --delay 20 "$work/effect.mpl"
  xdotool key Return
  for _ in $(seq 100); do
    [ "$(xdotool getwindowname "$win")" = "Quavette 1.4 — effect.mpl" ] && return
    sleep 0.05
  done
  fail "the effect did not load ($*)"
}
stop() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}
size() { xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p'; }
# text_height SCALE FILE: the height of the dark pixels of "File" in the
# menu bar (its columns and rows inside the bar's box, at the scale).
text_height() {
  local s=$1
  convert "$2" -crop $((24 * s))x$((22 * s))+$((6 * s))+$((1 * s)) +repage -colorspace Gray \
    -threshold 50% -format '%@' info: | sed 's/^[0-9]*x\([0-9]*\)+.*/\1/'
}
# help_inside WHERE: F1 with no menu open shows the help viewer, which lies
# inside the screen; it is closed again.
help_inside() {
  xdotool windowfocus --sync "$win"
  xdotool key F1
  local viewer
  viewer=$(find 'Quavette Help')
  [ -n "$viewer" ] || fail "F1 showed no help ($1)"
  sleep 0.3
  local x y w h
  read -r x y < <(xdotool getwindowgeometry "$viewer" | sed -n 's/.*Position: \([-0-9]*\),\([-0-9]*\).*/\1 \2/p')
  read -r w h < <(xdotool getwindowgeometry "$viewer" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le $screen_w ] && [ $((y + h)) -le $screen_h ] ||
    fail "the help viewer at ${w}x$h+$x+$y is not inside the ${screen_w}x$screen_h screen ($1)"
  xdotool windowunmap "$viewer"
}

start
[ "$(size)" = 550x450 ] || fail "at scale 1 the window is $(size)"
import -window "$win" hidpi-scale1.png
one=$(text_height 1 hidpi-scale1.png)
help_inside "scale 1, window at the top left"
xdotool windowmove "$win" $((screen_w - 150)) $((screen_h - 100))
sleep 0.3
help_inside "scale 1, window at the bottom right corner"
stop

start FLTK_SCALING_FACTOR=2
[ "$(size)" = 1100x900 ] || fail "with FLTK_SCALING_FACTOR=2 the window is $(size)"
import -window "$win" hidpi-scale2.png
two=$(text_height 2 hidpi-scale2.png)
awk -v a="$one" -v b="$two" 'BEGIN { exit !(a > 5 && b >= 1.8 * a && b <= 2.25 * a) }' ||
  fail "the menu text is $two pixels tall at scale 2, $one at scale 1: not twice"
help_inside "scale 2, window at the top left"
xdotool windowmove "$win" $((screen_w - 150)) $((screen_h - 100))
sleep 0.3
help_inside "scale 2, window at the bottom right corner"
xdotool windowmove "$win" -600 -400
sleep 0.3
help_inside "scale 2, window above and left of the screen"
stop

start GDK_SCALE=2
[ "$(size)" = 1100x900 ] || fail "with GDK_SCALE=2 the window is $(size)"
stop

xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	192"
start
[ "$(size)" = 1100x900 ] || fail "with Xft.dpi 192 the window is $(size)"
import -window "$win" hidpi-xft-dpi-192.png
stop
echo "window scale test passed"

#!/usr/bin/env bash
# The effect display under X at the default 550 x 450 (and the long effect at
# 1000 x 700 after): every shipped example
# and a deliberately long effect (a long path, a long description, many key
# definitions with long names) opened through the file chooser, each
# screenshot checked by frame_check.py: no text pixel outside its frame, none
# over a frame, the margins below the boxes clear, and the status line's text
# clear of the window's right edge. SHOTS=DIR keeps the screenshots.
# usage: layout_frames.sh QUAVETTE EXAMPLES_DIR LONG_EFFECT   (exit 77: no display or no tools)
set -euo pipefail
quavette=$(realpath "$1")
examples=$(realpath "$2")
long=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
keep_shots=${SHOTS:-}
. "$here/x_session.sh"
need_display
need_tools xdotool import convert python3
cd "$work"
deep="$work/a-folder-with-a-rather-long-name/another-folder-named-at-length/and-a-third-one"
mkdir -p "$deep"
cp "$long" "$deep/long_effect.mpl"


QUAVETTE_MIDI=virtual "$quavette" >"$work/log" 2>&1 &
pid=$!
win=$(find 'Quavette 1\.4.*')
[ -n "$win" ] || fail "no window titled Quavette 1.4"

failed=0
for effect in "$examples"/*.mpl "$deep/long_effect.mpl"; do
  name=$(basename "$effect" .mpl)
  xdotool windowfocus --sync "$win"
  xdotool key ctrl+o
  chooser=$(find 'Open')
  [ -n "$chooser" ] || fail "no file chooser for $name"
  xdotool windowfocus --sync "$chooser"
  # The proposed path is selected: what is typed replaces it.
  xdotool type --delay 10 "$effect"
  xdotool key Return
  gone 'Open' || fail "the file chooser for $name stayed open"
  title=""
  for _ in $(seq 50); do
    title=$(xdotool getwindowname "$win")
    [ "$title" = "Quavette 1.4 — $name.mpl" ] && break
    sleep 0.1
  done
  [ "$title" = "Quavette 1.4 — $name.mpl" ] || fail "$name did not load (title '$title')"
  sleep 0.3
  import -window "$win" "$work/layout-$name-550x450.png"
  geometry=$(identify -format '%wx%h' "$work/layout-$name-550x450.png")
  [ "$geometry" = "550x450" ] || fail "the window is $geometry, not 550x450"
  convert "$work/layout-$name-550x450.png" -crop 550x405+0+25 +repage -colorspace Gray "$work/client.pgm"
  convert "$work/layout-$name-550x450.png" -crop 550x20+0+430 +repage -colorspace Gray "$work/status.pgm"
  if ! python3 "$here/frame_check.py" "$work/client.pgm" "$work/status.pgm" >"$work/faults"; then
    echo "$name:" >&2
    sed 's/^/  /' "$work/faults" >&2
    failed=1
  fi
done
[ "$failed" = 0 ] || fail "text outside its frame (above)"

# The long effect again in a large window.
xdotool windowsize "$win" 1000 700
sleep 0.8
import -window "$win" "$work/layout-long_effect-1000x700.png"
geometry=$(identify -format '%wx%h' "$work/layout-long_effect-1000x700.png")
[ "$geometry" = "1000x700" ] || fail "the resized window is $geometry, not 1000x700"
convert "$work/layout-long_effect-1000x700.png" -crop 1000x655+0+25 +repage -colorspace Gray "$work/client.pgm"
convert "$work/layout-long_effect-1000x700.png" -crop 1000x20+0+680 +repage -colorspace Gray "$work/status.pgm"
python3 "$here/frame_check.py" "$work/client.pgm" "$work/status.pgm" >"$work/faults" ||
  fail "at 1000 x 700: $(cat "$work/faults")"

xdotool windowfocus --sync "$win"
xdotool key alt+f
sleep 0.2
xdotool key x
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$pid" 2>/dev/null; then fail "E&xit did not end the program"; fi
wait "$pid" || fail "the program ended with status $?"
pid=
echo "every text inside its frame"

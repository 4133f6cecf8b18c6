#!/usr/bin/env bash
# The arrow keys in the real window's menus, under X with xdotool: from F10's
# "&File", Right goes title by title to "&Help" at the bar's right end and on
# round to "&File", Left from "&File" round to "&Help"; Right in a sub-menu's
# item ("&Settings" > "&Input Filters") goes on to "&Record"; Down from the
# last item goes round to the first and Up from the top to the last.
# Which menu is open is told by where its title's window stands (the open
# title is drawn in a window of its own over the bar); which item is
# highlighted by comparing pictures of the open menu.
# usage: window_menu_keys.sh QUAVETTE HELP_FILE   (exit 77: no display or no tools)
set -euo pipefail
quavette=$(realpath "$1")
help=$(realpath "$2")
. "$(dirname "$0")/x_session.sh"
need_display
need_tools xdotool xwininfo import compare
cd "$work"

# The windows without a name (menus, a title over the bar), as "X Y W H",
# top first.
menu_windows() {
  xwininfo -root -tree | sed -n 's/^ *0x[0-9a-f]* (has no name): ()  \([0-9]*\)x\([0-9]*\)+\([0-9-]*\)+\([0-9-]*\) .*/\3 \4 \1 \2/p' |
    awk '$3 > 1 && $4 > 1' | sort -n -k2
}
# The left edge of the open title, once it has settled (the same twice).
open_title() {
  local last= now
  for _ in $(seq 50); do
    now=$(menu_windows | head -n1 | cut -d' ' -f1)
    [ -n "$now" ] && [ "$now" = "$last" ] && { echo "$now"; return; }
    last=$now
    sleep 0.1
  done
  echo "${now:-none}"
}
# keys KEY...: typed into the open menu, 150 ms apart (a key's follow-up
# takes a turn of the program's loop).
keys() { xdotool key --delay 150 "$@"; }
# menu_shot FILE: a picture of the open title's menu (the second window).
menu_shot() {
  sleep 0.3
  local x y w h
  read -r x y w h < <(menu_windows | sed -n 2p) || fail "no menu is open"
  import -window root "$work/root.png"
  convert "$work/root.png" -crop "${w}x$h+$x+$y" +repage "$1"
}
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }
reopen() {
  xdotool key Escape
  sleep 0.3
  xdotool windowfocus --sync "$win"
  xdotool key F10
}

QUAVETTE_MIDI=virtual QUAVETTE_HELP="$help" "$quavette" >"$work/log" 2>&1 &
pid=$!
win=$(find 'Quavette 1\.4.*')
[ -n "$win" ] || fail "no window titled Quavette 1.4"
xdotool windowfocus --sync "$win"
left=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Position: \([0-9]*\),.*/\1/p')

xdotool key F10
file=$(open_title)
keys Right Right
record=$(open_title)
keys Right Right Right Right
outputs=$(open_title)
keys Right
helpx=$(open_title)
[ "$file" != none ] && [ "$record" -gt "$file" ] && [ "$outputs" -gt "$record" ] ||
  fail "Right does not go title by title (File $file, Record $record, Output Device $outputs)"
[ "$helpx" -gt "$outputs" ] && [ "$helpx" -gt $((left + 450)) ] ||
  fail "Right from Output Device ($outputs) did not reach Help at the right end ($helpx)"
keys Right
[ "$(open_title)" = "$file" ] || fail "Right from Help did not go round to File"
keys Left
[ "$(open_title)" = "$helpx" ] || fail "Left from File did not go round to Help"
keys Left
[ "$(open_title)" = "$outputs" ] || fail "Left from Help did not go back to Output Device"

# Settings > Input Filters > its first item, then Right: the next title.
reopen
keys Right Down Down Down Right
[ "$(menu_windows | wc -l)" -ge 3 ] || fail "Right on Input Filters did not open it"
keys Right
[ "$(open_title)" = "$record" ] || fail "Right in a sub-menu's item did not go on to Record"

# Record's two items: Down Down highlights the last; Down Down Down goes
# round to the first (as Down); Up from the first passes the title and goes
# round to the last.
reopen
keys Right Right Down
menu_shot first.png
keys Down
menu_shot last.png
same first.png last.png && fail "Down did not move in the Record menu"
keys Down
menu_shot round.png
same round.png first.png || fail "Down from the last item did not go round to the first"
keys Up Up
menu_shot up.png
same up.png last.png || fail "Up from the first item did not go round to the last"

xdotool key Escape
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=
echo "menu keys test passed"

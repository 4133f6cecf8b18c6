#!/usr/bin/env bash
# Smoke test of the installer's forms: start setup in a distribution folder,
# check the main form's caption and size, press Install by its accelerator,
# close the information box with Return, and find the files installed.
# usage: forms_smoke.sh SETUP_BINARY     (exit 77: no display or no xdotool)
set -euo pipefail
setup=$(realpath "$1")
[ -n "${DISPLAY:-}" ] || { echo "skipped: DISPLAY is not set"; exit 77; }
command -v xdotool >/dev/null || { echo "skipped: no xdotool"; exit 77; }

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/dist" "$work/c/WINDOWS/SYSTEM" "$work/data" "$work/config"
printf '%s\r\n' '[INFORMATION]' 'TITLE=Smoke' 'SUBTITLE=A test' 'VERSION=1.0' 'AUTHOR=Ann' \
  'COPYRIGHT=1996' '[ORIGIN]' 'ODSK=A' 'OPAT=' '[DESTINATION]' 'DDSK=C' 'DPAT=\SMOKE' \
  '[GROUP]' 'NUM=1' '1=Smoke,SMOKE.GRP' '[FILES]' 'NUM=1' '1=1,README.TXT,%1' >"$work/dist/SETUP.INS"
: >"$work/dist/DISK.001"
echo "read me" >"$work/dist/README.TXT"

cd "$work/dist"
mkdir -p "$work/home"
HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  "$setup" --drive "C=$work/c" >"$work/log" 2>&1 &
pid=$!

win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Install Smoke v 1.0$' | head -n1)
geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "456x402" ] || { echo "main form is $geometry, not 456x402"; exit 1; }
xdotool windowfocus --sync "$win"
xdotool key alt+i

info=$(timeout 20 xdotool search --sync --onlyvisible --name '^Information$' | head -n1)
geometry=$(xdotool getwindowgeometry "$info" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "298x182" ] || { echo "information box is $geometry, not 298x182"; exit 1; }
xdotool windowfocus --sync "$info"
xdotool key Return

status=0
timeout 20 tail --pid="$pid" -f /dev/null || status=$?
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || { echo "setup ended with $status"; cat "$work/log"; exit 1; }
# No FLTK warning at exit (it warns when the memo outlives its text).
if grep -q '^Fl_' "$work/log"; then echo "setup printed:"; cat "$work/log"; exit 1; fi
cmp "$work/dist/README.TXT" "$work/c/SMOKE/README.TXT"
printf '%s\r\n' '0,C:\SMOKE' '1,C:\SMOKE\README.TXT' \
  "3,$work/data/desktop-directories/setup-smoke.directory" \
  "3,$work/config/menus/applications-merged/setup-smoke.menu" \
  '2,C:\WINDOWS\SMOKE.GRP' '1,C:\SMOKE\UNSETUP.INS' | cmp - "$work/c/SMOKE/UNSETUP.INS"
# FLTK's own options file stays inside the drives (C:\WINDOWS), not in HOME.
[ -z "$(ls -A "$work/home")" ] || { echo "setup wrote into HOME:"; find "$work/home"; exit 1; }
echo "forms smoke test passed"

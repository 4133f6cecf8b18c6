# Sourced by the tests that drive the real window under X. It makes the work
# folder ($work) and, at exit, stops the program the test started ($pid) and
# a private X server ($xpid), copies the screenshots matching $shots_glob
# (default *.png) into $keep_shots when that is set, and removes the folder.
#   need_display          skip (77) when there is no X display
#   need_tools TOOL...    skip (77) when a tool is missing
#   fail MESSAGE...       the failure, with the program's log when there is one
#   find TITLE            the first visible window whose whole title matches the
#                         pattern TITLE, waited for 20 s at most (empty: none)
#   gone TITLE            status 0 once no visible window has that title (5 s)

work=$(mktemp -d)
pid=
xpid=
cleanup() {
  if [ -n "${keep_shots:-}" ]; then
    cp "$work"/${shots_glob:-*.png} "$keep_shots"/ 2>/dev/null || true
  fi
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; fi
  if [ -n "$xpid" ]; then kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

need_display() {
  [ -n "${DISPLAY:-}" ] || { echo "skipped: DISPLAY is not set"; exit 77; }
}
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
  done
}
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/log" ] && cat "$work/log" >&2
  exit 1
}

find() { timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n1; }
gone() {
  for _ in $(seq 100); do
    [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ] && return 0
    sleep 0.05
  done
  return 1
}

#!/usr/bin/env bash
# quavette live --watch on the virtual backend: a save by rename (as editors
# do) reloads the effect and prints its display again; a save in place with a
# syntax error keeps the effect and prints the compiler's error; a later good
# save loads again. Each step waits for the line that tells it.
set -u
quavette=$1
dir=$(mktemp -d)
trap 'kill $pid 2>/dev/null; rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export QUAVETTE_MIDI=virtual
wait_for() {  # file, pattern
  for _ in $(seq 200); do grep -q "$2" "$1" && return 0; sleep 0.05; done
  fail "no '$2' in $1: $(cat "$1")"
}
effect() {  # description text
  printf 'description\n  %s\nend\non note\n  play\n  play note = note + 7\nend\n' "$1"
}

effect "First version." >"$dir/fx.xpl"
"$quavette" live "$dir/fx.xpl" --watch >"$dir/out" 2>"$dir/err" &
pid=$!
wait_for "$dir/out" "^First version.$"

# An editor's save: a new file renamed over the old one.
effect "Second version." >"$dir/.fx.xpl.swp"
mv "$dir/.fx.xpl.swp" "$dir/fx.xpl"
wait_for "$dir/out" "^Second version.$"
grep -q "^quavette: reloaded $dir/fx.xpl$" "$dir/err" || fail "no reload line: $(cat "$dir/err")"

# A save in place with an error: the error, and the effect plays on.
printf 'on note\n  play note = note +\nend\n' >"$dir/fx.xpl"
wait_for "$dir/err" "not reloaded"
grep -q "^quavette: $dir/fx.xpl:2:21: expected a value$" "$dir/err" ||
  fail "no compiler error: $(cat "$dir/err")"

effect "Third version." >"$dir/fx.xpl"
wait_for "$dir/out" "^Third version.$"
kill -INT $pid
wait $pid; rc=$?
[ $rc -eq 0 ] || fail "status $rc: $(cat "$dir/err")"

# A folder that cannot be watched is an error before the take.
"$quavette" live "$dir/missing/fx.xpl" --watch >"$dir/out" 2>"$dir/err" && fail "a missing effect ran"
echo ok

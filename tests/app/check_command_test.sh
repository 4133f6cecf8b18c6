#!/usr/bin/env bash
# quavette check: the display as text on success, the loader's message and
# exit status 1 on failure.
set -u
quavette=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

printf '# echo\nLABEL MAIN\nDESCRIPT  A small echo\nKEYDEF C E MAIN Echo Delay 10 240\nOUTMIDI\n' >"$dir/ok.mpl"
out=$("$quavette" check "$dir/ok.mpl" 2>"$dir/err") || fail "check of a good effect failed"
expected=$(printf '%s\n A small echo\nC  E  Echo                Delay      =240.000' "$dir/ok.mpl")
[ "$out" = "$expected" ] || fail "unexpected display: $out"
[ -s "$dir/err" ] && fail "unexpected stderr: $(cat "$dir/err")"

printf '#\nLABEL MAIN\nJUMP\n' >"$dir/bad.mpl"
"$quavette" check "$dir/bad.mpl" >"$dir/out" 2>"$dir/err"; rc=$?
[ $rc -eq 1 ] || fail "exit status $rc for a syntax error"
grep -q '^Syntax error in line 3$' "$dir/err" || fail "stderr: $(cat "$dir/err")"
[ -s "$dir/out" ] && fail "stdout not empty on failure"

"$quavette" check "$dir/missing.mpl" 2>"$dir/err" >/dev/null; rc=$?
[ $rc -eq 1 ] && grep -q "^Cannot read $dir/missing.mpl$" "$dir/err" || fail "missing file: $rc $(cat "$dir/err")"
"$quavette" check "$dir" 2>/dev/null >/dev/null; [ $? -eq 1 ] || fail "a directory loaded"
"$quavette" check 2>/dev/null; [ $? -eq 2 ] || fail "usage error"
echo "check command: all passed"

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
grep -q '^quavette: Syntax error in line 3$' "$dir/err" || fail "stderr: $(cat "$dir/err")"
[ -s "$dir/out" ] && fail "stdout not empty on failure"

"$quavette" check "$dir/missing.mpl" 2>"$dir/err" >/dev/null; rc=$?
[ $rc -eq 1 ] && grep -q "^quavette: Cannot read $dir/missing.mpl$" "$dir/err" || fail "missing file: $rc $(cat "$dir/err")"
"$quavette" check "$dir" 2>/dev/null >/dev/null; [ $? -eq 1 ] || fail "a directory loaded"
"$quavette" check 2>/dev/null; [ $? -eq 2 ] || fail "usage error"
# Each piece of a description line gets the 99 characters of its room, as the
# window draws it, like a caption.
long=$(printf 'x%.0s' $(seq 1 150))
printf '#\nLABEL MAIN\nDESCRIPT %s\nKEYDEF C E MAIN %s\nOUTMIDI\n' "$long" "$long" >"$dir/long.mpl"
out=$("$quavette" check "$dir/long.mpl") || fail "check of long texts failed"
[ "$(sed -n 2p <<<"$out")" = "${long:0:99}" ] || fail "description not cut: $(sed -n 2p <<<"$out")"
[ "$(sed -n 3p <<<"$out")" = "C  E  ${long:0:99}" ] || fail "caption not cut: $(sed -n 3p <<<"$out")"

# Control characters reach a pipe as they are, a terminal as visible escapes.
printf '#\nLABEL MAIN\nDESCRIPT \033]0;owned\007red\033[31m \302\233 caf\303\251\nKEYDEF C E MAIN Cap\033[2J\nOUTMIDI\n' >"$dir/esc.mpl"
"$quavette" check "$dir/esc.mpl" >"$dir/out" || fail "check of escapes failed"
grep -q $'\033\]0;owned' "$dir/out" || fail "a pipe did not get the text as it is"
script -qec "$quavette check $dir/esc.mpl" /dev/null </dev/null | tr -d '\r' >"$dir/tty"
[ "$(sed -n 2p "$dir/tty")" = '\x1b]0;owned\x07red\x1b[31m \u009b café' ] ||
  fail "terminal description: $(sed -n 2p "$dir/tty" | od -c)"
[ "$(sed -n 3p "$dir/tty" | sed 's/ *$//')" = 'C  E  Cap\x1b[2J' ] || fail "terminal caption: $(sed -n 3p "$dir/tty")"
grep -q $'\033' "$dir/tty" && fail "an escape reached the terminal"
# An error message quoting a file name does not send its controls to a terminal.
SHELL=/bin/bash script -qec "$quavette check '$dir/'$'\033''[2Jx.mpl'" /dev/null </dev/null | tr -d '\r' >"$dir/tty"
[ "$(cat "$dir/tty")" = "quavette: Cannot read $dir/\\x1b[2Jx.mpl" ] || fail "terminal error: $(od -c "$dir/tty")"
echo "check command: all passed"

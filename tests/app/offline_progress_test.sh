#!/usr/bin/env bash
# quavette offline on a terminal: the run's progress is a text bar on standard
# error that only grows and ends full; without a terminal there is no bar.
# usage: offline_progress_test.sh QUAVETTE EFFECT INPUT.mid   (77: no script(1))
set -u
quavette=$(realpath "$1")
effect=$(realpath "$2")
input=$(realpath "$3")
command -v script >/dev/null || { echo "skipped: no script(1)"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

script -qec "'$quavette' offline '$effect' '$input' -o '$dir/out.mid'" /dev/null </dev/null |
  tr '\r' '\n' >"$dir/tty"
grep -o '[0-9]*%' "$dir/tty" | tr -d '%' >"$dir/percents"
[ -s "$dir/percents" ] || fail "no progress bar: $(cat "$dir/tty")"
sort -n -c "$dir/percents" || fail "the bar went back: $(tr '\n' ' ' <"$dir/percents")"
[ "$(tail -n1 "$dir/percents")" = 100 ] || fail "the bar does not end full"
grep -q '^\[########################################\] 100%$' "$dir/tty" || fail "no full bar"

"$quavette" offline "$effect" "$input" -o "$dir/out2.mid" >/dev/null 2>"$dir/err" </dev/null
grep -q '%' "$dir/err" && fail "a bar without a terminal: $(cat "$dir/err")"
echo "offline progress: all passed"

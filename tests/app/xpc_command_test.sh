#!/usr/bin/env bash
# xpc as a user runs it: exit statuses, the usage, errors in the GNU form, the
# target replaced only by a successful compile, and quavette check taking an
# .xpl source directly.
set -u
xpc=$1
quavette=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_status() {  # expected, then the command
  local want=$1; shift
  "$@" >"$dir/out" 2>"$dir/err"
  local got=$?
  [ "$got" -eq "$want" ] || fail "$* exited $got, not $want: $(cat "$dir/err")"
}

# The command line.
expect_status 2 "$xpc"
grep -q '^usage: xpc SOURCE.xpl TARGET.mpl$' "$dir/err" || fail "no usage for an empty line"
expect_status 2 "$xpc" a.xpl
expect_status 2 "$xpc" a.xpl b.mpl c
expect_status 2 "$xpc" --frobnicate a.xpl b.mpl
grep -q "^xpc: unknown option '--frobnicate'$" "$dir/err" || fail "unknown option: $(cat "$dir/err")"
expect_status 0 "$xpc" --help
grep -q '^usage: xpc SOURCE.xpl TARGET.mpl$' "$dir/out" || fail "no usage in --help"
expect_status 0 "$xpc" --version
grep -q '^xpc (Quavette 1.4)$' "$dir/out" || fail "version: $(cat "$dir/out")"

# A good source compiles; the target loads.
cat >"$dir/good.xpl" <<'XPL'
description
  Fifths.
end
on note
  play
  play note = note + 7
end
XPL
expect_status 0 "$xpc" "$dir/good.xpl" "$dir/good.mpl"
[ -s "$dir/good.mpl" ] || fail "no target"
expect_status 0 "$quavette" check "$dir/good.mpl"
grep -q '^Fifths.$' "$dir/out" || fail "check of the target: $(cat "$dir/out")"
[ -z "$(ls -A "$dir" | grep '^\.')" ] || fail "a temporary file was left: $(ls -A "$dir")"

# A bad source: every error in the GNU form, exit 1, the old target kept.
cp "$dir/good.mpl" "$dir/kept.mpl"
cat >"$dir/bad.xpl" <<'XPL'
on note
  x = 1
  play note = note + y
end
XPL
expect_status 1 "$xpc" "$dir/bad.xpl" "$dir/kept.mpl"
grep -qx "$dir/bad.xpl:2:3: unknown name 'x' (declare it with 'var x')" "$dir/err" ||
  fail "first error: $(cat "$dir/err")"
grep -qx "$dir/bad.xpl:3:22: unknown name 'y'" "$dir/err" || fail "second error: $(cat "$dir/err")"
cmp -s "$dir/good.mpl" "$dir/kept.mpl" || fail "a failed compile changed the target"

# Files that are not sources or targets.
expect_status 1 "$xpc" "$dir/missing.xpl" "$dir/x.mpl"
grep -q "^xpc: cannot read $dir/missing.xpl: No such file or directory$" "$dir/err" ||
  fail "missing source: $(cat "$dir/err")"
expect_status 1 "$xpc" "$dir" "$dir/x.mpl"
grep -q "not a regular file" "$dir/err" || fail "a folder as source: $(cat "$dir/err")"
mkdir "$dir/folder.mpl"
expect_status 1 "$xpc" "$dir/good.xpl" "$dir/folder.mpl"
grep -q "^xpc: cannot write $dir/folder.mpl: it exists and is not a regular file$" "$dir/err" ||
  fail "a folder as target: $(cat "$dir/err")"

# quavette check compiles an .xpl in memory, with the compiler's messages.
expect_status 0 "$quavette" check "$dir/good.xpl"
grep -q '^Fifths.$' "$dir/out" || fail "check of the source: $(cat "$dir/out")"
expect_status 1 "$quavette" check "$dir/bad.xpl"
grep -q "^quavette: $dir/bad.xpl:2:3: unknown name 'x'" "$dir/err" ||
  fail "check of a bad source: $(cat "$dir/err")"
echo ok

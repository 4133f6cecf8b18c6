#!/usr/bin/env bash
# make dist, end to end: lay out the distribution from a build, install it
# with setup --batch into a temporary drive map, and run the installed
# quavette check on an installed example.
# usage: dist_test.sh BUILD_DIR     (exit 77 while quavette or the examples are not built)
set -euo pipefail
build=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)

compgen -G "$root/examples/effects/*.mpl" >/dev/null || { echo "skipped: no examples yet"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! "$root/src/setup/make_dist.sh" "$build" "$work/dist" >"$work/layout.log" 2>&1; then
  if grep -q 'quavette is not built' "$work/layout.log"; then
    echo "skipped: quavette is not built yet"
    exit 77
  fi
  cat "$work/layout.log"
  exit 1
fi

mkdir -p "$work/c/WINDOWS/SYSTEM" "$work/stub"
# The read-me opener of the RUN entry, standing in for the desktop's.
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >"%s/opened"\n' "$work" >"$work/stub/xdg-open"
chmod +x "$work/stub/xdg-open"

cd "$work/dist/DISK1"
# The window's forms lie beside setup and are found there, by the program's
# own path: through a link from elsewhere too (DISPLAY unset, the forms say
# there is no display). Without them the window cannot open, and --batch
# does not need them.
[ -f setup-forms.so ] || { echo "no setup-forms.so beside setup"; exit 1; }
ln -s "$PWD/setup" "$work/stub/setup"
for program in ./setup "$work/stub/setup"; do
  status=0
  env -u DISPLAY "$program" --drive "C=$work/c" </dev/null >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 65 ] && [ "$(cat "$work/err")" = "setup: no display: use --batch" ] ||
    { echo "$program without a display ended with $status:"; cat "$work/err"; exit 1; }
done
mv setup-forms.so "$work/forms.so"
status=0
DISPLAY=:0 ./setup --drive "C=$work/c" </dev/null >"$work/out" 2>"$work/err" || status=$?
grep -q "^setup: cannot load the window: $PWD/setup-forms.so: .*: use --batch$" "$work/err" &&
  [ "$status" -eq 65 ] || { echo "setup without its forms ended with $status:"; cat "$work/err"; exit 1; }
[ ! -e "$work/c/QUAVETTE" ] || { echo "setup without its forms installed something"; exit 1; }

status=0
PATH="$work/stub:$PATH" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  ./setup --batch --drive "C=$work/c" --wait </dev/null >"$work/out" 2>"$work/err" || status=$?
if [ "$status" -ne 0 ]; then
  echo "setup --batch ended with $status"
  cat "$work/out" "$work/err"
  exit 1
fi
target="$work/c/QUAVETTE"
fail() { echo "$*"; cat "$work/out"; exit 1; }
[ -x "$target/QUAVETTE" ] || fail "the program is not installed"
cmp "$root/README.md" "$target/README.MD" || fail "the read-me differs"
grep -q $'^0,C:\\\\QUAVETTE\r$' "$target/UNSETUP.INS" || fail "no directory line in UNSETUP.INS"
grep -q $'^2,C:\\\\WINDOWS\\\\QUAVETTE.GRP\r$' "$target/UNSETUP.INS" || fail "no group line"
grep -q "^Exec=\"$target/QUAVETTE\"$" "$work/data/applications/setup-quavette-quavette.desktop" ||
  fail "no menu entry for quavette"
[ "$(cat "$work/opened")" = "$target/README.MD" ] || fail "the read-me was not opened"
# The installed man pages, where man finds them once the target is on PATH.
if command -v man >/dev/null; then
  page=$(env -u MANPATH PATH="$target:$PATH" man -w quavette 2>&1) || fail "man: $page"
  [ -L "$target/man/man1/quavette.1" ] || fail "no man/man1/quavette.1"
  [ "$(realpath "$page")" = "$target/QUAVETTE.1" ] || fail "man found $page"
fi

example=$(ls "$target"/*.MPL | head -n1)
"$target/QUAVETTE" check "$example" >"$work/check" 2>&1 || {
  echo "installed quavette check $(basename "$example") failed:"
  cat "$work/check"
  exit 1
}
echo "dist test passed: $(grep -c '^Copy from' "$work/out") files installed, $(basename "$example") checked"

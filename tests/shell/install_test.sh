#!/usr/bin/env bash
# cmake --install into a scratch prefix: the program, the help file it finds
# from there, the examples, the man page (man finds it), a desktop entry that
# desktop-file-validate accepts, the icon, and xpc found beside the program.
# usage: install_test.sh BUILD_DIR
set -u
build=$(realpath "$1")
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; fail "install"; }
rm -f "$prefix.log"
for f in bin/quavette share/quavette/quavette.hlp share/quavette/examples/echo.mpl \
         share/quavette/examples/cascade.mpl share/quavette/examples/melody.mid \
         share/man/man1/quavette.1 share/applications/quavette.desktop \
         share/icons/hicolor/scalable/apps/quavette.svg; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/quavette.desktop" || fail "desktop entry"
fi
if command -v man >/dev/null; then
  # As a user finds it with PREFIX/bin on PATH and no MANPATH of their own;
  # and the page renders without a warning.
  page=$(env -u MANPATH PATH="$prefix/bin:/usr/bin:/bin" man -w quavette 2>/dev/null)
  [ "$page" = "$prefix/share/man/man1/quavette.1" ] || fail "man does not find quavette(1): $page"
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "the man page has warnings: $warnings"
fi
# The installed program runs its examples and finds its help file from bin/.
"$prefix/bin/quavette" check "$prefix/share/quavette/examples/cascade.mpl" >/dev/null ||
  fail "the installed program does not load its example"
printf 'key f1\n' >"$prefix/help.qvs"
( cd "$prefix" && env -u QUAVETTE_HELP "$prefix/bin/quavette" --ui headless --script help.qvs ) \
  >"$prefix/trace" 2>&1 || fail "headless run: $(cat "$prefix/trace")"
grep -q '^help index "quavette.hlp"$' "$prefix/trace" || fail "no help: $(cat "$prefix/trace")"
grep -q 'Cannot open the help file' "$prefix/trace" && fail "the help file is not found from bin/"
# xpc is installed beside the program with its page, the sources of the
# examples and the editors' syntax files.
for f in bin/xpc share/man/man1/xpc.1 share/quavette/examples/xpl/echo.xpl \
         share/gtksourceview-4/language-specs/xpl.lang share/gtksourceview-5/language-specs/xpl.lang \
         share/vim/vimfiles/syntax/xpl.vim share/vim/vimfiles/ftdetect/xpl.vim; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
"$prefix/bin/xpc" "$prefix/share/quavette/examples/xpl/echo.xpl" "$prefix/echo.mpl" ||
  fail "the installed xpc does not compile its example"
"$prefix/bin/quavette" check "$prefix/echo.mpl" >/dev/null || fail "the compiled example does not load"
# Compile Xpl finds xpc beside the installed program before PATH.
cat >"$prefix/bin/xpc" <<'XPC'
#!/bin/sh
printf '%s\n' "$@" > xpc.tmp && mv xpc.tmp xpc.out
XPC
chmod +x "$prefix/bin/xpc"
printf 'command 106\nopen in.xpl\nsave out.mpl\n' >"$prefix/compile.qvs"
( cd "$prefix" && PATH=/usr/bin:/bin "$prefix/bin/quavette" --ui headless --script compile.qvs ) \
  >"$prefix/trace" 2>&1 || fail "headless compile: $(cat "$prefix/trace")"
for _ in $(seq 100); do [ -f "$prefix/xpc.out" ] && break; sleep 0.05; done
[ "$(cat "$prefix/xpc.out" 2>/dev/null)" = "$(printf 'in.xpl\nout.mpl')" ] ||
  fail "xpc beside the program was not started: $(cat "$prefix/trace")"
echo "install: all passed"

#!/usr/bin/env bash
# One golden test of the main window: runs golden/NAME.qvs through
# `quavette --ui headless` in a scratch directory holding the fixtures, and
# compares the trace (then the exit status, then what the stand-in compiler
# wrote) with golden/NAME.trace. NAME.set, when present, becomes the settings
# file. With ACCEPT=1 the golden file is rewritten instead.
# usage: run_golden.sh QUAVETTE NAME
set -uo pipefail
quavette=$(realpath "$1")
name=$2
here=$(cd "$(dirname "$0")" && pwd)
golden="$here/golden"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/run" "$work/program"
# A copy of the program in a folder of its own: the real xpc built beside it
# would be found there before the stand-in on PATH.
cp "$quavette" "$work/program/quavette"
quavette="$work/program/quavette"
cp "$here"/fixtures/*.mpl "$here"/fixtures/*.mid "$work/run/"
grep -q "^# no-help" "$golden/$name.qvs" || cp "$here/fixtures/quavette.hlp" "$work/run/"
grep -q "^# no-xpc" "$golden/$name.qvs" || cp "$here/fixtures/xpc" "$work/bin/xpc"
[ -f "$golden/$name.set" ] && cp "$golden/$name.set" "$work/run/quavette.set"
cd "$work/run"
# xpc only through PATH; the help file of the fixtures.
PATH="$work/bin:/usr/bin:/bin" QUAVETTE_HELP=quavette.hlp \
  "$quavette" --ui headless --script "$golden/$name.qvs" >"$work/trace" 2>"$work/stderr"
status=$?
{
  cat "$work/trace"
  echo "--- exit status $status"
  if [ -s "$work/stderr" ]; then echo "--- standard error"; cat "$work/stderr"; fi
  if grep -q '^> command 106' "$work/trace" && ! grep -q 'Cannot load compiler' "$work/trace"; then
    # The program does not wait for the compiler; the test does.
    for _ in $(seq 100); do [ -f xpc.out ] && break; sleep 0.05; done
  fi
  if [ -f xpc.out ]; then echo "--- xpc got"; cat xpc.out; fi
  if [ -f quavette.set ]; then echo "--- quavette.set"; cat quavette.set; fi
  for mid in *.mid; do [ "$mid" = melody.mid ] || [ ! -f "$mid" ] || echo "--- $mid: $(wc -c <"$mid") bytes"; done
} >"$work/actual"
if [ "${ACCEPT:-0}" = 1 ]; then
  cp "$work/actual" "$golden/$name.trace"
  echo "accepted $name"
  exit 0
fi
if ! diff -u "$golden/$name.trace" "$work/actual"; then
  echo "golden trace $name differs (ACCEPT=1 $0 $* to accept)" >&2
  exit 1
fi

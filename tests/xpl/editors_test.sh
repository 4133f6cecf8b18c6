#!/usr/bin/env bash
# The editors' syntax files: the GtkSourceView definition is well-formed and
# names every word of the language; Vim takes an .xpl file as xpl and colours
# its words.
set -u
root=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
lang=$root/data/editors/xpl.lang
vim=$root/data/editors/vim
words="var array const setting harmony on end if then elif else while do for each event break
proc call stop return play at and or not mod preset description save input rescreen
time channel chan status note velocity vel data data1 data2 data3 beat
getharm calcharm oldharm initharm"
if command -v xmllint >/dev/null; then xmllint --noout "$lang" || fail "xpl.lang is not well-formed"; fi
for w in $words; do
  grep -q "<keyword>$w</keyword>" "$lang" || [ "$w" = description ] || fail "xpl.lang lacks $w"
  grep -qw "$w" "$vim/syntax/xpl.vim" || fail "xpl.vim lacks $w"
done
command -v vim >/dev/null || exit 0
printf 'var a\non note\n  play  # a comment\nend\n' >"$dir/t.xpl"
cat >"$dir/check.vim" <<VIM
set rtp^=$vim
filetype on
syntax on
edit $dir/t.xpl
redir! > $dir/out
echo &filetype
echo synIDattr(synID(1,1,1),"name")
echo synIDattr(synID(3,3,1),"name")
echo synIDattr(synID(3,10,1),"name")
redir END
qall!
VIM
vim -Nu NONE -es -S "$dir/check.vim" </dev/null
[ "$(grep -v "^$" "$dir/out" | tr "\n" " ")" = "xpl xplDeclaration xplKeyword xplComment " ] ||
  fail "vim: $(cat "$dir/out")"
echo ok

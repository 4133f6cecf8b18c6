#!/bin/sh
# Run by setup at the end of an installation of Quavette, in the target
# folder: man looks for pages in a man1 folder under a folder named man, so
# make man/man1 here with lower-case links to the installed pages. man then
# finds them once this folder is on PATH (or its man folder on MANPATH).
set -e
mkdir -p man/man1
for page in *.1; do
  [ -f "$page" ] || continue
  ln -sf "../../$page" "man/man1/$(printf '%s' "$page" | tr 'A-Z' 'a-z')"
done

#!/usr/bin/env bash
# Lays out a distribution of Quavette for the installer setup: one disk
# folder DISK1 with the marker DISK.001, SETUP.INS, the installer itself and
# every file under a short upper-case DOS name (at most 8 + 3 characters).
# setup-forms.so, the window's forms, lies beside setup and is not installed.
# The script installs the program (as the icon of the group "Quavette"), the
# read-me, the man pages, the help file when there is one and the example
# effects; at the end it runs MANPAGES (manpages.sh), which makes the
# man/man1 folder where man finds the pages, and opens the read-me.
#
# usage: make_dist.sh BUILD_DIR OUT_DIR
# exit 1 with a message when quavette or setup is not built.
set -euo pipefail
build=$1
out=$2
root=$(cd "$(dirname "$0")/../.." && pwd)

find_program() {  # the newest executable named $1 under the build folder
  find "$build" -type f -name "$1" -perm -u+x -not -path '*/CMakeFiles/*' -printf '%T@ %p\n' \
    2>/dev/null | sort -rn | head -n1 | cut -d' ' -f2-
}
quavette=$(find_program quavette)
setup=$(find_program setup)
[ -n "$quavette" ] || { echo "make dist: quavette is not built under $build" >&2; exit 1; }
[ -n "$setup" ] || { echo "make dist: setup is not built under $build" >&2; exit 1; }

disk="$out/DISK1"
rm -rf "$out"
mkdir -p "$disk"
declare -A taken=()

# A DOS name for a host file name: letters, digits, "_" and "-" upper-cased,
# the stem cut to 8 and the extension to 3 characters, ~N when taken.
dos_name() {
  local base=$1 stem ext name n=1
  stem=${base%.*}
  ext=""
  [ "$stem" != "$base" ] && ext=${base##*.}
  stem=$(printf '%s' "$stem" | tr 'a-z' 'A-Z' | tr -c 'A-Z0-9_-' '_' | cut -c1-8)
  ext=$(printf '%s' "$ext" | tr 'a-z' 'A-Z' | tr -c 'A-Z0-9_-' '_' | cut -c1-3)
  name=$stem${ext:+.$ext}
  while [ -n "${taken[$name]:-}" ]; do
    name=$(printf '%s' "$stem" | cut -c1-$((7 - ${#n})))~$n${ext:+.$ext}
    n=$((n + 1))
  done
  taken[$name]=1
  printf '%s' "$name"
}

files=()
add_file() {  # host file -> a FILES entry into the target folder
  local name
  name=$(dos_name "$(basename "$1")")
  cp -p "$1" "$disk/$name"
  files+=("$name")
}

program=$(dos_name quavette)
cp -p "$quavette" "$disk/$program"
cp -p "$setup" "$disk/setup"
taken[SETUP]=1
# The window's forms, which setup loads from its own folder.
forms="$(dirname "$setup")/setup-forms.so"
[ -f "$forms" ] || { echo "make dist: setup-forms.so is not built beside $setup" >&2; exit 1; }
cp -p "$forms" "$disk/setup-forms.so"

[ -f "$root/README.md" ] && add_file "$root/README.md"
pages=0
for f in "$root"/docs/*.1 "$root"/docs/quavette.hlp "$root"/docs/quavette.html; do
  [ -f "$f" ] || continue
  add_file "$f"
  case $f in *.1) pages=$((pages + 1)) ;; esac
done
manpages=
if [ "$pages" -gt 0 ]; then
  manpages=$(dos_name MANPAGES)
  cp -p "$root/src/setup/manpages.sh" "$disk/$manpages"
  files+=("$manpages")
fi
examples=0
for f in "$root"/examples/effects/*.mpl; do
  [ -f "$f" ] || continue
  if [ ${#files[@]} -ge 50 ]; then
    echo "make dist: the script holds 50 files; $(basename "$f") and later examples left out" >&2
    break
  fi
  add_file "$f"
  examples=$((examples + 1))
done

version=$(sed -n 's/^project(quavette VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
{
  printf '%s\r\n' "; Quavette $version, laid out by make dist" \
    "[INFORMATION]" "TITLE=Quavette" "SUBTITLE=A live MIDI effect interpreter" \
    "VERSION=$version" "AUTHOR=the Quavette developers" "COPYRIGHT=$(date +%Y)" \
    "[DISKS]" "DSK=1" "[ORIGIN]" "ODSK=A" "OPAT=" \
    "[DESTINATION]" "DDSK=C" "DPAT=\\QUAVETTE" \
    "[GROUP]" "NUM=1" "1=Quavette,QUAVETTE.GRP" \
    "[ICONS]" "NUM=1" "1=1,$program,%1,Quavette"
  [ ${#files[@]} -gt 0 ] && printf '%s\r\n' "[FILES]" "NUM=${#files[@]}"
  i=1
  for f in "${files[@]}"; do
    printf '%s\r\n' "$i=1,$f,%1"
    i=$((i + 1))
  done
  runs=()
  [ -n "$manpages" ] && runs+=("$manpages,%1,$manpages,%1")
  [ -f "$disk/README.MD" ] && runs+=("xdg-open,%1,README.MD,%1")
  if [ ${#runs[@]} -gt 0 ]; then
    printf '%s\r\n' "[RUN]" "NUM=${#runs[@]}"
    i=1
    for r in "${runs[@]}"; do
      printf '%s\r\n' "$i=$r"
      i=$((i + 1))
    done
  fi
} >"$disk/SETUP.INS"
: >"$disk/DISK.001"
echo "make dist: $disk: ${#files[@]} files ($examples examples) and $program"

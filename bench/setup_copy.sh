#!/usr/bin/env bash
# The installer's copy against cp -r, in one run, both pinned to the same
# core and interleaved; medians of the repetitions and their ratio.
#   sparse   a 1 GB sparse file (4 MB of data) through one script
#   small    10,000 files of 1 KB: 200 scripts of 50 (at most 50 files per
#            list) into one target folder, against one cp -r of the folder
#            and against 200 cp of 50 files (one process each, as setup)
#   crowded  50 files into a folder that holds 100,000 names already
# usage: setup_copy.sh [BUILD_DIR] [REPEATS]      (BENCH_CPU picks the core)
set -euo pipefail
build=$(realpath "${1:-build/release}")
reps=${2:-5}
setup="$build/src/app/setup"
[ -x "$setup" ] || { echo "no $setup: build the release preset first"; exit 1; }
cpu=${BENCH_CPU:-$(($(nproc) - 1))}
pin=(taskset -c "$cpu")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/xdg/data" XDG_CONFIG_HOME="$work/xdg/config"

head_ins() { # TITLE DPAT
  printf '%s\r\n' '[INFORMATION]' "TITLE=$1" '[ORIGIN]' 'ODSK=A' 'OPAT=' \
    '[DESTINATION]' 'DDSK=C' "DPAT=$2"
}
now() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.1f", m/1e6}'; }

# The sparse file.
mkdir -p "$work/sparse" "$work/c/WINDOWS/SYSTEM"
: >"$work/sparse/DISK.001"
truncate -s 1G "$work/sparse/BIG.DAT"
for mb in 0 256 512 1020; do
  head -c 1M /dev/urandom | dd of="$work/sparse/BIG.DAT" bs=1M seek="$mb" conv=notrunc status=none
done
{ head_ins Sparse '\SPARSE'; printf '%s\r\n' '[FILES]' 'NUM=1' '1=1,BIG.DAT,%1'; } \
  >"$work/sparse/SETUP.INS"

# The small files and their 200 scripts, each in a folder of its own that
# holds its 50 files as links (the distribution's disks).
mkdir -p "$work/small/all"
head -c 1024 /dev/urandom >"$work/one"
for i in $(seq -w 0 9999); do cp "$work/one" "$work/small/all/F$i.DAT"; done
for s in $(seq 0 199); do
  d="$work/small/s$s"
  mkdir -p "$d"
  : >"$d/DISK.001"
  { head_ins Small '\SMALL'; printf '%s\r\n' '[FILES]' 'NUM=50'
    for k in $(seq 0 49); do
      n=$(printf '%04d' $((s * 50 + k)))
      ln "$work/small/all/F$n.DAT" "$d/F$n.DAT"
      printf '%s\r\n' "$((k + 1))=1,F$n.DAT,%1"
    done; } >"$d/SETUP.INS"
done

# The crowded folder: 100,000 names (in lower case, so no DOS name is found
# by its exact spelling) and 50 files to add.
mkdir -p "$work/crowd/dist" "$work/crowdbase"
(cd "$work/crowdbase" && seq -f 'name%06g.txt' 0 99999 | xargs touch)
: >"$work/crowd/dist/DISK.001"
{ head_ins Crowd '\CROWD'; printf '%s\r\n' '[FILES]' 'NUM=50'
  for k in $(seq 1 50); do
    cp "$work/one" "$work/crowd/dist/N$k.DAT"
    printf '%s\r\n' "$k=1,N$k.DAT,%1"
  done; } >"$work/crowd/dist/SETUP.INS"

run_setup() { # DIST_FOLDER
  (cd "$1" && "${pin[@]}" "$setup" --batch --drive "C=$work/c" </dev/null >/dev/null 2>"$work/err") ||
    { echo "setup failed in $1:"; cat "$work/err"; exit 1; }
}

declare -A t
for rep in $(seq "$reps"); do
  # Interleaved: setup, then cp, of the same data.
  rm -rf "$work/c/SPARSE" "$work/cp_sparse"; sync
  a=$(now); run_setup "$work/sparse"; b=$(now)
  t[sparse_setup]+="$((b - a)) "
  a=$(now); "${pin[@]}" cp -r "$work/sparse" "$work/cp_sparse"; b=$(now)
  t[sparse_cp]+="$((b - a)) "

  rm -rf "$work/c/SMALL" "$work/cp_small"; sync
  a=$(now); for s in $(seq 0 199); do run_setup "$work/small/s$s"; done; b=$(now)
  t[small_setup]+="$((b - a)) "
  a=$(now); "${pin[@]}" cp -r "$work/small/all" "$work/cp_small"; b=$(now)
  t[small_cp]+="$((b - a)) "
  # The same 200 processes of 50 files each, for what one process costs.
  rm -rf "$work/cp_each"; mkdir -p "$work/cp_each"; sync
  a=$(now); for s in $(seq 0 199); do "${pin[@]}" cp "$work/small/s$s"/F*.DAT "$work/cp_each"; done
  b=$(now)
  t[small_cp200]+="$((b - a)) "

  rm -rf "$work/c/CROWD"; cp -al "$work/crowdbase" "$work/c/CROWD"; sync
  a=$(now); run_setup "$work/crowd/dist"; b=$(now)
  t[crowd_setup]+="$((b - a)) "
done
[ "$(find "$work/c/SMALL" -name 'F*.DAT' | wc -l)" -eq 10000 ] || { echo "small: files missing"; exit 1; }
cmp "$work/sparse/BIG.DAT" "$work/c/SPARSE/BIG.DAT" || { echo "sparse: content differs"; exit 1; }

m() { tr ' ' '\n' <<<"${t[$1]}" | grep . | median; }
echo "setup against cp -r, pinned to core $cpu, $reps interleaved runs, medians in ms:"
for case in sparse small; do
  s=$(m "${case}_setup"); c=$(m "${case}_cp")
  printf '  %-7s setup %9s   cp -r %9s   ratio %5.2f\n' "$case" "$s" "$c" "$(awk "BEGIN{print $s/$c}")"
done
s=$(m small_setup); c=$(m small_cp200)
printf '  small   setup %9s   200 x cp %6s   ratio %5.2f   (one process per 50 files on both sides)\n' \
  "$s" "$c" "$(awk "BEGIN{print $s/$c}")"
printf '  sparse  blocks: source %s, setup %s, cp -r %s (KB in use)\n' \
  "$(du -k "$work/sparse/BIG.DAT" | cut -f1)" "$(du -k "$work/c/SPARSE/BIG.DAT" | cut -f1)" \
  "$(du -k "$work/cp_sparse/BIG.DAT" | cut -f1)"
printf '  crowded 50 files into a folder of 100,000 names: setup %s ms\n' "$(m crowd_setup)"

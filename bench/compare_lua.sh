#!/usr/bin/env bash
# The engine against the interpreters musicians script with: the same work
# (bench_engine's Synthetic/straight800 and Synthetic/loop, and the same
# operations written in Lua in bench/lua/) run in our engine, in Lua 5.4 and in
# LuaJIT's interpreter (luajit -joff), all pinned to one core and interleaved,
# ROUNDS times. Prints the medians: ns per executed instruction and ns per run
# (the same work), with the engine's ratios to each. Lua's executed
# instructions are counted by a count hook on every VM instruction of one run:
# a luac5.4 -l listing shows each instruction once, and the comparisons' jumps
# are taken or not, so the listing alone cannot say how many run.
#   bench/compare_lua.sh BUILD_DIR     (CORE=N picks the core, ROUNDS=N the rounds)
set -euo pipefail
build=${1:-build/release}
root=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$root/$build ;; esac
core=${CORE:-$(($(nproc) - 1))}
rounds=${ROUNDS:-5}
runs=${LUA_RUNS:-40000}
for tool in lua5.4 luajit taskset; do
  command -v "$tool" >/dev/null || { echo "compare_lua.sh: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pin() { taskset -c "$core" "$@"; }

# One line per measurement: WORK SIDE NS_PER_INSTRUCTION NS_PER_RUN
for ((r = 0; r < rounds; ++r)); do
  pin "$build/bench/bench_engine" --benchmark_filter='^Synthetic/(straight800|loop)$' \
    --benchmark_min_time=0.3 --benchmark_format=csv 2>/dev/null |
    awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; next }
      { name = $1; gsub(/"/, "", name); sub(/^Synthetic\//, "", name); if (name == "straight800") name = "straight"
        printf "%s engine %.4f %.2f\n", name, $col["\"s/instruction\""] * 1e9, $col["\"s/note\""] * 1e9 }' \
      >>"$work/figures"
  for w in straight loop; do
    for side in lua5.4 luajit; do
      args=()
      [ "$side" = luajit ] && args=(-joff)
      pin "$side" "${args[@]}" "$root/bench/lua/$w.lua" "$runs" |
        awk -v w="$w" -v s="$side" '{ printf "%s %s %.4f %.2f\n", w, s, $3 * 1e9 / ($1 * $2), $3 * 1e9 / $1 }' \
          >>"$work/figures"
    done
  done
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fig() { awk -v w="$1" -v s="$2" -v c="$3" '$1 == w && $2 == s { print $c }' "$work/figures" | median; }

echo "pinned to core $core, medians of $rounds rounds"
printf '%-9s %-8s %10s %12s %14s %14s\n' work side ns/instr ns/run "instr ratio" "work ratio"
for w in straight loop; do
  ei=$(fig "$w" engine 3)
  er=$(fig "$w" engine 4)
  printf '%-9s %-8s %10.3f %12.1f\n' "$w" engine "$ei" "$er"
  for side in lua5.4 luajit; do
    li=$(fig "$w" "$side" 3)
    lr=$(fig "$w" "$side" 4)
    printf '%-9s %-8s %10.3f %12.1f %14.3f %14.3f\n' "$w" "$side" "$li" "$lr" \
      "$(awk -v a="$ei" -v b="$li" 'BEGIN { print a / b }')" "$(awk -v a="$er" -v b="$lr" 'BEGIN { print a / b }')"
  done
done
echo "instr ratio: the engine's ns per executed instruction over the peer's (its own VM instructions)"
echo "work ratio:  the engine's time for one run over the peer's time for the same work"

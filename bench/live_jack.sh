#!/usr/bin/env bash
# The live path over JACK, measured with frames, side by side with an LV2
# MIDI filter hosted by jalv (x42-plugins) as the anchor: a plug-in runs
# inside the JACK cycle, so it adds nothing to the direct loop.
#
# Servers, one after the other: a private jackd on the dummy driver (48 kHz,
# 128 frames, synchronous mode, so a late client cannot make two clients
# count different periods), then a private PipeWire daemon through pw-jack
# with a fixed graph of 128 and of 1024 frames. On each, in one run and
# interleaved, with a python3-jack-client probe as keyboard and synth
# (bench/jack_live_probe.py):
#   1. latency, COUNT messages each (default 10,000): the direct loop,
#      quavette live with the pass-through, the transpose, the one-repeat
#      echo and the pass-through whose every tenth message runs to the run
#      bound (bench/*.mpl), jalv with x42's MIDI Thru and its transpose;
#   2. load: 3,000 notes per second for SECONDS (default 60) and 10,000 per
#      second for 10 seconds, for quavette's pass-through and one-repeat echo
#      (the repeats are the probe's "other" line: one Note On and one Note
#      Off per note when none is lost) and for jalv's MIDI Thru;
#   3. the pass-through with input-driven timing (--timing input), and with
#      the MIDI monitor printing every message into a file (--monitor: the
#      live path only posts copies into a ring, so the figures should not
#      move), latency and 3,000 notes per second.
# Every process of a measurement (the server too) runs on the CPUs of
# BENCH_CPUS (default 6,7), as each compared program does. BENCH_SERVERS
# picks the servers (default "jackd pw128 pw1024"). BENCH_MEASURE=monitor
# measures only the pass-through and the one-repeat echo with and without
# --monitor, interleaved: latency twice each, then 3,000 notes per second.
#   bench/live_jack.sh BUILD_DIR [SECONDS_AT_3000] [COUNT]
set -uo pipefail
build=${1:-build/release}
seconds=${2:-60}
count=${3:-10000}
cpus=${BENCH_CPUS:-6,7}
servers=" ${BENCH_SERVERS:-jackd pw128 pw1024} "
root=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$root/$build ;; esac
quavette=$build/src/app/quavette
probe=$root/bench/jack_live_probe.py
thru=http://gareus.org/oss/lv2/midifilter#passthru
transpose=http://gareus.org/oss/lv2/midifilter#miditranspose
if ! command -v jackd >/dev/null 2>&1 || ! /usr/bin/python3 -c 'import jack' 2>/dev/null; then
  echo "live_jack: skipped (jackd or python3-jack-client missing)"
  exit 0
fi
have_jalv=0
command -v jalv >/dev/null 2>&1 && [ -d /usr/lib/lv2/midifilter.lv2 ] && have_jalv=1

work=$(mktemp -d)
# shellcheck source=scripts/processes.sh
. "$root/scripts/processes.sh"
trap 'stop_started; rm -rf "$work"' EXIT
# This shell and every process it starts (servers, probe, subjects) share
# the same CPUs.
taskset -cp "$cpus" $$ >/dev/null
wrap=()    # pw-jack under PipeWire
live_extra=()  # more options of quavette live
server=    # the probe's server name

# wait_ports PORT...: until the server lists each port, 10 s at most.
wait_ports() {
  local port
  for port in "$@"; do
    for _ in $(seq 200); do
      "${wrap[@]}" jack_lsp 2>/dev/null | grep -qx "$port" && break
      sleep 0.05
    done
  done
}

# measure SUBJECT PROBE_ARGS...: one probe run through SUBJECT, which is
#   direct | quavette EFFECT | jalv URI [CONTROL]
measure() {
  local kind=$1 what=${2:-} control=${3:-}
  case $kind in direct) shift ;; quavette) shift 2 ;; jalv) shift 3 ;; esac
  local mode=$1
  shift
  local extra=()
  [ "$kind" = direct ] && extra=(direct)
  case $what in
    *transpose*) extra+=(shift=5) ;;
  esac
  "${wrap[@]}" /usr/bin/python3 "$probe" "$server" "$mode" "$@" "${extra[@]}" \
    >"$work/probe.txt" &
  local probe_pid=$!
  wait_ports probe:in probe:out
  local subject_pid=
  case $kind in
    quavette)
      "${wrap[@]}" "$quavette" live "$what" --midi jack --in probe:out --out probe:in \
        "${live_extra[@]}" >"$work/live.txt" 2>&1 &
      subject_pid=$!
      ;;
    jalv)
      rm -f "$work/jalv.in" && mkfifo "$work/jalv.in"
      exec 3<>"$work/jalv.in"  # a writer that stays: jalv ends at the end of its input
      local controls=()
      [ -n "$control" ] && controls=(-c "$control")
      "${wrap[@]}" jalv -n anchor "${controls[@]}" "$what" <"$work/jalv.in" \
        >"$work/live.txt" 2>&1 &
      subject_pid=$!
      wait_ports anchor:midiin anchor:midiout
      "${wrap[@]}" jack_connect probe:out anchor:midiin
      "${wrap[@]}" jack_connect anchor:midiout probe:in
      ;;
  esac
  wait "$probe_pid"
  if [ -n "$subject_pid" ]; then
    kill -INT "$subject_pid"
    wait "$subject_pid"
    exec 3>&- 2>/dev/null
  fi
  sed 's/^/    /' "$work/probe.txt"
  [ "$kind" = quavette ] && grep -E "^quavette: .*(late|lost|dropped|xrun|not shown|stopped)" "$work/live.txt" |
    sed 's/^/    /'
  return 0
}

# with_and_without_monitor MODE ARG...: the pass-through and the one-repeat
# echo measured in MODE, each without and then with --monitor.
with_and_without_monitor() {
  local effect extra
  for effect in passthrough echo_once; do
    for extra in "" --monitor; do
      live_extra=()
      [ -n "$extra" ] && live_extra=("$extra")
      echo "  quavette live $effect.mpl $extra:"
      measure quavette "$root/bench/$effect.mpl" "$@"
    done
  done
  live_extra=()
}

# run_monitor: BENCH_MEASURE=monitor's measurements.
run_monitor() {
  local round
  for round in 1 2; do
    echo "  latency, $count messages (round $round):"
    with_and_without_monitor latency "$count" 97
  done
  echo "  load, 3000 notes per second for $seconds s:"
  with_and_without_monitor load 3000 "$seconds"
}

# run LABEL: every measurement on the server just started.
run() {
  echo "== $1"
  if [ "${BENCH_MEASURE:-all}" = monitor ]; then
    run_monitor
    return
  fi
  echo "  latency, $count messages:"
  echo "  direct loop:"
  measure direct latency "$count" 97
  for effect in passthrough transpose echo_once runaway_tenth; do
    echo "  quavette live $effect.mpl:"
    measure quavette "$root/bench/$effect.mpl" latency "$count" 97
  done
  if [ $have_jalv = 1 ]; then
    echo "  jalv MIDI Thru:"
    measure jalv "$thru" "" latency "$count" 97
    echo "  jalv MIDI transpose +5:"
    measure jalv "$transpose" transpose=5 latency "$count" 97
  fi
  for load in "3000 $seconds" "10000 $((seconds < 10 ? seconds : 10))"; do
    set -- $load
    echo "  load, $1 notes per second for $2 s:"
    for effect in passthrough echo_once; do
      echo "  quavette live $effect.mpl:"
      measure quavette "$root/bench/$effect.mpl" load "$1" "$2"
    done
    if [ $have_jalv = 1 ]; then
      echo "  jalv MIDI Thru:"
      measure jalv "$thru" "" load "$1" "$2"
    fi
  done
  live_extra=(--timing input)
  echo "  quavette live passthrough.mpl --timing input, latency:"
  measure quavette "$root/bench/passthrough.mpl" latency "$count" 97
  live_extra=(--monitor)
  echo "  quavette live passthrough.mpl --monitor, latency:"
  measure quavette "$root/bench/passthrough.mpl" latency "$count" 97
  echo "  quavette live passthrough.mpl --monitor, 3000 notes per second for $seconds s:"
  measure quavette "$root/bench/passthrough.mpl" load 3000 "$seconds"
  live_extra=()
}

name="qv_bench_$$_$RANDOM"
if [[ $servers != *" jackd "* ]]; then
  :
elif start_private_jackd "$name" "$work/jackd.log" --sync; then
  server=$name
  run "jackd, dummy driver, 48 kHz, 128 frames"
  stop_started
  started_pids=()
else
  echo "live_jack: the JACK server did not start"
fi
unset JACK_DEFAULT_SERVER
for quantum in 128 1024; do
  [[ $servers == *" pw$quantum "* ]] || continue
  if start_private_pipewire "$work/pw$quantum" "$quantum"; then
    wrap=(pw-jack)
    server=default
    run "PipeWire's JACK (pw-jack), 48 kHz, quantum $quantum"
    stop_started
    started_pids=()
  else
    echo "live_jack: no private PipeWire daemon (quantum $quantum) could start"
  fi
done

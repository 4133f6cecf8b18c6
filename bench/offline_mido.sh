#!/usr/bin/env bash
# The offline run against the same transform written with mido: every note of
# a 32768-event file with its major third and fifth (bench/offline_triad.mpl).
# Both results are compared message by message, then the best of five wall
# times of each is printed with their ratio.
#   bench/offline_mido.sh BUILD_DIR
set -euo pipefail
build=${1:-build/release}
root=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$root/$build ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/bench_offline" --write-input="$work/input.mid"
/usr/bin/python3 - "$build/src/app/quavette" "$root/bench/offline_triad.mpl" "$work" <<'PY'
import subprocess
import sys
import time

import mido

quavette, effect, work = sys.argv[1:4]
source = f"{work}/input.mid"
CAPACITY = 32768  # slots of the song buffer


def triad_with_mido(path_in, path_out):
    midi = mido.MidiFile(path_in)
    out = []  # (absolute time, message) in the order the effect outputs them
    now = 0
    for message in midi.tracks[0]:
        now += message.time
        if message.type in ("note_on", "note_off"):
            for step in (0, 4, 7):
                out.append((now, message.copy(note=message.note + step)))
    deltas = []
    last = 0
    for at, message in out:
        deltas.append(message.copy(time=at - last))
        last = at
    # The song buffer counts CAPACITY - 1 appended events; later appends
    # overwrite its last slot, which lies beyond the count.
    track = mido.MidiTrack(deltas[: CAPACITY - 1])
    result = mido.MidiFile(type=0, ticks_per_beat=480)
    result.tracks.append(track)
    result.save(path_out)


def best_of(runs, action):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best


def run_quavette():
    subprocess.run([quavette, "offline", effect, source, "-o", f"{work}/quavette.mid"],
                   check=True, stdout=subprocess.DEVNULL)


ours = best_of(5, run_quavette)
theirs = best_of(5, lambda: triad_with_mido(source, f"{work}/mido.mid"))

a = [m for m in mido.MidiFile(f"{work}/quavette.mid").tracks[0] if not m.is_meta]
b = [m for m in mido.MidiFile(f"{work}/mido.mid").tracks[0] if not m.is_meta]
if a != b:
    first = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    print(f"results differ at message {first}: {len(a)} vs {len(b)} messages", file=sys.stderr)
    sys.exit(1)
print(f"same result: {len(a)} messages")
print(f"quavette offline (whole command): {ours * 1000:8.1f} ms")
print(f"python3 + mido (load, transform, save): {theirs * 1000:8.1f} ms")
print(f"ratio mido / quavette: {theirs / ours:.1f}x")
PY

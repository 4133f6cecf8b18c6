#!/usr/bin/env bash
# A take saved from the window keeps the tempo it was played at: the golden
# script take_tempo.qvs records two beats at 60 per minute and saves them;
# another program (mido) must find the file two seconds long.
# usage: take_tempo_test.sh QUAVETTE   (exit 77: no mido)
set -euo pipefail
quavette=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -c 'import mido' 2>/dev/null || { echo "skipped: no mido"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$quavette" --ui headless --script "$here/golden/take_tempo.qvs" >trace 2>&1 || { cat trace; exit 1; }
/usr/bin/python3 - <<'PY'
import mido
f = mido.MidiFile("take.mid")
assert abs(f.length - 2.0) < 1e-9, f"the take plays {f.length} s elsewhere, not 2 s"
print("take.mid plays 2.0 s")
PY

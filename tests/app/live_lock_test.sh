#!/usr/bin/env bash
# quavette live over JACK on a private server, with a limit on locked memory
# too low for what the audio cycle touches (64 KB, as for a user without the
# audio group's limits; root also without CAP_IPC_LOCK, which passes any
# limit): it says once on standard error that the live state cannot be
# locked and why, and runs the take as before. Where the lock holds (root,
# or no limit) it says nothing of it.
# Skipped (77) where no JACK server can start or a tool is missing, a failure
# where the test services run (QUAVETTE_TEST_JACK=1); skipped for a QUAVETTE
# built with AddressSanitizer (SANITIZED 1), whose mlock does nothing and
# never fails.
#   live_lock_test.sh QUAVETTE EFFECT SANITIZED
set -u
quavette=$1
effect=$2
[ "${3:-0}" = 1 ] && { echo "skipped: AddressSanitizer's mlock never fails"; exit 77; }
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/processes.sh
. "$root/scripts/processes.sh"
need_test_tools jackd jack_midiseq jack_midi_dump prlimit setpriv
dir=$(mktemp -d)
trap 'stop_started; rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
start_private_jackd "qv_lock_$$_$RANDOM" "$dir/jackd.log" || no_private_jackd
jack_midiseq keyboard 48000 0 60 10000 24000 64 10000 2>/dev/null &
started $!
jack_midi_dump >/dev/null 2>&1 &
started $!
wait_for_devices "$quavette" midi-monitor keyboard

# take ERR COMMAND...: one take of quavette live started by COMMAND, stopped
# once it has begun; its standard error in ERR.
take() {
  local err=$1
  shift
  "$@" "$quavette" live "$effect" --midi jack --in keyboard --out midi-monitor >/dev/null 2>"$err" &
  local pid=$!
  started $pid
  # The signals wait from the start: what the take says before it waits
  # for them is all in ERR when it has ended.
  wait_for "$err" "output device: " || fail "live did not start: $(cat "$err")"
  kill -INT $pid
  wait $pid || fail "live: status $?: $(cat "$err")"
}

low=(prlimit --memlock=65536)
[ "$(id -u)" = 0 ] && low=(setpriv --bounding-set -ipc_lock "${low[@]}")
take "$dir/low" "${low[@]}"
said='^quavette: cannot lock the live state in memory (Cannot allocate memory): a page fault may make an answer late; raise the memory lock limit (ulimit -l)$'
[ "$(grep -c "$said" "$dir/low")" = 1 ] || fail "the refused lock is not told once: $(cat "$dir/low")"
grep -q "saved\|lost\|dropped" "$dir/low" && fail "the take went wrong: $(cat "$dir/low")"

if [ "$(id -u)" = 0 ] || [ "$(ulimit -l)" = unlimited ]; then
  take "$dir/held" env
  grep -q "lock" "$dir/held" && fail "a lock that held is told: $(cat "$dir/held")"
fi
echo "live lock: all passed"

#!/usr/bin/env bash
# The live tests on JACK and PipeWire with a tool missing that
# scripts/install-deps installs: skipped (77) on a machine without the test
# services, a failure when they run (QUAVETTE_TEST_JACK=1 or
# QUAVETTE_TEST_PIPEWIRE=1). python3-jack-client is hidden by a jack module
# that will not import; a command by a name that no PATH holds.
#   test_tools_test.sh SOURCE_DIR
set -u
root=$1
here=$root/tests/app
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
printf 'raise ImportError("hidden by the test")\n' >"$dir/jack.py"

# expect STATUS SERVICES SCRIPT ARGS...: SERVICES is none, jack or pipewire.
expect() {
  local want=$1 services=$2 got
  shift 2
  local flags=(-u QUAVETTE_TEST_JACK -u QUAVETTE_TEST_PIPEWIRE)
  case $services in
    jack) flags+=(QUAVETTE_TEST_JACK=1) ;;
    pipewire) flags+=(QUAVETTE_TEST_PIPEWIRE=1) ;;
  esac
  env "${flags[@]}" PYTHONPATH="$dir" "$@" >"$dir/out" 2>&1
  got=$?
  [ "$got" = "$want" ] || fail "$* with services $services: status $got, not $want: $(cat "$dir/out")"
  if [ "$want" = 1 ]; then
    grep -q "^FAIL: .*missing (scripts/install-deps installs it)$" "$dir/out" ||
      fail "$*: not told what is missing: $(cat "$dir/out")"
  fi
}

for services in none jack pipewire; do
  status=1
  [ "$services" = none ] && status=77
  expect $status $services "$here/live_jack_test.sh" /bin/false probe.py
  expect $status $services "$here/live_jack_wait_test.sh" /bin/false probe.py
  expect $status $services "$here/live_latency_test.sh" /bin/false probe.py effects jackd
  expect $status $services "$here/live_latency_test.sh" /bin/false probe.py effects pipewire
  expect $status $services "$here/live_pipewire_test.sh" /bin/false probe.py effect.mpl
  # A command (jack_midiseq and the like) the same way.
  expect $status $services bash -c ". '$root/scripts/processes.sh'; need_test_tools sh no-such-tool-qv; exit 0"
done
grep -q "^FAIL: no-such-tool-qv missing" "$dir/out" || fail "the missing command is not named: $(cat "$dir/out")"
expect 0 jack bash -c ". '$root/scripts/processes.sh'; need_test_tools sh; exit 0"
exit 0

#!/usr/bin/env bash
# The program's command line from the outside: --help and -h on standard
# output with status 0 for the program and every command, --version, and a
# wrong line named on standard error with the usage and status 2. (Without a
# command the program opens its window: the window's tests run that.)
set -u
quavette=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# run EXPECTED_STATUS ARGS...: leaves the streams in $dir/out and $dir/err.
run() {
  local want=$1; shift
  "$quavette" "$@" >"$dir/out" 2>"$dir/err" </dev/null; local rc=$?
  [ $rc -eq "$want" ] || fail "quavette $*: status $rc, want $want; stderr: $(cat "$dir/err")"
}

for help in --help -h; do
  run 0 $help
  grep -q '^usage: quavette check EFFECT.mpl$' "$dir/out" || fail "$help: $(cat "$dir/out")"
  grep -q '^       quavette offline EFFECT.mpl INPUT.mid -o OUTPUT.mid \[--save-input\] \[--png ROLL.png\]$' \
    "$dir/out" || fail "$help: $(cat "$dir/out")"
  [ -s "$dir/err" ] && fail "$help wrote to stderr"
  for command in check offline; do
    run 0 $command $help
    grep -q "^usage: quavette $command " "$dir/out" || fail "$command $help: $(cat "$dir/out")"
    grep -q -- '-h, --help' "$dir/out" || fail "$command $help lists no options"
    [ -s "$dir/err" ] && fail "$command $help wrote to stderr"
  done
done
run 0 offline a.mpl --bogus --help  # help wins over what would be wrong

run 0 --version
[ "$(cat "$dir/out")" = "Quavette 1.4" ] || fail "--version: $(cat "$dir/out")"

# status, the first line of stderr, the usage line expected after it
while IFS='|' read -r args message usage; do
  # shellcheck disable=SC2086
  run 2 $args
  [ "$(head -n 1 "$dir/err")" = "$message" ] || fail "quavette $args: $(cat "$dir/err")"
  [ "$(sed -n 2p "$dir/err")" = "$usage" ] || fail "quavette $args: no usage: $(cat "$dir/err")"
  [ -s "$dir/out" ] && fail "quavette $args wrote to stdout"
done <<'CASES'
--ui bogus|quavette: unknown window system 'bogus' (fltk or headless)|usage: quavette check EFFECT.mpl
--ui headless|quavette: --ui headless needs --script FILE|usage: quavette check EFFECT.mpl
--script s.qvs|quavette: --script is for --ui headless|usage: quavette check EFFECT.mpl
play|quavette: unknown command 'play'|usage: quavette check EFFECT.mpl
--bogus|quavette: unknown option '--bogus'|usage: quavette check EFFECT.mpl
--version extra|quavette: unexpected argument 'extra'|usage: quavette check EFFECT.mpl
check|quavette: missing EFFECT.mpl|usage: quavette check EFFECT.mpl
check a.mpl b.mpl|quavette: unexpected argument 'b.mpl'|usage: quavette check EFFECT.mpl
check -v a.mpl|quavette: unknown option '-v'|usage: quavette check EFFECT.mpl
offline|quavette: missing EFFECT.mpl|usage: quavette offline EFFECT.mpl INPUT.mid -o OUTPUT.mid [--save-input] [--png ROLL.png]
offline e.mpl|quavette: missing INPUT.mid|usage: quavette offline EFFECT.mpl INPUT.mid -o OUTPUT.mid [--save-input] [--png ROLL.png]
offline e.mpl i.mid|quavette: missing -o OUTPUT.mid|usage: quavette offline EFFECT.mpl INPUT.mid -o OUTPUT.mid [--save-input] [--png ROLL.png]
offline e.mpl i.mid -o|quavette: option '-o' needs a value (OUTPUT.mid)|usage: quavette offline EFFECT.mpl INPUT.mid -o OUTPUT.mid [--save-input] [--png ROLL.png]
offline e.mpl i.mid -o a -o b|quavette: option '-o' given twice|usage: quavette offline EFFECT.mpl INPUT.mid -o OUTPUT.mid [--save-input] [--png ROLL.png]
offline e.mpl i.mid -o a x|quavette: unexpected argument 'x'|usage: quavette offline EFFECT.mpl INPUT.mid -o OUTPUT.mid [--save-input] [--png ROLL.png]
offline e.mpl i.mid -o a --saveinput|quavette: unknown option '--saveinput'|usage: quavette offline EFFECT.mpl INPUT.mid -o OUTPUT.mid [--save-input] [--png ROLL.png]
offline e.mpl i.mid -o a --save-input=1|quavette: option '--save-input' takes no value|usage: quavette offline EFFECT.mpl INPUT.mid -o OUTPUT.mid [--save-input] [--png ROLL.png]
CASES
echo "program line: all passed"

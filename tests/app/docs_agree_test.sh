#!/usr/bin/env bash
# The README and the man page say what the program does: every usage line of
# `quavette --help` is in both, the README's sample run status is what
# `make demo` prints, and both give the song buffer's size.
set -u
quavette=$1
root=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

readme=$root/README.md
# The man page as plain text, one line per paragraph, read from its source
# (no formatter needed): font macros joined as troff joins them.
/usr/bin/python3 - "$root/docs/quavette.1" >"$dir/man" <<'PY' || fail "man page unreadable"
import re, shlex, sys
out, line = [], []
for raw in open(sys.argv[1], encoding="utf-8"):
    raw = raw.rstrip("\n")
    text = re.sub(r"\\f[BIRP]", "", raw).replace("\\-", "-").replace("\\e", "\\")
    if text.startswith("."):
        macro, _, rest = text.partition(" ")
        if macro in (".B", ".I"):
            line.append(rest)
        elif macro in (".RB", ".RI", ".BR", ".IR"):
            line.append("".join(shlex.split(rest)))
        else:
            out.append(" ".join(line)); line = []
            if macro in (".TP", ".SH", ".TH"):
                out.append("")
    else:
        line.append(text)
out.append(" ".join(line))
print("\n".join(out))
PY
squeeze() { tr -s ' \n' '  '; }

"$quavette" --help | sed -n 's/^\(usage:\)\? *\(quavette.*\)$/\2/p' >"$dir/usage"
[ -s "$dir/usage" ] || fail "no usage lines"
while read -r line; do
  grep -qF -- "$line" "$readme" || fail "README lacks: $line"
  squeeze <"$dir/man" | grep -qF -- "$line" || fail "man page lacks: $line"
done <"$dir/usage"

"$quavette" offline "$root/examples/effects/harmonizer.mpl" "$root/examples/midi/melody.mid" \
  -o "$dir/out.mid" >"$dir/status" 2>"$dir/err" || fail "demo run: $(cat "$dir/err")"
grep -qF -- "$(sed -n 1p "$dir/status")" "$readme" && grep -qF -- "$(sed -n 2p "$dir/status")" "$readme" ||
  fail "README's sample status is not the demo's: $(cat "$dir/status")"

squeeze <"$readme" | grep -q "song buffer holds 32767 events" || fail "README: buffer size"
squeeze <"$dir/man" | grep -q 'song buffer holds 32767 events' || fail "man page: buffer size"
echo "docs agree: all passed"

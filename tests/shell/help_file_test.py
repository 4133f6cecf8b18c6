#!/usr/bin/env python3
"""The help file: one anchor for each help context of the menus and for the
index, and every worked example in it (a <pre> block with DESCRIPT) loads.
usage: help_file_test.py QUAVETTE HELP_FILE"""
import html
import re
import subprocess
import sys
import tempfile
from pathlib import Path

quavette, help_file = sys.argv[1], Path(sys.argv[2])
text = help_file.read_text()
anchors = set(re.findall(r'<a name="([^"]+)">', text))
contexts = {"index", "5", "48", "50", "53", "64", "69", "80", "85", "96", "101", "112", "113", "117",
            "128", "133", "144", "149", "261", "272", "280", "281"}
failures = [f"no anchor for context {c}" for c in sorted(contexts - anchors)]
for target in re.findall(r'<a href="#([^"]+)">', text):
    if target not in anchors:
        failures.append(f"a link to #{target}, which is no anchor")

blocks = [html.unescape(b) for b in re.findall(r"<pre>\n(.*?)</pre>", text, re.S)]
examples = [e for e in blocks if "DESCRIPT" in e]
# The extended language's worked examples: each compiles and loads.
extended = [e for e in blocks if "\non note" in e]
if len(extended) < 2:
    failures.append(f"only {len(extended)} worked examples of the extended language")
if len(examples) < 5:
    failures.append(f"only {len(examples)} worked examples")
with tempfile.TemporaryDirectory() as work:
    for i, example in enumerate(examples):
        path = Path(work) / f"example{i}.mpl"
        path.write_text(example)
        run = subprocess.run([quavette, "check", str(path)], capture_output=True, text=True)
        if run.returncode != 0:
            failures.append(f"example {i} does not load: {run.stderr.strip()}\n{example}")
    for i, example in enumerate(extended):
        path = Path(work) / f"extended{i}.xpl"
        path.write_text(example)
        run = subprocess.run([quavette, "check", str(path)], capture_output=True, text=True)
        if run.returncode != 0:
            failures.append(f"extended example {i} does not compile: {run.stderr.strip()}\n{example}")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)

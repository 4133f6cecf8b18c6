#!/usr/bin/env python3
"""Checks a screenshot of the main window's client area (a binary PGM) for
text outside its frame: the title box and the description box are found by
their 2-pixel lines; no dark pixel may lie beside a box in its band, touch a
box's frame from inside, or run into the margins below the boxes. A broken
frame line (a text's opaque background drawn over it) fails too.

usage: frame_check.py CLIENT.pgm [STATUS.pgm]
The optional status line shot: its text must end clear of the right edge.
Prints what is wrong and exits 1; exits 0 when everything is inside."""
import sys


def read_pgm(path):
    data = open(path, "rb").read()
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b"P5", "not a binary PGM"
    width, height, top = int(fields[1]), int(fields[2]), int(fields[3])
    pixels = data[at + 1:at + 1 + width * height]
    dark = [[pixels[y * width + x] * 255 // top < 128 for x in range(width)] for y in range(height)]
    return width, height, dark


def runs(row):
    """The longest run of dark pixels in a row."""
    best = current = 0
    for d in row:
        current = current + 1 if d else 0
        best = max(best, current)
    return best


def check_client(path):
    w, h, dark = read_pgm(path)
    faults = []
    # Frame lines: rows inside the window's own frame with a long dark run.
    lines = []
    for y in range(3, h - 3):
        if runs(dark[y][3:w - 3]) >= 60:
            if lines and lines[-1][1] == y - 1:
                lines[-1][1] = y
            else:
                lines.append([y, y])
    if len(lines) < 4:
        return ["found %d frame lines, not the 4 of the title and description boxes" % len(lines)]
    boxes = []
    for name, (top, bottom) in (("title", (lines[0][0], lines[1][1])),
                                ("description", (lines[2][0], lines[3][1]))):
        inner = range(top + 2, bottom - 1)
        verticals = [x for x in range(3, w - 3) if all(dark[y][x] for y in inner)]
        if not verticals:
            faults.append("the %s box has no whole side (a text drawn over its frame?)" % name)
            continue
        left, right = min(verticals), max(verticals)
        if right - left < 20:
            faults.append("the %s box has one whole side only" % name)
            continue
        boxes.append((name, top, bottom, left, right))
        for y in range(max(3, top - 2), min(h - 3, bottom + 3)):
            for x in list(range(3, left - 1)) + list(range(right + 2, w - 3)):
                if dark[y][x]:
                    faults.append("%s band: a dark pixel at (%d, %d), outside the box %d..%d"
                                  % (name, x, y, left, right))
                    break
        for y in range(top + 3, bottom - 2):
            for x in (left + 2, left + 3, right - 3, right - 2):
                if dark[y][x]:
                    faults.append("%s box: text touches its frame at (%d, %d)" % (name, x, y))
                    break
    # Between the boxes nothing; below them the margins stay clear.
    for y in range(lines[1][1] + 3, lines[2][0] - 2):
        if any(dark[y][3:w - 3]):
            faults.append("a dark pixel between the title and the description box at y %d" % y)
            break
    for y in range(lines[3][1] + 3, h - 3):
        for x in list(range(3, 8)) + list(range(w - 9, w - 3)):
            if dark[y][x]:
                faults.append("below the boxes: a dark pixel in the margin at (%d, %d)" % (x, y))
                break
    return faults


def check_status(path):
    w, h, dark = read_pgm(path)
    for y in range(2, h):
        for x in range(w - 3, w):
            if dark[y][x]:
                return ["the status line's text reaches the window's edge at (%d, %d)" % (x, y)]
    return []


faults = check_client(sys.argv[1])
if len(sys.argv) > 2:
    faults += check_status(sys.argv[2])
for fault in faults[:20]:
    print(fault)
sys.exit(1 if faults else 0)

#!/usr/bin/env python3
"""Lists the events of a Standard MIDI File as seen by a reader that is not
ours, in the plain form the SMF tests compare against:

    header FORMAT TRACKS DIVISION
    TICKS HEX...        channel message (status and data bytes)
    TICKS tempo USEC    Set Tempo
    TICKS sysex HEX...  system exclusive, the bytes between F0 and F7
    TICKS escape HEX... F7 escape event, its bytes
    TICKS end           End of Track (the last line)

TICKS is the absolute time in the track. Usage:

    smf_external.py mido FILE TRACK     read with python3-mido
    smf_external.py midicsv FILE TRACK  read with midicsv
    smf_external.py mido-write FILE     write a two-track file with mido

Exit status 77 when the tool is missing.
"""
import subprocess
import sys


def hexes(values):
    return " ".join(f"{v:02x}" for v in values)


def with_mido(path, track):
    try:
        import mido
    except ImportError:
        sys.exit(77)
    f = mido.MidiFile(path)
    print(f"header {f.type} {len(f.tracks)} {f.ticks_per_beat}")
    ticks = 0
    for msg in f.tracks[track]:
        ticks += msg.time
        if msg.type == "set_tempo":
            print(f"{ticks} tempo {msg.tempo}")
        elif msg.type == "end_of_track":
            print(f"{ticks} end")
        elif msg.type == "sysex":
            print(f"{ticks} sysex {hexes(msg.data)}".rstrip())
        elif not msg.is_meta:
            print(f"{ticks} {hexes(msg.bytes())}")


CHANNEL = {  # midicsv record type: status kind, number of data fields
    "Note_off_c": (0x80, 2), "Note_on_c": (0x90, 2), "Poly_aftertouch_c": (0xA0, 2),
    "Control_c": (0xB0, 2), "Program_c": (0xC0, 1), "Channel_aftertouch_c": (0xD0, 1),
}


def with_midicsv(path, track):
    try:
        out = subprocess.run(["midicsv", path], check=True, capture_output=True, text=True).stdout
    except FileNotFoundError:
        sys.exit(77)
    for line in out.splitlines():
        f = [x.strip() for x in line.split(",")]
        number, ticks, kind = int(f[0]), int(f[1]), f[2]
        if kind == "Header":
            print(f"header {f[3]} {f[4]} {f[5]}")
        if number != track + 1:
            continue
        if kind in CHANNEL:
            status, n = CHANNEL[kind]
            values = [status | int(f[3])] + [int(v) for v in f[4:4 + n]]
            print(f"{ticks} {hexes(values)}")
        elif kind == "Pitch_bend_c":
            value = int(f[4])
            print(f"{ticks} {hexes([0xE0 | int(f[3]), value & 0x7F, value >> 7])}")
        elif kind == "Tempo":
            print(f"{ticks} tempo {f[3]}")
        elif kind == "System_exclusive":
            data = [int(v) for v in f[4:]]
            if data and data[-1] == 0xF7:
                data = data[:-1]
            print(f"{ticks} sysex {hexes(data)}".rstrip())
        elif kind == "System_exclusive_packet":
            print(f"{ticks} escape {hexes(int(v) for v in f[4:])}")
        elif kind == "End_track":
            print(f"{ticks} end")


def mido_write(path):
    try:
        import mido
    except ImportError:
        sys.exit(77)
    f = mido.MidiFile(type=1, ticks_per_beat=96)
    conductor = mido.MidiTrack([
        mido.MetaMessage("track_name", name="conductor"),
        mido.MetaMessage("time_signature", numerator=3, denominator=4),
        mido.MetaMessage("set_tempo", tempo=600000, time=0),
        mido.MetaMessage("set_tempo", tempo=450000, time=384),
    ])
    notes = mido.MidiTrack([mido.MetaMessage("track_name", name="notes", time=0)])
    for i in range(200):
        notes.append(mido.Message("note_on", channel=i % 3, note=40 + i % 50, velocity=1 + i % 126,
                                  time=i % 5))
        notes.append(mido.Message("note_on", channel=i % 3, note=40 + i % 50, velocity=0, time=24))
        if i % 17 == 0:
            notes.append(mido.Message("control_change", control=7, value=i % 128, time=1))
            notes.append(mido.MetaMessage("marker", text=f"m{i}", time=3))
            notes.append(mido.Message("pitchwheel", pitch=i * 40 - 8000, time=2))
            notes.append(mido.Message("sysex", data=[0x7E, 0x7F, i % 128], time=0))
            notes.append(mido.Message("program_change", program=i % 128, time=0))
            notes.append(mido.MetaMessage("set_tempo", tempo=500000 + i, time=7))
    f.tracks.extend([conductor, notes])
    f.save(path)


def main():
    if len(sys.argv) < 3:
        sys.exit(2)
    tool, path = sys.argv[1], sys.argv[2]
    track = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    if tool == "mido":
        with_mido(path, track)
    elif tool == "midicsv":
        with_midicsv(path, track)
    elif tool == "mido-write":
        mido_write(path)
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()

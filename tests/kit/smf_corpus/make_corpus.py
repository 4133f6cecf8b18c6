#!/usr/bin/env python3
"""Writes the corpus of malformed (and a few valid) Standard MIDI Files.

Each file is named after its fault family and the fault. expected.txt gives,
per file, what opening it returns (-1 or the number of tracks) and how many
events the program's read of it yields (the track that the format names,
read in windows until a read returns 0). The same files seed the reader's
fuzzer: run with --fuzz-seeds DIR to copy them there as well.
"""
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(kind, body, length=None):
    return kind + struct.pack(">I", len(body) if length is None else length) + body


def header(fmt=0, tracks=1, division=480, length=None):
    return chunk(b"MThd", struct.pack(">HHH", fmt, tracks, division), length)


EOT = bytes([0x00, 0xFF, 0x2F, 0x00])
NOTES = bytes([0x00, 0x90, 60, 100, 0x60, 62, 100, 0x81, 0x00, 0x80, 60, 0])  # 3 events


def track(body):
    return chunk(b"MTrk", body)


CASES = [
    # name, bytes, open result, events
    ("header_empty_file", b"", -1, 0),
    ("header_missing_mtrk_first", track(NOTES + EOT), -1, 0),
    ("header_truncated", b"MThd\x00\x00\x00\x06\x00\x00", -1, 0),
    ("header_chunk_too_short", header(length=4), -1, 0),
    ("header_length_past_end", header(length=0xFFFFFFF0) + track(NOTES), -1, 0),
    ("header_format_3", header(fmt=3) + track(NOTES + EOT), -1, 0),
    ("division_zero", header(division=0) + track(NOTES + EOT), -1, 0),
    ("division_timecode_bad_frames", header(division=0xE928) + track(NOTES + EOT), -1, 0),
    ("division_timecode_zero_ticks", header(division=0xE700) + track(NOTES + EOT), -1, 0),
    ("division_timecode_30_frames", header(division=0xE250) + track(NOTES + EOT), 1, 3),
    ("tracks_missing_mtrk", header(), -1, 0),
    ("tracks_only_unknown_chunks", header() + chunk(b"XYZW", b"abc"), -1, 0),
    ("tracks_declared_zero", header(tracks=0) + track(NOTES + EOT), -1, 0),
    ("tracks_format1_single_track", header(fmt=1, tracks=1) + track(NOTES + EOT), 1, 0),
    ("tracks_format1_declares_two_has_one", header(fmt=1, tracks=2) + track(NOTES + EOT), 1, 0),
    ("chunk_header_truncated", header() + b"MTr", -1, 0),
    ("chunk_length_past_end", header() + chunk(b"MTrk", NOTES, length=100000), 1, 3),
    ("chunk_unknown_past_end_before_track",
     header() + chunk(b"JUNK", b"xx", length=0x7FFFFFFF) + track(NOTES + EOT), -1, 0),
    ("chunk_unknown_skipped", header() + chunk(b"JUNK", b"\x90" * 9) + track(NOTES + EOT), 1, 3),
    ("event_truncated_in_data", header() + track(NOTES + bytes([0x00, 0x90, 0x3C])), 1, 3),
    ("event_truncated_in_delta", header() + track(NOTES + bytes([0x81])), 1, 3),
    ("event_bad_vlq_five_bytes",
     header() + track(NOTES + bytes([0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 1, 1]) + EOT), 1, 3),
    ("event_running_status_without_status", header() + track(bytes([0x00, 0x3C, 0x40]) + EOT), 1, 0),
    ("event_status_where_data_belongs", header() + track(bytes([0x00, 0x90, 0x3C, 0x90]) + EOT), 1, 0),
    ("event_raw_system_message", header() + track(NOTES + bytes([0x00, 0xF8]) + EOT), 1, 3),
    ("event_meta_length_past_end", header() + track(NOTES + bytes([0x00, 0xFF, 0x01, 0x7F, 0x41])), 1, 3),
    ("event_meta_bad_length_vlq",
     header() + track(NOTES + bytes([0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F])), 1, 3),
    ("event_tempo_cut_short", header() + track(bytes([0x00, 0xFF, 0x51, 0x03, 0x07])), 1, 0),
    ("event_delta_overflow_skipped_metas",
     header() + track(bytes([0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00]) * 40 + bytes([0, 0x90, 1, 1]) + EOT),
     1, 1),
    ("sysex_length_past_chunk", header() + track(bytes([0x00, 0xF0, 0x64, 0x41, 0x42, 0x43])), 1, 4),
    ("sysex_no_f7_then_note",
     header() + track(bytes([0x00, 0xF0, 0x03, 0x41, 0x42, 0x43, 0x00, 0x90, 0x3C, 0x40]) + EOT), 1, 5),
    ("sysex_bad_length_vlq", header() + track(NOTES + bytes([0x00, 0xF0, 0x80, 0x80, 0x80, 0x80, 0x01])), 1, 3),
    ("sysex_escape_with_junk",
     header() + track(bytes([0x00, 0xF7, 0x05, 1, 2, 3, 4, 5, 0x00, 0xF7, 0x02, 0xF8, 0x90]) + NOTES + EOT), 1, 3),
    ("valid_format0_notes", header() + track(NOTES + EOT), 1, 3),
    ("valid_format1_conductor_and_notes",
     header(fmt=1, tracks=2, division=96)
     + track(bytes([0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 4, 4, 2, 24, 8]) + EOT)
     + track(NOTES + EOT), 2, 3),
    ("valid_sysex_packets",
     header() + track(bytes([0x00, 0xF0, 0x03, 0x43, 0x12, 0x00, 0x10, 0xF7, 0x02, 0x01, 0xF7,
                             0x00, 0xF7, 0x01, 0xFA, 0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40]) + NOTES + EOT),
     1, 11),
]


def main():
    seeds = None
    if len(sys.argv) == 3 and sys.argv[1] == "--fuzz-seeds":
        seeds = sys.argv[2]
    for name in os.listdir(HERE):
        if name.endswith(".mid"):
            os.remove(os.path.join(HERE, name))
    with open(os.path.join(HERE, "expected.txt"), "w") as expected:
        expected.write("# file  open-result  events-read   (written by make_corpus.py)\n")
        for name, data, opened, events in CASES:
            with open(os.path.join(HERE, name + ".mid"), "wb") as f:
                f.write(data)
            expected.write(f"{name}.mid {opened} {events}\n")
    if seeds:
        os.makedirs(seeds, exist_ok=True)
        for name, _, _, _ in CASES:
            shutil.copy(os.path.join(HERE, name + ".mid"), os.path.join(seeds, name + ".mid"))


if __name__ == "__main__":
    main()

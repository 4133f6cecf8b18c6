"""Prints a MIDI file as mido reads it: its type and division, then one line
per message of its first track with the delta time, End of Track included.
With --length, only the file's length in seconds."""
import sys

import mido

if sys.argv[1] == "--length":
    print(round(mido.MidiFile(sys.argv[2]).length, 6))
    sys.exit(0)
midi = mido.MidiFile(sys.argv[1])
print(midi.type, midi.ticks_per_beat, len(midi.tracks))
for message in midi.tracks[0]:
    if message.is_meta:
        print(message.time, "meta", message.type)
    else:
        print(message.time, " ".join(str(b) for b in message.bytes()))

"""Prints a MIDI file as mido reads it: its type and division, then one line
per message of its first track with the delta time, End of Track included."""
import sys

import mido

midi = mido.MidiFile(sys.argv[1])
print(midi.type, midi.ticks_per_beat, len(midi.tracks))
for message in midi.tracks[0]:
    if message.is_meta:
        print(message.time, "meta", message.type)
    else:
        print(message.time, " ".join(str(b) for b in message.bytes()))

# Benchmark effect: every note with its major third and fifth, at its own time.
LABEL MAIN
OUTMIDI
NOTE+= 4
OUTMIDI
NOTE+= 3
OUTMIDI

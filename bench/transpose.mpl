# transpose.mpl - every note a fourth up (the benchmarks' transpose).
DESCRIPT Transpose: every note five semitones up.
LABEL MAIN
NOTE+= 5
OUTMIDI
END

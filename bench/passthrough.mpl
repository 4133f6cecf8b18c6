# passthrough.mpl - every note goes out as it came in (the benchmarks' effect).
DESCRIPT Pass-through: each note is played back unchanged.
LABEL MAIN
OUTMIDI
END

# live_pass.mpl - every message as it came: the pass-through of the live benchmarks.
LABEL MAIN
OUTMIDI
END

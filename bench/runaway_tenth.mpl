# runaway_tenth.mpl - every note goes out as it came in, and every tenth
# message then runs on until the run's bound stops it (the benchmarks' effect
# that needs more time than an audio cycle has, now and then).
DESCRIPT Pass-through; every tenth message runs to the bound.
LABEL MAIN
OUTMIDI
V+= 1 1
V< 1 10
END
V= 1 0
LABEL SPIN
V+= 2 1
GOTO SPIN

# echo_once.mpl - every note and one repeat 120 ticks later (the benchmarks'
# echo): the repeat's velocity is 50 and its note-off's 1, so a probe tells
# the repeats from the answers at once.
DESCRIPT One repeat: every note again 120 ticks later.
LABEL MAIN
OUTMIDI
TIME+= 120
V=CHAN 90
V<= 90 0
GOTO OFF
VEL= 50
OUTMIDI
END
LABEL OFF
VEL= 1
OUTMIDI
END

# arpeggio.mpl - hold a chord and the notes play one after another, in time.
DESCRIPT Arpeggio: hold some keys and their notes play one at a time on the
DESCRIPT beat of the tempo clock, going round for as long as you hold them.
DESCRIPT Steps is notes per beat (4 = sixteenths), Gate how much of a step
DESCRIPT each note lasts, Direction 1 for up and -1 for down.
DESCRIPT Each note keeps the velocity you held it with.

# V1 steps per beat, V2 gate (0..1), V3 direction (+1 up, -1 down): copied
#   from the chosen preset, which keeps its own values. V6: channel value of
#   the last note played (1..16), the channel the arpeggio plays on.
# Memory: V[100 + note] is the velocity the note is held with, 0 when released.
# Scratch: V50 channel value, V55 memory index, V56 velocity to remember,
#   V60 last note played by the arpeggio, V61 notes searched, V62 memory index,
#   V63 velocity found, V64 step in ticks, V65 gate in ticks, V66 steps left.

LABEL INIT
V=V 1 11
V=V 2 12
V=V 3 13
V= 6 1
END

# The played notes only tell which keys are held; the arpeggio plays them.
LABEL MAIN
V=CHAN 50
V> 50 16
END
V=NOTE 55
V+= 55 100
V=VEL 56
# Note Off (channel values -15..0) releases; so does velocity 0, read above.
V<= 50 0
V= 56 0
VV=V 55 56
V> 50 0
V=V 6 50
END

# Once per beat: TIME is the beat's time, and each OUTMIDI goes straight out,
# so the beat's steps are sent ahead with their own times.
LABEL BEATS
V= 64 480
V/=V 64 1
V=V 65 64
V*=V 65 2
V=V 66 1
# A channel value (1..16) in CHAN= gives the Note On status of that channel.
CHAN=V 6
LABEL STEP
V<= 66 0
END
V-= 66 1
# Search on from the last note, round the keyboard, for the next held note.
V= 61 0
LABEL SEARCH
V+= 61 1
V> 61 128
END
V+=V 60 3
V> 60 127
V= 60 0
V< 60 0
V= 60 127
V=V 62 60
V+= 62 100
V=VV 63 62
V<= 63 0
GOTO SEARCH
NOTE=V 60
VEL=V 63
OUTMIDI
TIME+=V 65
VEL= 0
OUTMIDI
TIME-=V 65
TIME+=V 64
GOTO STEP

# Patterns: each label copies its key definition's values into V1..V3.
LABEL UP16
V=V 1 11
V=V 2 12
V=V 3 13
END
KEYDEF C D UP16 Up-sixteenths Steps 11 4 Gate 12 0.5 Direction 13 1

LABEL DOWN8
V=V 1 21
V=V 2 22
V=V 3 23
END
KEYDEF C E DOWN8 Down-eighths Steps 21 2 Gate 22 0.8 Direction 23 -1

LABEL TRIPLETS
V=V 1 31
V=V 2 32
V=V 3 33
END
KEYDEF C F TRIPLETS Up-triplets Steps 31 3 Gate 32 0.6 Direction 33 1

LABEL STACCATO
V=V 1 41
V=V 2 42
V=V 3 43
END
KEYDEF C G STACCATO Staccato-down Steps 41 4 Gate 42 0.2 Direction 43 -1

LABEL QUARTERS
V=V 1 51
V=V 2 52
V=V 3 53
END
KEYDEF C A QUARTERS Quarters Steps 51 1 Gate 52 0.9 Direction 53 1

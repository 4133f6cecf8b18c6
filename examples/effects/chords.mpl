# chords.mpl - one key, one chord: pick the chord with two command notes.
DESCRIPT Chords: every note you play becomes a whole chord built on it.
DESCRIPT Choose the chord with two notes on the command channel: C+E major,
DESCRIPT C+D# minor, C+G power chord, D+F sus4, C+A# seventh, C+B major
DESCRIPT seventh, D+C minor seventh, C+F# diminished, C+G# augmented,
DESCRIPT C+C# the single note. Voices are semitones above the note (0 = none).

# V1, V2, V3: the semitones of the three added voices, 0 for none; copied from
#   the chosen chord, which keeps its own values.
# Scratch: V90 channel value, V91..V93 memory indices, V94 the played note,
#   V95..V97 this event's voices.
# Memory: V[200 + note], V[400 + note], V[600 + note] keep the voices each
#   note sounded with, so that its note-off ends exactly that chord even when
#   another chord was chosen while the note was held.

LABEL INIT
# The effect plays the note you play itself: a take keeps its answer only, so
# that each played note is in it once.
UNSAVEIN
V=V 1 11
V=V 2 12
V=V 3 13
END

LABEL MAIN
OUTMIDI
V=CHAN 90
# Key pressure (channel value 17) passes through alone.
V> 90 16
END
V=NOTE 94
V=V 91 94
V+= 91 200
V=V 92 94
V+= 92 400
V=V 93 94
V+= 93 600
V<= 90 0
GOTO RELEASE
VEL<= 0
GOTO RELEASE
V=V 95 1
V=V 96 2
V=V 97 3
VV=V 91 95
VV=V 92 96
VV=V 93 97
GOTO CHORD

LABEL RELEASE
V= 95 0
V= 96 0
V= 97 0
V=VV 95 91
V=VV 96 92
V=VV 97 93

# Each voice that is set and still a MIDI note sounds (or ends).
LABEL CHORD
V== 95 0
GOTO VOICE3
NOTE=V 94
NOTE+=V 95
NOTE<= 127
OUTMIDI
LABEL VOICE3
V== 96 0
GOTO VOICE4
NOTE=V 94
NOTE+=V 96
NOTE<= 127
OUTMIDI
LABEL VOICE4
V== 97 0
END
NOTE=V 94
NOTE+=V 97
NOTE<= 127
OUTMIDI
END

# The chords: each label copies its key definition's voices into V1..V3.
LABEL MAJOR
V=V 1 11
V=V 2 12
V=V 3 13
END
KEYDEF C E MAJOR Major Voice2 11 4 Voice3 12 7 Voice4 13 0

LABEL MINOR
V=V 1 21
V=V 2 22
V=V 3 23
END
KEYDEF C D# MINOR Minor Voice2 21 3 Voice3 22 7 Voice4 23 0

LABEL POWER
V=V 1 31
V=V 2 32
V=V 3 33
END
KEYDEF C G POWER Power Voice2 31 7 Voice3 32 12 Voice4 33 0

LABEL SUS4
V=V 1 41
V=V 2 42
V=V 3 43
END
KEYDEF D F SUS4 Sus4 Voice2 41 5 Voice3 42 7 Voice4 43 0

LABEL SEVENTH
V=V 1 51
V=V 2 52
V=V 3 53
END
KEYDEF C A# SEVENTH Seventh Voice2 51 4 Voice3 52 7 Voice4 53 10

LABEL MAJOR7
V=V 1 61
V=V 2 62
V=V 3 63
END
KEYDEF C B MAJOR7 Major-seventh Voice2 61 4 Voice3 62 7 Voice4 63 11

LABEL MINOR7
V=V 1 71
V=V 2 72
V=V 3 73
END
KEYDEF D C MINOR7 Minor-seventh Voice2 71 3 Voice3 72 7 Voice4 73 10

LABEL DIMINISHED
V=V 1 81
V=V 2 82
V=V 3 83
END
KEYDEF C F# DIMINISHED Diminished Voice2 81 3 Voice3 82 6 Voice4 83 0

LABEL AUGMENTED
V=V 1 101
V=V 2 102
V=V 3 103
END
KEYDEF C G# AUGMENTED Augmented Voice2 101 4 Voice3 102 8 Voice4 103 0

LABEL SINGLE
V=V 1 111
V=V 2 112
V=V 3 113
END
KEYDEF C C# SINGLE Single-note Voice2 111 0 Voice3 112 0 Voice4 113 0

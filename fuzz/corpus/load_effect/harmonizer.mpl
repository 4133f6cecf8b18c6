# harmonizer.mpl - two voices in the key of what you play.
DESCRIPT Harmonizer: listens to what you play, works out the key, and adds
DESCRIPT two voices that stay in it (a third and a fifth above, by default).
DESCRIPT Lower and Upper are intervals counted in steps of the key (3 = third,
DESCRIPT 5 = fifth, 6 = sixth, 10 = tenth); Level scales the voices' velocity.
DESCRIPT Notes outside the key sound alone. D+E forgets the key heard so far.

# V1, V2: the harmony pair. CALCHARM 1 keeps V1 on the key that the notes heard
#   so far favour (the pitch class of its lowest fifth: F for C major).
#   V2 - 1 is the root of the mode that GETHARM builds; we root it on V1 itself
#   so that all seven degrees are notes of the key.
# V5, V6: interval numbers of the lower and upper voice; V7: their level.
#   Copied from the chosen preset, which keeps its own values.
# Scratch: V50 channel value, V51 pitch class of the played note, V52 its degree,
#   V53 the degree's pitch, V54 that pitch class, V55 a voice's degree,
#   V57 and V58 the voices' offsets in semitones, V59 and V60 memory indices.
# Memory: V[200 + note] and V[400 + note] keep the offsets each note sounded
#   with, so that its note-off ends the same voices even if the key moved on.

LABEL INIT
INITHARM 1
V=V 5 11
V=V 6 12
V=V 7 13
END

LABEL MAIN
OUTMIDI
V=CHAN 50
# Key pressure (channel value 17) passes through alone.
V> 50 16
END
V=NOTE 59
V+= 59 200
V=NOTE 60
V+= 60 400
V<= 50 0
GOTO RELEASE
VEL<= 0
GOTO RELEASE

# Let the note count towards the key, then root the mode on the key.
CALCHARM 1
V=V 2 1
V+= 2 1

# Pitch class of the played note (0..11) by halving steps, no loop needed.
V=NOTE 51
V>= 51 96
V-= 51 96
V>= 51 48
V-= 51 48
V>= 51 24
V-= 51 24
V>= 51 12
V-= 51 12

# Which degree of the key is it? Try degrees 1..7.
V= 52 0
LABEL FIND
V+= 52 1
V> 52 7
GOTO OUTSIDE
GETHARM 1 52 53
V=V 54 53
V> 54 11
V-= 54 12
V!=V 54 51
GOTO FIND

# Found: each voice is the degree (interval - 1) steps higher; its offset is
# the distance from the played degree's pitch to that degree's pitch.
V=V 55 52
V+=V 55 5
V-= 55 1
GETHARM 1 55 57
V-=V 57 53
V=V 55 52
V+=V 55 6
V-= 55 1
GETHARM 1 55 58
V-=V 58 53
VV=V 59 57
VV=V 60 58
VEL*=V 7
# A voice with velocity 0 would be a note-off.
VEL< 1
VEL= 1
GOTO VOICES

LABEL OUTSIDE
V= 57 0
V= 58 0
VV=V 59 57
VV=V 60 58
END

# A note-off: the voices this note sounded with.
LABEL RELEASE
V= 57 0
V= 58 0
V=VV 57 59
V=VV 58 60

LABEL VOICES
V== 57 0
END
NOTE+=V 57
NOTE<= 127
OUTMIDI
NOTE-=V 57
NOTE+=V 58
NOTE<= 127
OUTMIDI
END

# Presets: each label copies its key definition's values into V5..V7.
LABEL TRIAD
V=V 5 11
V=V 6 12
V=V 7 13
END
KEYDEF C E TRIAD Third+fifth Lower 11 3 Upper 12 5 Level 13 0.8

LABEL SIXTHS
V=V 5 21
V=V 6 22
V=V 7 23
END
KEYDEF C F SIXTHS Third+sixth Lower 21 3 Upper 22 6 Level 23 0.8

LABEL OPEN
V=V 5 31
V=V 6 32
V=V 7 33
END
KEYDEF C G OPEN Fifth+tenth Lower 31 5 Upper 32 10 Level 33 0.7

LABEL FOURTHS
V=V 5 41
V=V 6 42
V=V 7 43
END
KEYDEF C A FOURTHS Fourth+seventh Lower 41 4 Upper 42 7 Level 43 0.75

# Start listening afresh, for a new song in another key.
LABEL FORGET
INITHARM 1
END
KEYDEF D E FORGET Forget-key

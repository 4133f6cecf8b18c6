# harmonizer.mpl - two voices in the key of what you play.
DESCRIPT Harmonizer: listens to what you play, works out the key, and adds
DESCRIPT two voices that stay in it (a third and a fifth above, by default).
DESCRIPT Lower and Upper are intervals counted in steps of the key (3 = third,
DESCRIPT 5 = fifth, 6 = sixth, 10 = tenth); Level scales the voices' velocity.
DESCRIPT A voice that could leave the key is left out. D+E forgets the key.

# How the key is found. CALCHARM 1 keeps V1 on the key that the notes heard so
#   far favour (the pitch class of its lowest fifth: F for C major). Its weights
#   lean towards sharper keys as a tune goes on (a C major tune with few Fs
#   and Cs reads as G major after a while), so V1 is only a guess: the key is
#   the seven fifths, among those that hold every note heard, nearest to it.
# The heard notes, as places on the circle of fifths (F = 0, C = 1, G = 2 ...
#   B = 6, F# = 7 ...), span an arc: V80 its flattest place, V81 its length.
#   A key holds them when its seven places hold the arc. A note that would
#   stretch the arc beyond seven places starts it anew: the tune changed key.
# V8, V9: the harmony pair that GETHARM reads: V8 the key's pitch class, V9 its
#   root marker V8 + 1, so that the seven degrees are the notes of the key.
# A voice sounds only when it lies on the arc itself: every key that holds
#   the heard notes holds it too, so it is in the tune's key whichever that is.
# V5, V6: interval numbers of the lower and upper voice; V7: their level.
#   Copied from the chosen preset, which keeps its own values.
# Scratch: V50 channel value, V51 pitch class of the played note, V52 its degree,
#   V53 the degree's pitch, V54 that pitch class, V55 a voice's degree,
#   V57 and V58 the voices' offsets in semitones, V59 and V60 memory indices,
#   V61 the played note's place, V62..V70 the key's arithmetic.
# Memory: V[200 + note] and V[400 + note] keep the offsets each note sounded
#   with, so that its note-off ends the same voices even if the key moved on.

LABEL INIT
# The effect plays the note you play itself: a take keeps its answer only, so
# that each played note is in it once.
UNSAVEIN
INITHARM 1
V= 81 0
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

CALCHARM 1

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

# Its place on the circle of fifths: 7 x pitch class + 1, folded into 0..11.
V=V 61 51
V*= 61 7
V+= 61 1
V>= 61 48
V-= 61 48
V>= 61 24
V-= 61 24
V>= 61 12
V-= 61 12

# The arc of heard places takes the note in.
V> 81 0
GOTO EXTEND
LABEL RESTART
V=V 80 61
V= 81 1
GOTO CHOOSE
LABEL EXTEND
# V62: how far the place lies above the arc's start (0..11).
V=V 62 61
V-=V 62 80
V< 62 0
V+= 62 12
V<V 62 81
GOTO CHOOSE
# Longer upwards (V63) or downwards (V64), whichever is shorter.
V=V 63 62
V+= 63 1
V=V 64 81
V+= 64 12
V-=V 64 62
V<=V 63 64
GOTO UPWARDS
V> 64 7
GOTO RESTART
V=V 80 61
V=V 81 64
GOTO CHOOSE
LABEL UPWARDS
V> 63 7
GOTO RESTART
V=V 81 63

# The keys that hold the arc start at the places V66 .. V66 + V67 (the arc's
# start minus 7 - length .. the arc's start). V65: the place of CALCHARM's key.
LABEL CHOOSE
V=V 65 1
V*= 65 7
V+= 65 1
V>= 65 48
V-= 65 48
V>= 65 24
V-= 65 24
V>= 65 12
V-= 65 12
V=V 66 80
V+=V 66 81
V-= 66 7
V< 66 0
V+= 66 12
V= 67 7
V-=V 67 81
# V68: how far CALCHARM's key lies above the first candidate; within the
# candidates it is the key (V83), else the nearer end of them is.
V=V 68 65
V-=V 68 66
V< 68 0
V+= 68 12
V=V 83 65
V<=V 68 67
GOTO KEYSET
V=V 69 68
V-=V 69 67
V= 70 12
V-=V 70 68
V=V 83 80
V<V 69 70
GOTO KEYSET
V=V 83 66
LABEL KEYSET
# The key's pitch class: 5 + 7 x place, folded into 0..11; rooted on itself.
V=V 8 83
V*= 8 7
V+= 8 5
V>= 8 48
V-= 8 48
V>= 8 24
V-= 8 24
V>= 8 12
V-= 8 12
V=V 9 8
V+= 9 1

# Which degree of the key is it? Try degrees 1..7.
V= 52 0
LABEL FIND
V+= 52 1
V> 52 7
GOTO OUTSIDE
GETHARM 8 52 53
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
GETHARM 8 55 57
V-=V 57 53
V=V 55 52
V+=V 55 6
V-= 55 1
GETHARM 8 55 58
V-=V 58 53

# A voice off the arc is left out (offset 0). V62: its pitch class, V63 its
# place, V64 how far that lies above the arc's start.
V=V 62 51
V+=V 62 57
V>= 62 24
V-= 62 24
V>= 62 12
V-= 62 12
V=V 63 62
V*= 63 7
V+= 63 1
V>= 63 48
V-= 63 48
V>= 63 24
V-= 63 24
V>= 63 12
V-= 63 12
V=V 64 63
V-=V 64 80
V< 64 0
V+= 64 12
V>=V 64 81
V= 57 0
V=V 62 51
V+=V 62 58
V>= 62 24
V-= 62 24
V>= 62 12
V-= 62 12
V=V 63 62
V*= 63 7
V+= 63 1
V>= 63 48
V-= 63 48
V>= 63 24
V-= 63 24
V>= 63 12
V-= 63 12
V=V 64 63
V-=V 64 80
V< 64 0
V+= 64 12
V>=V 64 81
V= 58 0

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
GOTO UPPER
NOTE+=V 57
NOTE<= 127
OUTMIDI
NOTE-=V 57
LABEL UPPER
V== 58 0
END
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
V= 81 0
END
KEYDEF D E FORGET Forget-key

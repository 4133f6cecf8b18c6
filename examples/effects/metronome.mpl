# metronome.mpl - a click on every beat, louder on the first beat of the bar.
DESCRIPT Metronome: a wood block on channel 10 at every beat of the tempo
DESCRIPT clock, the high one on the first beat of each bar. What you play
DESCRIPT passes through unchanged. The beat counter shows the beat of the bar.
DESCRIPT Bar is beats per bar; Accent and Beat are the clicks' velocities.

# V1 beats per bar, V2 accent velocity, V3 beat velocity: copied from the
#   chosen meter, which keeps its own values.
# The BEAT register counts the beats: the tempo clock moves it on before each
# BEATS run, and we set it back to 0 at the end of a bar.
# Scratch: V50 the beat of the bar.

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
END

LABEL BEATS
# General MIDI drums: channel 10, 76 high and 77 low wood block.
CHAN= 10
NOTE= 77
VEL=V 3
V=BEAT 50
V> 50 1
GOTO CLICK
NOTE= 76
VEL=V 2
LABEL CLICK
V>=V 50 1
BEAT= 0
# A velocity of 0 mutes the click.
VEL<= 0
END
OUTMIDI
TIME+= 60
VEL= 0
OUTMIDI
END

# Meters: each label copies its key definition's values into V1..V3.
LABEL FOUR
V=V 1 11
V=V 2 12
V=V 3 13
END
KEYDEF C D FOUR 4/4 Bar 11 4 Accent 12 110 Beat 13 70

LABEL THREE
V=V 1 21
V=V 2 22
V=V 3 23
END
KEYDEF C E THREE 3/4 Bar 21 3 Accent 22 110 Beat 23 70

LABEL SIX
V=V 1 31
V=V 2 32
V=V 3 33
END
KEYDEF C F SIX 6/8 Bar 31 6 Accent 32 110 Beat 33 60

LABEL FIVE
V=V 1 41
V=V 2 42
V=V 3 43
END
KEYDEF C G FIVE 5/4 Bar 41 5 Accent 42 110 Beat 43 70

LABEL QUIET
V=V 1 51
V=V 2 52
V=V 3 53
END
KEYDEF C A QUIET Accents-only Bar 51 4 Accent 52 100 Beat 53 0

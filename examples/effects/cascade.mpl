# cascade.mpl - GOSUB ranges at work: each GOSUB of MAIN runs its label over
# a different part of the event table, so every note grows into a cascade.
DESCRIPT Cascade: every note you play grows into a little cascade.
DESCRIPT It sounds with an interval above it, both come back later and
DESCRIPT softer, and all of these are doubled an octave higher.
DESCRIPT Choose a setting with two notes on the command channel.

# How the ranges go, for one played note:
#   OUTMIDI         stores the note in slot 1; the range starts there.
#   GOSUB INTERVAL  runs once, on slot 1 (the first output): slot 2.
#   GOSUB ECHO      runs on slots 1 and 2 (every output so far): slots 3, 4.
#   GOSUB OCTAVE    runs on slots 1 to 4: slots 5 to 8.
# A note-off goes the same way, so it ends exactly the notes its note-on
# started (as long as the setting is not changed while the note is held).
#
# Working settings: V1 interval in semitones, V2 echo delay in ticks, V3 echo
# level (share of the velocity), V4 octave (12, or 0 for none). Each preset
# keeps its own four values (V11.., V21.., V31..) so the display shows them.

LABEL INIT
# The effect plays the note you play itself: a take keeps its answer only, so
# that each played note is in it once.
UNSAVEIN
V=V 1 11
V=V 2 12
V=V 3 13
V=V 4 14
END

LABEL MAIN
OUTMIDI
GOSUB INTERVAL
GOSUB ECHO
V== 4 0
END
GOSUB OCTAVE
END

LABEL INTERVAL
NOTE+=V 1
NOTE<= 127
OUTMIDI
END

LABEL ECHO
TIME+=V 2
VEL*=V 3
OUTMIDI
END

LABEL OCTAVE
NOTE+=V 4
NOTE<= 127
OUTMIDI
END

# Presets: each label copies its key definition's values into V1..V4.
LABEL FIFTHS
V=V 1 11
V=V 2 12
V=V 3 13
V=V 4 14
END
KEYDEF C G FIFTHS Fifths Interval 11 7 Delay 12 240 Level 13 0.6 Octave 14 12

LABEL THIRDS
V=V 1 21
V=V 2 22
V=V 3 23
V=V 4 24
END
KEYDEF C E THIRDS Thirds Interval 21 4 Delay 22 120 Level 23 0.7 Octave 24 12

LABEL FOURTHS
V=V 1 31
V=V 2 32
V=V 3 33
V=V 4 34
END
KEYDEF C F FOURTHS Fourths Interval 31 5 Delay 32 480 Level 33 0.5 Octave 34 0

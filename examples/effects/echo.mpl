# echo.mpl - every note comes back a few times, softer each time.
DESCRIPT Echo: every note you play comes back after a delay, softer each time.
DESCRIPT Delay is in ticks (480 = one quarter note), Feedback is the share
DESCRIPT of velocity that each repeat keeps, Repeats the most echoes heard.
DESCRIPT Choose a setting with two notes on the command channel.

# Working settings, copied from the chosen preset by its label:
#   V1 delay in ticks, V2 feedback (0..1), V3 number of repeats.
# Each preset keeps its own three values, so the display shows every setting.
# Scratch: V90 channel value of the event, V91 repeat counter, V92 velocity of
#   the next repeat, V93 index of this note's memory, V94 repeats to release.
# Memory: V[100 + note] is how many repeats of that note sounded, so that its
#   note-off ends exactly those and leaves no stray note-offs behind.

LABEL INIT
# The effect plays the note you play itself: a take keeps its answer only, so
# that each played note is in it once.
UNSAVEIN
V=V 1 11
V=V 2 12
V=V 3 13
END

LABEL MAIN
# The played note sounds (or ends) at once, whatever it is.
OUTMIDI
V=CHAN 90
# Key pressure (channel value 17) passes through without repeats.
V> 90 16
END
V=NOTE 93
V+= 93 100
V= 91 0
# Note Off (channel values -15..0) and Note On with velocity 0 end repeats.
V<= 90 0
GOTO RELEASE
VEL<= 0
GOTO RELEASE
V=VEL 92

# One repeat per turn, each one delay later and feedback times softer.
LABEL STRIKE
V+= 91 1
V>V 91 3
GOTO STRUCK
TIME+=V 1
V*=V 92 2
VEL=V 92
# Velocity 0 would be a note-off: a repeat that has died away ends the echo.
VEL<= 0
GOTO STRUCK
VEL> 127
VEL= 127
OUTMIDI
GOTO STRIKE

LABEL STRUCK
# Remember how many repeats sounded (the counter went one past them).
V-= 91 1
VV=V 93 91
END

# A note-off: end each repeat that sounded, at the same delays.
LABEL RELEASE
V= 94 0
V=VV 94 93
LABEL RELEASE_NEXT
V+= 91 1
V>V 91 94
END
TIME+=V 1
OUTMIDI
GOTO RELEASE_NEXT

# Presets: each label copies its key definition's values into V1..V3.
LABEL EIGHTHS
V=V 1 11
V=V 2 12
V=V 3 13
END
KEYDEF C D EIGHTHS Eighths Delay 11 240 Feedback 12 0.6 Repeats 13 4

LABEL DOTTED
V=V 1 21
V=V 2 22
V=V 3 23
END
KEYDEF C E DOTTED Dotted-eighths Delay 21 360 Feedback 22 0.7 Repeats 23 6

LABEL SLAPBACK
V=V 1 31
V=V 2 32
V=V 3 33
END
KEYDEF C F SLAPBACK Slapback Delay 31 90 Feedback 32 0.5 Repeats 33 1

LABEL QUARTERS
V=V 1 41
V=V 2 42
V=V 3 43
END
KEYDEF C G QUARTERS Quarters Delay 41 480 Feedback 42 0.75 Repeats 43 8

LABEL CASCADE
V=V 1 51
V=V 2 52
V=V 3 53
END
KEYDEF C A CASCADE Cascade Delay 51 120 Feedback 52 0.85 Repeats 53 12

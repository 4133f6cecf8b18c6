# mapper.mpl - reshape how hard you play, and remap or turn a controller.
DESCRIPT Mapper: a velocity curve for the notes you play, and one controller
DESCRIPT scaled, inverted or moved to another controller number.
DESCRIPT C+D..C+A choose the curve: Curve 0 straight, 1 hard, 2 soft, between
DESCRIPT velocities Min and Max. D+E..D+A choose the controller mapping: CC-in
DESCRIPT goes out as CC-out, times Scale, turned upside down when Invert is 1.
DESCRIPT Everything else passes through unchanged, at its own time: tempo changes too.

# V1 curve, V2 lowest and V3 highest velocity; V4 controller taken (-1: none),
#   V5 controller sent, V6 scale, V7 invert (0 or 1). Copied from the chosen
#   preset, which keeps its own values.
# V130: the absolute time of the last event, in ticks. MAIN gets a note's
#   absolute time in TIME, MAPPER only the delta since the event before (live
#   and offline alike), so MAPPER adds its delta to V130 and sends its output
#   at that time; INIT sets it to 0, as every take and offline run starts at 0.
# Scratch: V120 channel value, V121 value being shaped, V122 a second factor.

LABEL INIT
# The effect plays the note you play itself: a take keeps its answer only, so
# that each played note is in it once.
UNSAVEIN
V= 130 0
V=V 1 11
V=V 2 12
V=V 3 13
V=V 4 61
V=V 5 62
V=V 6 63
V=V 7 64
END

LABEL MAIN
V=TIME 130
V=CHAN 120
# Only a Note On that sounds (channel values 1..16, velocity above 0) is shaped.
V<= 120 0
GOTO PASS
V> 120 16
GOTO PASS
VEL<= 0
GOTO PASS
V=VEL 121
V== 1 1
GOTO HARD
V== 1 2
GOTO SOFT
GOTO RANGE
LABEL HARD
# v * v / 127: soft playing gets softer, loud playing stays loud.
V*=V 121 121
V/= 121 127
GOTO RANGE
LABEL SOFT
# v * (254 - v) / 127: the mirror image, soft playing comes up.
V= 122 254
V-=V 122 121
V*=V 121 122
V/= 121 127
LABEL RANGE
# Min + curve / 127 * (Max - Min)
V=V 122 3
V-=V 122 2
V*=V 121 122
V/= 121 127
V+=V 121 2
VEL=V 121
VEL< 1
VEL= 1
VEL> 127
VEL= 127
LABEL PASS
OUTMIDI
END

# Everything but notes comes here, with the delta since the event before in TIME.
LABEL MAPPER
V+=TIME 130
TIME=V 130
V=CHAN 120
# A tempo change (status 0, channel value -143) goes out as STATUS 256, the
# status the output queue takes for a tempo.
V== 120 -143
STATUS= 256
# Control Change, status 0xB0..0xBF, has the channel values 33..48.
V< 120 33
GOTO THROUGH
V> 120 48
GOTO THROUGH
V!=NOTE 4
GOTO THROUGH
V=VEL 121
V*=V 121 6
V== 7 0
GOTO SEND
V= 122 127
V-=V 122 121
V=V 121 122
LABEL SEND
NOTE=V 5
VEL=V 121
VEL< 0
VEL= 0
VEL> 127
VEL= 127
LABEL THROUGH
OUTMIDI
END

# Velocity curves: each label copies its key definition's values into V1..V3.
LABEL LINEAR
V=V 1 11
V=V 2 12
V=V 3 13
END
KEYDEF C D LINEAR Straight Curve 11 0 Min 12 1 Max 13 127

LABEL HARDER
V=V 1 21
V=V 2 22
V=V 3 23
END
KEYDEF C E HARDER Hard Curve 21 1 Min 22 1 Max 23 127

LABEL SOFTER
V=V 1 31
V=V 2 32
V=V 3 33
END
KEYDEF C F SOFTER Soft Curve 31 2 Min 32 1 Max 33 127

LABEL GENTLE
V=V 1 41
V=V 2 42
V=V 3 43
END
KEYDEF C G GENTLE Gentle Curve 41 2 Min 42 40 Max 43 110

LABEL FIXED
V=V 1 51
V=V 2 52
V=V 3 53
END
KEYDEF C A FIXED Fixed-100 Curve 51 0 Min 52 100 Max 53 100

# Controller mappings: each label copies its values into V4..V7.
LABEL NOCC
V=V 4 61
V=V 5 62
V=V 6 63
V=V 7 64
END
KEYDEF D E NOCC Controllers-thru CC-in 61 -1 CC-out 62 0 Scale 63 1 Invert 64 0

LABEL WHEELINVERT
V=V 4 71
V=V 5 72
V=V 6 73
V=V 7 74
END
KEYDEF D F WHEELINVERT Wheel-inverted CC-in 71 1 CC-out 72 1 Scale 73 1 Invert 74 1

LABEL WHEELCUTOFF
V=V 4 81
V=V 5 82
V=V 6 83
V=V 7 84
END
KEYDEF D G WHEELCUTOFF Wheel-to-cutoff CC-in 81 1 CC-out 82 74 Scale 83 1 Invert 84 0

LABEL HALFVOLUME
V=V 4 91
V=V 5 92
V=V 6 93
V=V 7 94
END
KEYDEF D A HALFVOLUME Half-volume CC-in 91 7 CC-out 92 7 Scale 93 0.5 Invert 94 0

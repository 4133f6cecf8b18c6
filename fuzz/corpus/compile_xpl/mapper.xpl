# mapper.xpl - reshape how hard you play, and remap or turn a controller.
description
  Mapper: a velocity curve for the notes you play, and one controller
  scaled, inverted or moved to another controller number.
  C+D..C+A choose the curve: Curve 0 straight, 1 hard, 2 soft, between
  velocities Min and Max. D+E..D+A choose the controller mapping: CCin
  goes out as CCout, times Scale, turned upside down when Invert is 1.
  Everything else passes through unchanged, at its own time: tempo changes too.
end

setting Curve, Min, Max, CCin, CCout, Scale, Invert
# The absolute time of the last event: a note has it in time, every other
# event only the ticks since the one before, so those add it up here.
var now = 0
var shaped

on note
  now = time
  # Only a Note On that sounds (channel 1..16, velocity above 0) is shaped.
  if channel <= 0 or channel > 16 or velocity <= 0
    play
    stop
  end
  shaped = velocity
  if curve == 1
    shaped = shaped * shaped / 127           # soft playing gets softer
  elif curve == 2
    shaped = shaped * (254 - shaped) / 127   # the mirror image
  end
  shaped = shaped * (max - min) / 127 + min
  velocity = shaped
  if velocity < 1 then velocity = 1
  if velocity > 127 then velocity = 127
  play
end

on other
  now += time
  time = now
  # A tempo change (status 0) goes out as status 256, a tempo for the output.
  if channel == -143 then status = 256
  # Control Change, status 0xB0..0xBF, has the channel values 33..48.
  if channel >= 33 and channel <= 48 and note == ccin
    shaped = velocity * scale
    if invert != 0 then shaped = 127 - shaped
    note = ccout
    velocity = shaped
    if velocity < 0 then velocity = 0
    if velocity > 127 then velocity = 127
  end
  play
end

preset C D "Straight"  curve = 0, min = 1, max = 127
preset C E "Hard"      curve = 1, min = 1, max = 127
preset C F "Soft"      curve = 2, min = 1, max = 127
preset C G "Gentle"    curve = 2, min = 40, max = 110
preset C A "Fixed-100" curve = 0, min = 100, max = 100
preset D E "Controllers-thru" ccin = -1, ccout = 0, scale = 1, invert = 0
preset D F "Wheel-inverted"   ccin = 1, ccout = 1, scale = 1, invert = 1
preset D G "Wheel-to-cutoff"  ccin = 1, ccout = 74, scale = 1, invert = 0
preset D A "Half-volume"      ccin = 7, ccout = 7, scale = 0.5, invert = 0

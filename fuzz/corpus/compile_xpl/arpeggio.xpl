# arpeggio.xpl - hold a chord and the notes play one after another, in time.
description
  Arpeggio: hold some keys and their notes play one at a time on the
  beat of the tempo clock, going round for as long as you hold them.
  Steps is notes per beat (4 = sixteenths), Gate how much of a step
  each note lasts, Direction 1 for up and -1 for down.
  Each note keeps the velocity you held it with.
end

setting Steps, Gate, Direction
var playing = 1       # the channel of the last note played: the arpeggio's
var pressed, last, searched, found, step, length, left
array held[128]       # the velocity each key is held with, 0 when released

# The played notes only tell which keys are held; the arpeggio plays them.
on note
  if channel > 16 then stop
  pressed = velocity
  if channel <= 0 then pressed = 0       # a Note Off releases, as velocity 0 does
  held[note] = pressed
  if channel > 0 then playing = channel
end

# Once per beat: time is the beat's time, and each play goes straight out,
# so the beat's steps are sent ahead with their own times.
on beat
  step = 480 / steps
  length = step * gate
  left = steps
  channel = playing
  while left > 0
    left -= 1
    searched = 0        # search on from the last note, round the keyboard
    found = 0
    while found <= 0
      searched += 1
      if searched > 128 then stop
      last += direction
      if last > 127 then last = 0
      if last < 0 then last = 127
      found = held[last]
    end
    note = last
    velocity = found
    play
    play velocity = 0, at time + length
    time += step
  end
end

preset C D "Up-sixteenths" steps = 4, gate = 0.5, direction = 1
preset C E "Down-eighths"  steps = 2, gate = 0.8, direction = -1
preset C F "Up-triplets"   steps = 3, gate = 0.6, direction = 1
preset C G "Staccato-down" steps = 4, gate = 0.2, direction = -1
preset C A "Quarters"      steps = 1, gate = 0.9, direction = 1

# cascade.xpl - for each event at work: each block runs over a different part
# of the events played so far, so every note grows into a cascade.
description
  Cascade: every note you play grows into a little cascade.
  It sounds with an interval above it, both come back later and
  softer, and all of these are doubled an octave higher.
  Choose a setting with two notes on the command channel.
end

setting Interval, Delay, Level, Octave

# A note-off goes the same way, so it ends exactly the notes its note-on
# started (as long as the setting is not changed while the note is held).
on note
  play                  # the note itself
  for each event        # runs on the note: the interval above it
    note += interval
    if note <= 127 then play
  end
  for each event        # runs on both: their echoes
    time += delay
    velocity *= level
    play
  end
  if octave == 0 then stop
  for each event        # runs on all four: an octave higher
    note += octave
    if note <= 127 then play
  end
end

preset C G "Fifths"  interval = 7, delay = 240, level = 0.6, octave = 12
preset C E "Thirds"  interval = 4, delay = 120, level = 0.7, octave = 12
preset C F "Fourths" interval = 5, delay = 480, level = 0.5, octave = 0

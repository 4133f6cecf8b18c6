# metronome.xpl - a click on every beat, louder on the first beat of the bar.
description
  Metronome: a wood block on channel 10 at every beat of the tempo
  clock, the high one on the first beat of each bar. What you play
  passes through unchanged. The beat counter shows the beat of the bar.
  Bar is beats per bar; Accent and Click are the clicks' velocities.
end

setting Bar, Accent, Click
var inbar

on note
  play
end

# The clock moves the beat counter on before each beat; it goes back to 0 at
# the end of a bar.
on beat
  channel = 10        # General MIDI drums: 76 high and 77 low wood block
  note = 77
  velocity = click
  inbar = beat
  if inbar <= 1
    note = 76
    velocity = accent
  end
  if inbar >= bar then beat = 0
  if velocity <= 0 then stop          # a velocity of 0 mutes the click
  play
  play velocity = 0, at time + 60
end

preset C D "4/4"          bar = 4, accent = 110, click = 70
preset C E "3/4"          bar = 3, accent = 110, click = 70
preset C F "6/8"          bar = 6, accent = 110, click = 60
preset C G "5/4"          bar = 5, accent = 110, click = 70
preset C A "Accents-only" bar = 4, accent = 100, click = 0

# echo.xpl - every note comes back a few times, softer each time.
description
  Echo: every note you play comes back after a delay, softer each time.
  Delay is in ticks (480 = one quarter note), Feedback is the share
  of velocity that each repeat keeps, Repeats the most echoes heard.
  Choose a setting with two notes on the command channel.
end

setting Delay, Feedback, Repeats
var repeat, level
array sounded[128]   # how many repeats of each note sounded, for its note-off

on note
  play                             # the played note sounds (or ends) at once
  if channel > 16 then stop        # key pressure passes through alone
  if channel <= 0 or velocity <= 0
    # a note-off ends each repeat that sounded, at the same delays
    repeat = sounded[note]
    while repeat > 0
      time += delay
      play
      repeat -= 1
    end
    stop
  end
  repeat = 0
  level = velocity
  while repeat < repeats
    time += delay
    level *= feedback
    velocity = level
    if velocity <= 0 then break    # velocity 0 would be a note-off
    if velocity > 127 then velocity = 127
    play
    repeat += 1
  end
  sounded[note] = repeat
end

preset C D "Eighths"        delay = 240, feedback = 0.6,  repeats = 4
preset C E "Dotted-eighths" delay = 360, feedback = 0.7,  repeats = 6
preset C F "Slapback"       delay = 90,  feedback = 0.5,  repeats = 1
preset C G "Quarters"       delay = 480, feedback = 0.75, repeats = 8
preset C A "Cascade"        delay = 120, feedback = 0.85, repeats = 12

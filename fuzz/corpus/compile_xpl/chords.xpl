# chords.xpl - one key, one chord: pick the chord with two command notes.
description
  Chords: every note you play becomes a whole chord built on it.
  Choose the chord with two notes on the command channel: C+E major,
  C+D# minor, C+G power chord, D+F sus4, C+A# seventh, C+B major
  seventh, D+C minor seventh, C+F# diminished, C+G# augmented,
  C+C# the single note. Voices are semitones above the note (0 = none).
end

setting Voice2, Voice3, Voice4
var played, a, b, c
# The voices each note sounded with, so that its note-off ends exactly that
# chord even when another chord was chosen while the note was held.
array mem2[128], mem3[128], mem4[128]

on note
  play
  if channel > 16 then stop          # key pressure passes through alone
  played = note
  if channel <= 0 or velocity <= 0
    a = mem2[note]
    b = mem3[note]
    c = mem4[note]
  else
    a = voice2
    b = voice3
    c = voice4
    mem2[note] = a
    mem3[note] = b
    mem4[note] = c
  end
  # Each voice that is set and still a MIDI note sounds (or ends).
  note = played + a
  if a != 0 and note <= 127 then play
  note = played + b
  if b != 0 and note <= 127 then play
  note = played + c
  if c != 0 and note <= 127 then play
end

preset C E  "Major"         voice2 = 4, voice3 = 7, voice4 = 0
preset C D# "Minor"         voice2 = 3, voice3 = 7, voice4 = 0
preset C G  "Power"         voice2 = 7, voice3 = 12, voice4 = 0
preset D F  "Sus4"          voice2 = 5, voice3 = 7, voice4 = 0
preset C A# "Seventh"       voice2 = 4, voice3 = 7, voice4 = 10
preset C B  "Major-seventh" voice2 = 4, voice3 = 7, voice4 = 11
preset D C  "Minor-seventh" voice2 = 3, voice3 = 7, voice4 = 10
preset C F# "Diminished"    voice2 = 3, voice3 = 6, voice4 = 0
preset C G# "Augmented"     voice2 = 4, voice3 = 8, voice4 = 0
preset C C# "Single-note"   voice2 = 0, voice3 = 0, voice4 = 0

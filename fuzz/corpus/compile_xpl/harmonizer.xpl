# harmonizer.xpl - two voices in the key of what you play.
description
  Harmonizer: listens to what you play, works out the key, and adds
  two voices that stay in it (a third and a fifth above, by default).
  Lower and Upper are intervals counted in steps of the key (3 = third,
  5 = fifth, 6 = sixth, 10 = tenth); Level scales the voices' velocity.
  A voice that could leave the key is left out. D+E forgets the key.
end

# calcharm keeps guess.key on the key the notes heard so far favour (the pitch
# class of its lowest fifth: F for C major). Its weights lean towards sharper
# keys as a tune goes on, so it is only a guess: the key is the seven fifths,
# among those that hold every note heard, nearest to it.
# The heard notes, as places on the circle of fifths (F = 0, C = 1, G = 2 ...),
# span an arc from arcstart, arclength places long. A note that would stretch
# it beyond seven places starts it anew: the tune changed key.
# A voice sounds only when it lies on the arc itself: every key that holds the
# heard notes holds it too, so it is in the tune's key whichever that is.
setting Lower, Upper, Level
harmony guess, scale
var arcstart, arclength, pc, place, above, up, down
var calcplace, first, spread, fromfirst, chosen
var degree, pitch, folded, offset1, offset2, vplace
array lowmem[128], upmem[128]   # the offsets each note sounded with

on init
  initharm(guess)
  arclength = 0
end

on note
  play
  if channel > 16 then stop                # key pressure passes through alone
  if channel <= 0 or velocity <= 0
    offset1 = lowmem[note]                 # a note-off: the voices it sounded with
    offset2 = upmem[note]
  else
    calcharm(guess)
    pc = note mod 12
    place = (pc * 7 + 1) mod 12
    # The arc of heard places takes the note in.
    if arclength > 0
      above = (place - arcstart) mod 12
      if above >= arclength                # outside: stretch it the shorter way
        up = above + 1
        down = arclength + 12 - above
        if up <= down and up <= 7
          arclength = up
        elif up > down and down <= 7
          arcstart = place
          arclength = down
        else
          arclength = 0
        end
      end
    end
    if arclength <= 0
      arcstart = place
      arclength = 1
    end
    # The keys that hold the arc start at the places first .. first + spread;
    # within them CALCHARM's key is the key, else the nearer end of them is.
    calcplace = (guess.key * 7 + 1) mod 12
    first = (arcstart + arclength - 7) mod 12
    spread = 7 - arclength
    fromfirst = (calcplace - first) mod 12
    if fromfirst <= spread
      chosen = calcplace
    elif fromfirst - spread < 12 - fromfirst
      chosen = arcstart
    else
      chosen = first
    end
    scale.key = (chosen * 7 + 5) mod 12    # rooted on itself: the key's own notes
    scale.root = scale.key + 1
    # Which degree of the key is the played note?
    degree = 0
    while degree < 8
      degree += 1
      if degree > 7 then break
      pitch = getharm(scale, degree)
      folded = pitch
      if folded > 11 then folded -= 12
      if folded == pc then break
    end
    if degree > 7                          # not in the key: no voices
      lowmem[note] = 0
      upmem[note] = 0
      stop
    end
    # Each voice is the degree (interval - 1) steps higher; a voice off the
    # arc is left out.
    offset1 = getharm(scale, degree + lower - 1) - pitch
    offset2 = getharm(scale, degree + upper - 1) - pitch
    vplace = ((pc + offset1) mod 12 * 7 + 1) mod 12
    if (vplace - arcstart) mod 12 >= arclength then offset1 = 0
    vplace = ((pc + offset2) mod 12 * 7 + 1) mod 12
    if (vplace - arcstart) mod 12 >= arclength then offset2 = 0
    lowmem[note] = offset1
    upmem[note] = offset2
    velocity *= level
    if velocity < 1 then velocity = 1      # velocity 0 would be a note-off
  end
  if offset1 != 0
    note += offset1
    if note <= 127 then play
    note -= offset1
  end
  if offset2 != 0
    note += offset2
    if note <= 127 then play
  end
end

preset C E "Third+fifth"    lower = 3, upper = 5, level = 0.8
preset C F "Third+sixth"    lower = 3, upper = 6, level = 0.8
preset C G "Fifth+tenth"    lower = 5, upper = 10, level = 0.7
preset C A "Fourth+seventh" lower = 4, upper = 7, level = 0.75
preset D E "Forget-key" do                 # listen afresh, for a song in another key
  initharm(guess)
  arclength = 0
end

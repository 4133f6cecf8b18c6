var a
on note
  a = (1 + 2) * note mod 12
  if a > 3 and not (a == 5) then play
end

on note
  x = 
end
end

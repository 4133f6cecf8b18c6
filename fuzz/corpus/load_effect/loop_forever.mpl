# a loop that the run bound ends
LABEL MAIN
LABEL L
V+= 1 1
GOTO L

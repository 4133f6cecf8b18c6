" Quavette's extended effect sources
autocmd BufRead,BufNewFile *.xpl setfiletype xpl

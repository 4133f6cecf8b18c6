" Vim syntax file
" Language: Quavette's extended effect language (*.xpl)
if exists('b:current_syntax')
  finish
endif
syntax case ignore

syntax keyword xplKeyword on end if then elif else while do for each event break
syntax keyword xplKeyword proc call stop return play at and or not mod
syntax keyword xplKeyword preset save input rescreen
syntax keyword xplDeclaration var array const setting harmony
syntax keyword xplRegister time channel chan status note velocity vel data data1 data2 data3 beat
syntax keyword xplBuiltin getharm calcharm oldharm initharm
syntax match xplNumber '\<\(0x\x\+\|\d\+\(\.\d*\)\=\(e[+-]\=\d\+\)\=\)\>'
syntax match xplNumber '\.\d\+\>'
syntax match xplNote '\<preset\s\+\zs[a-g]#\=\s\+[a-g]#\=' contains=NONE
syntax region xplString start='"' end='"' oneline
syntax match xplComment '#.*$' contains=xplTodo
syntax keyword xplTodo TODO FIXME XXX contained
syntax region xplDescription matchgroup=xplKeyword start='^\s*description\s*$' end='^\s*end\s*$'

highlight default link xplKeyword Keyword
highlight default link xplDeclaration Type
highlight default link xplRegister Identifier
highlight default link xplBuiltin Function
highlight default link xplNumber Number
highlight default link xplNote Constant
highlight default link xplString String
highlight default link xplComment Comment
highlight default link xplTodo Todo
highlight default link xplDescription String

let b:current_syntax = 'xpl'

" Zelk programs
autocmd BufRead,BufNewFile *.zl setfiletype zl

" Vim syntax file
" Language:  Zelk (.zl programs)
" Install:   see docs/editors.md
"
" The zlLibrary and zlMachine lists hold the source names of the instruction table
" (common/instructions.h): callable library names and reserved machine words. A test
" (tests/docs) fails when they drift from the table.

if exists("b:current_syntax")
  finish
endif

syn case match

syn keyword zlStatement if else while do for switch case default break continue return asm
syn keyword zlStructure class extends library import
syn keyword zlStorage final volatile
syn keyword zlType int
syn keyword zlReserved boolean byte char double float long short implements interface package
syn keyword zlReserved throws void catch finally throw try super this abstract native private
syn keyword zlReserved protected public static synchronized transient
syn keyword zlSpecial INIT RUN EVENT
syn keyword zlRegister RQ RL RX RY RZ RH RP RB
" R1 .. R6 belong to the compiled code; a program cannot use them.
syn keyword zlReserved R1 R2 R3 R4 R5 R6

syn keyword zlLibrary Pause Throw INC DEC not sqrt sin cos atan Random ClearRegisters
syn keyword zlLibrary PushRegisters PopRegisters CALLTB GetCommon SetCommon new delete
syn keyword zlLibrary Wait Stop Send Receive SendTo child GraphMode TextMode
syn keyword zlLibrary BackgroundColor Zoom Wire Emit Parallel InKey RawKey Mouse Number
syn keyword zlLibrary Char Stringm String Note Midi Forward Back Left Right Up Down
syn keyword zlLibrary RotHead RotPitch RotBank Move0 Move Scale SetGravity GetGravity
syn keyword zlLibrary SetAcceleration GetAcceleration SetVelocity GetVelocity SetWVelocity
syn keyword zlLibrary GetWVelocity NewObject DefPoint DefPlane DeleteObject See Point
syn keyword zlLibrary Specular Ambient CountVertex Plane Transpose VertexRelative
syn keyword zlLibrary VertexAbsolute SetOffset ClearOffset GetPosition SetPosition Where
syn keyword zlLibrary Distance Priority Relative0 Look Relative FindVertex SetVertex
syn keyword zlLibrary GetVertex SetPlane GetPlane SetScale GetScale gNumber gChar gStringm
syn keyword zlLibrary gString gColor gClear gCursor gPosition gLine gLineClear SystemTime
syn keyword zlLibrary SystemCount SystemProcess CommonData Write Read Light NumColors
syn keyword zlLibrary NumShading VertexCount PolygonCount SetColor ResetColor Version

syn keyword zlMachine ADD SUB MUL DIV SHL SHR AND OR CMP NEG BRA BEQ BNE BGR BGE BLS BLE
syn keyword zlMachine BMI BPL LOOP CALL RETURN PUSH POP CLEARG PUSHG POPG ENTER LEAVE LOAD
syn keyword zlMachine LOADM XLOAD LOADBP STORE XSTORE STORBP EYEORG READPL

syn match zlNumber "\<\d\+\>"
syn match zlNumber "\<0[xX]\x\+\>"
" A character literal is its first character; there are no escapes.
syn match zlCharacter "'[^']*'"
syn region zlString start=+"+ end=+"+
syn keyword zlTodo contained TODO FIXME XXX
syn match zlComment "//.*$" contains=zlTodo
syn region zlComment start="/\*" end="\*/" contains=zlTodo

hi def link zlStatement Statement
hi def link zlStructure Structure
hi def link zlStorage StorageClass
hi def link zlType Type
hi def link zlReserved Error
hi def link zlSpecial Special
hi def link zlRegister Identifier
hi def link zlLibrary Function
hi def link zlMachine PreProc
hi def link zlNumber Number
hi def link zlCharacter Character
hi def link zlString String
hi def link zlTodo Todo
hi def link zlComment Comment

let b:current_syntax = "zl"

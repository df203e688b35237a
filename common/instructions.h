// The one instruction table of the virtual machine, shared by the compiler, the assembler,
// the listing and the interpreter.
//
// Instruction word (bit 0 least significant):
//
//   31    28 27    24 23    20 19    16 15                             0
//  +--------+--------+--------+--------+--------------------------------+
//  | group  |  type  |   Rb   |   Ra   |             imm16              |
//  +--------+--------+--------+--------+--------------------------------+
//                    |<---------------------- addr24 ------------------>|
//
//  opcode = group * 16 + type (the top byte). imm8 = low byte of imm16 as a signed byte.
//  Registers: 0 none/hidden, 1 RQ, 2 RL, 3 RX, 4 RY, 5 RZ, 6 RH, 7 RP, 8 RB, 9..14 R1..R6,
//  15 = data-memory operand (Rb field of CALC/LOAD/STORE).
//
//  Operand values:  B   = next word (Rb = 0) | data[imm16] (Rb = 15) | reg[Rb]
//                   V   = reg[Ra] if Ra != 0 else imm16        V16 = low 16 bits of the same
//                   S   = reg[Rb] if Rb != 0 else imm16        M   = reg[Rb] if Rb != 0 else next word
//                   T   = reg[Ra] if Ra or Rb != 0 else imm16
//
// Each row: X(Name, opcode, "MNEMONIC", "SourceName", OperandForm, "call kinds", "arguments",
//              result, flag0)
//   OperandForm tells the assembler how operand text becomes fields (docs/assembly.md).
//   call kinds: the library call pattern of the compiler, one letter per argument
//   (E expression, S string literal, C constant); "-" marks a row that cannot be called
//   from source. arguments: the names of the call's arguments as docs/library.md writes them
//   (a text argument in quotes; "first, c1, ..., c14" for the calls that take a list).
//   result: the call writes a value into its first register operand.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zelk {

// How the operand text of an instruction line maps onto the word fields.
enum class OperandForm : uint8_t {
  None,        // no operand
  Reg,         // Ra (a register)
  OptReg,      // Ra or nothing (library calls that read Ra but take no argument)
  Value,       // V / V16 / T: register -> Ra, number -> imm16
  Imm,         // number -> imm16
  Calc,        // Ra, B: register -> Rb | number -> extra word | n# -> Rb = 15, imm16 = n
  LoadMem,     // n# value: imm16 = n, extra word = value (LOADM)
  Store,       // Ra, n#: Rb = 15, imm16 = n
  Frame,       // Ra, k#: imm8 = k (LOADBP, STORBP)
  Enter,       // n: imm8 = n
  RegReg,      // Ra, Rb
  RegS,        // Ra, S: register -> Rb | number -> imm16
  Branch,      // label -> addr24
  Message,     // V, M: V as Value, M: register -> Rb | number -> extra word
  Motion,      // T, amount: two registers -> Ra, Rb | two numbers -> imm16, extra word
  NewProcess,  // label, stack size -> addr24, extra word
  Child,       // label, stack size, vertex capacity, polygon capacity -> addr24, 3 extra words
  Text,        // "text" -> packed inline text, imm16 = word count
  Note,        // a b c -> imm16 = a, extra word = b + 256 * c
  Words2,      // two numbers -> two extra words
  Words3,      // three numbers -> three extra words
  RegList,     // Ra, n numbers -> imm16 = n, n extra words
  RegConst,    // Ra [number]: the number (if any) -> imm16
};

#define ZELK_INSTRUCTIONS(X)                                                                              \
  /* group 0: general */                                                                                  \
  X(NOOP, 0x00, "NOOP", "Pause", Value, "E", "ms", false, false)                                          \
  X(THROW, 0x01, "THROW", "Throw", None, "", "", false, false)                                            \
  X(INC, 0x08, "INC", "INC", Reg, "E", "e", false, false)                                                 \
  X(DEC, 0x09, "DEC", "DEC", Reg, "E", "e", false, false)                                                 \
  /* group 1: calculation, Ra = Ra op B, flags set */                                                     \
  X(ADD, 0x10, "ADD", "ADD", Calc, "-", "", false, false)                                                 \
  X(SUB, 0x11, "SUB", "SUB", Calc, "-", "", false, false)                                                 \
  X(MUL, 0x12, "MUL", "MUL", Calc, "-", "", false, false)                                                 \
  X(DIV, 0x13, "DIV", "DIV", Calc, "-", "", false, false)                                                 \
  X(SHL, 0x14, "SHL", "SHL", Calc, "-", "", false, false)                                                 \
  X(SHR, 0x15, "SHR", "SHR", Calc, "-", "", false, false)                                                 \
  X(AND, 0x16, "AND", "AND", Calc, "-", "", false, false)                                                 \
  X(OR, 0x17, "OR", "OR", Calc, "-", "", false, false)                                                    \
  X(NOT, 0x18, "NOT", "not", Calc, "EE", "a, b", true, false)                                             \
  X(CMP, 0x19, "CMP", "CMP", Calc, "-", "", false, false)                                                 \
  X(NEG, 0x1a, "NEG", "NEG", Calc, "-", "", false, false)                                                 \
  X(SQRT, 0x1b, "SQRT", "sqrt", Calc, "E", "n", true, false)                                              \
  X(SIN, 0x1c, "SIN", "sin", Calc, "E", "angle", true, false)                                             \
  X(COS, 0x1d, "COS", "cos", Calc, "E", "angle", true, false)                                             \
  X(ATAN, 0x1e, "ATAN", "atan", Calc, "EE", "y, x", false, false)                                         \
  X(RANDOM, 0x1f, "RANDOM", "Random", Calc, "E", "n", true, false)                                        \
  /* group 2: branch to addr24 */                                                                         \
  X(BRA, 0x20, "BRA", "BRA", Branch, "-", "", false, false)                                               \
  X(BEQ, 0x21, "BEQ", "BEQ", Branch, "-", "", false, false)                                               \
  X(BNE, 0x22, "BNE", "BNE", Branch, "-", "", false, false)                                               \
  X(BGR, 0x23, "BGR", "BGR", Branch, "-", "", false, false)                                               \
  X(BGE, 0x24, "BGE", "BGE", Branch, "-", "", false, false)                                               \
  X(BLS, 0x25, "BLS", "BLS", Branch, "-", "", false, false)                                               \
  X(BLE, 0x26, "BLE", "BLE", Branch, "-", "", false, false)                                               \
  X(BMI, 0x27, "BMI", "BMI", Branch, "-", "", false, false)                                               \
  X(BPL, 0x28, "BPL", "BPL", Branch, "-", "", false, false)                                               \
  X(LOOP, 0x29, "LOOP", "LOOP", Branch, "-", "", false, false)                                            \
  /* group 3: call, return and stack */                                                                   \
  X(CALL, 0x30, "CALL", "CALL", Branch, "-", "", false, false)                                            \
  X(RETURN, 0x31, "RETURN", "RETURN", None, "-", "", false, false)                                        \
  X(PUSH, 0x32, "PUSH", "PUSH", Reg, "-", "", false, false)                                               \
  X(POP, 0x33, "POP", "POP", Reg, "-", "", false, false)                                                  \
  X(CLEARA, 0x34, "CLEARA", "ClearRegisters", None, "", "", false, false)                                 \
  X(PUSHA, 0x35, "PUSHA", "PushRegisters", None, "", "", false, false)                                    \
  X(POPA, 0x36, "POPA", "PopRegisters", None, "", "", false, false)                                       \
  X(CLEARG, 0x37, "CLEARG", "CLEARG", None, "-", "", false, false)                                        \
  X(PUSHG, 0x38, "PUSHG", "PUSHG", None, "-", "", false, false)                                           \
  X(POPG, 0x39, "POPG", "POPG", None, "-", "", false, false)                                              \
  X(ENTER, 0x3a, "ENTER", "ENTER", Enter, "-", "", false, false)                                          \
  X(LEAVE, 0x3b, "LEAVE", "LEAVE", None, "-", "", false, false)                                           \
  X(CALLTB, 0x3c, "CALLTB", "CALLTB", RegReg, "EE", "base, index", false, false)                          \
  /* group 4: load */                                                                                     \
  X(LOAD, 0x40, "LOAD", "LOAD", Calc, "-", "", false, false)                                              \
  X(LOADM, 0x41, "LOADM", "LOADM", LoadMem, "-", "", false, false)                                        \
  X(XLOAD, 0x42, "XLOAD", "XLOAD", RegReg, "-", "", false, false)                                         \
  X(CLOAD, 0x43, "CLOAD", "GetCommon", RegS, "E", "index", true, false)                                   \
  X(LOADBP, 0x44, "LOADBP", "LOADBP", Frame, "-", "", false, false)                                       \
  /* group 5: store */                                                                                    \
  X(STORE, 0x50, "STORE", "STORE", Store, "-", "", false, false)                                          \
  X(XSTORE, 0x51, "XSTORE", "XSTORE", RegReg, "-", "", false, false)                                      \
  X(CSTORE, 0x52, "CSTORE", "SetCommon", RegS, "EE", "value, index", false, false)                        \
  X(STORBP, 0x54, "STORBP", "STORBP", Frame, "-", "", false, false)                                       \
  /* group 6: processes and messages */                                                                   \
  X(GENPRC, 0x60, "GENPRC", "new", NewProcess, "CC", "Class, words", false, false)                        \
  X(DELPRC, 0x61, "DELPRC", "delete", None, "", "", false, false)                                         \
  X(WAIT, 0x62, "WAIT", "Wait", None, "", "", false, false)                                               \
  X(STPALL, 0x63, "STPALL", "Stop", None, "", "", false, false)                                           \
  X(SEND, 0x64, "SEND", "Send", Message, "EE", "address, message", false, false)                          \
  X(RECEIV, 0x65, "RECEIV", "Receive", Reg, "", "", true, false)                                          \
  X(SENDTO, 0x66, "SENDTO", "SendTo", Message, "EE", "slot, message", false, false)                       \
  X(CHILD, 0x67, "CHILD", "child", Child, "CCCC", "Class, words, corners, faces", false, false)           \
  /* group 8: display mode */                                                                             \
  X(GRAPHM, 0x80, "GRAPHM", "GraphMode", None, "", "", false, false)                                      \
  X(TEXTM, 0x81, "TEXTM", "TextMode", None, "", "", false, false)                                         \
  X(BCOLOR, 0x82, "BCOLOR", "BackgroundColor", Value, "E", "rgb", false, false)                           \
  X(ZOOM, 0x83, "ZOOM", "Zoom", Value, "E", "on", false, false)                                           \
  X(WIRE, 0x84, "WIRE", "Wire", Value, "E", "on", false, false)                                           \
  X(EMIT, 0x88, "EMIT", "Emit", Value, "E", "on", false, false)                                           \
  X(PARALL, 0x89, "PARALL", "Parallel", Value, "E", "on", false, false)                                   \
  /* group 9: input and output */                                                                         \
  X(INKEY, 0x90, "INKEY", "InKey", Reg, "", "", true, false)                                              \
  X(RAWKEY, 0x91, "RAWKEY", "RawKey", RegS, "E", "code", true, false)                                     \
  X(MOUSE, 0x92, "MOUSE", "Mouse", None, "", "", false, true)                                             \
  X(OUTNUM, 0x98, "OUTNUM", "Number", Reg, "E", "e", false, false)                                        \
  X(OUTCHR, 0x99, "OUTCHR", "Char", Value, "E", "c", false, false)                                        \
  X(OUTSTM, 0x9a, "OUTSTM", "Stringm", RegConst, "EC", "address, n", false, false)                        \
  X(OUTSTR, 0x9b, "OUTSTR", "String", Text, "S", "\"text\"", false, false)                                \
  X(NOTE, 0x9c, "NOTE", "Note", Note, "CCC", "channel, key, velocity", false, false)                      \
  X(MIDI, 0x9d, "MIDI", "Midi", Note, "CCC", "status, data1, data2", false, false)                        \
  /* group 10: timed move and rotate of the own object */                                                 \
  X(MOVF, 0xa0, "MOVF", "Forward", Motion, "EE", "ms, amount", false, false)                              \
  X(MOVB, 0xa1, "MOVB", "Back", Motion, "EE", "ms, amount", false, false)                                 \
  X(MOVL, 0xa2, "MOVL", "Left", Motion, "EE", "ms, amount", false, false)                                 \
  X(MOVR, 0xa3, "MOVR", "Right", Motion, "EE", "ms, amount", false, false)                                \
  X(MOVU, 0xa4, "MOVU", "Up", Motion, "EE", "ms, amount", false, false)                                   \
  X(MOVD, 0xa5, "MOVD", "Down", Motion, "EE", "ms, amount", false, false)                                 \
  X(ROTH, 0xa6, "ROTH", "RotHead", Motion, "EE", "ms, angle", false, false)                               \
  X(ROTP, 0xa7, "ROTP", "RotPitch", Motion, "EE", "ms, angle", false, false)                              \
  X(ROTB, 0xa8, "ROTB", "RotBank", Motion, "EE", "ms, angle", false, false)                               \
  /* group 11: motion of the whole object */                                                              \
  X(MOVALL, 0xb0, "MOVALL", "Move0", Value, "E", "ms", false, true)                                       \
  X(MOVALH, 0xb1, "MOVALH", "Move", Value, "E", "ms", false, true)                                        \
  X(SCALE, 0xb2, "SCALE", "Scale", Value, "E", "ms", false, true)                                         \
  X(SETGRV, 0xb8, "SETGRV", "SetGravity", Value, "E", "g", false, false)                                  \
  X(GETGRV, 0xb9, "GETGRV", "GetGravity", Reg, "", "", true, false)                                       \
  X(SETACL, 0xba, "SETACL", "SetAcceleration", None, "", "", false, true)                                 \
  X(GETACL, 0xbb, "GETACL", "GetAcceleration", None, "", "", false, true)                                 \
  X(SETVEL, 0xbc, "SETVEL", "SetVelocity", None, "", "", false, true)                                     \
  X(GETVEL, 0xbd, "GETVEL", "GetVelocity", None, "", "", false, true)                                     \
  X(SETWVL, 0xbe, "SETWVL", "SetWVelocity", None, "", "", false, true)                                    \
  X(GETWVL, 0xbf, "GETWVL", "GetWVelocity", None, "", "", false, true)                                    \
  /* group 12: objects */                                                                                 \
  X(GENOBJ, 0xc0, "GENOBJ", "NewObject", Words2, "CC", "corners, faces", false, false)                    \
  X(DEFPNT, 0xc1, "DEFPNT", "DefPoint", Words3, "CCC", "x, y, z", false, false)                           \
  X(DEFPLN, 0xc2, "DEFPLN", "DefPlane", RegList, "ECCCCCCCCCCCCCC", "colour, c1, ..., c14", false, false) \
  X(DELOBJ, 0xc3, "DELOBJ", "DeleteObject", None, "", "", false, false)                                   \
  X(SETEYE, 0xc4, "SETEYE", "See", None, "", "", false, false)                                            \
  X(POINT, 0xc5, "POINT", "Point", None, "", "", false, true)                                             \
  X(SETREF, 0xc6, "SETREF", "Specular", Value, "E", "percent", false, false)                              \
  X(SETAMB, 0xc7, "SETAMB", "Ambient", Value, "E", "percent", false, false)                               \
  X(EYEORG, 0xc8, "EYEORG", "EYEORG", None, "-", "", false, false)                                        \
  X(GETVXN, 0xc9, "GETVXN", "CountVertex", Reg, "", "", true, false)                                      \
  X(PLANE, 0xca, "PLANE", "Plane", Reg, "E", "address", false, false)                                     \
  X(TRANSP, 0xcb, "TRANSP", "Transpose", None, "", "", false, true)                                       \
  X(UPDTVP, 0xcc, "UPDTVP", "VertexRelative", None, "", "", false, false)                                 \
  X(RSETVP, 0xcd, "RSETVP", "VertexAbsolute", None, "", "", false, false)                                 \
  X(SLIDE, 0xce, "SLIDE", "SetOffset", None, "", "", false, true)                                         \
  X(HOME, 0xcf, "HOME", "ClearOffset", None, "", "", false, false)                                        \
  /* group 13: position and queries */                                                                    \
  X(GETPOS, 0xd0, "GETPOS", "GetPosition", None, "", "", false, true)                                     \
  X(SETPOS, 0xd1, "SETPOS", "SetPosition", None, "", "", false, true)                                     \
  X(PRCPOS, 0xd2, "PRCPOS", "Where", Value, "E", "address", false, true)                                  \
  X(DISTNC, 0xd3, "DISTNC", "Distance", Value, "E", "address", false, true)                               \
  X(PRIOR, 0xd4, "PRIOR", "Priority", Value, "E", "n", false, false)                                      \
  X(RELATV, 0xd5, "RELATV", "Relative0", Value, "E", "address", false, true)                              \
  X(LOOK, 0xd6, "LOOK", "Look", Value, "E", "address", false, true)                                       \
  X(RELAT2, 0xd7, "RELAT2", "Relative", None, "", "", false, true)                                        \
  X(FINDVX, 0xd8, "FINDVX", "FindVertex", None, "", "", false, true)                                      \
  X(SETVTX, 0xd9, "SETVTX", "SetVertex", None, "", "", false, true)                                       \
  X(GETVTX, 0xda, "GETVTX", "GetVertex", None, "", "", false, true)                                       \
  X(SETPLN, 0xdb, "SETPLN", "SetPlane", OptReg, "", "", false, false)                                     \
  X(GETPLN, 0xdc, "GETPLN", "GetPlane", OptReg, "", "", false, false)                                     \
  X(SETSCL, 0xdd, "SETSCL", "SetScale", None, "", "", false, true)                                        \
  X(GETSCL, 0xde, "GETSCL", "GetScale", None, "", "", false, true)                                        \
  /* group 14: graphic text and lines */                                                                  \
  X(GRNUM, 0xe0, "GRNUM", "gNumber", Reg, "E", "e", false, false)                                         \
  X(GRCHR, 0xe1, "GRCHR", "gChar", Imm, "C", "c", false, false)                                           \
  X(GRSTM, 0xe2, "GRSTM", "gStringm", RegConst, "EC", "address, n", false, false)                         \
  X(GRSTR, 0xe3, "GRSTR", "gString", Text, "S", "\"text\"", false, false)                                 \
  X(GRCOL, 0xe4, "GRCOL", "gColor", Value, "E", "c", false, false)                                        \
  X(GRCLR, 0xe5, "GRCLR", "gClear", None, "", "", false, false)                                           \
  X(GRCSR, 0xe6, "GRCSR", "gCursor", Value, "E", "pos", false, false)                                     \
  X(GRPOS, 0xe7, "GRPOS", "gPosition", Reg, "", "", true, false)                                          \
  X(GRLINE, 0xe8, "GRLINE", "gLine", None, "", "", false, true)                                           \
  X(GRLINC, 0xe9, "GRLINC", "gLineClear", Value, "E", "k", false, false)                                  \
  /* group 15: system */                                                                                  \
  X(SYSTIM, 0xf0, "SYSTIM", "SystemTime", Reg, "", "", true, false)                                       \
  X(SYSCNT, 0xf1, "SYSCNT", "SystemCount", Reg, "", "", true, false)                                      \
  X(SYSPRC, 0xf2, "SYSPRC", "SystemProcess", Reg, "", "", true, false)                                    \
  X(DATA, 0xf3, "DATA", "CommonData", RegList, "ECCCCCCCCCCCCCC", "index, c1, ..., c14", false, false)    \
  X(WRITE, 0xf4, "WRITE", "Write", Text, "S", "\"file\"", false, true)                                    \
  X(READ, 0xf5, "READ", "Read", Text, "S", "\"file\"", false, true)                                       \
  X(LIGHT, 0xf6, "LIGHT", "Light", Reg, "E", "e", false, false)                                           \
  X(READPL, 0xf8, "READPL", "READPL", Text, "-", "", false, false)                                        \
  X(COLNUM, 0xf9, "COLNUM", "NumColors", Reg, "", "", true, false)                                        \
  X(COLWDT, 0xfa, "COLWDT", "NumShading", Reg, "", "", true, false)                                       \
  X(CNTVTX, 0xfb, "CNTVTX", "VertexCount", Reg, "", "", true, false)                                      \
  X(CNTPLY, 0xfc, "CNTPLY", "PolygonCount", Reg, "", "", true, false)                                     \
  X(SETCOL, 0xfd, "SETCOL", "SetColor", Reg, "E", "n", false, true)                                       \
  X(RSTCOL, 0xfe, "RSTCOL", "ResetColor", None, "", "", false, false)                                     \
  X(VER, 0xff, "VER", "Version", None, "", "", false, true)

// Operation codes, named after their mnemonics.
enum class Op : uint8_t {
#define ZELK_OP_ENUM(name, code, mnemonic, source, form, kinds, arguments, result, flag0) name = code,
  ZELK_INSTRUCTIONS(ZELK_OP_ENUM)
#undef ZELK_OP_ENUM
};

struct InstructionInfo {
  uint8_t opcode;
  std::string_view mnemonic;
  std::string_view sourceName;
  OperandForm form;
  std::string_view callKinds;      // "-" = not callable from source; "" = callable, no arguments
  std::string_view argumentNames;  // "channel, key, velocity"; "" for no arguments
  bool result;                     // the call writes its first register operand
  bool flag0;                      // carried in the call descriptor, no effect on code

  constexpr bool Callable() const { return callKinds != "-"; }
  // DefPlane and CommonData take a list of up to 14 constants after their first argument and
  // encode its length: fewer arguments are a shorter list, not missing ones.
  constexpr bool TakesList() const { return form == OperandForm::RegList; }
  // The number of arguments a call takes (at most, for a list).
  constexpr int ArgumentCount() const { return Callable() ? static_cast<int>(callKinds.size()) : 0; }
  // The compiler's instruction number: 0x1000 + opcode (also the lexer's token code).
  constexpr int Code() const { return 0x1000 + opcode; }
  // The 32-bit library call descriptor: argument kinds 2 bits each from bit 31 down
  // (1 = E, 2 = S, 3 = C, 0 ends), bit 1 = result flag, bit 0 = flag 0.
  constexpr uint32_t CallDescriptor() const {
    uint32_t d = 0;
    int shift = 30;
    for (char k : callKinds) {
      uint32_t kind = k == 'E' ? 1 : k == 'S' ? 2 : k == 'C' ? 3 : 0;
      d |= kind << shift;
      shift -= 2;
    }
    return d | (result ? 2u : 0u) | (flag0 ? 1u : 0u);
  }
};

inline constexpr InstructionInfo kInstructions[] = {
#define ZELK_OP_ROW(name, code, mnemonic, source, form, kinds, arguments, result, flag0) \
  {code, mnemonic, source, OperandForm::form, kinds, arguments, result, flag0},
    ZELK_INSTRUCTIONS(ZELK_OP_ROW)
#undef ZELK_OP_ROW
};

inline constexpr int kInstructionCount = static_cast<int>(std::size(kInstructions));

constexpr int CountCallable() {
  int n = 0;
  for (const auto& row : kInstructions) n += row.Callable() ? 1 : 0;
  return n;
}

// Names written out, one per argument: "a, b" names two. A list's names are its first
// argument's and "c1, ..., c14".
constexpr int CountArgumentNames(std::string_view names) {
  if (names.empty()) return 0;
  int n = 1;
  for (char c : names) n += c == ',' ? 1 : 0;
  return n;
}

constexpr bool ArgumentNamesFitTheCalls() {
  for (const auto& row : kInstructions) {
    const int names = CountArgumentNames(row.argumentNames);
    if (row.TakesList() ? names != 4 || row.ArgumentCount() != 15 : names != row.ArgumentCount()) return false;
  }
  return true;
}

static_assert(kInstructionCount == 152, "the instruction set has 152 instructions");
static_assert(CountCallable() == 114, "114 instructions are callable from source");
static_assert(ArgumentNamesFitTheCalls(), "every library call names each of its arguments");

// Index into kInstructions for every opcode, -1 for codes that are not instructions.
inline constexpr std::array<int16_t, 256> kRowOfOpcode = [] {
  std::array<int16_t, 256> rows{};
  rows.fill(-1);
  for (int i = 0; i < kInstructionCount; ++i) rows[kInstructions[i].opcode] = static_cast<int16_t>(i);
  return rows;
}();

// The row of an opcode, or nullptr when the code is not an instruction.
constexpr const InstructionInfo* FindByOpcode(uint8_t opcode) {
  int row = kRowOfOpcode[opcode];
  return row < 0 ? nullptr : &kInstructions[row];
}

// Lookups by text (linear scans of the 152 rows; the callers cache where it matters).
const InstructionInfo* FindByMnemonic(std::string_view mnemonic);
const InstructionInfo* FindBySourceName(std::string_view sourceName);

}  // namespace zelk

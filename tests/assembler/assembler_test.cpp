// The assembler library: encodings of every operand form, a whole program in the compiler's
// layout, label resolution, every error with its position, the listing and the disassembler.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/assembler.h"
#include "common/instructions.h"

namespace zelk {
namespace {

using Words = std::vector<int32_t>;

// Brace-initialised vectors reject a hex literal above 0x7FFFFFFF as a narrowing conversion, so
// each such word goes through this cast to keep its bit pattern as an int32_t, e.g. W(0xFFFFFFFF)
// == -1.
constexpr int32_t W(uint32_t word) { return static_cast<int32_t>(word); }

// Binary mode keeps any carriage returns in the file as they are. An unopened file gives an empty
// string, which Assemble rejects as a program with no instructions.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// ZELK_SOURCE_DIR is a build-time macro, so the programs are found in the source tree whatever the
// working directory is.
std::string ProgramPath(const char* name) {
  return std::string(ZELK_SOURCE_DIR) + "/tests/assembler/programs/" + name;
}

// Assembles one instruction line (indented as the compiler writes it).
AsmResult AssembleLine(const std::string& line) { return Assemble("        " + line + "\n", "t.zka"); }

// The expected words give both the encoding and the instruction's length. The disassembly round
// trip depends on that length.
struct FormCase {
  const char* line;
  Words words;
};

// Every operand form in its register and immediate forms, in the texts the compiler writes
// (library calls: bare mnemonic, two leading spaces, trailing spaces) and written by hand.
const FormCase kFormCases[] = {
    // None
    {"THROW   ", {W(0x01000000)}},
    {"MOUSE  ", {W(0x92000000)}},
    // Reg
    {"INC  R1 ", {W(0x08090000)}},
    {"PUSH    R6", {W(0x320E0000)}},
    {"RECEIV  R1 ", {W(0x65090000)}},
    // OptReg
    {"SETPLN  ", {W(0xDB000000)}},
    {"GETPLN  R3", {W(0xDC0B0000)}},
    // Value (V, V16, T): register -> Ra, number -> imm16
    {"NOOP  R1 ", {W(0x00090000)}},
    {"NOOP    500", {W(0x000001F4)}},
    {"BCOLOR  4095", {W(0x82000FFF)}},
    {"SETGRV  -1", {W(0xB800FFFF)}},
    {"OUTCHR  65", {W(0x99000041)}},
    {"MOVALL  R2", {W(0xB00A0000)}},
    // Imm
    {"GRCHR  65 ", {W(0xE1000041)}},
    // Calc: register -> Rb, number -> extra word, n# -> Rb = 15 and imm16
    {"ADD     R1  R2", {W(0x10A90000)}},
    {"LOAD    RX  100", {W(0x40030000), 100}},
    {"ADD     R5  -3", {W(0x100D0000), W(0xFFFFFFFD)}},
    {"SUB     R1  4294967295", {W(0x11090000), W(0xFFFFFFFF)}},
    {"LOAD    R4  7#", {W(0x40FC0007)}},
    {"CMP     R1 0", {W(0x19090000), 0}},
    {"SQRT  R4  R1 ", {W(0x1B9C0000)}},
    {"NOT  R1  R1  R1 ", {W(0x18990000)}},
    {"NOT     R4  R4", {W(0x18CC0000)}},
    {"ATAN  R1  R2 ", {W(0x1EA90000)}},
    {"ATAN  R1 ", {W(0x1E090000), 0}},  // a library call without its last argument
    // LoadMem, Store, Frame, Enter
    {"LOADM   5#  77", {W(0x41000005), 77}},
    {"STORE   R1  3#", {W(0x50F90003)}},
    {"LOADBP  R4  -3#", {W(0x440C00FD)}},
    {"STORBP  R1  2#", {W(0x54090002)}},
    {"ENTER   5", {W(0x3A000005)}},
    // RegReg, RegS
    {"XLOAD   R5  R6", {W(0x42ED0000)}},
    {"CALLTB  R1  R2 ", {W(0x3CA90000)}},
    {"CLOAD  R4  R1 ", {W(0x439C0000)}},
    {"CLOAD   R4  29999", {W(0x430C752F)}},
    {"CSTORE  R1  R2 ", {W(0x52A90000)}},
    {"RAWKEY  R1  32", {W(0x91090020)}},
    // Branch: a number is an address too
    {"BRA     1000", {W(0x200003E8)}},
    {"LOOP    0", {W(0x29000000)}},
    // Message: V then M
    {"SEND  R1  R2 ", {W(0x64A90000)}},
    {"SEND    32767  2147483647", {W(0x64007FFF), 0x7FFFFFFF}},
    {"SENDTO  R1  5", {W(0x66090000), 5}},
    {"SEND    3  R2", {W(0x64A00003)}},
    // Motion: duration, amount
    {"MOVF  R1  R2 ", {W(0xA0A90000)}},
    {"ROTH    1000  720", {W(0xA60003E8), 720}},
    {"MOVB  R1 ", {W(0xA1090000)}},
    // NewProcess, Child
    {"GENPRC  3  100", {W(0x60000003), 100}},
    {"CHILD   2  50  8  6", {W(0x67000002), 50, 8, 6}},
    // Text: imm16 = word count, bytes packed lowest first, zero-terminated
    {"OUTSTR  \"Hello\"", {W(0x9B000002), W(0x6C6C6548), W(0x0000006F)}},
    {"GRSTR  \"abcd\"", {W(0xE3000002), W(0x64636261), 0}},
    {"WRITE  \"a ; b\"", {W(0xF4000002), W(0x203B2061), W(0x00000062)}},
    {"READPL  \"\"", {W(0xF8000001), 0}},
    // Note: channel/status -> imm16, extra word = note + 256 * velocity
    {"NOTE  1  64  64 ", {W(0x9C000001), 0x4040}},
    {"MIDI  192  5 ", {W(0x9D0000C0), 5}},
    // Words2, Words3
    {"GENOBJ  100  50 ", {W(0xC0000000), 100, 50}},
    {"DEFPNT  -10  20  30 ", {W(0xC1000000), W(0xFFFFFFF6), 20, 30}},
    // RegList
    {"DEFPLN  R1  1  2  3 ", {W(0xC2090003), 1, 2, 3}},
    {"DATA    R2", {W(0xF30A0000)}},
    // RegConst
    {"OUTSTM  R1  5 ", {W(0x9A090005)}},
    {"GRSTM  R2 ", {W(0xE20A0000)}},
    // Case and blanks
    {"add r1 r2", {W(0x10A90000)}},
    {"\tLOAD\tR4\t\t7#  ; a comment", {W(0x40FC0007)}},
};

// ASSERT_TRUE ends the test at the first line that fails to assemble, so no words from a failed
// result are ever compared.
TEST(AssemblerForms, EncodesEveryForm) {
  for (const FormCase& c : kFormCases) {
    AsmResult r = AssembleLine(c.line);
    ASSERT_TRUE(r.ok) << c.line << ": " << r.error.Format();
    EXPECT_EQ(r.words, c.words) << c.line;
  }
}

// Each mnemonic in the instruction table is tried in its table spelling and in lower case. Only
// Text forms get an operand (a one-letter text); all other rows are assembled bare.
TEST(AssemblerForms, EveryMnemonicInAnyCase) {
  for (const InstructionInfo& row : kInstructions) {
    std::string lower(row.mnemonic);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& name : {std::string(row.mnemonic), lower}) {
      // Enough operands of the right kinds for every form: a register, then numbers.
      std::string line = name + (row.form == OperandForm::Text ? "  \"t\"" : "");
      AsmResult r = AssembleLine(line);
      // A bare line may fail for forms that need operands. That is accepted, as long as the error
      // is not "unknown mnemonic", so every row is at least recognised.
      if (!r.ok) {
        EXPECT_EQ(r.error.message.find("unknown mnemonic"), std::string::npos) << name;
        continue;
      }
      // The opcode is the top byte of the first word. The cast to uint32_t makes the shift
      // logical, so 0xDC0B0000 gives 0xDC and not a sign-extended value.
      EXPECT_EQ(static_cast<uint32_t>(r.words[0]) >> 24, row.opcode) << name;
    }
  }
}

// Disassembling each case from address 0 must use exactly its word count. The text it produces
// must assemble back to the same words, even where the case was written in lower case, with tabs
// or with a comment.
TEST(AssemblerForms, DisassemblyAssemblesToTheSameWords) {
  for (const FormCase& c : kFormCases) {
    std::string text;
    EXPECT_EQ(Disassemble(c.words, 0, text), static_cast<int32_t>(c.words.size())) << c.line;
    AsmResult again = AssembleLine(text);
    ASSERT_TRUE(again.ok) << c.line << " -> " << text << ": " << again.error.Format();
    EXPECT_EQ(again.words, c.words) << c.line << " -> " << text;
  }
}

TEST(Assembler, WholeProgramInTheCompilersLayout) {
  AsmResult r = Assemble(ReadText(ProgramPath("two_classes.zka")), "two_classes.zka");
  ASSERT_TRUE(r.ok) << r.error.Format();
  // Each row's comment gives the address of its first word, and branch targets are absolute word
  // addresses. For example, 0x20000001 branches to word 1 (main:), and 0x6000001A starts the
  // process at word 26 (Ball:).
  const Words expected = {
      W(0x20000001),                                         // 0  BRA main:
      W(0x30000004), W(0x30000009), W(0x61000000),           // 1  main: stub
      W(0x3A000000), W(0x6000001A), 200, W(0x3B000000),      // 4  main_INIT: GENPRC Ball: 200
      W(0x31000000),                                         // 8  RETURN
      W(0x65020000), W(0x19020000), 0, W(0x2100000E),        // 9  main_RUN:
      W(0x30000016),                                         // 13 CALL main_EVENT:
      W(0x3A000000), W(0x400C0000), 1, W(0x40C90000),        // 14 main_RUN_BODY:
      W(0x98090000), W(0x3B000000), W(0x01000000),           // 18 OUTNUM, LEAVE, THROW
      W(0x20000009),                                         // 21 BRA main_RUN:
      W(0x3A000000), W(0x3B000000), W(0x01000000),           // 22 main_EVENT:
      W(0x31000000),                                         // 25
      W(0x3000001D), W(0x3000003A), W(0x61000000),           // 26 Ball: stub
      W(0x3A000001), W(0xC0000000), 8, 6,                    // 29 Ball_INIT: GENOBJ 8 6
      W(0x400C0000), W(0xFFFFFFFB), W(0x40C90000),           // 33 LOAD R4 -5
      W(0x540900FF), W(0x440C00FF), W(0x40C90000),           // 36 STORBP, LOADBP -1#
      W(0x32090000), W(0x3000002C), W(0x330E0000),           // 39 PUSH, CALL Ball_move:, POP
      W(0x3B000000), W(0x31000000),                          // 42
      W(0x3A000000), W(0x440C0002), W(0x40C90000),           // 44 Ball_move:
      W(0x19090000), 0, W(0x21000034), W(0xA0A90000),        // 47 CMP R1 0, BEQ, MOVF
      W(0x20000034),                                         // 51 BRA Ball_move_1:
      W(0x9B000002), W(0x203B2078), W(0x00000079),           // 52 OUTSTR "x ; y"
      W(0x3B000000), W(0x409C0000), W(0x31000000),           // 55
      W(0x65020000), W(0x19020000), 0, W(0x2100003F),        // 58 Ball_RUN:
      W(0x30000046),                                         // 62 CALL Ball_EVENT:
      W(0x3A000000), W(0x9C000000), 0x643C,                  // 63 NOTE 0 60 100
      W(0x40A90000), W(0x3B000000), W(0x01000000),           // 66 asm line, LEAVE, THROW
      W(0x2000003A),                                         // 69 BRA Ball_RUN:
      W(0x3A000000), W(0x3B000000), W(0x01000000),           // 70 Ball_EVENT:
      W(0x31000000),                                         // 73
  };
  // The whole vector is compared. One mislaid label or wrong word count shifts every later address
  // and so shows up in many words.
  EXPECT_EQ(r.words, expected);
}

TEST(Assembler, CrLfLineEndsGiveTheSameWords) {
  std::string text = ReadText(ProgramPath("two_classes.zka"));
  std::string crlf;
  // Each "\n" becomes "\r\n". Since ReadText keeps the bytes unchanged, the only difference
  // between the two texts is the carriage returns.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  AsmResult lf = Assemble(text, "a.zka");
  AsmResult dos = Assemble(crlf, "a.zka");
  // Only the CRLF result is asserted to succeed. Both runs yield empty word vectors on failure,
  // and assembling this same file is covered by WholeProgramInTheCompilersLayout.
  ASSERT_TRUE(dos.ok) << dos.error.Format();
  EXPECT_EQ(dos.words, lf.words);
}

// Output of zlc for library_calls.zl: every library call line must assemble, including the
// calls that leave out their last arguments.
TEST(Assembler, CompilerOutputWithLibraryCalls) {
  AsmOptions options;
  // The cases below are found through the listing's per-line source text and words, so the listing
  // must be requested.
  options.listing = true;
  AsmResult r = Assemble(ReadText(ProgramPath("library_calls.zka")), "library_calls.zka", options);
  ASSERT_TRUE(r.ok) << r.error.Format();
  struct Case {
    const char* source;  // the line without its indentation and trailing blanks
    Words words;
  };
  // One of the expected words is worked here. NOTE packs note + 256 * velocity into the extra
  // word, so 60 + 256 * 100 = 25660 = 0x643C. The cases with omitted last arguments expect a zero
  // extra word.
  const Case cases[] = {
      {"NOT   R4  R1  R1", {W(0x189C0000)}},
      {"ATAN   R1", {W(0x1E090000), 0}},
      {"MOVB   R1", {W(0xA1090000)}},
      {"NOTE   1  60  100", {W(0x9C000001), 60 + 256 * 100}},
      {"NOTE   2  61", {W(0x9C000002), 61}},
      {"GENPRC  Ball:  200", {W(0x60000001), 200}},  // Ball: is word 1, after the BRA main:
      {"GENPRC  Ball:", {W(0x60000001), 0}},
      {"DEFPLN   R1  0  1  2", {W(0xC2090003), 0, 1, 2}},
      {"OUTSTM   R1  5", {W(0x9A090005)}},
      {"SENDTO   R1", {W(0x66090000), 0}},
      {"LOAD R1 R2 ; asm", {W(0x40A90000)}},
      {"CLEARG ; asm", {W(0x37000000)}},
  };
  // Every listing line whose trimmed source matches is checked, so repeated lines must all encode
  // alike. The found flag requires at least one match.
  for (const Case& c : cases) {
    bool found = false;
    for (const AsmListingLine& line : r.listing) {
      std::string_view source = line.source;
      while (!source.empty() && source.front() == ' ') source.remove_prefix(1);
      while (!source.empty() && source.back() == ' ') source.remove_suffix(1);
      if (source != c.source) continue;
      found = true;
      EXPECT_EQ(line.words, c.words) << c.source;
    }
    EXPECT_TRUE(found) << c.source;
  }
}

// The label addresses follow from the word counts. DATA with two values takes 3 words, LOAD with a
// number takes 2 and GENPRC takes 2, which puts first: at 7. OUTSTM is one word, so indented: is
// 8, and Ball: and last: share 9 above THROW.
TEST(Assembler, LabelsAsValuesAndForwardReferences) {
  const char* text =
      "        DATA    R1  first:  last:\n"  // a table of addresses for CALLTB
      "        LOAD    R2  last:\n"
      "        GENPRC  Ball:  Ball:\n"
      "first:\n"
      "        OUTSTM  R1  last: ; a label as imm16\n"
      "  indented:\n"  // an indented label, as an asm line may write one
      "        BRA     indented:\n"
      "Ball:\n"
      "last:\n"
      "        THROW   \n";
  // last: and Ball: are used before they are defined. The expected words require them to carry
  // their final address 9.
  AsmResult r = Assemble(text, "t.zka");
  ASSERT_TRUE(r.ok) << r.error.Format();
  // first: = 7, indented: = 8, Ball: = last: = 9
  const Words expected = {W(0xF3090002), 7, 9, W(0x400A0000), 9, W(0x60000009), 9,
                          W(0x9A090009), W(0x20000008), W(0x01000000)};
  EXPECT_EQ(r.words, expected);
}

// Comment, blank, blank-but-indented and label-only lines must add no words. A final line without
// a line end must still be assembled.
TEST(Assembler, LineKindsThatProduceNoWords) {
  const char* text =
      "; a comment line\n"
      "\n"
      "        \n"
      "        ; an indented comment\n"
      "start:   ; a label with a comment\n"
      "        THROW";  // the last line has no line end
  AsmResult r = Assemble(text, "t.zka");
  ASSERT_TRUE(r.ok) << r.error.Format();
  EXPECT_EQ(r.words, Words{W(0x01000000)});
}

TEST(Assembler, LargestProgramIsAccepted) {
  // 15 texts of 65535 words (65536 with the instruction word) and one of 65534 words:
  // 1,048,575 words in all.
  std::string full = "        OUTSTR  \"" + std::string(65534 * 4, 'a') + "\"\n";
  // A text of 65534 * 4 bytes plus its zero terminator takes ceil(262137 / 4) = 65535 words. With
  // the instruction word that makes 65536, and 15 such lines give 983040 words.
  std::string text;
  for (int i = 0; i < 15; ++i) text += full;
  // 65533 * 4 bytes plus the terminator is 65534 words, or 65535 with the instruction. 983040 +
  // 65535 = 1048575, the total expected below.
  text += "        OUTSTR  \"" + std::string(65533 * 4, 'a') + "\"\n";
  AsmResult r = Assemble(text, "big.zka");
  ASSERT_TRUE(r.ok) << r.error.Format();
  EXPECT_EQ(r.words.size(), static_cast<size_t>(kMaxProgramWords));

  // One more one-word instruction makes 1048576 words, one past the limit.
  text += "        THROW\n";
  AsmResult over = Assemble(text, "big.zka");
  ASSERT_FALSE(over.ok);
  // THROW is the 17th line of the text, after the 16 OUTSTR lines, so the size error points at the
  // instruction that crosses the limit.
  EXPECT_EQ(over.error.line, 17);
  EXPECT_EQ(over.error.message, "the program exceeds 1048575 words");
  EXPECT_TRUE(over.words.empty());
}

// The full expected diagnostic for one text. Columns are 1-based, so the first character after
// eight spaces of indentation is column 9.
struct ErrorCase {
  std::string text;
  int line;
  int column;
  std::string message;
};

// The cases are built at run time because some of their texts are generated strings hundreds of
// kilobytes long.
std::vector<ErrorCase> ErrorCases() {
  std::string list = "        DEFPLN  R1";
  // The line is R1 followed by 65536 numbers, 65537 operands in all. The prefix is 18 characters
  // and each " 1" adds 2, so the last '1' sits at column 18 + 2 * 65536 = 131090, the expected
  // error column.
  for (int i = 0; i < 65536; ++i) list += " 1";
  // Two size cases are worked here. 65535 * 4 bytes plus the terminator needs 65536 words. In the
  // 'far:' case, 200 * 4 + 1 bytes take 201 words, so with the instruction word far: lands at
  // address 202, past ENTER's 0..127.
  return {
      {"        FOO R1\n", 1, 9, "unknown mnemonic 'FOO'"},
      {"        LOADBPX R1\n", 1, 9, "unknown mnemonic 'LOADBPX'"},
      {"        ADD R1\n", 1, 9, "too few operands for ADD (at least 2)"},
      {"        THROW   R1\n", 1, 17, "too many operands for THROW (at most 0)"},
      {"        MOVF  R1  R2  R3\n", 1, 23, "too many operands for MOVF (at most 2)"},
      {"        BRA     \n", 1, 9, "too few operands for BRA (at least 1)"},
      {list + "\n", 1, 131090, "too many operands for DEFPLN (at most 65536)"},
      {"        ADD     5  R1\n", 1, 17, "a number where a register is needed"},
      {"        PUSH    main:\n", 1, 17, "a label where a register is needed"},
      {"        GRCHR   R1\n", 1, 17, "a register where a number is needed"},
      {"        STORE   R1  5\n", 1, 21, "a number where a data word n# is needed"},
      {"        LOAD    R1  \"x\"\n", 1, 21, "expected a register, a number or a data word n#"},
      {"        MOVF    R1  100\n", 1, 21, "a number where a register is needed"},
      {"        MOVF    100  R1\n", 1, 22, "a register where a number is needed"},
      {"        NOT     R1  R1  R2\n", 1, 25, "the last two operands of NOT must name the same register"},
      {"        OUTSTR  R1\n", 1, 17, "a register where a text in double quotes is needed"},
      {"        BRA     main\n", 1, 17, "unknown operand 'main' (a label ends with ':')"},
      {"        LOAD    R1  1x\n", 1, 21, "unknown operand '1x'"},
      {"        THROW\n        BRA     nowhere:\n", 2, 17, "undefined label 'nowhere:'"},
      {"a:\n        THROW\na:\n", 3, 1, "duplicate label 'a:' (first defined on line 1)"},
      {"start\n        THROW\n", 1, 1, "a label must end with ':' (instructions are indented)"},
      {"THROW\n", 1, 1, "a label must end with ':' (instructions are indented)"},
      {"x: THROW\n", 1, 4, "unexpected text after label"},
      {"        OUTCHR  65536\n", 1, 17, "value 65536 does not fit imm16 (-32768..65535)"},
      {"        OUTCHR  -32769\n", 1, 17, "value -32769 does not fit imm16 (-32768..65535)"},
      {"        LOAD    R1  65536#\n", 1, 21, "value 65536# does not fit a data word number (0..65535)"},
      {"        LOAD    R1  -1#\n", 1, 21, "value -1# does not fit a data word number (0..65535)"},
      {"        LOADBP  R4  128#\n", 1, 21, "value 128# does not fit imm8 (-128..127)"},
      {"        STORBP  R4  -129#\n", 1, 21, "value -129# does not fit imm8 (-128..127)"},
      {"        ENTER   128\n", 1, 17, "value 128 does not fit an ENTER word count (0..127)"},
      {"        ENTER   -1\n", 1, 17, "value -1 does not fit an ENTER word count (0..127)"},
      {"        BRA     16777216\n", 1, 17, "value 16777216 does not fit addr24 (0..16777215)"},
      {"        LOAD    R1  4294967296\n", 1, 21,
       "value 4294967296 does not fit a 32-bit word (-2147483648..4294967295)"},
      {"        DATA    R1  1  -2147483649\n", 1, 24,
       "value -2147483649 does not fit a 32-bit word (-2147483648..4294967295)"},
      {"        LOAD    R1  99999999999999999999999\n", 1, 21,
       "value 99999999999999999999999 does not fit a 32-bit word (-2147483648..4294967295)"},
      {"        NOTE  0  256  0 \n", 1, 18, "value 256 does not fit a byte (0..255)"},
      {"        OUTSTR  \"abc\n", 1, 17, "unterminated text"},
      {"        OUTSTR  \"a\"b\n", 1, 20, "unexpected character after text"},
      {"        OUTSTR  \"" + std::string(65535 * 4, 'a') + "\"\n", 1, 17,
       "a text of 262140 bytes needs more than 65535 words"},
      {"        OUTSTR  \"" + std::string(200 * 4, 'a') + "\"\nfar:\n        ENTER   far:\n", 3, 17,
       "address 202 of label 'far:' does not fit an ENTER word count"},
      {"; nothing but a comment\n", 1, 1, "the program has no instructions"},
      {"", 1, 1, "the program has no instructions"},
  };
}

TEST(AssemblerErrors, ReportLineColumnAndMessage) {
  for (const ErrorCase& c : ErrorCases()) {
    // The text is cut to 60 characters for the failure messages, because the longest cases run to
    // hundreds of kilobytes.
    std::string shown = c.text.substr(0, 60);
    AsmResult r = Assemble(c.text, "e.zka");
    ASSERT_FALSE(r.ok) << shown;
    EXPECT_EQ(r.error.line, c.line) << shown;
    EXPECT_EQ(r.error.column, c.column) << shown;
    EXPECT_EQ(r.error.message, c.message) << shown;
    // On any error the result carries no words, so a caller cannot use output from a partly
    // assembled program.
    EXPECT_TRUE(r.words.empty()) << shown;
  }
}

TEST(AssemblerErrors, FormatNamesFileLineAndColumn) {
  // Format puts the file name given to Assemble first, then line and column, in the
  // "file:line:column: error: message" shape.
  AsmResult r = Assemble("        THROW\n        FOO\n", "dir/prog.zka");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error.Format(), "dir/prog.zka:2:9: error: unknown mnemonic 'FOO'");
}

TEST(AssemblerErrors, TheFirstErrorInTheTextWins) {
  // Both lines are unknown mnemonics, and the error reported is the one on the first line.
  AsmResult r = Assemble("        FOO\n        BAR\n", "e.zka");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error.line, 1);
}

TEST(Listing, AddressWordsDisassemblyAndSource) {
  const char* text =
      "; demo\n"
      "start:\n"
      "        LOAD    R1  5\n"
      "        OUTSTR  \"Hello World\"\n"
      "        BRA     start:\n";
  AsmOptions options;
  options.listing = true;
  AsmResult r = Assemble(text, "l.zka", options);
  ASSERT_TRUE(r.ok) << r.error.Format();
  // There is one listing entry per source line, including the comment and the label-only line.
  ASSERT_EQ(r.listing.size(), 5u);
  // The OUTSTR line is the fourth entry. It starts at address 2 because LOAD R1 5 takes two words.
  EXPECT_EQ(r.listing[3].address, 2);
  EXPECT_EQ(r.listing[3].line, 4);
  // "Hello World" is 11 bytes plus the terminator, which makes 3 words; with the instruction word
  // that is 4. The expected text shows at most three words per row, with the fourth on a
  // continuation row at address 5.
  EXPECT_EQ(r.listing[3].words.size(), 4u);
  // Columns: address (7), words (26), disassembly (24), source; two spaces between.
  const std::string expected =
      "      0" + std::string(56, ' ') + "; demo\n"
      "      0" + std::string(56, ' ') + "start:\n"
      "      0  40090000 00000005           LOAD    R1  5" + std::string(21, ' ') + "LOAD    R1  5\n"
      "      2  9B000003 6C6C6548 6F57206F  OUTSTR  \"Hello World\"             OUTSTR  \"Hello World\"\n"
      "      5  00646C72\n"
      "      6  20000000                    BRA     0" + std::string(25, ' ') + "BRA     start:\n";
  // Comment and label lines show the address of the next word, 0 here. The disassembly column
  // shows BRA start: with its resolved address 0.
  EXPECT_EQ(FormatListing(r), expected);
}

TEST(Listing, EmptyUnlessRequested) {
  // No AsmOptions are given, so no listing is produced.
  AsmResult r = Assemble("        THROW\n", "l.zka");
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.listing.empty());
}

TEST(Disassembler, StaysInsideTheCode) {
  struct Case {
    Words code;
    int32_t address;
    int32_t next;
    std::string text;
  };
  // Words missing past the end of the code show as '?'. The returned next address stops at the
  // code's end: for DATA with a count of 3 but one value present, it is 2. A DEFPLN count of 255
  // is shown as 16 '?' and then "...".
  const Case cases[] = {
      {{W(0x40030000)}, 0, 1, "LOAD    RX  ?"},                 // extra word missing
      {{W(0x9B000005), W(0x00636261)}, 0, 2, "OUTSTR  \"abc\"  ?"},  // text cut short
      {{W(0xF3090003), 1}, 0, 2, "DATA    R1  1  ?  ?"},
      {{W(0x70000000)}, 0, 1, "?  0x70000000"},                // group 7 is not an instruction
      {{W(0x01000000)}, 1, 1, ""},                             // past the end
      {{W(0x01000000)}, -5, 1, ""},
      {{W(0x01000000), W(0x33000000)}, 1, 2, "POP     R0"},    // register 0 has no name
      {{W(0xC20900FF)}, 0, 1, "DEFPLN  R1  ?  ?  ?  ?  ?  ?  ?  ?  ?  ?  ?  ?  ?  ?  ?  ?  ..."},
  };
  for (const Case& c : cases) {
    // The "stale" preset checks that Disassemble replaces the text. It must become empty for an
    // address outside the code, whether past the end or negative.
    std::string text = "stale";
    EXPECT_EQ(Disassemble(c.code, c.address, text), c.next) << c.text;
    EXPECT_EQ(text, c.text);
  }
}

TEST(ZkxText, EightUpperCaseHexDigitsPerLine) {
  // Each word is printed as 32 bits in eight upper-case hex digits with its own line end, so -1
  // prints as FFFFFFFF.
  EXPECT_EQ(FormatZkx(Words{0, -1, W(0x10A90000), 0x7B}), "00000000\nFFFFFFFF\n10A90000\n0000007B\n");
  // An empty program gives an empty string, with no line end at all.
  EXPECT_EQ(FormatZkx(Words{}), "");
}

}  // namespace
}  // namespace zelk

// The writer's spelling of every kind of line and operand, and the source map that goes with
// the lines.
#include "compiler/codegen/assembly_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "compiler/codegen/calls.h"

namespace zelk {
namespace {

// Returns a copy with another spelling: kBare drops the padding after an operandless mnemonic
// ("RETURN" against "RETURN  "), and kNarrow puts one space, not two, before the second operand
// ("CMP     R1 0").
Instruction Spelled(Spelling spelling, Instruction instruction) {
  instruction.spelling = spelling;
  return instruction;
}

// Builds the instruction of the library-call entry found by op's opcode byte; the lookup's result
// is dereferenced at once, so op must be one FindByOpcode finds. These lines take their spacing
// from the entry, not from MakeInstruction, as in "MOVF   R1  R2 ".
Instruction Call(Op op) { return LibraryCallInstruction(*FindByOpcode(static_cast<uint8_t>(op))); }

// The most negative int32, spelled "-2147483648", which at 11 characters is the longest a number
// operand can take.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(AssemblyWriter, SpellsEveryForm) {
  Instruction bigList = Call(Op::DEFPLN);
  bigList.operands.Add(R1);
  for (int32_t i = 1; i <= 14; ++i) bigList.operands.Add(i);
  Instruction newProcess = Call(Op::GENPRC);
  newProcess.operands.Add(CodeLabel{"Ball:"});
  newProcess.operands.Add(200);
  Instruction text = Call(Op::OUTSTR);
  text.operands.Add(InlineText{"hi; there"});
  Instruction notCall = Call(Op::NOT);
  for (Reg reg : {R4, R1, R1}) notCall.operands.Add(reg);
  Instruction motion = Call(Op::MOVF);
  motion.operands.Add(R1);
  motion.operands.Add(R2);

  struct Case {
    Instruction instruction;
    std::string line;
  } cases[] = {
      {MakeInstruction(Op::LOAD, R4, R1), "        LOAD    R4  R1"},
      {MakeInstruction(Op::LOAD, RQ, R1), "        LOAD    RQ  R1"},
      {MakeInstruction(Op::ADD, R5, -2), "        ADD     R5  -2"},
      {MakeInstruction(Op::LOAD, R4, kMin), "        LOAD    R4  -2147483648"},
      {MakeInstruction(Op::LOAD, R4, DataWord{7}), "        LOAD    R4  7#"},
      {MakeInstruction(Op::STORBP, R1, DataWord{-3}), "        STORBP  R1  -3#"},
      {MakeInstruction(Op::ENTER, 0), "        ENTER   0"},
      {MakeInstruction(Op::BRA, CodeLabel{"main:"}), "        BRA     main:"},
      {MakeInstruction(Op::DELPRC), "        DELPRC  "},
      {MakeInstruction(Op::RETURN), "        RETURN  "},
      {Spelled(Spelling::kBare, MakeInstruction(Op::RETURN)), "        RETURN"},
      {Spelled(Spelling::kNarrow, MakeInstruction(Op::CMP, R1, 0)), "        CMP     R1 0"},
      {DiscardInstruction(), "        POP     R6 ; discard"},
      {Call(Op::THROW), "        THROW  "},
      {motion, "        MOVF   R1  R2 "},
      {notCall, "        NOT   R4  R1  R1 "},
      {newProcess, "        GENPRC  Ball:  200 "},
      {text, "        OUTSTR  \"hi; there\""},
      {bigList, "        DEFPLN   R1  1  2  3  4  5  6  7  8  9  10  11  12  13  14 "},
  };
  for (const Case& c : cases) {
    // A fresh writer per case, so the taken text is exactly that one line and its newline.
    AssemblyWriter writer(OutputMode::kMemory);
    writer.Write(c.instruction);
    EXPECT_EQ(writer.TakeText(), c.line + "\n");
  }
}

// Lines at the limits of their room: the longest numbers in the longest operand list, and
// labels and texts far longer than the room the writer keeps ahead.
TEST(AssemblyWriter, LongestLines) {
  // Rebuilds the longest DEFPLN line: the prefix ends in "R1 ", and each number adds " -2147483648
  // ", so neighbours are two spaces apart and the line ends in one space.
  Instruction numbers = Call(Op::DEFPLN);
  numbers.operands.Add(R1);
  std::string expected = "        DEFPLN   R1 ";
  for (int i = 0; i < 14; ++i) {
    numbers.operands.Add(kMin);
    expected += " -2147483648 ";
  }
  const std::string longText(200000, 'x');
  const std::string longLabel(150000, 'L');
  Instruction text = Call(Op::OUTSTR);
  text.operands.Add(InlineText{longText});
  Instruction jump = MakeInstruction(Op::BRA, CodeLabel{longLabel});
  jump.comment = "discard";

  AssemblyWriter writer(OutputMode::kMemory);
  writer.Write(numbers);
  writer.Write(text);
  writer.Write(jump);
  // WriteAsm puts the raw text after the eight-space indent and appends " ; asm", whatever its
  // length.
  writer.WriteAsm(longText, kNoPlace);
  EXPECT_EQ(writer.TakeText(), expected + "\n        OUTSTR  \"" + longText + "\"\n        BRA     " + longLabel +
                                   " ; discard\n        " + longText + " ; asm\n");
}

// The stream receives the text in pieces as it grows and at the end; it is the text the
// memory form keeps, whatever the lengths of the lines around the pieces' edges.
TEST(AssemblyWriter, StreamHoldsTheSameTextAsMemory) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  AssemblyWriter memory(OutputMode::kMemory);
  {
    // Scoped so this writer is destroyed before the file is read back.
    AssemblyWriter stream(OutputMode::kStream, file);
    for (int i = 0; i < 60000; ++i) {
      // The label grows by i % 97 letters plus the digits of i, so line lengths, and the points
      // where pieces end, keep shifting.
      const std::string label = "L" + std::string(static_cast<size_t>(i % 97), 'a') + std::to_string(i) + ":";
      // The largest value is 59999 * 7919 = 475132081, inside int32.
      const Instruction load = MakeInstruction(Op::LOAD, R4, i * 7919);
      const Instruction jump = MakeInstruction(Op::BRA, CodeLabel{label});
      // Both writers get the same calls in the same order, so their texts must match byte for
      // byte.
      for (AssemblyWriter* writer : {&memory, &stream}) {
        writer->WriteLabel(label, kNoPlace);
        writer->Write(load);
        writer->Write(jump);
        if (i % 1000 == 0) writer->WriteBlankLine(kNoPlace);
      }
    }
  }  // the stream's writer hands on the rest as it goes
  const std::string text = memory.TakeText();
  ASSERT_GT(text.size(), size_t{3} << 20);  // several pieces
  // One byte more than expected, so a file longer than the memory text reads back longer and fails
  // the comparison instead of being cut to size.
  std::string written(text.size() + 1, '\0');
  std::rewind(file);
  written.resize(std::fread(written.data(), 1, written.size(), file));
  std::fclose(file);
  // Compared with == so that a failure reports two sizes rather than printing megabytes of text.
  EXPECT_TRUE(written == text) << "the stream holds " << written.size() << " bytes, memory " << text.size();
}

TEST(AssemblyWriter, OtherLinesAndTheirPlaces) {
  AssemblyWriter writer(OutputMode::kMemory);
  writer.WriteComment(";+--+", kNoPlace);
  writer.WriteBlankLine(kNoPlace);
  const PlaceId run = writer.AddPlace({"a.zl", 3, "main", "RUN"});
  EXPECT_EQ(writer.AddPlace({"a.zl", 3, "main", "RUN"}), run);  // a repeat is the same place
  writer.WriteLabel("main_RUN:", run);
  Instruction load = MakeInstruction(Op::LOAD, R4, 1);
  load.place = run;
  writer.Write(load);
  const PlaceId next = writer.AddPlace({"a.zl", 4, "main", "RUN"});
  writer.WriteAsm("LOAD R1 R2", next);
  // An empty label writes a blank line, still tagged with its place.
  writer.WriteLabel("", next);
  writer.WriteLabel("main_RUN_0:", run);
  EXPECT_EQ(writer.TakeText(),
            ";+--+\n\nmain_RUN:\n        LOAD    R4  1\n        LOAD R1 R2 ; asm\n\nmain_RUN_0:\n");
  EXPECT_EQ(writer.LineMap().Format(),
            "zelk-map 1 lines\n1\t0\t.\t\n3\t3\tmain.RUN\ta.zl\n5\t4\tmain.RUN\ta.zl\n7\t3\tmain.RUN\ta.zl\n");
}

}  // namespace
}  // namespace zelk

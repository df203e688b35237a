// The passes of zlc -O over a method's instruction records: each rule on small hand-made
// methods, and the cases where it must leave the lines alone.
#include "compiler/codegen/method_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/codegen/assembly_writer.h"

namespace zelk {
namespace {

// Builds an instruction line whose flags stay at MethodLine's defaults, so only the wrappers below
// mark a line removable or forwardable.
template <typename... Operands>
MethodLine Line(Op op, Operands... operands) {
  MethodLine line;
  line.instruction = MakeInstruction(op, operands...);
  return line;
}

// Lets DropDeadLoads delete the line when nothing reads its register before the register is
// written again or the method leaves.
MethodLine Removable(MethodLine line) {
  line.removable = true;
  return line;
}

// Marks a PUSH whose register may be replaced by the register it was copied from. The unmarked
// push case shows that DropDeadLoads keeps the copy without this flag.
MethodLine Forwardable(MethodLine line) {
  line.forwardable = true;
  return line;
}

MethodLine LabelLine(const std::string& label) {
  MethodLine line;
  line.kind = MethodLine::Kind::kLabel;
  line.text = label;
  return line;
}

// Renders the lines through an in-memory writer, so each case compares the exact assembly text.
// Labels are written with kNoPlace because no source place is checked here.
std::string Text(const std::vector<MethodLine>& lines) {
  AssemblyWriter writer(OutputMode::kMemory);
  for (const MethodLine& line : lines) {
    if (line.kind == MethodLine::Kind::kLabel) {
      writer.WriteLabel(line.text, kNoPlace);
    } else {
      writer.Write(line.instruction);
    }
  }
  return writer.TakeText();
}

using Pass = void (*)(std::vector<MethodLine>&);

// Each case names its own pass, so one table covers DropDeadLoads, ForwardLoads and
// InvertBranchesOverJumps. Its what text is printed when the output differs.
struct Case {
  const char* what;
  Pass pass;
  std::vector<MethodLine> lines;
  const char* expected;
};

TEST(MethodLines, Passes) {
  // m_0: and m_1: appear as label lines in the cases, but main_RUN: never does. That is what makes
  // a branch to it leave the method, so the pass must keep every register alive.
  const CodeLabel top{"m_0:"}, exit{"m_1:"}, outside{"main_RUN:"};
  const Case cases[] = {
      {"a condition's value nobody reads goes", DropDeadLoads,
       {Removable(Line(Op::LOAD, R1, -1)), Line(Op::LOAD, R4, R2), Line(Op::RETURN)},
       "        LOAD    R4  R2\n        RETURN  \n"},
      {"a condition's value that is stored stays", DropDeadLoads,
       {Removable(Line(Op::LOAD, R1, -1)), Line(Op::STORE, R1, DataWord{0}), Line(Op::RETURN)},
       "        LOAD    R1  -1\n        STORE   R1  0#\n        RETURN  \n"},
      {"a value read after a branch to a label of the method stays", DropDeadLoads,
       {Removable(Line(Op::LOAD, R1, 0)), Line(Op::BRA, top), Line(Op::RETURN), LabelLine("m_0:"),
        Line(Op::STORE, R1, DataWord{0}), Line(Op::RETURN)},
       "        LOAD    R1  0\n        BRA     m_0:\n        RETURN  \nm_0:\n        STORE   R1  0#\n"
       "        RETURN  \n"},
      {"a branch out of the method keeps every register", DropDeadLoads,
       {Removable(Line(Op::LOAD, R1, 0)), Line(Op::BRA, outside)},
       "        LOAD    R1  0\n        BRA     main_RUN:\n"},
      {"a call's argument is pushed from where it was copied from", DropDeadLoads,
       {Line(Op::LOAD, R1, R4), Forwardable(Line(Op::PUSH, R1)), Line(Op::CALL, CodeLabel{"m:"})},
       "        PUSH    R4\n        CALL    m:\n"},
      {"a push that is not a call's keeps its copy", DropDeadLoads,
       {Line(Op::LOAD, R1, R4), Line(Op::PUSH, R1), Line(Op::CALL, CodeLabel{"m:"})},
       "        LOAD    R1  R4\n        PUSH    R1\n        CALL    m:\n"},
      {"a copy read again after the push stays", DropDeadLoads,
       {Line(Op::LOAD, R1, R4), Forwardable(Line(Op::PUSH, R1)), Line(Op::STORE, R1, DataWord{2}),
        Line(Op::RETURN)},
       "        LOAD    R1  R4\n        PUSH    R1\n        STORE   R1  2#\n        RETURN  \n"},
      {"a frame word still in its register is not loaded again", ForwardLoads,
       {Line(Op::LOADBP, R1, DataWord{-1}), Line(Op::CMP, R1, 5), Line(Op::LOADBP, R1, DataWord{-1}),
        Line(Op::STORBP, R2, DataWord{-2}), Line(Op::LOADBP, R2, DataWord{-2})},
       "        LOADBP  R1  -1#\n        CMP     R1  5\n        STORBP  R2  -2#\n"},
      {"a store to the word, a label or a call forgets it", ForwardLoads,
       {Line(Op::LOAD, R1, DataWord{3}), Line(Op::STORE, R2, DataWord{3}), Line(Op::LOAD, R1, DataWord{3}),
        LabelLine("m_0:"), Line(Op::LOAD, R1, DataWord{3}), Line(Op::CALL, CodeLabel{"m:"}),
        Line(Op::LOAD, R1, DataWord{3})},
       "        LOAD    R1  3#\n        STORE   R2  3#\n        LOAD    R1  3#\nm_0:\n        LOAD    R1  3#\n"
       "        CALL    m:\n        LOAD    R1  3#\n"},
      {"a branch over a jump is turned round", InvertBranchesOverJumps,
       {Line(Op::CMP, R1, 10), Line(Op::BLS, top), Line(Op::BRA, exit), LabelLine("m_0:")},
       "        CMP     R1  10\n        BGE     m_1:\nm_0:\n"},
      {"jumps that are never reached or go to the next line go", InvertBranchesOverJumps,
       {Line(Op::BRA, top), Line(Op::BRA, exit), LabelLine("m_1:"), Line(Op::BRA, top), LabelLine("m_0:")},
       "        BRA     m_0:\nm_1:\nm_0:\n"},
  };
  for (const Case& c : cases) {
    std::vector<MethodLine> lines;
    // The copy is needed because the cases are const and each pass rewrites its vector in place.
    for (const MethodLine& line : c.lines) lines.push_back(line);
    c.pass(lines);
    EXPECT_EQ(Text(lines), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace zelk

// Exact lines of expressions and statements, compiled inside method m of class T
// (fields f = 0#, g = 1#, array a at word 2, constants K = 7 and C = {10, 20, 30};
// parameters p at 3#, q at 2#).
#include <gtest/gtest.h>

#include "compile_helpers.h"

namespace zelk {
namespace {

using testing::CompileBody;

// One parameterized case: a body compiled inside m, and the exact lines expected between m's ENTER
// and its closing LEAVE.
struct BodyCase {
  const char* name;
  // Placed between m's braces after a newline, so a final statement may go without its semicolon,
  // as several cases do.
  const char* body;
  // Each line without its newline; instruction lines start with I, labels do not.
  std::vector<std::string> lines;
};

// Googletest prints a parameter through this overload, so a failing case is reported by its name
// rather than as the struct's raw bytes.
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

// Every INSTANTIATE_TEST_SUITE_P below adds its cases to this fixture under its own prefix.
class Emitted : public ::testing::TestWithParam<BodyCase> {};

TEST_P(Emitted, Lines) {
  std::string diagnostics;
  // CompileBody wraps the body in class T and keeps only the lines from m's ENTER to the LEAVE
  // followed by LOAD R4 R1, so output elsewhere cannot fail these cases.
  std::vector<std::string> body = CompileBody(GetParam().body, &diagnostics);
  // A body with errors must fail here; without this, whatever partial lines MethodBody found would
  // be compared as if valid.
  EXPECT_EQ(diagnostics, "");
  // The source of the case is streamed with the diff so a failure shows which body produced it.
  EXPECT_EQ(body, GetParam().lines) << GetParam().body;
}

// Eight spaces, the indent of every instruction line; labels start at column 0.
const std::string I = "        ";

// Each factor is loaded into R4 and then moved: a comparison's left side to R1, a sum's terms to
// R2, a product's to R3, and R1 holds what is stored. Comparisons leave -1 or 0 in R1: in "f = g <
// 10", BLS jumps to T_m_1: to load -1, otherwise 0 is loaded and BRA skips to T_m_0:. A method
// call pushes each argument, CALLs T_m:, pops one R6 per argument and takes R4. A parenthesis, or
// a call past the first factor (a negated one counts), is wrapped in PUSH and POP of R1 to R3.
INSTANTIATE_TEST_SUITE_P(
    Expressions, Emitted,
    ::testing::Values(
        BodyCase{"Comparison", "f = g < 10;",
                 {I + "LOAD    R4  1#", I + "LOAD    R1  R4", I + "LOAD    R4  10", I + "CMP     R1  R4",
                  I + "BLS     T_m_1:", I + "LOAD    R1  0", I + "BRA     T_m_0:", "T_m_1:", I + "LOAD    R1  -1",
                  "T_m_0:", I + "STORE   R1  0#"}},
        BodyCase{"SumOfProduct", "f = p + q * g;",
                 {I + "LOADBP  R4  3#", I + "LOAD    R2  R4", I + "LOADBP  R4  2#", I + "LOAD    R3  R4",
                  I + "LOAD    R4  1#", I + "MUL     R3  R4", I + "ADD     R2  R3", I + "LOAD    R1  R2",
                  I + "STORE   R1  0#"}},
        BodyCase{"ProductThenSum", "f = p * q + g;",
                 {I + "LOADBP  R4  3#", I + "LOAD    R3  R4", I + "LOADBP  R4  2#", I + "MUL     R3  R4",
                  I + "LOAD    R2  R3", I + "LOAD    R4  1#", I + "ADD     R2  R4", I + "LOAD    R1  R2",
                  I + "STORE   R1  0#"}},
        BodyCase{"SubOrAnd", "f = p - q | g & 1 / 2;",
                 {I + "LOADBP  R4  3#", I + "LOAD    R2  R4", I + "LOADBP  R4  2#", I + "SUB     R2  R4",
                  I + "LOAD    R4  1#", I + "LOAD    R3  R4", I + "LOAD    R4  1", I + "AND     R3  R4",
                  I + "LOAD    R4  2", I + "DIV     R3  R4", I + "OR      R2  R3", I + "LOAD    R1  R2",
                  I + "STORE   R1  0#"}},
        BodyCase{"NegateRegister", "f = -RX;",
                 {I + "LOAD    R4  RX", I + "NEG     R4  R4", I + "LOAD    R1  R4", I + "STORE   R1  0#"}},
        BodyCase{"NotOfParenthesis", "f = !(p);",
                 {I + "PUSH    R1", I + "PUSH    R2", I + "PUSH    R3", I + "LOADBP  R4  3#", I + "LOAD    R1  R4",
                  I + "LOAD    R4  R1", I + "POP     R3", I + "POP     R2", I + "POP     R1", I + "NOT     R4  R4",
                  I + "LOAD    R1  R4", I + "STORE   R1  0#"}},
        BodyCase{"ArrayElement", "f = a[p];",
                 {I + "PUSH    R1", I + "PUSH    R2", I + "PUSH    R3", I + "LOADBP  R4  3#", I + "LOAD    R1  R4",
                  I + "ADD     R1  2", I + "XLOAD   R4  R1", I + "POP     R3", I + "POP     R2", I + "POP     R1",
                  I + "LOAD    R1  R4", I + "STORE   R1  0#"}},
        BodyCase{"ArrayNameIsItsBaseWord", "f = a;", {I + "LOAD    R4  2", I + "LOAD    R1  R4", I + "STORE   R1  0#"}},
        BodyCase{"Constants", "f = K + C[2];",
                 {I + "LOAD    R4  7", I + "LOAD    R2  R4", I + "LOAD    R4  30", I + "ADD     R2  R4",
                  I + "LOAD    R1  R2", I + "STORE   R1  0#"}},
        BodyCase{"MethodCallFirstFactor", "f = m(1, g);",
                 {I + "LOAD    R4  1", I + "LOAD    R1  R4", I + "PUSH    R1", I + "LOAD    R4  1#",
                  I + "LOAD    R1  R4", I + "PUSH    R1", I + "CALL    T_m:", I + "POP     R6 ; discard",
                  I + "POP     R6 ; discard", I + "LOAD    R1  R4", I + "STORE   R1  0#"}},
        BodyCase{"MethodCallLaterFactor", "f = 1 + m(2, 3);",
                 {I + "LOAD    R4  1", I + "LOAD    R2  R4", I + "PUSH    R1", I + "PUSH    R2", I + "PUSH    R3",
                  I + "LOAD    R4  2", I + "LOAD    R1  R4", I + "PUSH    R1", I + "LOAD    R4  3",
                  I + "LOAD    R1  R4", I + "PUSH    R1", I + "CALL    T_m:", I + "POP     R6 ; discard",
                  I + "POP     R6 ; discard", I + "LOAD    R4  R1", I + "POP     R3", I + "POP     R2",
                  I + "POP     R1", I + "ADD     R2  R4", I + "LOAD    R1  R2", I + "STORE   R1  0#"}},
        BodyCase{"NegatedCallIsSecondFactor", "f = -m(2, 3);",
                 {I + "PUSH    R1", I + "PUSH    R2", I + "PUSH    R3", I + "LOAD    R4  2", I + "LOAD    R1  R4",
                  I + "PUSH    R1", I + "LOAD    R4  3", I + "LOAD    R1  R4", I + "PUSH    R1",
                  I + "CALL    T_m:", I + "POP     R6 ; discard", I + "POP     R6 ; discard", I + "LOAD    R4  R1",
                  I + "POP     R3", I + "POP     R2", I + "POP     R1", I + "NEG     R4  R4", I + "LOAD    R1  R4",
                  I + "STORE   R1  0#"}},
        BodyCase{"ConstantComparison", "f = 1 < 2;",
                 {I + "LOAD    R4  1", I + "LOAD    R1  R4", I + "LOAD    R4  2", I + "CMP     R1  R4",
                  I + "BLS     T_m_1:", I + "LOAD    R1  0", I + "BRA     T_m_0:", "T_m_1:", I + "LOAD    R1  -1",
                  "T_m_0:", I + "STORE   R1  0#"}},
        BodyCase{"ComparisonWithSum", "f = p != q + 1;",
                 {I + "LOADBP  R4  3#", I + "LOAD    R1  R4", I + "LOADBP  R4  2#", I + "LOAD    R2  R4",
                  I + "LOAD    R4  1", I + "ADD     R2  R4", I + "CMP     R1  R2", I + "BNE     T_m_1:",
                  I + "LOAD    R1  0", I + "BRA     T_m_0:", "T_m_1:", I + "LOAD    R1  -1", "T_m_0:",
                  I + "STORE   R1  0#"}},
        BodyCase{"ComparisonWithProduct", "f = p >= q * 2;",
                 {I + "LOADBP  R4  3#", I + "LOAD    R1  R4", I + "LOADBP  R4  2#", I + "LOAD    R3  R4",
                  I + "LOAD    R4  2", I + "MUL     R3  R4", I + "CMP     R1  R3", I + "BGE     T_m_1:",
                  I + "LOAD    R1  0", I + "BRA     T_m_0:", "T_m_1:", I + "LOAD    R1  -1", "T_m_0:",
                  I + "STORE   R1  0#"}}));

// Constant arguments go straight into the call line, so DefPlane(g, 1, 2, 3) loads only g into R1
// and writes "DEFPLN   R1  1  2  3 ". With two register arguments, the first is pushed, the second
// is moved from R1 to R2, and the first is popped back into R1. A result call writes R4 as the
// first factor (SQRT R4 R1) but R1 when later, then copies R1 to R4 before restoring R1 to R3.
// Text and class names become operands, and fewer arguments than the pattern write only those
// given. asm() with no text writes nothing.
INSTANTIATE_TEST_SUITE_P(
    LibraryCalls, Emitted,
    ::testing::Values(
        BodyCase{"ForwardStatement", "Forward(10, 100);",
                 {I + "LOAD    R4  10", I + "LOAD    R1  R4", I + "PUSH    R1", I + "LOAD    R4  100",
                  I + "LOAD    R1  R4", I + "LOAD    R2  R1", I + "POP     R1", I + "MOVF   R1  R2 "}},
        BodyCase{"ResultCallFirstFactor", "f = sqrt(g);",
                 {I + "LOAD    R4  1#", I + "LOAD    R1  R4", I + "SQRT   R4  R1 ", I + "LOAD    R1  R4",
                  I + "STORE   R1  0#"}},
        BodyCase{"ResultCallLaterFactor", "f = 1 + sqrt(g);",
                 {I + "LOAD    R4  1", I + "LOAD    R2  R4", I + "PUSH    R1", I + "PUSH    R2", I + "PUSH    R3",
                  I + "LOAD    R4  1#", I + "LOAD    R1  R4", I + "SQRT   R1  R1 ", I + "LOAD    R4  R1",
                  I + "POP     R3", I + "POP     R2", I + "POP     R1", I + "ADD     R2  R4", I + "LOAD    R1  R2",
                  I + "STORE   R1  0#"}},
        BodyCase{"ConstantArguments", "DefPlane(g, 1, 2, 3);",
                 {I + "LOAD    R4  1#", I + "LOAD    R1  R4", I + "DEFPLN   R1  1  2  3 "}},
        BodyCase{"NestedCalls", "Number(sqrt(g));",
                 {I + "LOAD    R4  1#", I + "LOAD    R1  R4", I + "SQRT   R4  R1 ", I + "LOAD    R1  R4",
                  I + "OUTNUM   R1 "}},
        BodyCase{"TextArgument", "String(\"hi there\");", {I + "OUTSTR  \"hi there\""}},
        BodyCase{"ClassNameArgument", "new(T, 200);", {I + "GENPRC  T:  200 "}},
        BodyCase{"NoArgumentsResultStatement", "Receive();", {I + "RECEIV   R1 "}},
        BodyCase{"NoArgumentsResultFactor", "f = InKey();",
                 {I + "INKEY   R4 ", I + "LOAD    R1  R4", I + "STORE   R1  0#"}},
        BodyCase{"NoOperands", "Throw(); GraphMode();", {I + "THROW  ", I + "GRAPHM  "}},
        BodyCase{"ThreeConstants", "Note(1, 2, 3);", {I + "NOTE   1  2  3 "}},
        BodyCase{"FewerArgumentsThanPattern", "DefPlane(1);",
                 {I + "LOAD    R4  1", I + "LOAD    R1  R4", I + "DEFPLN   R1 "}},
        BodyCase{"AsmLine", "asm(\"LOAD R1 R2\"); asm();", {I + "LOAD R1 R2 ; asm"}}));

// A condition's value in R1 is tested against 0: an if writes "CMP     R1 0", loops write "CMP
// R1  0". A for takes labels 0 to 3 before its comparison takes 4 and 5. The test is at T_m_0: and
// BEQ goes to the exit, T_m_3:. BRA goes to the body, T_m_2:, which ends with BRA T_m_1:, the
// step. The step loops back to the test, and an empty condition loads -1. A switch pushes its
// value, and each case pops, re-pushes and compares it, ending in POP R1. A break inside a for
// goes to the nearest while or switch exit, and return only loads R1.
INSTANTIATE_TEST_SUITE_P(
    Statements, Emitted,
    ::testing::Values(
        BodyCase{"If", "if (p < q) f = 1",
                 {I + "LOADBP  R4  3#", I + "LOAD    R1  R4", I + "LOADBP  R4  2#", I + "CMP     R1  R4",
                  I + "BLS     T_m_1:", I + "LOAD    R1  0", I + "BRA     T_m_0:", "T_m_1:", I + "LOAD    R1  -1",
                  "T_m_0:", I + "CMP     R1 0", I + "BEQ     T_m_2:", I + "LOAD    R4  1", I + "LOAD    R1  R4",
                  I + "STORE   R1  0#", I + "BRA     T_m_3:", "T_m_2:", "T_m_3:"}},
        BodyCase{"IfElseIfElse", "if (p) f = 1 else if (q) f = 2 else { f = 3; }",
                 {I + "LOADBP  R4  3#", I + "LOAD    R1  R4", I + "CMP     R1 0", I + "BEQ     T_m_0:",
                  I + "LOAD    R4  1", I + "LOAD    R1  R4", I + "STORE   R1  0#", I + "BRA     T_m_1:", "T_m_0:",
                  I + "LOADBP  R4  2#", I + "LOAD    R1  R4", I + "CMP     R1 0", I + "BEQ     T_m_2:",
                  I + "LOAD    R4  2", I + "LOAD    R1  R4", I + "STORE   R1  0#", I + "BRA     T_m_3:", "T_m_2:",
                  I + "LOAD    R4  3", I + "LOAD    R1  R4", I + "STORE   R1  0#", "T_m_3:", "T_m_1:"}},
        BodyCase{"While", "while (p) { f = 1; }",
                 {"T_m_0:", I + "LOADBP  R4  3#", I + "LOAD    R1  R4", I + "CMP     R1  0", I + "BEQ     T_m_1:",
                  I + "LOAD    R4  1", I + "LOAD    R1  R4", I + "STORE   R1  0#", I + "BRA     T_m_0:", "T_m_1:"}},
        BodyCase{"DoWithTrailingEmptyStatement", "do { f = 1; } while (p);",
                 {"T_m_0:", I + "LOAD    R4  1", I + "LOAD    R1  R4", I + "STORE   R1  0#", I + "LOADBP  R4  3#",
                  I + "LOAD    R1  R4", I + "CMP     R1  0", I + "BNE     T_m_0:"}},
        BodyCase{"For", "for (f = 0; f < 10; f = f + 1) g = f",
                 {I + "LOAD    R4  0", I + "LOAD    R1  R4", I + "STORE   R1  0#", "T_m_0:", I + "LOAD    R4  0#",
                  I + "LOAD    R1  R4", I + "LOAD    R4  10", I + "CMP     R1  R4", I + "BLS     T_m_5:",
                  I + "LOAD    R1  0", I + "BRA     T_m_4:", "T_m_5:", I + "LOAD    R1  -1", "T_m_4:",
                  I + "CMP     R1  0", I + "BEQ     T_m_3:", I + "BRA     T_m_2:", "T_m_1:", I + "LOAD    R4  0#",
                  I + "LOAD    R2  R4", I + "LOAD    R4  1", I + "ADD     R2  R4", I + "LOAD    R1  R2",
                  I + "STORE   R1  0#", I + "BRA     T_m_0:", "T_m_2:", I + "LOAD    R4  0#", I + "LOAD    R1  R4",
                  I + "STORE   R1  1#", I + "BRA     T_m_1:", "T_m_3:"}},
        BodyCase{"ForWithEmptyConditionLoopsUntilBreak", "while (1) { for (;;) break; }",
                 {"T_m_0:", I + "LOAD    R4  1", I + "LOAD    R1  R4", I + "CMP     R1  0", I + "BEQ     T_m_1:",
                  "T_m_2:", I + "LOAD    R1  -1", I + "CMP     R1  0", I + "BEQ     T_m_5:", I + "BRA     T_m_4:",
                  "T_m_3:", I + "BRA     T_m_2:", "T_m_4:", I + "BRA     T_m_1:", I + "BRA     T_m_3:", "T_m_5:",
                  I + "BRA     T_m_0:", "T_m_1:"}},
        BodyCase{"Switch", "switch (p) { case 1: f = 1; case 2: f = 2; default: f = 3; }",
                 {I + "LOADBP  R4  3#", I + "LOAD    R1  R4", I + "PUSH    R1", "T_m_1:", I + "POP     R1",
                  I + "PUSH    R1", I + "CMP     R1  1", I + "BNE     T_m_3:", "T_m_2:", I + "LOAD    R4  1",
                  I + "LOAD    R1  R4", I + "STORE   R1  0#", I + "BRA     T_m_4:", "T_m_3:", I + "POP     R1",
                  I + "PUSH    R1", I + "CMP     R1  2", I + "BNE     T_m_5:", "T_m_4:", I + "LOAD    R4  2",
                  I + "LOAD    R1  R4", I + "STORE   R1  0#", I + "BRA     T_m_6:", "T_m_5:", "T_m_6:",
                  I + "LOAD    R4  3", I + "LOAD    R1  R4", I + "STORE   R1  0#", I + "BRA     T_m_8:", "T_m_8:",
                  "T_m_0:", "T_m_7:", I + "POP     R1"}},
        BodyCase{"CaseLabelRunSelectsTheBody", "switch (p) { case 1: case 2: f = 1; }",
                 {I + "LOADBP  R4  3#", I + "LOAD    R1  R4", I + "PUSH    R1", "T_m_1:", I + "POP     R1",
                  I + "PUSH    R1", I + "CMP     R1  1", I + "BNE     T_m_3:", "T_m_2:", I + "BRA     T_m_5:",
                  "T_m_3:", I + "POP     R1", I + "PUSH    R1", I + "CMP     R1  2", I + "BNE     T_m_4:", "T_m_5:",
                  I + "LOAD    R4  1", I + "LOAD    R1  R4", I + "STORE   R1  0#", I + "BRA     T_m_6:", "T_m_6:",
                  "T_m_0:", "T_m_4:", I + "POP     R1"}},
        BodyCase{"BreakInSwitchAndForGoesToNearestWhileOrSwitch",
                 "while (p) { switch (q) { default: break; } for (;;) { break; continue; } }",
                 {"T_m_0:", I + "LOADBP  R4  3#", I + "LOAD    R1  R4", I + "CMP     R1  0", I + "BEQ     T_m_1:",
                  I + "LOADBP  R4  2#", I + "LOAD    R1  R4", I + "PUSH    R1", "T_m_3:", "T_m_4:",
                  I + "BRA     T_m_2:", I + "BRA     T_m_6:", "T_m_6:", "T_m_2:", "T_m_5:", I + "POP     R1",
                  "T_m_7:", I + "LOAD    R1  -1", I + "CMP     R1  0", I + "BEQ     T_m_10:", I + "BRA     T_m_9:",
                  "T_m_8:", I + "BRA     T_m_7:", "T_m_9:", I + "BRA     T_m_1:", I + "BRA     T_m_0:",
                  I + "BRA     T_m_8:", "T_m_10:", I + "BRA     T_m_0:", "T_m_1:"}},
        BodyCase{"ReturnDoesNotLeave", "f = 5; return f; f = 6",
                 {I + "LOAD    R4  5", I + "LOAD    R1  R4", I + "STORE   R1  0#", I + "LOAD    R4  0#",
                  I + "LOAD    R1  R4", I + "LOAD    R4  6", I + "LOAD    R1  R4", I + "STORE   R1  0#"}},
        BodyCase{"ArrayAndRegisterStores", "a[1] = 5; RY = f; p = q;",
                 {I + "LOAD    R4  1", I + "LOAD    R1  R4", I + "PUSH    R1", I + "LOAD    R4  5",
                  I + "LOAD    R1  R4", I + "POP     R2", I + "ADD     R2  2", I + "XSTORE  R1  R2",
                  I + "LOAD    R4  0#", I + "LOAD    R1  R4", I + "LOAD    RY  R1", I + "LOADBP  R4  2#",
                  I + "LOAD    R1  R4", I + "STORBP  R1  3#"}},
        BodyCase{"NestedBlockWithoutLocalsHasNoFrame", "{ { } ; f = 1 }",
                 {I + "LOAD    R4  1", I + "LOAD    R1  R4", I + "STORE   R1  0#"}}));

// The frame walk counts frames: parameters and outer locals seen from nested frames, and
// locals inside a switch body (a scope without a frame).
INSTANTIATE_TEST_SUITE_P(
    Frames, Emitted,
    ::testing::Values(
        BodyCase{"ParameterInsideNestedFrame", "{ volatile int v; v = p; p = v; }",
                 {I + "ENTER   1", I + "LOADBP  R5  0#", I + "ADD     R5  3", I + "XLOAD   R4  R5",
                  I + "LOAD    R1  R4", I + "STORBP  R1  -1#", I + "LOADBP  R4  -1#", I + "LOAD    R1  R4",
                  I + "LOADBP  R5  0#", I + "ADD     R5  3", I + "XSTORE  R1  R5", I + "LEAVE   "}},
        BodyCase{"OuterLocalTwoFramesOut", "volatile int x, y; { volatile int v; { volatile int w; y = w; w = y; } }",
                 {I + "ENTER   1", I + "ENTER   1", I + "LOADBP  R4  -1#", I + "LOAD    R1  R4",
                  I + "LOADBP  R5  0#", I + "LOAD    R6  R5", I + "XLOAD   R5  R6", I + "ADD     R5  -2",
                  I + "XSTORE  R1  R5", I + "LOADBP  R5  0#", I + "LOAD    R6  R5", I + "XLOAD   R5  R6",
                  I + "ADD     R5  -2", I + "XLOAD   R4  R5", I + "LOAD    R1  R4", I + "STORBP  R1  -1#",
                  I + "LEAVE   ", I + "LEAVE   "}},
        BodyCase{"LocalInsideSwitchBody", "volatile int x; switch (p) { default: x = x; }",
                 {I + "LOADBP  R4  3#", I + "LOAD    R1  R4", I + "PUSH    R1", "T_m_1:", "T_m_2:",
                  I + "LOADBP  R4  -1#", I + "LOAD    R1  R4", I + "STORBP  R1  -1#", I + "BRA     T_m_4:", "T_m_4:",
                  "T_m_0:", "T_m_3:", I + "POP     R1"}},
        BodyCase{"AtanAsFirstFactorYieldsItsValue", "f = atan(p, q);",
                 {I + "LOADBP  R4  3#", I + "LOAD    R1  R4", I + "PUSH    R1", I + "LOADBP  R4  2#",
                  I + "LOAD    R1  R4", I + "LOAD    R2  R1", I + "POP     R1", I + "ATAN   R1  R2 ",
                  I + "LOAD    R4  R1", I + "LOAD    R1  R4", I + "STORE   R1  0#"}}));

}  // namespace
}  // namespace zelk

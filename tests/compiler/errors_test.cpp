// Errors of expressions and statements, the six-line error report, and the limits that
// protect the compiler (frame sizes, nesting, long lines, division by zero).
#include <gtest/gtest.h>

#include "compile_helpers.h"

namespace zelk {
namespace {

using testing::ClassWith;
using testing::CompileBody;
using testing::ErrorOf;
using testing::SplitLines;

// `message` is the expected text after " Error: ", or "" when the body must compile without an
// error.
struct ErrorCase {
  const char* body;
  const char* message;
};

class BodyErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(BodyErrors, ReportsMessage) {
  std::string diagnostics;
  // Takes the last line that starts with " Error: " and strips those 8 characters. If there is no
  // such line, `message` stays empty, and that matches the "" cases.
  CompileBody(GetParam().body, &diagnostics);
  std::string message;
  for (const std::string& line : SplitLines(diagnostics)) {
    if (line.rfind(" Error: ", 0) == 0) message = line.substr(8);
  }
  EXPECT_EQ(message, GetParam().message) << GetParam().body;
}

// Messages are compared byte for byte, so their leading spaces and odd punctuation are part of the
// expectation. "f = C[3];" passes while 2000 and -100 fail, because a constant index is
// range-checked at compile time. An empty body gives no error.
INSTANTIATE_TEST_SUITE_P(
    Cases, BodyErrors,
    ::testing::Values(
        ErrorCase{"f = (1;", ") required. factor"}, ErrorCase{"f = zz;", "Unknown Identifier.(factor)"},
        ErrorCase{"f = ;", "Unknown Symbol(factor)"}, ErrorCase{"f = R1;", "Unknown Symbol(factor)"},
        ErrorCase{"f = g[1];", "not array variable"}, ErrorCase{"f = a[1;", "] required.(array)"},
        ErrorCase{"f = C[1;", "] required.(array)"}, ErrorCase{"f = m;", " ( required. (method call)"},
        ErrorCase{"f = m(1, 2;", " ) required. (method call)"},
        ErrorCase{"f = m();", "no. of parameter is different from definition."},
        ErrorCase{"f = m(1, 2, 3);", "no. of parameter is different from definition."},
        ErrorCase{"f = 1 < 2 < 3;", "Unknown statement."}, ErrorCase{"K = 1;", "Unknown Identifier.(statement)"},
        ErrorCase{"zz = 1;", "Unknown Identifier.(statement)"}, ErrorCase{"R1 = 1;", "Unknown statement."},
        ErrorCase{"g[1] = 1;", "Array variable required. (assign)"}, ErrorCase{"a[1 = 1;", "] required.(array)"},
        ErrorCase{"a[1] 1;", "= required.(assign array)"}, ErrorCase{"f += 1;", " = required. (assign variable)"},
        ErrorCase{"f++;", " = required. (assign variable)"}, ErrorCase{"a = 1;", "Internal error(assignment) "},
        ErrorCase{"RX 1;", " = required. (assign register)"}, ErrorCase{"if p) f = 1", " ( required. if"},
        ErrorCase{"if (p f = 1", " ) required. if"}, ErrorCase{"if (p) f = 1; else f = 2", "Unknown statement."},
        ErrorCase{"while p", " ( required. while"}, ErrorCase{"while (p ;", " ) required. while"},
        ErrorCase{"do { } (p);", " while required. do"}, ErrorCase{"do { } while p;", " ( required. do"},
        ErrorCase{"do { } while (p;", " ) required. do"}, ErrorCase{"for f = 0;", " ( required. for"},
        ErrorCase{"for (f = 0 f < 1; ) { }", "; required. (for)"},
        ErrorCase{"for (; f < 1 ) { }", "; required. (for)"}, ErrorCase{"for (;; f = 1 { }", ") required. (for)"},
        ErrorCase{"switch p", " ( required. switch"}, ErrorCase{"switch (p ;", " ) required. switch"},
        ErrorCase{"switch (p) ;", " { required. switch"},
        ErrorCase{"switch (p) { case 1: f = 1 f = 2 while", " ; required. switch"},
        ErrorCase{"switch (p) { case 1 f = 1; }", " : required. case"},
        ErrorCase{"switch (p) { default f = 1; }", " : required. default"}, ErrorCase{"asm \"x\";", "( required. asm"},
        ErrorCase{"asm(\"x\";", ") required. asm"}, ErrorCase{"ADD(1, 2);", "this function is not supported."},
        ErrorCase{"Number 1;", " ( required. (lib call)"}, ErrorCase{"Number(1, 2);", " ) required. (lib call)"},
        ErrorCase{"String(1);", "string required.(function)"}, ErrorCase{"Number();", "Unknown Symbol(factor)"},
        ErrorCase{"break;", "break outside of while or switch."},
        ErrorCase{"for (;;) continue;", "continue outside of while."},
        ErrorCase{"switch (p) { default: continue; }", "continue outside of while."},
        ErrorCase{"f = C[3];", ""}, ErrorCase{"f = C[2000];", "constant array index out of range."},
        ErrorCase{"f = C[-100];", "constant array index out of range."}, ErrorCase{"", ""}));

// A library call compiles to CALL with the label Lib_g:. Its argument goes through R1 and is
// pushed, and each CALL is followed by a POP R6 marked discard. Inside an expression, R1 to R3 are
// pushed before the call and popped after it, and the result is taken from R1 by LOAD R4 R1.
// Constants are folded: Lib.T[1] loads 5 and Lib.K loads 3.
TEST(LibraryMembers, CallsAndConstants) {
  CompileOutcome outcome = CompileTextToText(
      "library Lib { final int K = 3; final int T[2] = {4, 5}; int g(int x) { } }\n" +
      ClassWith("volatile int f;\nint m() { f = 1 + Lib.g(1); Lib.g(2); f = Lib.T[1] + Lib.K; }"));
  // The eight-space indent that every instruction line carries.
  const std::string I = "        ";
  EXPECT_EQ(testing::MethodBody(outcome),
            (std::vector<std::string>{
                I + "LOAD    R4  1", I + "LOAD    R2  R4", I + "PUSH    R1", I + "PUSH    R2", I + "PUSH    R3",
                I + "LOAD    R4  1", I + "LOAD    R1  R4", I + "PUSH    R1", I + "CALL    Lib_g:",
                I + "POP     R6 ; discard", I + "LOAD    R4  R1", I + "POP     R3", I + "POP     R2", I + "POP     R1",
                I + "ADD     R2  R4", I + "LOAD    R1  R2", I + "STORE   R1  0#", I + "LOAD    R4  2",
                I + "LOAD    R1  R4", I + "PUSH    R1", I + "CALL    Lib_g:", I + "POP     R6 ; discard",
                I + "LOAD    R4  5", I + "LOAD    R2  R4", I + "LOAD    R4  3", I + "ADD     R2  R4",
                I + "LOAD    R1  R2", I + "STORE   R1  0#"}));
  // Each library error is checked by its exact " Error: " text.
  EXPECT_EQ(ErrorOf("library Lib { } " + ClassWith("int m() { Lib g; }")), ". required. (library call)");
  EXPECT_EQ(ErrorOf("library Lib { } " + ClassWith("int m() { Lib.h(); }")), "Unknown library name");
  EXPECT_EQ(ErrorOf("library Lib { int g() { } } " + ClassWith("int m() { Lib.g(; }")), "Unknown Symbol(factor)");
  EXPECT_EQ(ErrorOf("library Lib { int g() { } } " + ClassWith("int m() { Lib.g(1 }")),
            "no. of parameter is different from definition.");
  EXPECT_EQ(ErrorOf("library Lib { int g() { } } " + ClassWith("int m() { Lib.g; }")), " ( required. (library call)");
}

TEST(ErrorReport, SixLinesWithCaretUnderTheTokensLastCharacter) {
  std::string source = "class A {\n" + std::string(10, '\n') + "    foo x\n";
  CompileOutcome outcome = CompileTextToText(source);
  EXPECT_EQ(outcome.status, CompileOutcome::Status::Error);
  EXPECT_EQ(outcome.diagnostics,
            "\n"
            " File: main.zl\n"
            " Error: Type Name required.(def Method)\n"
            "  12:    foo x\n"
            "           ^\n"
            "     Symbol :<foo>\n");
}

TEST(ErrorReport, TokenLastOnItsLineShowsTheNextNonEmptyLine) {
  CompileOutcome outcome = CompileTextToText("class A {\n  foo\n\n  bar\n");
  EXPECT_EQ(outcome.diagnostics,
            "\n"
            " File: main.zl\n"
            " Error: Type Name required.(def Method)\n"
            "   4:  bar\n"
            "   ^\n"
            "     Symbol :<foo>\n");
}

TEST(ErrorReport, SymbolTexts) {
  // The Symbol line is the last line of the report. The cases show "= " with a space, [EOF] at the
  // end of input, and keywords, numbers and names as written.
  auto symbolLine = [](const std::string& source) { return SplitLines(CompileTextToText(source).diagnostics).back(); };
  EXPECT_EQ(symbolLine(ClassWith("int m() { m = 1; }")), "     Symbol :<= >");
  EXPECT_EQ(symbolLine("class A {"), "     Symbol :<[EOF]>");
  EXPECT_EQ(symbolLine("class A { final int x = 1 + while; }"), "     Symbol :<while>");
  EXPECT_EQ(symbolLine("class 12"), "     Symbol :<12>");
  EXPECT_EQ(symbolLine(ClassWith("final int K = 1; int m() { K = 1; }")), "     Symbol :<K>");
  EXPECT_EQ(symbolLine(ClassWith("int m() { Forward; }")), "     Symbol :<;>");
}

TEST(ErrorReport, NamesTheImportedFileAndKeepsEarlierOutput) {
  CompileOutcome outcome =
      CompileTextToText("class main { int INIT() { } int RUN() { } int EVENT() { } }\nimport \"sub/bad.zl\";",
                        {{"sub/bad.zl", "\n\nclass B { int f() { x = 1; } }"}});
  std::vector<std::string> report = SplitLines(outcome.diagnostics);
  // The six report lines, with no warning or hint lines around them.
  ASSERT_EQ(report.size(), 6u);
  EXPECT_EQ(report[1], " File: sub/bad.zl");
  EXPECT_EQ(report[3], "   3:class B { int f() { x = 1; } }");
  EXPECT_EQ(report[4], std::string(3 + 22, ' ') + "^");
  // Code produced before the error is kept; the assembly ends with main's ENTER 0.
  std::vector<std::string> lines = SplitLines(outcome.assembly);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "        ENTER   0");
}

// A block takes up to 127 locals, and a method up to 126 parameters, one fewer.
TEST(Limits, FrameWordsMustFitASignedByte) {
  auto locals = [](int n) {
    std::string names = "v0";
    // Each name goes on its own line, because a source line over 255 characters is itself an
    // error.
    for (int i = 1; i < n; ++i) names += ",\n v" + std::to_string(i);
    return ClassWith("int m() { volatile int " + names + "; }");
  };
  EXPECT_EQ(ErrorOf(locals(127)), "");
  EXPECT_EQ(ErrorOf(locals(128)), "too many local variables in one block (at most 127).");
  auto parameters = [](int n) {
    std::string list = "int p0";
    for (int i = 1; i < n; ++i) list += ",\n int p" + std::to_string(i);
    return ClassWith("int m(" + list + ") { }");
  };
  EXPECT_EQ(ErrorOf(parameters(126)), "");
  EXPECT_EQ(ErrorOf(parameters(127)), "too many parameters (at most 126).");
}

// Sizes are checked after constant folding. A single 65536-word array fits, but one more word does
// not. 2147483647 gives the same data-word error as a small overflow.
TEST(Limits, ConstantDivisionByZeroAndArraySizes) {
  EXPECT_EQ(ErrorOf("class A { final int X = 1 / (2 - 2); }"), "division by zero in constant expression.");
  EXPECT_EQ(ErrorOf(ClassWith("volatile int a[0];")), "array size must be at least 1.");
  EXPECT_EQ(ErrorOf(ClassWith("final int a[-1];")), "array size must be at least 1.");
  EXPECT_EQ(ErrorOf(ClassWith("volatile int a[65536];")), "");
  EXPECT_EQ(ErrorOf(ClassWith("volatile int a[65536], b;")), "too many data words (at most 65536).");
  EXPECT_EQ(ErrorOf(ClassWith("volatile int a[2147483647];")), "too many data words (at most 65536).");
}

TEST(Limits, LongLinesAreReportedNotOverrun) {
  CompileOutcome outcome = CompileTextToText("class A {\n" + std::string(300, ' ') + "}\n");
  EXPECT_EQ(testing::ErrorMessage(outcome), "line longer than 255 characters.");
  // The report prints only the first 255 characters of the 300-space line.
  EXPECT_EQ(SplitLines(outcome.diagnostics)[3], "   2:" + std::string(255, ' '));
}

// There are three kinds of depth: 5000 open parentheses, 5000 unary minus signs in a constant, and
// 3000 open blocks. Each item is on its own line to keep under the line limit. Each must end with
// the nesting message.
TEST(Limits, DeepNestingIsReportedWithoutExhaustingTheStack) {
  std::string open;
  std::string minus;
  for (int i = 0; i < 5000; ++i) {
    open += "(\n";
    minus += "-\n";
  }
  std::string deep = open + "1" + std::string(5000, '\n');
  EXPECT_EQ(testing::ErrorMessage(CompileTextToText(ClassWith("volatile int f; int m() { f = " + deep + "; }"))),
            "nesting too deep.");
  EXPECT_EQ(ErrorOf("class A { final int X = " + minus + "1; }"), "nesting too deep.");
  std::string blocks;
  for (int i = 0; i < 3000; ++i) blocks += "{\n";
  EXPECT_EQ(ErrorOf(ClassWith("int m() " + blocks)), "nesting too deep.");
}

// 3000 chained else-ifs compile, while 3000 nested blocks fail, so an else-if chain does not count
// as nesting.
TEST(Limits, LongElseIfChainsCompile) {
  std::string chain = "if (f == 0) f = 1";
  for (int i = 1; i < 3000; ++i) chain += "\nelse if (f == " + std::to_string(i) + ") f = 1";
  EXPECT_EQ(ErrorOf(ClassWith("volatile int f; int m() { " + chain + " }")), "");
}

TEST(Limits, ConditionsNestedBeyondSixteenKeepTheirFactorCounts) {
  // Twenty parentheses deep, beyond the sixteen in the test name. Only the last 8 lines are
  // checked, so the code for the nested constant does not matter.
  std::string nested = std::string(20, '(') + "1" + std::string(20, ')');
  std::vector<std::string> body = CompileBody("f = " + nested + " + sqrt(g);");
  ASSERT_GE(body.size(), 8u);
  // sqrt is the second factor of the outer condition: saved around, result operand R1.
  EXPECT_EQ(body[body.size() - 8], "        SQRT   R1  R1 ");
  EXPECT_EQ(body[body.size() - 7], "        LOAD    R4  R1");
}

TEST(Limits, LibraryCallsNestedDeeplyKeepTheirOperands) {
  std::string call = "g";
  // The call is built from the inside out. The first pass gives "sqrt(g)", the second
  // "Random(sqrt(g))", and so on, until 6 sqrt and 6 Random wrap g, with Random outermost.
  for (int i = 0; i < 12; ++i) call = (i % 2 == 0 ? "sqrt(" : "Random(") + call + ")";
  std::vector<std::string> body = CompileBody("Forward(" + call + ", 1);");
  int sqrtLines = 0;
  int randomLines = 0;
  for (const std::string& line : body) {
    sqrtLines += line == "        SQRT   R4  R1 ";
    randomLines += line == "        RANDOM   R4  R1 ";
  }
  EXPECT_EQ(sqrtLines, 6);
  EXPECT_EQ(randomLines, 6);
  // Each nested call emits its instruction with operands R4 R1. The body ends with Forward's MOVF
  // R1 R2.
  EXPECT_EQ(body.back(), "        MOVF   R1  R2 ");
}

// 40 nested blocks each declare one local. x lives in the method's own frame, and p is reached the
// same way. From the innermost block, each access starts with LOADBP and then follows 39 links by
// LOAD/XLOAD pairs. The walk does not stop at 32. It then adds -1 to store x and 3 to load p.
TEST(Limits, MoreThan32NestedFramesAddressTheOutermostLocal) {
  std::string body = "volatile int x;\n";
  for (int i = 0; i < 40; ++i) body += "{ volatile int v" + std::to_string(i) + ";\n";
  body += "x = p;\n" + std::string(40, '}');
  std::vector<std::string> lines = CompileBody(body);
  std::vector<std::string> walk{"        LOADBP  R5  0#"};
  for (int i = 0; i < 39; ++i) {
    walk.push_back("        LOAD    R6  R5");
    walk.push_back("        XLOAD   R5  R6");
  }
  std::vector<std::string> store = walk;
  store.push_back("        ADD     R5  -1");
  store.push_back("        XSTORE  R1  R5");
  std::vector<std::string> load = walk;
  load.push_back("        ADD     R5  3");
  load.push_back("        XLOAD   R4  R5");
  // 40 lines come before the load, one line lies between the load and the store, and 40 lines
  // follow the store.
  ASSERT_EQ(lines.size(), 40 + load.size() + 1 + store.size() + 40);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 40, lines.begin() + 40 + load.size()), load);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 41 + load.size(), lines.end() - 40), store);
}

// 150 libraries still resolve the last one's constant, folded to 149. 2000 constants in one class
// must overflow the symbol table and report it as an error.
TEST(Limits, ManyTablesAndSymbols) {
  std::string source;
  for (int i = 0; i < 150; ++i) source += "library L" + std::to_string(i) + " { final int K = " + std::to_string(i) + "; }\n";
  source += ClassWith("volatile int f; int m() { f = L149.K; }");
  EXPECT_EQ(testing::MethodBody(CompileTextToText(source))[0], "        LOAD    R4  149");
  std::string constants;
  for (int i = 0; i < 2000; ++i) constants += "final int c" + std::to_string(i) + ";\n";
  EXPECT_EQ(ErrorOf("class A {\n" + constants + "}"), "SymbolTable overflow.");
}

TEST(Limits, EndOfInputInsideCommentOrCharacterEndsTheUnit) {
  // An unclosed comment swallows the class that follows, and the compile succeeds. An unclosed
  // character constant ends a constant expression with an error.
  EXPECT_TRUE(CompileTextToText("/* never closed\nclass A {").ok());
  EXPECT_EQ(ErrorOf("class A { final int X = 'a"), "Unknown Symbol(const_factor)");
}

TEST(Limits, SelfImportingFilesStopAtTheNestingLimit) {
  // main.zl imports itself. The import nesting limit ends the recursion without an error.
  CompileOutcome outcome = CompileTextToText("import \"main.zl\";");
  EXPECT_TRUE(outcome.ok()) << outcome.diagnostics;
}

}  // namespace
}  // namespace zelk

// zlc -O: what its code keeps of the default code (values, the value a method leaves, errors)
// and the shape of the code it writes for the common statements.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/optimizer/differential.h"

namespace zelk {
namespace {

std::string Program(const std::string& members, const std::string& init) {
  return "class main {\n  volatile int f;\n  volatile int a[4];\n" + members + "\n  int INIT() {\n" + init +
         "\n  }\n  int RUN() { }\n  int EVENT() { }\n}\n";
}

std::string Optimized(const std::string& source) {
  CompileOptions options;
  options.optimize = true;
  CompileOutcome outcome = CompileTextToText(source, {}, options);
  EXPECT_TRUE(outcome.ok()) << outcome.diagnostics;
  return outcome.assembly;
}

// The value a method returns is what R1 holds at its end, in both code generators: the last
// return, assignment, condition or call decides it.
TEST(Optimizer, MethodValuesAsTheDefaultCode) {
  struct Case {
    const char* method;
    const char* output;
  } cases[] = {
      {"int m(int n) { volatile int x; x = 5; return x; x = 6 }", "6"},
      {"int m(int n) { volatile int i; i = 0; while (i < n) { i = i + 1 } }", "0"},
      {"int m(int n) { if (n > 2) { f = 9 } }", "9"},
      {"int m(int n) { if (n < 2) { f = 9 } }", "0"},
      {"int m(int n) { if (n) { } }", "3"},
      {"int m(int n) { volatile int i; for (i = 0; i < n; i = i + 1) { } }", "0"},
      {"int m(int n) { a[n & 3] = n * 7 }", "21"},
      {"int m(int n) { switch (n) { case 3: f = 1; break; default: f = 2 } }", "3"},
      {"int m(int n) { do { f = n } while (n < 0); }", "0"},
      {"int m(int n) { volatile int i; i = 0; while (i < 10) { i = i + 1; if (i == n) { break } } }", "-1"},
      {"int m(int n) { return (n < 5) + (n == 3) * 2 }", "-3"},
      {"int m(int n) { return 7 / 2 * 2 - -n + (3 < 4) }", "8"},
  };
  for (const Case& c : cases) {
    std::string source = Program(std::string("  ") + c.method, "    Number(m(3))");
    fuzz::RunResult plain = fuzz::CompileAndRun(source, false);
    fuzz::RunResult optimized = fuzz::CompileAndRun(source, true);
    EXPECT_EQ(plain.transcript, std::string(c.output) + "\n") << c.method;
    EXPECT_EQ(optimized.transcript, plain.transcript) << c.method << "\n" << optimized.assembly;
  }
}

// Operands are evaluated left to right, so a call that changes a field is seen after the
// field's earlier read; registers live across a call survive it.
TEST(Optimizer, EvaluationOrderAndCallsInsideExpressions) {
  std::string source = Program(
      "  int bump(int k) { f = f + k; return f }\n"
      "  int add3(int x, int y, int z) { return x * 100 + y * 10 + z }",
      "    f = 1;\n"
      "    Number(f + bump(1) * 10 + f); Char(32);\n"
      "    Number(add3(f, bump(1), (f - bump(2)) * (1 + bump(0)))); Char(32);\n"
      "    a[bump(1) & 3] = f * 2; Number(a[1]); Char(32);\n"
      "    Number(sqrt(bump(6) * f)); Char(32); Number(not(f, bump(1) - 13))");
  fuzz::RunResult plain = fuzz::CompileAndRun(source, false);
  fuzz::RunResult optimized = fuzz::CompileAndRun(source, true);
  EXPECT_EQ(plain.transcript, "23 218 0 12 -1\n");
  EXPECT_EQ(optimized.transcript, plain.transcript) << optimized.assembly;
}

// A run-time error stops at the same point with the same message and motion registers.
TEST(Optimizer, RunTimeErrorsAsTheDefaultCode) {
  std::string source = Program("", "    RX = 4; f = 0; Number(1); Number(10 / f); Number(2)");
  fuzz::RunResult plain = fuzz::CompileAndRun(source, false);
  fuzz::RunResult optimized = fuzz::CompileAndRun(source, true);
  EXPECT_NE(plain.transcript.find("Divided by 0"), std::string::npos) << plain.transcript;
  EXPECT_EQ(optimized.transcript, plain.transcript);
}

// A loop over a local: the comparison branches out directly, the body comes next, then the
// step and the comparison again (which finds the counter still in R1), and no register is
// saved on the stack.
TEST(Optimizer, CountingLoopCode) {
  std::string text = Optimized(Program("", "    volatile int i; volatile int s;\n"
                                           "    for (i = 0; i < 1000; i = i + 1) { s = s + i }"));
  const std::string loop =
      "main_INIT_0:\n"
      "        LOADBP  R1  -1#\n"
      "        CMP     R1  1000\n"
      "        BGE     main_INIT_3:\n"
      "main_INIT_2:\n"
      "        LOADBP  R1  -2#\n"
      "        LOADBP  R2  -1#\n"
      "        ADD     R1  R2\n"
      "        STORBP  R1  -2#\n"
      "        LOADBP  R1  -1#\n"
      "        ADD     R1  1\n"
      "        STORBP  R1  -1#\n"
      "        CMP     R1  1000\n"
      "        BLS     main_INIT_2:\n"
      "main_INIT_3:\n";
  EXPECT_NE(text.find(loop), std::string::npos) << text;
}

// A sum of many terms makes a tree as deep as the sum is long: it is compiled, run and freed
// without deep recursion.
TEST(Optimizer, LongOperatorChains) {
  std::string sum = "f";
  for (int i = 1; i < 100000; ++i) sum += i % 8 == 0 ? " +\n f" : " + f";
  std::string source = Program("", "    f = 1; f = " + sum + "; Number(f); Char(32);\n    while (f < " + sum +
                                       ") { f = f * 2 }; Number(f)");
  fuzz::RunResult optimized = fuzz::CompileAndRun(source, true);
  EXPECT_EQ(optimized.transcript, "100000 200000\n") << optimized.diagnostics;
  EXPECT_EQ(optimized.transcript, fuzz::CompileAndRun(source, false).transcript);
}

// Constant operands fold; a division by a constant zero is left to fail at run time.
TEST(Optimizer, ConstantsFold) {
  std::string text = Optimized(Program("", "    f = (2 + 3) * 4 - -1; f = 1 / 0"));
  EXPECT_NE(text.find("LOAD    R1  21\n        STORE   R1  0#"), std::string::npos) << text;
  EXPECT_NE(text.find("LOAD    R1  1\n        DIV     R1  0\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace zelk

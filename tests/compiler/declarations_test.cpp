/*
 * Checks the compiler end to end, from whole source texts to assembly and diagnostics. It compares
 * exact output for an empty source, a fixture file, inherited special methods and a library, and
 * the message after " Error: " for each malformed declaration. It also checks the value each
 * constant expression folds to, read from the first line of a method that stores it, and the word
 * numbers of fields, parameters and locals. The last tests cover how imports are found, counted
 * and limited. Sources come as strings or as maps from path to text, and the helpers in
 * compile_helpers.h cut out the lines each test compares.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "compile_helpers.h"

namespace zelk {
namespace {

using testing::ClassWith;
using testing::CompileBody;
using testing::ErrorOf;
using testing::SplitLines;

// Every output starts with this banner, a blank line and a branch to main:, and an empty source
// yields exactly this.
const std::string kHeader =
    ";+----------------------------------------------+\n"
    ";|      This file was compiled by zlc.          |\n"
    ";+----------------------------------------------+\n"
    "\n"
    "        BRA     main:\n";

// Read in binary mode so line endings compare byte for byte; a file that fails to open gives an
// empty string and so a failed comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CompileUnit, EmptySourceIsTheHeaderAlone) {
  CompileOutcome outcome = CompileTextToText("");
  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.assembly, kHeader);
  EXPECT_EQ(outcome.diagnostics, "");
}

TEST(CompileUnit, WorkedExampleIsByteExact) {
  // ZELK_SOURCE_DIR must be defined by the build as the source root; the fixture pair is a source
  // and its exact expected assembly.
  std::string fixtures = std::string(ZELK_SOURCE_DIR) + "/tests/compiler/fixtures/";
  CompileOutcome outcome = CompileFileToText(fixtures + "worked_example.zl");
  ASSERT_TRUE(outcome.ok()) << outcome.diagnostics;
  EXPECT_EQ(outcome.assembly, ReadFile(fixtures + "worked_example.zka"));
}

TEST(CompileUnit, InheritedSpecialMethodsBranchToTheAncestor) {
  CompileOutcome outcome = CompileTextToText(
      "class A { int INIT() { } int RUN() { } int EVENT() { } }\n"
      "class B extends A { int RUN() { } }\n");
  ASSERT_TRUE(outcome.ok()) << outcome.diagnostics;
  // B's entry calls INIT and then RUN and deletes the process. B_RUN receives into RL and calls
  // B_EVENT when RL is nonzero, then runs the body, THROWs and branches back to B_RUN:. Because B
  // overrides only RUN, B_INIT and B_EVENT are single branches to A's.
  std::string expectedTail =
      "B:\n"
      "        CALL    B_INIT:\n"
      "        CALL    B_RUN:\n"
      "        DELPRC  \n"
      "B_RUN:\n"
      "        RECEIV  RL\n"
      "        CMP     RL  0\n"
      "        BEQ     B_RUN_BODY:\n"
      "        CALL    B_EVENT:\n"
      "B_RUN_BODY:\n"
      "        ENTER   0\n"
      "        LEAVE   \n"
      "        THROW   \n"
      "        BRA     B_RUN:\n"
      "B_INIT:\n"
      "        BRA     A_INIT:\n"
      "B_EVENT:\n"
      "        BRA     A_EVENT:\n"
      "\n";
  // Checked first because a tail longer than the output would make the substr start wrap past the
  // end and throw; a short output fails here with its length.
  ASSERT_GE(outcome.assembly.size(), expectedTail.size());
  EXPECT_EQ(outcome.assembly.substr(outcome.assembly.size() - expectedTail.size()), expectedTail);
}

TEST(CompileUnit, OrdinaryMethodAndLibraryLayout) {
  CompileOutcome outcome = CompileTextToText("library L { final int K = 1; int f() { { } } }\n");
  ASSERT_TRUE(outcome.ok()) << outcome.diagnostics;
  // The library constant and the nested empty block emit nothing. The method is ENTER 0, LEAVE,
  // LOAD R4 R1 (handing the result back in R4) and an unpadded RETURN, followed by two blank
  // lines.
  EXPECT_EQ(outcome.assembly, kHeader +
                                  "L_f:\n"
                                  "        ENTER   0\n"
                                  "        LEAVE   \n"
                                  "        LOAD    R4  R1\n"
                                  "        RETURN\n"
                                  "\n"
                                  "\n");
}

// A source and the exact message expected after " Error: "; spacing and wording must match byte
// for byte.
struct ErrorCase {
  const char* source;
  const char* message;
};

class DeclarationErrors : public ::testing::TestWithParam<ErrorCase> {};

// ErrorOf reads only the first " Error: " line, so a source may stop anywhere after its error.
TEST_P(DeclarationErrors, ReportsMessage) { EXPECT_EQ(ErrorOf(GetParam().source), GetParam().message); }

// Each source stops at or just after the error it tests. A class without a superclass needs INIT,
// RUN and EVENT, and a subclass must still define RUN. Extending a library supplies none of the
// three, and an array of 2000 words is more than the symbol table holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeclarationErrors,
    ::testing::Values(
        ErrorCase{"volatile int x;", "class , library, or import required."},
        ErrorCase{"import x;", "file name required.(import)"},
        ErrorCase{"import \"x\" class", " ; required."},
        ErrorCase{"class 5", "class name required."},
        ErrorCase{"class A extends { }", "super class name required."},
        ErrorCase{"class A extends Z { }", "super class not found."},
        ErrorCase{"class A extends A { }", "a class cannot extend itself."},
        ErrorCase{"class A ( }", "{ required. (class)"},
        ErrorCase{"library 5", "library name required."},
        ErrorCase{"library L ( }", "{ required. (library)"},
        ErrorCase{"class A { int RUN() { } int EVENT() { } }", "INIT Method required."},
        ErrorCase{"class A { int INIT() { } int EVENT() { } }", "RUN Method required."},
        ErrorCase{"class A { int INIT() { } int RUN() { } }", "EVENT Method required."},
        ErrorCase{"class A { int INIT() { } int RUN() { } int EVENT() { } }\n"
                  "class B extends A { int EVENT() { } }",
                  "RUN Method required in this class"},
        ErrorCase{"library L { } class A extends L { int RUN() { } int EVENT() { } }", "INIT Method required."},
        ErrorCase{"class A { void f() { } }", "Type Name required.(def Method)"},
        ErrorCase{"library L { volatile int x; }", "Type Name required.(def Method)"},
        ErrorCase{"class A { int 5", "Method Name required."},
        ErrorCase{"class A { int f { } }", " ( required.(def Method)"},
        ErrorCase{"class A { int f(int a ; }", " ) required.(def Method)"},
        ErrorCase{"class A { int f(int a, b) { } }", "type required.(param_list)"},
        ErrorCase{"class A { int f(int 5) { } }", "variable required.(param_list)"},
        ErrorCase{"class A { int f() ; }", "} required.(block)"},
        ErrorCase{"class A { final x; }", " type name required.(def_var_field)"},
        ErrorCase{"class A { final int 5; }", " identifier required."},
        ErrorCase{"class A { volatile int x }", " ; required."},
        ErrorCase{"class A { int f() { volatile int a[3]; } }", "array not allowed."},
        ErrorCase{"class A { int f() { volatile int a = 1; } }",
                  "initialization of local volatile variable not allowed."},
        ErrorCase{"class A { volatile int x = 1; }", "cannot initialize volatile variable."},
        ErrorCase{"class A { volatile int x[3; }", "] required. Array Initialize"},
        ErrorCase{"class A { final int x[3] = {1, 2; }", "} required. Array Initialize"},
        ErrorCase{"class A { final int x[2000]; }", "SymbolTable overflow."},
        ErrorCase{"class A { final int x = (1 + 2; }", ") required. factor"},
        ErrorCase{"class A { final int x = y; }", "Unknown Identifier.(const_factor)"},
        ErrorCase{"class A { final int x = while; }", "Unknown Symbol(const_factor)"},
        ErrorCase{"library L { final int K = 1; } class A { final int x = L K; }",
                  ". required. (library constant)"},
        ErrorCase{"library L { final int K = 1; } class A { final int x = L.Z; }", "Unknown library name"},
        ErrorCase{"library L { int f() { } } class A { final int x = L.f; }", " library constant riquired.)"},
        ErrorCase{"library L { final int T[2] = {1, 2}; } class A { final int x = L.T[1; }",
                  "] required.(array)"}));

// decls go inside library L; value is the number the first line of m must load.
struct ConstantCase {
  const char* decls;  // in library L
  int value;          // of L.X, or of `expr` when given
  const char* expr = "L.X";
};

class ConstantExpressions : public ::testing::TestWithParam<ConstantCase> {};

// X is folded at compile time, so m's first line is LOAD R4 with its value: for "2 + 3 * 4" that
// is "        LOAD    R4  14".
TEST_P(ConstantExpressions, Evaluate) {
  std::string decls = std::string("library L { ") + GetParam().decls + " }\n";
  std::string source = decls + ClassWith("volatile int f; final int X = " + std::string(GetParam().expr) + ";\nint m() { f = X; }");
  std::vector<std::string> lines = testing::MethodBody(CompileTextToText(source));
  ASSERT_FALSE(lines.empty()) << GetParam().decls;
  EXPECT_EQ(lines[0], "        LOAD    R4  " + std::to_string(GetParam().value)) << GetParam().decls;
}

// Folding follows int32 rules: 2147483647 + 1 wraps to -2147483648, that value divided by -1 stays
// -2147483648, and -7 / 2 truncates to -3. Arrays index from 0 and missing initializers read 0:
// with T[3] = {1, 2}, L.T[1] * 10 + L.T[2] is 2 * 10 + 0 = 20. An extra initializer in U[2] leaves
// V at 9, a scalar given a list takes its first value, and L.T[3] yields the next constant, U = 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConstantExpressions,
    ::testing::Values(ConstantCase{"final int X = 2 + 3 * 4;", 14}, ConstantCase{"final int X = -7 / 2;", -3},
                      ConstantCase{"final int X = 6 & 3 | 8;", 10}, ConstantCase{"final int X = 1 - 2 - 3;", -4},
                      ConstantCase{"final int X = 'A' + 1;", 66}, ConstantCase{"final int X = (1 + 2) * 3;", 9},
                      ConstantCase{"final int X = 2147483647 + 1;", -2147483647 - 1},
                      ConstantCase{"final int X = (0 - 2147483647 - 1) / -1;", -2147483647 - 1},
                      ConstantCase{"final int X = - -5;", 5},
                      ConstantCase{"final int T[3] = {1, 2};", 20, "L.T[1] * 10 + L.T[2]"},
                      ConstantCase{"final int U[2] = {1, 2, 3}; final int V = 9; final int X = V;", 9},
                      ConstantCase{"final int S = {4, 5}; final int X = S;", 4},
                      ConstantCase{"final int T[3] = {1, 2, 3}, U = 9;", 9, "L.T[3]"}));

TEST(Declarations, FieldWordsArraysAndTrailingComma) {
  // A[10] takes words 0 to 9, so b is word 10 and c word 11. The array name loads its base word 0
  // as a plain number, and the empty entry after "c," declares nothing.
  std::vector<std::string> body = testing::MethodBody(CompileTextToText(
      ClassWith("volatile int A[10]; volatile int b, c, ;\nint m() { b = A; c = 1; }")));
  EXPECT_EQ(body, (std::vector<std::string>{"        LOAD    R4  0", "        LOAD    R1  R4",
                                            "        STORE   R1  10#", "        LOAD    R4  1",
                                            "        LOAD    R1  R4", "        STORE   R1  11#"}));
}

TEST(Declarations, SubclassFieldsFollowAndInheritConstants) {
  // Base's fields take words 0 and 1, so T's b follows at 2#; K is inherited, folding X to 6.
  CompileOutcome outcome = CompileTextToText(
      "class Base { volatile int a0, a1; final int K = 5; int INIT() { } int RUN() { } int EVENT() { } }\n"
      "class T extends Base { volatile int b; final int X = K + 1;\nint m() { b = X; a1 = 0; } }");
  EXPECT_EQ(testing::MethodBody(outcome),
            (std::vector<std::string>{"        LOAD    R4  6", "        LOAD    R1  R4", "        STORE   R1  2#",
                                      "        LOAD    R4  0", "        LOAD    R1  R4", "        STORE   R1  1#"}));
}

TEST(Declarations, ParameterOffsetsAndLocalSlots) {
  // With three parameters, r is at 2#, q at 3# and p at 4#, the first one farthest from the base;
  // with two, p is at 3#. ENTER reserves 3 words though only v and w, at -2# and -3#, are
  // volatile, and K's use folds to 5.
  CompileOutcome outcome = CompileTextToText(ClassWith(
      "int m(int p, int q, int r) { final int K = 5; volatile int v, w;\n v = p; w = r; q = K; }"));
  std::vector<std::string> lines = SplitLines(outcome.assembly);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "        ENTER   3"), lines.end());
  EXPECT_EQ(testing::MethodBody(outcome),
            (std::vector<std::string>{"        LOADBP  R4  4#", "        LOAD    R1  R4", "        STORBP  R1  -2#",
                                      "        LOADBP  R4  2#", "        LOAD    R1  R4", "        STORBP  R1  -3#",
                                      "        LOAD    R4  5", "        LOAD    R1  R4", "        STORBP  R1  3#"}));
}

TEST(Declarations, ImportsAreReadOnceRelativeToTheImportingFile) {
  // Map keys use forward slashes while the main path and the first import use backslashes. x.zl's
  // import of y.zl is found in d/lib/, beside x.zl. X is named by two imports, yet each class
  // label must appear once.
  std::map<std::string, std::string> files{
      {"d/main.zl", "import \"lib\\x.zl\"; import \"x.zl\"; class main extends X { }"},
      {"d/lib/x.zl", "import \"y.zl\";\nclass X extends Y { int RUN() { } }"},
      {"d/lib/y.zl", "class Y { int INIT() { } int RUN() { } int EVENT() { } }"}};
  CompileOutcome outcome = CompileFilesToText("d\\main.zl", files);
  ASSERT_TRUE(outcome.ok()) << outcome.diagnostics;
  std::vector<std::string> lines = SplitLines(outcome.assembly);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "X:"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Y:"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "main:"), 1);
}

TEST(Declarations, PathsLongerThan255CharactersWork) {
  // Each directory name is 200 characters, so paths exceed 400. lib.zl's class lacks RUN and
  // EVENT, so the diagnostics name its file, and the full path must appear uncut.
  std::string directory = std::string(200, 'd') + "/" + std::string(200, 'e') + "/";
  std::map<std::string, std::string> files{{directory + "main.zl", "import \"lib.zl\";"},
                                           {directory + "lib.zl", "class x { int INIT() { y = 1; } }"}};
  CompileOutcome outcome = CompileFilesToText(directory + "main.zl", files);
  EXPECT_EQ(testing::SplitLines(outcome.diagnostics)[1], " File: " + directory + "lib.zl");
}

TEST(Declarations, MissingImportIsAnErrorNamingPathAndReason) {
  // The path is reported as written, with the system's reason for the failed open. The status is
  // Error here, while an unreadable main file gives CannotOpen.
  CompileOutcome outcome = CompileTextToText("import \"dir/none.zl\";");
  EXPECT_EQ(outcome.status, CompileOutcome::Status::Error);
  std::vector<std::string> lines = SplitLines(outcome.diagnostics);
  ASSERT_EQ(lines.size(), 7u) << outcome.diagnostics;
  EXPECT_EQ(lines[0], " Cannot open file: dir/none.zl");
  EXPECT_EQ(lines[2], " File: main.zl");
  EXPECT_EQ(lines[3], " Error: cannot open import dir/none.zl: No such file or directory");
}

TEST(Declarations, ImportsNestedTooDeepAreAnError) {
  std::map<std::string, std::string> files;
  for (int i = 1; i <= 12; ++i)
    files["f" + std::to_string(i) + ".zl"] = "import \"f" + std::to_string(i + 1) + ".zl\";";
  CompileOutcome outcome = CompileTextToText("import \"f1.zl\";", files);
  EXPECT_EQ(outcome.status, CompileOutcome::Status::Error);
  // The main text is the first nested file and f1 to f9 the next nine, so opening f10 would make
  // an eleventh and is refused.
  EXPECT_EQ(testing::ErrorMessage(outcome), "cannot open import f10.zl: more than 10 nested files");
}

TEST(Declarations, MissingMainFileIsCannotOpenWithTheReason) {
  // A main file that cannot be read yields CannotOpen, exactly two diagnostic lines and no
  // assembly, not even the header.
  CompileOutcome outcome = CompileFileToText("no/such/main.zl");
  EXPECT_EQ(outcome.status, CompileOutcome::Status::CannotOpen);
  EXPECT_EQ(outcome.diagnostics,
            " Cannot open file: no/such/main.zl\n Error: cannot open no/such/main.zl: No such file or directory\n");
  EXPECT_EQ(outcome.assembly, "");
}

TEST(Declarations, ImportedFileEndingInsideClassBodyContinues) {
  // part1.zl stops inside class A's body, and the importer's text supplies EVENT and the closing
  // brace; the class must compile as if written in one file.
  CompileOutcome split = CompileTextToText("import \"part1.zl\"; int EVENT() { } }",
                                           {{"part1.zl", "class A { int INIT() { } int RUN() { }"}});
  EXPECT_TRUE(split.ok()) << split.diagnostics;
}

}  // namespace
}  // namespace zelk

// The zlc program: command-line forms, output names, texts on standard output and standard
// error, exit statuses and the files it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "compiler/frontend/driver.h"

namespace zelk {
namespace {

namespace fs = std::filesystem;

// Every first-form run opens its standard output with this banner.
const std::string kBanner = "zlc: the Zelk compiler, version 4.50\n";
// Printed on standard output both when no arguments are given and for any wrong command line.
const std::string kUsage = kBanner + "usage : zlc filename\n        zlc - filename\n";

// Reads the whole file as bytes; a file that cannot be opened reads as empty text.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// status is the exit status, or -1 when the process did not exit normally, which differs from
// every status zlc is expected to give (0, 1 or 2).
struct ZlcRun {
  int status;
  std::string out;
  std::string err;
};

// Each test runs zlc in its own temporary directory, named by process id and test name, so
// concurrent runs and separate tests never share files.
class ZlcProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zlc_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left there by an earlier run with the same pid and test name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out << text;
  }

  // Runs zlc through the shell from inside the test directory, so relative names in arguments,
  // outputs and imports resolve there. Arguments are pasted in unquoted, so "a b" arrives as two
  // arguments. Both streams go to files, which are read and then deleted so that Files sees only
  // what zlc left.
  ZlcRun Zlc(const std::string& arguments) {
    std::string zlc = std::string(ZELK_TOOLS_DIR) + "/compiler/zlc";
    std::string command = "cd '" + dir_.string() + "' && '" + zlc + "' " + arguments + " > out.txt 2> err.txt";
    int raw = std::system(command.c_str());
    ZlcRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(dir_ / "out.txt"), ReadFile(dir_ / "err.txt")};
    fs::remove(dir_ / "out.txt");
    fs::remove(dir_ / "err.txt");
    return run;
  }

  // Sorted so the result can be compared with a literal vector.
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// The smallest complete program: class main with INIT, RUN and EVENT. Its assembly is the
// worked_example.zka fixture.
const std::string kProgram = "class main { int INIT() { } int RUN() { Number(1); } int EVENT() { } }\n";

// Only the empty command line exits 0; every other form here exits 2. Neither writes any file.
TEST_F(ZlcProgram, UsageForEveryOtherCommandLine) {
  // No arguments asks for the usage; any other form is a wrong command line.
  for (const char* arguments : {"", "-x", "-", "a b", "- -x", "- a b", "-x a"}) {
    ZlcRun run = Zlc(arguments);
    EXPECT_EQ(run.status, std::string(arguments).empty() ? 0 : 2) << arguments;
    EXPECT_EQ(run.out, kUsage) << arguments;
    EXPECT_EQ(run.err, "") << arguments;
  }
  EXPECT_TRUE(Files().empty());
}

// --help (the usage text, then the options and statuses) and --version answer only alone on
// the command line; with anything else they are wrong command lines like any other option.
TEST_F(ZlcProgram, HelpAndVersionAlone) {
  ZlcRun help = Zlc("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.substr(0, kUsage.size()), kUsage);
  for (const char* option : {"-O", "--format=gnu", "--version", "exit status"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  ZlcRun version = Zlc("--version");
  EXPECT_EQ(version.status, 0);
  // kVersion comes from driver.h, so the text follows the driver's own constant.
  EXPECT_EQ(version.out, std::string("zlc (Zelk) ") + kVersion + "\n");
  for (ZlcRun run : {help, version}) EXPECT_EQ(run.err, "");

  Write("prog.zl", kProgram);
  // Help or version next to anything else, even each other, is a wrong command line, and nothing
  // is compiled: only prog.zl remains.
  for (const char* arguments : {"-O --help", "--help prog.zl", "--version prog.zl", "- --version", "--help --version"}) {
    ZlcRun run = Zlc(arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_EQ(run.out, kUsage) << arguments;
  }
  EXPECT_EQ(Files(), std::vector<std::string>{"prog.zl"});
}

// A leading -O selects the optimizing code generator in both forms; alone, or with anything
// but a form, it gives the usage text.
TEST_F(ZlcProgram, OptimizeFlag) {
  // INIT holds a loop bounded by 3, giving the optimizer something to change.
  const std::string program =
      "class main { int INIT() { volatile int i; for (i = 0; i < 3; i = i + 1) { Number(i) } }"
      " int RUN() { } int EVENT() { } }\n";
  Write("prog.zl", program);
  ZlcRun plain = Zlc("- prog.zl");
  ZlcRun optimized = Zlc("-O - prog.zl");
  EXPECT_EQ(optimized.status, 0);
  EXPECT_EQ(optimized.err, "");
  EXPECT_NE(optimized.out, plain.out);
  // The search looks for a compare of register R1 against 3 followed by a BGE branch.
  EXPECT_NE(optimized.out.find("        CMP     R1  3\n        BGE     "), std::string::npos) << optimized.out;

  ZlcRun toFile = Zlc("-O prog.zl");
  EXPECT_EQ(toFile.status, 0);
  // A successful first-form run prints the banner, both names and a closing empty line.
  EXPECT_EQ(toFile.out, kBanner + "     Source File : prog.zl\n     Assembly File : prog.zka\n\n");
  EXPECT_EQ(ReadFile(dir_ / "prog.zka"), optimized.out);

  // Output larger than one write to standard output.
  std::string sum = "i";
  // 60000 terms with a line break after every eighth, so the assembly exceeds 1 MiB and must reach
  // standard output and the file in more than one write.
  for (int k = 1; k < 60000; ++k) sum += k % 8 == 0 ? " +\n i" : " + i";
  Write("big.zl", "class main { int INIT() { volatile int i; i = " + sum + " } int RUN() { } int EVENT() { } }\n");
  ZlcRun big = Zlc("-O - big.zl");
  EXPECT_EQ(big.status, 0);
  EXPECT_GT(big.out.size(), size_t{1} << 20);
  EXPECT_EQ(Zlc("-O big.zl").status, 0);
  // The file written by the first form equals the dash form's standard output byte for byte.
  EXPECT_EQ(ReadFile(dir_ / "big.zka"), big.out);

  // -O must be followed by a complete form; a missing file name, an unknown option, two names or a
  // second -O all exit 2.
  for (const char* arguments : {"-O", "-O -", "-O -x a", "-O a b", "-O -O a"}) {
    ZlcRun run = Zlc(arguments);
    EXPECT_EQ(run.status, 2) << arguments;  // a wrong command line
    EXPECT_EQ(run.out, kUsage) << arguments;
  }
}

// The output name is derived from the source: prog.src gives prog.zka, written next to it.
TEST_F(ZlcProgram, FirstFormWritesTheDerivedFile) {
  Write("prog.src", kProgram);
  ZlcRun run = Zlc("prog.src");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + "     Source File : prog.src\n     Assembly File : prog.zka\n\n");
  EXPECT_EQ(run.err, "");
  std::string expected = ReadFile(std::string(ZELK_SOURCE_DIR) + "/tests/compiler/fixtures/worked_example.zka");
  EXPECT_EQ(ReadFile(dir_ / "prog.zka"), expected);
}

TEST_F(ZlcProgram, SourceMapBesideTheAssemblyNeverBlocksIt) {
  Write("prog.src", kProgram);
  ZlcRun run = Zlc("prog.src");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Files(), (std::vector<std::string>{"prog.src", "prog.zka", "prog.zka.map"}));
  const std::string map = ReadFile(dir_ / "prog.zka.map");
  EXPECT_EQ(map.rfind("zelk-map 1 lines\n", 0), 0u) << map;
  EXPECT_NE(map.find("\t1\tmain.RUN\tprog.src\n"), std::string::npos) << map;
  // A map that cannot be written is a warning; the assembly is written all the same.
  fs::remove(dir_ / "prog.zka");
  fs::remove(dir_ / "prog.zka.map");
  // A directory where the map would go makes its write fail, yet the exit status stays 0.
  fs::create_directories(dir_ / "prog.zka.map");
  run = Zlc("prog.src");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "zlc: warning: cannot write prog.zka.map: Is a directory\n");
  EXPECT_EQ(ReadFile(dir_ / "prog.zka"),
            ReadFile(std::string(ZELK_SOURCE_DIR) + "/tests/compiler/fixtures/worked_example.zka"));
}

// The dash form writes neither the assembly file nor the map.
TEST_F(ZlcProgram, DashFormWritesToStandardOutputOnly) {
  Write("prog.src", kProgram);
  ZlcRun run = Zlc("- prog.src");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, ReadFile(std::string(ZELK_SOURCE_DIR) + "/tests/compiler/fixtures/worked_example.zka"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"prog.src"}));
}

// Missing files and directories, in both forms: each exits 1 and names the file twice on standard
// error, the second time with the system's reason.
TEST_F(ZlcProgram, SourceThatCannotBeReadFailsNamingPathAndReason) {
  fs::create_directories(dir_ / "src.d");
  struct Case {
    const char* arguments;
    const char* name;
    const char* reason;
  };
  for (const Case& c : {Case{"missing.zl", "missing.zl", "No such file or directory"},
                        Case{"- missing.zl", "missing.zl", "No such file or directory"},
                        Case{"src.d", "src.d", "Is a directory"}, Case{"- src.d", "src.d", "Is a directory"}}) {
    ZlcRun run = Zlc(c.arguments);
    EXPECT_EQ(run.status, 1) << c.arguments;
    EXPECT_EQ(run.err, std::string(" Cannot open file: ") + c.name + "\n Error: cannot open " + c.name + ": " +
                           c.reason + "\n")
        << c.arguments;
    if (c.arguments[0] == '-') {
      EXPECT_EQ(run.out, "") << c.arguments;
    } else {
      // The file lines are printed before the compilation starts; no closing empty line.
      EXPECT_EQ(run.out, kBanner + "     Source File : " + c.name + "\n     Assembly File : " +
                             OutputNameOf(c.name) + "\n");
    }
  }
  // No output is created for any of these cases.
  EXPECT_EQ(Files(), (std::vector<std::string>{"src.d"}));
}

TEST_F(ZlcProgram, UnreadableSourceFails) {
  // Permission bits do not stop root, so the open would succeed.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  Write("secret.zl", kProgram);
  fs::permissions(dir_ / "secret.zl", fs::perms::none);
  ZlcRun run = Zlc("- secret.zl");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, " Cannot open file: secret.zl\n Error: cannot open secret.zl: Permission denied\n");
}

TEST_F(ZlcProgram, ImportThatCannotBeOpenedFails) {
  Write("top.zl", "import \"lib/none.zl\"; " + kProgram);
  ZlcRun run = Zlc("top.zl");
  EXPECT_EQ(run.status, 1);
  // The source line is printed after a five-character prefix; 5 plus the 20 characters of the
  // import text puts the caret at column 25, under the semicolon named as the symbol.
  EXPECT_EQ(run.err, " Cannot open file: lib/none.zl\n\n File: top.zl\n"
                     " Error: cannot open import lib/none.zl: No such file or directory\n"
                     "   1:import \"lib/none.zl\"; " + kProgram + std::string(25, ' ') + "^\n     Symbol :<;>\n");
  EXPECT_EQ(Files(), (std::vector<std::string>{"top.zl"}));
}

// A failed compilation leaves an existing output untouched; when no output exists, none is
// created.
TEST_F(ZlcProgram, FailedCompilationKeepsThePreviousOutput) {
  Write("bad.zl", "class main {\n  int INIT() { x = 1; }\n}\n");
  Write("bad.zka", "the previous assembly\n");
  ZlcRun run = Zlc("bad.zl");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kBanner + "     Source File : bad.zl\n     Assembly File : bad.zka\n");
  // The caret sits at 20, which is the five-character prefix plus index 15, where x stands in the
  // source line.
  EXPECT_EQ(run.err,
            "\n File: bad.zl\n Error: Unknown Identifier.(statement)\n   2:  int INIT() { x = 1; }\n" +
                std::string(20, ' ') + "^\n     Symbol :<x>\n");
  EXPECT_EQ(ReadFile(dir_ / "bad.zka"), "the previous assembly\n");
  EXPECT_EQ(Files(), (std::vector<std::string>{"bad.zka", "bad.zl"}));  // no temporary file left
  fs::remove(dir_ / "bad.zka");
  EXPECT_EQ(Zlc("bad.zl").status, 1);
  EXPECT_EQ(Files(), (std::vector<std::string>{"bad.zl"}));
}

// --format=gnu (before or after -O, in either form) reports an error as one line for editors.
TEST_F(ZlcProgram, GnuFormatReportsOneLine) {
  Write("bad.zl", "class main {\n  int INIT() { x = 1; }\n}\n");
  for (const char* arguments : {"--format=gnu bad.zl", "--format=gnu - bad.zl", "-O --format=gnu - bad.zl",
                                "--format=gnu -O bad.zl"}) {
    ZlcRun run = Zlc(arguments);
    EXPECT_EQ(run.status, 1) << arguments;
    EXPECT_EQ(run.err, "bad.zl:2:16: error: Unknown Identifier.(statement)\n") << arguments;
  }
  Write("lib.zl", "library L {\n  int f() {\n    return 1 +;\n  }\n}\n");
  Write("top.zl", "import \"lib.zl\";\nclass main { int INIT() { } int RUN() { } int EVENT() { } }\n");
  // The place the six-line report shows: the token after "+" is read on line 4.
  EXPECT_EQ(Zlc("--format=gnu - top.zl").err, "lib.zl:4:1: error: Unknown Symbol(factor)\n");
  // Twice, or after the file, it is a wrong command line.
  for (const char* arguments : {"--format=gnu --format=gnu bad.zl", "bad.zl --format=gnu", "--format=gnu",
                                "--format=plain bad.zl"}) {
    ZlcRun run = Zlc(arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_EQ(run.out, kUsage) << arguments;
  }
}

// Warnings go to standard error in both forms and never change the exit status (the assembly
// of a call with missing arguments is pinned by programs.library_calls); hints follow the
// report; --format=gnu gives both with their columns.
TEST_F(ZlcProgram, WarningsAndHintsInBothFormats) {
  // Note is called with two of its three arguments, which is a warning, not an error.
  const std::string body = "class main { int INIT() { } int RUN() {\n  Note(0, 60); Number(1);\n} int EVENT() { } }\n";
  Write("short.zl", body);
  const std::string warning = "Note takes 3 arguments (channel, key, velocity); 2 given, the missing ones count as 0\n";
  for (const char* options : {"", "-O ", "--format=gnu "}) {
    const bool gnu = std::string(options) == "--format=gnu ";
    // The plain format gives only the line; the gnu format adds column 3, where Note starts.
    const std::string place = gnu ? "short.zl:2:3: warning: " : "short.zl:2: warning: ";
    ZlcRun file = Zlc(std::string(options) + "short.zl");
    EXPECT_EQ(file.status, 0) << options;
    EXPECT_EQ(file.out, kBanner + "     Source File : short.zl\n     Assembly File : short.zka\n\n") << options;
    EXPECT_EQ(file.err, place + warning) << options;
    ZlcRun dash = Zlc(std::string(options) + "- short.zl");
    EXPECT_EQ(dash.status, 0) << options;
    // The dash output is compared with the file the first form just wrote, so both forms give the
    // same assembly despite the warning.
    EXPECT_EQ(dash.out, ReadFile(dir_ / "short.zka")) << options;
    EXPECT_EQ(dash.err, place + warning) << options;
  }
  Write("typo.zl", "class main {\n  int INIT() { whlie (1) { } }\n}\n");
  ZlcRun report = Zlc("- typo.zl");
  EXPECT_EQ(report.status, 1);
  // The caret at 24 is index 19 in the source line, the last letter of whlie, so the error points
  // at where the identifier ends.
  EXPECT_EQ(report.err, "\n File: typo.zl\n Error: Unknown Identifier.(statement)\n"
                        "   2:  int INIT() { whlie (1) { } }\n" +
                            std::string(24, ' ') + "^\n     Symbol :<whlie>\ndid you mean while?\n");
  ZlcRun gnu = Zlc("--format=gnu - typo.zl");
  EXPECT_EQ(gnu.status, 1);
  // The error's column 20 is whlie's last letter, while the hint's column 16 is its first.
  EXPECT_EQ(gnu.err, "typo.zl:2:20: error: Unknown Identifier.(statement)\ntypo.zl:2:16: note: did you mean while?\n");
}

// Before the error, the dash form has already written the assembly up to the entry of INIT, where
// the unknown x stands. The output starts with ';' and ends with those lines.
TEST_F(ZlcProgram, DashFormShowsEveryLineWrittenBeforeAnError) {
  Write("bad.zl", "class main {\n  int INIT() { x = 1; }\n}\n");
  ZlcRun dash = Zlc("- bad.zl");
  EXPECT_EQ(dash.status, 1);
  const std::string tail = "main_INIT:\n        ENTER   0\n";
  ASSERT_GE(dash.out.size(), tail.size());
  EXPECT_EQ(dash.out.substr(dash.out.size() - tail.size()), tail);
  EXPECT_EQ(dash.out.substr(0, 1), ";");
}

// Replacing an existing output keeps its permission bits, here owner read and write plus group
// read.
TEST_F(ZlcProgram, SuccessReplacesTheOutputKeepingItsPermissions) {
  Write("prog.src", kProgram);
  Write("prog.zka", "old\n");
  fs::permissions(dir_ / "prog.zka", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Zlc("prog.src").status, 0);
  EXPECT_EQ(ReadFile(dir_ / "prog.zka"),
            ReadFile(std::string(ZELK_SOURCE_DIR) + "/tests/compiler/fixtures/worked_example.zka"));
  EXPECT_EQ(fs::status(dir_ / "prog.zka").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// When the output name is a symbolic link, the link stays and the file it points to receives the
// assembly.
TEST_F(ZlcProgram, LinkedOutputIsWrittenAtItsDestination) {
  Write("prog.src", kProgram);
  fs::create_directories(dir_ / "real");
  Write("real/kept.zka", "old\n");
  fs::create_symlink("real/kept.zka", dir_ / "prog.zka");
  EXPECT_EQ(Zlc("prog.src").status, 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "prog.zka"));
  EXPECT_EQ(ReadFile(dir_ / "real/kept.zka"),
            ReadFile(std::string(ZELK_SOURCE_DIR) + "/tests/compiler/fixtures/worked_example.zka"));
}

// Three ways the derived name can reach the source: the same name, a hard link and a symbolic
// link. Each is refused with status 1 and the source is left unchanged.
TEST_F(ZlcProgram, RefusesToWriteOverItsOwnSource) {
  Write("own.zka", kProgram);     // the derived name is the source itself
  Write("hard.src", kProgram);    // hard.zka is another name of hard.src
  fs::create_hard_link(dir_ / "hard.src", dir_ / "hard.zka");
  Write("soft.src", kProgram);    // soft.zka is a link to soft.src
  fs::create_symlink("soft.src", dir_ / "soft.zka");
  for (const char* source : {"own.zka", "hard.src", "soft.src"}) {
    ZlcRun run = Zlc(source);
    std::string output = OutputNameOf(source);
    EXPECT_EQ(run.status, 1) << source;
    EXPECT_EQ(run.err, "zlc: " + output + " is the source file itself; it is left as it is\n") << source;
    EXPECT_EQ(ReadFile(dir_ / source), kProgram) << source;
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "soft.zka"));
  // own.zka, hard.src, hard.zka, soft.src and soft.zka: five names, with no output or temporary
  // file added.
  EXPECT_EQ(Files().size(), 5u);  // nothing new beside them
}

// A directory at the output name makes the write fail with status 1; it stays empty, so no
// temporary file is left inside it.
TEST_F(ZlcProgram, OutputThatCannotBeWrittenFails) {
  Write("prog.src", kProgram);
  fs::create_directories(dir_ / "prog.zka");  // a directory where the file would go
  ZlcRun run = Zlc("prog.src");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "zlc: cannot write prog.zka: Is a directory\n");
  EXPECT_TRUE(fs::is_directory(dir_ / "prog.zka"));
  EXPECT_TRUE(fs::is_empty(dir_ / "prog.zka"));
  // A standard output that takes no bytes is a failure too.
  std::string zlc = std::string(ZELK_TOOLS_DIR) + "/compiler/zlc";
  // Writes to /dev/full fail with no space left, so a dash-form run must report the failed
  // standard output and exit 1.
  std::string command = "cd '" + dir_.string() + "' && '" + zlc + "' - prog.src > /dev/full 2> err.txt";
  int raw = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
  EXPECT_EQ(ReadFile(dir_ / "err.txt"), "zlc: cannot write the standard output\n");
}

// A backslash in an import path is taken as a separator, so lib\part.zl opens lib/part.zl and its
// main class is compiled.
TEST_F(ZlcProgram, BackslashImportsOpenOnThisSystem) {
  fs::create_directories(dir_ / "lib");
  Write("lib/part.zl", kProgram);
  Write("top.zl", "import \"lib\\part.zl\";\n");
  ZlcRun run = Zlc("- top.zl");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("main_RUN_BODY:"), std::string::npos);
}

// The name is cut at its last dot, even one before a backslash, and .zka is put in its place. With
// no dot, .zka is appended. A dot in the first position does not count, so .prog becomes
// .prog.zka.
TEST(OutputName, LastDotOfTheWholeName) {
  EXPECT_EQ(OutputNameOf("prog.src"), "prog.zka");
  EXPECT_EQ(OutputNameOf("prog"), "prog.zka");
  EXPECT_EQ(OutputNameOf("dir.old\\prog"), "dir.zka");
  EXPECT_EQ(OutputNameOf(".prog"), ".prog.zka");
  EXPECT_EQ(OutputNameOf("a.b.c"), "a.b.zka");
}

}  // namespace
}  // namespace zelk

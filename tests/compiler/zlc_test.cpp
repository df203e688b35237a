// The zlc program: command-line forms, output names, texts on standard output and standard
// error, exit statuses and the files it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "compiler/frontend/driver.h"

namespace zelk {
namespace {

namespace fs = std::filesystem;

const std::string kBanner = "zlc: the Zelk compiler, version 4.50\n";
const std::string kUsage = kBanner + "usage : zlc filename\n        zlc - filename\n";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ZlcRun {
  int status;
  std::string out;
  std::string err;
};

class ZlcProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zlc_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out << text;
  }

  ZlcRun Zlc(const std::string& arguments) {
    std::string zlc = std::string(ZELK_BINARY_DIR) + "/compiler/zlc";
    std::string command = "cd '" + dir_.string() + "' && '" + zlc + "' " + arguments + " > out.txt 2> err.txt";
    int raw = std::system(command.c_str());
    ZlcRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(dir_ / "out.txt"), ReadFile(dir_ / "err.txt")};
    fs::remove(dir_ / "out.txt");
    fs::remove(dir_ / "err.txt");
    return run;
  }

  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

const std::string kProgram = "class main { int INIT() { } int RUN() { Number(1); } int EVENT() { } }\n";

TEST_F(ZlcProgram, UsageForEveryOtherCommandLine) {
  for (const char* arguments : {"", "-x", "-", "a b", "- -x", "- a b", "-x a"}) {
    ZlcRun run = Zlc(arguments);
    EXPECT_EQ(run.status, 0) << arguments;
    EXPECT_EQ(run.out, kUsage) << arguments;
    EXPECT_EQ(run.err, "") << arguments;
  }
  EXPECT_TRUE(Files().empty());
}

// A leading -O selects the optimizing code generator in both forms; alone, or with anything
// but a form, it gives the usage text.
TEST_F(ZlcProgram, OptimizeFlag) {
  const std::string program =
      "class main { int INIT() { volatile int i; for (i = 0; i < 3; i = i + 1) { Number(i) } }"
      " int RUN() { } int EVENT() { } }\n";
  Write("prog.zl", program);
  ZlcRun plain = Zlc("- prog.zl");
  ZlcRun optimized = Zlc("-O - prog.zl");
  EXPECT_EQ(optimized.status, 0);
  EXPECT_EQ(optimized.err, "");
  EXPECT_NE(optimized.out, plain.out);
  EXPECT_NE(optimized.out.find("        CMP     R1  3\n        BGE     "), std::string::npos) << optimized.out;

  ZlcRun toFile = Zlc("-O prog.zl");
  EXPECT_EQ(toFile.status, 0);
  EXPECT_EQ(toFile.out, kBanner + "     Source File : prog.zl\n     Assembly File : prog.zka\n\n");
  EXPECT_EQ(ReadFile(dir_ / "prog.zka"), optimized.out);

  // Output larger than one write to standard output.
  std::string sum = "i";
  for (int k = 1; k < 60000; ++k) sum += k % 8 == 0 ? " +\n i" : " + i";
  Write("big.zl", "class main { int INIT() { volatile int i; i = " + sum + " } int RUN() { } int EVENT() { } }\n");
  ZlcRun big = Zlc("-O - big.zl");
  EXPECT_EQ(big.status, 0);
  EXPECT_GT(big.out.size(), size_t{1} << 20);
  EXPECT_EQ(Zlc("-O big.zl").status, 0);
  EXPECT_EQ(ReadFile(dir_ / "big.zka"), big.out);

  for (const char* arguments : {"-O", "-O -", "-O -x a", "-O a b", "-O -O a"}) {
    ZlcRun run = Zlc(arguments);
    EXPECT_EQ(run.status, 0) << arguments;
    EXPECT_EQ(run.out, kUsage) << arguments;
  }
}

TEST_F(ZlcProgram, FirstFormWritesTheDerivedFile) {
  Write("prog.src", kProgram);
  ZlcRun run = Zlc("prog.src");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + "     Source File : prog.src\n     Assembly File : prog.zka\n\n");
  EXPECT_EQ(run.err, "");
  std::string expected = ReadFile(std::string(ZELK_SOURCE_DIR) + "/tests/compiler/fixtures/worked_example.zka");
  EXPECT_EQ(ReadFile(dir_ / "prog.zka"), expected);
}

TEST_F(ZlcProgram, DashFormWritesToStandardOutputOnly) {
  Write("prog.src", kProgram);
  ZlcRun run = Zlc("- prog.src");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, ReadFile(std::string(ZELK_SOURCE_DIR) + "/tests/compiler/fixtures/worked_example.zka"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"prog.src"}));
}

TEST_F(ZlcProgram, MissingSourceIsReportedWithStatusZero) {
  ZlcRun run = Zlc("missing.zl");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, " Cannot open file: missing.zl\n");
  EXPECT_EQ(run.out, kBanner + "     Source File : missing.zl\n     Assembly File : missing.zka\n\n");
  EXPECT_TRUE(Files().empty());
}

TEST_F(ZlcProgram, DirectoryAsSourceCannotBeOpened) {
  fs::create_directories(dir_ / "src.d");
  ZlcRun run = Zlc("- src.d");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, " Cannot open file: src.d\n");
}

TEST_F(ZlcProgram, ErrorEndsWithStatusOneAndKeepsTheLinesWritten) {
  Write("bad.zl", "class main {\n  int INIT() { x = 1; }\n}\n");
  ZlcRun run = Zlc("bad.zl");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kBanner + "     Source File : bad.zl\n     Assembly File : bad.zka\n");
  EXPECT_EQ(run.err,
            "\n File: bad.zl\n Error: Unknown Identifier.(statement)\n   2:  int INIT() { x = 1; }\n" +
                std::string(20, ' ') + "^\n     Symbol :<x>\n");
  std::string written = ReadFile(dir_ / "bad.zka");
  const std::string tail = "main_INIT:\n        ENTER   0\n";
  ASSERT_GE(written.size(), tail.size());
  EXPECT_EQ(written.substr(written.size() - tail.size()), tail);
  ZlcRun dash = Zlc("- bad.zl");
  EXPECT_EQ(dash.status, 1);
  EXPECT_EQ(dash.out, written);
}

TEST_F(ZlcProgram, BackslashImportsOpenOnThisSystem) {
  fs::create_directories(dir_ / "lib");
  Write("lib/part.zl", kProgram);
  Write("top.zl", "import \"lib\\part.zl\";\n");
  ZlcRun run = Zlc("- top.zl");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("main_RUN_BODY:"), std::string::npos);
}

TEST_F(ZlcProgram, OutputThatCannotBeCreatedIsNotReported) {
  Write("prog.src", kProgram);
  fs::create_directories(dir_ / "prog.zka");  // a directory where the file would go
  ZlcRun run = Zlc("prog.src");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fs::is_directory(dir_ / "prog.zka"));
}

TEST(OutputName, LastDotOfTheWholeName) {
  EXPECT_EQ(OutputNameOf("prog.src"), "prog.zka");
  EXPECT_EQ(OutputNameOf("prog"), "prog.zka");
  EXPECT_EQ(OutputNameOf("dir.old\\prog"), "dir.zka");
  EXPECT_EQ(OutputNameOf(".prog"), ".prog.zka");
  EXPECT_EQ(OutputNameOf("a.b.c"), "a.b.zka");
}

}  // namespace
}  // namespace zelk

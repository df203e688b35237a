// zkasm end to end: the built program run on files in a scratch directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "assembler/assembler.h"
#include "common/version.h"

namespace zelk {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so the tests compare bytes exactly, with no line-ending
// translation; a file that cannot be opened yields an empty string.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Binary mode and the default truncation mean the file afterwards holds exactly `text`, whatever
// it held before.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class Zkasm : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Each test gets its own directory named after the test, under the build tree, so tests do not
    // see each other's files.
    dir_ = fs::path(ZELK_BINARY_DIR) / "tests" / "assembler" / (std::string("zkasm-") + info->name());
    // Wiping first removes what an earlier run left behind; the `Files()` checks depend on the
    // directory holding only what the current test creates.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The shared reference program that most tests copy into the scratch directory under various
    // names.
    program_ = ReadText(fs::path(ZELK_SOURCE_DIR) / "tests/assembler/programs/two_classes.zka");
  }

  // Runs zkasm with `arguments` inside the scratch directory; returns its exit status.
  int Run(const std::string& arguments) {
    // Changing into the scratch directory makes every relative name in `arguments` resolve there;
    // both streams go to files so the test can inspect them after the process ends.
    std::string command = "cd '" + dir_.string() + "' && '" ZKASM_PATH "' " + arguments + " >out.txt 2>err.txt";
    int status = std::system(command.c_str());
    out_ = ReadText(dir_ / "out.txt");
    err_ = ReadText(dir_ / "err.txt");
    // The capture files are removed so that `Files()` lists only what zkasm and the test
    // themselves left.
    fs::remove(dir_ / "out.txt");
    fs::remove(dir_ / "err.txt");
    // A run ended by a signal maps to -1, which no real exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The names of the files in the scratch directory, sorted, space-separated.
  std::string Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    // Sorting makes the result independent of directory iteration order, e.g. {"prog.zkx",
    // "prog.zka"} gives "prog.zka prog.zkx".
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const auto& n : names) joined += (joined.empty() ? "" : " ") + n;
    return joined;
  }

  // Assembles in-process under the fixed name "p.zka"; comparing every written file against this
  // requires the output words not to depend on the source file's name.
  std::string Expected() const { return FormatZkx(Assemble(program_, "p.zka").words); }

  fs::path dir_;
  std::string program_;
  // `out_` and `err_` hold only the streams of the latest `Run`.
  std::string out_;
  std::string err_;
};

TEST_F(Zkasm, WritesTheZkxFileBesideTheSource) {
  WriteText(dir_ / "prog.zka", program_);
  ASSERT_EQ(Run("prog.zka"), 0) << err_;
  std::string zkx = ReadText(dir_ / "prog.zkx");
  // Each word is written as eight hex digits and a newline, 9 bytes, so 27 bytes are the first
  // three words.
  EXPECT_EQ(zkx.substr(0, 27), "20000001\n30000004\n30000009\n");
  EXPECT_EQ(zkx.size(), 74u * 9);
  EXPECT_EQ(zkx, Expected());
  // Only the source and the output are left, so no temporary file survives a successful run.
  EXPECT_EQ(Files(), "prog.zka prog.zkx");
  // The usual permissions of a new file, not those of a private temporary file.
  EXPECT_EQ(fs::status(dir_ / "prog.zkx").permissions(), fs::status(dir_ / "prog.zka").permissions());
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_, "");
}

TEST_F(Zkasm, OutputNames) {
  struct Case {
    const char* input;
    const char* arguments;
    const char* output;
  };
  const Case cases[] = {
      {"noext", "noext", "noext.zkx"},
      {"a.b.zka", "a.b.zka", "a.b.zkx"},
      {"p.zka", "-o chosen.hex p.zka", "chosen.hex"},
      {"q.zka", "q.zka -o sub.zkx", "sub.zkx"},
  };
  // All cases share one directory, so earlier outputs remain; each check reads only its own output
  // name.
  for (const Case& c : cases) {
    WriteText(dir_ / c.input, program_);
    ASSERT_EQ(Run(c.arguments), 0) << c.arguments << ": " << err_;
    EXPECT_EQ(ReadText(dir_ / c.output), Expected()) << c.arguments;
  }
}

TEST_F(Zkasm, ListingOnStandardOutput) {
  WriteText(dir_ / "prog.zka", program_);
  ASSERT_EQ(Run("--list prog.zka"), 0) << err_;
  AsmOptions options;
  options.listing = true;
  // The command-line listing must match the library's listing built with the same option.
  EXPECT_EQ(out_, FormatListing(Assemble(program_, "prog.zka", options)));
  EXPECT_NE(out_.find("      5  6000001A 000000C8           GENPRC  26  200"), std::string::npos) << out_;
  // `--list` adds the listing without replacing the output file.
  EXPECT_EQ(ReadText(dir_ / "prog.zkx"), Expected());
}

// The compiler's map of .zka lines becomes a map of code addresses beside the output.
TEST_F(Zkasm, CarriesTheSourceMapToTheOutput) {
  WriteText(dir_ / "p.zka", "  BRA main:\nmain:\n  LOAD R1 5\n  DELPRC\n");
  WriteText(dir_ / "p.zka.map", "zelk-map 1 lines\n1\t0\t.\t\n3\t4\tmain.INIT\tp.zl\n4\t5\tmain.INIT\tp.zl\n");
  WriteText(dir_ / "p.zl", "class main {\n  int INIT() {\n\n    R1 = 5;\n    delete();\n");
  ASSERT_EQ(Run("--list p.zka"), 0) << err_;
  // Each row's first column is turned from a .zka line into a code address, while the remaining
  // columns (here the p.zl line numbers 4 and 5) pass through unchanged.
  EXPECT_EQ(ReadText(dir_ / "p.zkx.map"),
            "zelk-map 1 addresses\n0\t0\t.\t\n1\t4\tmain.INIT\tp.zl\n3\t5\tmain.INIT\tp.zl\n");
  // The listing quotes the p.zl line that the map points to before the listing line at that
  // address.
  EXPECT_NE(out_.find("; p.zl:4 in main.INIT: R1 = 5;\n      1  "), std::string::npos) << out_;
  EXPECT_NE(out_.find("; p.zl:5 in main.INIT: delete();\n      3  "), std::string::npos) << out_;
  // -o names the map after the output.
  ASSERT_EQ(Run("-o q.zkx p.zka"), 0) << err_;
  EXPECT_EQ(ReadText(dir_ / "q.zkx.map"), ReadText(dir_ / "p.zkx.map"));
  // Without a map (or with one that is damaged) no map is left beside the output.
  WriteText(dir_ / "p.zka.map", "zelk-map 1 lines\n3\tbad\n");
  ASSERT_EQ(Run("p.zka"), 0) << err_;
  EXPECT_EQ(err_, "zkasm: warning: p.zka.map is not a source map of assembly lines; ignored\n");
  // The run at the top of this test wrote p.zkx.map, so this requires the stale map to be removed,
  // not just left unwritten.
  EXPECT_FALSE(fs::exists(dir_ / "p.zkx.map"));
  fs::remove(dir_ / "p.zka.map");
  ASSERT_EQ(Run("-o q.zkx p.zka"), 0) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_FALSE(fs::exists(dir_ / "q.zkx.map"));
  EXPECT_EQ(ReadText(dir_ / "q.zkx"), ReadText(dir_ / "p.zkx"));
}

TEST_F(Zkasm, ErrorLeavesNoFileBehind) {
  WriteText(dir_ / "bad.zka", "        THROW\n        BRA     nowhere:\n");
  EXPECT_EQ(Run("bad.zka"), 1);
  // Column 17 is where "nowhere:" starts: 8 spaces, BRA in columns 9 to 11, then 5 spaces.
  EXPECT_EQ(err_, "bad.zka:2:17: error: undefined label 'nowhere:'\n");
  EXPECT_EQ(out_, "");
  EXPECT_EQ(Files(), "bad.zka");  // neither the output nor a temporary file
}

TEST_F(Zkasm, ErrorKeepsAnOlderOutputUntouched) {
  WriteText(dir_ / "bad.zka", "        FOO\n");
  WriteText(dir_ / "bad.zkx", "01000000\n");
  EXPECT_EQ(Run("bad.zka"), 1);
  // A failed run must leave an existing output byte for byte as it was.
  EXPECT_EQ(ReadText(dir_ / "bad.zkx"), "01000000\n");
  EXPECT_EQ(Files(), "bad.zka bad.zkx");
}

TEST_F(Zkasm, UnreadableInputAndUnwritableOutput) {
  EXPECT_EQ(Run("missing.zka"), 1);
  EXPECT_NE(err_.find("cannot read missing.zka"), std::string::npos) << err_;
  WriteText(dir_ / "p.zka", program_);
  EXPECT_EQ(Run("-o no/such/dir/p.zkx p.zka"), 1);
  EXPECT_NE(err_.find("cannot write no/such/dir/p.zkx"), std::string::npos) << err_;
  // Neither failure leaves a partial output or temporary file.
  EXPECT_EQ(Files(), "p.zka");
}

TEST_F(Zkasm, RefusesToWriteOverItsInputOrIntoADirectory) {
  WriteText(dir_ / "p.zka", program_);
  // Its derived output name q.zkx is the input itself, so this case is refused without any -o.
  WriteText(dir_ / "q.zkx", program_);  // assembly text under the name zkasm would derive
  fs::create_symlink("p.zka", dir_ / "link.zkx");
  fs::create_directories(dir_ / "out.zkx");
  struct Case {
    const char* arguments;
    const char* input;
    const char* message;
  };
  for (const Case& c : {Case{"-o p.zka p.zka", "p.zka", "zkasm: error: p.zka is the input file itself"},
                        Case{"-o ./p.zka p.zka", "p.zka", "zkasm: error: ./p.zka is the input file itself"},
                        Case{"-o link.zkx p.zka", "p.zka", "zkasm: error: link.zkx is the input file itself"},
                        Case{"q.zkx", "q.zkx", "zkasm: error: q.zkx is the input file itself"},
                        Case{"-o out.zkx p.zka", "p.zka", "zkasm: error: cannot write out.zkx: Is a directory"},
                        Case{"-o out.zkx/ p.zka", "p.zka", "zkasm: error: cannot write out.zkx/: Is a directory"}}) {
    EXPECT_EQ(Run(c.arguments), 1) << c.arguments;
    // Only the start of the message is compared, since it may continue after the part given here.
    EXPECT_EQ(err_.substr(0, std::string(c.message).size()), c.message) << c.arguments << ": " << err_;
    // The input must survive every refused run unchanged.
    EXPECT_EQ(ReadText(dir_ / c.input), program_) << c.arguments;
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.zkx"));
  EXPECT_TRUE(fs::is_empty(dir_ / "out.zkx"));
  // The link and the directory are still there, and nothing was added beside them.
  EXPECT_EQ(Files(), "link.zkx out.zkx p.zka q.zkx");
}

TEST_F(Zkasm, OutputThroughALinkReplacesItsDestination) {
  WriteText(dir_ / "p.zka", program_);
  fs::create_directories(dir_ / "real");
  WriteText(dir_ / "real/p.zkx", "old\n");
  fs::create_symlink("real/p.zkx", dir_ / "p.zkx");
  EXPECT_EQ(Run("p.zka"), 0) << err_;
  EXPECT_TRUE(fs::is_symlink(dir_ / "p.zkx"));
  // Writing through the link updates the file it points to, and the link itself stays a link.
  EXPECT_EQ(ReadText(dir_ / "real/p.zkx"), Expected());
}

TEST_F(Zkasm, UsageErrorsExitWithStatusTwo) {
  WriteText(dir_ / "p.zka", program_);
  // No input, an unknown option, two inputs, -o without a value and -o given twice are all usage
  // errors.
  for (const char* arguments : {"", "--bogus p.zka", "p.zka p.zka", "-o", "p.zka -o a -o b"}) {
    EXPECT_EQ(Run(arguments), 2) << arguments;
    EXPECT_NE(err_.find("usage: zkasm"), std::string::npos) << arguments;
  }
  EXPECT_EQ(Run("--help"), 0);
  EXPECT_NE(out_.find("usage: zkasm"), std::string::npos);
  EXPECT_EQ(Run("--version"), 0);
  EXPECT_EQ(out_, std::string("zkasm (Zelk) ") + kVersion + "\n");
  // Only the `--version` run's stderr is checked here; each `Run` replaces `err_`.
  EXPECT_EQ(err_, "");
  // None of these runs wrote an output.
  EXPECT_EQ(Files(), "p.zka");
}

}  // namespace
}  // namespace zelk

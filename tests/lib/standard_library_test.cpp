// The standard library: an import not found beside the importing file is read from the
// standard library folder, in the compiler, in zlc, in zelk-run and in the program
// preparation the desktop app uses; and lib/shapes.zl itself (corners, faces, winding).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "compiler/compiler_api.h"
#include "runtime/run/program_preparation.h"

namespace zelk {
namespace {

namespace fs = std::filesystem;

const std::string kSourceLib = std::string(ZELK_SOURCE_DIR) + "/lib/";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A main class that prints `what` (an expression) and ends.
std::string Printing(const std::string& imports, const std::string& what) {
  return imports + "\nclass main {\n  int INIT() { Number(" + what + "); Char(13); }\n  int RUN() { delete(); }\n" +
         "  int EVENT() { }\n}\n";
}

// A library file whose constant K, 1000 + n, tells which copy was read.
std::string Marked(int n) { return "library Mark { final int K = " + std::to_string(1000 + n) + "; }\n"; }

// Whether the program's code loads the value of Marked(n).
bool Loads(const CompileOutcome& outcome, int n) {
  return outcome.assembly.find(" " + std::to_string(1000 + n) + "\n") != std::string::npos;
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zelk_stdlib_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

// ---- the search order, in the compiler ----

class ImportSearch : public TempFolder {
 protected:
  CompileOutcome Compile(const std::string& main, bool withLibrary = true, const std::string& library = "stdlib") {
    WriteFile(dir_ / "prog/main.zl", main);
    CompileOptions options;
    if (withLibrary) options.libraryDirectory = (dir_ / library).string();
    return CompileFileToText((dir_ / "prog/main.zl").string(), options);
  }
  // The files the program's code came from, as the source map names them.
  std::string Sources(const CompileOutcome& outcome) { return outcome.lines.Format(); }
  std::string Path(const std::string& relative) { return (dir_ / relative).string(); }
};

TEST_F(ImportSearch, AFileMissingBesideTheProgramIsReadFromTheLibrary) {
  WriteFile(dir_ / "stdlib/mark.zl", "library Mark { final int K = 1001; int Two() { return 2; } }\n");
  CompileOutcome outcome = Compile(Printing("import \"mark.zl\";", "Mark.K"));
  ASSERT_TRUE(outcome.ok()) << outcome.diagnostics;
  EXPECT_EQ(outcome.diagnostics, "");
  EXPECT_TRUE(Loads(outcome, 1));
  EXPECT_NE(Sources(outcome).find(Path("stdlib/mark.zl")), std::string::npos) << Sources(outcome);
}

TEST_F(ImportSearch, AFileBesideTheImportingFileWins) {
  WriteFile(dir_ / "stdlib/mark.zl", Marked(1));
  WriteFile(dir_ / "prog/mark.zl", "library Mark { final int K = 1002; int Two() { return 2; } }\n");
  CompileOutcome outcome = Compile(Printing("import \"mark.zl\";", "Mark.K"));
  ASSERT_TRUE(outcome.ok()) << outcome.diagnostics;
  EXPECT_TRUE(Loads(outcome, 2));
  EXPECT_NE(Sources(outcome).find(Path("prog/mark.zl")), std::string::npos) << Sources(outcome);
  EXPECT_EQ(Sources(outcome).find(Path("stdlib/")), std::string::npos) << Sources(outcome);
}

TEST_F(ImportSearch, AFileMissingEverywhereGivesTheSameReportAsWithoutALibrary) {
  WriteFile(dir_ / "stdlib/mark.zl", Marked(1));
  const std::string main = Printing("import \"none.zl\";", "1");
  CompileOutcome with = Compile(main);
  CompileOutcome without = Compile(main, false);
  EXPECT_EQ(with.status, CompileOutcome::Status::Error);
  EXPECT_EQ(with.diagnostics, without.diagnostics);
  EXPECT_EQ(with.diagnostics.rfind(" Cannot open file: " + Path("prog/none.zl") + "\n", 0), 0u) << with.diagnostics;
  EXPECT_NE(with.diagnostics.find(" Error: cannot open import " + Path("prog/none.zl") + ": No such file or directory\n"),
            std::string::npos)
      << with.diagnostics;
}

// Folders in the name are kept in the library; a library file's own imports are looked for
// beside it first.
TEST_F(ImportSearch, FoldersAndNestedImportsInTheLibrary) {
  WriteFile(dir_ / "stdlib/parts/outer.zl", "import \"inner.zl\";\n");
  WriteFile(dir_ / "stdlib/parts/inner.zl", Marked(3));
  WriteFile(dir_ / "prog/inner.zl", Marked(4));  // beside the program, not beside outer.zl
  CompileOutcome outcome = Compile(Printing("import \"parts/outer.zl\";", "Mark.K"));
  ASSERT_TRUE(outcome.ok()) << outcome.diagnostics;
  EXPECT_TRUE(Loads(outcome, 3));
}

// Names that would leave the library folder are looked for beside the importing file only;
// so is the main file.
TEST_F(ImportSearch, NamesLeavingTheFolderAreNotLookedForInTheLibrary) {
  WriteFile(dir_ / "shared/stdlib/mark.zl", Marked(1));
  WriteFile(dir_ / "shared/mark.zl", Marked(2));  // stdlib/../mark.zl
  fs::create_directories(dir_ / "shared/stdlib/sub");
  ASSERT_TRUE(Compile(Printing("import \"mark.zl\";", "Mark.K"), true, "shared/stdlib").ok());
  for (const std::string name : {"../mark.zl", "sub/../mark.zl", "/mark.zl", "\\mark.zl"}) {
    SCOPED_TRACE(name);
    CompileOutcome outcome = Compile(Printing("import \"" + name + "\";", "Mark.K"), true, "shared/stdlib");
    EXPECT_EQ(outcome.status, CompileOutcome::Status::Error);
    EXPECT_NE(outcome.diagnostics.find(" Cannot open file: " + Path("prog/")), std::string::npos)
        << outcome.diagnostics;
  }
  WriteFile(dir_ / "stdlib/zelk_only_in_the_library/main.zl", Printing("", "1"));
  CompileOptions options;
  options.libraryDirectory = Path("stdlib");
  EXPECT_EQ(CompileFileToText("zelk_only_in_the_library/main.zl", options).status,
            CompileOutcome::Status::CannotOpen);
}

// Something at the path beside the importing file that cannot be read is reported, not passed
// over for the library's file.
TEST_F(ImportSearch, AnUnreadableFileBesideTheProgramIsReported) {
  WriteFile(dir_ / "stdlib/mark.zl", Marked(1));
  fs::create_directories(dir_ / "prog/mark.zl");
  CompileOutcome outcome = Compile(Printing("import \"mark.zl\";", "Mark.K"));
  EXPECT_EQ(outcome.status, CompileOutcome::Status::Error);
  EXPECT_NE(outcome.diagnostics.find("cannot open import " + Path("prog/mark.zl") + ": Is a directory"),
            std::string::npos)
      << outcome.diagnostics;
}

TEST(ImportSearchInMemory, TheLibraryFolderIsAPathPrefix) {
  const std::map<std::string, std::string> files = {{"std/mark.zl", Marked(5)}};
  CompileOptions options;
  options.libraryDirectory = "std";
  CompileOutcome outcome = CompileTextToText(Printing("import \"mark.zl\";", "Mark.K"), files, options);
  ASSERT_TRUE(outcome.ok()) << outcome.diagnostics;
  EXPECT_TRUE(Loads(outcome, 5));
  EXPECT_FALSE(CompileTextToText(Printing("import \"mark.zl\";", "Mark.K"), files).ok());
}

// ---- where the programs find the folder ----

TEST_F(TempFolder, AnInstalledProgramFindsShareZelkLib) {
  fs::create_directories(dir_ / "prefix/bin");
  fs::create_directories(dir_ / "prefix/share/zelk/lib");
  EXPECT_EQ(StandardLibraryDirectoryFor(dir_ / "prefix/bin/zelk-run"), (dir_ / "prefix/share/zelk/lib/").string());
  EXPECT_EQ(StandardLibraryDirectoryFor(dir_ / "elsewhere/bin/zelk-run"), "");
  EXPECT_EQ(StandardLibraryDirectoryFor("bin/zelk-run"), "");  // not an absolute path
}

TEST(StandardLibraryDirectory, AProgramInTheBuildTreeUsesTheSourceTreesLib) {
  EXPECT_EQ(StandardLibraryDirectoryFor(fs::path(ZELK_BINARY_DIR) / "runtime/headless/zelk-run"), kSourceLib);
  EXPECT_EQ(StandardLibraryDirectory(), kSourceLib);  // this test program
}

// ---- the hosts: zlc, zelk-run and the desktop app's program preparation ----

class Hosts : public TempFolder {
 protected:
  // Runs a built program in the temporary folder; its exit status, standard output in out_
  // and standard error in err_.
  int Run(const std::string& program, const std::string& arguments) {
    std::string command = "cd '" + dir_.string() + "' && '" + std::string(ZELK_TOOLS_DIR) + "/" + program + "' " +
                          arguments + " > out.txt 2> err.txt";
    int raw = std::system(command.c_str());
    out_ = ReadFile(dir_ / "out.txt");
    err_ = ReadFile(dir_ / "err.txt");
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  std::string out_, err_;
};

const std::string kBoxCount = Printing("import \"shapes.zl\";", "Shapes.BOX_CORNERS");

TEST_F(Hosts, ZlcReadsTheLibraryOfTheSourceTree) {
  WriteFile(dir_ / "main.zl", kBoxCount);
  ASSERT_EQ(Run("compiler/zlc", "main.zl"), 0) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_NE(ReadFile(dir_ / "main.zka.map").find(kSourceLib + "shapes.zl"), std::string::npos);
}

TEST_F(Hosts, ZelkRunReadsTheLibraryUnlessTheFolderHasTheFile) {
  WriteFile(dir_ / "main.zl", kBoxCount);
  ASSERT_EQ(Run("runtime/headless/zelk-run", "--fixed-step 20 main.zl"), 0) << err_;
  EXPECT_EQ(out_, "zelk-run 4.50\n8\n\n[ finished ]\n");
  WriteFile(dir_ / "shapes.zl", "library Shapes { final int BOX_CORNERS = 99; }\n");
  ASSERT_EQ(Run("runtime/headless/zelk-run", "--fixed-step 20 main.zl"), 0) << err_;
  EXPECT_EQ(out_, "zelk-run 4.50\n99\n\n[ finished ]\n");
}

TEST_F(Hosts, ZelkRunReportsAnImportFoundNowhere) {
  WriteFile(dir_ / "main.zl", Printing("import \"no_such_shapes.zl\";", "1"));
  EXPECT_EQ(Run("runtime/headless/zelk-run", "--fixed-step 20 --quiet main.zl"), 1);
  EXPECT_EQ(err_.rfind(" Cannot open file: no_such_shapes.zl\n\n File: main.zl\n"
                       " Error: cannot open import no_such_shapes.zl: No such file or directory\n",
                       0),
            0u)
      << err_;
}

TEST_F(Hosts, TheDesktopAppsPreparationReadsTheLibrary) {
  WriteFile(dir_ / "main.zl", kBoxCount);
  PreparedProgram program = PrepareProgram((dir_ / "main.zl").string());
  ASSERT_TRUE(program.ok()) << program.diagnostics;
  ASSERT_NE(program.sourceMap, nullptr);
  EXPECT_NE(program.sourceMap->Format().find(kSourceLib + "shapes.zl"), std::string::npos);
}

// ---- lib/shapes.zl ----

// Every shape's corners and faces, and its faces turned outward (the program's comments say
// how); with the largest details, sides and tiles, and with values out of range.
TEST_F(Hosts, EveryShapeIsWoundToBeSeenFromOutside) {
  const std::string program = std::string(ZELK_SOURCE_DIR) + "/tests/lib/shapes_check.zl";
  ASSERT_EQ(Run("runtime/headless/zelk-run", "--fixed-step 20 --quiet --transcript check.txt '" + program + "'"), 0)
      << err_;
  EXPECT_EQ(ReadFile(dir_ / "check.txt"), ReadFile(std::string(ZELK_SOURCE_DIR) + "/tests/lib/shapes_check.expected"));
}

}  // namespace
}  // namespace zelk

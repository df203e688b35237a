// Input, output and system instructions, and the number files of READ and WRITE.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/vm/vm_program.h"

namespace zelk {
namespace {

// Branches back to word 0. It is placed after THROW so that the next turn restarts the program
// instead of running past its last word.
const int32_t kHold = J(Op::BRA, 0);

// VmHarness supplies Start, Slice, R, P, job and the fake devices (memo, keys, midi, clock) that
// the tests inspect.
class IoTest : public ::testing::Test, public VmHarness {};

// Only the most recent key is held. The first INKEY consumes it, so the second INKEY in the same
// slice reads 0.
TEST_F(IoTest, InkeyTakesLastKeyOnce) {
  Start({I(Op::INKEY, R1), I(Op::INKEY, R2), I(Op::THROW), kHold});
  job->SetKey(65);
  job->SetKey(0xFFFF);  // a newer key replaces the older one
  EXPECT_TRUE(Slice());
  EXPECT_EQ(R(R1), 0xFFFF);
  EXPECT_EQ(R(R2), 0);
}

// RAWKEY reads the key number either from its immediate (32, which is not down, so 0) or from a
// register (R3 = 37, which is down, so 1). MOUSE stores x, y and the button flags in RX, RY and
// RZ; kMouseShift | kMouseRight gives 9.
TEST_F(IoTest, RawkeyAndMouse) {
  Start({I(Op::RAWKEY, R1, 0, 32), I(Op::LOAD, R3), 37, I(Op::RAWKEY, R2, R3), I(Op::MOUSE), I(Op::THROW), kHold});
  keys.down = {37};
  job->SetMouse(320, 200, kMouseShift | kMouseRight);
  EXPECT_TRUE(Slice());
  EXPECT_EQ(R(R1), 0);
  EXPECT_EQ(R(R2), 1);
  EXPECT_EQ(R(RX), 320);
  EXPECT_EQ(R(RY), 200);
  EXPECT_EQ(R(RZ), 9);
}

// The first output line collects -42, a space, the inline text and the low byte of R2; OUTCHR 10
// ends that line. The 13 right after it does not add an empty line, so only two lines result.
TEST_F(IoTest, TextOutput) {
  Program p;
  p << I(Op::LOAD, R1) << -42 << I(Op::OUTNUM, R1) << I(Op::OUTCHR, 0, 0, ' ') << WithText(Op::OUTSTR, "hi ");
  p << I(Op::LOAD, R2) << 0x5A0141 << I(Op::OUTCHR, R2);  // low byte of the register: 'A'
  p << I(Op::OUTCHR, 0, 0, 10) << I(Op::OUTCHR, 0, 0, 13);
  // "xyz" packed at data word 4, and a text that runs to the end of data memory at word 9.
  p << I(Op::LOADM, 0, 0, 4) << PackText("xyz")[0] << I(Op::LOAD, R3) << 4 << I(Op::OUTSTM, R3);
  p << I(Op::LOADM, 0, 0, 9) << 0x64636261 << I(Op::LOAD, R3) << 9 << I(Op::OUTSTM, R3);
  p << I(Op::LOAD, R3) << 10 << I(Op::OUTSTM, R3) << I(Op::THROW) << kHold;
  // The process gets 10 data words, so word 9 is the last. The text stored there stops at the end
  // of data memory, and OUTSTM from word 10 adds nothing.
  Start(p.words, 10);
  EXPECT_TRUE(Slice());
  EXPECT_EQ(memo.lines, (std::vector<std::string>{"-42 hi A", "xyzabcd"}));
}

// The inline word after OUTSTR is still printed, giving "ok". Slice returns false because the
// process ended.
TEST_F(IoTest, InlineTextRunningOffTheProgramEnds) {
  // imm16 claims 5 words but the program ends after one: the text stops there, the process ends.
  Start({I(Op::OUTSTR, 0, 0, 5), 0x6B6F});
  EXPECT_FALSE(Slice());
  EXPECT_EQ(memo.lines, (std::vector<std::string>{"ok"}));
}

// The first run sends nothing because MIDI is not open. After OpenMidi, PC is reset to 0 so the
// same NOTE and MIDI instructions run again, and each yields one packed message in order.
TEST_F(IoTest, MidiMessagesOnceOpened) {
  Start({I(Op::NOTE, 0, 0, 1), 0x4040, I(Op::MIDI, 0, 0, 0xC0), 5, I(Op::THROW), kHold});
  EXPECT_TRUE(Slice());
  EXPECT_TRUE(midi.messages.empty());  // not opened: dropped
  job->OpenMidi();
  P().PC = 0;
  EXPECT_TRUE(Slice());
  EXPECT_EQ(midi.messages, (std::vector<uint32_t>{0x00404091u, 0x000005C0u}));
}

// VER fills RX and RY. CNTVTX gives 0, and LIGHT and READPL run without ending the process,
// because no world is loaded. Only the first word of the READPL encoding is used, followed by two
// zero words.
TEST_F(IoTest, SystemQueries) {
  Start({I(Op::SYSTIM, R1), I(Op::SYSCNT, R2), I(Op::SYSPRC, R3), I(Op::VER), I(Op::COLNUM, R4),
         I(Op::COLWDT, R5), I(Op::CNTVTX, R6), I(Op::LIGHT, R6), WithText(Op::READPL, "x.pl")[0], 0, 0,
         I(Op::THROW), kHold});
  clock.now = 123456;
  EXPECT_TRUE(Slice());
  EXPECT_EQ(R(R1), 123456);
  EXPECT_EQ(R(R2), 0);
  EXPECT_EQ(R(R3), 1);
  EXPECT_EQ(R(RX), 4);
  EXPECT_EQ(R(RY), 50);
  EXPECT_EQ(R(R4), 16);
  EXPECT_EQ(R(R5), 13);
  EXPECT_EQ(R(R6), 0);
}

// Common memory holds indexes 0..29999, so 7 and 8 are stored while 9 (index 30000) is dropped.
// DATA still skips all three inline words, which is why INC R2 runs next.
TEST_F(IoTest, DataFillsCommonAndSkipsOutsideIndexes) {
  Start({I(Op::LOAD, R1), 29998, I(Op::DATA, R1, 0, 3), 7, 8, 9, I(Op::INC, R2), I(Op::THROW), kHold});
  EXPECT_TRUE(Slice());
  EXPECT_EQ(job->ReadCommon(29998), 7);
  EXPECT_EQ(job->ReadCommon(29999), 8);
  EXPECT_EQ(R(R2), 1);  // all three words were consumed
}

// With no world or screen, both colour instructions do nothing, and the slice still ends normally
// at THROW.
TEST_F(IoTest, ColourInstructionsWithoutWorldOrScreen) {
  Start({I(Op::SETCOL, R1), I(Op::RSTCOL), I(Op::THROW), kHold});
  EXPECT_TRUE(Slice());
}

// ---- number files ----

class FileTest : public IoTest {
 protected:
  // Each test gets its own directory, named after the test, so files never carry over between
  // tests.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("zelk_io_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The trailing slash matters because Start takes this as the program directory and bare file
  // names are appended to it directly.
  std::string Dir() const { return dir_.string() + "/"; }
  std::string ReadAll(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Binary mode writes the bytes exactly as given, with no line-ending translation.
  void WriteAll(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::filesystem::path dir_;
};

// WRITE stores RY words starting at common index RX, each as a decimal line ending in CRLF. READ
// then loads the same file back starting at index 100.
TEST_F(FileTest, WriteThenReadRoundTrip) {
  Program p;
  p << I(Op::LOAD, RX) << 10 << I(Op::LOAD, RY) << 3 << WithText(Op::WRITE, "nums.txt");
  p << I(Op::LOAD, RX) << 100 << WithText(Op::READ, "nums.txt") << I(Op::THROW) << kHold;
  Start(p.words, 100, Dir());
  job->WriteCommon(10, 5);
  job->WriteCommon(11, -7);
  job->WriteCommon(12, 2147483647);
  EXPECT_TRUE(Slice());
  EXPECT_EQ(ReadAll("nums.txt"), "5\r\n-7\r\n2147483647\r\n");
  EXPECT_EQ(R(RY), 3);
  EXPECT_EQ(job->ReadCommon(100), 5);
  EXPECT_EQ(job->ReadCommon(101), -7);
  EXPECT_EQ(job->ReadCommon(102), 2147483647);
}

// Empty lines are skipped without consuming an index. Leading blanks and a plus sign are accepted,
// and $ marks hexadecimal, where $FFFFFFFF wraps to -1. The last line is read even without a line
// feed, and the return value is the count stored, here 5.
TEST_F(FileTest, ReadSkipsEmptyLinesAndAcceptsHex) {
  WriteAll("in.txt", "5\n\n  -7\r\n+3\n$FF\n$FFFFFFFF");
  Start({I(Op::THROW)}, 10, Dir());
  EXPECT_EQ(job->ReadFile("in.txt", 0), 5);
  EXPECT_EQ(job->ReadCommon(0), 5);
  EXPECT_EQ(job->ReadCommon(1), -7);
  EXPECT_EQ(job->ReadCommon(2), 3);
  EXPECT_EQ(job->ReadCommon(3), 255);
  EXPECT_EQ(job->ReadCommon(4), -1);
}

// Reading stops at "3x": two values are stored and index 2 keeps its 0. The message quotes the bad
// text and its line number.
TEST_F(FileTest, ReadStopsAtBadLineAndNamesIt) {
  WriteAll("bad.txt", "1\n2\n3x\n4\n");
  Start({I(Op::THROW)}, 10, Dir());
  EXPECT_EQ(job->ReadFile("bad.txt", 0), 2);
  EXPECT_EQ(job->ReadCommon(2), 0);
  ASSERT_FALSE(memo.lines.empty());
  EXPECT_NE(memo.Joined().find("\"3x\""), std::string::npos);
  EXPECT_NE(memo.Joined().find("line 3"), std::string::npos);
}

// A bad line of a file that is not text reaches the text window escaped and cut short (an
// escape byte there would reach the terminal through zelk-run); a text line is shown as before.
TEST_F(FileTest, BadLineThatIsNotTextIsShownEscaped) {
  // The first line holds an escape sequence followed by 100 bytes of 0xFF. The second holds 100
  // plain characters.
  WriteAll("binary.txt", "\x1b[2J" + std::string(100, '\xff') + "\n");
  WriteAll("long.txt", std::string(100, 'x') + "\n");
  Start({I(Op::THROW)}, 10, Dir());
  EXPECT_EQ(job->ReadFile("binary.txt", 0), 0);
  std::string shown = memo.Joined();
  // Non-text bytes appear as \x escapes and the shown text ends with "...". The raw escape byte
  // must not appear anywhere in the output.
  EXPECT_NE(shown.find(" Read: \"\\x1b[2J\\xff"), std::string::npos) << shown;
  EXPECT_NE(shown.find("...\" is not a number, line 1 of "), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
  memo.lines.clear();
  EXPECT_EQ(job->ReadFile("long.txt", 0), 0);
  // A plain text line is cut to its first 60 characters, with no "..." added.
  EXPECT_NE(memo.Joined().find(" Read: \"" + std::string(60, 'x') + "\" is not a number, line 1"), std::string::npos);
}

// Values must fit int32_t: 2147483648 is a bad line and stores nothing, while -2147483648 is
// accepted as INT32_MIN.
TEST_F(FileTest, NumbersOutOfRangeAreBadLines) {
  WriteAll("big.txt", "2147483648\n");
  WriteAll("small.txt", "-2147483648\n");
  Start({I(Op::THROW)}, 10, Dir());
  EXPECT_EQ(job->ReadFile("big.txt", 0), 0);
  EXPECT_EQ(job->ReadFile("small.txt", 0), 1);
  EXPECT_EQ(job->ReadCommon(0), INT32_MIN);
}

// The count returned is the number of lines read, not the number of words stored. From 29999, 8
// lands in the last index and 9 is dropped. From -1, 8 is dropped and 9 lands in index 0.
TEST_F(FileTest, MissingFileReadsNothingAndIndexesOutsideAreIgnored) {
  WriteAll("two.txt", "8\n9\n");
  Start({I(Op::THROW)}, 10, Dir());
  EXPECT_EQ(job->ReadFile("absent.txt", 0), 0);
  EXPECT_EQ(job->ReadFile("two.txt", 29999), 2);
  EXPECT_EQ(job->ReadCommon(29999), 8);
  EXPECT_EQ(job->ReadFile("two.txt", -1), 2);
  EXPECT_EQ(job->ReadCommon(0), 9);
}

// With access denied, WriteFile still returns the requested count, but no file is created.
TEST_F(FileTest, DeniedFileAccessTouchesNothing) {
  WriteAll("two.txt", "8\n9\n");
  Start({I(Op::THROW)}, 10, Dir());
  job->SetFileAccess(FileAccess::Denied);
  EXPECT_EQ(job->ReadFile("two.txt", 0), 0);
  EXPECT_EQ(job->ReadCommon(0), 0);
  EXPECT_EQ(job->WriteFile("out.txt", 0, 2), 2);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.txt"));
}

// The requested count is returned unchanged in every case: a negative count leaves an empty file,
// and a directory that does not exist writes nothing. The path contains '/', so it is used without
// the program directory in front.
TEST_F(FileTest, WriteEdgeCounts) {
  Start({I(Op::THROW)}, 10, Dir());
  EXPECT_EQ(job->WriteFile("empty.txt", 0, -4), -4);
  EXPECT_EQ(ReadAll("empty.txt"), "");
  job->WriteCommon(29999, 6);
  EXPECT_EQ(job->WriteFile("edge.txt", 29999, 2), 2);  // the index past common memory reads 0
  EXPECT_EQ(ReadAll("edge.txt"), "6\r\n0\r\n");
  EXPECT_EQ(job->WriteFile(Dir() + "no/such/dir/x.txt", 0, 3), 3);
}

// Every file in the test directory, sorted: a temporary file left behind shows here.
std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // Sorting makes the comparison independent of directory iteration order.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FileTest, WriteThatFailsHalfwayKeepsTheOldFile) {
  // A file size limit makes the disk "full" after 64 bytes: the new content cannot be
  // written whole, so the old file must stay as it was and no temporary file remain.
  WriteAll("scores.txt", "1\r\n2\r\n3\r\n");
  Start({I(Op::THROW)}, 10, Dir());
  // Each value has 7 digits, so each line is 9 bytes and the whole write is 900 bytes, far beyond
  // the 64-byte limit.
  for (int i = 0; i < 100; ++i) job->WriteCommon(i, 1000000 + i);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 64;
  // SIGXFSZ would otherwise end the test process when the limit is exceeded. With the signal
  // ignored, the write fails with an error instead.
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  int32_t result = job->WriteFile("scores.txt", 0, 100);
  // The limit and the handler are restored right after the call and before any assertion, so a
  // failing ASSERT cannot leave them in force.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(result, 100);  // the instruction's result does not change
  EXPECT_EQ(ReadAll("scores.txt"), "1\r\n2\r\n3\r\n");
  EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"scores.txt"}));
  // Without the limit the same write replaces the file whole.
  EXPECT_EQ(job->WriteFile("scores.txt", 0, 100), 100);
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += std::to_string(1000000 + i) + "\r\n";
  EXPECT_EQ(ReadAll("scores.txt"), expected);
  EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"scores.txt"}));
}

// Writing keeps the file's permission bits. It follows a symbolic link, writing the target while
// the link stays a link. A directory carrying the name is left alone yet still counted. No
// temporary file remains in any case.
TEST_F(FileTest, WriteKeepsPermissionsLinksAndSkipsDirectories) {
  namespace fs = std::filesystem;
  WriteAll("shared.txt", "old\r\n");
  fs::permissions(dir_ / "shared.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  fs::create_directories(dir_ / "real");
  WriteAll("real/target.txt", "old\r\n");
  fs::create_symlink("real/target.txt", dir_ / "link.txt");
  fs::create_directories(dir_ / "folder.txt");
  Start({I(Op::THROW)}, 10, Dir());
  job->WriteCommon(0, 42);
  EXPECT_EQ(job->WriteFile("shared.txt", 0, 1), 1);
  EXPECT_EQ(ReadAll("shared.txt"), "42\r\n");
  EXPECT_EQ(fs::status(dir_ / "shared.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  EXPECT_EQ(job->WriteFile("link.txt", 0, 1), 1);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  EXPECT_EQ(ReadAll("real/target.txt"), "42\r\n");
  EXPECT_EQ(job->WriteFile("folder.txt", 0, 1), 1);  // skipped, as an unwritable file is
  EXPECT_TRUE(fs::is_empty(dir_ / "folder.txt"));
  EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"folder.txt", "link.txt", "real", "shared.txt"}));
}

TEST(FileNames, ResolveAgainstProgramDirectory) {
  FakeClock clock;
  RecordingMemo memo;
  cTextChannel text(memo);
  cRuntimeHost host;
  host.clock = &clock;
  host.text = &text;
  cJob job(host, nullptr, nullptr, 16);
  job.LoadProgram("/home/u/progs/demo.zkx");
  // The directory is everything up to and including the last '/' or '\\' of the program path, and
  // it is empty when there is none.
  EXPECT_EQ(job.programDirectory, "/home/u/progs/");
  EXPECT_EQ(job.ResolveFileName("data.txt"), "/home/u/progs/data.txt");
  // Only a bare name gets the directory prefix; any name containing '/', ':' or '\\' is used as
  // given.
  EXPECT_EQ(job.ResolveFileName("sub/data.txt"), "sub/data.txt");
  EXPECT_EQ(job.ResolveFileName("C:data.txt"), "C:data.txt");
  EXPECT_EQ(job.ResolveFileName("a\\b.txt"), "a\\b.txt");
  // The prefix "/home/u/progs/" is 14 characters, so 14 + 100 is cut to 80 and keeps 66 characters
  // of the name. A 70-character name gives 84, which is also cut to 80.
  EXPECT_EQ(job.ResolveFileName(std::string(100, 'n')), ("/home/u/progs/" + std::string(80, 'n')).substr(0, 80));
  EXPECT_EQ(job.ResolveFileName(std::string(70, 'n')), ("/home/u/progs/" + std::string(70, 'n')).substr(0, 80));
  job.LoadProgram("C:\\games\\x.zkx");
  EXPECT_EQ(job.programDirectory, "C:\\games\\");
  job.LoadProgram("plain.zkx");
  EXPECT_EQ(job.programDirectory, "");
  EXPECT_EQ(job.ResolveFileName("d.txt"), "d.txt");
}

}  // namespace
}  // namespace zelk

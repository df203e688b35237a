// zelk-run end to end: small programs written here as words (or assembly), run by the built
// program; checks of transcripts, standard output, exit statuses and the files it writes.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>

#if defined(ZELK_HAVE_GIF)
#include <gif_lib.h>
#endif

#include "common/instructions.h"
#include "common/version.h"
#include "common/word.h"
#include "runtime/display/png_reader.h"

namespace zelk {
namespace {

namespace fs = std::filesystem;

// ---- program words ----

int32_t W(Op op, uint8_t ra = 0, uint8_t rb = 0, uint16_t imm = 0) {
  return Encode(static_cast<uint8_t>(op), rb, ra, imm);
}
int32_t Branch(Op op, int32_t target) { return EncodeAddress(static_cast<uint8_t>(op), target); }

struct Program {
  std::vector<int32_t> words;
  Program& Add(std::initializer_list<int32_t> w) {
    words.insert(words.end(), w);
    return *this;
  }
  Program& Load(uint8_t reg, int32_t value) { return Add({W(Op::LOAD, reg), value}); }
  Program& Print(std::string_view text) {
    std::vector<int32_t> packed = PackText(text);
    Add({W(Op::OUTSTR, 0, 0, static_cast<uint16_t>(packed.size()))});
    words.insert(words.end(), packed.begin(), packed.end());
    return *this;
  }
  Program& PrintReg(uint8_t reg) { return Add({W(Op::OUTNUM, reg)}); }
  Program& Char(uint16_t c) { return Add({W(Op::OUTCHR, 0, 0, c)}); }
  int32_t Here() const { return static_cast<int32_t>(words.size()); }
};

// ---- running zelk-run ----

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ZelkRun : public ::testing::Test {
 protected:
  void SetUp() override {  // a directory of its own for each test and test process
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) / ("zelk-run-" + std::to_string(getpid()) + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);  // kept for a look when the test failed
  }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  std::string WriteZkx(const std::string& name, const Program& program) {
    std::ofstream out(Path(name));
    char line[16];
    for (int32_t w : program.words) {
      std::snprintf(line, sizeof line, "%08X\n", static_cast<uint32_t>(w));
      out << line;
    }
    return Path(name).string();
  }
  std::string WriteText(const std::string& name, const std::string& text) {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name).string();
  }

  RunResult Run(const std::vector<std::string>& args) {
    std::string command = std::string(ZELK_TOOLS_DIR) + "/runtime/headless/zelk-run";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " > '" + Path("stdout").string() + "' 2> '" + Path("stderr").string() + "' < /dev/null";
    int raw = std::system(command.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFile(Path("stdout"));
    r.err = ReadFile(Path("stderr"));
    return r;
  }

  // Runs with a fixed step and a transcript; returns the transcript.
  std::string Transcript(const std::string& program, std::vector<std::string> extra, RunResult* result) {
    // The timeout only guards the test against a run that hangs; a later option overrides it.
    std::vector<std::string> args = {"--timeout", "60", "--fixed-step", "10", "--transcript",
                                     Path("transcript.txt").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(program);
    *result = Run(args);
    return ReadFile(Path("transcript.txt"));
  }

  fs::path dir_;
};

constexpr const char* kBanner = "zelk-run 4.50\n";

Program HelloProgram() {
  Program p;
  p.Print("Hello").Char(13).Load(R1, -42).PrintReg(R1).Add({W(Op::DELPRC)});
  return p;
}

TEST_F(ZelkRun, FinishedProgramWritesItsTextAndFinished) {
  RunResult r;
  std::string transcript = Transcript(WriteZkx("hello.zkx", HelloProgram()), {}, &r);
  std::string expected = std::string(kBanner) + "Hello\n-42\n[ finished ]\n";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(transcript, expected);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

TEST_F(ZelkRun, QuietPrintsNothingButKeepsTheTranscript) {
  RunResult r;
  std::string transcript = Transcript(WriteZkx("hello.zkx", HelloProgram()), {"--quiet"}, &r);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(transcript, std::string(kBanner) + "Hello\n-42\n[ finished ]\n");
}

TEST_F(ZelkRun, ClearedWindowKeepsOnlyLaterTextInTheTranscript) {
  Program p;
  p.Print("gone").Char(13).Print("also gone").Char(12).Print("kept").Add({W(Op::DELPRC)});
  RunResult r;
  std::string transcript = Transcript(WriteZkx("clear.zkx", p), {}, &r);
  EXPECT_EQ(transcript, "kept\n[ finished ]\n");
  EXPECT_EQ(r.out, std::string(kBanner) + "gone\nalso gone\nkept\n[ finished ]\n");
}

TEST_F(ZelkRun, RunTimeErrorEndsWithStatus4AfterTheReport) {
  Program p;
  p.Print("before").Add({W(Op::RECEIV, 0)});  // RECEIV without a register: error 240
  RunResult r;
  std::string transcript = Transcript(WriteZkx("error.zkx", p), {}, &r);
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_EQ(r.err, "zelk-run: the program ended through run-time error 240\n");
  EXPECT_NE(transcript.find("Reg1 not defined in CALCURATE"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find(" Instruction  : 101\n"), std::string::npos) << transcript;
  EXPECT_TRUE(transcript.ends_with("[ finished ]\n")) << transcript;
}

TEST_F(ZelkRun, StopAllEndsNormally) {
  Program p;
  p.Print("stop").Add({W(Op::STPALL)});
  RunResult r;
  Transcript(WriteZkx("stop.zkx", p), {}, &r);
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(ZelkRun, StepBoundStopsAnEndlessProgram) {
  Program p;
  p.Add({W(Op::THROW), Branch(Op::BRA, 0)});
  RunResult r;
  std::string transcript = Transcript(WriteZkx("endless.zkx", p), {"--steps", "50"}, &r);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("stopped after 50 steps"), std::string::npos) << r.err;
  EXPECT_EQ(transcript, std::string(kBanner));
}

TEST_F(ZelkRun, TimeoutStopsAProgramThatNeverGivesUpItsTurn) {
  Program p;
  p.Print("spinning").Char(13);
  int32_t spin = p.Here();
  p.Add({Branch(Op::BRA, spin)});  // no time passes in a loop of jumps
  RunResult r;
  std::string transcript = Transcript(WriteZkx("spin.zkx", p), {"--timeout", "0.3"}, &r);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("--timeout"), std::string::npos) << r.err;
  EXPECT_EQ(transcript, std::string(kBanner) + "spinning\n");
  EXPECT_EQ(r.out, std::string(kBanner) + "spinning\n");
}

TEST_F(ZelkRun, TimeoutNamesTheProcessAndLineThatHeldTheTurn) {
  WriteText("spin.zl",
            "class Spinner {\n"
            "  volatile int n;\n"
            "  int INIT() { }\n"
            "  int RUN() {\n"
            "    while (-1) { n = n + 1; }\n"
            "  }\n"
            "  int EVENT() { }\n"
            "}\n"
            "class main {\n"
            "  int INIT() { new(Spinner, 100); }\n"
            "  int RUN() { Pause(10); }\n"
            "  int EVENT() { }\n"
            "}\n");
  for (const char* clock : {"--fixed-step=10", "--timeout=60"}) {  // the real clock with the second
    RunResult r = Run({clock, "--timeout", "0.3", Path("spin.zl").string()});
    EXPECT_EQ(r.status, 3) << clock;
    EXPECT_EQ(r.err, "zelk-run: stopped by --timeout after 0.3 s\n"
                     "zelk-run: the process in slot 1 had not given up its turn; it was at " +
                         Path("spin.zl").string() + ":5 in Spinner.RUN\n")
        << clock;
  }
}

// On the real clock a step is taken when a process can do something in it.
TEST_F(ZelkRun, RealClockStepsWaitUntilAProcessCanRun) {
  // Every step gives the processes time: the first instruction runs in step 2, however fast
  // the machine is.
  Program first;
  first.Print("first").Char(13).Add({W(Op::THROW), Branch(Op::BRA, first.Here())});
  RunResult r = Run({"--steps", "2", "--timeout", "60", WriteZkx("first.zkx", first)});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, std::string(kBanner) + "first\n");
  // When every process waits for a message, none can ever come: the run stops at once.
  Program waits;
  waits.Print("waiting").Char(13).Add({W(Op::WAIT), Branch(Op::BRA, waits.Here())});
  r = Run({"--timeout", "60", WriteZkx("waits.zkx", waits)});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, std::string(kBanner) + "waiting\n");
  EXPECT_EQ(r.err, "zelk-run: stopped: every process waits for a message, so none can come\n");
  // In graphic mode with the throttle, steps are 20 ms apart: steps 3 to 13 span ten of them.
  Program graphic;
  graphic.Add({W(Op::GRAPHM), W(Op::THROW), Branch(Op::BRA, 1)});
  const auto start = std::chrono::steady_clock::now();
  r = Run({"--steps", "13", "--timeout", "60", WriteZkx("graphic.zkx", graphic)});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 3);
  EXPECT_GE(took, std::chrono::milliseconds(200));
}

TEST_F(ZelkRun, TimeoutBetweenStepsStopsAnEndlessProgram) {
  Program p;
  p.Add({W(Op::THROW), Branch(Op::BRA, 0)});
  RunResult r = Run({"--timeout", "0.2", WriteZkx("endless.zkx", p)});
  EXPECT_EQ(r.status, 3);
}

TEST_F(ZelkRun, LoadFailuresExitWithStatus1) {
  struct Case {
    const char* name;
    std::string zkxText;  // empty: no file at all
    std::string expectedError;
  };
  const Case cases[] = {
      {"missing file", "", " File not found \n"},
      {"no words", "\n\r\n", " File not found \n"},
      {"bad line", "1F\n  xyz\n", "line 2: \"  xyz\""},
  };
  for (const Case& c : cases) {
    std::string path = Path("program.zkx").string();
    fs::remove(path);
    if (!c.zkxText.empty()) WriteText("program.zkx", c.zkxText);
    RunResult r = Run({path});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(c.expectedError), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
  }
  RunResult r = Run({Path("missing.zka").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind(" File not found \n", 0), 0u) << r.err;
}

TEST_F(ZelkRun, LoadFailureNamesThePathAndTheReason) {
  fs::create_directories(Path("folder.zkx"));
  std::string huge;
  for (int i = 0; i < (1 << 20); ++i) huge += "0\n";
  const std::pair<std::string, std::string> cases[] = {
      {Path("none.zkx").string(), "no such file"},
      {Path("folder.zkx").string(), "is a directory"},
      {WriteText("empty.zkx", "\n"), "the program file holds no word"},
      {WriteText("huge.zkx", huge), "the program does not fit in the code image"},
      {Path("none.zl").string(), "no such file"},
  };
  for (const auto& [path, reason] : cases) {
    RunResult r = Run({path});
    EXPECT_EQ(r.status, 1) << path;
    EXPECT_EQ(r.err, " File not found \nzelk-run: " + path + ": " + reason + "\n");
  }
}

// A file given by mistake (a binary, a file with escape sequences) is quoted with its control
// bytes escaped and cut short, whatever reads it; the terminal never receives them.
TEST_F(ZelkRun, MessagesQuoteLinesThatAreNotTextEscaped) {
  // Bytes of 0x0D and less vanish from a .zkx line before it is read; the others stay.
  std::string binary = "\x7f" "ELF\x02\x01\x01";
  binary += std::string(300, '\xff') + "\n";
  struct Case {
    std::string file;
    std::string text;
    std::vector<std::string> extra;  // options before the program
    int status;
    std::string expected;
  };
  const std::string program = WriteZkx("ok.zkx", Program{}.Add({W(Op::DELPRC)}));
  const Case cases[] = {
      {"red.zkx", "1F\n\x1b[31mred\n", {}, 1, "line 2: \"\\x1b[31mred\" is not a hexadecimal word"},
      {"binary.zkx", binary, {}, 1, "line 1: \"\\x7fELF\\xff\\xff"},
      {"red.zka", "  \x1b[2JNOOP\n", {}, 1, "error: unknown mnemonic '\\x1b[2JNOOP'"},
      {"red.zl", "class main {\n  int x; \x1b[2J\n}\n", {}, 1, "   2:  int x; \\x1b[2J\n            ^\n"},
      {"keys.txt", "0 key-down \x1b[2J\n", {"--input"}, 2, "line 1: unknown key \"\\x1b[2J\""},
  };
  for (const Case& c : cases) {
    std::string path = WriteText(c.file, c.text);
    std::vector<std::string> args = c.extra;
    if (!args.empty()) args.push_back(path);
    args.push_back(args.empty() ? path : program);
    RunResult r = Run(args);
    EXPECT_EQ(r.status, c.status) << c.file;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.file << ": " << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << c.file;
    EXPECT_EQ(r.err.find('\x00'), std::string::npos) << c.file;
  }
  // Cut to a readable length: the 300 bytes are not all shown.
  RunResult r = Run({Path("binary.zkx").string()});
  EXPECT_LT(r.err.size(), 200u) << r.err;
  EXPECT_NE(r.err.find("...\" is not a hexadecimal word"), std::string::npos) << r.err;
}

// CPU time used by a process so far, in clock ticks.
long CpuTicks(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stol(field);
    if (i == 15) system = std::stol(field);
  }
  return user + system;
}

// Starts zelk-run, waits until its standard output holds `ready` (empty: until it has computed
// for a while) so the run is under way however busy the machine is, sends it `signals` (one after the other, `delayMs` apart) and waits
// for it to end.
RunResult RunAndSignal(const fs::path& dir, const std::vector<std::string>& args, const std::string& ready,
                       std::vector<int> signals, int delayMs) {
  std::string binary = std::string(ZELK_TOOLS_DIR) + "/runtime/headless/zelk-run";
  fs::remove(dir / "stdout");  // what an earlier run printed must not count as this one's
  pid_t child = fork();
  if (child == 0) {
    std::freopen((dir / "stdout").c_str(), "w", stdout);
    std::freopen((dir / "stderr").c_str(), "w", stderr);
    std::vector<char*> argv{binary.data()};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  auto underWay = [&] { return ready.empty() ? CpuTicks(child) >= 20 : ReadFile(dir / "stdout").find(ready) != std::string::npos; };
  for (int i = 0; i < 2000 && !underWay(); ++i) usleep(10000);
  for (int signal : signals) {
    usleep(static_cast<useconds_t>(delayMs) * 1000);
    kill(child, signal);
  }
  int raw = 0;
  waitpid(child, &raw, 0);
  RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  r.out = ReadFile(dir / "stdout");
  r.err = ReadFile(dir / "stderr");
  return r;
}

TEST_F(ZelkRun, SignalsStopTheRunWithItsFilesComplete) {
  // A note and a line of text every 10 ms for ever; the other never gives up its turn once it
  // has printed, so the signal arrives inside a step.
  Program yielding;
  yielding.Print("tick").Char(13).Add({W(Op::NOTE, 0, 0, 0), 0x4040, W(Op::NOOP, 0, 0, 10), Branch(Op::BRA, 0)});
  Program endless;
  endless.Print("spinning").Char(13).Add({Branch(Op::BRA, endless.Here())});
  struct Case {
    const char* name;
    Program program;
    int signal;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"SIGINT between steps", yielding, SIGINT, 130, "zelk-run: stopped by SIGINT; files completed\n"},
      {"SIGTERM between steps", yielding, SIGTERM, 143, "zelk-run: stopped by SIGTERM; files completed\n"},
      // The process that held the turn is named (with no source map: its code address).
      {"SIGINT inside a step", endless, SIGINT, 130,
       "zelk-run: stopped by SIGINT; files completed\n"
       "zelk-run: the process in slot 0 had not given up its turn; it was at code address 5\n"},
  };
  for (const Case& c : cases) {
    fs::remove(Path("t.txt"));
    fs::remove(Path("m.mid"));
    RunResult r = RunAndSignal(dir_, {"--transcript", Path("t.txt").string(), "--midi-file", Path("m.mid").string(),
                                      WriteZkx("p.zkx", c.program)},
                               c.program.words == endless.words ? "" : "tick", {c.signal}, 200);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, c.message) << c.name;
    std::string transcript = ReadFile(Path("t.txt"));
    EXPECT_TRUE(transcript.starts_with(std::string(kBanner) + (c.signal == SIGINT && c.program.words == endless.words ? "spinning\n" : "tick\n")))
        << c.name << ": " << transcript;
    std::string midi = ReadFile(Path("m.mid"));
    ASSERT_GE(midi.size(), 26u) << c.name;
    EXPECT_EQ(midi.substr(0, 4), "MThd") << c.name;
    EXPECT_EQ(midi.substr(midi.size() - 3), std::string("\xFF\x2F\x00", 3)) << c.name;  // end of track
  }
  // A second Ctrl-C ends at once, files or not.
  RunResult r = RunAndSignal(dir_, {WriteZkx("p.zkx", endless)}, "", {SIGINT, SIGINT}, 100);
  EXPECT_EQ(r.status, 130);
}

TEST_F(ZelkRun, InputThatIsNoFileIsAUsageError) {
  fs::create_directories(Path("keys"));
  RunResult r = Run({"--input", Path("keys").string(), WriteZkx("hello.zkx", HelloProgram())});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zelk-run: cannot read the input script " + Path("keys").string() + ": is a directory\n");
  r = Run({"--input", Path("none.keys").string(), WriteZkx("hello.zkx", HelloProgram())});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zelk-run: cannot read the input script " + Path("none.keys").string() + ": no such file\n");
}

TEST_F(ZelkRun, UsageErrorsExitWithStatus2) {
  std::string program = WriteZkx("hello.zkx", HelloProgram());
  std::string badScript = WriteText("bad.input", "10 key-down A\n20 jump\n");
  const std::vector<std::string> cases[] = {
      {},
      {"--unknown", program},
      {"--depth", "12", program},
      {"--steps", "0", program},
      {"--fixed-step", "-5", program},
      {"--timeout", "nan", program},
      {"--midi", "loud", program},
      {"--screenshot", Path("x.png").string(), program},
      {"--at", "3", program},
      {program, program},
      {"--input", badScript, program},
      {"--input", Path("no-such.input").string(), program},
      {program, "--steps"},
      {"--gif", Path("no-such-directory/x.gif").string(), program},
  };
  for (const std::vector<std::string>& args : cases) {
    RunResult r = Run(args);
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_NE(r.err.find("zelk-run: "), std::string::npos) << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
  RunResult script = Run({"--input", badScript, program});
  EXPECT_NE(script.err.find("line 2"), std::string::npos) << script.err;
}

TEST_F(ZelkRun, HelpDescribesOptionsAndStatuses) {
  RunResult r = Run({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* text : {"usage: zelk-run", "--fixed-step", "--input", "--midi-file", "exit status"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  }
  // --version answers whatever else is on the command line, up to "--".
  for (std::vector<std::string> arguments : {std::vector<std::string>{"--version"}, {"--steps", "5", "--version", "p.zkx"}}) {
    RunResult v = Run(arguments);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string("zelk-run (Zelk) ") + kVersion + "\n");
    EXPECT_EQ(v.err, "");
  }
  EXPECT_EQ(Run({"--", "--version"}).status, 1);  // a program of that name, which is missing
}

// Each step: INKEY, RAWKEY 'A', MOUSE, printed as one line; four steps.
Program InputProgram() {
  Program p;
  p.Load(RL, 4);
  int32_t loop = p.Here();
  p.Add({W(Op::INKEY, R1), W(Op::RAWKEY, R2, 0, 'A'), W(Op::MOUSE)});
  for (uint8_t reg : {R1, R2, RX, RY, RZ}) p.PrintReg(reg).Char(' ');
  p.Char(13).Add({W(Op::THROW), Branch(Op::LOOP, loop), W(Op::DELPRC)});
  return p;
}

TEST_F(ZelkRun, InputScriptDrivesKeysAndMouseAtItsTimes) {
  std::string script = WriteText("keys.input",
                                 "# the first instruction runs in step 2, at 20 ms\n"
                                 "15 key-down a\n"
                                 "18 mouse 100 200 left+shift\n"
                                 "25 key-down B   # INKEY sees the last key pressed\n"
                                 "26 key-down 9\n"
                                 "35 key-up A\n");
  RunResult r;
  std::string transcript = Transcript(WriteZkx("input.zkx", InputProgram()), {"--input", script}, &r);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(transcript, std::string(kBanner) +
                            "65 1 100 200 17 \n"
                            "57 1 100 200 17 \n"
                            "0 0 100 200 17 \n"
                            "0 0 100 200 17 \n"
                            "\n[ finished ]\n");
}

TEST_F(ZelkRun, FixedStepGivesEveryStepTheSameVirtualTime) {
  Program p;
  p.Load(RL, 3);
  int32_t loop = p.Here();
  p.Add({W(Op::SYSTIM, R1)}).PrintReg(R1).Char(13).Add({W(Op::THROW), Branch(Op::LOOP, loop), W(Op::DELPRC)});
  RunResult r;
  std::string transcript = Transcript(WriteZkx("time.zkx", p), {"--fixed-step=25"}, &r);
  EXPECT_EQ(transcript, std::string(kBanner) + "50\n75\n100\n\n[ finished ]\n");
}

TEST_F(ZelkRun, MidiFileHoldsEachNoteAtItsVirtualTime) {
  Program p;
  p.Add({W(Op::NOTE, 0, 0, 1), 0x4040, W(Op::NOOP, 0, 0, 100), W(Op::NOTE, 0, 0, 0), 0x0040, W(Op::DELPRC)});
  RunResult r;
  Transcript(WriteZkx("note.zkx", p), {"--midi-file", Path("out.mid").string()}, &r);
  ASSERT_EQ(r.status, 0) << r.err;
  // Step 2 (20 ms) plays the first note and starts the pause, which ends in step 12 (120 ms).
  const std::vector<uint8_t> expected = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8,  // format 0, one track, 1000 ticks a quarter
      'M', 'T', 'r', 'k', 0, 0, 0, 19,                          //
      0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,                 // 1,000,000 us a quarter: 1 tick = 1 ms
      0x14, 0x91, 0x40, 0x40,                                   // 20 ms: note-on, channel 1, note 64, velocity 64
      0x64, 0x90, 0x40, 0x00,                                   // 120 ms: note 64 on channel 0, velocity 0
      0x00, 0xFF, 0x2F, 0x00};                                  // end of track
  std::string bytes = ReadFile(Path("out.mid"));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);
}

// ---- sound rendered by the synthesizer ----

struct Wav {
  int sampleRate = 0;
  std::vector<int16_t> left;  // the channels of a 16-bit stereo file
  std::vector<int16_t> right;
};

Wav ReadStereoWav(const std::string& bytes) {
  Wav wav;
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
  };
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0) return wav;
  if (u32(4) != bytes.size() - 8 || u32(40) != bytes.size() - 44) return wav;  // sizes of a completed file
  wav.sampleRate = static_cast<int>(u32(24));
  auto sample = [&](size_t at) {
    return static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
  };
  for (size_t at = 44; at + 4 <= bytes.size(); at += 4) {
    wav.left.push_back(sample(at));
    wav.right.push_back(sample(at + 2));
  }
  return wav;
}

// The loudest peak of the samples between seconds `from` and `to`.
int Peak(const Wav& wav, double from, double to) {
  int peak = 0;
  for (size_t i = static_cast<size_t>(from * wav.sampleRate); i < static_cast<size_t>(to * wav.sampleRate) && i < wav.left.size(); ++i)
    peak = std::max(peak, std::abs(static_cast<int>(wav.left[i])));
  return peak;
}

// The frequency (whole hertz, 50 .. 2000) with the most energy between seconds from and to.
int DominantFrequency(const Wav& wav, double from, double to) {
  const size_t begin = static_cast<size_t>(from * wav.sampleRate), end = static_cast<size_t>(to * wav.sampleRate);
  int best = 0;
  double bestPower = -1;
  for (int f = 50; f <= 2000; ++f) {  // Goertzel filter at each frequency
    const double coefficient = 2 * std::cos(2 * M_PI * f / wav.sampleRate);
    double s1 = 0, s2 = 0;
    for (size_t i = begin; i < end && i < wav.left.size(); ++i) {
      const double s0 = wav.left[i] + coefficient * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    if (power > bestPower) bestPower = power, best = f;
  }
  return best;
}

TEST_F(ZelkRun, AudioFileHoldsTheNoteAtItsPitchAndSilenceAroundIt) {
  Program p;  // a flute plays A4 from 0.5 s to 1.5 s; the run ends at 3 s
  p.Add({W(Op::NOOP, 0, 0, 500), W(Op::MIDI, 0, 0, 0xC0), 73, W(Op::NOTE, 0, 0, 0), 69 + 100 * 256,
         W(Op::NOOP, 0, 0, 1000), W(Op::NOTE, 0, 0, 0), 69, W(Op::NOOP, 0, 0, 1500), W(Op::DELPRC)});
  RunResult r;
  Transcript(WriteZkx("a4.zkx", p), {"--audio-file", Path("a4.wav").string()}, &r);
  ASSERT_EQ(r.status, 0) << r.err;
  Wav wav = ReadStereoWav(ReadFile(Path("a4.wav")));
  ASSERT_EQ(wav.sampleRate, 44100);
  // The file lasts as long as the run in virtual time (the last pause ends in the step at 3.01 s).
  EXPECT_NEAR(static_cast<double>(wav.left.size()) / wav.sampleRate, 3.0, 0.05);
  EXPECT_LE(Peak(wav, 0.0, 0.49), 8) << "sound before the note";
  EXPECT_GE(Peak(wav, 0.6, 1.4), 500) << "no note";
  EXPECT_NEAR(DominantFrequency(wav, 0.7, 1.2), 440, 3);
  EXPECT_LE(Peak(wav, 2.5, 3.0), 8) << "sound long after the note's end";
}

// The loudest sample of both channels, in dB of full scale (32768).
double PeakDbfs(const Wav& wav) {
  int peak = 0;
  for (const std::vector<int16_t>* channel : {&wav.left, &wav.right})
    for (int16_t v : *channel) peak = std::max(peak, std::abs(static_cast<int>(v)));
  return peak == 0 ? -200 : 20 * std::log10(peak / 32768.0);
}

// The sound level a learner hears: one note at velocity 100 well above a whisper, on any
// common instrument; ten notes at the loudest velocity together below full scale.
TEST_F(ZelkRun, AudioFileLevelIsLoudAndNeverClips) {
  struct Case {
    const char* name;
    int program;  // General MIDI instrument
    std::vector<int> notes;
    int velocity;
    double lowest, highest;  // dBFS
  };
  const Case cases[] = {
      {"piano, middle C", 0, {60}, 100, -14, -6},
      {"piano, low C", 0, {48}, 100, -14, -6},
      {"organ", 19, {60}, 100, -14, -6},
      {"guitar", 24, {72}, 100, -14, -6},
      {"flute", 73, {69}, 100, -14, -6},
      {"ten piano notes at 127", 0, {48, 52, 55, 60, 64, 67, 72, 76, 79, 84}, 127, -6, -0.9},
      {"ten organ notes at 127", 19, {36, 43, 48, 55, 60, 64, 67, 72, 79, 84}, 127, -6, -0.9},
  };
  for (const Case& c : cases) {
    Program p;  // the notes at 0.2 s for one second, then silence
    p.Add({W(Op::MIDI, 0, 0, 0xC0), c.program, W(Op::NOOP, 0, 0, 180)});
    for (int note : c.notes) p.Add({W(Op::NOTE, 0, 0, 0), note + c.velocity * 256});
    p.Add({W(Op::NOOP, 0, 0, 1000)});
    for (int note : c.notes) p.Add({W(Op::NOTE, 0, 0, 0), note});
    p.Add({W(Op::NOOP, 0, 0, 500), W(Op::DELPRC)});
    RunResult r;
    Transcript(WriteZkx("level.zkx", p), {"--audio-file", Path("level.wav").string()}, &r);
    ASSERT_EQ(r.status, 0) << r.err;
    Wav wav = ReadStereoWav(ReadFile(Path("level.wav")));
    ASSERT_EQ(wav.sampleRate, 44100) << c.name;
    const double peak = PeakDbfs(wav);
    EXPECT_GE(peak, c.lowest) << c.name;
    EXPECT_LE(peak, c.highest) << c.name;
    // The sound starts when the notes are played (step 2 at 20 ms, then 180 ms), not later.
    size_t onset = 0;
    while (onset < wav.left.size() && std::abs(wav.left[onset]) <= 8) ++onset;
    EXPECT_GE(static_cast<double>(onset) / wav.sampleRate, 0.2) << c.name;
    EXPECT_LE(static_cast<double>(onset) / wav.sampleRate, 0.21) << c.name;
  }
}

TEST_F(ZelkRun, SynthesizerWithoutASoundFontIsReported) {
  std::string program = WriteZkx("hello.zkx", HelloProgram());
  RunResult r = Run({"--fixed-step", "10", "--audio-file", Path("x.wav").string(), "--soundfont",
                     Path("missing.sf2").string(), program});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zelk-run: cannot read the SoundFont " + Path("missing.sf2").string() + "\n");
  EXPECT_FALSE(fs::exists(Path("x.wav")));
  // Live output: no audio device (or none wanted) never stops the run.
  r = Run({"--fixed-step", "10", "--midi", "synth", program});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.empty() || r.err.starts_with("zelk-run: ")) << r.err;
}

// Graphic mode for `steps` steps, printing the step count into the graphic text.
Program GraphicProgram(int32_t steps) {
  Program p;
  p.Add({W(Op::GRAPHM)}).Load(RL, steps);
  int32_t loop = p.Here();
  p.Add({W(Op::SYSCNT, R1), W(Op::GRCLR), W(Op::GRNUM, R1), W(Op::THROW), Branch(Op::LOOP, loop), W(Op::DELPRC)});
  return p;
}

bool IsPng(const fs::path& path) { return ReadFile(path).starts_with("\x89PNG\r\n\x1a\n"); }

TEST_F(ZelkRun, FramesOfAnEarlierRunAreRemovedFirst) {
  fs::path frames = Path("frames");
  fs::create_directories(frames);
  WriteText("frames/frame-000099.png", "old");
  WriteText("frames/notes.txt", "mine");
  RunResult r = Run({"--fixed-step", "10", "--frames", frames.string(), WriteZkx("graphic.zkx", GraphicProgram(3))});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(frames / "frame-000099.png"));
  EXPECT_TRUE(fs::exists(frames / "notes.txt"));
  EXPECT_TRUE(fs::exists(frames / "frame-000001.png"));
}

TEST_F(ZelkRun, FramesAndScreenshotAreWrittenAsPng) {
  std::string program = WriteZkx("graphic.zkx", GraphicProgram(6));
  fs::path frames = Path("frames");
  RunResult r = Run({"--fixed-step", "20", "--depth", "8", "--frames", frames.string(), "--every", "2", "--screenshot",
                     Path("shot.png").string(), "--at", "4", program});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(IsPng(frames / "frame-000001.png"));
  EXPECT_FALSE(fs::exists(frames / "frame-000002.png"));
  EXPECT_TRUE(IsPng(frames / "frame-000003.png"));
  EXPECT_TRUE(IsPng(Path("shot.png")));

  RunResult late = Run({"--fixed-step", "20", "--screenshot", Path("late.png").string(), "--at", "500", program});
  EXPECT_EQ(late.status, 0);
  EXPECT_NE(late.err.find("no frame was presented in step 500"), std::string::npos) << late.err;
}

// ---- animated GIF (builds with giflib) ----
#if defined(ZELK_HAVE_GIF)

// The pixels of a PNG file as 0xRRGGBB values, row by row; empty when it cannot be read.
std::vector<uint32_t> PngPixels(const fs::path& path) {
  RgbImage image;
  if (!ReadPngFile(path.string(), &image, nullptr)) return {};
  std::vector<uint32_t> pixels(image.rgb.size() / 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = uint32_t{image.rgb[3 * i]} << 16 | uint32_t{image.rgb[3 * i + 1]} << 8 | image.rgb[3 * i + 2];
  }
  return pixels;
}

// A GIF file as giflib decodes it: every frame drawn over the previous ones (as 0xRRGGBB),
// the frames' delays, and whether it asks to loop for ever.
struct DecodedGif {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<std::vector<uint32_t>> frames;
  std::vector<int> delaysCs;
  bool loops = false;
};

DecodedGif DecodeGif(const fs::path& path) {
  DecodedGif out;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return out;
  if (DGifSlurp(gif) == GIF_OK) {
    out.ok = true;
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    std::vector<uint32_t> canvas(static_cast<size_t>(out.width) * out.height, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& image = gif->SavedImages[i];
      const GifImageDesc& d = image.ImageDesc;
      const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
      if (map == nullptr || d.Left + d.Width > out.width || d.Top + d.Height > out.height) {
        out.ok = false;
        break;
      }
      for (int y = 0; y < d.Height; ++y) {
        for (int x = 0; x < d.Width; ++x) {
          const GifColorType& c = map->Colors[image.RasterBits[y * d.Width + x]];
          canvas[static_cast<size_t>(d.Top + y) * out.width + d.Left + x] =
              uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue;
        }
      }
      out.frames.push_back(canvas);
      GraphicsControlBlock control{};
      DGifSavedExtensionToGCB(gif, i, &control);
      out.delaysCs.push_back(control.DelayTime);
      for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
        const ExtensionBlock& b = image.ExtensionBlocks[e];
        if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
            std::string(reinterpret_cast<char*>(b.Bytes), 11) == "NETSCAPE2.0") {
          const ExtensionBlock& loop = image.ExtensionBlocks[e + 1];
          out.loops = loop.ByteCount == 3 && loop.Bytes[0] == 1 && loop.Bytes[1] == 0 && loop.Bytes[2] == 0;
        }
      }
    }
  }
  DGifCloseFile(gif, &error);
  return out;
}

int Sum(const std::vector<int>& values) {
  int sum = 0;
  for (int v : values) sum += v;
  return sum;
}

TEST_F(ZelkRun, GifHoldsTheWrittenFramesWithTheirDelays) {
  // Frames each with another number in the graphic text. Every K-th frame is written as a PNG
  // and into the GIF; each GIF frame must show exactly the PNG's pixels, and the delays must
  // add up to the time of all presented frames whatever K is (with 13 ms steps the rounding
  // to hundredths must not lose the rest).
  std::string program = WriteZkx("graphic.zkx", GraphicProgram(13));
  RunResult all = Run({"--fixed-step", "20", "--frames", Path("all").string(), program});
  ASSERT_EQ(all.status, 0) << all.err;
  const int presented = static_cast<int>(std::distance(fs::directory_iterator(Path("all")), fs::directory_iterator()));
  ASSERT_GE(presented, 13);
  struct Case {
    const char* depth;
    const char* step;
    int every;
  };
  for (const Case& c : {Case{"32", "20", 1}, Case{"16", "20", 3}, Case{"8", "20", 2}, Case{"32", "13", 3}}) {
    std::string name = std::string("depth ") + c.depth + ", step " + c.step + ", every " + std::to_string(c.every);
    fs::path frames = Path("frames");
    fs::remove_all(frames);
    RunResult r = Run({"--fixed-step", c.step, "--depth", c.depth, "--every", std::to_string(c.every), "--frames",
                       frames.string(), "--gif", Path("run.gif").string(), program});
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    DecodedGif gif = DecodeGif(Path("run.gif"));
    ASSERT_TRUE(gif.ok) << name;
    EXPECT_EQ(gif.width, 640);
    EXPECT_EQ(gif.height, 480);
    EXPECT_TRUE(gif.loops) << name;
    EXPECT_EQ(Sum(gif.delaysCs), presented * std::stoi(c.step) / 10) << name;
    // A frame equal to the one before is not stored again: the one before lasts longer.
    std::vector<std::vector<uint32_t>> expected;
    for (int frame = 1; frame <= presented; frame += c.every) {
      char png[32];
      std::snprintf(png, sizeof png, "frame-%06d.png", frame);
      std::vector<uint32_t> pixels = PngPixels(frames / png);
      ASSERT_EQ(pixels.size(), 640u * 480u) << name << ", " << png;
      if (expected.empty() || expected.back() != pixels) expected.push_back(std::move(pixels));
    }
    ASSERT_EQ(gif.frames.size(), expected.size()) << name;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_TRUE(expected[i] == gif.frames[i]) << name << ": GIF frame " << i << " differs from its PNG";
    }
  }
}

TEST_F(ZelkRun, GifIsCompleteWhenTheRunIsStopped) {
  std::string endless = WriteZkx("endless.zkx", GraphicProgram(100000000));
  // Stopped by a bound.
  for (std::vector<std::string> bound : {std::vector<std::string>{"--steps", "9"},
                                         std::vector<std::string>{"--timeout", "1.5"}}) {
    std::vector<std::string> args = {"--fixed-step", "20", "--gif", Path("bound.gif").string(), endless};
    args.insert(args.begin(), bound.begin(), bound.end());
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 3) << bound[0] << ": " << r.err;
    DecodedGif gif = DecodeGif(Path("bound.gif"));
    ASSERT_TRUE(gif.ok) << bound[0];
    EXPECT_GE(gif.frames.size(), 2u) << bound[0];
    if (bound[0] == "--steps") {
      EXPECT_EQ(gif.frames.size(), 8u);  // the first step only starts the process
      EXPECT_EQ(Sum(gif.delaysCs), 8 * 2);
    }
  }
  // Ended through a run-time error after five frames.
  Program failing = GraphicProgram(5);
  failing.words.back() = W(Op::RECEIV, 0);  // RECEIV without a register: error 240
  RunResult error = Run({"--fixed-step", "20", "--gif", Path("error.gif").string(), WriteZkx("error.zkx", failing)});
  EXPECT_EQ(error.status, 4) << error.err;
  DecodedGif errorGif = DecodeGif(Path("error.gif"));
  ASSERT_TRUE(errorGif.ok);
  EXPECT_GE(errorGif.frames.size(), 5u);
  // Stopped by Ctrl-C while frames are being written: the signal comes once the program has
  // said (after three frames) that it is drawing.
  Program drawing;
  drawing.Add({W(Op::GRAPHM)}).Load(RL, 3);
  int32_t first = drawing.Here();
  drawing.Add({W(Op::SYSCNT, R1), W(Op::GRCLR), W(Op::GRNUM, R1), W(Op::THROW), Branch(Op::LOOP, first)});
  drawing.Print("drawing").Char(13);
  int32_t again = drawing.Here();
  drawing.Add({W(Op::SYSCNT, R1), W(Op::GRCLR), W(Op::GRNUM, R1), W(Op::THROW), Branch(Op::BRA, again)});
  RunResult r = RunAndSignal(dir_, {"--fixed-step", "20", "--gif", Path("signal.gif").string(),
                                    WriteZkx("drawing.zkx", drawing)}, "drawing", {SIGINT}, 50);
  EXPECT_EQ(r.status, 130) << r.err;
  DecodedGif gif = DecodeGif(Path("signal.gif"));
  ASSERT_TRUE(gif.ok);
  EXPECT_GE(gif.frames.size(), 3u);
  std::string bytes = ReadFile(Path("signal.gif"));
  EXPECT_EQ(bytes.back(), ';');  // the trailer
  // A run that presents no frame writes no GIF and says so.
  RunResult text = Run({"--gif", Path("text.gif").string(), WriteZkx("hello.zkx", HelloProgram())});
  EXPECT_EQ(text.status, 0);
  EXPECT_FALSE(fs::exists(Path("text.gif")));
  EXPECT_NE(text.err.find("no frame was presented"), std::string::npos) << text.err;
}
#endif  // ZELK_HAVE_GIF

TEST_F(ZelkRun, FixedStepRunsAreReproducible) {
  Program p = GraphicProgram(5);
  p.words.insert(p.words.end() - 1, {W(Op::RANDOM, R2), 1000, W(Op::OUTNUM, R2), W(Op::OUTCHR, 0, 0, 13)});
  std::string program = WriteZkx("repeat.zkx", p);
  auto runOnce = [&](const std::string& tag) {
    fs::path frames = Path("frames-" + tag);
    RunResult r = Run({"--fixed-step", "20", "--frames", frames.string(), "--transcript",
                       Path("t-" + tag).string(), program});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string all = ReadFile(Path("t-" + tag));
    for (int frame = 1; frame <= 6; ++frame) {
      all += "|" + ReadFile(frames / ("frame-00000" + std::to_string(frame) + ".png"));
    }
    return all;
  };
  std::string first = runOnce("a");
  EXPECT_GT(first.size(), 1000u);
  EXPECT_EQ(first, runOnce("b"));
}

TEST_F(ZelkRun, AssemblyProgramIsAssembledInProcess) {
  std::string source = WriteText("hello.zka",
                                 "        BRA     main:\n"
                                 "main:\n"
                                 "        OUTSTR  \"from assembly\"\n"
                                 "        DELPRC\n");
  RunResult r;
  std::string transcript = Transcript(source, {}, &r);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(transcript, std::string(kBanner) + "from assembly\n[ finished ]\n");

  RunResult upper = Run({WriteText("UPPER.ZKA", "        DELPRC\n")});  // the extension's case does not matter
  EXPECT_EQ(upper.status, 0) << upper.err;

  std::string bad = WriteText("bad.zka", "        BRA     nowhere:\n        FROB    R1\n");
  RunResult failed = Run({bad});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("bad.zka:"), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("error"), std::string::npos) << failed.err;
}

TEST_F(ZelkRun, SourceProgramIsCompiledInProcess) {
  std::string source = WriteText("hello.zl",
                                 "class main {\n"
                                 "  int INIT() { String(\"from source\"); Char(13); Stop(); }\n"
                                 "  int RUN() { }\n"
                                 "  int EVENT() { }\n"
                                 "}\n");
  RunResult r;
  std::string transcript = Transcript(source, {}, &r);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(transcript, std::string(kBanner) + "from source\n\n[ finished ]\n");
  EXPECT_FALSE(fs::exists(Path("hello.zka")));
}

TEST_F(ZelkRun, OptimizedCodeGivesTheSameTranscript) {
  std::string source = WriteText("sum.zl",
                                 "class main {\n"
                                 "  int INIT() { volatile int i, s; for (i = 1; i <= 100; i = i + 1) { s = s + i * 2; }\n"
                                 "    Number(s); Char(13); Stop(); }\n"
                                 "  int RUN() { }\n"
                                 "  int EVENT() { }\n"
                                 "}\n");
  RunResult plain, optimized;
  std::string expected = Transcript(source, {}, &plain);
  EXPECT_EQ(expected, std::string(kBanner) + "10100\n\n[ finished ]\n");
  EXPECT_EQ(Transcript(source, {"-O"}, &optimized), expected);
  EXPECT_EQ(optimized.status, 0) << optimized.err;
}

TEST_F(ZelkRun, CompileErrorIsReportedAsTheCompilerReportsIt) {
  std::string source = WriteText("bad.zl", "class main {\n  int INIT() { Number(1 +); }\n}\n");
  RunResult r = Run({source});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  std::string zlc = std::string(ZELK_TOOLS_DIR) + "/compiler/zlc - '" + source + "' > /dev/null 2> '" +
                    Path("zlc.err").string() + "'";
  ASSERT_EQ(WEXITSTATUS(std::system(zlc.c_str())), 1);
  EXPECT_EQ(r.err, ReadFile(Path("zlc.err")));
  EXPECT_NE(r.err.find("Unknown Symbol(factor)"), std::string::npos) << r.err;
}

// A division by zero on line 8, in Box's RUN, below an import whose code comes first.
constexpr const char* kDivisionSource =
    "import \"lib.zl\";\n"
    "class Box {\n"
    "  int INIT() { }\n"
    "  int RUN() {\n"
    "    volatile int y;\n"
    "    y = Lib.Twice(0);\n"
    "    String(\"dividing\"); Char(13);\n"
    "    y = 10 /\n"
    "        y;\n"
    "  }\n"
    "  int EVENT() { }\n"
    "}\n"
    "class main {\n"
    "  int INIT() { new(Box, 100); }\n"
    "  int RUN() { delete(); }\n"
    "  int EVENT() { }\n"
    "}\n";
constexpr const char* kDivisionLibrary =
    "library Lib {\n"
    "  int Twice(int n) {\n"
    "    return n * 2;\n"
    "  }\n"
    "}\n";

// The transcript without the line that names the source place.
std::string WithoutPlace(const std::string& transcript, const std::string& place) {
  std::string text = transcript;
  size_t at = text.find(place);
  if (at != std::string::npos) text.erase(at, place.size());
  return text;
}

TEST_F(ZelkRun, RunTimeErrorNamesTheSourceLineAfterTheExactReport) {
  WriteText("divide.zl", kDivisionSource);
  WriteText("lib.zl", kDivisionLibrary);
  const std::string bin = std::string(ZELK_TOOLS_DIR);
  const std::string cd = "cd '" + dir_.string() + "' && ";
  // The chain of files: zlc writes divide.zka and divide.zka.map, zkasm divide.zkx and
  // divide.zkx.map (the assembly itself is what zlc - writes).
  ASSERT_EQ(std::system((cd + bin + "/compiler/zlc divide.zl > /dev/null").c_str()), 0);
  ASSERT_EQ(std::system((cd + bin + "/compiler/zlc - divide.zl > plain.zka").c_str()), 0);
  EXPECT_EQ(ReadFile(Path("divide.zka")), ReadFile(Path("plain.zka")));
  ASSERT_TRUE(fs::exists(Path("divide.zka.map")));
  ASSERT_EQ(std::system((cd + bin + "/assembler/zkasm divide.zka").c_str()), 0);
  ASSERT_TRUE(fs::exists(Path("divide.zkx.map")));

  const std::string place = "at divide.zl:8 in Box.RUN\n";
  RunResult r;
  std::string mapped = Transcript(Path("divide.zkx").string(), {}, &r);
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(mapped.find("Divided by 0 in DIV\n" + place + "\n[ finished ]\n"), std::string::npos) << mapped;

  // Without the map the run is what it always was: the same report, no place.
  fs::rename(Path("divide.zkx.map"), Path("away.map"));
  std::string bare = Transcript(Path("divide.zkx").string(), {}, &r);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(bare.find(" in Box.RUN"), std::string::npos) << bare;
  EXPECT_EQ(WithoutPlace(mapped, place), bare);

  // Compiled in-process, by either code generator, and a .zka with its map beside it: the
  // same report and the same place, named by the path the run was given.
  const std::string full = "at " + Path("divide.zl").string() + ":8 in Box.RUN\n";
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"-O"}}) {
    std::string transcript = Transcript(Path("divide.zl").string(), extra, &r);
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(transcript.find("Divided by 0 in DIV\n" + full + "\n[ finished ]\n"), std::string::npos)
        << transcript;
    if (extra.empty()) {
      EXPECT_EQ(WithoutPlace(transcript, full), bare);
    }
  }
  std::string fromAssembly = Transcript(Path("divide.zka").string(), {}, &r);
  EXPECT_EQ(fromAssembly, mapped);
}

TEST_F(ZelkRun, ErrorInAnImportedMethodNamesTheImport) {
  WriteText("lib.zl", "library Lib {\n  int Ratio(int a, int b) {\n    return a / b;\n  }\n}\n");
  std::string source = WriteText("main.zl",
                                 "import \"lib.zl\";\n"
                                 "class main {\n"
                                 "  int INIT() { Number(Lib.Ratio(4, 0)); }\n"
                                 "  int RUN() { delete(); }\n"
                                 "  int EVENT() { }\n"
                                 "}\n");
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"-O"}}) {
    RunResult r;
    std::string transcript = Transcript(source, extra, &r);
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(transcript.find("Divided by 0 in DIV\nat " + Path("lib.zl").string() + ":3 in Lib.Ratio\n"),
              std::string::npos)
        << transcript;
  }
}

// Problems of a .zl: what zlc prints, its hints after the report included; never a report
// against a .zka that exists only in memory.
TEST_F(ZelkRun, SourceProblemsAreToldAgainstTheSource) {
  const std::string special = "  int RUN() { }\n  int EVENT() { }\n}\n";
  struct Case {
    const char* name;
    std::string source;
    std::string hint;  // the last line (after a report, its hint); with no report, the whole message
    bool report;
  };
  const Case cases[] = {
      {"later.zl", "class main {\n  int INIT() { new(Ball, 100); }\n" + special + "class Ball {\n  int INIT() { }\n" + special,
       "class Ball is defined later in the file; move it above its first use\n", true},
      {"string.zl", "class main {\n  int INIT() {\n    String(\"abc);\n  }\n" + special,
       "the string that starts on line 3 of {} is not closed\n", true},
      {"comment.zl", "class main {\n  int INIT() { }\n  /* no end\n" + special,
       "the comment that starts on line 3 of {} is not closed\n", true},
      {"unknown.zl", "class main {\n  int INIT() { new(Nothing, 100); }\n" + special, "     Symbol :<Nothing>\n", true},
      {"nomain.zl", "class Box {\n  int INIT() { }\n" + special,
       "{}: error: the program has no class main; a program starts in its class main\n", false},
  };
  for (const Case& c : cases) {
    std::string source = WriteText(c.name, c.source);
    std::string hint = c.hint;
    if (size_t at = hint.find("{}"); at != std::string::npos) hint.replace(at, 2, source);
    RunResult r = Run({source});
    EXPECT_EQ(r.status, 1) << c.name;
    if (c.report) {
      std::string zlc = std::string(ZELK_TOOLS_DIR) + "/compiler/zlc - '" + source + "' > /dev/null 2> '" +
                        Path("zlc.err").string() + "'";
      EXPECT_EQ(WEXITSTATUS(std::system(zlc.c_str())), 1) << c.name;
      EXPECT_EQ(r.err, ReadFile(Path("zlc.err"))) << c.name;
      EXPECT_TRUE(r.err.ends_with(hint)) << c.name << "\n" << r.err;
    } else {
      EXPECT_EQ(r.err, hint) << c.name;
    }
  }
}

// The compiler's warnings come before the run and do not change its outcome; hints follow
// the report, as zlc prints them.
TEST_F(ZelkRun, CompilerWarningsAndHintsAreShownAsZlcShowsThem) {
  std::string source = WriteText("quiet.zl",
                                 "class main {\n"
                                 "  int INIT() { Note(0, 60); String(\"done\"); }\n"
                                 "  int RUN() { delete(); }\n"
                                 "  int EVENT() { }\n"
                                 "}\n");
  RunResult r;
  EXPECT_EQ(Transcript(source, {"--quiet"}, &r), std::string(kBanner) + "done\n[ finished ]\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, source + ":2: warning: Note takes 3 arguments (channel, key, velocity); 2 given, the missing ones "
                            "count as 0\n");
  source = WriteText("typo.zl", "class main {\n  int INIT() { whlie (1) { } }\n}\n");
  r = Run({source});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("     Symbol :<whlie>\ndid you mean while?\n")) << r.err;
}

TEST_F(ZelkRun, RealClockRunsAndLiveMidiFailureIsNotFatal) {
  // Real milliseconds: the example's five pauses of 100 ms take half a second.
  std::string example = std::string(ZELK_SOURCE_DIR) + "/examples/asm/ping_pong.zka";
  RunResult r = Run({"--timeout", "30", "--midi", "alsa", "--full-speed", example});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("main: done\ncounter: stopping\n\n[ finished ]\n")) << r.out;
  // Without a sequencer (or without a synthesizer on it) the run goes on, with a message.
  EXPECT_TRUE(r.err.empty() || r.err.starts_with("zelk-run: ")) << r.err;
}

// ---- outputs that cannot be written ----

// Runs zelk-run with every file it writes limited to maxFileBytes (writing past it fails as on a
// full disk; 0: no limit).
RunResult RunWithFileLimit(const std::vector<std::string>& args, long maxFileBytes) {
  std::string binary = std::string(ZELK_TOOLS_DIR) + "/runtime/headless/zelk-run";
  int pipes[2][2];
  if (pipe(pipes[0]) != 0 || pipe(pipes[1]) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    // Pipes, not files: the limit would cut the messages short too.
    dup2(pipes[0][1], 1);
    dup2(pipes[1][1], 2);
    for (auto& ends : pipes) close(ends[0]), close(ends[1]);
    if (maxFileBytes > 0) {
      std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
      rlimit limit{static_cast<rlim_t>(maxFileBytes), static_cast<rlim_t>(maxFileBytes)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv{binary.data()};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(pipes[0][1]);
  close(pipes[1][1]);
  RunResult r;
  // zelk-run writes little; standard output is read first, then standard error.
  for (auto [fd, text] : {std::pair{pipes[0][0], &r.out}, std::pair{pipes[1][0], &r.err}}) {
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text->append(buffer, static_cast<size_t>(n));
    close(fd);
  }
  int raw = 0;
  waitpid(child, &raw, 0);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return r;
}

std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One kind of output that cannot be written: the options that ask for it (OUT stands for the
// output folder), the file that fails, and a file size limit the output exceeds.
struct OutputCase {
  const char* kind;
  const char* example;  // in examples/
  std::vector<std::string> options;
  std::string failing;  // relative to the output folder
  long limit;
  std::vector<std::string> complete;  // files that must be there whole (besides earlier files)
  std::string failingWhenFull;        // the file that fails on a full disk, when another
};

std::vector<OutputCase> OutputCases() {
  return {
      {"transcript", "melody.zl", {"--steps", "200", "--transcript", "OUT/run.txt"}, "run.txt", 8, {}, ""},
      {"MIDI file", "melody.zl", {"--steps", "200", "--midi-file", "OUT/run.mid"}, "run.mid", 64, {}, ""},
      {"sound file", "melody.zl", {"--steps", "200", "--audio-file", "OUT/run.wav"}, "run.wav", 4096, {}, ""},
      {"GIF file", "cube.zl", {"--steps", "20", "--gif", "OUT/run.gif"}, "run.gif", 4096, {}, ""},
      {"screenshot", "cube.zl", {"--steps", "20", "--screenshot", "OUT/shot.png", "--at", "5"}, "shot.png", 1024, {}, ""},
      // Frame 1 (about 6.4 KB) fits, frame 2 (about 9 KB) does not; frame writing stops there.
      {"frame", "cube.zl", {"--steps", "20", "--frames", "OUT/frames"}, "frames/frame-000002.png", 8192,
       {"frames/frame-000001.png"}, "frames/frame-000001.png"},
  };
}

// Runs every case into `out` (with its file size limit when `limited`, else as the folder
// allows) after writing an earlier file under the failing name: zelk-run must end with status
// 5, name the output, leave the earlier file as it was and leave nothing else behind.
void ExpectOutputFailures(const fs::path& out, bool limited, const std::string& reason,
                          const std::function<void()>& fill) {
  for (const OutputCase& c : OutputCases()) {
    for (const auto& entry : fs::directory_iterator(out)) fs::remove_all(entry.path());
    fs::path failing = out / (limited || c.failingWhenFull.empty() ? c.failing : c.failingWhenFull);
    bool earlier = c.kind != std::string("frame");  // old frames are removed before a run
    if (earlier) std::ofstream(failing) << "earlier";
    std::vector<std::string> args = {"--fixed-step", "20", "--quiet"};
    for (const std::string& option : c.options) {
      args.push_back(option.rfind("OUT/", 0) == 0 ? (out / option.substr(4)).string() : option);
    }
    args.push_back(std::string(ZELK_SOURCE_DIR) + "/examples/" + c.example);
    if (fill) fill();
    RunResult r = RunWithFileLimit(args, limited ? c.limit : 0);
    fs::remove(out / "filler");
    EXPECT_EQ(r.status, 5) << c.kind << ": " << r.err;
    std::string message = "zelk-run: cannot write the " + std::string(c.kind) + " " + failing.string() + ": " + reason;
    EXPECT_NE(r.err.find(message + "\n"), std::string::npos) << c.kind << ": " << r.err;
    std::vector<std::string> expected = limited ? c.complete : std::vector<std::string>{};
    if (earlier) expected.push_back(c.failing);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(out), expected) << c.kind;
    if (earlier) {
      EXPECT_EQ(ReadFile(failing), "earlier") << c.kind;
    }
    for (const std::string& name : expected) {
      if (name != c.failing) {
        EXPECT_EQ(ReadFile(out / name).substr(1, 3), "PNG") << name;
      }
    }
  }
}

TEST_F(ZelkRun, OutputThatCannotBeWrittenEndsWithStatus5) {
  fs::create_directories(Path("out"));
  ExpectOutputFailures(Path("out"), true, "File too large", nullptr);
  // The status says so however the run ended: here the program ends through a run-time error.
  Program failing;
  failing.Print("0123456789 0123456789 0123456789").Char(13).Load(R1, 1).Load(R2, 0).Add({W(Op::DIV, R1, R2)});
  RunResult r = RunWithFileLimit({"--transcript", Path("t.txt").string(), WriteZkx("div.zkx", failing)}, 16);
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_NE(r.err.find("run-time error"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(Path("t.txt")));
}

// The same on a real file system that is full, where mounting one is allowed.
TEST_F(ZelkRun, OutputOnAFullFileSystemEndsWithStatus5) {
  fs::path full = Path("full");
  fs::create_directories(full);
#if defined(__EMSCRIPTEN__)
  GTEST_SKIP() << "WebAssembly has no mount";  // nor the fork RunWithFileLimit needs
#else
  if (mount("tmpfs", full.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  }
  struct Unmount {
    fs::path path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{full};
  auto fill = [&] {  // every byte left taken
    std::ofstream filler(full / "filler", std::ios::binary);
    std::string block(4096, '\0');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  };
  ExpectOutputFailures(full, false, "No space left on device", fill);
#endif
}

TEST_F(ZelkRun, PingPongExampleRuns) {
  RunResult r;
  std::string transcript = Transcript(std::string(ZELK_SOURCE_DIR) + "/examples/asm/ping_pong.zka", {}, &r);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(transcript, std::string(kBanner) +
                            "main: starting the counter process\n"
                            "counter: ready\n"
                            "main: 1 squared is 1\n"
                            "main: 2 squared is 4\n"
                            "main: 3 squared is 9\n"
                            "main: 4 squared is 16\n"
                            "main: 5 squared is 25\n"
                            "main: done\n"
                            "counter: stopping\n"
                            "\n[ finished ]\n");
}

}  // namespace
}  // namespace zelk

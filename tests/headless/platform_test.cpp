// The host pieces of a run without windows: console text memo, MIDI file recorder, input
// script, clocks, the headless graphic window and its GIF recorder, and the live MIDI set-up
// both hosts share.
#if defined(ZELK_HAVE_GIF)
#include <gif_lib.h>
#endif
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "runtime/display/surfaces.h"
#include "runtime/platform/clocks.h"
#include "runtime/platform/console_memo.h"
#include "runtime/platform/gif_recorder.h"
#include "runtime/platform/headless_window.h"
#include "runtime/platform/input_script.h"
#include "runtime/platform/midi_outputs.h"
#include "runtime/platform/midi_setup.h"
#include "runtime/platform/synth_midi.h"
#include "runtime/vm/text_channel.h"

namespace zelk {
namespace {

std::string TempName(const std::string& name) { return "zelk-platform-" + std::to_string(getpid()) + "-" + name; }

// ---- console memo ----

struct MemoCase {
  const char* name;
  std::vector<std::string> ops;  // text to write, or "\\NN" for PutChar(NN), "\\nl" for NewLine
  std::string printedBeforeEnd;
  std::string printedAtEnd;
  std::string content;
};

// Each op becomes one call on the text channel: "\\nl" is matched first so stoi never sees "nl",
// any other backslash op of two or more characters becomes PutChar with its decimal code, and
// everything else, including a lone backslash, is written as text.
void Play(cTextChannel& text, const std::vector<std::string>& ops) {
  for (const std::string& op : ops) {
    if (op == "\\nl") {
      text.NewLine();
    } else if (op.size() > 1 && op[0] == '\\') {
      // The cases use code 13 to end a line, 12 to clear the window and 18 to blank the current
      // line, as their names describe.
      text.PutChar(std::stoi(op.substr(1)));
    } else {
      text.WriteText(op);
    }
  }
}

// Each case checks the stream at three points: before the end, after the first FlushPending, and
// after a second flush, which must add nothing. In "clear prints the pending line", the clear
// prints the unfinished "two" at once, and "three" is printed only by the flush; Content then
// holds just "three".
TEST(ConsoleMemo, PrintsCompletedLinesAndKeepsTheWindowContent) {
  const MemoCase cases[] = {
      {"lines", {"Hello", "\\13", "World"}, "Hello\n", "Hello\nWorld\n", "Hello\nWorld"},
      {"empty middle line", {"a", "\\13", "\\13", "b", "\\nl"}, "a\n\nb\n", "a\n\nb\n", "a\n\nb\n"},
      {"blanked line shows its last text", {"abc", "\\18", "xy", "\\13"}, "xy\n", "xy\n", "xy\n"},
      {"clear prints the pending line", {"one", "\\13", "two", "\\12", "three"}, "one\ntwo\n", "one\ntwo\nthree\n",
       "three"},
      {"clear of an empty line prints nothing", {"one", "\\13", "\\12", "x"}, "one\n", "one\nx\n", "x"},
      {"run control frame", {"zelk-run 4.50", "\\nl", "hi", "\\nl", "[ finished ]", "\\nl"},
       "zelk-run 4.50\nhi\n[ finished ]\n", "zelk-run 4.50\nhi\n[ finished ]\n", "zelk-run 4.50\nhi\n[ finished ]\n"},
  };
  // A fresh stream and memo per case keep output and lines from one case out of the next.
  for (const MemoCase& c : cases) {
    std::ostringstream out;
    ConsoleMemo memo(&out);
    cTextChannel text(memo);
    Play(text, c.ops);
    EXPECT_EQ(out.str(), c.printedBeforeEnd) << c.name;
    // The line still being written is printed only here, so "World" in the first case shows up
    // only after this call.
    memo.FlushPending();
    EXPECT_EQ(out.str(), c.printedAtEnd) << c.name;
    memo.FlushPending();
    EXPECT_EQ(out.str(), c.printedAtEnd) << c.name << ": a second flush prints nothing";
    EXPECT_EQ(memo.Content(), c.content) << c.name;
  }
}

TEST(ConsoleMemo, QuietKeepsContentAndSetLinePastTheEndGrows) {
  ConsoleMemo memo(nullptr);
  memo.SetLine(2, "c");
  EXPECT_EQ(memo.LineCount(), 3);
  memo.SetLine(-1, "ignored");
  memo.AppendLine("d");
  memo.FlushPending();
  EXPECT_EQ(memo.Content(), "\n\nc\nd");
}

TEST(ConsoleMemo, DroppingPrintedLinesKeepsNumberingAndOutput) {
  std::ostringstream out;
  ConsoleMemo memo(&out, PrintedLines::kDrop);
  cTextChannel text(memo);
  Play(text, {"one", "\\13", "two", "\\13", "three"});
  EXPECT_EQ(memo.LineCount(), 3);
  EXPECT_EQ(text.CurrentIndex(), 2);
  EXPECT_EQ(memo.Content(), "three");  // only the line not printed yet is held
  Play(text, {"\\18", "3", "\\12", "four", "\\13"});
  memo.FlushPending();
  EXPECT_EQ(out.str(), "one\ntwo\n3\nfour\n");
  EXPECT_EQ(memo.LineCount(), 2);
}

// ---- MIDI file recorder ----

std::vector<uint8_t> SmfWithTrackEvents(std::vector<uint8_t> events) {
  // This is the fixed prefix each recorded track begins with; the events under test follow it.
  std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};
  track.insert(track.end(), events.begin(), events.end());
  // The MTrk length is written as a single low byte after three zero bytes, so the track built
  // here must stay under 256 bytes.
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8, 'M', 'T', 'r', 'k', 0, 0, 0,
                               static_cast<uint8_t>(track.size())};
  // Appended one byte at a time: GCC 12 warns (-Warray-bounds) on a range insert into this
  // vector although it is in bounds.
  for (uint8_t byte : track) file.push_back(byte);
  return file;
}

// Messages are packed with the status in the low byte, so 0x00404091 is written as 91 40 40.
// Deltas count from Start, so the first one is 40 (0x28), not 540. The 200 ms gap becomes the
// variable-length pair 0x81 0x48 (1*128 + 72). The 60 ms before the file is taken becomes the
// end-of-track delta 0x3C.
TEST(SmfRecorder, WritesEachMessageAtItsMillisecond) {
  VirtualClock clock;
  clock.Advance(500);  // time before Start is not part of the file
  SmfRecorder recorder(clock);
  recorder.Start();
  clock.Advance(40);
  recorder.ShortMessage(0x00404091);  // note-on, channel 1, note 64, velocity 64
  recorder.ShortMessage(0x000005C0);  // program change: one data byte
  clock.Advance(200);
  recorder.ShortMessage(0x00008090);  // data byte with bit 7 set is cut to 7 bits
  clock.Advance(60);
  EXPECT_EQ(recorder.FileBytes(),
            SmfWithTrackEvents({0x28, 0x91, 0x40, 0x40, 0x00, 0xC0, 0x05, 0x81, 0x48, 0x90, 0x00, 0x00, 0x3C, 0xFF,
                                0x2F, 0x00}));
}

// Start is never called, so every delta is 0. The message without a status byte and the lone F0
// are dropped. F8 is wrapped as the escape F7 01 F8, and song select with its data byte as F7 02
// F3 7F.
TEST(SmfRecorder, SystemMessagesAreEscapedAndUnsendableOnesLeftOut) {
  VirtualClock clock;
  SmfRecorder recorder(clock);
  recorder.ShortMessage(0x00000005);  // no status byte
  recorder.ShortMessage(0x000000F0);  // start of an exclusive message
  recorder.ShortMessage(0x000000F8);  // timing clock
  recorder.ShortMessage(0x00007FF3);  // song select
  EXPECT_EQ(recorder.FileBytes(),
            SmfWithTrackEvents({0x00, 0xF7, 0x01, 0xF8, 0x00, 0xF7, 0x02, 0xF3, 0x7F, 0x00, 0xFF, 0x2F, 0x00}));
}

// An empty recording still makes a complete file: header, prefix and end of track. A failed write
// reports only the system's message, with no path in it.
TEST(SmfRecorder, WritesTheFile) {
  VirtualClock clock;
  SmfRecorder recorder(clock);
  std::string path = (std::filesystem::temp_directory_path() / TempName("test.mid")).string();
  ASSERT_TRUE(recorder.WriteFile(path, nullptr));
  EXPECT_EQ(std::filesystem::file_size(path), SmfWithTrackEvents({0x00, 0xFF, 0x2F, 0x00}).size());
  std::filesystem::remove(path);
  std::string error;
  EXPECT_FALSE(recorder.WriteFile("/nonexistent-dir/x.mid", &error));
  EXPECT_EQ(error, "No such file or directory");
}

// ---- live MIDI set-up ----

TEST(MidiSetup, ParsesTheWordsOfTheMidiOption) {
  // Only exact lower-case words are accepted; a capital letter, an empty word or a trailing space
  // gives nullopt.
  const std::pair<const char*, std::optional<MidiBackend>> cases[] = {
      {"none", MidiBackend::kNone}, {"alsa", MidiBackend::kAlsa}, {"synth", MidiBackend::kSynth},
      {"Synth", std::nullopt},      {"", std::nullopt},           {"synth ", std::nullopt},
  };
  for (const auto& [word, backend] : cases) EXPECT_EQ(ParseMidiBackend(word), backend) << word;
  // The rejected word is quoted inside the message.
  EXPECT_EQ(MidiBackendProblem("loud"), "--midi must be none, alsa or synth, not \"loud\"");
}

// Whatever is missing, a host gets no output and one line saying why; none chosen is silent.
TEST(MidiSetup, OpensTheChosenOutputOrSaysWhyNot) {
  LiveMidi none = OpenLiveMidi(MidiBackend::kNone, "");
  EXPECT_EQ(none.out, nullptr);
  EXPECT_EQ(none.message, "");
  // A relative name that this test never creates, so the SoundFont cannot be read.
  const std::string missing = TempName("missing.sf2");
  LiveMidi synth = OpenLiveMidi(MidiBackend::kSynth, missing);
  EXPECT_EQ(synth.out, nullptr);
  EXPECT_EQ(synth.synth, nullptr);
  EXPECT_EQ(synth.message, "cannot read the SoundFont " + missing);
  // The sequencer may or may not be there; either way the output is the synthesizer's only for
  // the synthesizer, and a missing sequencer is said in a line.
  LiveMidi alsa = OpenLiveMidi(MidiBackend::kAlsa, "");
  EXPECT_EQ(alsa.synth, nullptr);
  if (alsa.out == nullptr) {
    EXPECT_NE(alsa.message, "");
  }
}

// ---- input script ----

TEST(InputScript, ParsesEvents) {
  std::vector<InputEvent> events;
  std::string error;
  // The script covers comments after '#', leading spaces, a blank line and a CRLF ending. The
  // expected table shows that key names ignore case ("a" gives 'A'), "space" gives 32, "F12" gives
  // 123 and "005" gives code 5, while a lone "7" is the character '7'. For mouse flags,
  // "left+shift" gives 17 and a bare number such as 9 is kept as it is.
  ASSERT_TRUE(ParseInputScript("# keys\n"
                               "0 key-down a\n"
                               "  20 key-up A   # release\n"
                               "\n"
                               "30 key-down space\n"
                               "30 key-down 005\n"
                               "40 key-down F12\n"
                               "40 key-down 7\n"
                               "50 mouse 10 -2\n"
                               "60 mouse 1 2 left+shift\n"
                               "70 mouse 1 2 9\r\n",
                               &events, &error))
      << error;
  using K = InputEvent::Kind;
  struct Expected {
    uint32_t time;
    K kind;
    int32_t key, x, y, flags;
  };
  const Expected expected[] = {{0, K::kKeyDown, 'A', 0, 0, 0},  {20, K::kKeyUp, 'A', 0, 0, 0},
                               {30, K::kKeyDown, 32, 0, 0, 0},  {30, K::kKeyDown, 5, 0, 0, 0},
                               {40, K::kKeyDown, 123, 0, 0, 0}, {40, K::kKeyDown, '7', 0, 0, 0},
                               {50, K::kMouse, 0, 10, -2, 0},   {60, K::kMouse, 0, 1, 2, 17},
                               {70, K::kMouse, 0, 1, 2, 9}};
  // ASSERT, not EXPECT, so the indexed loop below never reads past either array.
  ASSERT_EQ(events.size(), std::size(expected));
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].timeMs, expected[i].time) << i;
    EXPECT_EQ(events[i].kind, expected[i].kind) << i;
    EXPECT_EQ(events[i].key, expected[i].key) << i;
    EXPECT_EQ(events[i].x, expected[i].x) << i;
    EXPECT_EQ(events[i].y, expected[i].y) << i;
    EXPECT_EQ(events[i].flags, expected[i].flags) << i;
  }
}

TEST(InputScript, RejectsBadLinesNamingTheLine) {
  // The failures covered are a non-numeric time, a negative time, a missing kind, an unknown kind,
  // a missing key, an unknown key name, a code of 65536, a mouse event without y, an unknown flag
  // name, a numeric flag of 128, and an extra word.
  const char* bad[] = {"x key-down A", "-5 key-down A", "10", "10 press A",        "10 key-down",
                       "10 key-down nokey", "10 key-down 65536", "10 mouse 1",   "10 mouse 1 2 left+wheel",
                       "10 mouse 1 2 128", "10 key-up A B"};
  for (const char* line : bad) {
    std::vector<InputEvent> events;
    std::string error;
    EXPECT_FALSE(ParseInputScript(std::string("# first\n") + line + "\n", &events, &error)) << line;
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << line << " gave: " << error;
  }
}

TEST(ScriptedInput, HandsOutDueEventsInTimeOrderAndHoldsKeys) {
  using K = InputEvent::Kind;
  // The events are given out of time order; TakeDue must hand them out sorted by time.
  ScriptedInput input({{30, K::kKeyUp, 'A'}, {10, K::kKeyDown, 'A'}, {10, K::kKeyDown, 'B'}, {30, K::kKeyUp, 'B'}});
  // TakeDue(t) hands out the events not yet taken whose time is at most t: 9 gives none, and 10
  // gives both key-downs.
  EXPECT_TRUE(input.TakeDue(9).empty());
  auto due = input.TakeDue(10);
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].key, 'A');  // equal times keep the script's order
  EXPECT_EQ(due[1].key, 'B');
  EXPECT_TRUE(input.IsKeyDown('A'));
  EXPECT_TRUE(input.IsKeyDown('B'));
  // The key-ups are at 30, so 29 gives nothing and 1000 gives both; each event is handed out once.
  EXPECT_TRUE(input.TakeDue(29).empty());
  EXPECT_EQ(input.TakeDue(1000).size(), 2u);
  EXPECT_FALSE(input.IsKeyDown('A'));
  // Key codes outside the range the script accepts answer false.
  EXPECT_FALSE(input.IsKeyDown(-1));
  EXPECT_FALSE(input.IsKeyDown(70000));
}

// ---- clocks ----

TEST(Clocks, VirtualClockMovesOnlyWhenAdvancedAndWraps) {
  // SleepMs does not move a virtual clock. Advance wraps modulo 2^32: 0xFFFFFFF0 + 0x20 =
  // 0x100000010, and only 0x10 is kept.
  VirtualClock clock;
  EXPECT_EQ(clock.NowMs(), 0u);
  clock.SleepMs(50);
  EXPECT_EQ(clock.NowMs(), 0u);
  clock.Advance(0xFFFFFFF0u);
  clock.Advance(0x20);
  EXPECT_EQ(clock.NowMs(), 0x10u);
}

// A negative sleep returns at once. The difference is taken in uint32_t, so it stays right even if
// NowMs wraps between the two reads.
TEST(Clocks, MonotonicClockSleepsAtLeastTheTimeAsked) {
  MonotonicClock clock;
  uint32_t before = clock.NowMs();
  clock.SleepMs(15);
  clock.SleepMs(-5);  // nothing
  EXPECT_GE(static_cast<uint32_t>(clock.NowMs() - before), 15u);
}

// ---- the synthesizer's limiter ----

// A sine of `amplitude` at 1 kHz on both channels, `seconds` long, at 44.1 kHz.
std::vector<float> Sine(double amplitude, double seconds) {
  // Returns one channel's samples; callers copy the vector for each channel.
  std::vector<float> v(static_cast<size_t>(seconds * 44100));
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * 1000 * i / 44100.0));
  return v;
}

TEST(PeakLimiter, PassesQuietSoundDelayedAndHoldsLoudSoundBelowTheCeiling) {
  // The output lags the input by one frame less than the look-ahead, so the first kDelay output
  // samples are silence.
  constexpr size_t kDelay = PeakLimiter::kLookAhead - 1;
  // Below the ceiling: the same samples, kDelay frames late.
  {
    PeakLimiter limiter(44100);
    std::vector<float> in = Sine(0.85, 0.1), left = in, right = in;
    limiter.Process(left.data(), right.data(), static_cast<int>(in.size()));
    for (size_t i = 0; i < in.size(); ++i) {
      // Exact equality: below the ceiling the gain must be exactly 1. ASSERT stops at the first
      // bad sample instead of reporting thousands.
      ASSERT_EQ(left[i], i < kDelay ? 0.0f : in[i - kDelay]) << i;
      ASSERT_EQ(right[i], left[i]) << i;
    }
  }
  // Four times full scale, a lone spike and a loud right channel alone: never above the
  // ceiling, near it while loud, and back to unity gain after a second of quiet sound.
  PeakLimiter limiter(44100);
  // The right channel is quiet except for its spike, so that spike alone must still be held under
  // the ceiling. After 0.3 s both channels get one second of a 0.5 sine.
  std::vector<float> left = Sine(4.0, 0.3), right = Sine(0.1, 0.3);
  left[5000] = 20;
  right[8000] = -20;
  const std::vector<float> quiet = Sine(0.5, 1.0);
  left.insert(left.end(), quiet.begin(), quiet.end());
  right.insert(right.end(), quiet.begin(), quiet.end());
  // Process works in place, so the input is copied first for the final comparison.
  const std::vector<float> inLeft = left;
  // In blocks of an odd size, as an audio driver asks for them.
  for (size_t at = 0; at < left.size(); at += 100) {
    const int n = static_cast<int>(std::min<size_t>(100, left.size() - at));
    limiter.Process(left.data() + at, right.data() + at, n);
  }
  float loudest = 0, loudestWhileLoud = 0;
  for (size_t i = 0; i < left.size(); ++i) {
    loudest = std::max({loudest, std::fabs(left[i]), std::fabs(right[i])});
    // This window skips the start of the loud stretch and ends before the loud 0.3 s (about 13230
    // samples) is over.
    if (i > 1000 && i < 13000) loudestWhileLoud = std::max(loudestWhileLoud, std::fabs(left[i]));
  }
  // The tiny margin only allows for float rounding.
  EXPECT_LE(loudest, PeakLimiter::kCeiling * 1.000001f);
  EXPECT_GE(loudestWhileLoud, PeakLimiter::kCeiling * 0.95f);
  // The last 1000 samples come at the end of a second of quiet sound; they must match the delayed
  // input, which shows the gain is back to unity.
  for (size_t i = left.size() - 1000; i < left.size(); ++i) EXPECT_NEAR(left[i], inLeft[i - kDelay], 1e-4) << i;
}

// ---- headless window ----

TEST(HeadlessWindow, WritesEveryKthFrameAndTheScreenshotOfItsStep) {
  // The directory is named with the process id and emptied first, so frames from an earlier run
  // cannot satisfy the existence checks.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / TempName("frames");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string shot = (dir / "shot.png").string();
  // As the checks below expect, over steps 1 to 5 this writes frames for steps 1 and 4 but not
  // step 2, and writes the screenshot.
  HeadlessWindow window(FrameCapture{dir.string(), 3, shot, 2});
  TColourTable colours;
  std::unique_ptr<cScreen> screen = CreateSurface(32, colours, &window);
  ASSERT_NE(screen, nullptr);
  for (int step = 1; step <= 5; ++step) {
    window.SetStep(step);
    window.Present(*screen);
  }
  EXPECT_EQ(window.PresentedFrames(), 5);
  EXPECT_TRUE(window.Error().empty()) << window.Error();
  EXPECT_TRUE(std::filesystem::exists(HeadlessWindow::FramePath(dir.string(), 1)));
  EXPECT_FALSE(std::filesystem::exists(HeadlessWindow::FramePath(dir.string(), 2)));
  // This checks the file name directly as well: the step number padded to six digits.
  EXPECT_TRUE(std::filesystem::exists(dir / "frame-000004.png"));
  EXPECT_TRUE(window.ScreenshotWritten());
  EXPECT_TRUE(std::filesystem::exists(shot));
  std::filesystem::remove_all(dir);
}

// The frame directory does not exist, so writing fails. The error is kept, and both presents are
// still counted.
TEST(HeadlessWindow, StopsAtTheFirstWriteFailure) {
  HeadlessWindow window(FrameCapture{"/nonexistent-dir", 1, "", 0});
  TColourTable colours;
  std::unique_ptr<cScreen> screen = CreateSurface(8, colours, &window);
  ASSERT_NE(screen, nullptr);
  window.Present(*screen);
  window.Present(*screen);
  EXPECT_FALSE(window.Error().empty());
  EXPECT_EQ(window.PresentedFrames(), 2);
}

// ---- GIF recorder (builds with giflib) ----
#if defined(ZELK_HAVE_GIF)

// A 32-bit picture whose pixels are given by a function: enough of a surface for the recorder.
class PictureScreen final : public cScreen {
 public:
  // Each pixel comes from a function of position and frame; SetFrame chooses which frame PixelAt
  // reports.
  explicit PictureScreen(uint32_t (*pixel)(int x, int y, int frame)) : pixel_(pixel) {}
  void SetFrame(int frame) { frame_ = frame; }

  // Drawing, mode and palette calls do nothing; only PixelAt and ColourOfPixel give picture data.
  void RebuildPalette(int32_t) override {}
  void ApplyPalette() override {}
  bool SetMode(int32_t) override { return true; }
  void SetTextMode() override {}
  int32_t ZeroQuery() override { return 0; }
  void Present() override {}
  void Clear() override {}
  void DrawLine(TPoint, TPoint, int32_t) override {}
  bool TrueQuery() override { return true; }
  void DrawPolygon(const TPoint*, int32_t, uint32_t) override {}
  void DrawText(int32_t, const char*, int32_t) override {}
  uint32_t PixelOfEntry(int32_t) const override { return 0; }
  // Pixels are 0xRRGGBB; each cast keeps the low 8 bits of its shift.
  TRgb ColourOfPixel(uint32_t p) const override {
    return TRgb{static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
  }
  uint32_t PixelAt(int32_t x, int32_t y) const override { return pixel_(x, y, frame_); }
  TRgb PaletteEntry(int32_t) const override { return {}; }

 private:
  uint32_t (*pixel_)(int, int, int);
  int frame_ = 0;
};

TEST(GifRecorder, QuantisesFramesOfManyColoursAndStoresOnlyWhatChanged) {
  // Frame 0: a smooth gradient of thousands of colours. Frame 1: the same with a small white
  // square. Frame 2: equal to frame 1.
  PictureScreen screen([](int x, int y, int frame) -> uint32_t {
    if (frame >= 1 && x >= 100 && x < 120 && y >= 50 && y < 60) return 0xFFFFFF;
    // Red runs 0..255 across x and green 0..255 down y, with blue fixed. That gives far more
    // colours than one 256-entry GIF table can hold, so the frame must be quantised.
    return static_cast<uint32_t>(x * 255 / 639) << 16 | static_cast<uint32_t>(y * 255 / 479) << 8 | 0x40;
  });
  VirtualClock clock;
  std::string path = (std::filesystem::temp_directory_path() / TempName("q.gif")).string();
  std::string error;
  std::unique_ptr<GifRecorder> gif = GifRecorder::Open(path, clock, 1, &error);
  ASSERT_NE(gif, nullptr) << error;
  for (int frame = 0; frame < 3; ++frame) {
    screen.SetFrame(frame);
    gif->Present(screen);
    clock.Advance(30);
  }
  ASSERT_EQ(gif->Finish(&error), GifRecorder::End::kWritten) << error;
  // Frame 2 equals frame 1, so only two images are stored.
  EXPECT_EQ(gif->WrittenFrames(), 2);

  int code = 0;
  GifFileType* file = DGifOpenFileName(path.c_str(), &code);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(DGifSlurp(file), GIF_OK);
  ASSERT_EQ(file->ImageCount, 2);
  const SavedImage& first = file->SavedImages[0];
  EXPECT_EQ(first.ImageDesc.Width, 640);
  EXPECT_EQ(first.ImageDesc.Height, 480);
  // Every pixel of the quantised frame is near its true colour.
  screen.SetFrame(0);
  int worst = 0;
  // Every 7th row and 5th column is sampled; the worst error of any single channel must be at most
  // 24.
  for (int y = 0; y < 480; y += 7) {
    for (int x = 0; x < 640; x += 5) {
      // RasterBits holds indices into this image's own colour map.
      const GifColorType& c = first.ImageDesc.ColorMap->Colors[first.RasterBits[y * 640 + x]];
      uint32_t want = screen.PixelAt(x, y);
      worst = std::max({worst, std::abs(c.Red - static_cast<int>(want >> 16)),
                        std::abs(c.Green - static_cast<int>(want >> 8 & 0xFF)), std::abs(c.Blue - static_cast<int>(want & 0xFF))});
    }
  }
  EXPECT_LE(worst, 24);
  // The second frame is only the white square, in exact colour, and lasts for the third too.
  const GifImageDesc& second = file->SavedImages[1].ImageDesc;
  EXPECT_EQ(second.Left, 100);
  EXPECT_EQ(second.Top, 50);
  EXPECT_EQ(second.Width, 20);
  EXPECT_EQ(second.Height, 10);
  const GifColorType& white = second.ColorMap->Colors[file->SavedImages[1].RasterBits[0]];
  // The sum can reach 765 only if all three channels are 255, so this checks exact white.
  EXPECT_EQ(white.Red + white.Green + white.Blue, 3 * 255);
  GraphicsControlBlock control{};
  DGifSavedExtensionToGCB(file, 0, &control);
  // GIF delays are in hundredths of a second, so 30 ms gives 3. The second image also lasts
  // through the identical third frame, 60 ms in all.
  EXPECT_EQ(control.DelayTime, 3);
  DGifSavedExtensionToGCB(file, 1, &control);
  EXPECT_EQ(control.DelayTime, 6);  // frames 1 and 2, 30 ms each
  DGifCloseFile(file, &code);
  std::filesystem::remove(path);

  // A failed open returns null, and the error holds only the system's message.
  EXPECT_EQ(GifRecorder::Open("/nonexistent-dir/x.gif", clock, 1, &error), nullptr);
  EXPECT_EQ(error, "No such file or directory");
}
#endif  // ZELK_HAVE_GIF

}  // namespace
}  // namespace zelk

// The interpreter on arbitrary code words: the input is the code image (four bytes a word,
// lowest first), run for a bounded number of steps with a fixed clock step. Files are off,
// data memory and instructions per slice are kept small so every input ends quickly.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "runtime/vm/job.h"
#include "runtime/vm/text_channel.h"

namespace {

class CountingMemo : public zelk::ITextMemo {
 public:
  int LineCount() const override { return lines_; }
  void SetLine(int index, std::string_view) override {
    if (index < 0 || index >= lines_) __builtin_trap();
  }
  void AppendLine(std::string_view) override { ++lines_; }
  void Clear() override { lines_ = 0; }

 private:
  int lines_ = 0;
};

class StepClock : public zelk::IClock {
 public:
  uint32_t NowMs() override { return now; }
  void SleepMs(int32_t ms) override { now += static_cast<uint32_t>(ms); }
  uint32_t now = 0;
};

class NoKeys : public zelk::IKeyState {
 public:
  bool IsKeyDown(int virtualKey) override { return (virtualKey & 1) != 0; }
};

class NoMidi : public zelk::IMidiOut {
 public:
  void ShortMessage(uint32_t) override {}
};

constexpr int kSteps = 16;
constexpr uint32_t kStepMs = 7;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<int32_t> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  if (words.empty()) return 0;

  CountingMemo memo;
  zelk::cTextChannel text(memo);
  StepClock clock;
  NoKeys keys;
  NoMidi midi;
  uint32_t seed = 0;
  zelk::cRuntimeHost host;
  host.clock = &clock;
  host.text = &text;
  host.keys = &keys;
  host.midi = &midi;
  host.randomSeed = &seed;

  zelk::cJob job(host, nullptr, nullptr, 1 << 16, 64);
  job.SetInstructionCap(2000);
  job.SetDataWordLimit(1 << 18);
  job.SetFileAccess(zelk::FileAccess::Denied);
  job.CreateProcess(100, 0, nullptr, -1);
  if (!job.LoadProgramWords(words, "").ok()) return 0;
  job.OpenMidi();
  job.SetKey(65);
  job.SetMouse(1, 2, 3);
  for (int step = 0; step < kSteps; ++step) {
    clock.now += kStepMs;
    if (job.Step() == 0) break;
  }
  return 0;
}

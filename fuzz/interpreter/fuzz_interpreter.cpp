// The interpreter on arbitrary code words: the input is the code image (four bytes a word,
// lowest first), run for a bounded number of steps with a fixed clock step, with a world and a
// surface (depth chosen by the input's length) so object, motion, mode and graphic-text
// instructions act for real and graphic mode renders frames. Files are off, data memory and
// instructions per slice are kept small so every input ends quickly.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "runtime/display/surfaces.h"
#include "runtime/vm/job.h"
#include "runtime/vm/text_channel.h"
#include "runtime/world/space.h"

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

// Every glyph a solid block: the text grid draws without rasterising a font per input.
std::shared_ptr<zelk::cGlyphSet> BlockGlyphs() {
  static const auto glyphs = [] {
    std::array<zelk::cGlyphSet::Mask, zelk::cGlyphSet::kCodes> masks{};
    for (auto& mask : masks) mask.fill(0xfe);
    return std::make_shared<zelk::cGlyphSet>(masks);
  }();
  return glyphs;
}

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

  constexpr int kDepths[] = {8, 16, 32};
  zelk::TColourTable colours;
  auto screen = zelk::CreateSurface(kDepths[size % 3], colours, nullptr, BlockGlyphs());
  zelk::TSpaceH3D world(colours);
  world.SetScreen(screen.get());
  zelk::cJob job(host, &world, screen.get(), 1 << 16, 64);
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

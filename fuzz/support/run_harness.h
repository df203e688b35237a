// Runs a program for a few scheduler steps inside a fuzz target. The expensive parts of a run
// (the world with its renderer buffers, one surface per pixel depth, the glyphs) are built
// once per fuzzing process and put back to their starting state before every input, so an
// input costs only its own instructions and a few frames.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "runtime/display/surfaces.h"
#include "runtime/vm/job.h"
#include "runtime/vm/text_channel.h"
#include "runtime/world/space.h"
#include "tests/support/fake_host.h"

namespace zelk::fuzz {

class CountingMemo : public ITextMemo {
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

class OddKeys : public IKeyState {
 public:
  bool IsKeyDown(int virtualKey) override { return (virtualKey & 1) != 0; }
};

class NoMidi : public IMidiOut {
 public:
  void ShortMessage(uint32_t) override {}
};

// Bounds of one input: every instruction and error path stays reachable within them, what
// they cut is repetition. Steps matter most for coverage (a process advances one slice a step,
// motions need time to pass); the code capacity matters most for speed (the code image is
// allocated and zeroed for every input).
struct RunBounds {
  int steps = 16;
  uint32_t stepMs = 7;
  int64_t instructionsPerSlice = 400;
  int32_t processCapacity = 16;
  int32_t codeCapacity = 1 << 12;  // words: 16 KB of input, four times libFuzzer's usual -max_len
  int64_t dataWords = 1 << 18;     // all processes together
};

class RunHarness {
 public:
  RunHarness() {
    std::array<cGlyphSet::Mask, cGlyphSet::kCodes> masks{};
    for (auto& mask : masks) mask.fill(0xfe);  // every glyph a solid block: no font to rasterise
    auto glyphs = std::make_shared<cGlyphSet>(masks);
    for (size_t i = 0; i < kDepths.size(); ++i) surfaces_[i] = CreateSurface(kDepths[i], colours_, nullptr, glyphs);
    world_ = std::make_unique<TSpaceH3D>(colours_);
  }

  // Loads `words` into a fresh job and runs it; `depthChoice` picks the surface's pixel depth.
  void Run(const std::vector<int32_t>& words, size_t depthChoice, const RunBounds& bounds = {}) {
    const size_t depth = depthChoice % kDepths.size();
    cScreen* screen = surfaces_[depth].get();
    Reset(*screen, drawn_[depth]);
    drawn_[depth] = false;
    CountingMemo memo;
    cTextChannel text(memo);
    ManualClock clock;
    OddKeys keys;
    NoMidi midi;
    uint32_t seed = 0;
    cRuntimeHost host;
    host.clock = &clock;
    host.text = &text;
    host.keys = &keys;
    host.midi = &midi;
    host.randomSeed = &seed;
    {
      cJob job(host, world_.get(), screen, bounds.codeCapacity, bounds.processCapacity);
      job.SetInstructionCap(bounds.instructionsPerSlice);
      job.SetDataWordLimit(bounds.dataWords);
      job.SetFileAccess(FileAccess::Denied);
      job.CreateProcess(100, 0, nullptr, -1);
      if (job.LoadProgramWords(words, "").ok()) {
        job.OpenMidi();
        job.SetKey(65);
        job.SetMouse(1, 2, 3);
        for (int step = 0; step < bounds.steps; ++step) {
          clock.now += bounds.stepMs;
          int32_t live = job.Step();
          // A step that ends in graphic mode composes a frame: the surface needs clearing.
          if (job.graphicMode) drawn_[depth] = true;
          if (live == 0) break;
        }
      }
    }  // the job's processes release their objects before the world is reset
  }

 private:
  static constexpr std::array<int, 3> kDepths = {8, 16, 32};

  // The state a new world and a new surface start with. Only a surface that showed frames
  // is cleared: a full-screen fill costs more than most inputs.
  void Reset(cScreen& screen, bool drawn) {
    for (int32_t slot = 0; slot < world_->Capacity(); ++slot) world_->DeleteObject(slot);
    world_->SetEye(nullptr);
    world_->SetEmitter(nullptr);
    world_->SetZoom(false);
    world_->SetParallel(1);
    world_->SetScreen(&screen);
    colours_.ResetTable();
    screen.SetTextMode();
    screen.RebuildPalette(0);
    if (drawn) screen.Clear();
  }

  TColourTable colours_;
  std::array<std::unique_ptr<cScreen>, kDepths.size()> surfaces_;
  std::array<bool, kDepths.size()> drawn_{};
  std::unique_ptr<TSpaceH3D> world_;
};

}  // namespace zelk::fuzz

// Host doubles for the virtual machine tests: a memo that keeps its lines, a clock that only
// moves when told, and recorders for MIDI, keys and the graphic window.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/vm/host.h"

namespace zelk {

class RecordingMemo : public ITextMemo {
 public:
  int LineCount() const override { return static_cast<int>(lines.size()); }
  void SetLine(int index, std::string_view text) override { lines.at(static_cast<size_t>(index)) = text; }
  void AppendLine(std::string_view text) override { lines.emplace_back(text); }
  void Clear() override { lines.clear(); }
  std::string Joined() const {
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    return all;
  }
  std::vector<std::string> lines;
};

class FakeClock : public IClock {
 public:
  uint32_t NowMs() override { return now; }
  void SleepMs(int32_t ms) override {
    slept.push_back(ms);
    now += static_cast<uint32_t>(ms);
  }
  uint32_t now = 1000;
  std::vector<int32_t> slept;
};

class RecordingMidi : public IMidiOut {
 public:
  void ShortMessage(uint32_t message) override { messages.push_back(message); }
  std::vector<uint32_t> messages;
};

class FakeKeys : public IKeyState {
 public:
  bool IsKeyDown(int virtualKey) override { return down.count(virtualKey) != 0; }
  std::set<int> down;
};

class RecordingWindow : public IGraphicWindow {
 public:
  void Show() override { ++shown; }
  void Hide() override { ++hidden; }
  void Present(const cScreen&) override { ++presented; }
  int shown = 0, hidden = 0, presented = 0;
};

}  // namespace zelk

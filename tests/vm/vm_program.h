// A job with recording host doubles and helpers to write programs word by word.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "common/instructions.h"
#include "common/word.h"
#include "runtime/vm/job.h"
#include "runtime/vm/text_channel.h"
#include "tests/vm/vm_fakes.h"

namespace zelk {

// One instruction word from its fields.
inline int32_t I(Op op, int ra = 0, int rb = 0, int imm16 = 0) {
  return Encode(static_cast<uint8_t>(op), static_cast<uint8_t>(rb), static_cast<uint8_t>(ra),
                static_cast<uint16_t>(imm16));
}
// An instruction word with a code address.
inline int32_t J(Op op, int32_t address) { return EncodeAddress(static_cast<uint8_t>(op), address); }
// A raw operation code that is not an instruction.
inline int32_t Raw(int opcode, int ra = 0, int rb = 0, int imm16 = 0) {
  return Encode(static_cast<uint8_t>(opcode), static_cast<uint8_t>(rb), static_cast<uint8_t>(ra),
                static_cast<uint16_t>(imm16));
}

// Program text: OUTSTR-style instruction word followed by the packed text.
inline std::vector<int32_t> WithText(Op op, const std::string& text) {
  std::vector<int32_t> packed = PackText(text);
  std::vector<int32_t> words{I(op, 0, 0, static_cast<int>(packed.size()))};
  words.insert(words.end(), packed.begin(), packed.end());
  return words;
}

class Program {
 public:
  Program& operator<<(int32_t word) {
    words.push_back(word);
    return *this;
  }
  Program& operator<<(const std::vector<int32_t>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return *this;
  }
  int32_t Here() const { return static_cast<int32_t>(words.size()); }
  std::vector<int32_t> words;
};

class VmHarness {
 public:
  VmHarness() {
    host.clock = &clock;
    host.text = &text;
    host.midi = &midi;
    host.keys = &keys;
    host.window = &window;
    host.randomSeed = &seed;
  }

  // A fresh job holding the first process (slot 0, start 0) with the given data size.
  cJob& Start(const std::vector<int32_t>& words, int32_t dataSize = 100, const std::string& directory = "") {
    job = std::make_unique<cJob>(host, nullptr, nullptr, 1 << 16);
    job->CreateProcess(dataSize, 0, nullptr, -1);
    LoadResult r = job->LoadProgramWords(words, directory);
    if (!r.ok()) throw std::runtime_error("program did not load");
    return *job;
  }
  cProcess& P(int slot = 0) { return *job->ProcessAt(slot); }
  int32_t R(int reg, int slot = 0) { return P(slot).registers[static_cast<size_t>(reg)]; }

  // Runs one scheduler step that sees ms milliseconds of elapsed time.
  int32_t Step(uint32_t ms) {
    clock.now += ms;
    return job->Step();
  }
  // Runs the first process's slice directly, skipping the newborn turn.
  bool Slice(int32_t budget = 1, int slot = 0) {
    P(slot).newborn = false;
    return P(slot).RunSlice(budget);
  }

  RecordingMemo memo;
  cTextChannel text{memo};
  FakeClock clock;
  RecordingMidi midi;
  FakeKeys keys;
  RecordingWindow window;
  uint32_t seed = 0;
  cRuntimeHost host;
  std::unique_ptr<cJob> job;
};

}  // namespace zelk

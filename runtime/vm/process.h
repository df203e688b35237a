// cProcess: one thread of control of a running program: program counter into the shared code
// image, sixteen registers, flags, private data memory (which is also its stack), the pending
// message and optionally one object of the world. The interpreter (interpreter.cpp) runs it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "runtime/vm/code.h"
#include "runtime/world/vector_math.h"

namespace zelk {

class cJob;
class TSpaceH3D;
class THObj3D;

enum Flag : int32_t { kZeroFlag = 1, kNegativeFlag = 2 };

inline constexpr int32_t kKillMessage = 2147483647;
inline constexpr int32_t kInterruptMessage = 2147483646;
inline constexpr int32_t kBroadcastAddress = 32767;

class cProcess {
 public:
  // registers may be null (all zero); registers 2..15 are copied, RQ and slot 0 start at 0.
  cProcess(cJob& job, const cCode& code, TSpaceH3D* world, int32_t start, int32_t dataSize,
           const int32_t* registers, int32_t objectNumber);

  // Runs the process for budget milliseconds of run time; false when it has ended.
  bool RunSlice(int32_t budget);

  // --- state (names as in the machine's description) ---
  bool newborn = true;
  bool waiting = false;
  int32_t PC = 0;
  int32_t SP = 0;
  int32_t flags = 0;
  int32_t BP = 0;
  int32_t MES = 0;

  cJob& job;
  const cCode& code;
  TSpaceH3D* world;
  THObj3D* object = nullptr;   // not owned: the world owns objects
  int32_t objectNumber = -1;

  std::array<int32_t, 16> registers{};
  int32_t dataSize = 0;
  std::unique_ptr<int32_t[]> dataMemory;  // zero-filled at creation

  int32_t remaining = 0;  // ms still to run of the timed instruction in progress

  // Motion state of the timed object instructions (groups 10 and 11).
  int32_t AmountLeft = 0;
  int32_t TotalDuration = 0;
  std::array<int32_t, 6> Totals{};
  TQuaternion StartOrientation;
  TQuaternion TargetOrientation;
  TQuaternion CurrentOrientation;

  // Decoded fields of the current instruction word.
  uint16_t group = 0, type = 0, Ra = 0, Rb = 0, imm16 = 0;
  int32_t addr24 = 0;

  // --- helpers shared by the instruction groups ---
  // The next word of the code image (0 past the program); advances PC.
  int32_t NextWord() { return code.Word(PC++); }
  bool InData(int64_t index) const { return index >= 0 && index < dataSize; }
  // V: register Ra if Ra != 0, else imm16.  V16: low 16 bits of register Ra, else imm16.
  int32_t ValueV() const { return Ra != 0 ? registers[Ra] : imm16; }
  int32_t ValueV16() const { return Ra != 0 ? (registers[Ra] & 0xffff) : imm16; }
  // T: register Ra when Ra or Rb is nonzero, else imm16.
  int32_t ValueT() const { return (Ra != 0 || Rb != 0) ? registers[Ra] : imm16; }
};

}  // namespace zelk

// cProcess: one thread of control of a running program: program counter into the shared code
// image, sixteen registers, flags, private data memory (which is also its stack), the pending
// message and optionally one object of the world. The interpreter (interpreter.cpp) runs it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "common/machine_arithmetic.h"
#include "runtime/vm/code.h"
#include "runtime/world/vector_math.h"

namespace zelk {

class cJob;
class TSpaceH3D;
class THObj3D;

enum Flag : int32_t { kZeroFlag = machine::kZeroFlag, kNegativeFlag = machine::kNegativeFlag };

inline constexpr int32_t kKillMessage = 2147483647;
inline constexpr int32_t kInterruptMessage = 2147483646;
inline constexpr int32_t kBroadcastAddress = 32767;

// What an out-of-line instruction group returns besides 0 and the run-time error codes:
// the process ends at once without a report (DELPRC, STPALL).
inline constexpr int kEndProcess = -1;

class cProcess {
 public:
  // registers may be null (all zero); registers 2..15 are copied, RQ and slot 0 start at 0.
  cProcess(cJob& job, const cCode& code, TSpaceH3D* world, int32_t start, int32_t dataSize,
           const int32_t* registers, int32_t objectNumber);

  // Largest data memory of one process, in words (4 MB); the job also caps the total.
  static constexpr int32_t kMaxDataSize = 1 << 20;

  // Runs the process for budget milliseconds of run time; false when it has ended.
  bool RunSlice(int32_t budget);

  // Executes the decoded instruction (group .. addr24) when it belongs to a group that the
  // fast loop hands off: NOOP, undefined codes, groups 6 to 15. Returns 0, a run-time error
  // code or kEndProcess. budget may be reduced (timed instructions, THROW-like yields).
  int ExecuteDecoded(int32_t& budget);

  // Writes the register report of a run-time error, switches to text mode and sends the
  // kill message to every process. False (and nothing happens) for code 0.
  bool ReportRunError(int code);

  // Sets group, type, Rb, Ra, imm16 and addr24 from an instruction word.
  void SetDecoded(uint32_t word) {
    group = static_cast<uint16_t>(word >> 28);
    type = static_cast<uint16_t>((word >> 24) & 15);
    Rb = static_cast<uint16_t>((word >> 20) & 15);
    Ra = static_cast<uint16_t>((word >> 16) & 15);
    imm16 = static_cast<uint16_t>(word & 0xffff);
    addr24 = static_cast<int32_t>(word & 0xffffff);
  }
  int32_t Imm8() const { return static_cast<int8_t>(imm16 & 0xff); }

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
  int64_t instructionsRun = 0;  // instructions fetched by the fast loop over the process's life

  // Bookkeeping the job keeps for tools that look at a run (snapshots, traces); the machine
  // itself never reads it.
  int32_t slot = -1;            // its place in the job's process table
  int32_t startAddress = 0;     // where it began: the start of its class's INIT
  int64_t stepInstructions = 0;  // instructions it ran in its turn of the last step
  int64_t pendingMessageId = 0;  // the job's id of the message in MES (when MES != 0)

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
  // S: register Rb if Rb != 0, else imm16.
  int32_t ValueS() const { return Rb != 0 ? registers[Rb] : imm16; }
  // M: register Rb if Rb != 0, else the next word.
  int32_t ValueM() { return Rb != 0 ? registers[Rb] : NextWord(); }
  // Words of text read for one line of the text window: 256 bytes, more than a line can show.
  static constexpr int64_t kLineTextWords = 64;
  // Zero-terminated text packed in the code image from word index on, at most maxWords words
  // (words past the program read as 0, which ends the text).
  std::string CodeText(int64_t index, int64_t maxWords = kLineTextWords) const;
  // The same for data memory; the text ends at the end of data memory at the latest and is
  // empty when index lies outside it.
  std::string DataText(int64_t index, int64_t maxWords = kLineTextWords) const;

 private:
  bool Interpret(int32_t budget);         // the decoded interpreter
  bool InterpretReference(int32_t budget);  // the reference loop (interpreter_reference.cpp)
  int64_t NextChunk();                    // instruction-count bookkeeping between chunks of a slice
  bool ContinueTimed(int32_t& budget);    // resumes a timed instruction without a fetch
  int ExecuteGeneral(int32_t& budget);    // group 0 (NOOP and undefined types)
  int ExecuteProcessGroup(int32_t& budget);  // group 6
  int ExecuteIoGroup();                   // group 9
  int ExecuteSystemGroup();               // group 15
  int NewProcess();                       // GENPRC
  int NewChildProcess();                  // CHILD

  int64_t sliceCapLeft_ = 0;              // instructions the explicit cap allows after this chunk
  int64_t sliceChunk_ = 0;                // length of the chunk the slice is running
};

}  // namespace zelk

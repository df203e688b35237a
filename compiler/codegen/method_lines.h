// The lines of one method as the optimizing generator collects them before they are written,
// and the passes it runs over them when the method ends. The passes look at operations and
// operands only: what each instruction reads, writes and where control goes after it all
// follow from its record (EffectsOf).
#pragma once

#include <string>
#include <vector>

#include "compiler/codegen/instruction.h"

namespace zelk {

struct MethodLine {
  enum class Kind : uint8_t { kInstruction, kLabel, kAsm };
  Kind kind = Kind::kInstruction;
  Instruction instruction;  // Kind::kInstruction
  std::string text;         // Kind::kLabel: the label; Kind::kAsm: the asm statement's text
  PlaceId place = kNoPlace;
  // What the generator allows the passes beyond what the operation says:
  bool removable = false;    // a load of a condition's value, dropped where nothing reads it
  bool forwardable = false;  // a push of a value for a call: it may push the register the
                             // value was just copied from instead
};

// What an instruction does with the scratch registers R1-R6 (bit 0 = R1 .. bit 5 = R6), with
// data memory, and where control goes after it.
struct Effects {
  enum class Flow : uint8_t { kNext, kJump, kCondJump, kStop, kLabel };
  // Loads and stores of a frame word or field that a register may go on holding; Clobber: any
  // word may have changed, or registers cannot be trusted to hold what they did.
  enum class Memory : uint8_t { kNone, kLoadFrame, kStoreFrame, kLoadField, kStoreField, kClobber };
  Flow flow = Flow::kNext;
  unsigned reads = 0;
  unsigned writes = 0;
  Memory memory = Memory::kNone;
  int reg = 0;       // the scratch register (1 .. 6) loaded, stored or copied to
  int word = 0;      // the frame offset or field word
  int copyFrom = 0;  // LOAD reg copyFrom between scratch registers
};

Effects EffectsOf(const MethodLine& line);

// The scratch registers: 1 = R1 .. 6 = R6.
constexpr Reg ScratchRegister(int n) { return static_cast<Reg>(R1 + n - 1); }
constexpr unsigned ScratchBit(int n) { return 1u << (n - 1); }
inline constexpr unsigned kAllScratch = 0x3f;

// Backward liveness of the scratch registers: a removable load whose register nobody reads
// afterwards goes, and "LOAD Rx Ry; PUSH Rx" with Rx not read afterwards becomes "PUSH Ry"
// for a forwardable push. A jump out of the method (the RUN loop) keeps every register live.
void DropDeadLoads(std::vector<MethodLine>& lines);
// Within straight-line code, a load of a frame word or field that a register still holds
// (loaded or stored there, and neither register nor memory changed since) goes. Labels,
// calls, indexed stores, frame changes and opaque instructions forget what registers hold.
void ForwardLoads(std::vector<MethodLine>& lines);
// A jump right after a jump or return is never reached, and a jump to the next line does
// nothing: both go. Then "Bcc A; BRA B; A:" becomes "B(not cc) B; A:".
void InvertBranchesOverJumps(std::vector<MethodLine>& lines);

}  // namespace zelk

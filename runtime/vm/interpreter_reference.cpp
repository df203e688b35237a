// The reference fetch-and-execute loop: one switch on the opcode of each fetched word. The
// decoded interpreter (interpreter.cpp) must behave exactly like it; the differential test runs
// both side by side. Groups 0 to 5 (except NOOP) run inside the loop with PC, SP, flags and BP
// held in locals; every other instruction is handed to ExecuteDecoded with those values
// written back to the process first.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "runtime/numeric/maths.h"
#include "runtime/vm/job.h"
#include "runtime/vm/process.h"
#include "runtime/vm/run_errors.h"
#include "runtime/world/vector_math.h"

namespace zelk {

namespace {

constexpr int32_t FlagsOf(int32_t value) {
  return (value == 0 ? kZeroFlag : 0) | (value < 0 ? kNegativeFlag : 0);
}

constexpr int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

constexpr uint32_t U(int32_t value) { return static_cast<uint32_t>(value); }
constexpr int32_t S(uint32_t value) { return static_cast<int32_t>(value); }

// What a calculation does with its result (errors are positive codes).
constexpr int kStore = 0;
constexpr int kFlagsOnly = -1;
constexpr int kStoreZeroFlagOnly = -2;

// Angle of the direction (x = b, y = a) in units of 1/2880 turn, -1440 .. 1440.
int32_t Atan(int32_t a, int32_t b) {
  if (a == 0 && b == 0) return 0;
  constexpr double kPi = std::numbers::pi;
  double t;
  if (b == 0) {
    t = a > 0 ? kPi / 2 : -kPi / 2;
  } else {
    t = zelk::Atan(static_cast<double>(a) / b);
    if (b < 0) t += a < 0 ? -kPi : kPi;
  }
  return RoundEven(t * 1440 / kPi);
}

}  // namespace

bool cProcess::InterpretReference(int32_t budget) {
  const int32_t* const words = code.Data();
  const uint32_t count = static_cast<uint32_t>(code.Count());
  int32_t* const reg = registers.data();
  int32_t* const data = dataMemory.get();
  const int32_t size = dataSize;
  uint32_t* const seed = &job.RandomSeed();
  int32_t pc = PC, sp = SP, fl = flags, bp = BP;
  // Safeguards against a process that never yields: the host's run guard is asked every
  // kGuardInterval instructions (it may stop the run), and an explicit cap (fuzzing, tests)
  // ends the slice as if THROW had run. Without either a slice runs until the process yields.
  // The loop only counts down; NextChunk does the rest once per chunk.
  sliceCapLeft_ = job.instructionCap;
  sliceChunk_ = std::min(sliceCapLeft_, cJob::kGuardInterval);
  sliceCapLeft_ -= sliceChunk_;
  int64_t instructionsLeft = sliceChunk_;
  int error = 0;
  bool alive = true;
  uint32_t w = 0;

  // The fetch needs no bounds check: PC < count on entry (RunSlice checks it), jumps are
  // checked where they land, and straight-line code can only move PC up to count + 1, where
  // the image keeps zero guard words (opcode 0 goes to the out-of-line path, which ends the
  // process). Operand words at pc <= count + 1 read 0 there too.
  // Group 1: Ra = Ra op B. op returns kStore, kFlagsOnly, kStoreZeroFlagOnly or an error.
  const auto calc = [&](auto op) -> int {
    const uint32_t ra = (w >> 16) & 15, rb = (w >> 20) & 15, imm = w & 0xffff;
    if (ra == 0) return kErrCalcRegister;  // before the operand word is consumed
    int32_t b;
    if (rb == 0) {
      b = words[pc++];
    } else if (rb == 15) {
      // Not checked by the instruction set itself: an operand outside data memory is an error.
      if (imm >= static_cast<uint32_t>(size)) return kErrCalcData;
      b = data[imm];
    } else {
      b = reg[rb];
    }
    int32_t r = 0;
    const int how = op(reg[ra], b, r);
    if (how > 0) return how;
    if (how != kFlagsOnly) reg[ra] = r;
    fl = how == kStoreZeroFlagOnly ? (r == 0 ? kZeroFlag : 0) : FlagsOf(r);
    return kRunOk;
  };

  // budget is checked only where it can change (THROW and the out-of-line instructions).
  if (budget <= 0) goto done;
  for (;;) {
    if (--instructionsLeft < 0) [[unlikely]] {
      instructionsLeft = NextChunk() - 1;  // this instruction is the first of the new chunk
      if (instructionsLeft < 0) break;
    }
    w = static_cast<uint32_t>(words[pc++]);
    // Fields are extracted where a case needs them, not ahead of the dispatch.
    const auto ra = [w] { return (w >> 16) & 15; };
    const auto rb = [w] { return (w >> 20) & 15; };
    const auto imm = [w] { return w & 0xffff; };
    const auto addr = [w] { return static_cast<int32_t>(w & 0xffffff); };

    // On the whole byte, with a case for 0xff, so the jump table needs no range check.
    switch (static_cast<uint8_t>(w >> 24)) {
      // ---- group 0: general (NOOP is timed and runs out of line) ----
      case 0x01:  // THROW: the slice ends (PC past the program still ends the process)
        if (static_cast<uint32_t>(pc) >= count) alive = false;
        goto done;
      case 0x08:  // INC
      case 0x09: {  // DEC
        if (ra() == 0) {
          error = kErrCalcRegister;
          goto fail;
        }
        int32_t v = Wrap(static_cast<int64_t>(reg[ra()]) + ((w >> 24) == 0x08 ? 1 : -1));
        reg[ra()] = v;
        fl = FlagsOf(v);
        break;
      }

      // ---- group 1: calculation, Ra = Ra op B; one case per operation, sharing calc ----
      case 0x10:  // ADD
        error = calc([](int32_t a, int32_t b, int32_t& r) { r = S(U(a) + U(b)); return kStore; });
        goto calcDone;
      case 0x11:  // SUB
        error = calc([](int32_t a, int32_t b, int32_t& r) { r = S(U(a) - U(b)); return kStore; });
        goto calcDone;
      case 0x12:  // MUL
        error = calc([](int32_t a, int32_t b, int32_t& r) { r = S(U(a) * U(b)); return kStore; });
        goto calcDone;
      case 0x13:
        error = calc([](int32_t a, int32_t b, int32_t& r) {
          if (b == 0) return static_cast<int>(kErrDivideByZero);
          // -2147483648 / -1 wraps around to -2147483648 like every other overflow.
          r = b == -1 ? S(0u - U(a)) : a / b;
          return kStore;
        });
        goto calcDone;
      case 0x14:  // SHL
        error = calc([](int32_t a, int32_t b, int32_t& r) { r = S(U(a) << (U(b) & 31)); return kStore; });
        goto calcDone;
      case 0x15:  // SHR
        error = calc([](int32_t a, int32_t b, int32_t& r) { r = S(U(a) >> (U(b) & 31)); return kStore; });
        goto calcDone;
      case 0x16:  // AND
        error = calc([](int32_t a, int32_t b, int32_t& r) { r = a & b; return kStore; });
        goto calcDone;
      case 0x17:  // OR
        error = calc([](int32_t a, int32_t b, int32_t& r) { r = a | b; return kStore; });
        goto calcDone;
      case 0x18:  // NOT
        error = calc([](int32_t, int32_t b, int32_t& r) { r = ~b; return kStore; });
        goto calcDone;
      case 0x19:  // CMP: flags of A - B, the register keeps A
        error = calc([](int32_t a, int32_t b, int32_t& r) { r = S(U(a) - U(b)); return kFlagsOnly; });
        goto calcDone;
      case 0x1a:  // NEG
        error = calc([](int32_t, int32_t b, int32_t& r) { r = S(0u - U(b)); return kStore; });
        goto calcDone;
      case 0x1b:
        error = calc([](int32_t, int32_t b, int32_t& r) {
          if (b < 0) return static_cast<int>(kErrSqrtNegative);
          r = RoundEven(std::sqrt(static_cast<double>(b)));
          return kStore;
        });
        goto calcDone;
      case 0x1c:
        error = calc([](int32_t, int32_t b, int32_t& r) {
          r = RoundEvenScaledSin(b * std::numbers::pi / 1440, 10000.0);
          return kStore;
        });
        goto calcDone;
      case 0x1d:
        error = calc([](int32_t, int32_t b, int32_t& r) {
          r = RoundEvenScaledCos(b * std::numbers::pi / 1440, 10000.0);
          return kStore;
        });
        goto calcDone;
      case 0x1e:  // ATAN
        error = calc([](int32_t a, int32_t b, int32_t& r) { r = Atan(a, b); return kStore; });
        goto calcDone;
      case 0x1f:  // RANDOM: only the zero flag
        error = calc([seed](int32_t a, int32_t b, int32_t& r) {
          if (b < 0) {
            *seed = static_cast<uint32_t>(-static_cast<int64_t>(b));
            r = a;
          } else {
            *seed = *seed * 134775813u + 1u;
            r = static_cast<int32_t>((static_cast<uint64_t>(*seed) * U(b)) >> 32);
          }
          return kStoreZeroFlagOnly;
        });
      calcDone:
        if (error != 0) goto fail;
        break;

      // ---- group 2: branches ----
      case 0x20: pc = addr(); goto jumped;
      case 0x21: if (fl & kZeroFlag) { pc = addr(); goto jumped; } break;
      case 0x22: if (!(fl & kZeroFlag)) { pc = addr(); goto jumped; } break;
      case 0x23: if (fl == 0) { pc = addr(); goto jumped; } break;
      case 0x24: case 0x28: if (!(fl & kNegativeFlag)) { pc = addr(); goto jumped; } break;
      case 0x25: case 0x27: if (fl & kNegativeFlag) { pc = addr(); goto jumped; } break;
      case 0x26: if (fl != 0) { pc = addr(); goto jumped; } break;
      case 0x29: {  // LOOP
        int32_t rl = Wrap(static_cast<int64_t>(reg[2]) - 1);
        reg[2] = rl;
        if (rl != 0) {
          pc = addr();
          goto jumped;
        }
        break;
      }

      // ---- group 3: call, return and stack. 0 <= sp <= size always holds. ----
      case 0x30:  // CALL
        if (sp < 1) {
          error = kErrCallOverflow;
          goto fail;
        }
        data[--sp] = pc;
        pc = addr();
        goto jumped;
      case 0x31:  // RETURN
        if (sp >= size) {
          error = kErrReturnUnderflow;
          goto fail;
        }
        pc = data[sp++];
        goto jumped;
      case 0x32:  // PUSH
        if (sp < 1) {
          error = kErrPushOverflow;
          goto fail;
        }
        data[--sp] = reg[ra()];
        break;
      case 0x33:  // POP
        if (sp >= size) {
          error = kErrPopUnderflow;
          goto fail;
        }
        reg[ra()] = data[sp++];
        break;
      case 0x34:  // CLEARA
        for (int k = 8; k >= 3; --k) reg[k] = 0;
        break;
      case 0x35:  // PUSHA
        if (sp - 6 < 0) {
          error = kErrPushaOverflow;
          goto fail;
        }
        for (int k = 3; k <= 8; ++k) data[--sp] = reg[k];
        break;
      case 0x36:  // POPA
        if (sp + 6 > size) {
          error = kErrPopaUnderflow;
          goto fail;
        }
        for (int k = 8; k >= 3; --k) reg[k] = data[sp++];
        break;
      case 0x37:  // CLEARG
        for (int k = 14; k >= 9; --k) reg[k] = 0;
        break;
      case 0x38:  // PUSHG
        if (sp - 6 < 0) {
          error = kErrPushgOverflow;
          goto fail;
        }
        for (int k = 9; k <= 14; ++k) data[--sp] = reg[k];
        break;
      case 0x39:  // POPG
        if (sp + 6 > size) {
          error = kErrPopgUnderflow;
          goto fail;
        }
        for (int k = 14; k >= 9; --k) reg[k] = data[sp++];
        break;
      case 0x3a: {  // ENTER
        const int32_t n = static_cast<int8_t>(imm() & 0xff);
        if (n < 0 || n >= sp) {
          error = kErrEnterOverflow;
          goto fail;
        }
        data[--sp] = bp;
        bp = sp;
        sp -= n;
        break;
      }
      case 0x3b:  // LEAVE
        if (sp >= size) {
          error = kErrLeaveUnderflow;
          goto fail;
        }
        // BP comes from data memory and may hold anything; the frame it names must lie inside
        // data memory. This also keeps SP within 0 .. size for every other stack instruction.
        if (bp < 0 || bp >= size) {
          error = kErrLeaveFrame;
          goto fail;
        }
        sp = bp;
        bp = data[sp++];
        break;
      case 0x3c: {  // CALLTB
        if (ra() == 0) {
          error = kErrCalltbRegister1;
          goto fail;
        }
        if (rb() == 0 || rb() == 15) {
          error = kErrCalltbRegister2;
          goto fail;
        }
        // A table entry outside common memory, or no room for the return address, is an error
        // rather than a call to a made-up address.
        const int64_t index = static_cast<int64_t>(reg[ra()]) + reg[rb()];
        if (index < 0 || index >= cJob::kCommonSize) {
          error = kErrCalltbCommon;
          goto fail;
        }
        if (sp < 1) {
          error = kErrCalltbOverflow;
          goto fail;
        }
        data[--sp] = pc;
        pc = job.common[static_cast<size_t>(index)];
        goto jumped;
      }

      // ---- group 4: load ----
      case 0x40:  // LOAD
        if (rb() == 15 && imm() >= static_cast<uint32_t>(size)) {
          error = kErrLoadRange;
          goto fail;
        }
        if (ra() == 0) {
          error = kErrLoadRegister1;
          goto fail;
        }
        reg[ra()] = rb() == 15 ? data[imm()] : rb() == 0 ? words[pc++] : reg[rb()];
        break;
      case 0x41:  // LOADM
        if (imm() >= static_cast<uint32_t>(size)) {
          error = kErrLoadRange;
          goto fail;
        }
        data[imm()] = words[pc++];
        break;
      case 0x42: {  // XLOAD
        if (ra() == 0) {
          error = kErrXloadRegister1;
          goto fail;
        }
        if (rb() == 0 || rb() == 15) {
          error = kErrXloadRegister2;
          goto fail;
        }
        const int32_t k = reg[rb()];
        if (static_cast<uint32_t>(k) >= static_cast<uint32_t>(size)) {
          error = kErrXloadRange;
          goto fail;
        }
        reg[ra()] = data[k];
        break;
      }
      case 0x43:  // CLOAD: an index outside common memory reads 0, as writes there are ignored
        if (ra() == 0) {
          error = kErrXloadRegister1;
          goto fail;
        }
        reg[ra()] = job.ReadCommon(rb() != 0 ? reg[rb()] : static_cast<int32_t>(imm()));
        if (rb() == 15) {
          error = kErrXloadRegister2;
          goto fail;
        }
        break;
      case 0x44: {  // LOADBP
        if (ra() == 0 || rb() != 0) {
          error = kErrLoadbpRegister;
          goto fail;
        }
        const int64_t k = static_cast<int64_t>(bp) + static_cast<int8_t>(imm() & 0xff);
        if (k < 0 || k >= size) {  // not checked by the instruction set: an error of its own
          error = kErrLoadbpRange;
          goto fail;
        }
        reg[ra()] = data[k];
        break;
      }

      // ---- group 5: store ----
      case 0x50:  // STORE
        if (ra() != 0 && rb() == 15 && imm() < static_cast<uint32_t>(size)) {
          data[imm()] = reg[ra()];
          break;
        }
        error = imm() >= static_cast<uint32_t>(size) ? kErrStoreRange : kErrStoreRegisters;
        goto fail;
      case 0x51: {  // XSTORE
        if (ra() == 0) {
          error = kErrXstoreRegister1;
          goto fail;
        }
        if (rb() == 0 || rb() == 15) {
          error = kErrXstoreRegister2;
          goto fail;
        }
        const int32_t k = reg[rb()];
        if (static_cast<uint32_t>(k) >= static_cast<uint32_t>(size)) {
          error = kErrXstoreRange;
          goto fail;
        }
        data[k] = reg[ra()];
        break;
      }
      case 0x52:  // CSTORE
        if (ra() == 0) {
          error = kErrXstoreRegister1;
          goto fail;
        }
        job.WriteCommon(rb() != 0 ? reg[rb()] : static_cast<int32_t>(imm()), reg[ra()]);
        if (rb() == 15) {
          error = kErrXstoreRegister2;
          goto fail;
        }
        break;
      case 0x54: {  // STORBP
        if (ra() == 0 || rb() != 0) {
          error = kErrStorbpRegister;
          goto fail;
        }
        const int64_t k = static_cast<int64_t>(bp) + static_cast<int8_t>(imm() & 0xff);
        if (k < 0 || k >= size) {  // not checked by the instruction set: an error of its own
          error = kErrStorbpRange;
          goto fail;
        }
        data[k] = reg[ra()];
        break;
      }

      // ---- everything else: NOOP, undefined codes, groups 6 to 15 ----
      case 0xff:
      default: {
        if (static_cast<uint32_t>(pc - 1) >= count) {  // fetched a guard word: ran off the end
          --pc;
          goto ranOff;
        }
        PC = pc, SP = sp, flags = fl, BP = bp;
        SetDecoded(w);
        int32_t left = budget;  // kept apart so that budget itself never has its address taken
        int result = ExecuteDecoded(left);
        const bool continued = result == 0 && remaining != 0 ? ContinueTimed(left) : true;
        budget = left;
        pc = PC, sp = SP, fl = flags, bp = BP;
        if (result > 0) {
          error = result;
          goto fail;
        }
        if (result == kEndProcess || !continued) {
          alive = false;
          goto done;
        }
        if (remaining != 0) goto done;  // budget used up; PC is not checked mid-instruction
        if (static_cast<uint32_t>(pc) >= count) {
          alive = false;
          goto done;
        }
        if (budget <= 0) goto done;
        continue;
      }
    }
    continue;
  jumped:
    // A jump may leave the program; straight-line code that runs off its end fetches one of
    // the zero words past it instead, which the out-of-line path recognises.
    if (static_cast<uint32_t>(pc) >= count) goto ranOff;
  }
  if (static_cast<uint32_t>(pc) >= count) goto ranOff;
  goto done;  // the cap or the run guard: the slice ends as if THROW had run

ranOff:
  alive = false;  // the process ends without a message
  goto done;

fail:
  PC = pc, SP = sp, flags = fl, BP = bp;
  SetDecoded(w);
  ReportRunError(error);
  alive = false;

done:
  PC = pc, SP = sp, flags = fl, BP = bp;
  instructionsRun += sliceChunk_ - std::max<int64_t>(instructionsLeft, 0);
  return alive;
}

}  // namespace zelk

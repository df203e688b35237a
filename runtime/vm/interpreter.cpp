// The slice runner and the decoded interpreter. The code image is decoded once per load into
// slots (decoded_code.h); the loop jumps from handler to handler through the label address
// each slot holds, with the slot pointer, SP, BP and the value the flags come from held in locals.
// Groups 0 to 5 (except NOOP) run here; every other instruction is handed to ExecuteDecoded
// with PC, SP, flags and BP written back to the process first. It behaves exactly like the
// reference loop (interpreter_reference.cpp), which the differential test checks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <vector>

#include "common/instructions.h"
#include "common/word.h"
#include "common/check.h"
#include "runtime/numeric/maths.h"
#include "runtime/vm/decoded_code.h"
#include "runtime/vm/job.h"
#include "runtime/vm/process.h"
#include "runtime/vm/run_errors.h"
#include "runtime/world/vector_math.h"

namespace zelk {

namespace {

constexpr int32_t FlagsOf(int32_t value) {
  return (value == 0 ? kZeroFlag : 0) | (value < 0 ? kNegativeFlag : 0);
}

// A value whose FlagsOf are the given flags (zero flag, negative flag or none).
constexpr int32_t ValueWithFlags(int32_t flags) { return flags == kZeroFlag ? 0 : flags == kNegativeFlag ? -1 : 1; }

constexpr uint32_t U(int32_t value) { return static_cast<uint32_t>(value); }
constexpr int32_t S(uint32_t value) { return static_cast<int32_t>(value); }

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

// The flag values (zero flag = bit 0, negative flag = bit 1) for which a branch is taken, one
// bit per value 0 .. 3.
constexpr uint8_t kTakenAlways = 0b1111;
constexpr uint8_t kTakenZero = 0b1010;       // BEQ
constexpr uint8_t kTakenNotZero = 0b0101;    // BNE
constexpr uint8_t kTakenNeither = 0b0001;    // BGR
constexpr uint8_t kTakenNotNegative = 0b0011;  // BGE, BPL
constexpr uint8_t kTakenNegative = 0b1100;   // BLS, BMI
constexpr uint8_t kTakenEither = 0b1110;     // BLE

// The decoding of one word as an instruction, without fusion.
cSlot DecodeOne(const int32_t* words, int32_t i) {
  const uint32_t w = static_cast<uint32_t>(words[i]);
  const uint8_t ra = (w >> 16) & 15, rb = (w >> 20) & 15;
  const int32_t imm = static_cast<int32_t>(w & 0xffff);
  const int32_t imm8 = static_cast<int8_t>(w & 0xff);
  const int32_t addr = static_cast<int32_t>(w & 0xffffff);
  const int32_t next = words[i + 1];  // a guard word (0) past the program
  cSlot s;
  s.op = Handler::Out;
  s.a = ra;
  s.b = rb;
  const auto err = [&s](int code) {
    s.op = Handler::Err;
    s.x = code;
  };
  // A calculation: the second operand from a register, the next word or data memory.
  const auto calc = [&](Handler reg, Handler word, Handler data) {
    if (ra == 0) return err(kErrCalcRegister);  // before the operand word is consumed
    if (rb == 0) {
      s.op = word;
      s.x = next;
    } else if (rb == 15) {
      s.op = data;
      s.x = imm;
    } else {
      s.op = reg;
    }
  };
  const auto branch = [&](uint8_t taken) {
    s.op = taken == kTakenAlways ? Handler::Bra : Handler::Bcc;
    s.n = taken;
    s.x = addr;
  };
  switch (static_cast<Op>(w >> 24)) {
    case Op::THROW: s.op = Handler::Throw; break;
    case Op::INC: ra == 0 ? err(kErrCalcRegister) : void(s.op = Handler::Inc); break;
    case Op::DEC: ra == 0 ? err(kErrCalcRegister) : void(s.op = Handler::Dec); break;

    case Op::ADD: calc(Handler::AddR, Handler::AddI, Handler::AddD); break;
    case Op::SUB: calc(Handler::SubR, Handler::SubI, Handler::SubD); break;
    case Op::MUL: calc(Handler::MulR, Handler::MulI, Handler::MulD); break;
    case Op::SHL: calc(Handler::ShlR, Handler::ShlI, Handler::ShlD); break;
    case Op::SHR: calc(Handler::ShrR, Handler::ShrI, Handler::ShrD); break;
    case Op::AND: calc(Handler::AndR, Handler::AndI, Handler::AndD); break;
    case Op::OR: calc(Handler::OrR, Handler::OrI, Handler::OrD); break;
    case Op::NOT: calc(Handler::NotR, Handler::NotI, Handler::NotD); break;
    case Op::CMP: calc(Handler::CmpR, Handler::CmpI, Handler::CmpD); break;
    case Op::NEG: calc(Handler::NegR, Handler::NegI, Handler::NegD); break;
    case Op::DIV:
    case Op::SQRT:
    case Op::SIN:
    case Op::COS:
    case Op::ATAN:
    case Op::RANDOM:
      if (ra == 0) err(kErrCalcRegister);
      else s.op = Handler::CalcOther;
      break;

    case Op::BRA: branch(kTakenAlways); break;
    case Op::BEQ: branch(kTakenZero); break;
    case Op::BNE: branch(kTakenNotZero); break;
    case Op::BGR: branch(kTakenNeither); break;
    case Op::BGE: branch(kTakenNotNegative); break;
    case Op::BLS: branch(kTakenNegative); break;
    case Op::BLE: branch(kTakenEither); break;
    case Op::BMI: branch(kTakenNegative); break;
    case Op::BPL: branch(kTakenNotNegative); break;
    case Op::LOOP:
      s.op = Handler::Loop;
      s.x = addr;
      break;

    case Op::CALL:
      s.op = Handler::Call;
      s.x = addr;
      break;
    case Op::RETURN: s.op = Handler::Return; break;
    case Op::PUSH: s.op = Handler::Push; break;
    case Op::POP: s.op = Handler::Pop; break;
    case Op::CLEARA: s.op = Handler::ClearA; break;
    case Op::PUSHA: s.op = Handler::PushA; break;
    case Op::POPA: s.op = Handler::PopA; break;
    case Op::CLEARG: s.op = Handler::ClearG; break;
    case Op::PUSHG: s.op = Handler::PushG; break;
    case Op::POPG: s.op = Handler::PopG; break;
    case Op::ENTER:
      s.op = Handler::Enter;
      s.x = imm8;
      break;
    case Op::LEAVE: s.op = Handler::Leave; break;
    case Op::CALLTB:
      if (ra == 0) err(kErrCalltbRegister1);
      else if (rb == 0 || rb == 15) err(kErrCalltbRegister2);
      else s.op = Handler::Calltb;
      break;

    case Op::LOAD:
      if (rb == 15) {  // the range is checked first, then the register
        s.op = ra == 0 ? Handler::LoadDNoReg : Handler::LoadD;
        s.x = imm;
      } else if (ra == 0) {
        err(kErrLoadRegister1);
      } else if (rb == 0) {
        s.op = Handler::LoadI;
        s.x = next;
      } else {
        s.op = Handler::LoadR;
      }
      break;
    case Op::LOADM:
      s.op = Handler::LoadM;
      s.x = imm;
      break;
    case Op::XLOAD:
      if (ra == 0) err(kErrXloadRegister1);
      else if (rb == 0 || rb == 15) err(kErrXloadRegister2);
      else s.op = Handler::XLoad;
      break;
    case Op::CLOAD:
      if (ra == 0) err(kErrXloadRegister1);
      else s.op = Handler::CLoad, s.x = imm;
      break;
    case Op::LOADBP:
      if (ra == 0 || rb != 0) err(kErrLoadbpRegister);
      else s.op = Handler::LoadBP, s.x = imm8;
      break;

    case Op::STORE:
      s.op = ra != 0 && rb == 15 ? Handler::StoreD : Handler::StoreBad;
      s.x = imm;
      break;
    case Op::XSTORE:
      if (ra == 0) err(kErrXstoreRegister1);
      else if (rb == 0 || rb == 15) err(kErrXstoreRegister2);
      else s.op = Handler::XStore;
      break;
    case Op::CSTORE:
      if (ra == 0) err(kErrXstoreRegister1);
      else s.op = Handler::CStore, s.x = imm;
      break;
    case Op::STORBP:
      if (ra == 0 || rb != 0) err(kErrStorbpRegister);
      else s.op = Handler::StorBP, s.x = imm8;
      break;

    // Run out of line: the pause, and groups 6 to 15.
    case Op::NOOP:
    case Op::GENPRC: case Op::DELPRC: case Op::WAIT: case Op::STPALL: case Op::SEND:
    case Op::RECEIV: case Op::SENDTO: case Op::CHILD:
    case Op::GRAPHM: case Op::TEXTM: case Op::BCOLOR: case Op::ZOOM: case Op::WIRE:
    case Op::EMIT: case Op::PARALL:
    case Op::INKEY: case Op::RAWKEY: case Op::MOUSE: case Op::OUTNUM: case Op::OUTCHR:
    case Op::OUTSTM: case Op::OUTSTR: case Op::NOTE: case Op::MIDI:
    case Op::MOVF: case Op::MOVB: case Op::MOVL: case Op::MOVR: case Op::MOVU: case Op::MOVD:
    case Op::ROTH: case Op::ROTP: case Op::ROTB:
    case Op::MOVALL: case Op::MOVALH: case Op::SCALE: case Op::SETGRV: case Op::GETGRV:
    case Op::SETACL: case Op::GETACL: case Op::SETVEL: case Op::GETVEL: case Op::SETWVL:
    case Op::GETWVL:
    case Op::GENOBJ: case Op::DEFPNT: case Op::DEFPLN: case Op::DELOBJ: case Op::SETEYE:
    case Op::POINT: case Op::SETREF: case Op::SETAMB: case Op::EYEORG: case Op::GETVXN:
    case Op::PLANE: case Op::TRANSP: case Op::UPDTVP: case Op::RSETVP: case Op::SLIDE:
    case Op::HOME:
    case Op::GETPOS: case Op::SETPOS: case Op::PRCPOS: case Op::DISTNC: case Op::PRIOR:
    case Op::RELATV: case Op::LOOK: case Op::RELAT2: case Op::FINDVX: case Op::SETVTX:
    case Op::GETVTX: case Op::SETPLN: case Op::GETPLN: case Op::SETSCL: case Op::GETSCL:
    case Op::GRNUM: case Op::GRCHR: case Op::GRSTM: case Op::GRSTR: case Op::GRCOL:
    case Op::GRCLR: case Op::GRCSR: case Op::GRPOS: case Op::GRLINE: case Op::GRLINC:
    case Op::SYSTIM: case Op::SYSCNT: case Op::SYSPRC: case Op::DATA: case Op::WRITE:
    case Op::READ: case Op::LIGHT: case Op::READPL: case Op::COLNUM: case Op::COLWDT:
    case Op::CNTVTX: case Op::CNTPLY: case Op::SETCOL: case Op::RSTCOL: case Op::VER:
      break;
  }
  // Codes that are not instructions keep Out: ExecuteDecoded reports their error.
  return s;
}

// The number of words an instruction with a plain handler occupies, for the handlers that may
// start a fused sequence.
int32_t Length(Handler h) {
  switch (h) {
    case Handler::LoadI:
    case Handler::AddI:
    case Handler::SubI:
    case Handler::CmpI:
      return 2;
    default:
      return 1;
  }
}

// The fused handler for the sequence starting at slot i, or the slot's own handler; plain holds
// the unfused handler of every slot. The sequences are those the compilers emit most: loop
// conditions and steps, local variable reads and writes, the booleans of comparisons, saving
// registers around a call, and a call with its argument and the ENTER at its target.
Handler Fuse(const cSlot* slots, const Handler* plain, int32_t i, int32_t count) {
  // The plain handlers of the next six instructions in straight-line order (Off past the end).
  Handler h[6];
  for (int k = 0, at = i; k < 6; ++k) {
    h[k] = at < count ? plain[at] : Handler::Off;
    if (at < count) at += Length(plain[at]);
  }
  using H = Handler;
  const auto is = [&h](std::initializer_list<Handler> sequence) {
    int k = 0;
    for (Handler want : sequence)
      if (h[k++] != want) return false;
    return true;
  };
  // Whether the CALL of slot at lands on an ENTER that cannot fail for its frame size (ENTER
  // with a negative one always fails, and is left alone).
  const auto callsEnter = [&](int32_t at) {
    const int32_t target = slots[at].x;
    return target >= 0 && target < count && plain[target] == H::Enter && slots[target].x >= 0;
  };
  switch (h[0]) {
    case H::LoadBP:
      if (is({H::LoadBP, H::LoadR, H::LoadI, H::CmpR, H::Bcc})) return H::LoadBP_LoadR_LoadI_CmpR_Bcc;
      if (is({H::LoadBP, H::LoadR, H::Bra})) return H::LoadBP_LoadR_Bra;
      if (is({H::LoadBP, H::LoadR, H::Push})) return H::LoadBP_LoadR_Push;
      if (h[1] == H::LoadR) return H::LoadBP_LoadR;
      if (is({H::LoadBP, H::LoadBP, H::AddR, H::StorBP, H::CmpI, H::Bcc})) return H::LoadBP_LoadBP_AddR_StorBP_CmpI_Bcc;
      if (is({H::LoadBP, H::LoadBP, H::AddR, H::StorBP})) return H::LoadBP_LoadBP_AddR_StorBP;
      if (h[1] == H::LoadBP) return H::LoadBP_LoadBP;
      if (is({H::LoadBP, H::AddI, H::StorBP, H::CmpI, H::Bcc})) return H::LoadBP_AddI_StorBP_CmpI_Bcc;
      if (is({H::LoadBP, H::AddI, H::StorBP})) return H::LoadBP_AddI_StorBP;
      if (is({H::LoadBP, H::AddI, H::Push, H::Call}) && callsEnter(i + 4)) return H::LoadBP_AddI_Push_Call_Enter;
      if (is({H::LoadBP, H::SubI, H::Push, H::Call}) && callsEnter(i + 4)) return H::LoadBP_SubI_Push_Call_Enter;
      if (h[1] == H::AddI) return H::LoadBP_AddI;
      if (h[1] == H::SubI) return H::LoadBP_SubI;
      if (is({H::LoadBP, H::CmpI, H::Bcc})) return H::LoadBP_CmpI_Bcc;
      if (is({H::LoadBP, H::LoadI, H::XStore})) return H::LoadBP_LoadI_XStore;
      if (is({H::LoadBP, H::XLoad, H::CmpI, H::Bcc})) return H::LoadBP_XLoad_CmpI_Bcc;
      if (h[1] == H::AddR) return H::LoadBP_AddR;
      if (h[1] == H::SubR) return H::LoadBP_SubR;
      if (h[1] == H::CmpR) return H::LoadBP_CmpR;
      break;
    case H::LoadI:
      if (is({H::LoadI, H::CmpR, H::Bcc})) return H::LoadI_CmpR_Bcc;
      if (is({H::LoadI, H::CmpI, H::Bcc, H::Bra})) return H::LoadI_CmpI_Bcc_Bra;
      if (is({H::LoadI, H::CmpI, H::Bcc})) return H::LoadI_CmpI_Bcc;
      if (h[1] == H::LoadR) return H::LoadI_LoadR;
      if (h[1] == H::AddR) return H::LoadI_AddR;
      if (h[1] == H::SubR) return H::LoadI_SubR;
      if (h[1] == H::Bra) return H::LoadI_Bra;
      break;
    case H::LoadR:
      if (is({H::LoadR, H::StorBP, H::Bra})) return H::LoadR_StorBP_Bra;
      if (h[1] == H::StorBP) return H::LoadR_StorBP;
      if (is({H::LoadR, H::Pop, H::Pop, H::Pop})) return H::LoadR_Pop3;
      if (is({H::LoadR, H::Push, H::Call})) return H::LoadR_Push_Call;
      // Not in front of three pushes, which are fused on their own.
      if (h[1] == H::Push && !is({H::LoadR, H::Push, H::Push, H::Push})) return H::LoadR_Push;
      if (h[1] == H::Return) return H::LoadR_Return;
      break;
    case H::CmpR:
      if (h[1] == H::Bcc) return H::CmpR_Bcc;
      break;
    case H::CmpI:
      if (h[1] == H::Bcc) return H::CmpI_Bcc;
      break;
    case H::Push:
      if (is({H::Push, H::Push, H::Push})) return H::Push3;
      if (h[1] == H::Call) return callsEnter(i + 1) ? H::Push_Call_Enter : H::Push_Call;
      break;
    case H::Call:
      if (callsEnter(i)) return H::Call_Enter;
      break;
    case H::Pop:
      if (is({H::Pop, H::Pop, H::Pop})) return H::Pop3;
      if (h[1] == H::AddI) return H::Pop_AddI;
      if (h[1] == H::Push) return H::Pop_Push;
      if (h[1] == H::LoadR) return H::Pop_LoadR;
      if (h[1] == H::AddR) return H::Pop_AddR;
      break;
    case H::XLoad:
      if (h[1] == H::LoadR) return H::XLoad_LoadR;
      if (h[1] == H::AddR) return H::XLoad_AddR;
      break;
    case H::Inc:
      if (is({H::Inc, H::CmpR, H::Bcc})) return H::Inc_CmpR_Bcc;
      break;
    case H::XStore:
      if (h[1] == H::Bra) return H::XStore_Bra;
      break;
    case H::AddR:
      if (h[1] == H::LoadR) return H::AddR_LoadR;
      if (h[1] == H::StorBP) return H::AddR_StorBP;
      break;
    case H::AddI:
      if (h[1] == H::StorBP) return H::AddI_StorBP;
      break;
    case H::Leave:
      if (is({H::Leave, H::LoadR, H::Return})) return H::Leave_LoadR_Return;
      break;
    default:
      break;
  }
  return h[0];
}

}  // namespace

void DecodeCode(const int32_t* words, int32_t count, cSlot* slots) {
  for (int32_t i = 0; i < count; ++i) {
    slots[i] = DecodeOne(words, i);
    cSlot& s = slots[i];
    const bool far = s.x < 0 || s.x >= count;
    if (far && s.op == Handler::Bra) s.op = Handler::BraFar;
    if (far && s.op == Handler::Bcc) s.op = Handler::BccFar;
    if (far && s.op == Handler::Loop) s.op = Handler::LoopFar;
    if (far && s.op == Handler::Call) s.op = Handler::CallFar;
  }
  for (int32_t i = count; i < count + cCode::kGuardWords; ++i) slots[i] = cSlot{};
  // Fusion looks at the plain handlers of the following slots and of call targets.
  std::vector<Handler> plain(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) plain[static_cast<size_t>(i)] = slots[i].op;
  for (int32_t i = 0; i < count; ++i) {
    slots[i].op = Fuse(slots, plain.data(), i, count);
    // A call fused with the ENTER at its target keeps that ENTER's frame size in n.
    if (slots[i].op == Handler::Push_Call_Enter) slots[i].n = static_cast<uint8_t>(slots[slots[i + 1].x].x);
    if (slots[i].op == Handler::Call_Enter) slots[i].n = static_cast<uint8_t>(slots[slots[i].x].x);
    if (slots[i].op == Handler::LoadBP_AddI_Push_Call_Enter || slots[i].op == Handler::LoadBP_SubI_Push_Call_Enter)
      slots[i].n = static_cast<uint8_t>(slots[slots[i + 4].x].x);
  }
}

bool cProcess::RunSlice(int32_t budget) {
  if (MES != 0) {
    if (waiting) {
      waiting = false;
      return true;
    }
    if (MES == kKillMessage) return false;
    if (MES == kInterruptMessage) {
      remaining = 0;
      MES = 0;
      return true;
    }
  }
  if (waiting) return true;
  if (remaining == 0 && !code.InProgram(PC)) return false;
  if (remaining != 0) {
    if (!ContinueTimed(budget)) return false;
    if (remaining != 0) return true;  // the budget is used up; the instruction goes on next step
    if (!code.InProgram(PC)) return false;
  }
  return job.referenceDispatch ? InterpretReference(budget) : Interpret(budget);
}

// Runs the decoded timed instruction again (no fetch) while it is in progress and budget is
// left. False when the process ended.
bool cProcess::ContinueTimed(int32_t& budget) {
  while (remaining != 0 && budget > 0) {
    const int32_t remainingBefore = remaining, budgetBefore = budget;
    int result = ExecuteDecoded(budget);
    if (result == kEndProcess) return false;
    if (result != 0) {
      ReportRunError(result);
      return false;
    }
    // A timed instruction that used no time would be repeated for ever: end the slice.
    if (remaining == remainingBefore && budget == budgetBefore) budget = 0;
  }
  return true;
}

// A chunk of the running slice is used up: counts it, then gives the length of the next one,
// or 0 when the slice must end (the explicit cap is reached or the run guard stops the run).
[[gnu::noinline]] int64_t cProcess::NextChunk() {
  instructionsRun += sliceChunk_;
  sliceChunk_ = std::min(sliceCapLeft_, cJob::kGuardInterval);
  sliceCapLeft_ -= sliceChunk_;
  if (sliceChunk_ <= 0 || job.StopRequested()) sliceChunk_ = 0;
  return sliceChunk_;
}

bool cProcess::Interpret(int32_t budget) {
  static const void* const kLabels[] = {
#define ZELK_HANDLER_LABEL(name) &&L_##name,
      ZELK_HANDLERS(ZELK_HANDLER_LABEL)
#undef ZELK_HANDLER_LABEL
  };

  const int32_t* const words = code.Data();
  const cSlot* const slots = code.ThreadedSlots(kLabels);
  const uint32_t count = static_cast<uint32_t>(code.Count());
  int32_t* const reg = registers.data();
  int32_t* const data = dataMemory.get();
  const int32_t size = dataSize;
  const uint32_t usize = static_cast<uint32_t>(size);
  // ip points at the slot of the next instruction; PC is its index.
  const cSlot* ip = slots + PC;
  // fl holds a value whose FlagsOf are the flags (the last result, or A - B of CMP): the flags
  // are worked out only where a branch or the process needs them.
  ZELK_CHECK(flags == 0 || flags == kZeroFlag || flags == kNegativeFlag, "flags are never both set");
  int32_t sp = SP, fl = ValueWithFlags(flags), bp = BP;
  int32_t jumpedTo = 0;  // a jump target outside the program
  // Safeguards against a process that never yields: the host's run guard is asked every
  // kGuardInterval instructions (it may stop the run), and an explicit cap (fuzzing, tests)
  // ends the slice as if THROW had run. Every instruction counts, also each one of a fused
  // sequence; a fused handler runs only when the chunk holds all of its instructions and else
  // runs its first instruction alone. NextChunk does the rest once per chunk.
  sliceCapLeft_ = job.instructionCap;
  sliceChunk_ = std::min(sliceCapLeft_, cJob::kGuardInterval);
  sliceCapLeft_ -= sliceChunk_;
  int64_t left = sliceChunk_;
  int error = 0;
  intptr_t failAt = 0;  // the word of the instruction that failed
  bool alive = true;

  // Counts one instruction and jumps to the handler of the slot at ip.
#define NEXT()                                                         \
  do {                                                                 \
    if (--left >= 0) [[likely]] goto* ip->handler;                     \
    goto refill;                                                       \
  } while (0)
  // A fused handler of k instructions (its first already counted) runs only when the chunk
  // holds the other k - 1; else the first instruction runs on its own.
#define FUSED(k, first) \
  if (left < (k) - 1) [[unlikely]] goto first
  // The same, where the handler also counts the instruction after the sequence (its first
  // is already counted, so k in all), and then dispatches it with GO.
#define PREPAID(k, first)                       \
  if (left < (k)) [[unlikely]] goto first;      \
  left -= (k)
#define GO() goto* ip->handler
  // A jump to a decoded target (JUMP_IN) after PREPAID.
#define JUMP_PAID(target)  \
  do {                     \
    ip = slots + (target); \
    GO();                  \
  } while (0)
  // The next instruction of a fused sequence.
#define COUNT() --left
  // The instruction at word at fails with code; ip is already past what it consumed.
#define FAIL(at, code) \
  do {                 \
    failAt = (at);     \
    error = (code);    \
    goto fail;         \
  } while (0)
  // A jump lands: outside the program the process ends without a message.
#define JUMP(target)                                          \
  do {                                                        \
    const int32_t target_ = (target);                         \
    if (U(target_) >= count) {                                \
      jumpedTo = target_;                                     \
      goto ranOffJump;                                        \
    }                                                         \
    ip = slots + target_;                                     \
    NEXT();                                                   \
  } while (0)
  // A jump to a decoded branch or call target, which lies in the program.
#define JUMP_IN(target)          \
  do {                           \
    ip = slots + (target);       \
    NEXT();                      \
  } while (0)
  // The index of the slot ip points at.
#define PCI() (ip - slots)
  // The data index of LOADBP or STORBP slot s, and whether an index lies in data memory.
#define FRAME(s) (static_cast<int64_t>(bp) + (s).x)
#define IN_DATA(k) (static_cast<uint64_t>(k) < static_cast<uint64_t>(size))
  // LOADBP and STORBP of slot t, which the handler has just stepped past (ip is t + 1).
#define LOAD_LOCAL(t)                                         \
  do {                                                        \
    const int64_t k_ = FRAME(t);                              \
    if (!IN_DATA(k_)) FAIL(PCI() - 1, kErrLoadbpRange);       \
    reg[(t).a] = data[k_];                                    \
  } while (0)
#define STORE_LOCAL(t)                                        \
  do {                                                        \
    const int64_t k_ = FRAME(t);                              \
    if (!IN_DATA(k_)) FAIL(PCI() - 1, kErrStorbpRange);       \
    data[k_] = reg[(t).a];                                    \
  } while (0)
#define TAKEN(s) (((s).n >> FlagsOf(fl)) & 1)

  // The fetch needs no bounds check: PC < count on entry (RunSlice checks it), jumps are
  // checked where they land, and straight-line code can only move PC up to count + 1, whose
  // guard slots end the process.
  // budget is checked only where it can change (THROW and the out-of-line instructions).
  if (budget <= 0) goto done;
  NEXT();

refill:
  left = NextChunk() - 1;  // this instruction is the first of the new chunk
  if (left < 0) {
    if (static_cast<uint64_t>(PCI()) >= count) goto ranOff;
    goto done;  // the cap or the run guard: the slice ends as if THROW had run
  }
  goto* ip->handler;

  // ---- group 0: general ----
L_Off:  // a guard word: the process ran off the end
  goto ranOff;
L_Err:
  ++ip;
  FAIL(PCI() - 1, ip[-1].x);
L_Throw:  // the slice ends (PC past the program still ends the process)
  ++ip;
  if (static_cast<uint64_t>(PCI()) >= count) alive = false;
  goto done;
L_Inc: {
  const cSlot& s = *ip++;
  const int32_t v = S(U(reg[s.a]) + 1u);
  reg[s.a] = v;
  fl = v;
  NEXT();
}
L_Dec: {
  const cSlot& s = *ip++;
  const int32_t v = S(U(reg[s.a]) - 1u);
  reg[s.a] = v;
  fl = v;
  NEXT();
}

  // ---- group 1: calculation, Ra = Ra op B ----
  // Register operand (one word), immediate (two words), data word imm16 (one word, checked).
#define CALC_HANDLERS(Name, expr, store)                       \
  L_##Name##R : {                                              \
    const cSlot& s = *ip++;                              \
    const int32_t a = reg[s.a], b = reg[s.b];                  \
    const int32_t r = (expr);                                  \
    if (store) reg[s.a] = r;                                   \
    fl = r;                                           \
    NEXT();                                                    \
  }                                                            \
  L_##Name##I : {                                              \
    const cSlot& s = ip[0];                                \
    ip += 2;                                                   \
    const int32_t a = reg[s.a], b = s.x;                       \
    const int32_t r = (expr);                                  \
    if (store) reg[s.a] = r;                                   \
    fl = r;                                           \
    NEXT();                                                    \
  }                                                            \
  L_##Name##D : {                                              \
    const cSlot& s = *ip++;                              \
    if (U(s.x) >= usize) FAIL(PCI() - 1, kErrCalcData);           \
    const int32_t a = reg[s.a], b = data[s.x];                 \
    const int32_t r = (expr);                                  \
    if (store) reg[s.a] = r;                                   \
    fl = r;                                           \
    NEXT();                                                    \
  }
  CALC_HANDLERS(Add, S(U(a) + U(b)), true)
  CALC_HANDLERS(Sub, S(U(a) - U(b)), true)
  CALC_HANDLERS(Mul, S(U(a) * U(b)), true)
  CALC_HANDLERS(Shl, S(U(a) << (U(b) & 31)), true)
  CALC_HANDLERS(Shr, S(U(a) >> (U(b) & 31)), true)
  CALC_HANDLERS(And, a & b, true)
  CALC_HANDLERS(Or, a | b, true)
  CALC_HANDLERS(Not, ((void)a, ~b), true)
  CALC_HANDLERS(Cmp, S(U(a) - U(b)), false)  // flags of A - B, the register keeps A
  CALC_HANDLERS(Neg, ((void)a, S(0u - U(b))), true)
#undef CALC_HANDLERS

L_CalcOther: {  // the rare calculations, in every operand form
  const intptr_t at = PCI();
  const uint32_t w = static_cast<uint32_t>(words[at]);
  ++ip;
  const uint32_t ra = (w >> 16) & 15, rb = (w >> 20) & 15, imm = w & 0xffff;
  int32_t b;
  if (rb == 0) {
    b = words[at + 1];
    ++ip;
  } else if (rb == 15) {
    if (imm >= usize) FAIL(at, kErrCalcData);
    b = data[imm];
  } else {
    b = reg[rb];
  }
  const int32_t a = reg[ra];
  int32_t r = 0;
  switch (static_cast<Op>(w >> 24)) {
    case Op::DIV:
      if (b == 0) FAIL(at, kErrDivideByZero);
      // -2147483648 / -1 wraps around to -2147483648 like every other overflow.
      r = b == -1 ? S(0u - U(a)) : a / b;
      break;
    case Op::SQRT:
      if (b < 0) FAIL(at, kErrSqrtNegative);
      r = RoundEven(std::sqrt(static_cast<double>(b)));
      break;
    case Op::SIN: r = RoundEvenScaledSin(b * std::numbers::pi / 1440, 10000.0); break;
    case Op::COS: r = RoundEvenScaledCos(b * std::numbers::pi / 1440, 10000.0); break;
    case Op::ATAN: r = Atan(a, b); break;
    case Op::RANDOM: {  // only the zero flag
      uint32_t& seed = job.RandomSeed();
      if (b < 0) {
        seed = static_cast<uint32_t>(-static_cast<int64_t>(b));
        r = a;
      } else {
        seed = seed * 134775813u + 1u;
        r = static_cast<int32_t>((static_cast<uint64_t>(seed) * U(b)) >> 32);
      }
      reg[ra] = r;
      fl = r == 0 ? 0 : 1;  // only the zero flag
      NEXT();
    }
    default: ZELK_CHECK(false, "a calculation that the decoder does not send here");
  }
  reg[ra] = r;
  fl = r;
  NEXT();
}

  // ---- group 2: branches ----
  // The plain branches and CALL come twice: for a target in the program, known when decoding,
  // and for one outside it (the Far handlers), which ends the process when the jump is taken.
#define BRANCH_HANDLERS(Suffix, jump) \
  L_Bra##Suffix:                      \
  jump(ip[0].x);                      \
  L_Bcc##Suffix : {                   \
    const cSlot& s = ip[0];           \
    if (TAKEN(s)) jump(s.x);          \
    ++ip;                             \
    NEXT();                           \
  }                                   \
  L_Loop##Suffix : {                  \
    const cSlot& s = *ip++;           \
    const int32_t rl = S(U(reg[RL]) - 1u); \
    reg[RL] = rl;                     \
    if (rl != 0) jump(s.x);           \
    NEXT();                           \
  }                                   \
  L_Call##Suffix : {                  \
    const cSlot& s = *ip++;           \
    if (sp < 1) FAIL(PCI() - 1, kErrCallOverflow); \
    data[--sp] = static_cast<int32_t>(PCI());      \
    jump(s.x);                        \
  }
  BRANCH_HANDLERS(, JUMP_IN)
  BRANCH_HANDLERS(Far, JUMP)
#undef BRANCH_HANDLERS

  // ---- group 3: call, return and stack. 0 <= sp <= size always holds. ----
L_Return:
  ++ip;
  if (sp >= size) FAIL(PCI() - 1, kErrReturnUnderflow);
  JUMP(data[sp++]);
L_Push: {
  const cSlot& s = *ip++;
  if (sp < 1) FAIL(PCI() - 1, kErrPushOverflow);
  data[--sp] = reg[s.a];
  NEXT();
}
L_Pop: {
  const cSlot& s = *ip++;
  if (sp >= size) FAIL(PCI() - 1, kErrPopUnderflow);
  reg[s.a] = data[sp++];
  NEXT();
}
L_ClearA:
  ++ip;
  for (int k = 8; k >= 3; --k) reg[k] = 0;
  NEXT();
L_PushA:
  ++ip;
  if (sp - 6 < 0) FAIL(PCI() - 1, kErrPushaOverflow);
  for (int k = 3; k <= 8; ++k) data[--sp] = reg[k];
  NEXT();
L_PopA:
  ++ip;
  if (sp + 6 > size) FAIL(PCI() - 1, kErrPopaUnderflow);
  for (int k = 8; k >= 3; --k) reg[k] = data[sp++];
  NEXT();
L_ClearG:
  ++ip;
  for (int k = 14; k >= 9; --k) reg[k] = 0;
  NEXT();
L_PushG:
  ++ip;
  if (sp - 6 < 0) FAIL(PCI() - 1, kErrPushgOverflow);
  for (int k = 9; k <= 14; ++k) data[--sp] = reg[k];
  NEXT();
L_PopG:
  ++ip;
  if (sp + 6 > size) FAIL(PCI() - 1, kErrPopgUnderflow);
  for (int k = 14; k >= 9; --k) reg[k] = data[sp++];
  NEXT();
L_Enter: {
  const int32_t n = (ip++)->x;
  if (n < 0 || n >= sp) FAIL(PCI() - 1, kErrEnterOverflow);
  data[--sp] = bp;
  bp = sp;
  sp -= n;
  NEXT();
}
L_Leave:
  ++ip;
  if (sp >= size) FAIL(PCI() - 1, kErrLeaveUnderflow);
  // BP comes from data memory and may hold anything; the frame it names must lie inside
  // data memory. This also keeps SP within 0 .. size for every other stack instruction.
  if (bp < 0 || bp >= size) FAIL(PCI() - 1, kErrLeaveFrame);
  sp = bp;
  bp = data[sp++];
  NEXT();
L_Calltb: {
  const cSlot& s = *ip++;
  // A table entry outside common memory, or no room for the return address, is an error
  // rather than a call to a made-up address.
  const int64_t index = static_cast<int64_t>(reg[s.a]) + reg[s.b];
  if (index < 0 || index >= cJob::kCommonSize) FAIL(PCI() - 1, kErrCalltbCommon);
  if (sp < 1) FAIL(PCI() - 1, kErrCalltbOverflow);
  data[--sp] = static_cast<int32_t>(PCI());
  JUMP(job.common[static_cast<size_t>(index)]);
}

  // ---- group 4: load ----
L_LoadR: {
  const cSlot& s = *ip++;
  reg[s.a] = reg[s.b];
  NEXT();
}
L_LoadI: {
  const cSlot& s = ip[0];
  ip += 2;
  reg[s.a] = s.x;
  NEXT();
}
L_LoadD: {
  const cSlot& s = *ip++;
  if (U(s.x) >= usize) FAIL(PCI() - 1, kErrLoadRange);
  reg[s.a] = data[s.x];
  NEXT();
}
L_LoadDNoReg:
  ++ip;
  FAIL(PCI() - 1, U(ip[-1].x) >= usize ? kErrLoadRange : kErrLoadRegister1);
L_LoadM: {
  const cSlot& s = ip[0];
  ip += 2;
  if (U(s.x) >= usize) {
    --ip;  // the value word is not consumed
    FAIL(PCI() - 1, kErrLoadRange);
  }
  data[s.x] = words[PCI() - 1];
  NEXT();
}
L_XLoad: {
  const cSlot& s = *ip++;
  const int32_t k = reg[s.b];
  if (U(k) >= usize) FAIL(PCI() - 1, kErrXloadRange);
  reg[s.a] = data[k];
  NEXT();
}
L_CLoad: {  // an index outside common memory reads 0, as writes there are ignored
  const cSlot& s = *ip++;
  reg[s.a] = job.ReadCommon(s.b != 0 ? reg[s.b] : s.x);
  if (s.b == 15) FAIL(PCI() - 1, kErrXloadRegister2);
  NEXT();
}
L_LoadBP: {
  const cSlot& s = *ip++;
  LOAD_LOCAL(s);
  NEXT();
}

  // ---- group 5: store ----
L_StoreD: {
  const cSlot& s = *ip++;
  if (U(s.x) >= usize) FAIL(PCI() - 1, kErrStoreRange);
  data[s.x] = reg[s.a];
  NEXT();
}
L_StoreBad:
  ++ip;
  FAIL(PCI() - 1, U(ip[-1].x) >= usize ? kErrStoreRange : kErrStoreRegisters);
L_XStore: {
  const cSlot& s = *ip++;
  const int32_t k = reg[s.b];
  if (U(k) >= usize) FAIL(PCI() - 1, kErrXstoreRange);
  data[k] = reg[s.a];
  NEXT();
}
L_CStore: {
  const cSlot& s = *ip++;
  job.WriteCommon(s.b != 0 ? reg[s.b] : s.x, reg[s.a]);
  if (s.b == 15) FAIL(PCI() - 1, kErrXstoreRegister2);
  NEXT();
}
L_StorBP: {
  const cSlot& s = *ip++;
  STORE_LOCAL(s);
  NEXT();
}

  // ---- fused sequences: the instructions one after another, without a dispatch between ----
  // LOADBP Ra n; then LOAD Rx Ry or a calculation on registers.
#define LOADBP_THEN(Name, body)                                  \
  L_LoadBP_##Name : {                                            \
    FUSED(2, L_LoadBP);                                          \
    const cSlot& s = *ip++;                                      \
    LOAD_LOCAL(s);                                               \
    COUNT();                                                     \
    const cSlot& t = *ip++;                                      \
    body;                                                        \
    NEXT();                                                      \
  }
  LOADBP_THEN(LoadR, reg[t.a] = reg[t.b])
  LOADBP_THEN(AddR, { const int32_t r = S(U(reg[t.a]) + U(reg[t.b])); reg[t.a] = r; fl = r; })
  LOADBP_THEN(SubR, { const int32_t r = S(U(reg[t.a]) - U(reg[t.b])); reg[t.a] = r; fl = r; })
  LOADBP_THEN(CmpR, fl = S(U(reg[t.a]) - U(reg[t.b])))
#undef LOADBP_THEN

  // LOAD Ra imm; then LOAD Rx Ry or a calculation on registers.
#define LOADI_THEN(Name, body)                                   \
  L_LoadI_##Name : {                                             \
    FUSED(2, L_LoadI);                                           \
    const cSlot& s = ip[0];                                      \
    ip += 2;                                                     \
    reg[s.a] = s.x;                                              \
    COUNT();                                                     \
    const cSlot& t = *ip++;                                      \
    body;                                                        \
    NEXT();                                                      \
  }
  LOADI_THEN(LoadR, reg[t.a] = reg[t.b])
  LOADI_THEN(AddR, { const int32_t r = S(U(reg[t.a]) + U(reg[t.b])); reg[t.a] = r; fl = r; })
  LOADI_THEN(SubR, { const int32_t r = S(U(reg[t.a]) - U(reg[t.b])); reg[t.a] = r; fl = r; })
#undef LOADI_THEN

L_LoadI_CmpR_Bcc: {  // LOAD Ra imm; CMP Rx Ry; Bcc
  FUSED(3, L_LoadI);
  const cSlot& s = ip[0];
  reg[s.a] = s.x;
  const cSlot& t = ip[2];
  fl = S(U(reg[t.a]) - U(reg[t.b]));
  const cSlot& u = ip[3];
  left -= 2;
  if (TAKEN(u)) JUMP_IN(u.x);
  ip += 4;
  NEXT();
}
L_LoadI_CmpI_Bcc: {  // LOAD Ra imm; CMP Rx imm; Bcc
  FUSED(3, L_LoadI);
  const cSlot& s = ip[0];
  reg[s.a] = s.x;
  const cSlot& t = ip[2];
  fl = S(U(reg[t.a]) - U(t.x));
  const cSlot& u = ip[4];
  left -= 2;
  if (TAKEN(u)) JUMP_IN(u.x);
  ip += 5;
  NEXT();
}
L_LoadI_CmpI_Bcc_Bra: {  // LOAD Ra imm; CMP Rx imm; Bcc; BRA
  FUSED(4, L_LoadI);
  const cSlot& s = ip[0];
  reg[s.a] = s.x;
  const cSlot& t = ip[2];
  fl = S(U(reg[t.a]) - U(t.x));
  const cSlot& u = ip[4];
  left -= 2;
  if (TAKEN(u)) JUMP_IN(u.x);
  COUNT();
  JUMP_IN(ip[5].x);
}
L_LoadBP_LoadR_LoadI_CmpR_Bcc: {  // LOADBP Ra n; LOAD Rx Ry; LOAD Ra imm; CMP Rx Ry; Bcc
  FUSED(5, L_LoadBP);
  const cSlot& s = ip[0];
  const int64_t k = FRAME(s);
  if (!IN_DATA(k)) {
    ++ip;
    FAIL(PCI() - 1, kErrLoadbpRange);
  }
  reg[s.a] = data[k];
  const cSlot& t = ip[1];
  reg[t.a] = reg[t.b];
  const cSlot& u = ip[2];
  reg[u.a] = u.x;
  const cSlot& v = ip[4];
  fl = S(U(reg[v.a]) - U(reg[v.b]));
  const cSlot& c = ip[5];
  left -= 4;
  if (TAKEN(c)) JUMP_IN(c.x);
  ip += 6;
  NEXT();
}
L_LoadR_Push: {  // LOAD Ra Rb; PUSH Rx
  FUSED(2, L_LoadR);
  const cSlot& s = *ip++;
  reg[s.a] = reg[s.b];
  COUNT();
  const cSlot& t = *ip++;
  if (sp < 1) FAIL(PCI() - 1, kErrPushOverflow);
  data[--sp] = reg[t.a];
  NEXT();
}
L_Pop_AddI: {  // POP Ra; ADD Rx imm
  FUSED(2, L_Pop);
  const cSlot& s = *ip++;
  if (sp >= size) FAIL(PCI() - 1, kErrPopUnderflow);
  reg[s.a] = data[sp++];
  COUNT();
  const cSlot& t = ip[0];
  ip += 2;
  const int32_t r = S(U(reg[t.a]) + U(t.x));
  reg[t.a] = r;
  fl = r;
  NEXT();
}
L_XStore_Bra: {  // XSTORE Ra Rb; BRA
  FUSED(2, L_XStore);
  const cSlot& s = *ip++;
  const int32_t k = reg[s.b];
  if (U(k) >= usize) FAIL(PCI() - 1, kErrXstoreRange);
  data[k] = reg[s.a];
  COUNT();
  JUMP_IN(ip[0].x);
}
L_AddR_LoadR: {  // ADD Ra Rb; LOAD Rx Ry
  FUSED(2, L_AddR);
  const cSlot& s = *ip++;
  const int32_t r = S(U(reg[s.a]) + U(reg[s.b]));
  reg[s.a] = r;
  fl = r;
  COUNT();
  const cSlot& t = *ip++;
  reg[t.a] = reg[t.b];
  NEXT();
}
L_LoadBP_LoadR_Bra: {  // LOADBP Ra n; LOAD Rx Ry; BRA
  FUSED(3, L_LoadBP);
  const cSlot& s = *ip++;
  LOAD_LOCAL(s);
  const cSlot& t = ip[0];
  reg[t.a] = reg[t.b];
  left -= 2;
  JUMP_IN(ip[1].x);
}
L_LoadBP_LoadR_Push: {  // LOADBP Ra n; LOAD Rx Ry; PUSH Rz
  FUSED(3, L_LoadBP);
  const cSlot& s = *ip++;
  LOAD_LOCAL(s);
  const cSlot& t = *ip++;
  reg[t.a] = reg[t.b];
  left -= 2;
  const cSlot& u = *ip++;
  if (sp < 1) FAIL(PCI() - 1, kErrPushOverflow);
  data[--sp] = reg[u.a];
  NEXT();
}
L_LoadR_Pop3: {  // LOAD Ra Rb; three POPs
  FUSED(4, L_LoadR);
  const cSlot& s = ip[0];
  reg[s.a] = reg[s.b];
  if (sp + 3 > size) goto L_LoadR;  // one of the pops underflows: one at a time
  reg[ip[1].a] = data[sp];
  reg[ip[2].a] = data[sp + 1];
  reg[ip[3].a] = data[sp + 2];
  sp += 3;
  ip += 4;
  left -= 3;
  NEXT();
}
L_LoadR_Push_Call: {  // LOAD Ra Rb; PUSH Rx; CALL
  FUSED(3, L_LoadR);
  const cSlot& s = ip[0];
  reg[s.a] = reg[s.b];
  if (sp < 2) goto L_LoadR;  // the push or the call overflows: one at a time
  data[sp - 1] = reg[ip[1].a];
  sp -= 2;
  data[sp] = static_cast<int32_t>(PCI() + 3);
  left -= 2;
  JUMP_IN(ip[2].x);
}
L_Pop_LoadR: {  // POP Ra; LOAD Rx Ry
  FUSED(2, L_Pop);
  const cSlot& s = *ip++;
  if (sp >= size) FAIL(PCI() - 1, kErrPopUnderflow);
  reg[s.a] = data[sp++];
  COUNT();
  const cSlot& t = *ip++;
  reg[t.a] = reg[t.b];
  NEXT();
}
L_Leave_LoadR_Return: {  // LEAVE; LOAD Ra Rb; RETURN
  FUSED(3, L_Leave);
  // Either LEAVE fails or the RETURN after it would: one at a time, for the exact report.
  if (sp >= size || bp < 0 || bp >= size - 1) goto L_Leave;
  sp = bp;
  bp = data[sp];
  const cSlot& t = ip[1];
  reg[t.a] = reg[t.b];
  left -= 2;
  const int32_t back = data[sp + 1];
  sp += 2;
  JUMP(back);
}
L_XLoad_AddR: {  // XLOAD Ra Rb; ADD Rx Ry
  FUSED(2, L_XLoad);
  const cSlot& s = *ip++;
  const int32_t k = reg[s.b];
  if (U(k) >= usize) FAIL(PCI() - 1, kErrXloadRange);
  reg[s.a] = data[k];
  COUNT();
  const cSlot& t = *ip++;
  const int32_t r = S(U(reg[t.a]) + U(reg[t.b]));
  reg[t.a] = r;
  fl = r;
  NEXT();
}
L_Inc_CmpR_Bcc: {  // INC Ra; CMP Rx Ry; Bcc: a counting loop
  FUSED(3, L_Inc);
  const cSlot& s = ip[0];
  reg[s.a] = S(U(reg[s.a]) + 1u);
  const cSlot& t = ip[1];
  fl = S(U(reg[t.a]) - U(reg[t.b]));
  const cSlot& u = ip[2];
  left -= 2;
  if (TAKEN(u)) JUMP_IN(u.x);
  ip += 3;
  NEXT();
}
L_Pop_AddR: {  // POP Ra; ADD Rx Ry
  FUSED(2, L_Pop);
  const cSlot& s = *ip++;
  if (sp >= size) FAIL(PCI() - 1, kErrPopUnderflow);
  reg[s.a] = data[sp++];
  COUNT();
  const cSlot& t = *ip++;
  const int32_t r = S(U(reg[t.a]) + U(reg[t.b]));
  reg[t.a] = r;
  fl = r;
  NEXT();
}
L_LoadR_Return: {  // LOAD Ra Rb; RETURN
  FUSED(2, L_LoadR);
  const cSlot& s = ip[0];
  reg[s.a] = reg[s.b];
  COUNT();
  ip += 2;
  if (sp >= size) FAIL(PCI() - 1, kErrReturnUnderflow);
  JUMP(data[sp++]);
}
// The update of a local the optimizing code generator emits: x = x + y or x = x + imm.
L_AddR_StorBP: {  // ADD Ra Rb; STORBP Rx n
  FUSED(2, L_AddR);
  const cSlot& s = *ip++;
  const int32_t r = S(U(reg[s.a]) + U(reg[s.b]));
  reg[s.a] = r;
  fl = r;
  COUNT();
  const cSlot& t = *ip++;
  STORE_LOCAL(t);
  NEXT();
}
L_AddI_StorBP: {  // ADD Ra imm; STORBP Rx n
  FUSED(2, L_AddI);
  const cSlot& s = ip[0];
  ip += 2;
  const int32_t r = S(U(reg[s.a]) + U(s.x));
  reg[s.a] = r;
  fl = r;
  COUNT();
  const cSlot& t = *ip++;
  STORE_LOCAL(t);
  NEXT();
}
L_LoadBP_LoadBP: {  // LOADBP Ra n; LOADBP Rb m: two locals into registers
  FUSED(2, L_LoadBP);
  const cSlot& s = *ip++;
  LOAD_LOCAL(s);
  COUNT();
  const cSlot& t = *ip++;
  LOAD_LOCAL(t);
  NEXT();
}
  // ---- the loops and calls of the optimizing code generator ----
  // These count the instruction after them up front (PREPAID) and dispatch it without counting.
  // BP does not change inside these sequences, so every frame index is checked up front: when
  // one is outside data memory the first instruction runs alone and the others follow one at a
  // time, which reports the failing one exactly. Only the indexes of XLOAD and XSTORE depend on
  // registers the sequence writes; they are checked where they are used.
L_LoadBP_AddI: {  // LOADBP Ra n; ADD Rx imm: a local plus a constant
  const cSlot* const p = ip;
  const int64_t k = FRAME(p[0]);
  if (!IN_DATA(k)) goto L_LoadBP;
  PREPAID(2, L_LoadBP);
  reg[p[0].a] = data[k];
  const int32_t r = S(U(reg[p[1].a]) + U(p[1].x));
  reg[p[1].a] = r;
  fl = r;
  ip = p + 3;
  GO();
}
L_LoadBP_SubI: {  // LOADBP Ra n; SUB Rx imm
  const cSlot* const p = ip;
  const int64_t k = FRAME(p[0]);
  if (!IN_DATA(k)) goto L_LoadBP;
  PREPAID(2, L_LoadBP);
  reg[p[0].a] = data[k];
  const int32_t r = S(U(reg[p[1].a]) - U(p[1].x));
  reg[p[1].a] = r;
  fl = r;
  ip = p + 3;
  GO();
}
L_LoadBP_CmpI_Bcc: {  // LOADBP Ra n; CMP Rx imm; Bcc: a condition on a local
  const cSlot* const p = ip;
  const int64_t k = FRAME(p[0]);
  if (!IN_DATA(k)) goto L_LoadBP;
  PREPAID(3, L_LoadBP);
  reg[p[0].a] = data[k];
  fl = S(U(reg[p[1].a]) - U(p[1].x));
  if (TAKEN(p[3])) JUMP_PAID(p[3].x);
  ip = p + 4;
  GO();
}
L_LoadBP_AddI_StorBP: {  // LOADBP Ra n; ADD Rx imm; STORBP Ry m: a local plus a constant
  const cSlot* const p = ip;
  const int64_t k = FRAME(p[0]), m = FRAME(p[3]);
  if (!IN_DATA(k) || !IN_DATA(m)) goto L_LoadBP;
  PREPAID(3, L_LoadBP);
  reg[p[0].a] = data[k];
  const int32_t r = S(U(reg[p[1].a]) + U(p[1].x));
  reg[p[1].a] = r;
  fl = r;
  data[m] = reg[p[3].a];
  ip = p + 4;
  GO();
}
L_LoadBP_AddI_StorBP_CmpI_Bcc: {  // the same, then CMP Rz imm; Bcc: a for loop's step and test
  const cSlot* const p = ip;
  const int64_t k = FRAME(p[0]), m = FRAME(p[3]);
  if (!IN_DATA(k) || !IN_DATA(m)) goto L_LoadBP;
  PREPAID(5, L_LoadBP);
  reg[p[0].a] = data[k];
  const int32_t r = S(U(reg[p[1].a]) + U(p[1].x));
  reg[p[1].a] = r;
  data[m] = reg[p[3].a];
  fl = S(U(reg[p[4].a]) - U(p[4].x));
  if (TAKEN(p[6])) JUMP_PAID(p[6].x);
  ip = p + 7;
  GO();
}
L_LoadBP_LoadBP_AddR_StorBP: {  // LOADBP Ra n; LOADBP Rb m; ADD Rx Ry; STORBP Rz o
  const cSlot* const p = ip;
  const int64_t k = FRAME(p[0]), m = FRAME(p[1]), o = FRAME(p[3]);
  if (!IN_DATA(k) || !IN_DATA(m) || !IN_DATA(o)) goto L_LoadBP;
  PREPAID(4, L_LoadBP);
  reg[p[0].a] = data[k];
  reg[p[1].a] = data[m];
  const int32_t r = S(U(reg[p[2].a]) + U(reg[p[2].b]));
  reg[p[2].a] = r;
  fl = r;
  data[o] = reg[p[3].a];
  ip = p + 4;
  GO();
}
L_LoadBP_LoadBP_AddR_StorBP_CmpI_Bcc: {  // the same, then CMP Rw imm; Bcc: a step by a variable
  const cSlot* const p = ip;
  const int64_t k = FRAME(p[0]), m = FRAME(p[1]), o = FRAME(p[3]);
  if (!IN_DATA(k) || !IN_DATA(m) || !IN_DATA(o)) goto L_LoadBP;
  PREPAID(6, L_LoadBP);
  reg[p[0].a] = data[k];
  reg[p[1].a] = data[m];
  reg[p[2].a] = S(U(reg[p[2].a]) + U(reg[p[2].b]));
  data[o] = reg[p[3].a];
  fl = S(U(reg[p[4].a]) - U(p[4].x));
  if (TAKEN(p[6])) JUMP_PAID(p[6].x);
  ip = p + 7;
  GO();
}
L_LoadBP_LoadI_XStore: {  // LOADBP Ra n; LOAD Rb imm; XSTORE Rx Ry: a constant into an array
  const cSlot* const p = ip;
  const int64_t k = FRAME(p[0]);
  if (!IN_DATA(k)) goto L_LoadBP;
  PREPAID(3, L_LoadBP);
  reg[p[0].a] = data[k];
  reg[p[1].a] = p[1].x;
  const int32_t index = reg[p[3].b];
  if (U(index) >= usize) {
    left += 1;  // the instruction after it does not run
    ip = p + 4;
    FAIL(PCI() - 1, kErrXstoreRange);
  }
  data[index] = reg[p[3].a];
  ip = p + 4;
  GO();
}
L_LoadBP_XLoad_CmpI_Bcc: {  // LOADBP Ra n; XLOAD Rx Ry; CMP Rz imm; Bcc: a test of an array element
  const cSlot* const p = ip;
  const int64_t k = FRAME(p[0]);
  if (!IN_DATA(k)) goto L_LoadBP;
  PREPAID(4, L_LoadBP);
  reg[p[0].a] = data[k];
  const int32_t index = reg[p[1].b];
  if (U(index) >= usize) {
    left += 3;  // CMP, Bcc and the instruction after them do not run
    ip = p + 2;
    FAIL(PCI() - 1, kErrXloadRange);
  }
  reg[p[1].a] = data[index];
  fl = S(U(reg[p[2].a]) - U(p[2].x));
  if (TAKEN(p[4])) JUMP_PAID(p[4].x);
  ip = p + 5;
  GO();
}
L_Push_Call: {  // PUSH Ra; CALL: a call with its last argument
  const cSlot* const p = ip;
  if (sp < 2) goto L_Push;  // the push or the call overflows: one at a time
  PREPAID(2, L_Push);
  data[sp - 1] = reg[p[0].a];
  sp -= 2;
  data[sp] = static_cast<int32_t>(PCI() + 2);
  JUMP_PAID(p[1].x);
}
// A CALL whose target is an ENTER (known to lie in the program) runs that ENTER as well.
L_Push_Call_Enter: {  // PUSH Ra; CALL f; ENTER n at f
  const cSlot* const p = ip;
  const int32_t target = p[1].x;
  const int32_t n = p[0].n;  // the frame size, never negative
  if (sp - 2 <= n) goto L_Push;  // one of the three fails: one at a time
  PREPAID(3, L_Push);
  data[sp - 1] = reg[p[0].a];
  data[sp - 2] = static_cast<int32_t>(PCI() + 2);
  data[sp - 3] = bp;
  bp = sp - 3;
  sp = bp - n;
  ip = slots + target + 1;
  GO();
}
// A call whose argument is a local plus or minus a constant.
#define LOADBP_CALC_CALL(Name, op)                                              \
  L_LoadBP_##Name##_Push_Call_Enter : { /* LOADBP Ra n; op Rx imm; PUSH Ry; CALL f; ENTER m */ \
    const cSlot* const p = ip;                                                  \
    const int64_t k = FRAME(p[0]);                                              \
    const int32_t m = p[0].n; /* the frame size, never negative */              \
    if (!IN_DATA(k) || sp - 2 <= m) goto L_LoadBP;                              \
    PREPAID(5, L_LoadBP);                                                       \
    reg[p[0].a] = data[k];                                                      \
    const int32_t r = S(U(reg[p[1].a]) op U(p[1].x));                           \
    reg[p[1].a] = r;                                                            \
    fl = r;                                                                     \
    data[sp - 1] = reg[p[3].a];                                                 \
    data[sp - 2] = static_cast<int32_t>(PCI() + 5);                             \
    data[sp - 3] = bp;                                                          \
    bp = sp - 3;                                                                \
    sp = bp - m;                                                                \
    ip = slots + p[4].x + 1;                                                    \
    GO();                                                                       \
  }
  LOADBP_CALC_CALL(AddI, +)
  LOADBP_CALC_CALL(SubI, -)
#undef LOADBP_CALC_CALL
L_Call_Enter: {  // CALL f; ENTER n at f
  const int32_t target = ip->x;
  const int32_t n = ip->n;  // the frame size, never negative
  if (sp - 1 <= n) goto L_Call;  // one of the two fails: one at a time
  PREPAID(2, L_Call);
  data[sp - 1] = static_cast<int32_t>(PCI() + 1);
  data[sp - 2] = bp;
  bp = sp - 2;
  sp = bp - n;
  ip = slots + target + 1;
  GO();
}
L_Pop_Push: {  // POP Ra; PUSH Rb: a call's argument dropped and its result kept
  const cSlot* const p = ip;
  if (sp >= size) goto L_Pop;  // the pop underflows; the push cannot fail after a pop
  PREPAID(2, L_Pop);
  reg[p[0].a] = data[sp];
  data[sp] = reg[p[1].a];
  ip = p + 2;
  GO();
}
L_LoadI_Bra: {  // LOAD Ra imm; BRA
  FUSED(2, L_LoadI);
  const cSlot& s = ip[0];
  reg[s.a] = s.x;
  COUNT();
  JUMP_IN(ip[2].x);
}
L_LoadR_StorBP: {  // LOAD Ra Rb; STORBP Rx n
  FUSED(2, L_LoadR);
  const cSlot& s = *ip++;
  reg[s.a] = reg[s.b];
  COUNT();
  const cSlot& t = *ip++;
  STORE_LOCAL(t);
  NEXT();
}
L_LoadR_StorBP_Bra: {  // LOAD Ra Rb; STORBP Rx n; BRA
  FUSED(3, L_LoadR);
  const cSlot& s = *ip++;
  reg[s.a] = reg[s.b];
  COUNT();
  const cSlot& t = *ip++;
  STORE_LOCAL(t);
  COUNT();
  JUMP_IN(ip[0].x);
}
L_CmpR_Bcc: {  // CMP Ra Rb; Bcc
  FUSED(2, L_CmpR);
  const cSlot& s = ip[0];
  fl = S(U(reg[s.a]) - U(reg[s.b]));
  COUNT();
  const cSlot& t = ip[1];
  if (TAKEN(t)) JUMP_IN(t.x);
  ip += 2;
  NEXT();
}
L_CmpI_Bcc: {  // CMP Ra imm; Bcc
  FUSED(2, L_CmpI);
  const cSlot& s = ip[0];
  fl = S(U(reg[s.a]) - U(s.x));
  COUNT();
  const cSlot& t = ip[2];
  if (TAKEN(t)) JUMP_IN(t.x);
  ip += 3;
  NEXT();
}
L_Push3: {  // three PUSHes
  FUSED(3, L_Push);
  if (sp < 3) goto L_Push;  // one of them overflows: one at a time, for the exact report
  data[sp - 1] = reg[ip[0].a];
  data[sp - 2] = reg[ip[1].a];
  data[sp - 3] = reg[ip[2].a];
  sp -= 3;
  ip += 3;
  left -= 2;
  NEXT();
}
L_Pop3: {  // three POPs
  FUSED(3, L_Pop);
  if (sp + 3 > size) goto L_Pop;  // one of them underflows: one at a time
  reg[ip[0].a] = data[sp];
  reg[ip[1].a] = data[sp + 1];
  reg[ip[2].a] = data[sp + 2];
  sp += 3;
  ip += 3;
  left -= 2;
  NEXT();
}
L_XLoad_LoadR: {  // XLOAD Ra Rb; LOAD Rx Ry
  FUSED(2, L_XLoad);
  const cSlot& s = *ip++;
  const int32_t k = reg[s.b];
  if (U(k) >= usize) FAIL(PCI() - 1, kErrXloadRange);
  reg[s.a] = data[k];
  COUNT();
  const cSlot& t = *ip++;
  reg[t.a] = reg[t.b];
  NEXT();
}

  // ---- everything else: NOOP, codes that are not instructions, groups 6 to 15 ----
L_Out: {
  const intptr_t at = PCI();
  const uint32_t w = static_cast<uint32_t>(words[at]);
  PC = static_cast<int32_t>(at + 1), SP = sp, flags = FlagsOf(fl), BP = bp;
  SetDecoded(w);
  int32_t slice = budget;  // kept apart so that budget itself never has its address taken
  const int result = ExecuteDecoded(slice);
  const bool continued = result == 0 && remaining != 0 ? ContinueTimed(slice) : true;
  budget = slice;
  sp = SP, fl = ValueWithFlags(flags), bp = BP;
  // PC may now lie anywhere: ip follows it only while the slice goes on.
  if (result > 0) {
    failAt = at;  // the fields are decoded again, as the instruction may have changed them
    error = result;
    goto failHere;
  }
  if (result == kEndProcess || !continued) {
    alive = false;
    goto finish;
  }
  if (remaining != 0) goto finish;  // budget used up; PC is not checked mid-instruction
  if (static_cast<uint32_t>(PC) >= count) {
    alive = false;
    goto finish;
  }
  if (budget <= 0) goto finish;
  ip = slots + PC;
  NEXT();
}

#undef NEXT
#undef FUSED
#undef COUNT
#undef FAIL
#undef JUMP
#undef JUMP_IN
#undef JUMP_PAID
#undef PREPAID
#undef GO
#undef TAKEN
#undef FRAME
#undef IN_DATA

ranOffJump:
  PC = jumpedTo;
  alive = false;  // the process ends without a message
  goto finish;

ranOff:
  alive = false;  // the process ends without a message
  goto done;

fail:
  PC = static_cast<int32_t>(PCI());
failHere:  // PC is set
  SP = sp, flags = FlagsOf(fl), BP = bp;
  SetDecoded(static_cast<uint32_t>(words[failAt]));
  ReportRunError(error);
  alive = false;
  goto finish;

done:
  PC = static_cast<int32_t>(PCI());
finish:  // PC is set
  SP = sp, flags = FlagsOf(fl), BP = bp;
  instructionsRun += sliceChunk_ - std::max<int64_t>(left, 0);
  return alive;
#undef PCI
}

}  // namespace zelk

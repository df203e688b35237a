// The slice runner and the decoded interpreter. The code image is decoded once per load into
// slots (decoded_code.h, decode.cpp); the loop jumps from handler to handler through the label
// address each slot holds, with the slot pointer, SP, BP and the value the flags come from held
// in locals. Groups 0 to 5 (except NOOP) run here; every other instruction is handed to
// ExecuteDecoded with PC, SP, flags and BP written back to the process first. It behaves
// exactly like the reference loop (interpreter_reference.cpp), which the differential test
// checks.
//
// What an instruction of groups 0 to 5 does is written once, as Execute<Handler>: its plain
// handler and every fused handler whose sequence holds it run that same code.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>

#include "common/instructions.h"
#include "common/machine_arithmetic.h"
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

#define ZELK_INLINE [[gnu::always_inline]] inline

using machine::FlagsOf;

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

// The machine state the loop keeps in locals while a slice runs.
struct Core {
  const cSlot* const slots;
  int32_t* const reg;
  int32_t* const data;
  const int32_t size;  // of data memory; 0 <= sp <= size always holds
  int32_t sp, bp;
  int32_t fl;  // a value whose FlagsOf are the flags (the last result, or A - B of CMP)
};

// How a plain handler's instruction reaches the registers named by its fields.
struct Registers {
  int32_t* const reg;
  int32_t A(const cSlot& s) const { return reg[s.a]; }
  int32_t B(const cSlot& s) const { return reg[s.b]; }
  void SetA(const cSlot& s, int32_t value) const { reg[s.a] = value; }
};

// How instruction K of row Row reaches them: a result the row takes (Element) comes from
// where the instruction that wrote it left it rather than from the register just written;
// every result is written to its register as well.
template <int Row, int K>
struct SequenceRegisters {
  int32_t* const reg;
  std::array<int32_t, kMaxFusedLength>& results;
  static constexpr int kFromA = kFusedRows[Row].takesA[K], kFromB = kFusedRows[Row].takesB[K];
  int32_t A(const cSlot& s) const {
    if constexpr (kFromA >= 0) return results[kFromA];
    return reg[s.a];
  }
  int32_t B(const cSlot& s) const {
    if constexpr (kFromB >= 0) return results[kFromB];
    return reg[s.b];
  }
  void SetA(const cSlot& s, int32_t value) const {
    reg[s.a] = value;
    results[K] = value;
  }
};

// What an instruction did: went on in straight-line order, jumped (value = the target), or
// failed (value = the error code) without changing anything.
enum class Went : uint8_t { kOn, kJumped, kFailed };
struct Outcome {
  Went went;
  int32_t value;
};
constexpr Outcome On() { return {Went::kOn, 0}; }
constexpr Outcome Jumped(int32_t target) { return {Went::kJumped, target}; }
constexpr Outcome Failed(int code) { return {Went::kFailed, code}; }

// Whether a branch with condition mask n (decode.cpp) is taken under the flags of fl.
constexpr bool Taken(uint8_t n, int32_t fl) { return (n >> FlagsOf(fl)) & 1; }

// Whether a fused handler checks the data words of the LOADBPs and STORBPs of its row before
// the first instruction runs: where BP stays as it is and there are two or more (one is
// checked as well where it runs).
constexpr bool FramesChecked(const FusedRow& row) { return row.frameKnown && row.frameAccesses >= 2; }

// What a fused handler has checked for all its instructions before the first one runs.
enum Checked : unsigned {
  kStackChecked = 1,  // no push or pop fails
  kFrameChecked = 2,  // every LOADBP and STORBP names a word of data memory
};

// The effect of one instruction of slot s, for every handler that may stand in a fused
// sequence (decoded_code.h gives it a length). Checks what can fail first, except what the
// fused handler that runs it has checked (kChecked).
template <Handler H>
struct Tag {};

#define ZELK_EXECUTE(name)                                                                \
  template <unsigned kChecked = 0, class R>                                               \
  ZELK_INLINE Outcome Execute(Tag<Handler::name>, [[maybe_unused]] Core & c, [[maybe_unused]] const R& r, \
                              [[maybe_unused]] const cSlot& s)

// ---- group 0 ----
ZELK_EXECUTE(Inc) {
  const int32_t v = S(U(r.A(s)) + 1u);
  r.SetA(s, v);
  c.fl = v;
  return On();
}
ZELK_EXECUTE(Dec) {
  const int32_t v = S(U(r.A(s)) - 1u);
  r.SetA(s, v);
  c.fl = v;
  return On();
}

// ---- group 1: Ra = Ra op B, with B from a register (R), the next word (I) or data word
// imm16 (D, checked). Each operation sets r from a and b, or returns an error code. ----
template <class Operation, class R>
ZELK_INLINE Outcome Calculate(Core& c, const R& r, const cSlot& s, int32_t b) {
  int32_t result = 0;
  const int32_t a = RegistersOf(Operation::kHandler).readsA ? r.A(s) : 0;
  if (const int error = Operation::Apply(a, b, result); error != 0) return Failed(error);
  if constexpr (Operation::kStores) r.SetA(s, result);
  c.fl = result;
  return On();
}
#define ZELK_CALCULATION(Name, stores, body)                                                       \
  struct Name##Operation {                                                                         \
    static constexpr bool kStores = stores;                                                        \
    static constexpr Handler kHandler = Handler::Name##R;                                          \
    ZELK_INLINE static int Apply([[maybe_unused]] int32_t a, [[maybe_unused]] int32_t b, int32_t& r) { \
      body;                                                                                        \
      return 0;                                                                                    \
    }                                                                                              \
  };                                                                                               \
  ZELK_EXECUTE(Name##R) { return Calculate<Name##Operation>(c, r, s, r.B(s)); }                    \
  ZELK_EXECUTE(Name##I) { return Calculate<Name##Operation>(c, r, s, s.x); }                       \
  ZELK_EXECUTE(Name##D) {                                                                          \
    if (U(s.x) >= U(c.size)) return Failed(kErrCalcData);                                          \
    return Calculate<Name##Operation>(c, r, s, c.data[s.x]);                                       \
  }
ZELK_CALCULATION(Add, true, r = machine::Add(a, b))
ZELK_CALCULATION(Sub, true, r = machine::Sub(a, b))
ZELK_CALCULATION(Mul, true, r = machine::Mul(a, b))
// -2147483648 / -1 wraps around to -2147483648 like every other overflow.
ZELK_CALCULATION(Div, true, const std::optional<int32_t> q = machine::Div(a, b); if (!q) return kErrDivideByZero; r = *q)
ZELK_CALCULATION(Shl, true, r = machine::ShiftLeft(a, b))
ZELK_CALCULATION(Shr, true, r = machine::ShiftRight(a, b))
ZELK_CALCULATION(And, true, r = machine::And(a, b))
ZELK_CALCULATION(Or, true, r = machine::Or(a, b))
ZELK_CALCULATION(Not, true, r = machine::Not(b))
ZELK_CALCULATION(Cmp, false, r = machine::Sub(a, b))  // flags of A - B, the register keeps A
ZELK_CALCULATION(Neg, true, r = machine::Neg(b))
#undef ZELK_CALCULATION

// ---- group 2: branches. The Far handlers do the same with a target past the program, which
// the handler checks where the jump lands. ----
ZELK_EXECUTE(Bra) { return Jumped(s.x); }
ZELK_EXECUTE(Bcc) { return Taken(s.n, c.fl) ? Jumped(s.x) : On(); }
ZELK_EXECUTE(Loop) {
  const int32_t rl = S(U(c.reg[RL]) - 1u);
  c.reg[RL] = rl;
  return rl != 0 ? Jumped(s.x) : On();
}

// ---- group 3: call, return and stack ----
ZELK_EXECUTE(Call) {
  if (!(kChecked & kStackChecked) && c.sp < 1) return Failed(kErrCallOverflow);
  c.data[--c.sp] = static_cast<int32_t>(&s - c.slots) + 1;
  return Jumped(s.x);
}
ZELK_EXECUTE(BraFar) { return Execute(Tag<Handler::Bra>{}, c, r, s); }
ZELK_EXECUTE(BccFar) { return Execute(Tag<Handler::Bcc>{}, c, r, s); }
ZELK_EXECUTE(LoopFar) { return Execute(Tag<Handler::Loop>{}, c, r, s); }
ZELK_EXECUTE(CallFar) { return Execute<kChecked>(Tag<Handler::Call>{}, c, r, s); }
ZELK_EXECUTE(Return) {
  if (c.sp >= c.size) return Failed(kErrReturnUnderflow);
  return Jumped(c.data[c.sp++]);
}
ZELK_EXECUTE(Push) {
  if (!(kChecked & kStackChecked) && c.sp < 1) return Failed(kErrPushOverflow);
  c.data[--c.sp] = r.A(s);
  return On();
}
ZELK_EXECUTE(Pop) {
  if (!(kChecked & kStackChecked) && c.sp >= c.size) return Failed(kErrPopUnderflow);
  r.SetA(s, c.data[c.sp++]);
  return On();
}
ZELK_EXECUTE(ClearA) {
  for (int k = 8; k >= 3; --k) c.reg[k] = 0;
  return On();
}
ZELK_EXECUTE(PushA) {
  if (c.sp - 6 < 0) return Failed(kErrPushaOverflow);
  for (int k = 3; k <= 8; ++k) c.data[--c.sp] = c.reg[k];
  return On();
}
ZELK_EXECUTE(PopA) {
  if (c.sp + 6 > c.size) return Failed(kErrPopaUnderflow);
  for (int k = 8; k >= 3; --k) c.reg[k] = c.data[c.sp++];
  return On();
}
ZELK_EXECUTE(ClearG) {
  for (int k = 14; k >= 9; --k) c.reg[k] = 0;
  return On();
}
ZELK_EXECUTE(PushG) {
  if (c.sp - 6 < 0) return Failed(kErrPushgOverflow);
  for (int k = 9; k <= 14; ++k) c.data[--c.sp] = c.reg[k];
  return On();
}
ZELK_EXECUTE(PopG) {
  if (c.sp + 6 > c.size) return Failed(kErrPopgUnderflow);
  for (int k = 14; k >= 9; --k) c.reg[k] = c.data[c.sp++];
  return On();
}
ZELK_EXECUTE(Enter) {
  const int32_t n = s.x;
  if (n < 0 || n >= c.sp) return Failed(kErrEnterOverflow);
  c.data[--c.sp] = c.bp;
  c.bp = c.sp;
  c.sp -= n;
  return On();
}
ZELK_EXECUTE(Leave) {
  if (c.sp >= c.size) return Failed(kErrLeaveUnderflow);
  // BP comes from data memory and may hold anything; the frame it names must lie inside
  // data memory. This also keeps SP within 0 .. size for every other stack instruction.
  if (c.bp < 0 || c.bp >= c.size) return Failed(kErrLeaveFrame);
  c.sp = c.bp;
  c.bp = c.data[c.sp++];
  return On();
}

// ---- group 4: load ----
// The data index of LOADBP and STORBP, and whether an index lies in data memory.
ZELK_INLINE int64_t FrameIndex(const Core& c, const cSlot& s) { return static_cast<int64_t>(c.bp) + s.x; }
ZELK_INLINE bool InData(const Core& c, int64_t k) { return static_cast<uint64_t>(k) < static_cast<uint64_t>(c.size); }

ZELK_EXECUTE(LoadR) {
  r.SetA(s, r.B(s));
  return On();
}
ZELK_EXECUTE(LoadI) {
  r.SetA(s, s.x);
  return On();
}
ZELK_EXECUTE(LoadD) {
  if (U(s.x) >= U(c.size)) return Failed(kErrLoadRange);
  r.SetA(s, c.data[s.x]);
  return On();
}
ZELK_EXECUTE(XLoad) {
  const int32_t k = r.B(s);
  if (U(k) >= U(c.size)) return Failed(kErrXloadRange);
  r.SetA(s, c.data[k]);
  return On();
}
ZELK_EXECUTE(LoadBP) {
  const int64_t k = FrameIndex(c, s);
  if (!(kChecked & kFrameChecked) && !InData(c, k)) return Failed(kErrLoadbpRange);
  r.SetA(s, c.data[k]);
  return On();
}

// ---- group 5: store ----
ZELK_EXECUTE(StoreD) {
  if (U(s.x) >= U(c.size)) return Failed(kErrStoreRange);
  c.data[s.x] = r.A(s);
  return On();
}
ZELK_EXECUTE(XStore) {
  const int32_t k = r.B(s);
  if (U(k) >= U(c.size)) return Failed(kErrXstoreRange);
  c.data[k] = r.A(s);
  return On();
}
ZELK_EXECUTE(StorBP) {
  const int64_t k = FrameIndex(c, s);
  if (!(kChecked & kFrameChecked) && !InData(c, k)) return Failed(kErrStorbpRange);
  c.data[k] = r.A(s);
  return On();
}
#undef ZELK_EXECUTE

// How a fused sequence ended: after its last instruction in straight-line order (next: the
// slot after it), with a jump to target (by its last instruction, or a conditional one before
// it), or at an instruction that would fail, which has not run. element: the instruction it
// ended at.
enum class End : uint8_t { kThrough, kJumped, kFailed };
struct SequenceEnd {
  End how;
  int element;
  int32_t target;
  const cSlot* next;
};

// The slot of instruction k of the fused sequence of row at slot first (where an instruction
// failed: the path is walked again rather than kept while the sequence runs).
const cSlot* SlotOf(const FusedRow& row, const cSlot* slots, const cSlot* first, int k) {
  const cSlot* at = first;
  for (int e = 0; e < k; ++e) {
    const Handler h = row.elements[static_cast<size_t>(e)];
    at = Follows(h) ? slots + at->x : at + WordsOf(h);
  }
  return at;
}

// Runs the instructions of row Row from its K-th on; at is the K-th one's slot. Each one reads
// its own slot, so no body counts operand offsets; after a jump the row follows (Follows) the
// next instruction is read at the jump's target.
template <int Row, int K = 0>
ZELK_INLINE SequenceEnd RunSequence(Core& c, std::array<int32_t, kMaxFusedLength>& results, const cSlot* at) {
  constexpr const FusedRow& row = kFusedRows[Row];
  constexpr Handler h = row.elements[K];
  constexpr unsigned kChecked = (row.stackKnown ? unsigned{kStackChecked} : 0u) |
                                (FramesChecked(row) && K <= row.followedAt ? unsigned{kFrameChecked} : 0u);
  const Outcome o = Execute<kChecked>(Tag<h>{}, c, SequenceRegisters<Row, K>{c.reg, results}, *at);
  if (o.went == Went::kFailed) [[unlikely]] return {End::kFailed, K, 0, nullptr};
  if constexpr (K + 1 == row.length) {
    if (o.went == Went::kJumped) return {End::kJumped, K, o.value, nullptr};
    return {End::kThrough, K, 0, at + WordsOf(h)};
  } else if constexpr (Follows(h)) {
    return RunSequence<Row, K + 1>(c, results, c.slots + o.value);
  } else {
    if (o.went == Went::kJumped) return {End::kJumped, K, o.value, nullptr};
    return RunSequence<Row, K + 1>(c, results, at + WordsOf(h));
  }
}

// Whether every LOADBP and STORBP of row Row, from its K-th instruction up to the first jump
// it follows, names a word of data memory; at is the K-th one's slot. BP does not change in
// the row (frameKnown).
template <int Row, int K = 0>
ZELK_INLINE bool FramesInData(const Core& c, const cSlot* at) {
  constexpr const FusedRow& row = kFusedRows[Row];
  if constexpr (K == row.length || K > row.followedAt) {
    return true;
  } else {
    constexpr Handler h = row.elements[K];
    bool in = true;
    if constexpr (h == Handler::LoadBP || h == Handler::StorBP) in = InData(c, FrameIndex(c, *at));
    return in & FramesInData<Row, K + 1>(c, at + WordsOf(h));
  }
}

}  // namespace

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
#define ZELK_PLAIN_LABEL(name, words, text) &&L_##name,
      ZELK_PLAIN_HANDLERS(ZELK_PLAIN_LABEL)
#undef ZELK_PLAIN_LABEL
#define ZELK_FUSED_LABEL(name, ...) &&L_##name,
      ZELK_FUSED_SEQUENCES(ZELK_FUSED_LABEL)
#undef ZELK_FUSED_LABEL
  };
  static_assert(std::size(kLabels) == kHandlerCount);

  const int32_t* const words = code.Data();
  const cSlot* const slots = code.ThreadedSlots(kLabels);
  const uint32_t count = static_cast<uint32_t>(code.Count());
  int32_t* const reg = registers.data();
  int32_t* const data = dataMemory.get();
  const int32_t size = dataSize;
  const uint32_t usize = static_cast<uint32_t>(size);
  // ip points at the slot of the next instruction; PC is its index.
  const cSlot* ip = slots + PC;
  // The flags are worked out from c.fl only where a branch or the process needs them.
  ZELK_CHECK(flags == 0 || flags == kZeroFlag || flags == kNegativeFlag, "flags are never both set");
  Core c{slots, reg, data, size, SP, BP, ValueWithFlags(flags)};
  int32_t& sp = c.sp;
  int32_t& bp = c.bp;
  int32_t& fl = c.fl;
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
  // Jumps to the handler of the slot at ip, whose instruction is already counted.
#define GO() goto* ip->handler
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

  // ---- the handlers of single instructions that Execute describes ----
  // A failure reports PC past the instruction's words.
#define ZELK_PLAIN_BODY_0(name)
#define ZELK_PLAIN_BODY_1(name) ZELK_PLAIN_BODY(name, 1)
#define ZELK_PLAIN_BODY_2(name) ZELK_PLAIN_BODY(name, 2)
#define ZELK_PLAIN_BODY(name, length)                                          \
  L_##name: {                                                                  \
    const Outcome o = Execute(Tag<Handler::name>{}, c, Registers{reg}, *ip);   \
    if (o.went == Went::kFailed) [[unlikely]] {                                \
      ip += (length);                                                          \
      FAIL(PCI() - (length), o.value);                                         \
    }                                                                          \
    if (o.went == Went::kJumped) {                                             \
      if constexpr (JumpsAnywhere(Handler::name)) {                            \
        JUMP(o.value);                                                         \
      } else {                                                                 \
        JUMP_IN(o.value);                                                      \
      }                                                                        \
    }                                                                          \
    ip += (length);                                                            \
    NEXT();                                                                    \
  }
#define ZELK_PLAIN_HANDLER(name, words, text) ZELK_PLAIN_BODY_##words(name)
  ZELK_PLAIN_HANDLERS(ZELK_PLAIN_HANDLER)
#undef ZELK_PLAIN_HANDLER
#undef ZELK_PLAIN_BODY
#undef ZELK_PLAIN_BODY_2
#undef ZELK_PLAIN_BODY_1
#undef ZELK_PLAIN_BODY_0

  // ---- the fused sequences, one handler per row of fused_sequences.h ----
  // A fused handler first checks what can fail as a whole: that the chunk has room for all its
  // instructions and for the one after them, where SP moves only by pushes and pops that none
  // of them overflows or underflows the stack, and where BP stays as it is that every LOADBP
  // and STORBP names a word of data memory (else its first instruction runs alone and the
  // others follow one at a time). Then it charges them all and runs them; it dispatches
  // the next one without counting it again. An instruction that would still fail (a frame or
  // array index, a division by 0) has changed nothing: the handler gives back what it charged
  // for that one and the rest and hands it to its own handler, which reports it exactly as
  // without fusion. A jump out of the sequence gives back the charge of the instructions after
  // it.
#define ZELK_FUSED_HANDLER(name, ...)                                                   \
  L_##name: {                                                                           \
    constexpr int kRow = RowOf(Handler::name);                                          \
    constexpr const FusedRow& row = kFusedRows[kRow];                                   \
    if (left < row.length) [[unlikely]] goto* kLabels[Index(row.elements[0])];          \
    if constexpr (row.stackKnown && row.stackBelow + row.stackAbove > 0) {              \
      /* one check for all its pushes and pops; one at a time where one would fail */   \
      if (sp < row.stackBelow || sp > size - row.stackAbove) [[unlikely]]               \
        goto* kLabels[Index(row.elements[0])];                                          \
    }                                                                                   \
    if constexpr (FramesChecked(row)) {                                                 \
      /* and one for the data words of all its LOADBPs and STORBPs */                   \
      if (!FramesInData<kRow>(c, ip)) [[unlikely]] goto* kLabels[Index(row.elements[0])]; \
    }                                                                                   \
    left -= row.length;                                                                 \
    std::array<int32_t, kMaxFusedLength> results;                                       \
    const SequenceEnd end = RunSequence<kRow>(c, results, ip);                          \
    if (end.how == End::kThrough) {                                                     \
      ip = end.next;                                                                    \
      GO();                                                                             \
    }                                                                                   \
    if (end.how == End::kJumped) {                                                      \
      left += row.length - 1 - end.element;                                             \
      if constexpr (row.jumpsAnywhere) {                                                \
        if (U(end.target) >= count) {                                                   \
          ++left; /* nothing runs after it */                                           \
          jumpedTo = end.target;                                                        \
          goto ranOffJump;                                                              \
        }                                                                               \
      }                                                                                 \
      ip = slots + end.target;                                                          \
      GO();                                                                             \
    }                                                                                   \
    left += row.length - end.element;                                                   \
    ip = SlotOf(row, slots, ip, end.element);                                           \
    goto* kLabels[Index(row.elements[static_cast<size_t>(end.element)])];              \
  }
  ZELK_FUSED_SEQUENCES(ZELK_FUSED_HANDLER)
#undef ZELK_FUSED_HANDLER

  // ---- the other handlers of groups 0 to 5 ----
L_Off:  // a guard word: the process ran off the end
  goto ranOff;
L_Err:
  ++ip;
  FAIL(PCI() - 1, ip[-1].x);
L_Throw:  // the slice ends (PC past the program still ends the process)
  ++ip;
  if (static_cast<uint64_t>(PCI()) >= count) alive = false;
  goto done;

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
    case Op::SQRT:
      if (b < 0) FAIL(at, kErrSqrtNegative);
      r = RoundEven(std::sqrt(static_cast<double>(b)));
      break;
    case Op::SIN: r = RoundEvenScaledSin(b * std::numbers::pi / 1440, 10000.0); break;
    case Op::COS: r = RoundEvenScaledCos(b * std::numbers::pi / 1440, 10000.0); break;
    case Op::ATAN: r = Atan(a, b); break;
    case Op::RANDOM: {  // only the zero flag
      r = machine::Random(job.RandomSeed(), a, b);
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
L_CLoad: {  // an index outside common memory reads 0, as writes there are ignored
  const cSlot& s = *ip++;
  reg[s.a] = job.ReadCommon(s.b != 0 ? reg[s.b] : s.x);
  if (s.b == 15) FAIL(PCI() - 1, kErrXloadRegister2);
  NEXT();
}
L_StoreBad:
  ++ip;
  FAIL(PCI() - 1, U(ip[-1].x) >= usize ? kErrStoreRange : kErrStoreRegisters);
L_CStore: {
  const cSlot& s = *ip++;
  job.WriteCommon(s.b != 0 ? reg[s.b] : s.x, reg[s.a]);
  if (s.b == 15) FAIL(PCI() - 1, kErrXstoreRegister2);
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
#undef GO
#undef FAIL
#undef JUMP
#undef JUMP_IN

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

#undef ZELK_INLINE

}  // namespace zelk

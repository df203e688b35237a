// The decoder: every word of the code image becomes a slot (decoded_code.h), first on its
// own, then, where the instructions that follow it form a sequence of the table of fused
// sequences (fused_sequences.h), with that sequence's handler.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/instructions.h"
#include "common/word.h"
#include "runtime/vm/code.h"
#include "runtime/vm/decoded_code.h"
#include "runtime/vm/run_errors.h"

namespace zelk {

namespace {

// The flag values (zero flag = bit 0, negative flag = bit 1) for which a branch is taken, one
// bit per value 0 .. 3.
constexpr uint8_t kTakenAlways = 0b1111;
constexpr uint8_t kTakenZero = 0b1010;         // BEQ
constexpr uint8_t kTakenNotZero = 0b0101;      // BNE
constexpr uint8_t kTakenNeither = 0b0001;      // BGR
constexpr uint8_t kTakenNotNegative = 0b0011;  // BGE, BPL
constexpr uint8_t kTakenNegative = 0b1100;     // BLS, BMI
constexpr uint8_t kTakenEither = 0b1110;       // BLE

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
    case Op::DIV: calc(Handler::DivR, Handler::DivI, Handler::DivD); break;
    case Op::SHL: calc(Handler::ShlR, Handler::ShlI, Handler::ShlD); break;
    case Op::SHR: calc(Handler::ShrR, Handler::ShrI, Handler::ShrD); break;
    case Op::AND: calc(Handler::AndR, Handler::AndI, Handler::AndD); break;
    case Op::OR: calc(Handler::OrR, Handler::OrI, Handler::OrD); break;
    case Op::NOT: calc(Handler::NotR, Handler::NotI, Handler::NotD); break;
    case Op::CMP: calc(Handler::CmpR, Handler::CmpI, Handler::CmpD); break;
    case Op::NEG: calc(Handler::NegR, Handler::NegI, Handler::NegD); break;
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

// The order in which the matcher tries the rows: the longest sequence first, so that a
// sequence is never cut short by a shorter one it begins with; rows of one length in table
// order (two rows of one length match the same code only when they run the same instructions
// and take different results; the table holds at most one row per sequence of instructions).
// Grouped by the plain handler a row begins with.
struct MatchOrder {
  std::array<std::array<uint8_t, kFusedCount>, kPlainHandlerCount> rows{};
  std::array<uint8_t, kPlainHandlerCount> count{};
};
constexpr MatchOrder kMatchOrder = [] {
  MatchOrder order;
  for (int length = kMaxFusedLength; length >= 2; --length) {
    for (int r = 0; r < kFusedCount; ++r) {
      const FusedRow& row = kFusedRows[static_cast<size_t>(r)];
      if (row.length != length) continue;
      const auto first = static_cast<size_t>(Index(row.elements[0]));
      order.rows[first][order.count[first]++] = static_cast<uint8_t>(r);
    }
  }
  return order;
}();
static_assert(kFusedCount <= 255, "rows are numbered in a byte");

// The instructions a sequence starting at slot i would run, in order: straight on, or at the
// target of a jump it follows; their slots go to at. Stops after kMaxFusedLength, at the end
// of the program and after an instruction that cannot stand in a sequence or that leaves
// straight-line order. Returns how many there are.
int SequenceAt(const cSlot* plain, int32_t count, int32_t i, std::array<int32_t, kMaxFusedLength>& at) {
  int n = 0;
  for (int32_t k = i; n < kMaxFusedLength && k >= 0 && k < count;) {
    const Handler h = plain[k].op;
    at[static_cast<size_t>(n++)] = k;
    if (WordsOf(h) == 0) break;
    if (Follows(h)) {
      k = plain[k].x;
    } else if (FallsThrough(h)) {
      k += WordsOf(h);
    } else {
      break;
    }
  }
  return n;
}

// Whether register r still holds what instruction from of the sequence wrote when instruction
// to reads it: from wrote it through Ra and nothing in between writes it.
bool StillHolds(const FusedRow& row, const cSlot* plain, const std::array<int32_t, kMaxFusedLength>& at, int from,
                int to, int r) {
  const cSlot& source = plain[at[static_cast<size_t>(from)]];
  if (source.a != r) return false;
  for (int m = from + 1; m < to; ++m) {
    const RegisterUse use = RegistersOf(row.elements[static_cast<size_t>(m)]);
    if (use.writesA && plain[at[static_cast<size_t>(m)]].a == r) return false;
    if ((use.writesFixed >> r) & 1) return false;
  }
  return true;
}

// Whether the register fields of the instructions at show every result the row takes.
bool ResultsTaken(const FusedRow& row, const cSlot* plain, const std::array<int32_t, kMaxFusedLength>& at) {
  for (int k = 0; k < row.length; ++k) {
    const cSlot& s = plain[at[static_cast<size_t>(k)]];
    const int fromA = row.takesA[static_cast<size_t>(k)], fromB = row.takesB[static_cast<size_t>(k)];
    if (fromA >= 0 && !StillHolds(row, plain, at, fromA, k, s.a)) return false;
    if (fromB >= 0 && !StillHolds(row, plain, at, fromB, k, s.b)) return false;
  }
  return true;
}

// The fused handler for the sequence starting at slot i, or its plain handler.
Handler Match(const cSlot* plain, int32_t count, int32_t i, const FusedMask& enabled) {
  const Handler first = plain[i].op;
  const auto f = static_cast<size_t>(Index(first));
  if (kMatchOrder.count[f] == 0) return first;
  std::array<int32_t, kMaxFusedLength> at;
  const int n = SequenceAt(plain, count, i, at);
  for (int k = 0; k < kMatchOrder.count[f]; ++k) {
    const int r = kMatchOrder.rows[f][static_cast<size_t>(k)];
    const FusedRow& row = kFusedRows[static_cast<size_t>(r)];
    if (!enabled[static_cast<size_t>(r)] || row.length > n) continue;
    bool same = true;
    for (int e = 0; e < row.length && same; ++e)
      same = row.elements[static_cast<size_t>(e)] == plain[at[static_cast<size_t>(e)]].op;
    if (same && ResultsTaken(row, plain, at)) return row.handler;
  }
  return first;
}

constexpr std::array<std::string_view, kHandlerCount> kNames = {
#define ZELK_PLAIN_NAME(name, words, text) #name,
    ZELK_PLAIN_HANDLERS(ZELK_PLAIN_NAME)
#undef ZELK_PLAIN_NAME
#define ZELK_FUSED_NAME(name, ...) #name,
    ZELK_FUSED_SEQUENCES(ZELK_FUSED_NAME)
#undef ZELK_FUSED_NAME
};

constexpr std::array<std::string_view, kPlainHandlerCount> kTexts = {
#define ZELK_PLAIN_TEXT(name, words, text) text,
    ZELK_PLAIN_HANDLERS(ZELK_PLAIN_TEXT)
#undef ZELK_PLAIN_TEXT
};

}  // namespace

void DecodeCode(const int32_t* words, int32_t count, cSlot* slots, const FusedMask& rows) {
  for (int32_t i = 0; i < count; ++i) {
    cSlot s = DecodeOne(words, i);
    const bool far = s.x < 0 || s.x >= count;
    if (far && s.op == Handler::Bra) s.op = Handler::BraFar;
    if (far && s.op == Handler::Bcc) s.op = Handler::BccFar;
    if (far && s.op == Handler::Loop) s.op = Handler::LoopFar;
    if (far && s.op == Handler::Call) s.op = Handler::CallFar;
    slots[i] = s;
  }
  for (int32_t i = count; i < count + cCode::kGuardWords; ++i) slots[i] = cSlot{};
  // The matcher reads the plain handlers of the slots that follow and of jump targets.
  const std::vector<cSlot> plain(slots, slots + count);
  for (int32_t i = 0; i < count; ++i) slots[i].op = Match(plain.data(), count, i, rows);
}

std::string_view HandlerName(Handler h) {
  const auto i = static_cast<size_t>(Index(h));
  return i < kNames.size() ? kNames[i] : std::string_view("?");
}

std::string HandlerText(Handler h) {
  if (!IsFused(h)) return std::string(kTexts[static_cast<size_t>(Index(h))]);
  std::string text;
  const FusedRow& row = FusedRowOf(h);
  for (int k = 0; k < row.length; ++k) {
    if (k > 0) text += "; ";
    text += kTexts[static_cast<size_t>(Index(row.elements[static_cast<size_t>(k)]))];
  }
  return text;
}

int FusedWordsAt(std::span<const cSlot> slots, int32_t at, std::array<int32_t, kMaxFusedLength>& words) {
  words[0] = at;
  const Handler h = slots[static_cast<size_t>(at)].op;
  if (!IsFused(h)) return 1;
  const FusedRow& row = FusedRowOf(h);
  int32_t pos = at;
  for (int k = 0; k + 1 < row.length; ++k) {
    const Handler e = row.elements[static_cast<size_t>(k)];
    pos = Follows(e) ? slots[static_cast<size_t>(pos)].x : pos + WordsOf(e);
    words[static_cast<size_t>(k + 1)] = pos;
  }
  return row.length;
}

std::string FormatSlot(std::span<const cSlot> slots, const int32_t* words, int32_t at) {
  const cSlot& s = slots[static_cast<size_t>(at)];
  const Handler plain = IsFused(s.op) ? FusedRowOf(s.op).elements[0] : s.op;
  char head[64];
  std::snprintf(head, sizeof head, "%7d  %08X  ", at, static_cast<uint32_t>(words[at]));
  std::string line = head;
  line += HandlerName(s.op);
  line.resize(std::max<size_t>(line.size() + 2, 19 + 36), ' ');
  const auto reg = [](int r) {
    const std::string_view name = RegisterName(r);
    return name.empty() ? "R" + std::to_string(r) : std::string(name);
  };
  const auto arg = [&line](const std::string& text) {
    if (line.back() != ' ') line += "  ";
    line += text;
  };
  switch (plain) {
    case Handler::Inc: case Handler::Dec: case Handler::Push: case Handler::Pop:
      arg(reg(s.a));
      break;
    case Handler::Bra: case Handler::Loop: case Handler::Call: case Handler::BraFar:
    case Handler::LoopFar: case Handler::CallFar:
      arg("to " + std::to_string(s.x));
      break;
    case Handler::Bcc: case Handler::BccFar: {
      // The flag values that take the branch, as the branch mnemonic that tests them.
      const char* name = s.n == kTakenZero ? "BEQ" : s.n == kTakenNotZero ? "BNE" : s.n == kTakenNeither ? "BGR"
                         : s.n == kTakenNotNegative ? "BGE" : s.n == kTakenNegative ? "BLS" : "BLE";
      arg(std::string(name) + " to " + std::to_string(s.x));
      break;
    }
    case Handler::Enter:
      arg(std::to_string(s.x));
      break;
    case Handler::Err:
      arg("error " + std::to_string(s.x));
      break;
    case Handler::LoadBP: case Handler::StorBP: case Handler::LoadD: case Handler::StoreD:
    case Handler::AddD: case Handler::SubD: case Handler::MulD: case Handler::DivD: case Handler::ShlD:
    case Handler::ShrD: case Handler::AndD: case Handler::OrD: case Handler::NotD: case Handler::CmpD:
    case Handler::NegD:
      arg(reg(s.a));
      arg(std::to_string(s.x) + "#");
      break;
    case Handler::LoadI: case Handler::AddI: case Handler::SubI: case Handler::MulI: case Handler::DivI:
    case Handler::ShlI: case Handler::ShrI: case Handler::AndI: case Handler::OrI: case Handler::NotI:
    case Handler::CmpI: case Handler::NegI:
      arg(reg(s.a));
      arg(std::to_string(s.x));
      break;
    case Handler::LoadR: case Handler::XLoad: case Handler::XStore: case Handler::Calltb:
    case Handler::AddR: case Handler::SubR: case Handler::MulR: case Handler::DivR: case Handler::ShlR:
    case Handler::ShrR: case Handler::AndR: case Handler::OrR: case Handler::NotR: case Handler::CmpR:
    case Handler::NegR:
      arg(reg(s.a));
      arg(reg(s.b));
      break;
    case Handler::CalcOther: case Handler::LoadM: case Handler::LoadDNoReg: case Handler::CLoad:
    case Handler::CStore: case Handler::StoreBad:
      arg(reg(s.a));
      arg(reg(s.b));
      arg(std::to_string(s.x));
      break;
    default:
      break;
  }
  if (IsFused(s.op)) {
    std::array<int32_t, kMaxFusedLength> covered;
    const int n = FusedWordsAt(slots, at, covered);
    line.resize(std::max<size_t>(line.size() + 2, 19 + 36 + 20), ' ');
    line += "runs";
    for (int k = 0; k < n; ++k) line += " " + std::to_string(covered[static_cast<size_t>(k)]);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace zelk

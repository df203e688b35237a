// cProcess creation, the instruction groups that run outside the fast loop (NOOP, processes
// and messages, input and output, system) and the run-time error report.
#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "common/check.h"
#include "common/instructions.h"
#include "common/word.h"
#include "runtime/display/screen.h"
#include "runtime/vm/job.h"
#include "runtime/vm/mode_instructions.h"
#include "runtime/vm/object_instructions.h"
#include "runtime/vm/process.h"
#include "runtime/vm/run_errors.h"
#include "runtime/world/space.h"

namespace zelk {

namespace {

// Pairs a run-time error code with its fixed message; rows are generated from ZELK_RUN_ERRORS, so
// the table always matches the RunError enum.
struct ErrorText {
  int code;
  std::string_view message;
};

constexpr ErrorText kErrorTexts[] = {
#define ZELK_RUN_ERROR_TEXT(name, code, message) {name, message},
    ZELK_RUN_ERRORS(ZELK_RUN_ERROR_TEXT)
#undef ZELK_RUN_ERROR_TEXT
};

// The error of an operation code that is not an instruction: its group's code, with group 0
// reporting 16 and group 7 (which has no instructions) 255.
int UndefinedCodeError(int group) {
  if (group == 0) return kErrNoopType;
  if (group == 7) return kErrUndefinedGroup;
  return group;
}

}  // namespace

std::string_view RunErrorMessage(int code) {
  for (const ErrorText& e : kErrorTexts)
    if (e.code == code && !e.message.empty()) return e.message;
  return "???? ";
}

// A negative dataSize is clamped to 0, and the allocation is at least one word, so a process with
// no data memory still holds a valid pointer; SP starts at the data size.
cProcess::cProcess(cJob& job, const cCode& code, TSpaceH3D* world, int32_t start, int32_t dataSize,
                   const int32_t* registers, int32_t objectNumber)
    : PC(start),
      SP(std::max(dataSize, 0)),
      job(job),
      code(code),
      world(world),
      objectNumber(objectNumber),
      dataSize(std::max(dataSize, 0)),
      // Zero-filled: a fresh process reads 0 from data words it has not written.
      dataMemory(std::make_unique<int32_t[]>(static_cast<size_t>(std::max(dataSize, 1)))) {
  // The object pointer is looked up once here; objectNumber -1 means the process has no object.
  if (objectNumber != -1 && world != nullptr) object = world->GetObject(objectNumber);
  if (registers != nullptr) std::copy(registers + 2, registers + 16, this->registers.begin() + 2);
  startAddress = start;
}

// Collects words up to and including the first zero word, so UnpackText sees the terminator; for
// example index 10 with word 12 zero passes words 10, 11 and 12.
std::string cProcess::CodeText(int64_t index, int64_t maxWords) const {
  std::vector<int32_t> words;
  for (int64_t w = index; w < index + maxWords; ++w) {
    words.push_back(code.Word(w));  // 0 past the program ends the text
    if (words.back() == 0) break;
  }
  return UnpackText(words.data(), words.size());
}

std::string cProcess::DataText(int64_t index, int64_t maxWords) const {
  if (!InData(index)) return {};
  // Text that does not end inside data memory ends at its last word.
  const int64_t words = std::min<int64_t>(dataSize - index, maxWords);
  return UnpackText(dataMemory.get() + index, static_cast<size_t>(words));
}

int cProcess::ExecuteDecoded(int32_t& budget) {
  // The 8-bit opcode indexes kRowOfOpcode, where a negative row marks an undefined code.
  const uint8_t opcode = static_cast<uint8_t>(group << 4 | type);
  // Any other group reports its own number, so undefined types in group 9 give 9 (kErrIoType),
  // while group 12 gives 12, which has no message.
  if (kRowOfOpcode[opcode] < 0) return UndefinedCodeError(group);
  switch (group) {
    case 0: return ExecuteGeneral(budget);
    case 6: return ExecuteProcessGroup(budget);
    case 8: return ExecuteModeGroup(*this);
    case 9: return ExecuteIoGroup();
    case 10: return ExecuteMoveGroup(*this, budget);
    case 11: return ExecuteWholeObjectGroup(*this, budget);
    case 12: return ExecuteObjectGroup(*this);
    case 13: return ExecutePositionGroup(*this);
    case 14: return ExecuteGraphicTextGroup(*this);
    case 15: return ExecuteSystemGroup();
    default: ZELK_CHECK(false, "groups 1 to 5 run in the interpreter loop"); return kRunOk;
  }
}

int cProcess::ExecuteGeneral(int32_t& budget) {
  // THROW ends the process's turn by spending the whole remaining budget.
  if (static_cast<Op>(group << 4 | type) == Op::THROW) {
    budget = 0;
    return kRunOk;
  }
  // NOOP (Pause): a pending message cuts the pause short and stays pending.
  if (MES != 0) {
    remaining = 0;
    return kRunOk;
  }
  // remaining 0 means no pause is in progress, so a new duration is read; a zero duration finishes
  // at once and leaves the budget unchanged.
  if (remaining == 0) remaining = ValueT();
  // Example: a 50 ms pause with budget 20 leaves remaining 30 and budget 0; with a budget of 40
  // next time, left is 10, so 10 ms stay for other instructions.
  if (budget < remaining) {
    remaining -= budget;
    budget = 0;
  } else {
    // A negative duration adds its magnitude to the budget (kept within 32 bits).
    int64_t left = static_cast<int64_t>(budget) - remaining;
    budget = static_cast<int32_t>(std::min<int64_t>(left, std::numeric_limits<int32_t>::max()));
    remaining = 0;
  }
  return kRunOk;
}

// The size word follows the instruction and is read before any check, so PC passes it on every
// path.
int cProcess::NewProcess() {
  const int32_t size = NextWord();
  // A negative or huge data size is refused; 0 is allowed (every data access is checked).
  if (size < 0 || size > kMaxDataSize) return kErrProcessDataSize;
  // The new process starts at addr24, receives a copy of this process's registers 2 to 15, and has
  // no object (-1).
  if (!job.CreateProcess(size, addr24, registers.data(), -1)) return kErrNewProcess;
  return kRunOk;
}

// Needs an object of its own, because the child's object is made under it.
int cProcess::NewChildProcess() {
  if (objectNumber == -1) return kErrNoObjectForChild;
  const int32_t size = NextWord();
  const int32_t start = addr24;
  // The operand words are read in a fixed order: data size, then vertex capacity, then polygon
  // capacity.
  const int32_t vertexCapacity = NextWord();
  const int32_t polygonCapacity = NextWord();
  // Checked before the child object is made, so a refused size leaves the world unchanged.
  if (size < 0 || size > kMaxDataSize) return kErrChildDataSize;
  // Without a world the child gets no object (-1), but the process is still created.
  const int32_t child = world != nullptr ? world->NewChild(objectNumber, vertexCapacity, polygonCapacity) : -1;
  if (!job.CreateProcess(size, start, registers.data(), child)) return kErrNewChild;
  return kRunOk;
}

int cProcess::ExecuteProcessGroup(int32_t& budget) {
  switch (static_cast<Op>(group << 4 | type)) {
    case Op::GENPRC: return NewProcess();
    // DELPRC deletes the process's own object before ending it, so no pointer to the deleted
    // object remains.
    case Op::DELPRC:
      if (objectNumber != -1 && world != nullptr) world->DeleteObject(objectNumber);
      objectNumber = -1;
      object = nullptr;
      return kEndProcess;
    // WAIT only yields when no message is pending; otherwise it completes at once.
    case Op::WAIT:
      if (MES == 0) {
        budget = 0;
        waiting = true;
      }
      return kRunOk;
    case Op::STPALL:
      job.SendToAddress(kBroadcastAddress, kKillMessage);
      return kEndProcess;
    case Op::SEND: {
      const int32_t address = ValueV();
      job.SendToAddress(address, ValueM());
      return kRunOk;
    }
    case Op::RECEIV:
      // Register 0 is refused as the destination.
      if (Ra == 0) return kErrCalcRegister;
      registers[Ra] = MES;
      // Tells the job which of its messages was taken, using the id it recorded for MES; taking an
      // empty MES reports nothing.
      if (MES != 0) job.MessageTaken(*this, pendingMessageId);
      MES = 0;
      return kRunOk;
    case Op::SENDTO: {
      const int32_t slot = ValueV();
      job.SendToSlot(slot, ValueM());
      return kRunOk;
    }
    case Op::CHILD: return NewChildProcess();
    default: return kErrProcessType;
  }
}

int cProcess::ExecuteIoGroup() {
  cTextChannel& text = job.Text();
  switch (static_cast<Op>(group << 4 | type)) {
    case Op::INKEY: registers[Ra] = job.TakeKey(); break;
    case Op::RAWKEY: registers[Ra] = job.IsKeyDown(ValueS()) ? 1 : 0; break;
    case Op::MOUSE:
      registers[RX] = job.mouseX;
      registers[RY] = job.mouseY;
      registers[RZ] = job.mouseState;
      break;
    case Op::OUTNUM: text.WriteNumber(registers[Ra]); break;
    case Op::OUTCHR: text.PutChar(ValueV16() & 0xff); break;
    case Op::OUTSTM: text.WriteCText(DataText(registers[Ra])); break;
    // The text lies inline after the instruction, and imm16 is its length in words, so execution
    // resumes past it.
    case Op::OUTSTR:
      text.WriteCText(CodeText(PC));
      PC += imm16;
      break;
    case Op::NOTE: job.NoteOn(imm16, NextWord()); break;
    case Op::MIDI: job.ShortMessage(imm16, NextWord()); break;
    default: return kErrIoType;
  }
  return kRunOk;
}

// Most cases write their result into Ra, RX or RY; unlisted types return error 15, which has no
// message of its own.
int cProcess::ExecuteSystemGroup() {
  switch (static_cast<Op>(group << 4 | type)) {
    case Op::SYSTIM: registers[Ra] = job.Now(); break;
    case Op::SYSCNT: registers[Ra] = job.StepCount(); break;
    case Op::SYSPRC: registers[Ra] = job.ProcessCount(); break;
    case Op::DATA: {
      const int64_t base = registers[Ra];
      // imm16 words following the instruction go to consecutive common-memory addresses from
      // register Ra on; reading them with NextWord also moves PC past the table.
      for (int32_t i = 0; i < imm16; ++i) job.WriteCommon(base + i, NextWord());
      break;
    }
    case Op::WRITE:
      // The file name is inline text; the call's result replaces RY, which was also passed in as
      // an argument.
      registers[RY] = job.WriteFile(CodeText(PC), registers[RX], registers[RY]);
      PC += imm16;
      break;
    case Op::READ:
      registers[RY] = job.ReadFile(CodeText(PC), registers[RX]);
      PC += imm16;
      break;
    case Op::LIGHT: break;
    // READPL skips its imm16 inline words without reading them.
    case Op::READPL: PC += imm16; break;
    case Op::COLNUM: registers[Ra] = TColourTable::kBaseColours; break;
    case Op::COLWDT: registers[Ra] = TColourTable::kShades; break;
    case Op::CNTVTX: registers[Ra] = world != nullptr ? world->TotalVertices() : 0; break;
    case Op::CNTPLY: registers[Ra] = world != nullptr ? world->TotalPolygons() : 0; break;
    case Op::SETCOL:
      if (world != nullptr)
        world->SetColour(registers[Ra], registers[RX], registers[RY], registers[RZ], registers[RH],
                         registers[RP], registers[RB]);
      // The palette is rebuilt after the colour change so the new colour takes effect on screen.
      if (job.screen != nullptr) job.screen->RebuildPalette(0);
      break;
    case Op::RSTCOL:
      if (job.screen != nullptr) {
        job.screen->RebuildPalette(0);
        job.screen->ApplyPalette();
      }
      break;
    case Op::VER:
      registers[RX] = 4;
      registers[RY] = 50;
      break;
    default: return kErrSystemType;
  }
  return kRunOk;
}

bool cProcess::ReportRunError(int code) {
  if (code == 0) return false;
  // Only the first error of the job records its code and PC; later errors still print a report.
  if (job.runErrorCode == 0) {
    job.runErrorCode = code;
    job.runErrorPc = PC;
  }
  // The display switches to text mode before the report is written, and every process gets the
  // kill message.
  job.TextMode();
  job.SendToAddress(kBroadcastAddress, kKillMessage);

  struct Item {
    std::string_view label;
    int32_t value;
  };
  // The instruction line shows the opcode as group * 16 + type, the same value ExecuteDecoded
  // forms.
  const std::array<Item, 19> items{{
      {" # of Object  : ", world != nullptr ? world->ObjectCount() : 0},
      {" # of Process : ", job.ProcessCount()},
      {" Instruction  : ", group * 16 + type},
      {"   PC  : ", PC},
      {"   SP  : ", SP},
      {"   MES : ", MES},
      {"   RQ : ", registers[RQ]},
      {"   RX : ", registers[RX]},
      {"   RY : ", registers[RY]},
      {"   RZ : ", registers[RZ]},
      {"   RH : ", registers[RH]},
      {"   RP : ", registers[RP]},
      {"   RB : ", registers[RB]},
      {"   R1 : ", registers[R1]},
      {"   R2 : ", registers[R2]},
      {"   R3 : ", registers[R3]},
      {"   R4 : ", registers[R4]},
      {"   R5 : ", registers[R5]},
      {"   R6 : ", registers[R6]},
  }};
  cTextChannel& text = job.Text();
  text.NewLine();
  for (const Item& item : items) {
    text.WriteText(item.label);
    text.WriteNumber(item.value);
    text.NewLine();
  }
  // The message line ends the report, after the 19 value lines.
  text.WriteText(RunErrorMessage(code));
  text.NewLine();
  return true;
}

}  // namespace zelk

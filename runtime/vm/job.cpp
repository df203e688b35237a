// cJob: the scheduler step, the process table, messages, common memory, display mode, MIDI
// and the number files of READ and WRITE.
#include "runtime/vm/job.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/atomic_file.h"
#include "common/quoted_text.h"
#include "runtime/vm/mode_instructions.h"
#include "runtime/vm/midi_message.h"
#include "runtime/display/screen.h"
#include "runtime/vm/line_reader.h"
#include "runtime/world/space.h"

namespace zelk {

namespace {

constexpr size_t kNameBytes = 255;    // bytes of the inline name that are looked at
constexpr size_t kNameLength = 80;    // longest file name used
constexpr size_t kDirectoryLength = 255;

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// One line of a number file: blanks, an optional sign and decimal digits, or "$" and
// hexadecimal digits (up to 32 bits); nothing after them. The value must fit in 32 bits.
bool ParseNumberLine(std::string_view line, int32_t& value) {
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i < line.size() && line[i] == '$') {
    int32_t hex = 0;
    std::string_view digits = line.substr(i + 1);
    if (digits.empty() || digits.front() == ' ' || (digits.size() >= 2 && digits[0] == '0' && digits[1] == 'x'))
      return false;
    if (!ParseHexWord(digits, hex)) return false;
    value = hex;
    return true;
  }
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  if (i == line.size()) return false;
  int64_t acc = 0;
  for (; i < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
    acc = acc * 10 + (line[i] - '0');
    if (acc > int64_t{1} << 31) return false;
  }
  if (negative) acc = -acc;
  if (acc > INT32_MAX || acc < INT32_MIN) return false;
  value = static_cast<int32_t>(acc);
  return true;
}

}  // namespace

cJob::cJob(const cRuntimeHost& host, TSpaceH3D* world, cScreen* screen, int32_t codeCapacity, int32_t capacity)
    : host(host),
      capacity(std::max(capacity, 1)),
      code(std::make_unique<cCode>(codeCapacity)),
      processes(std::make_unique<std::unique_ptr<cProcess>[]>(static_cast<size_t>(this->capacity))),
      lastTick(host.clock->NowMs()),
      // Common memory starts zeroed.
      common(std::make_unique<int32_t[]>(kCommonSize)),
      world(world),
      screen(screen) {
  GraphicText.fill(' ');
  GraphicText[kTextCells] = '\0';
}

cJob::~cJob() {
  for (int32_t slot = 0; slot < capacity; ++slot) DeleteProcess(slot);
}

std::string cJob::ProgramDirectoryOf(const std::string& path) {
  size_t cut = 0;
  for (size_t i = 0; i < path.size(); ++i)
    if (IsSeparator(path[i])) cut = i + 1;
  return path.substr(0, std::min(cut, kDirectoryLength));
}

LoadResult cJob::LoadProgram(const std::string& path) {
  programDirectory = ProgramDirectoryOf(path);
  return code->LoadFromFile(path);
}

LoadResult cJob::LoadProgramWords(const std::vector<int32_t>& words, const std::string& directory) {
  programDirectory = directory;
  if (!programDirectory.empty() && !IsSeparator(programDirectory.back())) programDirectory += '/';
  if (programDirectory.size() > kDirectoryLength) programDirectory.resize(kDirectoryLength);
  return code->LoadWords(words);
}

int32_t cJob::Step() {
  const uint32_t now = host.clock->NowMs();
  const int32_t elapsed = static_cast<int32_t>(now - lastTick);
  // The time slept is counted in the next step's elapsed time: lastTick is the reading
  // taken before sleeping.
  if (graphicMode && throttle && elapsed < kThrottleMs) host.clock->SleepMs(kThrottleMs - elapsed);
  endedInLastStep_.clear();
  if (processCount > 0) {
    for (int32_t slot = 0; slot < capacity; ++slot) {
      // Once the run guard has stopped the run, the other processes are not started either.
      if (stopRequested) break;
      cProcess* p = processes[static_cast<size_t>(slot)].get();
      if (p == nullptr) continue;
      if (p->newborn) {
        p->newborn = false;
        p->stepInstructions = 0;
        continue;
      }
      currentSlot_ = slot;
      if (observer_ != nullptr) observer_->TurnBegins(*p);
      // A kill or an interrupt that is pending outside a Wait acts at the start of the turn.
      const bool takesAtStart = !p->waiting && (p->MES == kKillMessage || p->MES == kInterruptMessage);
      const int64_t takenId = takesAtStart ? p->pendingMessageId : 0;
      const int32_t takenValue = p->MES;
      const int64_t instructionsBefore = p->instructionsRun;
      const bool alive = p->RunSlice(elapsed);
      p->stepInstructions = p->instructionsRun - instructionsBefore;
      if (takesAtStart) Settle(slot, takenId, takenValue, MessageFate::kDelivered, 0);
      if (stopRequested) {  // the guard cut this slice: the process stays as it stood
        stoppedSlot = slot;
        stoppedPc = p->PC;
      }
      if (observer_ != nullptr) observer_->TurnEnds(*p, alive);
      if (!alive) {
        endedInLastStep_.push_back({slot, p->startAddress, p->PC, p->stepInstructions});
        DeleteProcess(slot);
      }
    }
    currentSlot_ = -1;
    if (graphicMode) ComposeFrame(*this, elapsed);
    ++stepCount;
    if (observer_ != nullptr) observer_->StepEnds();
  }
  lastTick = now;
  return processCount;
}

int32_t cJob::MsUntilProcessesRun() const {
  int64_t soonest = kNeverRunnable;
  for (int32_t slot = 0; slot < capacity; ++slot) {
    const cProcess* p = processes[static_cast<size_t>(slot)].get();
    if (p == nullptr) continue;
    // Newborn (passed over by the next step), a pending message (it ends a Wait, a Pause or a
    // timed motion, or kills), or ready to run: the next millisecond's step has work.
    if (p->newborn || p->MES != 0 || (!p->waiting && p->remaining <= 0)) return 1;
    // In a Pause or a timed motion: the step whose budget exceeds what is left goes on after it
    // (however long that is, it is not never).
    if (!p->waiting) soonest = std::min<int64_t>({soonest, int64_t{p->remaining} + 1, kNeverRunnable - 1});
  }
  return static_cast<int32_t>(soonest);
}

void cJob::ResetClock() { lastTick = host.clock->NowMs(); }

int32_t cJob::Now() { return static_cast<int32_t>(host.clock->NowMs()); }

bool cJob::CreateProcess(int32_t dataSize, int32_t startAddress, const int32_t* registers, int32_t objectNumber) {
  if (processCount >= capacity) return false;
  const int64_t words = std::max(dataSize, 0);
  if (totalDataWords_ + words > dataWordLimit_) return false;
  int32_t slot = capacity - 1;
  for (int32_t s = 0; s < capacity - 1; ++s) {
    if (processes[static_cast<size_t>(s)] == nullptr) {
      slot = s;
      break;
    }
  }
  processes[static_cast<size_t>(slot)] =
      std::make_unique<cProcess>(*this, *code, world, startAddress, dataSize, registers, objectNumber);
  processes[static_cast<size_t>(slot)]->slot = slot;
  totalDataWords_ += words;
  ++processCount;
  if (observer_ != nullptr) observer_->ProcessCreated(*processes[static_cast<size_t>(slot)]);
  return true;
}

void cJob::DeleteProcess(int32_t slot) {
  if (slot < 0 || slot >= capacity) return;
  std::unique_ptr<cProcess>& p = processes[static_cast<size_t>(slot)];
  if (p == nullptr) return;
  --processCount;
  if (p->objectNumber != -1 && world != nullptr) world->DeleteObject(p->objectNumber);
  totalDataWords_ -= p->dataSize;
  p.reset();
}

THObj3D* cJob::ObjectOfAddress(int32_t address) const {
  const cProcess* match = nullptr;
  for (int32_t slot = 0; slot < capacity; ++slot) {
    const cProcess* p = processes[static_cast<size_t>(slot)].get();
    if (p != nullptr && p->registers[1] == address) match = p;
  }
  return match != nullptr ? match->object : nullptr;
}

void cJob::SendToAddress(int32_t address, int32_t message) {
  // The scan for the address is the cost of a send in a full table: it looks at RQ alone.
  // The table and its size are read once: Deliver writes memory the compiler cannot tell apart.
  const bool everyone = address == kBroadcastAddress;
  const std::unique_ptr<cProcess>* table = processes.get();
  const int32_t slots = capacity;
  for (int32_t slot = 0; slot < slots; ++slot) {
    cProcess* p = table[slot].get();
    if (p == nullptr || (p->registers[1] != address && !everyone)) continue;
    Deliver(*p, message);
  }
}

void cJob::SendToSlot(int32_t slot, int32_t message) {
  // A slot number outside the table reaches no process, like an empty slot.
  cProcess* p = ProcessAt(slot);
  if (p != nullptr) Deliver(*p, message);
}

[[gnu::noinline]] void cJob::Deliver(cProcess& p, int32_t message) {
  if (p.MES >= message) {
    LogMessage(p.slot, message, MessageFate::kDropped);
    return;
  }
  const int64_t replaced = p.MES != 0 ? p.pendingMessageId : 0;
  const int32_t replacedValue = p.MES;
  p.MES = message;
  p.pendingMessageId = LogMessage(p.slot, message, MessageFate::kPending).id;
  if (replaced != 0) Settle(p.slot, replaced, replacedValue, MessageFate::kReplaced, p.pendingMessageId);
}

MessageRecord& cJob::LogMessage(int32_t receiver, int32_t value, MessageFate fate) {
  const int64_t id = nextMessageId_++;
  MessageRecord& record = messageLog_[static_cast<size_t>(id % kMessageLogSize)];
  record = {id, stepCount + 1, currentSlot_, receiver, value, fate, 0};
  if (observer_ != nullptr) observer_->MessageSent(record);
  return record;
}

void cJob::Settle(int32_t receiver, int64_t id, int32_t value, MessageFate fate, int64_t replacedBy) {
  MessageRecord& logged = messageLog_[static_cast<size_t>(id % kMessageLogSize)];
  MessageRecord record{id, -1, -1, receiver, value, fate, replacedBy};
  if (logged.id == id) {
    logged.fate = fate;
    logged.replacedBy = replacedBy;
    record = logged;
  }
  if (observer_ != nullptr) observer_->MessageSettled(record);
}

void cJob::MessageTaken(const cProcess& process, int64_t id) {
  Settle(process.slot, id, process.MES, MessageFate::kDelivered, 0);
}

std::vector<MessageRecord> cJob::RecentMessages() const {
  std::vector<MessageRecord> recent;
  const int64_t first = std::max<int64_t>(1, nextMessageId_ - kMessageLogSize);
  for (int64_t id = first; id < nextMessageId_; ++id) recent.push_back(messageLog_[static_cast<size_t>(id % kMessageLogSize)]);
  return recent;
}

int32_t cJob::ReadCommon(int64_t index) const {
  return index >= 0 && index < kCommonSize ? common[static_cast<size_t>(index)] : 0;
}

void cJob::WriteCommon(int64_t index, int32_t value) {
  if (index >= 0 && index < kCommonSize) common[static_cast<size_t>(index)] = value;
}

bool cJob::IsKeyDown(int32_t virtualKey) const { return host.keys != nullptr && host.keys->IsKeyDown(virtualKey); }

void cJob::OpenMidi() { midiOpen = true; }

// A value that is not one well-formed message is dropped rather than masked or clamped: a data
// byte with bit 7 set would otherwise be read by a device as the status of another message.
void cJob::ShortMessage(int32_t status, int32_t data) {
  if (!midiOpen || host.midi == nullptr) return;
  const uint32_t message = static_cast<uint32_t>(data) * 256u + static_cast<uint32_t>(status);
  if (!IsWellFormedShortMessage(message)) return;
  host.midi->ShortMessage(message);
}

void cJob::NoteOn(int32_t channel, int32_t data) {
  if (channel < 0 || channel > kMaxMidiChannel) return;  // 0x90 + 16 would be another message
  ShortMessage(kNoteOnStatus + channel, data);
}

void cJob::GraphMode() {
  graphicMode = true;
  if (host.window != nullptr) host.window->Show();
  if (screen != nullptr) screen->SetMode(1);
}

void cJob::TextMode() {
  graphicMode = false;
  if (screen != nullptr) screen->SetTextMode();
  if (host.window != nullptr) host.window->Hide();
}

std::string cJob::ResolveFileName(std::string_view name) const {
  std::string result(name.substr(0, std::min(name.size(), kNameBytes)));
  if (result.size() > kNameLength) result.resize(kNameLength);
  if (std::none_of(result.begin(), result.end(), IsSeparator)) {
    result = programDirectory + result;
    if (result.size() > kNameLength) result.resize(kNameLength);
  }
  return result;
}

// The lines go to a temporary file beside the target, renamed over it once every line is
// written and flushed: a kill, a crash or a full disk leaves the old file whole. Any failure
// skips the write silently (the old file stays) and the result is `count` all the same.
int32_t cJob::WriteFile(const std::string& name, int32_t start, int32_t count) {
  if (fileAccess_ == FileAccess::Denied) return count;
  AtomicFile file;
  std::string reason;
  if (!file.Open(ResolveFileName(name), &reason)) return count;
  // More lines than common memory holds could only repeat the zeros read outside it.
  const int32_t lines = std::min(count, kCommonSize);
  for (int32_t i = 0; i < lines; ++i) {
    if (std::fprintf(file.Stream(), "%d\r\n", ReadCommon(static_cast<int64_t>(start) + i)) < 0) return count;
  }
  // Programs may write a file every frame: flushed to the system, not synced to the disk.
  file.Commit(&reason, AtomicFile::Durability::Flush);
  return count;
}

int32_t cJob::ReadFile(const std::string& name, int32_t start) {
  if (fileAccess_ == FileAccess::Denied) return 0;
  const std::string path = ResolveFileName(name);
  int32_t stored = 0;
  ReadLines(path, [&](std::string_view line, int lineNumber) {
    int32_t value = 0;
    if (!ParseNumberLine(line, value)) {
      // A line that is not a number ends the read: the values before it stay stored and
      // count, and the text window names the line.
      ReportBadNumberLine(path, lineNumber, line);
      return false;
    }
    WriteCommon(static_cast<int64_t>(start) + stored, value);  // outside common memory: ignored
    ++stored;
    return true;
  });
  return stored;
}

void cJob::ReportBadNumberLine(const std::string& name, int line, std::string_view text) {
  cTextChannel& out = Text();
  out.NewLine();
  // A line of a file that is not text is escaped: its control bytes would act in the window.
  std::string shown = IsPrintableText(text) ? std::string(text.substr(0, 60)) : QuoteFileText(text);
  out.WriteText(" Read: \"" + shown + "\" is not a number, line " + std::to_string(line) + " of " + name);
  out.NewLine();
}

}  // namespace zelk

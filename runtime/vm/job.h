// cJob: one run of one program. Owns the code image, the process table, the common memory,
// the clock reading, the input state, the graphic text and lines, and the MIDI output.
// Refers to (does not own) the world, the screen surface and the host's interfaces.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/vm/code.h"
#include "runtime/vm/host.h"
#include "runtime/vm/process.h"
#include "runtime/vm/text_channel.h"

namespace zelk {

class TSpaceH3D;
class THObj3D;
class cScreen;

// What a run needs from its host. Every pointer may be null except clock and text;
// a null window, MIDI output or key state behaves as absent hardware.
struct cRuntimeHost {
  IClock* clock = nullptr;
  cTextChannel* text = nullptr;
  IMidiOut* midi = nullptr;
  IKeyState* keys = nullptr;
  IGraphicWindow* window = nullptr;
  // The seed of RANDOM. It starts at 0 when the runtime starts and lives across runs, so a
  // host that runs several programs passes one seed to every job; null: the job keeps its own.
  uint32_t* randomSeed = nullptr;
  // Consulted while a slice runs long; null: slices are never cut short.
  IRunGuard* guard = nullptr;
};

// Bits of the mouse state given to SetMouse, in the layout MOUSE puts into RZ.
enum MouseState : uint8_t {
  kMouseShift = 1,
  kMouseAlt = 2,
  kMouseCtrl = 4,
  kMouseRight = 8,
  kMouseLeft = 16,
  kMouseMiddle = 32,
  kMouseDouble = 64,
};

// Told of each instruction the reference loop is about to run, by the word it starts at
// (tools that count what a program runs).
class IFetchObserver {
 public:
  virtual ~IFetchObserver() = default;
  virtual void Fetched(const cProcess& process, int32_t pc) = 0;
};

// Whether READ and WRITE may touch the file system (a sandboxed run, e.g. fuzzing, denies it:
// READ then reads nothing and WRITE writes nothing).
enum class FileAccess { Allowed, Denied };

// What became of a message: it waits in its receiver's MES (pending), the receiver took it
// (RECEIV, or the kill or interrupt acted on it), a larger one took its place before it was
// taken (replaced), or it was never stored because the receiver held one as large or larger, or
// it was 0 or less (dropped).
enum class MessageFate : uint8_t { kPending, kDelivered, kReplaced, kDropped };

// One message to one receiver; a broadcast makes one record per process it reaches.
struct MessageRecord {
  int64_t id = 0;        // 1, 2, ... in the order the job handled them
  int32_t step = 0;      // the step it was sent in (1 for the first)
  int32_t sender = -1;   // slot of the sending process
  int32_t receiver = -1;  // slot of the receiving process
  int32_t value = 0;
  MessageFate fate = MessageFate::kPending;
  int64_t replacedBy = 0;  // kReplaced: the id of the message that took its place
};

// A process that ended in the last step, as it stood at its end.
struct EndedProcess {
  int32_t slot = -1;
  int32_t startAddress = 0;
  int32_t pc = 0;
  int64_t stepInstructions = 0;
};

// Told of what a step does, for tools that record a run (a trace, the list of unanswered
// waits). All calls come from inside cJob::Step or process creation; the process references
// are valid only during the call.
class IRunObserver {
 public:
  virtual ~IRunObserver() = default;
  virtual void ProcessCreated(const cProcess& process) = 0;
  // Before and after one turn of a process (newborn processes, passed over, get none). alive:
  // false when the process ended in the turn (it is deleted right after).
  virtual void TurnBegins(const cProcess& process) = 0;
  virtual void TurnEnds(const cProcess& process, bool alive) = 0;
  // A message sent (kPending or kDropped), and later what became of a pending one (kDelivered
  // or kReplaced; step and sender are those of the send when the log still holds them).
  virtual void MessageSent(const MessageRecord& message) = 0;
  virtual void MessageSettled(const MessageRecord& message) = 0;
  // After the turns and the frame of a step; stepCount has been counted.
  virtual void StepEnds() = 0;
};

struct GraphicLine {
  int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  uint8_t Colour = 0;
  bool Visible = false;
};

class cJob {
 public:
  static constexpr int32_t kProcessCapacity = 1000;
  static constexpr int32_t kCommonSize = 30000;
  static constexpr int32_t kTextCells = 2000;  // 80 columns x 25 rows
  static constexpr int32_t kLineCount = 100;
  static constexpr int32_t kThrottleMs = 20;
  // No limit on the instructions of one slice: a process runs until it yields, exactly as the
  // machine is defined. A host that must stay in control installs an IRunGuard instead.
  static constexpr int64_t kNoInstructionCap = INT64_MAX;
  // Instructions of one slice between two questions to the host's run guard (a few ms).
  static constexpr int64_t kGuardInterval = int64_t{1} << 22;
  // Data memory of all processes together, in words (256 MB): creation beyond fails.
  static constexpr int64_t kMaxTotalDataWords = int64_t{1} << 26;

  cJob(const cRuntimeHost& host, TSpaceH3D* world, cScreen* screen,
       int32_t codeCapacity = cCode::kDefaultCapacity, int32_t capacity = kProcessCapacity);
  ~cJob();
  cJob(const cJob&) = delete;
  cJob& operator=(const cJob&) = delete;

  // Records the program directory (ProgramDirectoryOf), then loads the file.
  LoadResult LoadProgram(const std::string& path);
  // The directory of a program path: up to and including its last "/", "\" or ":" (empty
  // without one), at most 255 characters. The base of relative READ and WRITE names.
  static std::string ProgramDirectoryOf(const std::string& path);
  // Loads words assembled in-process; directory is the base for READ and WRITE names.
  LoadResult LoadProgramWords(const std::vector<int32_t>& words, const std::string& directory);

  // One scheduler step; returns the number of live processes afterwards (0 = ended).
  int32_t Step();
  // How long after the last step (lastTick) a step can let a process do something, in ms: 1
  // when some process can run at once or has something to take (it is newborn, a message is
  // pending); else 1 + the time left of the shortest Pause or timed motion; kNeverRunnable when
  // every process waits for a message and none is pending (only another process could send
  // one). A step taken earlier runs no instruction: hosts on the real clock sleep until then.
  int32_t MsUntilProcessesRun() const;
  static constexpr int32_t kNeverRunnable = INT32_MAX;
  void ResetClock();
  int32_t Now();
  void SetThrottle(bool on) { throttle = on; }
  // A hard cap on the instructions of one slice, after which the slice ends as if THROW had
  // run (fuzzing and tests); kNoInstructionCap, the default, for none.
  void SetInstructionCap(int64_t cap) { instructionCap = cap > 0 ? cap : kNoInstructionCap; }
  // Asks the host's guard whether the run must stop; once it said so, the answer stays true.
  bool StopRequested() {
    if (!stopRequested && host.guard != nullptr && host.guard->StopRequested()) stopRequested = true;
    return stopRequested;
  }
  void SetDataWordLimit(int64_t words) { dataWordLimit_ = words; }
  void SetFileAccess(FileAccess access) { fileAccess_ = access; }
  uint32_t& RandomSeed() { return host.randomSeed != nullptr ? *host.randomSeed : ownRandomSeed_; }

  // Process table.
  bool CreateProcess(int32_t dataSize, int32_t startAddress, const int32_t* registers, int32_t objectNumber);
  void DeleteProcess(int32_t slot);
  int32_t ProcessCount() const { return processCount; }
  int32_t StepCount() const { return stepCount; }
  int32_t Capacity() const { return capacity; }
  cProcess* ProcessAt(int32_t slot) const {
    return slot >= 0 && slot < capacity ? processes[static_cast<size_t>(slot)].get() : nullptr;
  }
  // The object of the last live process (highest slot) whose RQ equals address, or null.
  THObj3D* ObjectOfAddress(int32_t address) const;

  // Messages.
  void SendToAddress(int32_t address, int32_t message);
  void SendToSlot(int32_t slot, int32_t message);
  // The process took its pending message (with id, its pendingMessageId): RECEIV.
  void MessageTaken(const cProcess& process, int64_t id);
  // The last kMessageLogSize messages, oldest first.
  static constexpr int32_t kMessageLogSize = 64;
  std::vector<MessageRecord> RecentMessages() const;
  // Messages handled so far (the id of the last one).
  int64_t MessagesHandled() const { return nextMessageId_ - 1; }
  // The processes that ended in the last step.
  const std::vector<EndedProcess>& EndedInLastStep() const { return endedInLastStep_; }
  // The slot whose turn is running, -1 between turns.
  int32_t CurrentSlot() const { return currentSlot_; }
  // null: none (the default). Not owned; it must outlive the job or be reset first.
  void SetObserver(IRunObserver* observer) { observer_ = observer; }

  // Common memory: reads outside 0 .. 29999 give 0, writes there are ignored.
  int32_t ReadCommon(int64_t index) const;
  void WriteCommon(int64_t index, int32_t value);

  // Input state, set by the host between steps.
  void SetKey(uint16_t code) { lastKey = code; }
  uint16_t TakeKey() {
    uint16_t k = lastKey;
    lastKey = 0;
    return k;
  }
  // state: the MouseState bits of that moment.
  void SetMouse(int32_t x, int32_t y, uint8_t state) {
    mouseX = x;
    mouseY = y;
    mouseState = state;
  }
  bool IsKeyDown(int32_t virtualKey) const;

  // MIDI.
  void OpenMidi();
  // Sends data * 256 + status when MIDI is open. A value that is not one well-formed short
  // message (status byte below 0x80, 0xF0 or 0xF7, or a data byte the status uses with bit 7
  // set) is dropped: nothing reaches any output.
  void ShortMessage(int32_t status, int32_t data);
  // The NOTE instruction: a note-on on `channel` (0..15; any other channel is dropped) with the
  // note in bits 7-0 of `data` and the velocity in bits 15-8.
  void NoteOn(int32_t channel, int32_t data);
  static constexpr int32_t kNoteOnStatus = 0x90;
  static constexpr int32_t kMaxMidiChannel = 15;

  // Display mode: graphic mode draws a frame every step.
  void GraphMode();  // graphicMode on, window shown, screen SetMode(1)
  void TextMode();   // graphicMode off, screen SetTextMode(), window hidden

  // File I/O over common memory (READ and WRITE instructions).
  int32_t WriteFile(const std::string& name, int32_t start, int32_t count);
  int32_t ReadFile(const std::string& name, int32_t start);
  // The name of a READ/WRITE file: cut to 80 characters, the program directory in front
  // when it has no directory part.
  std::string ResolveFileName(std::string_view name) const;

  // --- state ---
  cRuntimeHost host;
  int32_t processCount = 0;
  int32_t capacity;
  std::unique_ptr<cCode> code;
  int32_t stepCount = 0;
  std::unique_ptr<std::unique_ptr<cProcess>[]> processes;
  uint32_t lastTick = 0;
  std::unique_ptr<int32_t[]> common;
  TSpaceH3D* world;
  cScreen* screen;
  std::array<char, kTextCells + 1> GraphicText{};
  int32_t TextColour = 15;
  bool TextVisible = false;
  int32_t TextCursor = 0;
  std::array<GraphicLine, kLineCount> GraphicLines{};
  uint16_t lastKey = 0;
  int32_t mouseX = 0, mouseY = 0;
  uint8_t mouseState = 0;
  bool graphicMode = false;
  bool midiOpen = false;
  std::string programDirectory;
  bool throttle = true;
  int64_t instructionCap = kNoInstructionCap;
  // Runs processes with the reference loop instead of the decoded interpreter (the two behave
  // the same; the differential test compares them).
  bool referenceDispatch = false;
  IFetchObserver* fetchObserver = nullptr;  // told of every fetch of the reference loop; null: none
  bool stopRequested = false;  // the run guard asked for the run to stop
  // The slot whose slice the run guard cut, and the PC it had reached (its next instruction);
  // -1 while the guard has not stopped the run.
  int32_t stoppedSlot = -1;
  int32_t stoppedPc = -1;
  // The code of the first run-time error reported in this run (ReportRunError); 0 if none.
  // Hosts read it to tell a program that failed from one that ended normally.
  int32_t runErrorCode = 0;
  // The PC its register report shows; -1 if none.
  int32_t runErrorPc = -1;

  cTextChannel& Text() const { return *host.text; }

 private:
  void ReportBadNumberLine(const std::string& name, int line, std::string_view text);
  // Stores message in p's MES when it is larger than the one pending there, and logs it.
  void Deliver(cProcess& p, int32_t message);
  MessageRecord& LogMessage(int32_t receiver, int32_t value, MessageFate fate);
  void Settle(int32_t receiver, int64_t id, int32_t value, MessageFate fate, int64_t replacedBy);

  uint32_t ownRandomSeed_ = 0;
  int64_t totalDataWords_ = 0;
  int64_t dataWordLimit_ = kMaxTotalDataWords;
  FileAccess fileAccess_ = FileAccess::Allowed;
  // The message log: a ring of the last kMessageLogSize records, record id at id % size.
  std::array<MessageRecord, kMessageLogSize> messageLog_{};
  int64_t nextMessageId_ = 1;
  int32_t currentSlot_ = -1;
  std::vector<EndedProcess> endedInLastStep_;
  IRunObserver* observer_ = nullptr;
};

}  // namespace zelk

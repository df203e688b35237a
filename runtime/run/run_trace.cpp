/*
 * Turns the run's observer events into Trace Event JSON one step at a time. During a step, turns
 * and events are only collected in memory, and events point at turns by index. StepEnds then gives
 * each kept turn a time span, turns the events into text and appends it to the file. Messages
 * still pending at that point stay in sends_ and carry a fixed time into later steps. Nothing
 * reaches the file before Open or after Finish, because Flush writes only while open_ is set.
 */
#include "runtime/run/run_trace.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "runtime/run/run_control.h"
#include "runtime/run/run_snapshot.h"

namespace zelk {
namespace {

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kTraceProcess = 1;  // the one "pid" of the file: the run

// A JSON string literal.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void AppendInt(std::string& out, int64_t value) {
  // An int64 takes at most 20 characters, sign included, so to_chars always fits.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// Nanoseconds as the file's microseconds, exactly: "1234.567" (times are never negative).
void AppendMicros(std::string& out, int64_t ns) {
  // The three decimals are the thousands of a microsecond, zero-padded: 1234567 ns gives
  // "1234.567" and 5 ns gives "0.005".
  AppendInt(out, ns / 1000);
  const auto fraction = static_cast<int>(ns % 1000);
  const char decimals[5] = {'.', static_cast<char>('0' + fraction / 100), static_cast<char>('0' + fraction / 10 % 10),
                            static_cast<char>('0' + fraction % 10), '\0'};
  out.append(decimals, 4);
}

std::string MessageName(int32_t value) {
  if (value == kKillMessage) return "kill";
  if (value == kInterruptMessage) return "interrupt";
  return "message " + std::to_string(value);
}

}  // namespace

// Both references are kept, so the clock and the control must outlive the trace.
RunTrace::RunTrace(IClock& clock, const RunControl& control) : clock_(clock), control_(control) {}

bool RunTrace::Open(const std::string& path, const std::string& programName, std::string* reason) {
  std::lock_guard lock(mutex_);
  if (!file_.Open(path, reason)) return false;
  open_ = true;
  // The metadata record names the single pid after the program.
  std::fprintf(file_.Stream(), "{\"displayTimeUnit\":\"ms\",\"traceEvents\":[\n");
  std::fprintf(file_.Stream(), "{\"ph\":\"M\",\"pid\":%" PRId64 ",\"name\":\"process_name\",\"args\":{\"name\":%s}}",
               kTraceProcess, Quoted(programName).c_str());
  // The metadata record is already written, so every later record needs a leading comma.
  first_ = false;
  return true;
}

bool RunTrace::Finish(std::string* reason) {
  std::lock_guard lock(mutex_);
  // A second Finish returns true and writes nothing. Clearing open_ under the lock makes any later
  // Flush discard its text.
  if (!open_) return true;
  open_ = false;
  std::fprintf(file_.Stream(), "\n]}\n");
  return file_.Commit(reason);
}

int64_t RunTrace::NowNs() const {
  const uint32_t start = control_.StartMs();
  // The subtraction is done in uint32, so a millisecond counter that wraps still gives the elapsed
  // time: start 4294967290 and now 5 give 11 ms, that is 11000000 ns.
  return static_cast<int64_t>(static_cast<uint32_t>(clock_.NowMs() - start)) * kNsPerMs;
}

int64_t RunTrace::TrackOfSlot(int32_t slot) const {
  // A slot outside the table maps to track 0.
  return slot >= 0 && static_cast<size_t>(slot) < trackOfSlot_.size() ? trackOfSlot_[static_cast<size_t>(slot)] : 0;
}

int32_t RunTrace::CurrentTurn() const { return openTurn_; }

void RunTrace::Add(Event event) {
  // An event placed in a turn keeps that turn, so the slice it is drawn in exists.
  if (event.turn >= 0) turns_[static_cast<size_t>(event.turn)].kept = true;
  events_.push_back(std::move(event));
}

void RunTrace::ProcessCreated(const cProcess& process) {
  if (trackOfSlot_.size() <= static_cast<size_t>(process.slot)) trackOfSlot_.resize(static_cast<size_t>(process.slot) + 1);
  // Tracks count up from 1 and are never reused: a new process in a reused slot gets a new track.
  const int64_t track = nextTrack_++;
  trackOfSlot_[static_cast<size_t>(process.slot)] = track;
  unnamed_.push_back({track, process.slot, process.startAddress});
  // On the new process's track, at the turn of the process that made it.
  Add(Event{Event::Kind::kInstant, CurrentTurn(), -1, track, 0, "created", ""});
}

void RunTrace::TurnBegins(const cProcess& process) {
  // Only the first turn of a step sets the step's start time.
  if (stepStartNs_ < 0) stepStartNs_ = NowNs();
  turns_.push_back(Turn{TrackOfSlot(process.slot)});
  openTurn_ = static_cast<int32_t>(turns_.size() - 1);
  // The waiting flag and error code are saved so TurnEnds can tell whether this turn woke the
  // process or raised the error.
  wasWaiting_ = process.waiting;
  errorBefore_ = control_.Job() != nullptr ? control_.Job()->runErrorCode : 0;
}

void RunTrace::TurnEnds(const cProcess& process, bool alive) {
  // Needs a preceding TurnBegins; openTurn_ is the index that call pushed.
  Turn& turn = turns_[static_cast<size_t>(openTurn_)];
  turn.instructions = process.stepInstructions;
  if (process.stepInstructions > 0 || (wasWaiting_ && !process.waiting)) turn.kept = true;
  const cJob* job = control_.Job();
  // Only an error first set during this turn is reported, not one already standing.
  if (job != nullptr && errorBefore_ == 0 && job->runErrorCode != 0) {
    std::string args = "\"code\":" + std::to_string(job->runErrorCode);
    const std::string place = control_.SourcePlaceOf(job->runErrorPc);
    if (!place.empty()) args += ",\"line\":" + Quoted(place);
    Add(Event{Event::Kind::kInstant, openTurn_, -1, turn.track, 0, "run-time error " + std::to_string(job->runErrorCode),
              std::move(args)});
  }
  if (!alive) {
    Add(Event{Event::Kind::kInstant, openTurn_, -1, turn.track, 0, "ended", ""});
    // Dropping the entry also keeps sends_ from growing with messages nobody will settle.
    if (process.MES != 0) sends_.erase(process.pendingMessageId);  // it will never be taken
  }
  openTurn_ = -1;
}

void RunTrace::MessageSent(const MessageRecord& m) {
  const int64_t receiver = TrackOfSlot(m.receiver);
  const int64_t sender = TrackOfSlot(m.sender);
  // A dropped message gets an instant on the receiver's track and no flow.
  if (m.fate == MessageFate::kDropped) {
    Add(Event{Event::Kind::kInstant, CurrentTurn(), -1, receiver, m.id, MessageName(m.value) + " dropped",
              "\"from\":" + std::to_string(m.sender) + ",\"id\":" + std::to_string(m.id)});
    return;
  }
  if (openTurn_ >= 0) turns_[static_cast<size_t>(openTurn_)].kept = true;
  // atNs stays -1 while the step runs; Flush turns the turn index into a time.
  sends_[m.id] = Send{sender, -1, openTurn_};
}

void RunTrace::MessageSettled(const MessageRecord& m) {
  auto sent = sends_.find(m.id);
  // A replaced message gets an instant instead of a flow arrow.
  if (sent == sends_.end()) return;  // sent before the trace began
  const Send from = sent->second;
  sends_.erase(sent);
  const int64_t receiver = TrackOfSlot(m.receiver);
  if (m.fate == MessageFate::kReplaced) {
    Add(Event{Event::Kind::kInstant, CurrentTurn(), -1, receiver, m.id, MessageName(m.value) + " replaced",
              "\"by\":" + std::to_string(m.replacedBy) + ",\"id\":" + std::to_string(m.id)});
    return;
  }
  const std::string name = MessageName(m.value);
  // The start sits in the sender's turn, or at the time fixed for it in an earlier step; the end
  // sits in the turn under way.
  Add(Event{Event::Kind::kFlowStart, from.turn, from.atNs, from.track, m.id, name, ""});
  Add(Event{Event::Kind::kFlowEnd, CurrentTurn(), -1, receiver, m.id, name, ""});
}

void RunTrace::StepEnds() {
  const int64_t end = NowNs();
  const int64_t start = stepStartNs_ >= 0 ? stepStartNs_ : end;
  // A step with no turns starts at its end. Every step lasts at least 1 ms, so turns still get
  // widths when the clock did not move.
  Flush(start, std::max(end, start + kNsPerMs));
  stepStartNs_ = -1;
}

void RunTrace::Flush(int64_t stepStartNs, int64_t stepEndNs) {
  // Lay the kept turns out over the step, each as long as its share of the instructions.
  int64_t weight = 0;
  // Each kept turn weighs its instructions plus one, so a turn with no instructions still gets
  // width. Weight is positive whenever the division below runs.
  for (const Turn& t : turns_) weight += t.kept ? t.instructions + 1 : 0;
  const int64_t span = stepEndNs - stepStartNs;
  int64_t done = 0;
  for (Turn& t : turns_) {
    if (!t.kept) continue;
    // Positions come from running sums, so the slices abut without gaps. Example: kept turns with
    // 3 and 0 instructions over 1000000 ns give weight 5, and spans 0–800000 and 800000–1000000.
    t.startNs = stepStartNs + span * done / weight;
    done += t.instructions + 1;
    t.lengthNs = stepStartNs + span * done / weight - t.startNs;
  }
  // Sends still pending keep the place of their turn.
  for (auto& [id, send] : sends_) {
    // Sends from earlier steps already have a time.
    if (send.atNs >= 0) continue;
    if (send.turn >= 0) {
      const Turn& t = turns_[static_cast<size_t>(send.turn)];
      // Times are fixed here because turns_ is cleared below. Setting turn to -1 keeps a stale
      // index from being read in a later step.
      send.atNs = t.startNs + t.lengthNs / 2;
    } else {
      send.atNs = stepStartNs;
    }
    send.turn = -1;
  }
  std::string text;
  const cJob* job = control_.Job();
  for (const Unnamed& u : unnamed_) {
    // Names are looked up only now, because the job and source map may not have existed when the
    // process was made. Each track is named once and then leaves unnamed_.
    const std::string name =
        ProcessName(job != nullptr ? ClassOf(*job->code, control_.Map(), u.startAddress) : std::string(), u.slot);
    text += first_ ? "" : ",\n";
    first_ = false;
    text += "{\"ph\":\"M\",\"pid\":" + std::to_string(kTraceProcess) + ",\"tid\":" + std::to_string(u.track) +
            ",\"name\":\"thread_name\",\"args\":{\"name\":" + Quoted(name) + "}},\n";
    text += "{\"ph\":\"M\",\"pid\":" + std::to_string(kTraceProcess) + ",\"tid\":" + std::to_string(u.track) +
            ",\"name\":\"thread_sort_index\",\"args\":{\"sort_index\":" + std::to_string(u.slot) + "}}";
  }
  unnamed_.clear();
  // This size is an estimate, not a limit.
  text.reserve(turns_.size() * 96 + events_.size() * 112);
  // Writes the fields shared by every record; the caller adds the rest and the closing brace.
  auto begin = [&](char phase, int64_t track, int64_t atNs) {
    if (!first_) text += ",\n";
    first_ = false;
    text += "{\"ph\":\"";
    text += phase;
    text += "\",\"pid\":";
    AppendInt(text, kTraceProcess);
    text += ",\"tid\":";
    AppendInt(text, track);
    text += ",\"ts\":";
    AppendMicros(text, atNs);
  };
  for (const Turn& t : turns_) {
    if (!t.kept) continue;
    begin('X', t.track, t.startNs);
    text += ",\"dur\":";
    AppendMicros(text, t.lengthNs);
    text += ",\"name\":\"turn\",\"args\":{\"instructions\":";
    AppendInt(text, t.instructions);
    text += "}}";
  }
  for (const Event& e : events_) {
    int64_t at = e.atNs;
    // An event with no fixed time sits at the middle of its turn, or at the step's start when it
    // has no turn.
    if (at < 0 && e.turn >= 0) {
      const Turn& t = turns_[static_cast<size_t>(e.turn)];
      at = t.startNs + t.lengthNs / 2;
    }
    if (at < 0) at = stepStartNs;
    switch (e.kind) {
      case Event::Kind::kInstant:
        begin('i', e.track, at);
        text += ",\"s\":\"t\",\"name\":" + Quoted(e.name) + ",\"args\":{" + e.args + "}}";
        break;
      case Event::Kind::kFlowStart:
      case Event::Kind::kFlowEnd: {
        const bool start = e.kind == Event::Kind::kFlowStart;
        begin(start ? 's' : 'f', e.track, at);
        text += start ? ",\"id\":" : ",\"bp\":\"e\",\"id\":";  // the end binds to the turn it falls in
        AppendInt(text, e.id);
        text += ",\"cat\":\"message\",\"name\":";
        text += Quoted(e.name);
        text += "}";
        break;
      }
    }
  }
  // The text is built without the lock; only the write below takes it, so a Finish from another
  // thread waits for the write at most.
  turns_.clear();
  events_.clear();
  std::lock_guard lock(mutex_);
  if (open_) std::fwrite(text.data(), 1, text.size(), file_.Stream());
}

}  // namespace zelk

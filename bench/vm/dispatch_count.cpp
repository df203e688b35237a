// zelk-dispatch: what the decoded interpreter makes of programs.
//
//   zelk-dispatch slots [-O] PROGRAM
//       the decoded slots of a program, one line a slot (FormatSlot).
//   zelk-dispatch count [options] [--input FILE] PROGRAM ...
//       runs each program (.zl, .zka or .zkx) with the reference loop, records which
//       instructions run one after another, and reports the dispatches of the decoded
//       interpreter: per program, per fused row (what leaving it out would cost), and, with
//       --propose N, the N sequences a table built from nothing would take in turn.
//
// Options of count: -O (compile .zl sources with the optimizing code generator), --both (each
// .zl source both ways), --steps N (scheduler steps per program, 3000 by default), --limit N
// (instructions per program, 50 million by default), --propose N, --min-gain X (propose only
// what saves X dispatches per 100 instructions run or more for each row it adds, 0.1 by
// default),
// --min-programs K (propose only sequences that save dispatches in K programs or more, 3 by
// default), --weigh N (only programs that ran N instructions or more weigh in the rows and
// proposals, 1000 by default: a shorter one shows little beyond its start-up code), --quiet
// (no table per program). --input FILE plays a key and mouse script
// (runtime/platform/input_script.h) into the next program.
//
// A run is a stretch of instructions that ran one after another in the order a fused
// sequence runs them: straight on, or at the target of a BRA or CALL. The decoded interpreter
// dispatches once at the start of a run and once after each handler, plain or fused, until the
// run ends, so the dispatches of any table follow from how often each run ran. Every program
// that weighs in weighs the same: a sequence's gain is the mean, over those programs, of the
// dispatches it saves per instruction run (each code variant of a source counts as a program).
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "runtime/platform/clocks.h"
#include "runtime/platform/input_script.h"
#include "runtime/run/program_preparation.h"
#include "runtime/run/run_control.h"
#include "runtime/vm/code.h"
#include "runtime/vm/decoded_code.h"
#include "runtime/vm/job.h"
#include "runtime/vm/text_channel.h"

namespace zelk {
namespace {

constexpr uint32_t kStepMs = 20;

class NullMemo final : public ITextMemo {
 public:
  int LineCount() const override { return 1; }
  void SetLine(int, std::string_view) override {}
  void AppendLine(std::string_view) override {}
  void Clear() override {}
};

using Sequence = std::vector<Handler>;

std::string SequenceName(const Sequence& sequence) {
  std::string name;
  for (Handler h : sequence) name += (name.empty() ? "" : "_") + std::string(HandlerName(h));
  return name;
}

// One program in one code variant, and the runs it made.
struct Program {
  std::string name;
  bool optimized = false;  // compiled with -O
  bool compiled = false;   // from a .zl source (not hand-written assembly)
  std::vector<int32_t> words;
  std::vector<cSlot> plain;  // decoded without fused sequences
  int64_t instructions = 0;
  struct Run {
    std::vector<int32_t> path;  // the slots of its instructions, in order
    int64_t times = 0;
  };
  std::vector<Run> runs;

  int32_t Count() const { return static_cast<int32_t>(words.size()); }
  // The slot that runs after slot at in the order of a fused sequence, or -1 where that order
  // ends (a jump that depends on the state, an instruction that no sequence holds).
  int32_t NextInSequence(int32_t at) const {
    const Handler h = plain[static_cast<size_t>(at)].op;
    if (WordsOf(h) == 0) return -1;
    if (Follows(h)) return plain[static_cast<size_t>(at)].x;
    if (!FallsThrough(h)) return -1;
    return at + WordsOf(h);
  }
};

// Records the runs of a program from the fetches of the reference loop.
class RunRecorder final : public IFetchObserver {
 public:
  // A loop closed by jumps that runs on for ever would make one endless run: it is cut into
  // runs of this length (which adds a dispatch per cut in every table alike).
  static constexpr size_t kLongestRun = 4096;

  explicit RunRecorder(Program& program) : program_(program) {}

  void Fetched(const cProcess& process, int32_t pc) override {
    ++program_.instructions;
    if (&process == process_ && pc == expected_ && pc >= 0 && current_.size() < kLongestRun) {
      current_.push_back(pc);
    } else {
      Close();
      process_ = &process;
      current_.assign(1, pc);
    }
    expected_ = pc >= 0 && pc < program_.Count() ? program_.NextInSequence(pc) : -1;
  }

  // Adds the run in progress to the program's runs.
  void Close() {
    if (current_.empty()) return;
    auto [it, added] = index_.try_emplace(current_, program_.runs.size());
    if (added) program_.runs.push_back({current_, 0});
    ++program_.runs[it->second].times;
    current_.clear();
  }

 private:
  struct PathHash {
    size_t operator()(const std::vector<int32_t>& path) const {
      size_t h = path.size();
      for (int32_t at : path) h = h * 1000003u ^ static_cast<size_t>(at);
      return h;
    }
  };
  Program& program_;
  const cProcess* process_ = nullptr;
  int32_t expected_ = -1;
  std::vector<int32_t> current_;
  std::unordered_map<std::vector<int32_t>, size_t, PathHash> index_;
};

class InstructionLimit final : public IRunGuard {
 public:
  InstructionLimit(const Program& program, int64_t limit) : program_(program), limit_(limit) {}
  bool StopRequested() override { return program_.instructions >= limit_; }

 private:
  const Program& program_;
  int64_t limit_;
};

struct Options {
  bool optimized = false;
  bool both = false;
  int64_t steps = 3000;
  int64_t limit = 50'000'000;
  int propose = 0;
  double minGain = 0.1;
  int minPrograms = 3;
  int64_t weigh = 1000;
  bool quiet = false;
};

// Prepares the program; false (with a message) when it cannot be run.
bool Prepare(const std::string& path, CodeGeneration generation, PreparedProgram& program) {
  program = PrepareProgram(path, generation);
  if (!program.ok()) {
    std::cerr << "zelk-dispatch: " << path << ": "
              << (program.status == PreparedProgram::Status::kNotFound ? program.problem : program.diagnostics) << '\n';
    return false;
  }
  return true;
}

// Runs one program with the reference loop and records its runs.
bool Record(const std::string& path, CodeGeneration generation, const std::string& inputPath, const Options& options,
            Program& out) {
  PreparedProgram prepared;
  if (!Prepare(path, generation, prepared)) return false;
  std::vector<InputEvent> events;
  if (!inputPath.empty()) {
    std::ifstream file(inputPath, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    std::string error;
    if (!file || !ParseInputScript(text.str(), &events, &error)) {
      std::cerr << "zelk-dispatch: " << inputPath << ": " << (error.empty() ? "cannot be read" : error) << '\n';
      return false;
    }
  }
  ScriptedInput input(std::move(events));
  VirtualClock clock;
  NullMemo memo;
  cTextChannel text(memo);
  InstructionLimit limit(out, options.limit);
  cRuntimeHost host;
  host.clock = &clock;
  host.text = &text;
  host.keys = &input;
  host.guard = &limit;
  RunControl control(host, "zelk-dispatch");
  if (!control.StartJob(prepared, 8).ok()) {
    std::cerr << "zelk-dispatch: " << path << ": the program does not load\n";
    return false;
  }
  cJob& job = *control.Job();
  job.SetFileAccess(FileAccess::Denied);  // WRITE leaves nothing beside the program
  out.words.resize(static_cast<size_t>(job.code->Count()));
  for (int32_t i = 0; i < job.code->Count(); ++i) out.words[static_cast<size_t>(i)] = job.code->Word(i);
  out.plain.resize(out.words.size() + cCode::kGuardWords);
  std::vector<int32_t> guarded = out.words;
  guarded.resize(out.words.size() + cCode::kGuardWords, 0);
  FusedMask none{};
  DecodeCode(guarded.data(), out.Count(), out.plain.data(), none);
  RunRecorder recorder(out);
  job.referenceDispatch = true;
  job.fetchObserver = &recorder;
  control.BeginRun();
  for (int64_t step = 0; step < options.steps; ++step) {
    clock.Advance(kStepMs);
    for (const InputEvent& e : input.TakeDue(clock.NowMs() - kStepMs)) {
      if (e.kind == InputEvent::Kind::kKeyDown) control.SetKey(static_cast<uint16_t>(e.key));
      if (e.kind == InputEvent::Kind::kMouse) control.SetMouse(e.x, e.y, e.flags);
    }
    if (control.RunStep() || control.StopRequested()) break;
  }
  recorder.Close();
  job.fetchObserver = nullptr;
  return true;
}

// Instructions covered by the handler at each slot: the length of the longest sequence of a
// table that the instructions from that slot on make, 1 where none.
using Cover = std::vector<uint8_t>;

// The cover of the decoder itself, with the rows of the mask.
Cover DecoderCover(const Program& p, const FusedMask& rows) {
  std::vector<int32_t> guarded = p.words;
  guarded.resize(p.words.size() + cCode::kGuardWords, 0);
  std::vector<cSlot> slots(guarded.size());
  DecodeCode(guarded.data(), p.Count(), slots.data(), rows);
  Cover cover(p.words.size(), 1);
  for (size_t i = 0; i < p.words.size(); ++i)
    if (IsFused(slots[i].op)) cover[i] = static_cast<uint8_t>(FusedRowOf(slots[i].op).length);
  return cover;
}

int64_t Dispatches(const Program& p, const Cover& cover) {
  int64_t total = 0;
  for (const Program::Run& run : p.runs) {
    int64_t d = 0;
    for (size_t k = 0; k < run.path.size(); k += cover[static_cast<size_t>(run.path[k])]) ++d;
    total += d * run.times;
  }
  return total;
}

// The plain handlers from slot at on, in the order a sequence runs them (at most
// kMaxFusedLength, only instructions a sequence may hold).
Sequence SequenceFrom(const Program& p, int32_t at) {
  Sequence sequence;
  while (at >= 0 && at < p.Count() && static_cast<int>(sequence.size()) < kMaxFusedLength) {
    const Handler h = p.plain[static_cast<size_t>(at)].op;
    if (WordsOf(h) == 0) break;
    sequence.push_back(h);
    at = p.NextInSequence(at);
  }
  return sequence;
}

// The slots of the first length instructions from slot at on, in the order a sequence runs them.
std::vector<int32_t> PathFrom(const Program& p, int32_t at, size_t length) {
  std::vector<int32_t> path;
  while (path.size() < length && at >= 0 && at < p.Count()) {
    path.push_back(at);
    at = p.NextInSequence(at);
  }
  return path;
}

// The results a row takes (decoded_code.h, Element): for each instruction and each register
// field it reads, the earlier instruction that wrote that register last in the code it was
// chosen from, where at least 95% of the times the row's instructions ran show it.
struct Takes {
  std::array<int, kMaxFusedLength> a, b;
  double kept = 1;  // the share of those times that show every result taken
};
Takes TakesOf(const std::vector<Program>& programs, const std::vector<std::tuple<size_t, int32_t, size_t>>& where,
              const std::vector<std::vector<int64_t>>& times) {
  Takes takes;
  takes.a.fill(-1);
  takes.b.fill(-1);
  // For each instance: the writer of each read (-1: none in the sequence), and its weight.
  struct Instance {
    std::array<int, kMaxFusedLength> a, b;
    int64_t weight;
  };
  std::vector<Instance> instances;
  int64_t total = 0;
  for (auto [i, at, length] : where) {
    const Program& p = programs[i];
    const std::vector<int32_t> path = PathFrom(p, at, length);
    Instance instance;
    instance.a.fill(-1);
    instance.b.fill(-1);
    instance.weight = times[i][static_cast<size_t>(at)];
    const auto writer = [&](size_t k, int r) {
      for (size_t m = k; m-- > 0;) {
        const cSlot& s = p.plain[static_cast<size_t>(path[m])];
        const RegisterUse use = RegistersOf(s.op);
        if (use.writesA && s.a == r) return static_cast<int>(m);
        if ((use.writesFixed >> r) & 1) return -1;
      }
      return -1;
    };
    for (size_t k = 0; k < path.size(); ++k) {
      const cSlot& s = p.plain[static_cast<size_t>(path[k])];
      const RegisterUse use = RegistersOf(s.op);
      if (use.readsA) instance.a[k] = writer(k, s.a);
      if (use.readsB) instance.b[k] = writer(k, s.b);
    }
    total += instance.weight;
    instances.push_back(instance);
  }
  if (total == 0) return takes;
  for (size_t k = 0; k < kMaxFusedLength; ++k) {
    for (int field = 0; field < 2; ++field) {
      std::map<int, int64_t> tally;
      for (const Instance& instance : instances) tally[field == 0 ? instance.a[k] : instance.b[k]] += instance.weight;
      for (const auto& [from, weight] : tally)
        if (from >= 0 && static_cast<double>(weight) >= 0.95 * static_cast<double>(total))
          (field == 0 ? takes.a : takes.b)[k] = from;
    }
  }
  int64_t kept = 0;
  for (const Instance& instance : instances) {
    bool all = true;
    for (size_t k = 0; k < kMaxFusedLength; ++k)
      all = all && (takes.a[k] < 0 || instance.a[k] == takes.a[k]) && (takes.b[k] < 0 || instance.b[k] == takes.b[k]);
    if (all) kept += instance.weight;
  }
  takes.kept = static_cast<double>(kept) / static_cast<double>(total);
  return takes;
}

void PrintPrograms(const std::vector<Program>& programs, const std::vector<Cover>& covers) {
  std::printf("%-44s %14s %14s %8s\n", "program", "instructions", "dispatches", "ratio");
  double sum = 0;
  for (size_t i = 0; i < programs.size(); ++i) {
    const Program& p = programs[i];
    const int64_t d = Dispatches(p, covers[i]);
    const double ratio = p.instructions > 0 ? static_cast<double>(d) / static_cast<double>(p.instructions) : 1;
    sum += ratio;
    std::printf("%-44s %14lld %14lld %8.3f\n", p.name.c_str(), static_cast<long long>(p.instructions),
                static_cast<long long>(d), ratio);
  }
  std::printf("%-44s %14s %14s %8.3f\n", "mean", "", "", programs.empty() ? 0.0 : sum / static_cast<double>(programs.size()));
}

// Per row of the table: in how many programs it ran, how many dispatches it made, and what
// leaving it out would cost (mean per cent of the instructions run).
void PrintRows(const std::vector<Program>& programs, const std::vector<Cover>& covers) {
  double mean = 0;
  for (size_t i = 0; i < programs.size(); ++i)
    mean += 100.0 * static_cast<double>(Dispatches(programs[i], covers[i])) / static_cast<double>(programs[i].instructions);
  std::printf("with the table: %.1f dispatches per 100 instructions (mean over these programs)\n",
              programs.empty() ? 0.0 : mean / static_cast<double>(programs.size()));
  std::printf("\n%-40s %8s %14s %10s\n", "fused row", "programs", "dispatches", "left out");
  for (int r = 0; r < kFusedCount; ++r) {
    const FusedRow& row = kFusedRows[static_cast<size_t>(r)];
    FusedMask without = AllFusedRows();
    without[static_cast<size_t>(r)] = false;
    int used = 0;
    int64_t made = 0;
    double cost = 0;
    for (size_t i = 0; i < programs.size(); ++i) {
      const Program& p = programs[i];
      std::vector<int32_t> guarded = p.words;
      guarded.resize(p.words.size() + cCode::kGuardWords, 0);
      std::vector<cSlot> slots(guarded.size());
      DecodeCode(guarded.data(), p.Count(), slots.data());
      int64_t here = 0;
      for (const Program::Run& run : p.runs)
        for (size_t k = 0; k < run.path.size(); k += covers[i][static_cast<size_t>(run.path[k])])
          if (slots[static_cast<size_t>(run.path[k])].op == row.handler) here += run.times;
      if (here == 0) continue;
      ++used;
      made += here;
      const int64_t more = Dispatches(p, DecoderCover(p, without)) - Dispatches(p, covers[i]);
      cost += 100.0 * static_cast<double>(more) / static_cast<double>(p.instructions);
    }
    std::printf("%-40s %8d %14lld %9.2f%%\n", std::string(row.name).c_str(), used, static_cast<long long>(made),
                cost / static_cast<double>(programs.size()));
  }
}

// The six operators of the language written as calculations (+ - * / & |), each in its three
// operand forms: a register, the word after it, a data word.
constexpr std::array<std::array<Handler, 3>, 6> kOperators = {{
    {Handler::AddR, Handler::AddI, Handler::AddD},
    {Handler::SubR, Handler::SubI, Handler::SubD},
    {Handler::MulR, Handler::MulI, Handler::MulD},
    {Handler::DivR, Handler::DivI, Handler::DivD},
    {Handler::AndR, Handler::AndI, Handler::AndD},
    {Handler::OrR, Handler::OrI, Handler::OrD},
}};

// The operator (index into kOperators) and operand form of a calculation, or false.
bool OperatorOf(Handler h, size_t& op, size_t& form) {
  for (op = 0; op < kOperators.size(); ++op)
    for (form = 0; form < 3; ++form)
      if (kOperators[op][form] == h) return true;
  return false;
}

// Sequences the proposal takes together. A code generator writes the same instructions around
// every operator, and which operator a program uses says nothing about the shape: a sequence
// with one calculation stands for its shape with each of the six operators (with two or more
// it stands for itself alone).
struct Group {
  std::vector<Sequence> members;
  std::vector<std::tuple<size_t, int32_t, size_t>> where;  // program, slot, length
  std::string name;
};

// The group key of a sequence, and its members.
Sequence ShapeOf(const Sequence& sequence, std::vector<Sequence>& members, std::string& name) {
  std::vector<size_t> calculations;
  size_t op = 0, form = 0;
  for (size_t k = 0; k < sequence.size(); ++k)
    if (OperatorOf(sequence[k], op, form)) calculations.push_back(k);
  members.clear();
  if (calculations.size() != 1) {
    members.push_back(sequence);
    name = SequenceName(sequence);
    return sequence;
  }
  const size_t at = calculations[0];
  OperatorOf(sequence[at], op, form);
  Sequence key = sequence;
  key[at] = kOperators[0][form];
  for (const auto& forms : kOperators) {
    Sequence member = sequence;
    member[at] = forms[form];
    members.push_back(member);
  }
  name = SequenceName(key);
  const std::string add(HandlerName(kOperators[0][form]));
  const size_t place = name.find(add);  // the calculation's place in the name
  name.replace(place, add.size(), std::string("<op>") + add.substr(3));
  return key;
}

// Builds a table from nothing. Each turn takes what saves the most dispatches (mean per cent of
// the instructions run, over programs) given the rows taken before, with the decoder's rule
// (the longest sequence matches first): a whole group of sequences, or one of its members
// alone, among those that save dispatches in --min-programs programs and at least --min-gain
// per row they add. Of candidates that save about as much (within 5%), the one of the shortest
// sequences wins, as a longer one is more particular to the programs it was found in. Ends
// with the rows of the table it built, in the form of fused_sequences.h.
void Propose(const std::vector<Program>& programs, const Options& options) {
  // Every sequence of 2 or more instructions that ran, grouped by shape, with the slots where
  // it starts.
  std::map<Sequence, Group> groups;
  for (size_t i = 0; i < programs.size(); ++i) {
    const Program& p = programs[i];
    std::vector<bool> ran(p.words.size(), false);
    for (const Program::Run& run : p.runs)
      for (int32_t at : run.path) ran[static_cast<size_t>(at)] = true;
    for (int32_t at = 0; at < p.Count(); ++at) {
      if (!ran[static_cast<size_t>(at)]) continue;
      const Sequence sequence = SequenceFrom(p, at);
      for (size_t length = 2; length <= sequence.size(); ++length) {
        std::vector<Sequence> members;
        std::string name;
        const Sequence key = ShapeOf(Sequence(sequence.begin(), sequence.begin() + static_cast<long>(length)), members, name);
        Group& group = groups[key];
        if (group.members.empty()) group.members = members, group.name = name;
        group.where.emplace_back(i, at, length);
      }
    }
  }
  // The runs through each slot, to count again only what a new sequence changes.
  std::vector<std::vector<std::vector<size_t>>> runsAt(programs.size());
  for (size_t i = 0; i < programs.size(); ++i) {
    runsAt[i].resize(programs[i].words.size());
    for (size_t r = 0; r < programs[i].runs.size(); ++r) {
      std::set<int32_t> seen(programs[i].runs[r].path.begin(), programs[i].runs[r].path.end());
      for (int32_t at : seen) runsAt[i][static_cast<size_t>(at)].push_back(r);
    }
  }
  // How often each slot ran.
  std::vector<std::vector<int64_t>> times(programs.size());
  for (size_t i = 0; i < programs.size(); ++i) {
    times[i].assign(programs[i].words.size(), 0);
    for (const Program::Run& run : programs[i].runs)
      for (int32_t at : run.path) times[i][static_cast<size_t>(at)] += run.times;
  }
  std::vector<Cover> covers;
  for (const Program& p : programs) covers.emplace_back(p.words.size(), 1);
  const auto runDispatches = [&](size_t i, size_t r, const Cover& cover) {
    const Program::Run& run = programs[i].runs[r];
    int64_t d = 0;
    for (size_t k = 0; k < run.path.size(); k += cover[static_cast<size_t>(run.path[k])]) ++d;
    return d * run.times;
  };
  // The gain of adding a group to the cover, in mean per cent of the instructions run, the
  // programs it helps, and whether compiled default code (bit 0) or -O code (bit 1) runs it.
  const auto gainOf = [&](const Group& group, bool apply, int* helped, int* codes) {
    std::map<size_t, std::map<int32_t, size_t>> changed;
    for (auto [i, at, length] : group.where) {
      if (covers[i][static_cast<size_t>(at)] >= length) continue;
      size_t& longest = changed[i][at];
      longest = std::max(longest, length);
    }
    double gain = 0;
    *helped = 0;
    *codes = 0;
    for (auto& [i, slots] : changed) {
      std::set<size_t> runs;
      for (const auto& [at, length] : slots)
        runs.insert(runsAt[i][static_cast<size_t>(at)].begin(), runsAt[i][static_cast<size_t>(at)].end());
      int64_t before = 0;
      for (size_t r : runs) before += runDispatches(i, r, covers[i]);
      Cover& cover = covers[i];
      std::vector<std::pair<int32_t, uint8_t>> old;
      for (const auto& [at, length] : slots) {
        old.emplace_back(at, cover[static_cast<size_t>(at)]);
        cover[static_cast<size_t>(at)] = static_cast<uint8_t>(length);
      }
      int64_t after = 0;
      for (size_t r : runs) after += runDispatches(i, r, cover);
      if (!apply)
        for (const auto& [at, length] : old) cover[static_cast<size_t>(at)] = length;
      if (before > after) {
        ++*helped;
        if (programs[i].compiled) *codes |= programs[i].optimized ? 2 : 1;
        gain += 100.0 * static_cast<double>(before - after) / static_cast<double>(programs[i].instructions);
      }
    }
    return gain / static_cast<double>(programs.size());
  };
  std::set<Sequence> taken;  // sequences in the table
  struct TakenRow {
    Sequence sequence;
    int codes;  // the code generators whose code runs it
    Takes takes;
  };
  std::vector<TakenRow> rows;  // in the order taken
  double mean = 100.0;  // dispatches in per cent of the instructions run, mean over programs
  // A candidate: a whole group (the members not taken yet) or one member of it alone.
  struct Candidate {
    Group group;
    double gain = 0;
    int helped = 0, codes = 0;
  };
  const auto restrict = [](const Group& group, const std::set<Sequence>& keep) {
    Group part;
    part.name = group.name;
    for (const Sequence& m : group.members)
      if (keep.count(m) != 0) part.members.push_back(m);
    for (const auto& w : group.where) {
      const auto& [i, at, length] = w;
      (void)i, (void)at;
      for (const Sequence& m : part.members)
        if (m.size() == length) {
          part.where.push_back(w);
          break;
        }
    }
    return part;
  };
  std::printf("\n%4s %-56s %8s %5s %8s %10s\n", "turn", "sequence", "gain %", "rows", "programs", "dispatch %");
  for (int turn = 1; turn <= options.propose; ++turn) {
    std::vector<Candidate> candidates;
    for (const auto& [key, group] : groups) {
      std::set<Sequence> open;
      for (const Sequence& m : group.members)
        if (taken.count(m) == 0) open.insert(m);
      if (open.empty()) continue;
      std::vector<Group> choices = {restrict(group, open)};
      if (open.size() > 1) {
        // Each member alone, where it ran (the slots of a group hold the member that ran there).
        std::map<Sequence, Group> alone;
        for (const auto& w : group.where) {
          const auto& [i, at, length] = w;
          const Sequence ran = SequenceFrom(programs[i], at);
          const Sequence member(ran.begin(), ran.begin() + static_cast<long>(length));
          if (open.count(member) == 0) continue;
          Group& one = alone[member];
          one.members = {member};
          one.name = SequenceName(member);
          one.where.push_back(w);
        }
        for (auto& [member, one] : alone) choices.push_back(std::move(one));
      }
      for (Group& choice : choices) {
        Candidate c;
        c.gain = gainOf(choice, false, &c.helped, &c.codes);
        if (c.helped < options.minPrograms) continue;
        if (c.gain / static_cast<double>(choice.members.size()) < options.minGain) continue;
        c.group = std::move(choice);
        candidates.push_back(std::move(c));
      }
    }
    double top = 0;
    for (const Candidate& c : candidates) top = std::max(top, c.gain);
    const Candidate* best = nullptr;
    for (const Candidate& c : candidates) {
      if (c.gain < 0.95 * top) continue;
      const size_t length = c.group.members[0].size();
      if (best == nullptr || length < best->group.members[0].size() ||
          (length == best->group.members[0].size() && c.gain > best->gain))
        best = &c;
    }
    if (best == nullptr) break;
    int helped = 0, codes = 0;
    gainOf(best->group, true, &helped, &codes);
    const Takes takes = TakesOf(programs, best->group.where, times);
    for (const Sequence& member : best->group.members) {
      taken.insert(member);
      rows.push_back({member, best->codes, takes});
    }
    mean -= best->gain;
    std::printf("%4d %-56s %8.2f %5zu %8d %10.1f\n", turn, best->group.name.c_str(), best->gain,
                best->group.members.size(), best->helped, mean);
  }
  std::printf("\nthe rows, in the form of fused_sequences.h (with the share of the times each ran that shows\n"
              "the results it takes):\n");
  for (const TakenRow& row : rows) {
    std::string elements;
    for (size_t k = 0; k < row.sequence.size(); ++k) {
      const std::string name(HandlerName(row.sequence[k]));
      const int a = row.takes.a[k], b = row.takes.b[k];
      if (a >= 0 && b >= 0) elements += ", TakesAB(" + name + ", " + std::to_string(a) + ", " + std::to_string(b) + ")";
      else if (a >= 0) elements += ", TakesA(" + name + ", " + std::to_string(a) + ")";
      else if (b >= 0) elements += ", TakesB(" + name + ", " + std::to_string(b) + ")";
      else elements += ", " + name;
    }
    const char* from = row.codes == 2 ? "kOptimizedCode" : row.codes == 3 ? "kBothCodes" : "kDefaultCode";
    std::printf("  X(%s, %s%s)  // %.0f%%\n", SequenceName(row.sequence).c_str(), from, elements.c_str(),
                100.0 * row.takes.kept);
  }
}

int Usage() {
  std::cerr << "usage: zelk-dispatch slots [-O] PROGRAM\n"
               "       zelk-dispatch count [-O | --both] [--steps N] [--limit N] [--propose N] [--min-gain X]\n"
               "                           [--min-programs K] [--weigh N] [--quiet] [--input FILE] PROGRAM ...\n";
  return 2;
}

int Slots(const std::vector<std::string>& args) {
  bool optimized = false;
  std::string path;
  for (const std::string& arg : args) {
    if (arg == "-O") optimized = true;
    else if (path.empty()) path = arg;
    else return Usage();
  }
  if (path.empty()) return Usage();
  PreparedProgram prepared;
  if (!Prepare(path, optimized ? CodeGeneration::kOptimized : CodeGeneration::kDefault, prepared)) return 1;
  cCode code;
  const LoadResult result = prepared.kind == PreparedProgram::Kind::kWords ? code.LoadWords(prepared.words)
                                                                            : code.LoadFromFile(prepared.path);
  if (!result.ok()) {
    std::cerr << "zelk-dispatch: " << path << ": " << DescribeLoadResult(result) << '\n';
    return 1;
  }
  const std::span<const cSlot> slots(code.Slots(), static_cast<size_t>(code.Count()) + cCode::kGuardWords);
  for (int32_t at = 0; at < code.Count(); ++at) std::cout << FormatSlot(slots, code.Data(), at) << '\n';
  return 0;
}

int Count(const std::vector<std::string>& args) {
  Options options;
  std::vector<std::pair<std::string, std::string>> paths;  // program, input script
  std::string input;
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    const auto value = [&]() -> std::string { return k + 1 < args.size() ? args[++k] : ""; };
    if (arg == "-O") options.optimized = true;
    else if (arg == "--both") options.both = true;
    else if (arg == "--quiet") options.quiet = true;
    else if (arg == "--steps") options.steps = std::atoll(value().c_str());
    else if (arg == "--limit") options.limit = std::atoll(value().c_str());
    else if (arg == "--propose") options.propose = std::atoi(value().c_str());
    else if (arg == "--min-gain") options.minGain = std::atof(value().c_str());
    else if (arg == "--min-programs") options.minPrograms = std::atoi(value().c_str());
    else if (arg == "--weigh") options.weigh = std::atoll(value().c_str());
    else if (arg == "--input") input = value();
    else if (!arg.empty() && arg[0] == '-') return Usage();
    else paths.push_back({arg, input}), input.clear();
  }
  if (paths.empty()) return Usage();
  std::vector<Program> programs;
  for (const auto& [path, script] : paths) {
    const bool source = path.size() > 3 && path.compare(path.size() - 3, 3, ".zl") == 0;
    std::vector<CodeGeneration> generations;
    if (!source || !options.both) generations.push_back(options.optimized ? CodeGeneration::kOptimized : CodeGeneration::kDefault);
    else generations = {CodeGeneration::kDefault, CodeGeneration::kOptimized};
    for (CodeGeneration generation : generations) {
      Program p;
      p.optimized = generation == CodeGeneration::kOptimized;
      p.compiled = source;
      p.name = path + (source && p.optimized ? " -O" : "");
      if (Record(path, generation, script, options, p) && p.instructions > 0) programs.push_back(std::move(p));
    }
  }
  std::vector<Cover> covers;
  for (const Program& p : programs) covers.push_back(DecoderCover(p, AllFusedRows()));
  if (!options.quiet) PrintPrograms(programs, covers);
  std::vector<Program> weighed;
  std::vector<Cover> weighedCovers;
  for (size_t i = 0; i < programs.size(); ++i) {
    if (programs[i].instructions < options.weigh) continue;
    weighed.push_back(std::move(programs[i]));
    weighedCovers.push_back(std::move(covers[i]));
  }
  std::printf("\n%zu of %zu programs ran %lld instructions or more and weigh in below\n", weighed.size(),
              programs.size(), static_cast<long long>(options.weigh));
  PrintRows(weighed, weighedCovers);
  if (options.propose > 0) Propose(weighed, options);
  return 0;
}

}  // namespace
}  // namespace zelk

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return zelk::Usage();
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "slots") return zelk::Slots(args);
  if (command == "count") return zelk::Count(args);
  return zelk::Usage();
}

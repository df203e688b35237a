// The browser's host of the run core: a small C interface that the page's worker calls through
// the WebAssembly module (docs/web.md). It compiles a program text with the diagnostics zlc
// gives, starts a run on the virtual or the real clock, takes one scheduler step at a time
// and hands back what the step produced: the frame presented last (as RGBA pixels), the text
// window's changed lines and the MIDI messages sent. Keys and the mouse come in as the page
// sees them. One run at a time; nothing here runs by itself: the worker decides when to step.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/version.h"
#include "runtime/display/screen.h"
#include "runtime/platform/clocks.h"
#include "runtime/run/program_preparation.h"
#include "runtime/run/run_control.h"
#include "runtime/vm/host.h"
#include "runtime/vm/job.h"
#include "runtime/vm/text_channel.h"

namespace zelk {
namespace {

// Where the module's file system keeps the program being edited (the current folder) and the standard library
// (embedded at link time).
constexpr const char* kProgramFolder = "/program/";
constexpr const char* kLibraryFolder = "/lib/";
// The text window keeps this many lines; older ones leave the page too.
constexpr size_t kKeptLines = 5000;

// The browser's clock: performance.now() in whole milliseconds. A sleep waits in the worker
// (the worker asks for a step only once it is due, so sleeps are short).
class BrowserClock final : public IClock {
 public:
  uint32_t NowMs() override { return static_cast<uint32_t>(static_cast<uint64_t>(emscripten_get_now())); }
  void SleepMs(int32_t ms) override {
    const double until = emscripten_get_now() + ms;
    while (emscripten_get_now() < until) {
    }
  }
};

// The text window's lines as the page mirrors them: what changed since the page last looked
// is the lines from the first changed one on, and whether the window was cleared first.
class PageMemo final : public ITextMemo {
 public:
  int LineCount() const override { return static_cast<int>(first_ + lines_.size()); }
  void SetLine(int index, std::string_view text) override {
    if (index < 0 || static_cast<size_t>(index) < first_) return;  // a line that has left the page
    const size_t i = static_cast<size_t>(index) - first_;
    if (i >= lines_.size()) lines_.resize(i + 1);
    lines_[i] = text;
    Touch(static_cast<size_t>(index));
  }
  void AppendLine(std::string_view text) override {
    lines_.emplace_back(text);
    Touch(first_ + lines_.size() - 1);
    if (lines_.size() > kKeptLines) {
      const size_t drop = lines_.size() - kKeptLines;
      lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(drop));
      first_ += drop;
      changedFrom_ = std::max(changedFrom_, first_);
    }
  }
  void Clear() override {
    lines_.clear();
    first_ = 0;
    cleared_ = true;
    changedFrom_ = 0;
  }

  // {"clear":B,"first":F,"from":K,"lines":[...]}: the page drops its lines when clear, then
  // every line before F, then replaces its lines from K on with the list. Bytes above 127 are
  // shown as the characters of the same number.
  std::string TakeChanges() {
    std::string json = std::string("{\"clear\":") + (cleared_ ? "true" : "false") + ",\"first\":" +
                       std::to_string(first_) + ",\"from\":";
    const size_t from = std::max(changedFrom_, first_);
    json += std::to_string(from) + ",\"lines\":[";
    for (size_t i = from - first_; i < lines_.size() && changedFrom_ != kNothing; ++i) {
      if (i > from - first_) json += ',';
      AppendJsonString(lines_[i], &json);
    }
    json += "]}";
    cleared_ = false;
    changedFrom_ = kNothing;
    return json;
  }
  void Reset() {
    Clear();
    cleared_ = true;
  }

 private:
  static constexpr size_t kNothing = SIZE_MAX;

  void Touch(size_t index) { changedFrom_ = std::min(changedFrom_, index); }
  static void AppendJsonString(const std::string& text, std::string* json) {
    *json += '"';
    for (unsigned char c : text) {
      if (c == '"' || c == '\\') {
        *json += '\\';
        *json += static_cast<char>(c);
      } else if (c < 0x20 || c >= 0x7f) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        *json += escaped;
      } else {
        *json += static_cast<char>(c);
      }
    }
    *json += '"';
  }

  std::vector<std::string> lines_;
  size_t first_ = 0;
  size_t changedFrom_ = kNothing;
  bool cleared_ = false;
};

// MIDI short messages with the run's clock time they were sent at, until the page takes them.
class PageMidi final : public IMidiOut {
 public:
  explicit PageMidi(IClock*& clock) : clock_(clock) {}
  void ShortMessage(uint32_t message) override {
    if (messages_.size() >= kKeptMessages) return;  // the page stopped taking them: keep memory bounded
    messages_.push_back(clock_->NowMs());
    messages_.push_back(message);
  }
  // [time, message, time, message, ...]
  std::string TakeMessages() {
    std::string json = "[";
    for (size_t i = 0; i < messages_.size(); ++i) {
      if (i > 0) json += ',';
      json += std::to_string(messages_[i]);
    }
    json += ']';
    messages_.clear();
    return json;
  }

 private:
  static constexpr size_t kKeptMessages = 2 * 65536;
  IClock*& clock_;
  std::vector<uint32_t> messages_;
};

class HeldKeys final : public IKeyState {
 public:
  bool IsKeyDown(int virtualKey) override { return held_.count(virtualKey) != 0; }
  void Press(int virtualKey) { held_.insert(virtualKey); }
  void Release(int virtualKey) { held_.erase(virtualKey); }
  void ReleaseAll() { held_.clear(); }

 private:
  std::set<int> held_;
};

// The picture as the page shows it. Present keeps a copy of the frame's bitmap as the surface
// stores it (the surface clears its bitmap right after); the RGBA pixels are made from it only
// when the page asks, with the colours the PNG writer gives them: 8 bits through the palette of
// the frame, 16 and 32 bits through the surface's colour of each pixel value.
class PageWindow final : public IGraphicWindow {
 public:
  static constexpr size_t kPixels = static_cast<size_t>(cScreen::kWidth) * cScreen::kHeight;

  PageWindow() : rgba_(kPixels * 4, 0) { Blank(); }
  void Show() override { visible_ = true; }
  void Hide() override { visible_ = false; }
  void Present(const cScreen& screen) override {
    ++presented_;
    const uint8_t* bits = screen.Bits();
    if (bits == nullptr || screen.Width() != cScreen::kWidth || screen.Height() != cScreen::kHeight) return;
    depth_ = screen.BitsPerPixel();
    raw_.assign(bits, bits + kPixels * static_cast<size_t>(depth_ / 8));
    if (depth_ == 8) {
      for (int i = 0; i < 256; ++i) palette_[i] = screen.PaletteEntry(i);
    } else if (depth_ == 16 && colours16_.empty()) {
      colours16_.resize(65536);
      for (uint32_t v = 0; v < 65536; ++v) colours16_[v] = screen.ColourOfPixel(v);
    } else if (depth_ == 32 && !checked32_) {
      // The 0x00RRGGBB layout the conversion below reads; a surface that differs is converted
      // through its own colours.
      direct32_ = screen.ColourOfPixel(0x00123456u) == TRgb{0x12, 0x34, 0x56};
      checked32_ = true;
      screen32_ = &screen;
    }
    converted_ = false;
  }
  // A new run: its surface may map pixel values otherwise.
  void NewRun() {
    colours16_.clear();
    checked32_ = false;
    screen32_ = nullptr;
    raw_.clear();
    Blank();
  }
  bool Visible() const { return visible_; }
  int64_t Presented() const { return presented_; }
  const uint8_t* Rgba() {
    if (!converted_) Convert();
    return rgba_.data();
  }

 private:
  void Blank() {
    for (size_t i = 0; i < rgba_.size(); i += 4) {
      rgba_[i] = rgba_[i + 1] = rgba_[i + 2] = 0;
      rgba_[i + 3] = 255;
    }
    converted_ = true;
  }
  void Convert() {
    converted_ = true;
    if (raw_.empty()) return;
    uint8_t* out = rgba_.data();
    if (depth_ == 8) {
      for (size_t i = 0; i < kPixels; ++i, out += 4) Put(palette_[raw_[i]], out);
    } else if (depth_ == 16) {
      const uint16_t* p = reinterpret_cast<const uint16_t*>(raw_.data());
      for (size_t i = 0; i < kPixels; ++i, out += 4) Put(colours16_[p[i]], out);
    } else {
      const uint32_t* p = reinterpret_cast<const uint32_t*>(raw_.data());
      for (size_t i = 0; i < kPixels; ++i, out += 4) {
        Put(direct32_ || screen32_ == nullptr ? TRgb{static_cast<uint8_t>(p[i] >> 16), static_cast<uint8_t>(p[i] >> 8),
                                                     static_cast<uint8_t>(p[i])}
                                              : screen32_->ColourOfPixel(p[i]),
            out);
      }
    }
  }
  static void Put(TRgb c, uint8_t* out) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = 255;
  }

  std::vector<uint8_t> rgba_;
  std::vector<uint8_t> raw_;  // the last frame's bitmap, depth_ bits a pixel
  int depth_ = 32;
  TRgb palette_[256];
  std::vector<TRgb> colours16_;  // the colour of each 16-bit pixel value, made once per run
  bool checked32_ = false;
  bool direct32_ = true;
  const cScreen* screen32_ = nullptr;  // the run's 32-bit surface, when its layout is another
  bool converted_ = true;
  bool visible_ = false;
  int64_t presented_ = 0;
};

// Everything one page holds: the platform pieces, the run control and the program prepared
// last.
struct Page {
  BrowserClock realClock;
  VirtualClock virtualClock;
  IClock* clock = &realClock;
  uint32_t fixedStepMs = 0;  // 0: the real clock
  PageMemo memo;
  cTextChannel text{memo};
  PageMidi midi{clock};
  HeldKeys keys;
  PageWindow window;
  std::unique_ptr<RunControl> control;
  PreparedProgram program;
  std::string message;  // diagnostics, warnings or a load failure
  std::string result;   // the text handed out last

  void MakeControl() {
    // A fresh control per run, so the clock it was given is the one the run uses.
    if (control) control->FreeRun();
    cRuntimeHost host{clock, &text, &midi, &keys, &window};
    // The banner of a run, as the desktop app writes it.
    control = std::make_unique<RunControl>(host, std::string("Zelk ") + kVersion);
  }
};

Page& ThePage() {
  static Page page;
  return page;
}

const char* Handout(std::string text) {
  ThePage().result = std::move(text);
  return ThePage().result.c_str();
}

// A file name the page may give the program: letters, digits, '_', '-' and '.', ending in .zl.
std::string SafeProgramName(const char* name) {
  std::string safe;
  for (const char* p = name; p != nullptr && *p != 0 && safe.size() < 64; ++p) {
    const char c = *p;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-' || c == '.';
    safe += plain ? c : '_';
  }
  if (safe.size() < 4 || safe.compare(safe.size() - 3, 3, ".zl") != 0) safe += ".zl";
  if (safe[0] == '.') safe = "program" + safe;
  return safe;
}

}  // namespace
}  // namespace zelk

using zelk::ThePage;

extern "C" {

// Compiles the text as the program NAME (a .zl file in the program folder, so imports of the
// standard library and of its own folder resolve as zlc resolves them). 1 when it compiled;
// ZelkMessage then holds the warnings, otherwise the diagnostics exactly as zlc prints them.
EMSCRIPTEN_KEEPALIVE int ZelkCompile(const char* name, const char* source, int optimize) {
  zelk::Page& page = ThePage();
  // Relative to the program folder (the current one), so messages name the file as the page does.
  const std::string path = zelk::SafeProgramName(name);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << (source != nullptr ? source : "");
    if (!out) {
      page.message = "cannot write " + path + "\n";
      return 0;
    }
  }
  page.program = zelk::PrepareProgram(
      path, optimize != 0 ? zelk::CodeGeneration::kOptimized : zelk::CodeGeneration::kDefault, zelk::kLibraryFolder);
  page.message = page.program.ok() ? page.program.warnings : page.program.diagnostics;
  if (page.program.status == zelk::PreparedProgram::Status::kNotFound) page.message = page.program.problem + "\n";
  return page.program.ok() ? 1 : 0;
}

// The compiler's diagnostics or warnings, or why a run could not start.
EMSCRIPTEN_KEEPALIVE const char* ZelkMessage() { return ThePage().message.c_str(); }

// Starts the program compiled last: depth 8, 16 or 32; fixedStepMs > 0 runs on a virtual clock
// that each ZelkStep advances by that much (as zelk-run --fixed-step), 0 on the real clock;
// fullSpeed: no 20 ms between graphic steps. 1 when the run began.
EMSCRIPTEN_KEEPALIVE int ZelkStart(int depth, int fixedStepMs, int fullSpeed) {
  zelk::Page& page = ThePage();
  if (!page.program.ok()) return 0;
  page.fixedStepMs = fixedStepMs > 0 ? static_cast<uint32_t>(fixedStepMs) : 0;
  page.virtualClock = zelk::VirtualClock();
  page.clock = page.fixedStepMs > 0 ? static_cast<zelk::IClock*>(&page.virtualClock) : &page.realClock;
  page.keys.ReleaseAll();
  page.window.NewRun();
  page.memo.Reset();
  page.MakeControl();
  page.control->SetThrottleSetting(fullSpeed == 0);
  zelk::LoadResult load = page.control->StartJob(page.program, depth);
  if (!load.ok()) {
    page.message = std::string(zelk::kFileNotFound) + "\n" + zelk::DescribeLoadResult(load) + "\n";
    return 0;
  }
  page.message.clear();
  page.control->BeginRun();
  return 1;
}

// One scheduler step (on the virtual clock the clock first moves on by the fixed step).
// 1 when the run is over, 0 while it goes on or is paused.
EMSCRIPTEN_KEEPALIVE int ZelkStep() {
  zelk::Page& page = ThePage();
  if (!page.control || !page.control->HasRun()) return 1;
  if (page.fixedStepMs > 0) page.virtualClock.Advance(page.fixedStepMs);
  return page.control->RunStep() ? 1 : 0;
}

// Milliseconds until the next step is due on the real clock; -1: none will come by itself.
EMSCRIPTEN_KEEPALIVE int ZelkMsUntilNextStep() {
  zelk::Page& page = ThePage();
  return page.control ? page.control->MsUntilNextStep() : zelk::RunControl::kNoStepDue;
}

EMSCRIPTEN_KEEPALIVE int ZelkRunning() { return ThePage().control && ThePage().control->Running() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE void ZelkTogglePause() {
  if (ThePage().control) ThePage().control->ToggleRunning();
}
EMSCRIPTEN_KEEPALIVE void ZelkSetFullSpeed(int on) {
  if (ThePage().control) ThePage().control->SetThrottleSetting(on == 0);
}
// 0 none yet, 1 finished, 2 ended by a run-time error, 3 stopped inside a step.
EMSCRIPTEN_KEEPALIVE int ZelkOutcome() {
  return ThePage().control ? static_cast<int>(ThePage().control->Outcome()) : 0;
}
EMSCRIPTEN_KEEPALIVE int ZelkRunErrorCode() { return ThePage().control ? ThePage().control->RunErrorCode() : 0; }
// "at FILE:LINE in CLASS.METHOD" of the run's first run-time error, or "".
EMSCRIPTEN_KEEPALIVE const char* ZelkErrorPlace() {
  zelk::Page& page = ThePage();
  zelk::cJob* job = page.control ? page.control->Job() : nullptr;
  return zelk::Handout(job != nullptr && job->runErrorCode != 0 ? page.control->SourcePlaceOf(job->runErrorPc) : "");
}
EMSCRIPTEN_KEEPALIVE int64_t ZelkStepCount() { return ThePage().control ? ThePage().control->StepCount() : 0; }

// The picture: how many frames were presented, the last one as 640x480 RGBA pixels, whether
// the graphic window is shown and the depth of the run.
EMSCRIPTEN_KEEPALIVE int ZelkFramesPresented() { return static_cast<int>(ThePage().window.Presented()); }
EMSCRIPTEN_KEEPALIVE const uint8_t* ZelkFrameRgba() { return ThePage().window.Rgba(); }
EMSCRIPTEN_KEEPALIVE int ZelkGraphicVisible() { return ThePage().window.Visible() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int ZelkDepth() {
  zelk::Page& page = ThePage();
  const zelk::cScreen* screen = page.control ? page.control->Screen() : nullptr;
  return screen != nullptr ? screen->BitsPerPixel() : 0;
}

// The text window's changes since the last call (JSON, see PageMemo::TakeChanges).
EMSCRIPTEN_KEEPALIVE const char* ZelkTakeText() { return zelk::Handout(ThePage().memo.TakeChanges()); }
// The MIDI messages sent since the last call: [time ms, message, ...] (JSON).
EMSCRIPTEN_KEEPALIVE const char* ZelkTakeMidi() { return zelk::Handout(ThePage().midi.TakeMessages()); }

// Input: a key pressed (again, when held keys repeat) or released, with the app's virtual-key
// codes; the mouse over the picture in picture pixels with the MOUSE state bits.
EMSCRIPTEN_KEEPALIVE void ZelkKeyDown(int virtualKey) {
  zelk::Page& page = ThePage();
  page.keys.Press(virtualKey);
  if (page.control) page.control->SetKey(static_cast<uint16_t>(virtualKey));
}
EMSCRIPTEN_KEEPALIVE void ZelkKeyUp(int virtualKey) { ThePage().keys.Release(virtualKey); }
EMSCRIPTEN_KEEPALIVE void ZelkReleaseKeys() { ThePage().keys.ReleaseAll(); }
EMSCRIPTEN_KEEPALIVE void ZelkMouse(int x, int y, int state) {
  zelk::Page& page = ThePage();
  if (page.control) page.control->SetMouse(x, y, static_cast<uint8_t>(state));
}

}  // extern "C"

int main() {
  // The folder of the program being edited; the standard library is embedded at link time.
  std::error_code ignored;
  std::filesystem::create_directories(zelk::kProgramFolder, ignored);
  std::filesystem::current_path(zelk::kProgramFolder, ignored);
  return 0;
}

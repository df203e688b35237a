/*
 * Parses script text into InputEvents and plays them back in time order. ParseInputScript drops
 * comments, splits each line into words and lets ParseEvent read the time, kind and arguments; the
 * first bad line stops the parse. ScriptedInput sorts the events by time, then TakeDue hands out
 * the due ones from a cursor and keeps the held-key bitset that IsKeyDown reads.
 */
#include "runtime/platform/input_script.h"

#include "runtime/platform/virtual_keys.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <utility>

namespace zelk {
namespace {

struct NamedValue {
  std::string_view name;
  int32_t value;
};

// The bit each FLAGS name adds; together they fill bits 0 to 6, so 127 is the largest flag number.
constexpr std::array kMouseFlagNames = {
    NamedValue{"shift", 1}, NamedValue{"alt", 2},     NamedValue{"ctrl", 4},    NamedValue{"right", 8},
    NamedValue{"left", 16}, NamedValue{"middle", 32}, NamedValue{"double", 64},
};

std::string Lower(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// True only when the whole text is a number that fits T: "", "12x" and values too large for T
// fail.
template <typename T>
bool ParseNumber(std::string_view text, T* value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseKey(std::string_view text, int32_t* key) {
  // A single letter or digit gives its upper-case character code ("a" and "A" give 65, "5" gives
  // 53). This test comes before the number parse, so one digit is never a key code.
  if (text.size() == 1 && std::isalnum(static_cast<unsigned char>(text[0]))) {
    *key = std::toupper(static_cast<unsigned char>(text[0]));
    return true;
  }
  if (ParseNumber(text, key)) return *key >= 0 && *key < ScriptedInput::kKeyCodes;
  std::optional<uint16_t> named = VirtualKeyOfName(Lower(text));
  if (named) *key = *named;
  return named.has_value();
}

bool ParseMouseFlags(std::string_view text, uint8_t* flags) {
  int32_t n = 0;
  if (ParseNumber(text, &n)) return n >= 0 && n <= 127 && (*flags = static_cast<uint8_t>(n), true);
  *flags = 0;
  std::string names = Lower(text);
  size_t start = 0;
  // The loop runs while start <= size so the text after the last '+' is taken too; an empty name,
  // as in "" or "left+", matches nothing and fails.
  while (start <= names.size()) {
    size_t plus = std::min(names.find('+', start), names.size());
    std::string_view name = std::string_view(names).substr(start, plus - start);
    auto it = std::find_if(kMouseFlagNames.begin(), kMouseFlagNames.end(),
                           [&](const NamedValue& f) { return f.name == name; });
    if (it == kMouseFlagNames.end()) return false;
    *flags = static_cast<uint8_t>(*flags | it->value);
    start = plus + 1;
  }
  return true;
}

std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// One event from the words of a line; an empty string when it is valid, else the complaint.
std::string ParseEvent(const std::vector<std::string_view>& words, InputEvent* event) {
  // words is never empty here, because ParseInputScript skips lines without words.
  if (!ParseNumber(words[0], &event->timeMs)) return "time \"" + std::string(words[0]) + "\" is not a number of ms";
  if (words.size() < 2) return "event missing after the time";
  std::string kind = Lower(words[1]);
  if (kind == "key-down" || kind == "key-up") {
    event->kind = kind == "key-down" ? InputEvent::Kind::kKeyDown : InputEvent::Kind::kKeyUp;
    if (words.size() != 3) return kind + " needs one key";
    if (!ParseKey(words[2], &event->key)) return "unknown key \"" + std::string(words[2]) + "\"";
    return {};
  }
  if (kind == "mouse") {
    event->kind = InputEvent::Kind::kMouse;
    if (words.size() != 4 && words.size() != 5) return "mouse needs X Y and optional flags";
    if (!ParseNumber(words[2], &event->x) || !ParseNumber(words[3], &event->y)) {
      return "mouse position is not two numbers";
    }
    if (words.size() == 5 && !ParseMouseFlags(words[4], &event->flags)) {
      return "unknown mouse flags \"" + std::string(words[4]) + "\"";
    }
    return {};
  }
  return "unknown event \"" + std::string(words[1]) + "\" (key-down, key-up or mouse)";
}

}  // namespace

// On failure events keeps the events of the lines before the bad one.
bool ParseInputScript(std::string_view text, std::vector<InputEvent>* events, std::string* error) {
  events->clear();
  int lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    // Everything from the first '#' on is dropped, so a comment may follow an event.
    line = line.substr(0, std::min(line.find('#'), line.size()));
    std::vector<std::string_view> words = SplitWords(line);
    if (words.empty()) continue;
    InputEvent event;
    std::string problem = ParseEvent(words, &event);
    if (!problem.empty()) {
      *error = "line " + std::to_string(lineNumber) + ": " + problem;
      return false;
    }
    events->push_back(event);
  }
  return true;
}

ScriptedInput::ScriptedInput(std::vector<InputEvent> events) : events_(std::move(events)) {
  // The stable sort keeps script order among equal times, so a key-down and key-up at the same ms
  // apply in the order written.
  std::stable_sort(events_.begin(), events_.end(),
                   [](const InputEvent& a, const InputEvent& b) { return a.timeMs < b.timeMs; });
}

bool ScriptedInput::IsKeyDown(int virtualKey) {
  return virtualKey >= 0 && virtualKey < kKeyCodes && held_.test(static_cast<size_t>(virtualKey));
}

std::span<const InputEvent> ScriptedInput::TakeDue(uint32_t nowMs) {
  size_t first = next_;
  // next_ only grows, so each event is handed out once: with times 0, 10, 10, 20, TakeDue(10)
  // returns three events and TakeDue(15) returns none.
  while (next_ < events_.size() && events_[next_].timeMs <= nowMs) {
    const InputEvent& e = events_[next_++];
    if (e.kind == InputEvent::Kind::kKeyDown) held_.set(static_cast<size_t>(e.key));
    if (e.kind == InputEvent::Kind::kKeyUp) held_.reset(static_cast<size_t>(e.key));
  }
  return std::span<const InputEvent>(events_).subspan(first, next_ - first);
}

}  // namespace zelk

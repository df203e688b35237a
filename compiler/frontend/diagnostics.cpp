#include "compiler/frontend/diagnostics.h"

#include <algorithm>
#include <cctype>

namespace zelk {
namespace {

// A word this far from a candidate, or farther, is no misspelling of it.
constexpr int kLettersPerEdit = 4;

bool SameLetter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameLetter);
}

}  // namespace

std::string FormatNote(const DiagnosticNote& note, ReportFormat format) {
  const std::string place = note.file + ":" + std::to_string(note.line) + ":";
  if (format == ReportFormat::Gnu) {
    const char* kind = note.kind == NoteKind::Warning ? " warning: " : " note: ";
    return place + std::to_string(note.column) + ":" + kind + note.text + "\n";
  }
  return note.kind == NoteKind::Warning ? place + " warning: " + note.text + "\n" : note.text + "\n";
}

// Optimal string alignment over letters compared without case: three rows of the table.
int SpellingDistance(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  std::vector<int> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int substitution = previous[j - 1] + (SameLetter(a[i - 1], b[j - 1]) ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
      if (i > 1 && j > 1 && SameLetter(a[i - 1], b[j - 2]) && SameLetter(a[i - 2], b[j - 1])) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return std::max(1, previous[b.size()]);
}

std::string_view NearestName(std::string_view typed, const std::vector<std::string_view>& candidates) {
  const int limit = static_cast<int>(typed.size()) / kLettersPerEdit;
  std::string_view best;
  int bestDistance = limit + 1;
  bool tie = false;
  for (std::string_view candidate : candidates) {
    if (candidate == typed) return {};  // the name is known: it is no misspelling
    if (candidate.empty() || candidate == best) continue;
    // A slip of case is the likeliest mistake: it goes before any other edit.
    const int distance = SameWord(typed, candidate) ? 0 : SpellingDistance(typed, candidate);
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
      tie = false;
    } else if (distance == bestDistance) {
      tie = true;
    }
  }
  return tie ? std::string_view() : best;
}

}  // namespace zelk

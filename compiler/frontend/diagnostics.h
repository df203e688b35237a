// Notes that go with the compiler's diagnostics. A warning does not stop a compilation and is
// written when it is found; a hint follows an error report and tells what the report's place
// does not show. Both are produced where their facts are (the source reader, the parser) and
// kept as records, so callers read them without parsing text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelk {

enum class NoteKind { Warning, Hint };

struct DiagnosticNote {
  NoteKind kind = NoteKind::Hint;
  std::string file;  // as the source stack opened it
  int line = 0;      // from 1
  int column = 0;    // from 1
  std::string text;

  bool operator==(const DiagnosticNote&) const = default;
};

// How diagnostics are written: the six-line error report, or one line each for editors.
enum class ReportFormat { SixLines, Gnu };

// The line of a note, ending in "\n":
//   six-line format: "FILE:LINE: warning: TEXT" for a warning, "TEXT" for a hint;
//   gnu format: "FILE:LINE:COLUMN: warning: TEXT" and "FILE:LINE:COLUMN: note: TEXT".
std::string FormatNote(const DiagnosticNote& note, ReportFormat format);

// The edit distance of two words: insertions, deletions, substitutions and swaps of two
// neighbouring letters cost 1 each; words that differ only in the case of letters are 1 apart.
int SpellingDistance(std::string_view a, std::string_view b);

// The one candidate that `typed` is most likely a misspelling of, or "" when none is near or
// two are equally near. Near: a spelling distance of at most a quarter of the typed word's
// length, so words under 4 letters get no suggestion; a candidate that differs only in case is
// nearer than any other.
std::string_view NearestName(std::string_view typed, const std::vector<std::string_view>& candidates);

}  // namespace zelk

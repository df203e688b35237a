/*
 * Turns source text into tokens. SourceFiles fetches text from disk or from an in-memory map.
 * SourceReader walks that text line by line, keeping one character of lookahead that NextToken
 * dispatches on. SourceStack keeps a stack of readers so the tokens of an imported file flow on
 * into its importer; PushFile locates and reads a file and calls Start before any token is taken.
 * Strings, comments and character constants cut off by a file's end are recorded per reader and
 * become one hint per compilation, while messages go to a shared DiagnosticSink.
 */
#include "compiler/frontend/source_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "compiler/frontend/import_lookup.h"
#include "compiler/frontend/tokens.h"

namespace zelk {
namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string ToSlashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

}  // namespace

// Echoes and flushes at once when a stream was given, so messages keep their order with other
// output. The text is kept either way, so Text() holds everything written.
void DiagnosticSink::Write(std::string_view text) {
  if (stream_ != nullptr) {
    std::fwrite(text.data(), 1, text.size(), stream_);
    std::fflush(stream_);
  }
  text_.append(text);
}

void DiagnosticSink::Note(DiagnosticNote note, ReportFormat format) {
  Write(FormatNote(note, format));
  notes_.push_back(std::move(note));
}

std::optional<std::string_view> SourceFiles::Read(const std::string& path, std::string& storage,
                                                  std::string* reason) const {
  // Backslashes become slashes before any lookup, so "a\b.zl" and "a/b.zl" find the same map entry
  // or disk file.
  std::string local = ToSlashes(path);
  auto fail = [reason](const char* why) -> std::optional<std::string_view> {
    if (reason != nullptr) *reason = why;
    return std::nullopt;
  };
  if (memory_ != nullptr) {
    // The extra file is checked before the map, so it shadows a map entry with the same path. A
    // text view with no data yields "" rather than a null view, because the SourceReader
    // constructor takes a null view to mean "use storage".
    if (!extraPath_.empty() && local == extraPath_) return extraText_.data() != nullptr ? extraText_ : "";
    auto found = memory_->find(local);
    if (found == memory_->end()) return fail(std::strerror(ENOENT));
    return std::string_view(found->second);
  }
  std::error_code error;
  // A directory is refused before fopen, so the reason given is that it is a directory.
  if (std::filesystem::is_directory(local, error)) return fail(std::strerror(EISDIR));
  std::FILE* file = std::fopen(local.c_str(), "rb");
  if (file == nullptr) return fail(std::strerror(errno));
  std::string content;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
  // ferror tells a read error apart from the end of the file; when errno was left at 0, EIO is
  // reported.
  int readError = std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(file);
  if (readError != 0) return fail(std::strerror(readError));
  storage = std::move(content);
  // A view with no data tells the SourceReader constructor to view its own storage_, which is the
  // string after it has been moved into the reader.
  return std::string_view();
}

bool SourceFiles::Exists(const std::string& path) const {
  std::string local = ToSlashes(path);
  if (memory_ != nullptr) return (!extraPath_.empty() && local == extraPath_) || memory_->count(local) > 0;
  std::error_code error;
  return std::filesystem::exists(local, error);
}

SourceReader::SourceReader(std::string path, std::string directory, std::string storage, std::string_view content)
    : path_(std::move(path)), directory_(std::move(directory)), storage_(std::move(storage)) {
  // content_ views the member storage_, not the parameter, so the view stays valid for the
  // reader's life.
  content_ = content.data() != nullptr ? content : std::string_view(storage_);
}

// lineNumber_ restarts at 0 so that ReadLine counts the first line as 1. For an empty file atEnd_
// is set, and NextChar then gives the '\0' end marker.
void SourceReader::Start() {
  atEnd_ = false;
  lineNumber_ = 0;
  if (!ReadLine()) atEnd_ = true;
  NextChar();
}

// Reads the next non-empty line (empty lines are counted); false at the end of the file.
// A carriage return before the line break belongs to the line break.
bool SourceReader::ReadLine() {
  for (;;) {
    line_ = {};
    if (position_ >= content_.size()) {
      column_ = 0;
      return false;
    }
    const char* begin = content_.data() + position_;
    size_t rest = content_.size() - position_;
    const char* newline = static_cast<const char*>(std::memchr(begin, '\n', rest));
    size_t length = newline != nullptr ? static_cast<size_t>(newline - begin) : rest;
    // position_ also skips the '\n'; a last line without one ends at the text's end. For
    // "ab\r\ncd" the first line is "ab" and position_ becomes 4.
    position_ += newline != nullptr ? length + 1 : length;
    if (length > 0 && begin[length - 1] == '\r') --length;
    ++lineNumber_;
    line_ = std::string_view(begin, length);
    shownLine_ = line_;
    // The line is cut to kMaxLineLength before the throw, so the report can show ShownLine with
    // column 0.
    if (length > static_cast<size_t>(kMaxLineLength)) {
      line_ = shownLine_ = shownLine_.substr(0, kMaxLineLength);
      column_ = 0;
      throw SourceLineTooLong{};
    }
    // Empty lines are counted in lineNumber_ but skipped, so the current line always has text.
    if (length > 0) break;
  }
  column_ = 0;
  return true;
}

// A "//" comment is cut by moving column_ to the line's end and yielding one space. Bytes below
// 32, such as tabs, read as spaces, and a line break also yields a space. '\0' marks the end of
// input.
void SourceReader::NextChar() {
  if (column_ < static_cast<int>(line_.size())) {
    char c = line_[column_++];
    if (c == '/' && column_ < static_cast<int>(line_.size()) && line_[column_] == '/') {
      c = ' ';
      column_ = static_cast<int>(line_.size());
    }
    lookahead_ = static_cast<unsigned char>(c) < 32 ? ' ' : c;
  } else if (!atEnd_) {
    if (ReadLine()) {
      lookahead_ = ' ';
    } else {
      lookahead_ = '\0';
      atEnd_ = true;
    }
  } else {
    lookahead_ = '\0';
  }
}

// Spaces are skipped, then the token's start is recorded before the lookahead picks a scanner. A
// character that begins no token is dropped silently.
int SourceReader::NextToken(DiagnosticSink& diagnostics) {
  for (;;) {
    while (lookahead_ == ' ') NextChar();
    tokenLine_ = lineNumber_;
    tokenColumn_ = column_;  // the lookahead is the character at column_ - 1 from 0
    char c = lookahead_;
    if (IsLetter(c)) return Word();
    if (IsDigit(c)) return Number(diagnostics);
    if (c == '\'') return CharLiteral();
    if (c == '"') return StringLiteral();
    if (c == '\0') return kTokEndOfInput;
    // '/' is handled here rather than in Operator because it may open a block comment. An unclosed
    // comment ends the input.
    if (c == '/') {
      NextChar();
      if (lookahead_ == '*') {
        if (!SkipBlockComment()) return kTokEndOfInput;
        continue;
      }
      return Either('=', kTokSlashAssign, kTokSlash);
    }
    int op = Operator();
    if (op != kTokNothing) return op;
    NextChar();  // a character that begins no token
  }
}

// identifier -> (letter | "_") { letter | digit | "_" }
int SourceReader::Word() {
  // Characters past kMaxTokenText are consumed but not kept, so an over-long identifier is still
  // one token, with a shortened name.
  tokenText_.clear();
  while (IsLetter(lookahead_) || IsDigit(lookahead_)) {
    if (tokenText_.size() < kMaxTokenText) tokenText_.push_back(lookahead_);
    NextChar();
  }
  return ClassifyWord(tokenText_);
}

// number -> digit { digit } | "0" ("x" | "X") any { hexdigit }
int SourceReader::Number(DiagnosticSink& diagnostics) {
  // Digits accumulate in uint32_t, wrapping modulo 2^32, and the bits are then taken as int32_t;
  // 0xFFFFFFFF reads as -1.
  uint32_t value = 0;
  if (lookahead_ == '0') {
    NextChar();
    if (lookahead_ == 'x' || lookahead_ == 'X') {
      NextChar();
      // The first digit after "0x" has its own rule and is consumed even when it is no digit; the
      // loop then takes only hex digits.
      char first = lookahead_;
      if (IsDigit(first)) {
        value = static_cast<uint32_t>(first - '0');
      } else if (first >= 'A' && first <= 'Z') {
        value = static_cast<uint32_t>(first - 'A' + 10);
      } else if (first >= 'a' && first <= 'z') {
        value = static_cast<uint32_t>(first - 'a' + 10);
      } else {
        diagnostics.Write(" Error:  Incorrect hexadecimal number format \n");
      }
      NextChar();
      for (int digit = HexDigit(lookahead_); digit >= 0; digit = HexDigit(lookahead_)) {
        value = value * 16 + static_cast<uint32_t>(digit);
        NextChar();
      }
      numberValue_ = static_cast<int32_t>(value);
      return kTokNumber;
    }
  }
  // The decimal path is also reached after a '0' with no x. The consumed '0' adds nothing, so
  // "017" reads as 17.
  while (IsDigit(lookahead_)) {
    value = value * 10 + static_cast<uint32_t>(lookahead_ - '0');
    NextChar();
  }
  numberValue_ = static_cast<int32_t>(value);
  return kTokNumber;
}

// character -> "'" any { any } "'"   (only the first character counts)
int SourceReader::CharLiteral() {
  // The start is kept for a hint in case the end of the file comes first. The value is the first
  // character as a signed 8-bit number, and the loop skips to the closing quote, so 'ab' yields
  // 'a'.
  const Unclosed start{"character constant", lineNumber_, column_};
  NextChar();
  if (lookahead_ == '\0') return CutOff(start);
  numberValue_ = static_cast<int8_t>(lookahead_);
  while (lookahead_ != '\'') {
    NextChar();
    if (lookahead_ == '\0') return CutOff(start);
  }
  NextChar();
  return kTokNumber;
}

// string -> '"' { any } '"'   (ends at the end of input too)
int SourceReader::StringLiteral() {
  // Unlike the other cut-off cases, a string token is still returned. SourceStack therefore also
  // checks the reader after a string.
  const Unclosed start{"string", lineNumber_, column_};
  tokenText_.clear();
  NextChar();
  while (lookahead_ != '"' && lookahead_ != '\0') {
    if (tokenText_.size() < kMaxTokenText) tokenText_.push_back(lookahead_);
    NextChar();
  }
  if (lookahead_ == '\0') CutOff(start);
  NextChar();
  return kTokString;
}

// Skips a block comment after its "/" (lookahead on the "*"); false at the end of input.
bool SourceReader::SkipBlockComment() {
  // column_ - 1, because the lookahead is on the '*', so the recorded start is the '/'.
  const Unclosed start{"comment", lineNumber_, column_ - 1};
  NextChar();
  char previous = '\0';
  while (lookahead_ != '\0') {
    if (previous == '*' && lookahead_ == '/') {
      NextChar();
      return true;
    }
    previous = lookahead_;
    NextChar();
  }
  CutOff(start);
  return false;
}

int SourceReader::CutOff(const Unclosed& start) {
  // Only a reader's first cut-off is kept.
  if (unclosed_.what.empty()) unclosed_ = start;
  return kTokEndOfInput;
}

int SourceReader::Either(char second, int matched, int single) {
  if (lookahead_ != second) return single;
  NextChar();
  return matched;
}

// Characters that never join a second one are consumed at once. The second switch extends the
// others: "<<=" gives kTokShiftLeftAssign and "<=" gives kTokLessEqual. kTokNothing leaves the
// lookahead for NextToken to drop.
int SourceReader::Operator() {
  char c = lookahead_;
  switch (c) {
    case '(': NextChar(); return kTokLParen;
    case ')': NextChar(); return kTokRParen;
    case '[': NextChar(); return kTokLBracket;
    case ']': NextChar(); return kTokRBracket;
    case '{': NextChar(); return kTokLBrace;
    case '}': NextChar(); return kTokRBrace;
    case ',': NextChar(); return kTokComma;
    case ':': NextChar(); return kTokColon;
    case ';': NextChar(); return kTokSemicolon;
    case '.': NextChar(); return kTokDot;
    case '?': NextChar(); return kTokQuestion;
    case '~': NextChar(); return kTokTilde;
    default: break;
  }
  switch (c) {
    case '!': NextChar(); return Either('=', kTokNotEqual, kTokNot);
    case '%': NextChar(); return Either('=', kTokPercentAssign, kTokPercent);
    case '*': NextChar(); return Either('=', kTokStarAssign, kTokStar);
    case '=': NextChar(); return Either('=', kTokEqual, kTokAssign);
    case '^': NextChar(); return Either('=', kTokCaretAssign, kTokCaret);
    // After seeing '&', the first Either always matches, so 0 is never returned. A single '&' then
    // tries "&=".
    case '&': NextChar(); return lookahead_ == '&' ? Either('&', kTokAndAnd, 0) : Either('=', kTokAmpAssign, kTokAmp);
    case '+': NextChar(); return lookahead_ == '+' ? Either('+', kTokPlusPlus, 0) : Either('=', kTokPlusAssign, kTokPlus);
    case '-':
      NextChar();
      return lookahead_ == '-' ? Either('-', kTokMinusMinus, 0) : Either('=', kTokMinusAssign, kTokMinus);
    case '|': NextChar(); return lookahead_ == '|' ? Either('|', kTokOrOr, 0) : Either('=', kTokBarAssign, kTokBar);
    case '<':
      NextChar();
      if (lookahead_ == '<') {
        NextChar();
        return Either('=', kTokShiftLeftAssign, kTokShiftLeft);
      }
      return Either('=', kTokLessEqual, kTokLess);
    case '>':
      NextChar();
      if (lookahead_ == '>') {
        NextChar();
        return Either('=', kTokShiftRightAssign, kTokShiftRight);
      }
      return Either('=', kTokGreaterEqual, kTokGreater);
    default: return kTokNothing;
  }
}

// A separator is appended so LocateSource can join folder and name by concatenation. An empty
// string stays empty, meaning no library.
void SourceStack::SetLibraryDirectory(std::string directory) {
  if (!directory.empty() && directory.back() != '/' && directory.back() != '\\') directory += '/';
  libraryDirectory_ = std::move(directory);
}

// lastFailure_ starts with the requested name for the limit failures; a read failure replaces it
// with the located path. The nesting limit counts the readers open now and the file limit counts
// every file opened, so an import cycle stops at kMaxNestedFiles deep.
bool SourceStack::PushFile(std::string_view name) {
  lastFailure_ = std::string(name) + ": ";
  if (static_cast<int>(readers_.size()) >= kMaxNestedFiles) {
    lastFailure_ += "more than " + std::to_string(kMaxNestedFiles) + " nested files";
    return false;
  }
  if (filesOpened_ >= kMaxFilesPerCompilation) {
    lastFailure_ += "more than " + std::to_string(kMaxFilesPerCompilation) + " files read";
    return false;
  }
  // The first file pushed is the main file: it is looked for relative to the working folder, never
  // in the library.
  const bool isImport = !readers_.empty();
  SourceLocation location = LocateSource(files_, isImport ? readers_.back()->Directory() : std::string_view(), name,
                                         isImport ? std::string_view(libraryDirectory_) : std::string_view());
  std::string storage;
  std::string reason;
  std::optional<std::string_view> content = files_.Read(location.path, storage, &reason);
  if (!content) {
    diagnostics_.Write(" Cannot open file: " + location.path + "\n");
    lastFailure_ = location.path + ": " + reason;
    return false;
  }
  lastFailure_.clear();
  ++filesOpened_;
  // The reader is pushed before Start, so if Start throws SourceLineTooLong on the first line, the
  // failing reader is already current.
  readers_.push_back(std::make_unique<SourceReader>(std::move(location.path), std::move(location.directory),
                                                    std::move(storage), *content));
  readers_.back()->Start();
  return true;
}

// The end of an imported file pops its reader, and reading goes on from the importer's saved
// lookahead; only the main file's end reaches the caller. Checking after each end and each string
// catches cut-off text in every file.
int SourceStack::NextToken() {
  for (;;) {
    int token = readers_.back()->NextToken(diagnostics_);
    if (token == kTokEndOfInput || token == kTokString) NoteUnclosed(*readers_.back());
    if (token != kTokEndOfInput || readers_.size() == 1) return token;
    readers_.pop_back();
  }
}

void SourceStack::NoteUnclosed(const SourceReader& reader) {
  const SourceReader::Unclosed& cut = reader.UnclosedText();
  // Once a hint is set, later cut-offs in this file or others are ignored.
  if (cut.what.empty() || !unclosedHint_.text.empty()) return;
  unclosedHint_ = {NoteKind::Hint, reader.Path(), cut.line, cut.column,
                   "the " + std::string(cut.what) + " that starts on line " + std::to_string(cut.line) + " of " +
                       reader.Path() + " is not closed"};
}

// A sink with no stream swallows the scanner's hex-number message, so the scan adds nothing to the
// report. Tokens come from the current reader only, with no popping into the importer. A too-long
// line silently ends the scan.
void SourceStack::ScanRestOfFile(const std::function<bool(int token)>& visit) {
  if (readers_.empty()) return;
  DiagnosticSink quiet;
  try {
    for (int token = readers_.back()->NextToken(quiet); token != kTokEndOfInput && visit(token);
         token = readers_.back()->NextToken(quiet)) {
    }
  } catch (const SourceLineTooLong&) {
    // the rest of the file is not read: no hint from it
  }
}

}  // namespace zelk

// Source files, the reader of one file (lines, one character of lookahead, tokens) and the
// stack of readers that makes imported files one continuous token stream.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/frontend/diagnostics.h"

namespace zelk {

// Where diagnostics go: straight to a stream (zlc writes standard error at once), or kept in
// memory (the library entry points).
class DiagnosticSink {
 public:
  explicit DiagnosticSink(std::FILE* stream = nullptr) : stream_(stream) {}
  void Write(std::string_view text);
  // Writes a note's line and keeps the note.
  void Note(DiagnosticNote note, ReportFormat format);
  const std::string& Text() const { return text_; }
  const std::vector<DiagnosticNote>& Notes() const { return notes_; }

 private:
  std::FILE* stream_;
  std::string text_;
  std::vector<DiagnosticNote> notes_;
};

// Reads source files by path. With an in-memory map, paths are looked up there only and the
// disk is never touched. A "\" in a path separates directories like "/".
class SourceFiles {
 public:
  SourceFiles() = default;
  explicit SourceFiles(const std::map<std::string, std::string>* memory) : memory_(memory) {}
  // In-memory files plus one more file given by path and text (both must outlive this).
  SourceFiles(const std::map<std::string, std::string>* memory, std::string_view extraPath, std::string_view extraText)
      : memory_(memory), extraPath_(extraPath), extraText_(extraText) {}
  // The file's text; `storage` receives it when it is read from disk, otherwise the result
  // views the in-memory file. Without a text, `reason` (when given) says why.
  std::optional<std::string_view> Read(const std::string& path, std::string& storage,
                                       std::string* reason = nullptr) const;
  // Whether there is a file (or anything else) at `path`.
  bool Exists(const std::string& path) const;

 private:
  const std::map<std::string, std::string>* memory_ = nullptr;
  std::string_view extraPath_;
  std::string_view extraText_;
};

// Raised by a reader when a line is longer than kMaxLineLength; the compiler reports it.
struct SourceLineTooLong {};

class SourceReader {
 public:
  static constexpr int kMaxLineLength = 255;
  static constexpr size_t kMaxTokenText = 256;

  // `content` is the file's text; it views `storage` or text that outlives the reader.
  SourceReader(std::string path, std::string directory, std::string storage, std::string_view content);
  SourceReader(std::string path, std::string directory, std::string storage)
      : SourceReader(std::move(path), std::move(directory), std::move(storage), std::string_view()) {}

  // Reads the first line and the first character.
  void Start();
  // The next token code; identifiers, strings and numbers leave their text or value here.
  int NextToken(DiagnosticSink& diagnostics);

  const std::string& Path() const { return path_; }
  const std::string& Directory() const { return directory_; }
  const std::string& TokenText() const { return tokenText_; }
  int NumberValue() const { return numberValue_; }
  int LineNumber() const { return lineNumber_; }
  std::string_view ShownLine() const { return shownLine_; }
  int Column() const { return column_; }
  size_t SourceSize() const { return content_.size(); }
  // Where the last token read begins (line and column from 1).
  int TokenLine() const { return tokenLine_; }
  int TokenColumn() const { return tokenColumn_; }

  // A string, character constant or block comment that the end of the file cut off: what it
  // is and where it begins. `what` is empty while none was.
  struct Unclosed {
    std::string_view what;
    int line = 0;
    int column = 0;
  };
  const Unclosed& UnclosedText() const { return unclosed_; }

 private:
  bool ReadLine();
  void NextChar();
  int Word();
  int Number(DiagnosticSink& diagnostics);
  int CharLiteral();
  int StringLiteral();
  bool SkipBlockComment();
  // Keeps the first construct that the end of the file cut off; the end-of-input token.
  int CutOff(const Unclosed& start);
  int Operator();
  // Consumes the lookahead when it is `second` and returns `matched`, else returns `single`.
  int Either(char second, int matched, int single);

  std::string path_;
  std::string directory_;
  std::string storage_;
  std::string_view content_;
  size_t position_ = 0;        // next unread byte of content_
  bool atEnd_ = false;
  std::string_view line_;      // current line (into content_)
  std::string_view shownLine_;
  int column_ = 0;
  int lineNumber_ = 0;
  char lookahead_ = '\0';
  int numberValue_ = 0;
  std::string tokenText_;
  int tokenLine_ = 0;
  int tokenColumn_ = 0;
  Unclosed unclosed_;
};

class SourceStack {
 public:
  static constexpr int kMaxNestedFiles = 10;
  // Files read in one compilation, imports included; bounds the work of imports that re-read
  // files once the name list is full.
  static constexpr int kMaxFilesPerCompilation = 1000;

  SourceStack(SourceFiles files, DiagnosticSink& diagnostics) : files_(files), diagnostics_(diagnostics) {}

  // The standard library folder, where an import not found beside the importing file is
  // looked for (see LocateSource); "" for none.
  void SetLibraryDirectory(std::string directory);
  // Opens a file relative to the current file's directory (an import: or in the standard
  // library) and makes it current; false (with " Cannot open file: " for a missing file,
  // silently at the nesting limit) when not opened.
  bool PushFile(std::string_view name);
  // Why the last PushFile failed, naming the path: "<path>: <reason>".
  const std::string& LastFailure() const { return lastFailure_; }
  // The next token across files: the end of an imported file continues in the importing one.
  int NextToken();
  // The hint for the first string, character constant or comment that the end of a file cut
  // off in this compilation ("the string that starts on line 3 of a.zl is not closed"); its
  // text is empty while there was none.
  const DiagnosticNote& UnclosedHint() const { return unclosedHint_; }
  // Reads the rest of the current file's tokens without any message, for hints after an error
  // (the compilation does not go on): visit(token) with the reader current, until it returns
  // false, the file ends or a line is too long.
  void ScanRestOfFile(const std::function<bool(int token)>& visit);

  bool HasReader() const { return !readers_.empty(); }
  const SourceReader& Current() const { return *readers_.back(); }

 private:
  void NoteUnclosed(const SourceReader& reader);

  SourceFiles files_;
  DiagnosticSink& diagnostics_;
  std::string libraryDirectory_;
  std::vector<std::unique_ptr<SourceReader>> readers_;
  int filesOpened_ = 0;
  std::string lastFailure_;
  DiagnosticNote unclosedHint_;
};

}  // namespace zelk

#include "compiler/frontend/compiler.h"

#include <algorithm>
#include <cstdio>

#include "common/instructions.h"
#include "common/quoted_text.h"
#include "compiler/codegen/code_emitter.h"
#include "compiler/codegen/optimizing_emitter.h"
#include "compiler/frontend/tokens.h"

namespace zelk {
namespace {

// Unwinds the parser after the error report has been written.
struct CompileAbort {};

}  // namespace

void Compiler::FileCloser::operator()(std::FILE* file) const { std::fclose(file); }

Compiler::NestingGuard::NestingGuard(Compiler& compiler) : compiler_(compiler) {
  if (++compiler_.nesting_ > kMaxNesting) compiler_.ReportError("nesting too deep.");
}

Compiler::Compiler(SourceFiles files, DiagnosticSink& diagnostics, bool optimize)
    : diagnostics_(diagnostics), sources_(files, diagnostics), optimize_(optimize) {}

Compiler::~Compiler() = default;

CompileStatus Compiler::Compile(const std::string& sourcePath, const std::string& outputPath) {
  return Run(sourcePath, outputPath.empty() ? OutputMode::kStream : OutputMode::kDiscard,
             outputPath.empty() ? stdout : nullptr, outputPath);
}

CompileStatus Compiler::Compile(const std::string& sourcePath, std::FILE* output) {
  return Run(sourcePath, OutputMode::kStream, output, "");
}

CompileStatus Compiler::CompileToText(const std::string& sourcePath, std::string& assembly) {
  CompileStatus status = Run(sourcePath, OutputMode::kMemory, nullptr, "");
  if (writer_) assembly = writer_->TakeText();
  return status;
}

// Compile: open the main file, open the output, read the first token, compile the unit.
CompileStatus Compiler::Run(const std::string& sourcePath, OutputMode mode, std::FILE* stream,
                            const std::string& outputPath) {
  try {
    if (!PushSource(sourcePath)) {
      diagnostics_.Write(" Error: cannot open " + sources_.LastFailure() + "\n");
      return CompileStatus::CannotOpen;
    }
    toStandardOutput_ = stream == stdout;
    if (!outputPath.empty()) {
      outputFile_.reset(std::fopen(outputPath.c_str(), "w"));
      stream = outputFile_.get();
      mode = stream != nullptr ? OutputMode::kStream : OutputMode::kDiscard;
    }
    writer_ = std::make_unique<AssemblyWriter>(mode, stream);
    if (optimize_) {
      generator_ = std::make_unique<OptimizingEmitter>(*writer_);
    } else {
      generator_ = std::make_unique<CodeEmitter>(*writer_);
    }
    // Assembly text is typically under ten times the size of its source; untouched
    // reserved pages cost nothing.
    writer_->Reserve(std::min<size_t>(sources_.Current().SourceSize() * 12, size_t{1} << 30));
    NextToken();
    CompileUnit();
    generator_->Flush();
    writer_->Flush();
    return CompileStatus::Ok;
  } catch (const CompileAbort&) {
    return CompileStatus::Error;
  }
}

SourceMap Compiler::LineMap() const { return writer_ ? writer_->LineMap() : SourceMap(); }

void Compiler::MarkSource() {
  if (!writer_ || !sources_.HasReader()) return;
  const SourceReader& reader = sources_.Current();
  UsePlace(writer_->AddPlace({reader.Path(), reader.LineNumber(), labels_.Owner(), labels_.Method()}));
}

void Compiler::MarkNoSource() {
  if (writer_) UsePlace(writer_->AddPlace({}));
}

void Compiler::UsePlace(PlaceId place) {
  place_ = place;
  generator_->SetPlace(place);
}

void Compiler::ReportError(std::string_view message) {
  errorFlag_ = true;
  if (writer_) {
    generator_->Flush();
    writer_->Flush();
  }
  std::string report = "\n";
  if (format_ == ReportFormat::Gnu && sources_.HasReader()) {
    // The caret of the report stands under column Column() - 1 of the shown line.
    const SourceReader& reader = sources_.Current();
    report = QuoteFileText(reader.Path()) + ":" + std::to_string(reader.LineNumber()) + ":" +
             std::to_string(std::max(1, reader.Column() - 1)) + ": error: " + std::string(message) + "\n";
  } else if (sources_.HasReader()) {
    const SourceReader& reader = sources_.Current();
    char number[16];
    std::snprintf(number, sizeof number, "%4d", reader.LineNumber());
    // The caret stands under byte Column() - 2 of the line (before the line for Column() 0,
    // under the ":" for 1). A line that is not text is shown escaped; the caret follows it.
    const int column = reader.Column();
    size_t caret = static_cast<size_t>(column) + 3;
    QuotedLine shown = QuoteFileLine(reader.ShownLine(), column >= 2 ? static_cast<size_t>(column - 2) : 0);
    if (column >= 2) caret = shown.focusColumn + 5;
    report += " File: " + QuoteFileText(reader.Path()) + "\n";
    report += " Error: " + std::string(message) + "\n";
    report += std::string(number) + ":" + shown.text + "\n";
    report += std::string(caret, ' ') + "^\n";
    report += "     Symbol :<" + QuoteFileText(TokenName(currentToken_, reader.TokenText(), reader.NumberValue())) + ">\n";
  } else {
    report += " Error: " + std::string(message) + "\n";
  }
  std::vector<DiagnosticNote> hints = ErrorHints();  // may read on in the source: after the report
  diagnostics_.Write(report);
  for (DiagnosticNote& hint : hints) diagnostics_.Note(std::move(hint), format_);
  throw CompileAbort{};
}

DiagnosticNote Compiler::NoteAtToken(NoteKind kind, std::string text) const {
  const SourceReader& reader = sources_.Current();
  return {kind, reader.Path(), reader.TokenLine(), reader.TokenColumn(), std::move(text)};
}

void Compiler::Warn(DiagnosticNote warning) {
  warning.kind = NoteKind::Warning;
  diagnostics_.Note(std::move(warning), format_);
}

std::vector<DiagnosticNote> Compiler::ErrorHints() {
  std::vector<DiagnosticNote> hints = std::move(pendingHints_.notes);
  if (!sources_.HasReader()) return hints;
  const DiagnosticNote unclosed = sources_.UnclosedHint();
  if (!pendingHints_.nameChecked && currentToken_ == kTokIdentifier) {
    if (std::optional<DiagnosticNote> hint = UnknownNameHint()) hints.push_back(std::move(*hint));
  }
  if (!unclosed.text.empty()) hints.push_back(unclosed);
  return hints;
}

bool Compiler::IsKnownName(std::string_view name) {
  return (tables_.HasCurrent() && Table().LookupInChain(name)) || names_.Has(name, NameKey::ClassName) ||
         names_.Has(name, NameKey::LibraryName);
}

// An identifier that names nothing here: defined further down (a class or library in the
// file, a method in the class), or a misspelling of a keyword, a library call or a name in
// scope.
std::optional<DiagnosticNote> Compiler::UnknownNameHint() {
  const std::string name = TokenText();
  if (IsKnownName(name)) return std::nullopt;
  DiagnosticNote hint = NoteAtToken(NoteKind::Hint, "");
  std::vector<std::string_view> candidates;
  for (const TokenInfo& token : kTokens) {
    if (token.category == TokenCategory::Keyword) candidates.push_back(token.text);
  }
  for (const InstructionInfo& row : kInstructions) {
    if (row.Callable()) candidates.push_back(row.sourceName);
  }
  if (tables_.HasCurrent()) Table().AppendVisibleNames(candidates);
  names_.AppendNames(NameKey::ClassName, candidates);
  names_.AppendNames(NameKey::LibraryName, candidates);
  std::string_view nearest = NearestName(name, candidates);
  hint.text = DefinedLaterHint(name);  // reads the rest of the file
  if (hint.text.empty() && !nearest.empty()) hint.text = "did you mean " + std::string(nearest) + "?";
  if (hint.text.empty()) return std::nullopt;
  return hint;
}

// What the rest of the current file defines under `name`: a class or library, or a method of
// the class or library being compiled ("int NAME (" before the next class, library or import).
std::string Compiler::DefinedLaterHint(const std::string& name) {
  const bool inLibrary = tables_.HasCurrent() && names_.Has(Table().Name(), NameKey::LibraryName);
  const std::string moveIt = " is defined later in the file; move it above its first use";
  std::string hint;
  int before = kTokNothing;  // the two tokens before the one read
  int last = kTokNothing;
  bool lastIsName = false;
  bool sameOwner = tables_.HasCurrent();
  sources_.ScanRestOfFile([&](int token) {
    const bool isName = token == kTokIdentifier && sources_.Current().TokenText() == name;
    if (isName && last == kTokClass) {
      hint = "class " + name + moveIt;
    } else if (isName && last == kTokLibrary) {
      hint = "library " + name + moveIt;
    } else if (sameOwner && token == kTokLParen && lastIsName && before == kTokInt) {
      hint = "method " + name + " is defined later in the " + (inLibrary ? "library" : "class") +
             "; move it above its first use";
    }
    if (token == kTokClass || token == kTokLibrary || token == kTokImport) sameOwner = false;
    before = last;
    last = token;
    lastIsName = isName;
    return hint.empty();
  });
  return hint;
}

// The main file and every import must open: an import that cannot be read is an error, not a
// file left out of the program.
bool Compiler::PushSource(std::string_view name) {
  try {
    bool isImport = sources_.HasReader();
    bool opened = sources_.PushFile(name);
    if (!opened && isImport) ReportError("cannot open import " + sources_.LastFailure());
    return opened;
  } catch (const SourceLineTooLong&) {
    ReportError("line longer than 255 characters.");
  }
}

void Compiler::NextToken() {
  try {
    currentToken_ = sources_.NextToken();
  } catch (const SourceLineTooLong&) {
    ReportError("line longer than 255 characters.");
  }
}

void Compiler::Require(int token, std::string_view message) {
  if (currentToken_ != token) ReportError(message);
}

void Compiler::RequireName(NewName what, std::string_view message) {
  if (currentToken_ == kTokIdentifier) return;
  if (IsLibraryToken(currentToken_)) {
    const InstructionInfo* row = FindByOpcode(static_cast<uint8_t>(currentToken_ - kTokLibraryFirst));
    const bool callable = row != nullptr && row->Callable();
    const char* choice = what == NewName::Class     ? "class name"
                         : what == NewName::Library ? "library name"
                                                    : "name";
    AddErrorHint(NoteAtToken(NoteKind::Hint, TokenText() + " is the name of " +
                                                 (callable ? "a library call" : "a machine instruction") +
                                                 "; choose another " + choice));
  }
  ReportError(message);
}

bool Compiler::IsKind(int kind) {
  if (!tables_.HasCurrent()) return false;
  std::optional<SymbolInfo> symbol = Table().LookupInChain(TokenText());
  return symbol && symbol->kind == kind;
}

// Looks the current identifier up; a found entry's kind becomes the current token.
std::optional<SymbolInfo> Compiler::LookupToken() {
  std::optional<SymbolInfo> symbol = Table().LookupInChain(TokenText());
  if (symbol) currentToken_ = symbol->kind;
  return symbol;
}

int Compiler::AddSymbol(std::string_view name, int kind, int value, int frame) {
  int index = Table().Add(name, kind, value, frame);
  if (index < 0) ReportError("SymbolTable overflow.");
  return index;
}

}  // namespace zelk

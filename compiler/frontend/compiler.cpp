#include "compiler/frontend/compiler.h"

#include <algorithm>
#include <cstdio>

#include "common/quoted_text.h"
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
  return Run(sourcePath, outputPath.empty() ? OutputMode::Stream : OutputMode::Discard,
             outputPath.empty() ? stdout : nullptr, outputPath);
}

CompileStatus Compiler::Compile(const std::string& sourcePath, std::FILE* output) {
  return Run(sourcePath, OutputMode::Stream, output, "");
}

CompileStatus Compiler::CompileToText(const std::string& sourcePath, std::string& assembly) {
  CompileStatus status = Run(sourcePath, OutputMode::Memory, nullptr, "");
  if (emitter_) assembly = emitter_->TakeText();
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
      mode = stream != nullptr ? OutputMode::Stream : OutputMode::Discard;
    }
    if (optimize_) {
      emitter_ = std::make_unique<OptimizingEmitter>(mode, stream);
    } else {
      emitter_ = std::make_unique<CodeEmitter>(mode, stream);
    }
    // Assembly text is typically under ten times the size of its source; untouched
    // reserved pages cost nothing.
    emitter_->Reserve(std::min<size_t>(sources_.Current().SourceSize() * 12, size_t{1} << 30));
    NextToken();
    CompileUnit();
    emitter_->Flush();
    return CompileStatus::Ok;
  } catch (const CompileAbort&) {
    return CompileStatus::Error;
  }
}

SourceMap Compiler::LineMap() const { return emitter_ ? emitter_->LineMap() : SourceMap(); }

void Compiler::MarkSource() {
  if (!emitter_ || !sources_.HasReader()) return;
  const SourceReader& reader = sources_.Current();
  emitter_->SetPlace({reader.Path(), reader.LineNumber(), labels_.Owner(), labels_.Method()});
}

void Compiler::MarkNoSource() {
  if (emitter_) emitter_->SetPlace({});
}

void Compiler::ReportError(std::string_view message) {
  errorFlag_ = true;
  if (emitter_) emitter_->Flush();
  std::string report = "\n";
  if (lineFormat_ && sources_.HasReader()) {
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
  diagnostics_.Write(report);
  throw CompileAbort{};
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

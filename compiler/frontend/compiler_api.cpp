/*
 * Compiles a program into assembly text in memory through three entry points that differ only in
 * where source files are read from: the file system, a map of file names to texts, or a given text
 * registered as "main.zl" beside that map. Each call builds its own DiagnosticSink and Compiler,
 * so nothing carries over between compilations. The outcome gathers the status, the assembly, the
 * diagnostic text and notes, and the source map of the written lines.
 */
#include "compiler/compiler_api.h"

#include <new>

#include "compiler/frontend/compiler.h"

namespace zelk {
namespace {

CompileOutcome::Status StatusOf(CompileStatus status) {
  switch (status) {
    case CompileStatus::Ok: return CompileOutcome::Status::Ok;
    case CompileStatus::CannotOpen: return CompileOutcome::Status::CannotOpen;
    case CompileStatus::Error: return CompileOutcome::Status::Error;
  }
  // Reached only for a value outside the three enumerators.
  return CompileOutcome::Status::Error;
}

CompileOutcome CompileWith(const SourceFiles& files, const std::string& sourcePath, const CompileOptions& options) {
  CompileOutcome outcome;
  DiagnosticSink diagnostics;
  try {
    Compiler compiler(files, diagnostics, options.optimize);
    compiler.SetLibraryDirectory(options.libraryDirectory);
    outcome.status = StatusOf(compiler.CompileToText(sourcePath, outcome.assembly));
    // The line map is taken only after a successful compilation.
    if (outcome.ok()) outcome.lines = compiler.LineMap();
  } catch (const std::bad_alloc&) {
    diagnostics.Write("\n Error: out of memory\n");
    outcome.status = CompileOutcome::Status::Error;
  }
  // Taken after the try, so diagnostics written before an error or an out-of-memory stop are kept.
  outcome.diagnostics = diagnostics.Text();
  outcome.notes = diagnostics.Notes();
  return outcome;
}

}  // namespace

CompileOutcome CompileFileToText(const std::string& sourcePath, const CompileOptions& options) {
  return CompileWith(SourceFiles(), sourcePath, options);
}

CompileOutcome CompileFilesToText(const std::string& sourcePath, const std::map<std::string, std::string>& files,
                                  const CompileOptions& options) {
  return CompileWith(SourceFiles(&files), sourcePath, options);
}

CompileOutcome CompileTextToText(const std::string& sourceText, const std::map<std::string, std::string>& files,
                                 const CompileOptions& options) {
  return CompileWith(SourceFiles(&files, "main.zl", sourceText), "main.zl", options);
}

}  // namespace zelk

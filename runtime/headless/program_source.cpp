/*
 * Picks by the path's extension how zelk-run's PROGRAM becomes something the job can load. A .zka
 * file is assembled and a .zl source is compiled to assembly text and then assembled; both leave
 * their words in the ProgramSource, while any other name is left for the job to read as a .zkx
 * file. PrepareProgram fills the source first, and LoadIntoJob then hands the job either those
 * words or the path. Builds without the assembler or compiler flag fail those two paths and name
 * the tool to run instead.
 */
#include "runtime/headless/program_source.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <utility>

#include "runtime/vm/job.h"
#if ZELK_HAVE_ASSEMBLER
#include "assembler/assembler.h"
#endif
#if ZELK_HAVE_COMPILER
#include "compiler/compiler_api.h"
#endif

namespace zelk {
namespace {

// Written as it stands, with both spaces, when the file cannot be read and again when the job's
// load fails for a reason other than a bad number.
constexpr const char* kFileNotFound = " File not found ";

// Whether text ends with suffix (lower case), letters compared without case.
bool EndsWith(const std::string& text, const std::string& suffix) {
  // A suffix longer than the text can never match, and this check also keeps the start index below
  // from wrapping around.
  if (text.size() < suffix.size()) return false;
  for (size_t i = 0, start = text.size() - suffix.size(); i < suffix.size(); ++i) {
    // Only the text is folded, so suffix must already be lower case: "GAME.ZKA" matches ".zka".
    if (std::tolower(static_cast<unsigned char>(text[start + i])) != suffix[i]) return false;
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  *text = content.str();
  // Only a stream error fails here: an empty file succeeds with empty text.
  return !in.bad();
}

bool AssembleText(const std::string& text, const std::string& fileName, ProgramSource* source, std::ostream& err) {
#if ZELK_HAVE_ASSEMBLER
  AsmResult result = Assemble(text, fileName);
  if (!result.ok) {
    err << result.error.Format() << '\n';
    return false;
  }
  source->kind = ProgramSource::Kind::kWords;
  source->words = std::move(result.words);
  return true;
#else
  err << "zelk-run: this build has no assembler; run zkasm on " << fileName << " first\n";
  return false;
#endif
}

bool CompileAndAssemble(const std::string& path, ProgramSource* source, std::ostream& err) {
#if ZELK_HAVE_COMPILER
  CompileOutcome outcome = CompileFileToText(path);
  if (!outcome.ok()) {
    err << outcome.diagnostics;
    return false;
  }
  // PrepareProgram sends only paths ending in .zl here, so cutting three characters names the
  // assembly after the source: "game.zl" becomes "game.zka", the name the assembler is given.
  std::string assemblyName = path.substr(0, path.size() - 3) + ".zka";
  return AssembleText(outcome.assembly, assemblyName, source, err);
#else
  err << "zelk-run: this build has no compiler; run zlc on " << path << " first\n";
  return false;
#endif
}

}  // namespace

bool PrepareProgram(const std::string& path, ProgramSource* source, std::ostream& err) {
  source->path = path;
  std::string text;
  // For a .zl source the text read here goes no further, because the compiler reads the path
  // itself; the read only shows that the file can be opened.
  if (!ReadWholeFile(path, &text)) {
    err << kFileNotFound << '\n';
    return false;
  }
  if (EndsWith(path, ".zka")) return AssembleText(text, path, source, err);
  if (EndsWith(path, ".zl")) return CompileAndAssemble(path, source, err);
  source->kind = ProgramSource::Kind::kZkxFile;  // any other name is read as a .zkx file
  return true;
}

bool LoadIntoJob(const ProgramSource& source, cJob& job, std::ostream& err) {
  // Assembled words are loaded with the program's directory taken from its path, while a .zkx file
  // is read by the job from the path.
  LoadResult result = source.kind == ProgramSource::Kind::kWords
                          ? job.LoadProgramWords(source.words, cJob::ProgramDirectoryOf(source.path))
                          : job.LoadProgram(source.path);
  if (result.ok()) return true;
  // A bad number gets only its description. Every other failure prints the not-found line,
  // followed by the description unless the status is NotFound.
  if (result.status == LoadStatus::BadNumber) {
    err << "zelk-run: " << source.path << ": " << DescribeLoadResult(result) << '\n';
  } else {
    err << kFileNotFound << '\n';
    if (result.status != LoadStatus::NotFound) {
      err << "zelk-run: " << source.path << ": " << DescribeLoadResult(result) << '\n';
    }
  }
  return false;
}

}  // namespace zelk

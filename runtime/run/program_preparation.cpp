/*
 * Reads a program file and prepares it by its extension: .zka text is assembled, .zl source is
 * compiled and then assembled, and any other file is left for the job to load as a .zkx file. Each
 * path writes its status, diagnostics, warnings and source map into a PreparedProgram. A source
 * map beside the file is kept only when its key kind fits the file. LoadIntoJob then loads either
 * the assembled words or the file path.
 */
#include "runtime/run/program_preparation.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "assembler/assembler.h"
#include "compiler/compiler_api.h"
#include "runtime/vm/job.h"

namespace zelk {
namespace {

// Whether text ends with suffix (lower case), letters compared without case.
bool EndsWith(const std::string& text, const std::string& suffix) {
  // Only text is lowered, so suffix must already be lower case; "GAME.ZL" matches ".zl".
  if (text.size() < suffix.size()) return false;
  for (size_t i = 0, start = text.size() - suffix.size(); i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[start + i])) != suffix[i]) return false;
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* text) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;  // opens, but reads nothing
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  *text = content.str();
  // An empty file reads as empty text and still succeeds; only a stream error fails.
  return !in.bad();
}

// The source map in `path` if it is there and has keys of the given kind.
std::optional<SourceMap> ReadSourceMap(const std::string& path, SourceMap::Keys keys) {
  std::error_code ec;
  // A missing map, or a path that is not a regular file, just means no map; it is never an error.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::string text;
  if (!ReadWholeFile(path, &text)) return std::nullopt;
  std::optional<SourceMap> map = SourceMap::Parse(text);
  // A map keyed the other way (lines versus code addresses) is dropped rather than misread.
  if (!map || map->KeyKind() != keys) return std::nullopt;
  return map;
}

// lines: the source places of the text's lines, when known.
void AssembleText(const std::string& text, const std::string& fileName, PreparedProgram* program,
                  const SourceMap* lines = nullptr) {
  AsmOptions options;
  // A listing is asked for only when there is a line map for AddressMapOf to combine with the
  // result.
  options.listing = lines != nullptr;
  AsmResult result = Assemble(text, fileName, options);
  if (!result.ok) {
    program->status = PreparedProgram::Status::kCompileFailed;
    // The added "\n" keeps the rule that every diagnostics line ends in a newline.
    program->diagnostics = result.error.Format() + '\n';
    return;
  }
  program->status = PreparedProgram::Status::kReady;
  program->kind = PreparedProgram::Kind::kWords;
  program->words = std::move(result.words);
  if (lines != nullptr) program->sourceMap = std::make_shared<const SourceMap>(AddressMapOf(*lines, result));
}

void CompileAndAssemble(const std::string& path, CodeGeneration generation, const std::string& libraryDirectory,
                        PreparedProgram* program) {
  CompileOptions options;
  options.optimize = generation == CodeGeneration::kOptimized;
  options.libraryDirectory = libraryDirectory;
  CompileOutcome outcome = CompileFileToText(path, options);
  if (!outcome.ok()) {
    program->status = PreparedProgram::Status::kCompileFailed;
    program->diagnostics = outcome.diagnostics;
    return;
  }
  // Replaces the three-character ".zl", which the caller has already checked for: "games/pong.zl"
  // names its in-memory assembly "games/pong.zka".
  std::string assemblyName = path.substr(0, path.size() - 3) + ".zka";
  AssembleText(outcome.assembly, assemblyName, program, &outcome.lines);
  if (program->status == PreparedProgram::Status::kCompileFailed) {
    // The assembly exists only in memory: the problem is told against the source.
    AsmResult again = Assemble(outcome.assembly, assemblyName);
    // The missing-main case is recognised only by this text in the assembler's message.
    const bool noMain = again.error.message.find("undefined label 'main:'") != std::string::npos;
    program->diagnostics =
        outcome.diagnostics + path +
        (noMain ? ": error: the program has no class main; a program starts in its class main\n"
                : ": error: the compiled program was rejected: " + again.error.message + "\n");
    return;
  }
  // On success the compiler's output becomes warnings; on failure it is already the start of
  // diagnostics.
  program->warnings = outcome.diagnostics;
}

}  // namespace

// If status itself fails, the type is neither case below, so an fopen attempt decides. errno is
// cleared first so that strerror reports fopen's own failure.
std::string DescribeUnreadableFile(const std::string& path) {
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return "no such file";
  if (status.type() == std::filesystem::file_type::directory) return "is a directory";
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::string("cannot be read (") + std::strerror(errno) + ")";
  std::fclose(f);
  return {};
}

PreparedProgram PrepareProgram(const std::string& path, CodeGeneration generation) {
  return PrepareProgram(path, generation, StandardLibraryDirectory());
}

PreparedProgram PrepareProgram(const std::string& path, CodeGeneration generation, const std::string& libraryDirectory) {
  PreparedProgram program;
  program.path = path;
  std::string text;
  // Every kind is read first, even .zl and .zkx whose text is not used here, so an unreadable file
  // is always reported as kNotFound.
  if (!ReadWholeFile(path, &text)) {
    program.status = PreparedProgram::Status::kNotFound;
    program.problem = DescribeUnreadableFile(path);
    // Covers a file that opens but fails while being read, so problem is never empty.
    if (program.problem.empty()) program.problem = "cannot be read";
    return program;
  }
  if (EndsWith(path, ".zka")) {
    std::optional<SourceMap> lines = ReadSourceMap(SourceMapPathOf(path), SourceMap::Keys::ZkaLines);
    AssembleText(text, path, &program, lines ? &*lines : nullptr);
  } else if (EndsWith(path, ".zl")) {
    CompileAndAssemble(path, generation, libraryDirectory, &program);
  } else {
    // The contents are not checked here; a bad .zkx file only fails later, in LoadIntoJob.
    program.status = PreparedProgram::Status::kReady;  // any other name is read as a .zkx file
    program.kind = PreparedProgram::Kind::kZkxFile;
    std::optional<SourceMap> map = ReadSourceMap(SourceMapPathOf(path), SourceMap::Keys::CodeAddresses);
    if (map) program.sourceMap = std::make_shared<const SourceMap>(std::move(*map));
  }
  return program;
}

// Does not check program.ok(); StartJob calls it only for a ready program.
LoadResult LoadIntoJob(const PreparedProgram& program, cJob& job) {
  return program.kind == PreparedProgram::Kind::kWords
             ? job.LoadProgramWords(program.words, cJob::ProgramDirectoryOf(program.path))
             : job.LoadProgram(program.path);
}

}  // namespace zelk

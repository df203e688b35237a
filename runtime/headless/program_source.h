// Turns the PROGRAM argument of zelk-run into what the job loads: a .zkx file is loaded by the
// job itself; a .zka file is assembled and a .zl source compiled and assembled in-process,
// with the same libraries as zkasm and zlc.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace zelk {

class cJob;

struct ProgramSource {
  enum class Kind { kZkxFile, kWords };
  Kind kind = Kind::kZkxFile;
  std::string path;
  std::vector<int32_t> words;  // for kWords
};

// Reads, compiles and assembles as the extension asks. On failure writes the report on err
// (" File not found ", the compiler's diagnostics, the assembler's error) and returns false.
bool PrepareProgram(const std::string& path, ProgramSource* source, std::ostream& err);

// Loads the prepared program into the job (whose first process exists). On failure writes
// " File not found " or the conversion error on err and returns false.
bool LoadIntoJob(const ProgramSource& source, cJob& job, std::ostream& err);

}  // namespace zelk

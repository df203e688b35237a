// zlc's command line: the three forms, the banner and usage texts, the output name.
#pragma once

#include <string>
#include <vector>

#include "common/version.h"

namespace zelk {

inline const std::string kZlcBanner = std::string("zlc: the Zelk compiler, version ") + kVersion + "\n";

// The output name: the source name without its last "." part (unless that "." is the first
// character), then ".zka". The search for "." does not stop at directory separators.
std::string OutputNameOf(const std::string& sourceName);

// Runs zlc with the arguments after the program name; returns the exit status: 0 success (or
// the usage text asked for with no arguments, or --help or --version alone), 1 a source that cannot be read, a compile
// error or an output that cannot be written, 2 any other command line (the usage text).
int RunZlc(const std::vector<std::string>& arguments);

}  // namespace zelk

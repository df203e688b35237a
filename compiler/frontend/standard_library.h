// The standard library folder: where `import` looks for a file that is not beside the
// importing file (ready shapes and helpers, lib/ in the source tree).
#pragma once

#include <filesystem>
#include <string>

namespace zelk {

// The folder for the running program, ending in "/", or "" when there is none.
std::string StandardLibraryDirectory();

// The folder for a program at `program` (an absolute path): <prefix>/share/zelk/lib when the
// program is installed as <prefix>/bin/NAME and that folder exists; otherwise, for a program
// inside the build tree it was built in, the source tree's lib/; otherwise "".
std::string StandardLibraryDirectoryFor(const std::filesystem::path& program);

}  // namespace zelk

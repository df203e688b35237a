// Where a source file named by the main-file argument or an `import` is read from.
#pragma once

#include <string>
#include <string_view>

#include "compiler/frontend/source_reader.h"

namespace zelk {

// The path a source file is opened with, and the folder that its own imports are relative to
// (ending in "/" or "\", or empty).
struct SourceLocation {
  std::string directory;
  std::string path;
};

// The search order for `name`:
//   1. beside the importing file: importingDirectory + name (folders accumulate along nested
//      imports; the main file has importingDirectory "");
//   2. for an import only, when that file does not exist: libraryDirectory + name, if that
//      file exists. Names that start with "/" or "\" or go up a folder ("..") are looked for
//      beside the importing file only.
// When neither exists the first place is returned, so the failure names it.
SourceLocation LocateSource(const SourceFiles& files, std::string_view importingDirectory, std::string_view name,
                            std::string_view libraryDirectory);

}  // namespace zelk

#include "compiler/frontend/standard_library.h"

#include <algorithm>
#include <system_error>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

// Set by the build: the standard library folder relative to the installed programs' folder,
// and the build tree and source library folder for programs run where they were built.
#ifndef ZELK_LIB_FROM_BIN
#define ZELK_LIB_FROM_BIN "../share/zelk/lib"
#endif

namespace zelk {
namespace {

namespace fs = std::filesystem;

std::string AsFolder(const fs::path& folder) {
  std::string text = folder.lexically_normal().string();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

// Whether `path` lies inside `folder` (both absolute and without "." or ".." parts).
bool Inside(const fs::path& path, const fs::path& folder) {
  fs::path base = folder.lexically_normal();
  if (!base.empty() && base.filename().empty()) base = base.parent_path();  // no trailing "/"
  auto [inFolder, inPath] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
  return inFolder == base.end();
}

}  // namespace

std::string StandardLibraryDirectoryFor(const fs::path& program) {
  if (program.empty() || !program.is_absolute()) return {};
  std::error_code error;
  fs::path installed = program.parent_path() / ZELK_LIB_FROM_BIN;
  if (fs::is_directory(installed, error)) return AsFolder(installed);
#if defined(ZELK_BUILD_TREE) && defined(ZELK_SOURCE_LIB)
  fs::path buildTree = fs::weakly_canonical(ZELK_BUILD_TREE, error);
  if (!error && Inside(program.lexically_normal(), buildTree) && fs::is_directory(ZELK_SOURCE_LIB, error)) {
    return AsFolder(ZELK_SOURCE_LIB);
  }
#endif
  return {};
}

std::string StandardLibraryDirectory() {
#if defined(__EMSCRIPTEN__)
  // Under Node.js the program is the script node runs (process.argv[1]), not node itself.
  char path[4096];
  EM_ASM({
    var p = typeof process !== 'undefined' && process.argv.length > 1 ? require('path').resolve(process.argv[1]) : '';
    stringToUTF8(p, $0, $1);
  }, path, sizeof path);
  return StandardLibraryDirectoryFor(fs::path(path));
#else
  std::error_code error;
  fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : StandardLibraryDirectoryFor(program);
#endif
}

}  // namespace zelk

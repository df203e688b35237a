/*
 * Works out which path a source or import is opened from. Place joins a folder with the name and
 * moves the name's own folder part into the returned directory, so nested imports build on their
 * folders. LocateSource tries the file beside the importer first, then the library folder.
 */
#include "compiler/frontend/import_lookup.h"

namespace zelk {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Whether the standard library may hold `name`: a relative name that stays inside the folder.
bool MayBeInLibrary(std::string_view name) {
  if (name.empty() || IsSeparator(name.front())) return false;
  size_t start = 0;
  // Splits on either separator. Because start may reach name.size(), the last part is checked too:
  // "a/.." gives the parts "a" and "..". An empty part, as in "a//b", passes.
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

SourceLocation Place(std::string_view directory, std::string_view name) {
  // Example: directory "lib/" and name "sub/x.zl" give the directory "lib/sub/" and the path
  // "lib/sub/x.zl".
  size_t split = name.find_last_of("\\/");
  std::string_view directoryPart = split == std::string_view::npos ? std::string_view() : name.substr(0, split + 1);
  std::string_view filePart = split == std::string_view::npos ? name : name.substr(split + 1);
  SourceLocation location;
  location.directory = std::string(directory) + std::string(directoryPart);
  location.path = location.directory + std::string(filePart);
  return location;
}

}  // namespace

SourceLocation LocateSource(const SourceFiles& files, std::string_view importingDirectory, std::string_view name,
                            std::string_view libraryDirectory) {
  SourceLocation beside = Place(importingDirectory, name);
  // An existing file beside the importer always wins. With no library folder (the main file), or a
  // name that leaves the folder, only that place is tried.
  if (libraryDirectory.empty() || !MayBeInLibrary(name) || files.Exists(beside.path)) return beside;
  SourceLocation inLibrary = Place(libraryDirectory, name);
  return files.Exists(inLibrary.path) ? inLibrary : beside;
}

}  // namespace zelk

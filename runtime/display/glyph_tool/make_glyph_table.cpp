// zelk-glyph-table: rasterises the text grid's glyphs and writes the built-in table.
//
//   zelk-glyph-table [--family NAME | --font FILE] [OUTPUT]
//
// The default face is fontconfig's match for "Liberation Mono" (fonts-liberation), the face the
// committed runtime/display/glyph_table.inc was made from. Without OUTPUT the table goes to
// standard output.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/atomic_file.h"
#include "runtime/display/glyph_tool/glyph_raster.h"

namespace {

constexpr const char* kDefaultFamily = "Liberation Mono";

int Usage() {
  std::fprintf(stderr, "usage: zelk-glyph-table [--family NAME | --font FILE] [OUTPUT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string family = kDefaultFamily, file, output;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--family") == 0 && i + 1 < argc) {
      family = argv[++i];
    } else if (std::strcmp(argv[i], "--font") == 0 && i + 1 < argc) {
      file = argv[++i];
    } else if (argv[i][0] == '-' || !output.empty()) {
      return Usage();
    } else {
      output = argv[i];
    }
  }
  zelk::FontFace face{file, 0};
  if (file.empty()) {
    face = zelk::FindFixedPitchFace(family);
    if (face.file.empty()) {
      std::fprintf(stderr, "zelk-glyph-table: no fixed-pitch face found for \"%s\"\n", family.c_str());
      return 1;
    }
  }
  zelk::cGlyphSet::Masks masks;
  std::string description;
  if (!zelk::RasteriseFace(face, masks, description)) {
    std::fprintf(stderr, "zelk-glyph-table: %s is not a usable scalable font\n", face.file.c_str());
    return 1;
  }
  const std::string table = zelk::FormatGlyphTable(masks, description);
  if (output.empty()) {
    std::fputs(table.c_str(), stdout);
    return 0;
  }
  zelk::AtomicFile out;
  std::string reason;
  if (!out.Open(output, &reason) || std::fputs(table.c_str(), out.Stream()) < 0 || !out.Commit(&reason)) {
    std::fprintf(stderr, "zelk-glyph-table: %s: %s\n", output.c_str(), reason.c_str());
    return 1;
  }
  return 0;
}

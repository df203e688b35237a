#include "runtime/display/png_writer.h"

#include <csetjmp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

#include "common/atomic_file.h"

namespace zelk {

namespace {

// The image as libpng wants it: rows of palette indices (8-bit surfaces) or of RGB triples.
struct PngImage {
  int width = 0, height = 0;
  bool indexed = false;
  std::vector<png_color> palette;
  std::vector<png_byte> pixels;
  std::vector<png_bytep> rows;
};

PngImage ImageOf(const cScreen& screen) {
  PngImage image;
  image.width = screen.Width();
  image.height = screen.Height();
  image.indexed = screen.BitsPerPixel() == 8;
  const int channels = image.indexed ? 1 : 3;
  image.pixels.resize(static_cast<size_t>(image.width) * image.height * channels);
  png_byte* out = image.pixels.data();
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint32_t pixel = screen.PixelAt(x, y);
      if (image.indexed) {
        *out++ = static_cast<png_byte>(pixel);
        continue;
      }
      const TRgb c = screen.ColourOfPixel(pixel);
      *out++ = c.r;
      *out++ = c.g;
      *out++ = c.b;
    }
  }
  if (image.indexed) {
    for (int i = 0; i < 256; ++i) {
      const TRgb c = screen.PaletteEntry(i);
      image.palette.push_back(png_color{c.r, c.g, c.b});
    }
  }
  for (int y = 0; y < image.height; ++y)
    image.rows.push_back(image.pixels.data() + static_cast<size_t>(y) * image.width * channels);
  return image;
}

// What made libpng give up: the system's reason when a write failed, else libpng's message.
// libpng's own handler would print to standard error; this one only keeps the reason.
struct PngFailure {
  std::FILE* file = nullptr;
  std::string reason;
};

[[noreturn]] void KeepPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  int error = errno;
  failure->reason = std::ferror(failure->file) ? std::strerror(error != 0 ? error : EIO) : message;
  png_longjmp(png, 1);
}

void IgnorePngWarning(png_structp, png_const_charp) {}

// Everything libpng needs is prepared before setjmp, so a long jump skips no destructor.
// Only chunks derived from the pixels are written (no time, no text), so equal frames give
// equal files.
bool EncodePng(std::FILE* file, PngImage& image, std::string* reason) {
  PngFailure failure;
  failure.file = file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, KeepPngError, IgnorePngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    *reason = "out of memory for the PNG encoder";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    *reason = static_cast<PngFailure*>(png_get_error_ptr(png))->reason;
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, 6);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               image.indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image.indexed) png_set_PLTE(png, info, image.palette.data(), static_cast<int>(image.palette.size()));
  png_write_info(png, info);
  png_write_image(png, image.rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const cScreen& screen, const std::string& path, std::string* error) {
  PngImage image = ImageOf(screen);
  AtomicFile file;
  std::string reason;
  // Frames are written one after another: flushed to the system, not synced to the disk.
  bool ok = file.Open(path, &reason) && EncodePng(file.Stream(), image, &reason) &&
            file.Commit(&reason, AtomicFile::Durability::Flush);
  if (!ok && error != nullptr) *error = reason;
  return ok;  // a failure leaves no file: the temporary one goes with `file`
}

}  // namespace zelk

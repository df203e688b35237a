// PNG files of the three depths, read back with libpng.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/display/png_writer.h"
#include "surface_fixture.h"

namespace zelk::test {
namespace {

struct ReadImage {
  // A failed read leaves these defaults: colour type -1 and zero sizes.
  int colourType = -1, bitDepth = 0;
  png_uint_32 width = 0, height = 0;
  std::vector<TRgb> palette;
  std::vector<std::vector<png_byte>> rows;
  int chunksWithTime = 0;
};

// Reads the whole image; false when libpng reports an error.
bool DecodePng(std::FILE* file, ReadImage& image) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, where the read structures are freed; the jump
  // target must be set before any reading starts.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  image.width = png_get_image_width(png, info);
  image.height = png_get_image_height(png, info);
  image.colourType = png_get_color_type(png, info);
  image.bitDepth = png_get_bit_depth(png, info);
  png_colorp palette = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &palette, &count) != 0)
    for (int i = 0; i < count; ++i) image.palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
  // One buffer per row, sized by libpng for this colour type and depth.
  image.rows.assign(image.height, std::vector<png_byte>(png_get_rowbytes(png, info)));
  for (auto& row : image.rows) png_read_row(png, row.data(), nullptr);
  png_read_end(png, info);
  // Checked after png_read_end, which reads the chunks that follow the image data.
  image.chunksWithTime = png_get_valid(png, info, PNG_INFO_tIME) != 0 ? 1 : 0;
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

ReadImage ReadPng(const std::string& path) {
  ReadImage image;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return image;
  // A failed decode may leave a partly filled image, so it is replaced by a default one.
  if (!DecodePng(file, image)) image = ReadImage{};
  std::fclose(file);
  return image;
}

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("zelk_display_" + name)).string();
}

std::vector<char> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A frame with a background, a ramp changed by SETCOL and a few marked pixels.
void PaintFrame(Surface& s) {
  s.colours.SetBackground(0x00f);
  s.colours.SetColour(2, 240, 0, 0, 0, 0, 240);
  // The screen palette is rebuilt after the colour changes so Clear and PixelOfEntry use the new
  // colours.
  s.screen->RebuildPalette(0);
  s.screen->Clear();
  s->Span(10, 20, 5, s.screen->PixelOfEntry(26));
  s.screen->DrawLine({0, 479}, {639, 479}, 255);
}

TEST(PngTest, EightBitFramesArePalettePngs) {
  Surface s(8);
  PaintFrame(s);
  const std::string path = TempPath("8.png");
  std::string error;
  ASSERT_TRUE(WritePng(*s.screen, path, &error)) << error;
  ReadImage image = ReadPng(path);
  EXPECT_EQ(image.colourType, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(image.bitDepth, 8);
  ASSERT_EQ(image.width, 640u);
  ASSERT_EQ(image.height, 480u);
  ASSERT_EQ(image.palette.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(image.palette[static_cast<size_t>(i)], s.screen->PaletteEntry(i)) << i;
  EXPECT_EQ(image.palette[36], (TRgb{240, 0, 0}));
  EXPECT_EQ(image.rows[0][0], 245);
  EXPECT_EQ(image.rows[5][10], 36);
  EXPECT_EQ(image.rows[5][20], 36);
  // Span ends are inclusive: x 10 and 20 hold the marked pixel and x 21 is background again.
  EXPECT_EQ(image.rows[5][21], 245);
  EXPECT_EQ(image.rows[479][639], 255);
  std::remove(path.c_str());
}

TEST(PngTest, TrueColourFramesAreRgbPngs) {
  for (int depth : {16, 32}) {
    Surface s(depth);
    PaintFrame(s);
    const std::string path = TempPath(std::to_string(depth) + ".png");
    std::string error;
    ASSERT_TRUE(WritePng(*s.screen, path, &error)) << error;
    ReadImage image = ReadPng(path);
    EXPECT_EQ(image.colourType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(image.bitDepth, 8);
    ASSERT_EQ(image.rows.size(), 480u);
    ASSERT_EQ(image.rows[0].size(), 640u * 3);
    auto at = [&](int x, int y) {
      const png_byte* p = &image.rows[static_cast<size_t>(y)][static_cast<size_t>(x) * 3];
      return TRgb{p[0], p[1], p[2]};
    };
    // 240 is 30 in five bits, which reads back as (30 << 3) | (30 >> 2) = 247.
    const uint8_t blue = depth == 16 ? 247 : 240;
    EXPECT_EQ(at(0, 0), (TRgb{0, 0, blue})) << depth;
    EXPECT_EQ(at(10, 5), (TRgb{blue, 0, 0})) << depth;
    // Entry 255 reads back as white at both depths.
    EXPECT_EQ(at(639, 479), (TRgb{255, 255, 255})) << depth;
    std::remove(path.c_str());
  }
}

TEST(PngTest, OutputIsDeterministic) {
  for (int depth : kDepths) {
    Surface s(depth);
    PaintFrame(s);
    const std::string a = TempPath("a.png"), b = TempPath("b.png");
    ASSERT_TRUE(WritePng(*s.screen, a, nullptr));
    ASSERT_TRUE(WritePng(*s.screen, b, nullptr));
    EXPECT_EQ(Bytes(a), Bytes(b)) << depth;
    // No tIME chunk is written; a timestamp would make two writes of the same frame differ.
    EXPECT_EQ(ReadPng(a).chunksWithTime, 0);
    std::remove(a.c_str());
    std::remove(b.c_str());
  }
}

TEST(PngTest, UnwritablePathFailsWithAMessage) {
  Surface s(32);
  std::string error;
  EXPECT_FALSE(WritePng(*s.screen, "/nonexistent-dir/frame.png", &error));
  // The message is the system's text for a missing directory; a null error pointer is allowed as
  // well.
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_FALSE(WritePng(*s.screen, "/nonexistent-dir/frame.png", nullptr));
}

}  // namespace
}  // namespace zelk::test

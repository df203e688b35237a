// Our zlib streams and PNG files: the checksums against their published check values, streams
// of another encoder (stored, fixed and dynamic blocks) read back, round trips of data shaped
// to reach the compressor's limits, damaged input refused, and PNG rows of every filter type.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/display/deflate.h"
#include "runtime/display/png_reader.h"
#include "runtime/display/png_writer.h"

namespace zelk {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string Squares() {
  std::string s;
  for (int i = 0; i < 120; ++i) s += (i > 0 ? "," : "") + std::to_string(i * i);
  return s;
}

TEST(Deflate, ChecksumsGiveTheirCheckValues) {
  const std::vector<uint8_t> digits = Bytes("123456789");
  EXPECT_EQ(Crc32(digits.data(), digits.size()), 0xCBF43926u);
  const std::vector<uint8_t> word = Bytes("Wikipedia");
  EXPECT_EQ(Adler32(word.data(), word.size()), 0x11E60398u);
  // In pieces as at once; Adler-32 past the length whose sums it reduces in one go.
  std::vector<uint8_t> big(100000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(255 - i % 7);
  EXPECT_EQ(Adler32(big.data() + 60000, 40000, Adler32(big.data(), 60000)), Adler32(big.data(), big.size()));
  EXPECT_EQ(Crc32(big.data() + 3, big.size() - 3, Crc32(big.data(), 3)), Crc32(big.data(), big.size()));
}

// Streams made by another zlib encoder, with each kind of block.
TEST(Deflate, ReadsStoredFixedAndDynamicBlocks) {
  std::string fox;
  for (int i = 0; i < 3; ++i) fox += "the quick brown fox jumps over the lazy dog; the lazy dog sleeps. ";
  const std::string foxFixed =
      "78012bc94855282ccd4cce56482aca2fcf5348cbaf50c82acd2d2856c82f4b2d5228014ae72456552aa4e4a75ba3f0148a7352530b8af5c0"
      "82036d0200f05d475c";
  std::string foxStored = "780101c60039ff";
  for (char c : fox) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
    foxStored += hex;
  }
  foxStored += "f05d475c";
  const std::string squaresDynamic =
      "78da2591c901c43008031be2610e83e9bfb11d655f2641c0208eb995ad795b5ccbb65aebb2e7e6e798076f1559148b044d5cdeb79651e8a9"
      "4657c5fbca6eacdd696b74cd3b7c0fff1ff945b7adbe14faa1833bad5c3d3d68eea929a57157735b002d9281c85f8901c238a27011c7598b"
      "3c6551c721a3225ad1e8df5376d1a52a92fe82863ce99745e7d48c1ca6e5636e2e047560295155c257056935cc35da566bdcc33ed7b5706a"
      "633276b5f31d45cbbf3e64a972dca4a22fb53d74e947bf3957e65031ccb4b9cc9d8160169627eb5fc0f74ab76898df837eb5070a22287193"
      "2df79def5632ebc417d791c18d029b11bbabce3d5271c9476f59ea4feec6ffd229cfe3cafe185d22f63bca779facfb1d4857cbd501cbdb7f"
      "da3b7084";
  const struct {
    const char* name;
    std::string hex;
    std::string text;
  } cases[] = {{"fixed", foxFixed, fox}, {"stored", foxStored, fox}, {"dynamic", squaresDynamic, Squares()}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> stream = FromHex(c.hex);
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(ZlibDecompress(stream.data(), stream.size(), 1 << 20, &out, &error)) << c.name << ": " << error;
    EXPECT_EQ(std::string(out.begin(), out.end()), c.text) << c.name;
  }
}

// Data shaped for the compressor's edges: empty, one byte, runs longer than a match, repeats
// at the farthest distance, bytes with no repeats, and a frame-like mixture.
TEST(Deflate, RoundTripsKeepEveryByte) {
  std::mt19937 random(7);
  std::vector<uint8_t> noise(70000);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> farRepeat(noise.begin(), noise.begin() + 32768);
  farRepeat.insert(farRepeat.end(), noise.begin(), noise.begin() + 1000);  // distance exactly 32768
  std::vector<uint8_t> frame;
  for (int y = 0; y < 200; ++y) {
    frame.push_back(0);
    for (int x = 0; x < 640; ++x) {
      const bool inside = (x - 320) * (x - 320) + (y - 100) * (y - 100) < 80 * 80;
      frame.insert(frame.end(), {static_cast<uint8_t>(inside ? 200 : 0), static_cast<uint8_t>(inside ? x : 0), 40});
    }
  }
  const struct {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {{"empty", {}},
               {"one byte", {42}},
               {"long run", std::vector<uint8_t>(100000, 9)},
               {"run of 259", std::vector<uint8_t>(259, 1)},
               {"noise", noise},
               {"far repeat", farRepeat},
               {"frame", frame}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> stream = ZlibCompress(c.data.data(), c.data.size());
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(ZlibDecompress(stream.data(), stream.size(), c.data.size(), &out, &error)) << c.name << ": " << error;
    EXPECT_TRUE(out == c.data) << c.name;
  }
  // Runs compress to a small part of their size.
  const std::vector<uint8_t> run(100000, 9);
  EXPECT_LT(ZlibCompress(run.data(), run.size()).size(), 1000u);
}

TEST(Deflate, DamagedStreamsAreRefused) {
  const std::string text = Squares();
  const std::vector<uint8_t> good = ZlibCompress(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  auto refused = [](std::vector<uint8_t> stream, size_t limit) {
    std::vector<uint8_t> out;
    std::string error;
    const bool ok = ZlibDecompress(stream.data(), stream.size(), limit, &out, &error);
    return !ok && !error.empty();
  };
  std::vector<uint8_t> checksum = good;
  checksum.back() ^= 1;
  std::vector<uint8_t> header = good;
  header[1] ^= 1;
  std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  std::vector<uint8_t> blockType = good;
  blockType[2] |= 6;  // block type 3
  EXPECT_TRUE(refused(checksum, 1 << 20));
  EXPECT_TRUE(refused(header, 1 << 20));
  EXPECT_TRUE(refused(cut, 1 << 20));
  EXPECT_TRUE(refused(blockType, 1 << 20));
  EXPECT_TRUE(refused(good, text.size() - 1));  // more than the caller allows
  // A distance before the start: a fixed block whose first symbol is a match.
  EXPECT_TRUE(refused({0x78, 0x01, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}, 1 << 20));
}

// A PNG file of our own with the rows filtered by hand (types 1 to 4), as other encoders do.
TEST(PngReader, UndoesEveryRowFilter) {
  const int width = 5, height = 5;
  std::vector<uint8_t> rgb;
  for (int i = 0; i < width * height; ++i) rgb.insert(rgb.end(), {uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * i)});
  std::vector<uint8_t> raw;
  const size_t rowBytes = width * 3;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = &rgb[y * rowBytes];
    const uint8_t* up = y > 0 ? &rgb[(y - 1) * rowBytes] : nullptr;
    const int filter = y;  // 0 none, 1 sub, 2 up, 3 average, 4 Paeth
    raw.push_back(static_cast<uint8_t>(filter));
    for (size_t i = 0; i < rowBytes; ++i) {
      const int a = i >= 3 ? row[i - 3] : 0, b = up ? up[i] : 0, c = (i >= 3 && up) ? up[i - 3] : 0;
      int predictor = 0;
      if (filter == 1) predictor = a;
      if (filter == 2) predictor = b;
      if (filter == 3) predictor = (a + b) / 2;
      if (filter == 4) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      }
      raw.push_back(static_cast<uint8_t>(row[i] - predictor));
    }
  }
  // Our encoder's file with its image data exchanged for the filtered rows.
  std::vector<uint8_t> file = EncodeRgbPng(width, height, rgb);
  const std::vector<uint8_t> idat = ZlibCompress(raw.data(), raw.size());
  std::vector<uint8_t> rebuilt(file.begin(), file.begin() + 33);  // signature and IHDR
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    for (int shift = 24; shift >= 0; shift -= 8) rebuilt.push_back(static_cast<uint8_t>(data.size() >> shift));
    const size_t start = rebuilt.size();
    rebuilt.insert(rebuilt.end(), type, type + 4);
    rebuilt.insert(rebuilt.end(), data.begin(), data.end());
    const uint32_t crc = Crc32(&rebuilt[start], rebuilt.size() - start);
    for (int shift = 24; shift >= 0; shift -= 8) rebuilt.push_back(static_cast<uint8_t>(crc >> shift));
  };
  chunk("IDAT", idat);
  chunk("IEND", {});
  RgbImage image;
  std::string error;
  ASSERT_TRUE(DecodePng(rebuilt, &image, &error)) << error;
  EXPECT_EQ(image.width, width);
  EXPECT_EQ(image.height, height);
  EXPECT_TRUE(image.rgb == rgb);
  // And the unfiltered file our encoder writes, and a palette one.
  ASSERT_TRUE(DecodePng(file, &image, &error)) << error;
  EXPECT_TRUE(image.rgb == rgb);
  const std::vector<uint8_t> palette = {10, 20, 30, 40, 50, 60};
  ASSERT_TRUE(DecodePng(EncodeIndexedPng(3, 1, {1, 0, 1}, palette), &image, &error)) << error;
  EXPECT_EQ(image.rgb, (std::vector<uint8_t>{40, 50, 60, 10, 20, 30, 40, 50, 60}));
  // A changed byte anywhere in a chunk is caught by its CRC.
  file[40] ^= 0x10;
  EXPECT_FALSE(DecodePng(file, &image, &error));
  EXPECT_NE(error.find("CRC"), std::string::npos) << error;
}

}  // namespace
}  // namespace zelk

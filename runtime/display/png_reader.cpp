/*
 * Decodes a PNG held in memory into RgbImage's top-first RGB triples, and ReadPngFile loads a
 * whole file before handing it to DecodePng. DecodePng walks the chunks once, collecting the
 * header fields, the palette and the concatenated image data. It then inflates that data to
 * exactly one filter byte plus rowBytes per row. Each row's filter is undone against the row above
 * before its samples are expanded to RGB. Every failure returns false through one lambda, which
 * writes the message only when error is non-null.
 */
#include "runtime/display/png_reader.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "runtime/display/deflate.h"

namespace zelk {

namespace {

// Reads four bytes most significant first, the byte order of every PNG length, size and CRC field.
uint32_t BigEndian(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Predicts from left a, above b and upper-left c whichever is nearest to a + b - c, ties going to
// a, then b; for a = 10, b = 20, c = 15, p = 15 and c wins with distance 0.
int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

bool DecodePng(const std::vector<uint8_t>& bytes, RgbImage* image, std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error != nullptr) *error = message;
    return false;
  };
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() < 8 || !std::equal(kSignature, kSignature + 8, bytes.begin())) return fail("not a PNG file");
  uint32_t width = 0, height = 0;
  int depth = 0, colourType = -1;
  std::vector<uint8_t> palette, compressed;
  bool ended = false;
  for (size_t at = 8; !ended;) {
    // Each chunk needs at least 12 bytes (length, type, CRC); checking this first keeps the
    // subtraction on the next line from wrapping.
    if (bytes.size() - at < 12) return fail("PNG file cut short");
    const uint32_t length = BigEndian(&bytes[at]);
    if (length > bytes.size() - at - 12) return fail("PNG file cut short");
    const uint8_t* type = &bytes[at + 4];
    const uint8_t* data = type + 4;
    // The CRC covers the type and data, not the length field.
    if (Crc32(type, length + 4) != BigEndian(data + length)) return fail("PNG chunk with a wrong CRC");
    const std::string name(type, type + 4);
    if (name == "IHDR") {
      if (length != 13) return fail("damaged PNG header");
      width = BigEndian(data);
      height = BigEndian(data + 4);
      depth = data[8];
      colourType = data[9];
      if (data[10] != 0 || data[11] != 0) return fail("unknown PNG compression or filter method");
      if (data[12] != 0) return fail("interlaced PNG files are not read");
    } else if (name == "PLTE") {
      palette.assign(data, data + length);
    } else if (name == "IDAT") {
      compressed.insert(compressed.end(), data, data + length);
    } else if (name == "IEND") {
      ended = true;
    } else if ((type[0] & 0x20) == 0) {
      return fail("PNG file with an unknown critical chunk " + name);
    }
    at += length + 12;
  }
  int channels = 0;
  switch (colourType) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return fail("PNG file without a known colour type");
  }
  const bool packedPalette = colourType == 3 && (depth == 1 || depth == 2 || depth == 4);
  if (depth != 8 && !packedPalette) return fail("only PNG files of 8 bits per sample are read");
  if (width == 0 || height == 0 || width > 1u << 14 || height > 1u << 14) return fail("PNG image size out of range");
  if (colourType == 3 && (palette.empty() || palette.size() % 3 != 0)) return fail("PNG palette missing or damaged");
  // Rounded up to whole bytes: a 10-pixel palette row of 4 bits takes (10 * 1 * 4 + 7) / 8 = 5
  // bytes.
  const size_t rowBytes = (static_cast<size_t>(width) * channels * depth + 7) / 8;
  const size_t stride = channels;  // bytes between a sample and the same one of the pixel before (8 bits)
  // Filters look one whole pixel back; below 8 bits a pixel is smaller than a byte, so they look
  // one byte back.
  const size_t filterStep = depth == 8 ? stride : 1;
  std::vector<uint8_t> raw;
  std::string why;
  if (!ZlibDecompress(compressed.data(), compressed.size(), (rowBytes + 1) * height, &raw, &why))
    return fail("damaged PNG image data: " + why);
  if (raw.size() != (rowBytes + 1) * height) return fail("PNG image data of the wrong size");
  // previous starts as zeros so the first row's above and upper-left samples read 0.
  std::vector<uint8_t> previous(rowBytes, 0), row(rowBytes);
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = &raw[y * (rowBytes + 1)];
    const uint8_t filter = in[0];
    ++in;
    for (size_t i = 0; i < rowBytes; ++i) {
      const int a = i >= filterStep ? row[i - filterStep] : 0;
      const int b = previous[i];
      const int c = i >= filterStep ? previous[i - filterStep] : 0;
      int v = in[i];
      switch (filter) {
        case 0: break;
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: v += Paeth(a, b, c); break;
        default: return fail("unknown PNG row filter");
      }
      // Sums wrap modulo 256, as PNG filters define.
      row[i] = static_cast<uint8_t>(v);
    }
    uint8_t* out = &image->rgb[static_cast<size_t>(y) * width * 3];
    for (uint32_t x = 0; x < width; ++x, out += 3) {
      if (colourType == 3) {
        const int perByte = 8 / depth;
        // Samples fill a byte from its top bits: with depth 4, x = 3 is the second sample of byte
        // 1, shift 8 - 4 * 2 = 0, so the index is row[1] & 0xf.
        const int shift = 8 - depth * (static_cast<int>(x % perByte) + 1);
        const size_t index = (row[x / perByte] >> shift) & ((1 << depth) - 1);
        if (index * 3 + 2 >= palette.size()) return fail("PNG pixel outside its palette");
        out[0] = palette[index * 3];
        out[1] = palette[index * 3 + 1];
        out[2] = palette[index * 3 + 2];
      } else if (channels >= 3) {
        out[0] = row[x * stride];
        out[1] = row[x * stride + 1];
        out[2] = row[x * stride + 2];
      } else {
        // Grey and grey-with-alpha copy the grey sample to all three channels; with 4 channels the
        // alpha byte at x * stride + 3 is never read.
        out[0] = out[1] = out[2] = row[x * stride];
      }
    }
    // The decoded row becomes the next row's previous; the old buffer is overwritten in full on
    // the next pass.
    std::swap(previous, row);
  }
  return true;
}

bool ReadPngFile(const std::string& path, RgbImage* image, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error != nullptr) *error = path + ": cannot be opened";
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string why;
  if (DecodePng(bytes, image, &why)) return true;
  // DecodePng's reason gets the path in front.
  if (error != nullptr) *error = path + ": " + why;
  return false;
}

}  // namespace zelk

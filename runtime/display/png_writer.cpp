/*
 * Encodes 8-bit RGB or palette pixels into a PNG in memory and writes a screen's frame to a file
 * through WriteWholeFile. Encode lays down the signature, an IHDR, an optional PLTE, one IDAT
 * holding every unfiltered row deflated together, and an empty IEND. PutChunk frames each chunk
 * with its length and CRC. WritePng picks the palette form for 8-bit screens and RGB triples
 * otherwise.
 */
#include "runtime/display/png_writer.h"

#include <cstdio>

#include "common/atomic_file.h"
#include "runtime/display/deflate.h"

namespace zelk {

namespace {

void PutBigEndian(std::vector<uint8_t>& out, uint32_t v) {
  // Most significant byte first, as PNG stores lengths, sizes and CRCs.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  // start marks the type bytes, so the CRC covers type and data but not the length in front.
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBigEndian(out, Crc32(out.data() + start, out.size() - start));
}

// colourType 2 (RGB) or 3 (palette); rows are bytesPerPixel * width bytes each, unfiltered
// (filter type 0): frames are mostly runs, which the compressor finds as they are.
std::vector<uint8_t> Encode(int width, int height, int colourType, const uint8_t* pixels, int bytesPerPixel,
                            const std::vector<uint8_t>* palette) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> header;
  PutBigEndian(header, static_cast<uint32_t>(width));
  PutBigEndian(header, static_cast<uint32_t>(height));
  // With the two four-byte sizes before them these five bytes make the 13-byte IHDR a reader
  // requires.
  header.insert(header.end(), {8, static_cast<uint8_t>(colourType), 0, 0, 0});  // depth, type, deflate, filters, no interlace
  PutChunk(out, "IHDR", header);
  if (palette != nullptr) PutChunk(out, "PLTE", *palette);
  const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
  std::vector<uint8_t> raw;
  raw.reserve((rowBytes + 1) * height);
  for (int y = 0; y < height; ++y) {
    // Every row begins with filter byte 0, so a decoder takes its bytes as they are; raw ends up
    // (rowBytes + 1) * height bytes.
    raw.push_back(0);
    raw.insert(raw.end(), pixels + y * rowBytes, pixels + (y + 1) * rowBytes);
  }
  PutChunk(out, "IDAT", ZlibCompress(raw.data(), raw.size()));
  PutChunk(out, "IEND", {});
  return out;
}

}  // namespace

std::vector<uint8_t> EncodeRgbPng(int width, int height, const std::vector<uint8_t>& rgb) {
  return Encode(width, height, 2, rgb.data(), 3, nullptr);
}

std::vector<uint8_t> EncodeIndexedPng(int width, int height, const std::vector<uint8_t>& indices,
                                      const std::vector<uint8_t>& palette) {
  // One index byte per pixel; the palette is given as r, g, b triples.
  return Encode(width, height, 3, indices.data(), 1, &palette);
}

// Frames come one after another: flushed to the system, not synced to the disk.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  return WriteWholeFile(path, bytes, error, AtomicFile::Durability::Flush);
}

bool WritePng(const cScreen& screen, const std::string& path, std::string* error) {
  const int width = screen.Width();
  const int height = screen.Height();
  std::vector<uint8_t> pixels;
  // At 8 bits PixelAt yields the palette index, kept as one byte, and all 256 entries go into the
  // PLTE, 768 bytes, whether used or not.
  if (screen.BitsPerPixel() == 8) {
    pixels.reserve(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) pixels.push_back(static_cast<uint8_t>(screen.PixelAt(x, y)));
    }
    std::vector<uint8_t> palette;
    for (int i = 0; i < 256; ++i) {
      const TRgb c = screen.PaletteEntry(i);
      palette.insert(palette.end(), {c.r, c.g, c.b});
    }
    return WriteFileBytes(path, EncodeIndexedPng(width, height, pixels, palette), error);
  }
  pixels.reserve(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Other depths turn each pixel value back into its colour, so the file holds three bytes per
      // pixel whatever the screen's format.
      const TRgb c = screen.ColourOfPixel(screen.PixelAt(x, y));
      pixels.insert(pixels.end(), {c.r, c.g, c.b});
    }
  }
  return WriteFileBytes(path, EncodeRgbPng(width, height, pixels), error);
}

}  // namespace zelk

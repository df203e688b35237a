// zlib streams and the checksums of PNG files, with no library: the same code, and so the
// same bytes, on every build (x86-64, aarch64, WebAssembly).
//
// ZlibCompress writes one fixed-Huffman block whose matches come from a hash of the next three
// bytes with a short chain of earlier places: quick, and small enough for frames, which are
// mostly runs. ZlibDecompress reads every block type (stored, fixed, dynamic), so it also
// reads the files of other encoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelk {

// CRC-32 of PNG chunks (polynomial 0xEDB88320); crc continues an earlier result.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
// Adler-32 of zlib streams; adler continues an earlier result.
uint32_t Adler32(const uint8_t* data, size_t size, uint32_t adler = 1);

// A complete zlib stream (header, deflate data, Adler-32) of the bytes.
std::vector<uint8_t> ZlibCompress(const uint8_t* data, size_t size);
// The bytes of a zlib stream; false with the reason in *error when the stream is damaged or
// its checksum does not match. At most limit bytes are produced (more is an error).
bool ZlibDecompress(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>* out,
                    std::string* error);

}  // namespace zelk

/*
 * Builds and reads zlib streams and computes the CRC-32 and Adler-32 checksums, all with no
 * outside library. ZlibCompress finds earlier repeats through a hash of each three-byte string and
 * a chain of older places with the same hash. It emits literals and length/distance pairs through
 * BitWriter as one final fixed-Huffman block, then appends the Adler-32. ZlibDecompress pulls bits
 * through BitReader, decodes symbols with Huffman lookup tables, and builds those tables from the
 * fixed code or from a dynamic block's header via ReadCodeLengths. It then checks the trailing
 * Adler-32 against the bytes it produced.
 */
#include "runtime/display/deflate.h"

#include <algorithm>
#include <array>

namespace zelk {

namespace {

// Each entry is the reflected CRC of byte n, after eight shift-and-xor steps with the reversed
// polynomial; Crc32 then handles a whole byte per lookup.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// Length symbols 257..285 and distance symbols 0..29: the least value of each, and how many
// extra bits follow the symbol.
constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistanceBase = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                                    33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr int kWindow = 32768;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int kHashBits = 15;
constexpr int kMaxChain = 16;  // earlier places tried per match: enough for frames' repeats

// Flips the low length bits, so Reverse(0b110, 3) gives 0b011. Huffman codes are defined most
// significant bit first, but deflate packs its stream least significant bit first.
constexpr uint32_t Reverse(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i, code >>= 1) r = r << 1 | (code & 1);
  return r;
}

// The fixed literal/length code, bits already reversed for the least-significant-first stream.
struct FixedCode {
  std::array<uint16_t, 288> bits{};
  std::array<uint8_t, 288> length{};
};
// Symbols 0..143 take eight bits counting from 0x30, 144..255 nine bits from 0x190, 256..279 seven
// bits from 0, and 280..287 eight bits from 0xC0. For example, symbol 0 has code 0x30 (00110000),
// which is stored reversed as 0x0C.
constexpr FixedCode MakeFixedCode() {
  FixedCode c;
  for (int s = 0; s < 288; ++s) {
    uint32_t code = 0;
    int length = 0;
    if (s < 144) code = 0x30 + s, length = 8;
    else if (s < 256) code = 0x190 + s - 144, length = 9;
    else if (s < 280) code = s - 256, length = 7;
    else code = 0xC0 + s - 280, length = 8;
    c.bits[s] = static_cast<uint16_t>(Reverse(code, length));
    c.length[s] = static_cast<uint8_t>(length);
  }
  return c;
}
constexpr FixedCode kFixed = MakeFixedCode();

class BitWriter {
 public:
  // Only a reference to out is kept, so the vector must outlive the writer.
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  // Writes the count low bits of bits, least significant first.
  void Put(uint32_t bits, int count) {
    // At most seven bits are left over between calls and count is at most 13 here, so the 64-bit
    // buffer cannot overflow.
    buffer_ |= static_cast<uint64_t>(bits) << filled_;
    filled_ += count;
    while (filled_ >= 8) {
      out_.push_back(static_cast<uint8_t>(buffer_));
      buffer_ >>= 8;
      filled_ -= 8;
    }
  }
  void Symbol(int s) { Put(kFixed.bits[s], kFixed.length[s]); }
  // Pads the last partial byte with zero bits.
  void Flush() {
    if (filled_ > 0) out_.push_back(static_cast<uint8_t>(buffer_));
    buffer_ = 0;
    filled_ = 0;
  }

 private:
  std::vector<uint8_t>& out_;
  uint64_t buffer_ = 0;
  int filled_ = 0;
};

// upper_bound minus one picks the last base not above the value. For length 12 the first base
// above it is 13 at index 9, so l = 8: symbol 265 with one extra bit of value 1. Length 258 runs
// past the end and gives l = 28, symbol 285, no extra bits.
void PutMatch(BitWriter& w, int length, int distance) {
  const int l = static_cast<int>(std::upper_bound(kLengthBase.begin(), kLengthBase.end(), length) - kLengthBase.begin()) - 1;
  w.Symbol(257 + l);
  w.Put(length - kLengthBase[l], kLengthExtra[l]);
  const int d = static_cast<int>(std::upper_bound(kDistanceBase.begin(), kDistanceBase.end(), distance) - kDistanceBase.begin()) - 1;
  // Like Huffman codes, the fixed distance code goes out reversed; extra bits do not.
  w.Put(Reverse(d, 5), 5);  // fixed distance codes are five bits each
  w.Put(distance - kDistanceBase[d], kDistanceExtra[d]);
}

// A multiplicative hash whose top 15 bits index head. It reads p[0..2], so callers first ensure
// three bytes remain.
uint32_t HashAt(const uint8_t* p) {
  const uint32_t v = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  return (v * 2654435761u) >> (32 - kHashBits);
}

// ---- reading ----

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Refills whole bytes until more than 56 bits are held, which covers any count up to 32. Bytes
  // past the end still advance next_, and Overrun detects this.
  uint32_t Peek(int count) {
    while (filled_ <= 56) {
      const uint64_t byte = next_ < size_ ? data_[next_] : 0;  // past the end: zeros, see Overrun
      buffer_ |= byte << filled_;
      filled_ += 8;
      ++next_;
    }
    return static_cast<uint32_t>(buffer_ & ((uint64_t{1} << count) - 1));
  }
  void Drop(int count) {
    buffer_ >>= count;
    filled_ -= count;
  }
  uint32_t Get(int count) {
    const uint32_t v = Peek(count);
    Drop(count);
    return v;
  }
  // The buffer is always loaded in whole bytes, so filled_ % 8 is the number of bits left in the
  // current byte.
  void AlignToByte() { Drop(filled_ % 8); }
  // Bits consumed equal bytes loaded times eight minus bits still held. This is true only once
  // more bits have been consumed than the input has.
  bool Overrun() const { return next_ * 8 - filled_ > size_ * 8; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;
  uint64_t buffer_ = 0;
  int filled_ = 0;
};

// A canonical Huffman code as a table indexed by the next maxBits bits of the stream: each
// entry holds symbol << 4 | code length (length 0: no code starts with those bits).
struct Huffman {
  std::vector<uint32_t> table;
  int maxBits = 1;

  // Rejects over-full length sets but accepts incomplete ones; table entries that no code reaches
  // stay zero. For lengths {2,1,2}, next[1]=0 and next[2]=2, so the codes are 10, 0 and 11. In the
  // four-entry table, code 0 fills slots 0 and 2 and reversed 10 fills slot 1.
  bool Build(const uint8_t* lengths, int count) {
    std::array<int, 16> perLength{};
    for (int s = 0; s < count; ++s) ++perLength[lengths[s]];
    // Unused symbols have length 0 and must not count against the code space.
    perLength[0] = 0;
    int left = 1;
    maxBits = 1;
    for (int bits = 1; bits < 16; ++bits) {
      left = left * 2 - perLength[bits];
      if (left < 0) return false;  // more codes than the lengths allow
      if (perLength[bits] > 0) maxBits = bits;
    }
    std::array<uint32_t, 16> next{};
    uint32_t code = 0;
    for (int bits = 1; bits < 16; ++bits) {
      code = (code + perLength[bits - 1]) << 1;
      next[bits] = code;
    }
    table.assign(size_t{1} << maxBits, 0);
    for (int s = 0; s < count; ++s) {
      const int length = lengths[s];
      if (length == 0) continue;
      const uint32_t entry = static_cast<uint32_t>(s) << 4 | static_cast<uint32_t>(length);
      // Bits above a code's length belong to the following symbols, so every slot that agrees in
      // the low length bits gets the entry.
      for (uint32_t k = Reverse(next[length]++, length); k < table.size(); k += uint32_t{1} << length) table[k] = entry;
    }
    return true;
  }

  // The next symbol, or -1 when no code matches.
  int Decode(BitReader& in) const {
    // The low four bits hold the length, at most 15. Zero means no code matches, so nothing is
    // dropped.
    const uint32_t entry = table[in.Peek(maxBits)];
    if ((entry & 15) == 0) return -1;
    in.Drop(static_cast<int>(entry & 15));
    return static_cast<int>(entry >> 4);
  }
};

// Lengths for both alphabets are read as one sequence, so a repeat may run from literal lengths
// into distance lengths. Symbol 16 repeats the previous length 3..6 times, 17 writes 3..10 zeros,
// and 18 writes 11..138 zeros.
bool ReadCodeLengths(BitReader& in, Huffman* literals, Huffman* distances) {
  static constexpr std::array<uint8_t, 19> kOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  const int literalCount = static_cast<int>(in.Get(5)) + 257;
  const int distanceCount = static_cast<int>(in.Get(5)) + 1;
  const int lengthCount = static_cast<int>(in.Get(4)) + 4;
  if (literalCount > 286 || distanceCount > 30) return false;
  std::array<uint8_t, 19> lengthLengths{};
  for (int i = 0; i < lengthCount; ++i) lengthLengths[kOrder[i]] = static_cast<uint8_t>(in.Get(3));
  Huffman lengthCode;
  if (!lengthCode.Build(lengthLengths.data(), 19)) return false;
  std::array<uint8_t, 286 + 30> lengths{};
  for (int i = 0; i < literalCount + distanceCount;) {
    const int s = lengthCode.Decode(in);
    if (s < 0) return false;
    if (s < 16) {
      lengths[i++] = static_cast<uint8_t>(s);
      continue;
    }
    uint8_t value = 0;
    int repeat = 0;
    if (s == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + static_cast<int>(in.Get(2));
    } else if (s == 17) {
      repeat = 3 + static_cast<int>(in.Get(3));
    } else {
      repeat = 11 + static_cast<int>(in.Get(7));
    }
    // Checked before writing, since lengths is a fixed array sized for the largest counts.
    if (i + repeat > literalCount + distanceCount) return false;
    while (repeat-- > 0) lengths[i++] = value;
  }
  if (lengths[256] == 0) return false;  // no end of block
  return literals->Build(lengths.data(), literalCount) && distances->Build(lengths.data() + literalCount, distanceCount);
}

}  // namespace

// Complementing on entry and exit lets a zero start value and a continuation agree. Crc32(b, m,
// Crc32(a, n)) is the CRC of a followed by b.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = kCrcTable[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

// Starting from the default 1, the single byte 0x61 gives a = 98 and b = 98, so the result is 98
// << 16 | 98.
uint32_t Adler32(const uint8_t* data, size_t size, uint32_t adler) {
  constexpr uint32_t kMod = 65521;
  uint32_t a = adler & 0xffff, b = adler >> 16;
  while (size > 0) {
    const size_t chunk = std::min<size_t>(size, 5552);  // the longest run whose sums fit 32 bits
    for (size_t i = 0; i < chunk; ++i) {
      a += data[i];
      b += a;
    }
    a %= kMod;
    b %= kMod;
    data += chunk;
    size -= chunk;
  }
  return b << 16 | a;
}

std::vector<uint8_t> ZlibCompress(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out = {0x78, 0x01};  // deflate, 32 KiB window; no dictionary
  out.reserve(size / 4 + 64);
  BitWriter w(out);
  // Block header fields go out least significant first: BFINAL, then BTYPE 01.
  w.Put(1, 1);  // the last block
  w.Put(1, 2);  // fixed Huffman codes
  // head holds the newest place for each hash. previous is a ring indexed by place modulo the
  // window, linking each place to the older one with the same hash.
  std::vector<int32_t> head(size_t{1} << kHashBits, -1);
  std::vector<int32_t> previous(kWindow, -1);
  auto insert = [&](size_t at) {
    const uint32_t h = HashAt(data + at);
    previous[at % kWindow] = head[h];
    head[h] = static_cast<int32_t>(at);
  };
  size_t i = 0;
  while (i < size) {
    size_t best = 0, distance = 0;
    // The last one or two bytes can only be literals.
    if (i + kMinMatch <= size) {
      const size_t longest = std::min<size_t>(kMaxMatch, size - i);
      int32_t candidate = head[HashAt(data + i)];
      // A chain only leads to older places, and every place within the window still has
      // its own link (a newer one in the same slot would be more than a window away).
      for (int tries = kMaxChain; candidate >= 0 && i - candidate <= kWindow && tries > 0; --tries) {
        const uint8_t* a = data + candidate;
        const uint8_t* b = data + i;
        // A candidate can beat best only if it also matches at offset best, so other candidates
        // skip the full compare. A match may overlap position i, which deflate permits.
        if (a[best] == b[best]) {
          size_t n = 0;
          while (n < longest && a[n] == b[n]) ++n;
          if (n > best) {
            best = n;
            distance = i - candidate;
            if (n == longest) break;
          }
        }
        candidate = previous[candidate % kWindow];
      }
      // Inserted after the search, so position i never matches itself.
      insert(i);
    }
    if (best >= kMinMatch) {
      PutMatch(w, static_cast<int>(best), static_cast<int>(distance));
      // Places inside the match are hashed so later searches can reach them; the condition stops
      // where fewer than three bytes remain.
      for (size_t k = i + 1; k < i + best && k + kMinMatch <= size; ++k) insert(k);
      i += best;
    } else {
      w.Symbol(data[i]);
      ++i;
    }
  }
  w.Symbol(256);
  w.Flush();
  const uint32_t adler = Adler32(data, size);
  // The Adler-32 follows the padded block, most significant byte first.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(adler >> shift));
  return out;
}

bool ZlibDecompress(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>* out, std::string* error) {
  auto fail = [&](const char* message) {
    if (error != nullptr) *error = message;
    return false;
  };
  // On failure, out keeps whatever was decoded before the error.
  out->clear();
  // Two header bytes plus the four-byte checksum.
  if (size < 6) return fail("compressed data too short");
  // The method must be 8, the window exponent at most 7, and the two header bytes taken as one
  // big-endian number a multiple of 31.
  if ((data[0] & 0x0f) != 8 || (data[0] >> 4) > 7 || (data[0] * 256 + data[1]) % 31 != 0)
    return fail("not a zlib stream");
  if ((data[1] & 0x20) != 0) return fail("zlib stream needs a preset dictionary");
  BitReader in(data + 2, size - 2);
  // Built once, on the first call, by static initialisation.
  static const Huffman fixedLiterals = [] {
    std::array<uint8_t, 288> lengths{};
    std::copy(kFixed.length.begin(), kFixed.length.end(), lengths.begin());
    Huffman h;
    h.Build(lengths.data(), 288);
    return h;
  }();
  // There are thirty five-bit codes in a 32-entry table; codes 30 and 31 stay zero and decode as
  // -1.
  static const Huffman fixedDistances = [] {
    std::array<uint8_t, 30> lengths{};
    lengths.fill(5);
    Huffman h;
    h.Build(lengths.data(), 30);
    return h;
  }();
  Huffman dynamicLiterals, dynamicDistances;
  bool last = false;
  while (!last) {
    last = in.Get(1) != 0;
    const uint32_t type = in.Get(2);
    if (type == 0) {
      in.AlignToByte();
      // LEN must equal the complement of the NLEN that follows it.
      const uint32_t length = in.Get(16);
      if ((in.Get(16) ^ 0xffff) != length) return fail("damaged stored block");
      if (out->size() + length > limit) return fail("more data than expected");
      for (uint32_t k = 0; k < length; ++k) out->push_back(static_cast<uint8_t>(in.Get(8)));
      if (in.Overrun()) return fail("compressed data cut short");
      continue;
    }
    if (type == 3) return fail("unknown block type");
    const Huffman* literals = &fixedLiterals;
    const Huffman* distances = &fixedDistances;
    if (type == 2) {
      if (!ReadCodeLengths(in, &dynamicLiterals, &dynamicDistances)) return fail("damaged Huffman code");
      literals = &dynamicLiterals;
      distances = &dynamicDistances;
    }
    for (;;) {
      const int s = literals->Decode(in);
      // Past the input, Peek supplies zeros, so the overrun test stops a truncated stream from
      // decoding padding.
      if (s < 0 || in.Overrun()) return fail("damaged compressed data");
      if (s < 256) {
        if (out->size() >= limit) return fail("more data than expected");
        out->push_back(static_cast<uint8_t>(s));
        continue;
      }
      if (s == 256) break;
      if (s > 285) return fail("damaged compressed data");
      const size_t length = kLengthBase[s - 257] + in.Get(kLengthExtra[s - 257]);
      const int d = distances->Decode(in);
      if (d < 0 || d >= 30) return fail("damaged compressed data");
      const size_t distance = kDistanceBase[d] + in.Get(kDistanceExtra[d]);
      // Distances are counted over everything output so far, so a match may reach back into
      // earlier blocks.
      if (distance > out->size()) return fail("distance before the start of the data");
      if (out->size() + length > limit) return fail("more data than expected");
      const size_t from = out->size() - distance;
      // Copying one byte at a time lets a match overlap its own output: distance 1 with length 5
      // repeats the last byte five times.
      for (size_t k = 0; k < length; ++k) {
        const uint8_t byte = (*out)[from + k];  // copied first: push_back may move the data
        out->push_back(byte);
      }
    }
  }
  // The checksum starts at a byte boundary after the final block and is read most significant byte
  // first.
  in.AlignToByte();
  uint32_t adler = 0;
  for (int k = 0; k < 4; ++k) adler = adler << 8 | in.Get(8);
  if (in.Overrun()) return fail("compressed data cut short");
  if (adler != Adler32(out->data(), out->size())) return fail("checksum of the data does not match");
  return true;
}

}  // namespace zelk

// Instruction word fields, encoding and decoding, and the packing of inline text
// (zero-terminated bytes, four to a word, lowest byte first).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

// Register numbers of the machine.
enum Reg : uint8_t {
  kRegNone = 0,
  RQ = 1, RL = 2, RX = 3, RY = 4, RZ = 5, RH = 6, RP = 7, RB = 8,
  R1 = 9, R2 = 10, R3 = 11, R4 = 12, R5 = 13, R6 = 14,
  kRegData = 15,  // Rb = 15: the operand is data-memory word imm16
};

inline constexpr int32_t kMaxAddress = (1 << 24) - 1;  // largest addr24

struct DecodedWord {
  uint8_t group;
  uint8_t type;
  uint8_t rb;
  uint8_t ra;
  uint16_t imm16;
  int32_t addr24;

  constexpr uint8_t Opcode() const { return static_cast<uint8_t>(group << 4 | type); }
  constexpr int8_t Imm8() const { return static_cast<int8_t>(imm16 & 0xff); }
};

constexpr DecodedWord Decode(int32_t word) {
  uint32_t w = static_cast<uint32_t>(word);
  return DecodedWord{static_cast<uint8_t>(w >> 28),        static_cast<uint8_t>((w >> 24) & 0xf),
                     static_cast<uint8_t>((w >> 20) & 0xf), static_cast<uint8_t>((w >> 16) & 0xf),
                     static_cast<uint16_t>(w & 0xffff),      static_cast<int32_t>(w & 0xffffff)};
}

constexpr int32_t Encode(uint8_t opcode, uint8_t rb, uint8_t ra, uint16_t imm16) {
  return static_cast<int32_t>(static_cast<uint32_t>(opcode) << 24 | static_cast<uint32_t>(rb & 0xf) << 20 |
                              static_cast<uint32_t>(ra & 0xf) << 16 | imm16);
}

constexpr int32_t EncodeAddress(uint8_t opcode, int32_t addr24) {
  return static_cast<int32_t>(static_cast<uint32_t>(opcode) << 24 | (static_cast<uint32_t>(addr24) & 0xffffff));
}

// Packs text into words: the bytes, a terminating zero, four bytes a word, lowest byte first.
// Always at least one word; a text of 4 bytes takes 2 words.
std::vector<int32_t> PackText(std::string_view text);

// Unpacks zero-terminated text from words[0 .. count-1]; stops at the first zero byte or
// after the last word. Never reads past the given words.
std::string UnpackText(const int32_t* words, size_t count);

// The name of register number r as written in assembly ("RQ" .. "RB", "R1" .. "R6"), or ""
// for 0 and 15.
std::string_view RegisterName(int r);
// The register number of a name written in assembly, or -1.
int RegisterNumber(std::string_view name);

}  // namespace zelk

// zlc -O against the default code on generated programs (the generator of the differential
// fuzz target, fed from fixed seeds): both compile, and both runs give the same transcript.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fuzz/optimizer/differential.h"
#include "fuzz/optimizer/program_generator.h"

namespace zelk {
namespace {

TEST(OptimizerDifferential, GeneratedProgramsRunTheSame) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(400);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    std::string source = fuzz::ProgramGenerator(bytes.data(), bytes.size()).Generate();
    fuzz::RunResult plain = fuzz::CompileAndRun(source, false, 3, fuzz::kGeneratedCodeCapacity);
    fuzz::RunResult optimized = fuzz::CompileAndRun(source, true, 3, fuzz::kGeneratedCodeCapacity);
    ASSERT_TRUE(plain.compiled) << "seed " << seed << "\n" << source << plain.diagnostics;
    ASSERT_TRUE(optimized.compiled) << "seed " << seed << "\n" << source << optimized.diagnostics;
    ASSERT_FALSE(plain.transcript.empty()) << "seed " << seed;
    ASSERT_EQ(plain.transcript, optimized.transcript) << "seed " << seed << "\n" << source << "\n"
                                                      << optimized.assembly;
  }
}

// Bytes that drive the generator to its longest lines (a switch with long cases, calls with
// long arguments) once gave lines of up to 940 characters, which the reader refuses. Whatever
// the bytes, every line stays within the reader's limit and both code generators accept it.
TEST(OptimizerDifferential, LinesStayWithinTheReadersLimitForAnyBytes) {
  const std::vector<std::pair<uint8_t, uint8_t>> kAlternating = {{206, 129}, {74, 129}, {8, 129}, {8, 63},
                                                                  {255, 255}, {0, 0},    {41, 45}};
  for (auto [odd, even] : kAlternating) {
    std::vector<uint8_t> bytes(2000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = i % 2 ? odd : even;
    std::string source = fuzz::ProgramGenerator(bytes.data(), bytes.size()).Generate();
    EXPECT_LE(fuzz::LongestLine(source), fuzz::kReaderLineLimit) << int{odd} << "," << int{even} << "\n" << source;
    fuzz::RunResult plain = fuzz::CompileAndRun(source, false, 3, fuzz::kGeneratedCodeCapacity);
    fuzz::RunResult optimized = fuzz::CompileAndRun(source, true, 3, fuzz::kGeneratedCodeCapacity);
    ASSERT_TRUE(plain.compiled && optimized.compiled) << source << plain.diagnostics << optimized.diagnostics;
    EXPECT_EQ(plain.transcript, optimized.transcript) << source;
  }
}

// A finding of the fuzz target: these bytes gave "arr[... - sqrt(15 & 1023) & 7] = - 0" in
// INIT, whose "& 7" bounded only the last term ("&" binds as "*" does). The store went far past
// the array into the stack, the return address with it, and the two programs then ran on
// differently. Every bounded expression is now in parentheses.
TEST(OptimizerDifferential, ArrayIndexesStayWithinTheArray) {
  const std::vector<uint8_t> bytes = {
      0x0c, 0x00, 0x00, 0xed, 0xff, 0xb5, 0x0f, 0x40, 0x5c, 0x0b, 0x8b, 0xfe, 0x65, 0x44, 0x2c, 0x82, 0x3c, 0xfd,
      0x52, 0x45, 0x43, 0x45, 0x49, 0x56, 0xe6, 0xf1, 0xc2, 0x6b, 0x30, 0xf9, 0x0e, 0xc7, 0xdd, 0x01, 0xe4, 0x88,
      0x75, 0x34, 0xa2, 0x0f, 0x0b, 0x0d, 0x04, 0xc3, 0x6e, 0xd8, 0x0e, 0x71, 0xe0, 0xfd, 0x77, 0xb0, 0x76, 0x94,
      0x55, 0xeb, 0x51, 0x70, 0x23, 0x94, 0x82, 0xd3, 0x30, 0x63, 0x87, 0x2d, 0xd9, 0xab, 0x2f, 0xb0, 0xd1, 0x80,
      0xe3, 0x30, 0x64, 0x95, 0x31, 0x17, 0x66, 0x2a, 0xb8, 0xf9, 0x63, 0x0e, 0xb9, 0x7d, 0xdc, 0x9b, 0xb6, 0x01,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3d, 0x2d, 0x65, 0x3b, 0x89, 0x9f, 0x64, 0xc2, 0xf7, 0x80, 0x46,
      0x6b, 0x65, 0x44, 0x20, 0x82, 0x3c, 0xfd, 0xe6, 0xf9, 0xc2, 0x6b, 0x30, 0x40, 0x0e, 0xc7, 0x87, 0x98, 0x51,
      0xd5, 0x81, 0x42, 0x04, 0x13, 0x6f, 0xeb, 0xf1, 0x9b, 0xd1, 0x2b, 0x62, 0x88, 0xe7, 0xf9, 0x58, 0x09, 0x0b,
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x57, 0x04, 0xc3, 0x3f};
  std::string source = fuzz::ProgramGenerator(bytes.data(), bytes.size()).Generate();
  fuzz::RunResult plain = fuzz::CompileAndRun(source, false, 3, fuzz::kGeneratedCodeCapacity);
  fuzz::RunResult optimized = fuzz::CompileAndRun(source, true, 3, fuzz::kGeneratedCodeCapacity);
  ASSERT_TRUE(plain.compiled && optimized.compiled) << source;
  EXPECT_EQ(plain.transcript, "1 2 0 0 0\n\n") << source;
  EXPECT_EQ(optimized.transcript, plain.transcript) << source;
}

}  // namespace
}  // namespace zelk

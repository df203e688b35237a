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

}  // namespace
}  // namespace zelk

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
    fuzz::RunResult plain = fuzz::CompileAndRun(source, false);
    fuzz::RunResult optimized = fuzz::CompileAndRun(source, true);
    ASSERT_TRUE(plain.compiled) << "seed " << seed << "\n" << source << plain.diagnostics;
    ASSERT_TRUE(optimized.compiled) << "seed " << seed << "\n" << source << optimized.diagnostics;
    ASSERT_FALSE(plain.transcript.empty()) << "seed " << seed;
    ASSERT_EQ(plain.transcript, optimized.transcript) << "seed " << seed << "\n" << source << "\n"
                                                      << optimized.assembly;
  }
}

}  // namespace
}  // namespace zelk

// The cost of the extended format: per operation, the x87's long double (where long double is
// the x87's) against the software format, and the library's sin, cos and atan against the C
// library's; per frame, the world's motion step for 1000 moving objects, computed in whichever
// format the build uses (bench/numeric/run.sh runs it from a software-format build as well).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>

#include "runtime/numeric/maths.h"
#include "runtime/world/space.h"

namespace zelk {
namespace {

constexpr int kBatch = 1024;

// Operands like the world's: doubles of magnitude 1e-3 .. 1e6, both signs.
template <class T>
std::array<T, kBatch> Operands(uint64_t seed) {
  std::mt19937_64 random(seed);
  std::array<T, kBatch> v;
  for (T& x : v)
    x = T(std::ldexp(std::uniform_real_distribution<double>(0.5, 1)(random), static_cast<int>(random() % 30) - 10) *
          ((random() & 1) != 0 ? -1 : 1));
  return v;
}

enum class Operation { kAdd, kMultiply, kDivide, kSqrt, kToDouble, kFromDouble, kRoundToIntegral, kCompare };

template <class T, Operation kOp>
void BM_Extended(benchmark::State& state) {
  const auto a = Operands<T>(1), b = Operands<T>(2);
  const auto d = Operands<double>(3);
  std::array<T, kBatch> out{};
  std::array<double, kBatch> outDouble{};
  int64_t counted = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      switch (kOp) {
        case Operation::kAdd: out[i] = a[i] + b[i]; break;
        case Operation::kMultiply: out[i] = a[i] * b[i]; break;
        case Operation::kDivide: out[i] = a[i] / b[i]; break;
        case Operation::kSqrt: out[i] = Sqrt(Abs(a[i])); break;
        case Operation::kToDouble: outDouble[i] = static_cast<double>(a[i]); break;
        case Operation::kFromDouble: out[i] = T(d[i]); break;
        case Operation::kRoundToIntegral: out[i] = RoundToIntegral(a[i]); break;
        case Operation::kCompare: counted += a[i] < b[i] ? 1 : 0; break;
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(outDouble.data());
    benchmark::DoNotOptimize(counted);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

#define ZELK_EXTENDED_BENCHMARKS(T)                                     \
  BENCHMARK(BM_Extended<T, Operation::kAdd>)->Name(#T "/add");          \
  BENCHMARK(BM_Extended<T, Operation::kMultiply>)->Name(#T "/multiply"); \
  BENCHMARK(BM_Extended<T, Operation::kDivide>)->Name(#T "/divide");    \
  BENCHMARK(BM_Extended<T, Operation::kSqrt>)->Name(#T "/sqrt");        \
  BENCHMARK(BM_Extended<T, Operation::kToDouble>)->Name(#T "/to_double"); \
  BENCHMARK(BM_Extended<T, Operation::kFromDouble>)->Name(#T "/from_double"); \
  BENCHMARK(BM_Extended<T, Operation::kRoundToIntegral>)->Name(#T "/round_to_integral"); \
  BENCHMARK(BM_Extended<T, Operation::kCompare>)->Name(#T "/compare")

#if defined(ZELK_LONG_DOUBLE_IS_X87)
ZELK_EXTENDED_BENCHMARKS(HardExtended);
#endif
ZELK_EXTENDED_BENCHMARKS(SoftExtended);

// Elementary functions on the VM's angles (b * pi / 1440, |b| < 100000).
template <class F>
void RunFunction(benchmark::State& state, F f) {
  std::array<double, kBatch> x, out;
  for (int i = 0; i < kBatch; ++i) x[i] = (i * 97 % 200000 - 100000) * 3.141592653589793 / 1440;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) out[i] = f(x[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
void BM_Sin(benchmark::State& state) { RunFunction(state, [](double x) { return Sin(x); }); }
void BM_LibmSin(benchmark::State& state) { RunFunction(state, [](double x) { return std::sin(x); }); }
void BM_Cos(benchmark::State& state) { RunFunction(state, [](double x) { return Cos(x); }); }
void BM_LibmCos(benchmark::State& state) { RunFunction(state, [](double x) { return std::cos(x); }); }
void BM_Atan(benchmark::State& state) { RunFunction(state, [](double x) { return Atan(x); }); }
void BM_LibmAtan(benchmark::State& state) { RunFunction(state, [](double x) { return std::atan(x); }); }
void BM_SinExtended(benchmark::State& state) {
  RunFunction(state, [](double x) { return static_cast<double>(SinExtended(Extended(x) / 2)); });
}
// The SIN instruction's register: RoundEven(10000 sin x), decided in double where that is
// certain, against the same with the C library's sin.
void BM_SinRegister(benchmark::State& state) { RunFunction(state, [](double x) { return 1.0 * RoundEvenScaledSin(x, 10000); }); }
void BM_LibmSinRegister(benchmark::State& state) {
  RunFunction(state, [](double x) { return std::nearbyint(10000 * std::sin(x)); });
}
BENCHMARK(BM_SinRegister);
BENCHMARK(BM_LibmSinRegister);
BENCHMARK(BM_Sin);
BENCHMARK(BM_LibmSin);
BENCHMARK(BM_Cos);
BENCHMARK(BM_LibmCos);
BENCHMARK(BM_Atan);
BENCHMARK(BM_LibmAtan);
BENCHMARK(BM_SinExtended);

// The world's motion step (no screen: no rendering) for 1000 root objects with a velocity, a
// turn rate about all three axes and gravity, 20 ms a frame.
void BM_WorldMotion(benchmark::State& state) {
  TColourTable colours;
  TSpaceH3D world(colours);
  for (int32_t i = 0; i < 1000; ++i) {
    THObj3D& o = *world.GetObject(world.NewObject(4, 4));
    o.Axis.SetPosition({1000 + i, 10 * (i % 50), 10 * (i / 50)});
    o.Axis.SetAngles(i * 7, i * 3, i);
    world.SetVelocity(o, {2000 + i, 100, -50});
    world.SetAngularVelocity(o, {90 + i % 7, 30, -45});
    world.SetGravity(o, i % 3 == 0 ? 500 : 0);
  }
  world.SetEye(world.GetObject(0));
  for (auto _ : state) world.RunFrame(20);
  state.counters["objects"] = world.ObjectCount();
}
BENCHMARK(BM_WorldMotion)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zelk

BENCHMARK_MAIN();

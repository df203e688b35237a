// Pixel loops of the surfaces at each depth (argument: bits per pixel).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "runtime/display/depth_surfaces.h"
#include "runtime/display/png_writer.h"
#include "runtime/display/surfaces.h"

namespace zelk {
namespace {

struct BenchSurface {
  // `colours` is declared before `screen`, so it is constructed before CreateSurface receives it.
  explicit BenchSurface(int depth) : screen(CreateSurface(depth, colours, nullptr)) {}
  // Gives the benches access to FillPolygon and Line through the cScrWin95 type.
  cScrWin95& operator*() { return static_cast<cScrWin95&>(*screen); }
  TColourTable colours;
  std::unique_ptr<cScreen> screen;
};

void BM_Clear(benchmark::State& state) {
  BenchSurface s(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    s.screen->Clear();
    benchmark::DoNotOptimize(s.screen->Bits());
  }
  // Bytes of a 640 by 480 bitmap at the benchmarked depth: at 32 bits, 1,228,800 bytes per clear.
  state.SetBytesProcessed(state.iterations() * 640 * 480 * state.range(0) / 8);
}

void BM_LargeTriangle(benchmark::State& state) {
  BenchSurface s(static_cast<int>(state.range(0)));
  // A triangle spanning most of the 640 by 480 bitmap, in colour 5, so its cost is dominated by
  // filling rather than setup.
  const TPoint points[] = {{10, 10}, {600, 50}, {300, 470}};
  for (auto _ : state) (*s).FillPolygon(points, 3, 5);
}

void BM_SmallQuad(benchmark::State& state) {
  BenchSurface s(static_cast<int>(state.range(0)));
  // A quad about 27 by 18 pixels, where the per-polygon setup weighs more than the fill.
  const TPoint points[] = {{100, 100}, {120, 100}, {125, 118}, {98, 115}};
  for (auto _ : state) (*s).FillPolygon(points, 4, 5);
}

void BM_DiagonalLine(benchmark::State& state) {
  BenchSurface s(static_cast<int>(state.range(0)));
  // Corner to corner across the whole bitmap, with 640 columns and 480 rows.
  for (auto _ : state) (*s).Line(0, 0, 639, 479, 5);
}

void BM_FullTextGrid(benchmark::State& state) {
  BenchSurface s(static_cast<int>(state.range(0)));
  std::string grid(cScreen::kTextCells, ' ');
  // Cycles through the 90 printable characters from '!' to 'z', so every cell gets a visible
  // glyph.
  for (size_t i = 0; i < grid.size(); ++i) grid[i] = static_cast<char>('!' + i % 90);
  s.screen->DrawText(0, grid.data(), 15);  // rasterises the glyphs once
  for (auto _ : state) s.screen->DrawText(0, grid.data(), 15);
}

void BM_WritePng(benchmark::State& state) {
  BenchSurface s(static_cast<int>(state.range(0)));
  s.screen->Clear();
  const TPoint points[] = {{10, 10}, {600, 50}, {300, 470}};
  (*s).FillPolygon(points, 3, s.screen->PixelOfEntry(40));
  const std::string path = (std::filesystem::temp_directory_path() / "zelk_display_bench.png").string();
  // The same file in the temporary directory is rewritten on each iteration.
  for (auto _ : state) WritePng(*s.screen, path, nullptr);
  std::remove(path.c_str());
}

BENCHMARK(BM_Clear)->Arg(8)->Arg(16)->Arg(32)->ArgNames({"bits"});
BENCHMARK(BM_LargeTriangle)->Arg(8)->Arg(16)->Arg(32)->ArgNames({"bits"});
BENCHMARK(BM_SmallQuad)->Arg(8)->Arg(16)->Arg(32)->ArgNames({"bits"});
BENCHMARK(BM_DiagonalLine)->Arg(8)->Arg(16)->Arg(32)->ArgNames({"bits"});
// The text grid and PNG writing are measured only at 8 and 32 bits per pixel.
BENCHMARK(BM_FullTextGrid)->Arg(8)->Arg(32)->ArgNames({"bits"});
BENCHMARK(BM_WritePng)->Arg(8)->Arg(32)->ArgNames({"bits"})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelk

BENCHMARK_MAIN();

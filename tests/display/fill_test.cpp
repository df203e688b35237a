// The pixel primitives and the scan-line filler, at every depth.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "surface_fixture.h"

namespace zelk::test {
namespace {

// Every test draws with this one value and then collects the pixels holding it, so a result set
// counts only what the call under test drew on a fresh surface.
constexpr uint32_t kInk = 7;

// Each test runs once per depth in kDepths and gets its own fresh surface of that depth from the
// parameter.
class PrimitivesTest : public ::testing::TestWithParam<int> {
 protected:
  PixelSet Drawn() { return PixelsOf(*surface.screen, kInk); }
  // The vector is taken by value so a test can pass a braced list of corners directly.
  void Polygon(std::vector<TPoint> points) { surface->FillPolygon(points.data(), static_cast<int32_t>(points.size()), kInk); }

  Surface surface{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Depths, PrimitivesTest, ::testing::ValuesIn(kDepths));

TEST_P(PrimitivesTest, TriangleSkipsApexAndBottomRows) {
  // The apex lies on row 10 and the flat bottom on row 30, and neither of those rows may be drawn,
  // so coverage runs from row 11 to row 29 inclusive.
  Polygon({{10, 10}, {20, 30}, {0, 30}});
  PixelSet drawn = Drawn();
  for (auto [x, y] : drawn) {
    EXPECT_GE(y, 11);
    EXPECT_LE(y, 29);
  }
  PixelSet row11, row29;
  for (auto p : drawn) {
    if (p.second == 11) row11.insert(p);
    if (p.second == 29) row29.insert(p);
  }
  PixelSet want11, want29;
  // AddRun ends are inclusive: row 11 is the three pixels x 9..11 and row 29 the 21 pixels x
  // 0..20.
  AddRun(want11, 9, 11, 11);
  AddRun(want29, 0, 20, 29);
  EXPECT_EQ(row11, want11);
  EXPECT_EQ(row29, want29);
}

TEST_P(PrimitivesTest, FlatTopSquareFillsAllButItsBottomRow) {
  PixelSet want;
  // Rows 0 to 8 of ten pixels each, 90 in all; the top row is filled, but row 9, the bottom edge,
  // is not.
  for (int y = 0; y <= 8; ++y) AddRun(want, 0, 9, y);
  Polygon({{0, 0}, {9, 0}, {9, 9}, {0, 9}});
  EXPECT_EQ(Drawn(), want);
}

// The same polygon in either winding, and starting from any corner, covers the same pixels.
TEST_P(PrimitivesTest, WindingAndStartCornerDoNotMatter) {
  // A square, a triangle, a four-cornered shape and a thin triangle whose edges cross more columns
  // than rows.
  const std::vector<std::vector<TPoint>> shapes = {
      {{0, 0}, {9, 0}, {9, 9}, {0, 9}},
      {{10, 10}, {20, 30}, {0, 30}},
      {{50, 5}, {90, 40}, {70, 100}, {20, 60}},
      {{100, 100}, {300, 120}, {110, 103}},  // x-major edges
  };
  for (const auto& shape : shapes) {
    Surface reference(GetParam());
    reference->FillPolygon(shape.data(), static_cast<int32_t>(shape.size()), kInk);
    const PixelSet want = PixelsOf(*reference.screen, kInk);
    // The check stops here if the reference fill is empty, so a filler that draws nothing cannot
    // pass the comparisons below.
    ASSERT_FALSE(want.empty());
    const int n = static_cast<int>(shape.size());
    for (int start = 0; start < n; ++start) {
      std::vector<TPoint> forward, backward;
      for (int i = 0; i < n; ++i) {
        // For n = 4 and start = 1, forward visits corners 1, 2, 3, 0 and backward visits 1, 0, 3,
        // 2; adding n keeps the backward index from going negative.
        forward.push_back(shape[static_cast<size_t>((start + i) % n)]);
        backward.push_back(shape[static_cast<size_t>((start - i + n) % n)]);
      }
      Surface a(GetParam()), b(GetParam());
      a->FillPolygon(forward.data(), n, kInk);
      b->FillPolygon(backward.data(), n, kInk);
      EXPECT_EQ(PixelsOf(*a.screen, kInk), want) << "shape " << shape[0].x << " start " << start;
      EXPECT_EQ(PixelsOf(*b.screen, kInk), want) << "shape " << shape[0].x << " start " << start << " reversed";
    }
  }
}

// The right edge x = 601 + y reaches x = 640 on row 39: from there on whole rows are dropped.
TEST_P(PrimitivesTest, RowsWhoseSpanTouchesTheRightBorderAreDropped) {
  Polygon({{600, 0}, {650, 50}, {600, 50}});
  PixelSet want;
  // At y = 38 the run ends at x = 639, the last column; row 39 would end at 640, so it is left out
  // entirely rather than cut short, as are rows 40 to 49 even though they lie inside the bitmap.
  for (int y = 0; y <= 38; ++y) AddRun(want, 600, 601 + y, y);
  EXPECT_EQ(Drawn(), want);
}

TEST_P(PrimitivesTest, DegeneratePolygonsDrawNothingAndStayInside) {
  const std::vector<std::vector<TPoint>> shapes = {
      {{5, 5}},
      {{5, 5}, {5, 5}, {5, 5}},
      {{5, 5}, {50, 5}},
      {{INT_MIN, INT_MIN}, {INT_MAX, 0}, {0, INT_MAX}},
      {{-1000, -1000}, {2000, -1000}, {2000, 2000}, {-1000, 2000}},
  };
  // The big square spans every row past both borders, and such rows are dropped like the ones
  // above, so it adds nothing either.
  for (const auto& shape : shapes) surface->FillPolygon(shape.data(), static_cast<int32_t>(shape.size()), kInk);
  // A null corner list and a zero count must also return without drawing.
  surface->FillPolygon(nullptr, 3, kInk);
  surface->FillPolygon(shapes[1].data(), 0, kInk);
  EXPECT_TRUE(Drawn().empty());
}

// Random polygons (convex, concave, self-crossing, degenerate, partly outside) against the
// pixels computed by fill_reference.py, a step-by-step transcription of the filler's rules.
TEST_P(PrimitivesTest, MatchesTheReferenceFiller) {
  // Each line holds a corner count n, then n x y pairs, then the expected pixel count and
  // checksum.
  std::ifstream cases(ZELK_SOURCE_DIR "/tests/display/fill_cases.txt");
  ASSERT_TRUE(cases) << "fill_cases.txt not found";
  std::string line;
  int checked = 0;
  while (std::getline(cases, line)) {
    std::istringstream in(line);
    int n = 0;
    in >> n;
    std::vector<TPoint> points(static_cast<size_t>(n));
    for (TPoint& p : points) in >> p.x >> p.y;
    size_t wantCount = 0;
    int64_t wantSum = 0;
    in >> wantCount >> wantSum;
    Surface s(GetParam());
    s->FillPolygon(points.data(), n, kInk);
    size_t count = 0;
    int64_t sum = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        if (s.screen->PixelAt(x, y) != kInk) continue;
        ++count;
        // The checksum adds 7x + 13y per inked pixel modulo 1000000007, so a single pixel at (2,
        // 3) contributes 14 + 39 = 53.
        sum = (sum + x * 7 + y * 13) % 1000000007;
      }
    }
    EXPECT_EQ(count, wantCount) << line;
    EXPECT_EQ(sum, wantSum) << line;
    ++checked;
  }
  // An empty case file would otherwise pass without checking anything.
  EXPECT_GT(checked, 0);
}

// Rows above the bitmap are walked but not drawn: the visible part is the lower half of the
// same triangle drawn 50 rows further down.
// Corners up to 2^20 pixels away are filled as usual; a polygon with a corner further out
// is not drawn.
TEST_P(PrimitivesTest, FarCornersLimitWhatIsFilled) {
  Polygon({{100, -500000}, {110, 500000}, {90, 500000}});
  PixelSet drawn = Drawn();
  for (int y = 0; y < 480; ++y) EXPECT_TRUE(drawn.count({100, y})) << y;
  // At row 0 the triangle is halfway down its 1,000,000 rows and so about 10 pixels wide, covering
  // x 95..105; the bounds leave one pixel of slack on each side.
  for (auto [x, y] : drawn) EXPECT_TRUE(x >= 94 && x <= 106) << x << "," << y;
  Surface far(GetParam());
  // This top corner lies 2,000,000 rows up, beyond the 2^20 = 1,048,576 limit, while the corners
  // above stay within it.
  const std::vector<TPoint> tooFar = {{100, -2000000}, {110, 500000}, {90, 500000}};
  far->FillPolygon(tooFar.data(), 3, kInk);
  EXPECT_TRUE(PixelsOf(*far.screen, kInk).empty());
}

TEST_P(PrimitivesTest, PolygonPartlyAboveTheBitmapKeepsItsShape) {
  Polygon({{100, -50}, {200, 50}, {0, 50}});
  Surface lowered(GetParam());
  const std::vector<TPoint> whole = {{100, 0}, {200, 100}, {0, 100}};
  lowered->FillPolygon(whole.data(), 3, kInk);
  PixelSet want;
  // The lowered triangle's rows 50 and below, moved up by 50, are what the clipped triangle must
  // draw, so walking rows off the bitmap must not shift the edges.
  for (auto [x, y] : PixelsOf(*lowered.screen, kInk))
    if (y >= 50) want.insert({x, y - 50});
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(Drawn(), want);
}

TEST_P(PrimitivesTest, SpanRules) {
  struct Case {
    int x0, x1, y;
    bool drawn;
  };
  // Ends may come in either order; equal ends draw nothing; an end below 0 or at 640, or a row
  // outside 0..479, drops the whole span; otherwise both ends are drawn.
  const Case cases[] = {
      {3, 8, 1, true},   {8, 3, 2, true},     {4, 4, 3, false},  {0, 639, 4, true},   {-1, 5, 5, false},
      {630, 640, 6, false}, {0, 5, -1, false}, {0, 5, 480, false}, {0, 1, 479, true},
  };
  for (const Case& c : cases) {
    Surface s(GetParam());
    s->Span(c.x0, c.x1, c.y, kInk);
    PixelSet want;
    if (c.drawn) AddRun(want, std::min(c.x0, c.x1), std::max(c.x0, c.x1), c.y);
    EXPECT_EQ(PixelsOf(*s.screen, kInk), want) << c.x0 << ".." << c.x1 << " row " << c.y;
  }
}

// Word-sized stores must start and stop at the exact pixels, whatever the alignment.
TEST_P(PrimitivesTest, FillCoversExactlyItsRangeAndStaysInside) {
  struct Case {
    int offset, count, first, last;  // expected first and last pixel, last < first: none
  };
  const Case cases[] = {
      {3, 10, 3, 12}, {1, 1, 1, 1}, {640 + 5, 7, 645, 651}, {-5, 10, 0, 4},
      {640 * 480 - 2, 10, 640 * 480 - 2, 640 * 480 - 1}, {10, 0, 1, 0}, {10, -4, 1, 0},
      {INT_MAX, INT_MAX, 1, 0}, {INT_MIN, INT_MAX, 1, 0}, {-10, 640 * 480 + 20, 0, 640 * 480 - 1},
  };
  for (const Case& c : cases) {
    Surface s(GetParam());
    s->Fill(c.offset, c.count, kInk);
    PixelSet want;
    // Converts a linear index back to a pixel: 645 becomes (5, 1).
    for (int i = c.first; i <= c.last; ++i) want.insert({i % 640, i / 640});
    EXPECT_EQ(PixelsOf(*s.screen, kInk), want) << "offset " << c.offset << " count " << c.count;
  }
}

TEST_P(PrimitivesTest, LineIncludesBothEnds) {
  struct Case {
    TPoint a, b;
    PixelSet want;
  };
  // Swapped ends give the same pixels; a line wider than tall steps one pixel per column, a taller
  // one one per row, and equal ends give a single pixel.
  const Case cases[] = {
      {{5, 5}, {0, 5}, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}},
      {{0, 0}, {3, 1}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {{3, 1}, {0, 0}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {{0, 0}, {1, 3}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {{0, 3}, {3, 2}, {{0, 3}, {1, 3}, {2, 2}, {3, 2}}},
      {{7, 9}, {7, 6}, {{7, 6}, {7, 7}, {7, 8}, {7, 9}}},
      {{4, 4}, {4, 4}, {{4, 4}}},
      {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
  };
  for (const Case& c : cases) {
    Surface s(GetParam());
    s->Line(c.a.x, c.a.y, c.b.x, c.b.y, kInk);
    EXPECT_EQ(PixelsOf(*s.screen, kInk), c.want) << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y;
  }
}

TEST_P(PrimitivesTest, LineWithAnEndOutsideDrawsNothing) {
  // A line with any end outside 0..639 by 0..479 is not clipped; all of it is skipped.
  surface->Line(-1, 5, 10, 5, kInk);
  surface->Line(0, 0, 640, 0, kInk);
  surface->Line(5, 479, 5, 480, kInk);
  EXPECT_TRUE(Drawn().empty());
}

TEST_P(PrimitivesTest, ClampedLineMovesEndsOntoTheBorder) {
  surface->ClampedLine({-10, 5}, {700, 5}, kInk);
  PixelSet want;
  AddRun(want, 0, 639, 5);
  EXPECT_EQ(Drawn(), want);

  Surface diagonal(GetParam());
  // The ends are moved to (0, 0) and (639, 479); the line is wider than tall, so it has one pixel
  // per column, 640 in all.
  diagonal->ClampedLine({INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, kInk);
  PixelSet drawn = PixelsOf(*diagonal.screen, kInk);
  EXPECT_EQ(drawn.size(), 640u);
  EXPECT_TRUE(drawn.count({0, 0}) && drawn.count({639, 479}));
}

TEST_P(PrimitivesTest, WireframeDrawsClampedOutlines) {
  const std::vector<TPoint> triangle = {{10, 10}, {20, 30}, {-5, 30}};
  // Mode 2 makes DrawPolygon draw outlines; the expected image closes the outline from the last
  // corner back to the first, and the corner at x = -5 makes the clamping matter.
  surface->SetMode(2);
  surface->DrawPolygon(triangle.data(), 3, kInk);
  Surface expected(GetParam());
  expected->ClampedLine(triangle[0], triangle[1], kInk);
  expected->ClampedLine(triangle[1], triangle[2], kInk);
  expected->ClampedLine(triangle[2], triangle[0], kInk);
  EXPECT_EQ(Drawn(), PixelsOf(*expected.screen, kInk));

  Surface point(GetParam());
  point->SetMode(2);
  const TPoint single{30, 40};
  point->DrawPolygon(&single, 1, kInk);
  EXPECT_EQ(PixelsOf(*point.screen, kInk), (PixelSet{{30, 40}}));
  // A zero count only has to return; nothing is checked afterwards.
  point->DrawPolygon(&single, 0, kInk);
}

TEST_P(PrimitivesTest, FilledModesUseTheFiller) {
  const std::vector<TPoint> square = {{0, 0}, {9, 0}, {9, 9}, {0, 9}};
  // Both filled modes give the 90 pixels of the square filled above.
  for (int mode : {0, 1}) {
    Surface s(GetParam());
    s->SetMode(mode);
    s->DrawPolygon(square.data(), 4, kInk);
    EXPECT_EQ(PixelsOf(*s.screen, kInk).size(), 90u) << "mode " << mode;
  }
}

}  // namespace
}  // namespace zelk::test

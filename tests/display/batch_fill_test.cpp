// The batch filler against the one-polygon filler: the same batch drawn polygon by polygon
// with DrawPolygon and with DrawPolygons, whole or in row bands in any order, gives the same
// bitmap at every depth, in filled and in outline mode.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "surface_fixture.h"

namespace zelk::test {
namespace {

struct Batch {
  std::vector<TPoint> points;
  std::vector<TPolygonRef> list;
};

// Small and large polygons, convex and not, inside, across the edges, degenerate and with far
// corners, with repeated corners and flat tops; pixel values overlap so order matters.
Batch RandomBatch(std::mt19937& rng, int n) {
  auto in = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Batch b;
  for (int i = 0; i < n; ++i) {
    const int kind = in(0, 5);
    const int count = kind == 5 ? in(1, 2) : in(3, 7);
    const int cx = in(-100, 740), cy = in(-100, 580);
    const int r = kind == 0 ? in(1, 12) : kind == 4 ? 5000000 : in(10, 400);
    b.list.push_back({static_cast<int32_t>(b.points.size()), count, static_cast<uint32_t>(in(1, 250))});
    for (int c = 0; c < count; ++c) {
      TPoint p{cx + in(-r, r), cy + in(-r, r)};
      if (kind == 3 && c == 1) p = b.points.back();  // a repeated corner
      if (kind == 3 && c == 2) p.y = b.points[b.points.size() - 2].y;  // a flat edge
      b.points.push_back(p);
    }
  }
  b.list.push_back({0, 0, 9});  // no corners: nothing
  return b;
}

std::vector<uint8_t> Bitmap(const cScreen& s) {
  const uint8_t* bits = s.Bits();
  return std::vector<uint8_t>(bits, bits + static_cast<size_t>(s.Width()) * s.Height() * s.BitsPerPixel() / 8);
}

TEST(BatchFillTest, BandsInAnyOrderEqualOnePolygonAtATime) {
  std::mt19937 rng(915);
  for (int depth : kDepths)
    for (int mode : {1, 2}) {
      for (int round = 0; round < 12; ++round) {
        const Batch batch = RandomBatch(rng, 120);
        Surface single(depth), whole(depth), banded(depth);
        for (Surface* s : {&single, &whole, &banded}) s->screen->SetMode(mode);
        ASSERT_EQ(banded.screen->DrawsRowBands(), mode != 2);  // outlines are drawn whole
        for (const TPolygonRef& p : batch.list)
          single.screen->DrawPolygon(batch.points.data() + p.First, p.Count, p.Pixel);
        const int32_t n = static_cast<int32_t>(batch.list.size());
        whole.screen->DrawPolygons(batch.points.data(), batch.list.data(), n, INT32_MIN, INT32_MAX);
        // Bands drawn bottom first, with cuts at awkward rows.
        const int32_t cuts[] = {INT32_MIN, 1, 97, 240, 241, 479, INT32_MAX};
        for (int k = 5; k >= 0; --k) banded.screen->DrawPolygons(batch.points.data(), batch.list.data(), n, cuts[k], cuts[k + 1]);
        const std::vector<uint8_t> expected = Bitmap(*single.screen);
        ASSERT_EQ(Bitmap(*whole.screen), expected) << "depth " << depth << " mode " << mode << " round " << round;
        ASSERT_EQ(Bitmap(*banded.screen), expected) << "depth " << depth << " mode " << mode << " round " << round;
      }
    }
}

// Small polygons inside the bitmap are drawn from spans kept by shape: the same shapes again at
// many places (at the borders too), shapes of every kind (1 to 4 corners, flat, doubled back,
// repeated corners, both windings) and far more of them than the table has room for.
TEST(BatchFillTest, RepeatedSmallShapesEqualOnePolygonAtATime) {
  std::mt19937 rng(77);
  auto in = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int depth : kDepths) {
    std::vector<std::vector<TPoint>> shapes;
    for (int i = 0; i < 3000; ++i) {
      std::vector<TPoint> shape;
      const int count = in(1, 4), box = in(0, 2) == 0 ? 15 : in(1, 5);
      for (int c = 0; c < count; ++c) shape.push_back({in(0, box), in(0, box)});
      shapes.push_back(shape);
    }
    Batch batch;
    for (int i = 0; i < 6000; ++i) {
      const std::vector<TPoint>& shape = shapes[static_cast<size_t>(in(0, i < 3000 ? 2999 : 40))];
      const int x = in(0, 3) == 0 ? in(0, 1) * 624 : in(0, 624), y = in(0, 3) == 0 ? in(0, 1) * 464 : in(0, 464);
      batch.list.push_back({static_cast<int32_t>(batch.points.size()), static_cast<int32_t>(shape.size()),
                            static_cast<uint32_t>(in(1, 250))});
      for (const TPoint& p : shape) batch.points.push_back({p.x + x, p.y + y});
    }
    Surface single(depth), whole(depth), banded(depth);
    for (Surface* s : {&single, &whole, &banded}) s->screen->SetMode(1);
    for (const TPolygonRef& p : batch.list)
      single.screen->DrawPolygon(batch.points.data() + p.First, p.Count, p.Pixel);
    const int32_t n = static_cast<int32_t>(batch.list.size());
    whole.screen->DrawPolygons(batch.points.data(), batch.list.data(), n, INT32_MIN, INT32_MAX);
    for (int32_t top = 0; top < 480; top += 7) banded.screen->DrawPolygons(batch.points.data(), batch.list.data(), n, top, top + 7);
    const std::vector<uint8_t> expected = Bitmap(*single.screen);
    ASSERT_EQ(Bitmap(*whole.screen), expected) << "depth " << depth;
    ASSERT_EQ(Bitmap(*banded.screen), expected) << "depth " << depth;
  }
}

}  // namespace
}  // namespace zelk::test

#include "runtime/world/projection.h"

#include <algorithm>
#include <cmath>

#include "runtime/world/fast_rounding.h"
#include "runtime/world/x86_kernels.h"

namespace zelk {

TPoint ProjectPointExtended(const TIntVec3& v, int32_t width, int32_t height) {
  // Clipped corners have x >= 50; only coordinates wrapped at the 32-bit limit can reach 0.
  const Extended x = v.x != 0 ? v.x : 1;
  const Extended half(0.5);
  return {WrapAdd(RoundEven(Extended(width - 2) * (Extended(v.y) / x + 1) * half), 1),
          WrapAdd(RoundEven(Extended(height - 2) * (Extended(v.z) / x + 1) * half), 1)};
}

// One reciprocal, a product, a sum and a product: within 4 units in the last place of
// half * (|y / x| + 1) of the exact value, as the extended form is; the slack is 2^-49.
TPoint ProjectPoint(const TIntVec3& v, int32_t width, int32_t height) {
  const double x = v.x != 0 ? v.x : 1;
  const double inv = 1 / x;
  const double halfW = (width - 2) * 0.5, halfH = (height - 2) * 0.5;
  const double ty = v.y * inv, tz = v.z * inv;
  const double sx = halfW * (ty + 1), sy = halfH * (tz + 1);
  TPoint p;
  if (RoundClear(sx, std::fabs(halfW) * (std::fabs(ty) + 1) * 0x1p-49, p.x) &&
      RoundClear(sy, std::fabs(halfH) * (std::fabs(tz) + 1) * 0x1p-49, p.y))
    return {WrapAdd(p.x, 1), WrapAdd(p.y, 1)};
  return ProjectPointExtended(v, width, height);
}

// The vector kernel takes the corners two at a time; the rest, and any corner its lanes do
// not clear, go through ProjectPoint.
void ProjectPoints(const TIntVec3* v, TPoint* p, int32_t n, int32_t width, int32_t height) {
  int32_t c = 0;
#if defined(ZELK_X86_KERNELS)
  c = ProjectPairs(v, p, n, width, height);
#endif
  for (; c < n; ++c) p[c] = ProjectPoint(v[c], width, height);
}

int64_t ProjectItems(TFrameList& list, TPoint* points, int32_t begin, int32_t end, int32_t width, int32_t height) {
  if (begin >= end) return 0;
  // Items keep their corners one after another in list order: one run projects them all.
  const TRenderItem& back = list.items[static_cast<size_t>(end - 1)];
  const int32_t first = list.items[static_cast<size_t>(begin)].First, last = back.First + std::max(back.Count, 0);
  ProjectPoints(list.vertices.data() + first, points + first, last - first, width, height);
  int64_t area = 0;
  for (int32_t i = begin; i < end; ++i) {
    const TRenderItem& item = list.items[static_cast<size_t>(i)];
    if (item.Count <= 0) continue;
    const TPoint* p = points + item.First;
    int32_t x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    // Corners in pairs: most polygons have three or four, which a vectorised loop would spend
    // more on setting up than on the corners.
    int32_t c = 1;
    for (; c + 1 < item.Count; c += 2) {
      x0 = std::min({x0, p[c].x, p[c + 1].x});
      x1 = std::max({x1, p[c].x, p[c + 1].x});
      y0 = std::min({y0, p[c].y, p[c + 1].y});
      y1 = std::max({y1, p[c].y, p[c + 1].y});
    }
    if (c < item.Count) {
      x0 = std::min(x0, p[c].x);
      x1 = std::max(x1, p[c].x);
      y0 = std::min(y0, p[c].y);
      y1 = std::max(y1, p[c].y);
    }
    area += std::min<int64_t>(int64_t{x1} - x0, width) * std::min<int64_t>(int64_t{y1} - y0, height);
    TDrawRecord& d = list.draws[static_cast<size_t>(i)];
    d.Top = y0;
    d.Bottom = y1;
  }
  return area;
}

}  // namespace zelk

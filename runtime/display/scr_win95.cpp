#include "runtime/display/scr_win95.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace zelk {

cScrWin95::cScrWin95(TColourTable& colours, IGraphicWindow* window, int32_t bitsPerPixel,
                     std::shared_ptr<cGlyphSet> glyphs)
    : colours_(colours), window_(window), glyphs_(std::move(glyphs)) {
  height_ = kHeight;
  width_ = kWidth;
  mode_ = static_cast<int32_t>(DrawMode::Text);
  bitsPerPixel_ = bitsPerPixel;
  trueColour_ = bitsPerPixel == 8 ? 0 : 1;
  if (!glyphs_) glyphs_ = std::make_shared<cGlyphSet>();
  colours_.ResetTable();
}

bool cScrWin95::SetMode(int32_t mode) {
  mode_ = mode;
  return true;
}

void cScrWin95::SetTextMode() { mode_ = static_cast<int32_t>(DrawMode::Text); }

void cScrWin95::DrawPolygon(const TPoint* points, int32_t count, uint32_t pixel) {
  if (points == nullptr || count <= 0) return;
  if (mode_ != static_cast<int32_t>(DrawMode::Wireframe)) {
    FillPolygon(points, count, pixel);
    return;
  }
  for (int32_t i = 0; i + 1 < count; ++i) ClampedLine(points[i], points[i + 1], pixel);
  ClampedLine(points[count - 1], points[0], pixel);
}

void cScrWin95::ClampedLine(TPoint p1, TPoint p2, uint32_t pixel) {
  auto clampX = [this](int32_t x) { return std::clamp(x, 0, width_ - 1); };
  auto clampY = [this](int32_t y) { return std::clamp(y, 0, height_ - 1); };
  Line(clampX(p1.x), clampY(p1.y), clampX(p2.x), clampY(p2.y), pixel);
}

// ---------------------------------------------------------------------------------------------
// Scan-line polygon filler.
//
// Fill convention: starting at the top vertex, a left and a right chain of edges are walked
// down one row at a time. Each edge covers the rows from its upper end down to one row above
// its lower end, so the bottom row of a polygon is never drawn. On each row the left chain
// gives the leftmost and the right chain the rightmost pixel of its edge's run on that row
// (an x-major edge contributes the outermost pixel of the run). The row's span covers both
// ends inclusive and is drawn only if it is longer than one pixel and wholly inside the bitmap
// (see Span). Exact for convex polygons; a concave one gets one span per row between chains.
// Rows above the bitmap are walked without drawing; the walk ends at the bitmap's bottom.
// ---------------------------------------------------------------------------------------------
namespace {

// One edge of a chain, walked one row per Step. x is the chain's current x and survives from
// edge to edge; every other field is restarted by Start.
struct EdgeWalk {
  int64_t x = 0;
  int64_t err = 0, dx = 0, dy = 0, cnt = 0;
  int64_t sx = 1;
  bool xMajor = false;
  int64_t outer = -1;  // -1 for the left chain, +1 for the right chain

  void Start(TPoint to, int64_t y) {
    err = 0;
    dy = to.y - y;
    dx = std::llabs(to.x - x);
    sx = to.x < x ? -1 : 1;
    xMajor = dx > dy;
    cnt = xMajor ? dx : dy;
  }

  // Advances one row; returns this chain's end of the span on the row.
  int64_t Step() {
    if (!xMajor) {
      err += 2 * dx;
      if (err > dy) {
        err -= 2 * dy;
        x += sx;
      }
      --cnt;
      return x;
    }
    int64_t before = x;
    while (err < dx && cnt > 0) {
      x += sx;
      err += 2 * dy;
      --cnt;
    }
    err -= 2 * dx;
    return sx == outer ? x : before;
  }
};

struct Ring {
  int32_t count;
  int32_t Wrap(int32_t i) const { return i >= count ? 0 : (i < 0 ? count - 1 : i); }
};

bool SamePoint(TPoint a, TPoint b) { return a.x == b.x && a.y == b.y; }

// Corners further out than this are beyond what the filler is made for (the renderer's corners
// lie inside the bitmap); a polygon with such a corner is not drawn, which bounds the rows and
// steps walked for it.
constexpr int32_t kFarCorner = 1 << 20;

bool HasFarCorner(const TPoint* points, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (std::abs(int64_t{points[i].x}) > kFarCorner || std::abs(int64_t{points[i].y}) > kFarCorner) return true;
  return false;
}

int32_t TopVertex(const TPoint* points, int32_t count) {
  int32_t top = 0;
  for (int32_t i = 1; i < count; ++i)
    if (points[i].y < points[top].y) top = i;
  return top;
}

}  // namespace

void cScrWin95::FillPolygon(const TPoint* points, int32_t count, uint32_t pixel) {
  if (points == nullptr || count <= 0 || HasFarCorner(points, count)) return;
  const Ring ring{count};
  const int32_t top = TopVertex(points, count);
  EdgeWalk left, right;
  right.outer = +1;
  left.x = right.x = points[top].x;
  int64_t y = points[top].y;
  int32_t l = ring.Wrap(top - 1), r = ring.Wrap(top + 1);
  int32_t edges = count - 1;

  while (SamePoint(points[l], points[top]) && l != r) l = ring.Wrap(l - 1);
  while (SamePoint(points[r], points[top]) && l != r) r = ring.Wrap(r + 1);

  // Choose the chains; dir is the direction of the right chain (the left one steps by -dir).
  int32_t dir = 1;
  if (points[l].y == y) {
    if (points[l].x > left.x) {
      right.x = points[l].x;
      l = ring.Wrap(l - 1);
      std::swap(l, r);
      dir = -1;
    } else {
      left.x = points[l].x;
      l = ring.Wrap(l - 1);
    }
    --edges;
  } else if (points[r].y == y) {
    if (points[r].x < left.x) {
      left.x = points[r].x;
      r = ring.Wrap(r + 1);
      std::swap(l, r);
      dir = -1;
    } else {
      right.x = points[r].x;
      r = ring.Wrap(r + 1);
    }
    --edges;
  } else {
    // Which side of the edge top -> R vertex L lies on.
    const int64_t x0 = left.x;
    const int64_t turn = (points[r].y - y) * (points[l].x - x0) - (points[r].x - x0) * (points[l].y - y);
    if (turn > 0) {
      std::swap(l, r);
      dir = -1;
    }
  }

  while (edges > 0) {
    left.Start(points[l], y);
    right.Start(points[r], y);
    while (left.cnt > 0 && right.cnt > 0 && y < height_) {
      const int64_t sL = left.Step();
      const int64_t sR = right.Step();
      if (y >= 0 && sL >= 0 && sR >= 0 && sL < width_ && sR < width_)
        Span(static_cast<int32_t>(sL), static_cast<int32_t>(sR), static_cast<int32_t>(y), pixel);
      ++y;
    }
    if (y >= height_) return;  // every later row is below the bitmap
    if (left.cnt == 0) {
      --edges;
      l = ring.Wrap(l - dir);
    }
    if (right.cnt == 0) {
      --edges;
      r = ring.Wrap(r + dir);
    }
  }
}

}  // namespace zelk

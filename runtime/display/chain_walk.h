// The scan-line walk of the polygon filler, shared by cScrWin95::FillPolygon and the depth
// surfaces' batch filler.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "runtime/display/screen.h"

namespace zelk::polygon_fill {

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

// One edge of a chain, walked one row per Step. x is the chain's current x and survives from
// edge to edge; every other field is restarted by Start. Int is int64_t for any corners, or
// int32_t for corners inside the bitmap (every value then stays within a few times its size).
template <typename Int>
struct EdgeWalkT {
  Int x = 0;
  Int err = 0, dx = 0, dy = 0, cnt = 0;
  Int sx = 1;
  bool xMajor = false;
  Int outer = -1;  // -1 for the left chain, +1 for the right chain

  void Start(TPoint to, Int y) {
    err = 0;
    dy = to.y - y;
    dx = to.x >= x ? to.x - x : x - to.x;
    sx = to.x < x ? -1 : 1;
    xMajor = dx > dy;
    cnt = xMajor ? dx : dy;
  }

  // Advances one row; returns this chain's end of the span on the row.
  Int Step() {
    if (!xMajor) {
      err += 2 * dx;
      if (err > dy) {
        err -= 2 * dy;
        x += sx;
      }
      --cnt;
      return x;
    }
    Int before = x;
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

inline bool SamePoint(TPoint a, TPoint b) { return a.x == b.x && a.y == b.y; }

// Corners further out than this are beyond what the filler is made for (the renderer's corners
// lie inside the bitmap); a polygon with such a corner is not drawn, which bounds the rows and
// steps walked for it.
constexpr int32_t kFarCorner = 1 << 20;

inline bool HasFarCorner(const TPoint* points, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (std::abs(int64_t{points[i].x}) > kFarCorner || std::abs(int64_t{points[i].y}) > kFarCorner) return true;
  return false;
}

inline int32_t TopVertex(const TPoint* points, int32_t count) {
  int32_t top = 0;
  for (int32_t i = 1; i < count; ++i)
    if (points[i].y < points[top].y) top = i;
  return top;
}

// The left and right chains of one polygon: l and r are the far ends of the current edges,
// dir the direction in which the right chain runs (the left one runs by -dir), edges the number
// of edges still to walk.
template <typename Int>
class ChainWalkT {
 public:
  ChainWalkT(const TPoint* points, int32_t count) : points_(points), ring_{count}, edges_(count - 1) {
    const int32_t top = TopVertex(points, count);
    left_.x = right_.x = points[top].x;
    right_.outer = +1;
    y_ = points[top].y;
    l_ = ring_.Wrap(top - 1);
    r_ = ring_.Wrap(top + 1);
    while (SamePoint(points[l_], points[top]) && l_ != r_) l_ = ring_.Wrap(l_ - 1);
    while (SamePoint(points[r_], points[top]) && l_ != r_) r_ = ring_.Wrap(r_ + 1);
    ChooseChains();
  }

  // Calls span(y, leftEnd, rightEnd) for every row from the top down, stopping at row `bottom`.
  template <typename SpanFn>
  void Run(Int bottom, SpanFn span) {
    while (edges_ > 0) {
      left_.Start(points_[l_], y_);
      right_.Start(points_[r_], y_);
      while (left_.cnt > 0 && right_.cnt > 0) {
        if (y_ >= bottom) return;
        const Int sL = left_.Step();
        const Int sR = right_.Step();
        span(y_++, sL, sR);
      }
      if (left_.cnt == 0) {
        --edges_;
        l_ = ring_.Wrap(l_ - dir_);
      }
      if (right_.cnt == 0) {
        --edges_;
        r_ = ring_.Wrap(r_ + dir_);
      }
    }
  }

 private:
  // A flat top on either side starts both chains at once; otherwise the turn from the edge
  // top -> R to vertex L says which side is left.
  void ChooseChains() {
    const TPoint l = points_[l_], r = points_[r_];
    if (l.y == y_) {
      --edges_;
      if (l.x > left_.x) {
        right_.x = l.x;
        l_ = ring_.Wrap(l_ - 1);
        SwapChains();
      } else {
        left_.x = l.x;
        l_ = ring_.Wrap(l_ - 1);
      }
    } else if (r.y == y_) {
      --edges_;
      if (r.x < left_.x) {
        left_.x = r.x;
        r_ = ring_.Wrap(r_ + 1);
        SwapChains();
      } else {
        right_.x = r.x;
        r_ = ring_.Wrap(r_ + 1);
      }
    } else {
      const int64_t x0 = left_.x;
      const int64_t turn = (r.y - y_) * (l.x - x0) - (r.x - x0) * (l.y - y_);
      if (turn > 0) SwapChains();
    }
  }

  void SwapChains() {
    std::swap(l_, r_);
    dir_ = -1;
  }

  const TPoint* points_;
  Ring ring_;
  int32_t edges_;
  int32_t l_ = 0, r_ = 0, dir_ = 1;
  Int y_ = 0;
  EdgeWalkT<Int> left_, right_;
};

using EdgeWalk = EdgeWalkT<int64_t>;
using ChainWalk = ChainWalkT<int64_t>;

}  // namespace zelk::polygon_fill

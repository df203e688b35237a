// Clipping and view tests: the facing test, the six planes of the view with their box and
// corner tests, the clipper, and the listing of an object's polygons through them. The
// clipper sees each corner's z stretched by the screen's aspect Width / Height (TRatioRound)
// and, with zoom, its x halved, so the planes x +- y > 0 and x +- z > 0 make the 90-degree
// view pyramid.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/world/eye_transform.h"
#include "runtime/world/frame_list.h"
#include "runtime/world/geometry.h"
#include "runtime/world/vector_math.h"

namespace zelk {

// A point is inside when a*x + b*y + c*z + d > 0 (32-bit arithmetic, wrapping).
struct TClipPlane {
  int32_t a = 0, b = 0, c = 0, d = 0;
  int32_t Distance(const TIntVec3& v) const {
    uint32_t s = static_cast<uint32_t>(a) * static_cast<uint32_t>(v.x) + static_cast<uint32_t>(b) * static_cast<uint32_t>(v.y) +
                 static_cast<uint32_t>(c) * static_cast<uint32_t>(v.z) + static_cast<uint32_t>(d);
    return static_cast<int32_t>(s);
  }
  bool Inside(const TIntVec3& v) const { return Distance(v) > 0; }
};

// The point where the segment p -> q crosses the plane (p inside, q outside or the reverse).
TIntVec3 Cut(const TIntVec3& p, const TIntVec3& q, const TClipPlane& plane);
// The facing test of a polygon whose first corner is r (eye coordinates): the normal points
// towards the eye, strictly.
bool FacesEye(const TIntVec3& r, const Vector_d& normal);
// The same decision in the extended format throughout; FacesEye computes in double and comes here only
// when the product is too close to the threshold for double's error.
bool FacesEyeExtended(const TIntVec3& r, const Vector_d& normal);
// Sutherland-Hodgman against one plane; a two-corner input is clipped as a segment.
void ClipPolygon(const std::vector<TIntVec3>& in, std::vector<TIntVec3>& out, const TClipPlane& plane);

// RoundEven(v * num / den) for an integer v, computed exactly with integers. Equal to
// RoundEven(v * (num / den as a double)) for every 32-bit v when den is small (a screen
// dimension): v * num / den is then never within the double's error of a half.
class TRatioRound {
 public:
  TRatioRound(int64_t num, int64_t den);
  // The ratio in lowest terms, its denominator positive (1 for a zero one).
  int64_t Num() const { return num_; }
  int64_t Den() const { return den_; }
  int32_t operator()(int32_t v) const {
    const int64_t t = static_cast<int64_t>(v) * num_;
    if (third_) {
      // den 3 is odd, so there are no ties: t / 3 rounds to floor((t + 1) / 3), divided here
      // as an unsigned number made non-negative by a multiple of 3 (|t| < 2^51).
      const uint64_t q = static_cast<uint64_t>(t + 1 + 3 * kThirdBias) / 3;
      return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(q) - kThirdBias, INT32_MIN, INT32_MAX));
    }
    int64_t q, r;
    if (shift_ >= 0) {  // den is a power of two
      q = t >> shift_;
      r = t - (q << shift_);
    } else if (den_ == 3) {  // the 4:3 screen
      q = t / 3;
      r = t % 3;
    } else {
      q = t / den_;
      r = t % den_;
    }
    if (r < 0) {  // floor division
      r += den_;
      --q;
    }
    if (2 * r > den_ || (2 * r == den_ && (q & 1) != 0)) ++q;
    return static_cast<int32_t>(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
  }

 private:
  static constexpr int64_t kThirdBias = int64_t{1} << 52;
  int64_t num_ = 1, den_ = 1;
  int shift_ = 0;       // log2(den) when den is a power of two, else -1
  bool third_ = false;  // den is 3 and |num| at most 2^20 (the 4:3 screen)
};

// How a frame lists its polygons: the clipping planes in order, the stretch of z by the
// aspect, and whether x is halved (zoom).
struct TListView {
  std::span<const TClipPlane> Planes;
  const TRatioRound& Stretch;
  bool Zoom = false;
};

// Every corner in the eye-space box lies inside every plane after the stretch (and zoom).
bool BoxInside(const TListView& view, const TEyeBox& box);
// Every corner lies inside every plane: the clipper would pass the polygon unchanged.
bool AllInside(std::span<const TClipPlane> planes, const std::vector<TIntVec3>& corners);

// Puts the object's polygons that face the eye and keep corners after clipping onto the list,
// in polygon order, until the corner buffer is full or (with stopAtLimit) a polygon meets the
// item limit. inside: BoxInside holds for the object's box of this frame, so a polygon made of
// its own vertices needs no clipping. Polygons without a stored normal get their EyeNormal here.
void ListObject(TFrameList& list, THObj3D& o, const TListView& view, bool inside, bool stopAtLimit);

}  // namespace zelk

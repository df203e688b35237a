// The fast shading path: the shading of shading.h computed in double, deciding every rounding
// and sign the extended form decides. Each quantity carries a bound on its distance from
// that form's value (derived beside the constants in shading_fast.cpp); a decision closer to
// its threshold than the bound goes to ShadeSurfaceExtended. A change of the shading formula
// needs a new derivation of those bounds: until it has one, the path can be switched off
// (ShadePath::kExact), and every polygon is shaded by the exact form.
#pragma once

#include <cstdint>

#include "runtime/display/screen.h"
#include "runtime/world/frame_list.h"
#include "runtime/world/shading.h"

namespace zelk {

// Which form shades a frame's polygons: the fast path (with the exact form where its bounds do
// not decide), or the exact form alone. Both give the same fields.
enum class ShadePath { kFast, kExact };

// What the shading of a lit polygon needs of its base colour, worked out once per colour (a
// frame's polygons share 16 of them): the luminance and each channel's chrominance term in
// double, with one bound on the channel terms' distance from the extended form's.
struct TShadeColour {
  TRgb Base;
  double Lum = 0;                           // TColourModel::Luminance
  double LumU = 0;                          // Lum * 2^-53, the scale of the channels' error bound
  double OffR = 0, OffG = 0, OffB = 0;      // each channel's share of the chrominance (OffR, OffG
                                            // adjacent: read as a pair)
  double ErrOff = 0;                        // see the constructor
  TShadeColour() = default;
  explicit TShadeColour(const TRgb& base);
};

// Shades a polygon as ShadeSurfaceExtended does (shading.h), in double where the bounds decide.
void ShadeSurface(TRenderItem& item, const TShadeLight& light, const TShadeColour& colour);
inline void ShadeSurface(TRenderItem& item, const TShadeLight& light, const TRgb& base) {
  ShadeSurface(item, light, TShadeColour(base));
}

// What the shading of a frame's items reads besides the list.
struct TShadeFrame {
  const TShadeLight& Light;
  const TColourTable* Colours;  // base colours' shade 0 (lit colours only)
  const cScreen& Screen;        // size, colour kind and the fixed colours' pixels
  bool Zoom = false;
  ShadePath Path = ShadePath::kFast;
};

// Shades items begin .. end-1 of the list: each item's centroid (its corners' mean, z
// unstretched, x doubled with zoom), its key (priority plus centroid depth), its shade, and
// its draw record (pixel, corners) and sort entry.
void ShadeItems(TFrameList& list, int32_t begin, int32_t end, const TShadeFrame& frame);

}  // namespace zelk

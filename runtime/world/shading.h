// Shading: the colour model of lit polygons and the exact (extended) shading of one
// polygon, with the light of a frame and the centroid a polygon is shaded at. The fast path
// (shading_fast.h) computes the same fields in double within proven bounds of these.
//
// A polygon is shaded once, at its centroid, with q the unit vector from the centroid towards
// the eye and g = q . n for its normal n; g < 0 hides it. Base colours on the 8-bit surface take
// a shade of their ramp by g alone (ShadeIndex); on 16 and 32 bits they are lit by the colour
// model with diffuse = p . n for the direction p towards the light and the highlight
// w^kHighlightPower, w = q . r with r the light mirrored about the normal. Fixed colours are
// never shaded.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "runtime/display/colour_table.h"
#include "runtime/display/pixel_format.h"
#include "runtime/display/screen.h"
#include "runtime/display/system_palette.h"
#include "runtime/world/clipping.h"
#include "runtime/world/frame_list.h"
#include "runtime/world/geometry.h"
#include "runtime/world/vector_math.h"

namespace zelk {

// The colour model of lit polygons (16 and 32 bits), in luminance and chrominance. The base
// colour (R, G, B) has luminance L = Luminance(R, G, B) and chrominance Cr = ChromaRed(R, G, B),
// Cb = ChromaBlue(R, G, B). The light scales the luminance, Y = L * (ambient + (1 - ambient) *
// max(diffuse, 0)), the ambient share being its floor, and keeps the chrominance, so the hue
// stays. Each channel is Y plus its share of the chrominance (red kRedCr Cr, green kGreenCb Cb
// + kGreenCr Cr, blue kBlueCb Cb), rounded and made at least 0; the highlight adds white,
// RoundEven(highlight * kWhite * specular * kChannelMax), to each, and each is limited to
// kChannelMax. The coefficients are written here in the extended format, each its decimal value
// rounded once, and in InDouble as the nearest doubles of the same decimals, which are the
// extended ones rounded to double (tests/world checks that they are).
struct TColourModel {
  static constexpr Extended kLumR = 0.299_ext, kLumG = 0.587_ext, kLumB = 0.114_ext;
  static constexpr Extended kCrR = 0.5_ext, kCrG = -0.4187_ext, kCrB = -0.0813_ext;
  static constexpr Extended kCbR = -0.1687_ext, kCbG = -0.3313_ext, kCbB = 0.5_ext;
  static constexpr Extended kRedCr = 1.402_ext, kGreenCb = -0.3441_ext, kGreenCr = -0.7141_ext, kBlueCb = 1.772_ext;
  static constexpr Extended kWhite = 0.2_ext;  // share of the channel range a highlight of 1 adds
  static constexpr int32_t kChannelMax = 255;
  static constexpr int32_t kHighlightPower = 20;  // highlight = w^20

  struct InDouble {
    static constexpr double kLumR = 0.299, kLumG = 0.587, kLumB = 0.114;
    static constexpr double kCrR = 0.5, kCrG = -0.4187, kCrB = -0.0813;
    static constexpr double kCbR = -0.1687, kCbG = -0.3313, kCbB = 0.5;
    static constexpr double kRedCr = 1.402, kGreenCb = -0.3441, kGreenCr = -0.7141, kBlueCb = 1.772;
    static constexpr double kWhite = 0.2;
  };

  // In the extended format (T = Extended) or in double.
  template <typename T>
  static T Luminance(T r, T g, T b) {
    if constexpr (std::is_same_v<T, double>) return InDouble::kLumR * r + InDouble::kLumG * g + InDouble::kLumB * b;
    else return kLumR * r + kLumG * g + kLumB * b;
  }
  template <typename T>
  static T ChromaRed(T r, T g, T b) {
    if constexpr (std::is_same_v<T, double>) return InDouble::kCrR * r + InDouble::kCrG * g + InDouble::kCrB * b;
    else return kCrR * r + kCrG * g + kCrB * b;
  }
  template <typename T>
  static T ChromaBlue(T r, T g, T b) {
    if constexpr (std::is_same_v<T, double>) return InDouble::kCbR * r + InDouble::kCbG * g + InDouble::kCbB * b;
    else return kCbR * r + kCbG * g + kCbB * b;
  }
};

// Colour numbers of polygons: base colours 0 .. 15 (a ramp of kShades shades each in the
// colour table) and fixed colours 16 .. 42 (one table entry each); any other is not drawn.
inline constexpr int32_t kFirstFixedColour = 16;
inline constexpr int32_t kLastFixedColour =
    kFirstFixedColour + TColourTable::kBackground - TColourTable::kFirstFixed - 1;
inline bool IsBaseColour(int32_t c) { return c >= 0 && c < TColourTable::kBaseColours; }
inline bool IsFixedColour(int32_t c) { return c >= kFirstFixedColour && c <= kLastFixedColour; }
// The colour table entry of fixed colour c.
inline int32_t FixedColourEntry(int32_t c) { return c - kFirstFixedColour + TColourTable::kFirstFixed; }
// The colour table entry of base colour c's brightest shade, the one a lit polygon starts from.
inline int32_t BaseColourEntry(int32_t c) { return c * TColourTable::kShades; }
// The 8-bit shade of g: RoundEven((1 - g) * kShadeSteps), shade 0 facing the viewer squarely.
inline constexpr int32_t kShadeSteps = TColourTable::kShades - 1;
// The palette index of shade `shade` of base colour c, the shade limited to the ramp.
inline int32_t ShadeIndex(int32_t c, int32_t shade) {
  return std::clamp(shade, 0, TColourTable::kShades - 1) + c * TColourTable::kShades + kFirstTableIndex;
}

// The light of a frame as the shading of one polygon needs it.
struct TShadeLight {
  enum Kind { kParallel, kPoint, kEye } Source = kParallel;
  Vector_d Beam;        // kParallel: unit vector towards the light
  Vector_d EmitterPos;  // kPoint: the emitter's position in eye coordinates
  bool TrueColour = true;
  PixelFormat Format = PixelFormat::k888;
};

// The light of a frame seen from the eye: with parallel != 0 a beam along lightVector in the
// emitter's body axes (the eye's when there is no emitter); else a point light at the emitter;
// else a light at the eye. The pixel format and colour kind are the screen's.
TShadeLight FrameLight(const THObj3D& eye, const THObj3D* emitter, int32_t parallel, const TIntVec3& lightVector,
                       const cScreen& screen);

// The centroid shading works from: each corner's z scaled by height / width (rounded to
// nearest, ties to even, as TRatioRound rounds: the aspect factor undone), then the mean of
// each coordinate rounded likewise. Integer arithmetic throughout; shifts instead of divisions
// where a divisor is a power of two (screens at least as wide as high whose reduced ratio has
// such a width, as 4:3 and 16:10 have; quads).
class TCentroid {
 public:
  TCentroid(int32_t width, int32_t height);
  TIntVec3 operator()(const TIntVec3* corners, int32_t count) const {
    if (shift_ < 0 || count <= 0) return General(corners, count);
    if (count == 4) {  // quads, unrolled
      const TIntVec3 *a = corners, *b = corners + 1, *c = corners + 2, *d = corners + 3;
      const int64_t sx = int64_t{a->x} + b->x + c->x + d->x, sy = int64_t{a->y} + b->y + c->y + d->y;
      const int64_t sz = Unstretch(a->z) + Unstretch(b->z) + Unstretch(c->z) + Unstretch(d->z);
      return {Narrow(RoundShift(sx, 2, 1, 1)), Narrow(RoundShift(sy, 2, 1, 1)), Narrow(RoundShift(sz, 2, 1, 1))};
    }
    return MeanOf(corners, count, [this](int32_t z) { return Unstretch(z); });
  }

  // RoundEven(t / 2^shift) with one add and one shift: t + 2^(shift-1) - 1 carries into bit
  // `shift` exactly when the remainder is above the half, and adding bit `shift` of t (the
  // quotient's lowest bit) carries at the half itself only for an odd quotient. Arithmetic
  // shifts floor, so negative t round the same way. bias = 2^(shift-1) - 1 and odd = 1, or both
  // 0 for shift 0.
  static int64_t RoundShift(int64_t t, int shift, int64_t bias, int64_t odd) {
    return (t + bias + ((t >> shift) & odd)) >> shift;
  }

 private:
  int64_t Unstretch(int32_t z) const { return RoundShift(z * num_, shift_, bias_, odd_); }  // |z * num| < 2^62
  static int32_t Narrow(int64_t v) { return static_cast<int32_t>(v); }  // a mean of 32-bit values
  TIntVec3 General(const TIntVec3* corners, int32_t count) const;
  static TIntVec3 Mean(int64_t sx, int64_t sy, int64_t sz, int32_t count);
  // The rounded mean of the corners, z scaled by `unstretch` first (count > 0).
  template <typename Unstretch>
  static TIntVec3 MeanOf(const TIntVec3* corners, int32_t count, const Unstretch& unstretch) {
    int64_t sx = 0, sy = 0, sz = 0;
    for (int32_t c = 0; c < count; ++c) {
      sx += corners[c].x;
      sy += corners[c].y;
      sz += unstretch(corners[c].z);
    }
    return Mean(sx, sy, sz, count);
  }
  TRatioRound unstretch_;
  int64_t num_ = 1;
  int shift_ = -1;  // log2 of the ratio's reduced denominator when a power of two, else -1
  int64_t bias_ = 0, odd_ = 0;  // RoundShift's for shift_
};

// Colours the item from its base colour (Index, Green, Blue as red, green, blue) by the colour
// model, in the extended format.
void ShadeRGB(TRenderItem& item, double highlight, double diffuse, PixelFormat format);

// Shades a polygon from item.Centroid, Normal, Colour, Specular and Ambient; base is the base
// colour's shade 0. Sets Colour to -1 when the polygon faces away or its colour number has no
// table entry, else Index (and Green, Blue, Pixel for lit colours). The exact form: every
// decision as the extended computation makes it.
void ShadeSurfaceExtended(TRenderItem& item, const TShadeLight& light, const TRgb& base);

}  // namespace zelk

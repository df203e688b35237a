#include "runtime/world/shading_fast.h"

#include <algorithm>
#include <cmath>

#include "runtime/world/fast_rounding.h"
#include "runtime/world/x86_kernels.h"

namespace zelk {

namespace {

using M = TColourModel;

// The colour model's coefficients in double.
using D = M::InDouble;
constexpr double kCrR = D::kCrR, kCrG = D::kCrG, kCrB = D::kCrB;
constexpr double kCbR = D::kCbR, kCbG = D::kCbG, kCbB = D::kCbB;
constexpr double kRedCr = D::kRedCr, kGreenCb = D::kGreenCb, kGreenCr = D::kGreenCr, kBlueCb = D::kBlueCb;
// A highlight's white per unit of specular factor: the extended form's 0.2 * 255, which
// rounds to exactly 51 in double.
constexpr double kWhitePerSpecular = D::kWhite * M::kChannelMax;
static_assert(kWhitePerSpecular == 51);
// The highlight below is w^20 by squaring.
static_assert(M::kHighlightPower == 20, "the highlight's bound below is derived for w^20");

// The double form's error bounds, each a constant under two conditions checked per polygon:
// the normal's |n|1 <= kUnitSum, and the light direction p has |p_i| <= 1 + 2^-40 and
// |p|1 <= kUnitSum (a unit vector has |v|1 <= sqrt(3) = 1.7320...; the world's normals are
// unit vectors or zero, so any other polygon is simply shaded in the extended format). u = 2^-53 is one
// rounding relative to its result.
constexpr double kUnitSum = 1.75;
// q (towards the eye) and p (towards a point light) are within 8u per component of the long
// double form's: that form rounds the length once to double and divides, within 2u of the
// exact unit vector; here the sum of squares (3u), the square root (1.5u + u), the reciprocal
// (u) and the product (u) keep within 4.5u of it, 6.5u in all. A dot product with n then
// differs by 8u * |n|1 plus the two forms' own rounding (3u and u of |n|1): 16u * 1.75 = 28u.
constexpr double kErrG = 28 * kUnit;
// diffuse = p . n: 16u * |n|1 (p computed, as q) or 8u * |n|1 (the parallel beam, which both
// forms use as it is): at most 28u. |diffuse| <= (1 + 2^-40) * 1.75 * (1 + 3u) < 1.7501.
constexpr double kErrD = 28 * kUnit;
static_assert(1.01 * kErrD < 28.3 * kUnit);  // as taken in the channels' bound
// w = q . r with r = 2 * diffuse * n - p: |r|1 <= (2 * 1.7501 * 1.75 + 1.75)(1 + 2u) < 7.88;
// r is off by 2 * kErrD * |n_i| + |p's error| per component plus its rounding (2u), w by q's
// 8u on each |r_i|, by r's error and by its rounding:
// 2 * (16u * 7.88 + 2 * 1.75 * 28u + 3 * 8u + 4u * 1.75 * 1.7501) = 520.7u.
constexpr double kErrW = 530 * kUnit;
// The 8-bit shade (1 - g) * 12: 12 * kErrG from g, 48u * (1 + g) for its own rounding and the
// extended form's, g < 1.7501: 468u.
constexpr double kErrShade = 470 * kUnit;
static_assert(kShadeSteps == 12, "the 8-bit shade's bound is derived for 12 steps");
// A channel value's distance from the extended form's, over the colour's Lum * u (derived
// beside the channels in ShadeDouble): per unit |1 - a| and per unit |a|.
constexpr double kErrPerAmbientShare = 104, kErrPerAmbient = 26;
// Scaled luminance values below this keep every channel value (y plus a chrominance term of a
// few hundred) below 2^30, where RoundClear rounds and the channel sums fit 32 bits.
constexpr double kMaxLuminance = 0x1p29;

// The extended form's parallel beam passes the fast path's conditions on p.
bool BeamFits(const TShadeLight& light) {
  constexpr double kOne = 1 + 0x1p-40;
  const Vector_d& b = light.Beam;
  return std::fabs(b.X) <= kOne && std::fabs(b.Y) <= kOne && std::fabs(b.Z) <= kOne &&
         std::fabs(b.X) + std::fabs(b.Y) + std::fabs(b.Z) <= kUnitSum;
}

// ShadeSurface's work; beamFits is BeamFits(light), found once per frame by ShadeItems.
[[gnu::always_inline]] inline void ShadeDouble(TRenderItem& item, const TShadeLight& light, bool beamFits,
                                               const TShadeColour& colour) {
  constexpr double u = kUnit;
  const bool fixed = IsFixedColour(item.Colour);
  if (!fixed && !IsBaseColour(item.Colour)) {
    item.Colour = -1;
    return;
  }
  const double cx = item.Centroid.x, cy = item.Centroid.y, cz = item.Centroid.z;
  const double nx = item.Normal.X, ny = item.Normal.Y, nz = item.Normal.Z;
  const double squares = cx * cx + cy * cy + cz * cz;  // 0 or at least 1
  const double n1 = std::fabs(nx) + std::fabs(ny) + std::fabs(nz);
  if (!(squares > 0 && n1 <= kUnitSum)) return ShadeSurfaceExtended(item, light, colour.Base);
  const double toEye = -1 / std::sqrt(squares);
  const double qx = cx * toEye, qy = cy * toEye, qz = cz * toEye;
  const double g = qx * nx + qy * ny + qz * nz;
  if (!(std::fabs(g) > kErrG)) return ShadeSurfaceExtended(item, light, colour.Base);
  if (g < 0) {
    item.Colour = -1;
    return;
  }
  if (fixed) {
    item.Index = FixedColourEntry(item.Colour);
    return;
  }
  if (!light.TrueColour) {
    int32_t shade;
    if (!RoundClear((1 - g) * kShadeSteps, kErrShade, shade)) return ShadeSurfaceExtended(item, light, colour.Base);
    item.Index = ShadeIndex(item.Colour, shade);
    return;
  }

  double px, py, pz;
  if (light.Source == TShadeLight::kParallel) {
    if (!beamFits) return ShadeSurfaceExtended(item, light, colour.Base);
    px = light.Beam.X, py = light.Beam.Y, pz = light.Beam.Z;
  } else if (light.Source == TShadeLight::kPoint) {
    // The differences are the extended form's (both subtract in double).
    const double dx = light.EmitterPos.X - cx, dy = light.EmitterPos.Y - cy, dz = light.EmitterPos.Z - cz;
    const double d = dx * dx + dy * dy + dz * dz;
    if (!(d > 0)) return ShadeSurfaceExtended(item, light, colour.Base);
    const double toLight = 1 / std::sqrt(d);
    px = dx * toLight, py = dy * toLight, pz = dz * toLight;
  } else {
    px = qx, py = qy, pz = qz;
  }
  const double diffuse = px * nx + py * ny + pz * nz;
  const double twice = 2 * diffuse;
  const double rx = nx * twice - px, ry = ny * twice - py, rz = nz * twice - pz;  // p mirrored about n
  const double w = qx * rx + qy * ry + qz * rz;
  if (!(std::fabs(w) > kErrW)) return ShadeSurfaceExtended(item, light, colour.Base);

  // highlight = w^20 by squaring, as Power does: both forms within 19u of the power of their
  // own w, and w's relative error e = kErrW / w < 1e-3 becomes at most 20.6 * e in the power
  // (no division for w >= 1/2: e <= 2 kErrW). Times Specular * 51 (the extended form's
  // highlight * 0.2 * Specular * 255, its 0.2 rounded in the extended format): two roundings, 8u
  // taken. A white value below 1/4 is off by less than 3% and rounds to 0 in both forms.
  int32_t white = 0;
  if (w > 0) {
    if (!(w > 1000 * kErrW)) return ShadeSurfaceExtended(item, light, colour.Base);
    const double w2 = w * w, w4 = w2 * w2, w8 = w4 * w4, w16 = w8 * w8;
    const double whiteValue = w16 * w4 * (item.Specular * kWhitePerSpecular);
    if (!(std::fabs(whiteValue) < 0.25)) {
      const double rel = (w >= 0.5 ? 41.2 * kErrW : 20.6 * kErrW / w) + 56 * u;
      if (!RoundClear(whiteValue, std::fabs(whiteValue) * rel, white))
        return ShadeSurfaceExtended(item, light, colour.Base);
    }
  }

  // The channels: y + Off with y = Lum * factor, factor = a + (1 - a) * lit. lit is within
  // kErrD of the extended form's (max is 1-Lipschitz) and below 1.7501; 1 - a, the product
  // and the sum round within u each, so factor is within 1.01 |1 - a| kErrD + 8u s of it, where
  // s = |a| + |1 - a| (lit + 1) >= |factor|. y adds Lum * 8u |factor| (the luminance's error)
  // and its rounding, the channel's sum u |y| (TShadeColour): 18.01u Lum s in all, taken as
  // 26u. With lit + 1 < 2.7501 and 1.01 * 28u < 28.3u: Lum u (104 |1 - a| + 26 |a|) + ErrOff.
  const double a = item.Ambient, b = 1 - a;
  const double y = colour.Lum * (a + b * std::max(diffuse, 0.0));
  if (!(std::fabs(y) < kMaxLuminance)) return ShadeSurfaceExtended(item, light, colour.Base);
  const double errC =
      colour.LumU * (kErrPerAmbientShare * std::fabs(b) + kErrPerAmbient * std::fabs(a)) + colour.ErrOff;
  // Each channel rounded (clear of a tie by errC), made at least 0, white added, limited.
  int32_t cr, cg, cb;
#if defined(ZELK_X86_KERNELS)
  if (!ShadeChannels(y, &colour.OffR, colour.OffB, errC, white, cr, cg, cb))
    return ShadeSurfaceExtended(item, light, colour.Base);
#else
  const bool clear = RoundClear(y + colour.OffR, errC, cr) & RoundClear(y + colour.OffG, errC, cg) &
                     RoundClear(y + colour.OffB, errC, cb);
  if (!clear) return ShadeSurfaceExtended(item, light, colour.Base);
  // |channel|, |white| < 2^30: the sums fit.
  auto channel = [white](int32_t v) { return std::min(std::max(v, 0) + white, M::kChannelMax); };
  cr = channel(cr), cg = channel(cg), cb = channel(cb);
#endif
  item.Index = colour.Base.r;
  item.Green = colour.Base.g;
  item.Blue = colour.Base.b;
  item.Pixel = PackPixel(light.Format, static_cast<uint32_t>(cr), static_cast<uint32_t>(cg), static_cast<uint32_t>(cb));
}

// Base colours 0 .. 15 and fixed colours 16 .. 42: the shading terms of a base colour's shade 0
// and a fixed colour's pixel, each worked out at its first use in a run of ShadeItems (the
// colour table and the palette do not change during a frame).
struct TShadeCache {
  static constexpr int32_t kFixed = kLastFixedColour - kFirstFixedColour + 1;
  TShadeColour colours[TColourTable::kBaseColours];
  TShadeColour unlit;  // for the colours ShadeSurface does not light
  uint32_t fixedPixels[kFixed];
  uint32_t colourKnown = 0, fixedKnown = 0;  // bit k: entry k is worked out
  bool beamFits = false;
};

// The pixel value an item is drawn with: fixed colours through the surface's conversion of
// their table entry, 8-bit shades as palette indices, lit colours as shaded.
uint32_t PixelOf(const TRenderItem& item, const cScreen& screen, TShadeCache& cache) {
  if (item.Colour < 0) return 0;
  if (IsFixedColour(item.Colour)) {
    const int32_t k = item.Colour - kFirstFixedColour;
    if ((cache.fixedKnown >> k & 1) == 0) {
      cache.fixedPixels[k] = screen.PixelOfEntry(item.Index);
      cache.fixedKnown |= 1u << k;
    }
    return cache.fixedPixels[k];
  }
  return screen.TrueColour() == 0 ? static_cast<uint32_t>(item.Index) : item.Pixel;
}

template <ShadePath kPath>
void ShadeRun(TFrameList& list, int32_t begin, int32_t end, const TShadeFrame& frame) {
  const TShadeLight& light = frame.Light;
  const TCentroid centroid(frame.Screen.Width(), frame.Screen.Height());
  TShadeCache cache;
  cache.beamFits = BeamFits(light);
  for (int32_t i = begin; i < end; ++i) {
    TRenderItem& item = list.items[static_cast<size_t>(i)];
    // Centroid in unstretched eye coordinates (z'' = z * Height / Width undoes the aspect factor).
    item.Centroid = centroid(list.vertices.data() + item.First, item.Count);
    if (frame.Zoom) item.Centroid.x = WrapAdd(item.Centroid.x, item.Centroid.x);
    item.Key = WrapAdd(item.Key, item.Centroid.x);
    const TShadeColour* colour = &cache.unlit;
    if (IsBaseColour(item.Colour) && light.TrueColour) {
      const int32_t c = item.Colour;
      if ((cache.colourKnown >> c & 1) == 0) {
        cache.colours[c] = TShadeColour(frame.Colours->Entry(BaseColourEntry(c)));
        cache.colourKnown |= 1u << c;
      }
      colour = &cache.colours[c];
    }
    if constexpr (kPath == ShadePath::kFast) {
      ShadeDouble(item, light, cache.beamFits, *colour);
    } else {
      ShadeSurfaceExtended(item, light, colour->Base);
    }
    TDrawRecord& d = list.draws[static_cast<size_t>(i)];
    d.Pixel = PixelOf(item, frame.Screen, cache);
    d.First = list.pointBase + item.First;
    d.Count = item.Colour < 0 ? 0 : item.Count;
    list.order[static_cast<size_t>(i)] = {item.Key, i};
  }
}

}  // namespace

// cr and cb are within 8u (u = 2^-53, one rounding relative to its result) of the sum of their
// absolute terms of the extended form's values, the decimal constants' own rounding
// included, and the luminance within 8u of itself. The channel terms add their constants'
// rounding and the products' and sum's (3u of the absolute terms). A channel value y + Off adds
// its own rounding, u * (|y| + |Off|): the |Off| part is folded in here (8u where 4u would
// do), the |y| part is the caller's. ErrOff is the largest of the three channels'.
TShadeColour::TShadeColour(const TRgb& base) : Base(base) {
  constexpr double u = kUnit;
  const double r = base.r, g = base.g, b = base.b;
  const double cr = M::ChromaRed(r, g, b);
  const double cb = M::ChromaBlue(r, g, b);
  Lum = M::Luminance(r, g, b);
  LumU = Lum * u;
  OffR = kRedCr * cr;
  OffG = kGreenCb * cb + kGreenCr * cr;
  OffB = kBlueCb * cb;
  const double errCr = 8 * u * (std::fabs(kCrR) * r + std::fabs(kCrG) * g + std::fabs(kCrB) * b);
  const double errCb = 8 * u * (std::fabs(kCbR) * r + std::fabs(kCbG) * g + std::fabs(kCbB) * b);
  const double acr = std::fabs(cr), acb = std::fabs(cb);
  const double errR = std::fabs(kRedCr) * errCr + 8 * u * std::fabs(kRedCr) * acr;
  const double errG = std::fabs(kGreenCb) * errCb + std::fabs(kGreenCr) * errCr +
                      8 * u * (std::fabs(kGreenCb) * acb + std::fabs(kGreenCr) * acr);
  const double errB = std::fabs(kBlueCb) * errCb + 8 * u * std::fabs(kBlueCb) * acb;
  ErrOff = std::max({errR, errG, errB});
}

void ShadeSurface(TRenderItem& item, const TShadeLight& light, const TShadeColour& colour) {
  ShadeDouble(item, light, BeamFits(light), colour);
}

void ShadeItems(TFrameList& list, int32_t begin, int32_t end, const TShadeFrame& frame) {
  if (frame.Path == ShadePath::kFast) {
    ShadeRun<ShadePath::kFast>(list, begin, end, frame);
  } else {
    ShadeRun<ShadePath::kExact>(list, begin, end, frame);
  }
}

}  // namespace zelk

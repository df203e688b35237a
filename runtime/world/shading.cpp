#include "runtime/world/shading.h"

#include <bit>
#include <cmath>

namespace zelk {

namespace {

// RoundEven(s / n) for n > 0, exactly: |s / n| < 2^31, so the extended quotient is never
// nearer a half than its rounding error unless the exact quotient is that half.
int32_t RoundedMean(int64_t s, int64_t n) {
  int64_t q = s / n, r = s % n;
  if (r < 0) {
    r += n;
    --q;
  }
  if (2 * r > n || (2 * r == n && (q & 1) != 0)) ++q;
  return static_cast<int32_t>(q);
}

bool IsPowerOfTwo(int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

// Direction towards the parallel light in eye axes: the beam runs along lightVector in the
// emitter's body axes (in the eye's when there is no emitter).
Vector_d ParallelLight(const THObj3D& eye, const THObj3D* emitter, const TIntVec3& lightVector) {
  TIntVec3 l = lightVector;
  if (emitter != nullptr) l = MatTVec(eye.WorldMatrix, MatVec(emitter->WorldMatrix, l));
  Vector_d p;
  p.SetFromInt(l);
  p.Normalize();
  p.Negate();
  return p;
}

}  // namespace

TShadeLight FrameLight(const THObj3D& eye, const THObj3D* emitter, int32_t parallel, const TIntVec3& lightVector,
                       const cScreen& screen) {
  TShadeLight light;
  if (parallel != 0) {
    light.Source = TShadeLight::kParallel;
    light.Beam = ParallelLight(eye, emitter, lightVector);
  } else if (emitter != nullptr) {
    light.Source = TShadeLight::kPoint;
    light.EmitterPos.SetFromInt(MatTVec(eye.WorldMatrix, Sub(emitter->WorldPosition, eye.WorldPosition)));
  } else {
    light.Source = TShadeLight::kEye;
  }
  light.Format = screen.BitsPerPixel() == 16 ? PixelFormat::k555 : PixelFormat::k888;
  light.TrueColour = screen.TrueColour() != 0;
  return light;
}

TCentroid::TCentroid(int32_t width, int32_t height) : unstretch_(height, width) {
  num_ = unstretch_.Num();
  const int64_t den = unstretch_.Den();
  // With 0 <= num <= den the scaled z is no larger than z: TRatioRound's clamp never acts.
  shift_ = IsPowerOfTwo(den) && num_ >= 0 && num_ <= den ? std::countr_zero(static_cast<uint64_t>(den)) : -1;
  bias_ = shift_ > 0 ? (int64_t{1} << (shift_ - 1)) - 1 : 0;
  odd_ = shift_ > 0 ? 1 : 0;
}

TIntVec3 TCentroid::General(const TIntVec3* corners, int32_t count) const {
  if (count <= 0) return {};
  return MeanOf(corners, count, [this](int32_t z) { return int64_t{unstretch_(z)}; });
}

TIntVec3 TCentroid::Mean(int64_t sx, int64_t sy, int64_t sz, int32_t count) {
  if (IsPowerOfTwo(count)) {
    const int k = std::countr_zero(static_cast<uint32_t>(count));
    const int64_t bias = k > 0 ? (int64_t{1} << (k - 1)) - 1 : 0, odd = k > 0 ? 1 : 0;
    return {Narrow(RoundShift(sx, k, bias, odd)), Narrow(RoundShift(sy, k, bias, odd)),
            Narrow(RoundShift(sz, k, bias, odd))};
  }
  return {RoundedMean(sx, count), RoundedMean(sy, count), RoundedMean(sz, count)};
}

void ShadeRGB(TRenderItem& item, double highlight, double diffuse, PixelFormat format) {
  using M = TColourModel;
  const Extended r = item.Index, g = item.Green, b = item.Blue, a = item.Ambient;
  const int64_t white = RoundEven(Extended(highlight) * M::kWhite * item.Specular * M::kChannelMax);
  const Extended cr = M::ChromaRed(r, g, b);
  const Extended y = M::Luminance(r, g, b) * (a + (1 - a) * std::max(diffuse, 0.0));
  const Extended cb = M::ChromaBlue(r, g, b);
  auto channel = [white](Extended v) {
    int64_t c = std::max<int64_t>(RoundEven(v), 0) + white;  // the highlight adds white
    return static_cast<uint32_t>(std::min<int64_t>(c, M::kChannelMax));
  };
  const uint32_t rr = channel(y + M::kRedCr * cr);
  const uint32_t gg = channel(y + M::kGreenCb * cb + M::kGreenCr * cr);
  const uint32_t bb = channel(y + M::kBlueCb * cb);
  item.Pixel = PackPixel(format, rr, gg, bb);
}

void ShadeSurfaceExtended(TRenderItem& item, const TShadeLight& light, const TRgb& base) {
  Vector_d q;  // towards the eye
  q.SetFromInt(item.Centroid);
  q.Negate();
  q.Normalize();
  const double g = Vector_d::Dot(q, item.Normal);
  if (g < 0 || !(IsBaseColour(item.Colour) || IsFixedColour(item.Colour))) {
    item.Colour = -1;  // facing away, or a colour number without a table entry: not drawn
    return;
  }
  if (IsFixedColour(item.Colour)) {
    item.Index = FixedColourEntry(item.Colour);
    return;
  }
  if (!light.TrueColour) {
    item.Index = ShadeIndex(item.Colour, RoundEven((1 - Extended(g)) * kShadeSteps));
    return;
  }
  item.Index = base.r;
  item.Green = base.g;
  item.Blue = base.b;
  Vector_d p;
  if (light.Source == TShadeLight::kParallel) {
    p = light.Beam;
  } else if (light.Source == TShadeLight::kPoint) {
    Vector_d c;
    c.SetFromInt(item.Centroid);
    p = light.EmitterPos;
    p.Subtract(c);
    p.Normalize();
  } else {
    p = q;
  }
  const double diffuse = Vector_d::Dot(p, item.Normal);
  Vector_d r = item.Normal;  // p mirrored about the normal
  r.Scale(2 * diffuse);
  r.Subtract(p);
  const double w = Vector_d::Dot(q, r);
  const double highlight = w >= 0 ? Power(w, TColourModel::kHighlightPower) : 0;
  ShadeRGB(item, highlight, diffuse, light.Format);
}

}  // namespace zelk

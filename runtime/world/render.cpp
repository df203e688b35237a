#include "runtime/world/render.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <utility>

namespace zelk {

namespace {

using ld = long double;

// Vertex k of a polygon of object o: own vertex k for k >= 0, vertex -k of the parent for
// k < 0. Null when the number names no existing vertex (stale or parentless numbers).
const TVertexRecord* ResolveVertex(const THObj3D& o, int32_t k) {
  if (k >= 0) return o.Polygons.Vertices.Valid(k) ? &o.Polygons.Vertices[k] : nullptr;
  if (o.Parent == nullptr || k == INT32_MIN) return nullptr;
  const TVertex& parentVertices = o.Parent->Polygons.Vertices;
  return parentVertices.Valid(-k) ? &parentVertices[-k] : nullptr;
}

// Eye-space normal of a polygon without a stored one, from its first three stored corners;
// zero (so the polygon is not drawn) when fewer corners exist.
Vector_d DerivedNormal(const THObj3D& o, const TPolygon& poly, size_t cornersTaken) {
  if (cornersTaken <= 2 || poly.Indices.size() < 3) return Vector_d{};
  const TVertexRecord* v0 = ResolveVertex(o, poly.Indices[0]);
  const TVertexRecord* v1 = ResolveVertex(o, poly.Indices[1]);
  const TVertexRecord* v2 = ResolveVertex(o, poly.Indices[2]);
  if (v0 == nullptr || v1 == nullptr || v2 == nullptr) return Vector_d{};
  return NormalOf(v0->Eye, v1->Eye, v2->Eye);
}

TIntVec3 ScaledLocal(const THObj3D& o, const TIntVec3& local) {
  if (!o.Scaled) return local;
  return {RoundEven(local.x * static_cast<ld>(o.Scale.sx)), RoundEven(local.y * static_cast<ld>(o.Scale.sy)),
          RoundEven(local.z * static_cast<ld>(o.Scale.sz))};
}

bool IsBaseColour(int32_t c) { return c >= 0 && c <= 15; }
bool IsFixedColour(int32_t c) { return c >= 16 && c <= 42; }

}  // namespace

TIntVec3 Cut(const TIntVec3& p, const TIntVec3& q, const TClipPlane& plane) {
  const TIntVec3 d = Sub(q, p);
  const ld num = plane.Distance(p);
  const uint32_t along = static_cast<uint32_t>(plane.a) * static_cast<uint32_t>(d.x) +
                         static_cast<uint32_t>(plane.b) * static_cast<uint32_t>(d.y) +
                         static_cast<uint32_t>(plane.c) * static_cast<uint32_t>(d.z);
  const ld den = -static_cast<ld>(static_cast<int32_t>(along));
  return Add(p, {RoundEven(d.x * num / den), RoundEven(d.y * num / den), RoundEven(d.z * num / den)});
}

void ClipPolygon(const std::vector<TIntVec3>& in, std::vector<TIntVec3>& out, const TClipPlane& plane) {
  out.clear();
  const size_t n = in.size();
  if (n == 2) {
    const TIntVec3& p = in[0];
    const TIntVec3& q = in[1];
    if (plane.Inside(p)) {
      out.push_back(p);
      out.push_back(plane.Inside(q) ? q : Cut(p, q, plane));
    } else if (plane.Inside(q)) {
      out.push_back(Cut(p, q, plane));
      out.push_back(q);
    }
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const TIntVec3& p = in[i];
    const TIntVec3& q = in[i + 1 < n ? i + 1 : 0];
    const bool pIn = plane.Inside(p), qIn = plane.Inside(q);
    if (pIn) out.push_back(p);
    if (pIn != qIn) out.push_back(Cut(p, q, plane));
  }
}

TRatioRound::TRatioRound(int64_t num, int64_t den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  if (den == 0) den = 1;
  const int64_t g = std::gcd(num, den);
  num_ = num / g;
  den_ = den / g;
  shift_ = std::has_single_bit(static_cast<uint64_t>(den_)) ? std::countr_zero(static_cast<uint64_t>(den_)) : -1;
}

TPoint ProjectPoint(const TIntVec3& v, int32_t width, int32_t height) {
  // Clipped corners have x >= 50; only coordinates wrapped at the 32-bit limit can reach 0.
  const ld x = v.x != 0 ? v.x : 1;
  return {WrapAdd(RoundEven(static_cast<ld>(width - 2) * (v.y / x + 1) * 0.5L), 1),
          WrapAdd(RoundEven(static_cast<ld>(height - 2) * (v.z / x + 1) * 0.5L), 1)};
}

void ShadeRGB(TRenderItem& item, double highlight, double diffuse, PixelFormat format) {
  const ld r = item.Index, g = item.Green, b = item.Blue, a = item.Ambient;
  const int64_t white = RoundEven(highlight * 0.2L * item.Specular * 255);
  // Luminance Y scaled by the light; the chrominance Cr, Cb of the base colour is kept.
  const ld cr = 0.5L * r - 0.4187L * g - 0.0813L * b;
  const ld y = (0.299L * r + 0.587L * g + 0.114L * b) * (a + (1 - a) * std::max(diffuse, 0.0));
  const ld cb = -0.1687L * r - 0.3313L * g + 0.5L * b;
  auto channel = [white](ld v) {
    int64_t c = std::max<int64_t>(RoundEven(v), 0) + white;  // the highlight adds white
    return static_cast<uint32_t>(std::min<int64_t>(c, 255));
  };
  const uint32_t rr = channel(y + 1.402L * cr);
  const uint32_t gg = channel(y - 0.3441L * cb - 0.7141L * cr);
  const uint32_t bb = channel(y + 1.772L * cb);
  item.Pixel = format == PixelFormat::k555 ? (rr / 8) * 1024 + (gg / 8) * 32 + bb / 8 : rr * 65536 + gg * 256 + bb;
}

void CombSort(std::span<TSortEntry> entries) {
  const int64_t count = static_cast<int64_t>(entries.size());
  int64_t gap = count;
  bool swapped = true;
  while (gap != 1 || swapped) {
    gap = static_cast<int64_t>(static_cast<ld>(gap) / 1.3L);
    if (gap == 0) gap = 1;
    if (gap == 9 || gap == 10) gap = 11;
    swapped = false;
    for (int64_t i = 0; i + gap < count; ++i) {
      if (entries[static_cast<size_t>(i)].Key < entries[static_cast<size_t>(i + gap)].Key) {
        std::swap(entries[static_cast<size_t>(i)], entries[static_cast<size_t>(i + gap)]);
        swapped = true;
      }
    }
  }
}

TRenderer::TRenderer(int32_t far, int32_t near)
    : planes_{{-1, 0, 0, far}, {1, 0, 0, WrapSub(0, near)}, {1, 1, 0, 0}, {1, -1, 0, 0}, {1, 0, 1, 0}, {1, 0, -1, 0}},
      vertexBuffer_(kVertexCapacity),
      points_(kVertexCapacity),
      items_(kItemCapacity),
      order_(kItemCapacity),
      draws_(kItemCapacity) {
  clipA_.reserve(64);
  clipB_.reserve(64);
}

void TRenderer::Render(const TRenderScene& scene, cScreen& screen) {
  if (scene.Eye == nullptr) return;
  EyeTransform(scene);
  BuildList(scene, screen);
  Project(screen);
  Shade(scene, screen);
  if (itemCount_ > 0) Sort();
  Draw(screen);
}

// Q maps the object's body frame into the eye's: eye^T * object; the offset is the object's
// origin seen from the eye.
void TRenderer::EyeTransform(const TRenderScene& scene) {
  const THObj3D& eye = *scene.Eye;
  const TMatrix3 eyeInverse = Transpose(eye.WorldMatrix);
  for (const auto& slot : scene.Objects) {
    if (!slot) continue;
    THObj3D& o = *slot;
    const TMatrix3 q = MatMul(eyeInverse, o.WorldMatrix);
    const TIntVec3 offset = MatTVec(eye.WorldMatrix, Sub(o.WorldPosition, eye.WorldPosition));
    TVertex& vertices = o.Polygons.Vertices;
    for (int32_t i = 0; i < vertices.Count(); ++i)
      vertices[i].Eye = Add(MatVec(q, ScaledLocal(o, vertices[i].Local)), offset);
    for (int32_t i = 0; i < o.Polygons.Count(); ++i) {
      TPolygon& poly = o.Polygons[i];
      if (poly.HasNormal) MatVecD(q, poly.Normal, poly.EyeNormal);
    }
  }
}

void TRenderer::BuildList(const TRenderScene& scene, const cScreen& screen) {
  // The clipper sees z stretched by the aspect Width / Height.
  const TRatioRound stretch(screen.Width(), screen.Height());
  itemCount_ = 0;
  vertexTotal_ = 0;
  full_ = false;
  for (const auto& slot : scene.Objects) {
    if (!slot) continue;
    THObj3D& o = *slot;
    for (int32_t i = 0; i < o.Polygons.Count() && !full_; ++i) AddPolygon(o, o.Polygons[i], stretch, scene.Zoom);
    if (full_) return;
  }
}

// Dot(t, normal) > 0 with t the unit vector from the corner r to the eye. Normalising t does
// not change the sign, so when the unnormalised product is far from 0 its sign decides; only
// nearly edge-on polygons take the path with the unit vector.
bool FacesEye(const TIntVec3& r, const Vector_d& normal) {
  const ld dot = -(r.x * static_cast<ld>(normal.X) + r.y * static_cast<ld>(normal.Y) + r.z * static_cast<ld>(normal.Z));
  const ld size = (std::fabs(static_cast<ld>(r.x)) + std::fabs(static_cast<ld>(r.y)) + std::fabs(static_cast<ld>(r.z))) *
                  (std::fabs(normal.X) + std::fabs(normal.Y) + std::fabs(normal.Z));
  if (std::fabs(dot) > size * 1e-12L) return dot > 0;
  Vector_d toEye;
  toEye.SetFromInt(r);
  toEye.Normalize();
  toEye.Negate();
  return Vector_d::Dot(toEye, normal) > 0;
}

void TRenderer::AddPolygon(const THObj3D& o, TPolygon& poly, const TRatioRound& stretch, bool zoom) {
  if (poly.Indices.empty()) return;
  const TVertexRecord* reference = ResolveVertex(o, poly.Indices[0]);
  if (reference == nullptr) return;
  clipA_.clear();
  for (int32_t k : poly.Indices) {
    const TVertexRecord* v = ResolveVertex(o, k);
    if (v == nullptr) continue;
    TIntVec3 corner{v->Eye.x, v->Eye.y, stretch(v->Eye.z)};
    if (zoom) corner.x /= 2;
    clipA_.push_back(corner);
  }
  if (!poly.HasNormal) poly.EyeNormal = DerivedNormal(o, poly, clipA_.size());

  if (!FacesEye(reference->Eye, poly.EyeNormal)) return;

  if (!AllInside(clipA_)) {
    for (const TClipPlane& plane : planes_) {
      ClipPolygon(clipA_, clipB_, plane);
      std::swap(clipA_, clipB_);
      if (clipA_.empty()) return;
    }
  }
  StoreItem(poly);
}

// A polygon with every corner inside every plane passes the clipper unchanged.
bool TRenderer::AllInside(const std::vector<TIntVec3>& corners) const {
  for (const TIntVec3& c : corners)
    for (const TClipPlane& plane : planes_)
      if (!plane.Inside(c)) return false;
  return true;
}

// While the list is at its limit, further polygons overwrite the last record, which is never
// drawn; a frame whose corners would overflow the corner buffer ends its list there.
void TRenderer::StoreItem(const TPolygon& poly) {
  const int32_t count = static_cast<int32_t>(clipA_.size());
  if (static_cast<int64_t>(vertexTotal_) + count > kVertexCapacity) {
    full_ = true;
    return;
  }
  TRenderItem& item = items_[static_cast<size_t>(itemCount_)];
  item.First = vertexTotal_;
  item.Count = count;
  item.Colour = poly.Colour;
  item.Specular = poly.Specular;
  item.Ambient = poly.Ambient;
  item.Normal = poly.EyeNormal;
  item.Key = poly.Priority;
  std::copy(clipA_.begin(), clipA_.end(), vertexBuffer_.begin() + vertexTotal_);
  vertexTotal_ += count;
  if (itemCount_ < kMaxItems) ++itemCount_;
}

void TRenderer::Project(const cScreen& screen) {
  drawCount_ = itemCount_;
  const int32_t width = screen.Width(), height = screen.Height();
  for (int32_t i = 0; i < itemCount_; ++i) {
    const TRenderItem& item = items_[static_cast<size_t>(i)];
    for (int32_t c = item.First; c < item.First + item.Count; ++c)
      points_[static_cast<size_t>(c)] = ProjectPoint(vertexBuffer_[static_cast<size_t>(c)], width, height);
  }
}

// Direction towards the parallel light in eye axes: the beam runs along LightVector in the
// emitter's body axes (in the eye's when there is no emitter).
Vector_d TRenderer::ParallelLight(const TRenderScene& scene) const {
  TIntVec3 l = scene.LightVector;
  if (scene.Emitter != nullptr) l = MatTVec(scene.Eye->WorldMatrix, MatVec(scene.Emitter->WorldMatrix, l));
  Vector_d p;
  p.SetFromInt(l);
  p.Normalize();
  p.Negate();
  return p;
}

void TRenderer::Shade(const TRenderScene& scene, const cScreen& screen) {
  Vector_d beam, emitterPos;
  if (scene.Parallel != 0) {
    beam = ParallelLight(scene);
  } else if (scene.Emitter != nullptr) {
    emitterPos.SetFromInt(
        MatTVec(scene.Eye->WorldMatrix, Sub(scene.Emitter->WorldPosition, scene.Eye->WorldPosition)));
  }
  format_ = screen.BitsPerPixel() == 16 ? PixelFormat::k555 : PixelFormat::k888;
  const TRatioRound unstretch(screen.Height(), screen.Width());
  for (int32_t i = 0; i < itemCount_; ++i) {
    TRenderItem& item = items_[static_cast<size_t>(i)];
    ShadeItem(item, scene, screen, unstretch, beam, emitterPos);
    draws_[static_cast<size_t>(i)] = {PixelOf(item, screen), item.First, item.Colour < 0 ? 0 : item.Count};
  }
}

// The pixel value an item is drawn with: fixed colours through the surface's conversion of
// their table entry, 8-bit shades as palette indices, lit colours as shaded.
uint32_t TRenderer::PixelOf(const TRenderItem& item, const cScreen& screen) {
  if (item.Colour < 0) return 0;
  if (IsFixedColour(item.Colour)) return screen.PixelOfEntry(item.Index);
  return screen.TrueColour() == 0 ? static_cast<uint32_t>(item.Index) : item.Pixel;
}

void TRenderer::ShadeItem(TRenderItem& item, const TRenderScene& scene, const cScreen& screen,
                          const TRatioRound& unstretch, const Vector_d& beam, const Vector_d& emitterPos) {
  // Centroid in unstretched eye coordinates (z'' = z * Height / Width undoes the aspect factor).
  int64_t sx = 0, sy = 0, sz = 0;
  for (int32_t c = item.First; c < item.First + item.Count; ++c) {
    const TIntVec3& v = vertexBuffer_[static_cast<size_t>(c)];
    sx += v.x;
    sy += v.y;
    sz += unstretch(v.z);
  }
  const ld n = item.Count;
  item.Centroid = {RoundEven(sx / n), RoundEven(sy / n), RoundEven(sz / n)};
  if (scene.Zoom) item.Centroid.x = WrapAdd(item.Centroid.x, item.Centroid.x);
  item.Key = WrapAdd(item.Key, item.Centroid.x);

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
    item.Index = item.Colour + 192;
    return;
  }
  if (screen.TrueColour() == 0) {
    const int32_t shade = std::clamp(RoundEven((1 - static_cast<ld>(g)) * 12), 0, TColourTable::kShades - 1);
    item.Index = shade + item.Colour * TColourTable::kShades + 10;
    return;
  }
  ShadeLit(item, scene, beam, emitterPos, q);
}

void TRenderer::ShadeLit(TRenderItem& item, const TRenderScene& scene, const Vector_d& beam,
                         const Vector_d& emitterPos, const Vector_d& q) {
  const TRgb base = scene.Colours->Entry(item.Colour * TColourTable::kShades);
  item.Index = base.r;
  item.Green = base.g;
  item.Blue = base.b;
  Vector_d p;
  if (scene.Parallel != 0) {
    p = beam;
  } else if (scene.Emitter != nullptr) {
    Vector_d c;
    c.SetFromInt(item.Centroid);
    p = emitterPos;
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
  const double highlight = w >= 0 ? Power(w, 20) : 0;
  ShadeRGB(item, highlight, diffuse, format_);
}

void TRenderer::Sort() {
  for (int32_t i = 0; i < itemCount_; ++i) order_[static_cast<size_t>(i)] = {items_[static_cast<size_t>(i)].Key, i};
  CombSort(std::span<TSortEntry>(order_.data(), static_cast<size_t>(itemCount_)));
}

// Items in sorted order; hidden ones (count 0) are skipped.
void TRenderer::Draw(cScreen& screen) {
  for (int32_t i = 0; i < drawCount_; ++i) {
    const TDrawRecord& d = draws_[static_cast<size_t>(order_[static_cast<size_t>(i)].Item)];
    if (d.Count > 0) screen.DrawPolygon(&points_[static_cast<size_t>(d.First)], d.Count, d.Pixel);
  }
}

}  // namespace zelk

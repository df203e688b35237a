#include "runtime/world/clipping.h"

#include <bit>
#include <cmath>
#include <numeric>

namespace zelk {

namespace {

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

// Room for one more item and for `vertices` corners: the buffers at least double, up to their
// capacities, so a frame grows them a few times at most and later frames not at all.
[[gnu::noinline]] void Grow(TFrameList& list, int32_t vertices) {
  if (list.itemCount >= list.itemRoom) {
    list.itemRoom = std::clamp(2 * list.itemRoom, list.itemCount + 1, TFrameList::kItemCapacity);
    list.items.resize(static_cast<size_t>(list.itemRoom));
  }
  if (vertices > list.vertexRoom) {
    list.vertexRoom = std::clamp(2 * list.vertexRoom, vertices, TFrameList::kVertexCapacity);
    list.vertices.resize(static_cast<size_t>(list.vertexRoom));
  }
}

// The polygon with the corners in clipA as the next item. While the list is at its limit,
// further polygons overwrite the last record, which is never drawn; a frame whose corners
// would overflow the corner buffer ends its list there. The buffers grow to what a frame
// needs and keep their size for the next frames.
void StoreItem(TFrameList& list, const TPolygon& poly) {
  const int32_t count = static_cast<int32_t>(list.clipA.size());
  const int32_t total = list.vertexTotal + count;  // clipA is small: no overflow
  if (total > TFrameList::kVertexCapacity) {
    list.full = true;
    return;
  }
  if (list.itemCount >= list.itemRoom || total > list.vertexRoom) Grow(list, total);
  TRenderItem& item = list.items[static_cast<size_t>(list.itemCount)];
  item.First = list.vertexTotal;
  item.Count = count;
  item.Colour = poly.Colour;
  item.Specular = poly.Specular;
  item.Ambient = poly.Ambient;
  item.Normal = poly.EyeNormal;
  item.Key = poly.Priority;
  std::copy(list.clipA.begin(), list.clipA.end(), list.vertices.begin() + list.vertexTotal);
  list.vertexTotal = total;
  if (list.itemCount < TFrameList::kMaxItems) {
    ++list.itemCount;
  } else {
    list.limited = true;
  }
}

void ListPolygon(TFrameList& list, const THObj3D& o, TPolygon& poly, const TListView& view, bool objectInside) {
  if (poly.Indices.empty()) return;
  const TVertexRecord* reference = ResolveVertex(o, poly.Indices[0]);
  if (reference == nullptr) return;
  // A stored normal decides the facing test before any corner is gathered, so a polygon that
  // faces away costs that test alone.
  if (poly.HasNormal && !FacesEye(reference->Eye, poly.EyeNormal)) return;
  std::vector<TIntVec3>& clipA = list.clipA;
  std::vector<TIntVec3>& clipB = list.clipB;
  const TRatioRound& stretch = view.Stretch;
  const bool zoom = view.Zoom;
  // The usual case: the facing test done, the object wholly inside the view and every corner
  // one of its own vertices, so the corners go to the list unclipped.
  if (poly.HasNormal && objectInside) {
    const TVertex& vertices = o.Polygons.Vertices;
    const uint32_t count = static_cast<uint32_t>(vertices.Count());
    const size_t n = poly.Indices.size();
    clipA.resize(n);
    TIntVec3* corner = clipA.data();
    size_t c = 0;
    for (; c < n; ++c) {
      const uint32_t k = static_cast<uint32_t>(poly.Indices[c]);  // parent vertices wrap above count
      if (k >= count) break;
      const TIntVec3& e = vertices[static_cast<int32_t>(k)].Eye;
      corner[c] = {zoom ? e.x / 2 : e.x, e.y, stretch(e.z)};
    }
    if (c == n) {
      StoreItem(list, poly);
      return;
    }
  }
  clipA.clear();
  bool own = true;  // every corner is one of the object's own vertices
  for (int32_t k : poly.Indices) {
    const TVertexRecord* v = ResolveVertex(o, k);
    if (v == nullptr) continue;
    own = own && k >= 0;
    TIntVec3 corner{v->Eye.x, v->Eye.y, stretch(v->Eye.z)};
    if (zoom) corner.x /= 2;
    clipA.push_back(corner);
  }
  if (!poly.HasNormal) {
    poly.EyeNormal = DerivedNormal(o, poly, clipA.size());
    if (!FacesEye(reference->Eye, poly.EyeNormal)) return;
  }

  if (!(objectInside && own) && !AllInside(view.Planes, clipA)) {
    for (const TClipPlane& plane : view.Planes) {
      ClipPolygon(clipA, clipB, plane);
      std::swap(clipA, clipB);
      if (clipA.empty()) return;
    }
  }
  StoreItem(list, poly);
}

}  // namespace

TIntVec3 Cut(const TIntVec3& p, const TIntVec3& q, const TClipPlane& plane) {
  const TIntVec3 d = Sub(q, p);
  const Extended num = plane.Distance(p);
  const uint32_t along = static_cast<uint32_t>(plane.a) * static_cast<uint32_t>(d.x) +
                         static_cast<uint32_t>(plane.b) * static_cast<uint32_t>(d.y) +
                         static_cast<uint32_t>(plane.c) * static_cast<uint32_t>(d.z);
  const Extended den = -Extended(static_cast<int32_t>(along));
  return Add(p, {RoundEven(Extended(d.x) * num / den), RoundEven(Extended(d.y) * num / den),
                 RoundEven(Extended(d.z) * num / den)});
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
  third_ = den_ == 3 && num_ >= -(int64_t{1} << 20) && num_ <= (int64_t{1} << 20);
}

// Dot(t, normal) > 0 with t the unit vector from the corner r to the eye. Normalising t does
// not change the sign, so when the unnormalised product is far from 0 its sign decides; only
// nearly edge-on polygons take the path with the unit vector.
bool FacesEyeExtended(const TIntVec3& r, const Vector_d& normal) {
  const Extended dot = -(Extended(r.x) * normal.X + Extended(r.y) * normal.Y + Extended(r.z) * normal.Z);
  // The normal's sum of magnitudes is formed in double.
  const Extended size = (Abs(Extended(r.x)) + Abs(Extended(r.y)) + Abs(Extended(r.z))) *
                        (std::fabs(normal.X) + std::fabs(normal.Y) + std::fabs(normal.Z));
  if (Abs(dot) > size * 1e-12_ext) return dot > 0;
  Vector_d toEye;
  toEye.SetFromInt(r);
  toEye.Normalize();
  toEye.Negate();
  return Vector_d::Dot(toEye, normal) > 0;
}

// In double the product and the size are within 4 units in the last place (of size) of their
// extended values, so a product clear of the threshold by 0.1% decides the same way.
bool FacesEye(const TIntVec3& r, const Vector_d& normal) {
  const double x = r.x, y = r.y, z = r.z;
  const double dot = -(x * normal.X + y * normal.Y + z * normal.Z);
  const double size = (std::fabs(x) + std::fabs(y) + std::fabs(z)) *
                      (std::fabs(normal.X) + std::fabs(normal.Y) + std::fabs(normal.Z));
  if (std::fabs(dot) > size * 1.001e-12) return dot > 0;
  return FacesEyeExtended(r, normal);
}

// Each plane's 64-bit value over the box (linear, so extreme at its corners) is positive and
// below 2^31, where the 32-bit wrapping sum of Distance equals it. The stretch and the halving
// for zoom are monotone, so the box's image bounds every clipper corner made from the object's
// own vertices.
bool BoxInside(const TListView& view, const TEyeBox& box) {
  if (box.empty) return false;
  int64_t x0 = box.min.x, x1 = box.max.x;
  if (view.Zoom) {
    x0 /= 2;
    x1 /= 2;
  }
  const int64_t za = view.Stretch(box.min.z), zb = view.Stretch(box.max.z);
  const int64_t lo[3] = {x0, box.min.y, std::min(za, zb)}, hi[3] = {x1, box.max.y, std::max(za, zb)};
  for (const TClipPlane& plane : view.Planes) {
    const int64_t k[3] = {plane.a, plane.b, plane.c};
    int64_t least = plane.d, most = plane.d;
    for (int i = 0; i < 3; ++i) {
      least += k[i] * (k[i] >= 0 ? lo[i] : hi[i]);
      most += k[i] * (k[i] >= 0 ? hi[i] : lo[i]);
    }
    if (least <= 0 || most >= (int64_t{1} << 31)) return false;
  }
  return true;
}

bool AllInside(std::span<const TClipPlane> planes, const std::vector<TIntVec3>& corners) {
  for (const TIntVec3& c : corners)
    for (const TClipPlane& plane : planes)
      if (!plane.Inside(c)) return false;
  return true;
}

void ListObject(TFrameList& list, THObj3D& o, const TListView& view, bool inside, bool stopAtLimit) {
  for (int32_t i = 0; i < o.Polygons.Count() && !list.full && !(stopAtLimit && list.limited); ++i)
    ListPolygon(list, o, o.Polygons[i], view, inside);
}

}  // namespace zelk

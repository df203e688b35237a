/*
 * Holds object geometry. Vertices are stored with the list's current offset added. Polygons name
 * vertices relative to the list's mark, and a negative result names a vertex of the parent.
 * Hierarchical objects keep an intrusive singly linked child list, which destruction unlinks from
 * both sides.
 */
#include "runtime/world/geometry.h"

#include <algorithm>

namespace zelk {

void TVertex::AddVertex(const TIntVec3& p) {
  if (Count() >= capacity_) return;
  // The Eye coordinates start at zero. A full list drops the vertex without any signal.
  items_.push_back(TVertexRecord{Add(p, offset_), TIntVec3{}});
}

void TVertex::SetVertex(int32_t i, const TIntVec3& p) {
  if (Valid(i)) items_[static_cast<size_t>(i)].Local = p;
}

void TVertex::MoveVertex(int32_t i, const TIntVec3& d) {
  if (Valid(i)) items_[static_cast<size_t>(i)].Local = Add(items_[static_cast<size_t>(i)].Local, d);
}

void TPolygons::AddPolygon(int32_t n, int32_t colour, const int32_t* given) {
  if (Count() >= capacity_ || n < 0) return;
  const int32_t mark = Vertices.Mark();
  const int32_t vertexCount = Vertices.Count();
  // The sum is widened to 64 bits so it cannot overflow. For example, with mark 10 and 12
  // vertices, given 1 gives 11 and is accepted, given 2 gives 12 and rejects the polygon, and
  // given -12 gives -2, which names parent vertex 2.
  for (int32_t k = 0; k < n; ++k)
    if (static_cast<int64_t>(mark) + given[k] >= vertexCount) return;

  TPolygon poly;
  poly.Colour = colour;
  poly.VertexCount = n;
  poly.Specular = specular_;
  poly.Ambient = ambient_;
  poly.Priority = priority_;
  poly.Indices.resize(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) poly.Indices[static_cast<size_t>(k)] = WrapAdd(mark, given[k]);
  // A normal is computed only when the first three corners are the object's own vertices.
  // Otherwise HasNormal stays false.
  if (n > 2 && poly.Indices[0] >= 0 && poly.Indices[1] >= 0 && poly.Indices[2] >= 0) {
    poly.Normal = NormalOf(Vertices[poly.Indices[0]].Local, Vertices[poly.Indices[1]].Local,
                           Vertices[poly.Indices[2]].Local);
    poly.HasNormal = true;
  }
  items_.push_back(std::move(poly));
}

void TPolygons::SetPolygon(int32_t i, int32_t colour, const int32_t* indices, int32_t count) {
  if (!Valid(i)) return;
  TPolygon& poly = items_[static_cast<size_t>(i)];
  poly.Colour = colour;
  // Values beyond VertexCount are ignored, and a negative count copies nothing.
  const int32_t replaced = std::clamp(count, 0, poly.VertexCount);
  std::copy(indices, indices + replaced, poly.Indices.begin());
}

THObj3D::~THObj3D() {
  THObj3D* child = FirstChild;
  while (child != nullptr) {
    // The next sibling is read first because ReleaseChild clears NextSibling.
    THObj3D* next = child->NextSibling;
    ReleaseChild(*child);
    child = next;
  }
  FirstChild = nullptr;
  if (Parent != nullptr) {
    // This walks the links by address so that a first child and a later sibling are unlinked the
    // same way.
    THObj3D** link = &Parent->FirstChild;
    while (*link != nullptr && *link != this) link = &(*link)->NextSibling;
    if (*link == this) *link = NextSibling;
  }
}

// The child becomes a root where it was last drawn. Its orientation quaternion is re-derived
// from the world matrix so that later turns continue from the attitude it shows; a child that
// was never placed by a frame keeps its own frame.
void THObj3D::ReleaseChild(THObj3D& child) {
  child.Parent = nullptr;
  child.NextSibling = nullptr;
  // A child that was never placed keeps its own Axis.
  if (!child.WorldPlaced) return;
  child.Axis.Orientation = MatrixToQuaternion(child.WorldMatrix);
  child.Axis.Matrix = child.WorldMatrix;
  child.Axis.Position = child.WorldPosition;
}

void THObj3D::AppendChild(THObj3D* child) {
  THObj3D** link = &FirstChild;
  while (*link != nullptr) link = &(*link)->NextSibling;
  *link = child;
  child->Parent = this;
  child->NextSibling = nullptr;
}

}  // namespace zelk

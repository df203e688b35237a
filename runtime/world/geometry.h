// Object geometry: the vertex list (TVertex), the polygon list (TPolygons), an object with its
// frame (TObject3D) and the hierarchical object the world holds (THObj3D: world placement,
// motion state, scale, parent and child links).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/world/vector_math.h"

namespace zelk {

// Largest capacities an object may ask for; the renderer's buffers hold 80,000 corners and
// 20,000 polygons per frame, so no single object can usefully be larger.
inline constexpr int32_t kMaxObjectVertices = 80000;
inline constexpr int32_t kMaxObjectPolygons = 20000;

struct TVertexRecord {
  TIntVec3 Local;  // body coordinates as defined by the program
  TIntVec3 Eye;    // eye coordinates of the current frame
};

class TVertex {
 public:
  explicit TVertex(int32_t capacity) : capacity_(capacity) {}

  int32_t Capacity() const { return capacity_; }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  int32_t Mark() const { return mark_; }
  TIntVec3 Offset() const { return offset_; }

  // Stores p + Offset as the next vertex; nothing happens when the list is full.
  void AddVertex(const TIntVec3& p);
  void SetVertex(int32_t i, const TIntVec3& p);
  void MoveVertex(int32_t i, const TIntVec3& d);
  bool Valid(int32_t i) const { return i >= 0 && i < Count(); }
  // Local of vertex i; (0, 0, 0) outside 0 .. Count-1.
  TIntVec3 GetVertex(int32_t i) const { return Valid(i) ? items_[static_cast<size_t>(i)].Local : TIntVec3{}; }
  void SetMark() { mark_ = Count(); }
  void ClearMark() { mark_ = 0; }
  void SetOffset(const TIntVec3& v) { offset_ = v; }

  // Direct access for the renderer (indices checked by the caller with Valid).
  TVertexRecord& operator[](int32_t i) { return items_[static_cast<size_t>(i)]; }
  const TVertexRecord& operator[](int32_t i) const { return items_[static_cast<size_t>(i)]; }

 private:
  int32_t capacity_;
  int32_t mark_ = 0;
  TIntVec3 offset_;
  std::vector<TVertexRecord> items_;  // grows up to capacity_
};

struct TPolygon {
  int32_t Colour = 0;
  int32_t VertexCount = 0;
  double Specular = 1.0;
  double Ambient = 0.1;
  bool HasNormal = false;
  Vector_d Normal;     // unit normal in body coordinates when HasNormal
  Vector_d EyeNormal;  // the normal in eye coordinates of the current frame
  int32_t Priority = 0;
  std::vector<int32_t> Indices;  // k >= 0: own vertex k; k < 0: vertex -k of the parent
};

class TPolygons {
 public:
  TPolygons(int32_t vertexCapacity, int32_t polygonCapacity)
      : Vertices(vertexCapacity), capacity_(polygonCapacity) {}

  int32_t Capacity() const { return capacity_; }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }

  // Defines a polygon over vertices Mark + given[k]; rejected silently when the list is full
  // or a sum is not below the vertex count (negative sums pass: they name parent vertices).
  void AddPolygon(int32_t n, int32_t colour, const int32_t* given);
  // Replaces colour and the VertexCount stored indices of polygon i with the first values of
  // indices (count of them given); missing values keep their old indices. Not validated.
  void SetPolygon(int32_t i, int32_t colour, const int32_t* indices, int32_t count);
  bool Valid(int32_t i) const { return i >= 0 && i < Count(); }
  const TPolygon& GetPolygon(int32_t i) const { return items_[static_cast<size_t>(i)]; }
  TPolygon& operator[](int32_t i) { return items_[static_cast<size_t>(i)]; }
  // VertexCount of polygon i, -1 outside 0 .. Count-1.
  int32_t PolygonSize(int32_t i) const { return Valid(i) ? items_[static_cast<size_t>(i)].VertexCount : -1; }

  void SetSpecular(double s) { specular_ = s; }
  void SetAmbient(double a) { ambient_ = a; }
  void SetPriority(int32_t p) { priority_ = p; }
  double Specular() const { return specular_; }
  double Ambient() const { return ambient_; }
  int32_t Priority() const { return priority_; }

  TVertex Vertices;  // the object's vertex list

 private:
  int32_t capacity_;
  double specular_ = 1.0;
  double ambient_ = 0.1;
  int32_t priority_ = 0;
  std::vector<TPolygon> items_;
};

class TObject3D {
 public:
  TObject3D(int32_t vertexCapacity, int32_t polygonCapacity) : Polygons(vertexCapacity, polygonCapacity) {}
  virtual ~TObject3D() = default;
  TObject3D(const TObject3D&) = delete;
  TObject3D& operator=(const TObject3D&) = delete;

  TPolygons Polygons;
  TAxis Axis;  // relative to the parent, or to the world for a root
};

struct TScale3 {
  double sx = 1.0, sy = 1.0, sz = 1.0;
};

class THObj3D : public TObject3D {
 public:
  THObj3D(int32_t vertexCapacity, THObj3D* parent, int32_t polygonCapacity)
      : TObject3D(vertexCapacity, polygonCapacity), Parent(parent) {}
  // Releases the children (they become roots where they were last placed) and leaves the
  // parent's child list.
  ~THObj3D() override;

  // Appends child at the end of this object's child list.
  void AppendChild(THObj3D* child);

  TMatrix3 WorldMatrix;  // all zeros until the first frame
  TIntVec3 WorldPosition;
  bool WorldPlaced = false;  // WorldMatrix/WorldPosition computed by a frame
  TIntVec3 Velocity;         // body axes, thousandths of a unit per second
  TIntVec3 WorldVelocity;
  TIntVec3 AngularVelocity;  // head, pitch, bank per second
  TIntVec3 Acceleration;     // body axes, thousandths per second squared
  int32_t Gravity = 0;       // along world +z (down)
  TScale3 Scale;
  bool Scaled = false;
  THObj3D* Parent = nullptr;
  THObj3D* NextSibling = nullptr;
  THObj3D* FirstChild = nullptr;

 private:
  void ReleaseChild(THObj3D& child);
};

}  // namespace zelk

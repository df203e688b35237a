// The rendering half of a frame: vertices into eye coordinates, front-facing polygons clipped
// against the viewing pyramid and projected (90-degree horizontal field of view), flat-shaded
// once per polygon, sorted back to front by depth plus priority (painter's algorithm) and
// handed to the screen's DrawPolygon.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "runtime/display/screen.h"
#include "runtime/world/colour_table.h"
#include "runtime/world/geometry.h"
#include "runtime/world/vector_math.h"

namespace zelk {

// One drawable polygon of the current frame.
struct TRenderItem {
  int32_t Count = 0;   // corners after clipping
  int32_t Colour = 0;  // colour number; -1 when hidden
  uint32_t Pixel = 0;  // shaded pixel value (16 and 32 bits)
  int32_t Index = 0;   // 8-bit shade's palette index, fixed colour's table entry, or red
  int32_t Green = 0, Blue = 0;
  double Specular = 1.0, Ambient = 0.1;
  Vector_d Normal;  // eye-space normal
  int32_t Key = 0;  // priority plus centroid depth; larger keys are drawn first
  int32_t First = 0;
  TIntVec3 Centroid;
};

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
// Sutherland-Hodgman against one plane; a two-corner input is clipped as a segment.
void ClipPolygon(const std::vector<TIntVec3>& in, std::vector<TIntVec3>& out, const TClipPlane& plane);
// Screen position of an eye-space corner with x > 0: the forward axis is the screen centre.
TPoint ProjectPoint(const TIntVec3& v, int32_t width, int32_t height);

enum class PixelFormat { k555, k888 };
// Colours the item from its base colour (Index, Green, Blue as red, green, blue): the light
// scales the luminance (ambient share as its floor), the hue is kept, the highlight adds white.
void ShadeRGB(TRenderItem& item, double highlight, double diffuse, PixelFormat format);

// RoundEven(v * num / den) for an integer v, computed exactly with integers. Equal to
// RoundEven(v * (num / den as a double)) for every 32-bit v when den is small (a screen
// dimension): v * num / den is then never within the double's error of a half.
class TRatioRound {
 public:
  TRatioRound(int64_t num, int64_t den);
  int32_t operator()(int32_t v) const {
    const int64_t t = static_cast<int64_t>(v) * num_;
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
  int64_t num_ = 1, den_ = 1;
  int shift_ = 0;  // log2(den) when den is a power of two, else -1
};

// Comb sort, largest key first; gap shrinks by 1.3, 0 becomes 1, 9 and 10 become 11.
struct TSortEntry {
  int32_t Key;
  int32_t Item;
};
void CombSort(std::span<TSortEntry> entries);

// What the renderer reads from the world.
struct TRenderScene {
  std::span<const std::unique_ptr<THObj3D>> Objects;
  const THObj3D* Eye = nullptr;
  const THObj3D* Emitter = nullptr;
  bool Zoom = false;
  int32_t Parallel = 1;
  TIntVec3 LightVector{100, 0, 0};
  const TColourTable* Colours = nullptr;
};

class TRenderer {
 public:
  static constexpr int32_t kVertexCapacity = 80000;
  static constexpr int32_t kItemCapacity = 20000;
  static constexpr int32_t kMaxItems = kItemCapacity - 1;  // items drawn per frame at most

  TRenderer(int32_t far, int32_t near);

  // One frame: EyeTransform, BuildList, Project, Shade, Sort, Draw. scene.Eye must be set.
  void Render(const TRenderScene& scene, cScreen& screen);

  // The steps, in order (exposed for tests).
  void EyeTransform(const TRenderScene& scene);
  void BuildList(const TRenderScene& scene, const cScreen& screen);
  void Project(const cScreen& screen);
  void Shade(const TRenderScene& scene, const cScreen& screen);
  void Sort();
  void Draw(cScreen& screen);

  int32_t ItemCount() const { return itemCount_; }
  int32_t DrawCount() const { return drawCount_; }
  int32_t VertexTotal() const { return vertexTotal_; }
  const TRenderItem& Item(int32_t i) const { return items_.at(static_cast<size_t>(i)); }
  // Item drawn in position i after sorting.
  const TRenderItem& Sorted(int32_t i) const { return Item(order_.at(static_cast<size_t>(i)).Item); }
  TIntVec3 Corner(int32_t i) const { return vertexBuffer_.at(static_cast<size_t>(i)); }
  TPoint Point(int32_t i) const { return points_.at(static_cast<size_t>(i)); }
  const std::vector<TClipPlane>& Planes() const { return planes_; }

 private:
  void AddPolygon(const THObj3D& object, TPolygon& poly, const TRatioRound& stretch, bool zoom);
  void StoreItem(const TPolygon& poly);
  Vector_d ParallelLight(const TRenderScene& scene) const;
  void ShadeItem(TRenderItem& item, const TRenderScene& scene, const cScreen& screen, const TRatioRound& unstretch,
                 const Vector_d& beam, const Vector_d& emitterPos);
  void ShadeLit(TRenderItem& item, const TRenderScene& scene, const Vector_d& beam, const Vector_d& emitterPos,
                const Vector_d& q);
  static uint32_t PixelOf(const TRenderItem& item, const cScreen& screen);
  bool AllInside(const std::vector<TIntVec3>& corners) const;

  // What Draw needs of an item, kept apart so the sorted walk touches little memory.
  struct TDrawRecord {
    uint32_t Pixel = 0;
    int32_t First = 0;
    int32_t Count = 0;  // 0 when the item is hidden
  };

  std::vector<TClipPlane> planes_;
  std::vector<TIntVec3> vertexBuffer_;
  std::vector<TPoint> points_;
  std::vector<TRenderItem> items_;
  std::vector<TSortEntry> order_;
  std::vector<TDrawRecord> draws_;
  PixelFormat format_ = PixelFormat::k888;
  std::vector<TIntVec3> clipA_, clipB_;  // scratch corner lists, reused every frame
  int32_t itemCount_ = 0;
  int32_t drawCount_ = 0;
  int32_t vertexTotal_ = 0;
  bool full_ = false;  // corner buffer exhausted: the list ends for this frame
};

}  // namespace zelk

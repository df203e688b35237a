// The rendering half of a frame: vertices into eye coordinates, front-facing polygons clipped
// against the viewing pyramid and projected (90-degree horizontal field of view), flat-shaded
// once per polygon, sorted back to front by depth plus priority (painter's algorithm) and
// handed to the screen's filler in row bands. TRenderer holds the order of the stages and
// their split over threads; each stage has its own file:
//   eye_transform  vertices and normals into eye coordinates (double, extended where needed)
//   x86_kernels    the vector forms of the eye transform, projection, sort and channel rounding
//   clipping       facing and view tests, the clipper, the listing of polygons
//   projection     clipped corners to screen points
//   shading        the colour model and the exact (extended) shading
//   shading_fast   the shading in double with its error bounds
//   sort           the depth sort
//   bands          row bands and the hand-off to the screen's filler
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "runtime/display/colour_table.h"
#include "runtime/display/screen.h"
#include "runtime/world/bands.h"
#include "runtime/world/clipping.h"
#include "runtime/world/eye_transform.h"
#include "runtime/world/frame_list.h"
#include "runtime/world/frame_workers.h"
#include "runtime/world/geometry.h"
#include "runtime/world/projection.h"
#include "runtime/world/shading.h"
#include "runtime/world/shading_fast.h"
#include "runtime/world/sort.h"
#include "runtime/world/vector_math.h"

namespace zelk {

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
  static constexpr int32_t kVertexCapacity = TFrameList::kVertexCapacity;
  static constexpr int32_t kItemCapacity = TFrameList::kItemCapacity;
  static constexpr int32_t kMaxItems = TFrameList::kMaxItems;  // items drawn per frame at most
  // A parallel fill pays when the items' boxes cover the bitmap several times over (or when
  // there are many items: each band fills only the polygons that reach it).
  static constexpr int64_t kParallelFillArea = 4 * 640 * 480;

  TRenderer(int32_t far, int32_t near);

  // One frame: EyeTransform, BuildList, Project, Shade, Sort, Draw (Project and Shade as one
  // job). On several threads a large scene is split into contiguous shares of the objects (two
  // per thread), each transformed, listed, projected and shaded by one thread into its own
  // part, and the parts joined in object order: the same list, numbering and frame as on one
  // thread (a frame whose list meets the item or corner limit is listed again on one thread).
  // scene.Eye must be set.
  void Render(const TRenderScene& scene, cScreen& screen);

  // Threads a frame may use (1 .. 8, the caller's included): objects are transformed, listed,
  // projected and shaded, and row bands filled in parallel parts, each writing only its own
  // results, so every frame is the same whatever the count.
  void SetThreads(int32_t threads) { workers_.SetThreads(threads); }
  int32_t Threads() const { return workers_.Threads(); }

  // Which form shades the polygons (the fast path by default); the frames are the same either
  // way. kExact lets a change of the shading formula land before the fast path's bounds are
  // derived for it.
  void SetShadePath(ShadePath path) { shadePath_ = path; }
  ShadePath GetShadePath() const { return shadePath_; }

  // The steps, in order (exposed for tests); each needs the ones before it in the same frame
  // (Sort orders the keys Shade records).
  void EyeTransform(const TRenderScene& scene);
  void BuildList(const TRenderScene& scene, const cScreen& screen);
  void Project(const cScreen& screen);
  void Shade(const TRenderScene& scene, const cScreen& screen);
  void Sort();
  void Draw(cScreen& screen);

  int32_t ItemCount() const { return itemCount_; }
  int32_t DrawCount() const { return drawCount_; }
  int32_t VertexTotal() const { return vertexTotal_; }
  // The sum of the projected items' box areas in pixels (the fill uses row bands on several
  // threads from kParallelFillArea on).
  int64_t FillArea() const { return fillArea_; }
  // Item i of the list as the one-thread build numbers it (First counts corners likewise),
  // wherever the part that built it keeps it.
  TRenderItem Item(int32_t i) const;
  // Item drawn in position i after sorting.
  TRenderItem Sorted(int32_t i) const { return Item(parts_[0].order.at(static_cast<size_t>(i)).Item); }
  TIntVec3 Corner(int32_t i) const;
  TPoint Point(int32_t i) const;
  const std::vector<TClipPlane>& Planes() const { return planes_; }

 private:
  void TransformSlot(const TRenderScene& scene, const TMatrix3& eyeInverse, size_t slot);
  void BuildObject(TFrameList& part, const TRenderScene& scene, size_t slot, const TListView& view, bool stopAtLimit);
  void ProjectAndShade(const TRenderScene& scene, const cScreen& screen);
  // Projects the one-thread list in equal parts of its items, each part also shading its items
  // when `shade` (the scene) is given.
  void ProjectParts(const cScreen& screen, const TRenderScene* shade);
  // The whole frame's lists in `parts` parts of the objects, one hand-off: false (nothing
  // joined) when the one-thread list would meet the item or corner limit.
  bool BuildInParts(const TRenderScene& scene, const cScreen& screen, int32_t parts);
  TShadeFrame ShadeFrameOf(const TRenderScene& scene, const cScreen& screen, const TShadeLight& light) const;
  // Bounds of part k of `parts` over n equal units.
  static int32_t PartBound(int32_t n, int32_t k, int32_t parts) {
    return static_cast<int32_t>(static_cast<int64_t>(n) * k / parts);
  }
  // The part holding item i (corner i) of the one-thread numbering.
  const TFrameList& PartOfItem(int32_t i) const;
  const TFrameList& PartOfCorner(int32_t i) const;

  std::vector<TClipPlane> planes_;
  // The list of one share of the objects each, numbered from 0. Part 0 is the frame's list on
  // one thread, and the joined keys and draw records on several.
  TFrameList parts_[TFrameWorkers::kMaxThreads];
  int32_t partsUsed_ = 1;  // parts of the last list
  std::vector<TPoint> points_;
  std::vector<TEyeBox> boxes_;  // per object slot, from EyeTransform
  bool boxesFresh_ = false;     // boxes_ describe the vertices BuildList reads
  TFillBands bands_;
  TFrameWorkers workers_;
  ShadePath shadePath_ = ShadePath::kFast;
  int32_t itemCount_ = 0;
  int32_t drawCount_ = 0;
  int32_t vertexTotal_ = 0;
  int64_t fillArea_ = 0;  // the items' box areas, from Project
};

}  // namespace zelk

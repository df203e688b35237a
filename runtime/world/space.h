// TSpaceH3D: the world. Owns the object table (up to 1000 THObj3D), knows the eye and the
// emitter, holds the zoom and light settings, owns the renderer's frame buffers, advances
// free motion once per frame and draws the world into the screen.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "runtime/display/colour_table.h"
#include "runtime/world/geometry.h"
#include "runtime/world/render.h"

namespace zelk {

class cScreen;

class TSpaceH3D {
 public:
  static constexpr int32_t kCapacity = 1000;
  static constexpr int32_t kFar = 4000000;
  static constexpr int32_t kNear = 50;

  // colours: the run's colour table, shared with the surface (it outlives the world).
  explicit TSpaceH3D(TColourTable& colours, int32_t capacity = kCapacity, int32_t far = kFar,
                     int32_t near = kNear);
  ~TSpaceH3D();
  TSpaceH3D(const TSpaceH3D&) = delete;
  TSpaceH3D& operator=(const TSpaceH3D&) = delete;

  void SetScreen(cScreen* screen);
  cScreen* Screen() const { return screen_; }

  // Object table: slot numbers, -1 when full (or when the parent slot holds no object).
  // Capacities are limited to 0 .. kMaxObjectVertices and 0 .. kMaxObjectPolygons.
  int32_t NewObject(int32_t vertexCapacity, int32_t polygonCapacity);
  int32_t NewChild(int32_t parentSlot, int32_t vertexCapacity, int32_t polygonCapacity);
  // Destroys the object (its children become roots); an eye or emitter reference to it is
  // cleared.
  void DeleteObject(int32_t slot);
  THObj3D* GetObject(int32_t slot) const;
  int32_t ObjectCount() const;
  int32_t Capacity() const { return static_cast<int32_t>(objects_.size()); }
  int32_t TotalVertices() const;
  int32_t TotalPolygons() const;

  // Settings.
  void SetEye(THObj3D* object);
  void SetZoom(bool on);
  void SetParallel(int32_t value);
  void SetEmitter(THObj3D* object);
  THObj3D* Eye() const { return eye_; }
  THObj3D* Emitter() const { return emitter_; }
  bool Zoom() const { return zoom_; }
  int32_t Parallel() const { return parallel_; }
  TIntVec3 LightVector() const { return lightVector_; }
  int32_t NumColors() const { return 16; }
  int32_t NumShading() const { return 13; }

  // Motion state of one object. The velocity setters convert with the WorldMatrix of the
  // last frame (all zeros before the first one).
  void SetVelocity(THObj3D& o, const TIntVec3& v);
  void SetWorldVelocity(THObj3D& o, const TIntVec3& w);
  void SetAcceleration(THObj3D& o, const TIntVec3& a) { o.Acceleration = a; }
  void SetGravity(THObj3D& o, int32_t g) { o.Gravity = g; }
  void SetAngularVelocity(THObj3D& o, const TIntVec3& headPitchBank) { o.AngularVelocity = headPitchBank; }
  void SetScale(THObj3D& o, double sx, double sy, double sz);

  // Colour table.
  TColourTable& Colours() { return colours_; }
  void SetColour(int32_t n, int32_t r0, int32_t g0, int32_t b0, int32_t r1, int32_t g1, int32_t b1) {
    colours_.SetColour(n, r0, g0, b0, r1, g1, b1);
  }
  void SetBackground(int32_t rgb12) { colours_.SetBackground(rgb12); }

  // Advances motion by elapsedMs and draws every object into the screen. Without an eye
  // nothing happens; without a screen only the motion is advanced.
  void RunFrame(int32_t elapsedMs);
  // The motion step of one node and (recursively) its children and later siblings.
  static void UpdateNode(THObj3D& node, int32_t ms);

  const TRenderer& Renderer() const { return *renderer_; }
  // Threads the renderer may use for a frame; the frames are the same for every count. The
  // default is 2 where the machine has two cores or more, else 1.
  void SetRenderThreads(int32_t threads) { renderer_->SetThreads(threads); }
  int32_t RenderThreads() const { return renderer_->Threads(); }
  // Which form shades the polygons (TRenderer::SetShadePath); the frames are the same either way.
  void SetShadePath(ShadePath path) { renderer_->SetShadePath(path); }

 private:
  int32_t FreeSlot() const;
  int32_t Place(int32_t vertexCapacity, THObj3D* parent, int32_t polygonCapacity);
  TRenderScene Scene() const;

  TColourTable& colours_;
  cScreen* screen_ = nullptr;
  std::vector<std::unique_ptr<THObj3D>> objects_;
  int32_t count_ = 0;
  THObj3D* eye_ = nullptr;
  THObj3D* emitter_ = nullptr;
  bool zoom_ = false;
  int32_t parallel_ = 1;
  TIntVec3 lightVector_{100, 0, 0};
  std::unique_ptr<TRenderer> renderer_;  // its frame buffers grow to the largest frame drawn
};

}  // namespace zelk

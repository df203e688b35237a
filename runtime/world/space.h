// TSpaceH3D: the world. Owns the object table (up to 1000 THObj3D), knows the eye and the
// emitter, holds the zoom and light settings, owns the renderer's frame buffers, advances
// free motion once per frame and draws the world into the screen.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/world/colour_table.h"

namespace zelk {

class cScreen;
class THObj3D;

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

  // Object table: slot numbers, -1 when full (or capacities that cannot be honoured).
  int32_t NewObject(int32_t vertexCapacity, int32_t polygonCapacity);
  int32_t NewChild(int32_t parentSlot, int32_t vertexCapacity, int32_t polygonCapacity);
  void DeleteObject(int32_t slot);
  THObj3D* GetObject(int32_t slot) const;
  int32_t ObjectCount() const;
  int32_t TotalVertices() const;
  int32_t TotalPolygons() const;

  // Settings.
  void SetEye(THObj3D* object);
  void SetZoom(bool on);
  void SetParallel(int32_t value);
  void SetEmitter(THObj3D* object);
  int32_t NumColors() const { return 16; }
  int32_t NumShading() const { return 13; }

  // Colour table.
  TColourTable& Colours() { return colours_; }
  void SetColour(int32_t n, int32_t r0, int32_t g0, int32_t b0, int32_t r1, int32_t g1, int32_t b1) {
    colours_.SetColour(n, r0, g0, b0, r1, g1, b1);
  }
  void SetBackground(int32_t rgb12) { colours_.SetBackground(rgb12); }

  // Advances motion by elapsedMs and draws every object into the screen.
  void RunFrame(int32_t elapsedMs);

 private:
  TColourTable& colours_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelk

// The frame's list as the stages share it: one record per drawable polygon (TRenderItem), its
// clipped corners, and what the sort and the fill need of it (the sort keys and the draw
// records). A frame listed on several threads has one list per share of the objects, which the
// renderer joins (render.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/world/sort.h"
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

// What the fill needs of an item, kept apart so the sorted walk touches little memory.
struct TDrawRecord {
  uint32_t Pixel = 0;
  int32_t First = 0;  // in the frame's projected corners
  int32_t Count = 0;  // 0 when the item is hidden
  int32_t Top = 0, Bottom = 0;  // least and greatest row of the projected corners
};

// The list of one share of the objects: its items, their corners, keys and draw records,
// numbered from 0. Each list sits on its own cache lines, as one thread writes it.
struct alignas(64) TFrameList {
  static constexpr int32_t kVertexCapacity = 80000;  // corners per frame
  static constexpr int32_t kItemCapacity = 20000;
  static constexpr int32_t kMaxItems = kItemCapacity - 1;  // items drawn per frame at most

  std::vector<TRenderItem> items;
  std::vector<TIntVec3> vertices;
  std::vector<TSortEntry> order;  // key and item in item order (joined: the whole frame's)
  std::vector<TDrawRecord> draws;
  std::vector<TIntVec3> clipA, clipB;  // scratch corner lists, reused every frame
  int32_t itemCount = 0, vertexTotal = 0;
  int32_t itemRoom = 0, vertexRoom = 0;  // sizes of items and vertices
  bool full = false;                     // corner buffer exhausted: the list ends for this frame
  bool limited = false;                  // a polygon met the item limit
  int64_t area = 0;                      // the items' box areas, from projection
  int32_t itemStart = 0, vertexStart = 0;  // where the one-thread list has the list's first ones
  int32_t pointBase = 0;                   // where the list's projected corners start

  // Empties the list for a new frame; its buffers keep their size.
  void Restart() {
    itemCount = 0;
    vertexTotal = 0;
    full = false;
    limited = false;
    area = 0;
  }
  // Room for the keys and draw records of `count` items.
  void GrowDrawRecords(int32_t count) {
    if (draws.size() < static_cast<size_t>(count)) {
      draws.resize(static_cast<size_t>(count));
      order.resize(static_cast<size_t>(count));
    }
  }
};

}  // namespace zelk

// The order of a frame's stages and their split over threads. The stages' own work is in
// their files (render.h lists them); here the frame's list is built in one part or in shares
// of the objects, joined, and handed from stage to stage.
#include "runtime/world/render.h"

#include <algorithm>

namespace zelk {

namespace {

// Below these sizes a frame's stage is not worth handing to another thread (for the fill see
// kParallelFillArea).
constexpr int32_t kParallelVertices = 4096;
constexpr int32_t kParallelItems = 1024;
constexpr int32_t kParallelFill = 64;
// Each band takes only the polygons that reach it, so many small polygons pay for bands too.
constexpr int32_t kParallelFillItems = 4096;

// A large frame's objects are listed in more parts than there are threads, so that a thread
// that finishes its own share early (or starts late, on a busy machine) can take the parts the
// other has not begun.
int32_t PartsFor(int32_t threads) { return std::min(TFrameWorkers::kMaxThreads, 2 * threads); }

// Splits the object slots into parts contiguous shares by weight: part k starts at the first
// slot where the weight of the objects before it reaches k / parts of total; bounds[parts] is
// the number of slots.
template <typename Weight>
void SplitObjects(const TRenderScene& scene, int32_t parts, int64_t total, Weight weight, size_t* bounds) {
  const size_t slots = scene.Objects.size();
  std::fill(bounds, bounds + parts + 1, slots);
  bounds[0] = 0;
  int64_t seen = 0;
  int32_t k = 1;
  for (size_t slot = 0; slot < slots && k < parts; ++slot) {
    while (k < parts && seen >= total * k / parts) bounds[static_cast<size_t>(k++)] = slot;
    if (scene.Objects[slot]) seen += weight(*scene.Objects[slot]);
  }
}

TShadeLight FrameLightOf(const TRenderScene& scene, const cScreen& screen) {
  return FrameLight(*scene.Eye, scene.Emitter, scene.Parallel, scene.LightVector, screen);
}

}  // namespace

TRenderer::TRenderer(int32_t far, int32_t near)
    : planes_{{-1, 0, 0, far}, {1, 0, 0, WrapSub(0, near)}, {1, 1, 0, 0}, {1, -1, 0, 0}, {1, 0, 1, 0}, {1, 0, -1, 0}} {
  for (TFrameList& part : parts_) {
    part.clipA.reserve(64);
    part.clipB.reserve(64);
  }
}

void TRenderer::Render(const TRenderScene& scene, cScreen& screen) {
  if (scene.Eye == nullptr) return;
  int64_t vertices = 0;
  if (workers_.Threads() > 1)
    for (const auto& o : scene.Objects)
      if (o) vertices += o->Polygons.Vertices.Count();
  if (vertices < kParallelVertices || !BuildInParts(scene, screen, PartsFor(workers_.Threads()))) {
    if (vertices >= kParallelVertices) {
      boxesFresh_ = true;  // the parts transformed every object
    } else {
      EyeTransform(scene);
    }
    BuildList(scene, screen);
    ProjectAndShade(scene, screen);
  }
  if (itemCount_ > 0) Sort();
  Draw(screen);
}

bool TRenderer::BuildInParts(const TRenderScene& scene, const cScreen& screen, int32_t parts) {
  const TMatrix3 eyeInverse = Transpose(scene.Eye->WorldMatrix);
  const size_t slots = scene.Objects.size();
  if (boxes_.size() < slots) boxes_.resize(slots);
  boxesFresh_ = true;  // each part boxes its objects before it lists them
  // Part k takes the objects that start in its share of the polygons. A child reads its
  // parent's eye coordinates, so with children every object is transformed before any is
  // listed (two hand-offs instead of one).
  int64_t polygons = 0;
  bool children = false;
  for (const auto& o : scene.Objects)
    if (o) {
      polygons += o->Polygons.Count();
      children = children || o->Parent != nullptr;
    }
  size_t bounds[TFrameWorkers::kMaxThreads + 1];
  SplitObjects(scene, parts, polygons, [](const THObj3D& o) { return o.Polygons.Count(); }, bounds);
  const TShadeLight light = FrameLightOf(scene, screen);
  const TShadeFrame shade = ShadeFrameOf(scene, screen, light);
  // The clipper sees z stretched by the aspect Width / Height.
  const TRatioRound stretch(screen.Width(), screen.Height());
  const TListView view{planes_, stretch, scene.Zoom};
  // Part k's projected corners start at k * kVertexCapacity: no part needs more room.
  const size_t room = static_cast<size_t>(parts) * kVertexCapacity;
  if (points_.size() < room) points_.resize(room);
  auto transform = [&](int32_t part) {
    for (size_t slot = bounds[static_cast<size_t>(part)]; slot < bounds[static_cast<size_t>(part) + 1]; ++slot)
      TransformSlot(scene, eyeInverse, slot);
  };
  auto build = [&](int32_t part) {
    TFrameList& p = parts_[part];
    p.Restart();
    p.pointBase = part * kVertexCapacity;
    for (size_t slot = bounds[static_cast<size_t>(part)]; slot < bounds[static_cast<size_t>(part) + 1]; ++slot) {
      BuildObject(p, scene, slot, view, true);
      if (p.full || p.limited) return;  // the frame is listed again on one thread
    }
    p.GrowDrawRecords(p.itemCount);
    p.area = ProjectItems(p, points_.data() + p.pointBase, 0, p.itemCount, screen.Width(), screen.Height());
    ShadeItems(p, 0, p.itemCount, shade);
  };
  if (children) {
    workers_.Run(parts, transform);
    workers_.Run(parts, build, TFrameWorkers::TAfter::kSleep);  // the join and the sort follow
  } else {
    workers_.Run(
        parts,
        [&](int32_t part) {
          transform(part);
          build(part);
        },
        TFrameWorkers::TAfter::kSleep);  // the join and the sort follow
  }
  int64_t items = 0, corners = 0;
  for (int32_t part = 0; part < parts; ++part) {
    const TFrameList& p = parts_[part];
    if (p.full || p.limited) return false;
    items += p.itemCount;
    corners += p.vertexTotal;
  }
  if (items > kMaxItems || corners > kVertexCapacity) return false;
  // The join: keys and draw records in object order, numbered as on one thread.
  TFrameList& whole = parts_[0];
  whole.itemStart = whole.vertexStart = 0;
  whole.GrowDrawRecords(static_cast<int32_t>(items));
  int32_t item = whole.itemCount, corner = whole.vertexTotal;
  fillArea_ = whole.area;
  for (int32_t part = 1; part < parts; ++part) {
    TFrameList& p = parts_[part];
    p.itemStart = item;
    p.vertexStart = corner;
    for (int32_t i = 0; i < p.itemCount; ++i) {
      whole.order[static_cast<size_t>(item + i)] = {p.order[static_cast<size_t>(i)].Key, item + i};
      whole.draws[static_cast<size_t>(item + i)] = p.draws[static_cast<size_t>(i)];
    }
    item += p.itemCount;
    corner += p.vertexTotal;
    fillArea_ += p.area;
  }
  partsUsed_ = parts;
  itemCount_ = drawCount_ = item;
  vertexTotal_ = corner;
  boxesFresh_ = false;
  return true;
}

TRenderItem TRenderer::Item(int32_t i) const {
  const TFrameList& p = PartOfItem(i);
  TRenderItem item = p.items.at(static_cast<size_t>(i - p.itemStart));
  item.First += p.vertexStart;
  return item;
}

TIntVec3 TRenderer::Corner(int32_t i) const {
  const TFrameList& p = PartOfCorner(i);
  return p.vertices.at(static_cast<size_t>(i - p.vertexStart));
}

TPoint TRenderer::Point(int32_t i) const {
  const TFrameList& p = PartOfCorner(i);
  return points_.at(static_cast<size_t>(p.pointBase + i - p.vertexStart));
}

const TFrameList& TRenderer::PartOfItem(int32_t i) const {
  int32_t k = partsUsed_ - 1;
  while (k > 0 && i < parts_[k].itemStart) --k;
  return parts_[k];
}

const TFrameList& TRenderer::PartOfCorner(int32_t i) const {
  int32_t k = partsUsed_ - 1;
  while (k > 0 && i < parts_[k].vertexStart) --k;
  return parts_[k];
}

void TRenderer::EyeTransform(const TRenderScene& scene) {
  const TMatrix3 eyeInverse = Transpose(scene.Eye->WorldMatrix);
  const size_t slots = scene.Objects.size();
  // Every occupied slot's box is written below; BuildList reads no other.
  if (boxes_.size() < slots) boxes_.resize(slots);
  boxesFresh_ = true;
  int64_t vertices = 0;
  for (const auto& o : scene.Objects)
    if (o) vertices += o->Polygons.Vertices.Count();
  const int32_t parts = vertices >= kParallelVertices ? workers_.Threads() : 1;
  if (parts == 1) {
    for (size_t slot = 0; slot < slots; ++slot) TransformSlot(scene, eyeInverse, slot);
    return;
  }
  // Part k takes the objects that start in its share of the vertices.
  size_t bounds[TFrameWorkers::kMaxThreads + 1];
  SplitObjects(scene, parts, vertices, [](const THObj3D& o) { return o.Polygons.Vertices.Count(); }, bounds);
  workers_.Run(parts, [&](int32_t part) {
    for (size_t slot = bounds[static_cast<size_t>(part)]; slot < bounds[static_cast<size_t>(part) + 1]; ++slot)
      TransformSlot(scene, eyeInverse, slot);
  });
}

void TRenderer::TransformSlot(const TRenderScene& scene, const TMatrix3& eyeInverse, size_t slot) {
  if (scene.Objects[slot]) boxes_[slot] = TransformObject(*scene.Eye, eyeInverse, *scene.Objects[slot]);
}

void TRenderer::BuildList(const TRenderScene& scene, const cScreen& screen) {
  // The clipper sees z stretched by the aspect Width / Height.
  const TRatioRound stretch(screen.Width(), screen.Height());
  const TListView view{planes_, stretch, scene.Zoom};
  TFrameList& p = parts_[0];
  p.Restart();
  p.itemStart = p.vertexStart = p.pointBase = 0;
  partsUsed_ = 1;
  for (size_t slot = 0; slot < scene.Objects.size() && !p.full; ++slot) BuildObject(p, scene, slot, view, false);
  itemCount_ = p.itemCount;
  vertexTotal_ = p.vertexTotal;
  boxesFresh_ = false;
}

// The object's polygons onto the part's list; with stopAtLimit the list stops where a polygon
// meets the item limit. An object whose box this frame lies inside the view skips the clipper.
void TRenderer::BuildObject(TFrameList& part, const TRenderScene& scene, size_t slot, const TListView& view,
                            bool stopAtLimit) {
  if (!scene.Objects[slot]) return;
  THObj3D& o = *scene.Objects[slot];
  const bool inside = boxesFresh_ && slot < boxes_.size() && BoxInside(view, boxes_[slot]);
  ListObject(part, o, view, inside, stopAtLimit);
}

// Items in equal parts, one per thread; each item's corners and shade are its own.
// Also measures the fill: the sum of the items' box areas, which decides whether row bands are
// worth filling on several threads.
void TRenderer::Project(const cScreen& screen) { ProjectParts(screen, nullptr); }

// Project and Shade in one job: each part projects and shades its own items, so a frame hands
// work to the helper threads once instead of twice.
void TRenderer::ProjectAndShade(const TRenderScene& scene, const cScreen& screen) { ProjectParts(screen, &scene); }

void TRenderer::ProjectParts(const cScreen& screen, const TRenderScene* shade) {
  drawCount_ = itemCount_;
  if (points_.size() < static_cast<size_t>(vertexTotal_)) points_.resize(static_cast<size_t>(vertexTotal_));
  const TRenderScene none;
  const TRenderScene& scene = shade != nullptr ? *shade : none;
  TShadeLight light;
  if (shade != nullptr) light = FrameLightOf(scene, screen);
  const TShadeFrame frame = ShadeFrameOf(scene, screen, light);  // read only when shading
  TFrameList& list = parts_[0];
  list.GrowDrawRecords(itemCount_);
  const int32_t parts = itemCount_ >= kParallelItems ? workers_.Threads() : 1;
  int64_t area[TFrameWorkers::kMaxThreads] = {};
  workers_.Run(
      parts,
      [&](int32_t k) {
        const int32_t begin = PartBound(itemCount_, k, parts), end = PartBound(itemCount_, k + 1, parts);
        area[k] = ProjectItems(list, points_.data(), begin, end, screen.Width(), screen.Height());
        if (shade != nullptr) ShadeItems(list, begin, end, frame);
      },
      // After shading the sort follows: the helpers sleep at once.
      shade != nullptr ? TFrameWorkers::TAfter::kSleep : TFrameWorkers::TAfter::kSpin);
  fillArea_ = 0;
  for (int32_t k = 0; k < parts; ++k) fillArea_ += area[k];
}

TShadeFrame TRenderer::ShadeFrameOf(const TRenderScene& scene, const cScreen& screen, const TShadeLight& light) const {
  return {light, scene.Colours, screen, scene.Zoom, shadePath_};
}

void TRenderer::Shade(const TRenderScene& scene, const cScreen& screen) {
  const TShadeLight light = FrameLightOf(scene, screen);
  const TShadeFrame frame = ShadeFrameOf(scene, screen, light);
  parts_[0].GrowDrawRecords(itemCount_);
  const int32_t parts = itemCount_ >= kParallelItems ? workers_.Threads() : 1;
  workers_.Run(parts, [&](int32_t k) {
    ShadeItems(parts_[0], PartBound(itemCount_, k, parts), PartBound(itemCount_, k + 1, parts), frame);
  });
}

// Shade has put every item's key into the order in item order.
void TRenderer::Sort() {
  CombSort(std::span<TSortEntry>(parts_[0].order.data(), static_cast<size_t>(itemCount_)));
}

// Items in sorted order; hidden ones (count 0) are skipped. With more than one thread the
// surface fills horizontal bands of the bitmap in parallel, each band the polygons that reach
// it in drawing order.
void TRenderer::Draw(cScreen& screen) {
  const std::vector<TSortEntry>& order = parts_[0].order;
  const std::vector<TDrawRecord>& draws = parts_[0].draws;
  const int32_t count = std::min(drawCount_, static_cast<int32_t>(order.size()));
  const int32_t parts = count >= kParallelFill && (fillArea_ >= kParallelFillArea || count >= kParallelFillItems) &&
                                screen.DrawsRowBands()
                            ? workers_.Threads()
                            : 1;
  if (parts == 1) {
    bands_.DrawWhole(screen, points_.data(), order.data(), draws.data(), count);
    return;
  }
  // The bands' lists are made in one pass over the sorted list while the helpers wake.
  workers_.Alert();
  bands_.Split(parts, screen.Height(), order.data(), draws.data(), count);
  workers_.Run(parts, [&](int32_t k) { bands_.DrawBand(screen, points_.data(), k); });
}

}  // namespace zelk

/*
 * Keeps the world's objects in a table of owned slots, links each new child to its parent, and
 * runs a frame: every root tree is advanced parent before child, then a snapshot of the settings
 * and table is handed to the renderer. Roots integrate their own velocity, acceleration, gravity
 * and turn rate; children only follow their parent's new world placement. The eye and emitter
 * pointers refer into the table, so deleting an object clears whichever of them names it.
 */
#include "runtime/world/space.h"

#include <algorithm>
#include <thread>

#include "runtime/display/screen.h"

namespace zelk {

// At least one slot, so Capacity() is never 0 and FreeSlot always has a last slot to return.
TSpaceH3D::TSpaceH3D(TColourTable& colours, int32_t capacity, int32_t far, int32_t near)
    : colours_(colours),
      objects_(static_cast<size_t>(std::max(capacity, 1))),
      renderer_(std::make_unique<TRenderer>(far, near)) {
  // hardware_concurrency can report 0 when the core count is unknown; that case gets one thread.
  renderer_->SetThreads(std::thread::hardware_concurrency() >= 2 ? 2 : 1);
}

TSpaceH3D::~TSpaceH3D() {
  // Empty slots return early in DeleteObject; each deletion also clears a matching eye or emitter.
  for (int32_t slot = 0; slot < Capacity(); ++slot) DeleteObject(slot);
}

void TSpaceH3D::SetScreen(cScreen* screen) { screen_ = screen; }

// The lowest empty slot among 0 .. Capacity-2, else the last slot.
int32_t TSpaceH3D::FreeSlot() const {
  for (int32_t slot = 0; slot < Capacity() - 1; ++slot)
    if (!objects_[static_cast<size_t>(slot)]) return slot;
  // Place calls this only while count_ < Capacity, so if slots 0 .. Capacity-2 are all full the
  // last one must be empty. With capacity 3 and slots 0 and 1 taken, this gives 2.
  return Capacity() - 1;
}

int32_t TSpaceH3D::Place(int32_t vertexCapacity, THObj3D* parent, int32_t polygonCapacity) {
  if (count_ >= Capacity()) return -1;
  const int32_t slot = FreeSlot();
  // Out-of-range capacities are clamped rather than refused: a vertexCapacity of -5 becomes 0.
  auto object = std::make_unique<THObj3D>(std::clamp(vertexCapacity, 0, kMaxObjectVertices), parent,
                                          std::clamp(polygonCapacity, 0, kMaxObjectPolygons));
  if (parent != nullptr) parent->AppendChild(object.get());
  objects_[static_cast<size_t>(slot)] = std::move(object);
  ++count_;
  return slot;
}

int32_t TSpaceH3D::NewObject(int32_t vertexCapacity, int32_t polygonCapacity) {
  return Place(vertexCapacity, nullptr, polygonCapacity);
}

int32_t TSpaceH3D::NewChild(int32_t parentSlot, int32_t vertexCapacity, int32_t polygonCapacity) {
  THObj3D* parent = GetObject(parentSlot);
  if (parent == nullptr) return -1;
  return Place(vertexCapacity, parent, polygonCapacity);
}

void TSpaceH3D::DeleteObject(int32_t slot) {
  THObj3D* object = GetObject(slot);
  // The count_ guard keeps the count from going negative.
  if (count_ <= 0 || object == nullptr) return;
  if (eye_ == object) eye_ = nullptr;
  if (emitter_ == object) emitter_ = nullptr;
  objects_[static_cast<size_t>(slot)].reset();
  --count_;
}

THObj3D* TSpaceH3D::GetObject(int32_t slot) const {
  if (slot < 0 || slot >= Capacity()) return nullptr;
  return objects_[static_cast<size_t>(slot)].get();
}

int32_t TSpaceH3D::ObjectCount() const { return count_; }

int32_t TSpaceH3D::TotalVertices() const {
  int32_t total = 0;
  for (const auto& o : objects_)
    if (o) total += o->Polygons.Vertices.Count();
  return total;
}

int32_t TSpaceH3D::TotalPolygons() const {
  int32_t total = 0;
  for (const auto& o : objects_)
    if (o) total += o->Polygons.Count();
  return total;
}

void TSpaceH3D::SetEye(THObj3D* object) { eye_ = object; }
void TSpaceH3D::SetZoom(bool on) { zoom_ = on; }
void TSpaceH3D::SetParallel(int32_t value) { parallel_ = value; }
void TSpaceH3D::SetEmitter(THObj3D* object) { emitter_ = object; }

void TSpaceH3D::SetVelocity(THObj3D& o, const TIntVec3& v) {
  o.Velocity = v;
  o.WorldVelocity = MatVec(o.WorldMatrix, v);
}

void TSpaceH3D::SetWorldVelocity(THObj3D& o, const TIntVec3& w) {
  o.WorldVelocity = w;
  o.Velocity = MatTVec(o.WorldMatrix, w);
}

void TSpaceH3D::SetScale(THObj3D& o, double sx, double sy, double sz) {
  o.Scale = {sx, sy, sz};
  o.Scaled = true;
}

namespace {

// A child is placed from its parent's last placement: its position scaled by the parent's
// scale and turned by the parent's world matrix.
void PlaceChild(THObj3D& node) {
  const THObj3D& p = *node.Parent;
  // Each component rounds once, ties to even: 5 * 0.5 = 2.5 gives 2, while 10 * 1.5 gives 15.
  const TIntVec3 s{RoundEven(node.Axis.Position.x * Extended(p.Scale.sx)),
                   RoundEven(node.Axis.Position.y * Extended(p.Scale.sy)),
                   RoundEven(node.Axis.Position.z * Extended(p.Scale.sz))};
  node.WorldPosition = Add(MatVec(p.WorldMatrix, s), p.WorldPosition);
  node.WorldMatrix = MatMul(p.WorldMatrix, node.Axis.Matrix);
}

// Integrates a root's free motion over ms milliseconds (doubles, one rounding per component).
// Gravity pulls along the world's +z, expressed in body axes with last frame's matrix.
void MoveRoot(THObj3D& node, int32_t ms) {
  // c is the step in seconds and d is c²/2. For ms = 20, c = 0.02 and d = 0.0002.
  const double c = ms * 0.001;
  const double d = c * c * 0.5;
  TIntVec3 gb;
  if (node.Gravity != 0) gb = MatTVec(node.WorldMatrix, {0, 0, node.Gravity});
  const int32_t g[3] = {gb.x, gb.y, gb.z};
  int32_t* const a[3] = {&node.Acceleration.x, &node.Acceleration.y, &node.Acceleration.z};
  int32_t* const v[3] = {&node.Velocity.x, &node.Velocity.y, &node.Velocity.z};
  int32_t disp[3];
  for (int k = 0; k < 3; ++k) {
    // The displacement uses the velocity from before this step, so it must be computed before
    // *v[k] is overwritten. The 0.001 scales velocity units to position units.
    disp[k] = RoundEven((g[k] * d + *a[k] * d + *v[k] * c) * 0.001);
    *v[k] = RoundEven(g[k] * c + *a[k] * c + *v[k]);
  }
  // Translate and the world velocity use the orientation from before this step's Rotate, so the
  // step moves along last frame's body axes.
  node.Axis.Translate({disp[0], disp[1], disp[2]});
  node.WorldVelocity = MatVec(node.WorldMatrix, node.Velocity);
  node.Axis.Rotate(RoundEven(c * node.AngularVelocity.x), RoundEven(c * node.AngularVelocity.y),
                   RoundEven(c * node.AngularVelocity.z));
  node.WorldPosition = node.Axis.Position;
  node.WorldMatrix = node.Axis.Matrix;
}

}  // namespace

// Pre-order: the node, its children's subtree, then its later siblings.
void TSpaceH3D::UpdateNode(THObj3D& node, int32_t ms) {
  // Siblings are handled in this loop and children by recursion, so the recursion depth equals the
  // tree's depth. A parent's WorldMatrix is already updated when its children are placed.
  for (THObj3D* n = &node; n != nullptr; n = n->NextSibling) {
    if (n->Parent != nullptr)
      PlaceChild(*n);
    else
      MoveRoot(*n, ms);
    n->WorldPlaced = true;
    if (n->FirstChild != nullptr) UpdateNode(*n->FirstChild, ms);
  }
}

TRenderScene TSpaceH3D::Scene() const {
  TRenderScene scene;
  scene.Objects = std::span<const std::unique_ptr<THObj3D>>(objects_);
  scene.Eye = eye_;
  scene.Emitter = emitter_;
  scene.Zoom = zoom_;
  scene.Parallel = parallel_;
  scene.LightVector = lightVector_;
  scene.Colours = &colours_;
  return scene;
}

void TSpaceH3D::RunFrame(int32_t elapsedMs) {
  // Without an eye, motion is not advanced either.
  if (eye_ == nullptr) return;
  for (const auto& o : objects_)
    if (o && o->Parent == nullptr) UpdateNode(*o, elapsedMs);
  if (screen_ != nullptr) renderer_->Render(Scene(), *screen_);
}

}  // namespace zelk

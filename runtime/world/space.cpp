// Placeholder so the runtime links before the world lands; replaced by the real world.
#include "runtime/world/space.h"

namespace zelk {
struct TSpaceH3D::Impl {};
TSpaceH3D::TSpaceH3D(TColourTable& colours, int32_t, int32_t, int32_t) : colours_(colours) {}
TSpaceH3D::~TSpaceH3D() = default;
void TSpaceH3D::SetScreen(cScreen*) {}
int32_t TSpaceH3D::NewObject(int32_t, int32_t) { return -1; }
int32_t TSpaceH3D::NewChild(int32_t, int32_t, int32_t) { return -1; }
void TSpaceH3D::DeleteObject(int32_t) {}
THObj3D* TSpaceH3D::GetObject(int32_t) const { return nullptr; }
int32_t TSpaceH3D::ObjectCount() const { return 0; }
int32_t TSpaceH3D::TotalVertices() const { return 0; }
int32_t TSpaceH3D::TotalPolygons() const { return 0; }
void TSpaceH3D::SetEye(THObj3D*) {}
void TSpaceH3D::SetZoom(bool) {}
void TSpaceH3D::SetParallel(int32_t) {}
void TSpaceH3D::SetEmitter(THObj3D*) {}
void TSpaceH3D::RunFrame(int32_t) {}
}  // namespace zelk

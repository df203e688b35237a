// Projection: clipped corners (eye coordinates, z stretched by the aspect) to screen points
// with a 90-degree horizontal field of view, the forward axis at the screen centre. Computed in
// double; a coordinate within double's error of a rounding tie is computed again in long
// double, so every point is the extended one.
#pragma once

#include <cstdint>

#include "runtime/display/screen.h"
#include "runtime/world/frame_list.h"
#include "runtime/world/vector_math.h"

namespace zelk {

// Screen position of an eye-space corner with x > 0: the forward axis is the screen centre.
// Computed in double; a coordinate within double's error of a rounding tie is computed again
// by ProjectPointExtended, so the result is always the extended one.
TPoint ProjectPoint(const TIntVec3& v, int32_t width, int32_t height);
TPoint ProjectPointExtended(const TIntVec3& v, int32_t width, int32_t height);
// p[i] = ProjectPoint(v[i], width, height) for i = 0 .. n-1.
void ProjectPoints(const TIntVec3* v, TPoint* p, int32_t n, int32_t width, int32_t height);

// Projects the corners of items begin .. end-1 of the list into points (the list's own
// corner numbering) and records each item's least and greatest row in its draw record;
// returns the sum of the items' box areas in pixels.
int64_t ProjectItems(TFrameList& list, TPoint* points, int32_t begin, int32_t end, int32_t width, int32_t height);

}  // namespace zelk

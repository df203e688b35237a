// Value types and rotation arithmetic of the 3D world: integer vectors, 3x3 matrices,
// quaternions, Vector_d and the angle unit (2880 units = one turn).
// Body axes: x forward, y right, z down.
#pragma once

#include <cstdint>

namespace zelk {

struct TIntVec3 {
  int32_t x = 0, y = 0, z = 0;
  friend bool operator==(const TIntVec3&, const TIntVec3&) = default;
};

// Row-major rotation matrix m[r][c]; maps body coordinates to parent or world coordinates.
struct TMatrix3 {
  double m[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
};

struct TQuaternion {
  double w = 1, x = 0, y = 0, z = 0;
};

}  // namespace zelk

#pragma once
// Small vector helpers of the scatter engine.
#include <cmath>

#include "harnel/maths.h"

namespace Harnel::Scatter {

inline float lengthSquared(Dir v) { return dot(v, v); }

// `v` at unit length; the zero vector stays zero.
inline Dir normalised(Dir v) {
  const float l = std::sqrt(lengthSquared(v));
  return l > 0 ? v * (1.0f / l) : v;
}

// `v` divided by its length: a zero vector gives NaN components.
inline Dir unitOrNan(Dir v) { return v * (1.0f / std::sqrt(lengthSquared(v))); }

// Every component at most 1e-6 in magnitude.
inline bool isZero(Dir v) { return std::fabs(v.x) <= 1e-6f && std::fabs(v.y) <= 1e-6f && std::fabs(v.z) <= 1e-6f; }

}  // namespace Harnel::Scatter

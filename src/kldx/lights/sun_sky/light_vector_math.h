#pragma once
// Vector helpers the light maths share.

#include <algorithm>
#include <cmath>

#include "kutils/maths/vector.h"

namespace kldx {

// Divides by the length unless the vector is too short for that to mean
// anything (its length times 1e18 not above its largest component).
inline KUtils::Vector normalizedIfSound(const KUtils::Vector& v) {
  const float length = KUtils::length(v);
  const float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
  return length * 1e18f > largest ? v / length : v;
}

}  // namespace kldx

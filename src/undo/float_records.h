#pragma once
// Equality of records made only of floats (vectors, transforms), float by
// float as numbers: a NaN differs from everything, -0 equals +0.

#include <array>
#include <bit>

template <class T>
bool sameFloats(const T& a, const T& b) {
  static_assert(sizeof(T) % sizeof(float) == 0);
  using Floats = std::array<float, sizeof(T) / sizeof(float)>;
  return std::bit_cast<Floats>(a) == std::bit_cast<Floats>(b);
}

#pragma once
// The two-component single-precision vector of render channels (texture
// coordinates, screen-space velocity). A plain aggregate: arrays of them are
// copied as bytes.

namespace KUtils {

struct Vector2 {
  float x, y;

  friend constexpr bool operator==(const Vector2&, const Vector2&) = default;
};

}  // namespace KUtils

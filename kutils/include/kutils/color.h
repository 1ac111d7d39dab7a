#pragma once
// The single-precision colours of the renderer's interfaces. Plain
// aggregates: arrays of colours are copied as bytes.

namespace KUtils {

struct Color {
  float r, g, b;

  constexpr Color& operator*=(float s) noexcept {
    r *= s;
    g *= s;
    b *= s;
    return *this;
  }

  friend constexpr bool operator==(const Color&, const Color&) = default;
};

constexpr Color operator*(Color c, float s) noexcept { return c *= s; }

// A colour with alpha: four 32-bit floats r, g, b, a.
struct AColor {
  float r, g, b, a;

  friend constexpr bool operator==(const AColor&, const AColor&) = default;
};

}  // namespace KUtils

#pragma once
// Colours of the renderer: linear RGB, and RGB with alpha last.

namespace KUtils {

struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;

  constexpr Color& operator*=(float s) noexcept {
    r *= s;
    g *= s;
    b *= s;
    return *this;
  }

  friend constexpr bool operator==(const Color&, const Color&) = default;
};

constexpr Color operator*(Color c, float s) noexcept { return c *= s; }

struct AColor {
  Color color;
  float alpha = 0.0f;

  friend constexpr bool operator==(const AColor&, const AColor&) = default;
};

static_assert(sizeof(Color) == 3 * sizeof(float));
static_assert(sizeof(AColor) == 4 * sizeof(float));

}  // namespace KUtils

#pragma once
// Colours of the renderer: linear RGB, and RGB with alpha last.

namespace KUtils {

struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
};

struct AColor {
  Color color;
  float alpha = 0.0f;
};

static_assert(sizeof(Color) == 3 * sizeof(float));
static_assert(sizeof(AColor) == 4 * sizeof(float));

}  // namespace KUtils

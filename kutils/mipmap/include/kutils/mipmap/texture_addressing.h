#pragma once
// Texture addressing shared by every bitmap buffer: texture coordinates (v
// growing upwards) to normalised or texel coordinates of the stored image,
// and the index runs of the 4-tap filters.

#include <cstdint>

#include "kutils/maths/vector2.h"

namespace KUtils {

// A rectangle as x, y, width, height.
struct TexWindow {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  friend constexpr bool operator==(const TexWindow&, const TexWindow&) = default;
};

// The window texture coordinates 0..1 span, the window the stored pixels
// cover, and whether the two differ.
struct TexWindows {
  TexWindow displayWindow;
  TexWindow dataWindow;
  int32_t windowsDiffer = 0;
};

// Normalised coordinates over the stored image. Without wrap the answer is
// whether the point lies inside (edges included); with any wrap mode both
// coordinates are wrapped. u and v are always written.
bool mapUVToWindow(const TexWindows& windows, const Vector2& uv, double& u, double& v, int32_t wrapMode);

// Texel coordinates of level 0 (x = 2.5 is the middle of column 2). The
// answer is whether the texel lies inside the stored image; x and y are
// always written.
bool mapUVToTexel(const TexWindows& windows, const Vector2& uv, double& x, double& y, int32_t wrapMode);

// The indices first .. first + 3 of one axis of `size` pixels, wrapped into
// [0, size) or clamped into [0, size - 1].
void getTapIndices4(int32_t first, int32_t size, int32_t wrap, int32_t indices[4]);

}  // namespace KUtils

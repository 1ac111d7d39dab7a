/*
 * Converts uv coordinates, with v flipped, into fractions of the data window or level-0 texels,
 * and lists the four neighbouring indices of a filter tap. uv spans the display window, so when
 * the windows differ, a point is wrapped there first and then shifted into the data window. The
 * mapping functions write their outputs even when they return false for a point outside.
 */
#include "kutils/mipmap/texture_addressing.h"

#include <cmath>

namespace KUtils {

namespace {

// x modulo `period` in [0, period).
double wrapInto(double x, int32_t period) {
  double r = std::fmod(x, static_cast<double>(period));
  if (r < 0.0) r += period;
  return r;
}

// Level-0 texel coordinates over the display window: width × u, and
// height − height × v as one fused single-precision step.
void displayTexel(const TexWindows& w, const Vector2& uv, double& x, double& y) {
  const float dw = static_cast<float>(w.displayWindow.width);
  const float dh = static_cast<float>(w.displayWindow.height);
  x = static_cast<double>(dw * uv.x);
  y = static_cast<double>(std::fma(-dh, uv.y, dh));
}

}  // namespace

bool mapUVToWindow(const TexWindows& windows, const Vector2& uv, double& u, double& v, int32_t wrapMode) {
  if (!windows.windowsDiffer) {
    u = uv.x;
    v = static_cast<double>(1.0f - uv.y);
    if (wrapMode != 0) {
      u -= std::floor(u);
      v -= std::floor(v);
      return true;
    }
    return u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0;
  }
  double a = 0.0, b = 0.0;
  displayTexel(windows, uv, a, b);
  if (wrapMode != 0) {
    a = wrapInto(a, windows.displayWindow.width);
    b = wrapInto(b, windows.displayWindow.height);
  }
  const TexWindow& d = windows.displayWindow;
  const TexWindow& s = windows.dataWindow;
  // A display window at x 0, 100 wide, and a data window at x 10, 50 wide, map uv.x = 0.25 to (0 -
  // 10 + 25) / 50 = 0.3.
  u = (static_cast<double>(d.x - s.x) + a) / s.width;
  v = (static_cast<double>(d.y - s.y) + b) / s.height;
  // Wrapping covers the display window only, so the point can still miss a smaller data window.
  if (wrapMode != 0) return u >= 0.0 && u < 1.0 && v >= 0.0 && v < 1.0;
  return u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0;
}

bool mapUVToTexel(const TexWindows& windows, const Vector2& uv, double& x, double& y, int32_t wrapMode) {
  displayTexel(windows, uv, x, y);
  const TexWindow& d = windows.displayWindow;
  if (wrapMode != 0) {
    x = wrapInto(x, d.width);
    y = wrapInto(y, d.height);
  }
  if (!windows.windowsDiffer) {
    if (wrapMode != 0) return true;
    return x >= 0.0 && x < d.width && y >= 0.0 && y < d.height;
  }
  const TexWindow& s = windows.dataWindow;
  x += d.x - s.x;
  y += d.y - s.y;
  return x >= 0.0 && x < s.width && y >= 0.0 && y < s.height;
}

// For first = -1 and size = 4, wrapping gives 3, 0, 1, 2 and clamping gives 0, 0, 1, 2. size must
// be at least 1.
void getTapIndices4(int32_t first, int32_t size, int32_t wrap, int32_t indices[4]) {
  if (wrap) {
    int32_t i = first % size;
    if (i < 0) i += size;
    for (int32_t k = 0; k < 4; ++k) {
      indices[k] = i;
      if (++i == size) i = 0;
    }
    return;
  }
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t i = first + k;
    indices[k] = i < 0 ? 0 : (i > size - 1 ? size - 1 : i);
  }
}

}  // namespace KUtils

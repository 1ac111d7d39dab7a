#pragma once
// Bilinear filtering of a bound texture by hand, at one level, for kernels
// that read scene textures by slot without a sampler.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "gpu/kernels.h"
#include "range_types.h"

namespace gpu::shaders {

// Mip level `level` of t register `reg` (size[0] x size[1] texels, not
// empty) filtered bilinearly at texel coordinates (x, y), texel centres at
// half-integers; each axis wraps when asked, otherwise clamps at the edge.
// Coordinates that are not finite read at the first texel's centre.
inline gpu::float4 bilinearTexel(const Bindings& b, UINT reg, const std::array<UINT, 2>& size, float x, float y,
                                 bool wrapColumns, bool wrapRows, UINT level = 0) {
  const auto address = [](int64_t i, int64_t n, bool wrap) {
    return static_cast<UINT>(wrap ? ((i % n) + n) % n : std::clamp<int64_t>(i, 0, n - 1));
  };
  // Brought within one period (or just past the edges) first, so that the
  // texel indexes stay small whatever the coordinates.
  const auto bounded = [](float c, int64_t n, bool wrap) {
    if (!std::isfinite(c)) return 0.5f;
    const auto extent = static_cast<float>(n);
    if (!wrap) return std::clamp(c, -1.0f, extent + 1);
    const float r = std::fmod(c, extent);
    return r < 0 ? r + extent : r;
  };
  const auto w = static_cast<int64_t>(size[0]), h = static_cast<int64_t>(size[1]);
  const float fx = bounded(x, w, wrapColumns) - 0.5f, fy = bounded(y, h, wrapRows) - 0.5f;
  const float x0f = std::floor(fx), y0f = std::floor(fy);
  const float tx = fx - x0f, ty = fy - y0f;
  const auto x0 = static_cast<int64_t>(x0f), y0 = static_cast<int64_t>(y0f);
  const auto at = [&](int64_t c, int64_t r) {
    return b.loadTexel(reg, level, address(c, w, wrapColumns), address(r, h, wrapRows));
  };
  const gpu::float4 a = at(x0, y0), c = at(x0 + 1, y0), d = at(x0, y0 + 1), e = at(x0 + 1, y0 + 1);
  gpu::float4 out{};
  for (size_t i = 0; i < 4; ++i) {
    const float top = a[i] * (1 - tx) + c[i] * tx, bottom = d[i] * (1 - tx) + e[i] * tx;
    out[i] = top * (1 - ty) + bottom * ty;
  }
  return out;
}

}  // namespace gpu::shaders

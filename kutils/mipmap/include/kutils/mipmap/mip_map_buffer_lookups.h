/*
 * Turns a texture coordinate and a screen footprint into one filtered colour. lookupFiltered
 * chooses the route from the footprint filter setting. The box and minor-axis routes go through
 * lookupBox, which picks a level from the footprint size and blends sampleLevel results;
 * sampleLevel chooses the taps, fetches them through the kind and filters them. The elliptical
 * route fills a context on the stack, and getEllipticalColor has the kind sum each level with
 * sumEllipse. The class header includes this one at its end, so the definitions follow the class
 * whichever header comes first.
 */
#pragma once
// The filtered lookups of the mip-mapped buffers (mip_map_buffer.h): box and
// elliptical footprints, the minor-axis fallback, one level's filtered
// colour and the elliptical sum over a level.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kutils/mipmap/mip_map_buffer.h"

namespace KUtils {

template <class T, class Kind>
AColor MipMapBuffer<T, Kind>::lookupBox(const Vector2& uv, const Vector2& footprint, int32_t wrapMode) const {
  if (!kind().hasPixelData() || numLevels_ < 2) return kNoDataColor;
  double u = 0.0, v = 0.0;
  if (!mapUVToWindow(windows_, uv, u, v, wrapMode)) return AColor{};
  const float s = std::sqrt((static_cast<float>(height_) * footprint.y) * (static_cast<float>(width_) * footprint.x));
  // The negated test also sends a NaN to level 0, and a zero extent never reaches the logarithm.
  if (!(s >= 1e-8f)) return sampleLevel(u, v, 0, wrapMode);
  // 1.442695 is 1 / ln 2, so d is log2(s) - 0.5: a footprint of 8 by 2 pixels has s = 4 and d =
  // 1.5, an even blend of levels 1 and 2.
  const float d = std::fma(1.442695f, std::log(s), -0.5f);
  if (!(d > 0.0f)) return sampleLevel(u, v, 0, wrapMode);
  if (d >= static_cast<float>(numLevels_)) return sampleLevel(u, v, numLevels_ - 1, wrapMode);
  const int32_t f = static_cast<int32_t>(d);
  const float t = d - static_cast<float>(f);
  const AColor c0 = sampleLevel(u, v, f, wrapMode);
  // For d between the last level and numLevels_, f + 1 is past the end; sampleLevel clamps it, so
  // the last level blends with itself.
  const AColor c1 = sampleLevel(u, v, f + 1, wrapMode);
  return AColor{{std::fma(t, c1.color.r - c0.color.r, c0.color.r), std::fma(t, c1.color.g - c0.color.g, c0.color.g),
                 std::fma(t, c1.color.b - c0.color.b, c0.color.b)},
                std::fma(t, c1.alpha - c0.alpha, c0.alpha)};
}

template <class T, class Kind>
AColor MipMapBuffer<T, Kind>::lookupFiltered(const Vector2& uv, const Vector2& d1, const Vector2& d2,
                                             int32_t wrapMode) const {
  if (Kind::kChecksPixelData && !kind().hasPixelData()) return kNoDataColor;
  switch (static_cast<FootprintFilter>(footprintFilter_.load(std::memory_order_relaxed))) {
    case FootprintFilter::Elliptical:
      return lookupElliptical(uv, d1, d2, wrapMode);
    case FootprintFilter::AnisotropicProbes:
      return getAnisotropicProbeColor(*this, uv, d1, d2, getFilterParams(), wrapMode);
    case FootprintFilter::MinorAxis:
      return lookupMinorAxis(uv, d1, d2, wrapMode);
    // Zero takes part in both extents, so neither is negative: x derivatives of 0.02 and 0.01 give
    // a width of 0.02, not 0.01.
    default: {
      // The extents of the triangle of the origin and the two vectors.
      const float width = std::max({0.0f, d1.x, d2.x}) - std::min({0.0f, d1.x, d2.x});
      const float height = std::max({0.0f, d1.y, d2.y}) - std::min({0.0f, d1.y, d2.y});
      return lookupBox(uv, Vector2{width, height}, wrapMode);
    }
  }
}

template <class T, class Kind>
AColor MipMapBuffer<T, Kind>::sampleLevel(double u, double v, int32_t level, int32_t wrapMode) const {
  if (!kind().hasPixelData() || numLevels_ < 1) return kNoDataColor;
  int32_t l = std::max(level, 0);
  if (l >= numLevels_) l = numLevels_ - 1;
  // firstLevel_ stays -1 without a resolution limit and then changes nothing; at 2, a request for
  // level 0 reads level 2.
  if (l < firstLevel_) l = firstLevel_;
  const bool wrapU = wrapMode == 1 || wrapMode == 2;
  const bool wrapV = wrapMode == 1 || wrapMode == 3;
  const int32_t w = levelWidths_[l], h = levelHeights_[l];
  // Texel centres lie at half integers: with w = 4 and u = 0.5, px is 1.5, so texels 1 and 2 weigh
  // the same.
  const double px = std::fma(static_cast<double>(w), u, -0.5);
  const double py = std::fma(static_cast<double>(h), v, -0.5);
  int32_t x0 = floorToInt(px), y0 = floorToInt(py);
  float fx = static_cast<float>(px - x0), fy = static_cast<float>(py - y0);
  // Must run before the taps are chosen, since it may change x0 and fx: u = 0 gives x0 = -1, which
  // becomes 0 with fraction 0. A wrapped axis skips it because -1 there means the last column.
  if (!wrapU && !clampFirstTap(x0, fx, w)) return AColor{};
  if (!wrapV && !clampFirstTap(y0, fy, h)) return AColor{};

  int32_t cols[4], rows[4];
  // Sized for the 4 by 4 case; the smaller filters pack their 9 or 4 taps at the front.
  T pixels[16];
  AColor taps[16];
  AColor c{};
  switch (getTexFilteringOverride(filterType_.load(std::memory_order_relaxed))) {
    case 1:
      getTapIndices4(x0 - 1, w, wrapU, cols);
      getTapIndices4(y0 - 1, h, wrapV, rows);
      if (!fetch(l, cols, rows, 4, pixels, taps)) return kNoDataColor;
      c = filterBicubic(taps, fx, fy);
      break;
    case 2: {
      float ix = 0.0f, iy = 0.0f;
      // Centres the three taps on the nearest texel: x0 = 5 and fx = 0.7 give ix = 1 and tx = 0.2,
      // hence columns 5, 6 and 7.
      const float tx = std::modf(fx + 0.5f, &ix);
      const float ty = std::modf(fy + 0.5f, &iy);
      for (int32_t k = 0; k < 3; ++k) {
        cols[k] = tapIndex(x0 + static_cast<int32_t>(ix) - 1 + k, w, wrapU);
        rows[k] = tapIndex(y0 + static_cast<int32_t>(iy) - 1 + k, h, wrapV);
      }
      if (!fetch(l, cols, rows, 3, pixels, taps)) return kNoDataColor;
      c = filterBSpline(taps, tx, ty);
      break;
    }
    default:
      for (int32_t k = 0; k < 2; ++k) {
        cols[k] = tapIndex(x0 + k, w, wrapU);
        rows[k] = tapIndex(y0 + k, h, wrapV);
      }
      if (!fetch(l, cols, rows, 2, pixels, taps)) return kNoDataColor;
      c = filterBilinear(taps, fx, fy);
      break;
  }
  return ResultScale<T>::apply(c, colorCorrector_.enabled() != 0);
}

template <class T, class Kind>
template <class Source>
AColor MipMapBuffer<T, Kind>::sumEllipse(const EllipseFilterContext& context, Source& source) const {
  const float threshold = (context.radius * context.radius) * context.coefF;
  const float dx0 = static_cast<float>(context.x0) - context.centerX;
  const float* weights = context.weights->values;
  AColor sum{};
  float weightSum = 0.0f;
  int32_t r = context.y0Wrapped;
  for (int32_t y = context.y0; y <= context.y1; ++y) {
    source.row(r);
    const float dy = static_cast<float>(y) - context.centerY;
    float q = context.coefA * (dx0 * dx0) + dy * (context.coefB * dx0 + context.coefC * dy);
    // The step from q at dx to q at dx + 1; it grows by 2 * coefA per column. With A = 1, B = 0,
    // dy = 0 and dx0 = -2, q runs 4, 1, 0.
    float dq = context.coefA * (2.0f * dx0 + 1.0f) + context.coefB * dy;
    int32_t c = context.x0Wrapped;
    for (int32_t x = context.x0; x <= context.x1; ++x) {
      if (q < threshold) {
        // Keeps the index within 0 to 2999, also when rounding leaves q slightly below zero.
        const int32_t i = q >= 2999.0f ? 2999 : (q > 0.0f ? static_cast<int32_t>(q) : 0);
        const float w = weights[i];
        AColor colour{};
        // A null texel still adds its weight below, so it darkens the result.
        if (const T* texel = source.texel(c)) colorCorrector_.toAColor(colour, *texel);
        sum.color.r += w * colour.color.r;
        sum.color.g += w * colour.color.g;
        sum.color.b += w * colour.color.b;
        sum.alpha += w * colour.alpha;
        weightSum += w;
      }
      // Runs for texels outside the ellipse too, and q moves before dq; otherwise q would no
      // longer match x.
      q += dq;
      dq += 2.0f * context.coefA;
      c = c == context.levelWidth - 1 ? 0 : c + 1;
    }
    r = r == context.levelHeight - 1 ? 0 : r + 1;
  }
  const float inv = 1.0f / weightSum;
  return AColor{{sum.color.r * inv, sum.color.g * inv, sum.color.b * inv}, sum.alpha * inv};
}

template <class T, class Kind>
AColor MipMapBuffer<T, Kind>::lookupElliptical(const Vector2& uv, const Vector2& d1, const Vector2& d2,
                                               int32_t wrapMode) const {
  double u = 0.0, v = 0.0;
  if (!mapUVToWindow(windows_, uv, u, v, wrapMode)) return AColor{};
  const EWAParams params = getFilterParams();
  EllipseFilterContext context;
  context.blur = params.footprintScale;
  context.sharpness = params.alpha;
  context.maxAnisotropy = params.maxAnisotropy;
  context.singleLevel = params.singleLevel;
  context.buffer = this;
  context.weights = &ellipseWeights();
  // The y derivatives are negated to run with the rows, as getEllipticalColor expects.
  return getEllipticalColor(Vector2{static_cast<float>(u), static_cast<float>(v)}, Vector2{d1.x, -d1.y},
                            Vector2{d2.x, -d2.y}, context);
}

template <class T, class Kind>
AColor MipMapBuffer<T, Kind>::lookupMinorAxis(const Vector2& uv, const Vector2& d1, const Vector2& d2,
                                              int32_t wrapMode) const {
  const EWAParams params = getFilterParams();
  const float w = static_cast<float>(width_), h = static_cast<float>(height_);
  const float av = (h * d1.y) * params.footprintScale, bv = (h * d2.y) * params.footprintScale;
  if (!(std::fma(av, av, bv * bv) != 0.0f)) return getLevelColor(uv, 0, wrapMode);
  FootprintEllipse e;
  if (!getFootprintEllipse(*this, d1, d2, params.footprintScale, e)) return getCoarsestColor(*this);
  const float maxAnisotropy = usableAnisotropy(params.maxAnisotropy);
  float m = e.minor;
  // Gives the minor axis of the ellipse with equal area and a ratio of maxAnisotropy: 64 by 1 with
  // a limit of 16 yields 2, as in 32 by 2.
  if (e.major / m > maxAnisotropy) m = std::sqrt((m * maxAnisotropy) * e.major) * (1.0f / maxAnisotropy);
  // lookupBox multiplies by the same width and height, so its s comes back as m.
  return lookupBox(uv, Vector2{m / w, m / h}, wrapMode);
}

}  // namespace KUtils

#pragma once
// The filters of the one-level lookups over already converted taps
// (bilinear 2 × 2, Catmull-Rom bicubic 4 × 4, quadratic B-spline 3 × 3, taps
// row-major), and the taps of the area-weighted box that builds a level
// whose side does not halve exactly.

#include <cstdint>

#include "kutils/colour/color.h"

namespace KUtils {

namespace kernel {

inline AColor add(const AColor& a, const AColor& b) {
  return AColor{{a.color.r + b.color.r, a.color.g + b.color.g, a.color.b + b.color.b}, a.alpha + b.alpha};
}
inline AColor sub(const AColor& a, const AColor& b) {
  return AColor{{a.color.r - b.color.r, a.color.g - b.color.g, a.color.b - b.color.b}, a.alpha - b.alpha};
}
inline AColor scale(const AColor& a, float s) {
  return AColor{{a.color.r * s, a.color.g * s, a.color.b * s}, a.alpha * s};
}

// Catmull-Rom (a = -0.5): the inner taps at distance d in [0, 1] and the
// outer taps at distance s in [1, 2].
inline float cubicInner(float d) { return 1.0f + (1.5f * d - 2.5f) * d * d; }
inline float cubicOuter(float s) { return ((-0.5f * s + 2.5f) * s - 4.0f) * s + 2.0f; }

// The four weights of an axis for the fraction t past the second tap.
inline void cubicWeights(float t, float w[4]) {
  const float t1 = 1.0f - t;
  w[0] = cubicOuter(t + 1.0f);
  w[1] = cubicInner(t);
  w[2] = cubicInner(t1);
  w[3] = cubicOuter(t1 + 1.0f);
}

// One axis of the quadratic B-spline over three taps.
inline AColor bspline3(const AColor& c0, const AColor& c1, const AColor& c2, float t) {
  const AColor mid = scale(add(c0, c1), 0.5f);
  const AColor slope = scale(sub(c1, c0), t);
  const AColor curve = scale(sub(scale(add(c0, c2), 0.5f), c1), t * t);
  return add(add(mid, slope), curve);
}

}  // namespace kernel

// c00 + fx (c10 − c00) + fy (c01 − c00) + fx fy ((c00 − c10) + (c11 − c01)).
inline AColor filterBilinear(const AColor taps[4], float fx, float fy) {
  using namespace kernel;
  const AColor& c00 = taps[0];
  const AColor& c10 = taps[1];
  const AColor& c01 = taps[2];
  const AColor& c11 = taps[3];
  const AColor cross = add(sub(c00, c10), sub(c11, c01));
  return add(add(add(c00, scale(sub(c10, c00), fx)), scale(sub(c01, c00), fy)), scale(cross, fx * fy));
}

inline AColor filterBicubic(const AColor taps[16], float fx, float fy) {
  using namespace kernel;
  float wx[4], wy[4];
  cubicWeights(fx, wx);
  cubicWeights(fy, wy);
  AColor sum{};
  for (int32_t j = 0; j < 4; ++j) {
    AColor row{};
    for (int32_t i = 0; i < 4; ++i) row = add(row, scale(taps[j * 4 + i], wx[i]));
    sum = add(sum, scale(row, wy[j]));
  }
  return sum;
}

inline AColor filterBSpline(const AColor taps[9], float tx, float ty) {
  using namespace kernel;
  const AColor r0 = bspline3(taps[0], taps[1], taps[2], tx);
  const AColor r1 = bspline3(taps[3], taps[4], taps[5], tx);
  const AColor r2 = bspline3(taps[6], taps[7], taps[8], tx);
  return bspline3(r0, r1, r2, ty);
}

// The source rows (or columns) a destination row covers when a side of
// `source` pixels shrinks to `dest`, with the covered fraction of each.
// The weights add up to 1; an index equal to `source` comes only with a
// weight of 0 and is never read.
struct AreaTaps {
  int32_t index[3];
  double weight[3];
};

inline AreaTaps areaTaps(int32_t i, int32_t source, int32_t dest) {
  const double ratio = static_cast<double>(source) / dest;
  const double inverse = static_cast<double>(dest) / source;
  const double start = i * ratio;
  const int32_t first = static_cast<int32_t>(start);
  const double end = start + ratio;
  const int32_t last = static_cast<int32_t>(end);
  const double w0 = (first + 1 - start) * inverse;
  const double tail = (end - last) * inverse;
  AreaTaps taps{};
  if (first == last - 1) {
    taps = AreaTaps{{first, last, 0}, {w0, tail, 0.0}};
  } else {
    taps = AreaTaps{{first, last - 1, 0}, {w0, inverse, tail}};
  }
  taps.index[2] = last < source ? last : taps.index[1];
  return taps;
}

}  // namespace KUtils

/*
 * Fits an ellipse to the area that two derivative vectors span in texels, chooses a mip level from
 * its minor axis, and prepares the bounds and coefficients for walking it on that level.
 * getEllipseLevel measures at level-0 size and writes only context.lod. setupEllipse reads
 * context.level, blur and weights, so the caller sets these before it. When either returns false,
 * the context holds no usable result from that call.
 */
#include "kutils/mipmap/ellipse_footprint.h"

#include <algorithm>
#include <cmath>

#include "kutils/mipmap/mip_map_bmp_float_buf.h"

namespace KUtils {

namespace {

// B = -2 a.u a.v - 2 b.u b.v, in the rounding order the level choice and
// the set-up share.
float crossTerm(float au, float av, float bu, float bv) {
  // t becomes 2·bu·bv. For au=1, av=2, bu=3, bv=4 it is 24, and the result is -4 - 24 = -28.
  float t = bv * bu;
  t = std::fma(bu, bv, t);
  return std::fma(av * au, -2.0f, -t);
}

// Truncation toward zero corrected by one: floor and ceiling of values the
// callers have made finite.
int32_t floorToInt32(float x) {
  // The cast is already the floor for positive x. -1.25 truncates to -1, which is above x, so the
  // result drops to -2.
  const auto t = static_cast<int32_t>(x);
  return static_cast<float>(t) > x ? t - 1 : t;
}
int32_t ceilToInt32(float x) {
  const auto t = static_cast<int32_t>(x);
  return static_cast<float>(t) < x ? t + 1 : t;
}

int32_t wrapIndex(int32_t i, int32_t size) {
  // % keeps the sign of the dividend: -1 % 8 is -1, which becomes 7. size must be positive.
  const int32_t r = i % size;
  return r < 0 ? r + size : r;
}

}  // namespace

// The ellipse is a·u² + b·u·v + c·v² = f, where f equals (au·bv - av·bu)². Vectors (2, 0) and (0,
// 1) give a=1, b=0, c=4, f=4.
EllipseTerms getEllipseTerms(float au, float av, float bu, float bv) {
  EllipseTerms t;
  t.a = std::fma(av, av, bv * bv);
  t.c = std::fma(au, au, bu * bu);
  t.b = crossTerm(au, av, bu, bv);
  t.f = std::fma(t.a, t.c, -((t.b * t.b) * 0.25f));
  return t;
}

bool getEllipseLevel(const Vector2& d1, const Vector2& d2, EllipseFilterContext& context) {
  const float w = static_cast<float>(context.buffer->getWidth());
  const float h = static_cast<float>(context.buffer->getHeight());
  const auto [a, b, c, f] = getEllipseTerms(w * d1.x, h * d1.y, w * d2.x, h * d2.y);
  if (!std::isfinite(f)) return false;
  // (a + c ± root) / 2 are the squared semi-axes. With a=1, b=0, c=4, root is 3, so major is 2 and
  // minor is 1.
  const float root = std::sqrt(std::fma(a - c, a - c, b * b));
  const float major = std::sqrt(std::fma(root, 0.5f, std::fma(c, 0.5f, a * 0.5f)));
  const float minor = std::sqrt(((a + c) - root) * 0.5f);
  if (!std::isfinite(major) || !std::isfinite(minor)) return false;
  // The floor of 0.01 keeps the ratio below finite when the ellipse collapses to a line.
  float m = std::max(minor, 0.01f);
  // A long thin ellipse moves to a coarser level to limit the work: major 32, minor 1 and a limit
  // of 8 give m = 4, hence lod 2.
  if (major / m > context.maxAnisotropy) m = major / context.maxAnisotropy;
  float lod = static_cast<float>(std::log(static_cast<double>(m)) * 1.4426950408889634);
  const float last = static_cast<float>(context.buffer->getNumLevels()) - 1.0f;
  lod = lod > last ? last : (lod > 0.0f ? lod : 0.0f);
  context.lod = lod;
  return true;
}

bool setupEllipse(const Vector2& uv, const Vector2& d1, const Vector2& d2, EllipseFilterContext& context) {
  const int32_t w = context.buffer->getLevelWidths()[context.level];
  const int32_t h = context.buffer->getLevelHeights()[context.level];
  if (std::min(w, h) <= 2) return false;
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  const float s = context.blur;
  const float ax = (fw * d1.x) * s, bx = (fw * d2.x) * s;
  const float ay = (fh * d1.y) * s, by = (fh * d2.y) * s;
  const float b = crossTerm(ax, ay, bx, by);
  const float av = std::fma(ay, ay, by * by);
  // Adding 1 to both squared terms widens the ellipse by a unit circle. Even zero derivatives then
  // give a = c = f = 1, so the division by f below is defined.
  const float a = av + 1.0f;
  const float c = std::fma(ax, ax, bx * bx) + 1.0f;
  const float f = std::fma(-(b * b), 0.25f, std::fma(c, av, c));
  // Texel i has its centre at i + 0.5, so the shift makes whole numbers fall on centres.
  const float cx = std::fma(fw, uv.x, -0.5f);
  const float cy = std::fma(fh, uv.y, -0.5f);
  const float r = context.weights->radius;
  // The x extent comes from c and the y extent from a, because c collects the u parts of the
  // vectors.
  const auto rx = static_cast<float>(std::sqrt(static_cast<double>(c)) * static_cast<double>(r));
  const auto ry = static_cast<float>(std::sqrt(static_cast<double>(a)) * static_cast<double>(r));
  context.x0 = floorToInt32(cx - rx);
  context.y0 = floorToInt32(cy - ry);
  context.x1 = ceilToInt32(cx + rx);
  context.y1 = ceilToInt32(cy + ry);
  // Scales the quadratic form to reach 3000 on the ellipse edge at radius r, matching the index
  // scale of the weight table.
  const float q = 3000.0f / ((r * r) * f);
  context.coefA = std::fma(q, av, q);
  context.coefB = q * b;
  context.coefC = q * c;
  context.coefF = q * f;
  context.x0Wrapped = wrapIndex(context.x0, w);
  context.y0Wrapped = wrapIndex(context.y0, h);
  context.levelWidth = w;
  context.levelHeight = h;
  context.centerX = cx;
  context.centerY = cy;
  context.radius = r;
  return true;
}

}  // namespace KUtils

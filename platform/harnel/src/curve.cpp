/*
 * Evaluates a curve through points sorted by x, as straight segments when interpolation is 0 and
 * as cubic Hermite segments otherwise. The constructor sorts the points and computes the tangents
 * once, so evaluate just finds the segment and blends. Outside the points the curve is held at its
 * first or last y.
 */
#include "harnel/curve.h"

#include <algorithm>
#include <cmath>

namespace Harnel {

Curve::Curve(std::vector<Vector2> points, int interpolation)
    : points_(std::move(points)), interpolation_(interpolation) {
  // Points with equal x keep their given order, so at an interior step evaluate returns the y of
  // the last one given.
  std::stable_sort(points_.begin(), points_.end(), [](Vector2 a, Vector2 b) { return a.x < b.x; });
  const size_t n = points_.size();
  if (interpolation_ == 0 || n < 2) return;
  // Monotone cubic tangents (Fritsch and Carlson).
  std::vector<float> slopes(n - 1);
  for (size_t i = 0; i + 1 < n; ++i) {
    const float dx = points_[i + 1].x - points_[i].x;
    slopes[i] = dx > 0 ? (points_[i + 1].y - points_[i].y) / dx : 0.0f;
  }
  tangents_.assign(n, 0.0f);
  tangents_[0] = slopes[0];
  tangents_[n - 1] = slopes[n - 2];
  // Slopes of opposite sign mark a peak or a valley; a flat tangent there keeps the curve from
  // overshooting the point.
  for (size_t i = 1; i + 1 < n; ++i)
    tangents_[i] = slopes[i - 1] * slopes[i] <= 0 ? 0.0f : (slopes[i - 1] + slopes[i]) * 0.5f;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (slopes[i] == 0) {
      tangents_[i] = tangents_[i + 1] = 0;
      continue;
    }
    const float a = tangents_[i] / slopes[i];
    const float b = tangents_[i + 1] / slopes[i];
    const float sum = a * a + b * b;
    // Steep tangents are shortened to keep the segment monotone. Slopes 1 and 9 give tangents 1,
    // 5, 9; in the first segment a = 1, b = 5 and sum = 26, so t is about 0.588 and the tangents
    // become 0.588 and 2.94.
    if (sum > 9) {
      const float t = 3 / std::sqrt(sum);
      tangents_[i] = t * a * slopes[i];
      tangents_[i + 1] = t * b * slopes[i];
    }
  }
}

float Curve::evaluate(float x) const {
  if (points_.empty()) return 0;
  if (x <= points_.front().x) return points_.front().y;
  if (x >= points_.back().x) return points_.back().y;
  const auto upper = std::upper_bound(points_.begin(), points_.end(), x, [](float v, Vector2 p) { return v < p.x; });
  const size_t i = static_cast<size_t>(upper - points_.begin()) - 1;
  const Vector2 p0 = points_[i];
  const Vector2 p1 = points_[i + 1];
  const float h = p1.x - p0.x;
  if (h <= 0) return p1.y;
  const float t = (x - p0.x) / h;
  if (interpolation_ == 0) return p0.y + (p1.y - p0.y) * t;
  const float t2 = t * t, t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * p0.y + (t3 - 2 * t2 + t) * h * tangents_[i] + (-2 * t3 + 3 * t2) * p1.y +
         (t3 - t2) * h * tangents_[i + 1];
}

}  // namespace Harnel

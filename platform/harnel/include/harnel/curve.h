#pragma once
// A falloff curve through two-dimensional control points. Interpolation
// kind 0 is linear, kinds 1 to 4 a monotone cubic (no overshoot between
// points); outside the first and last point the curve keeps their values.
#include <vector>

#include "harnel/maths.h"

namespace Harnel {

class Curve {
 public:
  Curve() = default;
  // Points are taken in ascending x order; equal x keep their given order.
  Curve(std::vector<Vector2> points, int interpolation);

  bool empty() const { return points_.empty(); }
  const std::vector<Vector2>& points() const { return points_; }
  int interpolation() const { return interpolation_; }
  // 0 for a curve without points.
  float evaluate(float x) const;
  float operator()(float x) const { return evaluate(x); }

  friend bool operator==(const Curve& a, const Curve& b) {
    return a.interpolation_ == b.interpolation_ && a.points_ == b.points_;
  }

 private:
  std::vector<Vector2> points_;
  std::vector<float> tangents_;  // per point, for the cubic kinds
  int interpolation_ = 0;
};

}  // namespace Harnel

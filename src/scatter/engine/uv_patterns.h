#pragma once
// The UV-space patterns of grid scattering: a grid, a running-bond grid
// and a honeycomb, walked point by point inside a tile, rows along v and
// points along u. Every iterator can be placed at any point index in
// constant time, so work items never walk the points before them.
#include <cstdint>
#include <limits>
#include <memory>

#include "harnel/maths.h"
#include "scatter/config/user_config_data.h"

namespace Harnel::Scatter {

class PatternIterator {
 public:
  static constexpr float kEnd = std::numeric_limits<float>::infinity();

  PatternIterator(Vector2 spacing, Vector2 tile)
      : spacing_(spacing), tile_(tile), tolerance_{0.05f * spacing.x, 0.05f * spacing.y} {}
  virtual ~PatternIterator() = default;
  // The next point, or (kEnd, kEnd) past the last.
  virtual Vector2 next() = 0;
  bool done() const { return done_; }

 protected:
  bool insideU(float u) const { return u <= tile_.x + tolerance_.x; }
  bool insideV(float v) const { return v <= tile_.y + tolerance_.y; }
  Vector2 end() {
    done_ = true;
    return {kEnd, kEnd};
  }

  Vector2 spacing_;
  Vector2 start_{0, 0};
  Vector2 tile_;
  Vector2 current_;
  Vector2 tolerance_;
  bool done_ = false;
};

class GridIterator final : public PatternIterator {
 public:
  GridIterator(Vector2 spacing, Vector2 tile, int64_t firstPoint);
  Vector2 next() override;
};

class RunningGridIterator final : public PatternIterator {
 public:
  RunningGridIterator(Vector2 spacing, Vector2 tile);
  // An iterator whose next point is point number `index`.
  static RunningGridIterator seek(Vector2 spacing, Vector2 tile, int64_t index);
  Vector2 next() override;

 private:
  bool evenRow_ = true;
  float oddRowStart_;
};

class HexagonalIterator final : public PatternIterator {
 public:
  HexagonalIterator(Vector2 spacing, Vector2 tile, int64_t firstPoint);
  Vector2 next() override;

 private:
  bool evenRow_ = true;
  int phase_ = 3;
};

// The iterator of `kind` whose next point is point number `firstPoint`;
// an unknown kind is a stop.
std::unique_ptr<PatternIterator> createPatternIterator(UvPattern kind, Vector2 tile, Vector2 spacing,
                                                       int64_t firstPoint);

// The tile the pattern covers for a UV extent (non-negative).
Vector2 computePatternTile(UvPattern kind, Vector2 spacing, Vector2 extent);

// `x` brought back into the tile's period along one axis.
float wrapToTile(float x, float spacing, float tile);

}  // namespace Harnel::Scatter

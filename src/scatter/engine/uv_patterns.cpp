/*
 * Walks three point patterns row by row over a tile, and supplies the tile size and wrapping that
 * match them. computePatternTile picks a size whose copies join without breaking the pattern,
 * createPatternIterator starts a walk at a point number, and wrapToTile brings moved points back
 * by the tile's period. Each iterator stores the place before its next point, so seeks land one
 * step short. Seeks multiply where walks add, so a point's last bits can depend on where its walk
 * began.
 */
#include "scatter/engine/uv_patterns.h"

#include <cmath>

#include "harnel/stop_exception.h"

namespace Harnel::Scatter {

namespace {

int64_t roundToInt(float x) { return static_cast<int64_t>(std::round(x)); }

// Even floors become the next odd number.
float oddFloor(float x) {
  // 4.7 gives 5, 3.2 gives 3. Rows 0 to an odd number form whole pairs, so even and odd rows still
  // alternate where the tile repeats.
  const float f = std::floor(x);
  return std::fmod(f, 2.0f) == 0 ? f + 1 : f;
}

}  // namespace

GridIterator::GridIterator(Vector2 spacing, Vector2 tile, int64_t firstPoint) : PatternIterator(spacing, tile) {
  current_ = {-spacing.x, 0};
  if (firstPoint <= 0) return;
  // A tile of 10 spacings has 11 columns, so point 25 is column 3 of row 2, stored as column 2.
  const int64_t columns = roundToInt(tile.x / spacing.x) + 1;
  current_.y = static_cast<float>(firstPoint / columns) * spacing.y;
  current_.x = static_cast<float>(firstPoint % columns) * spacing.x - spacing.x;
  done_ = current_.y > tile.y;
}

Vector2 GridIterator::next() {
  if (done_) return end();
  const float u = current_.x + spacing_.x;
  if (insideU(u)) {
    current_.x = u;
    return current_;
  }
  // The row restarts before the last-row check, so only done_ keeps later calls from repeating the
  // last row.
  current_.x = start_.x;
  const float v = current_.y + spacing_.y;
  if (!insideV(v)) return end();
  current_.y = v;
  return current_;
}

RunningGridIterator::RunningGridIterator(Vector2 spacing, Vector2 tile)
    : PatternIterator(spacing, tile), oddRowStart_(0.5f * spacing.x) {
  current_ = {-spacing.x, 0};
}

RunningGridIterator RunningGridIterator::seek(Vector2 spacing, Vector2 tile, int64_t index) {
  RunningGridIterator it(spacing, tile);
  if (index <= 0) return it;
  const float su = spacing.x, sv = spacing.y;
  // Subtracting 0.33 keeps a tile that ends half a spacing late from gaining a column: 10.501
  // spacings give 10, not 11.
  const int64_t even = roundToInt((tile.x - 0.33f * su) / su);
  const int64_t odd = roundToInt((tile.x - it.oddRowStart_ - 0.33f * su) / su);
  const int64_t pair = even + odd + 2;
  it.current_.y = static_cast<float>(index / pair) * 2 * sv;
  const int64_t r = index % pair;
  // The first odd-row point, r == even + 1, takes the other branch: it is stored as the even row's
  // last column, and next() changes the row.
  if (r > even + 1) {
    it.current_.y += sv;
    it.current_.x = static_cast<float>(r - even - 2) * su + it.oddRowStart_;
    it.evenRow_ = false;
  } else {
    it.current_.x = static_cast<float>(r - 1) * su;
    it.evenRow_ = true;
  }
  it.done_ = it.current_.y > tile.y + 0.05f * sv;
  return it;
}

Vector2 RunningGridIterator::next() {
  if (done_) return end();
  const float u = current_.x + spacing_.x;
  if (insideU(u)) {
    current_.x = u;
    return current_;
  }
  const float v = current_.y + spacing_.y;
  if (!insideV(v)) return end();
  evenRow_ = !evenRow_;
  current_ = {evenRow_ ? start_.x : start_.x + oddRowStart_, v};
  return current_;
}

HexagonalIterator::HexagonalIterator(Vector2 spacing, Vector2 tile, int64_t firstPoint)
    : PatternIterator(spacing, tile) {
  const float su = spacing.x, sv = spacing.y;
  current_ = {-1.5f * su, 0};
  if (firstPoint <= 0) return;
  const int64_t c = roundToInt((tile.x - 0.33f * su) / su);
  const int64_t e = roundToInt((tile.x - 0.5f * su - 0.33f * su) / su);
  // Even rows hold 0.5, 1.5, 3.5, 4.5 spacings and so on, odd rows 0, 2, 3, 5, 6; e = 4 gives 4
  // points.
  const int64_t evenPoints = 2 * (e / 3) + (e % 3 > 0 ? 1 : 0) + 1;
  const int64_t pair = 2 * (c / 3) + (c % 3 == 2 ? 1 : 0) + 1 + evenPoints;
  current_.y = static_cast<float>(firstPoint / pair) * 2 * sv;
  const int64_t r = firstPoint % pair;
  if (r <= evenPoints) {
    evenRow_ = true;
    current_.x = static_cast<float>(r / 2) * 3 * su + 0.5f * su;
    if (r % 2 == 1) {
      phase_ = 1;
    } else {
      current_.x -= 2 * su;
      phase_ = 3;
    }
  } else {
    evenRow_ = false;
    current_.y += sv;
    current_.x = static_cast<float>((r - evenPoints) / 2) * 3 * su;
    if ((r - evenPoints) % 2 == 1) {
      phase_ = 3;
    } else {
      current_.x -= su;
      phase_ = 1;
    }
  }
  done_ = current_.y > tile.y + 0.05f * sv;
}

Vector2 HexagonalIterator::next() {
  if (done_) return end();
  const float su = spacing_.x;
  // Phase 3 means a double gap comes next, phase 1 a single one.
  const float u = current_.x + (phase_ == 3 ? 2 * su : su);
  if (insideU(u)) {
    current_.x = u;
    phase_ = phase_ == 3 ? 1 : 3;
    return current_;
  }
  const float v = current_.y + spacing_.y;
  if (!insideV(v)) return end();
  current_.y = v;
  if (!evenRow_) {
    evenRow_ = true;
    current_.x = start_.x - 1.5f * su + 2 * su;
    phase_ = 1;
  } else {
    evenRow_ = false;
    current_.x = start_.x - su + su;
    phase_ = 3;
  }
  return current_;
}

std::unique_ptr<PatternIterator> createPatternIterator(UvPattern kind, Vector2 tile, Vector2 spacing,
                                                       int64_t firstPoint) {
  // Tile and spacing arrive in the opposite order to the constructors', and a swap would still
  // compile.
  switch (kind) {
    case UvPattern::Grid:
      return std::make_unique<GridIterator>(spacing, tile, firstPoint);
    case UvPattern::RunningGrid:
      return std::make_unique<RunningGridIterator>(RunningGridIterator::seek(spacing, tile, firstPoint));
    case UvPattern::HexagonalGrid:
      return std::make_unique<HexagonalIterator>(spacing, tile, firstPoint);
  }
  throwStopException("ScatterCore/MeshScatter", __LINE__);
}

Vector2 computePatternTile(UvPattern kind, Vector2 s, Vector2 e) {
  switch (kind) {
    case UvPattern::Grid:
      return {std::floor(e.x / s.x) * s.x + 1e-6f, std::floor(e.y / s.y) * s.y + 1e-6f};
    case UvPattern::RunningGrid:
      return {std::floor(e.x / s.x) * s.x + 0.501f * s.x, oddFloor(e.y / s.y) * s.y + 1e-6f};
    case UvPattern::HexagonalGrid: {
      const auto a = static_cast<int64_t>(std::trunc((e.x - 0.5f * s.x) / s.x));
      const auto b = static_cast<int64_t>(std::trunc(e.x / s.x));
      // Both candidates complete a group of three columns, so the wrap period is a multiple of 3
      // spacings: an extent of 10 gives 11.5 and a period of 12.
      const float u = std::max(static_cast<float>(3 * (a / 3)) * s.x + 2.5f * s.x,
                               static_cast<float>(3 * (b / 3)) * s.x + 2 * s.x);
      return {1e-6f + u, oddFloor(e.y / s.y) * s.y + 1e-6f};
    }
  }
  throwStopException("ScatterCore/MeshScatter", __LINE__);
}

float wrapToTile(float x, float s, float t) {
  // With a tile of 10 spacings the period is 11: 12 becomes 1 and -1.5 becomes 9.5, while 10.5 and
  // -0.5 stay in the gap between copies. wrapPieces repeats this formula, so change both together.
  const float period = static_cast<float>(roundToInt((t - 0.33f * s) / s) + 1) * s;
  if (x > t) {
    x -= std::trunc(x / period) * period;
  } else if (x < 0) {
    x += std::trunc((t - x) / period) * period;
  }
  return x;
}

}  // namespace Harnel::Scatter

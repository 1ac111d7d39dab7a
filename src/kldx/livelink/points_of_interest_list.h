#pragma once
// The review session's points of interest and their projection into the
// view, kept ordered from the farthest to the nearest so that nearer marks
// are drawn over farther ones.

#include <cstdint>
#include <functional>
#include <vector>

#include "kutils/maths/vector.h"

namespace kldx {

class PointsOfInterestList {
 public:
  struct Entry {
    int32_t id = 0;
    int32_t kind = 0;
    KUtils::Vector position;
  };
  struct Projected {
    float screenX = 0.0f;
    float screenY = 0.0f;
    float depth = 0.0f;
    // Position of the entry's kind among the shown kinds, -1 when not shown.
    int32_t kindIndex = -1;
  };
  // The final pass reads the projection as it stands, 16 bytes a point.
  static_assert(sizeof(Projected) == 16);
  // Projects a position; false when it is not in view.
  using Projection = std::function<bool(const KUtils::Vector& position, float& screenX, float& screenY, float& depth)>;

  // Redoes the projection when it is dirty.
  void orderByDepth(const Projection& project);

  std::vector<Entry> entries;
  std::vector<int32_t> shownKinds;
  bool dirty = false;

  const std::vector<Projected>& projected() const { return m_projected; }
  const std::vector<int32_t>& projectedIds() const { return m_projectedIds; }

 private:
  int32_t kindIndexOf(int32_t kind) const;

  std::vector<Projected> m_projected;
  std::vector<int32_t> m_projectedIds;
};

}  // namespace kldx

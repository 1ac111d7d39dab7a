/*
 * Projects the entries into two parallel arrays, points and ids, inserting each at its place by
 * falling depth. The work runs only while `dirty` is set, so a change to the entries, the shown
 * kinds or the view has no effect until a caller sets it.
 */
#include "kldx/livelink/points_of_interest_list.h"

#include <algorithm>
#include <iterator>

namespace kldx {

int32_t PointsOfInterestList::kindIndexOf(int32_t kind) const {
  const auto found = std::ranges::find(shownKinds, kind);
  return found == shownKinds.end() ? -1 : static_cast<int32_t>(std::distance(shownKinds.begin(), found));
}

void PointsOfInterestList::orderByDepth(const Projection& project) {
  if (!dirty) return;
  m_projected.clear();
  m_projectedIds.clear();
  for (const Entry& entry : entries) {
    Projected item;
    // A position out of view leaves no item, so the arrays can be shorter than `entries`.
    if (!project(entry.position, item.screenX, item.screenY, item.depth)) continue;
    item.kindIndex = kindIndexOf(entry.kind);
    const float d = item.depth;
    // A depth equal to the last item's goes after it; one equal to the first
    // item's (and above the last's) before it.
    size_t at = m_projected.size();
    // With depths 9, 5, 2 a new 5 matches at k = 0 (5 <= 9 and 5 >= 5) and goes to index 1, ahead
    // of the equal one.
    if (!m_projected.empty() && d > m_projected.back().depth) {
      if (d >= m_projected.front().depth) {
        at = 0;
      } else {
        for (size_t k = 0; k + 1 < m_projected.size(); ++k) {
          if (d <= m_projected[k].depth && d >= m_projected[k + 1].depth) {
            at = k + 1;
            break;
          }
        }
      }
    }
    m_projected.insert(m_projected.begin() + static_cast<std::ptrdiff_t>(at), item);
    // The same index in both arrays keeps each id beside its point.
    m_projectedIds.insert(m_projectedIds.begin() + static_cast<std::ptrdiff_t>(at), entry.id);
  }
  dirty = false;
}

}  // namespace kldx

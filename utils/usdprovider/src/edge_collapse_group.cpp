/*
 * Supplies the edge collapses of one connected piece, cheapest first. The simplifier seeds it
 * through addFace, which needs the border flags and face lists already built, because each edge is
 * priced by the simplifier's collapseCost. collapseNext then takes the top candidate, checks it
 * against the simplifier's current flags and passes it to the simplifier's collapse, which calls
 * back into evaluateEdge and applyChanges to re-price the neighbourhood. The heap, the entries and
 * the edge map describe the same set of edges, so a candidate enters or leaves all three together.
 */
#include "edge_collapse_group.h"

#include <algorithm>
#include <utility>

#include "union_find.h"

namespace KUtils {

void EdgeCollapseGroup::addFace(int32_t face) {
  addFaceEdges(face);
  ++faceCount_;
}

void EdgeCollapseGroup::addFaceEdges(int32_t face) {
  const IndexTriple& v = simplifier_.mesh_.triangles[face].vertices;
  constexpr int kEdges[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  for (const auto& edge : kEdges) {
    const int32_t a = v[edge[0]];
    const int32_t b = v[edge[1]];
    if (a == b) continue;
    // An edge shared by two faces is met twice; the second insertion would leave two heap items
    // for one edge. The smaller vertex comes first, as in every key here.
    if (entryOfEdge_.find(edgeKey(std::min(a, b), std::max(a, b))) != entryOfEdge_.bucketCount()) continue;
    insertCandidate(evaluateEdge(a, b));
  }
}

EdgeCollapseCandidate EdgeCollapseGroup::evaluateEdge(int32_t a, int32_t b) const {
  EdgeCollapseCandidate candidate;
  candidate.lower = std::min(a, b);
  candidate.higher = std::max(a, b);
  const bool lowerBorder = simplifier_.border_[static_cast<size_t>(candidate.lower)] != 0;
  const bool higherBorder = simplifier_.border_[static_cast<size_t>(candidate.higher)] != 0;
  // With exactly one end on the border that end must survive, whatever the other direction would
  // cost, so the outline keeps its vertex.
  if (lowerBorder != higherBorder) {
    candidate.target = lowerBorder ? candidate.lower : candidate.higher;
    candidate.cost = simplifier_.collapseCost(a, b, candidate.target);
    return candidate;
  }
  const double lowerCost = simplifier_.collapseCost(a, b, candidate.lower);
  const double higherCost = simplifier_.collapseCost(a, b, candidate.higher);
  // Equal costs, or two that are not numbers, fall to the higher vertex.
  const bool toLower = costBefore(lowerCost, higherCost);
  candidate.target = toLower ? candidate.lower : candidate.higher;
  candidate.cost = toLower ? lowerCost : higherCost;
  return candidate;
}

EdgeCollapseCandidate EdgeCollapseGroup::cheapest() const {
  const HeapItem& top = heap_.front();
  const Entry& e = entries_[static_cast<size_t>(top.entry)];
  return {e.lower, e.higher, top.cost, e.target};
}

// Every move of a heap item goes through here, because removal and change find an item by the
// position stored in its entry.
void EdgeCollapseGroup::place(size_t position, const HeapItem& item) {
  heap_[position] = item;
  entries_[static_cast<size_t>(item.entry)].position = static_cast<uint32_t>(position);
}

// Works in both directions: an item that has just risen stops at the first test of the sinking
// loop. With four children a node, the parent of position 5 is (5 - 1) / 4 = 1, and the children
// of 1 are 5 to 8.
void EdgeCollapseGroup::siftCandidate(size_t position) {
  const HeapItem moving = heap_[position];
  while (position > 0) {
    const size_t parent = (position - 1) / kArity;
    if (!before(moving, heap_[parent])) break;
    place(position, heap_[parent]);
    position = parent;
  }
  for (;;) {
    const size_t first = kArity * position + 1;
    if (first >= heap_.size()) break;
    size_t child = first;
    const size_t end = std::min(first + kArity, heap_.size());
    for (size_t other = first + 1; other < end; ++other) {
      if (before(heap_[other], heap_[child])) child = other;
    }
    if (!before(heap_[child], moving)) break;
    place(position, heap_[child]);
    position = child;
  }
  place(position, moving);
}

void EdgeCollapseGroup::insertCandidate(const EdgeCollapseCandidate& candidate) {
  int32_t entry;
  if (freeEntries_.empty()) {
    entry = static_cast<int32_t>(entries_.size());
    entries_.emplace_back();
  } else {
    entry = freeEntries_.back();
    freeEntries_.pop_back();
  }
  // Filled before the sift, which reads both vertices to break ties. The position of 0 is
  // provisional; the sift's last place() sets the real one.
  entries_[static_cast<size_t>(entry)] = {candidate.lower, candidate.higher, candidate.target, 0};
  entryOfEdge_.insert(edgeKey(candidate.lower, candidate.higher), entry);
  heap_.push_back({candidate.cost, entry});
  siftCandidate(heap_.size() - 1);
}

void EdgeCollapseGroup::removeCandidate(int32_t lower, int32_t higher) {
  const uint32_t slot = entryOfEdge_.find(edgeKey(lower, higher));
  if (slot != entryOfEdge_.bucketCount()) removeEntry(entryOfEdge_.value(slot), lower, higher);
}

void EdgeCollapseGroup::removeEntry(int32_t entry, int32_t lower, int32_t higher) {
  entryOfEdge_.erase(edgeKey(lower, higher));
  freeEntries_.push_back(entry);
  const size_t position = entries_[static_cast<size_t>(entry)].position;
  const HeapItem last = heap_.back();
  heap_.pop_back();
  // The removed item was itself the last, so there is no gap to fill.
  if (position == heap_.size()) return;
  place(position, last);
  // The item moved in may have to rise as well as sink, as it can come from another branch. Among
  // 10 items, removing position 5 (under 1) brings in the one from 9 (under 2), which may be
  // cheaper than the item at 1.
  siftCandidate(position);
}

void EdgeCollapseGroup::changeEntry(int32_t entry, const EdgeCollapseCandidate& candidate) {
  Entry& e = entries_[static_cast<size_t>(entry)];
  e.target = candidate.target;
  heap_[e.position].cost = candidate.cost;
  siftCandidate(e.position);
}

void EdgeCollapseGroup::updateCandidate(const EdgeCollapseCandidate& candidate) {
  const uint32_t slot = entryOfEdge_.find(edgeKey(candidate.lower, candidate.higher));
  if (slot == entryOfEdge_.bucketCount()) {
    insertCandidate(candidate);
  } else {
    changeEntry(entryOfEdge_.value(slot), candidate);
  }
}

void EdgeCollapseGroup::applyChanges(const std::vector<EdgeChange>& changes) {
  // Entry numbers stay valid through the changes before their own: an entry
  // is freed only by its edge's removal, and each edge comes once.
  constexpr int32_t kAbsent = -1;
  changedEntries_.resize(changes.size());
  for (size_t i = 0; i < changes.size(); ++i) {
    const EdgeCollapseCandidate& c = changes[i].candidate;
    const uint32_t slot = entryOfEdge_.find(edgeKey(c.lower, c.higher));
    changedEntries_[i] = slot == entryOfEdge_.bucketCount() ? kAbsent : entryOfEdge_.value(slot);
  }
  for (const int32_t entry : changedEntries_) {
    // Only a hint: earlier changes may still move the item, so changeEntry and removeEntry read
    // the position again.
    if (entry != kAbsent) __builtin_prefetch(&heap_[entries_[static_cast<size_t>(entry)].position], 1);
  }
  for (size_t i = 0; i < changes.size(); ++i) {
    const EdgeChange& change = changes[i];
    const int32_t entry = changedEntries_[i];
    if (!change.kept) {
      if (entry != kAbsent) removeEntry(entry, change.candidate.lower, change.candidate.higher);
    } else if (entry == kAbsent) {
      insertCandidate(change.candidate);
    } else {
      changeEntry(entry, change.candidate);
    }
  }
}

void EdgeCollapseGroup::clearCandidates() {
  heap_.clear();
  entries_.clear();
  freeEntries_.clear();
  entryOfEdge_.init(10, 0.8f, 0.25f);
}

int32_t EdgeCollapseGroup::collapseNext() {
  // Without faces the remaining candidates have nothing to remove, so they are dropped at once
  // instead of popped one by one.
  if (faceCount_ == 0) clearCandidates();
  if (heap_.empty()) return 0;
  const EdgeCollapseCandidate candidate = cheapest();
  removeCandidate(candidate.lower, candidate.higher);
  // Stale: an end was collapsed since the candidate was made.
  if (!simplifier_.isAlive(candidate.lower) || !simplifier_.isAlive(candidate.higher)) return 0;
  const bool lowerBorder = simplifier_.border_[static_cast<size_t>(candidate.lower)] != 0;
  const bool higherBorder = simplifier_.border_[static_cast<size_t>(candidate.higher)] != 0;
  // Collapses elsewhere may have put one end on the border since the target was chosen. Carrying
  // on would remove the border vertex, so the candidate is dropped. The result of 0 means no faces
  // went, not that the piece is done.
  if (lowerBorder != higherBorder && candidate.target != (lowerBorder ? candidate.lower : candidate.higher)) {
    return 0;
  }
  const int32_t removed = simplifier_.collapse(*this, candidate);
  faceCount_ -= removed;
  return removed;
}

void EdgeCollapseGroup::finish(int64_t budget) {
  while (hasCandidates()) {
    // The last collapse may overshoot: a budget of 3 with two faces a collapse goes 3, 1, -1. A
    // cheapest cost that is not a number also ends the loop here.
    if (budget <= 0 && cheapestCost() != 0.0) break;
    budget -= collapseNext();
  }
}

}  // namespace KUtils

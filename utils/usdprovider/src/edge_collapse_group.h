#pragma once
// One connected piece of a mesh under edge collapse: its face count and its
// candidate edges in an indexed four-ary min-heap (cost, then lower, then
// higher vertex; four children a node keep large heaps shallow, which counts
// once they leave the caches). A map leads from each edge to a stable entry
// number, and each entry knows its heap position, so moves inside the heap
// touch no map.

#include <cmath>
#include <cstdint>
#include <vector>

#include "kutils/hash_map.h"
#include "usdprovider/edge_collapse_simplifier.h"

namespace KUtils {

// Cost order: a cost that is not a number (from degenerate input) comes
// after every number.
inline bool costBefore(double a, double b) {
  if (std::isnan(a)) return false;
  return std::isnan(b) || a < b;
}

class EdgeCollapseGroup {
 public:
  // The key of a piece without candidates in the piece queue.
  static constexpr double kNoCandidateCost = 1e99;

  EdgeCollapseGroup(int32_t id, EdgeCollapseSimplifier& simplifier) : id_(id), simplifier_(simplifier) {}

  int32_t id() const { return id_; }
  int32_t faceCount() const { return faceCount_; }
  void addFace(int32_t face);
  bool hasCandidates() const { return !heap_.empty(); }
  // The cost of the cheapest candidate, the piece's key in the piece queue.
  double cheapestCost() const { return heap_.empty() ? kNoCandidateCost : cheapest().cost; }

  EdgeCollapseCandidate evaluateEdge(int32_t a, int32_t b) const;
  void insertCandidate(const EdgeCollapseCandidate& candidate);
  // Removes the edge's candidate, if it has one.
  void removeCandidate(int32_t lower, int32_t higher);
  // Gives the candidate's edge this candidate in place of the one it has, or
  // adds it: one move in the heap instead of a removal and an insertion.
  void updateCandidate(const EdgeCollapseCandidate& candidate);

  // Collapses the cheapest candidate when it is still valid; returns the
  // faces removed.
  int32_t collapseNext();
  // Collapses while the budget lasts and, after it, while the cheapest
  // candidate costs exactly 0.
  void finish(int64_t budget);

 private:
  static uint64_t edgeKey(int32_t lower, int32_t higher) {
    return (uint64_t{static_cast<uint32_t>(lower)} << 32) | static_cast<uint32_t>(higher);
  }
  struct HeapItem {
    EdgeCollapseCandidate candidate;
    int32_t entry = 0;
  };

  static constexpr size_t kArity = 4;

  static bool before(const HeapItem& a, const HeapItem& b) {
    const EdgeCollapseCandidate& x = a.candidate;
    const EdgeCollapseCandidate& y = b.candidate;
    if (costBefore(x.cost, y.cost)) return true;
    if (costBefore(y.cost, x.cost)) return false;
    return x.lower != y.lower ? x.lower < y.lower : x.higher < y.higher;
  }
  const EdgeCollapseCandidate& cheapest() const { return heap_.front().candidate; }
  void addFaceEdges(int32_t face);
  // Restores the heap order at a position, raising or sinking its entry.
  void siftCandidate(size_t position);
  void place(size_t position, const HeapItem& item);
  void clearCandidates();

  int32_t id_;
  int32_t faceCount_ = 0;
  EdgeCollapseSimplifier& simplifier_;
  std::vector<HeapItem> heap_;
  // The heap position of each entry; entries of removed candidates are
  // reused.
  std::vector<size_t> heapPositions_;
  std::vector<int32_t> freeEntries_;
  HashMap<uint64_t, int32_t> entryOfEdge_{10, 0.8f};
};

}  // namespace KUtils

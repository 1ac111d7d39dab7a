#pragma once
// One connected piece of a mesh under edge collapse: its face count and its
// candidate edges in an indexed four-ary min-heap (cost, then lower, then
// higher vertex; four children a node keep large heaps shallow, which counts
// once they leave the caches). A map leads from each edge to a stable entry
// number; each entry holds its edge, its target and its heap position, so
// moves inside the heap touch no map. The heap itself holds only costs and
// entry numbers (16 bytes against 24 with the edge): a sift reads the
// entries only to break a tie of costs.

#include <cmath>
#include <cstdint>
#include <vector>

#include "kutils/containers/hash_map.h"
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
  double cheapestCost() const { return heap_.empty() ? kNoCandidateCost : heap_.front().cost; }

  EdgeCollapseCandidate evaluateEdge(int32_t a, int32_t b) const;
  void insertCandidate(const EdgeCollapseCandidate& candidate);
  // Removes the edge's candidate, if it has one.
  void removeCandidate(int32_t lower, int32_t higher);
  // Gives the candidate's edge this candidate in place of the one it has, or
  // adds it: one move in the heap instead of a removal and an insertion.
  void updateCandidate(const EdgeCollapseCandidate& candidate);
  // An edge a collapse changed: its new candidate, or, when not `kept`, the
  // end of its candidate (an end lost its faces).
  struct EdgeChange {
    EdgeCollapseCandidate candidate;
    bool kept = true;
  };
  // Applies a collapse's changes in order, as updateCandidate and
  // removeCandidate would one after another. The map is asked for all their
  // entries first and each entry's heap item is fetched ahead of its turn:
  // once a large piece's map and heap leave the caches, their misses then
  // overlap instead of waiting one after another.
  void applyChanges(const std::vector<EdgeChange>& changes);

  // Collapses the cheapest candidate when it is still valid; returns the
  // faces removed.
  int32_t collapseNext();
  // Collapses while the budget lasts and, after it, while the cheapest
  // candidate costs exactly 0.
  void finish(int64_t budget);

 private:
  // Murmur3's 64-bit finaliser: each lookup of a collapse's edges hashes
  // a key, and the byte-wise default hash cost a few percent of the run.
  struct EdgeKeyHash {
    uint32_t operator()(uint64_t key) const {
      key ^= key >> 33;
      key *= 0xff51afd7ed558ccdull;
      key ^= key >> 33;
      key *= 0xc4ceb9fe1a85ec53ull;
      key ^= key >> 33;
      return static_cast<uint32_t>(key);
    }
  };
  static uint64_t edgeKey(int32_t lower, int32_t higher) {
    return (uint64_t{static_cast<uint32_t>(lower)} << 32) | static_cast<uint32_t>(higher);
  }
  struct HeapItem {
    double cost = 0.0;
    int32_t entry = 0;
  };
  struct Entry {
    int32_t lower = 0;
    int32_t higher = 0;
    int32_t target = 0;
    uint32_t position = 0;  // in the heap
  };

  static constexpr size_t kArity = 4;

  bool before(const HeapItem& a, const HeapItem& b) const {
    if (costBefore(a.cost, b.cost)) return true;
    if (costBefore(b.cost, a.cost)) return false;
    const Entry& x = entries_[static_cast<size_t>(a.entry)];
    const Entry& y = entries_[static_cast<size_t>(b.entry)];
    return x.lower != y.lower ? x.lower < y.lower : x.higher < y.higher;
  }
  EdgeCollapseCandidate cheapest() const;
  void addFaceEdges(int32_t face);
  // Restores the heap order at a position, raising or sinking its entry.
  void siftCandidate(size_t position);
  void place(size_t position, const HeapItem& item);
  void clearCandidates();
  // Takes the candidate of `entry`, the edge's, out of the map and the heap.
  void removeEntry(int32_t entry, int32_t lower, int32_t higher);
  // Gives `entry` the candidate's target and cost and restores the order.
  void changeEntry(int32_t entry, const EdgeCollapseCandidate& candidate);

  int32_t id_;
  int32_t faceCount_ = 0;
  EdgeCollapseSimplifier& simplifier_;
  std::vector<HeapItem> heap_;
  // Entries of removed candidates are reused.
  std::vector<Entry> entries_;
  std::vector<int32_t> freeEntries_;
  std::vector<int32_t> changedEntries_;  // applyChanges' lookups, kept for their space
  HashMap<uint64_t, int32_t, EdgeKeyHash> entryOfEdge_{10, 0.8f};
};

}  // namespace KUtils

#pragma once
// The list of objects a clipper, decal or multimatte restricts its effect
// to, as the set of top-level instances the ray-tracing shaders test and the
// 32-bit code the owner writes into its GPU record: nothing, one instance id,
// or one of the top-level structure's 64 GPU include/exclude sets.

#include <cstdint>
#include <unordered_set>

#include "graph/kldx_graph.h"

namespace kldx {

class TransformTree;

// The GPU include/exclude sets of the scene's top-level structure.
class IncludeExcludeSets {
 public:
  // The slot 0 to 63 of a new set whose bit the instances carry; -1 (with a
  // logged message) when all are taken.
  virtual int32_t createIncludeExcludeSet(const std::unordered_set<int32_t>& instances) = 0;
  // Clears the slot's bit from the instances and frees it; -1 does nothing.
  virtual void releaseIncludeExcludeSet(int32_t slot, const std::unordered_set<int32_t>& instances) = 0;

 protected:
  ~IncludeExcludeSets() = default;
};

namespace IncludeExcludeCode {
inline constexpr uint32_t kEmpty = 0x8FFFFFFF;
inline constexpr uint32_t kSingle = 0x80000000;
inline constexpr uint32_t kSingleIdMask = 0x0FFFFFFF;
inline constexpr uint32_t kInclusive = 0x40000000;
}  // namespace IncludeExcludeCode

class IncludeExcludeHelper {
 public:
  explicit IncludeExcludeHelper(IncludeExcludeSets& sets) : sets_(sets) {}
  IncludeExcludeHelper(const IncludeExcludeHelper&) = delete;
  IncludeExcludeHelper& operator=(const IncludeExcludeHelper&) = delete;
  ~IncludeExcludeHelper() { release(); }

  // Rebuilds the list from the nodes connected into `slot`: each node's own
  // instance and its object's instances (lights left out), plus the whole
  // subtree below instancer nodes and included-scene roots; with
  // `includeChildren` every connected node's whole subtree, each node once.
  void useConnectionsTo(Graph& graph, const GraphSlot& slot, const TransformTree& tree, bool includeChildren);
  // The code of the list, making its GPU set on demand; a set that cannot be
  // made gives the empty code and is tried again on the next call.
  uint32_t gpuCode(bool inclusive);
  // Gives the GPU set back and empties the list.
  void release();

  const std::unordered_set<int32_t>& ids() const { return ids_; }
  int32_t gpuSlot() const { return gpuSlot_; }

 private:
  IncludeExcludeSets& sets_;
  std::unordered_set<int32_t> ids_;
  int32_t gpuSlot_ = -1;
};

}  // namespace kldx

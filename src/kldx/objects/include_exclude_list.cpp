/*
 * Turns graph connections into a set of instance ids and then into a 32-bit code. Collecting first
 * gives back the old GPU set, then walks the tree below the connected nodes; the code is made from
 * the collected ids afterwards, taking a GPU set only for two or more of them.
 */
#include "kldx/objects/include_exclude_list.h"

#include "kldx/objects/transforms/transform_tree.h"

namespace kldx {

void IncludeExcludeHelper::release() {
  // The ids go along with the slot because the set's bit is cleared from those instances, so they
  // must be emptied afterwards.
  sets_.releaseIncludeExcludeSet(gpuSlot_, ids_);
  gpuSlot_ = -1;
  ids_ = {};
}

void IncludeExcludeHelper::useConnectionsTo(Graph& graph, const GraphSlot& slot, const TransformTree& tree,
                                            bool includeChildren) {
  release();
  std::unordered_set<MovableUID> visited;
  int32_t groupDepth = 0;
  const auto expandsSubtree = [&tree](MovableUID n) {
    return !tree.idKeyed() && n >= 0 && n < tree.nodeCount() &&
           (tree.getFlags(n) & (TransformTree::kInstancer | TransformTree::kIncludedSceneRoot)) != 0;
  };
  const auto filter = [&](MovableUID n) {
    if (includeChildren && !visited.insert(n).second) return false;
    if (const int32_t instance = tree.getInstanceId(n); instance != -1) ids_.insert(instance);
    if (const MovableObject* object = tree.getObject(n)) {
      for (const InstanceRecord* r = object->instances(); r; r = r->next) {
        if (r->instanceId != -1 && r->lightIndex < 0) ids_.insert(r->instanceId);
      }
    }
    // The depth counts the open instancer and scene-root nodes: while it is above zero the walk
    // continues downwards, and the visitor lowers it again.
    if (expandsSubtree(n)) ++groupDepth;
    return groupDepth > 0 || includeChildren;
  };
  const auto visitor = [&](MovableUID n) {
    if (expandsSubtree(n)) --groupDepth;
  };
  Graph::ConnectionIterator connections(graph, slot, Graph::kIn, false);
  while (const Graph::Connection* c = connections.next()) {
    const MovableUID node = c->key.out.nodeId;
    if (node >= 0) tree.visitChildren(filter, visitor, node);
  }
}

uint32_t IncludeExcludeHelper::gpuCode(bool inclusive) {
  uint32_t code = IncludeExcludeCode::kEmpty;
  if (ids_.size() == 1) {
    // Id 5 alone gives 0x80000005, or 0xC0000005 when inclusive; a set in slot 3 gives 3 or
    // 0x40000003.
    code = (static_cast<uint32_t>(*ids_.begin()) & IncludeExcludeCode::kSingleIdMask) | IncludeExcludeCode::kSingle;
  } else if (ids_.size() > 1) {
    if (gpuSlot_ == -1) gpuSlot_ = sets_.createIncludeExcludeSet(ids_);
    if (gpuSlot_ != -1) code = static_cast<uint32_t>(gpuSlot_);
  }
  return inclusive ? code | IncludeExcludeCode::kInclusive : code;
}

}  // namespace kldx

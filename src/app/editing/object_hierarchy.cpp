/*
 * Recurses depth first along the connections that enter each node's child slot, so the call depth
 * follows the depth of the object tree.
 */
#include "app/editing/object_hierarchy.h"

#include "graph/kldx_graph.h"

namespace {

constexpr const char* kChildrenSlotName = "children";

}  // namespace

bool visitObjectHierarchy(kldx::Graph& graph, const ObjectVisitor& pre, const ObjectVisitor& post, int32_t id,
                          std::optional<int32_t> idCount) {
  // With an `idCount` of 5, id 7 is walked through but not handed to the visitors.
  const bool visitSelf = id != -1 && (!idCount || (id >= 0 && id < *idCount));
  if (visitSelf && pre && !pre(id)) return false;
  bool result = true;
  // The iterator puts the slot's list in order before the walk.
  kldx::Graph::ConnectionIterator children(graph, {kldx::Graph::kMovable, id, kChildrenSlotName}, kldx::Graph::kIn,
                                           false);
  while (const kldx::Graph::Connection* child = children.next())
    result = visitObjectHierarchy(graph, pre, post, child->key.out.nodeId, idCount);
  if (visitSelf && post) return post(id);
  return result;
}

#pragma once
// Walks a scene object and its descendants in the scene graph's child order.

#include <cstdint>
#include <functional>
#include <optional>

namespace kldx {
class Graph;
}

// A visitor of one object id; false refuses the object (pre-visit: its
// subtree is skipped).
using ObjectVisitor = std::function<bool(int32_t id)>;

// Calls `pre` on `id`, then visits each child (the connections into the
// node's "children" slot, in list order), then calls `post`. Objects with id
// -1, and with `idCount` given, ids outside 0..idCount-1, are not visited
// themselves but their children are. A refusing `pre` ends the object's
// visit and is returned; a child's result never stops its siblings. The
// result is `post`'s, or else the last child's (true when none).
bool visitObjectHierarchy(kldx::Graph& graph, const ObjectVisitor& pre, const ObjectVisitor& post, int32_t id,
                          std::optional<int32_t> idCount);

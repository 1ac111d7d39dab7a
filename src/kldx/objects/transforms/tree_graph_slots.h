#pragma once
// The slots through which the transform tree links its nodes in the scene
// graph, shared by the tree's source files.

#include "graph/kldx_graph.h"
#include "kldx/movable_uid.h"

namespace kldx::tree_slots {

inline constexpr const char* kParent = "parent";
inline constexpr const char* kChildren = "children";
// Links a clone to the object it was cloned from.
inline constexpr const char* kCloneSource = "src";
inline constexpr const char* kClones = "clones";

inline GraphSlot slot(MovableUID id, const char* name) { return {Graph::kMovable, id, name}; }

}  // namespace kldx::tree_slots

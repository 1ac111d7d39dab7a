#pragma once
// The scene's selection update: the expanded ids of a pick operation applied
// to the scene's selection, leaving out internal nodes.

#include "kldx/object_ids.h"
#include "kldx/movable_uid.h"

namespace kldx {

class MovableUIDSet;
class TransformTree;

// Applies `operation` with `set` to `selection` and reports the ids that
// left (`removed`) and entered (`added`); either may be null. Replace leaves
// the former selection in `set`. Returns whether the selection changed.
bool updateSelection(const TransformTree& tree, MovableUIDSet& selection, MovableUIDSet& set,
                     SelectionOperation operation, ObjectIdTable* removed, ObjectIdTable* added);

}  // namespace kldx

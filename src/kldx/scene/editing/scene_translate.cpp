// Moving objects by an offset through the transform tree: each node (with
// its children) moves, and the moved nodes' instances, lights and cameras
// follow.
#include "kldx/objects/selection.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/scene/editing/scene_object_edits.h"

namespace kldx {

void SceneObjectEdits::translateObjects(const ObjectIdTable* ids, const KUtils::Vector& offset, CoordinateSpace space) {
  ObjectIdTable picked;
  if (!ids) {
    // A copy: the moves' reports may change the picks.
    tree_.picks().forEach([&picked](MovableUID id) { picked.append(id); });
    ids = &picked;
  }
  const auto follow = [this](MovableUID id, const KUtils::Transform& moved) { setObjectTransform(id, moved); };
  for (const MovableUID id : *ids) tree_.addTranslation(id, offset, space, follow);
}

}  // namespace kldx

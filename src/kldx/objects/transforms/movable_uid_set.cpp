/*
 * Keeps a set of ids plus the last one inserted, and measures the members' world bounds through
 * the scene. The bulk operations go through insert and erase, so the active id follows the same
 * rules there.
 */
#include "movable_uid_set.h"

#include <utility>

#include "movable_object.h"
#include "object_scene.h"
#include "transform_tree.h"

namespace kldx {

namespace {

// Leaves the box as it was when there is no instance or the top level has no bounds for it.
void extendByInstance(BoundingBox& box, const TopLevelInstances& topLevel, int32_t instance) {
  if (instance == -1) return;
  BoundingBox local;
  KUtils::Transform world;
  if (topLevel.instanceBounds(instance, local, world)) box.extendByBox(local, world);
}

}  // namespace

void MovableUIDSet::clear() {
  ids_.init(10, 0.8f, 0.25f);
  active_ = -1;
}

bool MovableUIDSet::insert(MovableUID id) {
  const bool added = !contains(id);
  if (added) ids_.insert(id, false);
  active_ = id;
  return added;
}

bool MovableUIDSet::erase(MovableUID id) {
  if (!ids_.erase(id)) return false;
  // No other member takes over, so a set that still has members can have -1 as its active id.
  if (active_ == id) active_ = -1;
  return true;
}

int32_t MovableUIDSet::addIds(const ObjectIdTable& ids) {
  int32_t added = 0;
  // Duplicates count once: 5, 5, 7 into an empty set returns 2 and leaves 7 active.
  for (MovableUID id : ids) added += insert(id) ? 1 : 0;
  return added;
}

int32_t MovableUIDSet::removeIds(const ObjectIdTable& ids) {
  int32_t removed = 0;
  for (MovableUID id : ids) removed += erase(id) ? 1 : 0;
  return removed;
}

void MovableUIDSet::collectIds(ObjectIdTable& out) const {
  out.setCount(0);
  forEach([&out](MovableUID id) { out.append(id); });
}

bool MovableUIDSet::differsFrom(const MovableUIDSet& other) const {
  if (count() != other.count()) return true;
  bool differs = false;
  // With equal counts one direction is enough: {1, 2} against {2, 3} differs because 1 is missing.
  forEach([&](MovableUID id) { differs = differs || !other.contains(id); });
  return differs;
}

void MovableUIDSet::swapContents(MovableUIDSet& other) noexcept {
  std::swap(ids_, other.ids_);
  std::swap(active_, other.active_);
}

BoundingBox MovableUIDSet::computeBoundingBox() const {
  BoundingBox box;
  if (!scene_) return box;
  const TransformTree& tree = scene_->transformTree();
  const TopLevelInstances& topLevel = scene_->topLevel();
  forEach([&](MovableUID id) {
    const MovableObject* object = tree.getObject(id);
    if (object && object->kind() == ObjectKind::kLight) {
      // A light's node carries the light's own transform.
      box.extend(tree.getTransform(id).offset);
    } else if (object) {
      for (const InstanceRecord* r = object->instances(); r; r = r->next) extendByInstance(box, topLevel, r->instanceId);
    } else {
      // An id without an object falls back to the instance of its tree node.
      extendByInstance(box, topLevel, tree.getInstanceId(id));
    }
  });
  return box;
}

}  // namespace kldx

// Moving, rotating and scaling nodes, replacing their transforms and
// carrying a parent's new world transform down to its descendants.

#include "graph/kldx_graph.h"
#include "movable_object.h"
#include "transform_tree.h"

namespace kldx {

namespace {

// Changes where nodes stand in the world and keeps their two stored forms in step: a pose relative
// to the parent and an entry in a shared table of world poses. A top-level node has its world pose
// as its local one. Applying or replacing a transform works on the given ids or, without them, on
// the picks, and passes over a node whose direct parent is also in the set. Descendants are then
// recomposed from the new parent pose and their unchanged local ones.
bool isIdentity(const KUtils::Matrix& m) { return m == KUtils::Matrix::identity(); }

}  // namespace

void TransformTree::callBack(const Callback& callback, MovableUID id, const Node& n,
                             const KUtils::Transform& world) const {
  // Plain group nodes, with neither instance nor object, are not reported, though the walk still
  // goes on below them.
  if (callback && (n.instanceId != -1 || n.object)) callback(id, world);
}

void TransformTree::applyTransformation(const ObjectIdTable* ids, const KUtils::Transform& transform,
                                        CoordinateSpace space, const Callback& callback) {
  if (idKeyed_) return;
  MovableUIDSet working;
  if (ids) working.addIds(*ids);
  const MovableUIDSet& set = ids ? working : picks_;
  const KUtils::Matrix& m = transform.m;
  const ObjectTransformEntry given = ObjectTransformEntry::fromTransform(transform);

  set.forEach([&](MovableUID id) {
    Node* n = node(id);
    if (!n || (hasParentNode(*n) && set.contains(n->parent))) return;  // moves with its parent
    KUtils::Matrix rotation = given.rotation;
    KUtils::Matrix scaleShear = given.scaleShear;
    if (n->object && n->object->kind() == ObjectKind::kCamera) {
      if (n->object->keepsNodeOnMoves()) return;
      // Cameras never take scale or shear, nor a turn that flips an axis.
      scaleShear = KUtils::Matrix::identity();
      for (int i = 0; i < 3; ++i) {
        // A half turn about z gives m[0] = (-1, 0, 0) against an unscaled axis (1, 0, 0): the dot
        // product is -1 and the rotation is dropped. The offset is still applied.
        if (KUtils::dot(given.scaleShear[i], m[i]) < 0) rotation = KUtils::Matrix::identity();
      }
    }

    ObjectTransformEntry& e = worldEntryOf(*n);
    // Keeps the pivot where it is in the world.
    KUtils::Vector compensation;
    // Must be worked out before the entry changes. With a world scale of 2 on an unrotated,
    // unscaled node and pivot (1, 0, 0), q - m * q is (-1, 0, 0), which brings the pivot back from
    // 2 to 1.
    if (!(n->pivot == KUtils::Vector{})) {
      if (space == CoordinateSpace::Local) {
        const KUtils::Vector q = e.scaleShear * n->pivot;
        compensation = e.rotation * (q - m * q);
      } else {
        const KUtils::Vector q = e.matrix() * n->pivot;
        compensation = q - m * q;
      }
    }
    if (space == CoordinateSpace::Local) {
      // Uses the rotation from before this move, so the offset runs along the node's old axes;
      // keep it ahead of the next line.
      e.offset += e.rotation * transform.offset;
      if (!isIdentity(rotation)) e.rotation = e.rotation * rotation;
      if (!isIdentity(scaleShear)) e.scaleShear = e.scaleShear * scaleShear;
    } else {
      e.offset += transform.offset;
      if (!isIdentity(rotation)) e.rotation = rotation * e.rotation;
      // Reads the rotation already updated above. As R * transpose(R) cancels out, R *
      // (transpose(R) * S * R * old) equals S * R * old, so the scale acts along world axes.
      if (!isIdentity(scaleShear)) e.scaleShear = transpose(e.rotation) * scaleShear * e.rotation * e.scaleShear;
    }
    e.offset += compensation;

    const KUtils::Transform world = e.toTransform();
    // Without this the next propagation from the parent would put the node back where it was.
    if (hasParentNode(*n)) n->local = ObjectTransformEntry::fromTransform(compose(inverse(getTransform(n->parent)), world));
    callBack(callback, id, *n, world);
    ObjectIdTable children;
    getChildren(id, children);
    for (MovableUID child : children) propagateToChildren(child, world, callback, ChildPropagation::All);
  });
}

void TransformTree::propagateToChildren(MovableUID child, const KUtils::Transform& parentWorld,
                                        const Callback& callback, ChildPropagation propagation) {
  Node* n = node(child);
  if (!n) return;
  // Ends the walk for the whole subtree, not just for this node.
  if (propagation == ChildPropagation::SkipOwnAnimation && (n->flags & kOwnAnimation) != 0) return;
  const KUtils::Transform world = compose(parentWorld, n->local.toTransform());
  if (n->worldEntry < 0) {
    // The index is the size before the append, and the reference below is taken only after the
    // table has grown.
    n->worldEntry = static_cast<int32_t>(worldEntries_.size());
    worldEntries_.emplace_back();
  }
  ObjectTransformEntry& entry = worldEntries_[static_cast<size_t>(n->worldEntry)];
  entry = ObjectTransformEntry::fromTransform(world);
  callBack(callback, child, *n, entry.toTransform());
  ObjectIdTable children;
  getChildren(child, children);
  for (MovableUID grandchild : children) propagateToChildren(grandchild, world, callback, propagation);
}

void TransformTree::replaceTransformation(const ObjectIdTable* ids, const KUtils::Transform& transform,
                                          const Callback& callback, ChildPropagation propagation,
                                          TransformType type) {
  if (idKeyed_ || (type != TransformType::World && type != TransformType::Local)) return;
  MovableUIDSet working;
  if (ids) {
    for (MovableUID id : *ids) {
      // Ids are collected only when they come from the caller's list, not from the picks.
      if (working.insert(id) && addedCollector) addedCollector->append(id);
    }
  }
  const MovableUIDSet& set = ids ? working : picks_;
  set.forEach([&](MovableUID id) {
    Node* n = node(id);
    if (!n) return;
    KUtils::Transform world = transform;
    if (!hasParentNode(*n)) {
      // World and Local mean the same here, as there is no parent to be relative to.
      n->local = ObjectTransformEntry::fromTransform(transform);
    } else if (set.contains(n->parent)) {
      return;
    } else {
      const KUtils::Transform parentWorld = getTransform(n->parent);
      // With an unrotated parent at x = 10 and a given x = 2, World yields world 2 and local -8,
      // while Local yields local 2 and world 12.
      if (type == TransformType::World) {
        worldEntryOf(*n) = ObjectTransformEntry::fromTransform(transform);
        n->local = ObjectTransformEntry::fromTransform(compose(inverse(parentWorld), transform));
      } else {
        world = compose(parentWorld, transform);
        n->local = ObjectTransformEntry::fromTransform(transform);
        worldEntryOf(*n) = ObjectTransformEntry::fromTransform(world);
      }
    }
    callBack(callback, id, *n, world);
    if (propagation == ChildPropagation::None) return;
    ObjectIdTable children;
    getChildren(id, children);
    for (MovableUID child : children) propagateToChildren(child, world, callback, propagation);
  });
}

void TransformTree::addTranslation(MovableUID id, const KUtils::Vector& delta, CoordinateSpace space,
                                   const Callback& callback) {
  ObjectIdTable single;
  single.append(id);
  // A null list would mean the picks, hence the list of one. The identity matrix makes the pivot
  // compensation zero.
  applyTransformation(&single, {KUtils::Matrix::identity(), delta}, space, callback);
}

void TransformTree::setTransform(MovableUID id, const KUtils::Transform& transform) {
  if (MappedNode* m = mapped(id)) {
    m->transform = transform;
    return;
  }
  ObjectIdTable single;
  single.append(id);
  // No callback is given and the descendants' stored poses are left as they are.
  replaceTransformation(&single, transform, {}, ChildPropagation::None, TransformType::World);
}

void TransformTree::movePivot(MovableUID id, const KUtils::Vector& delta, CoordinateSpace space) {
  Node* n = node(id);
  if (!n || (n->object && n->object->kind() == ObjectKind::kCamera)) return;
  const ObjectTransformEntry& e = worldEntryOf(*n);
  // The pivot is a point of the node's own frame.
  KUtils::Matrix toLocal = space == CoordinateSpace::Local ? e.scaleShear : e.matrix();
  toLocal.makeInverse();
  n->pivot += toLocal * delta;
}

void TransformTree::setTransformAndInstance(MovableUID id, const KUtils::Transform& transform,
                                            const KUtils::Vector& pivot, int32_t instance) {
  Node* n = node(id);
  if (!n) return;
  n->pivot = pivot;
  // Sets the world pose only; recomputeLocalTransforms derives a child's local pose from it. An
  // instance of -1 keeps the present link.
  worldEntryOf(*n) = ObjectTransformEntry::fromTransform(transform);
  if (instance != -1) {
    n->instanceId = instance;
    instanceToNode_.insert(instance, id);
  }
}

void TransformTree::recomputeLocalTransforms(MovableUID id) {
  Node* n = node(id);
  if (!n) return;
  // Works the opposite way to propagateToChildren: world poses are the input. A node without a
  // world entry keeps its local pose.
  if (n->worldEntry >= 0 && hasParentNode(*n)) {
    n->local = ObjectTransformEntry::fromTransform(
        compose(inverse(getTransform(n->parent)), worldEntries_[static_cast<size_t>(n->worldEntry)].toTransform()));
  }
  ObjectIdTable children;
  getChildren(id, children);
  for (MovableUID child : children) recomputeLocalTransforms(child);
}

}  // namespace kldx

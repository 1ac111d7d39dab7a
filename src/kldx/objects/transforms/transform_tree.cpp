/*
 * Holds the object hierarchy as a node table, the scene graph's "parent" connections and two
 * reverse indexes, instance to node and full name to node. Nodes under another node keep their
 * world transform in a separate table, while top-level ones use the local entry for both. Code
 * that changes a link, a name or an instance has to bring the node, the graph and the indexes
 * along, and loading and removal do so in a fixed order. Accessors that ask both node() and
 * mapped() get at most one match, since the mode decides which lookup can succeed.
 */
#include "transform_tree.h"
#include "tree_graph_slots.h"

#include <utility>

#include "graph/kldx_graph.h"
#include "kldx/params/kldx_anim_sequence.h"
#include "movable_object.h"
#include "object_scene.h"
#include "kldx/render_log.h"

namespace kldx {

namespace {

// The node at the far end of the first connection of a node's slot.
MovableUID firstConnected(Graph& graph, MovableUID id, const char* name) {
  Graph::ConnectionIterator walk(graph, tree_slots::slot(id, name), Graph::kOut, false);
  const Graph::Connection* c = walk.next();
  return c ? c->key.in.nodeId : kNotLinked;
}

// Following the parent links up from `parent` comes back to `id`, or never
// reaches the root. A configuration file may link an object under itself or
// under its own child.
bool parentLinksCycle(Graph& graph, MovableUID id, MovableUID parent, size_t nodeCount) {
  // The links are read from the graph because a later node's `parent` field may not be set yet.
  // The step limit catches a loop that `id` is not part of: with 5 under 3, and 3 and 4 under each
  // other, the walk from 5 never meets 5 again.
  for (size_t steps = 0; parent >= 0; ++steps) {
    if (parent == id || steps > nodeCount) return true;
    parent = firstConnected(graph, parent, tree_slots::kParent);
  }
  return false;
}

}  // namespace

TransformTree::TransformTree(ObjectScene& scene, MaterialUses* materials)
    : scene_(scene), graph_(scene.graph()), materials_(materials), picks_(&scene) {}

// Null in id-keyed mode and for ids out of range, but not for removed nodes, which keep their slot
// and carry kRemoved. The pointer leads into `nodes_`, so adding a node can leave it dangling.
TransformTree::Node* TransformTree::node(MovableUID id) {
  return !idKeyed_ && inRange(id) ? &nodes_[static_cast<size_t>(id)] : nullptr;
}
const TransformTree::Node* TransformTree::node(MovableUID id) const {
  return !idKeyed_ && inRange(id) ? &nodes_[static_cast<size_t>(id)] : nullptr;
}
TransformTree::MappedNode* TransformTree::mapped(MovableUID id) {
  if (!idKeyed_) return nullptr;
  const uint32_t found = mappedNodes_.find(id);
  return found == mappedNodes_.bucketCount() ? nullptr : &mappedNodes_.value(found);
}
const TransformTree::MappedNode* TransformTree::mapped(MovableUID id) const {
  if (!idKeyed_) return nullptr;
  const uint32_t found = mappedNodes_.find(id);
  return found == mappedNodes_.bucketCount() ? nullptr : &mappedNodes_.value(found);
}

// A `worldEntry` of -1 means the local transform serves as the world one too, as for a top-level
// node; writing through the result then changes both.
ObjectTransformEntry& TransformTree::worldEntryOf(Node& n) {
  return n.worldEntry >= 0 ? worldEntries_[static_cast<size_t>(n.worldEntry)] : n.local;
}
const ObjectTransformEntry& TransformTree::worldEntryOf(const Node& n) const {
  return n.worldEntry >= 0 ? worldEntries_[static_cast<size_t>(n.worldEntry)] : n.local;
}

MovableObject* TransformTree::getObject(int32_t id) const {
  if (const Node* n = node(id)) return n->object;
  if (const MappedNode* m = mapped(id)) return m->object;
  return nullptr;
}

void TransformTree::setObject(MovableUID id, MovableObject* object) {
  if (Node* n = node(id)) n->object = object;
  if (MappedNode* m = mapped(id)) m->object = object;
}

int32_t TransformTree::getInstanceId(MovableUID id) const {
  if (const Node* n = node(id)) return n->instanceId;
  if (const MappedNode* m = mapped(id)) return m->instanceId;
  return -1;
}

void TransformTree::setInstanceId(MovableUID id, int32_t instance) {
  int32_t* stored = nullptr;
  if (Node* n = node(id)) stored = &n->instanceId;
  if (MappedNode* m = mapped(id)) stored = &m->instanceId;
  if (!stored) return;
  // The old reverse entry goes before the new one is made, so setting the same instance again
  // still ends with an entry.
  if (*stored != -1) instanceToNode_.erase(*stored);
  if (instance != -1) instanceToNode_.insert(instance, id);
  *stored = instance;
}

KUtils::Transform TransformTree::getTransform(int32_t id) const {
  if (const Node* n = node(id)) return worldEntryOf(*n).toTransform();
  if (const MappedNode* m = mapped(id)) return m->transform;
  return kIdentityTransform;
}

KUtils::Transform TransformTree::getLocalTransform(MovableUID id) const {
  const Node* n = node(id);
  return n ? n->local.toTransform() : kIdentityTransform;
}

KUtils::Vector TransformTree::getPivot(int32_t id) const {
  if (const Node* n = node(id)) return n->pivot;
  if (const MappedNode* m = mapped(id)) return m->pivot;
  return {};
}

void TransformTree::setPivot(MovableUID id, const KUtils::Vector& pivot) {
  if (Node* n = node(id)) n->pivot = pivot;
  if (MappedNode* m = mapped(id)) m->pivot = pivot;
}

MovableUID TransformTree::getParent(MovableUID id) const {
  const Node* n = node(id);
  return n ? n->parent : kRootId;
}

int32_t TransformTree::getFlags(MovableUID id) const {
  const Node* n = node(id);
  return n ? n->flags : 0;
}

void TransformTree::markOwnAnimation(MovableUID id) { addFlags(id, kOwnAnimation); }

void TransformTree::addFlags(MovableUID id, int32_t flags) {
  if (Node* n = node(id)) n->flags |= flags;
}

KUtils::CharString TransformTree::getName(MovableUID id) const {
  if (const Node* n = node(id)) return n->name;
  if (const MappedNode* m = mapped(id)) return m->name;
  return {};
}

KUtils::CharString TransformTree::getPluginName(MovableUID id) const {
  const Node* n = node(id);
  return n ? n->pluginName : KUtils::CharString("");
}

// Recurses up to the top-level ancestor, so the parent fields on the way must be right when this
// is called. With car, an unnamed node and wheel below each other, the middle one yields "car" and
// the last "car/wheel".
KUtils::CharString TransformTree::getFullName(MovableUID id) const {
  if (const MappedNode* m = mapped(id)) return m->name;
  const Node* n = node(id);
  if (!n) return {};
  if (n->parent < 0) return n->name;
  KUtils::CharString parentName = getFullName(n->parent);
  if (n->name.length() == 0) return parentName;
  parentName.append("/");
  parentName.append(n->name);
  return parentName;
}

MovableUID TransformTree::findByFullName(const char* name) const {
  if (!name || !*name) return -1;
  const auto found = fullNameIndex_.find(name);
  return found == fullNameIndex_.end() ? -1 : found.value();
}

int32_t TransformTree::getMaterial(MovableUID id) const {
  if (const Node* n = node(id)) return n->materialId;
  if (const MappedNode* m = mapped(id)) return m->materialId;
  return kNoMaterial;
}

void TransformTree::useMaterial(int32_t material) {
  if (materials_ && material != kNoMaterial) materials_->changeUseCount(material, 1);
}

// Resets the caller's field, so releasing the same field twice lowers the count once.
void TransformTree::releaseMaterial(int32_t& material) {
  if (materials_ && material != kNoMaterial) materials_->changeUseCount(material, -1);
  material = kNoMaterial;
}

void TransformTree::setMaterial(MovableUID id, int32_t material) {
  int32_t* stored = nullptr;
  if (Node* n = node(id); n && n->object) stored = &n->materialId;
  if (MappedNode* m = mapped(id); m && m->object) stored = &m->materialId;
  // Setting the material already held stops here, so its use count does not dip between release
  // and use.
  if (!stored || *stored == material) return;
  releaseMaterial(*stored);
  useMaterial(material);
  *stored = material;
}

void TransformTree::setAxisConversion(MovableUID id, const AxisConversion& conversion) {
  if (Node* n = node(id)) n->axisConversion = conversion;
  if (MappedNode* m = mapped(id)) m->axisConversion = conversion;
}

AxisConversion TransformTree::getAxisConversion(MovableUID id) const {
  if (const Node* n = node(id)) return n->axisConversion;
  if (const MappedNode* m = mapped(id)) return m->axisConversion;
  return {};
}

bool TransformTree::isInternal(MovableUID id) const {
  const Node* n = node(id);
  return n && n->internal;
}

void TransformTree::setInternal(MovableUID id, bool internal) {
  if (Node* n = node(id)) n->internal = internal;
}

bool TransformTree::isEmptyNode(MovableUID id) const {
  const Node* n = node(id);
  return !n || (n->instanceId == -1 && !n->object);
}

MovableUID TransformTree::nodeOfInstance(int32_t instance) const {
  return instanceToNode_.find(instance);
}

void TransformTree::mapInstance(int32_t instance, MovableUID id) { instanceToNode_.insert(instance, id); }

void TransformTree::unmapInstance(int32_t instance, MovableUID id) {
  if (nodeOfInstance(instance) == id) instanceToNode_.erase(instance);
}

// A child's "parent" slot is the out end of the connection and this node's "children" slot the in
// end, so the children are found at the out ends. `out` is added to, not cleared.
void TransformTree::getChildren(MovableUID id, ObjectIdTable& out, MovableUID excluded) const {
  if (idKeyed_) return;
  Graph::ConnectionIterator walk(graph_, tree_slots::slot(id, tree_slots::kChildren), Graph::kIn, false);
  while (const Graph::Connection* c = walk.next()) {
    if (c->key.out.nodeId != excluded) out.append(c->key.out.nodeId);
  }
}

// `visited_` is shared by the whole run, so a node reached through several ids is listed once,
// where it was first met: with child 7 given before its parent 4, 7 comes out ahead of 4.
void TransformTree::collectSubtrees(const ObjectIdTable& ids, ObjectIdTable& out, bool skipEmpty) {
  if (idKeyed_) return;
  visited_.assign(nodes_.size(), 0);
  for (MovableUID id : ids) collectSubtree(id, out, skipEmpty);
  visited_.clear();
}

ObjectIdTable TransformTree::subtreeOf(MovableUID id) {
  ObjectIdTable start;
  start.append(id);
  ObjectIdTable subtree;
  collectSubtrees(start, subtree, false);
  return subtree;
}

void TransformTree::collectSubtree(MovableUID id, ObjectIdTable& out, bool skipEmpty) {
  if (!inRange(id) || visited_[static_cast<size_t>(id)]) return;
  // Marked before the descent, so a loop in the connections ends here. An empty node may be left
  // out of `out`, but its children are still searched.
  visited_[static_cast<size_t>(id)] = 1;
  if (!skipEmpty || !isEmptyNode(id)) out.append(id);
  ObjectIdTable children;
  getChildren(id, children);
  for (MovableUID child : children) collectSubtree(child, out, skipEmpty);
}

void TransformTree::visitChildren(const std::function<bool(MovableUID)>& filter,
                                  const std::function<void(MovableUID)>& visitor, MovableUID id) const {
  if (id != kRootId && filter && !filter(id)) return;
  ObjectIdTable children;
  getChildren(id, children);
  for (MovableUID child : children) visitChildren(filter, visitor, child);
  if (id != kRootId && visitor) visitor(id);
}

// Under a parent node the local transform is derived from the given one: with the parent at x = 10
// and the node at x = 12, both unrotated and unscaled, the local offset is 2. A node added with
// kNotLinked gets neither a graph link nor a name entry here; resolveParents can supply both
// later.
MovableUID TransformTree::addNode(KUtils::Transform transform, KUtils::Vector pivot, KUtils::CharString name,
                                  KUtils::CharString pluginName, MovableUID parent, bool yUp, int32_t instance,
                                  uint8_t linkFlag) {
  if (idKeyed_) return -1;
  const auto id = static_cast<MovableUID>(nodes_.size());
  Node& added = nodes_.emplace_back();
  added.parent = kNotLinked;
  added.instanceId = instance;
  added.flags = yUp ? kYUp : 0;
  added.pivot = pivot;
  added.name = std::move(name);
  added.pluginName = std::move(pluginName);
  if (parent == kNotLinked || parent == kRootId || !inRange(parent)) {
    added.local = ObjectTransformEntry::fromTransform(transform);
  } else {
    added.worldEntry = static_cast<int32_t>(worldEntries_.size());
    worldEntries_.push_back(ObjectTransformEntry::fromTransform(transform));
    nodes_.back().local = ObjectTransformEntry::fromTransform(compose(inverse(getTransform(parent)), transform));
  }
  if (parent != kNotLinked) {
    // An unknown parent id links to the root rather than to a node that does not exist.
    linkToParent(inRange(parent) ? parent : kRootId, id, linkFlag);
    // Needs the parent field that linkToParent has just set, since the full name is built by
    // walking up.
    indexFullName(id);
  }
  if (instance != -1) instanceToNode_.insert(instance, id);
  return id;
}

MovableUID TransformTree::addNamedNode(const KUtils::Transform& transform, const KUtils::Vector& pivot,
                                       const KUtils::CharString& name, MovableUID parent, bool yUp,
                                       uint8_t linkFlag) {
  return addNode(transform, pivot, name, name, parent, yUp, -1, linkFlag);
}

MovableUID TransformTree::addMappedNode(const KUtils::Transform& transform, const KUtils::Vector& pivot,
                                        int32_t instance, const char* name) {
  if (!idKeyed_) return -1;
  const MovableUID id = nextId_++;
  MappedNode record;
  record.instanceId = instance;
  record.pivot = pivot;
  record.transform = transform;
  record.name = KUtils::CharString(name);
  mappedNodes_.insert(id, record);
  if (name && *name) fullNameIndex_.insert(name, id);
  if (instance != -1) instanceToNode_.insert(instance, id);
  return id;
}

void TransformTree::indexFullName(MovableUID id) {
  const KUtils::CharString fullName = getFullName(id);
  if (fullName.length() > 0) fullNameIndex_.insert(fullName.ptr(), id);
}

// `fullName` must be the name the node was indexed under, so it has to be worked out before a
// parent or a name changes. An unnamed node shares its parent's full name, and the id check keeps
// it from erasing the parent's entry.
void TransformTree::unindexFullName(MovableUID id, const KUtils::CharString& fullName) {
  // Siblings may share a full name; the index keeps the first of them.
  if (fullName.length() > 0 && findByFullName(fullName.ptr()) == id) fullNameIndex_.erase(fullName.ptr());
}

// Adds the connection and sets the field, nothing more: an earlier link has to be cut first, and
// transforms and the name index are left to the caller.
void TransformTree::linkToParent(MovableUID parent, MovableUID child, uint8_t linkFlag) {
  Node* n = node(child);
  if (!n) return;
  graph_.connect(tree_slots::slot(child, tree_slots::kParent), tree_slots::slot(parent, tree_slots::kChildren),
                 linkFlag);
  n->parent = parent;
}

// A connection's key includes its flag, so both flags are tried. The `parent` field tells which
// link to cut and keeps its value afterwards, which removeNode relies on to find the new parent.
void TransformTree::unlinkFromParent(MovableUID id) {
  const Node* n = node(id);
  if (!n) return;
  for (uint8_t flag : {Graph::kFlagProgram, Graph::kFlagExternal}) {
    graph_.disconnect(tree_slots::slot(id, tree_slots::kParent), tree_slots::slot(n->parent, tree_slots::kChildren),
                      flag);
  }
}

int32_t TransformTree::parentLinkFlag(MovableUID id) const {
  Graph::ConnectionIterator walk(graph_, tree_slots::slot(id, tree_slots::kParent), Graph::kOut, false);
  const Graph::Connection* c = walk.next();
  return c ? c->key.flag : -1;
}

// Expects `local` to hold the world transform still; a node under a parent that was resolved
// before would have its local transform taken for a world one. The first pass settles links,
// clones and world entries. The second derives the local transforms from world transforms alone,
// so it does not depend on parents coming before children.
void TransformTree::resolveParents(const ObjectIdTable& ids) {
  if (idKeyed_) return;
  std::vector<MovableUID> underNodes;
  for (MovableUID id : ids) {
    if (!inRange(id)) continue;
    MovableUID parent = firstConnected(graph_, id, tree_slots::kParent);
    if (parent != kNotLinked && parentLinksCycle(graph_, id, parent, nodes_.size())) {
      // unlinkFromParent reads this field, so the looping link is stored first. If 3 is under 5
      // and 5 under 3, and 3 is handled first, 3 goes to the root and 5 then stays under it.
      nodes_[static_cast<size_t>(id)].parent = parent;
      unlinkFromParent(id);
      parent = kNotLinked;
    }
    if (parent == kNotLinked) {
      logWarning("Object '%s' is missing its parent, reparenting to the scene root.",
                 nodes_[static_cast<size_t>(id)].name.ptr() ? nodes_[static_cast<size_t>(id)].name.ptr() : "");
      linkToParent(kRootId, id, Graph::kFlagProgram);
      parent = kRootId;
    }
    nodes_[static_cast<size_t>(id)].parent = parent;
    indexFullName(id);

    const MovableUID source = firstConnected(graph_, id, tree_slots::kCloneSource);
    if (inRange(source)) {
      const int32_t sourceInstance = nodes_[static_cast<size_t>(source)].instanceId;
      int32_t instance = -1;
      // A source without an instance, or a copy that yields none, leaves `instance` at -1; the
      // object and the pivot are taken over all the same.
      if (sourceInstance != -1) {
        instance = scene_.topLevel().cloneInstance(sourceInstance);
        if (instance != -1) {
          nodes_[static_cast<size_t>(id)].instanceId = instance;
          instanceToNode_.insert(instance, id);
        }
      }
      takeSourceObject(id, source, instance, false);
      nodes_[static_cast<size_t>(id)].pivot = nodes_[static_cast<size_t>(source)].pivot;
    }
    if (parent >= 0) {
      Node& n = nodes_[static_cast<size_t>(id)];
      // The file stored world transforms.
      n.worldEntry = static_cast<int32_t>(worldEntries_.size());
      worldEntries_.push_back(n.local);
      underNodes.push_back(id);
    }
  }
  for (MovableUID id : underNodes) {
    Node& n = nodes_[static_cast<size_t>(id)];
    n.local = ObjectTransformEntry::fromTransform(
        compose(inverse(getTransform(n.parent)), worldEntries_[static_cast<size_t>(n.worldEntry)].toTransform()));
  }
}

// Clones the source's object if it has one, and otherwise copies the animation of its instance.
// The target's object and material fields are overwritten without a release, so they must be unset
// before.
void TransformTree::takeSourceObject(MovableUID id, MovableUID source, int32_t instance,
                                     bool copyFixedConnections) {
  const Node& from = nodes_[static_cast<size_t>(source)];
  if (from.object) {
    MovableObject* copy = from.object->clone(id, instance, copyFixedConnections);
    Node& to = nodes_[static_cast<size_t>(id)];
    to.object = copy;
    // The source's material, counted once more.
    to.materialId = from.materialId;
    useMaterial(to.materialId);
  } else {
    scene_.copyInstanceAnimation(instance, from.instanceId);
  }
}

TransformTree::Removed TransformTree::removeNode(MovableUID id) {
  Removed removed;
  if (MappedNode* m = mapped(id)) {
    removed = {m->instanceId, m->object};
    unindexFullName(id, m->name);
    if (m->instanceId != -1) instanceToNode_.erase(m->instanceId);
    releaseMaterial(m->materialId);
    mappedNodes_.erase(id);
    return removed;
  }
  Node* n = node(id);
  // The flag makes a second removal return an empty result, so the caller is not handed the same
  // object twice.
  if (!n || (n->flags & kRemoved) != 0) return removed;
  removed = {n->instanceId, n->object};
  // The descendants' full names lose this node's name: they are indexed anew.
  const ObjectIdTable subtree = subtreeOf(id);
  // Done while the parent links are intact, because the full names are built from them.
  for (MovableUID member : subtree) unindexFullName(member, getFullName(member));
  unlinkFromParent(id);

  const MovableUID newParent = n->parent;
  ObjectIdTable children;
  getChildren(id, children);
  for (MovableUID child : children) {
    // Read before the links and entries change. With the removed node at x = 10, its child at 12
    // and the new parent at 4, all unrotated and unscaled, the child's local offset goes from 2 to
    // 8. Under the root the local entry takes the world transform itself.
    const KUtils::Transform world = getTransform(child);
    const int32_t flag = parentLinkFlag(child);
    graph_.disconnectSlot(tree_slots::slot(child, tree_slots::kParent));
    linkToParent(newParent, child, static_cast<uint8_t>(flag < 0 ? 0 : flag));
    // Children keep their place in the world under their new parent.
    Node& c = nodes_[static_cast<size_t>(child)];
    if (newParent < 0) {
      c.worldEntry = -1;
      c.local = ObjectTransformEntry::fromTransform(world);
    } else {
      c.local = ObjectTransformEntry::fromTransform(compose(inverse(getTransform(newParent)), world));
    }
  }
  graph_.disconnectSlot(tree_slots::slot(id, tree_slots::kChildren));

  // The descendants are relinked by now, so "car/axle/wheel" is entered as "car/wheel" when "axle"
  // goes.
  for (MovableUID member : subtree) {
    if (member != id) indexFullName(member);
  }
  n = &nodes_[static_cast<size_t>(id)];
  if (n->instanceId != -1) instanceToNode_.erase(n->instanceId);
  n->instanceId = -1;
  releaseMaterial(n->materialId);
  n->object = nullptr;
  // The slot stays in `nodes_`, so the ids of the other nodes still match their indexes.
  n->flags |= kRemoved;
  return removed;
}

void TransformTree::releaseHoldings(MovableObject& object, AnimSequenceRegistry* animations) {
  // The sequences write into the object's properties; the instances are the
  // kind's own (its base destructor would reach only the base's).
  if (animations) animations->releaseList(object.animationSequences());
  object.releaseInstances();
}

bool TransformTree::destroyObject(MovableObject* object, AnimSequenceRegistry* animations) {
  if (!object || object->kind() == ObjectKind::kLight) return false;
  releaseHoldings(*object, animations);
  delete object;
  return true;
}

void TransformTree::releaseObjects(AnimSequenceRegistry* animations) {
  // The pointer is cleared for a light too, although destroyObject leaves the light itself alive.
  const auto release = [this, animations](MovableObject*& object, int32_t& material) {
    releaseMaterial(material);
    destroyObject(object, animations);
    object = nullptr;
  };
  for (Node& n : nodes_) release(n.object, n.materialId);
  for (uint32_t i = 0; i < mappedNodes_.bucketCount(); ++i) {
    if (mappedNodes_.isUsed(i)) release(mappedNodes_.value(i).object, mappedNodes_.value(i).materialId);
  }
}

std::vector<int32_t> TransformTree::nodeInstances() const {
  std::vector<int32_t> instances;
  for (const Node& n : nodes_)
    if (n.instanceId != -1) instances.push_back(n.instanceId);
  for (uint32_t i = 0; i < mappedNodes_.bucketCount(); ++i) {
    if (mappedNodes_.isUsed(i) && mappedNodes_.value(i).instanceId != -1) {
      instances.push_back(mappedNodes_.value(i).instanceId);
    }
  }
  return instances;
}

// Does not itself delete objects or lower material counts, so releaseObjects has to come first,
// while the nodes still hold the pointers. Afterwards the tree is back in index mode and ids start
// from 0 again.
void TransformTree::clear() {
  nodes_.clear();
  worldEntries_.clear();
  instanceToNode_.clear();
  fullNameIndex_.init(10, 0.8f, 0.25f);
  picks_.clear();
  mappedNodes_.init(10, 0.8f, 0.25f);
  idKeyed_ = false;
  nextId_ = 0;
}

}  // namespace kldx

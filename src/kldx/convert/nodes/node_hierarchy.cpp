#include "node_hierarchy.h"

#include <utility>
#include <vector>

#include "kldx/objects/transforms/transform_tree.h"

namespace kldx {

NodeHierarchyMap::NodeHierarchyMap(TransformTree& tree, MovableUID rootId) : tree_(tree), rootId_(rootId) {
  makeRecord(rootId, -1);
}

NodeHierarchyMap::~NodeHierarchyMap() = default;

void NodeHierarchyMap::Record::attach(Record* child) {
  if (lastChild) {
    lastChild->nextSibling = child;
  } else {
    firstChild = child;
  }
  lastChild = child;
}

NodeHierarchyMap::Record* NodeHierarchyMap::recordOf(MovableUID id) const {
  const uint32_t found = byId_.find(id);
  return found == byId_.bucketCount() ? nullptr : byId_.value(found);
}

NodeHierarchyMap::Record* NodeHierarchyMap::makeRecord(MovableUID id, MovableUID parent) {
  Record& record = records_.emplace_back();
  record.id = id;
  record.parent = parent;
  byId_.insert(id, &record);
  return &record;
}

void NodeHierarchyMap::insert(const RendererPlugin* plugin, MovableUID parent, MovableUID id, bool group) {
  if (Record* existing = recordOf(id)) {
    existing->plugin = plugin;
    existing->group = group;
    return;
  }
  Record* record = makeRecord(id, parent);
  record->plugin = plugin;
  record->group = group;
  const uint32_t slot = ids_.insert(plugin, id);
  ids_.value(slot) = id;
  addChild(parent, record);
}

MovableUID NodeHierarchyMap::findId(const RendererPlugin* plugin) const {
  const uint32_t found = ids_.find(plugin);
  return found == ids_.bucketCount() ? -1 : ids_.value(found);
}

void NodeHierarchyMap::addChild(MovableUID id, Record* record) {
  // Walks up the tree until an ancestor is recorded. The tree's root ends
  // the walk even when the load's root lies elsewhere, so a node outside the
  // load's subtree cannot send the walk round for ever.
  while (true) {
    if (Record* found = recordOf(id)) {
      found->attach(record);
      return;
    }
    const bool inTree = !tree_.idKeyed() && id >= 0 && id < tree_.nodeCount();
    const MovableUID parent = inTree ? tree_.getParent(id) : -1;
    Record* made = makeRecord(id, parent);
    made->attach(record);
    if (id == kRootId) return;
    record = made;
    id = parent;
  }
}

void NodeHierarchyMap::applyTransforms(const KUtils::Transform* base) {
  const Record* root = recordOf(rootId_);
  if (!root) return;
  // Depth first with an explicit stack of each record and its next child
  // to visit; a record is handled after all of its children.
  std::vector<std::pair<const Record*, const Record*>> stack{{root, root->firstChild}};
  while (!stack.empty()) {
    auto& [record, next] = stack.back();
    if (next) {
      const Record* child = next;
      next = next->nextSibling;
      stack.emplace_back(child, child->firstChild);
      continue;
    }
    const Record* done = record;
    stack.pop_back();
    if (done->id == rootId_ || !done->plugin || (!done->firstChild && !done->group)) continue;
    placeGroup(*done, base);
  }
  if (tree_.idKeyed()) return;
  if (rootId_ == kRootId) {
    for (const Record* child = root->firstChild; child; child = child->nextSibling) {
      tree_.recomputeLocalTransforms(child->id);
    }
  } else {
    tree_.recomputeLocalTransforms(rootId_);
  }
}

void NodeHierarchyMap::placeGroup(const Record& record, const KUtils::Transform* base) {
  const RendererPlugin* plugin = record.plugin;
  const int transformIndex = findParamIndex(plugin, "transform");
  KUtils::Transform transform = transformIndex >= 0 ? readTransformParam(plugin, transformIndex, nullptr, 0, 0.0)
                                                    : KUtils::Transform{KUtils::Matrix::identity(), {}};
  if (base) transform = KUtils::Transform{base->m * transform.m, base->m * transform.offset + base->offset};
  KUtils::Vector pivot = tree_.getPivot(record.id);
  if (pivot.x == 0.0f && pivot.y == 0.0f && pivot.z == 0.0f) {
    pivot = readVectorParam(plugin, findParamIndex(plugin, "pivot_offset"), 0, 0.0);
  }
  if (tree_.idKeyed()) return;
  tree_.setPivot(record.id, pivot);
  // The group's transform is where the host put it in the world; the nodes
  // under it were placed in the world already and stay there.
  tree_.setTransform(record.id, transform);
}

}  // namespace kldx

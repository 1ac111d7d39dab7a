#include "kldx/convert/node_hierarchy.h"

#include <utility>

#include "kldx/objects/transform_tree.h"

namespace kldx {

NodeHierarchyMap::NodeHierarchyMap(TransformTree& tree, MovableUID rootId) : tree_(tree), rootId_(rootId) {
  makeRecord(rootId, -1);
}

NodeHierarchyMap::~NodeHierarchyMap() = default;

NodeHierarchyMap::Record* NodeHierarchyMap::makeRecord(MovableUID id, MovableUID parent) {
  auto record = std::make_unique<Record>();
  record->id = id;
  record->parent = parent;
  Record* raw = record.get();
  records_[id] = std::move(record);
  return raw;
}

void NodeHierarchyMap::insert(const RendererPlugin* plugin, MovableUID parent, MovableUID id, bool group) {
  if (const auto it = records_.find(id); it != records_.end()) {
    it->second->plugin = plugin;
    it->second->group = group;
    return;
  }
  Record* record = makeRecord(id, parent);
  record->plugin = plugin;
  record->group = group;
  ids_[plugin] = id;
  addChild(parent, record);
}

MovableUID NodeHierarchyMap::findId(const RendererPlugin* plugin) const {
  const auto it = ids_.find(plugin);
  return it == ids_.end() ? -1 : it->second;
}

void NodeHierarchyMap::addChild(MovableUID id, Record* record) {
  // Walks up the tree until an ancestor is recorded. The tree's root ends
  // the walk even when the load's root lies elsewhere, so a node outside the
  // load's subtree cannot send the walk round for ever.
  while (true) {
    if (const auto it = records_.find(id); it != records_.end()) {
      it->second->children.push_back(record);
      return;
    }
    const bool inTree = !tree_.idKeyed() && id >= 0 && id < tree_.nodeCount();
    const MovableUID parent = inTree ? tree_.getParent(id) : -1;
    Record* made = makeRecord(id, parent);
    made->children.push_back(record);
    if (id == kRootId) return;
    record = made;
    id = parent;
  }
}

void NodeHierarchyMap::applyTransforms(const KUtils::Transform* base) {
  const auto root = records_.find(rootId_);
  if (root == records_.end()) return;
  // Depth first with an explicit stack; a record is handled after all of
  // its children.
  std::vector<std::pair<const Record*, size_t>> stack{{root->second.get(), 0}};
  while (!stack.empty()) {
    auto& [record, next] = stack.back();
    if (next < record->children.size()) {
      const Record* child = record->children[next++];
      stack.emplace_back(child, 0);
      continue;
    }
    const Record* done = record;
    stack.pop_back();
    if (done->id == rootId_ || !done->plugin || (done->children.empty() && !done->group)) continue;
    placeGroup(*done, base);
  }
  if (tree_.idKeyed()) return;
  if (rootId_ == kRootId) {
    for (const Record* child : root->second->children) tree_.recomputeLocalTransforms(child->id);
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

/*
 * Keeps one pooled node for each plug-in id, the references between nodes, and indexes that lead
 * from scene ids back to nodes. The register methods fill a node and its index entries;
 * addDependency stores each reference as a pair of twin links, one in each node's list. Nodes and
 * links come from pools and are pointed to from several containers, so removal has to clear those
 * pointers before giving the memory back. No method locks, so callers must keep concurrent use
 * apart.
 */
#include "kldx/livelink/plugin_node_map.h"

namespace kldx {

PluginNode* PluginNodeMap::find(uint64_t pluginId) const {
  auto it = nodes_.find(pluginId);
  return it == nodes_.end() ? nullptr : it->second;
}

PluginNode* PluginNodeMap::getOrCreate(uint64_t pluginId) {
  // One lookup serves both cases; a node is taken from the pool only when the id is new.
  auto [it, added] = nodes_.try_emplace(pluginId, nullptr);
  if (added) {
    it->second = nodePool_.take();
    it->second->pluginId = pluginId;
  }
  return it->second;
}

void PluginNodeMap::pushFront(PluginNodeLink*& head, PluginNodeLink* link) {
  link->prev = nullptr;
  link->next = head;
  if (head) head->prev = link;
  head = link;
}

// The head is passed by reference because removing the front link must move the owning node's list
// start. The link's own pointers are left as they are.
void PluginNodeMap::unlink(PluginNodeLink*& head, PluginNodeLink* link) {
  if (link->prev) {
    link->prev->next = link->next;
  } else {
    head = link->next;
  }
  if (link->next) link->next->prev = link->prev;
}

void PluginNodeMap::addDependency(PluginNode* referrer, PluginNode* referenced) {
  if (!referrer || !referenced || referrer == referenced) return;
  // A repeated reference stops here, so a pair of nodes has at most one pair of links in each
  // direction.
  if (!pairs_.emplace(referrer, referenced).second) return;
  PluginNodeLink* forward = links_.take();
  PluginNodeLink* backward = links_.take();
  // For A referring to B, A's references get a link naming B and B's referencedBy a link naming A.
  // The twin pointers let either side be removed without searching the other's list.
  forward->node = referenced;
  forward->twin = backward;
  backward->node = referrer;
  backward->twin = forward;
  pushFront(referrer->references, forward);
  pushFront(referenced->referencedBy, backward);
}

void PluginNodeMap::dropLinks(PluginNodeLink*& list, bool listIsReferencedBy) {
  while (PluginNodeLink* link = list) {
    // The next link's prev is not repaired, since the loop empties the whole list. The twin is
    // always in another node's list because addDependency refuses self-references.
    list = link->next;
    PluginNode* other = link->node;
    PluginNodeLink* twin = link->twin;
    if (listIsReferencedBy) {
      unlink(other->references, twin);
      // The pair's key is always referrer, then referenced. Here the other node is the referrer
      // and the twin names the node being cleared; in the else branch the roles are swapped.
      pairs_.erase({other, twin->node});
    } else {
      unlink(other->referencedBy, twin);
      pairs_.erase({twin->node, other});
    }
    links_.give(twin);
    links_.give(link);
  }
}

PluginNodeMap::Index* PluginNodeMap::indexOf(int32_t kind) {
  switch (kind) {
    case kNodeGeometry: return &geometryIndex_;
    case kNodeShadingTexture: return &shadingIndex_;
    case kNodeBitmap: return &bitmapIndex_;
    default: return nullptr;
  }
}

void PluginNodeMap::removeNode(PluginNode* node) {
  if (!node) return;
  dropOwnedList(node);
  dropLinks(node->referencedBy, true);
  dropLinks(node->references, false);
  if (Index* index = indexOf(node->kind)) {
    auto it = index->find(node->firstId);
    // registerNode lets a later node take over an id, so the entry is erased only if it still
    // leads to this node.
    if (it != index->end() && it->second == node) index->erase(it);
  }
  nodes_.erase(node->pluginId);
  // Goes last, as every step above still reads the node.
  nodePool_.give(node);
}

void PluginNodeMap::removeIndexedNode(int32_t kind, int32_t id) {
  Index* index = indexOf(kind);
  if (!index) return;
  auto it = index->find(id);
  if (it != index->end()) removeNode(it->second);
}

// The list must still be readable here, as it is walked once more.
void PluginNodeMap::forgetInstances(const GroupInstance* list) {
  PluginNode* group = nullptr;
  for (const GroupInstance* entry = list; entry; entry = entry->next) {
    if (entry->value >= 0 || entry->id == -1) continue;
    auto it = instanceIndex_.find(entry->id);
    // An id another node took since stays with it.
    if (it == instanceIndex_.end() || it->second->instances != list) continue;
    group = it->second;
    instanceIndex_.erase(it);
  }
  // Cleared only after the loop: the test above compares the group's list pointer with this one,
  // and clearing it earlier would leave the remaining entries indexed.
  if (group) group->instances = nullptr;
}

void PluginNodeMap::clear() {
  nodes_.clear();
  geometryIndex_.clear();
  shadingIndex_.clear();
  bitmapIndex_.clear();
  instanceIndex_.clear();
  objectIndex_.clear();
  ownedLists_.clear();
  pairs_.clear();
  links_.clear();
  nodePool_.clear();
}

void PluginNodeMap::rekey(uint64_t oldId, uint64_t newId) {
  auto it = nodes_.find(oldId);
  if (it == nodes_.end() || oldId == newId) return;
  PluginNode* node = it->second;
  // Links and the other indexes hold the node's pointer and not its id, so they stay valid through
  // the change of key.
  nodes_.erase(it);
  // A node already under the new id gives way: the renamed plug-in is the one
  // the host now means by that id.
  if (PluginNode* displaced = find(newId)) removeNode(displaced);
  node->pluginId = newId;
  nodes_[newId] = node;
}

void PluginNodeMap::registerNodeInstance(uint64_t pluginId, int32_t instanceId, int32_t objectId) {
  PluginNode* node = getOrCreate(pluginId);
  node->kind = kNodeInstance;
  node->firstId = instanceId;
  node->secondId = objectId;
  // The first node registered for an id keeps it, unlike in registerNode and registerGroup, where
  // the last one wins. Several instances of one object thus lead to the first of them.
  if (instanceId != -1) instanceIndex_.try_emplace(instanceId, node);
  if (objectId != -1) objectIndex_.try_emplace(objectId, node);
}

void PluginNodeMap::registerNode(uint64_t pluginId, int32_t kind, int32_t firstId, int32_t secondId) {
  PluginNode* node = getOrCreate(pluginId);
  node->kind = kind;
  node->firstId = firstId;
  node->secondId = secondId;
  if (Index* index = indexOf(kind)) (*index)[firstId] = node;
}

void PluginNodeMap::registerGroup(uint64_t pluginId, int32_t groupId, GroupInstance* instances) {
  PluginNode* node = getOrCreate(pluginId);
  node->kind = kNodeGroup;
  node->firstId = groupId;
  // The list is not copied: it must outlive its use here, or be dropped through forgetInstances.
  node->instances = instances;
  for (const GroupInstance* entry = instances; entry; entry = entry->next) {
    if (entry->value < 0 && entry->id != -1) instanceIndex_[entry->id] = node;
  }
}

void PluginNodeMap::dropOwnedList(PluginNode* node) {
  const auto owned = ownedLists_.find(node);
  if (owned == ownedLists_.end()) return;
  for (const GroupInstance& entry : owned->second) {
    const auto it = instanceIndex_.find(entry.id);
    // An instance that another node has taken over since keeps its new entry.
    if (it != instanceIndex_.end() && it->second == node) instanceIndex_.erase(it);
  }
  node->instances = nullptr;
  ownedLists_.erase(owned);
}

void PluginNodeMap::registerOwnedGroup(uint64_t pluginId, int32_t groupId, const std::vector<int32_t>& instances,
                                       const std::vector<uint64_t>& placed) {
  PluginNode* node = getOrCreate(pluginId);
  // Registering a group again replaces its list and references; without these two calls the old
  // ones would remain beside the new.
  dropOwnedList(node);
  dropLinks(node->references, false);
  std::vector<GroupInstance> list;
  list.reserve(instances.size());
  // The value -1 makes registerGroup treat each entry as an instance.
  for (const int32_t instance : instances) list.push_back({instance, -1, nullptr});
  // Linked only once the vector is full, so that no entry moves afterwards: instances 4 and 9
  // become 4 -> 9 -> null.
  for (size_t k = 1; k < list.size(); ++k) list[k - 1].next = &list[k];
  // The vector's buffer stays where it is when the vector moves into the map.
  GroupInstance* head = list.empty() ? nullptr : list.data();
  if (head) ownedLists_.emplace(node, std::move(list));
  registerGroup(pluginId, groupId, head);
  // A placed plug-in may not be registered yet; its node is made now and filled in later under the
  // same id.
  for (const uint64_t id : placed) addDependency(node, getOrCreate(id));
}

void PluginNodeMap::setInstanceId(uint64_t pluginId, int32_t instanceId) {
  PluginNode* node = find(pluginId);
  if (!node) return;
  // The object id stays in the node while its index entry goes. With instance 3 of object 2,
  // setting -1 drops both entries, and setting 7 later restores object 2 along with instance 7.
  if (node->firstId != -1) {
    instanceIndex_.erase(node->firstId);
    if (node->secondId != -1) objectIndex_.erase(node->secondId);
  }
  node->firstId = instanceId;
  if (instanceId != -1) {
    instanceIndex_[instanceId] = node;
    if (node->secondId != -1) objectIndex_[node->secondId] = node;
  }
}

PluginNode* PluginNodeMap::findByInstance(int32_t instanceId) const {
  auto it = instanceIndex_.find(instanceId);
  return it == instanceIndex_.end() ? nullptr : it->second;
}

PluginNode* PluginNodeMap::findByObject(int32_t objectId) const {
  auto it = objectIndex_.find(objectId);
  return it == objectIndex_.end() ? nullptr : it->second;
}

// removeNode does not clear these two indexes for an instance node, so this must run while the
// node's ids are still readable.
void PluginNodeMap::unindexInstance(const PluginNode& node) {
  if (node.firstId != -1) instanceIndex_.erase(node.firstId);
  if (node.secondId != -1) objectIndex_.erase(node.secondId);
}

}  // namespace kldx

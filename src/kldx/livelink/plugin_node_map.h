#pragma once
// One node per renderer plug-in that the real-time scene converted: what it
// made of the plug-in (kind and ids) and which plug-ins depend on which. The
// live-link update asks it which objects a changed plug-in stands behind, and
// picking asks it which plug-in stands behind an instance or object.
//
// Callers hold the live-link host lock; the map has no lock of its own.

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kldx/livelink/block_pool.h"

namespace kldx {

enum PluginNodeKind : int32_t {
  kNodeUnset = 0,
  kNodeLight = 1,         // first: light index, second: object id
  kNodeInstance = 2,      // first: top-level instance id (-1 none), second: object id
  kNodeGroup = 3,         // an instancer or included scene; first: group id; instances: the group's instance list
  kNodeMaterial = 4,      // first: material id
  kNodeGeometry = 5,      // first: mesh id
  kNodeShadingTexture = 7,  // first: graph node id
  kNodeBitmap = 8,        // first: texture slot
};

// One entry of an instancer group's instance list (owned by the real-time
// scene); a negative value marks an entry that stands for a top-level
// instance.
struct GroupInstance {
  int32_t id = -1;
  int32_t value = 0;
  GroupInstance* next = nullptr;
};

struct PluginNode;

// One side of a dependency: the other node, the same dependency seen from
// that node, and the neighbours in this node's list.
struct PluginNodeLink {
  PluginNode* node = nullptr;
  PluginNodeLink* twin = nullptr;
  PluginNodeLink* prev = nullptr;
  PluginNodeLink* next = nullptr;
};

struct PluginNode {
  uint64_t pluginId = ~uint64_t{0};
  int32_t kind = kNodeUnset;
  int32_t firstId = -1;
  int32_t secondId = -1;
  GroupInstance* instances = nullptr;
  PluginNodeLink* referencedBy = nullptr;
  PluginNodeLink* references = nullptr;
};

class PluginNodeMap {
 public:
  PluginNodeMap() = default;
  PluginNodeMap(const PluginNodeMap&) = delete;
  PluginNodeMap& operator=(const PluginNodeMap&) = delete;

  PluginNode* find(uint64_t pluginId) const;
  // The plug-in's node, or a new unset one.
  PluginNode* getOrCreate(uint64_t pluginId);
  size_t size() const { return nodes_.size(); }

  // A dependency of `referrer` on `referenced`, once per pair.
  void addDependency(PluginNode* referrer, PluginNode* referenced);
  // Unlinks the node from both sides of every dependency, drops it from the
  // indexes of its kind and from the map, and recycles it.
  void removeNode(PluginNode* node);
  // Removes the node a geometry, shading-texture or bitmap id indexes.
  void removeIndexedNode(int32_t kind, int32_t id);
  // The top-level instances of a group's list leave the instance index, and
  // their group forgets its list.
  void forgetInstances(const GroupInstance* list);
  void clear();
  // The node of `oldId` continues under `newId`.
  void rekey(uint64_t oldId, uint64_t newId);

  // Registration by the scene loaders.
  // Kind 2: indexes the instance id and the object id (each unless -1; an
  // id already indexed keeps its node).
  void registerNodeInstance(uint64_t pluginId, int32_t instanceId, int32_t objectId);
  // Kinds 5, 7 and 8 are indexed by their first id; the others only set.
  void registerNode(uint64_t pluginId, int32_t kind, int32_t firstId, int32_t secondId = -1);
  // Kind 3 with its instance list; the list's top-level instances index the group.
  void registerGroup(uint64_t pluginId, int32_t groupId, GroupInstance* instances);
  // Kind 3 with a list of top-level instances the map keeps, and the
  // plug-ins the group placed, whose changes become the group's. A group
  // registered again lets go of its earlier list and placed plug-ins; a
  // removed one of its list.
  void registerOwnedGroup(uint64_t pluginId, int32_t groupId, const std::vector<int32_t>& instances,
                          const std::vector<uint64_t>& placed);
  // A change of `referenced` is a change of `referrer` too.
  void addDependency(uint64_t referrer, uint64_t referenced) { addDependency(getOrCreate(referrer), getOrCreate(referenced)); }
  // A kind 2 node's new instance id (picking follows it).
  void setInstanceId(uint64_t pluginId, int32_t instanceId);

  PluginNode* findByInstance(int32_t instanceId) const;
  PluginNode* findByObject(int32_t objectId) const;
  // Drops a deleted kind 2 node's entries from the instance and object indexes.
  void unindexInstance(const PluginNode& node);

 private:
  struct PairHash {
    size_t operator()(const std::pair<PluginNode*, PluginNode*>& p) const {
      return std::hash<PluginNode*>()(p.first) * 31 + std::hash<PluginNode*>()(p.second);
    }
  };
  using Index = std::unordered_map<int32_t, PluginNode*>;

  Index* indexOf(int32_t kind);
  static void pushFront(PluginNodeLink*& head, PluginNodeLink* link);
  static void unlink(PluginNodeLink*& head, PluginNodeLink* link);
  // Frees every link of `list` and unlinks each twin from the other node's `twinList` side.
  void dropLinks(PluginNodeLink*& list, bool listIsReferencedBy);
  // The owned list of a group leaves the instance index and the map.
  void dropOwnedList(PluginNode* node);

  BlockPool<PluginNodeLink> links_;
  std::unordered_set<std::pair<PluginNode*, PluginNode*>, PairHash> pairs_;
  BlockPool<PluginNode> nodePool_;
  std::unordered_map<uint64_t, PluginNode*> nodes_;
  Index geometryIndex_;
  Index shadingIndex_;
  Index bitmapIndex_;
  Index instanceIndex_;
  Index objectIndex_;
  std::unordered_map<const PluginNode*, std::vector<GroupInstance>> ownedLists_;
};

}  // namespace kldx

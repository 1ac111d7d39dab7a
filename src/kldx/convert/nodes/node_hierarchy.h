#pragma once
// Which tree node belongs to which `Node` plug-in, and which tree nodes hang
// under which, while a load converts its nodes. Nodes arrive in plug-in
// order, so a group is often reached through a child's scene path before
// its own plug-in comes; the map finds the group again and, once every node
// is converted, places each recorded group at its plug-in's transform.

#include <deque>

#include "kldx/movable_uid.h"
#include "kldx/params/param_readers.h"
#include "kutils/containers/hash_map.h"
#include "kutils/maths/vector.h"

namespace kldx {

class TransformTree;

class NodeHierarchyMap {
 public:
  // Starts with the record of `rootId`, under which the load places its
  // nodes (-1: the tree's root).
  NodeHierarchyMap(TransformTree& tree, MovableUID rootId);
  NodeHierarchyMap(const NodeHierarchyMap&) = delete;
  NodeHierarchyMap& operator=(const NodeHierarchyMap&) = delete;
  ~NodeHierarchyMap();

  // Records the node `id` of `plugin` under `parent`. A record that exists
  // already (made for a child met first) only takes the plug-in and the
  // group flag; the plug-in index then keeps not knowing it.
  void insert(const RendererPlugin* plugin, MovableUID parent, MovableUID id, bool group);
  // The tree node of a node plug-in; -1 when not recorded.
  MovableUID findId(const RendererPlugin* plugin) const;
  // The closing pass: every group (a record with a plug-in and children or
  // the group flag) is placed at its plug-in's `transform`, after `base`
  // when given, with its pivot; the nodes under it keep their places.
  void applyTransforms(const KUtils::Transform* base);

 private:
  // Children are a list in the order they were attached, linked through
  // the records, so that a record costs no allocation of its own.
  struct Record {
    const RendererPlugin* plugin = nullptr;
    Record* firstChild = nullptr;
    Record* lastChild = nullptr;
    Record* nextSibling = nullptr;
    MovableUID parent = -1;
    MovableUID id = -1;
    bool group = false;

    void attach(Record* child);
  };

  // Attaches `record` to the children of `id`, recording `id` and its
  // missing ancestors from the tree as needed.
  void addChild(MovableUID id, Record* record);
  Record* makeRecord(MovableUID id, MovableUID parent);
  void placeGroup(const Record& record, const KUtils::Transform* base);

  Record* recordOf(MovableUID id) const;

  TransformTree& tree_;
  MovableUID rootId_;
  // A deque keeps the records where they are while more are made.
  std::deque<Record> records_;
  KUtils::HashMap<MovableUID, Record*> byId_;
  KUtils::HashMap<const RendererPlugin*, MovableUID> ids_;
};

}  // namespace kldx

/*
 * Checks the map from plug-in ids to nodes together with its side indexes (by instance, by object,
 * by kind and id) and the dependency links between nodes. What the tests have in common is that
 * one change must reach each place that knows the node: removing, rekeying or registering it again
 * may leave no stale index entry or half of a link pair. Nodes are compared by address in several
 * tests, because a node keeps its address while it is in the map and is reused after it is
 * removed.
 */
#include "kldx/livelink/plugin_node_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace kldx {
namespace {

// Follows `next` from the head, so the result also shows the order of the list; a null list gives
// an empty vector.
std::vector<uint64_t> ids(const PluginNodeLink* list) {
  std::vector<uint64_t> out;
  for (; list; list = list->next) out.push_back(list->node->pluginId);
  return out;
}

TEST(PluginNodeMap, DependenciesAreTwinnedAndKeptOnce) {
  PluginNodeMap map;
  PluginNode* group = map.getOrCreate(1);
  PluginNode* node = map.getOrCreate(2);
  map.addDependency(group, node);
  map.addDependency(group, node);
  // A node does not depend on itself: the list below holds 2 and not 1.
  map.addDependency(group, group);
  EXPECT_EQ(ids(group->references), (std::vector<uint64_t>{2}));
  EXPECT_EQ(ids(node->referencedBy), (std::vector<uint64_t>{1}));
  // Each link has its counterpart in the other node's list, and the two point at each other, so
  // either end can unlink both.
  EXPECT_EQ(group->references->twin->twin, group->references);
}

TEST(PluginNodeMap, RemovingANodeUnlinksBothSides) {
  PluginNodeMap map;
  PluginNode* a = map.getOrCreate(1);
  PluginNode* b = map.getOrCreate(2);
  PluginNode* c = map.getOrCreate(3);
  map.addDependency(a, b);
  map.addDependency(c, b);
  map.addDependency(b, c);
  // Node 2 has links in both directions here: 1 and 3 refer to it, and it refers to 3. All three
  // pairs must go, or nodes 1 and 3 would keep links to a removed node.
  map.removeNode(b);
  EXPECT_EQ(map.find(2), nullptr);
  EXPECT_EQ(a->references, nullptr);
  EXPECT_EQ(c->references, nullptr);
  EXPECT_EQ(c->referencedBy, nullptr);
  // The pair may be made again once its nodes are unlinked.
  PluginNode* again = map.getOrCreate(2);
  map.addDependency(a, again);
  EXPECT_EQ(ids(a->references), (std::vector<uint64_t>{2}));
}

// Three kinds share the id 40, so removing one must not touch the others.
TEST(PluginNodeMap, IndexedKindsAreRemovedByTheirId) {
  PluginNodeMap map;
  map.registerNode(1, kNodeGeometry, 40);
  map.registerNode(2, kNodeBitmap, 40);
  map.registerNode(3, kNodeMaterial, 40);
  map.removeIndexedNode(kNodeGeometry, 40);
  EXPECT_EQ(map.find(1), nullptr);
  EXPECT_NE(map.find(2), nullptr);
  map.removeIndexedNode(kNodeMaterial, 40);  // not an indexed kind
  EXPECT_NE(map.find(3), nullptr);
  map.removeIndexedNode(kNodeBitmap, 40);
  EXPECT_EQ(map.find(2), nullptr);
}

TEST(PluginNodeMap, InstanceAndObjectIndexes) {
  PluginNodeMap map;
  map.registerNodeInstance(1, -1, 7);
  // An instance of -1 means none and is not indexed, while the object id 7 is.
  EXPECT_EQ(map.findByInstance(-1), nullptr);
  EXPECT_EQ(map.findByObject(7)->pluginId, 1u);
  map.setInstanceId(1, 30);
  EXPECT_EQ(map.findByInstance(30)->pluginId, 1u);
  map.setInstanceId(1, 31);
  // Changing the instance drops the old entry, so 30 no longer leads to the node.
  EXPECT_EQ(map.findByInstance(30), nullptr);
  EXPECT_EQ(map.findByInstance(31)->pluginId, 1u);
  EXPECT_EQ(map.findByObject(7)->pluginId, 1u);
  // An id already indexed keeps its node.
  map.registerNodeInstance(2, 31, 8);
  EXPECT_EQ(map.findByInstance(31)->pluginId, 1u);
}

TEST(PluginNodeMap, GroupInstancesAreForgotten) {
  PluginNodeMap map;
  GroupInstance second{12, 0, nullptr};
  GroupInstance first{11, -1, &second};
  map.registerGroup(5, 3, &first);
  EXPECT_EQ(map.findByInstance(11)->pluginId, 5u);
  // Instance 12 carries 0 in its second field and is left out of the index; 11 carries -1 and is
  // found.
  EXPECT_EQ(map.findByInstance(12), nullptr);
  // The list belongs to the caller, here on the stack, so the map has to be told to let go of it.
  map.forgetInstances(&first);
  EXPECT_EQ(map.findByInstance(11), nullptr);
  EXPECT_EQ(map.find(5)->instances, nullptr);
}

TEST(PluginNodeMap, AnOwnedGroupIsReplacedWhenRegisteredAgainAndLeavesTheIndexWithItsNode) {
  PluginNodeMap map;
  map.registerOwnedGroup(5, 3, {11, 12}, {40, 41});
  const PluginNode* group = map.find(5);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->kind, kNodeGroup);
  EXPECT_EQ(map.findByInstance(12), group);
  ASSERT_NE(group->instances, nullptr);
  EXPECT_EQ(group->instances->next->id, 12);
  // A placed plug-in's changes reach the group.
  EXPECT_EQ(map.find(40)->referencedBy->node, group);

  map.registerOwnedGroup(5, 3, {13}, {41});
  EXPECT_EQ(map.findByInstance(11), nullptr);
  EXPECT_EQ(map.findByInstance(13), group);
  // The second registration replaces both lists: 11 and 12 give way to 13, and plug-in 40 is no
  // longer tied to the group.
  EXPECT_EQ(map.find(40)->referencedBy, nullptr);
  EXPECT_EQ(map.find(41)->referencedBy->node, group);

  map.removeNode(map.find(5));
  EXPECT_EQ(map.findByInstance(13), nullptr);
  EXPECT_EQ(map.find(41)->referencedBy, nullptr);
}

TEST(PluginNodeMap, RekeyMovesTheNode) {
  PluginNodeMap map;
  PluginNode* node = map.getOrCreate(1);
  map.rekey(1, 9);
  EXPECT_EQ(map.find(1), nullptr);
  // The node stays at its address and just its key changes, so pointers held elsewhere remain
  // valid.
  EXPECT_EQ(map.find(9), node);
  EXPECT_EQ(node->pluginId, 9u);
}

TEST(PluginNodeMap, NodesAreRecycledAcrossBlocks) {
  PluginNodeMap map;
  for (uint64_t id = 0; id < 10001; ++id) map.getOrCreate(id);
  EXPECT_EQ(map.size(), 10001u);
  PluginNode* last = map.find(10000);
  map.removeNode(last);
  PluginNode* reused = map.getOrCreate(20000);
  // The removed node's memory serves the next id, with its fields back at their defaults. A
  // pointer kept past removeNode() may therefore show another plug-in.
  EXPECT_EQ(reused, last);
  EXPECT_EQ(reused->kind, kNodeUnset);
  EXPECT_EQ(reused->firstId, -1);
  map.clear();
  EXPECT_EQ(map.size(), 0u);
}

}  // namespace
}  // namespace kldx

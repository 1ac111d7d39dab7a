/*
 * Exercises how the transform tree names nodes and keeps its full-name lookup in step when nodes
 * are renamed, cloned, reparented or made from a path. The tests build a few nodes in a fresh
 * FakeScene and then query the tree by name or id. Two numbering schemes are at work: a number in
 * brackets for clashes among siblings, and a clone number for copies, which also relies on links
 * in the node graph.
 */
#include <gtest/gtest.h>

#include <string>

#include "kldx/objects/transforms/transform_tree.h"
#include "objects_fixture.h"

namespace kldx::testing {
namespace {

class Names : public ::testing::Test {
 protected:
  MovableUID add(const char* name, MovableUID parent = kRootId, int32_t instance = -1,
                 const KUtils::Transform& world = kIdentityTransform) {
    return tree.addNode(world, {}, name, name, parent, false, instance, Graph::kFlagProgram);
  }
  void markNew(MovableUID id) {
    scene.nodeGraph.connect({Graph::kMovable, id, nullptr}, {Graph::kNewObjects, 0, nullptr}, 0);
  }

  FakeScene scene;
  TransformTree& tree = scene.tree;
};

struct UniqueCase {
  const char* name;
  std::vector<const char*> siblings;
  const char* base;
  // When true, the first free number is taken; when false, one past the highest in use. For Decal
  // and Decal (003) that is 002 against 004.
  bool skipScan;
  const char* expected;
};

class UniqueNames : public Names, public ::testing::WithParamInterface<UniqueCase> {};

TEST_P(UniqueNames, FollowTheHighestNumberInUse) {
  const UniqueCase& c = GetParam();
  const MovableUID parent = add("Parent");
  for (const char* sibling : c.siblings) add(sibling, parent);
  EXPECT_EQ(text(tree.buildUniqueName(parent, c.base, TransformTree::kUniqueSuffix, -1, c.skipScan)), c.expected);
}

// Numbered leaves the gap at 003 and 004 open, because the highest number is 5 and 006 follows it.
// ShortNumberIgnored gives 002 and not 008, since a single digit in brackets does not count as a
// number of this scheme. The lambda's result becomes part of the test's name, so each name must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Siblings, UniqueNames,
    ::testing::Values(UniqueCase{"Numbered", {"Decal", "Decal (002)", "Decal (005)"}, "Decal", false, "Decal (006)"},
                      UniqueCase{"Free", {"Box"}, "Decal", false, "Decal"},
                      UniqueCase{"BaseTaken", {"Decal"}, "Decal", false, "Decal (002)"},
                      UniqueCase{"SkipScan", {"Decal", "Decal (003)"}, "Decal", true, "Decal (002)"},
                      UniqueCase{"SkipScanNextFree", {"Decal", "Decal (002)"}, "Decal", true, "Decal (003)"},
                      UniqueCase{"ShortNumberIgnored", {"Decal", "Decal (7)"}, "Decal", false, "Decal (002)"}),
    [](const ::testing::TestParamInfo<UniqueCase>& info) { return std::string(info.param.name); });

// Box (007) is in use, so its suffix is cut off and counting goes on from 7 under the base Box.
// Box (7) comes back unchanged while it is free; once taken, its whole text is the base and gets a
// suffix of its own.
TEST_F(Names, MakeUniqueNameStripsOnlyAFullSuffix) {
  add("Box");
  add("Box (007)");
  EXPECT_EQ(text(tree.makeUniqueName("Box (007)", kRootId)), "Box (008)");
  EXPECT_EQ(text(tree.makeUniqueName("Box (7)", kRootId)), "Box (7)");
  add("Box (7)");
  EXPECT_EQ(text(tree.makeUniqueName("Box (7)", kRootId)), "Box (7) (002)");
}

// The number rises across all three calls although the last one starts from a clone, because that
// clone is linked to lamp and not to second.
TEST_F(Names, CloneNamesCountOnFromTheLastClone) {
  const MovableUID lamp = add("Lamp");
  TransformTree::CloneMap map;
  const MovableUID first = tree.cloneSubtree(lamp, kRootId, true, map);
  EXPECT_EQ(text(tree.getName(first)), "Lamp clone001");
  const MovableUID second = tree.cloneSubtree(lamp, kRootId, true, map);
  EXPECT_EQ(text(tree.getName(second)), "Lamp clone002");
  // A clone of a clone is named after the first source.
  const MovableUID third = tree.cloneSubtree(second, kRootId, true, map);
  EXPECT_EQ(text(tree.getName(third)), "Lamp clone003");
  EXPECT_TRUE(scene.nodeGraph.isConnected({Graph::kMovable, third, "src"}, {Graph::kMovable, lamp, "clones"}));
}

// Spare has no digits to continue from, so the number comes from how many clones exist: there are
// two, and the next is 003.
TEST_F(Names, CloneNameWithoutDigitsCountsTheClones) {
  const MovableUID lamp = add("Lamp");
  TransformTree::CloneMap map;
  tree.cloneSubtree(lamp, kRootId, true, map);
  const MovableUID renamed = tree.cloneSubtree(lamp, kRootId, true, map);
  tree.setName(renamed, "Spare", false);
  EXPECT_EQ(text(tree.makeCloneName("Lamp", lamp, kRootId)), "Lamp clone003");
}

// Clashes are judged by full name. G/Lamp clone001 exists, so the group moves on to 002, while at
// the root Lamp clone001 is still free.
TEST_F(Names, CloneNameSkipsFullNamesInUse) {
  const MovableUID group = add("G");
  const MovableUID lamp = add("Lamp", group);
  add("Lamp clone001", group);
  EXPECT_EQ(text(tree.makeCloneName("Lamp", lamp, group)), "Lamp clone002");
  EXPECT_EQ(text(tree.makeCloneName("Lamp", lamp, kRootId)), "Lamp clone001");
}

TEST_F(Names, CloningASubtreeCopiesEveryNodeAndRenamesOnlyTheTop) {
  const MovableUID group = add("Group", kRootId, -1, translation(1, 0, 0));
  const MovableUID a = add("A", group, scene.addInstance(nullptr), translation(2, 0, 0));
  const MovableUID b = add("B", group);
  auto* object = new TestObject(scene, b);
  object->size->setValue(floatValue(7.0f));
  tree.setObject(b, object);
  tree.setMaterial(b, 12);

  TransformTree::CloneMap map;
  const MovableUID top = tree.cloneSubtree(group, kRootId, true, map);
  // The map holds the source first and its children after it in the order they were added: index 1
  // is A, index 2 is B.
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map[0].newId, top);
  EXPECT_EQ(map[0].sourceId, group);
  EXPECT_EQ(text(tree.getName(top)), "Group clone001");
  ObjectIdTable children;
  tree.getChildren(top, children);
  ASSERT_EQ(children.count(), 2);
  EXPECT_EQ(text(tree.getFullName(map[1].newId)), "Group clone001/A");
  expectNear(tree.getTransform(map[1].newId), translation(2, 0, 0));
  // The copy needs an instance of its own; with a shared one, two nodes would stand for the same
  // instance.
  EXPECT_NE(tree.getInstanceId(map[1].newId), tree.getInstanceId(a));
  MovableObject* copy = tree.getObject(map[2].newId);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->properties()->find("size")->value().asFloat(), 7.0f);
  EXPECT_EQ(tree.getMaterial(map[2].newId), 12);
  // One use comes from b and one from its copy.
  EXPECT_EQ(scene.uses[12], 2);
  for (const auto& pair : map) {
    EXPECT_TRUE(scene.nodeGraph.isConnected({Graph::kMovable, pair.newId, nullptr}, {Graph::kNewObjects, 0, nullptr}));
  }
  tree.releaseObjects(nullptr);
}

// A source marked as new is copied as an equal: the name takes the bracket scheme and no src
// connection leads back to it.
TEST_F(Names, CloneOfANewObjectGetsAUniqueNameAndNoSourceLink) {
  const MovableUID decal = add("Decal");
  markNew(decal);
  TransformTree::CloneMap map;
  const MovableUID copy = tree.cloneSubtree(decal, kRootId, true, map);
  EXPECT_EQ(text(tree.getName(copy)), "Decal (002)");
  Graph::ConnectionIterator sources(scene.nodeGraph, {Graph::kMovable, copy, "src"}, Graph::kOut, false);
  EXPECT_EQ(sources.count(), 0);
}

// Full names contain the names of the parents, so the lookup has to change for Child and Leaf too,
// and the old paths must stop resolving. An empty name is ignored.
TEST_F(Names, RenamingReindexesTheWholeSubtree) {
  const MovableUID group = add("Group");
  const MovableUID child = add("Child", group);
  const MovableUID grandchild = add("Leaf", child);
  tree.setName(group, "Props", false);
  EXPECT_EQ(tree.findByFullName("Props"), group);
  EXPECT_EQ(tree.findByFullName("Props/Child/Leaf"), grandchild);
  EXPECT_EQ(tree.findByFullName("Group/Child"), -1);
  tree.setName(child, "", false);
  EXPECT_EQ(text(tree.getName(child)), "Child");
}

// The name is cleaned before it is made unique: a/b becomes a b, meets the sibling of that name
// and ends as a b (002). Each quote also turns into a space, hence the double and the trailing
// space.
TEST_F(Names, UniqueRenameReplacesSeparatorsAndAvoidsSiblings) {
  add("a b");
  const MovableUID id = add("x");
  tree.setName(id, "a/b", true);
  EXPECT_EQ(text(tree.getName(id)), "a b (002)");
  tree.setName(id, "say \"hi\"", true);
  EXPECT_EQ(text(tree.getName(id)), "say  hi ");
}

// The world placement survives because the local one is recomputed: (6, 1, 0) under a parent at
// (5, 0, 0) gives (1, 1, 0). The wanted name is checked against the new siblings.
TEST_F(Names, ReparentKeepsTheWorldPlacementAndRenames) {
  const MovableUID target = add("Target", kRootId, -1, translation(5, 0, 0));
  add("Decal", target);
  const MovableUID decal = add("Placed", kRootId, -1, translation(6, 1, 0));
  ASSERT_TRUE(tree.reparentObject(decal, target, "Decal"));
  EXPECT_EQ(tree.getParent(decal), target);
  EXPECT_EQ(text(tree.getName(decal)), "Decal (002)");
  EXPECT_EQ(tree.findByFullName("Target/Decal (002)"), decal);
  EXPECT_EQ(tree.findByFullName("Placed"), -1);
  expectNear(tree.getTransform(decal), translation(6, 1, 0));
  expectNear(tree.getLocalTransform(decal), translation(1, 1, 0));
  ASSERT_TRUE(tree.reparentObject(decal, kRootId, "Decal"));
  expectNear(tree.getTransform(decal), translation(6, 1, 0));
}

TEST_F(Names, ReparentRefusals) {
  const MovableUID parent = add("P");
  const MovableUID withChild = add("WithChild");
  add("Child", withChild);
  const MovableUID fixed = tree.addNode(kIdentityTransform, {}, "Fixed", "Fixed", parent, false, -1,
                                        Graph::kFlagExternal);
  const MovableUID leaf = add("Leaf", parent);
  struct Refusal {
    MovableUID id;
    MovableUID newParent;
  };
  // In order: a negative id, an unknown id, a node as its own parent, a node with children, an
  // external node, the parent the node already has, and an unknown parent.
  for (const Refusal& r : {Refusal{-1, parent}, Refusal{99, parent}, Refusal{leaf, leaf}, Refusal{withChild, parent},
                           Refusal{fixed, kRootId}, Refusal{leaf, parent}, Refusal{leaf, 99}}) {
    EXPECT_FALSE(tree.reparentObject(r.id, r.newParent, "Decal")) << r.id << " -> " << r.newParent;
  }
  EXPECT_EQ(tree.getParent(leaf), parent);
}

// A repeated path finds the same three nodes, so the count stays at 3. The flag tells whether the
// group already has a child of the given name.
TEST_F(Names, GroupPathsAreMadeOnce) {
  const MovableUID c = tree.findOrCreateGroupPath("A/B/C", "", nullptr);
  EXPECT_EQ(tree.nodeCount(), 3);
  EXPECT_EQ(tree.findByFullName("A/B/C"), c);
  EXPECT_EQ(tree.getParent(tree.findByFullName("A")), kRootId);
  EXPECT_EQ(tree.findOrCreateGroupPath("A/B/C", "", nullptr), c);
  EXPECT_EQ(tree.nodeCount(), 3);
  add("Mesh", c);
  bool exists = false;
  tree.findOrCreateGroupPath("A/B/C", "Other", &exists);
  EXPECT_FALSE(exists);
  tree.findOrCreateGroupPath("A/B/C", "Mesh", &exists);
  EXPECT_TRUE(exists);
  EXPECT_EQ(tree.findOrCreateGroupPath("", "", nullptr), kRootId);
}

// The child is listed ahead of its parent, so the result cannot depend on order. In the second
// table the parent is absent, and the child stays.
TEST_F(Names, ReduceToTopmostDropsDescendantsOfListedIds) {
  const MovableUID parent = add("P");
  const MovableUID child = add("C", parent);
  const MovableUID grandchild = add("G", child);
  const MovableUID other = add("O");
  ObjectIdTable ids = idTable({child, parent, other, grandchild});
  tree.reduceToTopmost(ids);
  EXPECT_EQ(sorted(ids), (std::vector<int32_t>{parent, other}));
  ObjectIdTable unrelated = idTable({child, other});
  tree.reduceToTopmost(unrelated);
  EXPECT_EQ(sorted(unrelated), (std::vector<int32_t>{child, other}));
}

}  // namespace
}  // namespace kldx::testing

/*
 * Exercises the scene's transform tree: names, parent links, world and local transforms,
 * instances, materials and attached objects. Parent links live in the scene's node graph, so
 * several tests wire connections by hand and let the tree resolve them afterwards, as happens
 * after loading. Nodes normally keep their slot and id after removal, while the id-keyed mode
 * holds flat records without a hierarchy. Tests that attach objects on the stack take them out of
 * the tree again before those objects go out of scope.
 */
#include "kldx/objects/transforms/transform_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "kldx/params/kldx_anim_sequence.h"
#include "kldx/render_log.h"
#include "objects_fixture.h"

namespace kldx::testing {
namespace {

class Tree : public ::testing::Test {
 protected:
  // Uses one string for both name arguments and links the node at once. Nodes that should wait for
  // resolveParents are added through addNode with kNotLinked instead.
  MovableUID add(const char* name, MovableUID parent = kRootId, const KUtils::Transform& world = kIdentityTransform,
                 int32_t instance = -1) {
    return tree.addNode(world, {}, name, name, parent, false, instance, Graph::kFlagProgram);
  }

  FakeScene scene;
  TransformTree& tree = scene.tree;
};

// An unnamed node adds no path segment: Lid sits below the unnamed child of Props, yet its full
// name is Props/Lid. The unnamed node itself therefore reports its parent's name.
TEST_F(Tree, FullNamesJoinNamedAncestors) {
  const MovableUID props = add("Props", kRootId);
  const MovableUID box = add("Box", props);
  const MovableUID unnamed = add("", props);
  const MovableUID inner = add("Lid", unnamed);
  EXPECT_EQ(text(tree.getFullName(box)), "Props/Box");
  EXPECT_EQ(text(tree.getFullName(unnamed)), "Props");
  EXPECT_EQ(text(tree.getFullName(inner)), "Props/Lid");
  EXPECT_EQ(tree.findByFullName("Props/Box"), box);
  EXPECT_EQ(tree.findByFullName("Props/Lid"), inner);
  // An empty name never finds the unnamed node.
  EXPECT_EQ(tree.findByFullName(""), -1);
  EXPECT_EQ(tree.findByFullName(nullptr), -1);
}

// The last argument of getChildren leaves one id out. Group is the only node directly below the
// root, so excluding it gives an empty table, which also shows that A and B are not listed as
// grandchildren.
TEST_F(Tree, ParentLinksAreGraphConnections) {
  const MovableUID group = add("Group", kRootId);
  const MovableUID a = add("A", group);
  const MovableUID b = add("B", group);
  EXPECT_TRUE(scene.nodeGraph.isConnected({Graph::kMovable, a, "parent"}, {Graph::kMovable, group, "children"}));
  ObjectIdTable children;
  tree.getChildren(group, children);
  EXPECT_EQ(sorted(children), (std::vector<int32_t>{a, b}));
  ObjectIdTable top;
  tree.getChildren(kRootId, top, group);
  EXPECT_EQ(top.count(), 0);
}

// The given transform is the world placement; the local one is derived from it. With the parent at
// (5, 0, 0) and the child at (7, 1, 0), the local offset is (2, 1, 0) and the turn is unchanged.
TEST_F(Tree, NodeUnderTranslatedParentKeepsItsWorldAndGetsARelativeLocal) {
  const MovableUID parent = add("P", kRootId, translation(5, 0, 0));
  const KUtils::Transform world = rotationZ(90, {7, 1, 0});
  const MovableUID child = add("C", parent, world);
  expectNear(tree.getTransform(child), world);
  expectNear(tree.getLocalTransform(child), rotationZ(90, {2, 1, 0}));
  // A top-level node's local transform is its world transform.
  EXPECT_EQ(tree.getTransform(parent), tree.getLocalTransform(parent));
}

// Children of a removed node go to its parent, or to the root if it was at the top level. Their
// local transforms must be rebased onto the new parent, otherwise the next propagation from Top
// would move A and B. Six nodes are created here, so the next id is 6 although two of them were
// removed.
TEST_F(Tree, RemovingANodeMovesItsChildrenUpWithoutMovingThem) {
  const MovableUID top = add("Top", kRootId, translation(1, 0, 0));
  const MovableUID middle = add("Middle", top, rotationZ(90, {3, 0, 0}));
  const MovableUID a = add("A", middle, translation(3, 4, 0));
  const MovableUID b = add("B", middle, rotationZ(45, {2, 2, 2}));
  const MovableUID orphan = add("Orphan", kRootId, translation(9, 9, 9));
  const MovableUID c = add("C", orphan, translation(1, 2, 3));

  tree.removeNode(middle);
  tree.removeNode(orphan);
  EXPECT_EQ(tree.getParent(a), top);
  EXPECT_EQ(tree.getParent(b), top);
  EXPECT_EQ(tree.getParent(c), kRootId);
  // Propagating the parent's placement leaves every child where it was.
  tree.propagateToChildren(a, tree.getTransform(top), {}, ChildPropagation::All);
  tree.propagateToChildren(b, tree.getTransform(top), {}, ChildPropagation::All);
  expectNear(tree.getTransform(a), translation(3, 4, 0));
  expectNear(tree.getTransform(b), rotationZ(45, {2, 2, 2}));
  expectNear(tree.getTransform(c), translation(1, 2, 3));
  EXPECT_EQ(tree.getObject(middle), nullptr);
  EXPECT_EQ(tree.findByFullName("Top/Middle"), -1);
  EXPECT_EQ(tree.findByFullName("Top/A"), a);
  // Ids are never given out again.
  EXPECT_EQ(add("Next", kRootId), 6);
}

// Removal returns the object without deleting it, so the caller owns it from then on, hence the
// delete at the end. The flags can still be read through the old id, which is how a removed node
// is told apart.
TEST_F(Tree, RemoveNodeHandsBackInstanceAndObjectAndForgetsTheInstance) {
  const MovableUID id = add("Lamp", kRootId, kIdentityTransform, 42);
  auto* object = new TestObject(scene, id);
  tree.setObject(id, object);
  // The reverse lookup from instance to node must be dropped along with the node; otherwise
  // instance 42 would still lead to a removed id.
  const TransformTree::Removed removed = tree.removeNode(id);
  EXPECT_EQ(removed.instance, 42);
  EXPECT_EQ(removed.object, object);
  EXPECT_EQ(tree.nodeOfInstance(42), -1);
  EXPECT_NE(tree.getFlags(id) & TransformTree::kRemoved, 0);
  delete object;
}

// A material set on a node without an object is ignored, and no use is counted.
TEST_F(Tree, MaterialsCountOnlyOnNodesWithObjects) {
  const MovableUID plain = add("Mesh", kRootId);
  tree.setMaterial(plain, 3);
  EXPECT_EQ(tree.getMaterial(plain), TransformTree::kNoMaterial);

  const MovableUID id = add("Decal", kRootId);
  TestObject object(scene, id);
  tree.setObject(id, &object);
  tree.setMaterial(id, 3);
  // Setting the same material twice must count one use, not two. Changing from 3 to 4 then moves
  // that use over, and removing the node gives it back, so the count for 4 ends at 0.
  tree.setMaterial(id, 3);
  EXPECT_EQ(scene.uses[3], 1);
  tree.setMaterial(id, 4);
  EXPECT_EQ(scene.uses[3], 0);
  EXPECT_EQ(scene.uses[4], 1);
  tree.removeNode(id);
  EXPECT_EQ(scene.uses[4], 0);
}

// Children come before their parent, so a callback may remove the node it is given without losing
// nodes still to be visited below it. The start node itself is not reported.
TEST_F(Tree, VisitChildrenVisitsChildrenFirstAndFiltersSubtrees) {
  const MovableUID a = add("A", kRootId);
  const MovableUID a1 = add("A1", a);
  const MovableUID a2 = add("A2", a1);
  const MovableUID b = add("B", kRootId);
  const MovableUID b1 = add("B1", b);
  std::vector<MovableUID> order;
  tree.visitChildren({}, [&](MovableUID id) { order.push_back(id); }, kRootId);
  EXPECT_EQ(order, (std::vector<MovableUID>{a2, a1, a, b1, b}));
  order.clear();
  // Rejecting A1 also drops A2 beneath it, because the filter cuts off the whole subtree. The
  // earlier call passes an empty filter, which accepts every node.
  tree.visitChildren([&](MovableUID id) { return id != a1; }, [&](MovableUID id) { order.push_back(id); }, kRootId);
  EXPECT_EQ(order, (std::vector<MovableUID>{a, b1, b}));
}

TEST_F(Tree, CollectSubtreesListsEachNodeOnceAndCanSkipEmptyNodes) {
  const MovableUID group = add("G", kRootId);
  const MovableUID mesh = add("M", group, kIdentityTransform, 7);
  const MovableUID empty = add("E", group);
  const MovableUID deep = add("D", empty, kIdentityTransform, 8);
  ObjectIdTable all;
  // Empty is listed as a start node and is also reached through group, yet it may appear only once
  // in the result.
  tree.collectSubtrees(idTable({group, empty}), all, false);
  EXPECT_EQ(sorted(all), (std::vector<int32_t>{group, mesh, empty, deep}));
  ObjectIdTable drawn;
  // Skipping an empty node leaves out its own id but still descends into it: E is missing, while D
  // below it is collected. The group has no instance either and is left out too.
  tree.collectSubtrees(idTable({group}), drawn, true);
  EXPECT_EQ(sorted(drawn), (std::vector<int32_t>{mesh, deep}));
}

// Nodes start out with world transforms and no parent, and the graph connections made below are
// what resolveParents reads. One call has to link the hierarchy, derive the locals, complete the
// clone and deal with the node that has no connection.
TEST_F(Tree, ResolveParentsRestoresHierarchyClonesAndLocals) {
  std::vector<std::string> warnings;
  // The sink is global and will point at a local vector, so the old one is put back right after
  // resolveParents, ahead of the ASSERT that could leave the test early.
  const LogSink saved = globalLogSink;
  globalLogSink = {[](void* user, const char* line, int, int) {
                     static_cast<std::vector<std::string>*>(user)->push_back(line);
                   },
                   &warnings};
  // As a configuration file brings them back: unlinked nodes at world transforms.
  const MovableUID parent = tree.addNode(translation(5, 0, 0), {}, "P", "P", kNotLinked, false, -1, 0);
  const MovableUID child = tree.addNode(translation(6, 0, 0), {}, "C", "C", kNotLinked, false, -1, 0);
  const MovableUID source = add("Src", kRootId, kIdentityTransform, scene.addInstance(nullptr));
  tree.setPivot(source, {1, 2, 3});
  const MovableUID clone = tree.addNode(translation(0, 1, 0), {}, "Src clone001", "Src", kNotLinked, false, -1, 0);
  const MovableUID lost = tree.addNode(kIdentityTransform, {}, "Lost", "Lost", kNotLinked, false, -1, 0);
  scene.nodeGraph.connect({Graph::kMovable, parent, "parent"}, {Graph::kMovable, kRootId, "children"}, 0);
  scene.nodeGraph.connect({Graph::kMovable, child, "parent"}, {Graph::kMovable, parent, "children"}, 0);
  scene.nodeGraph.connect({Graph::kMovable, clone, "parent"}, {Graph::kMovable, kRootId, "children"}, 0);
  // This link marks the node as a clone of source. Through it the clone gets the source's pivot
  // and an instance of its own, not a shared one.
  scene.nodeGraph.connect({Graph::kMovable, clone, "src"}, {Graph::kMovable, source, "clones"}, 0);

  tree.resolveParents(idTable({parent, child, clone, lost}));
  globalLogSink = saved;

  EXPECT_EQ(tree.getParent(child), parent);
  EXPECT_EQ(tree.findByFullName("P/C"), child);
  expectNear(tree.getTransform(child), translation(6, 0, 0));
  // The world placement stays at x = 6, and with the parent at x = 5 the local offset becomes 1.
  expectNear(tree.getLocalTransform(child), translation(1, 0, 0));
  EXPECT_NE(tree.getInstanceId(clone), -1);
  EXPECT_NE(tree.getInstanceId(clone), tree.getInstanceId(source));
  EXPECT_EQ(tree.getPivot(clone), (KUtils::Vector{1, 2, 3}));
  // Without a parent connection the node falls back to the root and is reported once. The
  // correctly linked nodes add no warnings.
  EXPECT_EQ(tree.getParent(lost), kRootId);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Object 'Lost' is missing its parent, reparenting to the scene root.\n");
}

// Following parent links around a cycle would never reach the root, so a cycle has to be broken.
// Breaking it costs a single link: A moves to the root, while B stays below A and C below B.
TEST_F(Tree, ResolvedParentCyclesGoToTheRootWithAWarning) {
  std::vector<std::string> warnings;
  const LogSink saved = globalLogSink;
  globalLogSink = {[](void* user, const char* line, int, int) {
                     static_cast<std::vector<std::string>*>(user)->push_back(line);
                   },
                   &warnings};
  const MovableUID self = tree.addNode(translation(1, 0, 0), {}, "Self", "Self", kNotLinked, false, -1, 0);
  const MovableUID a = tree.addNode(translation(2, 0, 0), {}, "A", "A", kNotLinked, false, -1, 0);
  const MovableUID b = tree.addNode(translation(3, 0, 0), {}, "B", "B", kNotLinked, false, -1, 0);
  const MovableUID c = tree.addNode(translation(4, 0, 0), {}, "C", "C", kNotLinked, false, -1, 0);
  const auto link = [this](MovableUID child, MovableUID parent) {
    scene.nodeGraph.connect({Graph::kMovable, child, "parent"}, {Graph::kMovable, parent, "children"}, 0);
  };
  link(self, self);
  link(a, b);  // a two-object cycle, and c below one of its objects
  link(b, a);
  link(c, b);

  tree.resolveParents(idTable({self, a, b, c}));
  globalLogSink = saved;

  EXPECT_EQ(tree.getParent(self), kRootId);
  EXPECT_EQ(tree.getParent(a), kRootId);
  EXPECT_EQ(tree.getParent(b), a);
  EXPECT_EQ(tree.getParent(c), b);
  EXPECT_EQ(tree.getFullName(c), KUtils::CharString("A/B/C"));
  // Reparenting changes only the hierarchy, so C keeps its world position at x = 4.
  expectNear(tree.getTransform(c), translation(4, 0, 0));
  ObjectIdTable children;
  // The old self connection must be gone from the graph as well, or the node would still list
  // itself as its own child.
  tree.getChildren(self, children);
  EXPECT_EQ(children.count(), 0);
  // One warning per broken cycle: B and C are repaired by moving A and are not reported.
  EXPECT_EQ(warnings, (std::vector<std::string>{"Object 'Self' is missing its parent, reparenting to the scene root.\n",
                                                "Object 'A' is missing its parent, reparenting to the scene root.\n"}));
}

// The clone must get an object of its own, bound to its own id, with the source's property value
// of 3 and not the default. Its material counts as a second use of 8.
TEST_F(Tree, ResolvedCloneTakesACopyOfTheSourceObjectAndItsMaterial) {
  const MovableUID source = add("Decal");
  auto* object = new TestObject(scene, source);
  object->size->setValue(floatValue(3.0f));
  tree.setObject(source, object);
  tree.setMaterial(source, 8);
  const MovableUID clone = tree.addNode(kIdentityTransform, {}, "Decal (002)", "Decal", kNotLinked, false, -1, 0);
  scene.nodeGraph.connect({Graph::kMovable, clone, "parent"}, {Graph::kMovable, kRootId, "children"}, 0);
  scene.nodeGraph.connect({Graph::kMovable, clone, "src"}, {Graph::kMovable, source, "clones"}, 0);
  tree.resolveParents(idTable({clone}));
  MovableObject* copy = tree.getObject(clone);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, object);
  EXPECT_EQ(copy->id(), clone);
  EXPECT_EQ(copy->properties()->find("size")->value().asFloat(), 3.0f);
  EXPECT_EQ(tree.getMaterial(clone), 8);
  EXPECT_EQ(scene.uses[8], 2);
  // Both decals live on the heap and are deleted here. No animation registry is needed, so null is
  // passed.
  tree.releaseObjects(nullptr);
}

// The lookups in both directions have to agree: clearing A's id also clears the reverse entry,
// after which 5 can be given to B. An id that was never created, such as 99, reads as -1.
TEST_F(Tree, InstanceIdsMoveBetweenNodes) {
  const MovableUID a = add("A", kRootId, kIdentityTransform, 5);
  const MovableUID b = add("B");
  tree.setInstanceId(a, -1);
  EXPECT_EQ(tree.nodeOfInstance(5), -1);
  tree.setInstanceId(b, 5);
  EXPECT_EQ(tree.nodeOfInstance(5), b);
  EXPECT_EQ(tree.getInstanceId(b), 5);
  EXPECT_FALSE(tree.isEmptyNode(b));
  EXPECT_TRUE(tree.isEmptyNode(a));
  EXPECT_EQ(tree.getInstanceId(99), -1);
}

// Reads go through the const base reference to check that the interface reaches the same data as
// the tree itself. An id without a node gives a null object.
TEST_F(Tree, EditsReadTheTreeThroughItsAccessInterface) {
  const MovableUID id = add("Decal", kRootId, translation(1, 2, 3));
  tree.setPivot(id, {0, 1, 0});
  TestObject object(scene, id);
  tree.setObject(id, &object);
  const TransformTreeAccess& access = tree;
  EXPECT_EQ(access.getTransform(id).offset, (KUtils::Vector{1, 2, 3}));
  EXPECT_EQ(access.getPivot(id), (KUtils::Vector{0, 1, 0}));
  MovableObjectView* view = access.getObject(id);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->kind(), ObjectKind::kDecal);
  EXPECT_NE(view->properties()->find("size"), nullptr);
  EXPECT_EQ(access.getObject(id + 1), nullptr);
  // The object is on the stack and dies before the fixture's tree, so it is detached first to
  // leave no dangling pointer behind.
  tree.setObject(id, nullptr);
}

// In this mode addNode refuses with -1 and addMappedNode hands out ids from 0. A null name and a
// missing instance are accepted, and there are never children to list.
TEST_F(Tree, IdKeyedModeHasFlatRecordsAndRestartsItsIds) {
  tree.setIdKeyed(true);
  EXPECT_EQ(add("Ignored", kRootId), -1);
  const MovableUID a = tree.addMappedNode(translation(1, 2, 3), {}, 9, "Alpha");
  const MovableUID b = tree.addMappedNode(kIdentityTransform, {}, -1, nullptr);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(text(tree.getFullName(a)), "Alpha");
  EXPECT_EQ(tree.findByFullName("Alpha"), a);
  EXPECT_EQ(tree.nodeOfInstance(9), a);
  expectNear(tree.getTransform(a), translation(1, 2, 3));
  ObjectIdTable children;
  tree.getChildren(a, children);
  EXPECT_EQ(children.count(), 0);
  tree.setTransform(b, translation(4, 0, 0));
  expectNear(tree.getTransform(b), translation(4, 0, 0));
  // Removal must clear both the name lookup and the instance of the mapped record.
  tree.removeNode(a);
  EXPECT_EQ(tree.findByFullName("Alpha"), -1);
  EXPECT_EQ(tree.getInstanceId(a), -1);

  // Unlike removal of an ordinary node, clearing does start the numbering over: the first id is 0
  // again.
  tree.clear();
  tree.setIdKeyed(true);
  EXPECT_EQ(tree.addMappedNode(kIdentityTransform, {}, -1, "Again"), 0);
}

TEST_F(Tree, EmptyCountsNodesAndMappedIdsAlike) {
  EXPECT_TRUE(tree.empty());
  // A removed node keeps its slot; a removed mapped id is gone.
  const MovableUID node = add("Kept");
  tree.removeNode(node);
  EXPECT_FALSE(tree.empty());
  tree.clear();
  EXPECT_TRUE(tree.empty());

  tree.setIdKeyed(true);
  const MovableUID mapped = tree.addMappedNode(kIdentityTransform, {}, -1, "Mapped");
  // Mapped records are not counted as nodes, so a node count of 0 does not mean the tree is empty;
  // callers have to ask empty().
  EXPECT_EQ(tree.nodeCount(), 0);
  EXPECT_FALSE(tree.empty());
  tree.removeNode(mapped);
  EXPECT_TRUE(tree.empty());
}

// The light is a stack object and the decal a heap object, so deleting the light here would be an
// error the test could not survive. Both are still detached from their nodes, and the decal's
// material use is given back.
TEST_F(Tree, ReleaseObjectsDeletesAllButLights) {
  int destroyed = 0;
  const MovableUID light = add("Light", kRootId);
  const MovableUID decal = add("Decal", kRootId);
  TestObject lightObject(scene, light, ObjectKind::kLight);
  auto* decalObject = new TestObject(scene, decal);
  decalObject->destroyed = &destroyed;
  tree.setObject(light, &lightObject);
  tree.setObject(decal, decalObject);
  tree.setMaterial(decal, 5);
  // Each object animates one of its properties; the light's list is its
  // light table's to release.
  AnimSequenceRegistry animations;
  // The casts give both pointers the common base type that the braced list needs.
  for (MovableObject* object : {static_cast<MovableObject*>(&lightObject), static_cast<MovableObject*>(decalObject)}) {
    AnimSequenceBase* sequence = animations.createSequence(1, kAnimFloat);
    sequence->targetProperty = object->properties()->find("size");
    animations.add(object->animationSequences(), sequence);
  }
  tree.releaseObjects(&animations);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(tree.getObject(light), nullptr);
  EXPECT_EQ(tree.getObject(decal), nullptr);
  EXPECT_EQ(scene.uses[5], 0);
  // No sequence is left writing into the deleted decal.
  EXPECT_EQ(animations.sequenceCount(), 1);
  EXPECT_EQ(animations.nodesInUse(), 1);
  // The light's list was left alone by releaseObjects, so it is released here while the light and
  // the registry both still exist.
  animations.releaseList(lightObject.animationSequences());
}

}  // namespace
}  // namespace kldx::testing

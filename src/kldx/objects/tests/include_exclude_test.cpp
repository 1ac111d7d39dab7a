/*
 * Exercises the list that turns the nodes connected to an object's slot into instance ids and then
 * into one 32-bit code for the GPU. Tests connect nodes, rebuild the list from the graph and tree,
 * and only then ask for a code, because the rebuild collects ids while the code request takes a
 * GPU set if one is needed. The fake sets record which slots are taken, which shows when a set is
 * created, given back or refused.
 */
#include <gtest/gtest.h>

#include <set>

#include "kldx/objects/include_exclude_list.h"
#include "listed_objects_fixture.h"

namespace kldx::testing {
namespace {

// Copies the ids into an ordered set, so that comparisons don't depend on the order in which the
// list collected them.
std::set<int32_t> listedIds(const IncludeExcludeHelper& list) { return {list.ids().begin(), list.ids().end()}; }

class IncludeExcludeTest : public ::testing::Test {
 protected:
  GraphSlot slot() const { return {Graph::kMovable, owner_, "excl"}; }
  void rebuild(bool includeChildren) {
    list_.useConnectionsTo(s_.scene.nodeGraph, slot(), s_.scene.tree, includeChildren);
  }

  // The list is declared after the scene whose sets it refers to, so it is destroyed first and can
  // still give its set back.
  FakeListedScene s_;
  FakeGeometry box_{"box"};
  MovableUID owner_ = s_.scene.tree.addNamedNode(kIdentityTransform, {}, KUtils::CharString("owner"), kRootId,
                                                 false, 0);
  IncludeExcludeHelper list_{s_.sets};
};

// Bit 31 marks a code that needs no GPU set, and bit 30 marks inclusive use. The low 28 bits hold
// the single id, or all ones for an empty list, so 0x12345678 keeps only 0x2345678. From two ids
// on, the code is the slot number of a set, here 0.
TEST_F(IncludeExcludeTest, CodesOfEmptySingleAndLargeLists) {
  struct IncludeExcludeCase {
    std::vector<int32_t> instances;  // one listed mesh node each
    uint32_t exclusive;
    uint32_t inclusive;
  };
  const IncludeExcludeCase cases[] = {
      {{}, 0x8FFFFFFF, 0xCFFFFFFF},
      {{5}, 0x80000005, 0xC0000005},
      {{0x12345678}, 0x82345678, 0xC2345678},  // the id's top bits are lost
      {{5, 6}, 0, 0x40000000},                 // the first free GPU set
  };
  for (const IncludeExcludeCase& c : cases) {
    FakeListedScene s;
    const MovableUID owner = s.scene.tree.addNamedNode(kIdentityTransform, {}, KUtils::CharString("o"), kRootId,
                                                       false, 0);
    for (int32_t instance : c.instances) {
      // Fixes the id the next instance gets, so that the expected codes can be written as
      // literals.
      s.scene.nextInstance = instance;
      listNode(s.scene, owner, "excl", addMeshNode(s.scene, box_, kIdentityTransform));
    }
    IncludeExcludeHelper list(s.sets);
    list.useConnectionsTo(s.scene.nodeGraph, {Graph::kMovable, owner, "excl"}, s.scene.tree, false);
    EXPECT_EQ(list.gpuCode(false), c.exclusive) << c.instances.size();
    EXPECT_EQ(list.gpuCode(true), c.inclusive) << c.instances.size();
    // Two codes were requested by now, exclusive and inclusive, and both share the one set:
    // inclusiveness lives in the code and not in the set.
    EXPECT_EQ(s.sets.creations, c.instances.size() > 1 ? 1 : 0) << "a set is made once, on demand";
  }
}

TEST_F(IncludeExcludeTest, ARebuildReleasesTheSetAndTheNextCodeTakesAFreshOne) {
  int32_t a = -1, b = -1;
  listNode(s_.scene, owner_, "excl", addMeshNode(s_.scene, box_, kIdentityTransform, kRootId, &a));
  listNode(s_.scene, owner_, "excl", addMeshNode(s_.scene, box_, kIdentityTransform, kRootId, &b));
  rebuild(false);
  EXPECT_EQ(list_.gpuCode(false), 0u);
  EXPECT_EQ(s_.sets.members[0], (std::unordered_set<int32_t>{a, b}));
  rebuild(false);
  EXPECT_EQ(s_.sets.setsInUse(), 0) << "the rebuild gave the set back";
  // With slot 0 taken the next request must land in slot 1, which tells a newly created set from a
  // remembered old slot number.
  s_.sets.inUse[0] = true;  // someone else took slot 0 meanwhile
  EXPECT_EQ(list_.gpuCode(false), 1u);
  EXPECT_EQ(s_.sets.creations, 2);
  list_.release();
  EXPECT_TRUE(list_.ids().empty());
  EXPECT_EQ(list_.gpuSlot(), -1);
  EXPECT_FALSE(s_.sets.inUse[1]);
}

// A failed creation is not remembered: the slot stays -1 and the next request tries again. Once
// slot 63 is free, the same list yields code 63 without a rebuild.
TEST_F(IncludeExcludeTest, ExhaustedSetsGiveTheEmptyCodeAndAreTriedAgain) {
  listNode(s_.scene, owner_, "excl", addMeshNode(s_.scene, box_, kIdentityTransform));
  listNode(s_.scene, owner_, "excl", addMeshNode(s_.scene, box_, kIdentityTransform));
  rebuild(false);
  s_.sets.inUse.fill(true);
  EXPECT_EQ(list_.gpuCode(false), 0x8FFFFFFFu);
  EXPECT_EQ(list_.gpuCode(true), 0xCFFFFFFFu);
  EXPECT_EQ(list_.gpuSlot(), -1);
  s_.sets.inUse[63] = false;
  EXPECT_EQ(list_.gpuCode(false), 63u);
}

TEST_F(IncludeExcludeTest, SubtreesCountOnlyWithChildrenOrBelowInstancersAndIncludedScenes) {
  int32_t groupInstance = -1, childInstance = -1, grandchildInstance = -1;
  const MovableUID group = addMeshNode(s_.scene, box_, kIdentityTransform, kRootId, &groupInstance);
  const MovableUID child = addMeshNode(s_.scene, box_, kIdentityTransform, group, &childInstance);
  addMeshNode(s_.scene, box_, kIdentityTransform, child, &grandchildInstance);
  listNode(s_.scene, owner_, "excl", group);
  // With children included, the child is reached twice, once directly and once through the group,
  // and its instance must still be listed.
  listNode(s_.scene, owner_, "excl", child);  // overlaps the group's subtree

  rebuild(false);
  EXPECT_EQ(listedIds(list_), (std::set<int32_t>{groupInstance, childInstance}));
  rebuild(true);
  EXPECT_EQ(listedIds(list_), (std::set<int32_t>{groupInstance, childInstance, grandchildInstance}));

  // Either flag on the listed node pulls in its whole subtree although includeChildren is false.
  // The flag has to be set before useConnectionsTo, which reads the tree at that moment.
  for (const int32_t flag : {TransformTree::kInstancer, 8}) {
    FakeListedScene s;
    const MovableUID owner = s.scene.tree.addNamedNode(kIdentityTransform, {}, KUtils::CharString("o"), kRootId,
                                                       false, 0);
    int32_t top = -1, inner = -1, innermost = -1;
    const MovableUID g = addMeshNode(s.scene, box_, kIdentityTransform, kRootId, &top);
    const MovableUID c = addMeshNode(s.scene, box_, kIdentityTransform, g, &inner);
    addMeshNode(s.scene, box_, kIdentityTransform, c, &innermost);
    s.scene.tree.addFlags(g, flag);
    listNode(s.scene, owner, "excl", g);
    IncludeExcludeHelper list(s.sets);
    list.useConnectionsTo(s.scene.nodeGraph, {Graph::kMovable, owner, "excl"}, s.scene.tree, false);
    EXPECT_EQ(listedIds(list), (std::set<int32_t>{top, inner, innermost})) << "flag " << flag;
  }
}

// An object's extra instances are listed along with the node's own, except those recorded with a
// light index. The entry with index 3 is therefore skipped, and the one with -1 is kept.
TEST_F(IncludeExcludeTest, ALightAddsItsNodesInstanceButNoneOfItsLightEntries) {
  int32_t nodeInstance = -1;
  const MovableUID lamp = addMeshNode(s_.scene, box_, kIdentityTransform, kRootId, &nodeInstance);
  TestObject object(s_.scene, lamp, ObjectKind::kLight);
  s_.scene.tree.setObject(lamp, &object);
  object.addInstance(s_.scene.addInstance(&box_), 3);  // the light's own geometry
  const int32_t extra = s_.scene.addInstance(&box_);
  object.addInstance(extra, -1);
  listNode(s_.scene, owner_, "excl", lamp);
  rebuild(false);
  EXPECT_EQ(listedIds(list_), (std::set<int32_t>{nodeInstance, extra}));
  // The object is local to this test while the tree belongs to the fixture, so the tree's pointer
  // is cleared before the object goes away.
  s_.scene.tree.setObject(lamp, nullptr);
}

TEST_F(IncludeExcludeTest, DestroyingAListGivesItsSetBack) {
  listNode(s_.scene, owner_, "excl", addMeshNode(s_.scene, box_, kIdentityTransform));
  listNode(s_.scene, owner_, "excl", addMeshNode(s_.scene, box_, kIdentityTransform));
  {
    IncludeExcludeHelper list(s_.sets);
    list.useConnectionsTo(s_.scene.nodeGraph, slot(), s_.scene.tree, false);
    EXPECT_EQ(list.gpuCode(false), 0u);
  }
  EXPECT_EQ(s_.sets.setsInUse(), 0);
}

}  // namespace
}  // namespace kldx::testing

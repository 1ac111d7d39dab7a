/*
 * Tests what movable objects share: marking themselves dirty in the scene, watching graph slots,
 * and keeping records of the instances and lights they own. Each test builds one or two objects on
 * a fake scene, triggers a change and reads the scene's dirty map, instance table, record pool or
 * release lists. Construction itself marks an object, so tests about later changes clear the dirty
 * map first.
 */
#include "kldx/objects/transforms/movable_object.h"

#include <gtest/gtest.h>

#include "objects_fixture.h"

namespace kldx::testing {
namespace {

class Movable : public ::testing::Test {
 protected:
  FakeScene scene;
  FakeGeometry box{"box"};
};

// The destructor has to erase the map entry as well, or an update would later look for an object
// that no longer exists.
TEST_F(Movable, CreationMarksEverythingAndDeletionForgetsTheId) {
  {
    TestObject object(scene, 5);
    EXPECT_EQ(scene.dirty, (std::map<MovableUID, uint32_t>{{5, ChangeBits::kAll}}));
  }
  EXPECT_TRUE(scene.dirty.empty());
}

// The id -1 stands for an object outside the tree, which has no entry to mark even when an
// ordinary property changes.
struct PropertyChangeCase {
  const char* name;
  MovableUID id;
  const char* key;
  bool marks;
};

class PropertyChanges : public Movable, public ::testing::WithParamInterface<PropertyChangeCase> {};

TEST_P(PropertyChanges, OnlyOrdinaryPropertiesOfObjectsInTheTreeMarkThem) {
  const PropertyChangeCase& c = GetParam();
  TestObject object(scene, c.id);
  scene.dirty.clear();
  // The qualified call picks the base class's accessor, because the object's own properties()
  // returns a pointer to the list instead.
  object.PropertyOwner::properties().find(c.key)->setValue(floatValue(4.0f));
  const auto entry = scene.dirty.find(c.id);
  if (c.marks) {
    ASSERT_NE(entry, scene.dirty.end());
    EXPECT_EQ(entry->second, ChangeBits::kProperties);
  } else {
    EXPECT_TRUE(scene.dirty.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Objects, PropertyChanges,
                         ::testing::Values(PropertyChangeCase{"Ordinary", 3, "size", true},
                                           PropertyChangeCase{"Output", 3, "statistic", false},
                                           PropertyChangeCase{"NotInTree", -1, "size", false}),
                         [](const ::testing::TestParamInfo<PropertyChangeCase>& info) {
                           // The name becomes part of the test's name, so it has to be unique and
                           // free of spaces and punctuation.
                           return std::string(info.param.name);
                         });

// The object watches particular slot names: a connection at its mesh slot sets exactly the
// connections bit, while one at another slot of the same node leaves the map empty.
TEST_F(Movable, ConnectionOfAWatchedSlotMarksConnections) {
  TestObject object(scene, 2);
  scene.dirty.clear();
  scene.nodeGraph.connect({Graph::kMovable, 2, "mesh"}, {Graph::kMovable, 7, nullptr}, 0);
  EXPECT_EQ(scene.dirty[2], ChangeBits::kConnections);
  scene.dirty.clear();
  scene.nodeGraph.connect({Graph::kMovable, 2, "other"}, {Graph::kMovable, 7, nullptr}, 0);
  EXPECT_TRUE(scene.dirty.empty());
}

// Clearing the graph drops its watchers, so the later connection reaches nobody. The object is
// destroyed at the end of the body and must then not unregister a second time.
TEST_F(Movable, ObjectOutlivingAClearedGraphDoesNotUnregisterAgain) {
  TestObject object(scene, 2);
  scene.nodeGraph.clear();
  scene.dirty.clear();
  scene.nodeGraph.connect({Graph::kMovable, 2, "mesh"}, {Graph::kMovable, 7, nullptr}, 0);
  EXPECT_TRUE(scene.dirty.empty());
}

// The highlight state is applied as an instance is added, so the one added before setHighlighted
// has neither the mask bit nor a dirty mark.
TEST_F(Movable, HighlightedObjectHighlightsTheInstancesItAdds) {
  TestObject object(scene, 1);
  const int32_t plain = scene.addInstance(&box);
  const int32_t lit = scene.addInstance(&box);
  object.addInstance(plain, -1);
  EXPECT_EQ(scene.instances[plain].mask & MovableObject::kHighlightMask, 0);
  EXPECT_EQ(scene.instances[plain].dirtyMarks, 0);
  object.setHighlighted(true);
  object.addInstance(lit, -1);
  EXPECT_NE(scene.instances[lit].mask & MovableObject::kHighlightMask, 0);
  EXPECT_EQ(scene.instances[lit].dirtyFlags, 4u);
  EXPECT_EQ(scene.tree.nodeOfInstance(lit), 1);
}

// A record needs an instance or a light. With both ids -1 nothing is allocated and the result is
// null; a light alone gets a record whose node id stays -1.
TEST_F(Movable, AddInstanceWithoutIdsRecordsNothing) {
  TestObject object(scene, 1);
  EXPECT_EQ(object.addInstance(-1, -1), nullptr);
  EXPECT_EQ(object.instances(), nullptr);
  const InstanceRecord* light = object.addInstance(-1, 3);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->lightIndex, 3);
  EXPECT_EQ(light->nodeId, -1);
  EXPECT_EQ(light->kindIndex, -1);
}

TEST_F(Movable, ReleaseLeavesAnInstanceAnotherNodeTookOver) {
  TestObject object(scene, 1);
  const int32_t mine = scene.addInstance(&box);
  const int32_t taken = scene.addInstance(&box);
  object.addInstance(mine, -1);
  object.addInstance(taken, -1);
  // Moves the instance to node 9 behind the object's back. Releasing must compare the mapping with
  // the object's own id first, or it would unmap an instance that now belongs to another node;
  // both records return to the pool either way.
  scene.tree.unmapInstance(taken, 1);
  scene.tree.mapInstance(taken, 9);
  object.releaseInstances();
  EXPECT_EQ(scene.tree.nodeOfInstance(mine), -1);
  EXPECT_EQ(scene.tree.nodeOfInstance(taken), 9);
  EXPECT_EQ(scene.pool.inUse(), 0);
}

TEST_F(Movable, SharedGeometryIsDroppedWithItsLastInstance) {
  FakeGeometry shared{"shared"};
  // Held by pointers so that the test decides when each object dies. After the first, one instance
  // still uses the geometry; the second takes the last one away.
  auto first = std::make_unique<TestObject>(scene, 1);
  auto second = std::make_unique<TestObject>(scene, 2);
  first->addInstance(scene.addInstance(&shared), -1);
  second->addInstance(scene.addInstance(&shared), -1);
  first.reset();
  EXPECT_TRUE(scene.dropped.empty());
  second.reset();
  EXPECT_EQ(scene.dropped, (std::vector<std::string>{"shared"}));
}

TEST_F(Movable, ReleasingLightsReleasesThemInTheScene) {
  TestObject object(scene, 1, ObjectKind::kScatter);
  object.addInstance(-1, 4);
  object.addInstance(-1, 6);
  object.releaseInstances();
  // Lights are released newest first, so 4 and 6 come back as 6, 4.
  EXPECT_EQ(scene.releasedLights, (std::vector<int32_t>{6, 4}));
  EXPECT_TRUE(scene.lightsChanged);
  EXPECT_EQ(object.instances(), nullptr);
}

// Nine records need three blocks of four. After the release, nine more must fit into those blocks,
// so the allocated bytes stay the same.
TEST_F(Movable, InstanceRecordsAreReusedAndSpanBlocks) {
  TestObject object(scene, 1);
  // The fixture's pool has blocks of four records.
  for (int i = 0; i < 9; ++i) object.addInstance(-1, i);
  EXPECT_EQ(scene.pool.inUse(), 9);
  const uint64_t bytes = scene.pool.bytesAllocated();
  object.releaseInstances();
  EXPECT_EQ(scene.pool.inUse(), 0);
  for (int i = 0; i < 9; ++i) object.addInstance(-1, i);
  EXPECT_EQ(scene.pool.bytesAllocated(), bytes);
}

TEST_F(Movable, BaseHooksKeepTheirDefaults) {
  TestObject object(scene, 1);
  EXPECT_FALSE(object.wantsImmediateUpdate(ChangeBits::kTransform));
  EXPECT_EQ(object.kind(), ObjectKind::kDecal);
  // These two are the size and statistic properties used by the property change cases.
  EXPECT_EQ(object.properties()->count(), 2);
}

}  // namespace
}  // namespace kldx::testing

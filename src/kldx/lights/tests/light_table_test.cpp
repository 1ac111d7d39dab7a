/*
 * Drives the light table against a fake scene: handing out and releasing slots, the default sun,
 * emptying the table and grouping equal lights. A release has to undo what placing a light did
 * elsewhere, so the tests look at the node tree, the dirty set, texture uses, instances and the
 * scene's sun flag as well as the table. A slot freed by releaseLight keeps its light object, so
 * references taken before the release are still read after it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "../../../tests/variant_values.h"
#include "graph/kldx_graph.h"
#include "light_scene_fixture.h"

namespace {

using kldx::LightEx;
using kldx::Variant;
using KUtils::Vector;
namespace values = kldx::testing_values;

class LightSlots : public testing::Test {
 protected:
  // A light on a node of its own.
  LightEx& placedLight(const char* name) {
    // The node has to exist first: the light stores its id, and attaching then makes the tree
    // return the light for that id.
    const kldx::MovableUID node = scene.tree.addNode({KUtils::Matrix::identity(), {}}, {}, KUtils::CharString(name),
                                                     KUtils::CharString(name), -1, false, -1, 1);
    LightEx& light = scene.newLight();
    light.setNodeId(node);
    scene.attachObjectToNode(light);
    return light;
  }

  int lightListSize() {
    return kldx::Graph::ConnectionIterator(scene.nodeGraph, {kldx::Graph::kLightList, 0, nullptr}, kldx::Graph::kIn,
                                           false)
        .count();
  }

  kldx_test::FakeLightScene scene;
  kldx::LightTable& table = scene.table;
};

TEST_F(LightSlots, ReleasedIndicesComeBackLastReleasedFirst) {
  for (int expected : {0, 1, 2, 3}) EXPECT_EQ(table.allocateLightIndex(true), expected);
  table.releaseLight(1);
  table.releaseLight(3);
  EXPECT_TRUE(table.lightAt(3)->released);
  // Free indices form a stack: 1 then 3 were released, so 3 comes back, then 1, and after that the
  // table grows to 4.
  EXPECT_EQ(table.allocateLightIndex(true), 3);
  EXPECT_FALSE(table.lightAt(3)->released);
  EXPECT_EQ(table.allocateLightIndex(true), 1);
  EXPECT_EQ(table.allocateLightIndex(true), 4);
  EXPECT_EQ(table.count(), 5);
  EXPECT_EQ(table.indices().liveCount(), 5);
  EXPECT_EQ(table.indices().highestIndex(), 4);
  // Slots keep their objects.
  for (int i = 0; i < table.count(); ++i) EXPECT_EQ(table.lightAt(i)->slotIndex, i);
}

TEST_F(LightSlots, ReleasingTwiceOrOutsideChangesNothing) {
  kldx::testing::FakeGeometry rect{"UnitLightRect"};
  for (int i = 0; i < 3; ++i) table.allocateLightIndex(true);
  table.lightAt(1)->instanceIndex = scene.addInstance(&rect);
  // The release takes the instance out of the scene and hands back its geometry; a light without
  // an instance gives null.
  EXPECT_EQ(table.releaseLight(1), kldx::testing::asGeometry(rect));
  EXPECT_TRUE(scene.instances.empty());
  // 1 is already free, -1 lies below the range and 3 equals the count. A second entry for 1 in the
  // free list would give the same slot to two lights.
  for (int index : {1, -1, 3}) {
    EXPECT_EQ(table.releaseLight(index), nullptr) << index;
  }
  EXPECT_EQ(table.indices().liveCount(), 2);
  // One free index, handed out once.
  EXPECT_EQ(table.allocateLightIndex(true), 1);
  EXPECT_EQ(table.allocateLightIndex(true), 3);
}

TEST_F(LightSlots, ReleaseResetsTheLightAndLeavesItsNode) {
  LightEx& light = placedLight("Lamp");
  // Kept apart because the release sets the light's own id to -1.
  const kldx::MovableUID node = light.id();
  ASSERT_GE(node, 0);
  EXPECT_EQ(scene.tree.getObject(node), &light);
  EXPECT_EQ(lightListSize(), 1);
  light.intensity->setValue(values::floatValue(4));
  light.lightTextureId = 12;
  scene.uses[12] = 1;
  ASSERT_TRUE(scene.dirty.contains(node));

  EXPECT_EQ(table.releaseLight(light.slotIndex), nullptr);
  EXPECT_EQ(light.id(), -1);
  EXPECT_FALSE(scene.dirty.contains(node));
  EXPECT_EQ(scene.tree.getObject(node), nullptr);
  // Properties go back to their defaults, and the texture's use count drops from 1 to 0 along with
  // the id.
  EXPECT_EQ(light.intensity->value().asFloat(), 1.0f);
  EXPECT_EQ(light.lightTextureId, kldx::kMaterialNoneId);
  EXPECT_EQ(scene.uses.at(12), 0);
  EXPECT_FALSE(scene.animatedProjectors.at(light.slotIndex));
}

TEST_F(LightSlots, DefaultSun) {
  struct Case {
    bool enabled, yUp;
    Vector up, direction;
  };
  // At 45 degrees altitude both parts are 0.7071. Turning the z-up direction (x, y, z) into (x, z,
  // -y) gives the y-up one.
  const Case cases[] = {
      {false, true, {0, 1, 0}, {0, 0.7071068f, -0.7071068f}},
      {true, false, {0, 0, 1}, {0, 0.7071068f, 0.7071068f}},
  };
  for (const Case& c : cases) {
    kldx_test::FakeLightScene fresh;
    const int index = fresh.table.addDefaultSun(c.enabled, c.yUp);
    LightEx& sun = *fresh.table.lightAt(index);
    EXPECT_EQ(fresh.table.sunLight(), &sun);
    EXPECT_TRUE(fresh.environmentHasSun);
    EXPECT_TRUE(sun.environmentSun);
    EXPECT_STREQ(sun.name.ptr(), "Pellorn Default Sun");
    EXPECT_EQ(sun.type->value().asInt(), kldx::LightSun);
    EXPECT_EQ(sun.enabled->value().asBool(), c.enabled);
    EXPECT_FLOAT_EQ(sun.intensity->value().asFloat(), 0.033f);
    EXPECT_FLOAT_EQ(sun.altitude->value().asFloat(), 45);
    EXPECT_EQ(sun.sky_model->value().asInt(), 4);
    EXPECT_EQ(sun.sun_position_mode->value().asInt(), 1);
    EXPECT_FLOAT_EQ(sun.shadowBias->value().asFloat(), 0.001f);
    EXPECT_EQ(sun.up, c.up);
    kldx::testing::expectNear(sun.transform.m.c2, c.direction);
    ASSERT_GE(sun.id(), 0);
    EXPECT_EQ(fresh.tree.getObject(sun.id()), &sun);
    EXPECT_STREQ(fresh.tree.getName(sun.id()).ptr(), "Pellorn Default Sun");

    // Releasing the sun clears the scene's sun.
    fresh.table.releaseLight(index);
    EXPECT_EQ(fresh.table.sunLight(), nullptr);
    EXPECT_FALSE(fresh.environmentHasSun);
    EXPECT_FALSE(sun.environmentSun);
  }
}

TEST_F(LightSlots, ReleaseAllEmptiesTheTable) {
  table.addDefaultSun(true, false);
  placedLight("Lamp");
  table.allocateLightIndex(true);
  // Slot 2 is already free when everything is released, next to a sun in slot 0 and a placed light
  // in slot 1.
  table.releaseLight(2);
  table.releaseAllLights();
  EXPECT_EQ(table.count(), 0);
  EXPECT_EQ(table.indices().highestIndex(), -1);
  EXPECT_EQ(table.indices().liveCount(), 0);
  EXPECT_EQ(table.sunLight(), nullptr);
  EXPECT_FALSE(scene.environmentHasSun);
  // Numbering starts over at 0, so no free index from before survives.
  EXPECT_EQ(table.allocateLightIndex(true), 0);
}

// Lights of the table group by equal property values, in slot order.
TEST_F(LightSlots, GroupsOverTheTable) {
  struct Case {
    std::vector<float> intensities;  // 0: a released slot
    std::vector<std::vector<int>> groups;  // by slot
  };
  // A group needs two members or more: in {2, 0, 2, 3} slot 1 is released and 3 has no partner,
  // leaving {0, 2}.
  const Case cases[] = {
      {{2, 2, 2}, {{0, 1, 2}}},
      {{2, 3, 2}, {{0, 2}}},
      {{2, 0, 2, 3}, {{0, 2}}},
      {{2}, {}},
  };
  for (const Case& c : cases) {
    kldx_test::FakeLightScene fresh;
    std::vector<kldx::MovableUID> ids;
    for (float intensity : c.intensities) {
      const kldx::MovableUID node = fresh.tree.addNode({KUtils::Matrix::identity(), {}}, {}, KUtils::CharString("L"),
                                                       KUtils::CharString("L"), -1, false, -1, 1);
      LightEx& light = fresh.newLight();
      light.setNodeId(node);
      light.intensity->setValue(values::floatValue(intensity == 0 ? 7 : intensity));
      ids.push_back(node);
    }
    // Released after all lights exist; otherwise a later light could take the freed index and
    // slots would no longer match positions in the case.
    for (size_t i = 0; i < c.intensities.size(); ++i) {
      if (c.intensities[i] == 0) fresh.table.releaseLight(static_cast<int>(i));
    }
    fresh.table.rebuildGroups();
    std::vector<std::vector<uint32_t>> expected;
    for (const auto& group : c.groups) {
      expected.emplace_back();
      // Groups hold node ids, so each slot is looked up in the ids noted at creation.
      for (int slot : group) expected.back().push_back(static_cast<uint32_t>(ids[static_cast<size_t>(slot)]));
    }
    EXPECT_EQ(fresh.table.groups().groups(), expected);
  }
}

}  // namespace

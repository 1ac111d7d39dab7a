/*
 * Applies change buffers through the live-link fixture and checks how collectChanges() sorts them.
 * Tests that need an existing scene load it with sendScene(), register by hand the nodes that
 * stand for converted plug-ins, and then apply a second buffer. changesConsumed() separates the
 * rounds, since it empties the pending sets.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "change_buffer_builder.h"
#include "live_link_fixture.h"

namespace kldx {
namespace {

using testing::ChangeBufferBuilder;

class ChangeCollection : public testing::LiveLinkFixture {
 protected:
  // A scene sent whole and taken by the real-time scene.
  void sendScene(ChangeBufferBuilder builder) {
    // Adds the closing changes itself, so callers pass only the plug-ins.
    apply(builder.change(AC_SCENE_SENT, 0).complete().bytes());
    // Without this the scene's plug-ins would still count as new and mix into the next collection.
    renderer->changesConsumed();
  }
  CollectedChanges collect() {
    CollectedChanges changes;
    renderer->collectChanges(changes);
    return changes;
  }
  // The collected lists hold pointers, so expected values are looked up by id.
  Plugin* plugin(uint64_t id) const { return scene->findPlugin(id); }
};

TEST_F(ChangeCollection, NewPluginsByKind) {
  apply(ChangeBufferBuilder(1)
            .newPlugin(1, testing::kNode, "n")
            .newPlugin(2, testing::kLightOmni, "l")
            .newPlugin(3, testing::kInstancer, "i")
            .newPlugin(4, testing::kSettingsEnvironment, "e")
            .complete()
            .bytes());
  const CollectedChanges changes = collect();
  EXPECT_EQ(changes.nodes, (std::vector<Plugin*>{plugin(1)}));
  EXPECT_EQ(changes.lights, (std::vector<Plugin*>{plugin(2)}));
  EXPECT_EQ(changes.instancers, (std::vector<Plugin*>{plugin(3)}));
  EXPECT_TRUE(changes.environmentChanged);
  // Environment plug-ins are grouped by type name; at() throws when the name is absent, which
  // fails the test.
  EXPECT_EQ(changes.environmentPlugins.at("SettingsEnvironment"), (std::vector<Plugin*>{plugin(4)}));
  EXPECT_FALSE(changes.cameraChanged);
}

TEST_F(ChangeCollection, NodeInAGroupReportsTheGroupButNotItsReferrer) {
  sendScene(ChangeBufferBuilder(1)
                .newPlugin(1, testing::kInstancer, "group")
                .newPlugin(2, testing::kNode, "inner")
                .newPlugin(3, testing::kNode, "outer"));
  PluginNodeMap& map = renderer->nodeMap();
  map.registerGroup(1, 70, nullptr);
  map.registerNodeInstance(2, 5, 6);
  map.registerNodeInstance(3, 8, 9);
  // The referrer comes first: group 1 depends on node 2, and node 3 depends on group 1. A change
  // of 2 therefore reaches 1, but must not travel on through the group to 3.
  map.addDependency(map.find(1), map.find(2));
  map.addDependency(map.find(3), map.find(1));

  apply(ChangeBufferBuilder(2).paramInt(2, "visible", 0).complete().bytes());
  const CollectedChanges changes = collect();
  // 5 and 6 are the instance and object ids registered for plug-in 2, and 70 below is the group id
  // of plug-in 1.
  EXPECT_EQ(changes.changedInstances, (std::vector<CollectedChanges::Ids>{{5, 6, plugin(2)}}));
  EXPECT_EQ(changes.changedGroups, (std::vector<CollectedChanges::Id>{{70, plugin(1)}}));
  EXPECT_FALSE(renderer->changedPlugins.contains(3));
}

TEST_F(ChangeCollection, ChangedThenDeletedIsOnlyDeleted) {
  sendScene(ChangeBufferBuilder(1).newPlugin(1, testing::kNode, "n").newPlugin(2, testing::kLightOmni, "l"));
  renderer->nodeMap().registerNodeInstance(1, 5, 6);
  renderer->nodeMap().registerNode(2, kNodeLight, 3, 4);
  // Plug-in 1 is changed and deleted in the same buffer, and the deletion has to win.
  apply(ChangeBufferBuilder(2).paramInt(1, "visible", 0).deletePlugin(1).deletePlugin(2).complete().bytes());
  const CollectedChanges changes = collect();
  EXPECT_TRUE(changes.changedInstances.empty());
  EXPECT_EQ(changes.deletedInstances, (std::vector<int64_t>{CollectedChanges::packIds(5, 6)}));
  // The object id 4 fills the upper 32 bits and the light index 3 the lower, which gives
  // 0x400000003.
  EXPECT_EQ(changes.deletedLights, (std::vector<int64_t>{(int64_t{4} << 32) | 3}));
  // The deleted instance can no longer be found by its id once collected, before the changes are
  // consumed; the nodes must be gone after that.
  EXPECT_EQ(renderer->nodeMap().findByInstance(5), nullptr);
  renderer->changesConsumed();
  EXPECT_EQ(renderer->nodeMap().find(1), nullptr);
  EXPECT_EQ(renderer->nodeMap().find(2), nullptr);
}

TEST_F(ChangeCollection, ChangedWithoutANodeOnlyForNodeTypesAndLights) {
  sendScene(ChangeBufferBuilder(1)
                .newPlugin(1, testing::kNode, "n")
                .newPlugin(2, testing::kInstancer, "i")
                .newPlugin(3, testing::kLightOmni, "l"));
  // No node was registered for these three, so there are no ids to report. The node and the light
  // appear in the same lists as new plug-ins, while the instancer is left out.
  apply(ChangeBufferBuilder(2).paramInt(1, "a", 1).paramInt(2, "a", 1).paramInt(3, "a", 1).complete().bytes());
  const CollectedChanges changes = collect();
  EXPECT_EQ(changes.nodes, (std::vector<Plugin*>{plugin(1)}));
  EXPECT_EQ(changes.lights, (std::vector<Plugin*>{plugin(3)}));
  EXPECT_TRUE(changes.instancers.empty());
  EXPECT_TRUE(changes.changedGroups.empty());
}

TEST_F(ChangeCollection, ConsumptionEmptiesTheSetsButKeepsCameras) {
  apply(ChangeBufferBuilder(7).newPlugin(1, testing::kCameraPhysical, "cam").complete().bytes());
  EXPECT_TRUE(collect().cameraChanged);
  renderer->changesConsumed();
  // The index comes from the buffer's header, where the builder put 7.
  EXPECT_EQ(renderer->processedIndex, 7u);
  EXPECT_FALSE(renderer->changeComplete);
  EXPECT_TRUE(renderer->newPlugins.empty());
  // The renderer still knows the camera after consumption, yet the next collection reports none,
  // because nothing changed in between.
  EXPECT_EQ(renderer->cameraPlugins, (PluginIdSet{1}));
  const CollectedChanges next = collect();
  EXPECT_FALSE(next.cameraChanged);
  EXPECT_TRUE(next.cameraPlugins.empty());
}

}  // namespace
}  // namespace kldx

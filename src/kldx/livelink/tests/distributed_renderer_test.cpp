/*
 * Feeds hand-built change buffers to the renderer and checks the scene, the pending sets of
 * plug-in ids and the flags that result. A buffer carries an index and a list of changes; an
 * accepted one moves endIndex to its index, and a closing "complete" marks the state as ready to
 * take. Changes pile up until changesConsumed(), so tests call it after their setup to see just
 * the effects of later buffers. The fixture supplies the renderer and scene that each test shares
 * with its buffers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "change_buffer_builder.h"
#include "kldx/livelink/tirsel_kelo_distributed_renderer.h"
#include "live_link_fixture.h"

namespace kldx {
namespace {

using testing::ChangeBufferBuilder;
using DistributedRenderer = testing::LiveLinkFixture;

template <class T>
bool contains(const std::vector<T>& list, const T& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

TEST_F(DistributedRenderer, RejectedBuffersChangeNothing) {
  apply(ChangeBufferBuilder(5).newPlugin(1, testing::kNode, "a").complete().bytes());
  ASSERT_EQ(renderer->endIndex, 5u);
  // Cutting the last byte makes the change reach past the end of the buffer.
  auto pastEnd = ChangeBufferBuilder(9).newPlugin(2, testing::kNode, "b").bytes();
  pastEnd.pop_back();
  apply(pastEnd);
  apply(ChangeBufferBuilder(9).bytes());  // no changes
  apply(ChangeBufferBuilder(9).change(AC_NOP, 0, 0, {}, -1).bytes());
  // One check serves all three buffers: had one of them been accepted, endIndex would now be 9.
  // The completed state of buffer 5 has to survive as well.
  EXPECT_EQ(renderer->endIndex, 5u);
  EXPECT_TRUE(renderer->changeComplete);
  EXPECT_EQ(scene->getNumPlugins(), 1);
}

// There is no "complete" here, yet the plug-ins exist and endIndex has moved. Changes are applied
// as they arrive, and completeness is tracked separately.
TEST_F(DistributedRenderer, NewPluginsAreCreatedAndRecorded) {
  apply(ChangeBufferBuilder(3).newPlugin(10, testing::kNode, "n").newPlugin(11, 0x2F08DB7CBD, "decal").bytes());
  EXPECT_EQ(renderer->endIndex, 3u);
  EXPECT_FALSE(renderer->changeComplete);
  EXPECT_EQ(typeOf(10), testing::kNode);
  EXPECT_EQ(typeOf(11), testing::kKeloDecal);
  EXPECT_EQ(renderer->newPlugins, (PluginIdSet{10, 11}));
}

// Output 3 pushes output 2 out of the camera set, while the physical camera 1 stays beside it. The
// order within the buffer decides.
TEST_F(DistributedRenderer, OnlyTheLastSettingsOutputCountsAsCamera) {
  apply(ChangeBufferBuilder(1)
            .newPlugin(1, testing::kCameraPhysical, "cam")
            .newPlugin(2, testing::kSettingsOutput, "out1")
            .newPlugin(3, testing::kSettingsOutput, "out2")
            .newPlugin(4, testing::kSettingsEnvironment, "env")
            .bytes());
  EXPECT_EQ(renderer->cameraPlugins, (PluginIdSet{1, 3}));
  EXPECT_EQ(renderer->environmentPlugins, (PluginIdSet{4}));
  EXPECT_TRUE(renderer->cameraChanged);
  EXPECT_TRUE(renderer->environmentChanged);
}

// The plug-in has both the gizmo's type and a name ending in "|env_fog_gizmo", so this pins the
// pair and not which of the two decides.
TEST_F(DistributedRenderer, AFogGizmoBelongsToTheEnvironment) {
  constexpr uint64_t kEnvFogMeshGizmo = 2010030102;
  apply(ChangeBufferBuilder(1).newPlugin(6, kEnvFogMeshGizmo, "fog|env_fog_gizmo").complete().bytes());
  EXPECT_EQ(renderer->environmentPlugins, (PluginIdSet{6}));
  EXPECT_TRUE(renderer->environmentChanged);
}

TEST_F(DistributedRenderer, ParameterWithoutRoomForItsValueOnlyMarksThePluginChanged) {
  apply(ChangeBufferBuilder(1).newPlugin(5, testing::kSettingsCurrentFrame, "frame").complete().bytes());
  // The first buffer already raised frameChanged by moving the frame from unknown to 0. Without
  // consuming it, the EXPECT_FALSE in the loop would fail for the wrong reason.
  renderer->changesConsumed();
  ASSERT_EQ(renderer->currentFrame, 0);
  // A parameter change holds the terminated name, a four-byte type and then the value. The three
  // samples stop after the type, inside the value, and inside the name.
  std::vector<uint8_t> typeOnly = ChangeBufferBuilder::text("current_frame");
  ChangeBufferBuilder::append(typeOnly, int32_t{0});
  std::vector<uint8_t> shortValue = typeOnly;
  shortValue.push_back(9);  // one byte of a four-byte integer
  std::vector<uint8_t> unterminated = {'c', 'u', 'r'};
  for (const auto& data : {typeOnly, shortValue, unterminated}) {
    apply(ChangeBufferBuilder(2).change(AC_PARAMVALUE_CHANGED, 5, 0, data).complete().bytes());
    EXPECT_EQ(renderer->changedPlugins, (PluginIdSet{5}));
    EXPECT_FALSE(renderer->frameChanged);
    EXPECT_EQ(renderer->currentFrame, 0);
  }
  // A well-formed value still gets through afterwards, so the malformed ones did no lasting harm
  // to the plug-in.
  apply(ChangeBufferBuilder(3).paramInt(5, "current_frame", 7).complete().bytes());
  EXPECT_TRUE(renderer->frameChanged);
  EXPECT_EQ(renderer->currentFrame, 7);
}

TEST_F(DistributedRenderer, ChangeCompleteRereadsTheFrameAndFlagsOnlyADifference) {
  apply(ChangeBufferBuilder(1).newPlugin(5, testing::kSettingsCurrentFrame, "frame").complete().bytes());
  EXPECT_TRUE(renderer->frameChanged);  // from "unknown" to 0
  renderer->changesConsumed();
  // The frame is read again and is still 0, equal to the stored one, so the flag stays down
  // although the buffer is complete.
  apply(ChangeBufferBuilder(2).complete().bytes());
  EXPECT_TRUE(renderer->changeComplete);
  EXPECT_FALSE(renderer->frameChanged);
}

TEST_F(DistributedRenderer, RecreatedByNameBeforeConsumptionCountsAsChanged) {
  apply(ChangeBufferBuilder(1).newPlugin(10, testing::kNode, "box").complete().bytes());
  // Takes plug-in 10 off the pending new ones, so that its deletion is of something the consumer
  // already knows.
  renderer->changesConsumed();
  renderer->nodeMap().registerNodeInstance(10, 100, 200);

  apply(ChangeBufferBuilder(2).deletePlugin(10).complete().bytes());
  EXPECT_EQ(renderer->deletedPlugins, (PluginIdSet{10}));
  apply(ChangeBufferBuilder(3).newPlugin(20, testing::kNode, "box").complete().bytes());

  // The deletion of 10 and the creation of 20 cancel out because both are called "box". What
  // remains is one change, and the node entry has moved to the new id.
  EXPECT_TRUE(renderer->newPlugins.empty());
  EXPECT_TRUE(renderer->deletedPlugins.empty());
  EXPECT_EQ(renderer->changedPlugins, (PluginIdSet{20}));
  EXPECT_EQ(renderer->nodeMap().find(10), nullptr);
  ASSERT_NE(renderer->nodeMap().find(20), nullptr);

  // The entry still carries 100 and 200, so the consumer can update the existing instance instead
  // of deleting and creating one.
  CollectedChanges changes;
  renderer->collectChanges(changes);
  Plugin* box = scene->findPlugin(20);
  EXPECT_EQ(changes.changedInstances, (std::vector<CollectedChanges::Ids>{{100, 200, box}}));
  EXPECT_TRUE(changes.nodes.empty());
  EXPECT_TRUE(changes.deletedInstances.empty());
}

TEST_F(DistributedRenderer, ReplacedPluginKeepsItsNodeAndCameraPlace) {
  apply(ChangeBufferBuilder(1).newPlugin(1, testing::kCameraPhysical, "cam").complete().bytes());
  renderer->nodeMap().registerNodeInstance(1, -1, 50);
  std::vector<uint8_t> oldId;
  // The change itself names the new id, 9; the old id travels in the data as a 64-bit number.
  ChangeBufferBuilder::append(oldId, uint64_t{1});
  apply(ChangeBufferBuilder(2).change(AC_PLUGIN_REPLACED, 9, 0, oldId).complete().bytes());
  EXPECT_EQ(renderer->cameraPlugins, (PluginIdSet{9}));
  EXPECT_NE(renderer->nodeMap().find(9), nullptr);
  // The lookup by object must lead to the new id as well, not just the lookup by plug-in.
  EXPECT_EQ(renderer->nodeMap().findByObject(50)->pluginId, 9u);
  EXPECT_NE(scene->findPlugin(9), nullptr);
  EXPECT_EQ(scene->findPlugin(1), nullptr);
}

TEST_F(DistributedRenderer, SessionSceneAndConsumption) {
  EXPECT_FALSE(renderer->hasNewSessionScene());
  apply(ChangeBufferBuilder(4).newPlugin(1, testing::kNode, "n").change(AC_SCENE_SENT, 0).bytes());
  EXPECT_FALSE(renderer->hasNewSessionScene());  // not complete yet
  apply(ChangeBufferBuilder(5).complete().bytes());
  EXPECT_TRUE(renderer->hasNewSessionScene());
  // While a whole new scene waits to be taken, separate changes are not offered. After
  // changesConsumed() the next completed buffer is offered as ordinary changes.
  EXPECT_FALSE(renderer->hasChangesToTake());
  renderer->changesConsumed();
  EXPECT_FALSE(renderer->hasNewSessionScene());
  EXPECT_EQ(renderer->processedIndex, 5u);
  apply(ChangeBufferBuilder(6).paramInt(1, "x", 1).complete().bytes());
  EXPECT_TRUE(renderer->hasChangesToTake());

  // Leaving the session empties the scene and resets the index to 0, so a following session can
  // start counting from the beginning.
  renderer->deactivate();
  EXPECT_FALSE(renderer->active);
  EXPECT_EQ(scene->getNumPlugins(), 0);
  EXPECT_EQ(renderer->endIndex, 0u);
  EXPECT_TRUE(renderer->changedPlugins.empty());
}

TEST_F(DistributedRenderer, ClearSceneEmptiesSceneAndNodes) {
  apply(ChangeBufferBuilder(1).newPlugin(1, testing::kNode, "n").bytes());
  renderer->nodeMap().registerNodeInstance(1, 3, 4);
  // Selection and hover refer to plug-ins by id, so they have to be reset together with the scene
  // or they would name a plug-in that is gone.
  renderer->selection.insert(1);
  renderer->hoveredPlugin = 1;
  apply(ChangeBufferBuilder(2).change(AC_CLEAR_SCENE, 0).bytes());
  EXPECT_EQ(scene->getNumPlugins(), 0);
  EXPECT_EQ(renderer->nodeMap().size(), 0u);
  EXPECT_TRUE(renderer->selection.empty());
  EXPECT_EQ(renderer->hoveredPlugin, kNoPlugin);
}

TEST_F(DistributedRenderer, AppendedFileRescansCamerasWithoutReportingThem) {
  apply(ChangeBufferBuilder(1).newPlugin(1, testing::kCameraPhysical, "cam").complete().bytes());
  renderer->changesConsumed();
  renderer->cameraPlugins.insert(77);  // a camera the scene no longer has
  // The file doesn't exist, but its path is still noted and the camera set is rebuilt from the
  // scene: the planted 77 disappears and 1 stays, without cameraChanged being raised.
  apply(ChangeBufferBuilder(2).change(AC_APPEND_FILE, 0, 0, ChangeBufferBuilder::text("/no/such.klscene")).bytes());
  EXPECT_STREQ(renderer->appendedFile.ptr(), "/no/such.klscene");
  EXPECT_EQ(renderer->cameraPlugins, (PluginIdSet{1}));
  EXPECT_FALSE(renderer->cameraChanged);
  EXPECT_TRUE(renderer->newPlugins.empty());
  // A path without its terminator inside the data is not read.
  apply(ChangeBufferBuilder(3).change(AC_APPEND_FILE, 0, 0, {'/', 'x'}).bytes());
  EXPECT_STREQ(renderer->appendedFile.ptr(), "/no/such.klscene");
  EXPECT_EQ(renderer->endIndex, 3u);
}

// A host that sends its scene as a file names its frame in the file: the
// scene's frame is that frame once the scene is sent, and a later change
// of the frame plug-in moves it.
TEST_F(DistributedRenderer, AnAppendedFilesFramePluginGivesTheFrame) {
  // The process id in the name keeps test runs that share the temporary folder apart.
  const std::string file =
      (std::filesystem::temp_directory_path() / ("framed_" + std::to_string(::getpid()) + ".klscene")).string();
  // The stream is a temporary that closes at the end of this statement, so the contents are on
  // disk before the renderer opens the file.
  std::ofstream(file) << R"({"format": "klscene", "version": 1, "plugins": [
    {"type": "SettingsCurrentFrame", "name": "frame", "params": {"current_frame": 12}}]})";
  // There is no "complete" in this buffer: AC_SCENE_SENT alone has to make the renderer pick up
  // the frame.
  apply(ChangeBufferBuilder(1)
            .change(AC_APPEND_FILE, 0, 0, ChangeBufferBuilder::text(file))
            .change(AC_SCENE_SENT, 0)
            .bytes());
  std::filesystem::remove(file);
  EXPECT_EQ(renderer->currentFrame, 12);
  EXPECT_TRUE(renderer->frameChanged);
  const Plugin* frame = scene->findPlugin("frame");
  ASSERT_NE(frame, nullptr);
  // The plug-in came from the file, so the test can't know its id beforehand and finds it by name.
  apply(ChangeBufferBuilder(2).paramInt(frame->instanceId(), "current_frame", 13).complete().bytes());
  EXPECT_EQ(renderer->currentFrame, 13);
}

TEST_F(DistributedRenderer, ServerSideSizesAndInterfaces) {
  EXPECT_EQ(renderer->minSequenceParamSize(), 4u);
  EXPECT_EQ(renderer->minFrameParamSize(), 8u);
  int32_t value = 0;
  EXPECT_EQ(renderer->sequenceParamsSize(&value), 1);
  EXPECT_EQ(value, 1);
  auto* setActive = static_cast<KUtils::DistributedRendererSetActiveInterface*>(
      renderer->getInterface(KUtils::kDistRendSetActiveInterfaceId));
  ASSERT_NE(setActive, nullptr);
  EXPECT_EQ(setActive->getOwner(), nullptr);
  // Compared with the earlier count, since the fixture may have activated the renderer already.
  const int32_t before = renderer->activations;
  renderer->openSession();
  EXPECT_EQ(renderer->activations, before + 1);
  renderer->closeSession();
  EXPECT_FALSE(renderer->active);
}

}  // namespace
}  // namespace kldx

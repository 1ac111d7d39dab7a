// The program's render core takes what a live link's distributed renderer
// received: a batch the host sent between two frames changes the scene the
// next frame traces, and restarts accumulation.
#include <gtest/gtest.h>

#include <kelo/scene.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "kldx/livelink/tests/change_buffer_builder.h"
#include "kldx/livelink/tirsel_kelo_distributed_renderer.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "sample_edit_fixture.h"

namespace kldx_test {
namespace {

constexpr uint64_t kLiveLinkNodeId = 40;

class LiveLinkCoreTest : public SampleEditTest {
 protected:
  void SetUp() override {
    SampleEditTest::SetUp();
    ASSERT_TRUE(core);
    PluginManager* plugins = hub->data().pluginManager.get();
    hostScene = std::make_unique<KUtils::KeloScene>(plugins, nullptr, 0);
    receiver = std::make_unique<kldx::TirselKeloDistributedRenderer>(*hostScene);
    receiver->activate();
    core->scene->setLiveLinkReceiver(receiver.get());
  }
  void TearDown() override {
    if (core) core->scene->setLiveLinkReceiver(nullptr);
    receiver.reset();
    hostScene.reset();
    SampleEditTest::TearDown();
  }

  // The host's node standing for the scene's `object`, as the scene's load
  // from the live link would have registered it.
  void sendNodeFor(int32_t object) {
    const PluginDesc* node = hub->data().pluginManager->getPluginDescByName("Node");
    ASSERT_NE(node, nullptr);
    receiver->applyPreRenderSceneChanges(
        kldx::testing::ChangeBufferBuilder(1).newPlugin(kLiveLinkNodeId, node->getPluginID(), "host_node").complete().bytes());
    // The session's scene taken whole, as a load from the live link takes it.
    receiver->changesConsumed();
    receiver->nodeMap().registerNodeInstance(kLiveLinkNodeId, scene().tree.getInstanceId(object), object);
  }

  std::unique_ptr<KUtils::KeloScene> hostScene;
  std::unique_ptr<kldx::TirselKeloDistributedRenderer> receiver;
};

TEST_F(LiveLinkCoreTest, AHostHidingANodeRemovesItFromTheNextFramesAndRestartsThem) {
  const std::vector<uint8_t> before = frames();
  const int32_t shown = centreObject();
  ASSERT_GE(shown, 0);
  sendNodeFor(shown);
  // Frames without a received change keep accumulating.
  frames();
  const int32_t accumulated = core->samplesAccumulated;
  ASSERT_GT(accumulated, kSampleFrames);

  receiver->applyPreRenderSceneChanges(
      kldx::testing::ChangeBufferBuilder(2).paramInt(kLiveLinkNodeId, "visible", 0).complete().bytes());
  ASSERT_TRUE(receiver->hasChangesToTake());
  EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
  EXPECT_LT(core->samplesAccumulated, accumulated);
  // The batch was taken: the next frames take nothing more.
  EXPECT_FALSE(receiver->hasChangesToTake());
  const kldx::TLASInstance* instance = instanceOf(shown);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->mask & 0x3fu, 0u);

  const std::vector<uint8_t> after = frames();
  EXPECT_NE(centreObject(), shown);
  EXPECT_NE(colourAt(after, kSampleWidth / 2, kSampleHeight / 2), colourAt(before, kSampleWidth / 2, kSampleHeight / 2));
}

}  // namespace
}  // namespace kldx_test

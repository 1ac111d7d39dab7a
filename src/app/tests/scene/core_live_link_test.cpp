// The program's renderer makes the live-link host of its scene and hands
// the host's receiver to the core: a batch the host's distributed renderer
// received between two frames changes what the next frame traces and
// restarts accumulation; the scene reports its own edits to the host's live
// link 2 manager.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "../../kldx/livelink/tests/change_buffer_builder.h"
#include "app/render/viewport/core_viewport_rendering.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "hub_fixture.h"
#include "kldx/wiring/default_services.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/livelink/host/live_link_host.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "test_paths.h"

namespace {

constexpr uint64_t kCoreLiveLinkNodeId = 40;

class CoreLiveLink : public kldx_test::HubTest {
 protected:
  void TearDown() override {
    renderer.reset();
    HubTest::TearDown();
  }

  kldx::Scene& scene() { return dynamic_cast<kldx::SceneRenderingAdapter&>(*renderer->core().scene).scene(); }

  // An object of the scene whose instance every ray kind sees; -1 for none.
  int32_t shownObject() {
    for (int32_t id = 0; id < scene().tree.nodeCount(); ++id) {
      const kldx::TLASInstance* record = scene().loadStructures->getInstance(scene().tree.getInstanceId(id));
      if (record && (record->mask & 0x3fu) == 0x3fu) return id;
    }
    return -1;
  }

  std::unique_ptr<CoreViewportRendering> renderer;
};

}  // namespace

TEST_F(CoreLiveLink, AHostsHiddenNodeLeavesTheNextFrameAndRestartsAccumulation) {
  makeDevices({adapter(0x10DE, L"Software GPU")});
  makeHub(kldx::defaultHubServices());
  PluginManager* plugins = hub->data().pluginManager.get();
  ASSERT_NE(plugins, nullptr);
  renderer = CoreViewportRendering::create(std::move(hub), {32, 24});
  ASSERT_TRUE(renderer);
  ASSERT_TRUE(renderer->loadScene(SAMPLE_SCENE));
  kldx::LiveLinkHost* host = renderer->liveLinkHost();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(scene().liveLink2, &host->liveLink2Manager());
  EXPECT_EQ(scene().liveLinkChanges, &host->liveLink2Manager().changeListener());

  const int32_t shown = shownObject();
  ASSERT_GE(shown, 0);
  // A host's session whose scene is the loaded one, its node standing for
  // the object, as a load from the live link registers it.
  kldx::TirselKeloDistributedRenderer& receiver = host->distributedRenderer();
  receiver.activate();
  const PluginDesc* node = plugins->getPluginDescByName("Node");
  ASSERT_NE(node, nullptr);
  receiver.applyPreRenderSceneChanges(kldx::testing::ChangeBufferBuilder(1)
                                          .newPlugin(kCoreLiveLinkNodeId, node->getPluginID(), "host_node")
                                          .complete()
                                          .bytes());
  receiver.changesConsumed();
  receiver.nodeMap().registerNodeInstance(kCoreLiveLinkNodeId, scene().tree.getInstanceId(shown), shown);

  for (int i = 0; i < 4; ++i) ASSERT_EQ(renderer->renderFrame(0), ViewportRendering::Rendered);
  EXPECT_EQ(renderer->samplesRendered(), 4);

  receiver.applyPreRenderSceneChanges(
      kldx::testing::ChangeBufferBuilder(2).paramInt(kCoreLiveLinkNodeId, "visible", 0).complete().bytes());
  ASSERT_TRUE(receiver.hasChangesToTake());
  ASSERT_EQ(renderer->renderFrame(0), ViewportRendering::Rendered);
  EXPECT_FALSE(receiver.hasChangesToTake());
  EXPECT_EQ(renderer->samplesRendered(), 1);
  const kldx::TLASInstance* record = scene().loadStructures->getInstance(scene().tree.getInstanceId(shown));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->mask & 0x3fu, 0u);
  receiver.deactivate();
}

// A live link 1 host in a peer program connects to the program's live-link
// server on loopback and sends its scene: the idle tick sees the host,
// signals the new state and loads the scene through the render core, whose
// frames then trace it; the host's next change hides its object in the
// frames that follow. Live-link mode puts the current tool away, and the
// host badge names the application the scene came from.
#include <gtest/gtest.h>

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../../kutils/tests/support/held_port.h"
#include "../../kldx/livelink/tests/live_link_host_peer_process.h"
#include "app/core_viewport_rendering.h"
#include "kldx/accel/tlas_instance.h"
#include "kldx/accel/tlas_wrapper.h"
#include "kldx/hub/tirsel_core.h"
#include "kldx/livelink/live_link_host.h"
#include "kutils/plugin_desc.h"
#include "props/app_props.h"
#include "sample_scene_app_fixture.h"
#include "test_paths.h"

namespace {

constexpr QSize kLiveLinkFrameSize{48, 32};

class LiveLinkSceneAppTest : public CoreRendererAppTest {
 protected:
  void SetUp() override {
    CoreRendererAppTest::SetUp();
    if (HasFatalFailure()) return;
    host = renderer->liveLinkHost();
    ASSERT_NE(host, nullptr);
    // The smallest interactive size a load sets.
    app->appProps().setResolutionFilter(0);
    host->setDiscoveryPort(discovery.port());
    const std::lock_guard hold(*host);
    host->startServers(port.port(), 0);
  }
  void TearDown() override {
    peer.reset();
    app.reset();
  }

  // Idle ticks until `done`, for at most 20 s.
  bool tickUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      app->onIdleTick();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // The top-level instance a load made of the received node plug-in, as
  // the host's receiver records it; -1 for none.
  int32_t loadedInstanceOf(const char* name) {
    const uint64_t plugin = receivedPlugin(name);
    const std::lock_guard hold(*host);
    const kldx::PluginNode* node = plugin ? host->distributedRenderer().nodeMap().find(plugin) : nullptr;
    return node && node->kind == kldx::kNodeInstance ? node->firstId : -1;
  }
  // The centre of the traced image.
  QColor centre() {
    const QImage image = renderer->finalImage(false);
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
  }
  // The host's id of the plug-in named `name` in the received scene; 0 for
  // none.
  uint64_t receivedPlugin(const char* name) {
    const std::lock_guard hold(*host);
    const Plugin* plugin = host->liveLinkScene().getKeloScene().findPlugin(name);
    return plugin ? plugin->instanceId() : 0;
  }

  const HeldPort port;
  const HeldPort discovery{SOCK_DGRAM};
  kldx::LiveLinkHost* host = nullptr;
  std::unique_ptr<kldx::testing::HostPeer> peer;
};

// The red box lit by the blue sky, and the sky itself.
bool redDominates(const QColor& colour) { return colour.red() > colour.blue() + 40; }
bool blueDominates(const QColor& colour) { return colour.blue() > colour.red() + 80; }

}  // namespace

TEST_F(LiveLinkSceneAppTest, AHostsSceneIsLoadedByTheIdleTickAndTracedAndItsChangeReachesTheNextFrames) {
  ASSERT_EQ(host->linkState(), kldx::LiveLinkHost::Listening);
  std::vector<kldx::LiveLinkInfo> toggled;
  const QObject scope;  // ends the connections below with the locals they write
  QObject::connect(app.get(), &TirselApp::liveLinkToggled, &scope,
                   [&toggled](const kldx::LiveLinkInfo& info) { toggled.push_back(info); });
  app->onIdleTick();
  ASSERT_EQ(toggled.size(), 1u);
  EXPECT_EQ(toggled[0].state, kldx::LiveLinkHost::Listening);
  EXPECT_EQ(toggled[0].link1Port, port.port());

  app->appProps().setCurrentTool(3);
  EXPECT_EQ(app->liveLinkHostKind(), 0);
  peer = std::make_unique<kldx::testing::HostPeer>(LIVE_LINK_SCENE_PEER, KELO_DR1_LIBRARY_DIR, port.port(),
                                                   discovery.port(), LIVE_LINK_BOX_SCENE);
  ASSERT_TRUE(tickUntil([&] { return loadedInstanceOf("red_box") >= 0; }));
  EXPECT_EQ(app->currentLiveLinkState(), kldx::LiveLinkHost::LiveLinkOneHost);
  ASSERT_EQ(toggled.size(), 2u);
  EXPECT_EQ(toggled[1].state, kldx::LiveLinkHost::LiveLinkOneHost);
  EXPECT_TRUE(toggled[1].hostConnected);
  EXPECT_TRUE(app->liveLinkScene());
  // Live-link mode put the tool away; the badge names the scene's host.
  EXPECT_EQ(app->appProps().currentTool(), 0);
  EXPECT_EQ(app->liveLinkHostKind(), 5);
  // Loaded once: the session's scene counts as taken.
  EXPECT_FALSE(host->distributedRenderer().hasNewSessionScene());

  renderer->setResolution(kLiveLinkFrameSize);
  ASSERT_TRUE(tickUntil([&] { return renderer->samplesRendered() >= 4; }));
  const QColor before = centre();
  EXPECT_TRUE(redDominates(before)) << before.name().toStdString();

  const uint64_t box = receivedPlugin("red_box");
  ASSERT_NE(box, 0u);
  const int32_t instance = loadedInstanceOf("red_box");
  const int32_t instances = scene().loadStructures->liveInstanceCount();
  ASSERT_TRUE(peer->send(std::to_string(box)));
  // The change restarts accumulation and the box leaves the frames: the
  // sky behind it shows.
  ASSERT_TRUE(tickUntil([&] { return blueDominates(centre()); })) << centre().name().toStdString();
  // The change reached the loaded node's instance; no second one was made.
  const kldx::TLASInstance* record = scene().loadStructures->getInstance(instance);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->mask & 0x3fu, 0u);
  EXPECT_EQ(scene().loadStructures->liveInstanceCount(), instances);
}

// The host changes its camera's field of view: the frame that takes the
// change tells the application, whose camera properties then show it.
TEST_F(LiveLinkSceneAppTest, AHostsCameraChangeShowsInTheSceneProperties) {
  peer = std::make_unique<kldx::testing::HostPeer>(LIVE_LINK_SCENE_PEER, KELO_DR1_LIBRARY_DIR, port.port(),
                                                   discovery.port(), LIVE_LINK_BOX_SCENE);
  ASSERT_TRUE(tickUntil([&] { return loadedInstanceOf("red_box") >= 0; }));
  renderer->setResolution(kLiveLinkFrameSize);
  ASSERT_TRUE(tickUntil([&] { return renderer->samplesRendered() >= 2; }));
  const double before = app->sceneProps().camFov();
  const uint64_t camera = receivedPlugin("camera");
  ASSERT_NE(camera, 0u);
  constexpr float kNewFovRadians = 1.2f;
  ASSERT_TRUE(peer->send("fov " + std::to_string(camera) + " " + std::to_string(kNewFovRadians)));
  ASSERT_TRUE(tickUntil([&] { return app->sceneProps().camFov() != before; })) << before;
  EXPECT_NEAR(app->sceneProps().camFov(), kNewFovRadians * 180.0 / 3.14159265358979, 0.5);
}

// A live link 1 host in a peer program connects to the program's live-link
// server on loopback and sends its scene: the idle tick sees the host,
// signals the new state and loads the scene through the render core, whose
// frames then trace it; the host's next change hides its object in the
// frames that follow. Live-link mode puts the current tool away, and the
// host badge names the application the scene came from. An image sequence
// of the host's scene follows the host's frame.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../../kutils/tests/support/held_port.h"
#include "../../kldx/livelink/tests/live_link_host_peer_process.h"
#include "app/render/viewport/core_viewport_rendering.h"
#include "kldx/accel/tlas_instance.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/livelink/highlighting.h"
#include "kldx/livelink/host/live_link_host.h"
#include "kldx/livelink/live_link_kelo_scene.h"
#include "kutils/plugin_api/plugin_desc.h"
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
      frameTick();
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
  frameTick();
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

// Code in the process selects and hovers the host's box through the
// live-link scene: the box's instance takes the highlight bit and becomes
// the hovered one, and loses both again.
TEST_F(LiveLinkSceneAppTest, SelectingAHostsPluginInTheLiveLinkSceneHighlightsItsInstance) {
  peer = std::make_unique<kldx::testing::HostPeer>(LIVE_LINK_SCENE_PEER, KELO_DR1_LIBRARY_DIR, port.port(),
                                                   discovery.port(), LIVE_LINK_BOX_SCENE);
  ASSERT_TRUE(tickUntil([&] { return loadedInstanceOf("red_box") >= 0; }));
  const int32_t instance = loadedInstanceOf("red_box");
  const auto highlighted = [&] {
    const kldx::TLASInstance* record = scene().loadStructures->getInstance(instance);
    return record && (record->mask & kldx::kHighlightMaskBit) != 0;
  };
  EXPECT_FALSE(highlighted());
  const std::lock_guard hold(*host);
  kldx::LiveLinkKeloScene& live = host->liveLinkScene();
  Plugin* box = live.getKeloScene().findPlugin("red_box");
  ASSERT_NE(box, nullptr);
  live.changeSelectionState(box, true);
  EXPECT_TRUE(highlighted());
  live.setHovered(box);
  EXPECT_EQ(scene().gizmoManager.hoveredInstance(), instance);
  live.setHovered(nullptr);
  EXPECT_EQ(scene().gizmoManager.hoveredInstance(), -1);
  EXPECT_TRUE(highlighted()) << "still selected";
  live.changeSelectionState(box, false);
  EXPECT_FALSE(highlighted());
}

// The host's box is painted with an image sequence, frame 1 red and frame 2
// green, under a white sky; the host's scene stands at frame 1. When the
// host moves to frame 2 the box shows that frame's image.
TEST_F(LiveLinkSceneAppTest, AnImageSequenceFollowsTheHostsFrame) {
  const QString folder = home->filePath(QStringLiteral("sequence"));
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const auto& [frame, colour] : {std::pair{1, QColor(230, 10, 10)}, std::pair{2, QColor(10, 230, 10)}}) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QStringLiteral("%1/paint.%2.png").arg(folder).arg(frame)));
  }
  const QString scenePath = folder + QStringLiteral("/painted.klscene");
  QFile scene(scenePath);
  ASSERT_TRUE(scene.open(QIODevice::WriteOnly));
  scene.write(QStringLiteral(R"({"format": "klscene", "version": 1, "plugins": [
  {"type": "InfoRenderEngine", "name": "engine", "params": {"host": "Rhinoceros"}},
  {"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
  {"type": "SettingsCurrentFrame", "name": "frame", "params": {"current_frame": 1}},
  {"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,10]}, "fov": 0.5}},
  {"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1}},
  {"type": "BitmapBuffer", "name": "frames", "params": {"file": "%1/paint.<frameNum>.png"}},
  {"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "frames"}}},
  {"type": "BRDFDiffuse", "name": "paint", "params": {"color_tex": {"plugin": "bitmap"}}},
  {"type": "MtlSingleBRDF", "name": "painted", "params": {"brdf": {"plugin": "paint"}}},
  {"type": "GeomStaticMesh", "name": "cube", "params": {
    "vertices": {"vectors": [[-1,-1,-1], [1,-1,-1], [-1,1,-1], [1,1,-1], [-1,-1,1], [1,-1,1], [-1,1,1], [1,1,1]]},
    "faces": {"ints": [0,2,3, 0,3,1, 4,5,7, 4,7,6, 0,1,5, 0,5,4, 2,6,7, 2,7,3, 0,4,6, 0,6,2, 1,3,7, 1,7,5]}}},
  {"type": "Node", "name": "painted_box", "params": {"geometry": {"plugin": "cube"}, "material": {"plugin": "painted"}}}
]})")
                  .arg(folder)
                  .toUtf8());
  scene.close();
  const std::string hostScene = scenePath.toStdString();
  peer = std::make_unique<kldx::testing::HostPeer>(LIVE_LINK_SCENE_PEER, KELO_DR1_LIBRARY_DIR, port.port(),
                                                   discovery.port(), hostScene.c_str());
  ASSERT_TRUE(tickUntil([&] { return loadedInstanceOf("painted_box") >= 0; }));
  renderer->setResolution(kLiveLinkFrameSize);
  const auto green = [](const QColor& c) { return c.green() > c.red() + 60 && c.green() > c.blue() + 60; };
  ASSERT_TRUE(tickUntil([&] { return renderer->samplesRendered() >= 2 && redDominates(centre()); }))
      << centre().name().toStdString();
  const uint64_t frame = receivedPlugin("frame");
  ASSERT_NE(frame, 0u);
  ASSERT_TRUE(peer->send("frame " + std::to_string(frame) + " 2"));
  ASSERT_TRUE(tickUntil([&] { return green(centre()); })) << centre().name().toStdString();
}

// Live link 1 on loopback: the render server of the DR library runs in this
// process with the program's two renderer objects, and host applications in
// peer processes send their scenes to it.

#include <gtest/gtest.h>
#include <kelo/dr1_api.h>
#include <kelo/recording_host.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kldx/livelink/live_link_kelo_scene.h"
#include "kldx/livelink/tirsel_kelo_distributed_renderer.h"
#include "kldx/livelink/tirsel_kelo_plugin_renderer.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "live_link_host_peer_process.h"
#include "test_paths.h"
#include "../../../../kutils/tests/support/held_port.h"

namespace kldx {
namespace {

// Polls until `condition` holds, for at most 20 s.
bool eventually(const std::function<bool()>& condition) {
  // The steady clock keeps the limit right when the system time is changed. The condition is tried
  // before the time is looked at, so it runs at least once.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The server calls the two renderer objects from its own side while the test reads them, so reads
// of the distributed renderer go through locked().
class LiveLinkOneConcurrency : public ::testing::Test {
 protected:
  LiveLinkOneConcurrency()
      : manager(KUtils::newDefaultPluginManager(), [](PluginManager* m) { KUtils::deletePluginManager(m); }) {
    setenv("KELO_DR_SUBNET", "127.255.255.255", 1);
    manager->loadLibrary(STUB_PLUGINS_LIBRARY, &host, nullptr);
    scene = std::make_unique<LiveLinkKeloScene>(*manager);
    distributed = std::make_unique<TirselKeloDistributedRenderer>(scene->getKeloScene());
    scene->setDistRend(*distributed);
    renderer = std::make_unique<TirselKeloPluginRenderer>(manager.get());
    // The renderer gets the address of the pointer, which is still null here; initServer() fills
    // in the same pointer later.
    renderer->setServerApi(&api);
  }
  ~LiveLinkOneConcurrency() override {
    // The server must stop before the objects it calls are destroyed. The pointer is null when a
    // test ended before the server started.
    if (api) library.doneServer(&api, nullptr);
    renderer.reset();
    distributed.reset();
    scene.reset();
    manager->unloadAllLibraries(&host);
  }

  template <class F>
  auto locked(F read) {
    // The result is returned by value, so it can be used after the lock is released. Callbacks may
    // call hasNewSessionScene(), which locks again in the same thread.
    std::lock_guard guard(distributed->lock());
    return read(*distributed);
  }

  KUtils::KeloRecordingHost host;
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager;
  std::unique_ptr<LiveLinkKeloScene> scene;
  std::unique_ptr<TirselKeloDistributedRenderer> distributed;
  std::unique_ptr<TirselKeloPluginRenderer> renderer;
  KUtils::DR1Library library;
  KUtils::KeloDR1API* api = nullptr;
};

TEST_F(LiveLinkOneConcurrency, HostSessionsFillTheSceneAndALostHostResetsIt) {
  // A true result means that loading failed.
  ASSERT_FALSE(KUtils::loadDR1LibEx(KELO_DR1_LIBRARY_DIR, library));
  const HeldPort heldPort;
  const HeldPort heldDiscovery(SOCK_DGRAM);
  // Both numbers also go to the peer's command line, so the peer finds this server and no other
  // default port.
  const int port = heldPort.port();
  const int discovery = heldDiscovery.port();
  KUtils::ErrorCode error;
  library.initServer(renderer.get(), distributed.get(), &api, port, nullptr, discovery, &error);
  ASSERT_FALSE(error) << error.toString().ptr();
  ASSERT_NE(api, nullptr);

  // Asking for an exact activation count keeps the second session from being mistaken for the
  // first, whose scene would satisfy the other conditions.
  auto sessionScene = [&](int activations) {
    return eventually([&] {
      return locked([&](TirselKeloDistributedRenderer& r) {
        return r.activations == activations && r.hasNewSessionScene();
      });
    });
  };
  // Gives the plug-ins found, the current frame and the number of cameras in one string. The
  // peer's script makes three plug-ins with current_frame 5, hence "box camera frame 5 1".
  auto sceneNames = [&] {
    return locked([&](TirselKeloDistributedRenderer& r) {
      std::string names;
      for (const char* name : {"box", "camera", "frame"}) {
        if (r.keloScene().findPlugin(name)) names += std::string(name) + " ";
      }
      return names + std::to_string(r.currentFrame) + " " + std::to_string(r.cameraPlugins.size());
    });
  };

  {
    testing::HostPeer first(LIVELINK_HOST_PEER, KELO_DR1_LIBRARY_DIR, port, discovery);
    ASSERT_TRUE(sessionScene(1));
    EXPECT_EQ(sceneNames(), "box camera frame 5 1");
    locked([](TirselKeloDistributedRenderer& r) {
      r.changesConsumed();
      return 0;
    });
    // A killed process never reaches doneClient(), so the server has to notice the lost connection
    // by itself.
    first.kill(SIGKILL);
  }
  // deactivate() clears `active` and resets the state under one hold of the lock, so once `active`
  // reads false the checks below see the finished reset.
  ASSERT_TRUE(eventually([&] { return locked([](TirselKeloDistributedRenderer& r) { return !r.active; }); }));
  locked([](TirselKeloDistributedRenderer& r) {
    EXPECT_EQ(r.keloScene().getNumPlugins(), 0);
    EXPECT_EQ(r.endIndex, 0u);
    EXPECT_FALSE(r.sceneReceived);
    EXPECT_TRUE(r.newPlugins.empty());
    return 0;
  });

  testing::HostPeer second(LIVELINK_HOST_PEER, KELO_DR1_LIBRARY_DIR, port, discovery);
  ASSERT_TRUE(sessionScene(2));
  EXPECT_EQ(sceneNames(), "box camera frame 5 1");
  locked([](TirselKeloDistributedRenderer& r) {
    CollectedChanges changes;
    r.collectChanges(changes);
    // Three plug-ins arrived, but one node is collected; the camera is reported by its own flag.
    EXPECT_EQ(changes.nodes.size(), 1u);
    EXPECT_TRUE(changes.cameraChanged);
    r.changesConsumed();
    return 0;
  });
}

}  // namespace
}  // namespace kldx

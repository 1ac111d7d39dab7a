/*
 * Tests built on this fixture feed encoded change buffers to an already active renderer, then look
 * plug-ins up in the scene by id. Setup goes library, scene, renderer, and teardown runs the other
 * way.
 */
#pragma once
// A renderer scene over the placeholder plug-ins, with the distributed
// renderer that writes into it, activated as a host session would.

#include <gtest/gtest.h>
#include <kelo/recording_host.h>
#include <kelo/scene.h>

#include <memory>

#include "kldx/livelink/tirsel_kelo_distributed_renderer.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "test_paths.h"

namespace kldx::testing {

// Type ids of the placeholder plug-ins.
inline constexpr uint64_t kCameraPhysical = 2007012401;
inline constexpr uint64_t kSettingsOutput = 2005052502;
inline constexpr uint64_t kSettingsEnvironment = 2005022401;
inline constexpr uint64_t kSettingsCurrentFrame = 2012021701;
inline constexpr uint64_t kNode = 2004101811;
inline constexpr uint64_t kInstancer = 2008071602;
inline constexpr uint64_t kLightOmni = 2004102150;
inline constexpr uint64_t kKeloDecal = 148602045;

class LiveLinkFixture : public ::testing::Test {
 protected:
  LiveLinkFixture()
      : manager(KUtils::newDefaultPluginManager(), [](PluginManager* m) { KUtils::deletePluginManager(m); }) {
    manager->loadLibrary(STUB_PLUGINS_LIBRARY, &host, nullptr);
    scene = std::make_unique<KUtils::KeloScene>(manager.get(), nullptr, 0);
    renderer = std::make_unique<TirselKeloDistributedRenderer>(*scene);
    renderer->activate();
  }
  // Members are destroyed only after this body ends, so the renderer and scene are reset by hand:
  // both must be gone before the library behind their plug-ins is unloaded.
  ~LiveLinkFixture() override {
    renderer.reset();
    scene.reset();
    manager->unloadAllLibraries(&host);
  }

  void apply(const std::vector<uint8_t>& bytes) { renderer->applyPreRenderSceneChanges(bytes); }
  // Asks the scene, not the renderer, so the result shows what apply() left there; compare it with
  // the type ids above.
  uint64_t typeOf(uint64_t id) const { return KUtils::getPluginTypeHandle(scene->findPlugin(id)); }

  // Declared first and so destroyed last, because the manager receives its address at load and
  // again at unload.
  KUtils::KeloRecordingHost host;
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager;
  std::unique_ptr<KUtils::KeloScene> scene;
  std::unique_ptr<TirselKeloDistributedRenderer> renderer;
};

}  // namespace kldx::testing

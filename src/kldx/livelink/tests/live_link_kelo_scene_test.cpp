/*
 * Drives edits, selection and hover through LiveLinkKeloScene and checks the two places where they
 * must show: the renderer's change sets and the calls recorded by a fake viewport. The fixture
 * builds the chain in a fixed order (stub plug-ins, scene, renderer on the same KeloScene, then
 * activate()), so a test starts with an empty scene and an edit index of 0. A test that expects
 * highlights must first hand the viewport to setTLASWrapperAndGizmoManager() and register its
 * plug-in in the renderer's node map, which ties the plug-in to an instance or object id.
 */
#include "kldx/livelink/live_link_kelo_scene.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <kelo/param_value.h>
#include <kelo/recording_host.h>

#include <memory>
#include <string>
#include <vector>

#include "kldx/livelink/tirsel_kelo_distributed_renderer.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "live_link_fixture.h"
#include "test_paths.h"

namespace kldx {
namespace {

// Records what the viewport was asked to do.
struct FakeViewport final : InstanceHighlighting, ObjectHighlighting {
  // Ids from 100 up are unknown to this viewport, so a test can list an instance it does not have,
  // such as 200.
  bool hasInstance(int32_t instance) const override { return instance < 100; }
  void changeInstanceMask(int32_t instance, uint32_t bits, int mode) override {
    calls.push_back("mask " + std::to_string(instance) + " " + std::to_string(bits) + " " + std::to_string(mode));
  }
  void highlightObject(int32_t objectId, int mode) override {
    calls.push_back("object " + std::to_string(objectId) + " " + std::to_string(mode));
  }
  void requestRedraw() override { ++redraws; }
  int32_t hoveredInstance() const override { return hovered; }
  void setHoveredInstance(int32_t instance) override {
    hovered = instance;
    ++hoverChanges;
  }

  std::vector<std::string> calls;
  int redraws = 0;
  int hoverChanges = 0;
  int32_t hovered = -1;
};

using Calls = std::vector<std::string>;

class LiveLinkScene : public ::testing::Test {
 protected:
  LiveLinkScene() : manager(KUtils::newDefaultPluginManager(), [](PluginManager* m) { KUtils::deletePluginManager(m); }) {
    // The stub types must be loaded before the renderer is built: its constructor looks up the
    // camera and environment type ids once, and CameraPhysical would otherwise not count as a
    // camera.
    manager->loadLibrary(STUB_PLUGINS_LIBRARY, &host, nullptr);
    scene = std::make_unique<LiveLinkKeloScene>(*manager);
    renderer = std::make_unique<TirselKeloDistributedRenderer>(scene->getKeloScene());
    scene->setDistRend(*renderer);
    renderer->activate();
  }
  ~LiveLinkScene() override {
    // The renderer refers to the scene's KeloScene, so it goes first. The libraries are unloaded
    // last, after the plug-ins made from their types are gone.
    renderer.reset();
    scene.reset();
    manager->unloadAllLibraries(&host);
  }
  // A plug-in the viewport shows as instance `instance` of object `object`.
  Plugin* shown(const char* name, int32_t instance, int32_t object) {
    Plugin* plugin = scene->newPlugin(name, "Node");
    // Without this entry the plug-in has no instance or object to highlight.
    renderer->nodeMap().registerNodeInstance(plugin->instanceId(), instance, object);
    return plugin;
  }

  KUtils::KeloRecordingHost host;
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager;
  std::unique_ptr<LiveLinkKeloScene> scene;
  std::unique_ptr<TirselKeloDistributedRenderer> renderer;
  FakeViewport viewport;
};

TEST_F(LiveLinkScene, EditsAreReportedAsChanges) {
  Plugin* camera = scene->newPlugin("cam", "CameraPhysical");
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(scene->newPlugin("nothing", "NoSuchType"), nullptr);
  // Two newPlugin() calls were made, one of which returned null, and the index that activate() set
  // to 0 stands at 2. The parameter and the deletion below bring it to 4.
  EXPECT_EQ(renderer->endIndex, 2u);
  EXPECT_TRUE(renderer->changeComplete);
  EXPECT_TRUE(renderer->cameraChanged);
  const uint64_t id = camera->instanceId();
  EXPECT_EQ(renderer->cameraPlugins, (PluginIdSet{id}));

  KUtils::FactoryParamValue fov("fov", KUtils::KeloValue{});
  scene->setParameter(camera, &fov);
  EXPECT_EQ(KUtils::getKeloPluginInterface(camera)->getParameter("fov"), &fov);
  EXPECT_TRUE(renderer->newPlugins.contains(id));
  // A local edit lists the plug-in as changed even while it is still new; a parameter change that
  // arrives in a host's buffer skips new plug-ins.
  EXPECT_TRUE(renderer->changedPlugins.contains(id));

  scene->deletePlugin(camera);
  EXPECT_TRUE(renderer->cameraPlugins.empty());
  EXPECT_EQ(renderer->deletedPlugins, (PluginIdSet{id}));
  // The deletion takes the id out of the new set and still records it as deleted, although nobody
  // took the creation in between.
  EXPECT_TRUE(renderer->newPlugins.empty());
  EXPECT_EQ(scene->getKeloScene().findPlugin(id), nullptr);
  EXPECT_EQ(renderer->endIndex, 4u);
}

TEST_F(LiveLinkScene, SelectionAndHoverNeedTheViewport) {
  Plugin* a = shown("a", 5, 50);
  scene->changeSelectionState(a, true);
  EXPECT_TRUE(renderer->selection.contains(a->instanceId()));
  // The selection is kept in the renderer even with no viewport attached; just the highlight is
  // left out.
  EXPECT_TRUE(viewport.calls.empty());
  scene->setTLASWrapperAndGizmoManager(&viewport, &viewport);
  scene->changeSelectionState(a, false);
  scene->changeSelectionState(nullptr, true);
  // One call for two requests: deselecting sends mode 2, and a null plug-in is ignored.
  EXPECT_EQ(viewport.calls, (Calls{"mask 5 64 2"}));
}

TEST_F(LiveLinkScene, HoverMovesFromOnePluginToAnother) {
  scene->setTLASWrapperAndGizmoManager(&viewport, &viewport);
  Plugin* a = shown("a", 5, 50);
  Plugin* b = shown("b", 6, 60);
  scene->setHovered(a);
  // Hovering the same plug-in again must not send a second mask.
  scene->setHovered(a);
  EXPECT_EQ(viewport.calls, (Calls{"mask 5 64 1"}));
  EXPECT_EQ(viewport.hovered, 5);
  scene->setHovered(b);
  // The old plug-in's mask is cleared with mode 2 before the new one is set with mode 1.
  EXPECT_EQ(viewport.calls, (Calls{"mask 5 64 1", "mask 5 64 2", "mask 6 64 1"}));
  EXPECT_EQ(viewport.hovered, 6);
  scene->changeSelectionState(a, true);
  scene->setHovered(a);
  EXPECT_EQ(viewport.calls.back(), "mask 5 64 1");
  EXPECT_EQ(viewport.calls[viewport.calls.size() - 2], "mask 6 64 2");
}

TEST_F(LiveLinkScene, DeletingTheHoveredPluginResetsTheHoverWithoutASync) {
  scene->setTLASWrapperAndGizmoManager(&viewport, &viewport);
  Plugin* a = shown("a", 5, 50);
  scene->setHovered(a);
  // Forgets the mask set by the hover, so that the list shows just what the deletion does.
  viewport.calls.clear();
  scene->deletePlugin(a);
  EXPECT_EQ(renderer->hoveredPlugin, kNoPlugin);
  EXPECT_TRUE(viewport.calls.empty());
}

TEST_F(LiveLinkScene, ObjectsWithoutInstanceAndGroups) {
  scene->setTLASWrapperAndGizmoManager(&viewport, &viewport);
  Plugin* camera = shown("cam", -1, 70);
  scene->changeSelectionState(camera, true);
  // The chain is top (7), nested (8), outside (200). The map does not index an instance whose
  // second field is 0 or more, and the viewport has no instance 200, so 7 is the one id that gets
  // a mask.
  GroupInstance outside{200, -1, nullptr};
  GroupInstance nested{8, 3, &outside};
  GroupInstance top{7, -1, &nested};
  Plugin* group = scene->newPlugin("g", "Instancer");
  renderer->nodeMap().registerGroup(group->instanceId(), 1, &top);
  scene->changeSelectionState(group, true);
  Plugin* light = scene->newPlugin("l", "LightOmni");
  renderer->nodeMap().registerNode(light->instanceId(), kNodeLight, 0, 80);
  scene->changeSelectionState(light, true);
  // The camera has instance -1 and is highlighted through its object id 70. The light gives no
  // call, so three selections end in two calls and two redraws.
  EXPECT_EQ(viewport.calls, (Calls{"object 70 1", "mask 7 64 1"}));
  EXPECT_EQ(viewport.redraws, 2);
}

TEST_F(LiveLinkScene, ClearSceneEmptiesTheRendererScene) {
  scene->newPlugin("a", "Node");
  scene->clearScene();
  EXPECT_EQ(scene->getKeloScene().getNumPlugins(), 0);
}

TEST_F(LiveLinkScene, LoadedCodeCallsTheExport) {
  // RTLD_NOW resolves the probe's undefined symbols during loading, so a function that this
  // program does not export fails here, with its name in dlerror(), and not at the first call.
  void* library = dlopen(LIVELINK_EXPORT_PROBE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using MakeFn = Plugin* (*)(LiveLinkKeloScene*, const char*, const char*);
  auto make = reinterpret_cast<MakeFn>(dlsym(library, "probeNewPlugin"));
  ASSERT_NE(make, nullptr);
  Plugin* plugin = make(scene.get(), "probe", "Node");
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(scene->getKeloScene().findPlugin("probe"), plugin);
  EXPECT_TRUE(renderer->newPlugins.contains(plugin->instanceId()));
  dlclose(library);
}

}  // namespace
}  // namespace kldx

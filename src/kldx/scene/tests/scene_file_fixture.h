#pragma once
// A scene over the placeholder plug-ins with a material manager and a top
// level of its own, loading scene files written into a scratch folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <kelo/scene.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "kelo/recording_host.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/materials/scene_materials_adapter.h"
#include "kldx/shading/plugin_manager_type_params.h"
#include "kldx/shading/shading_graph_manager.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "kutils/containers/string_pool.h"
#include "render_log_capture.h"
#include "scene_fixture.h"
#include "test_paths.h"

namespace kldx_test {

class SceneFileTest : public SceneTest {
 protected:
  LogCapture log;

  void SetUp() override {
    SceneTest::SetUp();
    plugins->loadLibrary(STUB_PLUGINS_LIBRARY, &host, nullptr);
    hub.pluginManager = plugins.get();
    materials = std::make_unique<kldx::SceneMaterialsAdapter>(devicePointers, strings, nullptr, &graphs);
    structures = std::make_unique<kldx::TLASWrapper>(devicePointers, "Main TLAS", &pool, nullptr, nullptr);
    hub.materialManager = materials.get();
    folder = std::filesystem::temp_directory_path() /
             ("scene_file_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    remakeScene();
  }
  void TearDown() override {
    // A parsed scene the load kept goes with its asset, before the plug-in
    // library that made its plug-ins.
    context.reset();
    if (scene) scene->loadStructures = nullptr;
    releaseAll();
    structures.reset();
    materials.reset();
    deviceGraphs.reset();
    pool.terminateThreads(true);
    plugins->unloadAllLibraries(&host);
    std::filesystem::remove_all(folder);
    SceneTest::TearDown();
  }

  // Shading graphs the devices read: a manager of the devices, whose node
  // inputs read the loaded plug-in types, serving the scene and its
  // material manager. Before the scene is made.
  void useDeviceGraphs() {
    if (deviceGraphs) return;
    graphTypes = std::make_unique<kldx::PluginManagerTypeParams>(plugins.get());
    deviceGraphs = std::make_unique<kldx::ShadingGraphManager>(devicePointers, graphTypes.get());
    materials = std::make_unique<kldx::SceneMaterialsAdapter>(devicePointers, strings, nullptr, deviceGraphs.get());
    hub.materialManager = materials.get();
    hub.shadingGraphManager = deviceGraphs->sceneRole();
  }

  // A fresh scene loading into `structures`.
  virtual void remakeScene() {
    makeScene();
    scene->loadStructures = structures.get();
  }

  std::string write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = folder / name;
    std::ofstream(path) << text;
    return path.string();
  }
  std::string writeScene(const std::string& name, const std::string& pluginsText) {
    return write(name, R"({"format": "klscene", "version": 1, "plugins": [)" + pluginsText + "]}");
  }

  // Loads `pluginsText` as asset 40 with geometry and materials, its plug-ins
  // in a manager of their own that goes when this returns, as a material
  // asset's import reads its file (`assetImport`) or as another asset would.
  void loadAsAsset(const std::string& pluginsText, bool assetImport) {
    const std::string text = R"({"format": "klscene", "version": 1, "plugins": [)" + pluginsText + "]}";
    std::unique_ptr<PluginManager, void (*)(PluginManager*)> local{KUtils::newLocalPluginManager(plugins.get()),
                                                                    KUtils::deletePluginManager};
    KUtils::KeloScene parsed(local.get(), nullptr, 0);
    ASSERT_FALSE(parsed.readText(text.c_str(), text.size(), "asset.klscene", nullptr));
    kldx::Scene::LoadContext load(kldx::Scene::LoadContext::kGeometry | kldx::Scene::LoadContext::kMaterials);
    auto asset = std::make_shared<kldx::Scene::LoadedAsset>(hub);
    asset->assetId = 40;
    load.setAsset(asset, KUtils::CharString("asset"));
    load.assetImport = assetImport;
    scene->sceneConversion.loadKLScene(load, local.get(), "asset");
  }

  // Opens `path` with load mask `mask` as a file of its own.
  KUtils::ErrorCode open(const std::string& path, int32_t mask = kldx::Scene::LoadContext::kOpen) {
    context = std::make_unique<kldx::Scene::LoadContext>(mask);
    context->setAsset(scene->getLoadedAsset(path.c_str()), "");
    KUtils::ErrorCode error;
    return scene->sceneConversion.parseKLScene(error, *context, path.c_str());
  }

  KUtils::KeloRecordingHost host;
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> plugins{KUtils::newDefaultPluginManager(),
                                                                  [](PluginManager* m) { KUtils::deletePluginManager(m); }};
  std::filesystem::path folder;
  KUtils::StringPool strings;
  kldx::ShadingGraphManager graphs;
  std::unique_ptr<kldx::PluginManagerTypeParams> graphTypes;
  std::unique_ptr<kldx::ShadingGraphManager> deviceGraphs;
  std::unique_ptr<kldx::SceneMaterialsAdapter> materials;
  std::unique_ptr<kldx::TLASWrapper> structures;
  std::unique_ptr<kldx::Scene::LoadContext> context;
};

}  // namespace kldx_test

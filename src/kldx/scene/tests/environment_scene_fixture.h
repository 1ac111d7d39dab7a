/*
 * Sets up a scene with renderer options and stub plug-ins, feeds it small scene texts through a
 * real file and lets a test look at the resulting options and logged warnings. Setup registers the
 * option descriptions, builds the options from them, loads the plug-ins and only then makes the
 * scene and points it at the options. Teardown releases the scene's objects and stops the pool's
 * threads before unloading the plug-in libraries.
 */
#pragma once
// A scene with the renderer options and the placeholder plug-ins that
// parses small scene files written to a folder of its own, and reads back
// the options and warnings the environment steps left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "kelo/recording_host.h"
#include "kldx/options/renderer_options.h"
#include "kldx/convert/geometry/load_context.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "render_log_capture.h"
#include "scene_fixture.h"
#include "test_paths.h"

namespace kldx_test {

class EnvironmentSceneTest : public SceneTest {
 protected:
  LogCapture log;

  void SetUp() override {
    SceneTest::SetUp();
    // The options are built from the registry, so their descriptions have to be in it first.
    kldx::RendererOptionsImpl::createRendererOptionsPropertyDescs(registry);
    options = std::make_unique<kldx::RendererOptions>(registry);
    plugins->loadLibrary(STUB_PLUGINS_LIBRARY, &host, nullptr);
    hub.pluginManager = plugins.get();
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    // Process id, suite and test name together keep tests running in parallel out of each other's
    // folders.
    sceneFolder = std::filesystem::temp_directory_path() /
                  ("scene_environment_" + std::to_string(::getpid()) + "_" +
                   unit.current_test_info()->test_suite_name() + "_" + unit.current_test_info()->name());
    std::filesystem::create_directories(sceneFolder);
    makeScene();
    scene->rendererOptions = &options->properties();
  }
  void TearDown() override {
    releaseAll();
    // Threads stop before the libraries are unloaded, so no worker can still be running plug-in
    // code.
    pool.terminateThreads(true);
    plugins->unloadAllLibraries(&host);
    std::filesystem::remove_all(sceneFolder);
    SceneTest::TearDown();
  }

  // Parses a scene of `pluginsText` with the load mask (-1 opens it).
  void parseScene(const std::string& pluginsText, int32_t mask = -1, bool defaultSun = false) {
    const std::filesystem::path path = sceneFolder / "environment.klscene";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is parsed. The text goes inside the array as comma-separated objects; a second call
    // overwrites the file.
    std::ofstream(path) << R"({"format": "klscene", "version": 1, "plugins": [)" << pluginsText << "]}";
    kldx::Scene::LoadContext context(mask);
    context.setAsset(std::make_shared<kldx::Scene::LoadedAsset>(hub), "");
    context.addDefaultSun = defaultSun;
    KUtils::ErrorCode error;
    scene->sceneConversion.parseKLScene(error, context, path.string().c_str());
  }

  // The name has to be a registered option, since the property found is used without a check.
  const kldx::Variant& option(const char* name) { return options->properties().find(name)->value(); }
  // Counts lines, not occurrences: a warning holding the text twice counts once, and an empty text
  // matches every warning.
  int warningsContaining(const std::string& text) const {
    int n = 0;
    for (const LogLine& line : log.lines()) {
      if (line.level == kldx::LogWarning && line.text.find(text) != std::string::npos) ++n;
    }
    return n;
  }

  std::unique_ptr<kldx::RendererOptions> options;
  KUtils::KeloRecordingHost host;
  // The manager comes from a factory and goes back through its matching delete function, hence the
  // custom deleter.
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> plugins{
      KUtils::newDefaultPluginManager(), [](PluginManager* m) { KUtils::deletePluginManager(m); }};
  std::filesystem::path sceneFolder;
};

}  // namespace kldx_test

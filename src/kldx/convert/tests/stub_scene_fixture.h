#pragma once
// Renderer plug-ins of the placeholder plug-in library, read from scene text
// through the real scene reader, for the converter tests.

#include <gtest/gtest.h>
#include <kelo/recording_host.h>
#include <kelo/scene.h>

#include <memory>
#include <string>

#include "kldx/params/kelo_plugin_map.h"
#include "test_paths.h"

namespace kldx_test {

class StubScene {
 public:
  StubScene() { manager_->loadLibrary(STUB_PLUGINS_LIBRARY, &host_, nullptr); }
  StubScene(const StubScene&) = delete;
  StubScene& operator=(const StubScene&) = delete;
  ~StubScene() {
    map.clear();
    scene_.reset();
    manager_->unloadAllLibraries(&host_);
  }

  // Reads the plug-ins of `plugins`, the contents of a JSON list, into a
  // fresh scene and fills `map` from it.
  void read(const std::string& plugins) {
    const std::string text = R"({"format": "klscene", "version": 1, "plugins": [)" + plugins + "]}";
    map.clear();
    scene_ = std::make_unique<KUtils::KeloScene>(manager_.get(), nullptr, 0);
    const KUtils::ErrorCode error = scene_->readText(text.data(), text.size(), "test", nullptr);
    ASSERT_FALSE(error) << error.toString().ptr() << "\n" << text;
    map.fillFromPlugman(scene_->getPluginManager());
  }

  // Reads a scene file through the scene reader and fills `map` from it.
  void readFile(const std::string& path) {
    map.clear();
    scene_ = std::make_unique<KUtils::KeloScene>(manager_.get(), nullptr, 0);
    const KUtils::ErrorCode error = scene_->readFile(path.c_str(), nullptr, 1, nullptr);
    ASSERT_FALSE(error) << error.toString().ptr();
    map.fillFromPlugman(scene_->getPluginManager());
  }

  // The first plug-in of a type.
  KUtils::KeloPlugin* first(const char* type) const { return map.findFirst(type); }
  // The plug-in of a type with the given name.
  KUtils::KeloPlugin* named(const char* type, const char* name) const {
    kldx::KeloPluginMap::PluginTable all;
    map.getAll(all, type);
    for (KUtils::KeloPlugin* plugin : all) {
      if (std::string(plugin->getPluginName()) == name) return plugin;
    }
    ADD_FAILURE() << "no " << type << " named " << name;
    return nullptr;
  }

  // The manager holding the placeholder plug-in types.
  PluginManager* plugins() const { return manager_.get(); }

  kldx::KeloPluginMap map;

 private:
  KUtils::KeloRecordingHost host_;
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager_{KUtils::newDefaultPluginManager(),
                                                                    &KUtils::deletePluginManager};
  std::unique_ptr<KUtils::KeloScene> scene_;
};

class StubSceneTest : public ::testing::Test, public StubScene {};

}  // namespace kldx_test

#pragma once
// Renderer plug-ins of one test type, read from scene text, for the
// objects' loading tests.

#include <gtest/gtest.h>
#include <kelo/scene.h>

#include <memory>
#include <string>

#include "kldx/params/param_readers.h"
#include "test_plugin_desc.h"

namespace kldx::testing {

class TestPlugins {
 public:
  // `desc` must outlive the plug-ins; `plugins` is the text's plug-in list.
  TestPlugins(kldx_test::TestPluginDesc& desc, const std::string& plugins) {
    manager_->registerPluginDesc(&desc, nullptr);
    const std::string text = R"({"format": "klscene", "version": 1, "plugins": [)" + plugins + "]}";
    read = !scene_.readText(text.data(), text.size(), "test plug-ins", nullptr);
  }
  RendererPlugin* operator[](const char* name) { return rendererPluginOf(scene_.findPlugin(name)); }

  bool read = false;

 private:
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager_{KUtils::newDefaultPluginManager(),
                                                                   &KUtils::deletePluginManager};
  KUtils::KeloScene scene_{manager_.get(), nullptr, 0};
};

}  // namespace kldx::testing

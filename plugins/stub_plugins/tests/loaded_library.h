#pragma once
// The real stub_plugins.so loaded from the build's plugins folder through the
// default plug-in manager, with a recording host of the plug-in API.

#include <gtest/gtest.h>
#include <kelo/recording_host.h>

#include <memory>
#include <string>
#include <vector>

#include "support/recording_progress.h"

namespace stub_test {

struct ManagerDeleter {
  void operator()(PluginManager* manager) const { KUtils::deletePluginManager(manager); }
};
using Manager = std::unique_ptr<PluginManager, ManagerDeleter>;

class LoadedLibrary {
 public:
  explicit LoadedLibrary(int32_t apiMajorVersion = 6, const std::string& path = STUB_PLUGINS_LIBRARY)
      : host(apiMajorVersion), manager(KUtils::newDefaultPluginManager()) {
    library = manager->loadLibrary(path.c_str(), &host, &progress);
  }
  ~LoadedLibrary() { manager->unloadAllLibraries(&host); }

  KUtils::KeloPluginDesc* desc(const char* name) const {
    return static_cast<KUtils::KeloPluginDesc*>(manager->getPluginDescByName(name));
  }

  RecordingProgress progress;
  KUtils::KeloRecordingHost host;
  Manager manager;
  PluginLibDesc* library = nullptr;
};

// Calls f with each descriptor the library hands out, in its own order.
template <class F>
int32_t enumerate(PluginLibDesc* library, F f) {
  struct Visit final : EnumPluginDescCallback {
    explicit Visit(F& f) : f_(f) {}
    int32_t visit(PluginDesc* desc) override { return f_(desc); }
    F& f_;
  } visit(f);
  return library->enumerate(&visit);
}

}  // namespace stub_test

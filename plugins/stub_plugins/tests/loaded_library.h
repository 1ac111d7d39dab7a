#pragma once
// The real stub_plugins.so loaded from the build's plugins folder through the
// default plug-in manager, with a recording host of the plug-in API.

#include <string>

#include "support/plugin_test_library.h"
#include "test_paths.h"

namespace stub_test {

using plugin_test::enumerate;
using plugin_test::Manager;

class LoadedLibrary : public plugin_test::LoadedLibrary {
 public:
  explicit LoadedLibrary(int32_t apiMajorVersion = 6, const std::string& path = STUB_PLUGINS_LIBRARY)
      : plugin_test::LoadedLibrary(path, apiMajorVersion) {}
};

}  // namespace stub_test

#pragma once
// The real kelo_mtlx_private.so loaded through the default plug-in manager,
// with a recording host of the plug-in API.

#include <string>

#include "support/plugin_test_library.h"
#include "test_paths.h"

namespace mtlx_test {

class LoadedLibrary : public plugin_test::LoadedLibrary {
 public:
  explicit LoadedLibrary(const std::string& path = MTLX_LIBRARY, int32_t apiMajorVersion = 6)
      : plugin_test::LoadedLibrary(path, apiMajorVersion) {}
};

using plugin_test::LibraryFolder;

inline std::string dataFile(const char* name) { return std::string(MTLX_DATA_DIR) + name; }

}  // namespace mtlx_test

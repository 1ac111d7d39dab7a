#include "debug_dir.h"

#include <kutils/system/environment.h>

namespace mtlx_private {

KUtils::CharString debugDirPath() {
  static KUtils::EnvSetting setting("KELO_MTLX_DEBUG_DIRPATH", "");
  return setting.get();
}

bool debugExportEnabled() {
  const KUtils::CharString path = debugDirPath();
  return path.ptr() && *path.ptr();
}

}  // namespace mtlx_private

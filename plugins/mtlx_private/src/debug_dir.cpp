#include "debug_dir.h"

#include <kutils/environment.h>

namespace mtlx_private {

KUtils::CharString debugDirPath() {
  static KUtils::EnvSetting setting("KELO_MTLX_DEBUG_DIRPATH", "");
  return setting.get();
}

}  // namespace mtlx_private

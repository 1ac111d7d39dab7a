/*
 * Tells mesh caches from other files and derives a scene's configuration path, in both cases
 * leaving the search for the extension to the KUtils path helpers.
 */
#include "kldx/config/scene_config_paths.h"

#include <cstring>

#include "kutils/files/path_text.h"

namespace kldx {

bool isMeshCacheFile(const char* path) {
  if (!path) return false;
  const KUtils::CharString extension = KUtils::getFileExtension(path).toLower();
  return extension == KUtils::CharString("klmesh") || extension == KUtils::CharString("abc");
}

KUtils::CharString configPathForScene(const char* scenePath, const char* extension) {
  if (!scenePath || !*scenePath) return {};
  // replaceExtension leaves a path whose file name has no extension as it is.
  const KUtils::CharString stripped = KUtils::replaceExtension(scenePath, nullptr);
  // A difference means an extension was stripped: "a.b/scene.abc" becomes "a.b/scene.pellorn",
  // while "a.b/scene" compares equal and gets ".pellorn" appended.
  if (std::strcmp(stripped.ptr() ? stripped.ptr() : "", scenePath) != 0) {
    return KUtils::replaceExtension(scenePath, extension);
  }
  KUtils::CharString path(scenePath);
  path.append(".");
  path.append(extension);
  return path;
}

}  // namespace kldx

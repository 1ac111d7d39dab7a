#pragma once
// File names around scene configuration files.

#include "kutils/strings/charstring.h"

namespace kldx {

// True when the path's extension is "klmesh" or "abc", in any case: mesh
// caches, whose animation loops by default.
bool isMeshCacheFile(const char* path);

// The configuration file that belongs to a scene: the scene path with the
// extension of its file name replaced by `extension` ("pellorn", or "kldx" for
// the legacy companion), or with "." and `extension` appended when the file
// name has none. Dots in folder names are never touched. Null for an empty
// scene path.
KUtils::CharString configPathForScene(const char* scenePath, const char* extension = "pellorn");

}  // namespace kldx

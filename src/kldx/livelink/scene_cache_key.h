#pragma once
// The name under which a scene's assets are cached: the lower-case hex
// SHA-256 of the scene path's directory, "_", and its file name.

#include "kutils/strings/charstring.h"

namespace kldx {

void makeSceneCacheKey(const char* path, KUtils::CharString& key);

}  // namespace kldx

#pragma once
// Dropping the evaluated values that the parameters of a parsed renderer
// scene keep, so that the next read evaluates again: after a conversion, and
// for the plug-ins whose animated values a frame has just applied. The scene
// must not be read by other threads meanwhile.

#include <kelo/scene.h>

#include "kutils/containers/hash_set.h"

namespace kldx {

using PluginSet = KUtils::HashSet<KUtils::KeloPlugin*>;

// Clears the caches of every renderer plug-in of the scene.
void clearKeloSceneParamCaches(KUtils::KeloScene* scene);
// Clears the caches of the plug-ins of the set and logs the time taken.
void clearPluginParamCaches(const PluginSet& plugins);

}  // namespace kldx

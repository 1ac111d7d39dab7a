#pragma once
// The USD scenes of the started USD support, for the core's scene making.

class PluginManager;

namespace KUtils {

class KeloScene;

// A new, unread USD scene; null when USD support was not started.
KeloScene* newUsdSupportScene(PluginManager* manager);
// Destroys a scene the USD support made; false for any other scene.
bool deleteUsdSupportScene(KeloScene* scene);

}  // namespace KUtils

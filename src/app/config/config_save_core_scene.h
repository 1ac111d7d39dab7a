#pragma once
// The GPU scene's answers to what a configuration save reads of it.

#include <memory>

#include "app/config/config_save_scene.h"

namespace kldx {
class Scene;
class SceneEditRole;
}  // namespace kldx

// Reads `scene` as it is at each call; `edits` hands out its materials.
std::unique_ptr<ConfigSaveScene> makeCoreConfigSaveScene(kldx::Scene& scene, kldx::SceneEditRole& edits);

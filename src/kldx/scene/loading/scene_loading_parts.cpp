/*
 * Looks up the light set, material converter and environment mode through the scene's references
 * at each call, so replaced objects are seen.
 */
#include "scene_loading_parts.h"

#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/materials/scene_materials_adapter.h"

namespace kldx {

SceneLightSet* SceneLoadingParts::ownLights() const { return ownLightSet(lights); }

MaterialManager* SceneLoadingParts::materialConverter() const {
  return materialManagerOf(hubData.materialManager);
}

int32_t SceneLoadingParts::environmentMode() const { return roles.environmentMode(); }

}  // namespace kldx

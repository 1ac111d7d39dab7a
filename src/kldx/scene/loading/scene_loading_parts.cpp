#include "scene_loading_parts.h"

#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/materials/scene_materials_adapter.h"
#include "props/kldx_property.h"

namespace kldx {

SceneLightSet* SceneLoadingParts::ownLights() const { return dynamic_cast<SceneLightSet*>(lights.get()); }

MaterialManager* SceneLoadingParts::materialConverter() const {
  return materialManagerOf(hubData.materialManager);
}

int32_t SceneLoadingParts::environmentMode() const {
  const Property* mode = roles.rendererOptions ? roles.rendererOptions->find("env_use_texture") : nullptr;
  return mode ? mode->value().asInt() : 0;
}

}  // namespace kldx

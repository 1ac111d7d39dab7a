/*
 * Looks the environment mode up by name at each call; a missing property reads as 0.
 */
#include "kldx/scene/records/scene_roles.h"

#include "props/kldx_property.h"

namespace kldx {

int32_t SceneRoles::environmentMode() const {
  const Property* mode = rendererOptions ? rendererOptions->find("env_use_texture") : nullptr;
  return mode ? mode->value().asInt() : 0;
}

}  // namespace kldx

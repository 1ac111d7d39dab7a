/*
 * Stores the new transform in the light first, then marks what depends on it and updates its scene
 * object.
 */
#include "kldx/lights/light_animation.h"

#include "kldx/lights/light_ex.h"

namespace kldx {

void AnimDstLightTransform::set(const KUtils::Transform& transform, void*) {
  light_.transform = transform;
  LightScene& scene = light_.lightScene();
  scene.setLightsChanged();
  if (light_.sunSky) light_.sunSky->dirty = true;
  scene.updateObjectTransform(light_.id(), transform);
}

}  // namespace kldx

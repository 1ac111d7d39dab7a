/*
 * Finds a property owner in the light table of the scene's own set and answers from the light
 * found, so a released light or a scene without its own lights gives the empty answer.
 */
#include "scene_light_lookup.h"

#include "kldx/lights/light_ex.h"
#include "kldx/scene/scene.h"
#include "kldx/gizmos/gizmo_records.h"
#include "kldx/scene/lights/scene_light_set.h"

namespace kldx {

namespace {

bool isSunLight(const LightEx& light) { return light.type && light.type->value().asInt() == LightSun; }

}  // namespace

const LightEx* SceneLightLookup::lightOf(const PropertyOwner& owner) const {
  SceneLightSet* lights = scene_ ? scene_->ownLights() : nullptr;
  if (!lights) return nullptr;
  const LightTable& table = lights->table();
  for (int slot = 0; slot < table.count(); ++slot) {
    const LightEx* light = table.lightAt(slot);
    // Identity is by address: the light is cast to its PropertyOwner base first, since that base
    // may lie at another address than the light itself.
    if (light && !light->released && static_cast<const PropertyOwner*>(light) == &owner) return light;
  }
  return nullptr;
}

std::optional<LightLookup::Light> SceneLightLookup::light(const PropertyOwner& owner) const {
  const LightEx* light = lightOf(owner);
  if (!light) return std::nullopt;
  return Light{light->id(), isSunLight(*light)};
}

// On false the caller's transform is left untouched.
bool SceneLightLookup::sunTransform(const PropertyOwner& owner, float (&transform)[12]) const {
  const LightEx* light = lightOf(owner);
  if (!light || !isSunLight(*light)) return false;
  storeTransform(light->getSunTransform(), transform);
  return true;
}

}  // namespace kldx

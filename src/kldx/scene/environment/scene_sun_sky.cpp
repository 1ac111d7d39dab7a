// The sun-and-sky environment: the scene's sun keeps its sky data current
// and the sky bake follows each change of the sky.
#include <memory>

#include "kldx/lights/light_ex.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/environment/scene_environment.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/scene/records/scene_file_settings.h"
#include "kldx/services/scene_services.h"

namespace kldx {

SceneLightSet* SceneEnvironment::ownLights() const { return ownLightSet(parts_.lights); }

int32_t SceneEnvironment::updateSunSky() {
  SceneLightSet* own = ownLights();
  LightEx* sun = own ? own->table().sunLight() : nullptr;
  if (!sun || sun->released) return -1;
  if (!sun->sunSky) {
    sun->createSunSkyData();
    // The sun's record takes its colour from this data: the light list
    // built before it existed holds a dark sun.
    own->setLightsChanged();
  }
  SunSkyData& sky = *sun->sunSky;
  sky.update(*sun, EnvColorCorrection(parts_.settings.environmentCorrection), parts_.settings.photometricScale,
             parts_.settings.rgbColorSpace);
  // The bake is dropped while the environment is something else; coming
  // back to the sky makes it again and bakes the current sky.
  if (!skyBake) {
    createSkyBakeResources();
    sky.skyTextureChanged = true;
  }
  if (sky.skyTextureChanged && sky.model) {
    sky.skyTextureChanged = false;
    recordSkyBake(&sky.model->skyParameters());
  }
  return skyBake ? skyBake->textureSlot() : -1;
}

void SceneEnvironment::createSkyBakeResources() {
  if (!parts_.hub.textureManager) return;
  if (!skyBake) skyBake = std::make_unique<SkyBake>(*parts_.hub.textureManager);
  skyBake->createResources(parts_.devices.devices);
}

void SceneEnvironment::recordSkyBake(const void* skyParameters) {
  if (skyBake) skyBake->record(skyParameters, parts_.devices.devices);
}

}  // namespace kldx

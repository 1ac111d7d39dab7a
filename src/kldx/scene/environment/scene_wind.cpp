// Vegetation swaying in the wind: every structure kept for wind animation
// is displaced on every device by the devices' wind passes, then refitted.
#include "kldx/scene/environment/scene_wind.h"

#include <cmath>
#include <vector>

#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/device_passes.h"
#include "kldx/d3d/render_device.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/scene/scene.h"
#include "kldx/wind/wind_blas_geometry.h"
#include "props/kldx_property.h"

namespace kldx {

void SceneWind::setWindTime(float seconds) {
  for (RenderDevice* device : scene_.devices) {
    WindAnimatePass& wind = device->passes.wind;
    wind.slowOffset = {};
    wind.fastOffset = {};
    wind.totalTime = 0.0f;
    if (wind.descriptorHeap()) wind.advance(seconds);
  }
}

bool SceneWind::animateWind(int32_t windTexture, float seconds) {
  if (windTexture < 0 || !scene_.loadStructures) return false;
  std::vector<BLASWrapper*> swaying = scene_.loadStructures->getBLASesOfUpdateMode(WindBLASGeometry::kWindUpdateMode);
  // One still waiting for its first build has nothing to sway or refit yet.
  std::erase_if(swaying, [](const BLASWrapper* structure) { return structure->buildFailedOrEmpty(); });
  if (swaying.empty()) return false;

  const bool yUp = scene_.renderCam->getUpAxis().y > 0.5f;
  const auto option = [this](const char* name) {
    const Property* property = scene_.rendererOptions ? scene_.rendererOptions->find(name) : nullptr;
    return property ? property->value().asFloat() : 0.0f;
  };
  const float angle = option("wind_angle");
  const float strength = option("wind_magnitude_for_vegetation");
  std::vector<ComPtr<ID3D12Resource>> noise(scene_.devices.size());
  // A device whose wind pass was never made sways nothing.
  std::vector<bool> made(scene_.devices.size());
  for (size_t d = 0; d < scene_.devices.size(); ++d) {
    WindAnimatePass& wind = scene_.devices[d]->passes.wind;
    made[d] = static_cast<bool>(wind.descriptorHeap());
    if (!made[d]) continue;
    wind.windVector = {std::sin(angle), 0.0f, std::cos(angle), strength};
    wind.sceneValue = scene_.metresPerUnit;
    wind.sceneFlag = yUp ? 1 : 0;
    wind.advance(seconds);
    if (scene_.hubData.textureManager)
      noise[d] = scene_.hubData.textureManager->textureResource(windTexture, static_cast<int>(d));
  }
  for (BLASWrapper* structure : swaying) {
    const WindBLASGeometry geometry(*structure);
    for (size_t d = 0; d < scene_.devices.size(); ++d) {
      if (!made[d]) continue;
      const auto index = static_cast<int32_t>(d);
      // The structure's buffers are read between frames; the pass writes
      // them.
      CommandWrapper& wrapper = *scene_.devices[d]->directWrapper;
      const auto writable = [&](D3D12_RESOURCE_STATES from, D3D12_RESOURCE_STATES to) {
        for (const ComPtr<ID3D12Resource>& buffer :
             {geometry.animatedVertices(index), geometry.secondAnimatedVertices(index)}) {
          if (buffer) wrapper.transition(buffer, from, to);
        }
      };
      writable(D3D12_RESOURCE_STATE_GENERIC_READ, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
      scene_.devices[d]->passes.wind.animate(index, geometry, noise[d]);
      writable(D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_GENERIC_READ);
    }
    scene_.animatedThisFrame.insert(structure);
  }
  for (RenderDevice* device : scene_.devices) device->directWrapper->execute();
  scene_.structureRefit.refitBLASes(swaying);
  return true;
}

}  // namespace kldx

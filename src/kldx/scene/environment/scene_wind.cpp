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
#include "kldx/scene/frame/scene_structure_refit.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/scene/records/scene_file_settings.h"
#include "kldx/scene/records/scene_frame_state.h"
#include "kldx/scene/records/scene_roles.h"
#include "kldx/services/scene_services.h"
#include "kldx/wind/wind_blas_geometry.h"
#include "props/kldx_property.h"

namespace kldx {

// Zeroes the offsets and the total before a single advance, so the wind stands at `seconds` from
// its start instead of adding to what earlier frames gathered. A pass without a descriptor heap is
// only zeroed.
void SceneWind::setWindTime(float seconds) {
  for (RenderDevice* device : parts_.devices.devices) {
    WindAnimatePass& wind = device->passes.wind;
    wind.slowOffset = {};
    wind.fastOffset = {};
    wind.totalTime = 0.0f;
    if (wind.descriptorHeap()) wind.advance(seconds);
  }
}

// Returns true only once structures were displaced and handed to the refit. The early exits come
// before any advance, so the wind's clock stands still while nothing sways.
bool SceneWind::animateWind(int32_t windTexture, float seconds) {
  TLASWrapper* const structures = parts_.roles.loadStructures;
  if (windTexture < 0 || !structures) return false;
  std::vector<BLASWrapper*> swaying = structures->getBLASesOfUpdateMode(WindBLASGeometry::kWindUpdateMode);
  // One still waiting for its first build has nothing to sway or refit yet.
  std::erase_if(swaying, [](const BLASWrapper* structure) { return structure->buildFailedOrEmpty(); });
  if (swaying.empty()) return false;

  const bool yUp = parts_.renderCamera->getUpAxis().y > 0.5f;
  const auto option = [this](const char* name) {
    // A missing option, or no options at all, reads as 0, which means angle 0 and no strength.
    const Property* property = parts_.roles.rendererOptions ? parts_.roles.rendererOptions->find(name) : nullptr;
    return property ? property->value().asFloat() : 0.0f;
  };
  const float angle = option("wind_angle");
  const float strength = option("wind_magnitude_for_vegetation");
  std::vector<ComPtr<ID3D12Resource>> noise(parts_.devices.devices.size());
  // A device whose wind pass was never made sways nothing.
  std::vector<bool> made(parts_.devices.devices.size());
  // Each pass is set up and advanced once here, before the structure loop, so all structures of a
  // call sway at the same moment.
  for (size_t d = 0; d < parts_.devices.devices.size(); ++d) {
    WindAnimatePass& wind = parts_.devices.devices[d]->passes.wind;
    made[d] = static_cast<bool>(wind.descriptorHeap());
    if (!made[d]) continue;
    // The angle is in radians: 0 blows along +z, a quarter turn along +x. The y component stays 0
    // whichever axis is up, and the fourth component carries the strength.
    wind.windVector = {std::sin(angle), 0.0f, std::cos(angle), strength};
    wind.sceneValue = parts_.settings.metresPerUnit;
    wind.sceneFlag = yUp ? 1 : 0;
    wind.advance(seconds);
    if (parts_.hub.textureManager)
      noise[d] = parts_.hub.textureManager->textureResource(windTexture, static_cast<int>(d));
  }
  for (BLASWrapper* structure : swaying) {
    const WindBLASGeometry geometry(*structure);
    for (size_t d = 0; d < parts_.devices.devices.size(); ++d) {
      if (!made[d]) continue;
      const auto index = static_cast<int32_t>(d);
      // The structure's buffers are read between frames; the pass writes
      // them.
      CommandWrapper& wrapper = *parts_.devices.devices[d]->directWrapper;
      // Either buffer may be null and is then skipped.
      const auto writable = [&](D3D12_RESOURCE_STATES from, D3D12_RESOURCE_STATES to) {
        for (const ComPtr<ID3D12Resource>& buffer :
             {geometry.animatedVertices(index), geometry.secondAnimatedVertices(index)}) {
          if (buffer) wrapper.transition(buffer, from, to);
        }
      };
      // The two transitions must stay paired around the pass: the next call again names
      // GENERIC_READ as the state it starts from, and D3D12 requires that to match the buffer's
      // real state.
      writable(D3D12_RESOURCE_STATE_GENERIC_READ, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
      parts_.devices.devices[d]->passes.wind.animate(index, geometry, noise[d]);
      writable(D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_GENERIC_READ);
    }
    parts_.frame.animatedThisFrame.insert(structure);
  }
  // The recorded displacement is submitted before the refit, which has to see the moved vertices;
  // the other way round the structures would lag behind their geometry.
  for (RenderDevice* device : parts_.devices.devices) device->directWrapper->execute();
  parts_.refit.refitBLASes(swaying);
  return true;
}

}  // namespace kldx

#pragma once
// The devices a scene renders on, with what the scene keeps on each (same
// index as `devices`).
#include <array>
#include <cstdint>
#include <vector>

#include "kldx/d3d/raytracing_pipeline.h"
#include "kldx/d3d/shader_binding_table.h"
#include "kldx/scene/records/scene_device_data.h"
#include "kldx/scene/records/scene_gpu_resources.h"

namespace kldx {

class RenderDevice;

struct SceneDevices {
  explicit SceneDevices(const std::vector<RenderDevice*>& renderDevices)
      : devices(renderDevices), deviceData(renderDevices.size()), deviceResources(renderDevices.size()) {}

  // Waits until every device's direct queue is idle.
  void waitIdleAllDevices();

  std::vector<RenderDevice*> devices;
  std::vector<SceneDeviceData> deviceData;
  std::vector<SceneDeviceResources> deviceResources;
  std::vector<ShaderIdentifierBlock> shaderIdentifierBlocks;
  ShaderBindingTable shaderTables;
  // Texture slots of High Res Noise, Curl, Weather, Cirrus, Transmittance,
  // Scattering and Irradiance.
  std::array<int, 7> cloudTextures{-1, -1, -1, -1, -1, -1, -1};
  int32_t minMipElementCount = 0;
};

}  // namespace kldx

#pragma once
// The scene's lights as the scene heap, the clouds and the scene's removal
// read them. The GPU light list implements it; tests implement it with
// fakes.
#include <cstdint>

#include "kldx/d3d/memory_manager.h"

namespace kldx {

class BLASWrapper;

// The sun as the cloud block reads it.
struct SunState {
  int32_t hours = 0;
  int32_t minutes = 0;
  float intensity = 0.0f;
  int64_t timeSeconds = 0;
  bool hasSkyModel = false;
  float skyDirection[3] = {0, 0, 1};
};

// The GPU light lists the scene heap binds, per device.
struct SceneLightBuffers {
  GpuTable lights;
  GpuTable lightTree;
  GpuTable triangleLights;  // "TriangleLightData", 60-byte records
  GpuTable meshLightOffsets;
};

struct SceneLightCounts {
  int32_t gpuLights = 0;
  int32_t infiniteLights = 0;
  int32_t meshLights = 0;
  int32_t emissiveTriangles = 0;
};

class SceneLights {
 public:
  virtual ~SceneLights() = default;
  virtual SceneLightCounts counts() const = 0;
  virtual const SceneLightBuffers& buffers(int device) const = 0;
  // Grows when the light buffers are remade.
  virtual int64_t generation() const = 0;
  // The sun in use, with a light index; null without one.
  virtual const SunState* sun() const = 0;
  // Releases a light; the light's geometry, or null.
  virtual BLASWrapper* releaseLight(int32_t lightIndex) = 0;
  // Releases every light and empties the light tables.
  virtual void releaseAllLights() = 0;
  // Rebuilds the GPU light list and tree and fills the light buffers.
  virtual void updateGPULights(bool animatedValues) = 0;
};

}  // namespace kldx

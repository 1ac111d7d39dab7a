#pragma once
// The compute passes every device record holds: the generic passes by kind,
// the mip generator and the wind pass.
#include <array>
#include <cstddef>

#include "compute_shader_pass.h"
#include "generate_mips_pass.h"
#include "wind_animate_pass.h"

namespace kldx {

// The generic passes, in creation order.
enum class DevicePass : size_t {
  PathSpaceAdvance,
  PathSpaceClear,
  PathSpacePack,
  PathSpaceUnpack,
  UpdateNoiseLevel,
  ClearCounters,
  UpdateMovingInstances,
  ResetMinMip,
  PrepareTriangleLights,
  Subdivision,
  SkyBake,
  RtxdiPrepareLights,
  RtxdiPresampleLights,
  RtxdiPresampleRegir,
  Count
};

inline constexpr size_t kDevicePassCount = static_cast<size_t>(DevicePass::Count);

// The pass's name, which is also the name its compute program is registered under.
const char* devicePassName(DevicePass pass);

struct DevicePasses {
  ComputeShaderPass& operator[](DevicePass pass) { return generic[static_cast<size_t>(pass)]; }
  const ComputeShaderPass& operator[](DevicePass pass) const { return generic[static_cast<size_t>(pass)]; }

  std::array<ComputeShaderPass, kDevicePassCount> generic;
  GenerateMipsPass mips;
  WindAnimatePass wind;
};

}  // namespace kldx

#pragma once
// The records through which the application sets a render core's outputs
// and reads its state back, and the per-frame limits of the render settings.
#include <array>
#include <cstddef>
#include <cstdint>

#include "kldx/options/frame_settings.h"

namespace kldx {

struct OutputSettings {
  int32_t width = 0;
  int32_t height = 0;
  // Requested internal resolution, smaller when upscaling.
  int32_t renderWidth = 0;
  int32_t renderHeight = 0;
  // No overlay and no noise-level output.
  bool offline = false;
  // An offline render without denoising.
  bool noDenoising = false;
  // An offline sequence denoised over time (mode 0).
  bool temporalDenoising = false;
  bool noLightCache = false;
  // 0 to 6.
  int32_t denoiserMode = 0;
  // Low 16 bits: render elements; bit 14: multimattes.
  uint32_t elementBits = 0;
};

struct RenderStats {
  static constexpr size_t kMaxDevices = 8;
  uint32_t samples = 0;
  float framesPerSecond = 0.0f;
  float renderSeconds = 0.0f;
  float postMilliseconds = 0.0f;
  uint64_t gpuMemoryUsed = 0;
  uint64_t gpuMemoryBudget = 0;
  uint64_t primaryDeviceMemory = 0;
  uint32_t geometryCount = 0;
  int32_t deviceCount = 0;
  std::array<int32_t, kMaxDevices> deviceShares{};
  std::array<std::array<char, 64>, kMaxDevices> deviceNames{};
};

struct OutputMemoryEstimate {
  // Outputs and scene resources, without what the scene reports apart.
  uint64_t total = 0;
  std::array<uint64_t, 2> postProcessing{};
  uint64_t sceneApart = 0;
};

// The back-ends the denoiser modes need.
enum class DenoiserBackEnd { OptiX, Intel, RayReconstruction };

// Denoiser modes 1, 2 and 4 run the interactive denoiser's passes; 5 and 6
// are ray reconstruction.
bool usesInteractiveDenoiser(int32_t mode);
bool usesRayReconstruction(int32_t mode);

// Clamps what the renderer options filled into the frame's settings to what
// the shaders and the device configuration support. Bits 0 and 1 of
// `warnedFlags` record that the light-cache and resampling warnings were
// given.
void limitFrameSettings(FrameSettings& frame, ReservoirSamplingSettings& reservoir, size_t deviceCount,
                        uint32_t& warnedFlags);

}  // namespace kldx

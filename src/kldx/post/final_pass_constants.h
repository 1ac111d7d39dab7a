#pragma once
// The 320-byte constant block of the chain's final tone-mapping pass and the
// values computed on the CPU for it: the Hable white scale, the contrast
// curve's slope and bias, and the white-balance factors.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "gpu/post/post_kernels.h"

namespace kldx {

struct PostProcessSettings;

// The camera's exposure and look-up-table state as the final pass reads it.
struct FinalPassCamera {
  bool on = false;
  float highlightBurn = 1.0f;
  float exposureBias = 0.0f;
  std::array<float, 3> exposureAndWB{1.0f, 1.0f, 1.0f};
  uint32_t shouldApplyLUT = 0;
  float lutAmount = 0.0f;
  uint32_t lutIs3D = 0;
  uint32_t lutSideSize = 0;
  std::array<float, 3> lutDomainMin{};
  // The look-up table's scale, (size - 1) / (max - min).
  std::array<float, 3> lutCubeSideInv{};
};

// The render core's 144-byte frame constants, as 32-bit words.
using FrameConstantWords = std::span<const uint32_t, 36>;

// The camera record the frame constants carry: the exposure switch, stops,
// highlight burn and colour, and the look-up table's switch, amount and
// layout. The table is applied only when `haveEntries` (its entries reached
// the chain).
FinalPassCamera finalPassCamera(FrameConstantWords words, bool haveEntries);

// The render elements shown instead of the beauty image, and the sample up
// to which ray reconstruction runs (-1: every sample).
uint32_t renderElementFlags(FrameConstantWords words);
int32_t dlssSampleLimit(FrameConstantWords words);

// Review-session pin state the render core sets.
struct FinalPassPins {
  uint32_t count = 0;
  uint32_t flags = 0;
  float size = 0.0f;
  uint32_t spriteCount = 0;
  uint32_t extra = 0;
};

// The block's layout is the kernel's.
using FinalPassConstants = gpu::shaders::FinalPassConstants;

// The shoulder the curve is evaluated with: the setting + 0.05.
inline constexpr float kHableShoulderOffset = 0.05f;
// The least white-curve value the scale divides by: a white point of 0
// would otherwise make the scale infinite.
inline constexpr float kHableLeastWhite = 1e-6f;

// 1 unless `filmicType` is 1; then 1 over the Hable curve at twice the white point.
float hableWhiteScale(const PostProcessSettings& settings);
// Slope and bias of the contrast curve (1 and 0 when the camera is off or
// the contrast is 0).
std::array<float, 2> contrastCurve(const PostProcessSettings& settings, bool cameraOn);
std::array<float, 3> whiteBalanceFactors(const PostProcessSettings& settings);
// Whether this frame's image comes from an AI denoiser rather than the
// interactive one.
bool aiDenoiserActive(int32_t type, int32_t sampleCount, int32_t aiFirstSample);

// The whole block for one frame.
FinalPassConstants finalPassConstants(const PostProcessSettings& settings, const FinalPassCamera& camera,
                                      const FinalPassPins& pins, int32_t type, int32_t sampleCount,
                                      int32_t renderWidth, int32_t renderHeight);

}  // namespace kldx

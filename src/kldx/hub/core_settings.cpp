/*
 * Caps a frame's render settings in place and sorts denoiser modes into families. The device-count
 * limits run before the ReGIR check, which depends on their result.
 */
#include "kldx/hub/core_settings.h"

#include <algorithm>

#include "kldx/render_log.h"

namespace kldx {
namespace {

// Bits of the caller's `warnedFlags`: each warning is logged once as long as the caller keeps that
// word between calls.
constexpr uint32_t kLightCacheWarned = 1;
constexpr uint32_t kResamplingWarned = 2;

}  // namespace

bool usesInteractiveDenoiser(int32_t mode) { return mode == 1 || mode == 2 || mode == 4; }

bool usesRayReconstruction(int32_t mode) { return mode == 5 || mode == 6; }

void limitFrameSettings(FrameSettings& frame, ReservoirSamplingSettings& reservoir, size_t deviceCount,
                        uint32_t& warnedFlags) {
  if (frame.rectLightSampling == 1) frame.rectLightSampling = 2;
  // Upper bounds only: 40 becomes 31, while smaller values, negative ones included, pass
  // unchanged.
  frame.totalBounces = std::min(frame.totalBounces, 31);
  frame.giBounces = std::min(frame.giBounces, 15);
  frame.reflectionBounces = std::min(frame.reflectionBounces, 15);
  frame.refractionBounces = std::min(frame.refractionBounces, 15);
  frame.sssBounces = std::min(frame.sssBounces, 31);
  if (deviceCount > 2 && frame.lightCacheOn) {
    frame.lightCacheOn = 0;
    if (!(warnedFlags & kLightCacheWarned)) {
      warnedFlags |= kLightCacheWarned;
      logWarning("Warning: Light cache is not supported on more than two GPUs.");
    }
  }
  if (deviceCount >= 2 && reservoir.resamplingMode > 0) {
    reservoir.resamplingMode = 0;
    if (!(warnedFlags & kResamplingWarned)) {
      warnedFlags |= kResamplingWarned;
      logWarning("Warning: Disabled RTXDI resampling because it's not supported on multi-GPU setups.");
    }
  }
  // Comes last so that resampling switched off just above for several devices takes ReGIR down
  // with it.
  if (reservoir.resamplingMode == 0 && reservoir.regirOn > 0) reservoir.regirOn = 0;
}

}  // namespace kldx

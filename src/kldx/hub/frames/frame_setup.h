#pragma once
// The per-frame decisions of the render core that depend only on a few
// numbers: how much of the denoised image is blended in, which denoiser
// inputs and which temporal behaviour the shaders see.
#include <cstdint>

namespace kldx {

class Property;

// True for an option of a core's renderer options whose description keeps
// its value when the options are reset; false for a property without an
// owner.
bool isKeepOnResetRendererOption(const Property& property);

// Process-wide switches, read once on first use; on when not 0.
struct FrameSwitches {
  bool oldOptixDenoiser = false;         // KLDX_OLD_OPTIX_DENOISER
  bool occludedMotionVectors = false;    // KLDX_USE_OCCLUDED_MOTION_VECTORS

  static const FrameSwitches& process();
};

// Weight of the denoised image for `duration` ("denoiser_duration") after
// `frames` frames since the last reset.
float denoiserBlendWeight(float duration, int32_t frames);

// Denoiser types of post-processing.
namespace DenoiserType {
inline constexpr int32_t kOptix = 0;
inline constexpr int32_t kInteractive = 1;
inline constexpr int32_t kOptixFromFirstSample = 2;
inline constexpr int32_t kIntel = 3;
inline constexpr int32_t kIntelFromFirstSample = 4;
inline constexpr int32_t kRayReconstruction = 5;
inline constexpr int32_t kRayReconstructionFromFirstSample = 6;
}  // namespace DenoiserType

struct DenoiserBits {
  uint32_t bits = 0;
  int32_t firstDlssSample = 0;
};

// `firstSample` is "ai_first_sample".
DenoiserBits denoiserBits(int32_t type, int32_t samplesAccumulated, int32_t firstSample, bool oldOptixDenoiser);

// What the words A to D of the frame constants are made from.
struct FrameWordInputs {
  uint32_t denoiserBits = 0;
  int32_t denoiserType = 0;
  float blendWeight = 0.0f;
  uint32_t elementFlags = 0;  // render element flags of interactive rendering
  bool motionBlur = false;
  bool offline = false;
  uint32_t outputMask = 0;
  bool useRtxdi = false;
  int32_t samplesAccumulated = 0;
  int32_t firstSample = 0;
};

struct FrameWords {
  uint32_t a = 0;  // store checker render elements
  uint32_t b = 0;  // denoiser gets divided albedo
  uint32_t c = 0;  // denoiser allows the noise threshold
  uint32_t d = 0;  // store the G-buffer
};

FrameWords frameWords(const FrameWordInputs& in);

// History mode of an interactive frame.
uint32_t interactiveHistoryMode(int32_t samplesAccumulated, bool occludedMotionVectors, int32_t deviceCount);

// History of offline frames: the repeat-frame flag and the last scene
// timestamp carry over between frames.
struct OfflineHistory {
  bool repeatFrame = false;
  uint64_t lastSceneTimestamp = 0;

  // `sceneChanged`: the scene update reported a change, at `timestamp`.
  uint32_t next(int32_t samplesAccumulated, uint32_t previousReasons, uint32_t reasons, bool sceneChanged,
                uint64_t timestamp, bool occludedMotionVectors, int32_t deviceCount);
};

}  // namespace kldx

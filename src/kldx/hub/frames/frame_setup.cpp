/*
 * Derives the denoiser and history settings of a frame from sample counts, option values and
 * flags. The bits from denoiserBits feed frameWords, where bit 2 switches between two sets of
 * conditions. Most functions are pure; the exceptions are the process switches, which are read
 * once, and OfflineHistory, which changes its own fields on each call and so must be called in
 * frame order.
 */
#include "frame_setup.h"

#include <cstring>

#include "kldx/options/renderer_options.h"
#include "kutils/system/environment.h"
#include "props/kldx_property.h"

namespace kldx {
namespace {

// This and the next constant have the same value but belong to different words: this one goes into
// the returned history mode, the other is tested in the reset reasons.
constexpr uint32_t kOccludedMotionVectors = 0x40;
constexpr uint32_t kTextureResidencyReason = 0x40;


uint32_t withMotionVectorFlag(uint32_t mode, bool occludedMotionVectors, int32_t deviceCount) {
  // The condition is the whole "or" expression: more than one device sets the flag even when the
  // switch is off.
  return occludedMotionVectors || deviceCount > 1 ? mode | kOccludedMotionVectors : mode;
}

}  // namespace

bool isKeepOnResetRendererOption(const Property& property) {
  const PropertyOwner* owner = property.owner();
  if (!owner) return false;
  const char* group = owner->group().ptr();
  return group && std::strcmp(group, RendererOptionsImpl::kGroupName) == 0 &&
         (property.desc().flags & PropertyDesc::KeepOnReset) != 0;
}

const FrameSwitches& FrameSwitches::process() {
  // The static local is initialised on the first call, so later changes to the environment have no
  // effect in this process.
  static const FrameSwitches switches{KUtils::envSwitchOn("KLDX_OLD_OPTIX_DENOISER"),
                                      KUtils::envSwitchOn("KLDX_USE_OCCLUDED_MOTION_VECTORS")};
  return switches;
}

float denoiserBlendWeight(float duration, int32_t frames) {
  if (duration < 1e-6f) return 1.0f;
  if (duration > 0.999999f) return 0.0f;
  if (frames < 40) return 0.0f;
  // The weight rises linearly from frame 40 to its full value at frame 100. With duration 0.2,
  // frame 70 gives 0.8 × 30 / 60 = 0.4, and from frame 100 on it is 0.8, without a jump.
  if (frames < 100) return (1.0f - duration) * static_cast<float>(frames - 40) / 60.0f;
  return 1.0f - duration;
}

DenoiserBits denoiserBits(int32_t type, int32_t samplesAccumulated, int32_t firstSample, bool oldOptixDenoiser) {
  using namespace DenoiserType;
  DenoiserBits out;
  const bool started = samplesAccumulated >= firstSample;
  if (type != kInteractive) out.bits |= 1;
  if (type == kRayReconstruction || type == kRayReconstructionFromFirstSample) out.bits |= 2 | 8;
  // The from-first-sample type waits for its sample. With firstSample 10, type 2 gives bits 1 at
  // sample 5 and 1 | 2 | 8 = 11 at sample 10, or 3 with the old denoiser. Ray reconstruction sets
  // its bits at once and passes the threshold on in firstDlssSample instead.
  if (type == kOptix || (type == kOptixFromFirstSample && started)) out.bits |= oldOptixDenoiser ? 2 : 2 | 8;
  if (type == kIntel || (type == kIntelFromFirstSample && started)) out.bits |= 2 | 8;
  if (type != kInteractive && type != kOptixFromFirstSample && type != kIntelFromFirstSample) out.bits |= 4;
  out.firstDlssSample = type == kRayReconstruction ? -1 : type == kRayReconstructionFromFirstSample ? firstSample : 0;
  return out;
}

FrameWords frameWords(const FrameWordInputs& in) {
  using namespace DenoiserType;
  const bool ai = (in.denoiserBits & 2) != 0;
  // Can hold only while bit 2 of the denoiser bits is clear. It feeds words a and d and also
  // blocks word c, so a and c are never both 1.
  const bool bCondition = !ai && (in.blendWeight <= 1e-6f || (in.elementFlags & 1) != 0);
  const bool aCondition = bCondition || (ai && in.blendWeight < 1.0f) || in.motionBlur ||
                          (in.offline && (in.outputMask & 7) != 0) || (in.elementFlags & 3) != 0;
  FrameWords words;
  words.a = bCondition || in.useRtxdi ? 1 : 0;
  words.b = !ai && in.blendWeight < 1.0f ? 1 : 0;
  if (!bCondition && !in.useRtxdi) {
    const bool fromFirstSample = in.denoiserType == kOptixFromFirstSample ||
                                 in.denoiserType == kIntelFromFirstSample ||
                                 in.denoiserType == kRayReconstructionFromFirstSample;
    // The from-first-sample types wait until two samples past the first: with firstSample 10, the
    // word becomes 1 at 12 samples.
    words.c = !fromFirstSample || in.samplesAccumulated > in.firstSample + 1 ? 1 : 0;
  }
  words.d = aCondition || in.useRtxdi ? 1 : 0;
  return words;
}

uint32_t interactiveHistoryMode(int32_t samplesAccumulated, bool occludedMotionVectors, int32_t deviceCount) {
  return withMotionVectorFlag(samplesAccumulated < 3 ? 1 : 0, occludedMotionVectors, deviceCount);
}

uint32_t OfflineHistory::next(int32_t samplesAccumulated, uint32_t previousReasons, uint32_t reasons,
                              bool sceneChanged, uint64_t timestamp, bool occludedMotionVectors,
                              int32_t deviceCount) {
  // A repeat needs accumulated samples, a previous reason other than texture residency, and no
  // texture residency reason now.
  repeatFrame = samplesAccumulated > 0 && (previousReasons & ~kTextureResidencyReason) != 0 &&
                (reasons & kTextureResidencyReason) == 0;
  uint32_t mode;
  // Only a timestamp newer than the stored one counts as a new change. A change reported again
  // with the same timestamp falls to the next branch and is treated as a repeated frame with mode
  // 2.
  if (sceneChanged && timestamp > lastSceneTimestamp) {
    lastSceneTimestamp = timestamp;
    repeatFrame = false;
    mode = samplesAccumulated == 1 ? 2 : samplesAccumulated == 0 ? 1 : 0;
  } else if (sceneChanged || repeatFrame) {
    repeatFrame = true;
    mode = 2;
  } else {
    mode = samplesAccumulated == 1 ? 2 : samplesAccumulated == 0 ? 1 : 0;
  }
  return withMotionVectorFlag(mode, occludedMotionVectors, deviceCount);
}

}  // namespace kldx

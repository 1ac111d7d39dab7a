/*
 * Checks the per-frame denoiser decisions against tables of inputs and expected values: blend
 * weight, denoiser bits, the four frame words and the history modes. The tests are independent,
 * but the frame word cases feed the result of denoiserBits into frameWords, so a change to the
 * bits can show up in both. Only the offline history test carries state from one call to the next,
 * so its calls must stay in order.
 */
#include "kldx/hub/frames/frame_setup.h"

#include <gtest/gtest.h>

namespace kldx {
namespace {

// The weight stays 0 up to frame 40, then climbs in a line to 1 - duration at frame 100 and holds
// there. For duration 0.5, frame 70 is halfway: 0.5 * 30 / 60 = 0.25. A duration of zero, or as
// near as 1e-7, skips the ramp and gives 1 at once.
TEST(FrameSetup, DenoiserBlendWeightRisesAfterFortyFrames) {
  const struct {
    float duration;
    int32_t frames;
    float weight;
  } cases[] = {
      {0.5f, 0, 0.0f},    {0.5f, 39, 0.0f},   {0.5f, 40, 0.0f},  {0.5f, 70, 0.25f},
      {0.5f, 100, 0.5f},  {0.5f, 5000, 0.5f}, {0.0f, 0, 1.0f},   {1e-7f, 50, 1.0f},
      {1.0f, 500, 0.0f},  {0.25f, 100, 0.75f},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(denoiserBlendWeight(c.duration, c.frames), c.weight) << c.duration << " after " << c.frames;
  }
}

// Before the first sample only bit 1 is set; from that sample on the value is 11 (8 + 2 + 1),
// while types without a first sample get 15. The old flag drops bit 8, turning 15 into 7 and 11
// into 3.
TEST(FrameSetup, DenoiserBitsByTypeAndFirstSample) {
  using namespace DenoiserType;
  const struct {
    const char* name;
    int32_t type, samples, firstSample;
    bool old;
    uint32_t bits;
    int32_t firstDlss;
  } cases[] = {
      {"OptiX", kOptix, 0, 0, false, 15, 0},
      {"old OptiX", kOptix, 0, 0, true, 7, 0},
      {"interactive alone", kInteractive, 10, 0, false, 0, 0},
      {"OptiX from sample 8, at 0", kOptixFromFirstSample, 0, 8, false, 1, 0},
      {"OptiX from sample 8, at 7", kOptixFromFirstSample, 7, 8, false, 1, 0},
      {"OptiX from sample 8, at 8", kOptixFromFirstSample, 8, 8, false, 11, 0},
      {"old OptiX from sample 8, at 8", kOptixFromFirstSample, 8, 8, true, 3, 0},
      {"Intel", kIntel, 0, 0, false, 15, 0},
      {"Intel from sample 2, at 1", kIntelFromFirstSample, 1, 2, false, 1, 0},
      {"Intel from sample 2, at 2", kIntelFromFirstSample, 2, 2, false, 11, 0},
      {"ray reconstruction", kRayReconstruction, 0, 4, false, 15, -1},
      {"ray reconstruction from sample 4", kRayReconstructionFromFirstSample, 0, 4, false, 15, 4},
  };
  for (const auto& c : cases) {
    const DenoiserBits out = denoiserBits(c.type, c.samples, c.firstSample, c.old);
    EXPECT_EQ(out.bits, c.bits) << c.name;
    // Ray reconstruction without a first sample expects -1 even though 4 is passed in; the other
    // denoisers expect 0.
    EXPECT_EQ(out.firstDlssSample, c.firstDlss) << c.name;
  }
}

TEST(FrameSetup, FrameWordsFollowTheDenoiser) {
  using namespace DenoiserType;
  const auto optixFrom8 = [](int32_t samples) {
    FrameWordInputs in;
    in.denoiserType = kOptixFromFirstSample;
    in.firstSample = 8;
    in.samplesAccumulated = samples;
    // Derived rather than written by hand, so the bits always match the sample count: 1 at sample
    // 7, 11 from sample 8.
    in.denoiserBits = denoiserBits(in.denoiserType, samples, in.firstSample, false).bits;
    in.blendWeight = 1.0f;
    return in;
  };
  FrameWordInputs noAiHalf;
  noAiHalf.denoiserType = kInteractive;
  noAiHalf.blendWeight = 0.5f;
  FrameWordInputs noAiNone = noAiHalf;
  noAiNone.blendWeight = 0.0f;
  // Starts from the zero-weight case, so the row shows that RTXDI leaves those words unchanged.
  FrameWordInputs rtxdi = noAiNone;
  rtxdi.useRtxdi = true;
  FrameWordInputs offlineBeauty = optixFrom8(20);
  offlineBeauty.offline = true;
  offlineBeauty.outputMask = 4;
  FrameWordInputs blurred = optixFrom8(20);
  blurred.motionBlur = true;
  const struct {
    const char* name;
    FrameWordInputs in;
    FrameWords words;
  } cases[] = {
      {"sample 7 before OptiX", optixFrom8(7), {0, 0, 0, 0}},
      {"sample 9 with OptiX", optixFrom8(9), {0, 0, 0, 0}},
      {"sample 10 with OptiX", optixFrom8(10), {0, 0, 1, 0}},
      {"no AI, half weight", noAiHalf, {0, 1, 1, 0}},
      {"no AI, no weight", noAiNone, {1, 1, 0, 1}},
      {"RTXDI", rtxdi, {1, 1, 0, 1}},
      {"offline with a beauty element", offlineBeauty, {0, 0, 1, 1}},
      {"motion blur", blurred, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    const FrameWords w = frameWords(c.in);
    EXPECT_EQ(w.a, c.words.a) << c.name;
    EXPECT_EQ(w.b, c.words.b) << c.name;
    EXPECT_EQ(w.c, c.words.c) << c.name;
    EXPECT_EQ(w.d, c.words.d) << c.name;
  }
}

// Samples 0 to 2 give 1 and sample 3 gives 0; occlusion or a second device adds 0x40, hence 0x41
// at sample 1 with two devices.
TEST(FrameSetup, InteractiveHistoryForTheFirstSamples) {
  const struct {
    int32_t samples;
    bool occluded;
    int32_t devices;
    uint32_t mode;
  } cases[] = {{0, false, 1, 1}, {2, false, 1, 1}, {3, false, 1, 0}, {3, true, 1, 0x40}, {1, false, 2, 0x41}};
  for (const auto& c : cases) {
    EXPECT_EQ(interactiveHistoryMode(c.samples, c.occluded, c.devices), c.mode) << c.samples;
  }
}

TEST(FrameSetup, OfflineSceneWhoseTimeStandsStillRepeatsEveryFrame) {
  // One object serves all the calls below, since each result can depend on what earlier calls left
  // in it.
  OfflineHistory history;
  EXPECT_EQ(history.next(0, 0, 0x10, true, 5, false, 1), 1u);  // the scene's time moves on
  for (int32_t samples = 1; samples < 6; ++samples) {
    EXPECT_EQ(history.next(samples, 0x10, 0x10, true, 5, false, 1), 2u) << samples;
    EXPECT_TRUE(history.repeatFrame);
  }
  // Nothing reported: the flag carries the repeat on while earlier frames
  // had reasons; without them accumulation goes on normally.
  EXPECT_EQ(history.next(6, 0x10, 0, false, 0, false, 1), 2u);
  EXPECT_EQ(history.next(7, 0, 0, false, 0, false, 1), 0u);
  // 2 with 0x40 added, the same bit that two devices set in the interactive modes.
  EXPECT_EQ(history.next(1, 0, 0, false, 0, false, 2), 0x42u);
  // A newer timestamp clears the repeat.
  EXPECT_EQ(history.next(3, 0x10, 0x10, true, 9, false, 1), 0u);
  EXPECT_FALSE(history.repeatFrame);
}

}  // namespace
}  // namespace kldx

/*
 * Checks, through tables of inputs and expected results, which denoiser type runs for a requested
 * one and how upscaler presets map to divisors and back from a ratio. The tests call pure
 * number-in, number-out functions, so no back-end has to be present.
 */
#include "kldx/post/denoiser_choice.h"

#include <gtest/gtest.h>

namespace {

using kldx::DenoiserAvailability;

TEST(DenoiserFallback, FollowsTheBackEndsThatExist) {
  const DenoiserAvailability none{};
  // Filled by position, so the values depend on the field order of DenoiserAvailability.
  const DenoiserAvailability all{true, true, false, true};
  DenoiserAvailability dlssOnly{};
  dlssOnly.dlss = true;
  DenoiserAvailability cpuIntel{};
  cpuIntel.intel = true;
  cpuIntel.intelCpuOnly = true;
  struct Case {
    const char* what;
    DenoiserAvailability available;
    int32_t requested;
    bool offline;
    int32_t runs;
  };
  // The offline flag alone can change the result: with cpuIntel, type 3 runs as 1 in the viewport
  // but stays 3 offline.
  const Case cases[] = {
      {"all + offline ray reconstruction", all, 5, true, 0},
      {"all, interactive ray reconstruction", all, 5, false, 5},
      {"ray reconstruction without OptiX", dlssOnly, 6, false, 5},
      {"neither OptiX nor DLSS", none, 6, false, 1},
      {"CPU-only Open Image Denoise, viewport", cpuIntel, 3, false, 1},
      {"CPU-only Open Image Denoise, offline", cpuIntel, 3, true, 3},
      {"CPU-only Open Image Denoise after SVGF, offline", cpuIntel, 4, true, 4},
      {"OptiX missing, Open Image Denoise offline", cpuIntel, 0, true, 3},
      {"SVGF then OptiX without OptiX", cpuIntel, 2, true, 4},
      {"all, SVGF then OptiX", all, 2, false, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(kldx::effectiveDenoiserType(c.requested, c.available, c.offline), c.runs) << c.what;
  // On a machine without any vendor back-end every type runs as the
  // interactive denoiser, offline or not.
  for (int32_t type = 0; type <= 6; ++type) {
    EXPECT_EQ(kldx::effectiveDenoiserType(type, none, false), 1) << type;
    EXPECT_EQ(kldx::effectiveDenoiserType(type, none, true), 1) << type;
  }
}

TEST(UpscalerPresets, DivisorsAndTheChoiceFromTheRatio) {
  // Indexed by preset + 1, because the loop starts at -1: preset 1 reads divisors[2], 1.724. The
  // comparison is exact, with no tolerance.
  const float divisors[] = {1.0f, 2.0f, 1.724f, 1.5f, 3.0f, 1.0f, 1.0f, 1.0f};
  for (int32_t preset = -1; preset <= 6; ++preset)
    EXPECT_EQ(kldx::getUpscaleFactor(preset), divisors[preset + 1]) << preset;
  struct Case {
    float ratio;
    int32_t preset;
  };
  // 1.6 lies exactly 0.1 from Quality's 1.5, which is not close enough.
  const Case cases[] = {{2.0f, 0}, {1.72f, 1}, {1.6f, 5}, {1.0f, 5}, {1.5f, 2}, {3.05f, 3}, {4.0f, 5}};
  for (const Case& c : cases) EXPECT_EQ(kldx::chooseUpscalerPreset(c.ratio), c.preset) << c.ratio;
}

}  // namespace

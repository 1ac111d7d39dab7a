/*
 * Checks by example how the render settings pick an interactive resolution, a denoiser, the output
 * flags and an upscale factor. The first three each pair a row struct with a parameterised
 * fixture, a test body and a table of rows; the upscale factor is checked by direct calls. Rows
 * are filled by position, so reordering a struct's fields changes what they mean.
 */
#include <gtest/gtest.h>

#include "app/render/settings/render_settings.h"

namespace {

struct FitCase {
  QSize request;
  bool offline;
  // In the rows, 0 quarters the request (1920x1080 to 480x270), 1 halves it and rounds up (1001 to
  // 501), 2 keeps it, 3 gives a quarter of the 1600x900 viewport, and 5 shrinks it to fit the
  // viewport but leaves a smaller 640x480 alone.
  int filter;
  QSize viewport;
  // When set, this size wins over the request, offline as well.
  std::optional<QSize> streaming;
  QSize expected;
};

class FitInteractiveResolution : public testing::TestWithParam<FitCase> {};

TEST_P(FitInteractiveResolution, FiltersAndKeepsTheRange) {
  const FitCase& c = GetParam();
  EXPECT_EQ(fitInteractiveResolution(c.request, c.offline, true, c.filter, c.viewport, c.streaming), c.expected);
}

// The longer side is held between 256 and 4096 and the other follows in proportion: 5000x2000
// gives 2000 * 4096 / 5000 = 1638.4, so 1638. Offline skips that range, and a size with a zero
// side comes back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, FitInteractiveResolution,
    testing::Values(FitCase{{5000, 2000}, false, 2, {800, 600}, std::nullopt, {4096, 1638}},
                    FitCase{{100, 50}, false, 2, {800, 600}, std::nullopt, {256, 128}},
                    FitCase{{1920, 1080}, false, 3, {1600, 900}, std::nullopt, {400, 225}},
                    FitCase{{1920, 1080}, false, 0, {800, 600}, std::nullopt, {480, 270}},
                    FitCase{{1001, 601}, false, 1, {800, 600}, std::nullopt, {501, 301}},
                    FitCase{{1920, 1080}, false, 5, {1600, 1200}, std::nullopt, {1600, 900}},
                    FitCase{{1000, 2000}, false, 5, {1600, 900}, std::nullopt, {450, 900}},
                    FitCase{{640, 480}, false, 5, {1600, 900}, std::nullopt, {640, 480}},
                    FitCase{{2000, 8000}, false, 2, {800, 600}, std::nullopt, {1024, 4096}},
                    FitCase{{5000, 2000}, true, 2, {800, 600}, std::nullopt, {5000, 2000}},
                    FitCase{{1920, 1080}, false, 2, {800, 600}, QSize(1280, 720), {1280, 720}},
                    FitCase{{1920, 1080}, true, 2, {800, 600}, QSize(1280, 720), {1280, 720}},
                    FitCase{{0, 0}, false, 2, {800, 600}, std::nullopt, {0, 0}},
                    FitCase{{640, 0}, false, 5, {800, 600}, std::nullopt, {640, 0}}));

struct DenoiserCase {
  int choice;
  DenoiserAvailability available;
  int expected;
};

class ResolveDenoiser : public testing::TestWithParam<DenoiserCase> {};

TEST_P(ResolveDenoiser, FallsBackToWhatTheDevicesRun) {
  const DenoiserCase& c = GetParam();
  EXPECT_EQ(resolveDenoiserType(c.choice, c.available), c.expected);
}

constexpr DenoiserAvailability none{};
constexpr DenoiserAvailability optixOnly{false, true, false};
constexpr DenoiserAvailability oidnOnly{true, false, false};
constexpr DenoiserAvailability all{true, true, true};

// Choices 0 and 3 stand in for each other, as do 2 and 4, depending on which device is available.
// Choice 5 falls back to 0 with optixOnly, and 1 is the result when nothing can run.
INSTANTIATE_TEST_SUITE_P(Table, ResolveDenoiser,
                         testing::Values(DenoiserCase{5, optixOnly, 0}, DenoiserCase{5, none, 1},
                                         DenoiserCase{6, oidnOnly, 1}, DenoiserCase{3, optixOnly, 0},
                                         DenoiserCase{4, optixOnly, 2}, DenoiserCase{4, none, 1},
                                         DenoiserCase{0, oidnOnly, 3}, DenoiserCase{2, oidnOnly, 4},
                                         DenoiserCase{1, none, 1}, DenoiserCase{6, all, 6},
                                         DenoiserCase{3, all, 3}));

struct OutputFlagsCase {
  bool offline;
  SnapshotOutputChoices snapshot;
  bool noDenoising, temporal, noLightCache;
};

class OutputSettingsFlags : public testing::TestWithParam<OutputFlagsCase> {};

TEST_P(OutputSettingsFlags, FollowTheSnapshotChoicesOfflineOnly) {
  const OutputFlagsCase& c = GetParam();
  // The factor 2 divides 1000x500 to the 500x250 expected below, online and offline alike.
  const kldx::OutputSettings s = makeOutputSettings({1000, 500}, 2.0f, c.offline, 0, 6, c.snapshot);
  EXPECT_EQ(s.noDenoising, c.noDenoising);
  EXPECT_EQ(s.temporalDenoising, c.temporal);
  EXPECT_EQ(s.noLightCache, c.noLightCache);
  EXPECT_EQ(s.renderWidth, 500);
  EXPECT_EQ(s.renderHeight, 250);
  EXPECT_EQ(s.elementBits, 6u);
}

// Temporal denoising needs the second choice true and the third 0: changing either one in the
// third row turns it off. Online rows expect all three flags false.
INSTANTIATE_TEST_SUITE_P(
    Table, OutputSettingsFlags,
    testing::Values(OutputFlagsCase{false, {false, true, 0, false, false}, false, false, false},
                    OutputFlagsCase{true, {false, true, 0, false, false}, true, false, true},
                    OutputFlagsCase{true, {true, true, 0, true, true}, false, true, false},
                    OutputFlagsCase{true, {true, true, 3, true, true}, false, false, false},
                    OutputFlagsCase{true, {true, false, 0, true, true}, false, false, false},
                    // The viewport's outputs put back while a sequence runs.
                    OutputFlagsCase{false, {true, true, 0, true, true}, false, false, false}));

TEST(RenderUpscaleFactor, ByDenoiserAndNeverOffline) {
  // Denoiser 0 follows the third argument and ignores the last, while 5 takes its factor from the
  // last.
  EXPECT_EQ(renderUpscaleFactor(false, 0, true, 3), 2.0f);
  EXPECT_EQ(renderUpscaleFactor(false, 0, false, 3), 1.0f);
  EXPECT_EQ(renderUpscaleFactor(false, 5, false, 3), 3.0f);
  EXPECT_EQ(renderUpscaleFactor(false, 6, true, 0), 2.0f);
  EXPECT_EQ(renderUpscaleFactor(false, 2, true, 3), 1.0f);
  EXPECT_EQ(renderUpscaleFactor(true, 5, true, 3), 1.0f);
}

}  // namespace

// What the render core hands its post-processing chain: the settings record
// each frame, the viewport, the HDR switch and a fresh chain's state.
#include <vector>

#include "core_fixture.h"

namespace kldx_test {
namespace {

constexpr int32_t kSettingsImageSize = 32;

class CorePostSettingsTest : public CoreTest {
 protected:
  void render(int frames) {
    for (int i = 0; i < frames; ++i) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), TirselCore::Rendered);
  }
};

TEST_F(CorePostSettingsTest, EveryRunFollowsTheCoresSettings) {
  makeRoomCore(1, kSettingsImageSize);
  postOption("bloom_on").setValue(kldx::Variant(false));
  rendererOption("firefly_filter").setValue(kldx::Variant(false));
  struct Case {
    float denoiserAmount;
    float rawBlend;  // the core's share of the raw image
  };
  for (const Case c : {Case{0.0f, 1.0f}, Case{1.0f, 0.0f}}) {
    kldx::Variant amount;
    amount.setFloat(c.denoiserAmount);
    postOption("denoiser_duration").setValue(amount);
    leastPost->handedSettings.clear();
    leastPost->runs.clear();
    render(3);
    ASSERT_FALSE(leastPost->runs.empty());
    // Once before each run and once after each frame.
    EXPECT_GE(leastPost->handedSettings.size(), leastPost->runs.size() + 3) << c.denoiserAmount;
    for (const kldx::PostProcessSettings& handed : leastPost->handedSettings) {
      EXPECT_EQ(handed.bloomOn, 0);
      EXPECT_EQ(handed.fireflyOn, 0);
      EXPECT_EQ(handed.rawBlend, c.rawBlend) << c.denoiserAmount;
      EXPECT_EQ(handed, core->postProcessSettings);
    }
  }
}

TEST_F(CorePostSettingsTest, ViewportAndHdrSwitchReachTheChainAndOutliveAScene) {
  makeRoomCore(1, kSettingsImageSize);
  core->setViewportSize(800, 450);
  EXPECT_EQ(leastPost->viewports, (std::vector<std::array<int32_t, 2>>{{800, 450}}));
  core->setHDROutput(true);
  EXPECT_EQ(leastPost->hdrSwitches, std::vector<bool>{true});
  EXPECT_EQ(core->postProcessSettings.hdrOutput, 1);
  // A new scene's defaults leave the display's switch alone.
  core->resetFrameState(true);
  EXPECT_EQ(core->postProcessSettings.hdrOutput, 1);
  EXPECT_EQ(core->postProcessSettings.bloomOn, kldx::PostProcessSettings{}.bloomOn);

  // A chain made again after a failure takes the switch and the settings.
  postOption("bloom_on").setValue(kldx::Variant(false));
  leastPost->resourcesFail = true;
  const int32_t made = postProcessesMade;
  EXPECT_FALSE(core->applyOutputSettings(squareOutputs(2 * kSettingsImageSize, 1)));
  ASSERT_EQ(postProcessesMade, made + 1);
  EXPECT_EQ(leastPost->hdrSwitches, std::vector<bool>{true});
  ASSERT_EQ(leastPost->handedSettings.size(), 1u);
  EXPECT_EQ(leastPost->handedSettings[0].bloomOn, 0);
}

}  // namespace
}  // namespace kldx_test

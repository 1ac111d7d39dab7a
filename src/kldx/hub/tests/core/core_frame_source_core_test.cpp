// The render core as the presentation renderer's frame source, on a hub
// made on the renderer's devices and presenting queue: what the swap chain
// shows is the core's final image.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "gpu/presentation.h"
#include "kldx/device/app_renderer.h"
#include "kldx/hub/core/core_frame_source.h"
#include "kldx/hub/core/tirsel_core.h"
#include "program_core_fixture.h"
#include "test_paths.h"

namespace kldx_test {
namespace {

constexpr int32_t kSourceWidth = 64, kSourceHeight = 48;

class CoreFrameSourceTest : public ProgramCoreTest {
 protected:
  void SetUp() override {
    ProgramCoreTest::SetUp();
    gpu::testing::setAdapters({adapter(0x10DE, L"Software GPU")});
    presenter = std::make_unique<AppRenderer>(nullptr, kSourceWidth, kSourceHeight, KUtils::Table<int>{});
    ASSERT_EQ(presenter->errorMessage.length(), 0);
    for (const ComPtr<ID3D12Device>& device : presenter->devices) d3dDevices.push_back(device);
    makeCoreOn(presenter->commandWrapper->commandQueue(), kSourceWidth, kSourceHeight);
    ASSERT_TRUE(core);
    source.emplace(*core);
  }

  void TearDown() override {
    source.reset();
    core.reset();
    hub.reset();
    presenter.reset();
    ProgramCoreTest::TearDown();
  }

  std::unique_ptr<AppRenderer> presenter;
  std::optional<kldx::CoreFrameSource> source;
};

TEST_F(CoreFrameSourceTest, APresentedFrameCarriesTheCoresFinalImage) {
  ASSERT_TRUE(core->loadScene(SAMPLE_SCENE, -1, {}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(presenter->renderFrame(nullptr, &*source, 0), kldx::TirselCore::Rendered);
  const gpu::PresentedImage shown = gpu::presentedImage(presenter->swapChain.get());
  ASSERT_EQ(shown.width, static_cast<UINT>(kSourceWidth));
  ASSERT_EQ(shown.height, static_cast<UINT>(kSourceHeight));
  EXPECT_EQ(shown.frame, 3u);
  std::vector<uint8_t> final(size_t{kSourceWidth} * kSourceHeight * 4);
  ASSERT_TRUE(core->readFinalImage(final, false, false));
  std::set<uint32_t> colours;
  int differing = 0;
  for (size_t p = 0; p < final.size(); p += 4) {
    for (size_t c = 0; c < 3; ++c) differing += std::abs(int{shown.rgba[p + c]} - int{final[p + c]}) > 1;
    colours.insert(uint32_t{shown.rgba[p]} | uint32_t{shown.rgba[p + 1]} << 8 | uint32_t{shown.rgba[p + 2]} << 16);
  }
  EXPECT_EQ(differing, 0);
  // The sample's objects, ground and sky: far more than one colour.
  EXPECT_GT(colours.size(), 20u);
}

TEST_F(CoreFrameSourceTest, TheSampleThresholdReachesTheCore) {
  ASSERT_TRUE(core->loadScene(SAMPLE_SCENE, -1, {}));
  EXPECT_EQ(presenter->renderFrame(nullptr, &*source, 1), kldx::TirselCore::Rendered);
  // One sample was asked for: the core now draws only its overlays.
  EXPECT_NE(presenter->renderFrame(nullptr, &*source, 1), kldx::TirselCore::Rendered);
}

}  // namespace
}  // namespace kldx_test

// The GPU scene hands the render workers its own views: a core made as the
// program makes it runs the frame's passes over the sample scene's heap.
#include <string>
#include <vector>

#include "gpu/testing.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/d3d/render_device.h"
#include "program_core_fixture.h"
#include "test_paths.h"

namespace kldx_test {
namespace {

class ScenePassesCoreTest : public ProgramCoreTest {};

TEST_F(ScenePassesCoreTest, SampleSceneFramesRunTheirPassesOverTheScenesViews) {
  makeProgramCore(32, 24);
  ASSERT_TRUE(core);
  ASSERT_TRUE(core->loadScene(SAMPLE_SCENE, -1, {}));
  kldx::Variant threshold;
  threshold.setFloat(0.01f);
  core->renderOptions->properties().find("noise_threshold")->setValue(threshold);
  core->optionsChanged = true;
  gpu::testing::recordJournal(d3dDevices[0].get(), true);

  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
    gpu::testing::waitForQueue(devices()[0]->directWrapper->commandQueue());
    std::vector<std::string> passes;
    for (const std::string& entry : gpu::testing::journal(d3dDevices[0].get())) {
      if (entry.rfind("Dispatch('Clear Counters'", 0) == 0 || entry.rfind("Dispatch('Update Noise Level'", 0) == 0) {
        passes.push_back(entry);
      }
    }
    gpu::testing::clearJournal(d3dDevices[0].get());
    EXPECT_EQ(passes, (std::vector<std::string>{"Dispatch('Clear Counters', 1, 1, 1)",
                                                "Dispatch('Update Noise Level', 4, 3, 1)"}))
        << frame;
  }
  // The fixture fails the test on any message the software GPU reported
  // about the passes' bindings.
}

// With the light cache on (the default), each frame clears and ages the
// cache over the share of pixels the scene's fraction gives: 0.04 / (the
// square root of 32 x 24 / 10^6 x the cell size 0.04) x 2 = 72.17, so
// int(72.17 x 768) = 55426 cells in 867 groups of 64. The path tracer does
// not read the cache yet: a frame renders the same image with it off.
TEST_F(ScenePassesCoreTest, LightCacheFramesRunOverTheScenesShareOfPixelsAndLeaveTheImageAlone) {
  const auto render = [this](bool lightCache) {
    makeProgramCore(32, 24);
    EXPECT_TRUE(core);
    if (!core) return std::vector<uint8_t>{};
    EXPECT_TRUE(core->loadScene(SAMPLE_SCENE, -1, {}));
    core->renderOptions->properties().find("lc_enabled")->setValue(kldx::Variant(lightCache));
    core->optionsChanged = true;
    gpu::testing::recordJournal(d3dDevices[0].get(), true);
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
    gpu::testing::waitForQueue(devices()[0]->directWrapper->commandQueue());
    size_t clears = 0, advances = 0;
    for (const std::string& entry : gpu::testing::journal(d3dDevices[0].get())) {
      clears += entry == "Dispatch('Path Space Clear', 867, 1, 1)" ? 1 : 0;
      advances += entry == "Dispatch('Path Space Advance', 867, 1, 1)" ? 1 : 0;
    }
    // The cache is cleared once after the load's reset and aged every frame.
    EXPECT_EQ(clears, lightCache ? 1u : 0u);
    EXPECT_EQ(advances, lightCache ? 3u : 0u);
    std::vector<uint8_t> image(size_t{32} * 24 * 4);
    EXPECT_TRUE(core->readFinalImage(image, false, false));
    TearDown();
    return image;
  };
  const std::vector<uint8_t> withCache = render(true);
  const std::vector<uint8_t> withoutCache = render(false);
  ASSERT_FALSE(withCache.empty());
  EXPECT_EQ(withCache, withoutCache);
}

}  // namespace
}  // namespace kldx_test

// The GPU scene hands the render workers its own views: a core made as the
// program makes it runs the frame's passes over the sample scene's heap.
#include <string>
#include <vector>

#include "gpu/testing.h"
#include "hub_fixture.h"
#include "kldx/command_wrapper.h"
#include "kldx/hub/default_services.h"
#include "kldx/hub/tirsel_core.h"
#include "kldx/render_device.h"
#include "test_paths.h"

namespace kldx_test {
namespace {

class ScenePassesCoreTest : public HubTest {
 protected:
  void TearDown() override {
    core.reset();
    HubTest::TearDown();
  }
  std::unique_ptr<kldx::TirselCore> core;
};

TEST_F(ScenePassesCoreTest, SampleSceneFramesRunTheirPassesOverTheScenesViews) {
  makeDevices({adapter(0x10DE, L"Software GPU")});
  makeHub(kldx::defaultHubServices());
  std::unique_ptr<kldx::CoreRendering> made = hub->createCore(32, 24, true);
  core.reset(dynamic_cast<kldx::TirselCore*>(made.release()));
  ASSERT_TRUE(core);
  kldx::OutputSettings settings;
  settings.width = settings.renderWidth = 32;
  settings.height = settings.renderHeight = 24;
  settings.denoiserMode = 1;
  ASSERT_TRUE(core->applyOutputSettings(settings));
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

}  // namespace
}  // namespace kldx_test

// A scene loaded through the application, whose progress reports keep the
// window painted and so may render a frame of the scene being replaced:
// neither that frame nor the first frames of the new scene read a resource
// the load released.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gpu/testing.h"
#include "kldx/d3d/render_device.h"
#include "sample_scene_app_fixture.h"

namespace {

std::vector<std::string> takeGpuMessages(const kldx::TirselCore& core) {
  std::vector<std::string> texts;
  for (const kldx::RenderDevice* device : core.devices) {
    for (std::string& text : gpu::testing::takeMessageTexts(device->device.get())) texts.push_back(std::move(text));
  }
  return texts;
}

TEST_F(CoreRendererAppTest, TheSampleLoadedThroughTheApplicationLeavesNoGpuMessagesOverItsFirstFrames) {
  for (int i = 0; i < 2; ++i) renderer->renderFrame(0);
  ASSERT_TRUE(app->loadScene(SAMPLE_SCENE));
  for (int i = 0; i < 3; ++i) renderer->renderFrame(0);
  EXPECT_EQ(takeGpuMessages(renderer->core()), std::vector<std::string>());
}

}  // namespace

// A render core drawing its frames through the post-processing chain.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "core_support.h"
#include "hub_fixture.h"
#include "kldx/hub/tirsel_core.h"
#include "kldx/post/post_process.h"

namespace kldx_test {
namespace {

constexpr int32_t kSize = 64;

class ChainCoreTest : public HubTest {
 protected:
  void TearDown() override {
    core.reset();
    HubTest::TearDown();
  }

  void makeCore() {
    makeDevices({adapter(0x10DE, L"Software GPU")});
    kldx::HubServices services = fakeServices(events);
    services.makeCore = [this](int32_t width, int32_t height, kldx::TirselHub& hub, bool postProcessing) {
      kldx::CoreServices coreServices;
      coreServices.makeScene = [this](kldx::TirselHub::Data& data) {
        auto made = std::make_unique<LeastScene>(data.devices, LeastScene::Variant::Working);
        scene = made.get();
        return made;
      };
      coreServices.makePostProcess = [this](int32_t flag) {
        auto made = std::make_unique<kldx::PostProcess>(flag != 0);
        chain = made.get();
        return made;
      };
      coreServices.textures = &textures;
      return std::make_unique<kldx::TirselCore>(width, height, hub.data(), postProcessing ? 1 : 0,
                                                std::move(coreServices));
    };
    makeHub(std::move(services));
    std::unique_ptr<kldx::CoreRendering> made = hub->createCore(640, 360, true);
    core.reset(dynamic_cast<kldx::TirselCore*>(made.release()));
    ASSERT_TRUE(core);
  }

  LeastImageTextures textures{{}};
  LeastScene* scene = nullptr;
  kldx::PostProcess* chain = nullptr;
  std::unique_ptr<kldx::TirselCore> core;
};

TEST_F(ChainCoreTest, RoomFramesComeOutOfTheChain) {
  makeCore();
  ASSERT_NE(chain, nullptr);
  kldx::OutputSettings settings;
  settings.width = settings.renderWidth = kSize;
  settings.height = settings.renderHeight = kSize;
  // The core asks for vendor back-ends the chain does not offer here.
  settings.denoiserMode = 0;
  EXPECT_FALSE(core->applyOutputSettings(settings));
  settings.denoiserMode = 1;
  ASSERT_TRUE(core->applyOutputSettings(settings));
  EXPECT_EQ(chain->currentMode(), 1);
  EXPECT_EQ(chain->outputWidth(), kSize);
  scene->addRoom();
  const int32_t parity = chain->parity();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
  // The scene's first frame resets the history; the two after it run the chain.
  EXPECT_EQ(chain->parity(), parity);
  std::vector<uint8_t> image(static_cast<size_t>(kSize) * kSize * 4);
  ASSERT_TRUE(core->readFinalImage(image, false, false));
  // The room: many distinct colours, none of the chain's cleared black alone.
  std::set<uint32_t> colours;
  for (size_t i = 0; i < image.size(); i += 4)
    colours.insert(image[i] | (image[i + 1] << 8) | (image[i + 2] << 16));
  EXPECT_GT(colours.size(), 20u);
}

}  // namespace
}  // namespace kldx_test

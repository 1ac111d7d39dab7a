// The render core's gizmo renderer, which draws the grid overlay too: made
// after post-processing, prepared with each set of outputs, sized with the
// viewport and destroyed with the core.
#include <memory>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"

namespace kldx_test {
namespace {

constexpr int32_t kGizmoDescriptors = 5;

class CoreOverlaysTest : public CoreTest {
 protected:
  void TearDown() override {
    made.reset();
    CoreTest::TearDown();
  }

  // A core of 640 × 360 whose post-processing takes 12 descriptors.
  void makeOverlayCore(bool withScene = false) {
    makeDevices({adapter(0x10DE, L"Software GPU")});
    makeHub(fakeServices(events));
    kldx::CoreServices services;
    services.makePostProcess = [this](int32_t flag) {
      auto chain = std::make_unique<LeastPostProcessing>(flag, 12);
      leastPost = chain.get();
      return chain;
    };
    services.makeGizmos = [this] {
      auto gizmos = std::make_unique<LeastGizmos>(calls, kGizmoDescriptors);
      kldx::createBufferResource(gizmos->idTexture, *devices()[0], 256, D3D12_RESOURCE_FLAG_NONE,
                                 D3D12_RESOURCE_STATE_COMMON, kldx::heapProperties(D3D12_HEAP_TYPE_DEFAULT));
      this->gizmos = gizmos.get();
      return gizmos;
    };
    if (withScene) {
      services.makeScene = [this](kldx::TirselHub::Data& data) {
        auto scene = std::make_unique<LeastScene>(data.devices, LeastScene::Variant::Working);
        leastScene = scene.get();
        return scene;
      };
    }
    made = std::make_unique<TirselCore>(640, 360, hub->data(), 1, std::move(services));
  }

  std::vector<std::string> calls;
  LeastGizmos* gizmos = nullptr;
  std::unique_ptr<TirselCore> made;
};

TEST_F(CoreOverlaysTest, MadeAfterPostProcessingOnItsWrappersAndDestroyedInOrder) {
  makeOverlayCore();
  // The gizmos take the descriptors after post-processing's 12.
  EXPECT_EQ(calls, (std::vector<std::string>{"gizmos 640x360 from slot 12"}));
  EXPECT_EQ(made->descriptorSlot, 12 + kGizmoDescriptors);
  ASSERT_TRUE(gizmos);
  EXPECT_EQ(gizmos->initCommands, devices()[0]->directWrapper.get());
  EXPECT_EQ(gizmos->initGraphics, made->graphicsWrapper.get());
  calls.clear();
  made.reset();
  EXPECT_EQ(calls, (std::vector<std::string>{"gizmos destroyed"}));
}

TEST_F(CoreOverlaysTest, OutputAndViewportChangesReachTheOverlays) {
  makeOverlayCore();
  calls.clear();
  // Post-processing writes its next free slot; the gizmos follow it.
  ASSERT_TRUE(made->applyOutputSettings(squareOutputs(64, 1)));
  EXPECT_EQ(calls, std::vector<std::string>{"gizmos prepared at slot 29"});
  EXPECT_EQ(made->descriptorSlot, 29 + kGizmoDescriptors);

  calls.clear();
  kldx::OutputSettings offline = squareOutputs(64, 1);
  offline.offline = true;
  ASSERT_TRUE(made->applyOutputSettings(offline));
  EXPECT_EQ(calls, std::vector<std::string>{"gizmos released at slot 46"});

  // Gizmo buffers that cannot be made fail the output change.
  gizmos->prepareFails = true;
  EXPECT_FALSE(made->applyOutputSettings(squareOutputs(64, 1)));
  gizmos->prepareFails = false;

  // Every viewport size reaches the gizmos, which decide for themselves
  // (their grid overlay with them).
  calls.clear();
  made->setViewportSize(800, 450);
  made->setViewportSize(800, 450);
  made->setViewportSize(1280, 720);
  EXPECT_EQ(calls, (std::vector<std::string>{"gizmos viewport 800x450", "gizmos viewport 800x450",
                                             "gizmos viewport 1280x720"}));
  EXPECT_EQ(leastPost->viewports, (std::vector<std::array<int32_t, 2>>{{800, 450}, {800, 450}, {1280, 720}}));

  // A denoiser change prepares them after post-processing's resources too.
  leastPost->availableBackEnds = {kldx::DenoiserBackEnd::OptiX};
  calls.clear();
  const int32_t slot = made->descriptorSlot;
  ASSERT_TRUE(made->setDenoiserType(0));
  EXPECT_EQ(calls, std::vector<std::string>{"gizmos prepared at slot " + std::to_string(slot + 12)});
}

// The scene's picking reads the gizmo renderer's id texture: handed over at
// construction and whenever the renderer may have made it anew; the scene
// sizes the manipulator with the viewport.
TEST_F(CoreOverlaysTest, TheGizmoIdTextureAndTheViewportReachTheScene) {
  makeOverlayCore(true);
  ASSERT_NE(leastScene, nullptr);
  ASSERT_EQ(leastScene->gizmoIdTextures.size(), 1u);
  EXPECT_EQ(leastScene->gizmoIdTextures[0].get(), gizmos->idTexture.get());
  ASSERT_TRUE(made->applyOutputSettings(squareOutputs(64, 1)));
  EXPECT_EQ(leastScene->gizmoIdTextures.size(), 2u);
  // A renderer without its textures hands the scene none.
  gizmos->idTexture.reset();
  made->setViewportSize(800, 450);
  ASSERT_EQ(leastScene->gizmoIdTextures.size(), 3u);
  EXPECT_FALSE(leastScene->gizmoIdTextures[2]);
  EXPECT_EQ(leastScene->gizmoViewport, (std::array<int32_t, 2>{800, 450}));
  leastPost->availableBackEnds = {kldx::DenoiserBackEnd::OptiX};
  ASSERT_TRUE(made->setDenoiserType(0));
  EXPECT_EQ(leastScene->gizmoIdTextures.size(), 4u);
}

}  // namespace
}  // namespace kldx_test

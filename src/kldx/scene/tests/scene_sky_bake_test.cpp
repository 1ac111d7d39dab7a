// The scene's sky bake: set up by the constructor through the texture
// manager, recorded on the devices that have its objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gpu/sky_bake_kernel.h"
#include "scene_fixture.h"

namespace {

class SceneSkyBake : public kldx_test::SceneTest {
 protected:
  int nodeCount() const override { return 2; }
  void SetUp() override {
    SceneTest::SetUp();
    kldx_test::installSkyBakePass(devicePointers);
  }
  void releaseAll() override {
    SceneTest::releaseAll();
    for (kldx::RenderDevice* d : devicePointers) d->passes[kldx::DevicePass::SkyBake] = {};
  }

  // Records one bake and runs it; the number of bake dispatches.
  long bakeDispatches() {
    const gpu::shaders::SkyParameters sky{};
    gpu::testing::clearJournal(d3dDevice.get());
    gpu::testing::recordJournal(d3dDevice.get(), true);
    scene->recordSkyBake(&sky);
    for (kldx::RenderDevice* d : devicePointers) {
      d->directWrapper->execute();
      d->directWrapper->waitIdle();
    }
    const std::vector<std::string> journal = gpu::testing::journal(d3dDevice.get());
    return std::count(journal.begin(), journal.end(), "Dispatch('Sky Bake', 96, 96, 1)");
  }
};

TEST_F(SceneSkyBake, ConstructorMakesTheTextureAndEveryDevicesObjects) {
  textures.newTextureDevices = 2;
  makeScene();
  ASSERT_TRUE(scene->skyBake);
  EXPECT_EQ(scene->skyBake->textureSlot(), 0);
  const auto objects = scene->skyBake->deviceObjects();
  ASSERT_EQ(objects.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(objects[i].texture, textures.slots[0].resources[i]) << i;
    EXPECT_TRUE(objects[i].heap && objects[i].dataGpu && objects[i].dataCpu && objects[i].modelTable.buffer) << i;
  }
  EXPECT_EQ(bakeDispatches(), 2);

  // A device that lost an object is skipped; the other still bakes.
  objects[0].dataGpu.reset();
  EXPECT_EQ(bakeDispatches(), 1);

  // The texture goes back when the scene does, after the cloud textures.
  scene->cloudTextures[0] = 5;
  for (kldx::RenderDevice* d : devicePointers) d->directWrapper->waitIdle();
  scene.reset();
  EXPECT_EQ(textures.released, (std::vector<int>{5, 0}));
}

// No texture, or one on fewer devices than the scene has: nothing to bake.
TEST_F(SceneSkyBake, TextureMissingOnADeviceBakesNothing) {
  for (size_t devicesWithTexture : {0u, 1u}) {
    SCOPED_TRACE(devicesWithTexture);
    textures.released.clear();
    textures.newTextureDevices = devicesWithTexture;
    makeScene();
    ASSERT_TRUE(scene->skyBake);
    EXPECT_EQ(scene->skyBake->textureSlot(), -1);
    EXPECT_TRUE(scene->skyBake->deviceObjects().empty());
    EXPECT_EQ(bakeDispatches(), 0);
    // A slot that was made is given back at once.
    EXPECT_EQ(textures.released, devicesWithTexture ? std::vector<int>{0} : std::vector<int>{});
    scene.reset();
    textures.slots.clear();
  }
}

TEST_F(SceneSkyBake, SceneWithoutATextureManagerHasNoBake) {
  hub.textureManager = nullptr;
  makeScene();
  EXPECT_FALSE(scene->skyBake);
  EXPECT_EQ(bakeDispatches(), 0);
}

}  // namespace

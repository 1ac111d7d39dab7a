// The scene's sky bake: set up by the constructor through the texture
// manager, recorded on the devices that have its objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "variant_values.h"
#include "gpu/sky/sky_bake_kernel.h"
#include "kldx/lights/light_ex.h"
#include "kldx/scene/lights/scene_light_set.h"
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
    return dispatchesOf([&] { scene->environment.recordSkyBake(&sky); });
  }

  // Runs what `step` records; the number of bake dispatches among it.
  long dispatchesOf(const std::function<void()>& step) {
    gpu::testing::clearJournal(d3dDevice.get());
    gpu::testing::recordJournal(d3dDevice.get(), true);
    step();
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
  ASSERT_TRUE(scene->environment.skyBake);
  EXPECT_EQ(scene->environment.skyBake->textureSlot(), 0);
  const auto objects = scene->environment.skyBake->deviceObjects();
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
    ASSERT_TRUE(scene->environment.skyBake);
    EXPECT_EQ(scene->environment.skyBake->textureSlot(), -1);
    EXPECT_TRUE(scene->environment.skyBake->deviceObjects().empty());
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
  EXPECT_FALSE(scene->environment.skyBake);
  EXPECT_EQ(bakeDispatches(), 0);
}

TEST_F(SceneSkyBake, SunSkyIsBakedWhenItChanges) {
  textures.newTextureDevices = 2;
  makeScene();
  EXPECT_EQ(scene->environment.updateSunSky(), -1) << "no sun light";
  auto own = std::make_unique<kldx::SceneLightSet>(*scene, nullptr);
  kldx::SceneLightSet& lights = *own;
  scene->lights = std::move(own);
  EXPECT_EQ(scene->environment.updateSunSky(), -1);
  lights.addDefaultSun(true, false);
  kldx::LightEx& sun = *lights.table().sunLight();
  scene->photometricScale = 0.004f;

  int32_t slot = -2;
  EXPECT_EQ(dispatchesOf([&] { slot = scene->environment.updateSunSky(); }), 2);
  EXPECT_EQ(slot, scene->environment.skyBake->textureSlot());
  EXPECT_NE(slot, -1);
  ASSERT_TRUE(sun.sunSky && sun.sunSky->model);
  EXPECT_FLOAT_EQ(sun.sunSky->params.photometricScale, 0.004f);
  // The bake took the model's parameters.
  const gpu::shaders::SkyParameters& sky = sun.sunSky->model->skyParameters();
  const std::vector<uint8_t> data =
      readBack(device(1), scene->environment.skyBake->deviceObjects()[1].dataGpu.get(), sizeof sky);
  EXPECT_EQ(std::memcmp(data.data(), &sky, sizeof sky), 0);

  EXPECT_EQ(dispatchesOf([&] { scene->environment.updateSunSky(); }), 0) << "an unchanged sky is not baked again";
  sun.turbidity->setValue(kldx::testing_values::floatValue(7));
  EXPECT_EQ(dispatchesOf([&] { scene->environment.updateSunSky(); }), 2);
  EXPECT_FLOAT_EQ(sun.sunSky->params.turbidity, 7.0f);

  // The render core drops the bake while the environment is not the sky;
  // back on the sky it is made and baked again.
  for (kldx::RenderDevice* d : devicePointers) d->directWrapper->waitIdle();
  scene->environment.skyBake.reset();
  EXPECT_EQ(dispatchesOf([&] { slot = scene->environment.updateSunSky(); }), 2);
  EXPECT_EQ(slot, scene->environment.skyBake->textureSlot());
}

}  // namespace

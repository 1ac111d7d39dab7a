// The scene's texture bake pass and the light textures it bakes: the bake
// export fills each device's target with its texel points, the targets end
// readable, and the frame's constants and views come back afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/texture_bake_kernel.h"
#include "kldx/gpu_resources.h"
#include "kldx/lights/light_ex.h"
#include "kldx/scene/scene_light_set.h"
#include "scene_fixture.h"

namespace {

using kldx::Variant;

class SceneTextureBake : public kldx_test::SceneTest {
 protected:
  int nodeCount() const override { return 2; }

  // Every texel of every device's resource of `slot` holds its centre
  // point of the unit square.
  void expectUnitSquarePoints(int slot, uint32_t side) {
    for (size_t i = 0; i < devices.size(); ++i) {
      const std::vector<float> texels =
          kldx_test::readFloatTexels(device(i), textures.slots.at(static_cast<size_t>(slot)).resources[i], side,
                                     side, D3D12_RESOURCE_STATE_GENERIC_READ);
      for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
          const float* t = &texels[(size_t{y} * side + x) * 4];
          const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(side);
          const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(side);
          EXPECT_FLOAT_EQ(t[0], u) << i << " " << x << "," << y;
          EXPECT_FLOAT_EQ(t[1], v) << i << " " << x << "," << y;
          EXPECT_EQ(t[2], 0.0f);
          EXPECT_EQ(t[3], 1.0f);
        }
      }
    }
  }

  // Both halves of every device's constants: the GPU buffer and the frame's
  // upload copy.
  void expectFrameConstantsRestored() {
    for (size_t i = 0; i < devices.size(); ++i) {
      device(i).directWrapper->execute();
      device(i).directWrapper->waitIdle();
      const kldx::SceneDeviceResources& r = scene->deviceResources[i];
      const std::vector<uint8_t> gpuCopy = readBack(device(i), r.controlDataGpu.get(), kldx::DispatchConstants::kSize);
      std::vector<uint8_t> frameCopy(kldx::DispatchConstants::kSize);
      kldx::readBuffer(frameCopy.data(), r.controlDataCpu, frameCopy.size());
      EXPECT_EQ(gpuCopy, frameCopy) << i;
      EXPECT_FALSE(scene->deviceData[i].outputs.bakeTarget) << i;
    }
  }
};

TEST_F(SceneTextureBake, ConstantsCarryTheBakeWordsOverTheSceneDefaults) {
  kldx::Scene& s = makeReadyScene(8, 4);
  graphs.slotValue = 96;
  const kldx::TextureBakeWords words{12, 3, 64, 32, {-1.0f, 2.0f, 0.5f, 4.0f}, 40, 7};
  const kldx::DispatchConstants c = s.textureBakeConstants(words);
  EXPECT_EQ(c.at(12), 96u);
  EXPECT_EQ(c.at(16), s.getDefaultDispatchConstants().at(16));
  const uint32_t expected[] = {12u,
                               3u,
                               64u,
                               32u,
                               std::bit_cast<uint32_t>(-1.0f),
                               std::bit_cast<uint32_t>(2.0f),
                               std::bit_cast<uint32_t>(0.5f),
                               std::bit_cast<uint32_t>(4.0f),
                               40u,
                               7u};
  for (size_t k = 0; k < std::size(expected); ++k) EXPECT_EQ(c.at(176 + 4 * k), expected[k]) << 176 + 4 * k;
}

TEST_F(SceneTextureBake, LightBakeFillsEveryDevicesTextureAndRestoresTheFrame) {
  textures.newTextureDevices = 2;
  makeReadyScene(8, 4);
  kldx::SceneLightSet lights(*scene, nullptr);
  const int32_t slot = lights.createBakeTexture(4);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(textures.slots[static_cast<size_t>(slot)].resources.size(), 2u);
  gpu::testing::clearJournal(d3dDevice.get());
  gpu::testing::recordJournal(d3dDevice.get(), true);
  lights.bakeTexture(slot, 5, 1, 4);
  const std::vector<std::string> journal = gpu::testing::journal(d3dDevice.get());
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "DispatchRays('sp_raygen_bakeTexture', 64, 1, 1)"), 2);
  expectUnitSquarePoints(slot, 4);
  expectFrameConstantsRestored();
  // A texture baked once is not baked again through the role.
  gpu::testing::clearJournal(d3dDevice.get());
  lights.bakeTexture(slot, 5, 1, 4);
  const std::vector<std::string> again = gpu::testing::journal(d3dDevice.get());
  EXPECT_EQ(std::count(again.begin(), again.end(), "DispatchRays('sp_raygen_bakeTexture', 64, 1, 1)"), 0);
}

// No slot, or a texture on fewer devices than the scene has: no bake
// texture, and a slot that was made goes back.
TEST_F(SceneTextureBake, BakeTextureMissingOnADeviceIsGivenBack) {
  for (size_t devicesWithTexture : {0u, 1u}) {
    SCOPED_TRACE(devicesWithTexture);
    textures.newTextureDevices = devicesWithTexture;
    makeReadyScene(8, 4);
    textures.released.clear();
    kldx::SceneLightSet lights(*scene, nullptr);
    const size_t before = textures.slots.size();
    EXPECT_EQ(lights.createBakeTexture(4), -1);
    const std::vector<int> expected =
        devicesWithTexture == 0 ? std::vector<int>{} : std::vector<int>{static_cast<int>(before)};
    EXPECT_EQ(textures.released, expected);
  }
}

// A disc light without a texture gets the disc mask baked at its
// resolution on every device when the light textures change.
TEST_F(SceneTextureBake, DiscLightsGetTheirBakedTexture) {
  textures.newTextureDevices = 2;
  makeReadyScene(8, 4);
  kldx::SceneLightSet lights(*scene, nullptr);
  kldx::LightEx& disc = *lights.lightAt(lights.allocateLightIndex(true));
  disc.type->setValue(Variant(int32_t{kldx::LightRectangle}));
  disc.enabled->setValue(Variant(true));
  disc.is_disc->setValue(Variant(true));
  disc.use_texture->setValue(Variant(false));
  disc.tex_resolution->setValue(Variant(int32_t{4}));
  const size_t slot = textures.slots.size();
  lights.setLightTexturesChanged();
  lights.updateGPULights(true);
  ASSERT_EQ(textures.slots.size(), slot + 1);
  expectUnitSquarePoints(static_cast<int>(slot), 4);
  expectFrameConstantsRestored();
}

}  // namespace

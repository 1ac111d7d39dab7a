// The scene's texture bake pass and the light textures it bakes: the bake
// export fills each device's target with its texel points, the targets end
// readable, and the frame's constants and views come back afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>
#include <string>
#include <vector>

#include "gpu/textures/texture_bake_kernel.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/lights/light_ex.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_node.h"
#include "scene_fixture.h"

namespace {

using kldx::Variant;

class TextureBakeTest : public kldx_test::SceneTest {
 protected:

  // Every texel of every device's resource of `slot` holds what `expected`
  // gives for its centre point (u, v) of the unit square.
  template <class Expected>
  void expectTexels(int slot, uint32_t side, Expected expected) {
    for (size_t i = 0; i < devices.size(); ++i) {
      const std::vector<float> texels =
          kldx_test::readFloatTexels(device(i), textures.slots.at(static_cast<size_t>(slot)).resources[i], side,
                                     side, D3D12_RESOURCE_STATE_GENERIC_READ);
      for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
          const float* t = &texels[(size_t{y} * side + x) * 4];
          const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(side);
          const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(side);
          const std::array<float, 4> e = expected(u, v);
          for (size_t c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(t[c], e[c]) << i << " " << x << "," << y << " " << c;
        }
      }
    }
  }

  // A graph bake's texels: their points.
  void expectUnitSquarePoints(int slot, uint32_t side) {
    expectTexels(slot, side, [](float u, float v) { return std::array<float, 4>{u, v, 0.0f, 1.0f}; });
  }

  // An untextured disc's mask: white inside the circle the square holds.
  void expectDiscMask(int slot, uint32_t side) {
    expectTexels(slot, side, [](float u, float v) {
      const float inside = (u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) <= 0.25f ? 1.0f : 0.0f;
      return std::array<float, 4>{inside, inside, inside, 1.0f};
    });
  }

  // Both halves of every device's constants: the GPU buffer and the frame's
  // upload copy.
  void expectFrameConstantsRestored() {
    expectFrameConstantsBack();
    for (size_t i = 0; i < devices.size(); ++i) EXPECT_FALSE(scene->deviceData[i].outputs.bakeTarget) << i;
  }
};

class SceneTextureBake : public TextureBakeTest {
 protected:
  int nodeCount() const override { return 2; }
};

TEST_F(SceneTextureBake, ConstantsCarryTheBakeWordsOverTheSceneDefaults) {
  kldx::Scene& s = makeReadyScene(8, 4);
  graphs.slotValue = 96;
  const kldx::TextureBakeWords words{12, 3, 64, 32, {-1.0f, 2.0f, 0.5f, 4.0f}, 40, 7};
  const kldx::DispatchConstants c = s.textureBakes.textureBakeConstants(words);
  EXPECT_EQ(c.at(12), 96u);
  EXPECT_EQ(c.at(16), s.constants.getDefaultDispatchConstants().at(16));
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
  lights.bakeTexture(slot, kldx::kMaterialNoneId, 3, 4);
  const std::vector<std::string> journal = gpu::testing::journal(d3dDevice.get());
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "DispatchRays('sp_raygen_bakeTexture', 64, 1, 1)"), 2);
  expectDiscMask(slot, 4);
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
  // The baked texture, then its importance map.
  ASSERT_EQ(textures.slots.size(), slot + 2);
  EXPECT_EQ(textures.slots[slot + 1].format, DXGI_FORMAT_R32_FLOAT);
  expectDiscMask(static_cast<int>(slot), 4);
  expectFrameConstantsRestored();
}

// A shading-graph bake of a graph whose output node stands alone. Placed
// at offset -1, the graph is not evaluated and the texels hold their
// points, which show where the bake and the read-back put them.
class SceneGraphBake : public TextureBakeTest {
 protected:
  SceneGraphBake() {
    graph.streamStart = 40;
    output.resultSlot = 7;
  }
  void unplaced() { graph.streamStart = -1; }

  // A side x side bake over the unit square.
  static kldx::TextureBakeParams unitSquare(uint32_t side) {
    kldx::TextureBakeParams params;
    params.width = side;
    params.height = side;
    params.rectangle = {0.0f, 1.0f, 0.0f, 1.0f};
    return params;
  }

  std::vector<std::string> copies() {
    const std::vector<std::string> journal = gpu::testing::journal(d3dDevice.get());
    std::vector<std::string> out;
    std::copy_if(journal.begin(), journal.end(), std::back_inserter(out),
                 [](const std::string& line) { return line.rfind("CopyTextureRegion(", 0) == 0; });
    return out;
  }

  kldx::ShadingNodeType nodeType{};
  kldx::ShadingGraph graph{nullptr, nullptr};
  kldx::ShadingNode output{&graph, &nodeType, 0};
};

// The read-back keeps the copy footprint's rows: texel (x, y) starts at
// y x pitch + 4 x, and the texels hold the rectangle's points.
TEST_F(SceneGraphBake, ReadBackKeepsTheFootprintRowsAtTheirPitch) {
  textures.newTextureDevices = 1;
  unplaced();
  const struct {
    uint32_t width, height;
    int32_t pitch;
  } sizes[] = {{1024, 1024, 4096}, {5, 3, 64}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.width);
    makeReadyScene(8, 4);
    kldx::TextureBakeParams params;
    params.width = size.width;
    params.height = size.height;
    params.rectangle = {-2.0f, 2.0f, 1.0f, 3.0f};
    KUtils::SharedArray<int32_t> pixels;
    pixels.allocate(3);
    int32_t pitch = -1;
    kldx::TextureHandle result;
    const size_t slot = textures.slots.size();
    const kldx::TextureHandle handle =
        scene->textureBakes.bakeTexture(result, &graph, &output, params, &pixels, &pitch);
    EXPECT_EQ(handle.index, static_cast<int32_t>(slot));
    EXPECT_EQ(result.index, handle.index);
    EXPECT_EQ(pitch, size.pitch);
    const int32_t lastRow = size.pitch * static_cast<int32_t>(size.height - 1);
    ASSERT_EQ(pixels.count(), lastRow + static_cast<int32_t>(size.width) * 4);
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{size.width - 1, size.height - 1}, std::pair{1u, 2u}}) {
      const int32_t* texel = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(size.pitch) + 4 * x;
      const float u = -2.0f + (static_cast<float>(x) + 0.5f) / static_cast<float>(size.width) * 4.0f;
      const float v = 1.0f + (static_cast<float>(y) + 0.5f) / static_cast<float>(size.height) * 2.0f;
      EXPECT_FLOAT_EQ(std::bit_cast<float>(texel[0]), u) << x << "," << y;
      EXPECT_FLOAT_EQ(std::bit_cast<float>(texel[1]), v) << x << "," << y;
      EXPECT_EQ(std::bit_cast<float>(texel[2]), 0.0f);
      EXPECT_EQ(std::bit_cast<float>(texel[3]), 1.0f);
    }
    expectFrameConstantsRestored();
  }
}

TEST_F(SceneGraphBake, WithoutPixelsTheTextureIsBakedAndNothingReadBack) {
  textures.newTextureDevices = 1;
  unplaced();
  makeReadyScene(8, 4);
  const kldx::TextureBakeParams params = unitSquare(4);
  int32_t pitch = -1;
  kldx::TextureHandle result;
  gpu::testing::clearJournal(d3dDevice.get());
  gpu::testing::recordJournal(d3dDevice.get(), true);
  const int32_t slot = scene->textureBakes.bakeTexture(result, &graph, &output, params, nullptr, &pitch).index;
  ASSERT_GE(slot, 0);
  EXPECT_EQ(copies(), std::vector<std::string>{});
  EXPECT_EQ(pitch, -1);
  expectUnitSquarePoints(slot, 4);
}

// A graph offset the node stream does not hold (here past its end) bakes
// zeros: no texel reads as a point of the rectangle.
TEST_F(SceneGraphBake, AGraphTheStreamDoesNotHoldBakesZeros) {
  textures.newTextureDevices = 1;
  makeReadyScene(8, 4);
  KUtils::SharedArray<int32_t> pixels;
  int32_t pitch = 0;
  kldx::TextureHandle result;
  ASSERT_GE(scene->textureBakes.bakeTexture(result, &graph, &output, unitSquare(4), &pixels, &pitch).index, 0);
  ASSERT_EQ(pixels.count(), 3 * pitch + 16);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t k = 0; k < 16; ++k) EXPECT_EQ(std::bit_cast<float>(pixels.data()[y * pitch + k]), 0.0f) << y << " " << k;
  }
}

// No graph or no output: the pixels are emptied and nothing else happens.
TEST_F(SceneGraphBake, WithoutGraphOrOutputNothingIsBaked) {
  textures.newTextureDevices = 1;
  makeReadyScene(8, 4);
  const kldx::TextureBakeParams params = unitSquare(4);
  const size_t before = textures.slots.size();
  for (const auto& [g, o] : {std::pair<const kldx::ShadingGraph*, const kldx::ShadingNode*>{nullptr, &output},
                             std::pair<const kldx::ShadingGraph*, const kldx::ShadingNode*>{&graph, nullptr}}) {
    KUtils::SharedArray<int32_t> pixels;
    pixels.allocate(3);
    kldx::TextureHandle result;
    result.index = 9;
    EXPECT_EQ(scene->textureBakes.bakeTexture(result, g, o, params, &pixels, nullptr).index, -1);
    EXPECT_EQ(result.index, -1);
    EXPECT_EQ(pixels.count(), 0);
  }
  EXPECT_EQ(textures.slots.size(), before);
}

// A texture that cannot be made leaves the bake's constants in the
// devices' constant buffers until the next pass writes its own.
TEST_F(SceneGraphBake, FailedTextureKeepsTheBakeConstants) {
  makeReadyScene(8, 4);
  kldx::TextureBakeParams params;
  params.width = 6;
  params.height = 2;
  params.firstMap = 1;
  kldx::TextureHandle result;
  EXPECT_TRUE(scene->textureBakes.bakeTexture(result, &graph, &output, params, nullptr, nullptr).empty());
  device(0).directWrapper->execute();
  device(0).directWrapper->waitIdle();
  const std::vector<uint8_t> bytes =
      readBack(device(0), scene->deviceResources[0].controlDataGpu.get(), kldx::DispatchConstants::kSize);
  kldx::DispatchConstants c;
  std::memcpy(c.words.data(), bytes.data(), kldx::DispatchConstants::kSize);
  EXPECT_EQ(c.at(176), 0x7FFFFFFFu);
  EXPECT_EQ(c.at(180), 8u) << "the first map of a scatter object";
  EXPECT_EQ(c.at(184), 6u);
  EXPECT_EQ(c.at(188), 2u);
  EXPECT_EQ(c.at(192), std::bit_cast<uint32_t>(std::numeric_limits<float>::max())) << "the unset rectangle";
  EXPECT_EQ(c.at(208), 40u);
  EXPECT_EQ(c.at(212), 7u);
}

// A scene of two devices: each bakes its own copy of the graph's texture,
// and the texels come from the first.
TEST_F(SceneTextureBake, GraphBakeOnTwoDevicesFillsEachDevicesTexture) {
  textures.newTextureDevices = 2;
  makeReadyScene(8, 4);
  kldx::ShadingNodeType nodeType{};
  kldx::ShadingGraph graph{nullptr, nullptr};
  graph.streamStart = -1;
  kldx::ShadingNode output{&graph, &nodeType, 0};
  output.resultSlot = 7;
  kldx::TextureBakeParams params;
  params.width = 4;
  params.height = 4;
  params.rectangle = {0.0f, 1.0f, 0.0f, 1.0f};
  KUtils::SharedArray<int32_t> pixels;
  int32_t pitch = 0;
  kldx::TextureHandle result;
  gpu::testing::clearJournal(d3dDevice.get());
  gpu::testing::recordJournal(d3dDevice.get(), true);
  const kldx::TextureHandle handle = scene->textureBakes.bakeTexture(result, &graph, &output, params, &pixels, &pitch);
  ASSERT_GE(handle.index, 0);
  const std::vector<std::string> journal = gpu::testing::journal(d3dDevice.get());
  EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                          [](const std::string& line) { return line.rfind("DispatchRays('sp_raygen_bakeTexture'", 0) == 0; }),
            2);
  expectUnitSquarePoints(handle.index, 4);
  ASSERT_GT(pitch, 0);
  ASSERT_GE(pixels.count(), 3 * pitch + 16);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(pixels.data()[3 * pitch + 12]), 0.875f);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(pixels.data()[3 * pitch + 13]), 0.875f);
  expectFrameConstantsRestored();
}

}  // namespace

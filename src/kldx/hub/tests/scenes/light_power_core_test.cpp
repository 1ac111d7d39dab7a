// The light power map on a hub and core made with the program's own
// neighbours: a dim and a bright rectangle light over a floor. The frame's
// light preparation fills one texel per local light with its power, and
// light presampling then draws the bright light about as often as its share
// of the power says.
#include <array>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gpu/device_pass_kernels.h"
#include "device_readback.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "program_core_fixture.h"
#include "props/kldx_property.h"
#include "vendor/kits.h"

namespace kldx_test {
namespace {

constexpr int32_t kPowerWidth = 32, kPowerHeight = 24;

// Two 2 x 2 rectangle lights 2 units over a floor, facing down: "dim" at
// intensity 1 and "bright" at intensity 9; `extra` are further plug-in lines
// (each ending in a comma).
std::string writePowerScene(const std::string& extra = {}) {
  const std::filesystem::path folder = std::filesystem::canonical("/proc/self/exe").parent_path() / "light_power_core";
  std::filesystem::create_directories(folder);
  const std::filesystem::path path = folder / "two_lights.klscene";
  std::ofstream out(path);
  const auto panel = [](const char* name, float x, float intensity) {
    return std::string(R"({"type": "LightRectangle", "name": ")") + name +
           R"(", "params": {"transform": {"transform": [1, 0, 0, 0, 0, -1, 0, 1, 0, )" + std::to_string(x) +
           R"(, 2, 0]}, "u_size": 1, "v_size": 1, "intensity": )" + std::to_string(intensity) + "}},\n";
  };
  out << R"({"format": "klscene", "version": 1, "plugins": [)" << '\n'
      << R"({"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},)"
      << '\n'
      << R"({"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 1.9, 0]}, "fov": 2.4}},)"
      << '\n'
      << panel("dim", -3, 1) << panel("bright", 3, 9) << extra
      << R"({"type": "GeomStaticMesh", "name": "floor_mesh", "params": {"vertices": {"vectors": [[-8, 0, -8], [8, 0, -8], [8, 0, 8], [-8, 0, 8]]}, "faces": {"ints": [0, 2, 1, 0, 3, 2]}}},)"
      << '\n'
      << R"({"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "floor_mesh"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}})"
      << "\n]}\n";
  return path.string();
}

class LightPowerCoreTest : public ProgramCoreTest {
 protected:
  void SetUp() override {
    ProgramCoreTest::SetUp();
    // The many-light sampler's kit, which reservoir resampling needs.
    vendor::Kits kits;
    kits.rtxdi.present = true;
    vendor::setKits(kits);
    makeProgramCore(kPowerWidth, kPowerHeight);
  }
  void load(const std::string& extra = {}) {
    ASSERT_TRUE(core);
    ASSERT_TRUE(core->loadScene(writePowerScene(extra).c_str(), -1, {}));
  }
  void TearDown() override {
    ProgramCoreTest::TearDown();
    std::filesystem::remove_all(std::filesystem::canonical("/proc/self/exe").parent_path() / "light_power_core");
  }

  kldx::Scene& scene() { return dynamic_cast<kldx::SceneRenderingAdapter&>(*core->scene).scene(); }
  const kldx::GPULightList& list() { return scene().ownLights()->list(); }

  void setOption(const char* name, bool on) {
    core->renderOptions->properties().find(name)->setValue(kldx::Variant(on));
    core->optionsChanged = true;
  }

  // The finest level of device 0's power map, row after row: once filled
  // it is a shader resource, before that it waits for the pass.
  std::vector<float> powerTexels() {
    const kldx::LightListDevice& d = list().device(0);
    EXPECT_TRUE(d.powerMap);
    const D3D12_RESOURCE_STATES state = scene().deviceData[0].powerMapDue
                                            ? D3D12_RESOURCE_STATE_UNORDERED_ACCESS
                                            : D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
    return readFloatTexture(*devices()[0], d.powerMap.get(), state, d.powerMapWidth, d.powerMapHeight);
  }

  // The local-light presampling slots of device 0: light index and
  // probability bits.
  std::vector<std::array<uint32_t, 2>> presampledSlots() {
    ID3D12Resource* slots = scene().deviceResources[0].rtxdiPresampling.get();
    EXPECT_TRUE(slots);
    const size_t count = size_t{gpu::shaders::kPresampleTileSize} * gpu::shaders::kPresampleTileCount;
    const std::vector<uint8_t> bytes =
        readDeviceBuffer(*devices()[0], slots, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, count * 8);
    std::vector<std::array<uint32_t, 2>> values(bytes.size() / 8);
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 8);
    return values;
  }

  // The local lights' powers as the light records give them, in texel order.
  std::vector<float> recordPowers() {
    const kldx::SceneLightCounts counts = list().counts();
    std::vector<float> powers;
    for (int32_t k = counts.infiniteLights; k < counts.gpuLights; ++k) {
      powers.push_back(gpu::shaders::luminanceOf(list().tables().active.at(static_cast<size_t>(k)).emission));
    }
    return powers;
  }
};

TEST_F(LightPowerCoreTest, PresamplingFramesFillTheMapWithEachLocalLightsPower) {
  load();
  setOption("use_rtxdi", true);
  setOption("rtxdi_enable_local_light_importance_sampling", true);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);

  const std::vector<float> powers = recordPowers();
  ASSERT_EQ(powers.size(), 2u);
  // The file's order: the dim light first, the bright one nine times as
  // strong.
  EXPECT_NEAR(powers[1] / powers[0], 9.0f, 1e-3f);
  const std::vector<float> texels = powerTexels();
  ASSERT_GE(texels.size(), powers.size());
  for (size_t t = 0; t < texels.size(); ++t) {
    EXPECT_FLOAT_EQ(texels[t], t < powers.size() ? powers[t] : 0.0f) << t;
  }

  // Each slot draws a local light in proportion to its power and keeps that
  // probability.
  const std::vector<std::array<uint32_t, 2>> slots = presampledSlots();
  ASSERT_FALSE(slots.empty());
  size_t bright = 0;
  for (const auto& [light, probability] : slots) {
    ASSERT_LT(light, 2u);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(probability), light == 1 ? 0.9f : 0.1f);
    bright += light == 1 ? 1 : 0;
  }
  EXPECT_NEAR(static_cast<double>(bright) / static_cast<double>(slots.size()), 0.9, 0.01);
}

// Frames without presampling leave the map for the first frame that
// presamples: it is filled then, though no light changed in between.
TEST_F(LightPowerCoreTest, TheMapWaitsForTheFirstPresamplingFrame) {
  load();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
  for (const float texel : powerTexels()) EXPECT_EQ(texel, 0.0f);
  EXPECT_TRUE(scene().deviceData[0].powerMapDue);

  setOption("use_rtxdi", true);
  setOption("rtxdi_enable_local_light_importance_sampling", true);
  EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);
  const std::vector<float> powers = recordPowers();
  const std::vector<float> texels = powerTexels();
  ASSERT_GE(texels.size(), 2u);
  EXPECT_FLOAT_EQ(texels[0], powers.at(0));
  EXPECT_FLOAT_EQ(texels[1], powers.at(1));
  EXPECT_FALSE(scene().deviceData[0].powerMapDue);
}

// Each coarser level of the map holds the means of the texels below it,
// down to one texel; three lights make a 2 x 2 map of two levels, and the
// slots still draw each light by its share of the power.
TEST_F(LightPowerCoreTest, TheMapsMipChainHoldsTheMeansThatPresamplingDescends) {
  load(R"({"type": "LightRectangle", "name": "third", "params": {"transform": {"transform": [1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 2, 3]}, "u_size": 1, "v_size": 1, "intensity": 5}},)"
       "\n");
  setOption("use_rtxdi", true);
  setOption("rtxdi_enable_local_light_importance_sampling", true);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);

  const std::vector<float> powers = recordPowers();
  ASSERT_EQ(powers.size(), 3u);
  const kldx::LightListDevice& d = list().device(0);
  ASSERT_EQ(d.powerMapWidth, 2u);
  ASSERT_EQ(d.powerMapHeight, 2u);
  ASSERT_EQ(d.powerMap->GetDesc().MipLevels, 2);
  const std::vector<float> top =
      readFloatTexture(*devices()[0], d.powerMap.get(), D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE, 1, 1, 1);
  ASSERT_EQ(top.size(), 1u);
  const float total = powers[0] + powers[1] + powers[2];
  EXPECT_NEAR(top[0], total / 4, total * 1e-6f);

  std::array<size_t, 3> drawn{};
  const std::vector<std::array<uint32_t, 2>> slots = presampledSlots();
  ASSERT_FALSE(slots.empty());
  for (const auto& [light, probability] : slots) {
    ASSERT_LT(light, 3u);
    EXPECT_NEAR(std::bit_cast<float>(probability), powers[light] / total, 1e-6f);
    ++drawn[light];
  }
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(static_cast<double>(drawn[k]) / static_cast<double>(slots.size()), powers[k] / total, 0.01) << k;
  }
}

// A mesh light's two triangles follow the local lights in the map, each
// with its emission's power over its area (a 2 x 2 square: 2 each).
TEST_F(LightPowerCoreTest, MeshLightTrianglesFollowTheLocalLightsWithTheirPowerOverTheirArea) {
  load(R"({"type": "GeomStaticMesh", "name": "glow_mesh", "params": {"vertices": {"vectors": [[-1, 2, -1], [1, 2, -1], [1, 2, 1], [-1, 2, 1]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},)"
       "\n"
       R"({"type": "LightMesh", "name": "glow", "params": {"geometry": {"plugin": "glow_mesh"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}, "intensity": 4}},)"
       "\n");
  setOption("use_rtxdi", true);
  setOption("rtxdi_enable_local_light_importance_sampling", true);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kldx::TirselCore::Rendered);

  const kldx::SceneLightCounts counts = list().counts();
  ASSERT_EQ(counts.emissiveTriangles, 2);
  const std::vector<float> powers = recordPowers();
  ASSERT_EQ(powers.size(), 3u);
  ASSERT_EQ(list().meshLightOffsets().size(), 1u);
  const kldx::GPULight& mesh = list().tables().active.at(list().meshLightOffsets()[0].gpuIndex);
  const float trianglePower = gpu::shaders::luminanceOf(mesh.emission) * 2.0f;
  EXPECT_GT(trianglePower, 0.0f);
  const std::vector<float> texels = powerTexels();
  ASSERT_GE(texels.size(), 5u);
  for (size_t t = 0; t < 3; ++t) EXPECT_FLOAT_EQ(texels[t], powers[t]) << t;
  EXPECT_NEAR(texels[3], trianglePower, trianglePower * 1e-5f);
  EXPECT_NEAR(texels[4], trianglePower, trianglePower * 1e-5f);
  for (size_t t = 5; t < texels.size(); ++t) EXPECT_EQ(texels[t], 0.0f) << t;
}

}  // namespace
}  // namespace kldx_test

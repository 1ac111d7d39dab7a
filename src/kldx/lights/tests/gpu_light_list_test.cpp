// The GPU light list on a two-node software GPU: order, tree, forced sun,
// uploads read back from each device, shadow-ray sizing, power-map sizes and
// a device whose buffers cannot be made.

#include "kldx/lights/gpu_light_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../../../tests/render_device_fixture.h"
#include "light_record_fixture.h"

namespace {

using kldx::GPULight;
using kldx::GPULightList;
using kldx::LightEx;
using kldx_test::set;

constexpr int32_t kShadowKey = 7;

TEST(GPULightListSizes, PowerMap) {
  const struct {
    uint32_t entries, width, height;
    uint16_t levels;
  } cases[] = {{0, 1, 1, 1}, {1, 1, 1, 1}, {2, 2, 1, 2}, {5, 4, 2, 3}, {16, 4, 4, 3}, {17, 8, 4, 4}, {1000, 32, 32, 6}};
  for (const auto& c : cases) {
    const kldx::PowerMapSize s = kldx::powerMapSize(c.entries);
    EXPECT_EQ(s.width, c.width) << c.entries;
    EXPECT_EQ(s.height, c.height) << c.entries;
    EXPECT_EQ(s.levels, c.levels) << c.entries;
    EXPECT_EQ(s.bytes, s.levels == 1 ? 4ull * s.width * s.height : (16ull * s.width * s.height + 2) / 3);
  }
}

TEST(GPULightListSizes, ShadowRays) {
  const struct {
    bool enabled, tree;
    int32_t samples, infinite, rendered, rays;
    bool limited;
  } cases[] = {{true, false, 1, 0, 0, 1, false},  {true, false, 1, 2, 20, 17, true}, {true, false, 1, 0, 16, 17, false},
               {true, true, 4, 2, 100, 7, false}, {false, true, 4, 2, 100, 1, false}, {true, true, 20, 0, 30, 17, true}};
  for (const auto& c : cases) {
    kldx::LightListSettings s;
    s.lightsEnabled = c.enabled;
    s.treeEnabled = c.tree;
    s.treeSamples = c.samples;
    bool limited = !c.limited;
    EXPECT_EQ(kldx::shadowRaysPerIntersection(s, c.infinite, c.rendered, limited), c.rays);
    EXPECT_EQ(limited, c.limited);
  }
}

class GPULightListTest : public kldx_test::RenderDeviceTest {
 protected:
  gpu::AdapterConfig adapterConfig() const override {
    gpu::AdapterConfig c;
    c.nodes.resize(2);
    return c;
  }
  void SetUp() override {
    RenderDeviceTest::SetUp();
    ASSERT_EQ(devices.size(), 2u);
    list = std::make_unique<GPULightList>(scene.table, devicePointers, kShadowKey);
  }
  void releaseAll() override { list.reset(); }

  LightEx& light(int32_t type, const KUtils::Vector& at = {}) {
    LightEx& l = kldx_test::renderedLight(scene, type);
    l.transform.offset = at;
    return l;
  }

  // The bytes of a device's table against the CPU records.
  template <class T>
  void expectUploaded(size_t device, const kldx::GpuTable& table, const std::vector<T>& records) {
    ASSERT_EQ(table.count, static_cast<int32_t>(records.size()));
    ASSERT_EQ(table.stride, static_cast<int32_t>(sizeof(T)));
    const std::vector<uint8_t> bytes =
        readBack(*devices[device], table.buffer.getResource().get(), records.size() * sizeof(T));
    EXPECT_EQ(std::memcmp(bytes.data(), records.data(), bytes.size()), 0);
  }

  int32_t shadowRequest(size_t device) { return devices[device]->shadowRayRequests.at(kShadowKey); }

  kldx_test::FakeLightScene scene;
  std::unique_ptr<GPULightList> list;
};

TEST_F(GPULightListTest, NoLights) {
  list->settings.treeEnabled = false;
  kldx_test::LogCapture log;
  list->updateGPULights(false);
  EXPECT_TRUE(log.contains("Using 0 lights.\n"));
  EXPECT_FALSE(list->broken());
  EXPECT_EQ(list->counts().gpuLights, 0);
  EXPECT_EQ(list->sun(), nullptr);
  for (size_t d = 0; d < 2; ++d) {
    EXPECT_EQ(list->buffers(static_cast<int>(d)).lights.count, 0);
    EXPECT_FALSE(list->buffers(static_cast<int>(d)).lights.buffer);
    EXPECT_EQ(shadowRequest(d), 16);
    EXPECT_EQ(list->device(static_cast<int>(d)).powerMapWidth, 1u);
  }
  // One preparation per device, then none until the next update.
  EXPECT_TRUE(list->takePreparation());
  EXPECT_TRUE(list->takePreparation());
  EXPECT_FALSE(list->takePreparation());
}

TEST_F(GPULightListTest, InfiniteLightsFirstThenTheTreeOverTheLocalOnes) {
  LightEx& omniA = light(kldx::LightOmni, {0, 0, 0});
  LightEx& direct = light(kldx::LightDirect);
  LightEx& omniB = light(kldx::LightOmni, {10, 0, 0});
  LightEx& infiniteSecond = light(kldx::LightDirectSecond);
  set(infiniteSecond.decay_type, int32_t{0});
  LightEx& localSecond = light(kldx::LightDirectSecond, {5, 5, 0});
  set(localSecond.decay_type, int32_t{1});
  LightEx& off = light(kldx::LightOmni);
  set(off.enabled, false);
  list->settings.treeSamples = 3;

  kldx_test::LogCapture log;
  list->updateGPULights(false);
  EXPECT_TRUE(log.contains("Using 5 lights.\n"));
  ASSERT_FALSE(list->broken());
  EXPECT_EQ(list->infiniteCount(), 2);
  EXPECT_EQ(list->renderedCount(), 5);
  EXPECT_EQ(direct.gpuLightIndex, 0);
  EXPECT_EQ(infiniteSecond.gpuLightIndex, 1);
  EXPECT_EQ(omniA.gpuLightIndex, 2);
  EXPECT_EQ(omniB.gpuLightIndex, 3);
  EXPECT_EQ(localSecond.gpuLightIndex, 4);
  EXPECT_EQ(off.gpuLightIndex, -1);
  EXPECT_EQ(list->tables().inactive.size(), 1u);

  // Three local lights: five nodes; each leaf names its light and the
  // light's record names its leaf; infinite lights have none.
  const auto& nodes = list->treeNodes();
  ASSERT_EQ(nodes.size(), 5u);
  EXPECT_EQ(nodes[0].link, ~1);
  EXPECT_EQ(nodes[0].parent, -1);
  const auto& records = list->tables().active;
  for (size_t k = 0; k < records.size(); ++k) {
    const int32_t leaf = records[k].treeLeaf;
    if (k < 2) {
      EXPECT_EQ(leaf, -1);
      continue;
    }
    ASSERT_GE(leaf, 0);
    EXPECT_EQ(nodes[static_cast<size_t>(leaf)].link, static_cast<int32_t>(k));
  }
  // The root's box spans the three local positions.
  EXPECT_FLOAT_EQ(nodes[0].centre[0], 5);
  EXPECT_FLOAT_EQ(nodes[0].squaredDiagonal, 125);

  for (size_t d = 0; d < 2; ++d) {
    SCOPED_TRACE(d);
    expectUploaded(d, list->buffers(static_cast<int>(d)).lights, records);
    expectUploaded(d, list->buffers(static_cast<int>(d)).lightTree, nodes);
    EXPECT_EQ(list->device(static_cast<int>(d)).powerMapWidth, 4u);
    EXPECT_EQ(list->device(static_cast<int>(d)).powerMapHeight, 2u);
    // Tree samples plus infinite lights plus one.
    EXPECT_EQ(shadowRequest(d), 6 * 16);
  }

  // Without the tree the buffer goes and every rendered light counts.
  list->settings.treeEnabled = false;
  list->updateGPULights(true);
  EXPECT_TRUE(list->treeNodes().empty());
  EXPECT_FALSE(list->buffers(1).lightTree.buffer);
  EXPECT_EQ(list->buffers(1).lightTree.stride, 24);
  EXPECT_EQ(list->tables().active[2].treeLeaf, -1);
  EXPECT_EQ(shadowRequest(1), 6 * 16);
}

TEST_F(GPULightListTest, TheSceneSunIsForcedInWhenLightsAreDisabled) {
  const int sunSlot = scene.table.addDefaultSun(true, false);
  LightEx& omni = light(kldx::LightOmni);
  list->settings.lightsEnabled = false;
  kldx_test::LogCapture log;
  list->updateGPULights(false);
  EXPECT_TRUE(log.contains("Using 0 lights.\n"));
  EXPECT_EQ(list->renderedCount(), 0);
  EXPECT_EQ(list->sunIndex(), 0);
  EXPECT_TRUE(list->sunForced());
  ASSERT_EQ(list->tables().active.size(), 1u);
  EXPECT_EQ(list->tables().active[0].flags & 0xF, static_cast<uint32_t>(kldx::LightSun));
  // The omni light is listed inactive; the sun is not.
  ASSERT_EQ(list->tables().inactive.size(), 1u);
  EXPECT_EQ(list->tables().inactive[0].objectId, static_cast<uint32_t>(omni.id()));
  const kldx::SunState* sun = list->sun();
  ASSERT_NE(sun, nullptr);
  const LightEx& sunLight = *scene.table.lightAt(sunSlot);
  const kldx::Time& time = sunLight.time->value().asTime();
  EXPECT_EQ(sun->hours, time.hours);
  EXPECT_EQ(sun->minutes, time.minutes);
  EXPECT_EQ(sun->intensity, sunLight.intensity->value().asFloat());
  const KUtils::Vector z = sunLight.getSunTransform().m.c2;
  EXPECT_NEAR(sun->skyDirection[2] * KUtils::length(z), z.z, 1e-6f);
  EXPECT_EQ(shadowRequest(0), 16);
  // The record of the forced sun is uploaded with the rest.
  expectUploaded(1, list->buffers(1).lights, list->tables().active);

  // Enabled, the sun is an ordinary infinite light.
  list->settings.lightsEnabled = true;
  list->updateGPULights(true);
  EXPECT_FALSE(list->sunForced());
  EXPECT_EQ(list->sunIndex(), 0);
  EXPECT_EQ(scene.table.lightAt(sunSlot)->gpuLightIndex, 0);
  EXPECT_EQ(list->renderedCount(), 2);

  // Releasing the sun through the role leaves the list without one.
  list->releaseLight(sunSlot);
  list->updateGPULights(true);
  EXPECT_EQ(list->sunIndex(), -1);
  EXPECT_EQ(list->sun(), nullptr);
  EXPECT_EQ(list->renderedCount(), 1);
  list->releaseAllLights();
  EXPECT_EQ(scene.table.count(), 0);
  EXPECT_EQ(list->counts().gpuLights, 0);
}

TEST_F(GPULightListTest, AFailedDeviceMarksTheListBrokenAndTheClosingStepsStillRun) {
  light(kldx::LightOmni);
  light(kldx::LightSphere, {1, 0, 0});
  // The last resource an update makes is device 1's power map: find how
  // many resources an update makes, then fail the last one.
  list->updateGPULights(true);
  ASSERT_FALSE(list->broken());
  UINT total = 0;
  for (UINT n = 1; n < 64 && !total; ++n) {
    gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::CreateResource, n, E_OUTOFMEMORY);
    list->updateGPULights(true);
    gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::CreateResource, 0, S_OK);
    if (!list->broken()) total = n - 1;
  }
  ASSERT_GT(total, 1u);
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::CreateResource, total, E_OUTOFMEMORY);
  devices[0]->shadowRayRequests.clear();
  devices[1]->shadowRayRequests.clear();
  kldx_test::LogCapture log;
  list->updateGPULights(false);
  EXPECT_TRUE(list->broken());
  EXPECT_TRUE(list->device(0).powerMap);
  EXPECT_FALSE(list->device(1).powerMap);
  expectUploaded(0, list->buffers(0).lights, list->tables().active);
  // The log line, the preparations and the shadow rays come all the same.
  EXPECT_TRUE(log.contains("Using 2 lights.\n"));
  EXPECT_TRUE(list->takePreparation());
  EXPECT_EQ(shadowRequest(0), 2 * 16);
  EXPECT_EQ(shadowRequest(1), 2 * 16);
}

}  // namespace

#include <gtest/gtest.h>

#include <memory>

#include "kldx/shading/scene_shading_graphs_adapter.h"
#include "kldx/shading/shading_graph_manager.h"
#include "render_device_fixture.h"

namespace {

class ShadingGraphUpload : public kldx_test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    manager = std::make_unique<kldx::ShadingGraphManager>(devicePointers);
  }
  void releaseAll() override { manager.reset(); }

  std::unique_ptr<kldx::ShadingGraphManager> manager;
  kldx_test::LogCapture log;
};

TEST_F(ShadingGraphUpload, AFullRebuildWithoutGraphsSizesOneSlotPerThread) {
  EXPECT_TRUE(manager->updateGPUData(false, nullptr, true, 0.0f, nullptr, nullptr));
  EXPECT_EQ(manager->nodeStream().count(), 0);
  const kldx::ShadingGraphManager::DeviceData& data = manager->deviceData(0);
  EXPECT_FALSE(data.nodesDataCPU || data.nodesDataGPU.buffer);
  // One word per thread: 40 units of 512 threads.
  EXPECT_EQ(data.localResultsWords, 40 * 512);
  EXPECT_TRUE(data.localResults.buffer);
  EXPECT_EQ(manager->localSlotsTimes32(), 32);
  EXPECT_EQ(manager->uploadCount(), 1u);
  EXPECT_TRUE(log.contains("Memory for all 0 shading graphs : 0.00 KBytes.\n"));
  EXPECT_TRUE(log.contains("Shading graph local result slots per thread changed to 1.\n"));
}

TEST_F(ShadingGraphUpload, APartialRebuildWithNothingChangedTouchesNoBuffer) {
  manager->createGraph();
  ASSERT_TRUE(manager->updateGPUData(true, nullptr, false, 1.0f, nullptr, nullptr));
  const kldx::GpuBuffer* results = manager->deviceData(0).localResults.buffer.get();
  const uint64_t uploads = manager->uploadCount();
  bool changed = true;
  EXPECT_TRUE(manager->updateGPUData(true, &changed, false, 1.0f, nullptr, nullptr));
  EXPECT_FALSE(changed);
  EXPECT_EQ(manager->uploadCount(), uploads);
  EXPECT_EQ(manager->deviceData(0).localResults.buffer.get(), results);
  // A new graph turns the next partial rebuild into a full one.
  manager->createGraph();
  EXPECT_TRUE(manager->updateGPUData(true, &changed, false, 1.0f, nullptr, nullptr));
  EXPECT_TRUE(changed);
}

TEST_F(ShadingGraphUpload, TheSceneReadsTheManagersBuffers) {
  kldx::SceneShadingGraphsAdapter scene(*manager);
  const int64_t before = scene.generation();
  EXPECT_TRUE(scene.updateGPUData());
  EXPECT_GT(scene.generation(), before);
  EXPECT_EQ(scene.localResultSlots(0).buffer.get(), manager->deviceData(0).localResults.buffer.get());
  EXPECT_EQ(scene.localResultSlots(0).count, 40 * 512);
  EXPECT_EQ(scene.slotsPerThreadTimes32(), 32);
  EXPECT_FALSE(scene.nodesData(0).buffer);
  manager->createGraph()->timeFlags = kldx::kTimeDependent;
  EXPECT_EQ(scene.animationBits(), uint32_t(kldx::kTimeDependent));
}

}  // namespace

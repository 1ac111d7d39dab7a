/*
 * Checks how the manager brings its graphs to the render devices: the node stream is serialised
 * once, copied to the buffers of each device, and a buffer for the threads' local results is sized
 * beside it. The first argument of updateGPUData chooses a partial rebuild, which skips graphs
 * that have not changed, over a full one. Tests compare the upload count, buffer identity and
 * contents before and after such calls. Graphs with nodes are finalized before they are uploaded.
 */
#include <gtest/gtest.h>

#include <memory>

#include "graph_builder.h"
#include "kldx/shading/scene_shading_graphs_adapter.h"
#include "kldx/shading/shading_graph_manager.h"
#include "render_device_fixture.h"

namespace {

class ShadingGraphUpload : public kldx_test::RenderDeviceTest {
 protected:
  // The manager is built here and not as a plain member because it takes the device pointers of
  // the base fixture, whose SetUp runs first.
  void SetUp() override {
    RenderDeviceTest::SetUp();
    manager = std::make_unique<kldx::ShadingGraphManager>(devicePointers);
  }
  // Destroys the manager and with it the buffers it owns.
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
  // The slot count is kept in 32nds: one word per thread reads as 32.
  EXPECT_EQ(manager->localSlotsTimes32(), 32);
  EXPECT_EQ(manager->uploadCount(), 1u);
  EXPECT_TRUE(log.contains("Memory for all 0 shading graphs : 0.00 KBytes.\n"));
  EXPECT_TRUE(log.contains("Shading graph local result slots per thread changed to 1.\n"));
}

TEST_F(ShadingGraphUpload, APartialRebuildWithNothingChangedTouchesNoBuffer) {
  manager->createGraph();
  // Although a partial rebuild is asked for, the new graph makes this a full one; it has to be
  // done before the counters below are taken.
  ASSERT_TRUE(manager->updateGPUData(true, nullptr, false, 1.0f, nullptr, nullptr));
  const kldx::GpuBuffer* results = manager->deviceData(0).localResults.buffer.get();
  const uint64_t uploads = manager->uploadCount();
  // Starts as true, so the false expected below must have been written by the call.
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
  // The adapter reads the flags from the manager's graphs, so a graph added after the update shows
  // without another one.
  manager->createGraph()->timeFlags = kldx::kTimeDependent;
  EXPECT_EQ(scene.animationBits(), uint32_t(kldx::kTimeDependent));
}

TEST_F(ShadingGraphUpload, EveryDeviceReadsTheStream) {
  kldx::ShadingGraph* graph = manager->createGraph();
  kldx_test::GraphBuilder make(*graph);
  make.input(make.node("TexBitmap", true), "bitmap_tex_id").intValue = 9;
  graph->finalize("g", false);
  ASSERT_TRUE(manager->updateGPUData(false, nullptr, false, 0.0f, nullptr, nullptr));
  const KUtils::Table<uint32_t>& stream = manager->nodeStream();
  // One bitmap node gives a stream of 23 words, and each device must read back the same words.
  ASSERT_EQ(stream.count(), 23);
  for (size_t d = 0; d < devices.size(); ++d) {
    const std::vector<uint32_t> words = readTable<uint32_t>(device(d), manager->deviceData(d).nodesDataGPU);
    EXPECT_EQ(words, std::vector<uint32_t>(stream.begin(), stream.end()));
  }
  // A value change of the same length refills the buffers in place.
  const kldx::GpuBuffer* before = manager->deviceData(0).nodesDataGPU.buffer.get();
  // The value is edited after finalize; order and slots do not depend on it, so serialising again
  // is enough.
  make.input(*graph->nodes[0], "bitmap_tex_id").intValue = 10;
  ASSERT_TRUE(manager->updateGPUData(false, nullptr, false, 0.0f, nullptr, nullptr));
  EXPECT_EQ(manager->deviceData(0).nodesDataGPU.buffer.get(), before);
  // Word 12 of this stream holds the texture id, now 10 in place of 9.
  EXPECT_EQ(readTable<uint32_t>(device(), manager->deviceData(0).nodesDataGPU)[12], 10u);
}

// A failed rebuild leaves no half-made state: the stream is emptied, the first device has neither
// of its node buffers, and the upload is not counted.
TEST_F(ShadingGraphUpload, ABufferThatCannotBeMadeEmptiesTheStream) {
  kldx::ShadingGraph* graph = manager->createGraph();
  kldx_test::GraphBuilder(*graph).node("TexBitmap", true);
  graph->finalize("g", false);
  const uint64_t uploads = manager->uploadCount();
  // Both the next heap and the next resource creation are made to fail, so the buffer cannot be
  // had by either call.
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::CreateHeap, 1, E_OUTOFMEMORY);
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::CreateResource, 1, E_OUTOFMEMORY);
  EXPECT_FALSE(manager->updateGPUData(false, nullptr, false, 0.0f, nullptr, nullptr));
  EXPECT_EQ(manager->nodeStream().count(), 0);
  EXPECT_FALSE(manager->deviceData(0).nodesDataCPU || manager->deviceData(0).nodesDataGPU.buffer);
  EXPECT_EQ(manager->uploadCount(), uploads);
  gpu::testing::takeMessages(d3dDevice.get());
  // The next rebuild makes them.
  EXPECT_TRUE(manager->updateGPUData(false, nullptr, false, 0.0f, nullptr, nullptr));
  EXPECT_TRUE(manager->deviceData(0).nodesDataGPU.buffer);
}

TEST_F(ShadingGraphUpload, ChangingGraphsReportTheirOwners) {
  kldx::ShadingGraph* timed = manager->createGraph();
  kldx_test::GraphBuilder(*timed).node("TexBitmap", true).flags = kldx::kTimeDependent;
  // The first id names the light that uses the graph, the second the material; they come back in
  // the matching sets.
  timed->updateIds[0] = 3;
  timed->updateIds[1] = 4;
  kldx::ShadingGraph* still = manager->createGraph();
  kldx_test::GraphBuilder(*still).node("TexBitmap", true);
  still->updateIds[0] = 5;
  timed->finalize("t", false);
  still->finalize("s", false);
  // A full rebuild at time 0 gives the partial one a state to compare with.
  ASSERT_TRUE(manager->updateGPUData(false, nullptr, false, 0.0f, nullptr, nullptr));
  std::unordered_set<int32_t> lights, materials;
  bool changed = false;
  // Moving the time from 0 to 1 changes just the time dependent graph, so ids 3 and 4 are reported
  // and light 5 of the other graph is not.
  ASSERT_TRUE(manager->updateGPUData(true, &changed, false, 1.0f, &lights, &materials));
  EXPECT_EQ(lights, std::unordered_set<int32_t>{3});
  EXPECT_EQ(materials, std::unordered_set<int32_t>{4});
  // The graph keeps the time it was last written for.
  EXPECT_EQ(timed->time, 1.0f);
}

}  // namespace

/*
 * Runs the job that fills a set of render device records with root signatures, compute passes and
 * a ray-tracing pipeline table, then checks what ended up in each record. The job takes the table,
 * the record pointers and the node types. It is run on a worker pool for two nodes of one adapter
 * and for two adapters, and on the calling thread for a single node. Results come back in two
 * places: one HRESULT per record in the job's failures, and the objects left in the records and
 * the table entries. The node tests expect the second node to reuse the first node's scene
 * signatures, while separate adapters must share nothing.
 */
#include "kldx/d3d/device_pipelines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kldx/d3d/device_passes.h"
#include "kldx/d3d/raytracing_pipeline.h"
#include "kutils/threads/thread_manager.h"
#include "node_types_fake.h"
#include "render_device_fixture.h"
#include "render_log_capture.h"

namespace {

using kldx::DevicePass;

// Two nodes of one adapter, built on a pool of workers.
class DevicePipelinesConcurrency : public kldx_test::RenderDeviceTest {
 protected:
  gpu::AdapterConfig adapterConfig() const override {
    gpu::AdapterConfig config;
    config.nodes.resize(2);
    return config;
  }
  // Drops the table with the state objects its entries hold. The job was built on this same table,
  // so it must not be run again afterwards.
  void releaseAll() override { table.reset(); }

  void createAll(const kldx::NodeTypeCallables& nodeTypes) {
    // One table entry per device record, so entries[i] belongs to devicePointers[i].
    table = std::make_unique<kldx::RayTracingPipelineTable>(static_cast<int32_t>(devicePointers.size()));
    job = std::make_unique<kldx::CreatePipelineMT>(*table, devicePointers, nodeTypes);
    // The tests read failures and the records right after this call without waiting, so it must
    // return only once the run of each device has ended.
    job->createAll(&pool);
  }

  // Declared first so that it is destroyed last: the job and the table go away while the pool
  // still exists.
  KUtils::WinThreadManager pool{nullptr};
  std::unique_ptr<kldx::RayTracingPipelineTable> table;
  std::unique_ptr<kldx::CreatePipelineMT> job;
};

TEST_F(DevicePipelinesConcurrency, SecondNodeSharesSceneSignaturesAndBuildsItsOwnPasses) {
  const kldx_test::FakeNodeTypes nodeTypes(3);
  createAll(nodeTypes);
  ASSERT_EQ(devices.size(), 2u);
  // One result per device, in the order of devicePointers.
  EXPECT_EQ(job->failures, (std::vector<HRESULT>{S_OK, S_OK}));
  const kldx::RenderDevice& first = device(0);
  const kldx::RenderDevice& second = device(1);
  for (int s = 0; s < 3; ++s) {
    // Asserted before the comparison, because two null signatures would also compare equal.
    ASSERT_TRUE(first.rootSignatures[s]) << s;
    EXPECT_EQ(second.rootSignatures[s].get(), first.rootSignatures[s].get()) << s;
  }
  // Only the adapter's first node builds a ray-tracing pipeline.
  EXPECT_TRUE(table->entries[0].stateObject);
  // The empty entry is the expected result for a second node, not a failure: its HRESULT above is
  // S_OK.
  EXPECT_FALSE(table->entries[1].stateObject);

  // A sample of passes with the scene signature each must use. With -1 the loop below only checks
  // that some root signature exists.
  const struct {
    DevicePass pass;
    int sceneSignature;  // index into rootSignatures, or -1 for a pass's own
  } cases[] = {
      {DevicePass::PathSpaceAdvance, 0},     {DevicePass::UpdateNoiseLevel, 0}, {DevicePass::ResetMinMip, 0},
      {DevicePass::PrepareTriangleLights, 2}, {DevicePass::Subdivision, -1},    {DevicePass::SkyBake, -1},
      {DevicePass::RtxdiPresampleRegir, 0},
  };
  for (const kldx::RenderDevice* record : {&first, &second}) {
    for (size_t p = 0; p < kldx::kDevicePassCount; ++p) {
      const kldx::ComputeShaderPass& pass = record->passes.generic[p];
      EXPECT_TRUE(pass.pipelineState()) << p;
      // A pass must record through its own node's wrapper; one taken from the other node would
      // show up here.
      EXPECT_EQ(pass.commandWrapper(), record->directWrapper.get()) << p;
      // Ties the position in generic to the enum: pass p must carry the name of DevicePass value
      // p.
      EXPECT_STREQ(pass.name().ptr(), kldx::devicePassName(static_cast<DevicePass>(p)));
    }
    EXPECT_TRUE(record->passes.mips.pipelineState());
    EXPECT_TRUE(record->passes.wind.pipelineState());
    for (const auto& c : cases) {
      const auto& signature = record->passes[c.pass].rootSignature();
      ASSERT_TRUE(signature) << kldx::devicePassName(c.pass);
      if (c.sceneSignature >= 0) {
        EXPECT_EQ(signature.get(), record->rootSignatures[c.sceneSignature].get());
      }
    }
  }
  // Each node has its own pass root signatures and pipeline states.
  for (DevicePass p : {DevicePass::Subdivision, DevicePass::SkyBake, DevicePass::ClearCounters}) {
    // Pipeline states stay separate per node even for passes whose root signature is shared
    // between the nodes.
    EXPECT_NE(first.passes[p].pipelineState().get(), second.passes[p].pipelineState().get());
  }
  EXPECT_NE(first.passes[DevicePass::Subdivision].rootSignature().get(),
            second.passes[DevicePass::Subdivision].rootSignature().get());
}

// The first node's state object is refused: its run reports the error and
// returns instead of letting it leave the worker; the second node's run
// still builds its passes.
TEST_F(DevicePipelinesConcurrency, RefusedStateObjectIsReportedNotThrown) {
  const kldx_test::FakeNodeTypes nodeTypes(1, "NotInTheLibrary");
  kldx_test::LogCapture log;
  createAll(nodeTypes);
  // The failure stays in slot 0. E_POINTER is 0x80004003, the code looked for in the log text
  // below.
  EXPECT_EQ(job->failures, (std::vector<HRESULT>{E_POINTER, S_OK}));
  EXPECT_FALSE(table->entries[0].stateObject);
  bool reported = false;
  for (const auto& line : log.texts()) {
    // Searches for the sentence inside each line, so a prefix or suffix added by the logger does
    // not matter.
    reported |= line.find("Creating the pipelines of device 0 failed (0x80004003).") != std::string::npos;
  }
  EXPECT_TRUE(reported);
  EXPECT_TRUE(device(1).passes[DevicePass::ClearCounters].pipelineState());
  EXPECT_TRUE(device(1).passes.wind.pipelineState());
  gpu::testing::takeMessages(d3dDevice.get());  // the refusal's own message
}

// One node: no pool needed, the run is called directly.
class DevicePipelinesTest : public kldx_test::RenderDeviceTest {
 protected:
  void releaseAll() override { table.reset(); }
  std::unique_ptr<kldx::RayTracingPipelineTable> table;
};

// Every pass's own program is registered by the job and fits its root
// signature: no warning or error is logged.
TEST_F(DevicePipelinesTest, OneNodeBuildsEverythingOnTheCallingThread) {
  const kldx_test::FakeNodeTypes nodeTypes(2);
  kldx_test::LogCapture log;
  table = std::make_unique<kldx::RayTracingPipelineTable>(1);
  kldx::CreatePipelineMT job(*table, devicePointers, nodeTypes);
  job.createAll(nullptr);
  EXPECT_EQ(job.failures, std::vector<HRESULT>{S_OK});
  EXPECT_TRUE(table->entries[0].stateObject);
  for (const auto& pass : device().passes.generic) EXPECT_TRUE(pass.pipelineState()) << pass.name().ptr();
  EXPECT_TRUE(device().passes.mips.pipelineState());
  // A strict comparison: a line logged at LogWarning itself already fails the test.
  for (const kldx_test::LogLine& line : log.lines()) EXPECT_LT(line.level, kldx::LogWarning) << line.text;
}

// Two adapters of one node each: the second record is a first node of its
// own device, so it shares nothing and builds its own pipeline.
TEST(DevicePipelinesAdaptersConcurrency, EachAdapterGetsItsOwnSignaturesAndPipeline) {
  // A process-wide switch, set by hand because this test does not use the fixture; the last line
  // sets it back.
  kldx::suppressErrorBoxes = true;
  gpu::AdapterConfig second;
  second.luid = {2, 0};
  gpu::testing::setAdapters({gpu::AdapterConfig{}, second});
  ComPtr<IDXGIFactory4> factory;
  ASSERT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(factory.put())), S_OK);
  std::vector<ComPtr<ID3D12Device>> d3dDevices;
  std::vector<std::unique_ptr<kldx::RenderDevice>> records;
  std::vector<kldx::RenderDevice*> pointers;
  for (UINT a = 0; a < 2; ++a) {
    ComPtr<IDXGIAdapter1> adapter;
    ASSERT_EQ(factory->EnumAdapters1(a, adapter.put()), S_OK);
    ComPtr<ID3D12Device> d3d;
    ASSERT_EQ(D3D12CreateDevice(adapter.get(), D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(d3d.put())), S_OK);
    // The test never deletes the two wrappers. They are handed to the record, and the live object
    // count of 0 at the end relies on their being gone once the record is destroyed.
    auto* direct = new kldx::CommandWrapper(d3d, 1, nullptr, 2, D3D12_COMMAND_LIST_TYPE_DIRECT);
    auto* copy = new kldx::CommandWrapper(d3d, 1, nullptr, 2, D3D12_COMMAND_LIST_TYPE_COPY);
    kldx::DeviceIdentity identity;
    identity.unitCount = 1;
    records.push_back(
        std::make_unique<kldx::RenderDevice>(d3d, 1, adapter.as<IDXGIAdapter3>(), direct, copy, identity));
    pointers.push_back(records.back().get());
    // Keeps a reference to the device beyond its record, so that messages and live objects can
    // still be queried after the records are cleared.
    d3dDevices.push_back(std::move(d3d));
  }
  {
    // The scope ends before the records are cleared, so the table's state objects are released
    // before live objects are counted. Within it the job is destroyed first, then the pool, then
    // the table.
    const kldx_test::FakeNodeTypes nodeTypes(1);
    kldx::RayTracingPipelineTable table(2);
    KUtils::WinThreadManager pool{nullptr};
    kldx::CreatePipelineMT job(table, pointers, nodeTypes);
    job.createAll(&pool);
    EXPECT_EQ(job.failures, (std::vector<HRESULT>{S_OK, S_OK}));
    for (int s = 0; s < 3; ++s) {
      ASSERT_TRUE(records[1]->rootSignatures[s]);
      EXPECT_NE(records[0]->rootSignatures[s].get(), records[1]->rootSignatures[s].get());
    }
    EXPECT_TRUE(table.entries[0].stateObject);
    EXPECT_TRUE(table.entries[1].stateObject);
    EXPECT_TRUE(records[1]->passes[DevicePass::RtxdiPrepareLights].pipelineState());
  }
  // The order matters: records first, then the leak check on devices that are still held, then the
  // devices, and only then the adapter setup.
  pointers.clear();
  records.clear();
  for (auto& d3d : d3dDevices) {
    for (const auto& m : gpu::testing::takeMessages(d3d.get())) ADD_FAILURE() << "unexpected message: " << m.text;
    EXPECT_EQ(gpu::testing::liveObjects(d3d.get()), 0u);
  }
  d3dDevices.clear();
  gpu::testing::resetAdapters();
  kldx::suppressErrorBoxes = false;
}

}  // namespace

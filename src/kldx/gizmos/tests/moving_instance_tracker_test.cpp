// The moving-instance tracker on the software GPU: dense indices, the
// previous-frame and id buffers with their views, the ids in index order,
// the per-device pass's thread groups, clearing, and a buffer that cannot be
// made.
#include "kldx/gizmos/moving_instance_tracker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/testing.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/gpu_resources.h"
#include "render_device_fixture.h"

namespace {

// One run of the per-device pass.
struct MovingPassRun {
  size_t device;
  ID3D12Resource* instanceData;
  ID3D12Resource* second;
  uint32_t groups;
};

class MovingInstanceTrackerTest : public kldx_test::RenderDeviceTest {
 protected:
  // The base fixture goes first, since the tracker is built from the device pointers.
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // The callback stands in for the per-device pass: it only records its arguments, so the tests
    // can count the runs and check their buffers and groups.
    tracker = std::make_unique<kldx::MovingInstanceTracker>(
        devicePointers, [this](size_t device, ID3D12Resource* data, ID3D12Resource* second, uint32_t groups) {
          runs.push_back({device, data, second, groups});
        });
  }
  // Recorded commands may still refer to the tracker's buffers, and a Direct3D 12 command list
  // does not keep resources alive. The list is therefore run and waited for before the buffers go.
  void releaseAll() override {
    device().directWrapper->execute();
    device().directWrapper->waitIdle();
    tracker.reset();
    heap.reset();
  }
  // The ids buffer's words, read back through a read-back buffer.
  std::vector<uint32_t> readIds() {
    const ComPtr<ID3D12Resource> ids = tracker->buffers(0).ids;
    const auto count = static_cast<size_t>(tracker->bufferCount());
    ComPtr<ID3D12Resource> readback;
    const D3D12_HEAP_PROPERTIES heapType{D3D12_HEAP_TYPE_READBACK, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                         D3D12_MEMORY_POOL_UNKNOWN, 0, 0};
    // CopyResource needs two resources of equal size, so the buffer gets exactly one 4-byte word
    // per id. A read-back heap also requires the copy-destination state.
    kldx::createBufferResource(readback, device(), count * 4, D3D12_RESOURCE_FLAG_NONE,
                               D3D12_RESOURCE_STATE_COPY_DEST, heapType);
    device().directWrapper->list()->CopyResource(readback.get(), ids.get());
    // The copy happens on the GPU, so the words may be read only after the list has run and the
    // wait is over.
    device().directWrapper->execute();
    device().directWrapper->waitIdle();
    std::vector<uint32_t> words(count);
    kldx::readBuffer(words.data(), readback, count * 4);
    return words;
  }
  // Makes a heap that shaders cannot see and returns its first handle. The heap is kept in a
  // member because the handle is valid only as long as the heap lives.
  D3D12_CPU_DESCRIPTOR_HANDLE descriptorHeap() {
    const D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 4,
                                          D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    // EXPECT rather than ASSERT, as the fatal form cannot be used in a function that returns a
    // value.
    EXPECT_EQ(d3dDevice->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.put())), S_OK);
    return heap->GetCPUDescriptorHandleForHeapStart();
  }

  std::unique_ptr<kldx::MovingInstanceTracker> tracker;
  std::vector<MovingPassRun> runs;
  ComPtr<ID3D12DescriptorHeap> heap;
};

TEST_F(MovingInstanceTrackerTest, WithoutMovingInstancesNothingIsMadeOrRun) {
  EXPECT_TRUE(tracker->update());
  EXPECT_EQ(tracker->buffers(0).previousFrame, nullptr);
  EXPECT_EQ(tracker->buffers(0).ids, nullptr);
  EXPECT_TRUE(runs.empty());
}

TEST_F(MovingInstanceTrackerTest, IdsGetDenseIndicesOnceAndReachTheDeviceInIndexOrder) {
  // Indices follow the order of registration, not the size of the id: 40 gets 0 and 7 gets 1.
  EXPECT_EQ(tracker->registerMovingInstance(40), 0);
  EXPECT_EQ(tracker->registerMovingInstance(7), 1);
  EXPECT_EQ(tracker->movingSlot(40), 0);
  EXPECT_TRUE(tracker->dirty());
  const D3D12_CPU_DESCRIPTOR_HANDLE location = descriptorHeap();
  ComPtr<ID3D12Resource> instanceData, second;
  kldx::createBufferResource(instanceData, device(), 256, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON,
                             device().defaultMemory.heapProperties());
  // Bound before the update, which writes the views at `location` and hands these buffers to the
  // pass.
  tracker->bindDevice(0, instanceData, second, location);
  ASSERT_TRUE(tracker->update());
  EXPECT_FALSE(tracker->dirty());
  EXPECT_EQ(tracker->bufferCount(), 2);
  const kldx::MovingInstanceTracker::DeviceBuffers& b = tracker->buffers(0);
  ASSERT_NE(b.previousFrame, nullptr);
  // One record of 212 bytes for each instance, so two take 424 bytes.
  EXPECT_EQ(b.previousFrame->GetDesc().Width, 2u * 212u);
  EXPECT_EQ(gpu::testing::debugName(b.previousFrame.get()), "Moving instances prev frame");
  EXPECT_EQ(gpu::testing::debugName(b.ids.get()), "Moving instances IDs");
  EXPECT_EQ(readIds(), (std::vector<uint32_t>{40, 7}));
  // The previous-frame view, then the ids view one increment later.
  const gpu::testing::WrittenDescriptor uav =
      gpu::testing::readDescriptor(d3dDevice.get(), location, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  EXPECT_EQ(uav.kind, gpu::testing::DescriptorKind::UnorderedAccess);
  EXPECT_EQ(uav.elements, 2u);
  EXPECT_EQ(uav.stride, 212u);
  D3D12_CPU_DESCRIPTOR_HANDLE next = location;
  next.ptr += d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  const gpu::testing::WrittenDescriptor srv =
      gpu::testing::readDescriptor(d3dDevice.get(), next, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  EXPECT_EQ(srv.kind, gpu::testing::DescriptorKind::ShaderResource);
  EXPECT_EQ(srv.stride, 4u);
  // The pass ran once over one group with the bound buffers.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].instanceData, instanceData.get());
  EXPECT_EQ(runs[0].groups, 1u);
  // A known id leaves the buffers; the next frame only runs the pass.
  EXPECT_EQ(tracker->registerMovingInstance(7), 1);
  EXPECT_FALSE(tracker->dirty());
  const ID3D12Resource* kept = b.previousFrame.get();
  ASSERT_TRUE(tracker->update());
  EXPECT_EQ(tracker->buffers(0).previousFrame.get(), kept);
  // The pass runs in each update while there are instances, even if nothing has changed: one run
  // from before and one from here.
  EXPECT_EQ(runs.size(), 2u);
}

TEST_F(MovingInstanceTrackerTest, SixtyFourInstancesTakeOneGroupAndSixtyFiveTwo) {
  // A group covers 64 instances and the count is rounded up: 64 / 64 is 1, 65 / 64 becomes 2. No
  // buffers are bound in this test, and the update still succeeds.
  for (uint32_t id = 0; id < 64; ++id) tracker->registerMovingInstance(1000 + id);
  ASSERT_TRUE(tracker->update());
  EXPECT_EQ(tracker->groupCount(), 1);
  tracker->registerMovingInstance(5);
  ASSERT_TRUE(tracker->update());
  EXPECT_EQ(tracker->groupCount(), 2);
  EXPECT_EQ(tracker->bufferCount(), 65);
  const std::vector<uint32_t> ids = readIds();
  EXPECT_EQ(ids[0], 1000u);
  // The smallest id was registered last and so sits at index 64; the ids are not sorted.
  EXPECT_EQ(ids[64], 5u);
}

TEST_F(MovingInstanceTrackerTest, ClearingForgetsTheInstancesAndTheirBuffersButNotTheBinding) {
  const D3D12_CPU_DESCRIPTOR_HANDLE location = descriptorHeap();
  ComPtr<ID3D12Resource> instanceData, second;
  kldx::createBufferResource(instanceData, device(), 256, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON,
                             device().defaultMemory.heapProperties());
  tracker->bindDevice(0, instanceData, second, location);
  tracker->registerMovingInstance(40);
  tracker->registerMovingInstance(7);
  ASSERT_TRUE(tracker->update());
  device().directWrapper->waitIdle();
  tracker->clear();
  EXPECT_EQ(tracker->movingCount(), 0);
  EXPECT_EQ(tracker->bufferCount(), 0);
  EXPECT_EQ(tracker->groupCount(), 0);
  EXPECT_EQ(tracker->buffers(0).previousFrame, nullptr);
  EXPECT_EQ(tracker->buffers(0).ids, nullptr);
  // The old ids run no pass; a new id starts at index 0 in the scene's
  // bound buffers.
  runs.clear();
  ASSERT_TRUE(tracker->update());
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(tracker->registerMovingInstance(9), 0);
  ASSERT_TRUE(tracker->update());
  EXPECT_EQ(readIds(), (std::vector<uint32_t>{9}));
  ASSERT_EQ(runs.size(), 1u);
  // The pass gets the instance data bound before clear, without a second bindDevice.
  EXPECT_EQ(runs[0].instanceData, instanceData.get());
}

TEST_F(MovingInstanceTrackerTest, ABufferThatCannotBeMadeFailsTheUpdateAndKeepsTheOldOnes) {
  tracker->registerMovingInstance(3);
  ASSERT_TRUE(tracker->update());
  const ID3D12Resource* old = tracker->buffers(0).previousFrame.get();
  tracker->registerMovingInstance(4);
  // Makes the next resource creation fail once with out of memory, in the update that has to grow
  // the buffers from one instance to two.
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::CreateResource, 1, E_OUTOFMEMORY);
  EXPECT_FALSE(tracker->update());
  EXPECT_EQ(tracker->buffers(0).previousFrame.get(), old);
  // Staying dirty is what makes the next update try again; if the flag were reset on failure, id 4
  // would not reach the device.
  EXPECT_TRUE(tracker->dirty());
  for (const auto& m : gpu::testing::takeMessages(d3dDevice.get())) (void)m;
  ASSERT_TRUE(tracker->update());
  // The retry succeeds without registering anything again, so both ids outlived the failed update.
  EXPECT_EQ(tracker->bufferCount(), 2);
}

}  // namespace

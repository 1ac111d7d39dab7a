/*
 * Exercises the command wrapper against a test device whose queues can be held and stepped. Work
 * is recorded on the wrapper's list, execute() submits it and returns the next fence value, and
 * objects given to the current slot stay alive until that value is reached. advanceFrame() moves
 * round the ring of slots and waits before reusing one. Other tests compare the recorded command
 * journal, share queues between wrappers, and inject creation failures.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kldx/d3d/com/com_helpers.h"
#include "kldx/d3d/command_wrapper.h"
#include "kutils/threads/thread_manager.h"
#include "render_device_fixture.h"

namespace {

using kldx::GPUResourceRef;
using kldx::MemoryTier;
using kldx_test::LogCapture;

class CommandWrapperTest : public kldx_test::RenderDeviceTest {
 protected:
  // Makes a Temp0 buffer without resource flags; a test that needs unordered access through a flag
  // has to call newBufferResource itself.
  GPUResourceRef buffer(kldx::MemoryManager& manager, uint64_t size, D3D12_RESOURCE_STATES state, const char* name) {
    GPUResourceRef ref;
    manager.newBufferResource(ref, MemoryTier::Temp0, size, nullptr, D3D12_RESOURCE_FLAG_NONE, state, "", name);
    EXPECT_TRUE(ref);
    return ref;
  }
  // Counts the device's living objects of one kind, so a test can show that no new queue was
  // created.
  UINT64 live(gpu::testing::ObjectKind kind) { return gpu::testing::liveObjects(d3dDevice.get(), kind); }
};

TEST_F(CommandWrapperTest, FenceValuesAndWaits) {
  kldx::CommandWrapper& wrapper = *device().directWrapper;
  // A new wrapper's fence starts below 1, and every submission signals the next value.
  EXPECT_EQ(wrapper.execute(), 1u);
  EXPECT_EQ(wrapper.execute(), 2u);
  wrapper.waitForFence(2);
  EXPECT_GE(wrapper.commandFence()->GetCompletedValue(), 2u);
  // A value already reached returns at once.
  wrapper.waitForFence(1);
  EXPECT_EQ(wrapper.lastFenceValue(), 2u);

  // The fence is made shareable, so other APIs can wait on the queue's work.
  const HANDLE shared = wrapper.getSharedFenceHandle();
  ASSERT_NE(shared, nullptr);
  ComPtr<ID3D12Fence> opened;
  // Opening the handle yields the same underlying fence, so the value 2 reached before is visible
  // through it.
  ASSERT_EQ(d3dDevice->OpenSharedHandle(shared, IID_PPV_ARGS(opened.put())), S_OK);
  EXPECT_EQ(opened->GetCompletedValue(), 2u);
  // The handle belongs to the caller and is separate from the reference that the opened fence
  // holds.
  CloseHandle(shared);
}

TEST_F(CommandWrapperTest, HeldBufferLivesUntilTheRingComesBack) {
  kldx::CommandWrapper& wrapper = *device().directWrapper;
  ID3D12CommandQueue* queue = wrapper.commandQueue();
  gpu::testing::holdQueue(queue);
  GPUResourceRef held = buffer(device().uploadMemory, 1000, D3D12_RESOURCE_STATE_GENERIC_READ, "Held");
  // A plain pointer adds no reference, so the count read through it shows just the real owners. It
  // must not be used once the slot has let the buffer go.
  kldx::GpuBuffer* record = held.get();
  EXPECT_EQ(wrapper.holdBuffer(held, 0), 1000u);
  // The returned number is the slot's running total: the buffer added its 1000 bytes, and the same
  // resource held with 0 adds none.
  EXPECT_EQ(wrapper.holdResource(held.getResource(), 0), 1000u);
  held.reset();
  // The one reference left is the slot's.
  EXPECT_EQ(record->referenceCount, 1);
  EXPECT_EQ(wrapper.execute(), 1u);

  // Slot 1 was never left: its wait is for 0 and returns at once.
  wrapper.advanceFrame();
  EXPECT_EQ(wrapper.currentSlot(), 1);
  EXPECT_EQ(wrapper.slot(0).fenceValue, 1u);
  EXPECT_EQ(wrapper.slot(0).keptBytes, 1000u);

  // Back to slot 0: waits for value 1, which the held queue has not reached.
  std::atomic<bool> advanced{false};
  // The second advanceFrame() blocks, so it runs on its own thread while this one checks the state
  // and then steps the queue.
  std::thread frame([&] {
    wrapper.advanceFrame();
    advanced = true;
  });
  // The pause gives a missing wait time to show itself; a correct wrapper is still blocked however
  // long it lasts.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(advanced);
  EXPECT_EQ(record->referenceCount, 1) << "the held buffer stays while the GPU may use it";
  gpu::testing::releaseSteps(queue, 2);  // the execution and its signal
  frame.join();
  EXPECT_TRUE(advanced);
  EXPECT_EQ(wrapper.currentSlot(), 0);
  EXPECT_EQ(wrapper.slot(0).keptBytes, 0u);
  EXPECT_TRUE(wrapper.slot(0).keptBuffers.empty());
  gpu::testing::resumeQueue(queue);
  // The buffer's block went back: its heap is parked.
  LogCapture log;
  device().uploadMemory.dumpState();
  // Slot 0 held the last reference, so clearing it empties the heap, which is kept for reuse
  // instead of being destroyed.
  EXPECT_EQ(log.lines()[1].text, "64.00 Mbytes in 1 free heaps.\n");
}

TEST_F(CommandWrapperTest, DestructionWaitsForTheLastSubmission) {
  auto wrapper = std::make_unique<kldx::CommandWrapper>(d3dDevice, 1, nullptr, 2, D3D12_COMMAND_LIST_TYPE_DIRECT);
  // A second reference keeps the queue alive after the wrapper is gone, since it is still resumed
  // and waited for at the end.
  const ComPtr<ID3D12CommandQueue> queue(wrapper->commandQueue());
  gpu::testing::holdQueue(queue.get());
  // The temporary reference ends with this statement, leaving the slot as the buffer's only owner
  // while the submission is pending.
  wrapper->holdBuffer(buffer(device().uploadMemory, 4096, D3D12_RESOURCE_STATE_GENERIC_READ, "Kept"), 0);
  wrapper->execute();
  std::atomic<bool> destroyed{false};
  std::thread owner([&] {
    wrapper.reset();
    destroyed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(destroyed);
  // As above, one step runs the command list and the next signals the fence that the destructor
  // waits for.
  gpu::testing::releaseSteps(queue.get(), 2);
  owner.join();
  EXPECT_TRUE(destroyed);
  gpu::testing::resumeQueue(queue.get());
  gpu::testing::waitForQueue(queue.get());
}

TEST_F(CommandWrapperTest, CopiesTransitionAroundTheCopyAndKeepBothSides) {
  kldx::CommandWrapper& wrapper = *device().directWrapper;
  GPUResourceRef source = buffer(device().uploadMemory, 256, D3D12_RESOURCE_STATE_GENERIC_READ, "Src");
  GPUResourceRef target = buffer(device().defaultMemory, 256, D3D12_RESOURCE_STATE_GENERIC_READ, "Dst");
  GPUResourceRef uav = buffer(device().defaultMemory, 256, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, "Uav");
  GPUResourceRef readback = buffer(device().readbackMemory, 256, D3D12_RESOURCE_STATE_COPY_DEST, "Back");
  std::vector<uint8_t> bytes(256);
  // The product wraps at 256, so i = 86 stores 258 - 256 = 2.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 3);
  kldx::fillBuffer(source.getResource(), bytes.data(), bytes.size());

  gpu::testing::recordJournal(d3dDevice.get(), true);
  wrapper.copyBuffer(target, source);
  // Both sides count towards the slot: 256 + 256.
  EXPECT_EQ(wrapper.slot(0).keptBytes, 512u);
  wrapper.transition(target.getResource(), D3D12_RESOURCE_STATE_GENERIC_READ, D3D12_RESOURCE_STATE_COPY_SOURCE);
  // This copy is recorded by hand because copyBuffer moves its target out of GENERIC_READ, as the
  // journal shows, while this buffer is in the unordered access state.
  wrapper.transition(uav.getResource(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_DEST);
  wrapper.list()->CopyResource(uav.getResource().get(), target.getResource().get());
  wrapper.transition(uav.getResource(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  // Only the source changes state here, from unordered access to copy source and back; the
  // readback buffer was created as a copy destination and stays one.
  wrapper.copyBufferFromUav(readback, uav);
  wrapper.execute();
  wrapper.waitIdle();
  // The upload buffer has no transition of its own: GENERIC_READ, 0xAC3, already contains the copy
  // source bit 0x800.
  const std::vector<std::string> expected = {
      "Transition('Dst', all, 0xAC3, 0x400)",
      "CopyResource('Dst', 'Src')",
      "Transition('Dst', all, 0x400, 0xAC3)",
      "Transition('Dst', all, 0xAC3, 0x800)",
      "Transition('Uav', all, 0x8, 0x400)",
      "CopyResource('Uav', 'Dst')",
      "Transition('Uav', all, 0x400, 0x8)",
      "Transition('Uav', all, 0x8, 0x800)",
      "CopyResource('Back', 'Uav')",
      "Transition('Uav', all, 0x800, 0x8)",
  };
  EXPECT_EQ(gpu::testing::journal(d3dDevice.get()), expected);
  gpu::testing::recordJournal(d3dDevice.get(), false);
  std::vector<uint8_t> back(256);
  // Reading is valid only after waitIdle(), which also empties the slot, as the last check shows.
  kldx::readBuffer(back.data(), readback.getResource(), back.size());
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(wrapper.slot(0).keptBytes, 0u);
}

TEST_F(CommandWrapperTest, UavBarrierAndCopyResourceRecordInOrderAndKeepBothSidesWithoutBytes) {
  kldx::CommandWrapper& wrapper = *device().directWrapper;
  GPUResourceRef source = buffer(device().uploadMemory, 256, D3D12_RESOURCE_STATE_GENERIC_READ, "Src");
  GPUResourceRef target = buffer(device().defaultMemory, 256, D3D12_RESOURCE_STATE_GENERIC_READ, "Dst");
  GPUResourceRef uav;
  // Created directly because D3D12 requires the unordered access flag at creation, and the helper
  // passes none.
  device().defaultMemory.newBufferResource(uav, MemoryTier::Temp0, 256, nullptr,
                                           D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                           D3D12_RESOURCE_STATE_UNORDERED_ACCESS, "", "Uav");
  ASSERT_TRUE(uav);
  std::vector<uint8_t> bytes(256);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(255 - i);
  kldx::fillBuffer(source.getResource(), bytes.data(), bytes.size());

  gpu::testing::recordJournal(d3dDevice.get(), true);
  // The barrier keeps no reference: the two objects found below are just the sides of the copy.
  wrapper.uavBarrier(uav.getResource());
  wrapper.copyResource(target.getResource(), source.getResource());
  // Both sides are kept until the slot comes back, counting no bytes.
  ASSERT_EQ(wrapper.slot(0).keptObjects.size(), 2u);
  EXPECT_EQ(wrapper.slot(0).keptObjects[0].get(), target.getResource().get());
  EXPECT_EQ(wrapper.slot(0).keptObjects[1].get(), source.getResource().get());
  EXPECT_EQ(wrapper.slot(0).keptBytes, 0u);
  wrapper.execute();
  wrapper.waitIdle();
  const std::vector<std::string> expected = {
      "UAVBarrier('Uav')",
      "Transition('Dst', all, 0xAC3, 0x400)",
      "CopyResource('Dst', 'Src')",
      "Transition('Dst', all, 0x400, 0xAC3)",
  };
  EXPECT_EQ(gpu::testing::journal(d3dDevice.get()), expected);
  gpu::testing::recordJournal(d3dDevice.get(), false);
  EXPECT_EQ(readBack(device(), target.getResource().get(), bytes.size()), bytes);
}

TEST_F(CommandWrapperTest, CommandList4IsTheWrappersListAndWritesImmediately) {
  kldx::CommandWrapper& wrapper = *device().directWrapper;
  const ComPtr<ID3D12GraphicsCommandList4> list4 = kldx::getCommandList4(wrapper);
  ASSERT_TRUE(list4);
  EXPECT_TRUE(kldx::isSameCOMObject(list4.get(), wrapper.list()));
  // A null list raises a COM error instead of giving back an empty pointer.
  EXPECT_THROW(kldx::getCommandList4(static_cast<ID3D12GraphicsCommandList*>(nullptr)), ComError);

  GPUResourceRef target = buffer(device().defaultMemory, 16, D3D12_RESOURCE_STATE_COMMON, "Counter");
  // The address points 4 bytes into the buffer, so the first word stays 0 and the value fills
  // bytes 4 to 7, lowest byte first: 78 56 34 12.
  const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER write{target.getResource()->GetGPUVirtualAddress() + 4, 0x12345678};
  list4->WriteBufferImmediate(1, &write, nullptr);
  wrapper.execute();
  wrapper.waitIdle();
  const std::vector<uint8_t> bytes = readBack(device(), target.getResource().get(), 8);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}));
}

TEST_F(CommandWrapperTest, SuppliedQueueIsSharedAndCreationFailuresAreReported) {
  const UINT64 queues = live(gpu::testing::ObjectKind::CommandQueue);
  {
    kldx::CommandWrapper shared(d3dDevice, 1, device().directWrapper->commandQueue(), 2,
                                D3D12_COMMAND_LIST_TYPE_DIRECT);
    EXPECT_EQ(live(gpu::testing::ObjectKind::CommandQueue), queues);
    EXPECT_EQ(shared.commandQueue(), device().directWrapper->commandQueue());
    // The queue is shared but the fence is not, so this wrapper's values start at 1 whatever the
    // other one has submitted.
    EXPECT_EQ(shared.execute(), 1u);
    shared.waitIdle();
    gpu::testing::waitForQueue(shared.commandQueue());
  }
  // Both failures are set up before construction, each for the first creation of its kind, so the
  // constructor meets them in one run.
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::CreateCommandObject, 1, E_OUTOFMEMORY);
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::CreateFence, 1, E_OUTOFMEMORY);
  LogCapture log;
  {
    // Construction does not throw; the failures go to the log and the object is left with missing
    // parts.
    kldx::CommandWrapper broken(d3dDevice, 1, nullptr, 2, D3D12_COMMAND_LIST_TYPE_COPY);
    // The fence is missing: using it raises the COM error.
    EXPECT_THROW(broken.waitForFence(1), ComError);
  }
  gpu::testing::takeMessages(d3dDevice.get());
  std::vector<std::string> where;
  for (const auto& l : log.lines()) {
    const auto at = l.text.find("\n\nat ");
    // Takes the text between "at " and the end of its line; 5 is the length of the two newlines
    // and "at ".
    if (at != std::string::npos) where.push_back(l.text.substr(at + 5, l.text.find('\n', at + 5) - at - 5));
  }
  // Slot 0's allocator is missing, so the list cannot be made either.
  EXPECT_EQ(where, (std::vector<std::string>{"kldx::CommandWrapper::CommandWrapper:22",
                                             "kldx::CommandWrapper::CommandWrapper:42",
                                             "kldx::CommandWrapper::CommandWrapper:45"}));
}

// Gives the adapter two nodes, which the fixture turns into two devices.
class CommandWrapperConcurrencyTest : public CommandWrapperTest {
 protected:
  gpu::AdapterConfig adapterConfig() const override {
    gpu::AdapterConfig c;
    c.nodes = {gpu::NodeConfig{}, gpu::NodeConfig{}};
    return c;
  }
};

TEST_F(CommandWrapperConcurrencyTest, WrapperSetBuiltOnThreadsSharesEachDirectQueue) {
  ASSERT_EQ(devices.size(), 2u);
  // A node's mask is 1 shifted by its index, so node 1 has mask 2 and both together have 3.
  EXPECT_EQ(device(1).nodeMask, 2u);
  EXPECT_EQ(device(1).nodeIndex, 1);
  EXPECT_EQ(device(1).allNodesMask, 3u);
  KUtils::WinThreadManager pool(nullptr);
  const UINT64 queues = live(gpu::testing::ObjectKind::CommandQueue);
  {
    // Three wrappers for each of two devices, built on the pool. The unchanged queue count shows
    // that all six use the existing direct queues.
    kldx::CommandWrapperSet set(devicePointers, 3, &pool);
    EXPECT_EQ(live(gpu::testing::ObjectKind::CommandQueue), queues);
    std::vector<std::thread> users;
    for (int d = 0; d < 2; ++d) {
      for (int k = 0; k < 3; ++k) {
        kldx::CommandWrapper* w = set.get(d, k);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->commandQueue(), device(static_cast<size_t>(d)).directWrapper->commandQueue());
        // The pointer is captured by value because the loop variable changes. Three threads share
        // one queue, yet each sees 1, 2, 3, since every wrapper counts on its own fence.
        users.emplace_back([w] {
          for (uint64_t v = 1; v <= 3; ++v) {
            EXPECT_EQ(w->execute(), v);
            w->waitIdle();
          }
        });
      }
    }
    // The threads use plain pointers into the set, so they must finish before it leaves scope.
    for (auto& t : users) t.join();
    for (auto& d : devices) gpu::testing::waitForQueue(d->directWrapper->commandQueue());
  }
  // Without a thread manager the set is built in the calling thread.
  kldx::CommandWrapperSet serial(devicePointers, 2, nullptr);
  EXPECT_EQ(serial.get(1, 1)->commandQueue(), device(1).directWrapper->commandQueue());
  kldx::submitAndWaitAll(devicePointers, &pool);
  // The work done through the sets was counted on their own fences, so this one submission is the
  // first for each direct wrapper.
  for (auto* d : devicePointers) EXPECT_EQ(d->directWrapper->lastFenceValue(), 1u);
}

}  // namespace

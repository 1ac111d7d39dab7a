/*
 * Drives a D3D12 implementation through its public interfaces and checks queue order, fences,
 * sharing between devices, device removal, debug messages and use from many threads. The
 * gpu::testing calls act as the control panel: they hold a queue, release its steps one at a time,
 * remove a device, and hand back a journal of executed commands and a log of messages. Ordering
 * tests share one path: hold the direct queue, submit work, check that nothing has moved, then
 * release and check the result. Tests that provoke a message also take it out of the log. The
 * threaded tests mostly count failures in an atomic and judge the results after the threads are
 * joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "device/descriptor_heap.h"
#include "device/device.h"
#include "gpu_fixture.h"
#include "win32/handle.h"

namespace {

using namespace gpu_test;

class GpuQueues : public GpuTest {};

TEST_F(GpuQueues, SignalWaitAndEventsFollowTheQueueOrder) {
  auto copy = makeQueue(D3D12_COMMAND_LIST_TYPE_COPY);
  ComPtr<ID3D12Fence> ready;
  ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(ready.put())), S_OK);
  // An auto-reset event: the successful wait further down clears it, so the later wait passes only
  // if the second SetEventOnCompletion sets it afresh.
  const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_EQ(ready->SetEventOnCompletion(1, event), S_OK);
  // A zero timeout only polls. The fence is still at 0, so the event registered for value 1 must
  // not be set yet.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

  const auto data = pattern(256, 9);
  auto upload = uploadBuffer(data);
  auto back = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(256), D3D12_RESOURCE_STATE_COPY_DEST, L"Back");
  auto rec = makeRecorder(D3D12_COMMAND_LIST_TYPE_COPY);
  // Recorded into a copy list but not submitted until the direct queue is held, so the copy cannot
  // slip through early.
  rec.list->CopyBufferRegion(back.get(), 0, upload.get(), 0, 256);
  ASSERT_EQ(rec.list->Close(), S_OK);

  // The hold must come before the Signal; otherwise the fence could reach 1 at once and the copy
  // queue would have nothing to wait for.
  gpu::testing::holdQueue(direct.get());
  ASSERT_EQ(direct->Signal(ready.get(), 1), S_OK);  // held: not yet
  // The wait is queued ahead of the list and of the fence signal, so it blocks both. Queued after
  // them it would hold nothing back.
  ASSERT_EQ(copy->Wait(ready.get(), 1), S_OK);
  ID3D12CommandList* lists[] = {rec.list.get()};
  copy->ExecuteCommandLists(1, lists);
  ASSERT_EQ(copy->Signal(fence.get(), 1), S_OK);
  // Gives a copy queue that ignores its wait time to run the list and be caught. A queue that does
  // wait passes however long the sleep is.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The copy queue waits on the GPU for the direct queue.
  EXPECT_EQ(fence->GetCompletedValue(), 0u);
  // The destination still holds zeros, which shows that the copy itself has not run, not merely
  // that its signal is late.
  EXPECT_EQ(readBack(back.get(), 256), std::vector<BYTE>(256, 0));

  // The Signal is the only step on the direct queue, so releasing one step moves the fence to 1,
  // which sets the event and lets the copy queue go on.
  gpu::testing::releaseSteps(direct.get(), 1);
  EXPECT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
  // With a null event the call blocks until the fence reaches the value. The signal was queued
  // behind the copy, so the data is complete when this returns.
  ASSERT_EQ(fence->SetEventOnCompletion(1, nullptr), S_OK);
  EXPECT_EQ(readBack(back.get(), 256), data);
  // A value already reached sets the event at once.
  ASSERT_EQ(ready->SetEventOnCompletion(1, event), S_OK);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  CloseHandle(event);
  // A direct list does not run on a copy queue.
  auto directList = makeRecorder();
  ASSERT_EQ(directList.list->Close(), S_OK);
  ID3D12CommandList* wrong[] = {directList.list.get()};
  // ExecuteCommandLists returns nothing, so the refusal can only be seen in the message log.
  copy->ExecuteCommandLists(1, wrong);
  expectOneMessage(gpu::testing::kMessageBadArgument, {"ExecuteCommandLists", "another type"});
  // Releasing a single step did not lift the hold, so the queue is resumed before the test ends.
  gpu::testing::resumeQueue(direct.get());
}

// Whoever waited for a signal may release the fence at once: the signal is
// done as far as the application can see, so that is no release in use.
TEST_F(GpuQueues, AFenceReleasedRightAfterItsSignalIsNotInUse) {
  // A baseline rather than zero, because the fixture's own fence is alive as well.
  const UINT64 fences = gpu::testing::liveObjects(device.get(), gpu::testing::ObjectKind::Fence);
  // Each round drops its fence at the closing brace, right after the wait returns. Many rounds
  // give the thread that signals many chances to be still busy with the fence at that moment.
  for (int round = 0; round < 300; ++round) {
    ComPtr<ID3D12Fence> own;
    ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(own.put())), S_OK);
    ASSERT_EQ(direct->Signal(own.get(), 1), S_OK);
    ASSERT_EQ(own->SetEventOnCompletion(1, nullptr), S_OK);
  }
  // Lets the queue finish its side of the last signal, so that a late message or a lingering
  // reference would show in the two checks below.
  gpu::testing::waitForQueue(direct.get());
  EXPECT_TRUE(gpu::testing::takeMessages(device.get()).empty());
  EXPECT_EQ(gpu::testing::liveObjects(device.get(), gpu::testing::ObjectKind::Fence), fences);
}

// Each pass of the first loop submits two steps, a list and a signal, so six steps wait in the
// queue. The second loop releases them singly and checks the journal and the fence after each.
TEST_F(GpuQueues, AHeldQueueRunsItsStepsOneByOne) {
  gpu::testing::recordJournal(device.get(), true);
  auto a = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(64), D3D12_RESOURCE_STATE_COMMON, L"A");
  auto b = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(64), D3D12_RESOURCE_STATE_COMMON, L"B");
  gpu::testing::holdQueue(direct.get());
  // The lists stay pending together while the queue is held, so each one gets its own recorder.
  Recorder recs[3] = {makeRecorder(), makeRecorder(), makeRecorder()};
  for (UINT64 i = 0; i < 3; ++i) {
    // The direction alternates: i = 0 copies A to B at offset 0, i = 1 copies B to A at offset 8,
    // i = 2 copies A to B at offset 16. Each journal line therefore differs, and a swapped order
    // would be seen.
    recs[i].list->CopyBufferRegion(i % 2 ? a.get() : b.get(), i * 8, i % 2 ? b.get() : a.get(), 32, 8);
    ASSERT_EQ(recs[i].list->Close(), S_OK);
    ID3D12CommandList* lists[] = {recs[i].list.get()};
    direct->ExecuteCommandLists(1, lists);
    direct->Signal(fence.get(), i + 1);
  }
  for (UINT64 step = 1; step <= 3; ++step) {
    gpu::testing::releaseSteps(direct.get(), 1);
    // On a held queue this returns once the released step has run, though later steps are still
    // pending.
    gpu::testing::waitForQueue(direct.get());
    EXPECT_EQ(gpu::testing::journal(device.get()).size(), step);
    // The list has run but its signal has not: at step 2 the journal has two entries while the
    // fence still reads 1.
    EXPECT_EQ(fence->GetCompletedValue(), step - 1);
    gpu::testing::releaseSteps(direct.get(), 1);
    gpu::testing::waitForQueue(direct.get());
    EXPECT_EQ(fence->GetCompletedValue(), step);
  }
  EXPECT_EQ(gpu::testing::journal(device.get()),
            (std::vector<std::string>{"CopyBufferRegion('B', 0, 'A', 32, 8)", "CopyBufferRegion('A', 8, 'B', 32, 8)",
                                      "CopyBufferRegion('B', 16, 'A', 32, 8)"}));
}

// Gives the fixture two adapters and looks after a device on the second one. The test fills the
// member `other`, and releaseAll applies the end-of-test checks to it.
class GpuTwoAdapters : public GpuTest {
 protected:
  std::vector<gpu::AdapterConfig> adapters() const override {
    gpu::AdapterConfig first, second;
    // The two LUIDs must differ, because the test picks the second adapter by its LUID, 0x72.
    first.luid = {0x71, 0};
    second.luid = {0x72, 0};
    second.vendorId = 0x8086;
    return {first, second};
  }
  // The order matters: messages and the object count are read while the device is still held, and
  // only then is it let go. Any message a test leaves behind on this device fails the test, so
  // expected ones must be taken earlier.
  void releaseAll() override {
    for (const auto& m : gpu::testing::takeMessages(other.get())) ADD_FAILURE() << "unexpected message: " << m.text;
    EXPECT_EQ(gpu::testing::liveObjects(other.get()), 0u);
    other.reset();
  }
  ComPtr<ID3D12Device> other;
};

TEST_F(GpuTwoAdapters, DevicesShareACrossAdapterBufferAndAFence) {
  ComPtr<IDXGIFactory4> factory;
  ASSERT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(factory.put())), S_OK);
  ComPtr<IDXGIAdapter3> secondAdapter;
  ASSERT_EQ(factory->EnumAdapterByLuid(LUID{0x72, 0}, IID_PPV_ARGS(secondAdapter.put())), S_OK);
  ASSERT_EQ(D3D12CreateDevice(secondAdapter.get(), D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(other.put())), S_OK);
  {
    // The heap and fence live on the first device and are opened on the second.
    ComPtr<ID3D12Heap> heap;
    // 1 << 16 is 65536 bytes, ample for the 256-byte buffer placed at offset 0 below.
    const D3D12_HEAP_DESC heapDesc{1 << 16, heapOf(D3D12_HEAP_TYPE_DEFAULT), 0,
                                   D3D12_HEAP_FLAG_SHARED | D3D12_HEAP_FLAG_SHARED_CROSS_ADAPTER};
    ASSERT_EQ(device->CreateHeap(&heapDesc, IID_PPV_ARGS(heap.put())), S_OK);
    ComPtr<ID3D12Fence> shared;
    ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_SHARED | D3D12_FENCE_FLAG_SHARED_CROSS_ADAPTER,
                                  IID_PPV_ARGS(shared.put())),
              S_OK);
    HANDLE heapHandle = nullptr, fenceHandle = nullptr;
    ASSERT_EQ(device->CreateSharedHandle(heap.get(), nullptr, GENERIC_ALL, nullptr, &heapHandle), S_OK);
    ASSERT_EQ(device->CreateSharedHandle(shared.get(), nullptr, GENERIC_ALL, L"recorded only", &fenceHandle), S_OK);
    ComPtr<ID3D12Heap> heapThere;
    ComPtr<ID3D12Fence> fenceThere;
    ASSERT_EQ(other->OpenSharedHandle(heapHandle, IID_PPV_ARGS(heapThere.put())), S_OK);
    ASSERT_EQ(other->OpenSharedHandle(fenceHandle, IID_PPV_ARGS(fenceThere.put())), S_OK);
    // Each is the second device's own object, answering for that device.
    EXPECT_FALSE(isSameComIdentity(heap.get(), heapThere.get()));
    // Opening on another device gives a separate object over the shared state, whereas opening on
    // the same device gives back the original, as a later test checks.
    EXPECT_FALSE(isSameComIdentity(shared.get(), fenceThere.get()));
    ComPtr<ID3D12Device> heapDevice, fenceDevice;
    ASSERT_EQ(heapThere->GetDevice(IID_PPV_ARGS(heapDevice.put())), S_OK);
    ASSERT_EQ(fenceThere->GetDevice(IID_PPV_ARGS(fenceDevice.put())), S_OK);
    EXPECT_TRUE(isSameComIdentity(heapDevice.get(), other.get()));
    EXPECT_TRUE(isSameComIdentity(fenceDevice.get(), other.get()));
    EXPECT_EQ(heapThere->GetDesc().SizeInBytes, heapDesc.SizeInBytes);
    // Closing the handles ends neither opened object: heapThere and fenceThere are used for the
    // rest of the test.
    CloseHandle(heapHandle);
    CloseHandle(fenceHandle);
    ComPtr<ID3D12Heap> closed;
    EXPECT_EQ(other->OpenSharedHandle(heapHandle, IID_PPV_ARGS(closed.put())), E_INVALIDARG);
    // Drops whatever the refused open logged; releaseAll would otherwise report it as unexpected.
    gpu::testing::takeMessages(other.get());

    // One description serves both placements. Both are made at offset 0 of the same shared heap,
    // so `here` and `there` cover the same bytes through different devices.
    const auto desc = bufferDesc(256, D3D12_RESOURCE_FLAG_ALLOW_CROSS_ADAPTER);
    ComPtr<ID3D12Resource> here, there;
    ASSERT_EQ(device->CreatePlacedResource(heap.get(), 0, &desc, D3D12_RESOURCE_STATE_COMMON, nullptr,
                                           IID_PPV_ARGS(here.put())),
              S_OK);
    ASSERT_EQ(other->CreatePlacedResource(heapThere.get(), 0, &desc, D3D12_RESOURCE_STATE_COMMON, nullptr,
                                          IID_PPV_ARGS(there.put())),
              S_OK);
    here->SetName(L"Shared here");
    there->SetName(L"Shared there");

    // The first device's direct queue writes the buffer and signals; the
    // second device's copy queue waits for it before reading.
    const auto data = pattern(256, 5);
    auto upload = uploadBuffer(data);
    // Holds the writer so that the second device's work is queued first. Its correct result then
    // depends on the shared fence and not on lucky timing.
    gpu::testing::holdQueue(direct.get());
    auto rec = makeRecorder();
    rec.list->CopyBufferRegion(here.get(), 0, upload.get(), 0, 256);
    ASSERT_EQ(rec.list->Close(), S_OK);
    ID3D12CommandList* lists[] = {rec.list.get()};
    direct->ExecuteCommandLists(1, lists);
    direct->Signal(shared.get(), 1);

    auto copyThere = makeQueue(D3D12_COMMAND_LIST_TYPE_COPY, other.get());
    ComPtr<ID3D12Resource> back;
    const auto props = heapOf(D3D12_HEAP_TYPE_READBACK);
    const auto backDesc = bufferDesc(256);
    // The read-back buffer is made on the second device, because that device's queue writes it.
    ASSERT_EQ(other->CreateCommittedResource(&props, D3D12_HEAP_FLAG_NONE, &backDesc, D3D12_RESOURCE_STATE_COPY_DEST,
                                             nullptr, IID_PPV_ARGS(back.put())),
              S_OK);
    auto recThere = makeRecorder(D3D12_COMMAND_LIST_TYPE_COPY, other.get());
    recThere.list->CopyBufferRegion(back.get(), 0, there.get(), 0, 256);
    ASSERT_EQ(recThere.list->Close(), S_OK);
    // Fence values run 0, then 1 from the first device after its write, then 2 from the second
    // device after its copy. The wait for 1 has to precede the list, or the copy could read the
    // buffer before it is written.
    copyThere->Wait(fenceThere.get(), 1);
    ID3D12CommandList* listsThere[] = {recThere.list.get()};
    copyThere->ExecuteCommandLists(1, listsThere);
    copyThere->Signal(fenceThere.get(), 2);
    // Still 0 means that neither device has passed its signal: the first is held and the second is
    // waiting for it.
    EXPECT_EQ(shared->GetCompletedValue(), 0u);
    gpu::testing::resumeQueue(direct.get());
    // Waits on the first device's object for a value signalled through the second device's one, so
    // this also checks that signals travel back.
    ASSERT_EQ(shared->SetEventOnCompletion(2, nullptr), S_OK);
    EXPECT_EQ(readBack(back.get(), 256), data);

    // The second device's removal refuses its own fence's signals; the
    // first device still signals the value both see.
    gpu::testing::removeDevice(other.get(), DXGI_ERROR_DEVICE_HUNG);
    // Takes the message about the removal, which releaseAll would otherwise count as a failure.
    gpu::testing::takeMessages(other.get());
    EXPECT_EQ(fenceThere->Signal(7), DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(shared->Signal(7), S_OK);
    // The fence opened on the removed device still follows the shared value and reads 7. It does
    // not jump to UINT64_MAX as a fence created on a removed device does in the removal test.
    EXPECT_EQ(fenceThere->GetCompletedValue(), 7u);

    // Only objects made shareable can be shared.
    HANDLE refused = reinterpret_cast<HANDLE>(1);
    EXPECT_EQ(device->CreateSharedHandle(upload.get(), nullptr, GENERIC_ALL, nullptr, &refused), E_INVALIDARG);
    // The variable began as a non-null value, so this proves that the failed call cleared it.
    EXPECT_EQ(refused, nullptr);
    expectOneMessage(gpu::testing::kMessageNotShareable, {"CreateSharedHandle"});
  }
}

TEST_F(GpuQueues, ASharedCommittedResourceOpensAsTheSameObject) {
  const auto props = heapOf(D3D12_HEAP_TYPE_UPLOAD);
  const auto desc = bufferDesc(64);
  ComPtr<ID3D12Resource> resource;
  // An upload heap, so the resource can be mapped by the CPU further down, and the shared flag,
  // without which CreateSharedHandle would refuse it.
  ASSERT_EQ(device->CreateCommittedResource(&props, D3D12_HEAP_FLAG_SHARED, &desc, D3D12_RESOURCE_STATE_GENERIC_READ,
                                            nullptr, IID_PPV_ARGS(resource.put())),
            S_OK);
  HANDLE handle = nullptr;
  ASSERT_EQ(device->CreateSharedHandle(resource.get(), nullptr, GENERIC_ALL, nullptr, &handle), S_OK);
  ComPtr<ID3D12Resource> opened;
  ASSERT_EQ(device->OpenSharedHandle(handle, IID_PPV_ARGS(opened.put())), S_OK);
  // The handle is closed and then the first reference dropped, leaving `opened` as the only thing
  // the test holds on the resource.
  EXPECT_EQ(CloseHandle(handle), TRUE);
  EXPECT_TRUE(isSameComIdentity(resource.get(), opened.get()));
  resource.reset();
  // The opened reference keeps the object.
  void* p = nullptr;
  ASSERT_EQ(opened->Map(0, nullptr, &p), S_OK);
  // Byte 63 is the last of the 64, so the write touches the far end of the mapping.
  static_cast<BYTE*>(p)[63] = 1;
  opened->Unmap(0, nullptr);
  D3D12_HEAP_FLAGS flags{};
  ASSERT_EQ(opened->GetHeapProperties(nullptr, &flags), S_OK);
  EXPECT_EQ(flags, D3D12_HEAP_FLAG_SHARED);
}

TEST_F(GpuQueues, RemovalReportsItsReasonAndCompletesEveryFence) {
  gpu::testing::holdQueue(direct.get());
  // Stays pending behind the hold, so the device is removed while a signal to 5 is still queued.
  direct->Signal(fence.get(), 5);
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // No signal in this test goes to 100, so only the jump to UINT64_MAX on removal can set this
  // event.
  fence->SetEventOnCompletion(100, event);
  gpu::testing::removeDevice(device.get(), DXGI_ERROR_DEVICE_REMOVED);
  // The literal is the value of DXGI_ERROR_DEVICE_REMOVED, and the same digits are looked for in
  // the message text at the end.
  EXPECT_EQ(device->GetDeviceRemovedReason(), static_cast<HRESULT>(0x887A0005));
  EXPECT_EQ(fence->GetCompletedValue(), UINT64_MAX);
  EXPECT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);
  CloseHandle(event);
  // The dropped signal never lowers the fence again.
  gpu::testing::resumeQueue(direct.get());
  gpu::testing::waitForQueue(direct.get());
  EXPECT_EQ(fence->GetCompletedValue(), UINT64_MAX);
  ComPtr<ID3D12Fence> another;
  EXPECT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(another.put())), DXGI_ERROR_DEVICE_REMOVED);
  EXPECT_EQ(fence->Signal(1), DXGI_ERROR_DEVICE_REMOVED);
  // One removal message is expected, although CreateFence and Signal were also refused after the
  // removal.
  expectOneMessage(gpu::testing::kMessageDeviceRemoved, {"removed", "887A0005"});
}

TEST_F(GpuQueues, RemovedDeviceReportsTheDredDataTheTestSet) {
  auto dred = device.as<ID3D12DeviceRemovedExtendedData1>();
  ASSERT_TRUE(dred);
  D3D12_DRED_AUTO_BREADCRUMBS_OUTPUT1 crumbs{};
  // The data does not exist while the device is alive; the same call succeeds once the device is
  // removed.
  EXPECT_EQ(dred->GetAutoBreadcrumbsOutput1(&crumbs), DXGI_ERROR_NOT_CURRENTLY_AVAILABLE);
  gpu::testing::DredData data;
  // Each entry gives list name, queue name, operations and the last value reached. "Frame" has
  // three operations, so the node must report a count of 3, 9 at index 1 and 2 as its last value.
  // "Upload" must follow it as the next node.
  data.breadcrumbs = {{"Frame", "Direct", {7, 9, 6}, 2}, {"Upload", "Copy", {8}, 0}};
  data.pageFaultAddress = 0x12340000;
  data.existing = {{"Scene BLAS", 1}};
  data.recentlyFreed = {{"Old TLAS", 2}, {"Old scratch", 3}};
  gpu::testing::setDredData(device.get(), data);
  gpu::testing::removeDevice(device.get(), DXGI_ERROR_DEVICE_REMOVED);
  ASSERT_EQ(dred->GetAutoBreadcrumbsOutput1(&crumbs), S_OK);
  const D3D12_AUTO_BREADCRUMB_NODE1* node = crumbs.pHeadAutoBreadcrumbNode;
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->pCommandListDebugNameA, "Frame");
  EXPECT_STREQ(node->pCommandQueueDebugNameA, "Direct");
  ASSERT_EQ(node->BreadcrumbCount, 3u);
  EXPECT_EQ(node->pCommandHistory[1], 9);
  EXPECT_EQ(*node->pLastBreadcrumbValue, 2u);
  ASSERT_NE(node->pNext, nullptr);
  EXPECT_STREQ(node->pNext->pCommandListDebugNameA, "Upload");
  EXPECT_EQ(node->pNext->pNext, nullptr);
  D3D12_DRED_PAGE_FAULT_OUTPUT1 fault{};
  ASSERT_EQ(dred->GetPageFaultAllocationOutput1(&fault), S_OK);
  EXPECT_EQ(fault.PageFaultVA, 0x12340000u);
  ASSERT_NE(fault.pHeadExistingAllocationNode, nullptr);
  EXPECT_STREQ(fault.pHeadExistingAllocationNode->ObjectNameA, "Scene BLAS");
  ASSERT_NE(fault.pHeadRecentFreedAllocationNode, nullptr);
  // The freed list keeps the order given: its second node is "Old scratch" with type 3, and
  // nothing follows it.
  EXPECT_EQ(fault.pHeadRecentFreedAllocationNode->pNext->AllocationType, 3);
  EXPECT_EQ(fault.pHeadRecentFreedAllocationNode->pNext->pNext, nullptr);
  // Takes the removal's message, which this test does not examine.
  gpu::testing::takeMessages(device.get());
}

TEST_F(GpuQueues, RemovalAtTheNthSubmissionStopsThatSubmission) {
  gpu::testing::recordJournal(device.get(), true);
  // Submissions are counted from 1: the first list runs, the second triggers the removal.
  gpu::testing::removeDeviceAtSubmission(device.get(), 2, DXGI_ERROR_DEVICE_REMOVED);
  auto a = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(64), D3D12_RESOURCE_STATE_COMMON, L"A");
  auto b = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(64), D3D12_RESOURCE_STATE_COMMON, L"B");
  Recorder recs[3] = {makeRecorder(), makeRecorder(), makeRecorder()};
  for (auto& rec : recs) {
    rec.list->CopyBufferRegion(a.get(), 0, b.get(), 0, 64);
    ASSERT_EQ(rec.list->Close(), S_OK);
  }
  // Recording is finished in a loop of its own, so removal strikes only during submission and no
  // Close can fail because of it.
  for (auto& rec : recs) {
    ID3D12CommandList* lists[] = {rec.list.get()};
    direct->ExecuteCommandLists(1, lists);
    // Waiting each time settles one submission before the next, and it must return even when the
    // device is already gone.
    gpu::testing::waitForQueue(direct.get());
  }
  // Only the first copy was journalled: the second submission was stopped before its copy ran, and
  // the third came after the removal.
  EXPECT_EQ(gpu::testing::journal(device.get()).size(), 1u);
  EXPECT_EQ(device->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_REMOVED);
  expectOneMessage(gpu::testing::kMessageDeviceRemoved, {"removed"});
}

// Receives messages through the info queue's callback. The context pointer is the vector given at
// registration, which must outlive the registration. Each message becomes "severity id text", for
// example "1 20001 ..." for an error.
void countMessage(D3D12_MESSAGE_CATEGORY, D3D12_MESSAGE_SEVERITY severity, D3D12_MESSAGE_ID id, LPCSTR text,
                  void* context) {
  auto* seen = static_cast<std::vector<std::string>*>(context);
  seen->push_back(std::to_string(severity) + " " + std::to_string(id) + " " + text);
}

TEST_F(GpuQueues, InfoQueueFiltersAndCallbacks) {
  auto queue = device.as<ID3D12InfoQueue1>();
  ASSERT_TRUE(queue);
  // The stack starts with one filter at the bottom, which is why a push makes it 2 and surplus
  // pops leave it at 1.
  EXPECT_EQ(queue->GetStorageFilterStackSize(), 1u);
  std::vector<std::string> seen;
  DWORD cookie = 0;
  ASSERT_EQ(queue->RegisterMessageCallback(countMessage, D3D12_MESSAGE_CALLBACK_FLAG_NONE, &seen, &cookie), S_OK);
  D3D12_MESSAGE_ID denied[] = {static_cast<D3D12_MESSAGE_ID>(gpu::testing::kMessageInvalidDescription)};
  D3D12_INFO_QUEUE_FILTER filter{};
  filter.DenyList.NumIDs = 1;
  filter.DenyList.pIDList = denied;
  ASSERT_EQ(queue->PushStorageFilter(&filter), S_OK);
  EXPECT_EQ(queue->GetStorageFilterStackSize(), 2u);

  ComPtr<ID3D12Fence> bad;
  // 0x80 is not a flag this implementation accepts, so the call fails and raises exactly the id
  // denied above. The return code must be the same whether or not the message is filtered.
  EXPECT_EQ(device->CreateFence(0, static_cast<D3D12_FENCE_FLAGS>(0x80), IID_PPV_ARGS(bad.put())), E_INVALIDARG);
  EXPECT_EQ(queue->GetNumStoredMessages(), 0u);  // filtered from storage and from the callback
  EXPECT_TRUE(seen.empty());
  queue->PopStorageFilter();
  queue->PopStorageFilter();  // the bottom filter stays
  EXPECT_EQ(queue->GetStorageFilterStackSize(), 1u);
  EXPECT_EQ(device->CreateFence(0, static_cast<D3D12_FENCE_FLAGS>(0x80), IID_PPV_ARGS(bad.put())), E_INVALIDARG);
  ASSERT_EQ(queue->GetNumStoredMessages(), 1u);
  SIZE_T length = 0;
  // The usual two-call pattern: a null message only asks for the size and returns S_FALSE. The
  // size covers the structure and its text together, so the storage is raw bytes and not a single
  // D3D12_MESSAGE.
  ASSERT_EQ(queue->GetMessage(0, nullptr, &length), S_FALSE);
  std::vector<char> storage(length);
  auto* message = reinterpret_cast<D3D12_MESSAGE*>(storage.data());
  ASSERT_EQ(queue->GetMessage(0, message, &length), S_OK);
  EXPECT_EQ(message->Severity, D3D12_MESSAGE_SEVERITY_ERROR);
  EXPECT_EQ(std::string(message->pDescription), "ID3D12Device::CreateFence: unknown fence flags");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "1 20001 ID3D12Device::CreateFence: unknown fence flags");
  ASSERT_EQ(queue->UnregisterMessageCallback(cookie), S_OK);
  // A cookie is good for one removal; using it again is refused.
  EXPECT_EQ(queue->UnregisterMessageCallback(cookie), E_INVALIDARG);
  // Switched on only after the last call in this test that is meant to raise an error.
  ASSERT_EQ(queue->SetBreakOnSeverity(D3D12_MESSAGE_SEVERITY_ERROR, TRUE), S_OK);
  EXPECT_EQ(queue->GetBreakOnSeverity(D3D12_MESSAGE_SEVERITY_ERROR), TRUE);
  queue->ClearStoredMessages();
  EXPECT_EQ(queue->GetNumStoredMessages(), 0u);
  // The test log keeps every message whatever the filters did: two here.
  EXPECT_EQ(gpu::testing::takeMessages(device.get()).size(), 2u);
  // Our ids stay clear of those callers deny.
  for (int id = gpu::testing::kMessageInvalidDescription; id <= gpu::testing::kMessageNotShareable; ++id) {
    for (int deny : {552, 679, 916, 930, 931, 1196, 1328}) EXPECT_NE(id, deny);
  }
}

// Enabling the debug layer has an effect the test can read back. For the other two interfaces it
// checks only that they are handed out and that a setter can be called.
TEST_F(GpuQueues, DebugInterfacesAreOffered) {
  ComPtr<ID3D12Debug> debug;
  ASSERT_EQ(D3D12GetDebugInterface(IID_PPV_ARGS(debug.put())), S_OK);
  debug->EnableDebugLayer();
  EXPECT_TRUE(gpu::testing::debugLayerEnabled());
  ComPtr<ID3D12Debug5> debug5;
  ASSERT_EQ(D3D12GetDebugInterface(IID_PPV_ARGS(debug5.put())), S_OK);
  debug5->SetEnableAutoName(TRUE);
  ComPtr<ID3D12DeviceRemovedExtendedDataSettings1> dred;
  ASSERT_EQ(D3D12GetDebugInterface(IID_PPV_ARGS(dred.put())), S_OK);
  dred->SetAutoBreadcrumbsEnablement(D3D12_DRED_ENABLEMENT_FORCED_ON);
}

class GpuConcurrency : public GpuTest {};

TEST_F(GpuConcurrency, CreationAndSubmissionFromFourThreads) {
  auto sharedQueue = makeQueue(D3D12_COMMAND_LIST_TYPE_DIRECT);
  std::atomic<int> failures{0};
  const auto work = [&](int t) {
    ComPtr<ID3D12Fence> own;
    // The comma expression counts the failure and still returns void, so the lambda keeps a void
    // return type.
    if (device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(own.put())) != S_OK) return ++failures, void();
    // Threads 1 and 3 submit to the shared queue while 0 and 2 each make their own, so both
    // contended and separate queues are exercised.
    auto queue = t % 2 ? sharedQueue : makeQueue(D3D12_COMMAND_LIST_TYPE_DIRECT);
    for (UINT64 round = 1; round <= 8; ++round) {
      // The seed is unique to thread and round: thread 2 in round 3 uses 203. Data that strayed
      // from another thread or an earlier round would not match.
      const auto data = pattern(4096, static_cast<unsigned>(t * 100 + round));
      auto upload = uploadBuffer(data);
      auto gpu = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(4096), D3D12_RESOURCE_STATE_COMMON);
      auto back = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(4096), D3D12_RESOURCE_STATE_COPY_DEST);
      auto rec = makeRecorder();
      rec.list->CopyBufferRegion(gpu.get(), 0, upload.get(), 0, 4096);
      // The first copy promotes the buffer from COMMON to COPY_DEST implicitly, so the barrier
      // names COPY_DEST as the state before.
      const auto b = transition(gpu.get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
      rec.list->ResourceBarrier(1, &b);
      rec.list->CopyBufferRegion(back.get(), 0, gpu.get(), 0, 4096);
      rec.list->Close();
      ID3D12CommandList* lists[] = {rec.list.get()};
      queue->ExecuteCommandLists(1, lists);
      // Each thread signals its own fence, so the round number keeps rising even where two threads
      // share a queue.
      queue->Signal(own.get(), round);
      // The staging buffer goes before the GPU is done with it.
      upload.reset();
      // Blocks until this round is done. The recorder and the other two buffers live until the end
      // of the round, so only the upload buffer is released early.
      own->SetEventOnCompletion(round, nullptr);
      if (readBack(back.get(), 4096) != data) ++failures;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(work, t);
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // Releasing the staging buffers early may have been reported; nothing else.
  for (const auto& m : gpu::testing::takeMessages(device.get())) {
    // Whether the early release is noticed depends on timing, so the number of messages is left
    // open and only their id is checked.
    EXPECT_EQ(m.id, gpu::testing::kMessageStillInUse) << m.text;
  }
}

// Threads make and free buffers side by side, most looking up their own at
// once: a live buffer is found over its whole range and a freed one nowhere.
TEST_F(GpuConcurrency, BuffersMadeAndFreedOnManyThreadsAreFoundWhileTheyLive) {
  constexpr int kThreads = 8, kBuffers = 200;
  // The address lookup is not part of the D3D12 interface, so the test reaches for the
  // implementation class.
  auto* impl = dynamic_cast<gpu::Device*>(device.get());
  ASSERT_TRUE(impl);
  // Address and size are stored beside the buffer because a freed entry has no buffer left to ask.
  struct Made {
    ComPtr<ID3D12Resource> buffer;
    D3D12_GPU_VIRTUAL_ADDRESS address;
    UINT64 size;
  };
  // The outer vectors are sized before the threads start and each thread uses only its own index,
  // so no lock is needed.
  std::vector<std::vector<Made>> kept(kThreads), freed(kThreads);
  std::atomic<int> failures{0};
  const auto work = [&](int t) {
    for (int i = 0; i < kBuffers; ++i) {
      // Sizes range from 256 to 24832 bytes: i = 3 on thread 5 gives 8 % 7 = 1, so 4352.
      const UINT64 size = 256 + UINT64{4096} * static_cast<UINT64>((i + t) % 7);
      Made m{makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(size), D3D12_RESOURCE_STATE_COMMON), 0, size};
      if (!m.buffer) return ++failures, void();
      m.address = m.buffer->GetGPUVirtualAddress();
      // Every third is freed or kept without a lookup first, so its entry
      // may still wait to be settled when it goes or the threads end.
      if (i % 3 != 0) {
        // bufferAt returns a serial and an offset into the buffer, and a serial of 0 means nothing
        // was found. The first lookup spans the whole buffer; the second asks for the last byte
        // and must give the same serial with offset size - 1.
        const auto [serial, offset] = impl->bufferAt(m.address, size);
        const auto last = impl->bufferAt(m.address + size - 1, 1);
        if (serial == 0 || offset != 0 || last.first != serial || last.second != size - 1) ++failures;
      }
      // Odd entries are freed, even ones kept. Together with the rule of three above, i = 0 is
      // kept and i = 3 freed without a lookup.
      if (i % 2) {
        m.buffer.reset();
        // Other threads are allocating meanwhile, so this holds only as long as a freed address is
        // not handed out again during the test.
        if (impl->bufferAt(m.address, 1).first != 0) ++failures;
        freed[t].push_back(std::move(m));
      } else {
        kept[t].push_back(std::move(m));
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  std::set<UINT64> serials;
  for (int t = 0; t < kThreads; ++t) {
    // A set shows duplicates by its size: if two live buffers shared a serial, the count below
    // would fall short.
    for (const Made& m : kept[t]) serials.insert(impl->bufferAt(m.address, m.size).first);
    for (const Made& m : freed[t]) EXPECT_EQ(impl->bufferAt(m.address, 1).first, 0u);
  }
  EXPECT_FALSE(serials.contains(0));
  // Half of the 8 * 200 buffers were kept, so 800 different serials are expected.
  EXPECT_EQ(serials.size(), size_t{kThreads} * kBuffers / 2);
}

// Threads write views into their own slots of one heap while another makes
// and frees heaps and buffers and writes into those: every view lands in its
// slot over its own buffer, whichever heap another thread found last.
TEST_F(GpuConcurrency, ViewsWrittenOnManyThreadsLandInTheirSlotsWhileHeapsAndBuffersComeAndGo) {
  constexpr UINT kThreads = 6, kViews = 300;
  const D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kThreads * kViews,
                                        D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  ComPtr<ID3D12DescriptorHeap> heap;
  ASSERT_EQ(device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.put())), S_OK);
  const UINT step = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  auto* impl = dynamic_cast<gpu::Device*>(device.get());
  ASSERT_TRUE(impl);
  // Each thread views its own buffer: a constant buffer found through the
  // address map must be that buffer.
  std::vector<ComPtr<ID3D12Resource>> buffers;
  for (UINT t = 0; t < kThreads; ++t) {
    // Each thread's buffer has its own size, from 4096 bytes up to 24576, and is large enough for
    // every view that thread writes.
    buffers.push_back(makeResource(D3D12_HEAP_TYPE_DEFAULT,
                                   bufferDesc(4096 * (t + 1), D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                                   D3D12_RESOURCE_STATE_COMMON));
    ASSERT_TRUE(buffers.back());
  }
  const auto slot = [&](UINT t, UINT i) {
    // Each thread owns a run of 300 slots: thread 2, view 5 is slot 605. The runs do not overlap,
    // so the writers need no lock among themselves.
    return D3D12_CPU_DESCRIPTOR_HANDLE{heap->GetCPUDescriptorHandleForHeapStart().ptr + SIZE_T{t * kViews + i} * step};
  };
  const auto write = [&](UINT t, UINT i) {
    ID3D12Resource* buffer = buffers[t].get();
    // The count changes with both thread and view, so a view in a neighbouring slot is told apart.
    // It peaks at 305 elements of 4 bytes, 1220 bytes in all, within the smallest buffer.
    const UINT elements = 1 + (i + t) % 1000;
    // The kind of view rotates with i % 3. The checking loop at the end repeats this rule and the
    // element formula, so they must change together.
    switch (i % 3) {
      case 0: {
        D3D12_SHADER_RESOURCE_VIEW_DESC v{};
        v.Format = DXGI_FORMAT_R32_FLOAT;
        v.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
        v.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
        v.Buffer = {0, elements, 0, D3D12_BUFFER_SRV_FLAG_NONE};
        device->CreateShaderResourceView(buffer, &v, slot(t, i));
        break;
      }
      case 1: {
        D3D12_UNORDERED_ACCESS_VIEW_DESC v{};
        v.Format = DXGI_FORMAT_R32_SINT;
        v.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
        v.Buffer = {0, elements, 0, 0, D3D12_BUFFER_UAV_FLAG_NONE};
        device->CreateUnorderedAccessView(buffer, nullptr, &v, slot(t, i));
        break;
      }
      default: {
        // This description carries an address and no resource. Offset and size are multiples of
        // 256, as D3D12 demands of constant buffers; thread 5 views 1536 bytes starting at 256.
        const D3D12_CONSTANT_BUFFER_VIEW_DESC v{buffer->GetGPUVirtualAddress() + 256, 256 * (1 + t)};
        device->CreateConstantBufferView(&v, slot(t, i));
      }
    }
  };
  std::atomic<bool> writing{true};
  std::thread churn([&] {
    for (UINT round = 0; writing.load(); ++round) {
      // Odd rounds make a view heap and even rounds a sampler heap, so the heaps that come and go
      // differ in type too. Heap and buffer are both freed at the end of the round.
      const D3D12_DESCRIPTOR_HEAP_DESC small{round % 2 ? D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV
                                                       : D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER,
                                             4, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
      ComPtr<ID3D12DescriptorHeap> other;
      // A failed ASSERT returns from this lambda only: it ends the churn thread while the writers
      // carry on.
      ASSERT_EQ(device->CreateDescriptorHeap(&small, IID_PPV_ARGS(other.put())), S_OK);
      auto buffer = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(512), D3D12_RESOURCE_STATE_COMMON);
      if (round % 2) {
        const D3D12_CONSTANT_BUFFER_VIEW_DESC v{buffer->GetGPUVirtualAddress(), 512};
        device->CreateConstantBufferView(&v, other->GetCPUDescriptorHandleForHeapStart());
      } else {
        D3D12_SAMPLER_DESC sampler{};
        sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_POINT;
        device->CreateSampler(&sampler, other->GetCPUDescriptorHandleForHeapStart());
      }
    }
  });
  std::vector<std::thread> threads;
  for (UINT t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (UINT i = 0; i < kViews; ++i) write(t, i);
    });
  }
  for (auto& th : threads) th.join();
  // The flag is cleared only after the writers are joined, so the churn lasts as long as they
  // write. It must be cleared before churn.join(), which would otherwise never return.
  writing = false;
  churn.join();

  for (UINT t = 0; t < kThreads; ++t) {
    for (UINT i = 0; i < kViews; ++i) {
      SCOPED_TRACE(testing::Message() << "thread " << t << " view " << i);
      const auto d = gpu::testing::readDescriptor(device.get(), slot(t, i), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
      ASSERT_FALSE(d.nullView);
      // readDescriptor gives the decoded kind and sizes, while the stored descriptor also holds
      // the serial of the buffer it refers to.
      const gpu::Descriptor* written =
          impl->descriptorAt(slot(t, i), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, "the views' test");
      ASSERT_TRUE(written);
      // Compares serials, so a view with the right shape over another thread's buffer would still
      // fail.
      EXPECT_EQ(written->resource, impl->bufferAt(buffers[t]->GetGPUVirtualAddress(), 1).first);
      const UINT64 elements = 1 + (i + t) % 1000;
      switch (i % 3) {
        case 0:
          EXPECT_EQ(d.kind, gpu::testing::DescriptorKind::ShaderResource);
          EXPECT_EQ(d.elements, elements);
          break;
        case 1:
          EXPECT_EQ(d.kind, gpu::testing::DescriptorKind::UnorderedAccess);
          EXPECT_EQ(d.elements, elements);
          break;
        default:
          EXPECT_EQ(d.kind, gpu::testing::DescriptorKind::ConstantBuffer);
          EXPECT_EQ(d.size, 256u * (1 + t));
      }
    }
  }
}

}  // namespace

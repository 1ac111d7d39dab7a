/*
 * Checks how kldx::MemoryManager hands out GPU buffers from 64 MiB heaps that belong to tiers, and
 * how it takes them back. Buffers come from request() as counted references; dropping the last one
 * returns the block, and a heap whose blocks are all back is parked, where another tier can take
 * it until releaseFreeHeaps() is called. The tests watch this through the text of the state dump,
 * the number of live heaps and the free ranges of the heap itself. A derived fixture repeats the
 * setup with a budget that has room for one heap but not two.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "kldx/d3d/memory_manager.h"
#include "render_device_fixture.h"

namespace {

using kldx::GPUResourceRef;
using kldx::MemoryTier;
using kldx_test::LogCapture;

constexpr uint64_t kMiB = 1ull << 20;

class MemoryManagerTest : public kldx_test::RenderDeviceTest {
 protected:
  GPUResourceRef request(kldx::MemoryManager& manager, MemoryTier tier, uint64_t size) {
    GPUResourceRef ref;
    // Starting at -1 forces the manager to write a time, which is checked for refused and failed
    // requests as well.
    int64_t elapsed = -1;
    const auto before = std::chrono::steady_clock::now();
    manager.newBufferResource(ref, tier, size, &elapsed, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ,
                              "Test ", "buffer");
    // Measured around the whole call, so it is an upper limit for the time the manager reports
    // from inside it.
    const auto around = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - before);
    EXPECT_GE(elapsed, 0);
    EXPECT_LE(elapsed, around.count());
    return ref;
  }
  UINT64 liveHeaps() { return gpu::testing::liveObjects(d3dDevice.get(), gpu::testing::ObjectKind::Heap); }
  // The dump's lines without their newlines.
  std::vector<std::string> dump(kldx::MemoryManager& manager) {
    LogCapture log;
    manager.dumpState();
    std::vector<std::string> lines;
    for (auto& l : log.lines()) {
      EXPECT_EQ(l.level, kldx::LogDev);
      // Cuts the last character without looking at it, so it counts on every dumped line ending in
      // a newline.
      lines.push_back(l.text.substr(0, l.text.size() - 1));
    }
    return lines;
  }
};

TEST_F(MemoryManagerTest, RequestsArePlacedUpTo32MiBAndCommittedAbove) {
  struct Case {
    uint64_t size;
    bool placed;
    int64_t block;
  };
  // Blocks come in units of 65536 bytes: 1 byte takes one unit, 65537 bytes take two, which is
  // 131072. One byte over 32 MiB gives a committed resource, with no heap and an empty range.
  const std::vector<Case> cases = {
      {1, true, 65536},
      {65536, true, 65536},
      {65537, true, 131072},
      {32 * kMiB, true, int64_t{32} << 20},
      {32 * kMiB + 1, false, 0},
  };
  auto& manager = device().uploadMemory;
  for (const auto& c : cases) {
    // The reference lives for one iteration only, so its block is back before the next request and
    // a single heap serves all the placed cases.
    GPUResourceRef ref = request(manager, MemoryTier::Forever, c.size);
    ASSERT_TRUE(ref) << c.size;
    EXPECT_EQ(ref->heap != nullptr, c.placed) << c.size;
    EXPECT_EQ(ref->range.size(), c.block) << c.size;
    EXPECT_EQ(ref->size, c.size);
    EXPECT_EQ(ref.getResource()->GetDesc().Width, c.size) << "the resource has the size asked for";
    EXPECT_EQ(gpu::testing::debugName(kldx::asD3D12Object(ref.getResource()).get()), "Test buffer");
  }
  // Every placed block went back: the one heap is parked.
  EXPECT_EQ(dump(manager)[1], "64.00 Mbytes in 1 free heaps.");
}

// Two blocks of 32 MiB fill a 64 MiB heap exactly, so the third needs a new one. That leaves 128
// MiB managed, 96 in use and one free range of 32.
TEST_F(MemoryManagerTest, ThirdHalfHeapBlockCreatesASecondHeapInTheTier) {
  auto& manager = device().uploadMemory;
  std::vector<GPUResourceRef> blocks;
  for (int i = 0; i < 3; ++i) blocks.push_back(request(manager, MemoryTier::Frame, 32 * kMiB));
  EXPECT_EQ(blocks[0]->heap, blocks[1]->heap);
  EXPECT_NE(blocks[2]->heap, blocks[0]->heap);
  EXPECT_EQ(blocks[1]->range.begin, int64_t{32} << 20);
  EXPECT_EQ(liveHeaps(), 2u);
  const auto lines = dump(manager);
  // A title, the parked heaps, one line for each of four tiers, the total and a closing rule. The
  // blocks are still held here, otherwise the tier would show no heaps.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "------------------------ Memory Manager State");
  EXPECT_EQ(lines[1], "0.00 Kbytes in 0 free heaps.");
  EXPECT_EQ(lines[2],
            "Tier '   Forever' | heaps :   0 | free ranges :    0 | total :   0.00 Kbytes | free :   0.00 Kbytes | "
            "largest range :   0.00 Kbytes");
  EXPECT_EQ(lines[3],
            "Tier '     Frame' | heaps :   2 | free ranges :    1 | total : 128.00 Mbytes | free :  32.00 Mbytes | "
            "largest range :  32.00 Mbytes");
  EXPECT_EQ(lines[6], "Total managed memory : 128.00 Mbytes !");
  EXPECT_EQ(lines[7], std::string(104, '-'));
}

TEST_F(MemoryManagerTest, ShuffledFreesParkTheHeapForAnotherTier) {
  auto& manager = device().defaultMemory;
  // Rounded up to 64 KiB units these add up to 17.5 MiB, so they fit in one heap. 200000, for
  // example, takes four units, or 262144 bytes.
  const std::vector<uint64_t> sizes = {1, 3 * kMiB, 65536, 5 * kMiB + 7, 200000, 8 * kMiB, 1 * kMiB, 12345};
  // Fixed seeds keep the release orders repeatable for a given standard library.
  for (unsigned seed = 1; seed <= 3; ++seed) {
    std::vector<GPUResourceRef> blocks;
    for (uint64_t s : sizes) blocks.push_back(request(manager, MemoryTier::Temp0, s));
    kldx::MemoryHeap* heap = blocks[0]->heap;
    for (const auto& b : blocks) ASSERT_EQ(b->heap, heap);
    std::shuffle(blocks.begin(), blocks.end(), std::mt19937(seed));
    // Dropping all but the last leaves the heap in its tier.
    while (blocks.size() > 1) blocks.pop_back();
    EXPECT_EQ(dump(manager)[1], "0.00 Kbytes in 0 free heaps.");
    blocks.clear();
    // Whatever the order of release, neighbouring free ranges must have merged into one that spans
    // the heap. The heap pointer can still be read because parking keeps the heap alive.
    ASSERT_EQ(heap->freeRanges.size(), 1u);
    EXPECT_EQ(heap->freeRanges[0].begin, 0);
    EXPECT_EQ(heap->freeRanges[0].end, kldx::kGpuHeapSize);
    EXPECT_EQ(heap->largestFreeRange, kldx::kGpuHeapSize);
    EXPECT_EQ(heap->freeBytes, kldx::kGpuHeapSize);
    const auto lines = dump(manager);
    EXPECT_EQ(lines[1], "64.00 Mbytes in 1 free heaps.");
    EXPECT_NE(lines[4].find("heaps :   0"), std::string::npos) << lines[4];
  }
  // Another tier takes the parked heap instead of creating one.
  EXPECT_EQ(liveHeaps(), 1u);
  GPUResourceRef reused = request(manager, MemoryTier::Temp1, kMiB);
  EXPECT_EQ(liveHeaps(), 1u);
  EXPECT_EQ(dump(manager)[1], "0.00 Kbytes in 0 free heaps.");
  // Has to precede the release of free heaps: the heap is parked only once its last block is back.
  reused.reset();
  manager.releaseFreeHeaps();
  EXPECT_EQ(liveHeaps(), 0u);
}

class MemoryBudgetTest : public MemoryManagerTest {
 protected:
  gpu::AdapterConfig adapterConfig() const override {
    gpu::AdapterConfig c;
    // One 64 MiB heap fits in 100 MiB, a second would bring usage to 128.
    c.nodes = {{1ull << 30, 100 * kMiB}};
    return c;
  }
};

TEST_F(MemoryBudgetTest, NewHeapIsRefusedNearTheBudgetWhileAnExistingOneServes) {
  auto& manager = device().defaultMemory;
  // The refusal below depends on the budget check being switched on for this manager.
  ASSERT_TRUE(manager.safeAllocations());
  LogCapture log;
  GPUResourceRef first = request(manager, MemoryTier::Forever, kMiB);
  ASSERT_TRUE(first);
  // Usage is now 64 MiB: another heap would reach the 100 MiB budget.
  GPUResourceRef refused = request(manager, MemoryTier::Frame, kMiB);
  EXPECT_FALSE(refused);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].text, "Ran out of memory trying to allocate 1048576 byte buffer !\n");
  EXPECT_EQ(log.lines()[0].level, kldx::LogError);
  // Fits in the heap that Forever already has, so no new memory is needed and the budget does not
  // matter.
  GPUResourceRef fits = request(manager, MemoryTier::Forever, 16 * kMiB);
  EXPECT_TRUE(fits);
  EXPECT_EQ(fits->heap, first->heap);
  EXPECT_EQ(liveHeaps(), 1u);
  // The upload manager does not check the budget.
  GPUResourceRef upload = request(device().uploadMemory, MemoryTier::Frame, kMiB);
  EXPECT_TRUE(upload);
  EXPECT_EQ(log.lines().size(), 1u);
  // Free bytes of the heap plus what the budget leaves.
  EXPECT_EQ(manager.getAvailableMemory(), int64_t(64 * kMiB - 17 * kMiB) + int64_t(100 * kMiB - 64 * kMiB));
}

TEST_F(MemoryManagerTest, FailedPlacementReturnsTheBlockAndAnEmptyReference) {
  auto& manager = device().uploadMemory;
  // Holds the heap in its tier, so its free ranges can be examined after the failure. It is made
  // before the failure is armed, which would otherwise hit this request.
  GPUResourceRef keep = request(manager, MemoryTier::Forever, kMiB);
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::CreateResource, 1, E_INVALIDARG);
  LogCapture log;
  GPUResourceRef failed = request(manager, MemoryTier::Forever, 2 * kMiB);
  EXPECT_FALSE(failed);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_NE(log.lines()[0].text.find("at kldx::MemoryManager::newBufferResource:"), std::string::npos);
  gpu::testing::takeMessages(d3dDevice.get());
  // The block went back: the heap has one free range after the kept block.
  ASSERT_EQ(keep->heap->freeRanges.size(), 1u);
  // The kept block occupies the first 1 MiB, so the free range must run from there to the end, 63
  // MiB in all.
  EXPECT_EQ(keep->heap->freeRanges[0].begin, int64_t{1} << 20);
  EXPECT_EQ(keep->heap->freeBytes, kldx::kGpuHeapSize - (int64_t{1} << 20));
}

TEST_F(MemoryManagerTest, ReferencesCountCopiesAndSelfAssignment) {
  auto& manager = device().uploadMemory;
  GPUResourceRef a = request(manager, MemoryTier::Temp0, 4096);
  kldx::GpuBuffer* buffer = a.get();
  GPUResourceRef& alias = a;
  // Self-assignment: giving up the old reference before taking the new one would drop the count to
  // 0 and return the buffer while it is still in use.
  a = alias;
  ASSERT_TRUE(a);
  EXPECT_EQ(buffer->referenceCount, 1);
  {
    GPUResourceRef b = a;
    GPUResourceRef c;
    c = b;
    // One each for a, b and c. The raw pointer is not counted, so it is not used after the reset
    // below.
    EXPECT_EQ(buffer->referenceCount, 3);
  }
  EXPECT_EQ(buffer->referenceCount, 1);
  EXPECT_TRUE(a.getResource());
  a.reset();
  // An empty reference answers with a null resource, so callers can ask without checking first.
  EXPECT_FALSE(a.getResource());
  EXPECT_EQ(dump(manager)[1], "64.00 Mbytes in 1 free heaps.");
}

TEST_F(MemoryManagerTest, StructuredBufferKeepsCountAndStride) {
  kldx::GpuTable table;
  // 10 elements of 12 bytes give a buffer of 120 bytes. The unordered access flag checked below is
  // not passed in; the manager adds it.
  device().defaultMemory.newStructuredBuffer(table, MemoryTier::Forever, 10, 12, "", "Table");
  EXPECT_TRUE(table.buffer);
  EXPECT_EQ(table.count, 10);
  EXPECT_EQ(table.stride, 12);
  EXPECT_EQ(table.buffer->size, 120u);
  EXPECT_EQ(table.buffer.getResource()->GetDesc().Flags, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
}

}  // namespace

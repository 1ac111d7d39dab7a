// Geometry buffer sets: sizes, addresses and the pending-release list.
#include "accel_fixture.h"

namespace kldx_test {
namespace {

// Covers the life of a geometry buffer set, from upload through address lookup to the list that
// holds buffers until the GPU is done. uploadGeometryBuffer creates one entry per device with an
// upload copy, which may be a range inside a shared resource, so a reader has to add uploadOffset.
// The release list is checked separately, for counting the size of an entry a single time.
class BufferSetTest : public RenderDeviceTest {};

// A small copy is a range of a shared buffer, which a GPU debugger shows
// under the shared name; one larger than a range keeps a buffer of its own
// under the geometry's name.
TEST_F(BufferSetTest, ConstantBuffersRoundTheirAllocationOnly) {
  // 10 × 240 = 2,400 bytes round up to 2,560, and 100 × 240 = 24,000 to 24,064, both multiples of
  // 256. byteSize keeps the unrounded length.
  struct Case {
    int32_t count;
    bool round;
    int64_t allocation;
    bool shared;
  };
  for (const Case c : {Case{10, true, 2560, true}, Case{10, false, 2400, true}, Case{100, true, 24064, false},
                       Case{100, false, 24000, false}}) {
    SCOPED_TRACE(std::to_string(c.count) + (c.round ? " rounded" : " unrounded"));
    kldx::GeometryBufferSet set;
    std::vector<uint8_t> data(static_cast<size_t>(c.count) * 240);
    // Seven is odd, so the pattern runs through 256 different bytes before repeating, and a copy
    // shifted by a few bytes is noticed.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    kldx::uploadGeometryBuffer(set, devicePointers, data.data(), c.count, 240, "Mesh", " - Const", c.round);
    EXPECT_EQ(set.byteSize, static_cast<int64_t>(data.size()));
    EXPECT_EQ(set.allocationSize, c.allocation);
    // -1 means that the set has no place in a merged buffer yet.
    EXPECT_EQ(set.packedOffset, -1);
    ASSERT_EQ(set.entries.size(), devices.size());
    ID3D12Resource* upload = set.uploadResource(0);
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(gpu::testing::debugName(upload), c.shared ? kldx::kSharedPageName : "Mesh - Const - Upload");
    EXPECT_EQ(set.uploadOffset(0) % kldx::kSharedRangeAlignment, 0u);
    if (!c.shared) {
      EXPECT_EQ(set.uploadOffset(0), 0u);
    }
    const size_t offset = static_cast<size_t>(set.uploadOffset(0));
    // Reading starts at the beginning of the resource, so the buffer also has room for what lies
    // before the range; only the part from `offset` on is compared.
    std::vector<uint8_t> back(offset + data.size());
    kldx::readBuffer(back.data(), ComPtr<ID3D12Resource>(upload), back.size());
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + static_cast<std::ptrdiff_t>(offset), back.end()), data);
  }
}

TEST_F(BufferSetTest, AddressIsTheDeviceBuffersElseTheRawOne) {
  kldx::GeometryBufferSet set;
  kldx::uploadGeometryBuffer(set, devicePointers, nullptr, 4, 4, "Mesh", " - Interleaved Tris", false);
  // The upload copy alone provides no address, and neither does a device index past the entries.
  EXPECT_EQ(set.gpuAddress(0), 0u);
  EXPECT_EQ(set.gpuAddress(5), 0u);
  set.entries[0].rawAddress = 0x12340000;
  EXPECT_EQ(set.gpuAddress(0), 0x12340000u);
  // From here on the entry has both a device buffer and a raw address, and the device buffer has
  // to win.
  device().defaultMemory.newBufferResource(set.entries[0].device, kldx::MemoryTier::Forever, 16, nullptr,
                                           D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON, "Mesh", nullptr);
  EXPECT_EQ(set.gpuAddress(0), set.entries[0].device->resource->GetGPUVirtualAddress());
  // Emptying drops the entries but records the stride passed in.
  set.empty(12);
  EXPECT_EQ(set.count, 0);
  EXPECT_EQ(set.stride, 12);
  EXPECT_TRUE(set.entries.empty());
}

TEST_F(BufferSetTest, PendingReleasesAccountEachEntryOnce) {
  kldx::TableOfTmpResources pending;
  kldx::GpuBufferRef upload;
  kldx::GpuBufferRef local;
  device().uploadMemory.newBufferResource(upload, kldx::MemoryTier::Temp0, 1000, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                          D3D12_RESOURCE_STATE_GENERIC_READ, "A", nullptr);
  device().defaultMemory.newBufferResource(local, kldx::MemoryTier::Temp0, 3000, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                           D3D12_RESOURCE_STATE_COMMON, "B", nullptr);
  // The flag picks the total: false counts as shared memory, true as dedicated.
  pending.add(upload, false);
  pending.accountNewEntries(device());
  pending.add(local, true);
  // A null buffer takes a slot in the list but adds no bytes.
  pending.add({}, true);
  pending.accountNewEntries(device());
  // Called again with nothing new, this must leave the totals as they are.
  pending.accountNewEntries(device());
  EXPECT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending.accounted().sharedAccounted, 1000u);
  EXPECT_EQ(pending.accounted().dedicatedAccounted, 3000u);
  pending.clear();
  EXPECT_EQ(pending.accounted().dedicatedAccounted, 0u);
}

}  // namespace
}  // namespace kldx_test

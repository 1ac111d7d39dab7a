// Geometry buffer sets: sizes, addresses and the pending-release list.
#include "accel_fixture.h"

namespace kldx_test {
namespace {

class BufferSetTest : public RenderDeviceTest {};

TEST_F(BufferSetTest, ConstantBuffersRoundTheirAllocationOnly) {
  for (const bool round : {true, false}) {
    kldx::GeometryBufferSet set;
    const std::vector<uint8_t> data(2400, 7);
    // Ten elements of 240 bytes give 2400 bytes. With `round` the allocation grows to the next
    // multiple of 256, 10 * 256 = 2560, while `byteSize` keeps the unrounded 2400, so code that
    // copies or reads the data must go by `byteSize`.
    kldx::uploadGeometryBuffer(set, devicePointers, data.data(), 10, 240, "Mesh", " - Const", round);
    EXPECT_EQ(set.byteSize, 2400);
    EXPECT_EQ(set.allocationSize, round ? 2560 : 2400);
    EXPECT_EQ(set.packedOffset, -1);
    ASSERT_EQ(set.entries.size(), devices.size());
    ID3D12Resource* upload = set.uploadResource(0);
    ASSERT_NE(upload, nullptr);
    // The debug name joins both name arguments and adds the suffix of the upload copy.
    EXPECT_EQ(gpu::testing::debugName(upload), "Mesh - Const - Upload");
    std::vector<uint8_t> back(2400);
    kldx::readBuffer(back.data(), ComPtr<ID3D12Resource>(upload), back.size());
    EXPECT_EQ(back, data);
  }
}

TEST_F(BufferSetTest, AddressIsTheDeviceBuffersElseTheRawOne) {
  kldx::GeometryBufferSet set;
  // Null data still makes the entries, but no device buffer and no raw address, so the address is
  // 0.
  kldx::uploadGeometryBuffer(set, devicePointers, nullptr, 4, 4, "Mesh", " - Interleaved Tris", false);
  EXPECT_EQ(set.gpuAddress(0), 0u);
  // A device index without an entry also yields 0 instead of reading past `entries`.
  EXPECT_EQ(set.gpuAddress(5), 0u);
  set.entries[0].rawAddress = 0x12340000;
  EXPECT_EQ(set.gpuAddress(0), 0x12340000u);
  // The raw address is still set here, so the next check shows that a device buffer takes
  // precedence over it.
  device().defaultMemory.newBufferResource(set.entries[0].device, kldx::MemoryTier::Forever, 16, nullptr,
                                           D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON, "Mesh", nullptr);
  EXPECT_EQ(set.gpuAddress(0), set.entries[0].device->resource->GetGPUVirtualAddress());
  // Emptying drops the entries and the count but records the stride passed in.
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
  pending.add(upload, false);
  // Accounting between the adds catches double counting: a second pass over `upload` would make
  // the shared total 2000 instead of 1000.
  pending.accountNewEntries(device());
  pending.add(local, true);
  // An empty reference takes a place in the table, hence the size of 3, but adds nothing to either
  // total.
  pending.add({}, true);
  pending.accountNewEntries(device());
  pending.accountNewEntries(device());
  EXPECT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending.accounted().sharedAccounted, 1000u);
  EXPECT_EQ(pending.accounted().dedicatedAccounted, 3000u);
  pending.clear();
  EXPECT_EQ(pending.accounted().dedicatedAccounted, 0u);
}

}  // namespace
}  // namespace kldx_test

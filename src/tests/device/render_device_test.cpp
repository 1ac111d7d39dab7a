/*
 * Exercises a render device through its fixture: adapter facts, memory kinds, shadow ray buffers,
 * uploads and the constant tables built for shaders. Most tests follow one path: data is written
 * by the CPU, copied by commands recorded on `directWrapper`, submitted, waited for and read back
 * for comparison. Fence values serve as a count of submissions, which shows whether a call
 * submitted work or returned early. Derived fixtures change the adapter through `adapterConfig`,
 * or upload the constant tables in `SetUp` before each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "kldx/d3d/d3d12_texture.h"
#include "kldx/tables/device_constant_tables.h"
#include "kldx/tables/digit_permutations.h"
#include "kldx/tables/noise_table.h"
#include "render_device_fixture.h"

namespace {

using kldx_test::heapOf;
using kldx_test::LogCapture;

// Gives the shared fixture a local name, so that these tests form their own suite on the default
// adapter.
class RenderDeviceTest : public kldx_test::RenderDeviceTest {};

TEST_F(RenderDeviceTest, RecordFromIdentityAndAdapter) {
  kldx::RenderDevice& d = device();
  EXPECT_EQ(d.nodeMask, 1u);
  EXPECT_EQ(d.nodeIndex, 0);
  EXPECT_EQ(d.allNodesMask, 1u);
  // 40 * 512 = 20480 threads. The buffer sizes in the tests below are multiples of this number.
  EXPECT_EQ(d.persistentThreadCount, 40 * 512);
  EXPECT_EQ(d.nonIntel, 1);
  EXPECT_STREQ(d.name.ptr(), "Test GPU");
  EXPECT_TRUE(d.defaultMemory.safeAllocations());
  EXPECT_FALSE(d.uploadMemory.safeAllocations());
  // Write-back pages in the L0 pool are system memory that the CPU can both read and write with
  // caching, unlike an upload heap.
  EXPECT_EQ(d.hostMemory.heapProperties().CPUPageProperty, D3D12_CPU_PAGE_PROPERTY_WRITE_BACK);
  EXPECT_EQ(d.hostMemory.heapProperties().MemoryPoolPreference, D3D12_MEMORY_POOL_L0);
  EXPECT_EQ(d.readbackMemory.heapProperties().Type, D3D12_HEAP_TYPE_READBACK);
  EXPECT_EQ(d.defaultMemory.heapProperties().VisibleNodeMask, 1u);
}

TEST_F(RenderDeviceTest, ShadowRayBuffersFollowTheLargestRequest) {
  kldx::RenderDevice& d = device();
  LogCapture log;
  // The first argument identifies who asks, the second is the number of rays per thread, and the
  // third appears as the device number in the log.
  EXPECT_TRUE(d.allocateShadowRayBuffer(1, 3, 0));
  // Drops the lines of the first request, so that the counts below cover only what follows.
  log.take();
  EXPECT_TRUE(d.allocateShadowRayBuffer(2, 5, 0));
  ASSERT_EQ(log.lines().size(), 1u);
  // Both buffers together: 102400 * (64 + 20) = 8601600 bytes, which is 8.20 when divided by 1024
  // * 1024.
  EXPECT_EQ(log.lines()[0].text, "Using 8.20 Mbytes for shadow rays buffer on device 0.\n");
  EXPECT_EQ(log.lines()[0].level, kldx::LogDev);
  // The larger request wins and the two are not added: 5 * 20480 = 102400, although the other
  // requester still asks for 3.
  EXPECT_EQ(d.shadowRays.count, 102400);
  EXPECT_EQ(d.shadowRaysExt.count, 102400);
  EXPECT_EQ(d.shadowRays.resource->GetDesc().Width, 6553600u);
  EXPECT_EQ(d.shadowRaysExt.resource->GetDesc().Width, 2048000u);
  // On this adapter the capacity is 32 times the request, here 160; the Intel test below gets the
  // plain request.
  EXPECT_EQ(d.shadowRayCapacity, 5 * 32);
  // Kept as a bare address, for comparison only.
  ID3D12Resource* first = d.shadowRays.resource.get();

  // The same largest request again reallocates nothing and logs nothing.
  EXPECT_TRUE(d.allocateShadowRayBuffer(1, 4, 0));
  EXPECT_EQ(d.shadowRays.resource.get(), first);
  // Removing every request releases both buffers silently.
  EXPECT_TRUE(d.allocateShadowRayBuffer(1, -1, 0));
  EXPECT_TRUE(d.allocateShadowRayBuffer(2, -1, 0));
  EXPECT_EQ(d.shadowRays.count, 0);
  EXPECT_FALSE(d.shadowRays.resource);
  EXPECT_FALSE(d.shadowRaysExt.resource);
  EXPECT_EQ(d.shadowRayCapacity, 0);
  EXPECT_EQ(log.lines().size(), 1u);
}

class IntelRenderDeviceTest : public kldx_test::RenderDeviceTest {
 protected:
  gpu::AdapterConfig adapterConfig() const override {
    gpu::AdapterConfig c;
    c.vendorId = kldx::kIntelVendorId;
    // One node with two budgets of 1 GiB each, small enough for the large request below to fail.
    c.nodes = {{1ull << 30, 1ull << 30}};
    return c;
  }
};

TEST_F(IntelRenderDeviceTest, CapacityIsTheRequestAndFailuresAreLogged) {
  kldx::RenderDevice& d = device();
  EXPECT_EQ(d.nonIntel, 0);
  LogCapture log;
  EXPECT_TRUE(d.allocateShadowRayBuffer(7, 2, 3));
  EXPECT_EQ(d.shadowRayCapacity, 2);
  // 2 * 20480 * 84 = 3440640 bytes, or 3.28 Mbytes.
  EXPECT_EQ(log.lines().back().text, "Using 3.28 Mbytes for shadow rays buffer on device 3.\n");
  // 1000 rays per thread need more than the 1 GiB budget for the first buffer.
  EXPECT_FALSE(d.allocateShadowRayBuffer(7, 1000, 3));
  EXPECT_EQ(log.lines().back().text, "ERROR: Failed to allocate 1.60 Gbytes for shadow rays buffer on device 3.\n");
  EXPECT_EQ(log.lines().back().level, kldx::LogError);
  EXPECT_EQ(d.shadowRays.count, 0);
  // The second buffer is still allocated after the first one failed, so a false result does not
  // mean that both are empty.
  EXPECT_EQ(d.shadowRaysExt.count, 20480000);
}

TEST_F(RenderDeviceTest, HostMemoryIsWrittenAndReadByBothSides) {
  kldx::RenderDevice& d = device();
  kldx::GPUResourceRef host, back;
  d.hostMemory.newBufferResource(host, kldx::MemoryTier::Temp0, 64, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                 D3D12_RESOURCE_STATE_COMMON, "", "Host");
  d.readbackMemory.newBufferResource(back, kldx::MemoryTier::Temp0, 64, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                     D3D12_RESOURCE_STATE_COPY_DEST, "", "Back");
  ASSERT_TRUE(host && back);
  // The CPU writes it and the GPU copies it out ...
  std::vector<uint8_t> bytes(64);
  std::iota(bytes.begin(), bytes.end(), uint8_t{1});
  kldx::fillBuffer(host.getResource(), bytes.data(), bytes.size());
  // No barrier is recorded: D3D12 promotes a buffer in COMMON to the copy state on first use, and
  // it decays back once the submitted work has finished.
  d.directWrapper->list()->CopyBufferRegion(back.getResource().get(), 0, host.getResource().get(), 0, 64);
  d.directWrapper->execute();
  d.directWrapper->waitIdle();
  // ... then, back in COMMON, the GPU writes a word the CPU reads in place.
  const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER write{host.getResource()->GetGPUVirtualAddress() + 8, 0xCAFEF00D};
  kldx::getCommandList4(*d.directWrapper)->WriteBufferImmediate(1, &write, nullptr);
  d.directWrapper->execute();
  d.directWrapper->waitIdle();
  std::vector<uint8_t> copied(64);
  kldx::readBuffer(copied.data(), back.getResource(), copied.size());
  // The copy ran before the immediate write, so it still shows the original bytes, including 9 to
  // 12 at offset 8.
  EXPECT_EQ(copied, bytes);
  uint32_t word = 0;
  std::vector<uint8_t> now(64);
  kldx::readBuffer(now.data(), host.getResource(), now.size());
  std::memcpy(&word, now.data() + 8, 4);
  EXPECT_EQ(word, 0xCAFEF00Du);
}

class TwoNodeRenderDeviceTest : public kldx_test::RenderDeviceTest {
 protected:
  gpu::AdapterConfig adapterConfig() const override {
    gpu::AdapterConfig c;
    // Two nodes with the same budgets, from which the fixture makes two devices.
    c.nodes = {{1ull << 30, 1ull << 30}, {1ull << 30, 1ull << 30}};
    return c;
  }
};

TEST_F(TwoNodeRenderDeviceTest, SubmitAndWaitAllWithoutThreadsRunsEveryDevice) {
  ASSERT_EQ(devices.size(), 2u);
  std::vector<kldx::GPUResourceRef> sources(2), targets(2);
  for (size_t i = 0; i < 2; ++i) {
    kldx::RenderDevice& d = device(i);
    d.uploadMemory.newBufferResource(sources[i], kldx::MemoryTier::Temp0, 16, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                     D3D12_RESOURCE_STATE_GENERIC_READ, "", "Source");
    d.readbackMemory.newBufferResource(targets[i], kldx::MemoryTier::Temp0, 16, nullptr, D3D12_RESOURCE_FLAG_NONE,
                                       D3D12_RESOURCE_STATE_COPY_DEST, "", "Target");
    ASSERT_TRUE(sources[i] && targets[i]);
    // Each device gets its own byte, 0xA0 or 0xA1, so a copy that ran on the wrong device would
    // show up.
    const std::vector<uint8_t> bytes(16, static_cast<uint8_t>(0xA0 + i));
    kldx::fillBuffer(sources[i].getResource(), bytes.data(), bytes.size());
    // Only recorded here. Nothing runs until the joint submission after the loop.
    d.directWrapper->list()->CopyBufferRegion(targets[i].getResource().get(), 0, sources[i].getResource().get(), 0, 16);
  }
  kldx::submitAndWaitAll(devicePointers, nullptr);
  for (size_t i = 0; i < 2; ++i) {
    // A fence value of 1 means exactly one submission on each device.
    EXPECT_EQ(device(i).directWrapper->lastFenceValue(), 1u) << "device " << i;
    std::vector<uint8_t> back(16);
    kldx::readBuffer(back.data(), targets[i].getResource(), back.size());
    EXPECT_EQ(back, std::vector<uint8_t>(16, static_cast<uint8_t>(0xA0 + i))) << "device " << i;
  }
}

TEST_F(RenderDeviceTest, UploadedBufferReadsBackByteIdentical) {
  kldx::RenderDevice& d = device();
  std::vector<uint32_t> words(3000);
  std::iota(words.begin(), words.end(), 0xA0000000u);
  kldx::GpuTable table;
  // 1000 elements of 12 bytes are the 3000 words above.
  d.uploadBuffer(table, words.data(), 1000, 12, "Table", " data");
  ASSERT_TRUE(table.buffer);
  EXPECT_EQ(table.count, 1000);
  // The two name parts are joined and a suffix is added.
  EXPECT_EQ(gpu::testing::debugName(kldx::asD3D12Object(table.buffer.getResource()).get()), "Table data - GPU");
  // The upload is submitted, not waited for; the upload buffer stays held.
  EXPECT_EQ(d.directWrapper->lastFenceValue(), 1u);
  // The GPU may still be reading the upload buffer, so the command slot has to hold a reference
  // until the work is done.
  EXPECT_EQ(d.directWrapper->slot(0).keptBuffers.size(), 1u);
  EXPECT_EQ(readTable<uint32_t>(d, table), words);

  // No data: the table is emptied but keeps its stride.
  d.uploadBuffer(table, nullptr, 10, 16, "Table", nullptr);
  EXPECT_FALSE(table.buffer);
  EXPECT_EQ(table.count, 0);
  // The stride is the 16 passed in this call, not the 12 of the earlier upload.
  EXPECT_EQ(table.stride, 16);
}

TEST_F(RenderDeviceTest, TextureUploadUsesAlignedRowsEvenThreePixelsWide) {
  kldx::RenderDevice& d = device();
  // A row holds 3 * 4 = 12 bytes of texels, but D3D12 wants rows in buffers to start at multiples
  // of 256.
  constexpr UINT kWidth = 3, kHeight = 2, kPitch = 256;
  kldx::D3D12Texture texture;
  kldx::createTexture2DResource(texture.resource, d, kWidth, kHeight, DXGI_FORMAT_R8G8B8A8_UNORM,
                                D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST,
                                heapOf(D3D12_HEAP_TYPE_DEFAULT), 1);
  ASSERT_TRUE(texture.resource);
  texture.kind = kldx::D3D12Texture::kTexture2D;
  texture.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  // The record has to agree with the state the resource was created in, because a transition names
  // the state it starts from.
  texture.state = D3D12_RESOURCE_STATE_COPY_DEST;
  texture.width = kWidth;
  texture.height = kHeight;
  texture.channels = 4;
  // The padding gets its own value; row 1 holds 100 to 111, which still fits in a byte.
  std::vector<uint8_t> texels(kPitch * kHeight, 0xCD);
  for (UINT r = 0; r < kHeight; ++r) {
    for (UINT b = 0; b < kWidth * 4; ++b) texels[r * kPitch + b] = static_cast<uint8_t>(r * 100 + b);
  }
  d.uploadTexture(texture, texels.data(), texels.size());
  // The upload leaves the texture readable and notes that in the record, which is where the
  // transition further down starts.
  EXPECT_EQ(texture.state, D3D12_RESOURCE_STATE_GENERIC_READ);
  d.uploadTexture(texture, nullptr, 12);  // nothing to do
  // Still 1: the call without data submitted nothing.
  EXPECT_EQ(d.directWrapper->lastFenceValue(), 1u);

  kldx::GPUResourceRef readback;
  d.readbackMemory.newBufferResource(readback, kldx::MemoryTier::Temp0, kPitch * kHeight, nullptr,
                                     D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST, "", "Texels");
  d.directWrapper->transition(texture.resource, D3D12_RESOURCE_STATE_GENERIC_READ, D3D12_RESOURCE_STATE_COPY_SOURCE);
  D3D12_TEXTURE_COPY_LOCATION to{};
  to.pResource = readback.getResource().get();
  to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  // The footprint describes the buffer side of the copy: offset 0, the texture's size and the same
  // 256-byte pitch.
  to.PlacedFootprint = {0, {DXGI_FORMAT_R8G8B8A8_UNORM, kWidth, kHeight, 1, kPitch}};
  D3D12_TEXTURE_COPY_LOCATION from{};
  from.pResource = texture.resource.get();
  from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  from.SubresourceIndex = 0;
  d.directWrapper->list()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
  kldx::submitAndWaitAll(devicePointers, nullptr);
  std::vector<uint8_t> back(kPitch * kHeight);
  kldx::readBuffer(back.data(), readback.getResource(), back.size());
  for (UINT r = 0; r < kHeight; ++r) {
    // Only the 12 texel bytes of each row are compared, since the padding is not part of the
    // image.
    EXPECT_TRUE(std::equal(texels.begin() + r * kPitch, texels.begin() + r * kPitch + kWidth * 4,
                           back.begin() + r * kPitch))
        << "row " << r;
  }

  // Moving a record takes its resource and copies the fields.
  kldx::D3D12Texture moved;
  moved = std::move(texture);
  EXPECT_FALSE(texture.resource);
  EXPECT_TRUE(moved.resource);
  EXPECT_EQ(moved.width, 3);
  // This field was not set above, so -1 is its initial value carried along by the move.
  EXPECT_EQ(moved.viewSlot, -1);
}

class DeviceConstantTablesTest : public kldx_test::RenderDeviceTest {
 protected:
  void SetUp() override {
    // The device has to exist before the tables can be uploaded, and the three sample tables have
    // to be packed before they are passed on.
    kldx_test::RenderDeviceTest::SetUp();
    kldx::buildGradientNoiseTable(noise);
    kldx::DigitPermutations(kldx::firstPrimes(500)).pack(bases, packed, inverses);
    device().createNoiseTextures(noise, bases, packed, inverses);
  }
  template <class T>
  static std::vector<T> words(const KUtils::Table<uint32_t>& table) {
    std::vector<T> out(static_cast<size_t>(table.count()));
    // The bytes are copied unchanged, which requires a `T` of 4 bytes. An empty table is skipped
    // because it has no element 0 to take the address of.
    if (!out.empty()) std::memcpy(out.data(), &table[0], out.size() * 4);
    return out;
  }
  KUtils::Table<uint32_t> noise, bases, packed, inverses;
};

TEST_F(DeviceConstantTablesTest, NoiseAndSampleTablesAreTheHubsOnes) {
  kldx::RenderDevice& d = device();
  // One submission per table, none waited for.
  EXPECT_EQ(d.directWrapper->lastFenceValue(), 14u);
  EXPECT_EQ(d.perlinNoiseData.count, 1024);
  EXPECT_EQ(readTable<uint32_t>(d, d.perlinNoiseData), words<uint32_t>(noise));
  // Two words form one element of 8 bytes, hence half the word count.
  EXPECT_EQ(d.sampleTable1.count, bases.count() / 2);
  EXPECT_EQ(d.sampleTable1.stride, 8);
  EXPECT_EQ(readTable<uint32_t>(d, d.sampleTable1), words<uint32_t>(bases));
  EXPECT_EQ(readTable<uint32_t>(d, d.sampleTable2), words<uint32_t>(packed));
  EXPECT_EQ(readTable<uint32_t>(d, d.sampleTable3), words<uint32_t>(inverses));
  EXPECT_EQ(gpu::testing::debugName(kldx::asD3D12Object(d.perlinNoiseData.buffer.getResource()).get()),
            "Perlin Noise Data - GPU");
  EXPECT_EQ(gpu::testing::debugName(kldx::asD3D12Object(d.curveTable.buffer.getResource()).get()), " - GPU");
}

TEST_F(DeviceConstantTablesTest, PermutationAndSimplexTable) {
  const auto w = readTable<uint32_t>(device(), device().berconNoiseData);
  // 256 permutation values, the same 256 again, and 64 rows of packed ranks: 512 + 64 = 576.
  ASSERT_EQ(w.size(), 576u);
  EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.begin() + 6), (std::vector<uint32_t>{151, 160, 137, 91, 90, 15}));
  std::vector<uint32_t> permutation(w.begin(), w.begin() + 256);
  EXPECT_TRUE(std::equal(w.begin(), w.begin() + 256, w.begin() + 256));
  std::sort(permutation.begin(), permutation.end());
  // Once sorted, value i has to be at position i, which proves that each number from 0 to 255
  // occurs exactly once.
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(permutation[i], i);
  // Four ranks of two bits each, lowest first. Row 0 is 0 + 4 * 1 + 16 * 2 + 64 * 3 = 228.
  const std::vector<std::pair<int, uint32_t>> rows = {
      {0, 228}, {1, 0 + 4 * 1 + 16 * 3 + 64 * 2}, {2, 0}, {3, 0 + 4 * 2 + 16 * 3 + 64 * 1}, {63, 3 + 4 * 2 + 16 * 1}};
  for (const auto& [row, packedRanks] : rows) EXPECT_EQ(w[512 + row], packedRanks) << row;
  // Four ranks can be ordered in 24 ways, and the other 64 - 24 = 40 rows stay zero.
  EXPECT_EQ(std::count(w.begin() + 512, w.end(), 0u), 40);
}

TEST_F(DeviceConstantTablesTest, NeighbourCubesBySquaredBound) {
  const auto c = readTable<int32_t>(device(), device().closestNeighbourCubes);
  // Offsets from -3 to 3 on three axes give 7 * 7 * 7 = 343 cubes, each stored as x, y, z and a
  // bound: 1372 numbers.
  ASSERT_EQ(c.size(), 1372u);
  auto record = [&](size_t i) { return std::vector<int32_t>(c.begin() + 4 * i, c.begin() + 4 * i + 4); };
  // The fourth number is the squared least distance between the cubes. Touching neighbours have 0,
  // and an offset of 2 leaves a gap of 1. The rows shown run nearest first, then by ascending x, y
  // and z.
  const std::vector<std::vector<int32_t>> head = {{0, 0, 0, 0},  {-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0},
                                                  {0, 0, 1, 0},  {0, 1, 0, 0},  {1, 0, 0, 0}};
  for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(record(i), head[i]) << i;
  const std::vector<std::vector<int32_t>> axisTwo = {{-2, 0, 0, 1}, {0, -2, 0, 1}, {0, 0, -2, 1},
                                                     {0, 0, 2, 1},  {0, 2, 0, 1},  {2, 0, 0, 1}};
  // The 27 cubes with offsets from -1 to 1 all have bound 0, so the first cube with bound 1 is
  // record 27.
  for (size_t i = 0; i < axisTwo.size(); ++i) EXPECT_EQ(record(27 + i), axisTwo[i]) << i;
  std::map<int32_t, int> perBound;
  for (size_t i = 0; i < 343; ++i) ++perBound[c[4 * i + 3]];
  // For example, bound 5 is 1 + 4: one axis at 2, another at 3 and the third within 1, so 6 * 2 *
  // 2 * 3 = 72 cubes.
  EXPECT_EQ(perBound, (std::map<int32_t, int>{{0, 27}, {1, 54}, {2, 36}, {3, 8}, {4, 54}, {5, 72}, {6, 24},
                                               {8, 36}, {9, 24}, {12, 8}}));
  // The last eight are the corners, with 3 on every axis: the sum is 9 and the bound 3 * 2 * 2 =
  // 12.
  for (size_t i = 335; i < 343; ++i) {
    EXPECT_EQ(std::abs(c[4 * i]) + std::abs(c[4 * i + 1]) + std::abs(c[4 * i + 2]), 9) << i;
  }
}

TEST_F(DeviceConstantTablesTest, HairRowsRiseFromZeroToOne) {
  kldx::RenderDevice& d = device();
  // Three groups of four. The first three numbers of a group multiply to the length of its A
  // table: 50 * 50 * 1 = 2500, 50 * 50 * 50 = 125000 and 1.
  EXPECT_EQ(readTable<int32_t>(d, d.hairTableDimensions),
            (std::vector<int32_t>{50, 50, 1, 50, 50, 50, 50, 50, 1, 1, 1, 50}));
  struct Table {
    const kldx::GpuTable* a;
    const kldx::GpuTable* b;
    int32_t aCount;
    int32_t rows;
    bool edgeRowsZero;
  };
  // The third table has a single row, which would count as an edge row by its index, so the edge
  // rule is switched off for it.
  const std::vector<Table> tables = {{&d.hairRTableA, &d.hairRTableB, 2500, 2500, true},
                                     {&d.hairTTTableA, &d.hairTTTableB, 125000, 2500, true},
                                     {&d.cosineTableA, &d.cosineTableB, 1, 1, false}};
  for (const auto& t : tables) {
    EXPECT_EQ(t.a->count, t.aCount);
    const auto zeros = readTable<float>(d, *t.a);
    // The A tables are expected to hold nothing but zeros.
    EXPECT_EQ(std::count(zeros.begin(), zeros.end(), 0.0f), t.aCount);
    const auto b = readTable<float>(d, *t.b);
    ASSERT_EQ(b.size(), static_cast<size_t>(t.rows) * 50);
    int nonZeroRows = 0;
    for (int32_t row = 0; row < t.rows; ++row) {
      const float* r = &b[static_cast<size_t>(row) * 50];
      EXPECT_EQ(r[0], 0.0f);
      const bool zero = std::all_of(r, r + 50, [](float v) { return v == 0.0f; });
      // Rows come in runs of 50, and the first and last of each run have to be empty: rows 0 and
      // 49, then 50 and 99.
      const int32_t j = row % 50;
      if (t.edgeRowsZero && (j == 0 || j == 49)) {
        EXPECT_TRUE(zero) << row;
      }
      if (zero) continue;
      ++nonZeroRows;
      // A row with content is a running sum scaled to end at 1, so it may not fall anywhere; the
      // tolerance allows for rounding.
      EXPECT_NEAR(r[49], 1.0f, 1e-6f) << row;
      EXPECT_TRUE(std::is_sorted(r, r + 50)) << row;
    }
    // Without this, a table of zeros would pass, because zero rows skip the checks above.
    EXPECT_GT(nonZeroRows, 0);
  }
  const auto curve = readTable<float>(d, d.curveTable);
  EXPECT_EQ(curve, std::vector<float>(kldx::albedoCurve().begin(), kldx::albedoCurve().end()));
  EXPECT_FLOAT_EQ(curve[100], 1.083608f);
}

TEST_F(DeviceConstantTablesTest, WorkBuffersScaleWithThePersistentThreads) {
  kldx::RenderDevice& d = device();
  ASSERT_EQ(d.persistentThreadCount, 20480);
  // 345 words of 4 bytes per thread: 20480 * 345 * 4 = 28262400 bytes.
  EXPECT_EQ(d.perThreadScratch.count, 20480 * 345);
  EXPECT_EQ(d.perThreadScratch.resource->GetDesc().Width, 28262400u);
  EXPECT_EQ(d.perThreadWords.count, 20480);
  EXPECT_EQ(d.perThreadWords.stride, 4);
  EXPECT_EQ(d.deviceCounters.count, 1);
  EXPECT_EQ(d.deviceCounters.resource->GetDesc().Width, 20u);
  EXPECT_EQ(d.perThreadScratch.resource->GetDesc().Flags, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
}

TEST(HairLobes, GaussianAndEdgeCases) {
  // The first argument is the width. A width close to zero gives 0 instead of a huge peak, while
  // width 1 at the centre gives 1 / sqrt(2 * pi).
  EXPECT_EQ(kldx::hairGaussian(1e-7f, 0.0f), 0.0f);
  EXPECT_FLOAT_EQ(kldx::hairGaussian(1.0f, 0.0f), 0.3989423f);
  const kldx::Vec3f t{0, 0, 1};
  // Directions along the tangent give nothing.
  EXPECT_EQ(kldx::hairLobeR({0, 0, 1}, {1, 0, 0}, t, 0.5f), 0.0f);
  EXPECT_EQ(kldx::hairLobeTT({1, 0, 0}, {0, 0, -1}, t, 0.5f, 1.0f), 0.0f);
  // With both directions at right angles to the tangent the lobe has to be positive, so the zeros
  // above are not simply a constant result.
  EXPECT_GT(kldx::hairLobeR({1, 0, 0}, {-1, 0, 0}, t, 0.5f), 0.0f);
}

}  // namespace

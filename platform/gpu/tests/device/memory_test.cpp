/*
 * Checks the memory of a Direct3D 12 device from both ends: bytes copied through it must come back
 * unchanged, and sizes, usage and refusals must follow its rules. The copy tests share one path: a
 * pattern goes into an upload buffer, a recorded list copies it to a default resource, a barrier
 * makes that resource a copy source, and a second copy fills a readback buffer that is read after
 * the submit. The refusal tests check the error code, where the call returns one, and then the
 * message before the next bad call, so each message is matched to its cause. The fixtures differ
 * in the adapters they describe, which set the memory limits and the number of nodes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "gpu_fixture.h"

namespace {

using namespace gpu_test;

class GpuMemory : public GpuTest {};

// Sends each size up, through a default buffer and back. The cases go from a single byte to 9 MiB,
// and 1000 bytes at offset 24 checks that buffer copies need no 256-byte alignment.
TEST_F(GpuMemory, BuffersRoundTripThroughTheGpu) {
  struct Case {
    UINT64 size;
    UINT64 offset;  // where the data lands in the default buffer
  };
  // 9 MiB goes through the thread pool's copy.
  for (const Case& c : {Case{1, 0}, Case{256, 0}, Case{1000, 24}, Case{9u << 20, 4096}}) {
    const auto data = pattern(c.size, static_cast<unsigned>(c.size));
    auto upload = uploadBuffer(data);
    // The buffer ends exactly where the data ends, 1000 + 24 = 1024 bytes in the third case, so a
    // wrong offset would run past it.
    auto gpu = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(c.size + c.offset), D3D12_RESOURCE_STATE_COMMON, L"GPU");
    auto back = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(c.size), D3D12_RESOURCE_STATE_COPY_DEST, L"Back");
    auto rec = makeRecorder();
    // No barrier comes first: a buffer in COMMON is promoted to COPY_DEST by its first use as a
    // copy destination. The barrier below therefore names COPY_DEST as the state before.
    rec.list->CopyBufferRegion(gpu.get(), c.offset, upload.get(), 0, c.size);
    const D3D12_RESOURCE_BARRIER b = transition(gpu.get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
    rec.list->ResourceBarrier(1, &b);
    rec.list->CopyBufferRegion(back.get(), 0, gpu.get(), c.offset, c.size);
    submit(rec.list.get());
    // The readback buffer holds the data only once the list has run, so this has to follow the
    // submit.
    EXPECT_EQ(readBack(back.get(), c.size), data) << c.size;
  }
}

// New memory reads as zero at every size, also where it takes the place of
// a block of the same size just written and released.
TEST_F(GpuMemory, NewMemoryReadsAsZeroAlsoAfterAWrittenBlockIsReleased) {
  for (const UINT64 size : {UINT64{4} << 10, UINT64{1} << 20, UINT64{2} << 20, UINT64{9} << 20, UINT64{64} << 20}) {
    // Round 0 looks at a first block. Its buffer is released at the end of the loop body, so round
    // 1 may be given the very block that round 0 filled.
    for (int round = 0; round < 2; ++round) {
      auto buffer = makeResource(D3D12_HEAP_TYPE_UPLOAD, bufferDesc(size), D3D12_RESOURCE_STATE_GENERIC_READ);
      void* p = nullptr;
      ASSERT_EQ(buffer->Map(0, nullptr, &p), S_OK);
      const auto* bytes = static_cast<const BYTE*>(p);
      // Counts zero bytes over the whole buffer, so a single stale byte anywhere makes the count
      // fall short of the size.
      EXPECT_EQ(std::count(bytes, bytes + size, BYTE{0}), static_cast<std::ptrdiff_t>(size)) << size << " " << round;
      // 0xAB differs from zero in every byte, so whatever part of a reused block is not cleared
      // shows up in the next round.
      std::memset(p, 0xAB, size);
      buffer->Unmap(0, nullptr);
    }
  }
}

TEST_F(GpuMemory, ALargeTextureRoundTripsThroughTheThreadPool) {
  const auto desc = textureDesc(1024, 1100, DXGI_FORMAT_R8G8B8A8_UNORM);
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT layout{};
  UINT64 total = 0;
  device->GetCopyableFootprints(&desc, 0, 1, 0, &layout, nullptr, nullptr, &total);
  // A row is 1024 * 4 = 4096 bytes, already a multiple of 256, so the layout has no padding and
  // the total is exactly 4505600. That is why the whole readback can be compared at once at the
  // end, without going row by row.
  ASSERT_EQ(total, 1024u * 4 * 1100);
  const auto data = pattern(total, 11);
  auto upload = uploadBuffer(data);
  auto texture = makeResource(D3D12_HEAP_TYPE_DEFAULT, desc, D3D12_RESOURCE_STATE_COMMON, L"Large");
  auto back = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(total), D3D12_RESOURCE_STATE_COPY_DEST, L"Back");
  auto rec = makeRecorder();
  // Serves as the destination of the first copy and the source of the second. The empty
  // initializer leaves the subresource index at 0, the texture's one mip.
  D3D12_TEXTURE_COPY_LOCATION tex{texture.get(), D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
  D3D12_TEXTURE_COPY_LOCATION in{upload.get(), D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
  in.PlacedFootprint = layout;
  rec.list->CopyTextureRegion(&tex, 0, 0, 0, &in, nullptr);
  // The texture starts in COMMON and is promoted to COPY_DEST by the upload copy, so that is the
  // state the barrier leaves.
  const auto b = transition(texture.get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
  rec.list->ResourceBarrier(1, &b);
  D3D12_TEXTURE_COPY_LOCATION out{back.get(), D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
  out.PlacedFootprint = layout;
  rec.list->CopyTextureRegion(&out, 0, 0, 0, &tex, nullptr);
  submit(rec.list.get());
  EXPECT_EQ(readBack(back.get(), total), data);
}

// Checks the layout rules by number: a row pitch is the row size rounded up to 256, an offset is
// the end of the subresource before rounded up to 512, and the total ends with the last row's
// texels.
TEST_F(GpuMemory, CopyableFootprintsPadRowsTo256AndPlaceSubresourcesAt512) {
  // `rowPitch` is the padded distance between rows and `rowSize` the bytes that hold texels, 256
  // against 12 for three RGBA8 texels.
  struct Case {
    D3D12_RESOURCE_DESC desc;
    UINT subresource;
    UINT64 offset;
    UINT rowPitch;
    UINT rows;
    UINT64 rowSize;
  };
  const auto rgba3x1 = textureDesc(3, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
  // A mip count of 0 asks for the full chain. For 100x10 that is seven mips, with widths 100, 50,
  // 25, 12, 6, 3 and 1.
  const auto mips = textureDesc(100, 10, DXGI_FORMAT_R32G32B32A32_FLOAT, 0);
  // Texels are 16 bytes in the second texture. Mip 0 has rows of 100 * 16 = 1600 bytes, padded to
  // 1792, and ten of them make 17920. Mip 1 has five rows of 800 bytes at a pitch of 1024 and ends
  // at 17920 + 4 * 1024 + 800 = 22816, so mip 2 starts at 23040.
  for (const Case& c : {Case{rgba3x1, 0, 0, 256, 1, 12}, Case{mips, 0, 0, 1792, 10, 1600},
                        // mip 0 ends at 17920, so mip 1 starts at the next multiple of 512
                        Case{mips, 1, 17920, 1024, 5, 800}, Case{mips, 2, 23040, 512, 2, 400},
                        Case{mips, 3, 24064, 256, 1, 192}, Case{mips, 6, 25600, 256, 1, 16}}) {
    // All subresources up to the one looked at, so the offsets add up.
    const UINT n = c.subresource + 1;
    std::vector<D3D12_PLACED_SUBRESOURCE_FOOTPRINT> layouts(n);
    std::vector<UINT> rows(n);
    std::vector<UINT64> rowSizes(n);
    UINT64 total = 0;
    device->GetCopyableFootprints(&c.desc, 0, n, 0, layouts.data(), rows.data(), rowSizes.data(), &total);
    const auto& layout = layouts.back();
    EXPECT_EQ(layout.Offset, c.offset) << c.subresource;
    EXPECT_EQ(layout.Footprint.RowPitch, c.rowPitch) << c.subresource;
    EXPECT_EQ(rows.back(), c.rows) << c.subresource;
    EXPECT_EQ(rowSizes.back(), c.rowSize) << c.subresource;
    // The last row is counted without its padding. For mip 2 that is 23040 + 400 + 512 * 1 =
    // 23952.
    EXPECT_EQ(total, c.offset + c.rowSize + UINT64{c.rowPitch} * (c.rows - 1)) << c.subresource;
    // Asked for alone, a subresource starts at the base offset.
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT alone{};
    // The base offset is where the first subresource asked for goes. The mips before it take no
    // room, and 1024 is already a multiple of 512, so it comes back unchanged.
    device->GetCopyableFootprints(&c.desc, c.subresource, 1, 1024, &alone, nullptr, nullptr, nullptr);
    EXPECT_EQ(alone.Offset, 1024u);
  }
  UINT64 total = 0;
  // The layout, row and size arrays are optional; the total is worked out without them.
  device->GetCopyableFootprints(&mips, 0, 7, 0, nullptr, nullptr, nullptr, &total);
  EXPECT_EQ(total, 25600u + 16u);  // the last mip is 1x1
  device->GetCopyableFootprints(&mips, 0, 8, 0, nullptr, nullptr, nullptr, &total);
  // A request beyond the last subresource is answered with all bits set in the total, which no
  // real size reaches.
  EXPECT_EQ(total, ~0ull);  // there are only seven subresources
}

TEST_F(GpuMemory, TexturesRoundTripThroughFootprintsWithMipsAndBoxes) {
  const auto desc = textureDesc(13, 7, DXGI_FORMAT_R8G8B8A8_UNORM, 3);
  // The mips are 13x7, 6x3 and 3x1, with a pitch of 256 each. Mip 0 ends at 6 * 256 + 52 = 1588,
  // so mip 1 starts at 2048; that one ends at 2584, so mip 2 starts at 3072 and the total is 3084.
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT layouts[3];
  UINT64 total = 0;
  device->GetCopyableFootprints(&desc, 0, 3, 0, layouts, nullptr, nullptr, &total);
  const auto data = pattern(total);
  auto upload = uploadBuffer(data);
  // Created as COPY_DEST, so the uploads can be recorded without a barrier before them.
  auto texture = makeResource(D3D12_HEAP_TYPE_DEFAULT, desc, D3D12_RESOURCE_STATE_COPY_DEST, L"Texture");
  auto back = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(total), D3D12_RESOURCE_STATE_COPY_DEST, L"Back");
  auto rec = makeRecorder();
  for (UINT m = 0; m < 3; ++m) {
    D3D12_TEXTURE_COPY_LOCATION dst{texture.get(), D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
    dst.SubresourceIndex = m;
    D3D12_TEXTURE_COPY_LOCATION src{upload.get(), D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
    src.PlacedFootprint = layouts[m];
    rec.list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
  }
  // The loop that follows reads all three mips, so the transition has to reach each of them and
  // not just mip 0.
  const auto b = transition(texture.get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
  rec.list->ResourceBarrier(1, &b);
  for (UINT m = 0; m < 3; ++m) {
    D3D12_TEXTURE_COPY_LOCATION dst{back.get(), D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
    dst.PlacedFootprint = layouts[m];
    D3D12_TEXTURE_COPY_LOCATION src{texture.get(), D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
    src.SubresourceIndex = m;
    rec.list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
  }
  submit(rec.list.get());
  const auto out = readBack(back.get(), total);
  // Row by row: the padding between rows is not part of the texture.
  for (UINT m = 0; m < 3; ++m) {
    const auto& f = layouts[m];
    for (UINT y = 0; y < f.Footprint.Height; ++y) {
      // Upload and readback use the same layouts, so one offset serves both buffers. Row 2 of mip
      // 1 is at 2048 + 2 * 256 = 2560.
      const size_t at = f.Offset + size_t{y} * f.Footprint.RowPitch;
      ASSERT_TRUE(std::equal(data.begin() + at, data.begin() + at + f.Footprint.Width * 4, out.begin() + at))
          << "mip " << m << " row " << y;
    }
  }

  // A box of the texture's mip 0 (columns 2-5, rows 1-3) into another corner.
  auto rec2 = makeRecorder();
  auto back2 = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(4096), D3D12_RESOURCE_STATE_COPY_DEST, L"Box");
  D3D12_TEXTURE_COPY_LOCATION dst{back2.get(), D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
  // The destination is seen as an 8x4 image with a pitch of 256. The 4x3 box placed at column 1,
  // row 0 fits inside it.
  dst.PlacedFootprint = {0, {DXGI_FORMAT_R8G8B8A8_UNORM, 8, 4, 1, 256}};
  D3D12_TEXTURE_COPY_LOCATION src{texture.get(), D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
  src.SubresourceIndex = 0;
  // The order is left, top, front, right, bottom, back, and the last three are exclusive: columns
  // 2 up to 6, rows 1 up to 4, one slice.
  const D3D12_BOX box{2, 1, 0, 6, 4, 1};
  // The first list left the texture in COPY_SOURCE, and an explicit transition lasts beyond the
  // list that made it, so no barrier is needed here.
  rec2.list->CopyTextureRegion(&dst, 1, 0, 0, &src, &box);
  submit(rec2.list.get());
  const auto boxed = readBack(back2.get(), 4096);
  for (UINT y = 0; y < 3; ++y) {
    // Row y of the box is row 1 + y of the mip, starting two texels in. For y = 0 that is byte 256
    // + 8 = 264, and it must appear at byte 4 of the destination, one texel in.
    const size_t from = layouts[0].Offset + size_t{1 + y} * layouts[0].Footprint.RowPitch + 2 * 4;
    EXPECT_TRUE(std::equal(data.begin() + from, data.begin() + from + 16, boxed.begin() + y * 256 + 4)) << y;
  }
}

// Uses the smallest buffer that holds two padded rows, first for a copy that fits and then for
// footprints that each break one rule.
TEST_F(GpuMemory, AThreeTexelRowIsPaddedTo256Bytes) {
  const auto desc = textureDesc(3, 2, DXGI_FORMAT_R8G8B8A8_UNORM);
  auto texture = makeResource(D3D12_HEAP_TYPE_DEFAULT, desc, D3D12_RESOURCE_STATE_COPY_DEST, L"Tiny");
  // 256 + 12 = 268 bytes: the second row needs no padding after it. The 244 bytes between the rows
  // hold 0xEE, a value that neither row uses.
  std::vector<BYTE> data(256 + 12, 0xEE);
  // The first row gets the bytes 1 to 12 and the second 100 to 111, so the two can be told apart.
  for (int i = 0; i < 12; ++i) data[i] = static_cast<BYTE>(i + 1), data[256 + i] = static_cast<BYTE>(100 + i);
  auto upload = uploadBuffer(data);
  auto rec = makeRecorder();
  D3D12_TEXTURE_COPY_LOCATION dst{texture.get(), D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
  D3D12_TEXTURE_COPY_LOCATION src{upload.get(), D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
  src.PlacedFootprint = {0, {DXGI_FORMAT_R8G8B8A8_UNORM, 3, 2, 1, 256}};
  rec.list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
  // Footprints that do not fit their buffer or break the alignment rules are
  // refused, however large their numbers.
  struct Bad {
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint;
    const char* why;
  };
  // A pitch of 12 is no multiple of 256, and an offset of 256 is no multiple of 512. Three rows
  // need 2 * 256 + 12 = 524 bytes of the 268 there are. The last footprint keeps the alignment
  // rules, but its height, depth and pitch multiply to far more than 64 bits hold, so a size that
  // wraps around must not pass for a small one.
  for (const Bad& bad : {Bad{{0, {DXGI_FORMAT_R8G8B8A8_UNORM, 3, 2, 1, 12}}, "row pitch"},
                         Bad{{256, {DXGI_FORMAT_R8G8B8A8_UNORM, 3, 2, 1, 256}}, "multiple of 512"},
                         Bad{{0, {DXGI_FORMAT_R8G8B8A8_UNORM, 3, 3, 1, 256}}, "past the end"},
                         Bad{{0, {DXGI_FORMAT_R8G8B8A8_UNORM, 3, 0x80000000u, 0x80000000u, 0xFFFFFF00u}}, "past the end"}}) {
    src.PlacedFootprint = bad.footprint;
    rec.list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    expectOneMessage(gpu::testing::kMessageBadArgument, {"CopyTextureRegion", bad.why});
  }
  // The refused copies must not spoil the list: it still has to close and run with the good copy
  // in it.
  submit(rec.list.get());
}

// Follows the reported usage while a buffer, an upload buffer and a texture come and go. Default
// memory counts as local and upload memory as non-local.
TEST_F(GpuMemory, UsageGrowsByExactlyTheAllocationPerSegment) {
  ComPtr<IDXGIFactory4> factory;
  ASSERT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(factory.put())), S_OK);
  ComPtr<IDXGIAdapter3> adapter;
  ASSERT_EQ(factory->EnumAdapterByLuid(device->GetAdapterLuid(), IID_PPV_ARGS(adapter.put())), S_OK);
  const auto usage = [&](DXGI_MEMORY_SEGMENT_GROUP g) {
    DXGI_QUERY_VIDEO_MEMORY_INFO info{};
    EXPECT_EQ(adapter->QueryVideoMemoryInfo(0, g, &info), S_OK);
    return info.CurrentUsage;
  };
  // Usage is compared with these starting values, so whatever the device already holds does not
  // matter.
  const UINT64 local = usage(DXGI_MEMORY_SEGMENT_GROUP_LOCAL);
  const UINT64 nonLocal = usage(DXGI_MEMORY_SEGMENT_GROUP_NON_LOCAL);
  {
    // Committed buffers take whole blocks of 65536 bytes. 100000 bytes need two, 131072, and the
    // single byte of the upload buffer below still takes one.
    auto a = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(100000), D3D12_RESOURCE_STATE_COMMON);
    EXPECT_EQ(usage(DXGI_MEMORY_SEGMENT_GROUP_LOCAL), local + 131072);
    auto b = makeResource(D3D12_HEAP_TYPE_UPLOAD, bufferDesc(1), D3D12_RESOURCE_STATE_GENERIC_READ);
    EXPECT_EQ(usage(DXGI_MEMORY_SEGMENT_GROUP_NON_LOCAL), nonLocal + 65536);
    const auto texture = textureDesc(1024, 1024, DXGI_FORMAT_R16G16B16A16_FLOAT, 0);
    // How much a texture takes is up to the device, so its own answer is used as the expected
    // growth.
    const auto info = device->GetResourceAllocationInfo(0, 1, &texture);
    auto t = makeResource(D3D12_HEAP_TYPE_DEFAULT, texture, D3D12_RESOURCE_STATE_COMMON);
    EXPECT_EQ(usage(DXGI_MEMORY_SEGMENT_GROUP_LOCAL), local + 131072 + info.SizeInBytes);
    EXPECT_EQ(info.SizeInBytes % 65536, 0u);
    // Mip 0 is 1024 * 1024 * 8 = 8388608 bytes and a full chain adds about a third, which gives
    // this lower bound. The first multiple of 65536 that reaches it is 171 * 65536 = 11206656.
    EXPECT_GE(info.SizeInBytes, 11184811u);
    EXPECT_EQ(gpu::testing::liveObjects(device.get(), gpu::testing::ObjectKind::Resource), 3u);
    // Live bytes are summed over both segments, and unlike the usage they are compared without a
    // starting value. The fixture must therefore hold no resources of its own here.
    EXPECT_EQ(gpu::testing::liveBytes(device.get(), gpu::testing::ObjectKind::Resource), 131072 + 65536 + info.SizeInBytes);
  }
  // The inner scope has released all three resources, and their memory must be given back at once,
  // not at some later point.
  EXPECT_EQ(usage(DXGI_MEMORY_SEGMENT_GROUP_LOCAL), local);
  EXPECT_EQ(usage(DXGI_MEMORY_SEGMENT_GROUP_NON_LOCAL), nonLocal);
}

// One adapter with a single node whose memory figures are both 1 MiB, and with unified memory, so
// that a few small buffers reach the limit.
class GpuSmallMemory : public GpuTest {
  std::vector<gpu::AdapterConfig> adapters() const override {
    gpu::AdapterConfig c;
    c.nodes = {{1u << 20, 1u << 20}};
    c.uma = true;
    return {c};
  }
};

TEST_F(GpuSmallMemory, PastTheSegmentsMemoryAllocationsFailAndUmaCountsEverythingLocal) {
  // Upload memory would count as non-local on a discrete adapter. Here it has to use up half of
  // the local segment, or the next allocation would succeed.
  auto half = makeResource(D3D12_HEAP_TYPE_UPLOAD, bufferDesc(512 << 10), D3D12_RESOURCE_STATE_GENERIC_READ);
  ComPtr<ID3D12Resource> tooMuch;
  const auto props = heapOf(D3D12_HEAP_TYPE_DEFAULT);
  // One byte over half takes nine blocks of 65536, or 589824 bytes. With the 524288 already in use
  // that makes 1114112, more than the 1048576 there are.
  const auto desc = bufferDesc((512 << 10) + 1);
  EXPECT_EQ(device->CreateCommittedResource(&props, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON, nullptr,
                                            IID_PPV_ARGS(tooMuch.put())),
            E_OUTOFMEMORY);
  EXPECT_FALSE(tooMuch);
  const auto fits = bufferDesc(512 << 10);
  // Two halves fill the segment to the last byte, which is allowed. It also shows that the refused
  // attempt was not charged, since otherwise this would not fit either.
  EXPECT_EQ(device->CreateCommittedResource(&props, D3D12_HEAP_FLAG_NONE, &fits, D3D12_RESOURCE_STATE_COMMON, nullptr,
                                            IID_PPV_ARGS(tooMuch.put())),
            S_OK);
}

TEST_F(GpuMemory, TheNthCreationOrMapFailsWithTheChosenCode) {
  // The count starts here, so the second creation of the loop fails. It fails once: the third must
  // succeed again.
  gpu::testing::failNth(device.get(), gpu::testing::Operation::CreateResource, 2, E_OUTOFMEMORY);
  const auto props = heapOf(D3D12_HEAP_TYPE_UPLOAD);
  const auto desc = bufferDesc(64);
  ComPtr<ID3D12Resource> r[3];
  HRESULT results[3];
  for (int i = 0; i < 3; ++i) {
    // Called directly on the device because the result code of each attempt is what is being
    // checked.
    results[i] = device->CreateCommittedResource(&props, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_GENERIC_READ,
                                                 nullptr, IID_PPV_ARGS(r[i].put()));
  }
  EXPECT_EQ(results[0], S_OK);
  EXPECT_EQ(results[1], E_OUTOFMEMORY);
  EXPECT_EQ(results[2], S_OK);

  // With a count of 1 the very next Map fails. The one after it works on the same resource, so the
  // injected failure leaves no lasting mark.
  gpu::testing::failNth(device.get(), gpu::testing::Operation::Map, 1, E_FAIL);
  void* p = nullptr;
  EXPECT_EQ(r[0]->Map(0, nullptr, &p), E_FAIL);
  EXPECT_EQ(p, nullptr);
  expectOneMessage(gpu::testing::kMessageMapFailed, {"Map", "injected"});
  EXPECT_EQ(r[0]->Map(0, nullptr, &p), S_OK);
  r[0]->Unmap(0, nullptr);
}

TEST_F(GpuMemory, MappingGpuOnlyMemoryIsRefusedWithAMessage) {
  auto gpu = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(64), D3D12_RESOURCE_STATE_COMMON, L"Local");
  // Starts as a non-null value, so finding null afterwards proves that the refused Map cleared the
  // pointer.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(gpu->Map(0, nullptr, &p), E_INVALIDARG);
  EXPECT_EQ(p, nullptr);
  // The message has to carry the name given at creation, so a reader can tell which resource was
  // meant.
  expectOneMessage(gpu::testing::kMessageMapFailed, {"ID3D12Resource::Map", "'Local'"});
}

TEST_F(GpuMemory, GpuAddressesAreNeverReused) {
  std::vector<D3D12_GPU_VIRTUAL_ADDRESS> seen;
  for (int i = 0; i < 4; ++i) {
    // Released at the end of each round, so its address range would be free to hand out again by
    // the next one.
    auto b = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(70000), D3D12_RESOURCE_STATE_COMMON);
    const auto va = b->GetGPUVirtualAddress();
    EXPECT_NE(va, 0u);
    EXPECT_EQ(va % 65536, 0u);
    // Each new buffer must start behind the end of every earlier one. 70000 bytes span two blocks
    // of 65536, so aligned starts lie at least 131072 apart.
    for (auto old : seen) EXPECT_GE(va, old + 70000);
    seen.push_back(va);
  }
  auto texture = makeResource(D3D12_HEAP_TYPE_DEFAULT, textureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM),
                              D3D12_RESOURCE_STATE_COMMON);
  // Textures have no GPU virtual address; the call answers 0 for them.
  EXPECT_EQ(texture->GetGPUVirtualAddress(), 0u);
}

// Two buffers placed at one offset must share their bytes, placing must cost no extra memory, and
// placements that break the heap's rules must be refused.
TEST_F(GpuMemory, PlacedResourcesAliasTheirHeap) {
  ComPtr<ID3D12Heap> heap;
  // Room for four blocks of 65536 bytes, for buffers only. The refused cases at the end lean on
  // both limits.
  const D3D12_HEAP_DESC heapDesc{4 << 16, heapOf(D3D12_HEAP_TYPE_UPLOAD), 0, D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS};
  ASSERT_EQ(device->CreateHeap(&heapDesc, IID_PPV_ARGS(heap.put())), S_OK);
  EXPECT_EQ(gpu::testing::liveBytes(device.get(), gpu::testing::ObjectKind::Heap), 4u << 16);
  const auto desc = bufferDesc(1 << 16);
  ComPtr<ID3D12Resource> a, b;
  ASSERT_EQ(device->CreatePlacedResource(heap.get(), 1 << 16, &desc, D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                         IID_PPV_ARGS(a.put())),
            S_OK);
  // The same offset as for the first buffer: overlapping placements are allowed.
  ASSERT_EQ(device->CreatePlacedResource(heap.get(), 1 << 16, &desc, D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                         IID_PPV_ARGS(b.put())),
            S_OK);
  void* pa = nullptr;
  void* pb = nullptr;
  ASSERT_EQ(a->Map(0, nullptr, &pa), S_OK);
  ASSERT_EQ(b->Map(0, nullptr, &pb), S_OK);
  // Written through one mapping and read through the other, which works only if both point at the
  // same heap memory.
  static_cast<BYTE*>(pa)[10] = 42;
  EXPECT_EQ(static_cast<BYTE*>(pb)[10], 42);
  a->Unmap(0, nullptr);
  b->Unmap(0, nullptr);
  // Placed resources hold no memory of their own; the heap stays while they do.
  EXPECT_EQ(gpu::testing::liveBytes(device.get(), gpu::testing::ObjectKind::Resource), 0u);
  heap.reset();
  // The test's own reference is gone, but both placed buffers still hold the heap. This has to be
  // checked before `small` is created, which would raise the count to 2.
  EXPECT_EQ(gpu::testing::liveObjects(device.get(), gpu::testing::ObjectKind::Heap), 1u);

  struct Case {
    UINT64 offset;
    D3D12_RESOURCE_DESC desc;
  };
  ComPtr<ID3D12Heap> small;
  ASSERT_EQ(device->CreateHeap(&heapDesc, IID_PPV_ARGS(small.put())), S_OK);
  // Offset 100 is not a multiple of 65536. The second buffer starts in the last block and is one
  // byte longer than it, ending at 262145 in a heap of 262144. The texture breaks the buffers-only
  // flag.
  for (const Case& c : {Case{100, desc}, Case{3 << 16, bufferDesc((1 << 16) + 1)},
                       Case{0, textureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM)}}) {
    ComPtr<ID3D12Resource> r;
    EXPECT_EQ(device->CreatePlacedResource(small.get(), c.offset, &c.desc, D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                           IID_PPV_ARGS(r.put())),
              E_INVALIDARG);
    expectOneMessage(gpu::testing::kMessageInvalidDescription, {"CreatePlacedResource"});
  }
}

// Each case breaks a rule of committed resources, and `why` is a piece of the message expected for
// it, so a refusal for some other reason does not pass.
TEST_F(GpuMemory, BadDescriptionsAreRefusedWithAMessage) {
  struct Case {
    D3D12_HEAP_TYPE heap;
    D3D12_RESOURCE_DESC desc;
    D3D12_RESOURCE_STATES state;
    const char* why;
  };
  // Buffers are described with a height of 1 and an unknown format; these two copies each change
  // one of those fields and nothing else.
  auto tall = bufferDesc(64);
  tall.Height = 2;
  auto formatted = bufferDesc(64);
  formatted.Format = DXGI_FORMAT_R8_UNORM;
  // A width of ~0 must hit the size limit and not wrap to a small number when rounded up. A 4x4
  // texture has three mips at most, 4, 2 and 1 wide, so four are too many. The last two cases tie
  // the heap types to their starting states: GENERIC_READ for upload and COPY_DEST for readback.
  for (const Case& c :
       {Case{D3D12_HEAP_TYPE_DEFAULT, bufferDesc(0), D3D12_RESOURCE_STATE_COMMON, "a buffer needs a width"},
        Case{D3D12_HEAP_TYPE_DEFAULT, bufferDesc(~0ull), D3D12_RESOURCE_STATE_COMMON, "at most 1 TiB"},
        Case{D3D12_HEAP_TYPE_DEFAULT, tall, D3D12_RESOURCE_STATE_COMMON, "height"},
        Case{D3D12_HEAP_TYPE_DEFAULT, formatted, D3D12_RESOURCE_STATE_COMMON, "DXGI_FORMAT_UNKNOWN"},
        Case{D3D12_HEAP_TYPE_DEFAULT, textureDesc(0, 4, DXGI_FORMAT_R8G8B8A8_UNORM), D3D12_RESOURCE_STATE_COMMON, "1..16384"},
        Case{D3D12_HEAP_TYPE_DEFAULT, textureDesc(4, 4, DXGI_FORMAT_UNKNOWN), D3D12_RESOURCE_STATE_COMMON, "format"},
        Case{D3D12_HEAP_TYPE_DEFAULT, textureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 4), D3D12_RESOURCE_STATE_COMMON, "mip levels"},
        Case{D3D12_HEAP_TYPE_UPLOAD, textureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM), D3D12_RESOURCE_STATE_GENERIC_READ, "only buffers"},
        Case{D3D12_HEAP_TYPE_UPLOAD, bufferDesc(64), D3D12_RESOURCE_STATE_COMMON, "GENERIC_READ"},
        Case{D3D12_HEAP_TYPE_READBACK, bufferDesc(64), D3D12_RESOURCE_STATE_GENERIC_READ, "COPY_DEST"}}) {
    ComPtr<ID3D12Resource> r;
    const auto props = heapOf(c.heap);
    EXPECT_EQ(device->CreateCommittedResource(&props, D3D12_HEAP_FLAG_NONE, &c.desc, c.state, nullptr,
                                              IID_PPV_ARGS(r.put())),
              E_INVALIDARG)
        << c.why;
    expectOneMessage(gpu::testing::kMessageInvalidDescription, {"CreateCommittedResource", c.why});
  }
  auto props = heapOf(D3D12_HEAP_TYPE_DEFAULT, 2);  // a second node on a one-node adapter
  const auto desc = bufferDesc(64);
  ComPtr<ID3D12Resource> r;
  EXPECT_EQ(device->CreateCommittedResource(&props, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON, nullptr,
                                            IID_PPV_ARGS(r.put())),
            E_INVALIDARG);
  expectOneMessage(gpu::testing::kMessageInvalidDescription, {"node"});
}

TEST_F(GpuMemory, DescriptorHeapsAreTypedRecordArrays) {
  ComPtr<ID3D12DescriptorHeap> rtvs, visible;
  const D3D12_DESCRIPTOR_HEAP_DESC rtvDesc{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  const D3D12_DESCRIPTOR_HEAP_DESC srvDesc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 8,
                                           D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  ASSERT_EQ(device->CreateDescriptorHeap(&rtvDesc, IID_PPV_ARGS(rtvs.put())), S_OK);
  ASSERT_EQ(device->CreateDescriptorHeap(&srvDesc, IID_PPV_ARGS(visible.put())), S_OK);
  // Only a shader-visible heap has GPU handles, so the plain one answers 0.
  EXPECT_EQ(rtvs->GetGPUDescriptorHandleForHeapStart().ptr, 0u);
  EXPECT_NE(visible->GetGPUDescriptorHandleForHeapStart().ptr, 0u);
  const UINT step = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  EXPECT_GT(step, 0u);

  auto target = makeResource(D3D12_HEAP_TYPE_DEFAULT,
                             textureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 1, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                             D3D12_RESOURCE_STATE_RENDER_TARGET, L"Target");
  D3D12_CPU_DESCRIPTOR_HANDLE slot = rtvs->GetCPUDescriptorHandleForHeapStart();
  // Moves to slot 1, the last of the two. The view written there is valid and must leave no
  // message, as the check after the next step expects a single one.
  slot.ptr += step;
  device->CreateRenderTargetView(target.get(), nullptr, slot);
  slot.ptr += step;  // one past the end
  device->CreateRenderTargetView(target.get(), nullptr, slot);
  expectOneMessage(gpu::testing::kMessageDescriptorInvalid, {"CreateRenderTargetView"});
  // The slot exists, but its heap holds CBV_SRV_UAV records and not render targets.
  device->CreateRenderTargetView(target.get(), nullptr, visible->GetCPUDescriptorHandleForHeapStart());
  expectOneMessage(gpu::testing::kMessageDescriptorInvalid, {"right type"});
  // A texture without the render-target flag cannot be viewed as one.
  auto plain = makeResource(D3D12_HEAP_TYPE_DEFAULT, textureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM),
                            D3D12_RESOURCE_STATE_COMMON, L"Plain");
  device->CreateRenderTargetView(plain.get(), nullptr, rtvs->GetCPUDescriptorHandleForHeapStart());
  expectOneMessage(gpu::testing::kMessageInvalidDescription, {"'Plain'", "ALLOW_RENDER_TARGET"});
  // The size is fine and the address is not: 12345 is 48 * 256 + 57.
  D3D12_CONSTANT_BUFFER_VIEW_DESC cbv{12345, 256};
  device->CreateConstantBufferView(&cbv, visible->GetCPUDescriptorHandleForHeapStart());
  expectOneMessage(gpu::testing::kMessageInvalidDescription, {"multiples of 256"});
}

// The heap a lookup found last answers the next lookup without the lock;
// handles it must still refuse: into a heap that went since, between two
// records of it, or of another type than asked.
TEST_F(GpuMemory, HandlesIntoTheLastHeapFoundAreCheckedAsAnyOther) {
  const D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 4, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  D3D12_SHADER_RESOURCE_VIEW_DESC nullView{};
  nullView.Format = DXGI_FORMAT_R32_FLOAT;
  nullView.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
  nullView.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  const UINT step = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  // Each case has one thing wrong: the heap is released first, the address is one byte off a
  // record, or the call asks for a sampler.
  const struct {
    const char* name;
    bool release;
    SIZE_T offset;
    D3D12_DESCRIPTOR_HEAP_TYPE type;
  } cases[] = {{"gone", true, 0, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV},
               {"between records", false, 1, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV},
               {"another type", false, 0, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<ID3D12DescriptorHeap> heap;
    ASSERT_EQ(device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.put())), S_OK);
    // Read while the heap is still there, since the first case needs the address after the heap
    // has gone.
    const D3D12_CPU_DESCRIPTOR_HANDLE first = heap->GetCPUDescriptorHandleForHeapStart();
    // A valid view into slot 0 makes this heap the one found last, which is the state under test.
    device->CreateShaderResourceView(nullptr, &nullView, first);
    EXPECT_TRUE(gpu::testing::takeMessages(device.get()).empty());
    if (c.release) heap.reset();
    // Slot 1 is a good slot of the four-slot heap as long as offset, type and lifetime are right,
    // so a refusal can come only from what the case changes.
    const D3D12_CPU_DESCRIPTOR_HANDLE handle{first.ptr + step + c.offset};
    if (c.type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER) {
      // The type looked up follows from the call, so asking for a sampler slot takes
      // CreateSampler. The sampler itself is valid, which leaves the handle as the one thing to
      // refuse.
      D3D12_SAMPLER_DESC sampler{};
      sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_POINT;
      device->CreateSampler(&sampler, handle);
    } else {
      device->CreateShaderResourceView(nullptr, &nullView, handle);
    }
    expectOneMessage(gpu::testing::kMessageDescriptorInvalid, {"not a slot"});
  }
}

}  // namespace

namespace {

using namespace gpu_test;

// One adapter with two equal nodes. The second figure of each, 512 MiB, is what the test expects
// to be reported as the local budget.
class GpuTwoNodes : public GpuTest {
  std::vector<gpu::AdapterConfig> adapters() const override {
    gpu::AdapterConfig c;
    c.nodes = {{1ull << 30, 1ull << 29}, {1ull << 30, 1ull << 29}};
    return {c};
  }
};

TEST_F(GpuTwoNodes, MemoryCountsOnTheCreationNode) {
  ComPtr<IDXGIFactory4> factory;
  ASSERT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(factory.put())), S_OK);
  ComPtr<IDXGIAdapter3> adapter;
  ASSERT_EQ(factory->EnumAdapterByLuid(device->GetAdapterLuid(), IID_PPV_ARGS(adapter.put())), S_OK);
  // The node is an index here, 0 or 1, while heaps and queues take a mask with one bit per node.
  const auto usage = [&](UINT node) {
    DXGI_QUERY_VIDEO_MEMORY_INFO info{};
    EXPECT_EQ(adapter->QueryVideoMemoryInfo(node, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &info), S_OK);
    EXPECT_EQ(info.Budget, 1ull << 29);
    return info.CurrentUsage;
  };
  // Mask 2 has bit 1 set and so means the second node, index 1 in the queries below.
  const auto props = heapOf(D3D12_HEAP_TYPE_DEFAULT, 2);
  const auto desc = bufferDesc(1 << 16);
  ComPtr<ID3D12Resource> onSecond;
  ASSERT_EQ(device->CreateCommittedResource(&props, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON, nullptr,
                                            IID_PPV_ARGS(onSecond.put())),
            S_OK);
  // Asking the first node as well shows that the memory is not counted on both.
  EXPECT_EQ(usage(0), 0u);
  EXPECT_EQ(usage(1), 1u << 16);
  // A queue or list names one node.
  ComPtr<ID3D12CommandQueue> both;
  // Mask 3 names both nodes at once, which a queue must refuse.
  const D3D12_COMMAND_QUEUE_DESC qdesc{D3D12_COMMAND_LIST_TYPE_DIRECT, 0, D3D12_COMMAND_QUEUE_FLAG_NONE, 3};
  EXPECT_EQ(device->CreateCommandQueue(&qdesc, IID_PPV_ARGS(both.put())), E_INVALIDARG);
  expectOneMessage(gpu::testing::kMessageInvalidDescription, {"single node"});
}

// Fills the mips of A from an upload buffer, copies A to B in one call and reads the mips of B
// back, so a mip missed by CopyResource shows as a difference.
TEST_F(GpuMemory, CopyResourceCopiesEveryMipOfATexture) {
  const auto desc = textureDesc(8, 8, DXGI_FORMAT_R32_FLOAT, 4);
  UINT64 total = 0;
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT layouts[4];
  // Every mip has a pitch of 256, so the four start at 0, 2048, 3072 and 3584. The total is 3584 +
  // 4 = 3588, as mip 3 is a single texel of 4 bytes.
  device->GetCopyableFootprints(&desc, 0, 4, 0, layouts, nullptr, nullptr, &total);
  const auto data = pattern(total, 4);
  auto upload = uploadBuffer(data);
  auto a = makeResource(D3D12_HEAP_TYPE_DEFAULT, desc, D3D12_RESOURCE_STATE_COMMON, L"A");
  auto b = makeResource(D3D12_HEAP_TYPE_DEFAULT, desc, D3D12_RESOURCE_STATE_COMMON, L"B");
  auto back = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(total), D3D12_RESOURCE_STATE_COPY_DEST, L"Back");
  auto rec = makeRecorder();
  for (UINT m = 0; m < 4; ++m) {
    D3D12_TEXTURE_COPY_LOCATION dst{a.get(), D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
    dst.SubresourceIndex = m;
    D3D12_TEXTURE_COPY_LOCATION src{upload.get(), D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
    src.PlacedFootprint = layouts[m];
    rec.list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
  }
  // A must have become a copy source before CopyResource reads it. B needs no barrier until
  // afterwards, as the copy promotes it from COMMON to COPY_DEST.
  const auto toSource = transition(a.get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
  rec.list->ResourceBarrier(1, &toSource);
  rec.list->CopyResource(b.get(), a.get());
  const auto bSource = transition(b.get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
  rec.list->ResourceBarrier(1, &bSource);
  for (UINT m = 0; m < 4; ++m) {
    D3D12_TEXTURE_COPY_LOCATION dst{back.get(), D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
    dst.PlacedFootprint = layouts[m];
    D3D12_TEXTURE_COPY_LOCATION src{b.get(), D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
    src.SubresourceIndex = m;
    rec.list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
  }
  // Textures of different sizes are refused.
  auto small = makeResource(D3D12_HEAP_TYPE_DEFAULT, textureDesc(4, 4, DXGI_FORMAT_R32_FLOAT), D3D12_RESOURCE_STATE_COMMON,
                            L"Small");
  // A is still in COPY_SOURCE and the formats agree, so the differing size is what there is to
  // object to. The refusal comes while recording, and the list is still submitted with the earlier
  // copies.
  rec.list->CopyResource(small.get(), a.get());
  expectOneMessage(gpu::testing::kMessageBadArgument, {"CopyResource", "'Small'", "'A'"});
  submit(rec.list.get());
  const auto out = readBack(back.get(), total);
  for (UINT m = 0; m < 4; ++m) {
    for (UINT y = 0; y < layouts[m].Footprint.Height; ++y) {
      const size_t at = layouts[m].Offset + size_t{y} * layouts[m].Footprint.RowPitch;
      // Compares only the texels of each row, 4 bytes each; the copies back do not write the
      // padding between rows.
      EXPECT_TRUE(std::equal(data.begin() + at, data.begin() + at + layouts[m].Footprint.Width * 4, out.begin() + at))
          << m << " " << y;
    }
  }
}

// Covers two rules of recording: a view does not keep its resource alive, and an allocator serves
// one open list at a time.
TEST_F(GpuMemory, AViewWhoseResourceIsGoneIsCaughtWhenUsed) {
  ComPtr<ID3D12DescriptorHeap> rtvs;
  const D3D12_DESCRIPTOR_HEAP_DESC rtvDesc{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  ASSERT_EQ(device->CreateDescriptorHeap(&rtvDesc, IID_PPV_ARGS(rtvs.put())), S_OK);
  auto target = makeResource(D3D12_HEAP_TYPE_DEFAULT,
                             textureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 1, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                             D3D12_RESOURCE_STATE_RENDER_TARGET, L"Target");
  device->CreateRenderTargetView(target.get(), nullptr, rtvs->GetCPUDescriptorHandleForHeapStart());
  // The record in the heap stays behind and now refers to a resource that is gone. Using it must
  // be noticed while the clear is recorded, before the list runs.
  target.reset();
  auto rec = makeRecorder();
  const float black[4] = {};
  rec.list->ClearRenderTargetView(rtvs->GetCPUDescriptorHandleForHeapStart(), black, 0, nullptr);
  expectOneMessage(gpu::testing::kMessageDestroyedObject, {"ClearRenderTargetView", "no longer exists"});
  // One list records on an allocator at a time.
  ComPtr<ID3D12GraphicsCommandList> second;
  // The recorder's list is still open on this allocator, so a new list, which would start out
  // recording, cannot share it.
  EXPECT_EQ(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, rec.allocator.get(), nullptr,
                                      IID_PPV_ARGS(second.put())),
            E_INVALIDARG);
  expectOneMessage(gpu::testing::kMessageInvalidDescription, {"another list is recording"});
  // Resetting a list that is still open fails, even with its own allocator.
  EXPECT_EQ(rec.list->Reset(rec.allocator.get(), nullptr), E_FAIL);
  expectOneMessage(gpu::testing::kMessageListNotClosed, {"still recording"});
  // Ends the recording, so from here on a reset is refused only because of the allocator it is
  // given.
  submit(rec.list.get());
  auto other = makeRecorder();
  // The list is closed now, but the allocator offered belongs to a second recorder whose list is
  // open.
  EXPECT_EQ(rec.list->Reset(other.allocator.get(), nullptr), E_INVALIDARG);
  expectOneMessage(gpu::testing::kMessageAllocatorInUse, {"another list is recording"});
  // The refused reset left the list closed and its own allocator free, so the same call with that
  // allocator succeeds.
  EXPECT_EQ(rec.list->Reset(rec.allocator.get(), nullptr), S_OK);
}

}  // namespace

/*
 * Checks what command lists do when they are recorded, submitted and run: resource states, copies,
 * clears, queries, object lifetimes and the messages that misuse leaves. Two tests call the state
 * and copy rules directly, and the others go through a device. A typical one records commands,
 * submits the list, copies the result to a READBACK buffer and compares it with bytes worked out
 * on the CPU. Recording calls return nothing, so misuse is seen in the device's messages, some
 * left while recording and some only on submission. The journal names the commands that ran.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "pipeline/execution.h"
#include "gpu_fixture.h"
#include "device/resource.h"
#include "pipeline/state_rules.h"

namespace {

using namespace gpu_test;
using gpu::testing::journal;

// The fixture turns the journal on for each test, so a test can compare the commands that ran, in
// order, with a list or a count.
class GpuCommands : public GpuTest {
 protected:
  void SetUp() override {
    // The base class has to be set up first, since the journal is switched on for the device it
    // provides.
    GpuTest::SetUp();
    gpu::testing::recordJournal(device.get(), true);
  }
};

// Walks a table of uses through checkUse: given a kind of resource and its current state, may a
// command use it in the wanted state without a barrier, and which state is it in afterwards?
TEST(GpuStateRules, PromotionFromCommonFollowsTheResourceKind) {
  struct Case {
    bool bufferLike;
    D3D12_RESOURCE_STATES current;
    // Tells a state reached by implicit promotion from one set in another way. COPY_SOURCE may
    // widen to include PIXEL_SHADER_RESOURCE when this is true, and the same step is refused when
    // it is false.
    bool promotedBefore;
    D3D12_RESOURCE_STATES wanted;
    bool allowed;
    // A refused use changes nothing, so in the refused rows this equals the current state.
    D3D12_RESOURCE_STATES after;
  };
  const gpu::ResourceTraits buffer{true}, texture{false};
  // The kind of resource matters: from COMMON, a buffer may be promoted to UNORDERED_ACCESS, while
  // a texture may not but still reaches COPY_DEST. DEPTH_WRITE is refused even for a buffer.
  for (const Case& c : {
           Case{true, D3D12_RESOURCE_STATE_COMMON, false, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, true,
                D3D12_RESOURCE_STATE_UNORDERED_ACCESS},
           Case{false, D3D12_RESOURCE_STATE_COMMON, false, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, false,
                D3D12_RESOURCE_STATE_COMMON},
           Case{false, D3D12_RESOURCE_STATE_COMMON, false, D3D12_RESOURCE_STATE_RENDER_TARGET, false,
                D3D12_RESOURCE_STATE_COMMON},
           Case{false, D3D12_RESOURCE_STATE_COMMON, false, D3D12_RESOURCE_STATE_COPY_DEST, true,
                D3D12_RESOURCE_STATE_COPY_DEST},
           Case{true, D3D12_RESOURCE_STATE_COMMON, false, D3D12_RESOURCE_STATE_DEPTH_WRITE, false,
                D3D12_RESOURCE_STATE_COMMON},
           // GENERIC_READ holds COPY_SOURCE.
           Case{false, D3D12_RESOURCE_STATE_GENERIC_READ, false, D3D12_RESOURCE_STATE_COPY_SOURCE, true,
                D3D12_RESOURCE_STATE_GENERIC_READ},
           // Promoted reads combine; a promoted write does not.
           Case{false, D3D12_RESOURCE_STATE_COPY_SOURCE, true, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, true,
                D3D12_RESOURCE_STATE_COPY_SOURCE | D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE},
           Case{false, D3D12_RESOURCE_STATE_COPY_DEST, true, D3D12_RESOURCE_STATE_COPY_SOURCE, false,
                D3D12_RESOURCE_STATE_COPY_DEST},
           Case{false, D3D12_RESOURCE_STATE_COPY_SOURCE, false, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, false,
                D3D12_RESOURCE_STATE_COPY_SOURCE},
       }) {
    const auto check = gpu::checkUse(c.bufferLike ? buffer : texture, c.current, c.promotedBefore, c.wanted);
    EXPECT_EQ(check.allowed, c.allowed) << c.bufferLike << " " << c.current << " -> " << c.wanted;
    EXPECT_EQ(check.after, c.after) << c.bufferLike << " " << c.current << " -> " << c.wanted;
  }
  // A buffer decays with both flags false, while a texture needs at least one of them to be true.
  EXPECT_TRUE(gpu::decays(buffer, false, false));
  EXPECT_TRUE(gpu::decays(texture, true, false));
  EXPECT_TRUE(gpu::decays(texture, false, true));
  EXPECT_FALSE(gpu::decays(texture, false, false));
}

// Copies may be moved in any order or at the same time only if no copy writes bytes that another
// one reads or writes. Two copies that read the same bytes do not clash.
TEST(GpuCopyRuns, CopiesAreIndependentUnlessOneTouchesBytesAnotherWrites) {
  // Copies within one block of bytes, as (destination, source, size)
  // offsets; given in an order that never puts the two clashing copies next
  // to each other once sorted by either address.
  struct Case {
    const char* name;
    std::vector<std::array<size_t, 3>> copies;
    bool independent;
  };
  // Ranges exclude their end, so writes at 0 to 10 and 10 to 20 only touch. In "a read across a
  // write's start" the first copy writes 50 to 60 and the second reads 45 to 55, so they share 50
  // to 55. In "a read spanning writes" the last copy reads 0 to 40, which covers the writes at 10
  // and at 30. An empty copy touches no byte, even with an address inside a write.
  const std::vector<Case> cases{
      {"disjoint, reads shared", {{0, 500, 10}, {20, 500, 10}, {40, 505, 10}}, true},
      {"touching ends", {{10, 100, 10}, {0, 90, 10}, {20, 80, 10}}, true},
      {"empty copy inside a write", {{0, 100, 10}, {5, 200, 0}}, true},
      {"writes overlap past a neighbour", {{0, 100, 30}, {10, 200, 5}, {25, 300, 10}}, false},
      {"a read across a write's start", {{50, 100, 10}, {0, 45, 10}, {200, 300, 10}}, false},
      {"a read inside a write", {{0, 100, 10}, {50, 3, 2}}, false},
      {"a read spanning writes", {{10, 100, 5}, {30, 200, 5}, {60, 0, 40}}, false},
      {"a write inside a later read", {{200, 100, 10}, {0, 190, 40}}, false},
  };
  // One block gives the pointers a common base, so their addresses can be ordered. The furthest
  // range in the table ends at 515, well inside it.
  std::vector<BYTE> bytes(1024);
  for (const Case& c : cases) {
    std::vector<gpu::ByteCopy> copies;
    for (const auto& [dst, src, size] : c.copies) copies.push_back({bytes.data() + dst, bytes.data() + src, size});
    EXPECT_EQ(gpu::independentCopies(copies), c.independent) << c.name;
    // The answer must not depend on the order of the copies. The reversed list catches a check
    // that compares a copy only with those on one side of it.
    std::reverse(copies.begin(), copies.end());
    EXPECT_EQ(gpu::independentCopies(copies), c.independent) << c.name << ", reversed";
  }
}

TEST_F(GpuCommands, BarrierStatesAreCheckedWhenTheListRuns) {
  auto texture = makeResource(D3D12_HEAP_TYPE_DEFAULT, textureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM),
                              D3D12_RESOURCE_STATE_COPY_DEST, L"Albedo");
  auto rec = makeRecorder();
  rec.list->SetName(L"Frame list");
  // The texture was created in COPY_DEST, so naming RENDER_TARGET as the state before is wrong.
  const auto wrong = transition(texture.get(), D3D12_RESOURCE_STATE_RENDER_TARGET,
                                D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  rec.list->ResourceBarrier(1, &wrong);
  // Recording alone checks nothing.
  EXPECT_TRUE(gpu::testing::messages(device.get()).empty());
  submit(rec.list.get());
  // 0x4 is RENDER_TARGET, the state the barrier claimed, and 0x400 is COPY_DEST, the state the
  // texture was in. The message also names the list, since the mistake shows up long after the
  // call that recorded it.
  expectOneMessage(gpu::testing::kMessageWrongBeforeState,
                   {"ID3D12GraphicsCommandList::ResourceBarrier", "'Albedo'", "0x4", "0x400", "'Frame list'"});

  // A COMMON texture cannot be promoted to UNORDERED_ACCESS, so naming that
  // state as "before" is wrong too.
  auto common = makeResource(D3D12_HEAP_TYPE_DEFAULT,
                             textureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 1, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                             D3D12_RESOURCE_STATE_COMMON, L"Scratch");
  auto rec2 = makeRecorder();
  const auto asUav = transition(common.get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
  rec2.list->ResourceBarrier(1, &asUav);
  // But a promotable "before" from COMMON is accepted.
  const auto asCopy = transition(texture.get(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                                 D3D12_RESOURCE_STATE_COPY_DEST);
  rec2.list->ResourceBarrier(1, &asCopy);
  submit(rec2.list.get());
  // 0x8 is the claimed UNORDERED_ACCESS and 0x0 is COMMON. Exactly one message is expected, so the
  // second barrier in this list must pass without one.
  expectOneMessage(gpu::testing::kMessageWrongBeforeState, {"'Scratch'", "0x8", "0x0"});
}

TEST_F(GpuCommands, ACommonBufferTakesACopyWithoutABarrierAndDecaysAfterwards) {
  const auto data = pattern(512);
  auto upload = uploadBuffer(data);
  auto gpu = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(512), D3D12_RESOURCE_STATE_COMMON, L"Buffer");
  auto back = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(512), D3D12_RESOURCE_STATE_COPY_DEST, L"Back");
  auto rec = makeRecorder();
  // No barrier is recorded: the copy itself promotes the destination from COMMON to COPY_DEST.
  rec.list->CopyBufferRegion(gpu.get(), 0, upload.get(), 0, 512);
  submit(rec.list.get());
  // After the submission the buffer is COMMON again, so it can be promoted
  // to COPY_SOURCE in the next one without a barrier.
  auto rec2 = makeRecorder();
  rec2.list->CopyBufferRegion(back.get(), 0, gpu.get(), 0, 512);
  submit(rec2.list.get());
  // The second copy could not have used the buffer as a source had it stayed in COPY_DEST, because
  // a promoted write does not combine with a read.
  EXPECT_EQ(readBack(back.get(), 512), data);
  // A barrier naming COMMON as "before" confirms the decay.
  auto rec3 = makeRecorder();
  const auto b = transition(gpu.get(), D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  rec3.list->ResourceBarrier(1, &b);
  submit(rec3.list.get());
}

TEST_F(GpuCommands, RunsOfCopiesThatShareBytesOrNotLandAsIfRunOneAfterAnother) {
  // Two placed buffers alias one heap: copies write 'Target' from the upload
  // buffer or from 'Alias', which reads the same bytes, after the heap
  // received the upload's first bytes. A run of disjoint copies of 1 MiB or
  // more moves on the thread pool in pieces; a copy that reads what an
  // earlier one writes, or writes what it reads, waits for it.
  constexpr UINT64 kKiB = 1024, kUploadBytes = 4096 * kKiB + 64, kHeapBytes = 2048 * kKiB;
  // Offsets and sizes are in bytes. An alias source counts from the start of the same heap as the
  // destination, so dst and src can then name the same bytes.
  struct Copy {
    bool fromUpload;  // else from the alias
    UINT64 dst, src, size;
  };
  struct Case {
    const char* name;
    std::vector<Copy> copies;
  };
  // Eight copies of 128 KiB each, to `dst` on from `src` on.
  const auto eight = [&](bool fromUpload, UINT64 dst, UINT64 src) {
    // Eight times 128 KiB is exactly 1 MiB, the size from which a run of disjoint copies is moved
    // in pieces.
    std::vector<Copy> run;
    for (UINT64 at = 0; at < 1024 * kKiB; at += 128 * kKiB) run.push_back({fromUpload, dst + at, src + at, 128 * kKiB});
    return run;
  };
  // The first list is taken by value, so it can be extended and returned without changing the
  // caller's.
  const auto then = [](std::vector<Copy> first, const std::vector<Copy>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  };
  // In "read after write" the upper half of the heap must receive the bytes just written to the
  // lower half, and in "write after read" the bytes that were there before. The single read in the
  // next case covers 960 to 1088 KiB, across the write that starts at 1024 KiB. The late write
  // covers 64 to 320 KiB and so touches the first three of the eight pieces. The two large copies
  // together fill the 2048 KiB exactly.
  const std::vector<Case> cases{
      {"disjoint", then(eight(true, 0, 2048 * kKiB + 8), eight(true, 1024 * kKiB, 3072 * kKiB + 8))},
      // Copies larger than the pool's pieces, of sizes no piece divides.
      {"two large",
       {{true, 0, 2048 * kKiB + 8, 1000 * kKiB + 12}, {true, 1000 * kKiB + 12, 3000 * kKiB, 1048 * kKiB - 12}}},
      {"read after write", then(eight(true, 0, 2048 * kKiB), eight(false, 1024 * kKiB, 0))},
      {"write after read", then(eight(false, 1024 * kKiB, 0), eight(true, 0, 2048 * kKiB))},
      // One read across the start of an earlier write, and one write over
      // three earlier ones: neither overlaps its neighbour in the list.
      {"read across a write's start",
       then(eight(true, 1024 * kKiB, 2048 * kKiB), {{false, 0, 1024 * kKiB - 64 * kKiB, 128 * kKiB}})},
      {"write over earlier writes", then(eight(true, 0, 2048 * kKiB), {{true, 64 * kKiB, 3072 * kKiB, 256 * kKiB}})},
      // A copy whose source and destination share bytes through the alias:
      // the bytes land as they were before the copy.
      {"over its own bytes", {{false, 64 * kKiB, 0, 256 * kKiB}, {false, 512 * kKiB, 0, 1536 * kKiB}}},
  };
  // The 64 bytes beyond 4096 KiB are needed by the disjoint case, whose last source range starts 8
  // bytes off a KiB boundary and ends at 4096 KiB + 8.
  const auto data = pattern(kUploadBytes);
  auto upload = uploadBuffer(data);
  const D3D12_HEAP_DESC heapDesc{kHeapBytes, heapOf(D3D12_HEAP_TYPE_DEFAULT), 0, D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS};
  const auto placed = [&](ID3D12Heap* heap, const wchar_t* name) {
    ComPtr<ID3D12Resource> r;
    const auto desc = bufferDesc(kHeapBytes);
    // Both buffers are placed at heap offset 0, so byte n of one is byte n of the other. EXPECT is
    // used because an ASSERT returns without a value, which a lambda returning a pointer does not
    // allow.
    EXPECT_EQ(device->CreatePlacedResource(heap, 0, &desc, D3D12_RESOURCE_STATE_COMMON, nullptr, IID_PPV_ARGS(r.put())),
              S_OK);
    if (r) r->SetName(name);
    return r;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new heap for each case keeps the bytes and states left by one case out of the next.
    ComPtr<ID3D12Heap> heap;
    ASSERT_EQ(device->CreateHeap(&heapDesc, IID_PPV_ARGS(heap.put())), S_OK);
    auto target = placed(heap.get(), L"Target");
    auto alias = placed(heap.get(), L"Alias");
    ASSERT_TRUE(target && alias);
    auto back = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(kHeapBytes), D3D12_RESOURCE_STATE_COPY_DEST, L"Back");
    auto fill = makeRecorder();
    // The fill goes in a submission of its own, so it is not part of the run of copies under test,
    // and the buffers are back in COMMON when that run starts.
    fill.list->CopyBufferRegion(target.get(), 0, upload.get(), 0, kHeapBytes);
    submit(fill.list.get());
    // A model of the heap, starting with the bytes the fill has just put there. The loop below
    // applies each copy to it strictly in order.
    std::vector<BYTE> expected(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(kHeapBytes));
    auto rec = makeRecorder();
    for (const Copy& copy : c.copies) {
      rec.list->CopyBufferRegion(target.get(), copy.dst, copy.fromUpload ? upload.get() : alias.get(), copy.src,
                                 copy.size);
      // An alias copy reads the heap as the earlier copies left it, so its source is the model and
      // not the upload data.
      const std::vector<BYTE>& from = copy.fromUpload ? data : expected;
      // The bytes are taken out first because source and destination may overlap in the model.
      // std::copy straight from one to the other could read bytes it had already overwritten.
      const std::vector<BYTE> moved(from.begin() + static_cast<std::ptrdiff_t>(copy.src),
                                    from.begin() + static_cast<std::ptrdiff_t>(copy.src + copy.size));
      std::copy(moved.begin(), moved.end(), expected.begin() + static_cast<std::ptrdiff_t>(copy.dst));
    }
    // The copies promoted this buffer to COPY_DEST within the same list. Decay comes only after
    // the submission, so reading it back here needs an explicit barrier.
    const auto toSource = transition(target.get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
    rec.list->ResourceBarrier(1, &toSource);
    rec.list->CopyBufferRegion(back.get(), 0, target.get(), 0, kHeapBytes);
    submit(rec.list.get());
    // Compared as one truth value, since EXPECT_EQ would try to print two vectors of 2 MiB on
    // failure.
    EXPECT_TRUE(readBack(back.get(), kHeapBytes) == expected);
    // Messages are taken inside the loop so that a failure is reported under the name of the case
    // that caused it.
    for (const auto& m : gpu::testing::takeMessages(device.get())) ADD_FAILURE() << m.text;
  }
}

TEST_F(GpuCommands, ARunOfCopiesLandsAsIfEachCopyRanAfterTheOneBefore) {
  // Copy i sends its own 32 KiB of the source to destination offset 16 i
  // KiB, overwriting the second half of the copy before it, so that each
  // copy waits for the one before.
  constexpr UINT64 kCopies = 128, kLength = 32 * 1024;
  // Every copy has a source range of its own, 4 MiB in all, so the copies clash only in what they
  // write.
  const auto data = pattern(kLength * kCopies);
  auto upload = uploadBuffer(data);
  // The copies start 16 KiB apart and the last one is 32 KiB long: 127 * 16 + 32 = 2064 KiB, which
  // is 16 * 129.
  constexpr UINT64 kBytes = kLength / 2 * (kCopies + 1);
  auto gpu = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(kBytes), D3D12_RESOURCE_STATE_COMMON, L"Target");
  auto back = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(kBytes), D3D12_RESOURCE_STATE_COPY_DEST, L"Back");
  auto rec = makeRecorder();
  // Copy 0 writes 0 to 32 KiB and copy 1 writes 16 to 48 KiB, so the bytes from 16 to 32 KiB must
  // come from copy 1. Moving the two in the other order would leave the end of copy 0 there.
  for (UINT64 i = 0; i < kCopies; ++i) {
    rec.list->CopyBufferRegion(gpu.get(), kLength / 2 * i, upload.get(), kLength * i, kLength);
  }
  submit(rec.list.get());
  auto rec2 = makeRecorder();
  rec2.list->CopyBufferRegion(back.get(), 0, gpu.get(), 0, kBytes);
  submit(rec2.list.get());
  std::vector<BYTE> expected(kBytes);
  // Replays the copies in order on the CPU. Later ones overwrite earlier ones, so of each copy but
  // the last only the first half remains.
  for (UINT64 i = 0; i < kCopies; ++i) {
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(kLength * i), kLength,
                expected.begin() + static_cast<std::ptrdiff_t>(kLength / 2 * i));
  }
  EXPECT_TRUE(readBack(back.get(), kBytes) == expected);
  // 128 copies and the one that reads the result back give 129 entries: commands are journalled
  // one by one even when their bytes are moved as a run.
  EXPECT_EQ(journal(device.get()).size(), kCopies + 1);
}

TEST_F(GpuCommands, ASimultaneousAccessTextureIsPromotedAndDecaysLikeABuffer) {
  auto texture = makeResource(D3D12_HEAP_TYPE_DEFAULT,
                              textureDesc(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, 1,
                                          D3D12_RESOURCE_FLAG_ALLOW_SIMULTANEOUS_ACCESS |
                                              D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                              D3D12_RESOURCE_STATE_COMMON, L"Simultaneous");
  // Two rows of 256 bytes each. A row of the texture uses only the first 8 of them, for two texels
  // of 4 bytes.
  std::vector<BYTE> rows(512);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<BYTE>(i);
  auto staging = uploadBuffer(rows);
  auto back = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(512), D3D12_RESOURCE_STATE_COPY_DEST, L"Back");
  D3D12_TEXTURE_COPY_LOCATION sub{texture.get(), D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
  D3D12_TEXTURE_COPY_LOCATION upload{staging.get(), D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
  // Width, height and depth are followed by the row pitch. D3D12 wants that pitch to be a multiple
  // of 256, so the 8 bytes of a row are padded to 256.
  upload.PlacedFootprint = {0, {DXGI_FORMAT_R8G8B8A8_UNORM, 2, 2, 1, 256}};
  D3D12_TEXTURE_COPY_LOCATION download{back.get(), D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
  download.PlacedFootprint = upload.PlacedFootprint;
  // Promoted to COPY_DEST, a written state, without a barrier; it still
  // decays to COMMON once the list has run.
  auto rec = makeRecorder();
  rec.list->CopyTextureRegion(&sub, 0, 0, 0, &upload, nullptr);
  submit(rec.list.get());
  auto rec2 = makeRecorder();
  // Reads the texture without a barrier. This works only if the promoted write has decayed, since
  // COPY_DEST does not combine with COPY_SOURCE.
  rec2.list->CopyTextureRegion(&download, 0, 0, 0, &sub, nullptr);
  submit(rec2.list.get());
  const auto bytes = readBack(back.get(), 512);
  // Only the texels are compared. The rest of each row is padding, which a texture copy does not
  // fill.
  for (size_t r = 0; r < 2; ++r) {
    for (size_t b = 0; b < 8; ++b) ASSERT_EQ(bytes[r * 256 + b], rows[r * 256 + b]) << r << " " << b;
  }
  auto rec3 = makeRecorder();
  // Naming COMMON as the state before shows that the promotion to COPY_SOURCE has decayed as well.
  const auto b = transition(texture.get(), D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RENDER_TARGET);
  rec3.list->ResourceBarrier(1, &b);
  submit(rec3.list.get());
}

// The texture's state comes from its creation and not from a promotion, so a copy cannot add
// COPY_SOURCE to it, although both are read states.
TEST_F(GpuCommands, ATextureUsedInTheWrongStateIsReported) {
  auto texture = makeResource(D3D12_HEAP_TYPE_DEFAULT,
                              textureDesc(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, 1, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                              D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, L"Shaded");
  auto back = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(1024), D3D12_RESOURCE_STATE_COPY_DEST, L"Back");
  auto rec = makeRecorder();
  D3D12_TEXTURE_COPY_LOCATION dst{back.get(), D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
  dst.PlacedFootprint = {0, {DXGI_FORMAT_R8G8B8A8_UNORM, 2, 2, 1, 256}};
  D3D12_TEXTURE_COPY_LOCATION src{texture.get(), D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
  rec.list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
  submit(rec.list.get());
  // 0x80 is PIXEL_SHADER_RESOURCE, the state the texture is in, and 0x800 is COPY_SOURCE, the one
  // the copy needs.
  expectOneMessage(gpu::testing::kMessageWrongState, {"CopyTextureRegion", "'Shaded'", "0x80", "0x800"});
}

TEST_F(GpuCommands, ClosedListsAndOutOfRangeCopiesAreRefused) {
  auto a = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(256), D3D12_RESOURCE_STATE_COMMON, L"A");
  auto b = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(128), D3D12_RESOURCE_STATE_COMMON, L"B");
  auto rec = makeRecorder();
  rec.list->SetName(L"Uploads");
  struct Case {
    UINT64 dstOffset, srcOffset, bytes;
  };
  // 129 bytes overrun the 128-byte source, and 200 + 100 overruns the 256-byte destination. The
  // last two cases aim at overflow: the largest 64-bit offset plus 2 wraps round to 1, which would
  // pass a check that only compares the sum with the size.
  for (const Case& c : {Case{0, 0, 129}, Case{200, 0, 100}, Case{0, ~0ull, 2}, Case{~0ull, 0, 2}}) {
    rec.list->CopyBufferRegion(a.get(), c.dstOffset, b.get(), c.srcOffset, c.bytes);
    // The message is there without any submission: ranges are checked while recording, unlike
    // resource states.
    expectOneMessage(gpu::testing::kMessageCopyOutOfRange, {"CopyBufferRegion", "'Uploads'"});
  }
  // Both ranges lie inside the 256 bytes, 64 to 192 as source and 0 to 128 as destination, so
  // their overlap is the only reason to refuse the copy.
  rec.list->CopyBufferRegion(a.get(), 0, a.get(), 64, 128);
  expectOneMessage(gpu::testing::kMessageCopyOutOfRange, {"overlap"});
  ASSERT_EQ(rec.list->Close(), S_OK);
  rec.list->CopyBufferRegion(a.get(), 0, b.get(), 0, 16);
  expectOneMessage(gpu::testing::kMessageClosedList, {"CopyBufferRegion", "closed"});
  // Close is one of the few list calls with a result, so a second one both returns an error and
  // leaves a message.
  EXPECT_EQ(rec.list->Close(), E_FAIL);
  expectOneMessage(gpu::testing::kMessageClosedList, {"Close"});
  ID3D12CommandList* lists[] = {rec.list.get()};
  direct->ExecuteCommandLists(1, lists);
  direct->Signal(fence.get(), ++fenceValue);
  // With a null event the call blocks until the fence reaches the value, so the journal is read
  // after the list has run.
  fence->SetEventOnCompletion(fenceValue, nullptr);
  // The refused commands never reached the queue.
  EXPECT_TRUE(journal(device.get()).empty());
}

// Follows one queue held at several points. A resource used by submitted work outlives its last
// reference, an allocator cannot be reset while its list waits, and a submission refused for a
// missing resource changes neither count.
TEST_F(GpuCommands, AResourceReleasedUnderAHeldQueueLivesUntilTheWorkEnds) {
  const auto data = pattern(4096, 3);
  auto upload = uploadBuffer(data, L"Staging");
  auto back = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(4096), D3D12_RESOURCE_STATE_COPY_DEST, L"Back");
  auto rec = makeRecorder();
  rec.list->CopyBufferRegion(back.get(), 0, upload.get(), 0, 4096);
  // The queue must be held before the list is submitted, otherwise the work could finish before
  // the release below and leave nothing to report.
  gpu::testing::holdQueue(direct.get());
  ASSERT_EQ(rec.list->Close(), S_OK);
  ID3D12CommandList* lists[] = {rec.list.get()};
  direct->ExecuteCommandLists(1, lists);
  direct->Signal(fence.get(), ++fenceValue);
  // Drops the test's last reference while the submitted copy still has to read the buffer.
  upload.reset();
  expectOneMessage(gpu::testing::kMessageStillInUse, {"'Staging'", "still in use"});
  // The two are 'Back' and 'Staging': the released one is kept alive by the pending work.
  EXPECT_EQ(gpu::testing::liveObjects(device.get(), gpu::testing::ObjectKind::Resource), 2u);
  // Resetting the allocator now would pull memory from under the GPU.
  EXPECT_EQ(rec.allocator->Reset(), E_FAIL);
  expectOneMessage(gpu::testing::kMessageAllocatorInUse, {"still used"});
  // The signal waits in the held queue behind the list, so the fence still shows the value before
  // it.
  EXPECT_EQ(fence->GetCompletedValue(), fenceValue - 1);
  // One step for the list and one for the signal. The queue stays held after them, which the last
  // part of the test relies on.
  gpu::testing::releaseSteps(direct.get(), 2);
  fence->SetEventOnCompletion(fenceValue, nullptr);
  // Waits for the queue itself as well as the fence, so that the finished work has given up its
  // objects before they are counted.
  gpu::testing::waitForQueue(direct.get());
  EXPECT_EQ(readBack(back.get(), 4096), data);
  // Only 'Back' is left: the end of the work dropped the last use of 'Staging'.
  EXPECT_EQ(gpu::testing::liveObjects(device.get(), gpu::testing::ObjectKind::Resource), 1u);
  EXPECT_EQ(rec.allocator->Reset(), S_OK);
  // A list naming a resource that is gone is not submitted at all.
  auto staging = uploadBuffer(data, L"Gone");
  // Resetting reopens the same list object, so the array of lists built above still points at it
  // and can be submitted again.
  ASSERT_EQ(rec.list->Reset(rec.allocator.get(), nullptr), S_OK);
  rec.list->CopyBufferRegion(back.get(), 0, staging.get(), 0, 16);
  ASSERT_EQ(rec.list->Close(), S_OK);
  staging.reset();
  direct->ExecuteCommandLists(1, lists);
  // The message arrives although the queue is still held, so the names are checked on submission
  // and not when the work is run.
  expectOneMessage(gpu::testing::kMessageDestroyedObject, {"'Gone'", "no longer exists"});
  // The refused submission left the allocator's count as it was: a list
  // the held queue has not run keeps it from being reset.
  auto kept = uploadBuffer(data, L"Kept");
  ASSERT_EQ(rec.list->Reset(rec.allocator.get(), nullptr), S_OK);
  rec.list->CopyBufferRegion(back.get(), 0, kept.get(), 0, 16);
  ASSERT_EQ(rec.list->Close(), S_OK);
  direct->ExecuteCommandLists(1, lists);
  // The list submitted just above is still waiting, so the allocator counts as used. Had the
  // refused submission taken one off the count without adding to it, this reset would be let
  // through.
  EXPECT_EQ(rec.allocator->Reset(), E_FAIL);
  expectOneMessage(gpu::testing::kMessageAllocatorInUse, {"still used"});
  // Lets the held list run. The signal and the wait below must come before the last reset, since
  // only the finished work frees the allocator.
  gpu::testing::resumeQueue(direct.get());
  ASSERT_EQ(direct->Signal(fence.get(), ++fenceValue), S_OK);
  ASSERT_EQ(fence->SetEventOnCompletion(fenceValue, nullptr), S_OK);
  EXPECT_EQ(rec.allocator->Reset(), S_OK);
}

// implOf goes from a public interface pointer to the class behind it, or to null when the object
// is of another class.
TEST_F(GpuCommands, AnInterfacePointerGivesItsOwnImplementationAndNoOther) {
  auto buffer = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(256), D3D12_RESOURCE_STATE_COMMON, L"Buffer");
  const D3D12_HEAP_DESC heapDesc{65536, heapOf(D3D12_HEAP_TYPE_DEFAULT), 0, D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS};
  ComPtr<ID3D12Heap> heap;
  ASSERT_EQ(device->CreateHeap(&heapDesc, IID_PPV_ARGS(heap.put())), S_OK);
  ASSERT_TRUE(buffer);
  // ID3D12Pageable is a base of both interfaces, so from here on the static type no longer tells a
  // buffer from a heap and implOf has to find out from the object.
  ID3D12Pageable* const bufferPageable = buffer.get();
  ID3D12Pageable* const heapPageable = heap.get();
  EXPECT_EQ(gpu::implOf<gpu::Resource>(bufferPageable), gpu::implOf<gpu::Resource>(buffer.get()));
  EXPECT_NE(gpu::implOf<gpu::Resource>(bufferPageable), nullptr);
  EXPECT_NE(gpu::implOf<gpu::Heap>(heapPageable), nullptr);
  EXPECT_EQ(gpu::implOf<gpu::Resource>(heapPageable), nullptr);
  EXPECT_EQ(gpu::implOf<gpu::Heap>(bufferPageable), nullptr);
  // The cast gives the null pointer an interface type, and null must come back as null.
  EXPECT_EQ(gpu::implOf<gpu::Resource>(static_cast<ID3D12Resource*>(nullptr)), nullptr);
}

TEST_F(GpuCommands, ObjectsAreFoundByTheirSerialsWhileTheyLiveWhicheverGoFirst) {
  // Enough buffers to fill a few pages of the object table (pages of 4096
  // serials); those at a page's edges stay: the first and last slot of a
  // page, the first of the next, and the last buffer made.
  constexpr size_t kMade = 9000;
  constexpr UINT64 kPageSlots = 4096;
  std::vector<ComPtr<ID3D12Resource>> buffers;
  std::vector<UINT64> serials;
  for (size_t i = 0; i < kMade; ++i) {
    // Each buffer takes the next serial. The page arithmetic below relies on these serials being
    // consecutive, so nothing else that takes one may be created inside this loop.
    buffers.push_back(makeResource(D3D12_HEAP_TYPE_UPLOAD, bufferDesc(256), D3D12_RESOURCE_STATE_GENERIC_READ, L"B"));
    serials.push_back(gpu::implOf<gpu::Resource>(buffers.back().get())->serial());
  }
  // Finds the first buffer whose serial is a multiple of 4096, which is the first slot of a page.
  // If there were none the index would be 9000, and the ASSERT below would stop the test.
  const size_t pageStart = static_cast<size_t>(
      std::find_if(serials.begin(), serials.end(), [](UINT64 s) { return s % kPageSlots == 0; }) - serials.begin());
  // A page starts at index 4095 at the latest, and 4095 + 4096 = 8191 is below 9000, so the full
  // page and the first object of the next one fit.
  ASSERT_LT(pageStart + kPageSlots, kMade);
  const size_t pageEnd = pageStart + kPageSlots - 1;
  const std::vector<size_t> kept{pageStart, pageEnd, pageEnd + 1, kMade - 1};
  // acquire takes a use of the object it finds, and endUse gives it back at once so that the
  // lookup does not keep anything alive. The pointer returned is good for comparing only.
  const auto found = [&](size_t i) {
    gpu::TrackedObject* held = gpu::TrackedObject::acquire(serials[i]);
    if (held) held->endUse();
    return held;
  };
  for (size_t i = 0; i < kMade; ++i) {
    if (std::find(kept.begin(), kept.end(), i) == kept.end()) buffers[i].reset();
  }
  // Every seventh object is enough to sample the pages. The kept ones may fall between the
  // samples, so the loop after this one looks at each of them.
  for (size_t i = 0; i < kMade; i += 7) {
    const bool live = std::find(kept.begin(), kept.end(), i) != kept.end();
    EXPECT_EQ(found(i) != nullptr, live) << i;
  }
  for (const size_t i : kept) EXPECT_EQ(found(i), gpu::implOf<gpu::Resource>(buffers[i].get())) << i;
  // A whole page empties; the next page's first object is still found.
  buffers[pageStart].reset();
  buffers[pageEnd].reset();
  EXPECT_EQ(found(pageStart), nullptr);
  EXPECT_EQ(found(pageEnd), nullptr);
  EXPECT_EQ(found(pageEnd + 1), gpu::implOf<gpu::Resource>(buffers[pageEnd + 1].get()));
  auto later = makeResource(D3D12_HEAP_TYPE_UPLOAD, bufferDesc(256), D3D12_RESOURCE_STATE_GENERIC_READ, L"Later");
  const UINT64 laterSerial = gpu::implOf<gpu::Resource>(later.get())->serial();
  // Serials grow and are not handed out again, even though thousands of earlier objects are gone.
  // An old serial therefore cannot lead to a newer object.
  EXPECT_GT(laterSerial, serials.back());
  // The lookup is written out here because the helper above takes an index into the list of
  // serials, and this object is not in it.
  gpu::TrackedObject* held = gpu::TrackedObject::acquire(laterSerial);
  EXPECT_EQ(held, gpu::implOf<gpu::Resource>(later.get()));
  if (held) held->endUse();
}

// Lists recording in turn name the same buffers again and again: a list on
// its own, and lists submitted together, take one use of each object they name (a
// use taken twice would keep the objects alive after the test), and a list
// naming a buffer that is gone is refused with the uses it took given back.
TEST_F(GpuCommands, ListsRecordingInTurnTakeOneUseOfEachObjectTheyName) {
  // Two different patterns, so bytes taken from the wrong buffer would show.
  const auto first = pattern(256, 1), second = pattern(256, 2);
  auto a = uploadBuffer(first, L"A");
  auto b = uploadBuffer(second, L"B");
  auto back = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(1024), D3D12_RESOURCE_STATE_COPY_DEST, L"Back");
  {
    auto one = makeRecorder(), two = makeRecorder();
    // The two lists record in turn and fill 'Back' in quarters: A goes to 0 and 256, B to 512 and
    // 768.
    for (UINT64 i = 0; i < 2; ++i) {
      one.list->CopyBufferRegion(back.get(), i * 256, a.get(), 0, 256);
      two.list->CopyBufferRegion(back.get(), 512 + i * 256, b.get(), 0, 256);
    }
    submit(one.list.get());
    submit(two.list.get());
    // Both again, together: "Back" is named by both.
    ID3D12CommandList* lists[] = {one.list.get(), two.list.get()};
    // A closed list can be submitted again without being recorded anew, so this runs the same four
    // copies a second time and leaves the same bytes.
    direct->ExecuteCommandLists(2, lists);
    ASSERT_EQ(direct->Signal(fence.get(), ++fenceValue), S_OK);
    // The lists and their allocators are destroyed at the end of this block, so the work has to be
    // finished before that.
    ASSERT_EQ(fence->SetEventOnCompletion(fenceValue, nullptr), S_OK);
  }
  std::vector<BYTE> expected = first;
  expected.insert(expected.end(), first.begin(), first.end());
  expected.insert(expected.end(), second.begin(), second.end());
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(readBack(back.get(), 1024), expected);

  auto gone = uploadBuffer(first, L"Gone");
  auto one = makeRecorder(), two = makeRecorder();
  one.list->CopyBufferRegion(back.get(), 0, gone.get(), 0, 16);
  two.list->CopyBufferRegion(back.get(), 16, gone.get(), 0, 16);
  // This list also names a buffer that still exists. The use taken of it must be given back when
  // the submission is refused.
  one.list->CopyBufferRegion(back.get(), 32, a.get(), 0, 16);
  ASSERT_EQ(one.list->Close(), S_OK);
  ASSERT_EQ(two.list->Close(), S_OK);
  // The buffer goes away after the lists are closed and before they are submitted, so only the
  // submission can notice.
  gone.reset();
  ID3D12CommandList* lists[] = {one.list.get(), two.list.get()};
  direct->ExecuteCommandLists(2, lists);
  // Both lists name the missing buffer, yet one message is expected for the whole call.
  expectOneMessage(gpu::testing::kMessageDestroyedObject, {"'Gone'", "no longer exists"});
  // Nothing ran: the bytes are the first submission's.
  EXPECT_EQ(readBack(back.get(), 1024), expected);
}

TEST_F(GpuCommands, ClearsWriteTheFormatsBytesAndTheJournalKeepsOrder) {
  ComPtr<ID3D12DescriptorHeap> rtvs, dsvs;
  const D3D12_DESCRIPTOR_HEAP_DESC rtvDesc{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  const D3D12_DESCRIPTOR_HEAP_DESC dsvDesc{D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  ASSERT_EQ(device->CreateDescriptorHeap(&rtvDesc, IID_PPV_ARGS(rtvs.put())), S_OK);
  ASSERT_EQ(device->CreateDescriptorHeap(&dsvDesc, IID_PPV_ARGS(dsvs.put())), S_OK);
  auto colour = makeResource(D3D12_HEAP_TYPE_DEFAULT,
                             textureDesc(3, 2, DXGI_FORMAT_R8G8B8A8_UNORM, 1, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                             D3D12_RESOURCE_STATE_RENDER_TARGET, L"Colour");
  auto depth = makeResource(D3D12_HEAP_TYPE_DEFAULT,
                            textureDesc(2, 1, DXGI_FORMAT_D16_UNORM, 1, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL),
                            D3D12_RESOURCE_STATE_DEPTH_WRITE, L"Depth");
  // With no view description the view takes the format of the resource and its first mip level.
  device->CreateRenderTargetView(colour.get(), nullptr, rtvs->GetCPUDescriptorHandleForHeapStart());
  device->CreateDepthStencilView(depth.get(), nullptr, dsvs->GetCPUDescriptorHandleForHeapStart());
  auto back = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(1024), D3D12_RESOURCE_STATE_COPY_DEST, L"Back");

  auto rec = makeRecorder();
  // The 0.5 becomes 0.5 * 255 = 127.5, which is stored rounded as 128. The expected texel below
  // has that value.
  const float red[4] = {1.0f, 0.0f, 0.5f, 1.0f};
  rec.list->ClearRenderTargetView(rtvs->GetCPUDescriptorHandleForHeapStart(), red, 0, nullptr);
  const float blue[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  const D3D12_RECT corner{2, 1, 9, 9};  // clipped to the last texel
  rec.list->ClearRenderTargetView(rtvs->GetCPUDescriptorHandleForHeapStart(), blue, 1, &corner);
  rec.list->ClearDepthStencilView(dsvs->GetCPUDescriptorHandleForHeapStart(), D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0, 0,
                                  nullptr);
  const D3D12_RESOURCE_BARRIER toCopy[] = {
      transition(colour.get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE),
      transition(depth.get(), D3D12_RESOURCE_STATE_DEPTH_WRITE, D3D12_RESOURCE_STATE_COPY_SOURCE)};
  rec.list->ResourceBarrier(2, toCopy);
  D3D12_TEXTURE_COPY_LOCATION dst{back.get(), D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
  // A row is 3 * 4 = 12 bytes, padded to the pitch of 256.
  dst.PlacedFootprint = {0, {DXGI_FORMAT_R8G8B8A8_UNORM, 3, 2, 1, 256}};
  D3D12_TEXTURE_COPY_LOCATION src{colour.get(), D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
  rec.list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
  D3D12_TEXTURE_COPY_LOCATION depthDst{back.get(), D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
  // The colour rows end at byte 268. 512 is the next offset that D3D12 accepts for a placed
  // footprint, so the depth texels go there without touching the colours.
  depthDst.PlacedFootprint = {512, {DXGI_FORMAT_D16_UNORM, 2, 1, 1, 256}};
  D3D12_TEXTURE_COPY_LOCATION depthSrc{depth.get(), D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
  rec.list->CopyTextureRegion(&depthDst, 0, 0, 0, &depthSrc, nullptr);
  submit(rec.list.get());

  const auto out = readBack(back.get(), 1024);
  const std::vector<BYTE> redTexel{255, 0, 128, 255}, blueTexel{0, 0, 255, 0};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      // The second clear was limited to a rectangle from (2, 1) to (9, 9), which leaves a single
      // texel inside the 3 by 2 texture.
      const auto& expected = (x == 2 && y == 1) ? blueTexel : redTexel;
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + y * 256 + x * 4)) << x << "," << y;
    }
  }
  // Depth 1.0 is 0xFFFF in 16 bits. The two texels take bytes 512 to 515, and the first and last
  // of these are checked.
  EXPECT_EQ(out[512], 0xFF);
  EXPECT_EQ(out[515], 0xFF);
  // The entries follow the order of recording. One barrier call with two transitions gives two
  // entries, and a clear limited to a rectangle reads the same as a full one.
  EXPECT_EQ(journal(device.get()),
            (std::vector<std::string>{"ClearRenderTargetView('Colour', 0)", "ClearRenderTargetView('Colour', 0)",
                                      "ClearDepthStencilView('Depth', 0)", "Transition('Colour', all, 0x4, 0x800)",
                                      "Transition('Depth', all, 0x10, 0x800)", "CopyTextureRegion('Back', 0, 'Colour', 0)",
                                      "CopyTextureRegion('Back', 0, 'Depth', 0)"}));
}

TEST_F(GpuCommands, TimestampFrequencyFailsWhenToldOrOnceTheDeviceIsGone) {
  UINT64 frequency = 7;
  // Makes the next such call fail, and only that one: the call after it succeeds.
  gpu::testing::failNth(device.get(), gpu::testing::Operation::TimestampFrequency, 1, E_FAIL);
  EXPECT_EQ(direct->GetTimestampFrequency(&frequency), E_FAIL);
  // A failed call leaves the output as it was, hence the starting value of 7.
  EXPECT_EQ(frequency, 7u);
  EXPECT_EQ(direct->GetTimestampFrequency(&frequency), S_OK);
  gpu::testing::removeDevice(device.get(), DXGI_ERROR_DEVICE_HUNG);
  // The call reports that the device is removed, not the reason that was given for the removal.
  EXPECT_EQ(direct->GetTimestampFrequency(&frequency), DXGI_ERROR_DEVICE_REMOVED);
  gpu::testing::takeMessages(device.get());
}

TEST_F(GpuCommands, TimestampsAndImmediateWrites) {
  UINT64 frequency = 0;
  ASSERT_EQ(direct->GetTimestampFrequency(&frequency), S_OK);
  // At 1,000,000,000 ticks a second, one tick is a nanosecond.
  EXPECT_EQ(frequency, 1'000'000'000u);
  ComPtr<ID3D12QueryHeap> queries;
  const D3D12_QUERY_HEAP_DESC desc{D3D12_QUERY_HEAP_TYPE_TIMESTAMP, 4, 0};
  ASSERT_EQ(device->CreateQueryHeap(&desc, IID_PPV_ARGS(queries.put())), S_OK);
  auto target = makeResource(D3D12_HEAP_TYPE_DEFAULT, bufferDesc(256), D3D12_RESOURCE_STATE_COPY_DEST, L"Marks");
  auto back = makeResource(D3D12_HEAP_TYPE_READBACK, bufferDesc(256), D3D12_RESOURCE_STATE_COPY_DEST, L"Back");
  auto rec = makeRecorder();
  // WriteBufferImmediate belongs to this later interface of the same list, so both pointers record
  // into one stream of commands.
  auto list2 = rec.list.as<ID3D12GraphicsCommandList2>();
  ASSERT_TRUE(list2);
  rec.list->EndQuery(queries.get(), D3D12_QUERY_TYPE_TIMESTAMP, 0);
  // Destinations are GPU addresses and each write is 4 bytes wide, so 252 is the last offset that
  // fits in the 256-byte buffer.
  const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER writes[] = {{target->GetGPUVirtualAddress() + 16, 0xC0FFEE},
                                                         {target->GetGPUVirtualAddress() + 252, 7}};
  list2->WriteBufferImmediate(2, writes, nullptr);
  rec.list->EndQuery(queries.get(), D3D12_QUERY_TYPE_TIMESTAMP, 1);
  // The two results are 8 bytes each and take bytes 0 to 15 of 'Back'.
  rec.list->ResolveQueryData(queries.get(), D3D12_QUERY_TYPE_TIMESTAMP, 0, 2, back.get(), 0);
  const auto b = transition(target.get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
  rec.list->ResourceBarrier(1, &b);
  // Starts at 16 so that the resolved timestamps stay as they are. The remaining 240 bytes reach
  // exactly to the end of the buffer.
  rec.list->CopyBufferRegion(back.get(), 16, target.get(), 16, 240);
  // The address just past the end is refused while recording. The list stays usable and the
  // commands before it still run.
  const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER outside{target->GetGPUVirtualAddress() + 256, 1};
  list2->WriteBufferImmediate(1, &outside, nullptr);
  expectOneMessage(gpu::testing::kMessageCopyOutOfRange, {"WriteBufferImmediate"});
  submit(rec.list.get());
  const auto out = readBack(back.get(), 256);
  UINT64 t0, t1;
  UINT32 word, last;
  // The values are copied out of a byte vector, since reading them through a cast pointer would
  // break the aliasing rules.
  std::memcpy(&t0, out.data(), 8);
  std::memcpy(&t1, out.data() + 8, 8);
  std::memcpy(&word, out.data() + 16, 4);
  std::memcpy(&last, out.data() + 252, 4);
  EXPECT_GT(t0, 0u);
  // Two marks may fall on the same tick, so the second is only required not to be earlier.
  EXPECT_GE(t1, t0);
  EXPECT_EQ(word, 0xC0FFEEu);
  EXPECT_EQ(last, 7u);
}

}  // namespace

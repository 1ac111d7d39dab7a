/*
 * Checks the GPU buffers that a scene keeps per device: their sizes, heaps, node masks, names and
 * release, and what happens when a creation fails. The fixture sets up two nodes and one record
 * per node; a test makes or remakes the records, inspects them directly, then asks the
 * completeness check whether the set can be used. Records are reused within a test, so a later
 * step also shows that stale buffers from an earlier one are dropped. Uploads must be waited for
 * before their tables are read back. The last tests need no device and check pure arithmetic: the
 * neighbour offset sequence, the memory estimate and the light cache entry count.
 */
#include "kldx/scene/records/scene_gpu_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_device_fixture.h"

namespace {

using kldx::SceneDeviceResources;
using kldx::SceneResourceExtent;
using kldx::SceneResourceOptions;

// Two nodes of one adapter: the scene keeps one record per node.
class SceneGpuResources : public kldx_test::RenderDeviceTest {
 protected:
  gpu::AdapterConfig adapterConfig() const override {
    gpu::AdapterConfig c;
    c.nodes = {gpu::NodeConfig{}, gpu::NodeConfig{}};
    return c;
  }
  void SetUp() override {
    // The base class fills `devices`, so it has to run before the count is checked. A failed
    // assertion here makes gtest skip the test body, which indexes devices 0 and 1 freely.
    RenderDeviceTest::SetUp();
    ASSERT_EQ(devices.size(), 2u);
    // The hair thread bounds are sized from this count: (64 / 32 + 64) * 2 = 132 entries in the
    // hair test. Changing it changes that expectation.
    for (auto& d : devices) d->persistentThreadCount = 64;
    records.resize(devices.size());
  }
  // Uploads run on the direct wrappers; a remake may only replace buffers
  // once that work has finished.
  void settle() {
    for (auto& d : devices) d->directWrapper->waitIdle();
  }
  // D3D12 does not keep a resource alive for work still queued on the GPU, so the wait must come
  // before the records drop their references.
  void releaseAll() override {
    settle();
    records.clear();
  }

  // Makes or remakes the records in place, giving each device the other one as its peer. The index
  // 1 - i works for exactly two devices.
  void createAll(const SceneResourceExtent& extent, const SceneResourceOptions& options) {
    for (size_t i = 0; i < devices.size(); ++i) {
      kldx::createSceneDeviceResources(records[i], device(i), &device(1 - i), extent, options);
    }
  }

  std::vector<SceneDeviceResources> records;
};

// One row of expectations for a buffer. The resource pointer is borrowed, so the record it came
// from must stay unchanged while the row is in use.
struct Expected {
  const char* what;
  ID3D12Resource* resource;
  uint64_t bytes;
  D3D12_HEAP_TYPE heap;
  const char* name;  // nullptr: not checked
  bool unorderedAccess;
};

// Checks one buffer against its row. The ASSERT macros leave this function but not the calling
// test, so a null buffer is reported under its label and the remaining rows are still checked.
void expectResource(const Expected& e, UINT nodeMask) {
  SCOPED_TRACE(e.what);
  ASSERT_NE(e.resource, nullptr);
  const D3D12_RESOURCE_DESC desc = e.resource->GetDesc();
  EXPECT_EQ(desc.Dimension, D3D12_RESOURCE_DIMENSION_BUFFER);
  EXPECT_EQ(desc.Width, e.bytes);
  EXPECT_EQ((desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS) != 0, e.unorderedAccess);
  D3D12_HEAP_PROPERTIES heap{};
  D3D12_HEAP_FLAGS flags{};
  ASSERT_EQ(e.resource->GetHeapProperties(&heap, &flags), S_OK);
  EXPECT_EQ(heap.Type, e.heap);
  // Both masks must equal the device's own single node: the buffer lives on that node and no other
  // node can see it. The cross-adapter heap is checked separately because its visible mask is
  // wider.
  EXPECT_EQ(heap.CreationNodeMask, nodeMask);
  EXPECT_EQ(heap.VisibleNodeMask, nodeMask);
  if (e.name) {
    EXPECT_EQ(gpu::testing::debugName(e.resource), e.name);
  }
}

constexpr auto kDefault = D3D12_HEAP_TYPE_DEFAULT;
constexpr auto kUpload = D3D12_HEAP_TYPE_UPLOAD;
constexpr auto kReadback = D3D12_HEAP_TYPE_READBACK;

// Builds the rows for a record made with the light cache on and final quality off; other options
// leave some of these buffers empty and their rows would fail. `pixels` counts render pixels,
// `outputPixels` output pixels, and `cells` light cache entries. With 2048 pixels `aaSum` takes
// 2048 * 16 = 32768 bytes, and with 1024 cells each hash map takes 24576.
std::vector<Expected> expectedBuffers(const SceneDeviceResources& r, uint64_t pixels, uint64_t outputPixels,
                                      uint64_t cells) {
  return {
      {"aaSum", r.aaSum.get(), pixels * 16, kDefault, nullptr, true},
      {"aaSqrDiff", r.aaSqrDiff.get(), pixels * 16, kDefault, nullptr, true},
      {"aaWeights", r.aaWeights.get(), pixels * 4, kDefault, nullptr, true},
      {"activePixels", r.activePixels.get(), pixels * 4, kDefault, nullptr, true},
      {"inactivePixels", r.inactivePixels.get(), pixels * 4, kDefault, nullptr, true},
      {"imageOptions cpu", r.imageOptions.cpu.get(), 256, kUpload, "Image Options CPU", false},
      {"imageOptions gpu", r.imageOptions.gpu.get(), 256, kDefault, "Image Options GPU", false},
      {"options cpu", r.options.cpu.get(), 768, kUpload, "Options CPU", false},
      {"options gpu", r.options.gpu.get(), 768, kDefault, "Options GPU", false},
      {"perFrame cpu", r.perFrameData.cpu.get(), 768, kUpload, "Per Frame Data CPU", false},
      {"perFrame gpu", r.perFrameData.gpu.get(), 768, kDefault, "Per Frame Data GPU", false},
      {"control cpu", r.controlDataCpu.get(), 256, kUpload, "Control Data CPU", false},
      {"control aux", r.controlDataCpuAux.get(), 256, kUpload, "Control Data CPU AUX", false},
      {"control split", r.controlDataCpuSplit.get(), 28672, kUpload, "Control Data CPU SPLIT", false},
      {"control gpu", r.controlDataGpu.get(), 256, kDefault, "Control Data GPU", false},
      {"collision", r.collisionData.gpu.get(), 256, kDefault, "Collision Data GPU", false},
      {"gizmo", r.gizmoGlobals.cpu.get(), 256, kUpload, "Gizmo Globals CPU", false},
      {"debug", r.debugData.gpu.get(), 256, kDefault, "Debug Data GPU", false},
      {"texDirt", r.texDirtData.cpu.get(), 256, kUpload, "TexDirt Data CPU", false},
      {"displace", r.displaceParams.gpu.get(), 256, kDefault, "Displace Params GPU", false},
      {"hairGen", r.geomHairGenData.gpu.get(), 512, kDefault, "GeomHairGen Data GPU", false},
      {"hairBounds", r.hairBoundsReadback.get(), 2 * 24, kReadback, nullptr, false},
      {"hashMapP", r.pathSpaceHashMapP.get(), cells * 24, kDefault, nullptr, true},
      {"hashMapC", r.pathSpaceHashMapC.get(), cells * 24, kDefault, nullptr, true},
      {"hashCounter", r.pathSpaceHashMapCounter.get(), 64, kDefault, nullptr, true},
      {"closestHit", r.findClosestHitResult.get(), 2048, kDefault, nullptr, true},
      {"closestHit readback", r.findClosestHitReadback.get(), 2048, kReadback, nullptr, false},
      {"iids", r.findClosestHitIIDs.get(), outputPixels * 4, kDefault, nullptr, true},
      {"iids readback", r.findClosestHitIIDsReadback.get(), outputPixels * 4, kReadback, nullptr, false},
      {"colResult", r.colResult.get(), 18944, kDefault, nullptr, true},
      {"colResult readback", r.colResultReadback.get(), 18944, kReadback, nullptr, false},
      {"impMap", r.impMapInfoResult.get(), 4, kDefault, nullptr, true},
      {"impMap readback", r.impMapInfoReadback.get(), 4, kReadback, nullptr, false},
  };
}

TEST_F(SceneGpuResources, EveryDeviceGetsItsBuffersWithSizesHeapsAndNames) {
  // Render size, output size and light cache share all differ, so a buffer sized from the wrong
  // one shows up: 2048 render pixels, 8192 output pixels and 2048 * 0.5 = 1024 cache entries.
  const SceneResourceExtent extent{64, 32, 128, 64, 0.5f};
  const SceneResourceOptions options{.lightCache = true};
  createAll(extent, options);
  EXPECT_TRUE(kldx::sceneResourcesComplete(records, options));
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    // The record also stores the byte size of the pick buffer, here 8192 output pixels * 4 =
    // 32768.
    EXPECT_EQ(records[i].findClosestHitIIDsBytes, 128u * 64 * 4);
    for (const Expected& e : expectedBuffers(records[i], 64 * 32, 128 * 64, 1024)) {
      expectResource(e, device(i).nodeMask);
    }
  }
  EXPECT_NE(records[0].aaSum.get(), records[1].aaSum.get());
}

TEST_F(SceneGpuResources, EveryCallRemakesAndSwitchedOffBuffersAreReleased) {
  createAll({16, 16, 16, 16, 1.0f}, {.lightCache = true});
  // Holding a reference keeps the old buffer alive through the remake. Without it the new buffer
  // could be given the same address, and the final comparison would fail by chance.
  const ComPtr<ID3D12Resource> before = records[0].aaSum;
  // Each option removes its own group: no light cache drops the three hash map buffers, and final
  // quality drops the per-pixel pick buffers.
  const SceneResourceOptions lean{.lightCache = false, .finalQuality = true};
  createAll({16, 16, 16, 16, 0.0f}, lean);
  EXPECT_TRUE(kldx::sceneResourcesComplete(records, lean));
  for (const SceneDeviceResources& r : records) {
    EXPECT_NE(r.aaSum.get(), nullptr);
    EXPECT_FALSE(r.pathSpaceHashMapP);
    EXPECT_FALSE(r.pathSpaceHashMapC);
    EXPECT_FALSE(r.pathSpaceHashMapCounter);
    EXPECT_FALSE(r.findClosestHitIIDs);
    EXPECT_FALSE(r.findClosestHitIIDsReadback);
    EXPECT_EQ(r.findClosestHitIIDsBytes, 0u);
    // The fixed-size closest hit result stays in final quality; it is the buffers sized by output
    // pixels that go.
    EXPECT_TRUE(r.findClosestHitResult);
  }
  // Same size, yet a new buffer.
  EXPECT_NE(records[0].aaSum.get(), before.get());
}

TEST_F(SceneGpuResources, MissingBuffersMakeTheSetIncomplete) {
  struct Case {
    const char* name;
    SceneResourceExtent extent;
    SceneResourceOptions options;
    bool complete;
  };
  // The same records pass through all the cases, so buffers left over from one case must not make
  // the next look complete. In `oneEntryLightCache` the hash maps hold 1 * 1 * 1.0 = 1 entry, but
  // half of one entry truncates to zero, so the exchange stays empty. Zero output pixels matter
  // only while picking is on, which is why final quality turns the same extent into a complete
  // set.
  for (const Case& c : {
           Case{"zeroRenderSize", {0, 0, 16, 16, 0.0f}, {}, false},
           // A light cache too small to hold one entry leaves the hash maps
           // and the exchange empty, without asking the device for them.
           Case{"emptyLightCache", {16, 16, 16, 16, 0.0f}, {.lightCache = true}, false},
           Case{"oneEntryLightCache", {1, 1, 16, 16, 1.0f}, {.lightCache = true}, false},
           Case{"zeroOutputWithPicking", {16, 16, 0, 0, 0.0f}, {}, false},
           Case{"zeroOutputFinalQuality", {16, 16, 0, 0, 0.0f}, {.finalQuality = true}, true},
       }) {
    SCOPED_TRACE(c.name);
    createAll(c.extent, c.options);
    EXPECT_EQ(kldx::sceneResourcesComplete(records, c.options), c.complete);
  }
}

TEST_F(SceneGpuResources, AFailedCreationIsReportedAndLeavesTheOthersInPlace) {
  kldx_test::LogCapture log;
  // Both nodes share this one D3D12 device, and the count starts here, so the first creation to
  // fail is `aaSum` of record 0. Creation carries on afterwards, for this record and for the next.
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::CreateResource, 1, E_OUTOFMEMORY);
  createAll({16, 16, 16, 16, 0.0f}, {});
  EXPECT_FALSE(records[0].aaSum);
  EXPECT_TRUE(records[0].aaSqrDiff);
  EXPECT_TRUE(records[1].aaSum);
  EXPECT_FALSE(kldx::sceneResourcesComplete(records, {}));
  // Stops the test before the next line indexes an empty log.
  ASSERT_FALSE(log.lines().empty());
  // 16 * 16 render pixels at 16 bytes each give the 4096 bytes in the message.
  EXPECT_EQ(log.lines()[0].text, "ERROR: Failed to allocate buffer of size 4096 bytes\n");
}

// Each device has a private pack buffer and a heap the other device can open. Both hold half the
// entries: 1024 / 2 = 512, at 24 bytes each, or 12288 bytes.
TEST_F(SceneGpuResources, TwoDevicesShareHalfTheLightCacheThroughACrossAdapterHeap) {
  createAll({64, 32, 64, 32, 0.5f}, {.lightCache = true});  // 1024 entries
  ASSERT_TRUE(kldx::sceneResourcesComplete(records, {.lightCache = true}));
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    const SceneDeviceResources& r = records[i];
    const UINT mask = device(i).nodeMask;
    expectResource({"local", r.pathSpaceHashPackLocal.get(), 512 * 24, kDefault, nullptr, true}, mask);
    expectResource({"readback", r.exchangeReadback.get(), 64, kReadback, nullptr, false}, mask);
    ASSERT_TRUE(r.pathSpaceHashPackHeap);
    const D3D12_HEAP_DESC heap = r.pathSpaceHashPackHeap->GetDesc();
    // A lower bound, since D3D12 heaps are sized in aligned steps and may be larger than the
    // buffer placed in them.
    EXPECT_GE(heap.SizeInBytes, 512u * 24);
    EXPECT_EQ(heap.Properties.Type, kDefault);
    EXPECT_EQ(heap.Properties.CreationNodeMask, mask);
    // The heap is created on its own node but visible to all nodes, unlike the ordinary buffers,
    // whose two masks are equal.
    EXPECT_EQ(heap.Properties.VisibleNodeMask, device(i).allNodesMask);
    EXPECT_EQ(heap.Flags, D3D12_HEAP_FLAG_SHARED | D3D12_HEAP_FLAG_SHARED_CROSS_ADAPTER);
    // The remote pack and the view of the peer's pack must match in size. Cross-adapter access is
    // their one flag, so unlike the local pack they cannot be bound for unordered access.
    for (ID3D12Resource* shared : {r.pathSpaceHashPackRemote.get(), r.pathSpaceHashPackPeerView.get()}) {
      ASSERT_NE(shared, nullptr);
      const D3D12_RESOURCE_DESC desc = shared->GetDesc();
      EXPECT_EQ(desc.Width, 512u * 24);
      EXPECT_EQ(desc.Flags, D3D12_RESOURCE_FLAG_ALLOW_CROSS_ADAPTER);
    }
  }
  // Switching the light cache off drops the whole exchange.
  createAll({64, 32, 64, 32, 0.0f}, {});
  // The records held a full exchange a moment ago, so empty pointers here prove a release and not
  // just a creation that never ran.
  for (const SceneDeviceResources& r : records) {
    EXPECT_FALSE(r.pathSpaceHashPackLocal);
    EXPECT_FALSE(r.pathSpaceHashPackRemote);
    EXPECT_FALSE(r.pathSpaceHashPackPeerView);
    EXPECT_FALSE(r.pathSpaceHashPackHeap);
  }
}

// Running out of memory for the shared heap is left out of the log, while another error is logged
// with its place. In both cases the heap and the two buffers that depend on it stay empty.
TEST_F(SceneGpuResources, ASharedHeapFailureIsReportedUnlessOutOfMemory) {
  struct Case {
    const char* name;
    HRESULT result;
    bool reported;
  };
  for (const Case& c : {Case{"outOfMemory", E_OUTOFMEMORY, false}, Case{"otherFailure", E_FAIL, true}}) {
    SCOPED_TRACE(c.name);
    kldx_test::LogCapture log;
    gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::CreateHeap, 1, c.result);
    kldx::createSceneDeviceResources(records[0], device(0), &device(1), {64, 32, 64, 32, 0.5f}, {.lightCache = true});
    EXPECT_FALSE(records[0].pathSpaceHashPackHeap);
    EXPECT_FALSE(records[0].pathSpaceHashPackRemote);
    EXPECT_FALSE(records[0].pathSpaceHashPackPeerView);
    // The local pack and the hash maps do not live in the shared heap, so its failure leaves them
    // in place.
    EXPECT_TRUE(records[0].pathSpaceHashPackLocal);
    EXPECT_TRUE(records[0].pathSpaceHashMapP);
    const std::string where = "at kldx::SceneDescriptors::createSceneResourcesAndDescriptorHeap:4053";
    bool mentioned = false;
    // Looks through all the captured lines, because the creation may log other text as well.
    for (const auto& line : log.lines()) mentioned = mentioned || line.text.find(where) != std::string::npos;
    EXPECT_EQ(mentioned, c.reported);
    gpu::testing::takeMessages(d3dDevice.get());
  }
  // Device 1 is made with no failure injected, but record 0 still lacks its heap from the last
  // case, and one incomplete record is enough to fail the whole set.
  kldx::createSceneDeviceResources(records[1], device(1), &device(0), {64, 32, 64, 32, 0.5f}, {.lightCache = true});
  EXPECT_FALSE(kldx::sceneResourcesComplete(records, {.lightCache = true}));
}

// The share is elements / devices, rounded down, and device i starts at i * share. With 5 elements
// and 2 devices the share is 2: device 0 takes 0 and 1, device 1 takes 2 and 3, and element 4 goes
// to neither.
TEST_F(SceneGpuResources, MultimatteElementsAreSharedEquallyInOrder) {
  struct Case {
    size_t elements;
    std::vector<size_t> first;  // per device: index of its first element
    size_t share;
  };
  // The order of the cases matters: those with a share of 0 follow those with 2, so they also
  // check that the earlier elements and counter are cleared from the reused records.
  for (const Case& c : {Case{5, {0, 2}, 2}, Case{4, {0, 2}, 2}, Case{1, {0, 0}, 0}, Case{0, {0, 0}, 0}}) {
    SCOPED_TRACE(c.elements);
    std::vector<ComPtr<ID3D12Resource>> elements(c.elements);
    for (auto& e : elements) {
      kldx::createBufferResource(e, device(0), 256, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON,
                                 kldx_test::heapOf(kDefault));
    }
    for (size_t i = 0; i < records.size(); ++i) {
      SCOPED_TRACE(i);
      kldx::shareMultimatteElements(records[i], device(i), i, records.size(), elements, 40 * 30);
      ASSERT_EQ(records[i].multimatteElements.size(), c.share);
      for (size_t k = 0; k < c.share; ++k) {
        EXPECT_EQ(records[i].multimatteElements[k].get(), elements[c.first[i] + k].get());
      }
      if (c.share == 0) {
        EXPECT_FALSE(records[i].matteCounter);
      } else {
        // The counter takes one byte per pixel: 40 * 30 = 1200.
        expectResource({"matteCounter", records[i].matteCounter.get(), 1200, kDefault, nullptr, true},
                       device(i).nodeMask);
      }
    }
  }
}

TEST_F(SceneGpuResources, RtxdiBuffersFollowTheContextAndTheDeviceCount) {
  const kldx::RtxdiBufferSizes sizes{1000, 8192, 300};
  const SceneResourceOptions options{.rtxdi = true};
  createAll({16, 16, 16, 16, 0.0f}, options);
  struct Case {
    const char* name;
    size_t deviceCount;
    bool reservoirs;
  };
  // The one-device case comes first and makes the reservoirs, so the two-device case has to remove
  // them, not merely skip making them.
  for (const Case& c : {Case{"oneDevice", 1, true}, Case{"twoDevices", 2, false}}) {
    SCOPED_TRACE(c.name);
    kldx::createRtxdiBuffers(records[0], device(0), &sizes, c.deviceCount);
    const SceneDeviceResources& r = records[0];
    const UINT mask = device(0).nodeMask;
    // Presampling takes 8 bytes per element, 300 * 8 = 2400, whatever the device count.
    expectResource({"presampling", r.rtxdiPresampling.get(), 2400, kDefault, "RTXDI Presampling buffer", true}, mask);
    expectResource({"perFrame", r.rtxdiPerFrameData.cpu.get(), 1536, kUpload, "RTXDI Per Frame Data CPU", false},
                   mask);
    if (c.reservoirs) {
      expectResource(
          {"reservoirs", r.rtxdiReservoirs.get(), 1000 * 2 * 24, kDefault, "RTXDI Screen Space Reservoirs", true},
          mask);
    } else {
      EXPECT_FALSE(r.rtxdiReservoirs);
    }
    // The count is in points, not bytes: each point is a pair of int8 values, hence the stride of
    // 2.
    EXPECT_EQ(r.rtxdiNeighborOffsets.count, 8192);
    EXPECT_EQ(r.rtxdiNeighborOffsets.stride, 2);
    // The offsets arrive by an upload, so it must finish before the table is read back and before
    // the next pass replaces it.
    settle();
    EXPECT_EQ(readTable<int8_t>(device(0), r.rtxdiNeighborOffsets), kldx::rtxdiNeighborOffsets(8192));
  }
  // One device's view of a one-device scene needs the reservoirs.
  kldx::createRtxdiBuffers(records[0], device(0), &sizes, 1);
  settle();
  // The check takes the device count from the length of the span, so passing one record asks for
  // the one-device set of buffers.
  EXPECT_TRUE(kldx::sceneResourcesComplete(std::span(records).first(1), options));
  kldx::createRtxdiBuffers(records[0], device(0), &sizes, 2);
  settle();
  EXPECT_FALSE(kldx::sceneResourcesComplete(std::span(records).first(1), options));
  // Two devices: presampling on both, no reservoirs needed.
  kldx::createRtxdiBuffers(records[1], device(1), &sizes, 2);
  settle();
  EXPECT_TRUE(kldx::sceneResourcesComplete(records, options));
  // Null sizes stand for no RTXDI context: the existing buffers are dropped, and a set that still
  // asks for RTXDI becomes incomplete.
  kldx::createRtxdiBuffers(records[0], device(0), nullptr, 2);
  EXPECT_FALSE(records[0].rtxdiPresampling);
  EXPECT_FALSE(kldx::sceneResourcesComplete(records, options));
}

TEST_F(SceneGpuResources, HairBoundsAndColourLut) {
  createAll({16, 16, 16, 16, 0.0f}, {});
  // Follows from the 64 threads set in the fixture: (2 + 64) * 2 = 132 entries of 12 bytes.
  EXPECT_EQ(records[0].hairThreadBounds.count, (64 / 32 + 64) * 2);
  EXPECT_EQ(records[0].hairThreadBounds.stride, 12);
  EXPECT_TRUE(records[0].hairThreadBounds.buffer);
  // Six floats make two entries of three floats, 12 bytes each. The value 2.0 shows that entries
  // above 1 are stored without clamping.
  const std::vector<float> lut{0.0f, 0.5f, 1.0f, 0.25f, 0.75f, 2.0f};
  kldx::uploadSceneColourLut(records[1], device(1), lut);
  EXPECT_EQ(records[1].lutData.count, 2);
  EXPECT_EQ(records[1].lutData.stride, 12);
  settle();
  EXPECT_EQ(readTable<float>(device(1), records[1].lutData), lut);
}

// Runs the combined entry point, which sizes the record list itself and covers matte sharing,
// RTXDI and the colour table in one call.
TEST_F(SceneGpuResources, ARemakeOverBothDevicesSharesMattesAndReportsMissingBuffers) {
  std::vector<ComPtr<ID3D12Resource>> mattes(5);
  for (auto& m : mattes) {
    kldx::createBufferResource(m, device(0), 256, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON,
                               kldx_test::heapOf(kDefault));
  }
  const kldx::RtxdiBufferSizes sizes{256, 64, 16};
  const std::vector<float> lut{1.0f, 2.0f, 3.0f};
  // The sources hold a pointer to `sizes`, so that object must outlive the calls that use them.
  const kldx::SceneResourceSources sources{mattes, &sizes, lut};
  const SceneResourceOptions options{.lightCache = true, .rtxdi = true};
  std::vector<SceneDeviceResources> made;
  ASSERT_TRUE(kldx::createSceneResources(made, devicePointers, {16, 16, 16, 16, 0.5f}, options, sources));
  settle();
  ASSERT_EQ(made.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(made[i].multimatteElements.size(), 2u);
    // Five mattes over two devices give a share of 2, so device i starts at matte 2 * i.
    EXPECT_EQ(made[i].multimatteElements[0].get(), mattes[2 * i].get());
    EXPECT_TRUE(made[i].pathSpaceHashPackPeerView);
    EXPECT_FALSE(made[i].rtxdiReservoirs);
    EXPECT_EQ(made[i].lutData.count, 1);
  }
  // Without mattes or RTXDI the first resource made is the first device's
  // `s_aaSum`; its failure makes the whole set incomplete.
  kldx_test::LogCapture log;
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::CreateResource, 1, E_OUTOFMEMORY);
  const kldx::SceneResourceSources plain{{}, nullptr, lut};
  // Remakes the same list from sources without mattes or RTXDI, so those parts of the earlier set
  // must be gone afterwards even though the call returns false.
  EXPECT_FALSE(kldx::createSceneResources(made, devicePointers, {16, 16, 16, 16, 0.5f}, {.lightCache = true}, plain));
  EXPECT_FALSE(made[0].aaSum);
  EXPECT_TRUE(made[1].aaSum);
  EXPECT_TRUE(made[0].multimatteElements.empty());
  EXPECT_FALSE(made[0].rtxdiPresampling);
  EXPECT_FALSE(log.lines().empty());
  // This list is local to the test, so the fixture's cleanup does not release it; the wait has to
  // be repeated before its buffers go.
  settle();
  made.clear();
}

TEST(SceneRtxdiNeighborOffsets, PointsOfTheSequenceInsideTheDisc) {
  const std::vector<int8_t> offsets = kldx::rtxdiNeighborOffsets(8192);
  ASSERT_EQ(offsets.size(), 2u * 8192);
  // From (0.5, 0.5) the sequence visits (0.2548776, 0.0698403), kept as
  // (-61, -107); (0.0097552, 0.6396805) lies outside the disc and is skipped.
  const std::vector<int8_t> first{-61, -107, 66, -72, 4, 69};
  // The bytes match (coordinate - 0.5) * 250, truncated toward zero: (0.2548776 - 0.5) * 250 =
  // -61.28 gives -61, and (0.0698403 - 0.5) * 250 = -107.54 gives -107.
  EXPECT_EQ(std::vector<int8_t>(offsets.begin(), offsets.begin() + 6), first);
  for (size_t k = 0; k < offsets.size(); k += 2) {
    const int x = offsets[k];
    const int y = offsets[k + 1];
    // The disc's radius of 0.5 becomes 125 at this scale, and truncating toward zero can only move
    // a point inward. The first point gives 61 * 61 + 107 * 107 = 15170, within 15625.
    ASSERT_LE(x * x + y * y, 125 * 125) << k;
  }
  // The argument counts the points kept, not the steps tried: 3 gives six bytes despite the
  // skipped point. A shorter list is a prefix of a longer one.
  EXPECT_EQ(kldx::rtxdiNeighborOffsets(3), std::vector<int8_t>(offsets.begin(), offsets.begin() + 6));
}

TEST(SceneResourceEstimate, PerPixelLightCacheAndPickBytes) {
  struct Case {
    const char* name;
    SceneResourceExtent extent;
    SceneResourceOptions options;
    size_t devices;
    uint64_t lightCacheBytes, bytes;
  };
  // The 44 bytes per render pixel are 16 + 16 + 4 + 4 + 4 for the five per-pixel buffers; picking
  // adds 4 per output pixel, which makes 48 when both sizes match. The light cache has 5000 * 0.25
  // = 1250 entries at 2 * 24 = 48 bytes. The exchange adds 24 per entry for exactly two devices,
  // giving 72, and nothing for one or three.
  for (const Case& c : {
           Case{"plain", {100, 50, 200, 100, 0.0f}, {}, 1, 0, 5000 * 44 + 20000 * 4},
           Case{"finalQuality", {100, 50, 200, 100, 0.0f}, {.finalQuality = true}, 1, 0, 5000 * 44},
           Case{"lightCacheOneDevice", {100, 50, 100, 50, 0.25f}, {.lightCache = true}, 1, 1250 * 48,
                1250 * 48 + 5000 * 48},
           Case{"lightCacheTwoDevices", {100, 50, 100, 50, 0.25f}, {.lightCache = true}, 2, 1250 * 72,
                1250 * 72 + 5000 * 48},
           Case{"lightCacheThreeDevices", {100, 50, 100, 50, 0.25f}, {.lightCache = true}, 3, 1250 * 48,
                1250 * 48 + 5000 * 48},
       }) {
    SCOPED_TRACE(c.name);
    // A start value that no case expects, so the output parameter must be written even when the
    // answer is 0.
    uint64_t lightCache = 99;
    EXPECT_EQ(kldx::estimateSceneBufferBytes(c.extent, c.options, c.devices, nullptr, lightCache), c.bytes);
    EXPECT_EQ(lightCache, c.lightCacheBytes);
  }
}

TEST(SceneResourceEstimate, RtxdiAddsReservoirsForOneDeviceAndPresampling) {
  const kldx::RtxdiBufferSizes sizes{1000, 8192, 300};
  const SceneResourceExtent extent{10, 10, 10, 10, 0.0f};
  // 100 pixels at 44 bytes plus 4 for picking, 4800 in all.
  const uint64_t base = 100 * 48;
  uint64_t lightCache = 0;
  // 4800 + 48000 for reservoirs + 2400 for presampling = 55200. The 8192 neighbour offsets are not
  // part of the estimate.
  EXPECT_EQ(kldx::estimateSceneBufferBytes(extent, {.rtxdi = true}, 1, &sizes, lightCache),
            base + 1000 * 2 * 24 + 300 * 8);
  EXPECT_EQ(kldx::estimateSceneBufferBytes(extent, {.rtxdi = true}, 2, &sizes, lightCache), base + 300 * 8);
  // Sizes are passed but the option is off, so they add nothing: the option decides, not the
  // pointer.
  EXPECT_EQ(kldx::estimateSceneBufferBytes(extent, {}, 1, &sizes, lightCache), base);
}

TEST(SceneLightCacheEntries, TruncatesThePixelShare) {
  EXPECT_EQ(kldx::lightCacheEntryCount(100, 50, 0.25f), 1250);
  // 3 * 3 * 0.5 = 4.5 is cut to 4, so the cache never exceeds its share of the pixels.
  EXPECT_EQ(kldx::lightCacheEntryCount(3, 3, 0.5f), 4);
  EXPECT_EQ(kldx::lightCacheEntryCount(64, 64, 0.0f), 0);
}

}  // namespace

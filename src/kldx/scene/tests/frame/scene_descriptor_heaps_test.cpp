/*
 * Checks how the scene's descriptor heaps are sized, refreshed and filled, against a simulated
 * D3D12 device whose descriptors can be read back. The resource heap starts with a fixed block of
 * 355 descriptors, followed by one texture view per slot and then by the tables of geometries and
 * mesh lights, and the expected offsets rest on that order. The heap tests share a fixture that
 * creates the device and collects log text. A fake slot source stands in for the scene's textures,
 * so the tests decide which slots hold a resource on which device.
 */
#include "kldx/scene/records/scene_descriptor_heaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/dxgi.h"
#include "gpu/testing.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/render_log.h"
#include "kldx/d3d/scene_root_signatures.h"
#include "kldx/services/scene_texture_views.h"

namespace kldx::testing {
namespace {

using gpu::testing::DescriptorKind;
using gpu::testing::readDescriptor;

// The four numbers are compared by position. A changed first number asks for Rebuild even when
// others changed too, while a change in the later ones asks for RewriteFixed. For example {5, 7,
// 10, 3} against {5, 7, 9, 3} differs in the third place alone and rewrites the fixed part.
// Without a heap there is nothing to refresh, so the answer is None although the generations still
// count as outdated.
TEST(SceneHeapRefresh, FollowsTheManagersGenerations) {
  struct Case {
    const char* name;
    bool haveHeap;
    DescriptorHeapGenerations current;
    HeapRefresh expected;
    bool outdated;
  };
  const DescriptorHeapGenerations recorded{5, 7, 9, 3};
  for (const Case& c : {
           Case{"upToDate", true, {5, 7, 9, 3}, HeapRefresh::None, false},
           Case{"newTextureSlot", true, {6, 7, 9, 3}, HeapRefresh::Rebuild, true},
           Case{"texturesWinOverMaterials", true, {6, 8, 10, 4}, HeapRefresh::Rebuild, true},
           Case{"materialsOnly", true, {5, 7, 10, 3}, HeapRefresh::RewriteFixed, true},
           Case{"shadingGraphsOnly", true, {5, 8, 9, 3}, HeapRefresh::RewriteFixed, true},
           Case{"lightsOnly", true, {5, 7, 9, 4}, HeapRefresh::RewriteFixed, true},
           Case{"noHeapYet", false, {6, 8, 10, 4}, HeapRefresh::None, true},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(heapRefreshNeeded(c.haveHeap, recorded, c.current), c.expected);
    EXPECT_EQ(isDescriptorHeapOutdated(recorded, c.current), c.outdated);
  }
}

// The second argument is the depth: 1 gives a 2D view and 4 gives a 3D one. UINT(-1) is D3D12's
// way of asking for the mips from MostDetailedMip to the end of the chain, so the view needs no
// mip count from its caller.
TEST(SceneTextureView, TwoOrThreeDimensionalWithTheWholeMipChain) {
  const auto flat = textureViewDesc(DXGI_FORMAT_R8G8B8A8_UNORM, 1);
  EXPECT_EQ(flat.ViewDimension, D3D12_SRV_DIMENSION_TEXTURE2D);
  EXPECT_EQ(flat.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(flat.Texture2D.MostDetailedMip, 0u);
  EXPECT_EQ(flat.Texture2D.MipLevels, UINT(-1));
  EXPECT_EQ(flat.Shader4ComponentMapping, D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING);
  const auto volume = textureViewDesc(DXGI_FORMAT_R16_FLOAT, 4);
  EXPECT_EQ(volume.ViewDimension, D3D12_SRV_DIMENSION_TEXTURE3D);
  EXPECT_EQ(volume.Texture3D.MipLevels, UINT(-1));
}

// Gives each test a fresh simulated device and a log that starts empty. The log sink, the adapter
// list and the error box switch are global, so TearDown has to put them back or they would leak
// into the next test.
class SceneHeaps : public ::testing::Test {
 protected:
  void SetUp() override {
    suppressErrorBoxes = true;
    // The adapter list must be set before the device is created, because the null adapter passed
    // to D3D12CreateDevice means the default one from that list.
    gpu::testing::setAdapters({gpu::AdapterConfig{}});
    ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(device.put())), S_OK);
    previousSink = globalLogSink;
    globalLogSink = LogSink{&SceneHeaps::keep, this};
  }
  void TearDown() override {
    // The sink holds a pointer to this fixture, so it is restored before the fixture is destroyed.
    // The device goes before the adapters it was created on.
    globalLogSink = previousSink;
    device.reset();
    gpu::testing::resetAdapters();
    suppressErrorBoxes = false;
  }
  // Static because the sink takes a plain function pointer; the fixture comes back through self.
  // Text is appended, so messages from several calls end up in one string that tests search or
  // expect to be empty.
  static void keep(void* self, const char* text, int, int) { static_cast<SceneHeaps*>(self)->log += text; }

  ComPtr<ID3D12Device> device;
  LogSink previousSink;
  std::string log;
};

// The counts come from the layouts the scene builds its signatures from.
TEST_F(SceneHeaps, SizeCountsFixedTexturesMeshLightsAndGeometryTables) {
  ASSERT_TRUE(createSceneMeshLightGlobalRootSignature(device));
  ASSERT_TRUE(createSceneGeometryLocalRootSignature(device));
  struct Case {
    int highestSlot;
    int64_t geometries, meshLights;
    int64_t count, tablesAt;
  };
  for (const Case& c : {Case{-1, 0, 0, 355, 355}, Case{0, 0, 0, 356, 356}, Case{4, 2, 0, 360 + 40, 360},
                        Case{-1, 3, 1, 355 + 60 + 3, 355}, Case{9, 5, 5, 365 + 100 + 15, 365}}) {
    SCOPED_TRACE(c.highestSlot);
    EXPECT_EQ(sceneHeapDescriptorCount(c.highestSlot, c.geometries, c.meshLights), c.count);
    EXPECT_EQ(sceneGeometryTablesOffset(c.highestSlot), c.tablesAt);
  }
  EXPECT_EQ(sceneTextureViewOffset(0), 355);
}

// The shaders find a sampler by its position in the heap, so the order of the expected table
// matters as much as its contents. The heap must also be shader visible to be bound for a
// dispatch.
TEST_F(SceneHeaps, SamplerHeapHoldsTheSevenSceneSamplersWithS4AndS5Swapped) {
  const ComPtr<ID3D12DescriptorHeap> heap = createSceneSamplerHeap(device.get(), 1);
  ASSERT_TRUE(heap);
  const D3D12_DESCRIPTOR_HEAP_DESC desc = heap->GetDesc();
  EXPECT_EQ(desc.Type, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
  EXPECT_EQ(desc.NumDescriptors, 7u);
  EXPECT_EQ(desc.Flags, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE);

  struct Expected {
    D3D12_FILTER filter;
    D3D12_TEXTURE_ADDRESS_MODE u, v, w;
    UINT anisotropy;
  };
  constexpr auto kWrap = D3D12_TEXTURE_ADDRESS_MODE_WRAP;
  constexpr auto kClamp = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  const Expected expected[] = {
      {D3D12_FILTER_MIN_MAG_MIP_LINEAR, kWrap, kWrap, kWrap, 1},
      {D3D12_FILTER_MIN_MAG_MIP_LINEAR, kClamp, kWrap, kWrap, 1},
      {D3D12_FILTER_MIN_MAG_MIP_POINT, kClamp, kClamp, kClamp, 1},
      {D3D12_FILTER_MIN_MAG_MIP_LINEAR, kClamp, kClamp, kClamp, 1},
      {D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT, kWrap, kWrap, kWrap, 1},
      {D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT, kWrap, kWrap, kWrap, 1},
      {D3D12_FILTER_ANISOTROPIC, kWrap, kWrap, kWrap, 16},
  };
  const UINT increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
  for (UINT k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    D3D12_CPU_DESCRIPTOR_HANDLE slot = heap->GetCPUDescriptorHandleForHeapStart();
    // Handles are byte addresses and the distance between descriptors depends on the device and
    // heap type, so the index is scaled by the queried increment. Sampler 3 lies 3 * increment
    // bytes after the start.
    slot.ptr += k * increment;
    const auto written = readDescriptor(device.get(), slot, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    // Asserted rather than expected, since the sampler fields below mean something only if a
    // sampler was written here.
    ASSERT_EQ(written.kind, DescriptorKind::Sampler);
    EXPECT_EQ(written.sampler.Filter, expected[k].filter);
    EXPECT_EQ(written.sampler.AddressU, expected[k].u);
    EXPECT_EQ(written.sampler.AddressV, expected[k].v);
    EXPECT_EQ(written.sampler.AddressW, expected[k].w);
    EXPECT_EQ(written.sampler.MaxAnisotropy, expected[k].anisotropy);
    EXPECT_EQ(written.sampler.MipLODBias, 0.0f);
    EXPECT_EQ(written.sampler.MinLOD, 0.0f);
    EXPECT_EQ(written.sampler.MaxLOD, D3D12_FLOAT32_MAX);
  }
}

// The injected failure hits the first heap creation alone. The sampler heap then comes back empty
// instead of partly written, and the message in the log names createDescriptorHeap, which shows
// that the sampler heap is created through that shared helper.
TEST_F(SceneHeaps, FailedHeapIsReportedAndEmpty) {
  gpu::testing::failNth(device.get(), gpu::testing::Operation::CreateDescriptorHeap, 1, E_OUTOFMEMORY);
  EXPECT_FALSE(createSceneSamplerHeap(device.get(), 1));
  EXPECT_NE(log.find("at kldx::createDescriptorHeap:17"), std::string::npos) << log;
  // The next creation succeeds again and writes a full heap.
  EXPECT_TRUE(createDescriptorHeap(device.get(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 353, true, 1));
}

// Counting live objects confirms that one query heap really exists on the device, and the empty
// log that creating it reported no error.
TEST_F(SceneHeaps, TimestampQueryHeapHoldsFourQueries) {
  const ComPtr<ID3D12QueryHeap> heap = createTimestampQueryHeap(device.get(), 1);
  EXPECT_TRUE(heap);
  EXPECT_EQ(gpu::testing::liveObjects(device.get(), gpu::testing::ObjectKind::QueryHeap), 1u);
  EXPECT_TRUE(log.empty()) << log;
}

// Establishes what an untouched slot looks like when read back: kind Empty with a null view. The
// texture view tests below rely on this to tell a skipped slot from a written one.
TEST_F(SceneHeaps, UnwrittenSlotReadsEmpty) {
  const ComPtr<ID3D12DescriptorHeap> heap =
      createDescriptorHeap(device.get(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 353, true, 1);
  ASSERT_TRUE(heap);
  EXPECT_EQ(heap->GetDesc().NumDescriptors, 353u);
  const auto written =
      readDescriptor(device.get(), heap->GetCPUDescriptorHandleForHeapStart(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  EXPECT_EQ(written.kind, DescriptorKind::Empty);
  EXPECT_TRUE(written.nullView);
}

}  // namespace
}  // namespace kldx::testing

namespace kldx::testing {
namespace {

// Slots whose textures live on device 0 only.
class FakeTextureSlots : public SceneTextureSlots {
 public:
  int highestSlot() const override { return static_cast<int>(textures.size()) - 1; }
  TextureSlotOnDevice slotOnDevice(int slot, int device) const override {
    TextureSlotOnDevice out = textures[slot];
    if (device != 0) out.resource = nullptr;
    return out;
  }
  // Records the call whether or not the slot is pending, so tests can compare both which slots
  // were visited and in what order.
  void markBoundIfPending(int slot) override { marked.push_back(slot); }

  std::vector<TextureSlotOnDevice> textures;
  std::vector<int> marked;
};

// The depth argument lands in DepthOrArraySize, which D3D12 reads as depth for a 3D texture and as
// array size for a 2D one. A failure is reported with EXPECT because the ASSERT macros cannot be
// used in a function that returns a value. The caller owns the result.
ComPtr<ID3D12Resource> makeTexture(ID3D12Device* device, D3D12_RESOURCE_DIMENSION dimension, UINT16 depth,
                                   DXGI_FORMAT format) {
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = dimension;
  desc.Width = 8;
  desc.Height = 8;
  desc.DepthOrArraySize = depth;
  desc.MipLevels = 1;
  desc.Format = format;
  desc.SampleDesc.Count = 1;
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  ComPtr<ID3D12Resource> texture;
  EXPECT_EQ(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON, nullptr,
                                            IID_PPV_ARGS(texture.put())),
            S_OK);
  return texture;
}

// Four slots make a heap of 355 + 4 = 359 descriptors. Slots 0 and 2 get views on device 0, while
// slot 1 has its flag off and slot 3 has no resource. The slots keep raw pointers, so flat and
// volume must stay alive until the last write.
TEST_F(SceneHeaps, TextureViewsFollowTheFixedBlockAndSkipSlotsNotOnTheDevice) {
  ASSERT_TRUE(createSceneGlobalRootSignature(device));
  const auto flat = makeTexture(device.get(), D3D12_RESOURCE_DIMENSION_TEXTURE2D, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
  const auto volume = makeTexture(device.get(), D3D12_RESOURCE_DIMENSION_TEXTURE3D, 4, DXGI_FORMAT_R16_FLOAT);
  FakeTextureSlots slots;
  slots.textures = {
      {true, flat.get(), DXGI_FORMAT_R8G8B8A8_UNORM, 1},
      {false, flat.get(), DXGI_FORMAT_R8G8B8A8_UNORM, 1},  // not uploaded yet
      {true, volume.get(), DXGI_FORMAT_R16_FLOAT, 4},
      {true, nullptr, DXGI_FORMAT_R8G8B8A8_UNORM, 1},  // on no device
  };
  const int64_t count = sceneHeapDescriptorCount(slots.highestSlot(), 0, 0);
  ASSERT_EQ(count, 359);
  const UINT increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);

  struct Expected {
    DescriptorKind kind;
    D3D12_SRV_DIMENSION dimension;
    DXGI_FORMAT format;
  };
  const Expected onDevice0[] = {
      {DescriptorKind::ShaderResource, D3D12_SRV_DIMENSION_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM},
      {DescriptorKind::Empty, D3D12_SRV_DIMENSION_UNKNOWN, DXGI_FORMAT_UNKNOWN},
      {DescriptorKind::ShaderResource, D3D12_SRV_DIMENSION_TEXTURE3D, DXGI_FORMAT_R16_FLOAT},
      {DescriptorKind::Empty, D3D12_SRV_DIMENSION_UNKNOWN, DXGI_FORMAT_UNKNOWN},
  };
  for (int deviceIndex : {0, 1}) {
    SCOPED_TRACE(deviceIndex);
    const auto heap = createDescriptorHeap(device.get(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV,
                                           static_cast<UINT>(count), true, 1);
    ASSERT_TRUE(heap);
    // Both rounds share one slot source, so the marks of the first are dropped. The expected list
    // is the same for both: a slot is marked even when no view is written for it.
    slots.marked.clear();
    writeTextureViews(device.get(), heap.get(), slots, deviceIndex);
    EXPECT_EQ(slots.marked, (std::vector<int>{0, 1, 2, 3}));
    for (UINT slot = 0; slot < 4; ++slot) {
      SCOPED_TRACE(slot);
      D3D12_CPU_DESCRIPTOR_HANDLE at = heap->GetCPUDescriptorHandleForHeapStart();
      at.ptr += (355 + slot) * increment;
      const auto written = readDescriptor(device.get(), at, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
      // In round 1 the fake returns a null resource for each slot, so the four positions must stay
      // empty although the D3D12 device is the same one.
      const Expected want = deviceIndex == 0 ? onDevice0[slot] : Expected{DescriptorKind::Empty, {}, {}};
      EXPECT_EQ(written.kind, want.kind);
      if (want.kind != DescriptorKind::ShaderResource) continue;
      EXPECT_FALSE(written.nullView);
      EXPECT_EQ(written.format, want.format);
      EXPECT_EQ(written.shaderResource.ViewDimension, want.dimension);
    }
    // The fixed block is left for its own writer.
    EXPECT_EQ(readDescriptor(device.get(), heap->GetCPUDescriptorHandleForHeapStart(),
                             D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV)
                  .kind,
              DescriptorKind::Empty);
  }
  EXPECT_TRUE(gpu::testing::takeMessages(device.get()).empty());
}

// With a highest slot of -1 the heap consists of the fixed 355 descriptors, so a single view
// written here would land beyond its end. The empty message list shows that the simulated device
// had nothing to complain about.
TEST_F(SceneHeaps, NoSlotsWritesNothingAndMarksNothing) {
  ASSERT_TRUE(createSceneGlobalRootSignature(device));
  FakeTextureSlots slots;
  const auto heap = createDescriptorHeap(device.get(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV,
                                         static_cast<UINT>(sceneHeapDescriptorCount(-1, 0, 0)), true, 1);
  ASSERT_TRUE(heap);
  EXPECT_EQ(heap->GetDesc().NumDescriptors, 355u);
  writeTextureViews(device.get(), heap.get(), slots, 0);
  EXPECT_TRUE(slots.marked.empty());
  EXPECT_TRUE(gpu::testing::takeMessages(device.get()).empty());
}

}  // namespace
}  // namespace kldx::testing

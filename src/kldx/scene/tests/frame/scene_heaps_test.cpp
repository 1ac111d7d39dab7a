/*
 * Builds a scene over a test D3D12 device, then reads the descriptors back out of its heaps and
 * compares them with expected kinds, formats and sizes. A test arranges cameras, textures,
 * materials or a fake top-level structure first, because createResources turns that state into
 * heaps and views. Later changes go through the scene's descriptor and frame-update calls, after
 * which the same offsets are read again. Generation counters decide whether a heap is outdated,
 * and injected failures must leave the scene in the broken state with the texture lock released.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kldx/d3d/gpu_resources.h"
#include "kldx/scene/scene.h"
#include "scene_fixture.h"

namespace {

using gpu::testing::DescriptorKind;
using gpu::testing::WrittenDescriptor;

// What one heap slot should hold. In the expectations below a typed view has a real format and
// stride 0, while a structured view has DXGI_FORMAT_UNKNOWN and its element size as stride.
struct ExpectedView {
  // Counted in descriptors from the start of the heap, not in bytes; at() does the scaling.
  int64_t offset;
  DescriptorKind kind;
  // A null view has no resource behind it but still has a kind, format and stride, so those are
  // compared for null views as well.
  bool nullView;
  DXGI_FORMAT format;
  UINT64 elements;
  UINT stride;
};

// Fixture whose scene is fully set up except for its GPU resources. Tests call createResources
// themselves, so they can change the inputs beforehand.
class SceneHeapContents : public kldx_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    makeScene();
    // The render and output sizes differ on purpose: 8 x 4 gives 32 pixels and 16 x 8 gives 128,
    // so an element count shows which of the two sizes a view was made from.
    scene->renderCam->renderWidth = 8;
    scene->renderCam->renderHeight = 4;
    scene->outputWidth = 16;
    scene->outputHeight = 8;
  }

  // Reads one descriptor as it stands now. The result is a copy, so call this again after the
  // scene rewrites its heap. The device's scene heap must already exist, as it is used without a
  // null check.
  WrittenDescriptor at(size_t device, int64_t offset) {
    ID3D12DescriptorHeap* heap = scene->deviceData[device].sceneHeap.get();
    D3D12_CPU_DESCRIPTOR_HANDLE h = heap->GetCPUDescriptorHandleForHeapStart();
    // Descriptor size depends on the device, so the offset is multiplied by the increment it
    // reports for this heap type.
    h.ptr += static_cast<SIZE_T>(offset) *
             d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    return gpu::testing::readDescriptor(d3dDevice.get(), h, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  }

  void expectView(size_t device, const ExpectedView& e) {
    // Adds the offset to failure messages; without it a mismatch inside a table of cases would not
    // say which view was wrong.
    SCOPED_TRACE(e.offset);
    const WrittenDescriptor d = at(device, e.offset);
    // These are EXPECT checks, so one wrong field does not hide the others.
    EXPECT_EQ(d.kind, e.kind);
    EXPECT_EQ(d.nullView, e.nullView);
    EXPECT_EQ(d.format, e.format);
    EXPECT_EQ(d.elements, e.elements);
    EXPECT_EQ(d.stride, e.stride);
  }

  UINT heapSize(size_t device) const { return scene->deviceData[device].sceneHeap->GetDesc().NumDescriptors; }

  // A 4 x 4 texture on every device.
  kldx_test::FakeTextureSlot textureOnEveryDevice() {
    kldx_test::FakeTextureSlot slot;
    // Pushed in device order, so resources[d] is the texture on device d, placed in a heap with
    // that device's node mask.
    for (auto& d : devices) {
      ComPtr<ID3D12Resource> texture;
      kldx::createTexture2DResource(texture, *d, 4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_NONE,
                                    D3D12_RESOURCE_STATE_COMMON, kldx_test::heapOf(D3D12_HEAP_TYPE_DEFAULT, d->nodeMask),
                                    1);
      slot.resources.push_back(texture);
    }
    return slot;
  }
};

TEST_F(SceneHeapContents, AnEmptySceneHasTheFixedDescriptorsAndTheSevenSamplers) {
  ASSERT_TRUE(createResources());
  EXPECT_EQ(scene->sceneState, kldx::Scene::kUsable);
  // With no textures and no geometry the heap is just its fixed block, 355 descriptors. Later
  // tests count their additions from this number.
  EXPECT_EQ(heapSize(0), 355u);
  EXPECT_EQ(scene->deviceData[0].samplerHeap->GetDesc().NumDescriptors, 7u);
  EXPECT_TRUE(scene->deviceData[0].timestampQueries);
  ASSERT_TRUE(scene->deviceData[0].timestampReadback);
  EXPECT_EQ(scene->deviceData[0].timestampReadback->GetDesc().Width, 32u);
  EXPECT_EQ(scene->descriptors.geometryBlockOffset, 124);
  EXPECT_EQ(scene->descriptors.hairBlockOffset, 132);
  // Zero means the texture lock taken while the heap was filled has been given back.
  EXPECT_EQ(textures.lockDepth, 0);
  EXPECT_EQ(textures.infoUpdates, 1);
  // Despite its name, descriptorHeapCounts stores the generation the heap was written for. The
  // heap counts as current while this equals the manager's counter, as the next check confirms.
  EXPECT_EQ(scene->descriptors.descriptorHeapCounts.textures, textures.generationCounter);
  EXPECT_FALSE(scene->descriptors.isDescriptorHeapOutdated());
}

// The fog's gizmo triangles reach every device with the next frame, and the
// fixed block's last view holds them; without gizmos it is null again.
TEST_F(SceneHeapContents, TheFogsGizmoTrianglesReachTheirViewWithTheNextFrame) {
  ASSERT_TRUE(createResources());
  // Three corners of three floats and a four-byte gizmo index make 40 bytes, the stride expected
  // of the view below.
  const gpu::shaders::FogGizmoTriangle triangle{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3};
  scene->environment.setFogGizmoTriangles({triangle, triangle});
  uint8_t changed = 0, refitOnly = 0;
  EXPECT_TRUE(scene->frameUpdate.updateFrame(changed, refitOnly, true));
  // The update clears the changed flag once the triangles are uploaded.
  EXPECT_FALSE(scene->environment.fogGizmosChanged());
  expectView(0, {353, DescriptorKind::ShaderResource, false, DXGI_FORMAT_UNKNOWN, 2, 40});
  const std::vector<gpu::shaders::FogGizmoTriangle> uploaded =
      readTable<gpu::shaders::FogGizmoTriangle>(device(0), scene->deviceData[0].fogGizmos);
  // Must stop the test on failure, since the lines below index the second element.
  ASSERT_EQ(uploaded.size(), 2u);
  EXPECT_EQ(uploaded[1].b.x, 1.0f);
  EXPECT_EQ(uploaded[1].gizmo, 3u);

  scene->environment.setFogGizmoTriangles({});
  EXPECT_TRUE(scene->frameUpdate.updateFrame(changed, refitOnly, true));
  expectView(0, {353, DescriptorKind::ShaderResource, true, DXGI_FORMAT_UNKNOWN, 0, 40});
}

TEST_F(SceneHeapContents, FixedDescriptorsBindTheScenesBuffersWithTheirSizes) {
  // The scene's mainTLAS takes ownership at reset; the raw pointer is kept only to configure and
  // inspect the fake while the scene holds it.
  auto* top = new kldx_test::FakeTopLevel;
  top->addresses = {0x1234500};
  // Three instances of 212 bytes, which come back as the 3 elements and stride 212 of view 65.
  top->instances.push_back(kldx_test::makeTable(device(0), 3, 212, "Instances"));
  scene->mainTLAS.reset(top);
  ASSERT_TRUE(createResources());

  const WrittenDescriptor tlas = at(0, 44);
  EXPECT_EQ(tlas.kind, DescriptorKind::ShaderResource);
  EXPECT_EQ(tlas.shaderResource.ViewDimension, D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE);
  EXPECT_EQ(tlas.shaderResource.RaytracingAccelerationStructure.Location, 0x1234500u);
  // The fake has a single address, so the neighbouring structure view has location 0.
  EXPECT_EQ(at(0, 45).shaderResource.RaytracingAccelerationStructure.Location, 0u);

  // Constant buffer views must be multiples of 256 bytes in D3D12, so these are padded sizes
  // rather than the sizes of the structs.
  const UINT64 cbvSizes[] = {256, 768, 768, 256, 256, 256, 256, 256};
  for (int k = 0; k < 8; ++k) {
    const WrittenDescriptor cbv = at(0, 48 + k);
    EXPECT_EQ(cbv.kind, DescriptorKind::ConstantBuffer) << k;
    EXPECT_EQ(cbv.size, cbvSizes[k]) << k;
    EXPECT_FALSE(cbv.nullView) << k;
  }
  EXPECT_EQ(at(0, 109).size, 1536u);  // 1456 rounded up to 256

  // Most counts follow from the fixture's sizes: 32 is the 8 x 4 render size and 128 the 16 x 8
  // output size.
  const ExpectedView cases[] = {
      {47, DescriptorKind::UnorderedAccess, false, DXGI_FORMAT_UNKNOWN, 32, 16},
      {57, DescriptorKind::UnorderedAccess, false, DXGI_FORMAT_R32_SINT, 128, 0},
      {58, DescriptorKind::UnorderedAccess, false, DXGI_FORMAT_UNKNOWN, 1184, 16},
      {65, DescriptorKind::ShaderResource, false, DXGI_FORMAT_UNKNOWN, 3, 212},
      {69, DescriptorKind::ShaderResource, false, DXGI_FORMAT_UNKNOWN, 2, 60},
      {71, DescriptorKind::ShaderResource, false, DXGI_FORMAT_UNKNOWN, 1, 1848},
      {72, DescriptorKind::ShaderResource, false, DXGI_FORMAT_R32_FLOAT, 16, 0},
      {102, DescriptorKind::UnorderedAccess, false, DXGI_FORMAT_UNKNOWN, 8, 4},
      {105, DescriptorKind::UnorderedAccess, false, DXGI_FORMAT_R32_FLOAT, 32, 0},
      // One device keeps no element sums: its element outputs are not
      // double-buffered.
      {108, DescriptorKind::UnorderedAccess, true, DXGI_FORMAT_UNKNOWN, 0, 16},
      // Without RTXDI the reservoirs and presampling views have no elements.
      {111, DescriptorKind::UnorderedAccess, true, DXGI_FORMAT_UNKNOWN, 0, 24},
      {112, DescriptorKind::UnorderedAccess, true, DXGI_FORMAT_UNKNOWN, 0, 8},
      {335, DescriptorKind::UnorderedAccess, false, DXGI_FORMAT_UNKNOWN, 1, 4},
      // No multimatte elements: no counter and no element views.
      {336, DescriptorKind::UnorderedAccess, true, DXGI_FORMAT_R8_UINT, 32, 0},
      {352, DescriptorKind::UnorderedAccess, true, DXGI_FORMAT_R8_UINT, 128, 0},
      // No fog gizmos: a null view of gizmo triangles.
      {353, DescriptorKind::ShaderResource, true, DXGI_FORMAT_UNKNOWN, 0, 40},
  };
  for (const ExpectedView& c : cases) expectView(0, c);
  // The device's own tables and work buffers.
  const kldx::RenderDevice& d0 = device(0);
  // Guards the comparison below: with an empty table, a view of zero elements would match and
  // prove nothing.
  ASSERT_GT(d0.sampleTable1.count, 0);
  EXPECT_EQ(at(0, 95).format, DXGI_FORMAT_R32G32_UINT);
  EXPECT_EQ(at(0, 95).elements, static_cast<UINT64>(d0.sampleTable1.count));
  EXPECT_EQ(at(0, 84).elements, static_cast<UINT64>(d0.perlinNoiseData.count));
  ASSERT_GT(d0.deviceCounters.count, 0);
  EXPECT_EQ(at(0, 103).elements, static_cast<UINT64>(d0.deviceCounters.count));
  EXPECT_EQ(at(0, 103).stride, static_cast<UINT>(d0.deviceCounters.stride));
  EXPECT_FALSE(at(0, 103).nullView);

  // The geometry block's null views, one element each.
  const DXGI_FORMAT geometryFormats[] = {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_SINT, DXGI_FORMAT_R32_SINT,
                                         DXGI_FORMAT_R32_UINT,  DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_SINT,
                                         DXGI_FORMAT_R32_SINT,  DXGI_FORMAT_R32_SINT};
  for (int k = 0; k < 8; ++k) {
    const WrittenDescriptor d = at(0, 124 + k);
    // The first four slots of the block are read views and the last four are write views, in the
    // order of geometryFormats.
    EXPECT_EQ(d.kind, k < 4 ? DescriptorKind::ShaderResource : DescriptorKind::UnorderedAccess) << k;
    EXPECT_TRUE(d.nullView) << k;
    EXPECT_EQ(d.format, geometryFormats[k]) << k;
    EXPECT_EQ(d.elements, 1u) << k;
  }
  // The hair block is left for hair generation.
  EXPECT_EQ(at(0, 132).kind, DescriptorKind::Empty);
}

TEST_F(SceneHeapContents, FrameBufferViewsWriteThisParityAndReadTheOther) {
  // Makes a buffer that allows unordered access. The callers pass 32 pixels times the bytes per
  // pixel, 8 or 4.
  const auto buffer = [this](uint64_t bytes) {
    ComPtr<ID3D12Resource> b;
    kldx::createBufferResource(b, device(0), bytes, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                               D3D12_RESOURCE_STATE_UNORDERED_ACCESS, kldx_test::heapOf(D3D12_HEAP_TYPE_DEFAULT));
    return b;
  };
  // Only three buffers are given, so any other frame output has no resource and its view should be
  // null. That makes it visible which parity a view was taken from.
  outputs.resize(1);
  outputs[0].frames[1][3] = buffer(32 * 8);   // RGB of parity 1
  outputs[0].frames[0][8] = buffer(32 * 8);   // Velocity of parity 0
  outputs[0].frames[1][14] = buffer(32 * 4);  // Noise Level of parity 1
  // Set before createResources, which writes the views for the current parity.
  scene->frameParity = 1;
  ASSERT_TRUE(createResources());
  // A missing buffer gives a null view that keeps its 32 elements and stride. Velocity exists for
  // parity 0 only, so at parity 1 it is null at offset 6, where it is written, and present at
  // offset 26, where it is read.
  const ExpectedView cases[] = {
      {0, DescriptorKind::UnorderedAccess, false, DXGI_FORMAT_UNKNOWN, 32, 8},     // RGB, this frame
      {6, DescriptorKind::UnorderedAccess, true, DXGI_FORMAT_UNKNOWN, 32, 8},      // Velocity, this frame
      {14, DescriptorKind::UnorderedAccess, false, DXGI_FORMAT_R32_FLOAT, 32, 0},  // Noise Level
      {26, DescriptorKind::ShaderResource, false, DXGI_FORMAT_UNKNOWN, 32, 8},     // Velocity, last frame
      {27, DescriptorKind::ShaderResource, true, DXGI_FORMAT_UNKNOWN, 32, 8},
  };
  for (const ExpectedView& c : cases) expectView(0, c);
  EXPECT_EQ(at(0, 1).kind, DescriptorKind::UnorderedAccess);  // the overlay texture
  EXPECT_EQ(at(0, 43).kind, DescriptorKind::UnorderedAccess);  // the bake target

  // The next frame writes parity 0 and reads what parity 1 wrote.
  scene->frameCounter = 6;
  // Rewrites the frame views in the existing heap; createResources is not called again.
  scene->descriptors.setFrameSlot(0, 1);
  EXPECT_EQ(scene->frameParity, 0);
  EXPECT_EQ(scene->frameCounter, 7);
  // The views swap roles: the parity 0 Velocity buffer moves from read view 26 to write view 6,
  // and view 0 turns null because parity 0 has no RGB buffer.
  expectView(0, {0, DescriptorKind::UnorderedAccess, true, DXGI_FORMAT_UNKNOWN, 32, 8});
  expectView(0, {6, DescriptorKind::UnorderedAccess, false, DXGI_FORMAT_UNKNOWN, 32, 8});
  expectView(0, {26, DescriptorKind::ShaderResource, true, DXGI_FORMAT_UNKNOWN, 32, 8});
}

// A structure with one geometry whose views are its eight buffers.
class OneGeometry final : public kldx::GeometryViews {
 public:
  // Returning false refuses the geometry without writing anything; only index 0 is accepted.
  bool writeGeometryViews(int32_t selector, int32_t geometry, int32_t, ID3D12Device* d3dDevice,
                          D3D12_CPU_DESCRIPTOR_HANDLE first, UINT increment) override {
    if (geometry != 0) return false;
    for (int k = 0; k < 8; ++k) {
      // The element count is selector + 1, so a test can tell from the view which selector
      // arrived. The helper gets the handle by address and moves it on, filling eight consecutive
      // slots.
      kldx::createTypedBufferSRV(d3dDevice, &first, increment, buffer, static_cast<uint32_t>(selector + 1),
                                 DXGI_FORMAT_R32_FLOAT, 0);
    }
    return true;
  }
  ComPtr<ID3D12Resource> buffer;
};

TEST_F(SceneHeapContents, GeometryBlockTakesAStructuresViewsOrItsRefusal) {
  ASSERT_TRUE(createResources());
  OneGeometry blas;
  kldx::createBufferResource(blas.buffer, device(0), 64, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ,
                             kldx_test::heapOf(D3D12_HEAP_TYPE_DEFAULT));
  // Returns the number of descriptors written. Selector 1 gives views of 1 + 1 = 2 elements,
  // checked below.
  EXPECT_EQ(scene->descriptors.writeGeometryDescriptors(1, &blas, 0, 0), 8);
  for (int k = 0; k < 8; ++k) {
    EXPECT_FALSE(at(0, 124 + k).nullView) << k;
    EXPECT_EQ(at(0, 124 + k).elements, 2u) << k;
  }
  EXPECT_EQ(at(0, 123).size, 256u);  // the block leaves its neighbours alone
  // Geometry 5 is refused by the structure, which yields 0.
  EXPECT_EQ(scene->descriptors.writeGeometryDescriptors(0, &blas, 5, 0), 0);
  // No structure at all is not a refusal: the block goes back to its eight null views of one
  // element.
  EXPECT_EQ(scene->descriptors.writeGeometryDescriptors(0, nullptr, 0, 0), 8);
  EXPECT_TRUE(at(0, 124).nullView);
  EXPECT_EQ(at(0, 124).elements, 1u);
}

TEST_F(SceneHeapContents, AHairBatchOfThreeFillsThreeEntriesOfEachArray) {
  ASSERT_TRUE(createResources());
  kldx::HairGenerationInput input;
  std::vector<kldx::GpuTable> keep;
  for (int object = 0; object < 3; ++object) {
    kldx::HairObjectOutputs outputsOfObject;
    // Table k has 10 + k elements, so a view's count tells which of the six arrays it belongs to.
    for (int k = 0; k < 6; ++k) outputsOfObject[static_cast<size_t>(k)] = kldx_test::makeTable(device(0), 10 + k, 16, "Hair");
    input.objects.push_back(outputsOfObject);
  }
  scene->descriptors.writeHairGenerationDescriptors(0, input);
  EXPECT_EQ(at(0, 132).kind, DescriptorKind::ConstantBuffer);
  EXPECT_EQ(at(0, 132).size, 512u);
  for (int k = 0; k < 6; ++k) {
    for (int i = 0; i < 32; ++i) {
      SCOPED_TRACE(testing::Message() << "array " << k << " entry " << i);
      // The arrays lie back to back, 32 entries each from offset 141. Entry 3 of array 2 is at 141
      // + 64 + 3 = 208 and must be null, as the batch has three objects.
      const WrittenDescriptor d = at(0, 141 + 32 * k + i);
      EXPECT_EQ(d.kind, DescriptorKind::UnorderedAccess);
      // Unused entries are still written as null views, so nothing from an earlier batch stays in
      // them.
      EXPECT_EQ(d.nullView, i >= 3);
      if (i < 3) {
        EXPECT_EQ(d.elements, static_cast<UINT64>(10 + k));
      }
    }
  }
}

TEST_F(SceneHeapContents, ANewTextureSlotGrowsTheHeapMovesTheGeometryTablesAndRefillsTheBindingTables) {
  auto* top = new kldx_test::FakeTopLevel;
  top->geometries = 2;
  top->meshLightGeometries = 1;
  // An owner is its first hit record and its geometry count. Two geometries give the 24 records
  // expected below, so 12 per geometry.
  top->owners.emplace_back(0, 2);
  top->instances.emplace_back();
  scene->mainTLAS.reset(top);
  ASSERT_TRUE(createResources());
  scene->descriptors.updateShaderBindingTables();
  EXPECT_EQ(heapSize(0), 355u + 40 + 3);
  const SIZE_T start = scene->deviceData[0].sceneHeap->GetCPUDescriptorHandleForHeapStart().ptr;
  const UINT increment = d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  ASSERT_EQ(top->tableWrites.size(), 1u);
  // The geometry tables start right after the fixed block and the texture slots, here at 355 as
  // there are no textures yet.
  EXPECT_EQ(top->tableWrites[0].handle, start + 355 * increment);
  const int32_t hitRecordsBefore = scene->shaderTables.hitRecordCount;
  EXPECT_EQ(hitRecordsBefore, 24);

  textures.slots.push_back(textureOnEveryDevice());
  textures.slots.back().pendingUses = 1;
  // The heap is compared by generation, so adding a slot without raising the counter would go
  // unnoticed.
  ++textures.generationCounter;
  EXPECT_TRUE(scene->descriptors.isDescriptorHeapOutdated());
  // Starts at record 24, where the first owner ends; its one geometry brings the total to 24 + 12
  // = 36. The fake's geometries field stays 2, so the heap grows by the texture alone.
  top->owners.emplace_back(24, 1);
  scene->descriptors.ensureDescriptorHeap();

  EXPECT_EQ(heapSize(0), 356u + 40 + 3);
  // Growing makes a new heap, so the start address has to be read again; the old one no longer
  // applies.
  const SIZE_T newStart = scene->deviceData[0].sceneHeap->GetCPUDescriptorHandleForHeapStart().ptr;
  ASSERT_EQ(top->tableWrites.size(), 2u);
  EXPECT_EQ(top->tableWrites[1].handle, newStart + 356 * increment);
  // The texture takes slot 355, where the geometry tables used to begin, which is why they had to
  // be written again one slot later.
  EXPECT_EQ(at(0, 355).kind, DescriptorKind::ShaderResource);
  EXPECT_FALSE(at(0, 355).nullView);
  EXPECT_TRUE(textures.slots[0].bound);
  // The binding tables were mapped again with the structure's new records.
  EXPECT_EQ(scene->shaderTables.hitRecordCount, 36);
  const D3D12_DISPATCH_RAYS_DESC& desc = scene->deviceData[0].dispatchDesc;
  const D3D12_GPU_VIRTUAL_ADDRESS table = scene->shaderTables.devices[0].gpuBuffer->GetGPUVirtualAddress();
  // The ray generation record sits at the very start of the table's GPU buffer, and the hit groups
  // follow at their own offset with 64 bytes per record.
  EXPECT_EQ(desc.RayGenerationShaderRecord.StartAddress, table);
  EXPECT_EQ(desc.RayGenerationShaderRecord.SizeInBytes, 64u);
  EXPECT_EQ(desc.HitGroupTable.StartAddress, table + scene->shaderTables.hitGroupOffset);
  EXPECT_EQ(desc.HitGroupTable.SizeInBytes, 36u * 64);
  EXPECT_EQ(desc.MissShaderTable.StrideInBytes, 64u);
  EXPECT_FALSE(scene->descriptors.isDescriptorHeapOutdated());
}

TEST_F(SceneHeapContents, AMaterialGenerationChangeRewritesTheDescriptorsInTheSameHeap) {
  ASSERT_TRUE(createResources());
  ID3D12DescriptorHeap* before = scene->deviceData[0].sceneHeap.get();
  // Nine elements differ from the two that view 69 has with the fixture's own materials, so a
  // stale view would be noticed.
  materials.data[0] = kldx_test::makeTable(device(0), 9, 60, "MaterialManager::HLSLMaterialData::GPU");
  ++materials.generationCounter;
  ASSERT_TRUE(scene->descriptors.isDescriptorHeapOutdated());
  scene->descriptors.ensureDescriptorHeap();
  EXPECT_EQ(scene->deviceData[0].sceneHeap.get(), before);
  EXPECT_EQ(at(0, 69).elements, 9u);
  EXPECT_EQ(scene->descriptors.descriptorHeapCounts.materials, materials.generationCounter);
  // Still the one update from createResources: a material change does not upload the texture infos
  // again.
  EXPECT_EQ(textures.infoUpdates, 1);
  EXPECT_FALSE(scene->descriptors.isDescriptorHeapOutdated());
}

TEST_F(SceneHeapContents, ARenderSizeOfNothingBreaksTheScene) {
  scene->renderCam->renderWidth = 0;
  scene->renderCam->renderHeight = 0;
  EXPECT_FALSE(createResources());
  EXPECT_EQ(scene->sceneState, kldx::Scene::kBroken);
  EXPECT_FALSE(scene->deviceData[0].sceneHeap);
}

TEST_F(SceneHeapContents, AFailedTextureUploadBreaksTheSceneBeforeTheGeometryTables) {
  auto* top = new kldx_test::FakeTopLevel;
  top->instances.emplace_back();
  scene->mainTLAS.reset(top);
  textures.infoUpdateSucceeds = false;
  // Creation reports true here although the scene ends up broken, so the return value alone does
  // not tell whether the scene is usable; sceneState does.
  ASSERT_TRUE(createResources());
  EXPECT_EQ(scene->sceneState, kldx::Scene::kBroken);
  EXPECT_TRUE(top->tableWrites.empty());
  EXPECT_EQ(textures.lockDepth, 0);
}

// A scene heap the device refuses (a stage of some 90,000 meshes asks for
// more descriptors than one heap holds) breaks the scene; no exception ends
// the program.
TEST_F(SceneHeapContents, AFailedHeapCreationBreaksTheSceneAndReleasesTheTextureLock) {
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::CreateDescriptorHeap, 1, E_INVALIDARG);
  EXPECT_NO_THROW(createResources());
  EXPECT_EQ(scene->sceneState, kldx::Scene::kBroken);
  // The lock was taken once and released on the failure path too.
  EXPECT_EQ(textures.lockCount, 1);
  EXPECT_EQ(textures.lockDepth, 0);
  gpu::testing::takeMessages(d3dDevice.get());
}

TEST_F(SceneHeapContents, ABindingTableThatCannotBeWrittenBreaksTheScene) {
  ASSERT_TRUE(createResources());
  // Armed only after createResources, so the Map call that fails is one made while the binding
  // tables are updated.
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::Map, 1, E_FAIL);
  scene->descriptors.updateShaderBindingTables();
  EXPECT_EQ(scene->sceneState, kldx::Scene::kBroken);
  gpu::testing::takeMessages(d3dDevice.get());
}

class SceneHeapContentsTwoDevices : public SceneHeapContents {
 protected:
  int nodeCount() const override { return 2; }
};

TEST_F(SceneHeapContentsTwoDevices, EveryDeviceGetsItsHeapAndItsShareOfTheMatteElements) {
  // Made on the first node, visible to both.
  const D3D12_HEAP_PROPERTIES shared{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                     D3D12_MEMORY_POOL_UNKNOWN, 1, 3};
  for (int e = 0; e < 5; ++e) {
    ComPtr<ID3D12Resource> element;
    kldx::createBufferResource(element, device(0), 128, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                               D3D12_RESOURCE_STATE_UNORDERED_ACCESS, shared);
    mattes.push_back(element);
  }
  ASSERT_TRUE(createResources());
  for (size_t d = 0; d < 2; ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(heapSize(d), 355u);
    // A heap belongs to one node, so it must have the mask of the device that uses it.
    EXPECT_EQ(scene->deviceData[d].sceneHeap->GetDesc().NodeMask, device(d).nodeMask);
    EXPECT_FALSE(at(d, 336).nullView);
    EXPECT_FALSE(at(d, 337).nullView);
    EXPECT_FALSE(at(d, 338).nullView);
    EXPECT_TRUE(at(d, 339).nullView);
  }
}

}  // namespace

/*
 * Tests the shader binding table from its byte layout up to rays that run through it. Fake
 * structures tell the table how many hit records to reserve and write them when it is mapped. A
 * test that reads or dispatches records first builds the pipeline, which puts the shader
 * identifiers into the table, then calls map, and then executes the direct command wrapper,
 * because map only records the copy to the GPU buffer. Shaders are replaced by small functions
 * that write to a journal, and the journal shows which record was reached. Further tests cover
 * failed buffer creation, failed mapping and resizing.
 */
#include "kldx/d3d/shader_binding_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "acceleration_structure_builder.h"
#include "gpu/path/camera_rays.h"
#include "gpu/shader_library.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/raytracing_pipeline.h"
#include "kldx/d3d/scene_root_signatures.h"
#include "node_types_fake.h"
#include "render_device_fixture.h"

namespace {

using namespace kldx;
using kldx_test::heapOf;

// A bottom-level structure of one kind whose geometries' descriptor tables
// start at `firstTable` on every device.
class FakeStructure : public HitRecordOwner {
 public:
  FakeStructure(int32_t first, int32_t geometries, HitGroupSlot slot = HitGroupSlot::Triangles,
                D3D12_GPU_DESCRIPTOR_HANDLE firstTable = {})
      : first_(first), geometries_(geometries), slot_(slot), firstTable_(firstTable) {}
  int32_t firstHitRecord() const override { return first_; }
  int32_t geometryCount() const override { return geometries_; }
  // Passes its own range, slot and first table on unchanged. The table start does not depend on
  // deviceIndex, so it is the same on every device.
  void writeHitGroupRecords(ShaderBindingTable& table, int32_t deviceIndex, uint64_t tableStride) const override {
    table.writeHitGroupRecords(deviceIndex, first_, geometries_, slot_, firstTable_, tableStride);
  }

 private:
  int32_t first_;
  int32_t geometries_;
  HitGroupSlot slot_;
  D3D12_GPU_DESCRIPTOR_HANDLE firstTable_;
};

class FakeTopLevel : public HitRecordSource {
 public:
  explicit FakeTopLevel(std::vector<FakeStructure> structures) : structures_(std::move(structures)) {}
  // The pointers refer to elements held by this object, so the source must outlive their use.
  std::vector<const HitRecordOwner*> bottomLevelStructures() const override {
    std::vector<const HitRecordOwner*> out;
    for (const FakeStructure& s : structures_) out.push_back(&s);
    return out;
  }

 private:
  std::vector<FakeStructure> structures_;
};

// The camera-ray callables read the per-frame record, which the heaps of
// these tests do not hold; every raygen record reaches them, though none of
// these tests calls them, so they stand in empty.
struct QuietCameraRayCallables {
  static gpu::ShaderExport quiet(const char* name) {
    return {name, gpu::ShaderStage::Callable, static_cast<UINT>(sizeof(gpu::shaders::CameraRayCall)), 0, {},
            [](const gpu::ShaderCall&) {}};
  }
  gpu::shaders::ExportReplacement stage{quiet("sp_callable_stage_generateCameraRay")};
  gpu::shaders::ExportReplacement test{quiet("sp_callable_stage_generateCameraRay_test")};
};

class ShaderBindingTableTest : public kldx_test::RenderDeviceTest {
 protected:
  // Being a member, it is constructed before SetUp runs, so the replacements are in place before
  // any pipeline is built.
  QuietCameraRayCallables quietCallables;
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // The base SetUp must have run, since the table gets one entry per device and each entry
    // points at its device.
    table.resize(static_cast<int32_t>(devices.size()));
    for (size_t i = 0; i < devices.size(); ++i) table.devices[static_cast<int32_t>(i)].device = devices[i].get();
  }
  // Drops the references this fixture holds: the table's buffers, the pipeline with its properties
  // and root signature, and the buffers collected in kept.
  void releaseAll() override {
    table.devices.freeMem();
    pipelines.reset();
    properties.reset();
    global.reset();
    kept.clear();
  }

  // The device pipeline as the hub builds it, its identifiers in the table.
  void buildPipeline(int32_t nodeTypes) {
    const kldx_test::FakeNodeTypes types(nodeTypes);
    pipelines = std::make_unique<RayTracingPipelineTable>(1);
    // Kept in the fixture because dispatch has to bind the same global root signature that the
    // pipeline was created with.
    global = createSceneGlobalRootSignature(d3dDevice);
    pipelines->createDevicePipeline(0, d3dDevice, global, createSceneGeometryLocalRootSignature(d3dDevice), types);
    ASSERT_TRUE(pipelines->entries[0].stateObject);
    properties = getStateObjectProperties(pipelines->entries[0].stateObject);
    // Must happen before map in tests that look at records, as the records are filled from these
    // identifiers.
    pipelines->entries[0].desc->getShaderIdentifiers(properties, table.devices[0].identifiers);
  }

  std::vector<uint8_t> identifier(const wchar_t* name) {
    const auto* bytes = static_cast<const uint8_t*>(properties->GetShaderIdentifier(name));
    EXPECT_TRUE(bytes) << "no export";
    // A missing export is already noted as a failure. The 32 zero bytes, one identifier's size,
    // let the caller's comparison go on without reading through null.
    return bytes ? std::vector<uint8_t>(bytes, bytes + 32) : std::vector<uint8_t>(32);
  }

  // The GPU copy once the direct wrapper has run it.
  std::vector<uint8_t> gpuBytes() {
    device().directWrapper->execute();
    device().directWrapper->waitIdle();
    return readBack(device(), table.devices[0].gpuBuffer.get(), table.size);
  }

  // Holds a reference until releaseAll, so the raw pointer stays valid while the GPU work that
  // reads the buffer is pending.
  ID3D12Resource* keep(ComPtr<ID3D12Resource> resource) {
    kept.push_back(resource);
    return resource.get();
  }
  ID3D12Resource* buffer(uint64_t size, D3D12_HEAP_TYPE heap, D3D12_RESOURCE_FLAGS flags,
                         D3D12_RESOURCE_STATES state) {
    ComPtr<ID3D12Resource> resource;
    createBufferResource(resource, device(), size, flags, state, heapOf(heap));
    EXPECT_TRUE(resource);
    return keep(resource);
  }
  template <class T>
  ID3D12Resource* upload(const std::vector<T>& values) {
    // The 256-byte minimum lets a single value serve as a constant buffer, whose view sizes are
    // multiples of 256. Only the given values are written.
    ID3D12Resource* resource = buffer(std::max<size_t>(256, values.size() * sizeof(T)), D3D12_HEAP_TYPE_UPLOAD,
                                      D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ);
    fillBuffer(resource, values.data(), values.size() * sizeof(T));
    return resource;
  }

  // The lambda supplies the buffers that the build asks for, in the requested state. They go
  // through buffer, so they stay alive for later traces.
  D3D12_GPU_VIRTUAL_ADDRESS build(const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs) {
    return kldx_test::buildStructure(device(), inputs, [this](uint64_t size, D3D12_RESOURCE_STATES state) {
      return buffer(size, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, state);
    });
  }

  // Two opaque squares of one structure facing +z, geometry 0 around
  // x = -2 and geometry 1 around x = +2, in one instance.
  D3D12_GPU_VIRTUAL_ADDRESS twoSquares() {
    std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> geometries;
    const std::vector<uint32_t> indices{0, 1, 2, 0, 2, 3};
    for (float x : {-2.0f, 2.0f}) {
      // The squares span x from -3 to -1 and from 1 to 3 at z = 0, so a ray down the middle of one
      // cannot touch the other. A vertex is three floats, which gives the stride of 12 below.
      const std::vector<float> vertices{x - 1, -1, 0, x + 1, -1, 0, x + 1, 1, 0, x - 1, 1, 0};
      geometries.push_back(kldx_test::opaqueTriangles(upload(vertices)->GetGPUVirtualAddress(), 12, 4,
                                                      upload(indices)->GetGPUVirtualAddress(), 6));
    }
    // Three rows of four, the last column being the translation, so the instance leaves the
    // squares where they are.
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const D3D12_RAYTRACING_INSTANCE_DESC instance =
        kldx_test::instanceOf(build(kldx_test::bottomLevel(geometries)), identity);
    return build(kldx_test::topLevel(
        upload(std::vector<D3D12_RAYTRACING_INSTANCE_DESC>{instance})->GetGPUVirtualAddress(), 1));
  }

  // Runs ray-generation record `index` over `width` x `height` and gives the
  // shaders' journal entries.
  std::vector<std::string> dispatch(int32_t index, UINT width, UINT height, ID3D12DescriptorHeap* heap = nullptr) {
    CommandWrapper& wrapper = *device().directWrapper;
    if (heap) wrapper.list()->SetDescriptorHeaps(1, &heap);
    wrapper.list()->SetComputeRootSignature(global.get());
    const auto list4 = getCommandList4(wrapper);
    list4->SetPipelineState1(pipelines->entries[0].stateObject.get());
    const D3D12_DISPATCH_RAYS_DESC desc = table.dispatchDesc(0, index, width, height);
    // Entries from earlier work are removed and recording starts just before the dispatch. It
    // stops only after waitIdle, because the shaders run during execution and not when
    // DispatchRays is recorded.
    gpu::testing::clearJournal(d3dDevice.get());
    gpu::testing::recordJournal(d3dDevice.get(), true);
    list4->DispatchRays(&desc);
    wrapper.execute();
    wrapper.waitIdle();
    gpu::testing::recordJournal(d3dDevice.get(), false);
    std::vector<std::string> entries;
    for (const std::string& entry : gpu::testing::journal(d3dDevice.get())) {
      // Leaves out the entries of the command list itself, so that what remains was written by
      // shaders.
      if (!entry.starts_with("DispatchRays(") && !entry.starts_with("Transition(") && !entry.starts_with("Copy") &&
          !entry.starts_with("SetDescriptorHeaps(")) {
        entries.push_back(entry);
      }
    }
    return entries;
  }

  ShaderBindingTable table;
  std::unique_ptr<RayTracingPipelineTable> pipelines;
  ComPtr<ID3D12RootSignature> global;
  ComPtr<ID3D12StateObjectProperties> properties;
  std::vector<ComPtr<ID3D12Resource>> kept;
};

// Regions follow each other as ray generation, callables, miss and hit groups, in 64-byte records.
// With 146 callables the miss region starts at 1152 + 146 * 64 = 10496 and the hit groups at 10496
// + 768 = 11264. Adding 3000 * 64 and a further 4 bytes gives 203268.
TEST_F(ShaderBindingTableTest, RegionsFollowTheCounts) {
  const struct {
    int32_t callables;
    // Each geometry takes 12 records. In the first row the structure at 1200 with 150 geometries
    // ends at 1200 + 1800 = 3000, which exceeds the other two ends, 1200 and 720. In the second
    // row the two sources need 1200 and 1800 and are added to the same 3000.
    std::vector<FakeTopLevel> sources;
    int32_t hitRecords;
    uint64_t size, missOffset, hitGroupOffset;
  } cases[] = {
      // The largest end of a source's structures counts, summed over sources.
      {146, {FakeTopLevel({{0, 100}, {1200, 150}, {600, 10}})}, 3000, 203268, 10496, 11264},
      {146, {FakeTopLevel({{0, 100}}), FakeTopLevel({{0, 150}})}, 3000, 203268, 10496, 11264},
      {6, {FakeTopLevel({})}, 0, 1920 + 384 + 4, 1536, 2304},
      {0, {}, 0, 1924, 1152, 1920},
  };
  for (const auto& c : cases) {
    std::vector<const HitRecordSource*> sources;
    for (const FakeTopLevel& s : c.sources) sources.push_back(&s);
    ASSERT_TRUE(table.map(sources, c.callables)) << c.size;
    EXPECT_EQ(table.hitRecordCount, c.hitRecords);
    EXPECT_EQ(table.size, c.size);
    // Eighteen ray generation records always come first, so this offset does not depend on the
    // counts. With no callables the miss region starts at the same place.
    EXPECT_EQ(table.callableOffset, 1152u);
    EXPECT_EQ(table.missOffset, c.missOffset);
    EXPECT_EQ(table.hitGroupOffset, c.hitGroupOffset);
    EXPECT_EQ(table.rayGenSize, 1152u);
    EXPECT_EQ(table.missSize, 768u);
    EXPECT_EQ(table.hitGroupSize, 64u * c.hitRecords);
    // The remainders are unsigned, so their sum is zero only when each offset is a multiple of 64.
    EXPECT_EQ(table.callableOffset % 64 + table.missOffset % 64 + table.hitGroupOffset % 64, 0u);
    for (const auto& d : table.devices) {
      EXPECT_EQ(d.cpuBuffer->GetDesc().Width, c.size);
      EXPECT_EQ(d.gpuBuffer->GetDesc().Width, c.size);
      EXPECT_EQ(gpu::testing::debugName(d.cpuBuffer.get()), "Shader Binding Table CPU");
      EXPECT_EQ(gpu::testing::debugName(d.gpuBuffer.get()), "Shader Binding Table GPU");
      // The CPU buffer is unmapped again by the time map returns.
      EXPECT_EQ(d.mapped, nullptr);
    }
  }
}

TEST_F(ShaderBindingTableTest, SecondMapKeepsTheBuffersAndCopiesAgain) {
  const FakeTopLevel source({{0, 2}});
  ASSERT_TRUE(table.map({&source}, 6));
  // Holding references keeps the old buffers alive, so a new buffer cannot get the same address
  // and pass for the old one.
  const ComPtr<ID3D12Resource> cpu = table.devices[0].cpuBuffer, gpu = table.devices[0].gpuBuffer;
  const uint64_t resources = gpu::testing::liveObjects(d3dDevice.get(), gpu::testing::ObjectKind::Resource);
  // Runs the copy of the first map before recording starts, so the journal can only contain the
  // copy of the second.
  device().directWrapper->execute();
  device().directWrapper->waitIdle();
  gpu::testing::recordJournal(d3dDevice.get(), true);
  ASSERT_TRUE(table.map({&source}, 6));
  EXPECT_EQ(table.devices[0].cpuBuffer, cpu);
  EXPECT_EQ(table.devices[0].gpuBuffer, gpu);
  EXPECT_EQ(gpu::testing::liveObjects(d3dDevice.get(), gpu::testing::ObjectKind::Resource), resources);
  device().directWrapper->execute();
  device().directWrapper->waitIdle();
  gpu::testing::recordJournal(d3dDevice.get(), false);
  const auto journal = gpu::testing::journal(d3dDevice.get());
  EXPECT_TRUE(std::any_of(journal.begin(), journal.end(), [](const std::string& entry) {
    return entry == "CopyResource('Shader Binding Table GPU', 'Shader Binding Table CPU')";
  })) << ::testing::PrintToString(journal);
  // Another callable count changes the size and makes new buffers.
  ASSERT_TRUE(table.map({&source}, 7));
  // One more callable adds 64 bytes, and a different size calls for new buffers.
  EXPECT_NE(table.devices[0].cpuBuffer, cpu);
}

TEST_F(ShaderBindingTableTest, RecordsHoldIdentifiersAndGeometryTables) {
  buildPipeline(2);
  // A geometry's descriptor table holds 20 descriptors, so tables of neighbouring geometries are
  // this many bytes apart.
  const uint64_t stride = 20u * d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  // Arbitrary distinct handles. Nothing is dispatched here, so they are compared as numbers and
  // need not point into a heap.
  const D3D12_GPU_DESCRIPTOR_HANDLE triangles{0x10000}, boxes{0x20000}, hair{0x30000};
  const FakeTopLevel source({{0, 2, HitGroupSlot::Triangles, triangles},
                             {24, 1, HitGroupSlot::Boxes, boxes},
                             {36, 1, HitGroupSlot::HairSegments, hair}});
  ASSERT_TRUE(table.map({&source}, pipelines->callableCount));
  // The last structure starts at 36 and has one geometry, so the end is 36 + 12 = 48.
  ASSERT_EQ(table.hitRecordCount, 48);
  const std::vector<uint8_t> bytes = gpuBytes();
  // A record starts with the 32-byte shader identifier; a hit record follows it with the 8-byte
  // handle of the geometry's table.
  const auto record = [&](uint64_t offset) {
    return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + 32);
  };
  const auto handle = [&](uint64_t offset) {
    uint64_t value = 0;
    std::memcpy(&value, bytes.data() + offset + 32, 8);
    return value;
  };
  const struct {
    uint64_t offset;
    std::wstring name;
  } identifiers[] = {
      {0, L"sp_raygen_stages_updateOverlay"},
      {64 * 17, L"debugDrawEnvironmentImportanceSamples"},
      {table.callableOffset + 64 * 5, L"call_empty"},
      {table.callableOffset + 64 * 7, kldx_test::FakeNodeTypes::name(1)},
      {table.missOffset + 64 * 6, L"sp_miss_traceForwardRay"},
  };
  for (const auto& c : identifiers) EXPECT_EQ(record(c.offset), identifier(c.name.c_str())) << c.offset;
  // A record index is the structure's first record plus 12 per geometry plus the ray type. For
  // example, 12 + 4 is geometry 1 with ray type 4, so its handle is one stride past the first
  // table. The boxes and hair entries belong to geometry 0 and hold their first table itself.
  const struct {
    int32_t record;
    const wchar_t* group;
    uint64_t table;
  } hits[] = {
      {0, L"TriShadowHitGroup", triangles.ptr},
      {12 + 1, L"TriFindDistHitGroup", triangles.ptr + stride},
      {12 + 4, L"TriShadowHitGroup", triangles.ptr + stride},
      {24 + 4, L"DecalHitGroup", boxes.ptr},
      {24 + 6, L"BBoxHitStagesForwardGroup", boxes.ptr},
      {36 + 3, L"HairSegmentGizmoHitGroup", hair.ptr},
      {36 + 11, L"HairSegmentShadowHitGroup", hair.ptr},
  };
  for (const auto& h : hits) {
    const uint64_t offset = table.hitGroupOffset + 64u * h.record;
    EXPECT_EQ(record(offset), identifier(h.group)) << h.record;
    EXPECT_EQ(handle(offset), h.table) << h.record;
  }
}

TEST_F(ShaderBindingTableTest, DispatchRunsTheRayGenerationShaderOfItsRecord) {
  const struct {
    int32_t index;
    const char* shader;
  } cases[] = {{10, "sp_raygen_GeomHairGen_zeroIntervalTrees"},
               {11, "sp_raygen_GeomHairGen_computeMaxNumStrandsPerTri"},
               {12, "sp_raygen_GeomHairGen_computeValidStrandsPerThread"},
               {13, "sp_raygen_GeomHairGen_generateStrands"}};
  // Each stands in for its export and journals its name, so the journal
  // names the shader that ran.
  const auto journaling = [](const char* name) {
    // The lambda owns a copy of the name as a string, so it does not rely on the pointer passed
    // in.
    return gpu::shaders::ExportReplacement(gpu::ShaderExport{
        name, gpu::ShaderStage::RayGeneration, 0, 0, {},
        [journalName = std::string(name)](const gpu::ShaderCall& call) { call.journal(journalName); }});
  };
  const gpu::shaders::ExportReplacement replacements[] = {journaling(cases[0].shader), journaling(cases[1].shader),
                                                          journaling(cases[2].shader), journaling(cases[3].shader)};
  buildPipeline(0);
  const FakeTopLevel source({});
  ASSERT_TRUE(table.map({&source}, pipelines->callableCount));
  device().directWrapper->execute();
  for (const auto& c : cases) {
    // A launch of 2 by 1 runs the shader twice, hence the name twice.
    EXPECT_EQ(dispatch(c.index, 2, 1), (std::vector<std::string>{c.shader, c.shader})) << c.index;
  }
}

// Each geometry's hit record reaches the group of the traced ray type, whose
// closest-hit shader reads the geometry's own table through the local root
// signature.
TEST_F(ShaderBindingTableTest, HitRecordsReachTheirGroupsWithTheirGeometryTables) {
  // Built before the replacement below, whose lambda captures the address of the top-level
  // structure.
  const D3D12_GPU_VIRTUAL_ADDRESS top = twoSquares();
  // Launch (x, y): a ray at geometry x of ray type 0 or 6 (y).
  const gpu::ShaderExport raygen{
      "debugClearOutputBuffer", gpu::ShaderStage::RayGeneration, 0, 0, {}, [top](const gpu::ShaderCall& call) {
        const UINT type = call.launchIndex[1] ? 6 : 0;
        // Starts at z = 1 and travels towards the square at z = 0, so the hit at distance 1 lies
        // well within the limit of 10.
        const gpu::RayDesc ray{{call.launchIndex[0] ? 2.0f : -2.0f, 0, 1}, 0, {0, 0, -1}, 10};
        std::array<uint8_t, 48> payload{};
        // The ray type is both the offset within a geometry's records and the miss index, and
        // kRayTypeCount is the step between geometries. For geometry 1 and type 6 this selects
        // record 1 * 12 + 6 = 18.
        call.traceRay(top, 0, 0xFF, type, kRayTypeCount, type, ray, payload.data());
      }};
  const auto closestHit = [](const char* name, UINT payload) {
    return gpu::ShaderExport{name,
                             gpu::ShaderStage::ClosestHit,
                             payload,
                             8,
                             {{D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 0, 1}},
                             [name = std::string(name)](const gpu::ShaderCall& call) {
                               // Reads the first value of the constant buffer at b0 in space 1,
                               // which comes from the table named in the hit record. The number
                               // therefore shows whose table was bound.
                               call.journal(name + " geometry " + std::to_string(call.geometryIndex) + " table " +
                                            std::to_string(call.bindings->constant<uint32_t>(0, 0, 1)));
                             }};
  };
  const gpu::shaders::ExportReplacement replacements[] = {
      gpu::shaders::ExportReplacement(raygen),
      gpu::shaders::ExportReplacement(closestHit("closestHit_Shadow", 20)),
      // The groups' any-hit shaders read scene tables this test's heap does
      // not hold; the squares are opaque, so they never run.
      gpu::shaders::ExportReplacement(
          gpu::ShaderExport{"anyhit_Shadow", gpu::ShaderStage::AnyHit, 20, 8, {}, [](const gpu::ShaderCall&) {}}),
      gpu::shaders::ExportReplacement(gpu::ShaderExport{
          "sp_anyHit_tri_traceForwardRay", gpu::ShaderStage::AnyHit, 4, 8, {}, [](const gpu::ShaderCall&) {}}),
      gpu::shaders::ExportReplacement(closestHit("sp_closestHit_tri_traceForwardRay", 4)),
  };
  buildPipeline(0);

  // Two geometry tables whose constant buffers hold 100 and 101.
  const UINT increment = d3dDevice->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  ComPtr<ID3D12DescriptorHeap> heap;
  // Room for two geometry tables of 20 descriptors. Shader visibility is required, as the shaders
  // reach the tables through GPU handles.
  const D3D12_DESCRIPTOR_HEAP_DESC heapDesc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 40,
                                            D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 1};
  ASSERT_EQ(d3dDevice->CreateDescriptorHeap(&heapDesc, IID_PPV_ARGS(heap.put())), S_OK);
  for (uint32_t g = 0; g < 2; ++g) {
    ID3D12Resource* constants = upload(std::vector<uint32_t>{100 + g});
    D3D12_CPU_DESCRIPTOR_HANDLE at = heap->GetCPUDescriptorHandleForHeapStart();
    // Table g starts 20 descriptors further on for each geometry, matching the spacing used for
    // the hit records. The constant buffer is the first descriptor of a table, so the other 19 are
    // left unfilled.
    at.ptr += uint64_t{g} * 20 * increment;
    createConstantBufferView(d3dDevice, &at, increment, constants->GetGPUVirtualAddress(), 256);
  }
  // The same heap start as above, now as a GPU handle, which the hit records carry.
  const FakeTopLevel source({{0, 2, HitGroupSlot::Triangles, heap->GetGPUDescriptorHandleForHeapStart()}});
  ASSERT_TRUE(table.map({&source}, pipelines->callableCount));
  device().directWrapper->execute();

  std::vector<std::string> seen = dispatch(14, 2, 2, heap.get());
  // The test does not depend on the order in which the four launches run.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "closestHit_Shadow geometry 0 table 100",
                      "closestHit_Shadow geometry 1 table 101",
                      "sp_closestHit_tri_traceForwardRay geometry 0 table 100",
                      "sp_closestHit_tri_traceForwardRay geometry 1 table 101",
                  }));
}

// The second resource creation is the GPU buffer, so the failure strikes after the CPU buffer was
// made. The size stays 0 afterwards, and the next map with the same counts therefore creates both
// buffers.
TEST_F(ShaderBindingTableTest, BufferThatCannotBeMadeIsMadeByTheNextMap) {
  const FakeTopLevel source({{0, 1}});
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::CreateResource, 2, E_OUTOFMEMORY);
  {
    kldx_test::LogCapture log;
    EXPECT_FALSE(table.map({&source}, 6));
  }
  gpu::testing::takeMessages(d3dDevice.get());
  EXPECT_EQ(table.size, 0u);
  EXPECT_FALSE(table.devices[0].gpuBuffer);
  ASSERT_TRUE(table.map({&source}, 6));
  // Ray generation and miss take 1920 bytes, six callables 384, the 12 records of one geometry
  // 768, and 4 follow.
  EXPECT_EQ(table.size, 1920u + 384u + 768u + 4u);
  EXPECT_TRUE(table.devices[0].cpuBuffer && table.devices[0].gpuBuffer);
}

TEST_F(ShaderBindingTableTest, FailedMapSkipsTheDeviceAndIsReported) {
  const FakeTopLevel source({{0, 1}});
  ASSERT_TRUE(table.map({&source}, 6));
  // Finishes the copy of the successful map, so that any CopyResource in the journal would come
  // from the failed one.
  device().directWrapper->execute();
  device().directWrapper->waitIdle();
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::Map, 1, E_FAIL);
  kldx_test::LogCapture log;
  gpu::testing::recordJournal(d3dDevice.get(), true);
  EXPECT_FALSE(table.map({&source}, 6));
  device().directWrapper->execute();
  device().directWrapper->waitIdle();
  gpu::testing::recordJournal(d3dDevice.get(), false);
  gpu::testing::takeMessages(d3dDevice.get());
  bool reported = false;
  // The report names the function and the line number handed to it, so this text has to follow
  // when that number changes.
  for (const auto& line : log.texts()) reported |= line.find("at kldx::ShaderBindingTable::map:152") != std::string::npos;
  EXPECT_TRUE(reported);
  EXPECT_EQ(table.devices[0].mapped, nullptr);
  // After a failed mapping the CPU buffer has no new contents, so no copy may have been recorded.
  for (const std::string& entry : gpu::testing::journal(d3dDevice.get())) {
    EXPECT_FALSE(entry.starts_with("CopyResource")) << entry;
  }
  // The injected failure applied to one Map call, and the table is usable again without being
  // reset.
  EXPECT_TRUE(table.map({&source}, 6));
}

TEST_F(ShaderBindingTableTest, RayGenRecordNeedsItsBuffer) {
  D3D12_GPU_VIRTUAL_ADDRESS_RANGE range{};
  // Before the first map there is no GPU buffer to take an address from, and the call throws
  // instead of giving a range.
  EXPECT_THROW(table.getRayGenRecord(0, range, 0), ComError);
  const FakeTopLevel source({});
  ASSERT_TRUE(table.map({&source}, 6));
  table.getRayGenRecord(0, range, 5);
  // Record 5 starts 5 * 64 = 320 bytes into the buffer, and the range covers just that one record.
  EXPECT_EQ(range.StartAddress, table.devices[0].gpuBuffer->GetGPUVirtualAddress() + 320);
  EXPECT_EQ(range.SizeInBytes, 64u);
}

TEST_F(ShaderBindingTableTest, ResizeKeepsExistingRecords) {
  const FakeTopLevel source({});
  ASSERT_TRUE(table.map({&source}, 6));
  const ComPtr<ID3D12Resource> cpu = table.devices[0].cpuBuffer;
  table.resize(3);
  EXPECT_EQ(table.devices.count(), 3);
  // Capacity grows to exactly the requested count, with no spare entries.
  EXPECT_EQ(table.devices.capacity(), 3);
  EXPECT_EQ(table.devices[0].cpuBuffer, cpu);
  EXPECT_EQ(table.devices[0].device, &device());
  // Added entries start without buffers; entry 0 keeps both its buffer and its device.
  EXPECT_FALSE(table.devices[2].cpuBuffer);
  table.resize(1);
}

}  // namespace

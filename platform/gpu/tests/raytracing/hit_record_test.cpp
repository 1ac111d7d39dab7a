// Hit groups reading their geometry's descriptors through the local root
// arguments of their shader records, and dispatches binding only what their
// records reach.
#include "gpu/raytracing.h"
#include "pipeline_fixture.h"
#include "ray_fixture.h"
#include "root_description.h"

namespace hit_record_test {
namespace {

using gpu::ShaderCall;
using gpu::ShaderStage;
using gpu_test::RayTest;

using gpu_test::kSrv;
using gpu_test::kUav;
using gpu_test::kCbv;
constexpr UINT kMissed = 0xFFFFFFFF;
constexpr UINT kUntouched = 0xDEAD;

// Launch index x traces straight down at x * 4 + 0.3 and stores its
// payload word at u0[x].
const bool libraryRegistered = [] {
  std::vector<gpu::ShaderExport> exports;
  exports.push_back({"rg", ShaderStage::RayGeneration, 0, 0, {{kSrv, 0}, {kUav, 0}}, [](const ShaderCall& c) {
                       const auto& b = *c.bindings;
                       UINT payload = kUntouched;
                       const float x = static_cast<float>(c.launchIndex[0]) * 4 + 0.3f;
                       c.traceRay(b.accelerationStructure(0), 0, 0xFF, 0, 1, 0, {{x, -0.2f, 10}, 0, {0, 0, -1}, 100},
                                  &payload);
                       b.store<UINT>(0, c.launchIndex[0], payload);
                     }});
  exports.push_back({"miss", ShaderStage::Miss, 4, 0, {}, [](const ShaderCall& c) {
                       *static_cast<UINT*>(c.payload) = kMissed;
                     }});
  // The geometry's tag from its own table (t0 space 1) and the record's
  // constant (b0 space 1).
  exports.push_back({"chGeometry", ShaderStage::ClosestHit, 4, 8, {{kSrv, 0, 1}, {kCbv, 0, 1}},
                     [](const ShaderCall& c) {
                       *static_cast<UINT*>(c.payload) =
                           c.bindings->load<UINT>(kSrv, 0, 0, 1) * 1000 + c.bindings->constant<UINT>(0, 0, 1);
                     }});
  // Reaches u1 through the global root signature; the dispatches below name
  // it only when they mean to.
  exports.push_back({"chOther", ShaderStage::ClosestHit, 4, 8, {{kUav, 1}}, [](const ShaderCall& c) {
                       *static_cast<UINT*>(c.payload) = 1;
                     }});
  gpu::registerShaderLibrary("test.hit-records", std::move(exports));
  // A library of its own: its export takes the local root signature only in
  // the pipeline that names it.
  exports.clear();
  // The geometry's tag and the record's constant, as chGeometry reads them
  // through its record, written to u0[2 + x] through the dispatch's global
  // root signature; the payload takes the acceleration structure's t0.
  exports.push_back({"chGlobal", ShaderStage::ClosestHit, 4, 8, {{kSrv, 0, 1}, {kCbv, 0, 1}, {kUav, 0}, {kSrv, 0}},
                     [](const ShaderCall& c) {
                       const auto& b = *c.bindings;
                       b.store<UINT>(0, 2 + c.launchIndex[0], b.load<UINT>(kSrv, 0, 0, 1) * 1000 + b.constant<UINT>(0, 0, 1));
                       *static_cast<UINT*>(c.payload) = b.accelerationStructure(0) != 0 ? 1 : 0;
                     }});
  gpu::registerShaderLibrary("test.hit-records-global", std::move(exports));
  return true;
}();

D3D12_SHADER_RESOURCE_VIEW_DESC wordView() {
  D3D12_SHADER_RESOURCE_VIEW_DESC d{};
  d.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
  d.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  d.Buffer = {0, 1, 4, D3D12_BUFFER_SRV_FLAG_NONE};
  return d;
}

// A hit record: identifier, a 32-bit constant, 4 bytes of padding, the
// geometry table's handle.
struct HitRecord {
  std::vector<BYTE> identifier;
  UINT constant = 0;
  UINT64 table = 0;
};

class HitRecordTest : public RayTest {
 public:
  void SetUp() override {
    RayTest::SetUp();
    ASSERT_TRUE(libraryRegistered);
    gpu_test::Description g;
    g.view(D3D12_ROOT_PARAMETER_TYPE_SRV, 0).view(D3D12_ROOT_PARAMETER_TYPE_UAV, 0).view(D3D12_ROOT_PARAMETER_TYPE_UAV, 1);
    global = gpu_test::makeRootSignature(device.get(), g);
    gpu_test::Description l;
    l.constants(0, 1, 1).table({gpu_test::range(kSrv, 1, 0, 1)}).with(D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE);
    local = gpu_test::makeRootSignature(device.get(), l);
    ASSERT_TRUE(global && local);
    makePipeline("gGeometry");
    ASSERT_TRUE(properties);

    // Two geometries side by side, one bottom level: hit records 0 and 1.
    gpu_test::Mesh left = gpu_test::squareAt(0), right = gpu_test::squareAt(0);
    for (size_t i = 0; i < right.vertices.size(); i += 3) right.vertices[i] += 4;
    const auto bottom = buildBottom({triangles(left), triangles(right)});
    top = buildTop({instance(0, bottom, gpu_test::translation(0))});

    const D3D12_DESCRIPTOR_HEAP_DESC heapDesc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 4,
                                              D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    ASSERT_EQ(device->CreateDescriptorHeap(&heapDesc, IID_PPV_ARGS(heap.put())), S_OK);
    const auto view = wordView();
    for (UINT i = 0; i < 2; ++i) {
      const UINT tag = 7 + 2 * i;
      std::vector<BYTE> bytes(4);
      std::memcpy(bytes.data(), &tag, 4);
      device->CreateShaderResourceView(upload(bytes), &view, {heap->GetCPUDescriptorHandleForHeapStart().ptr +
                                                              i * increment()});
    }
    output = keep(makeResource(D3D12_HEAP_TYPE_DEFAULT, gpu_test::bufferDesc(256, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                               D3D12_RESOURCE_STATE_UNORDERED_ACCESS));
    // u1 of chOther: in a state no shader may write it in.
    other = keep(makeResource(D3D12_HEAP_TYPE_DEFAULT, gpu_test::bufferDesc(256, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                              D3D12_RESOURCE_STATE_COPY_DEST));
  }

  void releaseAll() override {
    RayTest::releaseAll();
    heap.reset();
    properties.reset();
    pipeline.reset();
    local.reset();
    global.reset();
  }

  // The pipeline with the local root signature associated with `associated`.
  // With `withGlobal`, also group gGlobal of chGlobal, which takes it too.
  void makePipeline(const std::string& associated, bool withGlobal = false) {
    gpu_test::PipelineBuilder b;
    b.pipelineConfig(1).global(global.get()).library(gpu::shaderLibraryToken("test.hit-records"), {});
    b.hitGroup("gGeometry", "chGeometry").hitGroup("gOther", "chOther").shaderConfig(4, 8);
    std::vector<std::string> associates{associated};
    if (withGlobal) {
      b.library(gpu::shaderLibraryToken("test.hit-records-global"), {}).hitGroup("gGlobal", "chGlobal");
      associates.emplace_back("gGlobal");
    }
    const size_t localIndex = b.count();
    b.local(local.get()).associate(localIndex, associates);
    ASSERT_EQ(b.create(device.get(), pipeline), S_OK);
    properties.reset();
    ASSERT_EQ(pipeline->QueryInterface(IID_PPV_ARGS(properties.put())), S_OK);
  }

  UINT increment() const { return device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV); }
  UINT64 slot(UINT64 i) const { return heap->GetGPUDescriptorHandleForHeapStart().ptr + i * increment(); }

  std::vector<BYTE> identifier(const std::string& name) { return gpu_test::shaderIdentifier(properties.get(), name); }

  D3D12_GPU_VIRTUAL_ADDRESS table(const std::vector<HitRecord>& records) {
    std::vector<BYTE> bytes(records.size() * 64);
    for (size_t i = 0; i < records.size(); ++i) {
      std::memcpy(&bytes[i * 64], records[i].identifier.data(), 32);
      std::memcpy(&bytes[i * 64 + 32], &records[i].constant, 4);
      std::memcpy(&bytes[i * 64 + 40], &records[i].table, 8);
    }
    return upload(bytes)->GetGPUVirtualAddress();
  }

  // Launch indices 0 and 1 (or 0 alone) over the hit records, laid
  // `stride` bytes apart; what each stored (what their hit shaders stored
  // in `hitWords`).
  std::array<UINT, 2> dispatch(const std::vector<HitRecord>& hits, UINT64 stride = 64, UINT width = 2) {
    D3D12_DISPATCH_RAYS_DESC d{};
    d.RayGenerationShaderRecord = {table({{identifier("rg")}}), 64};
    d.MissShaderTable = {table({{identifier("miss")}}), 64, 64};
    d.HitGroupTable = {table(hits), hits.size() * 64, stride};
    d.Width = width;
    d.Height = d.Depth = 1;
    auto rec = makeRecorder();
    auto* l = list4(rec.list.get());
    ID3D12DescriptorHeap* heaps[] = {heap.get()};
    l->SetDescriptorHeaps(1, heaps);
    l->SetComputeRootSignature(global.get());
    l->SetComputeRootShaderResourceView(0, top);
    l->SetComputeRootUnorderedAccessView(1, output->GetGPUVirtualAddress());
    l->SetComputeRootUnorderedAccessView(2, other->GetGPUVirtualAddress());
    l->SetPipelineState1(pipeline.get());
    l->DispatchRays(&d);
    auto back = keep(makeResource(D3D12_HEAP_TYPE_READBACK, gpu_test::bufferDesc(16), D3D12_RESOURCE_STATE_COPY_DEST));
    const auto toCopy = gpu_test::transition(output, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
    l->ResourceBarrier(1, &toCopy);
    l->CopyBufferRegion(back, 0, output, 0, 16);
    const auto toUav = gpu_test::transition(output, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    l->ResourceBarrier(1, &toUav);
    submit(rec.list.get());
    const std::vector<BYTE> words = readBack(back, 16);
    std::array<UINT, 2> out{};
    std::memcpy(out.data(), words.data(), 8);
    std::memcpy(hitWords.data(), words.data() + 8, 8);
    return out;
  }

  ComPtr<ID3D12RootSignature> global, local;
  ComPtr<ID3D12StateObject> pipeline;
  ComPtr<ID3D12StateObjectProperties> properties;
  ComPtr<ID3D12DescriptorHeap> heap;
  D3D12_GPU_VIRTUAL_ADDRESS top = 0;
  ID3D12Resource* output = nullptr;
  ID3D12Resource* other = nullptr;
  std::array<UINT, 2> hitWords{};
};

TEST_F(HitRecordTest, EachGeometrysShaderReadsTheTableItsRecordNames) {
  const auto id = identifier("gGeometry");
  EXPECT_EQ(dispatch({{id, 1, slot(0)}, {id, 2, slot(1)}}), (std::array<UINT, 2>{7001, 9002}));
  // The same shaders over swapped tables.
  EXPECT_EQ(dispatch({{id, 3, slot(1)}, {id, 4, slot(0)}}), (std::array<UINT, 2>{9003, 7004}));
}

// A local root signature associated with a group's shader, not with the
// group, serves the group's records.
TEST_F(HitRecordTest, AGroupTakesTheLocalRootSignatureOfItsShaders) {
  makePipeline("chGeometry");
  const auto id = identifier("gGeometry");
  EXPECT_EQ(dispatch({{id, 1, slot(0)}, {id, 2, slot(1)}}), (std::array<UINT, 2>{7001, 9002}));
}

// A record's shader reads its own views and, for registers its local root
// signature does not hold, its dispatch's global ones, beside records that
// reach only their own.
TEST_F(HitRecordTest, ARecordsShaderReachesTheDispatchsGlobalViewsBesideItsOwn) {
  makePipeline("gGeometry", true);
  const auto geometry = identifier("gGeometry"), both = identifier("gGlobal");
  EXPECT_EQ(dispatch({{geometry, 1, slot(0)}, {both, 2, slot(1)}}), (std::array<UINT, 2>{7001, 1}));
  EXPECT_EQ(hitWords[1], 9002u);
  EXPECT_EQ(dispatch({{both, 3, slot(1)}, {both, 4, slot(0)}}), (std::array<UINT, 2>{1, 1}));
  EXPECT_EQ(hitWords, (std::array<UINT, 2>{9003, 7004}));
  EXPECT_TRUE(gpu::testing::takeMessages(device.get()).empty());
}

TEST_F(HitRecordTest, AHandleOutsideTheHeapsIsReportedAndItsShadersDoNotRun) {
  const auto id = identifier("gGeometry");
  EXPECT_EQ(dispatch({{id, 1, slot(0)}, {id, 2, slot(100)}}), (std::array<UINT, 2>{7001, kUntouched}));
  expectOneMessage(gpu::testing::kMessageDescriptorInvalid, {"hit-group record 1", "t0 space 1", "descriptor heaps"});
}

// Records alike in their local arguments (a geometry's records for each ray
// type) share one resolution of their views; records that differ in any
// argument byte (a root constant, a table) keep their own, and a shared
// fault is reported once with neither record running.
TEST_F(HitRecordTest, RecordsWithTheSameArgumentsReadTheSameViewsAndOthersTheirOwn) {
  const auto id = identifier("gGeometry");
  struct Case {
    std::vector<HitRecord> records;
    std::array<UINT, 2> stored;
    size_t messages;
  };
  const Case cases[] = {
      // First: the output keeps what earlier dispatches stored.
      {{{id, 1, slot(100)}, {id, 1, slot(100)}}, {kUntouched, kUntouched}, 1},
      {{{id, 1, slot(1)}, {id, 1, slot(1)}}, {9001, 9001}, 0},
      {{{id, 1, slot(0)}, {id, 2, slot(0)}}, {7001, 7002}, 0},
      {{{id, 5, slot(0)}, {id, 5, slot(1)}}, {7005, 9005}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dispatch(c.records), c.stored) << c.records[0].constant << ", " << c.records[1].constant;
    EXPECT_EQ(gpu::testing::takeMessages(device.get()).size(), c.messages) << c.records[0].constant;
  }
}

TEST_F(HitRecordTest, ARecordShorterThanItsLocalArgumentsIsReported) {
  // 32 bytes of stride leave the hit group no room for its arguments.
  EXPECT_EQ(dispatch({{identifier("gGeometry"), 1, slot(0)}}, 32, 1)[0], kUntouched);
  expectOneMessage(gpu::testing::kMessageRayDispatch, {"hit-group record 0", "0 bytes", "takes 16"});
}

TEST_F(HitRecordTest, OnlyTheExportsADispatchReachesHaveTheirResourcesChecked) {
  const auto id = identifier("gGeometry");
  // chOther's u1 is in COPY_DEST, but no record names its group.
  EXPECT_EQ(dispatch({{id, 1, slot(0)}, {id, 2, slot(1)}}), (std::array<UINT, 2>{7001, 9002}));
  EXPECT_TRUE(gpu::testing::takeMessages(device.get()).empty());
  // Once a record names it, the state is wrong.
  dispatch({{id, 1, slot(0)}, {identifier("gOther"), 0, 0}});
  expectOneMessage(gpu::testing::kMessageWrongState, {"DispatchRays", "0x400"});
}

TEST_F(HitRecordTest, APipelineRefusesARegisterNeitherRootSignatureHolds) {
  gpu_test::PipelineBuilder b;
  b.pipelineConfig(1).global(global.get()).library(gpu::shaderLibraryToken("test.hit-records"), {});
  // Without the local root signature, chGeometry's t0 space 1 has no home.
  b.hitGroup("gGeometry", "chGeometry").hitGroup("gOther", "chOther").shaderConfig(4, 8);
  ComPtr<ID3D12StateObject> refused;
  EXPECT_EQ(b.create(device.get(), refused), E_INVALIDARG);
  expectOneMessage(gpu::testing::kMessageInvalidStateObject, {"chGeometry", "space 1"});
}

}  // namespace
}  // namespace hit_record_test

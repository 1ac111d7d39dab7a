/*
 * Traces single rays through small scenes with shaders written as C++ callbacks, and checks which
 * shader ran and what it saw. A ray-generation callback reads the ray from root constants, traces
 * it into a Payload, calls a callable shader and stores the Payload in a buffer. The fixture's
 * dispatch() builds the shader tables, records the DispatchRays, copies the buffer back and
 * returns the Payload, so a test compares plain fields. The shader library is registered during
 * static initialisation, because the pipeline looks it up by name. The tests cover shader-table
 * indexing, ray and instance flags, procedural boxes, and the messages reported for traces or
 * tables that are refused.
 */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "raytracing/accel.h"
#include "gpu/raytracing.h"
#include "pipeline_fixture.h"
#include "ray_fixture.h"
#include "root_description.h"

namespace {

using gpu::ShaderCall;
using gpu::ShaderStage;
using gpu_test::RayTest;
using gpu_test::squareAt;
using gpu_test::translation;

using gpu_test::kCbv;
using gpu_test::kSrv;
using gpu_test::kUav;

// What a trace leaves: which shader ran last and what it saw.
struct Payload {
  // Also 9 from chRecurse. It stays 0 when neither a closest-hit nor a miss shader ran, so 0 and
  // 100 tell a refused or skipped shader from an ordinary miss.
  UINT tag = 0;  // 1 and 2 closest-hit A and B, 3 the sphere, 100 + i miss i
  float t = 0;
  UINT instanceId = 0;
  UINT hitKind = 0;
  UINT geometry = 0;
  // Counts any-hit calls, ignored hits included. chRecurse reuses it to carry the tag of its inner
  // ray.
  UINT anyHits = 0;
  UINT local = 0;  // the first word of the hit record's local arguments
  // Written by the ray-generation shader after the trace returns, not by a hit or miss shader.
  UINT extra = 0;
};
// The same 32 bytes are declared as payload size in the exports and in shaderConfig(32, 16), so a
// new field means changing those numbers too.
static_assert(sizeof(Payload) == 32);

// The ray a case traces, as root constants b0.
struct Ray {
  // The struct is copied word for word into the root constants and read back as the same C++ type,
  // so its size must match the count of 11 used in makePipeline and dispatch: 3 + 3 floats and 5
  // UINTs.
  float origin[3];
  float direction[3];
  UINT flags = 0;
  UINT mask = 0xFF;
  UINT contribution = 0;
  // Scales the geometry index when the hit record is chosen. With 1, consecutive geometries use
  // consecutive records; with 0 they would share one.
  UINT multiplier = 1;
  UINT miss = 0;
};

// Makes a closest-hit export that copies what the runtime passes it into the payload. The 32 and
// 16 are the payload and attribute sizes in bytes. The tag is captured by value because the
// callback outlives this call.
gpu::ShaderExport hitShader(const char* name, UINT tag) {
  return {name, ShaderStage::ClosestHit, 32, 16, {}, [tag](const ShaderCall& c) {
            auto& p = *static_cast<Payload*>(c.payload);
            p.tag = tag;
            p.t = c.rayTCurrent;
            p.instanceId = c.instanceId;
            p.hitKind = c.hitKind;
            p.geometry = c.geometryIndex;
            // The size test keeps the copy within the record's local arguments. table() puts 1000
            // + i there, so the value tells which record was used and not just which shader.
            if (c.localRootSize >= 4) std::memcpy(&p.local, c.localRoot, 4);
          }};
}

// Makes a miss export. On a miss the current t is the ray's TMax, so p.t becomes 1000 with the
// range that the ray-generation shader passes.
gpu::ShaderExport missShader(const char* name, UINT tag) {
  return {name, ShaderStage::Miss, 32, 0, {}, [tag](const ShaderCall& c) {
            auto& p = *static_cast<Payload*>(c.payload);
            p.tag = tag;
            p.t = c.rayTCurrent;
          }};
}

// The initialiser of this namespace-scope constant registers the library, so it is in place before
// a test's SetUp asks for its token. The bool merely gives the lambda something to initialise.
const bool libraryRegistered = [] {
  std::vector<gpu::ShaderExport> exports;
  exports.push_back({"rg", ShaderStage::RayGeneration, 0, 0, {{kCbv, 0}, {kSrv, 0}, {kUav, 0}}, [](const ShaderCall& c) {
                       const auto& b = *c.bindings;
                       const Ray r = b.constant<Ray>(0, 0);
                       // Starts with zeros, so a field no shader touches reads as 0 in the checks.
                       Payload p;
                       c.traceRay(b.accelerationStructure(0), r.flags, r.mask, r.contribution, r.multiplier, r.miss,
                                  {{r.origin[0], r.origin[1], r.origin[2]}, 0.0f,
                                   {r.direction[0], r.direction[1], r.direction[2]}, 1000.0f},
                                  &p);
                       UINT doubled = 21;
                       // Record 0 of the callable table is callDouble. The call follows the trace,
                       // so extra shows that ray generation carried on after the ray, whether it
                       // hit, missed or was dropped.
                       c.callShader(0, &doubled);
                       p.extra = doubled;
                       b.store<Payload>(0, 0, p);
                     }});
  exports.push_back(hitShader("chA", 1));
  exports.push_back(hitShader("chB", 2));
  exports.push_back(hitShader("chSphere", 3));
  exports.push_back(missShader("miss0", 100));
  exports.push_back(missShader("miss1", 101));
  exports.push_back({"ahCount", ShaderStage::AnyHit, 32, 16, {}, [](const ShaderCall& c) {
                       ++static_cast<Payload*>(c.payload)->anyHits;
                     }});
  // Ignores every hit on instance 0, so what lies behind it is found.
  exports.push_back({"ahIgnoreFirstInstance", ShaderStage::AnyHit, 32, 16, {}, [](const ShaderCall& c) {
                       ++static_cast<Payload*>(c.payload)->anyHits;
                       // Ignoring a hit leaves the ray's range as it was, so the search goes on to
                       // farther geometry. The counter above is raised first and so includes the
                       // ignored hit.
                       if (c.instanceId == 0) c.ignoreHit();
                     }});
  // A sphere of radius 0.5 about the box's centre, in object space.
  exports.push_back({"isSphere", ShaderStage::Intersection, 0, 16, {}, [](const ShaderCall& c) {
                       const auto& o = c.objectRayOrigin;
                       const auto& d = c.objectRayDirection;
                       const float centre[3] = {2.5f, 0, 0};
                       // Solves |oc + t*d|^2 = 0.25 for t in its half-b form, which also holds for
                       // directions that are not unit length. The centre matches the box from x =
                       // 2 to 3 that the tests build.
                       const float oc[3] = {o[0] - centre[0], o[1] - centre[1], o[2] - centre[2]};
                       const float a = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                       const float half = oc[0] * d[0] + oc[1] * d[1] + oc[2] * d[2];
                       const float q = oc[0] * oc[0] + oc[1] * oc[1] + oc[2] * oc[2] - 0.25f;
                       const float disc = half * half - a * q;
                       // A ray can enter the box and still pass the sphere. From (2.95, 0.45, 10)
                       // straight down, q = 0.2025 + 0.2025 + 100 - 0.25 = 100.155 and disc = 100
                       // - 100.155 < 0, so no hit is reported and the ray misses.
                       if (disc < 0) return;
                       // The smaller root is the entry point. From (2.5, 0, 10) straight down, a =
                       // 1, half = -10, q = 99.75 and disc = 0.25, giving t = 10 - 0.5 = 9.5.
                       const float t = (-half - std::sqrt(disc)) / a;
                       const float attributes[4] = {1, 2, 3, 4};
                       // 7 is a hit kind chosen here, which the closest-hit shader sees unchanged.
                       // The four floats fill the 16 bytes of attributes that the pipeline allows.
                       c.reportHit(t, 7, attributes, sizeof attributes);
                     }});
  // Traces again from its hit, which a pipeline of depth 1 refuses.
  exports.push_back({"chRecurse", ShaderStage::ClosestHit, 32, 16, {{kSrv, 0}}, [](const ShaderCall& c) {
                       auto& p = *static_cast<Payload*>(c.payload);
                       // Set before the inner trace, so the tag shows that this shader ran even
                       // though the inner ray is refused.
                       p.tag = 9;
                       Payload inner;
                       c.traceRay(c.bindings->accelerationStructure(0), 0, 0xFF, 0, 1, 0,
                                  {{0, 0, 10}, 0.0f, {0, 0, -1}, 1000.0f}, &inner);
                       // inner.tag is still 0 if the inner ray was dropped. Had it run, a hit on
                       // this same group would have left 9 and a miss 100.
                       p.anyHits = inner.tag;
                     }});
  exports.push_back({"callDouble", ShaderStage::Callable, 4, 0, {}, [](const ShaderCall& c) {
                       *static_cast<UINT*>(c.payload) *= 2;
                     }});
  gpu::registerShaderLibrary("test.rays", std::move(exports));
  return true;
}();

class TraceTest : public RayTest {
 public:
  // The base class goes first because the pipeline and the buffer are made from its device. A test
  // that needs the descriptor-table form calls makePipeline(true) afterwards, which replaces this
  // pipeline.
  void SetUp() override {
    RayTest::SetUp();
    makePipeline(false);
    output = keep(makeResource(D3D12_HEAP_TYPE_DEFAULT, gpu_test::bufferDesc(256, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                               D3D12_RESOURCE_STATE_UNORDERED_ACCESS));
  }

  // Adds this class's own references to what the base class gives up. A new ComPtr member needs a
  // reset here as well.
  void releaseAll() override {
    RayTest::releaseAll();
    topHeap.reset();
    properties.reset();
    pipeline.reset();
    signature.reset();
  }

  // The pipeline over a global root signature of the ray's constants b0,
  // the top level t0 and the payload u0. The top level is a root view, or
  // with `topThroughTable` the one view of a descriptor table in `topHeap`.
  void makePipeline(bool topThroughTable) {
    gpu_test::Description d;
    // The order of these three calls fixes the root parameter indices that dispatch() uses: 0 for
    // the constants, 1 for the top level, 2 for the payload buffer. Both forms of the top level
    // take up exactly one parameter, so index 2 holds for either.
    d.constants(0, 0, 11);
    if (topThroughTable) {
      d.table({gpu_test::range(kSrv, 1, 0)});
    } else {
      d.view(D3D12_ROOT_PARAMETER_TYPE_SRV, 0);
    }
    d.view(D3D12_ROOT_PARAMETER_TYPE_UAV, 0);
    signature = gpu_test::makeRootSignature(device.get(), d);
    ASSERT_TRUE(signature);
    gpu_test::PipelineBuilder b;
    // A depth of 1 lets ray generation trace but not a closest-hit shader, which is what the
    // chRecurse case relies on.
    b.pipelineConfig(1).global(signature.get());
    b.library(gpu::shaderLibraryToken("test.rays"), {});
    // gB has no any-hit shader, and gIgnore shares chA with gA, so a hit through gIgnore also
    // carries tag 1.
    b.hitGroup("gA", "chA", "ahCount").hitGroup("gB", "chB").hitGroup("gIgnore", "chA", "ahIgnoreFirstInstance");
    b.hitGroup("gSphere", "chSphere", "", "isSphere").hitGroup("gRecurse", "chRecurse").shaderConfig(32, 16);
    ASSERT_EQ(b.create(device.get(), pipeline), S_OK);
    properties.reset();
    ASSERT_EQ(pipeline->QueryInterface(IID_PPV_ARGS(properties.put())), S_OK);
    // dispatch() chooses how to bind the top level by whether topHeap is set, so the heap must be
    // empty when the signature uses a root view.
    topHeap.reset();
    if (!topThroughTable) return;
    const D3D12_DESCRIPTOR_HEAP_DESC heapDesc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1,
                                              D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    ASSERT_EQ(device->CreateDescriptorHeap(&heapDesc, IID_PPV_ARGS(topHeap.put())), S_OK);
  }

  // Identifiers come from the current pipeline. table() asks for them at each dispatch, so
  // replacing the pipeline leaves no stale ones behind.
  std::vector<BYTE> identifier(const std::string& name) { return gpu_test::shaderIdentifier(properties.get(), name); }

  // A table of 64-byte records: an identifier and one word of local
  // arguments each.
  D3D12_GPU_VIRTUAL_ADDRESS table(const std::vector<std::string>& names, UINT64& size) {
    // An empty list still uploads 64 bytes, so there is a buffer to take an address from, while
    // the reported size is 0.
    std::vector<BYTE> bytes(std::max<size_t>(names.size(), 1) * 64);
    for (size_t i = 0; i < names.size(); ++i) {
      // An empty name leaves the 32 identifier bytes zero, the null identifier that runs no
      // shader. {"gA", "", "gB"} gives 192 bytes with gB at offset 128, and the middle record
      // still gets its local word 1001.
      if (!names[i].empty()) std::memcpy(&bytes[i * 64], identifier(names[i]).data(), 32);
      const UINT local = 1000 + static_cast<UINT>(i);
      std::memcpy(&bytes[i * 64 + 32], &local, 4);
    }
    size = names.size() * 64;
    return upload(bytes)->GetGPUVirtualAddress();
  }

  // Traces one ray and returns the payload read back. The change callback edits the finished
  // description just before recording. The output buffer is not cleared here, so a dispatch that
  // is dropped returns whatever an earlier one in the same test left.
  Payload dispatch(D3D12_GPU_VIRTUAL_ADDRESS top, const Ray& ray, const std::vector<std::string>& hitGroups,
                   const std::function<void(D3D12_DISPATCH_RAYS_DESC&)>& change = {}) {
    D3D12_DISPATCH_RAYS_DESC d{};
    UINT64 size = 0;
    d.RayGenerationShaderRecord.StartAddress = table({"rg"}, size);
    d.RayGenerationShaderRecord.SizeInBytes = 64;
    d.MissShaderTable.StartAddress = table({"miss0", "miss1"}, size);
    // table() overwrites size on each call, so this description takes its value before the next
    // table is built.
    d.MissShaderTable = {d.MissShaderTable.StartAddress, size, 64};
    d.HitGroupTable.StartAddress = table(hitGroups, size);
    d.HitGroupTable = {d.HitGroupTable.StartAddress, size, 64};
    d.CallableShaderTable.StartAddress = table({"callDouble"}, size);
    d.CallableShaderTable = {d.CallableShaderTable.StartAddress, size, 64};
    d.Width = d.Height = d.Depth = 1;
    if (change) change(d);
    auto rec = makeRecorder();
    auto* l = list4(rec.list.get());
    l->SetComputeRootSignature(signature.get());
    l->SetComputeRoot32BitConstants(0, 11, &ray, 0);
    if (topHeap) {
      // When topView is set it writes the descriptor itself and the top argument goes unused;
      // otherwise the view is built from top, and an address of 0 makes it a null view.
      if (topView) {
        topView(topHeap->GetCPUDescriptorHandleForHeapStart());
      } else {
        D3D12_SHADER_RESOURCE_VIEW_DESC view{};
        view.ViewDimension = D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE;
        view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
        view.RaytracingAccelerationStructure.Location = top;
        // An acceleration structure view names its structure by address in the description, so the
        // resource argument must be null.
        device->CreateShaderResourceView(nullptr, &view, topHeap->GetCPUDescriptorHandleForHeapStart());
      }
      ID3D12DescriptorHeap* heaps[] = {topHeap.get()};
      // The heap has to be set on the command list before a table handle from that heap is bound.
      l->SetDescriptorHeaps(1, heaps);
      l->SetComputeRootDescriptorTable(1, topHeap->GetGPUDescriptorHandleForHeapStart());
    } else {
      l->SetComputeRootShaderResourceView(1, top);
    }
    l->SetComputeRootUnorderedAccessView(2, output->GetGPUVirtualAddress());
    l->SetPipelineState1(pipeline.get());
    l->DispatchRays(&d);
    auto back = keep(makeResource(D3D12_HEAP_TYPE_READBACK, gpu_test::bufferDesc(256), D3D12_RESOURCE_STATE_COPY_DEST));
    const auto toCopy = gpu_test::transition(output, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
    l->ResourceBarrier(1, &toCopy);
    l->CopyBufferRegion(back, 0, output, 0, sizeof(Payload));
    // Returns the buffer to the state it was created in, which the next dispatch of the same test
    // expects and names as the before state of its own barrier.
    const auto toUav = gpu_test::transition(output, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    l->ResourceBarrier(1, &toUav);
    submit(rec.list.get());
    Payload p;
    std::memcpy(&p, readBack(back, sizeof p).data(), sizeof p);
    return p;
  }

  ComPtr<ID3D12RootSignature> signature;
  ComPtr<ID3D12StateObject> pipeline;
  ComPtr<ID3D12StateObjectProperties> properties;
  ComPtr<ID3D12DescriptorHeap> topHeap;
  // Writes the table's view in place of a view of the top level, when set.
  std::function<void(D3D12_CPU_DESCRIPTOR_HANDLE)> topView;
  // Made once per test in SetUp and shared by its dispatches; the payload lies at offset 0 of its
  // 256 bytes.
  ID3D12Resource* output = nullptr;
};

constexpr auto kOpaque = D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE;
constexpr auto kNonOpaque = D3D12_RAYTRACING_GEOMETRY_FLAG_NONE;
// Straight down onto one triangle of the squares, clear of their diagonal.
const Ray kDown{{0.3f, -0.2f, 10}, {0, 0, -1}};

// One case of the table test: scene builds the structures, the ray is traced through them with
// hitGroups as the records of the hit-group table, and check looks at the payload.
struct Fixture {
  const char* name;
  // Builds the scene and gives its top level.
  std::function<D3D12_GPU_VIRTUAL_ADDRESS(TraceTest&)> scene;
  Ray ray;
  std::vector<std::string> hitGroups;
  std::function<void(const Payload&)> check;
};

// One square under an instance with ID 4. The defaults give an opaque square that all mask bits
// reach and that adds nothing to the record index.
D3D12_GPU_VIRTUAL_ADDRESS oneSquare(TraceTest& t, D3D12_RAYTRACING_GEOMETRY_FLAGS flags = kOpaque, UINT mask = 0xFF,
                                    UINT contribution = 0, UINT instanceFlags = 0) {
  const auto bottom = t.buildBottom({t.triangles(squareAt(0), flags)});
  return t.buildTop({RayTest::instance(4, bottom, translation(0), mask, contribution, instanceFlags)});
}

// Squares at z = 0 (instance 0) and z = -1 (instance 1), neither opaque.
D3D12_GPU_VIRTUAL_ADDRESS stackedSquares(TraceTest& t) {
  const auto bottom = t.buildBottom({t.triangles(squareAt(0), kNonOpaque)});
  // Both instances share one bottom level. The ray from z = 10 meets them at t = 10 and t = 11, so
  // the distance tells them apart as well as the ID.
  return t.buildTop({RayTest::instance(0, bottom, translation(0)), RayTest::instance(1, bottom, translation(0, 0, -1))});
}

// kDown with other trace arguments; the multiplier keeps its default of 1.
Ray down(UINT flags, UINT mask = 0xFF, UINT contribution = 0, UINT miss = 0) {
  Ray r = kDown;
  r.flags = flags;
  r.mask = mask;
  r.contribution = contribution;
  r.miss = miss;
  return r;
}

// The hit record is the ray contribution + multiplier * geometry index + instance contribution.
// Most cases change one of these terms or one flag, and a tag or local word shows the effect. Hit
// kinds 0xFE and 0xFF are DXR's values for the front and back face of a triangle.
TEST_F(TraceTest, TraceRayReachesTheShadersDxrIndexingNames) {
  const Fixture fixtures[] = {
      {"hit group 0 from contribution 0", [](TraceTest& t) { return oneSquare(t); }, kDown, {"gA", "gB"},
       [](const Payload& p) {
         EXPECT_EQ(p.tag, 1u);
         EXPECT_FLOAT_EQ(p.t, 10.0f);
         EXPECT_EQ(p.instanceId, 4u);
         EXPECT_EQ(p.hitKind, 0xFEu);
         EXPECT_EQ(p.local, 1000u);
         EXPECT_EQ(p.extra, 42u);  // the callable doubled 21
       }},
      {"the record one stride on from the ray contribution", [](TraceTest& t) { return oneSquare(t); },
       down(0, 0xFF, 1), {"gA", "gB"},
       [](const Payload& p) {
         EXPECT_EQ(p.tag, 2u);
         EXPECT_EQ(p.local, 1001u);
       }},
      {"the record one stride on from the instance contribution",
       [](TraceTest& t) { return oneSquare(t, kOpaque, 0xFF, 1); }, kDown, {"gA", "gB"},
       [](const Payload& p) { EXPECT_EQ(p.tag, 2u); }},
      {"geometry 1 times the multiplier",
       [](TraceTest& t) {
         // The ray hits the second geometry, so with multiplier 2 the record is 0 + 2 * 1 + 0 = 2,
         // which is gB. A multiplier of 1 would land on the empty record between.
         const auto bottom = t.buildBottom({t.triangles(squareAt(-5)), t.triangles(squareAt(0))});
         return t.buildTop({RayTest::instance(0, bottom, translation(0))});
       },
       [] {
         Ray r = kDown;
         r.multiplier = 2;
         return r;
       }(),
       {"gA", "", "gB"},
       [](const Payload& p) {
         EXPECT_EQ(p.tag, 2u);
         EXPECT_EQ(p.geometry, 1u);
       }},
      {"mask 0x3F against 0x40 misses", [](TraceTest& t) { return oneSquare(t, kOpaque, 0x3F); }, down(0, 0x40),
       {"gA"}, [](const Payload& p) { EXPECT_EQ(p.tag, 100u); }},
      {"miss index 1", [](TraceTest& t) { return oneSquare(t); },
       [] {
         // x = 10 takes the ray past the square, so it misses, and miss index 1 selects the second
         // record of the miss table.
         Ray r{{10, 0, 10}, {0, 0, -1}};
         r.miss = 1;
         return r;
       }(),
       {"gA"},
       [](const Payload& p) {
         EXPECT_EQ(p.tag, 101u);
         EXPECT_FLOAT_EQ(p.t, 1000.0f);
       }},
      {"front faces culled", [](TraceTest& t) { return oneSquare(t); }, down(gpu::RAY_FLAG_CULL_FRONT_FACING_TRIANGLES), {"gA"},
       [](const Payload& p) { EXPECT_EQ(p.tag, 100u); }},
      {"back faces culled from behind",
       [](TraceTest& t) { return oneSquare(t); },
       [] {
         Ray r{{0, 0, -10}, {0, 0, 1}};
         r.flags = gpu::RAY_FLAG_CULL_BACK_FACING_TRIANGLES;
         return r;
       }(),
       {"gA"}, [](const Payload& p) { EXPECT_EQ(p.tag, 100u); }},
      {"back faces seen from behind", [](TraceTest& t) { return oneSquare(t); }, Ray{{0, 0, -10}, {0, 0, 1}}, {"gA"},
       [](const Payload& p) {
         EXPECT_EQ(p.tag, 1u);
         EXPECT_EQ(p.hitKind, 0xFFu);
       }},
      {"instance culling disabled",
       [](TraceTest& t) {
         return oneSquare(t, kOpaque, 0xFF, 0, D3D12_RAYTRACING_INSTANCE_FLAG_TRIANGLE_CULL_DISABLE);
       },
       down(gpu::RAY_FLAG_CULL_FRONT_FACING_TRIANGLES), {"gA"}, [](const Payload& p) { EXPECT_EQ(p.tag, 1u); }},
      {"counter-clockwise fronts",
       [](TraceTest& t) {
         return oneSquare(t, kOpaque, 0xFF, 0, D3D12_RAYTRACING_INSTANCE_FLAG_TRIANGLE_FRONT_COUNTERCLOCKWISE);
       },
       kDown, {"gA"}, [](const Payload& p) { EXPECT_EQ(p.hitKind, 0xFFu); }},
      {"facing judged in the instance's space",
       [](TraceTest& t) {
         const auto bottom = t.buildBottom({t.triangles(squareAt(0))});
         // A half turn about the x axis, as a 3x4 row-major matrix. In object space the ray starts
         // at (0.3, 0.2, -10) and points along +z, so it meets the back of the square although it
         // comes from above in the world.
         return t.buildTop({RayTest::instance(4, bottom, {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0})});
       },
       kDown, {"gA"}, [](const Payload& p) { EXPECT_EQ(p.hitKind, 0xFFu); }},
      {"any-hit of non-opaque geometry", [](TraceTest& t) { return oneSquare(t, kNonOpaque); }, kDown, {"gA"},
       [](const Payload& p) {
         EXPECT_EQ(p.tag, 1u);
         EXPECT_EQ(p.anyHits, 1u);
       }},
      {"no any-hit when the ray forces opacity", [](TraceTest& t) { return oneSquare(t, kNonOpaque); },
       down(gpu::RAY_FLAG_FORCE_OPAQUE), {"gA"}, [](const Payload& p) { EXPECT_EQ(p.anyHits, 0u); }},
      {"opaque geometry culled", [](TraceTest& t) { return oneSquare(t); }, down(gpu::RAY_FLAG_CULL_OPAQUE), {"gA"},
       [](const Payload& p) { EXPECT_EQ(p.tag, 100u); }},
      {"an any-hit ignoring the nearer instance", stackedSquares, kDown, {"gIgnore"},
       [](const Payload& p) {
         EXPECT_EQ(p.tag, 1u);
         // Instance 0 at t = 10 is seen and ignored, which leaves instance 1 one unit farther as
         // the closest hit.
         EXPECT_EQ(p.instanceId, 1u);
         EXPECT_FLOAT_EQ(p.t, 11.0f);
       }},
      {"accept the first hit", stackedSquares, down(gpu::RAY_FLAG_ACCEPT_FIRST_HIT_AND_END_SEARCH), {"gA"},
       [](const Payload& p) {
         EXPECT_EQ(p.tag, 1u);
         // The search ends with the first accepted hit, so the any-hit shader runs once. Which
         // square comes first depends on the traversal order, hence the two distances allowed
         // below.
         EXPECT_EQ(p.anyHits, 1u);
         // Embree's kernels for this CPU may round the distance in the last bit.
         EXPECT_TRUE(std::abs(p.t - 10.0f) < 1e-5f || std::abs(p.t - 11.0f) < 1e-5f) << p.t;
       }},
      {"skip the closest-hit shader", [](TraceTest& t) { return oneSquare(t); },
       down(gpu::RAY_FLAG_SKIP_CLOSEST_HIT_SHADER), {"gA"}, [](const Payload& p) { EXPECT_EQ(p.tag, 0u); }},
      {"a box with its intersection shader",
       [](TraceTest& t) {
         const auto bottom = t.buildBottom({t.boxes({{2, -0.5f, -0.5f, 3, 0.5f, 0.5f}})});
         return t.buildTop({RayTest::instance(6, bottom, translation(0))});
       },
       Ray{{2.5f, 0, 10}, {0, 0, -1}}, {"gSphere"},
       [](const Payload& p) {
         EXPECT_EQ(p.tag, 3u);
         EXPECT_NEAR(p.t, 9.5f, 1e-5);
         EXPECT_EQ(p.hitKind, 7u);
       }},
      {"a box its intersection shader reports nothing for",
       [](TraceTest& t) {
         const auto bottom = t.buildBottom({t.boxes({{2, -0.5f, -0.5f, 3, 0.5f, 0.5f}})});
         return t.buildTop({RayTest::instance(6, bottom, translation(0))});
       },
       Ray{{2.95f, 0.45f, 10}, {0, 0, -1}}, {"gSphere"}, [](const Payload& p) { EXPECT_EQ(p.tag, 100u); }},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    const auto top = f.scene(*this);
    f.check(dispatch(top, f.ray, f.hitGroups));
    // These traces are all valid, misses included, so a message left on the device fails the case
    // that caused it.
    for (const auto& m : gpu::testing::takeMessages(device.get())) ADD_FAILURE() << m.text;
  }
}

// Each dispatch is followed at once by its own message check, so that a message is matched to the
// trace that caused it.
TEST_F(TraceTest, TracesThatCannotRunAreReportedAndMiss) {
  // No structure at the address: the miss shader runs.
  const Payload none = dispatch(upload(std::vector<BYTE>(256))->GetGPUVirtualAddress(), kDown, {"gA"});
  EXPECT_EQ(none.tag, 100u);
  expectOneMessage(gpu::testing::kMessageRayDispatch, {"DispatchRays", "holds no top-level structure"});
  // A bottom level where the top level belongs.
  const D3D12_GPU_VIRTUAL_ADDRESS bottom = buildBottom({triangles(squareAt(0))});
  EXPECT_EQ(dispatch(bottom, kDown, {"gA"}).tag, 100u);
  expectOneMessage(gpu::testing::kMessageRayDispatch, {gpu::hexAddress(bottom) + ", a bottom-level structure"});
  // A closest-hit tracing past the pipeline's depth of 1: the inner ray is
  // dropped.
  const Payload deep = dispatch(oneSquare(*this), kDown, {"gRecurse"});
  EXPECT_EQ(deep.tag, 9u);
  // The inner payload kept its initial tag of 0, so neither a hit nor a miss shader ran for the
  // inner ray.
  EXPECT_EQ(deep.anyHits, 0u);
  expectOneMessage(gpu::testing::kMessageRayDispatch, {"recursion depth of 1"});
}

TEST_F(TraceTest, ANullTopLevelViewForcesAMissThatIsNoFault) {
  // Replaces the root-view pipeline from SetUp. topView stays unset in this test, so dispatch()
  // makes the view from the address it is given.
  makePipeline(true);
  // The view reaches a real top level...
  EXPECT_EQ(dispatch(oneSquare(*this), kDown, {"gA"}).tag, 1u);
  // ...and, null, lets every ray miss.
  EXPECT_EQ(dispatch(0, kDown, {"gA"}).tag, 100u);
  for (const auto& m : gpu::testing::takeMessages(device.get())) ADD_FAILURE() << m.text;
}

// A descriptor table's t register holding something other than a top
// level: each trace misses and the dispatch reports what the view is.
TEST_F(TraceTest, ATableViewThatIsNoTopLevelIsReportedAndMisses) {
  makePipeline(true);
  ID3D12Resource* buffer = upload(std::vector<BYTE>(256));
  ID3D12Resource* texture = keep(makeResource(D3D12_HEAP_TYPE_DEFAULT, gpu_test::textureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM),
                                              D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE));
  const auto view = [](D3D12_SRV_DIMENSION dimension) {
    D3D12_SHADER_RESOURCE_VIEW_DESC v{};
    v.ViewDimension = dimension;
    v.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    return v;
  };
  // write puts a view into the heap's one descriptor, and parts are the pieces of text expected in
  // the message.
  struct Case {
    const char* name;
    std::function<void(D3D12_CPU_DESCRIPTOR_HANDLE)> write;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"a buffer view",
       [&](D3D12_CPU_DESCRIPTOR_HANDLE at) {
         D3D12_SHADER_RESOURCE_VIEW_DESC v = view(D3D12_SRV_DIMENSION_BUFFER);
         v.Format = DXGI_FORMAT_R32_UINT;
         // Elements are 4 bytes wide, so element 4 starts at byte 16. The message is expected to
         // name that address, not the start of the buffer.
         v.Buffer.FirstElement = 4;
         v.Buffer.NumElements = 16;
         device->CreateShaderResourceView(buffer, &v, at);
       },
       {"TraceRay through " + gpu::hexAddress(buffer->GetGPUVirtualAddress() + 16), "holds no top-level structure"}},
      {"a texture view",
       [&](D3D12_CPU_DESCRIPTOR_HANDLE at) {
         D3D12_SHADER_RESOURCE_VIEW_DESC v = view(D3D12_SRV_DIMENSION_TEXTURE2D);
         v.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
         v.Texture2D.MipLevels = 1;
         device->CreateShaderResourceView(texture, &v, at);
       },
       {"TraceRay through a texture view", "not an acceleration structure", "the ray misses"}},
      {"a structure view of an address without one",
       [&](D3D12_CPU_DESCRIPTOR_HANDLE at) {
         D3D12_SHADER_RESOURCE_VIEW_DESC v = view(D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE);
         v.RaytracingAccelerationStructure.Location = buffer->GetGPUVirtualAddress();
         device->CreateShaderResourceView(nullptr, &v, at);
       },
       {"TraceRay through " + gpu::hexAddress(buffer->GetGPUVirtualAddress()), "holds no top-level structure"}},
      // The address a texture view traces through, given by the caller: the
      // view names a structure, so the trace names its address.
      {"a structure view of the all-ones address",
       [&](D3D12_CPU_DESCRIPTOR_HANDLE at) {
         D3D12_SHADER_RESOURCE_VIEW_DESC v = view(D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE);
         v.RaytracingAccelerationStructure.Location = ~D3D12_GPU_VIRTUAL_ADDRESS{0};
         device->CreateShaderResourceView(nullptr, &v, at);
       },
       {"TraceRay through " + gpu::hexAddress(~D3D12_GPU_VIRTUAL_ADDRESS{0}), "holds no top-level structure"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lambdas refer to this test's locals, so topView may be called only while the test body
    // runs. The 0 passed as top below is ignored.
    topView = c.write;
    EXPECT_EQ(dispatch(0, kDown, {"gA"}).tag, 100u);
    expectOneMessage(gpu::testing::kMessageRayDispatch, c.parts);
  }
}

TEST_F(TraceTest, MisalignedTablesAreRefusedWhenRecorded) {
  // Each edit breaks one alignment rule: table starts must be multiples of 64, so adding 32 to an
  // aligned start spoils it, and strides must be multiples of 32, which 48 is not.
  const std::pair<std::function<void(D3D12_DISPATCH_RAYS_DESC&)>, const char*> cases[] = {
      {[](D3D12_DISPATCH_RAYS_DESC& d) { d.RayGenerationShaderRecord.StartAddress += 32; }, "64-byte aligned"},
      {[](D3D12_DISPATCH_RAYS_DESC& d) { d.HitGroupTable.StrideInBytes = 48; }, "multiple of 32 bytes"},
      {[](D3D12_DISPATCH_RAYS_DESC& d) { d.MissShaderTable.StartAddress += 32; }, "64-byte aligned"},
  };
  for (const auto& [change, part] : cases) {
    const Payload p = dispatch(oneSquare(*this), kDown, {"gA"}, change);
    // The dropped dispatch writes nothing, and no earlier dispatch in this test wrote the buffer,
    // so the tag is 0. A valid dispatch added ahead of these cases would leave its own tag here.
    EXPECT_EQ(p.tag, 0u);
    expectOneMessage(gpu::testing::kMessageRayDispatch, {"DispatchRays", part, "dropped"});
  }
}

TEST_F(TraceTest, ForeignIdentifiersAreRefused) {
  // A hit record naming a shader of another kind.
  const Payload p = dispatch(oneSquare(*this), kDown, {"miss0"});
  // 0 and not 100: the record is refused, and the miss shader it names does not run in place of a
  // hit group.
  EXPECT_EQ(p.tag, 0u);
  expectOneMessage(gpu::testing::kMessageRayDispatch, {"hit-group record", "not one of the pipeline's hit groups"});
}

}  // namespace

/*
 * Builds ray tracing state objects from sub-object lists and checks both outcomes: the shader
 * identifiers of pipelines that are made, and the error code and message for descriptions that are
 * refused. The fixture makes one global and one local root signature before each test, and a test
 * adds them to a PipelineBuilder together with libraries, hit groups and configurations.
 * Sub-objects are referred to by their position in the builder, so the order of builder calls
 * matters both for associations and for the message texts expected. The table of ray types feeds
 * the large pipeline; the other tests start from a four-export one.
 */
#include <array>
#include <functional>
#include <set>

#include "gpu/shader_library.h"
#include "gpu_fixture.h"
#include "pipeline_fixture.h"
#include "root_description.h"

namespace {

using gpu_test::Description;
using gpu_test::GpuTest;
using gpu_test::PipelineBuilder;

// A ray type's miss shader and its hit groups for triangles, boxes and hair
// segments: {group, closest-hit, any-hit, intersection}, empty when absent.
struct Group {
  // Null in a slot written as {}, which is how a ray type without a group for that geometry is
  // told apart from a group lacking one shader, whose string is "".
  const char* name;
  const char* closest;
  const char* any;
  const char* intersection;
};
struct RayType {
  const char* miss;
  // In the order triangles, boxes, hair segments. A ray type given {} has three empty slots and so
  // brings only its miss shader.
  std::array<Group, 3> slots;
};

// Groups per ray type that has some, from the top: 3, 3, 2, 1, 1 and 3, together 13. Intersection
// shaders are shared: three groups name bboxIntersection and four name hairSegmentIntersection, so
// collecting exports from here has to drop repeats.
const RayType kRayTypes[12] = {
    {"miss_Shadow",
     {{{"TriShadowHitGroup", "closestHit_Shadow", "anyhit_Shadow", ""},
       {"BBoxShadowHitGroup", "closestHit_BBox_Shadow", "anyhit_BBox_Shadow", "bboxIntersection"},
       {"HairSegmentShadowHitGroup", "closestHit_HairSegment_Shadow", "anyhit_HairSegment_Shadow",
        "hairSegmentIntersection"}}}},
    {"miss_Intersection",
     {{{"TriFindDistHitGroup", "closestHit_Intersection", "anyHit_Intersection", ""},
       {"BBoxFindDistHitGroup", "closestHit_BBox_Intersection", "", "bboxIntersection"},
       {"HairSegmentFindDistHitGroup", "closestHit_HairSegment_Intersection", "anyHit_HairSegment_Intersection",
        "hairSegmentIntersection"}}}},
    {"miss_EvalAmbientOcclusion", {}},
    {"miss_Gizmo",
     {{{"TriGizmoHitGroup", "closestHit_Gizmo", "anyHit_Gizmo", ""},
       {},
       {"HairSegmentGizmoHitGroup", "closestHit_HairSegment_Gizmo", "anyHit_HairSegment_Gizmo",
        "hairSegmentIntersection"}}}},
    {"miss_Decal", {{{}, {"DecalHitGroup", "", "anyHit_Decal", "decalUnitAABBIntersection"}, {}}}},
    {"miss_RoundEdges", {{{"TriRoundEdgesHitGroup", "closestHit_RoundEdges", "anyhit_RoundEdges", ""}, {}, {}}}},
    {"sp_miss_traceForwardRay",
     {{{"TriHitStagesForwardGroup", "sp_closestHit_tri_traceForwardRay", "sp_anyHit_tri_traceForwardRay", ""},
       {"BBoxHitStagesForwardGroup", "sp_closestHit_bbox_traceForwardRay", "", "bboxIntersection"},
       {"HairSegmentHitStagesForwardGroup", "sp_closestHit_HairSegment_traceForwardRay",
        "sp_anyHit_HairSegment_traceForwardRay", "hairSegmentIntersection"}}}},
    {"sp_miss_stage_sampleBRDF", {}},
    {"sp_miss_stage_sampleBRDFHair4", {}},
    {"sp_miss_stage_evalLight_chooseForwardRay", {}},
    {"sp_miss_stage_evalLightTree_chooseForwardRay", {}},
    {"sp_miss_stage_evalLightTreeMulti_chooseForwardRay", {}},
};

class StateObjectTest : public GpuTest {
 public:
  void releaseAll() override {
    pipeline.reset();
    globalSignature.reset();
    localSignature.reset();
  }

  void SetUp() override {
    GpuTest::SetUp();
    // The registers the library's kernels reach: space 0 and the hair
    // outputs' space 3 globally, a geometry's space 1 (t1 to t11 as the
    // program's geometry tables hold them) through the local signature.
    Description g;
    // The ranges append to one another, so in table slots the UAVs start at 0, the SRVs at 170,
    // the CBVs at 323, the second SRV range at 460 and the space 3 UAVs at 468, for 660
    // descriptors in all.
    g.table({gpu_test::range(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 170, 0),
             gpu_test::range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 153, 0),
             gpu_test::range(D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 137, 0),
             gpu_test::range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 8, 170),
             gpu_test::range(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 192, 0, 3)});
    globalSignature = gpu_test::makeRootSignature(device.get(), g);
    Description l;
    // Two 32-bit constants at b0 and three SRV ranges that meet without overlapping: t1 to t11,
    // t12 to t19 and t20 to t27, all in space 1. The flag is what lets the signature be used as a
    // local one.
    l.constants(0, 1, 2)
        .table({gpu_test::range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 11, 1, 1),
                gpu_test::range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 8, 12, 1),
                gpu_test::range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 8, 20, 1)})
        .with(D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE);
    localSignature = gpu_test::makeRootSignature(device.get(), l);
    // A signature that failed to build comes back null; a fatal failure here keeps the test body
    // from running with it.
    ASSERT_TRUE(globalSignature && localSignature);
  }

  // A small shadow-ray pipeline: one ray-generation shader, a miss shader
  // and a triangle hit group.
  PipelineBuilder smallPipeline(UINT depth = 1) {
    PipelineBuilder b;
    // The calls below fix the positions: pipeline configuration 0, global signature 1, library 2,
    // hit group 3. What a caller adds next is sub-object 4, the number the refusal messages are
    // checked for, so a call inserted here would shift them.
    b.pipelineConfig(depth).global(globalSignature.get());
    b.library(gpu::shaders::libraryToken(),
              {"sp_raygen_stages_pathTracing", "miss_Shadow", "closestHit_Shadow", "anyhit_Shadow"});
    b.hitGroup("TriShadowHitGroup", "closestHit_Shadow", "anyhit_Shadow");
    // Still without a shader configuration, which the caller has to add: a pipeline that none
    // reaches is refused.
    return b;
  }

  ComPtr<ID3D12RootSignature> globalSignature;
  ComPtr<ID3D12RootSignature> localSignature;
  ComPtr<ID3D12StateObject> pipeline;
};

// The renderer's pipeline: 146 callables (140 of them node callables the
// test names), 18 ray-generation shaders, 12 miss shaders, 13 hit groups of
// 26 hit shaders, the local root signature on the hit shaders.
TEST_F(StateObjectTest, RendererPipelineOf202ExportsIsMade) {
  std::vector<std::string> all, hitShaders;
  // Keeps first-come order and skips "", the mark of an absent shader. A library must not list an
  // export twice, and the counts checked below are of distinct names.
  const auto addOnce = [](std::vector<std::string>& list, const std::string& name) {
    if (!name.empty() && std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
  };
  for (const auto& e : gpu::shaders::fixedExports()) {
    if (e.stage == gpu::ShaderStage::Callable) addOnce(all, e.name);
  }
  // Names run from call_node_0 to call_node_139. They are registered before the pipeline is made
  // because its library sub-object lists them as exports.
  for (int i = 0; i < 140; ++i) {
    const std::string name = "call_node_" + std::to_string(i);
    gpu::shaders::addNodeCallable(name);
    addOnce(all, name);
  }
  for (const auto& e : gpu::shaders::fixedExports()) {
    if (e.stage == gpu::ShaderStage::RayGeneration) addOnce(all, e.name);
  }
  std::vector<const Group*> groups;
  for (const RayType& t : kRayTypes) {
    addOnce(all, t.miss);
    for (const Group& g : t.slots) {
      // Must come first: the comparison below builds a std::string from the name, which a null
      // pointer does not allow.
      if (!g.name) continue;
      if (std::none_of(groups.begin(), groups.end(), [&](const Group* o) { return std::string(o->name) == g.name; })) {
        // The pointer stays valid because the table is a constant with static lifetime.
        groups.push_back(&g);
        for (const char* s : {g.closest, g.any, g.intersection}) {
          addOnce(all, s);
          addOnce(hitShaders, s);
        }
      }
    }
  }
  ASSERT_EQ(all.size(), 202u);
  // New names per ray type with groups: 8 for shadow, counting the two shared intersection
  // shaders, then 5, 4, 2, 2 and 5.
  ASSERT_EQ(hitShaders.size(), 26u);
  ASSERT_EQ(groups.size(), 13u);

  PipelineBuilder b;
  b.pipelineConfig(3).global(globalSignature.get()).library(gpu::shaders::libraryToken(), all);
  for (const Group* g : groups) b.hitGroup(g->name, g->closest, g->any, g->intersection);
  // Taken before local() so that it is the index the signature is about to get: three sub-objects
  // and 13 groups precede it, so 16.
  const size_t local = b.count();
  // The shader configuration has no association of its own; as the only one it applies to every
  // export.
  b.local(localSignature.get()).associate(local, hitShaders).shaderConfig(48, 24);
  ASSERT_EQ(b.create(device.get(), pipeline), S_OK);

  ComPtr<ID3D12StateObjectProperties> properties;
  ASSERT_EQ(pipeline->QueryInterface(IID_PPV_ARGS(properties.put())), S_OK);
  std::set<std::array<BYTE, 32>> identifiers;
  // Used only to turn names into the wide strings that GetShaderIdentifier takes; nothing is built
  // from it.
  PipelineBuilder names;
  for (const auto& n : all) {
    const void* id = properties->GetShaderIdentifier(names.name(n));
    ASSERT_NE(id, nullptr) << n;
    std::array<BYTE, 32> bytes;
    // An identifier is 32 bytes. The set holds copies of the bytes, since comparing pointers would
    // not show two exports with equal identifiers.
    std::memcpy(bytes.data(), id, 32);
    identifiers.insert(bytes);
  }
  for (const Group* g : groups) {
    const void* id = properties->GetShaderIdentifier(names.name(g->name));
    ASSERT_NE(id, nullptr) << g->name;
    std::array<BYTE, 32> bytes;
    std::memcpy(bytes.data(), id, 32);
    identifiers.insert(bytes);
  }
  // The set drops repeats, so it reaches 215 only when no two shaders or groups share an
  // identifier.
  EXPECT_EQ(identifiers.size(), 202u + 13u);
  // One past the last registered node callable.
  EXPECT_EQ(properties->GetShaderIdentifier(names.name("call_node_140")), nullptr);
  EXPECT_EQ(properties->GetShaderIdentifier(names.name("noSuchShader")), nullptr);
}

TEST_F(StateObjectTest, IdentifiersNameTheirStateObject) {
  auto b = smallPipeline();
  // The shadow group reads a geometry's table.
  const size_t local = b.count();
  b.local(localSignature.get()).associate(local, {"closestHit_Shadow", "anyhit_Shadow"}).shaderConfig(20, 8);
  ASSERT_EQ(b.create(device.get(), pipeline), S_OK);
  ComPtr<ID3D12StateObject> second;
  // The same description a second time, so that any difference between identifiers comes from the
  // state object and not from its contents.
  ASSERT_EQ(b.create(device.get(), second), S_OK);
  ComPtr<ID3D12StateObjectProperties> p1, p2;
  ASSERT_EQ(pipeline->QueryInterface(IID_PPV_ARGS(p1.put())), S_OK);
  ASSERT_EQ(second->QueryInterface(IID_PPV_ARGS(p2.put())), S_OK);
  PipelineBuilder names;
  const void* a = p1->GetShaderIdentifier(names.name("TriShadowHitGroup"));
  const void* c = p2->GetShaderIdentifier(names.name("TriShadowHitGroup"));
  ASSERT_TRUE(a && c);
  EXPECT_NE(std::memcmp(a, c, 32), 0);
  // Asking again gives the same pointer, not just equal bytes.
  EXPECT_EQ(p1->GetShaderIdentifier(names.name("TriShadowHitGroup")), a);
}

struct Refused {
  const char* name;
  // Adds to the small pipeline whatever makes it invalid.
  std::function<void(StateObjectTest*, PipelineBuilder&)> change;
  // Pieces of text expected in the message, not the whole of it.
  std::vector<std::string> parts;
  // Recursion depth for the pipeline configuration; one case raises it to 32, just above the limit
  // of 31.
  UINT depth = 1;
};

TEST_F(StateObjectTest, InvalidDescriptionsAreRefusedNamingTheSubObject) {
  // Where the fault lies elsewhere, a case still adds shaderConfig(20, 8), which fits the shadow
  // payload of 20 bytes and the 8 bytes of triangle attributes. Otherwise the missing
  // configuration would be a second reason to refuse.
  const Refused cases[] = {
      {"unknown export",
       [](StateObjectTest*, PipelineBuilder& b) {
         b.library(gpu::shaders::libraryToken(), {"noSuchShader"}).shaderConfig(20, 8);
       },
       {"sub-object 4 (DXIL_LIBRARY)", "has no export 'noSuchShader'"}},
      {"unknown library",
       [](StateObjectTest*, PipelineBuilder& b) {
         b.library(gpu::shaderLibraryToken("no.such.library"), {"x"}).shaderConfig(20, 8);
       },
       {"sub-object 4 (DXIL_LIBRARY)", "no CPU shader library"}},
      {"missing import",
       [](StateObjectTest*, PipelineBuilder& b) { b.hitGroup("G", "closestHit_Gizmo").shaderConfig(20, 8); },
       {"sub-object 4 (HIT_GROUP)", "imports 'closestHit_Gizmo'"}},
      {"import of the wrong stage",
       [](StateObjectTest*, PipelineBuilder& b) { b.hitGroup("G", "anyhit_Shadow").shaderConfig(20, 8); },
       {"(HIT_GROUP)", "'anyhit_Shadow' is no closest-hit shader"}},
      {"payload above the configuration",
       [](StateObjectTest*, PipelineBuilder& b) { b.shaderConfig(16, 8); },
       {"sub-object 4 (RAYTRACING_SHADER_CONFIG)", "payload of 20 bytes, above the 16 allowed"}},
      {"attributes above the configuration",
       [](StateObjectTest*, PipelineBuilder& b) { b.shaderConfig(20, 4); },
       {"(RAYTRACING_SHADER_CONFIG)", "attributes of 8 bytes"}},
      {"attributes above 32 bytes",
       [](StateObjectTest*, PipelineBuilder& b) { b.shaderConfig(20, 36); },
       {"(RAYTRACING_SHADER_CONFIG)", "at most 32 bytes"}},
      {"two configurations without associations",
       [](StateObjectTest*, PipelineBuilder& b) { b.shaderConfig(20, 8).shaderConfig(32, 8); },
       {"no single RAYTRACING_SHADER_CONFIG reaches"}},
      {"no configuration", [](StateObjectTest*, PipelineBuilder&) {}, {"no single RAYTRACING_SHADER_CONFIG"}},
      {"recursion above 31",
       [](StateObjectTest*, PipelineBuilder& b) { b.shaderConfig(20, 8); },
       {"sub-object 0 (RAYTRACING_PIPELINE_CONFIG)", "32 is above 31"},
       32},
      {"global signature given as local",
       [](StateObjectTest* t, PipelineBuilder& b) { b.shaderConfig(20, 8).local(t->globalSignature.get()); },
       {"(LOCAL_ROOT_SIGNATURE)", "lacks D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE"}},
      {"association of an unknown name",
       [](StateObjectTest* t, PipelineBuilder& b) {
         // The shader configuration takes this index and the local signature the next, hence
         // `local + 1`: the association points at a real signature and only the name is unknown.
         const size_t local = b.count();
         b.shaderConfig(20, 8).local(t->localSignature.get()).associate(local + 1, {"ghost"});
       },
       {"(SUBOBJECT_TO_EXPORTS_ASSOCIATION)", "associates 'ghost'"}},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh builder for each case, so no change carries over to the next.
    auto b = smallPipeline(c.depth);
    c.change(this, b);
    EXPECT_EQ(b.create(device.get(), pipeline), E_INVALIDARG);
    // Nothing in this test fills the member beforehand, so it must still be empty after a refusal.
    EXPECT_FALSE(pipeline);
    expectOneMessage(gpu::testing::kMessageInvalidStateObject, c.parts);
  }
}

}  // namespace

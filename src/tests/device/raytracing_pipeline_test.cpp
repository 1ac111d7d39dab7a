/*
 * Checks the ray tracing pipeline from its description to the finished device object. The
 * description collects export names, hit groups and callables from a node type provider, and
 * `addSubObjects` turns them into the ordered subobject list that D3D12 takes.
 * `RayTracingPipelineTable` then builds one entry per device, from which shader identifiers are
 * copied into a block with fixed positions. The plain tests need no device; those on
 * `RayTracingPipelineTest` create both root signatures first and check at the end that nothing is
 * left alive.
 */
#include "kldx/d3d/raytracing_pipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/shader_library.h"
#include "kldx/params/node_type_callables.h"
#include "kldx/d3d/scene_root_signatures.h"
#include "kldx/d3d/state_subobjects.h"
#include "node_types_fake.h"
#include "render_log_capture.h"
#include "software_device_test.h"

namespace {

using namespace kldx;
using kldx_test::FakeNodeTypes;

// The comparison yields 0 or 1, which is added up. A result of 1 thus proves both that a name is
// present and that it is not repeated.
int countOf(const WideNameTable& table, const std::wstring& name) {
  int n = 0;
  for (const std::wstring& listed : table) n += listed == name;
  return n;
}

TEST(NodeCallableName, KindPrefixes) {
  const struct {
    int32_t kind;
    const char* type;
    std::wstring name;
  } cases[] = {
      {0, "TexNoise", L"call_quenor_TexNoise"},
      {1, "Blend", L"call_internal_Blend"},
      {2, "Mix", L"call_kelo_Mix"},
      {2, "\xE9t\xE9", L"call_kelo_\u00E9t\u00E9"},  // bytes widen as they are
  };
  // In the last row the byte 0xE9 must become U+00E9. Where `char` is signed, widening it without
  // going through an unsigned type would give 0xFFE9 instead.
  for (const auto& c : cases) EXPECT_EQ(nodeCallableName(c.kind, c.type), c.name) << c.type;
}

TEST(RayTracingPipelineDesc, ExportsOfTheLibrary) {
  const FakeNodeTypes nodeTypes(140);
  const RayTracingPipelineDesc desc(nodeTypes);
  // The total is the sum of the two lists below: 176 exports outside the hit groups and 26 hit
  // shaders make 202.
  EXPECT_EQ(desc.allExports.count(), 202);
  // 146 callables are the 6 fixed ones plus 140 node types; 12 of the others are the miss shaders
  // counted separately below.
  EXPECT_EQ(desc.nonHitExports.count(), 146 + 18 + 12);
  EXPECT_EQ(desc.hitShaderExports.count(), 26);
  EXPECT_EQ(desc.missExports.count(), 12);
  // The ray-type table names 13 distinct groups.
  EXPECT_EQ(desc.hitGroups.count(), 13);
  EXPECT_EQ(desc.maxPayloadSize, 48u);
  EXPECT_EQ(desc.maxAttributeSize, 24u);
  ASSERT_EQ(desc.callables.count(), 146);
  // Capacity equal to count means the table was sized once for its final length.
  EXPECT_EQ(desc.callables.capacity(), 146);
  // Shared shaders are listed once; spellings are case-exact.
  EXPECT_EQ(countOf(desc.hitShaderExports, L"bboxIntersection"), 1);
  EXPECT_EQ(countOf(desc.hitShaderExports, L"hairSegmentIntersection"), 1);
  EXPECT_EQ(countOf(desc.allExports, L"anyhit_Shadow"), 1);
  EXPECT_EQ(countOf(desc.allExports, L"anyHit_Intersection"), 1);
  EXPECT_EQ(countOf(desc.allExports, L"anyHit_Shadow"), 0);
  EXPECT_EQ(desc.allExports[0], L"callableGGXDir");
  // Callables occupy positions 0 to 145, so the first export after them sits at 146.
  EXPECT_EQ(desc.allExports[146], L"sp_raygen_stages_updateOverlay");
}

TEST(RayTracingPipelineDesc, CallablesFixedThenOnePerNodeType) {
  // No node type, a single one and many: the fixed part has to stay the same while the rest grows.
  for (int32_t nodeTypes : {0, 1, 140}) {
    // The provider is a temporary that ends with this statement, so the description has to answer
    // everything below from its own data.
    const RayTracingPipelineDesc desc{FakeNodeTypes(nodeTypes)};
    ASSERT_EQ(desc.callables.count(), 6 + nodeTypes);
    // The 56 exports that do not depend on node types are the 176 - 146 = 30 other non-hit exports
    // and the 26 hit shaders.
    EXPECT_EQ(desc.allExports.count(), 56 + 6 + nodeTypes);
    const struct {
      int32_t index;
      std::wstring name;
      uint64_t parameterSize;
    } expected[] = {{0, L"callableGGXDir", 4},
                    {4, L"sp_callable_stage_shadeGlobalFog", 4},
                    {5, L"call_empty", 16},
                    {6, FakeNodeTypes::name(0), 16},
                    {6 + 139, FakeNodeTypes::name(139), 16}};
    for (const auto& e : expected) {
      // Rows beyond the current count are skipped: with no node types indices 6 and 145 do not
      // exist, with one only 145 is left out.
      if (e.index >= desc.callables.count()) continue;
      EXPECT_TRUE(desc.callables[e.index].valid);
      EXPECT_EQ(desc.callables[e.index].name, e.name) << nodeTypes;
      EXPECT_EQ(desc.callables[e.index].parameterSize, e.parameterSize) << e.index;
    }
  }
}

TEST(RayTracingPipelineDesc, SubObjectsInOrder) {
  const RayTracingPipelineDesc desc(FakeNodeTypes(3));
  PipelineStateObjectWrapper wrapper;
  desc.addSubObjects(wrapper, nullptr);
  // Library, 13 hit groups, local root signature, association, configuration.
  ASSERT_EQ(wrapper.subobjects.count(), 17);
  const auto* library = static_cast<const DXILLibraySubObject*>(wrapper.subobjects[0]);
  // Nine callables here: the 6 fixed ones and 3 node types.
  EXPECT_EQ(library->desc.NumExports, 56u + 9u);
  EXPECT_EQ(library->desc.DXILLibrary.pShaderBytecode, gpu::shaders::libraryToken().c_str());
  const struct {
    int32_t index;
    std::wstring name;
    D3D12_HIT_GROUP_TYPE type;
  } groups[] = {
      {1, L"TriShadowHitGroup", D3D12_HIT_GROUP_TYPE_TRIANGLES},
      {2, L"BBoxShadowHitGroup", D3D12_HIT_GROUP_TYPE_PROCEDURAL_PRIMITIVE},
      {9, L"DecalHitGroup", D3D12_HIT_GROUP_TYPE_PROCEDURAL_PRIMITIVE},
      {10, L"TriRoundEdgesHitGroup", D3D12_HIT_GROUP_TYPE_TRIANGLES},
      {13, L"HairSegmentHitStagesForwardGroup", D3D12_HIT_GROUP_TYPE_PROCEDURAL_PRIMITIVE},
  };
  for (const auto& g : groups) {
    const auto* group = static_cast<const HitProgramSubObject*>(wrapper.subobjects[g.index]);
    EXPECT_EQ(group->subobject.Type, D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP);
    EXPECT_EQ(group->desc.HitGroupExport, g.name);
    EXPECT_EQ(group->desc.Type, g.type) << g.index;
  }
  // This group has an any-hit shader but no closest-hit shader, and the missing import must be a
  // null pointer rather than an empty name.
  const auto* decal = static_cast<const HitProgramSubObject*>(wrapper.subobjects[9]);
  EXPECT_EQ(decal->desc.ClosestHitShaderImport, nullptr);
  EXPECT_EQ(decal->desc.AnyHitShaderImport, std::wstring(L"anyHit_Decal"));
  EXPECT_EQ(wrapper.subobjects[14]->subobject.Type, D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE);
  const auto* association = static_cast<const ExportAssociationSubObject*>(wrapper.subobjects[15]);
  // The association refers to the local root signature by its position in the list, so inserting a
  // subobject before position 14 shifts this index too.
  EXPECT_EQ(association->index, 14);
  // The local root signature is tied to the 26 hit shader exports, not to ray generation, miss or
  // callable shaders.
  EXPECT_EQ(association->desc.NumExports, 26u);
  const auto* config = static_cast<const ShaderConfigSubObject*>(wrapper.subobjects[16]);
  EXPECT_EQ(config->desc.MaxPayloadSizeInBytes, 48u);
  EXPECT_EQ(config->desc.MaxAttributeSizeInBytes, 24u);
}

class RayTracingPipelineTest : public kldx_test::SoftwareDeviceTest {
 protected:
  void SetUp() override {
    SoftwareDeviceTest::SetUp();
    global = createSceneGlobalRootSignature(device);
    local = createSceneGeometryLocalRootSignature(device);
    ASSERT_TRUE(global && local);
  }
  void TearDown() override {
    // The fixture's own references go first, since they would otherwise be counted as live
    // objects. The base class is torn down last because the count still needs the device.
    global.reset();
    local.reset();
    gpu::testing::takeMessages(device.get());
    EXPECT_EQ(gpu::testing::liveObjects(device.get()), 0u);
    SoftwareDeviceTest::TearDown();
  }

  // A D3D12 shader identifier is 32 bytes long. Copying the bytes allows comparison by content,
  // and a null pointer becomes an empty vector.
  static std::vector<uint8_t> bytesOf(const void* identifier) {
    const auto* bytes = static_cast<const uint8_t*>(identifier);
    return bytes ? std::vector<uint8_t>(bytes, bytes + 32) : std::vector<uint8_t>{};
  }

  ComPtr<ID3D12RootSignature> global;
  ComPtr<ID3D12RootSignature> local;
};

TEST_F(RayTracingPipelineTest, BuildsTheDevicePipeline) {
  const FakeNodeTypes nodeTypes(140);
  kldx_test::LogCapture log;
  RayTracingPipelineTable table(1);
  table.createDevicePipeline(0, device, global, local, nodeTypes);
  const RayTracingPipelineEntry& entry = table.entries[0];
  ASSERT_TRUE(entry.stateObject);
  ASSERT_TRUE(entry.desc);
  EXPECT_EQ(table.callableCount.load(), 146);
  bool timed = false;
  // Other lines may be logged as well, so one line that matches in start, end and level is enough;
  // the duration between them varies.
  for (const auto& line : log.lines()) {
    timed |= line.text.starts_with("createStateObject call with D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE took ") &&
             line.text.ends_with(" milliseconds !\n") && line.level == kldx::LogDev;
  }
  EXPECT_TRUE(timed);

  ShaderIdentifierBlock block;
  const auto properties = getStateObjectProperties(entry.stateObject);
  entry.desc->getShaderIdentifiers(properties, block);
  const auto identifier = [&](const std::wstring& name) {
    return bytesOf(properties->GetShaderIdentifier(name.c_str()));
  };
  using B = ShaderIdentifierBlock;
  const struct {
    int32_t entry;
    std::wstring name;
  } cases[] = {
      {0, L"sp_raygen_stages_updateOverlay"},
      {17, L"debugDrawEnvironmentImportanceSamples"},
      {B::kCallables + 5, L"call_empty"},
      {B::kCallables + 145, FakeNodeTypes::name(139)},
      {B::kMiss + 1, L"miss_Intersection"},
      {B::kMiss + 11, L"sp_miss_stage_evalLightTreeMulti_chooseForwardRay"},
      {B::hitGroup(HitGroupSlot::Triangles, 1), L"TriFindDistHitGroup"},
      // Ray types without a group of a kind take ray type 0's.
      {286 + 2, L"TriShadowHitGroup"},
      {286 + 4, L"TriShadowHitGroup"},
      {298 + 4, L"DecalHitGroup"},
      {298 + 3, L"BBoxShadowHitGroup"},
      {310 + 3, L"HairSegmentGizmoHitGroup"},
      {310 + 11, L"HairSegmentShadowHitGroup"},
  };
  for (const auto& c : cases) {
    // Checked first because an unknown name gives an empty vector, and two empty vectors would
    // compare equal below.
    ASSERT_FALSE(identifier(c.name).empty()) << c.entry;
    // The literal positions in the table follow from the layout: hit groups start at 286, with 12
    // ray types for each of three kinds. So 298 + 4 is ray type 4 of the second kind.
    EXPECT_EQ(bytesOf(block.identifiers[c.entry]), identifier(c.name)) << c.entry;
  }
  // Callables past the pipeline's stay empty.
  EXPECT_EQ(block.identifiers[B::kCallables + 146], nullptr);
  // 18 leading entries, 256 callables, 12 miss shaders and 3 * 12 hit groups add up to 322.
  EXPECT_EQ(B::kCount, 322);
}

TEST_F(RayTracingPipelineTest, SecondCreationKeepsTheDescriptionAndReplacesTheStateObject) {
  const FakeNodeTypes nodeTypes(0);
  RayTracingPipelineTable table(2);
  table.createDevicePipeline(1, device, global, local, nodeTypes);
  const RayTracingPipelineDesc* desc = table.entries[1].desc.get();
  // Holding the first state object keeps its address from being reused, which makes the later
  // pointer comparison meaningful. It is also why two state objects are alive at the end.
  const ComPtr<ID3D12StateObject> first = table.entries[1].stateObject;
  ASSERT_TRUE(first);
  EXPECT_EQ(table.callableCount.load(), 6);
  // Entry 1 was built, so entry 0 must remain untouched.
  EXPECT_FALSE(table.entries[0].desc);
  table.createDevicePipeline(1, device, global, local, nodeTypes);
  EXPECT_EQ(table.entries[1].desc.get(), desc);
  EXPECT_TRUE(table.entries[1].stateObject);
  EXPECT_NE(table.entries[1].stateObject.get(), first.get());
  EXPECT_EQ(gpu::testing::liveObjects(device.get(), gpu::testing::ObjectKind::StateObject), 2u);
}

// A node type whose callable the library lacks: the device refuses the
// pipeline, which is reported; the property query then finds no state object.
TEST_F(RayTracingPipelineTest, RefusedStateObjectIsReportedWithItsLine) {
  const FakeNodeTypes nodeTypes(1, "NotInTheLibrary");
  kldx_test::LogCapture log;
  RayTracingPipelineTable table(1);
  try {
    table.createDevicePipeline(0, device, global, local, nodeTypes);
    ADD_FAILURE() << "no error";
  } catch (const ComError& e) {
    // The exception comes from querying properties on the empty state object; the refusal itself
    // is only logged.
    EXPECT_EQ(e.Error(), E_POINTER);
  }
  EXPECT_FALSE(table.entries[0].stateObject);
  bool reported = false, timed = false;
  for (const auto& line : log.texts()) {
    reported |= line.find("at kldx::PipelineStateObjectWrapper::createStateObject:221") != std::string::npos;
    // The duration is logged even when creation fails.
    timed |= line.starts_with("createStateObject call with");
  }
  EXPECT_TRUE(reported);
  EXPECT_TRUE(timed);
}

TEST_F(RayTracingPipelineTest, MoreCallablesThanTheIdentifierBlockHoldsAreRefused) {
  const struct {
    int32_t nodeTypes;
    bool built;
  } cases[] = {{250, true}, {251, false}};
  // The 6 fixed callables count too: 250 + 6 = 256 just fits, 251 + 6 = 257 does not. Refusal logs
  // an error without throwing and leaves the entry empty and the callable count at 0.
  for (const auto& c : cases) {
    const FakeNodeTypes nodeTypes(c.nodeTypes);
    kldx_test::LogCapture log;
    RayTracingPipelineTable table(1);
    table.createDevicePipeline(0, device, global, local, nodeTypes);
    EXPECT_EQ(bool(table.entries[0].stateObject), c.built) << c.nodeTypes;
    EXPECT_EQ(bool(table.entries[0].desc), c.built);
    EXPECT_EQ(table.callableCount.load(), c.built ? 256 : 0);
    bool refused = false;
    for (const auto& line : log.lines()) {
      refused |= line.level == kldx::LogError && line.text.find("257 callable shaders") != std::string::npos;
    }
    EXPECT_EQ(refused, !c.built);
  }
}

TEST_F(RayTracingPipelineTest, EmptyStateObjectHasNoProperties) {
  try {
    getStateObjectProperties(nullptr);
    ADD_FAILURE() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Error(), E_POINTER);
  }
  ShaderIdentifierBlock block;
  const RayTracingPipelineDesc desc(FakeNodeTypes(0));
  // Null properties throw here as well, before any identifier could be looked up.
  EXPECT_THROW(desc.getShaderIdentifiers(nullptr, block), ComError);
}

}  // namespace

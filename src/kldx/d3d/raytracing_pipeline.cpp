/*
 * Collects the names and size limits of the ray-tracing shaders in a description, turns it into
 * the sub-objects of a state object, and then looks up shader identifiers in the same order. The
 * constant tables feed the description's constructor, which fills export lists that hold no name
 * twice. A device entry keeps its description once built, while its state object is made anew on
 * later calls. Identifiers can be read only once a state object exists, since they come from its
 * properties. Positions matter throughout: an index in a table here is also the offset within that
 * table's section of the identifier block.
 */
#include "raytracing_pipeline.h"

#include <algorithm>
#include <string_view>

#include "kldx/params/node_type_callables.h"
#include "kldx/render_log.h"
#include "state_subobjects.h"
#include "kutils/system/precise_timer.h"

namespace kldx {

namespace {

// Parameter bytes recorded for each callable: 4 for the fixed ones, except the last, which gets 16
// like the node types' callables.
constexpr uint64_t kFixedCallableParameterSize = 4;
constexpr uint64_t kNodeCallableParameterSize = 16;

// The position is the callable's index, and the node types' callables follow from index 6, so
// moving a name moves its identifier. The last entry must stay last, because the constructor picks
// the larger parameter size by position and not by name.
constexpr const wchar_t* kFixedCallables[kFixedCallableCount] = {
    L"callableGGXDir",
    L"callableGGXBRDF",
    L"sp_callable_stage_generateCameraRay",
    L"sp_callable_stage_generateCameraRay_test",
    L"sp_callable_stage_shadeGlobalFog",
    L"call_empty",
};

// Entry i lands in identifier i, as this section starts the block. Adding a name without raising
// kRayGenShaderCount does not compile; raising the count alone leaves a null name, which is not
// exported and gets a null identifier.
constexpr const wchar_t* kRayGenShaders[kRayGenShaderCount] = {
    L"sp_raygen_stages_updateOverlay",
    L"sp_raygen_stages_pathTracing",
    L"rayGenFindDist",
    L"collisionSampling",
    L"rayGenCreateImportanceMap",
    L"sp_raygen_bakeTexture",
    L"sp_raygen_clearCounters",
    L"sp_raygen_displaceMesh",
    L"sp_raygen_displaceMesh_pass2",
    L"sp_raygen_displaceMesh_prepass",
    L"sp_raygen_GeomHairGen_zeroIntervalTrees",
    L"sp_raygen_GeomHairGen_computeMaxNumStrandsPerTri",
    L"sp_raygen_GeomHairGen_computeValidStrandsPerThread",
    L"sp_raygen_GeomHairGen_generateStrands",
    L"debugClearOutputBuffer",
    L"debugDrawSampleLocations",
    L"debugDrawEnvironmentImportanceMap",
    L"debugDrawEnvironmentImportanceSamples",
};

// The null name marks a slot without a hit group: addHitGroup skips it and getShaderIdentifiers
// puts ray type 0's group in its place.
constexpr HitGroupEntry kNoGroup{};

// Index = the ray-contribution offset the shaders trace with.
constexpr RayTypeEntry kRayTypes[kRayTypeCount] = {
    {true, 20, L"miss_Shadow",
     {{L"TriShadowHitGroup", L"closestHit_Shadow", L"anyhit_Shadow", nullptr},
      {L"BBoxShadowHitGroup", L"closestHit_BBox_Shadow", L"anyhit_BBox_Shadow", L"bboxIntersection"},
      {L"HairSegmentShadowHitGroup", L"closestHit_HairSegment_Shadow", L"anyhit_HairSegment_Shadow",
       L"hairSegmentIntersection"}}},
    {true, 48, L"miss_Intersection",
     {{L"TriFindDistHitGroup", L"closestHit_Intersection", L"anyHit_Intersection", nullptr},
      {L"BBoxFindDistHitGroup", L"closestHit_BBox_Intersection", nullptr, L"bboxIntersection"},
      {L"HairSegmentFindDistHitGroup", L"closestHit_HairSegment_Intersection", L"anyHit_HairSegment_Intersection",
       L"hairSegmentIntersection"}}},
    {true, 16, L"miss_EvalAmbientOcclusion", {kNoGroup, kNoGroup, kNoGroup}},
    {true, 32, L"miss_Gizmo",
     {{L"TriGizmoHitGroup", L"closestHit_Gizmo", L"anyHit_Gizmo", nullptr},
      kNoGroup,
      {L"HairSegmentGizmoHitGroup", L"closestHit_HairSegment_Gizmo", L"anyHit_HairSegment_Gizmo",
       L"hairSegmentIntersection"}}},
    {true, 20, L"miss_Decal",
     {kNoGroup, {L"DecalHitGroup", nullptr, L"anyHit_Decal", L"decalUnitAABBIntersection"}, kNoGroup}},
    {true, 20, L"miss_RoundEdges",
     {{L"TriRoundEdgesHitGroup", L"closestHit_RoundEdges", L"anyhit_RoundEdges", nullptr}, kNoGroup, kNoGroup}},
    {true, 4, L"sp_miss_traceForwardRay",
     {{L"TriHitStagesForwardGroup", L"sp_closestHit_tri_traceForwardRay", L"sp_anyHit_tri_traceForwardRay", nullptr},
      {L"BBoxHitStagesForwardGroup", L"sp_closestHit_bbox_traceForwardRay", nullptr, L"bboxIntersection"},
      {L"HairSegmentHitStagesForwardGroup", L"sp_closestHit_HairSegment_traceForwardRay",
       L"sp_anyHit_HairSegment_traceForwardRay", L"hairSegmentIntersection"}}},
    {true, 4, L"sp_miss_stage_sampleBRDF", {kNoGroup, kNoGroup, kNoGroup}},
    {true, 4, L"sp_miss_stage_sampleBRDFHair4", {kNoGroup, kNoGroup, kNoGroup}},
    {true, 4, L"sp_miss_stage_evalLight_chooseForwardRay", {kNoGroup, kNoGroup, kNoGroup}},
    {true, 4, L"sp_miss_stage_evalLightTree_chooseForwardRay", {kNoGroup, kNoGroup, kNoGroup}},
    {true, 4, L"sp_miss_stage_evalLightTreeMulti_chooseForwardRay", {kNoGroup, kNoGroup, kNoGroup}},
};

// Adds a name unless it is null, empty or already listed.
void addName(WideNameTable& table, const wchar_t* name) {
  if (!name || !*name) return;
  for (const std::wstring& listed : table) {
    // Hit groups share shaders (bboxIntersection serves the shadow, distance and forward groups),
    // and a library must not export the same name twice.
    if (listed == name) return;
  }
  table.append(name);
}

// The table's names as the C strings sub-objects copy.
std::vector<const wchar_t*> pointersOf(const WideNameTable& table) {
  // The pointers lead into the table's strings, so the table must stay alive and unchanged while
  // the result is in use.
  std::vector<const wchar_t*> pointers;
  pointers.reserve(table.count());
  for (const std::wstring& name : table) pointers.push_back(name.c_str());
  return pointers;
}

// A null name gives a null identifier without asking the state object; GetShaderIdentifier itself
// returns null for a name it does not know.
const void* identifierOf(ID3D12StateObjectProperties& properties, const wchar_t* name) {
  return name ? properties.GetShaderIdentifier(name) : nullptr;
}

}  // namespace

// Numbers the callables with the fixed ones first: 10 node types make 16 entries, where index 5 is
// call_empty and index 6 is node type 0.
RayTracingPipelineDesc::RayTracingPipelineDesc(const NodeTypeCallables& nodeTypes) {
  const int32_t nodeTypeCount = nodeTypes.count();
  callables.setCount(nodeTypeCount + kFixedCallableCount, true);
  for (int32_t i = 0; i < callables.count(); ++i) {
    CallableEntry& callable = callables[i];
    callable.valid = true;
    if (i < kFixedCallableCount) {
      callable.name = kFixedCallables[i];
      // Indices 0 to 4 get 4 bytes; index 5 fails the test 5 + 1 < 6 and gets 16.
      callable.parameterSize = i + 1 < kFixedCallableCount ? kFixedCallableParameterSize : kNodeCallableParameterSize;
    } else {
      callable.name = nodeTypes.getCallableName(i - kFixedCallableCount);
      callable.parameterSize = kNodeCallableParameterSize;
    }
    // Callables, ray generation and miss shaders go into the full list and the non-hit list. Hit
    // shaders go into the full list and the hit list, the one tied to the local root signature.
    addName(allExports, callable.name.c_str());
    addName(nonHitExports, callable.name.c_str());
  }
  for (int32_t i = 0; i < kRayGenShaderCount; ++i) {
    rayGen[i] = {true, kRayGenShaders[i]};
    addName(allExports, kRayGenShaders[i]);
    addName(nonHitExports, kRayGenShaders[i]);
  }
  for (int32_t i = 0; i < kRayTypeCount; ++i) addRayType(i, kRayTypes[i]);
}

void RayTracingPipelineDesc::addRayType(int32_t index, const RayTypeEntry& type) {
  rayTypes[index] = type;
  addName(allExports, type.miss);
  addName(nonHitExports, type.miss);
  addName(missExports, type.miss);
  for (const HitGroupEntry& group : type.slots) addHitGroup(group);
  // The pipeline has a single payload limit for all ray types, so the largest size wins: the table
  // above ends at 48, from ray type 1.
  maxPayloadSize = std::max(maxPayloadSize, type.payloadSize);
}

void RayTracingPipelineDesc::addHitGroup(const HitGroupEntry& group) {
  if (!group.name) return;
  for (const HitGroupEntry& listed : hitGroups) {
    // Compares the text, not the pointers. A group already listed is dropped whole, so ray types
    // may share a group name only if its shaders are the same.
    if (std::wstring_view(listed.name) == group.name) return;
  }
  hitGroups.append(group);
  // Null shaders are ignored by addName. The group's own name is left out of the exports, because
  // the hit group sub-object defines it, not the library.
  for (const wchar_t* shader : {group.closestHit, group.anyHit, group.intersection}) {
    addName(allExports, shader);
    addName(hitShaderExports, shader);
  }
}

void RayTracingPipelineDesc::addSubObjects(PipelineStateObjectWrapper& wrapper,
                                           ComPtr<ID3D12RootSignature> localRootSignature) const {
  const std::vector<const wchar_t*> exports = pointersOf(allExports);
  wrapper.add(new DXILLibraySubObject(exports.data(), allExports.count()));
  for (const HitGroupEntry& group : hitGroups) {
    auto* hitGroup = new HitProgramSubObject;
    hitGroup->desc.HitGroupExport = group.name;
    // An intersection shader makes the group procedural, as for boxes, hair segments and decals;
    // triangle groups have none and use the built-in triangle test.
    hitGroup->desc.Type =
        group.intersection ? D3D12_HIT_GROUP_TYPE_PROCEDURAL_PRIMITIVE : D3D12_HIT_GROUP_TYPE_TRIANGLES;
    hitGroup->desc.AnyHitShaderImport = group.anyHit;
    hitGroup->desc.ClosestHitShaderImport = group.closestHit;
    hitGroup->desc.IntersectionShaderImport = group.intersection;
    wrapper.add(hitGroup);
  }
  // Read before the add below, so it is the index the local root signature is about to take. The
  // association names its target by this index, and a sub-object added between the two lines would
  // break the link.
  const int32_t localIndex = wrapper.subobjects.count();
  wrapper.add(new LocalRootSignatureSubObject(std::move(localRootSignature)));
  const std::vector<const wchar_t*> hitShaders = pointersOf(hitShaderExports);
  wrapper.add(new ExportAssociationSubObject(localIndex, hitShaders.data(), hitShaderExports.count()));
  auto* shaderConfig = new ShaderConfigSubObject;
  shaderConfig->desc = {static_cast<UINT>(maxPayloadSize), maxAttributeSize};
  wrapper.add(shaderConfig);
}

void RayTracingPipelineDesc::getShaderIdentifiers(ComPtr<ID3D12StateObjectProperties> properties,
                                                  ShaderIdentifierBlock& block) const {
  ID3D12StateObjectProperties& p = *properties;
  // The section holds 256 callables, a limit createDevicePipeline checks before it builds a
  // description. With more, this loop would run into the miss identifiers, which start at 18 + 256
  // = 274. Entries beyond the callable count keep their old content.
  for (int32_t i = 0; i < callables.count(); ++i) {
    block.identifiers[ShaderIdentifierBlock::kCallables + i] = identifierOf(p, callables[i].name.c_str());
  }
  for (int32_t i = 0; i < kRayGenShaderCount; ++i) {
    block.identifiers[ShaderIdentifierBlock::kRayGen + i] = identifierOf(p, rayGen[i].name);
  }
  for (int32_t type = 0; type < kRayTypeCount; ++type) {
    block.identifiers[ShaderIdentifierBlock::kMiss + type] = identifierOf(p, rayTypes[type].miss);
    for (int32_t slot = 0; slot < 3; ++slot) {
      const wchar_t* group = rayTypes[type].slots[slot].name;
      // Ray type 0 fills all three slots, so the fallback has a name. Ray type 2 has no box group,
      // for example, so its entry 286 + 12 + 2 = 300 gets the identifier of BBoxShadowHitGroup.
      if (!group) group = rayTypes[0].slots[slot].name;
      block.identifiers[ShaderIdentifierBlock::hitGroup(static_cast<HitGroupSlot>(slot), type)] =
          identifierOf(p, group);
    }
  }
}

RayTracingPipelineTable::RayTracingPipelineTable(int32_t deviceCount) : entries(deviceCount) {}

void RayTracingPipelineTable::createDevicePipeline(int32_t deviceIndex, ComPtr<ID3D12Device> device,
                                                   ComPtr<ID3D12RootSignature> globalRootSignature,
                                                   ComPtr<ID3D12RootSignature> localRootSignature,
                                                   const NodeTypeCallables& nodeTypes) {
  // An index outside the table throws std::out_of_range. Once the entry has a description, later
  // calls reuse it and ignore nodeTypes.
  RayTracingPipelineEntry& entry = entries.at(deviceIndex);
  if (!entry.desc) {
    // The identifier block has room for a fixed number of callables only.
    const int32_t count = nodeTypes.count() + kFixedCallableCount;
    // With 6 fixed callables, 250 node types still fit and 251 are refused.
    if (count > kMaxCallableCount) {
      logError("Ray-tracing pipeline refused: %d callable shaders, at most %d fit the shader identifiers.", count,
               kMaxCallableCount);
      return;
    }
    // Stored before the state object is made, so after a failed creation the description remains
    // and another call goes straight to the state object.
    entry.desc = std::make_shared<RayTracingPipelineDesc>(nodeTypes);
    callableCount = count;
  }
  PipelineStateObjectWrapper wrapper;
  auto* pipelineConfig = new PipelineConfigSubObject;
  pipelineConfig->desc.MaxTraceRecursionDepth = kMaxTraceRecursionDepth;
  wrapper.add(pipelineConfig);
  wrapper.add(new GlobalRootSignatureSubObject(std::move(globalRootSignature)));
  entry.desc->addSubObjects(wrapper, std::move(localRootSignature));

  KUtils::PreciseTimer timer;
  wrapper.createStateObject(entry.stateObject, std::move(device));
  logDev("createStateObject call with D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE took %d milliseconds !",
         static_cast<int>(timer.elapsed(KUtils::PreciseTimer::kMilliseconds)));
  // The returned properties are dropped; what counts here is the exception when the creation above
  // left no state object.
  getStateObjectProperties(entry.stateObject);
}

ComPtr<ID3D12StateObjectProperties> getStateObjectProperties(ComPtr<ID3D12StateObject> stateObject) {
  return stateObject.as<ID3D12StateObjectProperties>();
}

}  // namespace kldx

#include "scene_root_signatures.h"

#include <array>

#include "geometry_descriptor_table.h"
#include "kldx/render_log.h"

namespace kldx {

int SceneFixedDescriptorCount = 0;
int MeshLightDescriptorsPerGeometry = 0;

namespace {

constexpr auto SRV = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
constexpr auto UAV = D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
constexpr auto CBV = D3D12_DESCRIPTOR_RANGE_TYPE_CBV;
constexpr UINT kUnbounded = RootSignatureDescWrapper::kUnbounded;

struct SceneRange {
  D3D12_DESCRIPTOR_RANGE_TYPE kind;
  UINT count;
  UINT baseRegister;
  UINT space;
};

// Every range of the scene table in heap order, with the heap offset and
// the name the shaders give it. The hair outputs alone live in space 3.
constexpr std::array<SceneRange, 154> kSceneRanges = {{
    {UAV, 1, 2, 0},  // 0 s_output
    {UAV, 1, 42, 0},  // 1 s_overlay
    {UAV, 1, 26, 0},  // 2 s_RE_normDepth
    {UAV, 1, 112, 0},  // 3 s_RE_svgfID
    {UAV, 1, 79, 0},  // 4 s_RE_worldPos
    {UAV, 1, 114, 0},  // 5 s_RE_mtlVars
    {UAV, 1, 27, 0},  // 6 s_RE_velocity
    {UAV, 1, 28, 0},  // 7 s_RE_albedo
    {UAV, 1, 29, 0},  // 8 s_RE_additional
    {UAV, 1, 30, 0},  // 9 s_RE_checker_normDepth
    {UAV, 1, 113, 0},  // 10 s_RE_checker_svgfId
    {UAV, 1, 31, 0},  // 11 s_RE_checker_velocity
    {UAV, 1, 110, 0},  // 12 s_RE_checker_refl_albedo
    {UAV, 1, 32, 0},  // 13 s_RE_checker_output
    {UAV, 1, 33, 0},  // 14 s_RE_noiseLevel
    {UAV, 1, 81, 0},  // 15 s_RE_lighting
    {UAV, 1, 82, 0},  // 16 s_RE_gi
    {UAV, 1, 83, 0},  // 17 s_RE_reflection
    {UAV, 1, 84, 0},  // 18 s_RE_specular
    {UAV, 1, 85, 0},  // 19 s_RE_refraction
    {UAV, 1, 86, 0},  // 20 s_RE_atmosphere
    {UAV, 1, 87, 0},  // 21 s_RE_diffuse
    {UAV, 1, 88, 0},  // 22 s_RE_objMask
    {UAV, 1, 89, 0},  // 23 s_RE_mtlMask
    {UAV, 1, 119, 0},  // 24 s_onepass
    {UAV, 1, 147, 0},  // 25 s_RE_vrDepth
    {SRV, 1, 107, 0},  // 26 s_RE_PREV_velocity
    {SRV, 1, 108, 0},  // 27 s_RE_PREV_checkerOut
    {SRV, 1, 109, 0},  // 28 s_RE_PREV_checker_reflAlbedo
    {SRV, 1, 52, 0},  // 29 s_RE_PREV_albedo
    {SRV, 1, 53, 0},  // 30 s_RE_PREV_additional
    {SRV, 1, 71, 0},  // 31 s_RE_PREV_normDepth
    {SRV, 1, 90, 0},  // 32 s_RE_PREV_lighting
    {SRV, 1, 91, 0},  // 33 s_RE_PREV_gi
    {SRV, 1, 92, 0},  // 34 s_RE_PREV_reflection
    {SRV, 1, 93, 0},  // 35 s_RE_PREV_specular
    {SRV, 1, 94, 0},  // 36 s_RE_PREV_refraction
    {SRV, 1, 95, 0},  // 37 s_RE_PREV_atmosphere
    {SRV, 1, 96, 0},  // 38 s_RE_PREV_diffuse
    {SRV, 1, 97, 0},  // 39 s_RE_PREV_objMask
    {SRV, 1, 98, 0},  // 40 s_RE_PREV_mtlMask
    {SRV, 1, 80, 0},  // 41 s_RE_PREV_worldPos
    {SRV, 1, 115, 0},  // 42 s_RE_PREV_mtlVars
    {UAV, 1, 70, 0},  // 43 s_bake
    {SRV, 1, 0, 0},  // 44 s_tlas
    {SRV, 1, 149, 0},  // 45 s_tlas_decals
    {SRV, 1, 1, 0},  // 46 s_tlasEmpty
    {UAV, 1, 3, 0},  // 47 s_aaSum
    {CBV, 1, 4, 0},  // 48 s_imgOpts
    {CBV, 1, 5, 0},  // 49 s_options
    {CBV, 1, 6, 0},  // 50 s_pfd
    {CBV, 1, 7, 0},  // 51 s_control
    {CBV, 1, 48, 0},  // 52 s_colData
    {CBV, 1, 46, 0},  // 53 s_gizmoGlobals
    {CBV, 1, 8, 0},  // 54 s_debug
    {CBV, 1, 14, 0},  // 55 s_dirt
    {UAV, 1, 15, 0},  // 56 s_findClosestHitResult
    {UAV, 1, 47, 0},  // 57 s_findClosestHitIIDs
    {UAV, 1, 49, 0},  // 58 s_colResult
    {SRV, 1, 111, 0},  // 59 s_autoExposure
    {SRV, 1, 16, 0},  // 60 s_lights
    {SRV, 1, 17, 0},  // 61 s_lightTree
    {SRV, 1, 43, 0},  // 62 s_triLights
    {UAV, 1, 44, 0},  // 63 s_triLightsRW
    {SRV, 1, 45, 0},  // 64 s_meshLightSearch
    {SRV, 1, 18, 0},  // 65 s_instances
    {UAV, 1, 19, 0},  // 66 s_instancesPrev
    {SRV, 1, 20, 0},  // 67 s_movingIds
    {SRV, 1, 145, 0},  // 68 s_faceVisLists
    {SRV, 1, 21, 0},  // 69 s_mtls
    {SRV, 1, 22, 0},  // 70 s_mtlsExtraData
    {SRV, 1, 23, 0},  // 71 s_brdfs
    {SRV, 1, 24, 0},  // 72 s_nodes
    {SRV, 1, 25, 0},  // 73 s_texInfos
    {SRV, 1, 148, 0},  // 74 s_multiMattes
    {SRV, 1, 117, 0},  // 75 s_clippers
    {UAV, 1, 34, 0},  // 76 -
    {UAV, 1, 35, 0},  // 77 -
    {UAV, 1, 36, 0},  // 78 s_pathSpaceHashMap_p
    {UAV, 1, 37, 0},  // 79 s_pathSpaceHashMap_c
    {UAV, 1, 150, 0},  // 80 s_pathSpaceHashPackLocal
    {SRV, 1, 151, 0},  // 81 s_pathSpaceHashPackRemote
    {UAV, 1, 38, 0},  // 82 s_pathSpaceHashMapCounter
    {SRV, 1, 39, 0},  // 83 s_lutData
    {SRV, 1, 40, 0},  // 84 s_perlinNoiseArrs
    {SRV, 1, 41, 0},  // 85 s_closestNeighCubes
    {SRV, 1, 118, 0},  // 86 s_berconNoiseArrs
    {SRV, 1, 126, 0},  // 87 s_normalizationTable
    {SRV, 1, 120, 0},  // 88 -
    {SRV, 1, 121, 0},  // 89 -
    {SRV, 1, 122, 0},  // 90 -
    {SRV, 1, 123, 0},  // 91 -
    {SRV, 1, 124, 0},  // 92 -
    {SRV, 1, 125, 0},  // 93 s_resampleTableD
    {SRV, 1, 152, 0},  // 94 s_sssAlbedoTable
    {SRV, 1, 12, 0},  // 95 s_mcHaltonPrimes
    {SRV, 1, 13, 0},  // 96 s_mcHaltonPerm
    {SRV, 1, 146, 0},  // 97 s_mcHaltonPermInv
    {UAV, 1, 54, 0},  // 98 s_stateSOA
    {UAV, 1, 61, 0},  // 99 s_numShadowRays
    {UAV, 1, 62, 0},  // 100 s_shadowRays
    {UAV, 1, 63, 0},  // 101 s_shadowRaysExt
    {UAV, 1, 64, 0},  // 102 s_nodes_localResults
    {UAV, 1, 65, 0},  // 103 s_counters
    {UAV, 1, 66, 0},  // 104 s_aaSqrDiff
    {UAV, 1, 69, 0},  // 105 s_aaWeights
    {UAV, 1, 67, 0},  // 106 s_activePixels
    {UAV, 1, 68, 0},  // 107 s_inactivePixels
    {UAV, 1, 72, 0},  // 108 -
    {CBV, 1, 73, 0},  // 109 s_rtxdi_runtime_paramaters
    {SRV, 1, 74, 0},  // 110 s_rtxdi_neighbor_offsets
    {UAV, 1, 75, 0},  // 111 s_rtxdi_light_reservoirs
    {UAV, 1, 76, 0},  // 112 s_rtxdi_presampling
    {UAV, 1, 77, 0},  // 113 rtxdi_local_light_pdf
    {SRV, 1, 78, 0},  // 114 rtxdi_local_light_pdf
    {UAV, 1, 99, 0},  // 115 s_texMinMipNeeded
    {SRV, 1, 100, 0},  // 116 NoiseHighRes
    {SRV, 1, 101, 0},  // 117 CurlTex
    {SRV, 1, 102, 0},  // 118 WeatherTex
    {SRV, 1, 103, 0},  // 119 CirrusTex
    {SRV, 1, 104, 0},  // 120 TransmittanceTex
    {SRV, 1, 105, 0},  // 121 -
    {SRV, 1, 106, 0},  // 122 IrradianceTex
    {CBV, 1, 127, 0},  // 123 d_params
    {SRV, 1, 128, 0},  // 124 d_baseInterleavedVertices
    {SRV, 1, 129, 0},  // 125 d_baseInterleavedTris
    {SRV, 1, 130, 0},  // 126 d_faceMtlIDs
    {SRV, 1, 131, 0},  // 127 d_neighborData
    {UAV, 1, 132, 0},  // 128 d_vertOutput
    {UAV, 1, 133, 0},  // 129 d_indexOutput
    {UAV, 1, 134, 0},  // 130 d_prepassOutput
    {UAV, 1, 135, 0},  // 131 d_baseTriIdxOutput
    {CBV, 1, 136, 0},  // 132 h_params
    {SRV, 1, 137, 0},  // 133 h_faceList
    {SRV, 1, 138, 0},  // 134 h_areaList
    {SRV, 1, 139, 0},  // 135 h_mtlIDList
    {SRV, 1, 140, 0},  // 136 h_srcMeshVertices
    {SRV, 1, 141, 0},  // 137 h_srcMeshTris
    {SRV, 1, 142, 0},  // 138 h_srcMeshFaceMtlIDs
    {UAV, 1, 143, 0},  // 139 h_intervalTrees
    {UAV, 1, 144, 0},  // 140 h_out_threadBBoxes
    {UAV, 32, 0, 3},  // 141 h_out_AABBs
    {UAV, 32, 32, 3},  // 173 h_out_PosAndDirs
    {UAV, 32, 64, 3},  // 205 h_out_segmentToStrand
    {UAV, 32, 96, 3},  // 237 h_out_strandToFirstSeg
    {UAV, 32, 128, 3},  // 269 h_out_strandLengths
    {UAV, 32, 160, 3},  // 301 h_out_strandUVWs
    {UAV, 2, 50, 0},  // 333 s_tmpSAT
    {UAV, 1, 116, 0},  // 335 s_impMapInfoResult
    {UAV, 1, 153, 0},  // 336 s_RE_matte_counter
    {UAV, 16, 154, 0},  // 337 s_RE_mattes
    {SRV, 1, 9, 0},  // 353 s_fogGizmos
    {UAV, 1, 55, 0},  // 354 s_RE_background
    {SRV, kUnbounded, 170, 0},  // 355 s_textures
}};

// Heap sampler slot k binds the k-th register here (slot 4 is s5).
constexpr std::array<UINT, 7> kSamplerRegisters = {0, 1, 2, 3, 5, 4, 6};

ComPtr<ID3D12RootSignature> create(RootSignatureDescWrapper& description, ComPtr<ID3D12Device> device,
                                   const wchar_t* name, D3D12_ROOT_SIGNATURE_FLAGS flags, const char* what) {
  ComPtr<ID3D12RootSignature> signature;
  description.createRootSignature(signature, std::move(device), name, flags);
  if (!signature) {
    const KUtils::CharString text = description.lastError.toString();
    const char* shown = text.ptr() && *text.ptr() && description.lastError ? text.ptr() : "<empty>";
    logError("%s error %d: %s", what, description.lastError.getErrorCode(0), shown);
  }
  return signature;
}

}  // namespace

void addSceneDescriptorTable(RootSignatureDescWrapper& description) {
  auto* table = description.newDescriptorTable(0);
  for (const SceneRange& r : kSceneRanges) table->addRange(r.kind, r.count, r.baseRegister, r.space);
  SceneFixedDescriptorCount = static_cast<int>(table->runningOffset);
}

void addSceneSamplerTable(RootSignatureDescWrapper& description) {
  auto* table = description.newDescriptorTable(2);
  for (UINT reg : kSamplerRegisters) table->addRange(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, reg);
}

ComPtr<ID3D12RootSignature> createSceneGlobalRootSignature(ComPtr<ID3D12Device> device) {
  RootSignatureDescWrapper description;
  addSceneDescriptorTable(description);
  addSceneSamplerTable(description);
  return create(description, std::move(device), L"Scene GRS", D3D12_ROOT_SIGNATURE_FLAG_NONE,
                "Scene GRS");
}

ComPtr<ID3D12RootSignature> createSceneMeshLightGlobalRootSignature(ComPtr<ID3D12Device> device) {
  RootSignatureDescWrapper description;
  addSceneDescriptorTable(description);
  addSceneSamplerTable(description);
  for (const auto& [kind, space] : {std::pair{CBV, 20u}, std::pair{SRV, 21u}, std::pair{SRV, 22u}}) {
    description.newDescriptorTable(space)->addRange(kind, kUnbounded, 0);
  }
  MeshLightDescriptorsPerGeometry = 3;
  return create(description, std::move(device), L"Scene GRS with Mesh Lights", D3D12_ROOT_SIGNATURE_FLAG_NONE,
                "Mesh light scene GRS");
}

ComPtr<ID3D12RootSignature> createSceneGeometryLocalRootSignature(ComPtr<ID3D12Device> device) {
  RootSignatureDescWrapper description;
  addGeometryDescriptorTable(description);
  return create(description, std::move(device), L"Scene, Geometry LRS", D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE,
                "Geometry LRS");
}

}  // namespace kldx

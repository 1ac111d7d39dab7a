// The fixed exports of the ray-tracing library. Sizes: miss and hit shaders
// of ray types 0, 4 and 5 carry 20 payload bytes, type 1 48, type 2 16,
// type 3 28 and types 6 to 11 4; hit attributes are 8 bytes for triangles,
// 12 for boxes and the decal, 24 for hair segments; callables take 4
// parameter bytes, "call_empty" and node callables 16.
#include "gpu/shader_library.h"

#include "gpu/path/collision_kernel.h"
#include "gpu/path/decal_kernels.h"
#include "gpu/geometry/displacement_kernels.h"
#include "gpu/geometry/hair_generation_kernels.h"
#include "gpu/path/hair_hit.h"
#include "gpu/lights/importance_map_kernel.h"
#include "gpu/path/ray_query_kernels.h"
#include "gpu/path/scene_kernels.h"
#include "gpu/path/shadow_kernels.h"
#include "gpu/sky/sky_bake_kernel.h"
#include "gpu/textures/texture_bake_kernel.h"

namespace gpu::shaders {
namespace {

// Registration, replacement, node callables and the token lookup below all pass this one name, so
// they act on the same library.
constexpr char kRayTracingLibrary[] = "pellorn.raytracing";

constexpr UINT kTriangle = 8, kBox = 12, kHair = 24;
using S = ShaderStage;

// Builds an export that does no work of its own: when called it writes its name to the call's
// journal. Stage and sizes are taken from the table row, and the empty braces mean that it
// declares no register bindings. The closure holds its own copy of the name as a string, so it
// does not depend on the row it was made from.
ShaderExport recorder(const FixedExport& e) {
  return ShaderExport{e.name, e.stage, e.payloadSize, e.attributeSize, {},
                      [name = std::string(e.name)](const ShaderCall& call) { call.journal(name); }};
}

// The export as the library holds it: its kernel, or a recorder.
ShaderExport libraryExport(const FixedExport& e) {
  // The providers are asked in this order and the first that answers wins, so a name claimed by
  // two of them belongs to the upper one. A provider declines by returning nullopt, as
  // shadowKernel does for every name but its two. A kernel brings its own stage and sizes, which
  // replace the row's, so both have to agree: shadowKernel gives closestHit_Shadow 20 payload and
  // 8 attribute bytes, as its row does.
  if (std::optional<ShaderExport> kernel = sceneKernel(e.name)) return std::move(*kernel);
  if (std::optional<ShaderExport> kernel = displacementKernel(e.name)) return std::move(*kernel);
  if (std::optional<ShaderExport> kernel = hairGenerationKernel(e.name)) return std::move(*kernel);
  if (std::optional<ShaderExport> kernel = hairHitKernel(e.name)) return std::move(*kernel);
  if (std::optional<ShaderExport> kernel = shadowKernel(e.name)) return std::move(*kernel);
  if (std::optional<ShaderExport> kernel = textureBakeKernel(e.name)) return std::move(*kernel);
  if (std::optional<ShaderExport> kernel = importanceMapKernel(e.name)) return std::move(*kernel);
  if (std::optional<ShaderExport> kernel = rayQueryKernel(e.name)) return std::move(*kernel);
  if (std::optional<ShaderExport> kernel = collisionKernel(e.name)) return std::move(*kernel);
  if (std::optional<ShaderExport> kernel = decalKernel(e.name)) return std::move(*kernel);
  // Reached when every provider has declined, so each row of the table yields an export whether or
  // not a kernel exists for it.
  return recorder(e);
}

}  // namespace

// The table is built on the first call and handed out by reference from then on. Registration
// walks it to fill the library, and the end of a replacement walks it to find the row to restore,
// so a row added here takes part in both. A row whose name no provider knows becomes a recorder.
const std::vector<FixedExport>& fixedExports() {
  static const std::vector<FixedExport> exports = {
      {"callableGGXDir", S::Callable, 4, 0},
      {"callableGGXBRDF", S::Callable, 4, 0},
      {"sp_callable_stage_generateCameraRay", S::Callable, 4, 0},
      {"sp_callable_stage_generateCameraRay_test", S::Callable, 4, 0},
      {"sp_callable_stage_shadeGlobalFog", S::Callable, 4, 0},
      {"call_empty", S::Callable, 16, 0},
      {"sp_raygen_stages_updateOverlay", S::RayGeneration, 0, 0},
      {"sp_raygen_stages_pathTracing", S::RayGeneration, 0, 0},
      {"rayGenFindDist", S::RayGeneration, 0, 0},
      {"collisionSampling", S::RayGeneration, 0, 0},
      {"rayGenCreateImportanceMap", S::RayGeneration, 0, 0},
      {"sp_raygen_bakeTexture", S::RayGeneration, 0, 0},
      {"sp_raygen_clearCounters", S::RayGeneration, 0, 0},
      {"sp_raygen_displaceMesh", S::RayGeneration, 0, 0},
      {"sp_raygen_displaceMesh_pass2", S::RayGeneration, 0, 0},
      {"sp_raygen_displaceMesh_prepass", S::RayGeneration, 0, 0},
      {"sp_raygen_GeomHairGen_zeroIntervalTrees", S::RayGeneration, 0, 0},
      {"sp_raygen_GeomHairGen_computeMaxNumStrandsPerTri", S::RayGeneration, 0, 0},
      {"sp_raygen_GeomHairGen_computeValidStrandsPerThread", S::RayGeneration, 0, 0},
      {"sp_raygen_GeomHairGen_generateStrands", S::RayGeneration, 0, 0},
      {"debugClearOutputBuffer", S::RayGeneration, 0, 0},
      {"debugDrawSampleLocations", S::RayGeneration, 0, 0},
      {"debugDrawEnvironmentImportanceMap", S::RayGeneration, 0, 0},
      {"debugDrawEnvironmentImportanceSamples", S::RayGeneration, 0, 0},
      // Ray type 0: shadow rays.
      {"miss_Shadow", S::Miss, 20, 0},
      {"closestHit_Shadow", S::ClosestHit, 20, kTriangle},
      {"anyhit_Shadow", S::AnyHit, 20, kTriangle},
      {"closestHit_BBox_Shadow", S::ClosestHit, 20, kBox},
      {"anyhit_BBox_Shadow", S::AnyHit, 20, kBox},
      {"bboxIntersection", S::Intersection, 0, kBox},
      {"closestHit_HairSegment_Shadow", S::ClosestHit, 20, kHair},
      {"anyhit_HairSegment_Shadow", S::AnyHit, 20, kHair},
      {"hairSegmentIntersection", S::Intersection, 0, kHair},
      // Ray type 1: distance probes.
      {"miss_Intersection", S::Miss, 48, 0},
      {"closestHit_Intersection", S::ClosestHit, 48, kTriangle},
      {"anyHit_Intersection", S::AnyHit, 48, kTriangle},
      {"closestHit_BBox_Intersection", S::ClosestHit, 48, kBox},
      {"closestHit_HairSegment_Intersection", S::ClosestHit, 48, kHair},
      {"anyHit_HairSegment_Intersection", S::AnyHit, 48, kHair},
      // Ray type 2: ambient occlusion.
      {"miss_EvalAmbientOcclusion", S::Miss, 16, 0},
      // Ray type 3: gizmos.
      {"miss_Gizmo", S::Miss, 28, 0},
      {"closestHit_Gizmo", S::ClosestHit, 28, kTriangle},
      {"anyHit_Gizmo", S::AnyHit, 28, kTriangle},
      {"closestHit_HairSegment_Gizmo", S::ClosestHit, 28, kHair},
      {"anyHit_HairSegment_Gizmo", S::AnyHit, 28, kHair},
      // Ray type 4: decals.
      {"miss_Decal", S::Miss, 20, 0},
      {"anyHit_Decal", S::AnyHit, 20, kBox},
      {"decalUnitAABBIntersection", S::Intersection, 0, kBox},
      // Ray type 5: round edges.
      {"miss_RoundEdges", S::Miss, 20, 0},
      {"closestHit_RoundEdges", S::ClosestHit, 20, kTriangle},
      {"anyhit_RoundEdges", S::AnyHit, 20, kTriangle},
      // Ray type 6: forward rays of the path-tracing stages.
      {"sp_miss_traceForwardRay", S::Miss, 4, 0},
      {"sp_closestHit_tri_traceForwardRay", S::ClosestHit, 4, kTriangle},
      {"sp_anyHit_tri_traceForwardRay", S::AnyHit, 4, kTriangle},
      {"sp_closestHit_bbox_traceForwardRay", S::ClosestHit, 4, kBox},
      {"sp_closestHit_HairSegment_traceForwardRay", S::ClosestHit, 4, kHair},
      {"sp_anyHit_HairSegment_traceForwardRay", S::AnyHit, 4, kHair},
      // Ray types 7 to 11: stage misses.
      {"sp_miss_stage_sampleBRDF", S::Miss, 4, 0},
      {"sp_miss_stage_sampleBRDFHair4", S::Miss, 4, 0},
      {"sp_miss_stage_evalLight_chooseForwardRay", S::Miss, 4, 0},
      {"sp_miss_stage_evalLightTree_chooseForwardRay", S::Miss, 4, 0},
      {"sp_miss_stage_evalLightTreeMulti_chooseForwardRay", S::Miss, 4, 0},
  };
  return exports;
}

// The first call registers the library and every later one only returns the stored token. Because
// the work sits in the initialiser of a function-local static, threads that arrive together wait
// for the one running it. Nothing called from inside, kernel providers included, may call this
// function again: re-entering the initialiser of a static is undefined behaviour.
const std::string& libraryToken() {
  static const std::string token = [] {
    std::vector<ShaderExport> exports;
    for (const FixedExport& e : fixedExports()) exports.push_back(libraryExport(e));
    // The list is complete before it is handed over, and the token is asked for only after this
    // registration.
    registerShaderLibrary(kRayTracingLibrary, std::move(exports));
    // The compute kernels of the device passes come with the library.
    skyBakeToken();
    return shaderLibraryToken(kRayTracingLibrary);
  }();
  return token;
}

// The name is copied in the initialiser list, before the body moves the replacement away; the
// destructor needs it to find the row. Calling libraryToken() first makes sure that the one-time
// registration of the fixed set has happened, so it cannot run after the replacement has been
// added.
ExportReplacement::ExportReplacement(ShaderExport replacement) : name_(replacement.name) {
  libraryToken();
  addShaderExport(kRayTracingLibrary, std::move(replacement));
}

// Builds the fixed export anew from its row and adds it under the same name. What comes back is
// therefore the library's own kernel or recorder, not an export that an earlier replacement had
// put there. A name that is not in the table matches no row, and nothing is added.
ExportReplacement::~ExportReplacement() {
  for (const FixedExport& e : fixedExports()) {
    if (name_ == e.name) addShaderExport(kRayTracingLibrary, libraryExport(e));
  }
}

// A node callable without a body of its own: it journals its name, as a recorder does. The lambda
// captures the string by value, since it is kept after the caller's reference may have gone.
void addNodeCallable(const std::string& name) {
  addNodeCallable(name, [name](const ShaderCall& call) { call.journal(name); });
}

// Node names come from the caller and need no row in the fixed table. The library is registered
// first, for the same reason as in ExportReplacement, and the callable declares no bindings.
void addNodeCallable(const std::string& name, std::function<void(const ShaderCall&)> run) {
  libraryToken();
  addShaderExport(kRayTracingLibrary, ShaderExport{name, S::Callable, 16, 0, {}, std::move(run)});
}

}  // namespace gpu::shaders

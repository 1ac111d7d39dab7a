#pragma once
// What a load of nodes and meshes reads geometry through: the scene's
// structures, tasks and mesh counts, its displacement defaults, and the
// structures the load's asset already made (a cache of the load's own when
// it has no asset). The node step of a load and the live link's changed
// nodes and meshes read through one of these, so both find and make the
// same structures.
#include <cstdint>

#include "kldx/convert/geometry/displaced_mesh.h"
#include "kldx/convert/geometry/geometry_entry.h"
#include "kldx/convert/geometry/mesh_loading.h"
#include "kldx/materials/material_manager.h"
#include "kldx/convert/geometry/load_context.h"
#include "scene_displaced_meshes.h"
#include "kldx/scene/loading/scene_conversion.h"
#include "kldx/scene/loading/scene_loading_parts.h"

namespace kldx {

// The load feeds a live session's scene, whose host sends its changes.
inline bool isLiveSessionLoad(const SceneLoadRecords& records, const LoadContext& context) {
  return context.asset && (context.asset->liveLinkHost || context.asset == records.liveLinkAsset);
}

// The scene's own reader of mesh-file proxies, for loads while no importer
// role is installed: paths resolve through the load's asset.
class SceneMeshFileImport final : public MeshFileImport {
 public:
  SceneMeshFileImport(const SceneLoadingParts& scene, const AdvancedPathResolver& resolver, int32_t mainMapChannel)
      : scene_(scene), resolver_(resolver), mainMapChannel_(mainMapChannel) {}
  KUtils::CharString resolvePath(const char* file) override;
  BLASWrapper* loadKLMesh(const char* path, const MeshFileAnimSettings& animation, GeometryLoadResult& result,
                          bool hostConvention, const DisplacementSettings& displacement,
                          const KUtils::MeshFileReaderSettings& reader, const KUtils::Transform* placement) override;

 private:
  const SceneLoadingParts scene_;
  const AdvancedPathResolver& resolver_;
  int32_t mainMapChannel_;
};

class SceneGeometryLoading {
 public:
  // The scene must have its load structures and task manager.
  SceneGeometryLoading(const SceneLoadingParts& scene, LoadContext& context)
      : displaced_(scene, scene.sceneConversion.materialConversion(context)),
        meshes{*scene.roles.loadStructures, *scene.asyncTasks, scene.records.meshCounts,
               scene.materialConverter(),   nullptr,           &displaced_},
        displacement{&displaced_,
                     &scene.records.displacement.animatedDisplacementTextures,
                     scene.settings.emulate2DDisplacement,
                     scene.settings.defaultSubdivisionLevel,
                     scene.settings.defaultDisplacementAmount,
                     isLiveSessionLoad(scene.records, context)},
        ownMeshFiles_(scene, context.asset ? *context.asset->pathResolver : scene.records.pathResolver,
                      context.asset ? context.asset->hostConvention : 1),
        geometry{meshes, displacement, scene.roles.meshFiles ? scene.roles.meshFiles : &ownMeshFiles_},
        hostConvention(context.asset ? context.asset->hostConvention : 1),
        asset{context.asset ? context.asset->geometryCache : ownCache_,
              context.asset ? context.asset->path : KUtils::CharString(""),
              defaultMapChannel(context.asset ? context.asset->path.ptr() : nullptr, hostConvention)} {}
  SceneGeometryLoading(const SceneGeometryLoading&) = delete;
  SceneGeometryLoading& operator=(const SceneGeometryLoading&) = delete;

 private:
  // Declared first: `asset` may refer to it.
  GeometryCache ownCache_;
  // Before `meshes` and `displacement`, which read through it.
  SceneDisplacedMeshes displaced_;

 public:
  const MeshLoadingServices meshes;
  const DisplacementScene displacement;

 private:
  SceneMeshFileImport ownMeshFiles_;

 public:
  const GeometryEntryServices geometry;
  // 0 when the asset comes from Maya, Modo or Cinema 4D, else 1.
  const int32_t hostConvention;
  GeometryAsset asset;
};

}  // namespace kldx

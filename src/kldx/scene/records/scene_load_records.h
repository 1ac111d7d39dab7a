#pragma once
// What the scene's loads leave behind: the loaded files by path and by id,
// the scene's bounds and counters, the resolvers of the asset paths and what
// the loads found for later ones.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "assets/asset_path_resolver.h"
#include "kldx/convert/geometry/mesh_loading.h"
#include "kldx/convert/plugin_census.h"
#include "kldx/livelink/scene_statistics.h"
#include "kldx/movable_uid.h"
#include "kldx/scene/records/displacement_state.h"
#include "kldx/scene/records/load_records.h"
#include "kutils/strings/charstring.h"

namespace kldx {

struct LoadedAsset;

struct SceneLoadRecords {
  // The asset of the last load of everything.
  std::shared_ptr<LoadedAsset> sceneAsset;
  // Loaded files by path and by id; the main scene file's record.
  std::unordered_map<std::string, std::shared_ptr<LoadedAsset>> loadedAssets;
  std::unordered_map<int32_t, std::shared_ptr<LoadedAsset>> loadedAssetsById;
  int32_t nextAssetId = 0;
  // Scene-wide bounds of everything loaded.
  BoundingBox bounds;
  // The structures waiting for displacement and the materials that
  // displace them.
  DisplacementState displacement;
  LoadStatistics statistics;
  // Counters of the loaded geometry (the mesh tasks add to `meshCounts`)
  // with their text.
  SceneStatistics geometryStats;
  GeometryStatistics meshCounts;
  double parseSeconds = 0.0;
  double animationSeconds = 0.0;
  double geometryWaitSeconds = 0.0;
  double textureWaitSeconds = 0.0;
  // Every plug-in type the scene's files brought, counted.
  PluginCensus pluginCensus;
  // Resolves the asset paths of the scene file last attached (the load's
  // file, the live link's scene path, or none before a mesh cache); loaded
  // assets without a resolver of their own share it.
  AdvancedPathResolver pathResolver;
  // The own resolvers of records a failed load or a release removed: the
  // materials those records converted may outlive them (what a failed load
  // made, the parameter materials of lights and decals) and still resolve
  // through them, their image sequences at every frame, until the scene is
  // cleared.
  std::vector<std::unique_ptr<AdvancedPathResolver>> retiredResolvers;
  // A live link feeds the scene.
  bool liveLinkScene = false;
  std::shared_ptr<LoadedAsset> liveLinkAsset;
  // The instancer flags word of the running loads, included files' too
  // (NodeConversion::kInstancerExpanding, kScenePlacing).
  uint32_t instancerFlags = 0;
  // The transform tree's group node of the multimattes; -1 for none.
  MovableUID multiMatteGroupNode = -1;
  // The names of the multimatte render elements, in buffer order.
  std::vector<KUtils::CharString> multiMatteNames;
};

}  // namespace kldx

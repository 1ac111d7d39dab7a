#pragma once
// What the scene's loading reads and writes of the scene: its records, the
// objects loads place content in, the areas below loading that a load
// drives, loading's own parts, and the roles through which it reaches the
// scene's own operations and the areas above it. The scene makes one when
// it is made; each part of loading keeps a copy.
#include <cstdint>
#include <memory>
#include <type_traits>

#include "kldx/movable_uid.h"
#include "kldx/scene/loading/scene_loading_roles.h"
#include "kldx/scene/records/scene_changes.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/scene/records/scene_file_settings.h"
#include "kldx/scene/records/scene_frame_state.h"
#include "kldx/scene/records/scene_load_records.h"
#include "kldx/scene/records/scene_roles.h"
#include "kldx/scene/records/scene_timeline.h"
#include "kldx/services/delete_scene_thread.h"

namespace kldx {

class Graph;
class AsyncTaskManager;
class CameraEx;
class LiveInstancers;
class MaterialManager;
class ObjectScene;
class PendingLiveLinkRecords;
class SceneBatches;
class SceneConstants;
class SceneConversion;
class SceneDecals;
class SceneDescriptors;
class SceneFileLoading;
class SceneLightSet;
class SceneLights;
class SceneListedObjects;
class SceneRasterGizmosManager;
class SceneRayDispatch;
class SceneTopLevel;
class TransformTree;
struct MtlxUnwrapContext;
struct SceneHubData;

struct SceneLoadingParts {
  // Made from the whole scene by its wiring (scene_loading_wiring.h); not
  // explicit, so a part of loading is made from the scene as it stands.
  template <class Whole>
    requires(!std::is_same_v<std::remove_const_t<Whole>, SceneLoadingParts>)
  SceneLoadingParts(Whole& scene);

  // The scene's own light set serving `lights`; null when another serves.
  SceneLightSet* ownLights() const;
  // The material manager that converts plug-ins (null when the hub's
  // manager is not one).
  MaterialManager* materialConverter() const;
  // The renderer option "env_use_texture"; 0 without options.
  int32_t environmentMode() const;

  // The records.
  SceneDevices& gpu;
  SceneFrameState& frame;
  SceneChanges& changes;
  SceneTimeline& timeline;
  SceneFileSettings& settings;
  SceneLoadRecords& records;
  SceneRoles& roles;

  // The scene's objects.
  SceneHubData& hubData;
  const int32_t& sceneIndex;
  // Where change notifications go, and what cameras are made on.
  ObjectScene& objects;
  TransformTree& tree;
  Graph& nodeGraph;
  std::unique_ptr<SceneTopLevel>& mainTLAS;
  std::unique_ptr<SceneLights>& lights;
  std::unique_ptr<CameraEx>& renderCam;
  MovableUID& activeCameraId;
  MovableUID& originalCameraId;
  std::unique_ptr<AsyncTaskManager>& asyncTasks;
  std::unique_ptr<PendingLiveLinkRecords>& liveLinkRecords;
  std::unique_ptr<LiveInstancers>& liveInstancers;
  DeleteSceneThread::Hold& deletionHold;
  MtlxUnwrapContext& mtlxUnwrap;
  SceneRasterGizmosManager& rasterGizmos;

  // The areas below loading.
  SceneConstants& constants;
  SceneDescriptors& descriptors;
  SceneRayDispatch& rayDispatch;
  SceneListedObjects& listedObjects;
  SceneDecals& decals;

  // Loading's own parts.
  SceneConversion& sceneConversion;
  SceneFileLoading& fileLoading;
  SceneBatches& batches;

  // The roles.
  LoadedAssetRegistry& assets;
  CameraRegistration& cameras;
  SceneLoadSteps& steps;
  AnimatedGeometryRegistry& timedGeometry;
  EnvironmentLoading& environment;
  ObjectRemoval& removal;
  LiveHostView& liveHost;
};

}  // namespace kldx

#pragma once
// The live link's changes reaching the scene: once per frame before the
// frame update, what the host changed is applied under the distributed
// renderer's lock. Scene owns one (`Scene::liveLinkUpdate`).

#include <cstdint>
#include <memory>

#include "kldx/movable_uid.h"

namespace kldx {

class AsyncTaskManager;
class GizmoManager;
class LiveInstancers;
class LiveLinkChangeSource;
class LiveLinkConversionSteps;
class LiveLinkFrameSteps;
class NodeMaterialLoads;
class ObjectRelease;
class ObjectScene;
class PendingLiveLinkRecords;
class SceneBatches;
class SceneConversion;
class SceneLightSet;
class SceneLights;
class SceneStructureRefit;
class SceneTopLevel;
class TransformReplacement;
class TransformTree;
struct SceneChanges;
struct SceneDevices;
struct SceneFileSettings;
struct SceneFrameState;
struct SceneHubData;
struct SceneLoadRecords;
struct SceneRoles;
struct SceneTimeline;

// What a batch changes and reads: the tree, the objects' scene and the
// records, the top level, lights, tasks and instancer records, the
// manipulator, the conversion and batch builds of the loading area, the
// node materials' loads, the structure refit, and the roles for the scene's
// own steps and the areas above the live link.
struct LiveLinkUpdateTargets {
  TransformTree& tree;
  ObjectScene& objects;
  SceneDevices& devices;
  SceneFrameState& frame;
  SceneChanges& changes;
  SceneLoadRecords& loads;
  const SceneTimeline& timeline;
  const SceneFileSettings& settings;
  SceneRoles& roles;
  SceneHubData& hub;
  const std::unique_ptr<SceneLights>& lights;
  const std::unique_ptr<SceneTopLevel>& mainTopLevel;
  const std::unique_ptr<AsyncTaskManager>& asyncTasks;
  const std::unique_ptr<LiveInstancers>& liveInstancers;
  const std::unique_ptr<PendingLiveLinkRecords>& liveLinkRecords;
  const MovableUID& activeCamera;
  const MovableUID& originalCamera;
  GizmoManager& manipulator;
  SceneConversion& conversion;
  SceneBatches& batches;
  NodeMaterialLoads& materialLoads;
  SceneStructureRefit& structureRefit;
  ObjectRelease& release;
  TransformReplacement& transforms;
  LiveLinkConversionSteps& conversionSteps;
  LiveLinkFrameSteps& frameSteps;
};

class SceneLiveLinkUpdate {
 public:
  explicit SceneLiveLinkUpdate(const LiveLinkUpdateTargets& targets) : targets_(targets) {}
  SceneLiveLinkUpdate(const SceneLiveLinkUpdate&) = delete;
  SceneLiveLinkUpdate& operator=(const SceneLiveLinkUpdate&) = delete;

  // Bit 0 of the result: the camera changed (also set in `cameraChanged`);
  // bit 1: anything else; 0 when nothing was applied. `hostFrame` receives
  // the host's current frame (scene_live_link_changes.cpp).
  static constexpr uint32_t kLiveLinkCameraChanged = 1;
  static constexpr uint32_t kLiveLinkSceneChanged = 2;
  uint32_t applyLiveLinkChanges(int32_t& hostFrame, uint8_t& cameraChanged);
  // Null: no live link changes reach the scene.
  LiveLinkChangeSource* liveLinkChangeSource = nullptr;

 private:
  // The scene's own light set; null when another serves the lights.
  SceneLightSet* ownLights() const;

  LiveLinkUpdateTargets targets_;
};

}  // namespace kldx

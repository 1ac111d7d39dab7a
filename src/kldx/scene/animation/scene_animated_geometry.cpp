// Instances whose geometry changes with time: mesh files that hold one mesh
// per frame, file sequences and meshes with keyed vertices. At each new time
// the instance's geometry plug-in is read again for that frame and the
// instance moves to the structure it gives; a structure no instance uses any
// more is released.
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/convert/geometry/geometry_entry.h"
#include "kldx/params/kldx_anim_sequence.h"
#include "kldx/tasks/kldx_task_manager.h"
#include "kldx/params/param_cache_clearing.h"
#include "kldx/movable_uid.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/scene/animation/scene_timed_content.h"
#include "kldx/scene/loading/scene_file_loading.h"
#include "kldx/scene/records/load_records.h"
#include "kldx/scene/records/scene_frame_state.h"
#include "kldx/scene/records/scene_load_records.h"
#include "kldx/scene/records/scene_roles.h"
#include "kldx/scene/records/scene_timeline.h"
#include "kldx/scene/loading/scene_geometry_loading.h"

namespace kldx {

void SceneTimedContent::recordAnimatedGeometry(const LoadContext& context, int32_t instance,
                                               const KUtils::KeloPlugin* plugin) {
  if (!context.asset || context.assetImport || isLiveSessionLoad(parts_.loads, context)) return;
  animatedGeometry[instance] = {plugin, context.asset->assetId, context.animation.overrides, {}, 0, 1};
}

void SceneTimedContent::copyAnimatedGeometryEntry(int32_t newInstance, int32_t sourceInstance) {
  if (newInstance < 0 || sourceInstance < 0) return;
  const auto found = animatedGeometry.find(sourceInstance);
  if (found == animatedGeometry.end()) return;
  // A copy: the insertion may move the source's entry.
  const AnimatedGeometry entry = found->second;
  animatedGeometry[newInstance] = entry;
}

bool SceneTimedContent::readsAnimatedGeometryOf(int32_t assetId) const {
  for (const auto& [instance, entry] : animatedGeometry) {
    if (entry.assetId == assetId) return true;
  }
  return false;
}

namespace {

// What the pass reads one loaded file's geometry through, made on the
// first entry of that file.
struct AssetReading {
  LoadContext context{LoadContext::kGeometry};
  std::unique_ptr<SceneGeometryLoading> loading;
};

}  // namespace

bool SceneTimedContent::swapAnimatedGeometry(double seconds, std::vector<BLASWrapper*>& built) {
  TLASWrapper* const structures = parts_.roles.loadStructures;
  if (animatedGeometry.empty() || !structures || !parts_.tasks) return false;
  AsyncTaskManager& tasks = *parts_.tasks;
  // The structure each new one replaced, once per new structure.
  std::unordered_map<BLASWrapper*, BLASWrapper*> previousOf;
  std::unordered_set<BLASWrapper*> unused;
  // By asset id (a node-based map: each loading keeps a reference to its
  // context); kept until the reads they queued have ended.
  std::unordered_map<int32_t, AssetReading> readings;
  const size_t builtBefore = built.size();
  for (const auto& [instance, entry] : animatedGeometry) {
    // A mesh file's frames are the scene's own, at its frames per second.
    const double meshFrame = geometryTime(remappedFrame(entry.timeRemap, parts_.timeline.animation.frameRate, seconds));
    BLASWrapper* current = structures->getInstanceGeometry(instance);
    KUtils::ErrorCode error;
    GeometryLoadResult result{&built, false, &error};
    // A new frame's detail is chosen where the instance stands.
    KUtils::Transform placed;
    const bool isPlaced = structures->getInstanceWorldTransform(instance, placed);
    // A new frame's structure moves as the one it replaces was asked to.
    int32_t morphMode = current ? current->updateMode() : 0;
    BLASWrapper* geometry = nullptr;
    if (!entry.meshFile.empty()) {
      // A mesh file loaded on its own has no plug-in: the file is read
      // again at the frame, as it was loaded.
      MeshFileAnimSettings playback;
      playback.type = entry.meshPlayback;
      playback.time = meshFrame;
      playback.morphMode = morphMode;
      geometry = parts_.fileLoading.loadKLMesh(entry.meshFile.c_str(), playback, result, entry.mainMapChannel, {},
                                               isPlaced ? &placed : nullptr);
    } else {
      const auto& assets = parts_.loads.loadedAssetsById;
      const auto asset = assets.find(entry.assetId);
      // The plug-in lives in its file's parsed scene: none, nothing to read.
      if (asset == assets.end() || !asset->second || !asset->second->rendererScene || !entry.plugin) {
        continue;
      }
      const SceneTimeline& timeline = parts_.timeline;
      const double rate = timeline.fixedTimeBase ? timeline.framesPerUnit : asset->second->framesPerSecond;
      // Remapped as the load's keyed values are; the geometry entry rounds
      // it to whole frames and remaps a mesh file's frame by its own
      // playback settings as well.
      const double frame = remappedFrame(entry.timeRemap, rate, seconds);
      auto [reading, fresh] = readings.try_emplace(entry.assetId);
      if (fresh) {
        reading->second.context.setAsset(asset->second, "");
        reading->second.loading = parts_.geometryReading.geometryReading(reading->second.context);
      }
      SceneGeometryLoading& loading = *reading->second.loading;
      ProxySettings proxy;
      if (isPlaced) proxy.placement = placed;
      geometry = loadGeomMeshFile(loading.geometry, entry.plugin, morphMode, frame, loading.asset,
                                  loading.hostConvention, result, proxy, &meshFrame);
    }
    // A frame that does not load leaves the instance as it was.
    if (!geometry) continue;
    BLASWrapper* previous = structures->replaceInstanceGeometry(instance, geometry, nullptr, 0, true, nullptr);
    if (!previous) continue;
    previousOf.try_emplace(geometry, previous);
    if (structures->getBLASUseCount(previous) == 0) unused.insert(previous);
    // What depends on the node's geometry (a scatter over it as a target)
    // gathers it again at this time.
    parts_.objects.onMovableObjectChanged(parts_.tree.nodeOfInstance(instance), ChangeBits::kGeometry);
  }
  const auto clearCaches = [&] {
    tasks.waitAll(nullptr, 5);
    // What the reads cached of the plug-ins' parameters.
    for (const auto& [assetId, reading] : readings) {
      if (KUtils::KeloScene* scene = reading.context.asset->rendererScene) clearKeloSceneParamCaches(scene);
    }
  };
  if (previousOf.empty()) {
    clearCaches();
    return false;
  }

  // The frames are read; each structure made for them moves by its change
  // from the structure it replaced.
  tasks.waitAll(nullptr, 5);
  const std::unordered_set<BLASWrapper*> made(built.begin() + static_cast<std::ptrdiff_t>(builtBefore), built.end());
  for (const auto& [geometry, previous] : previousOf) {
    // A structure whose vertices move is animated for the next frame.
    if (made.contains(geometry) && geometry->scheduleVelocityUpdate(*previous, tasks, nullptr)) {
      parts_.frame.animatedThisFrame.insert(geometry);
    }
  }
  tasks.waitAll(nullptr, 5);
  for (BLASWrapper* previous : unused) {
    // Another instance may have moved onto it meanwhile.
    if (structures->getBLASUseCount(previous) != 0) continue;
    // `built` may be a batch's list that already holds it.
    std::erase(built, previous);
    parts_.release.releaseGeometry(previous);
  }
  clearCaches();
  return true;
}

}  // namespace kldx

// The scene's work between two frames: deferred object updates, procedural
// regeneration, lights, bottom-level rebuilds, the top-level structure and
// the descriptor tables, each run only when a change flag or level asks.
#include <chrono>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "graph/kldx_graph.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/gizmos/moving_instance_tracker.h"
#include "kldx/objects/transforms/movable_object.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/records/scene_support.h"

namespace kldx {

namespace {

// What the top-level structure waits for, most expensive first.
enum class TopLevelWork { kNone = 0, kInstanceData = 1, kRefit = 2, kRebuild = 3, kRebuildWithNewHeap = 4 };

TopLevelWork topLevelWork(const SceneTopLevel::PendingBuilds& pending) {
  if (pending.rebuildWithNewHeap) return TopLevelWork::kRebuildWithNewHeap;
  if (pending.rebuild) return TopLevelWork::kRebuild;
  if (pending.update) return TopLevelWork::kRefit;
  if (pending.dirtyInstances != 0) return TopLevelWork::kInstanceData;
  return TopLevelWork::kNone;
}

bool boostPlayback(const PropertyList* options) {
  const Property* boost = options ? options->find("boost_playback_perf") : nullptr;
  return boost && boost->value().asBool();
}

// Whether `object` lists `slot` among the graph slots it depends on.
bool dependsThrough(const MovableObject& object, const KUtils::PooledStringRef& slot) {
  const char* name = slot.ptr();
  if (!name) return false;
  for (const char* own : object.dependencySlots()) {
    if (own && std::string_view(own) == name) return true;
  }
  return false;
}

// One procedural update: the marks spread to dependents, then every marked
// object regenerated after the objects it depends on.
class ProceduralUpdate {
 public:
  ProceduralUpdate(Scene& scene, bool restricted) : scene_(scene), restricted_(restricted) {}

  // Spreads a mark from `id` to every object depending on it, with bit 32.
  // A work list rather than recursion: a file's dependency chain may be
  // longer than the stack is deep.
  void mark(MovableUID id, uint32_t bits) {
    std::vector<std::pair<MovableUID, uint32_t>> pending{{id, bits}};
    Graph& graph = scene_.nodeGraph;
    while (!pending.empty()) {
      const auto [at, with] = pending.back();
      pending.pop_back();
      if (visited_.insert(at).second) {
        // The end of a connection that holds one of its object's dependency
        // slots depends on the other: an object naming `at` from its slot,
        // or `at` connected into an object's slot (a fur's "src_objs").
        for (const int direction : {Graph::kIn, Graph::kOut}) {
          Graph::ConnectionList* list = graph.findNodeList(direction, {Graph::kMovable, at});
          if (!list) continue;
          if (!list->sorted) list->sort(direction);
          for (const Graph::Connection* c = list->head; c; c = c->next[direction]) {
            const Graph::SlotKey& other = direction == Graph::kIn ? c->key.out : c->key.in;
            if (other.nodeType != Graph::kMovable) continue;
            const MovableObject* dependent = scene_.tree.getObject(other.nodeId);
            if (dependent && dependsThrough(*dependent, other.slotName)) {
              pending.emplace_back(other.nodeId, Scene::kChildChangedBit);
            }
          }
        }
      }
      if (scene_.tree.getObject(at)) updates_[at] |= with;
    }
  }

  bool empty() const { return updates_.empty(); }

  void updateAll() {
    visited_.clear();
    for (const auto& [id, bits] : updates_) update(id);
  }

  BLASBuildTable& rebuilds() { return rebuilds_; }
  int32_t count() const { return count_; }

 private:
  // Regenerates `root` after everything it depends on, depth first; an
  // explicit stack for the same reason as the marks' work list.
  void update(MovableUID root) {
    struct Visit {
      MovableUID id;
      bool dependenciesDone;
    };
    std::vector<Visit> stack{{root, false}};
    std::vector<MovableUID> dependencies;
    Graph& graph = scene_.nodeGraph;
    while (!stack.empty()) {
      const Visit visit = stack.back();
      stack.pop_back();
      MovableObject* object = scene_.tree.getObject(visit.id);
      if (visit.dependenciesDone) {
        regenerate(*object, visit.id);
        continue;
      }
      if (!object || object->kind() == ObjectKind::kLight) continue;
      if (!visited_.insert(visit.id).second) continue;
      if (!updates_.contains(visit.id)) continue;
      stack.push_back({visit.id, true});
      dependencies.clear();
      for (const char* slot : object->dependencySlots()) {
        Graph::ConnectionList* list =
            graph.findSlotList(Graph::kOut, graph.makeSlotKey({Graph::kMovable, visit.id, slot}));
        if (!list) continue;
        if (!list->sorted) list->sort(2 + Graph::kOut);
        for (const Graph::Connection* c = list->head; c; c = c->next[2 + Graph::kOut]) {
          if (c->key.in.nodeType == Graph::kMovable) dependencies.push_back(c->key.in.nodeId);
        }
      }
      // Reversed, so the first dependency is regenerated first.
      for (auto d = dependencies.rbegin(); d != dependencies.rend(); ++d) stack.push_back({*d, false});
    }
  }

  void regenerate(MovableObject& object, MovableUID id) {
    const uint32_t bits = updates_.at(id);
    if (restricted_ && !object.wantsImmediateUpdate(bits)) {
      scene_.changedObjects[id] |= bits;
      return;
    }
    object.updateInstances(rebuilds_, bits);
    ++count_;
  }

  Scene& scene_;
  const bool restricted_;
  std::unordered_set<MovableUID> visited_;
  std::unordered_map<MovableUID, uint32_t> updates_;
  BLASBuildTable rebuilds_;
  int32_t count_ = 0;
};

}  // namespace

bool SceneFrameUpdate::updateProceduralObjects(bool restricted) {
  if ((restricted && !proceduralUpdatePending) || scene_.changedObjects.empty()) return false;
  const auto now = [this]() -> int64_t {
    if (updateClock) return updateClock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  const int64_t start = now();
  ProceduralUpdate update(scene_, restricted);
  for (const auto& [id, bits] : scene_.changedObjects) update.mark(id, bits);
  scene_.changedObjects.clear();
  proceduralUpdatePending = false;
  if (update.empty()) return false;
  update.updateAll();

  BLASBuildTable& rebuilds = update.rebuilds();
  if (rebuilds.count() > 0) {
    std::vector<BLASWrapper*> geometries(rebuilds.begin(), rebuilds.end());
    if (scene_.batches.buildNewStructures(geometries, scene_.dirtyBLASes.entries()))
      submitAndWaitAll(scene_.devices, scene_.hubData.threadManager);
  }
  if (!restricted) {
    const int64_t elapsed = now() - start;
    if (elapsed < slowUpdateThresholdMs) {
      slowProceduralUpdate = false;
    } else {
      LogSink::logMessage(&globalLogSink, elapsed <= 1000 ? LogInfo : LogWarning,
                          "%d procedural object%s updated in %d ms.", update.count(), update.count() > 1 ? "s" : "",
                          static_cast<int>(elapsed));
      slowProceduralUpdate = true;
    }
  }
  return update.count() > 0;
}

bool SceneFrameUpdate::updateFrame(uint8_t& sceneChanged, uint8_t& refitOnly, bool newFrame) {
  bool result = false;
  ++scene_.mtlxUnwrap.updateCounter;
  if (newFrame) {
    // Structures that started or stopped moving tell their shaders so.
    for (BLASWrapper* geometry : scene_.animatedLastFrame) {
      if (!scene_.animatedThisFrame.contains(geometry)) geometry->setObjectFlag(0);
    }
    for (BLASWrapper* geometry : scene_.animatedThisFrame) {
      if (!scene_.animatedLastFrame.contains(geometry)) geometry->setObjectFlag(1);
    }
    scene_.animatedLastFrame.clear();
    std::swap(scene_.animatedLastFrame, scene_.animatedThisFrame);
  }
  const auto changed = [&] {
    sceneChanged = 1;
    result = true;
  };
  // The tables live in the heap, which a scene without resources lacks.
  const auto refreshTables = [this] {
    if (!scene_.devices.empty() && scene_.deviceData[0].sceneHeap) scene_.descriptors.fillSceneDescriptors();
  };

  // Deferred object updates; while a slow scene is dragged, only objects
  // that asked for it.
  const bool restricted = !scene_.liveLinkScene && slowProceduralUpdate && interactionQuery && interactionQuery();
  if (!restricted || proceduralUpdatePending) {
    // Updates may mark further objects: walk a copy.
    const std::vector<std::pair<MovableUID, uint32_t>> marks(scene_.changedObjects.begin(),
                                                             scene_.changedObjects.end());
    for (const auto& [id, bits] : marks) {
      MovableObject* object = scene_.tree.getObject(id);
      if (!object || object->kind() == ObjectKind::kLight) continue;
      if (restricted && !object->wantsImmediateUpdate(bits)) continue;
      object->updateResources(bits);
    }
  }

  if (scene_.timedContent.uploadAnimatedShading()) changed();
  scene_.descriptors.ensureDescriptorHeap();
  if (updateProceduralObjects(restricted)) changed();
  scene_.decalsPresent = scene_.decals.present();

  // Materials whose records changed reach the instances' hit flags and
  // masks (uploaded with the instance data below) and the structures'
  // packed geometry data, whose descriptors a repack moves.
  bool newHeap = false;
  if (scene_.mainTLAS) {
    if (SceneMaterials* materials = scene_.hubData.materialManager) {
      std::unordered_set<int32_t> changedMaterials;
      materials->takeChangedMaterials(scene_.sceneIndex, changedMaterials);
      scene_.mainTLAS->onMaterialsChanged(changedMaterials);
    }
    newHeap = scene_.mainTLAS->updateBLASMaterialFlags();
  }

  SceneLightSet* own = scene_.ownLights();
  if (own) own->followTextureChanges();
  if (scene_.lightsChanged || (own && own->lightsChanged())) {
    if (scene_.lights) scene_.lights->updateGPULights(scene_.animatedValuesChanged);
    refreshTables();
    changed();
    scene_.lightsChanged = false;
  }
  // Each device prepares its mesh-light triangles and power map in the
  // render core's frame work, before it presamples lights.

  if (scene_.dirtyRebuildPending && scene_.dirtyBLASes.size() != 0 && scene_.mainTLAS) {
    std::vector<BLASWrapper*> geometries;
    listDirtyBLASes(scene_.dirtyBLASes, geometries);
    scene_.batches.copyGeometryToGPU(geometries);
    // Displacement keeps only the structures it displaced; all are built.
    std::vector<BLASWrapper*> displaced = geometries;
    scene_.batches.displaceGeometry(displaced);
    if (scene_.mainTLAS->buildAndCompactBLASes(geometries, scene_.displacement.displacedMeshes)) {
      scene_.sceneState = Scene::kBroken;
      submitAndWaitAll(scene_.devices, scene_.hubData.threadManager);
    } else if (!geometries.empty()) {
      // Built anew, the structures live at new addresses the instances
      // must take.
      scene_.mainTLAS->requestRebuild();
    }
    scene_.dirtyBLASes.clear();
    scene_.dirtyRebuildPending = false;
  }

  if (scene_.listedObjects.clippersChanged()) {
    scene_.listedObjects.updateClipperBuffer();
    refreshTables();
    changed();
  }
  if (scene_.environment.fogGizmosChanged()) {
    scene_.environment.updateFogGizmoBuffer();
    refreshTables();
    changed();
  }

  if (scene_.mainTLAS) {
    const SceneTopLevel::PendingBuilds pending = scene_.mainTLAS->pendingBuilds();
    const TopLevelWork level = topLevelWork(pending);
    // A rebuild replaces buffers the GPU may still read.
    if (level >= TopLevelWork::kRebuild) scene_.waitIdleAllDevices();
    // Moved instances keep the instance data the GPU holds from the last
    // frame before this frame's data is uploaded, while motion blur reads it
    // or instances change; the next frame that holds no motion refreshes it
    // once more so that nothing counts as moving.
    const bool motion = scene_.motionBlur || level == TopLevelWork::kInstanceData || level >= TopLevelWork::kRebuild ||
                        (level == TopLevelWork::kRefit && pending.dirtyInstances != 0);
    if (scene_.motionHeld) {
      scene_.movingRefreshPending = scene_.movingRefreshPending || motion;
    } else if (motion || scene_.movingRefreshPending) {
      if (scene_.movingInstances && !scene_.movingInstances->update()) scene_.sceneState = Scene::kBroken;
      scene_.movingRefreshPending = motion;
    }
    if (level == TopLevelWork::kInstanceData || level == TopLevelWork::kRefit) {
      if (scene_.mainTLAS->scheduleUpdateTLASAndInstanceData(boostPlayback(scene_.rendererOptions))) {
        if (level == TopLevelWork::kRefit) {
          refitOnly = 1;
        } else {
          changed();
        }
      }
    } else if (level >= TopLevelWork::kRebuild) {
      if (!scene_.mainTLAS->rebuild()) scene_.sceneState = Scene::kBroken;
      if (level == TopLevelWork::kRebuildWithNewHeap) {
        newHeap = true;
      } else {
        refreshTables();
      }
      changed();
    }
  }

  if (std::exchange(scene_.animatedValuesChanged, false) && scene_.activeCameraSet) result = true;
  if (newHeap && scene_.descriptors.createAndFillDescriptorHeap()) scene_.descriptors.updateShaderBindingTables();
  if (std::exchange(scene_.animatedShading, false)) changed();
  if (std::exchange(scene_.constants.lutChanged, false)) refreshTables();

  return result;
}

bool Scene::setLightOptions(const LightOptions& options) {
  if (options == lightOptions) return false;
  lightOptions = options;
  lightsChanged = true;
  return true;
}

void Scene::resetFrameHistory() {
  std::memset(&perFrame.previousCamera, 0, sizeof(perFrame.previousCamera));
  // The vegetation sways from its rest pose again.
  wind.setWindTime(0.0f);
}

void Scene::setDispatchSplitting(bool on, uint8_t kind) {
  if (on && !devices.empty() && devices[0]->vendorId == kIntelVendorId) {
    logWarning("Ignoring dispatch splitting option. Does not work on Intel devices.");
    return;
  }
  if (on && dispatchSplitting != 0) {
    dispatchSplitting = kind + 1;
    return;
  }
  if (!on && dispatchSplitting == 0) return;
  logDev("Dispatch splitting %s.", on ? "enabled" : "disabled");
  dispatchSplitting = on ? kind + 1 : 0;
}

void Scene::setDispatchSplitting(uint8_t testRun) {
  testRunKind = testRun;
  setDispatchSplitting(false, 0);
}

}  // namespace kldx

// The scene's work between two frames: deferred object updates, procedural
// regeneration, lights, bottom-level rebuilds, the top-level structure and
// the descriptor tables, each run only when a change flag or level asks.
#include <chrono>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "graph/kldx_graph.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/d3d/render_device.h"
#include "kldx/gizmos/moving_instance_tracker.h"
#include "kldx/objects/transforms/movable_object.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/params/mtlx_unwrap_context.h"
#include "kldx/render_log.h"
#include "kldx/scene/animation/scene_timed_content.h"
#include "kldx/scene/environment/scene_environment.h"
#include "kldx/scene/frame/scene_constants.h"
#include "kldx/scene/frame/scene_descriptors.h"
#include "kldx/scene/frame/scene_health.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/loading/scene_batches.h"
#include "kldx/scene/objects/scene_decals.h"
#include "kldx/scene/objects/scene_listed_objects.h"
#include "kldx/scene/records/scene_changes.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/scene/records/scene_frame_state.h"
#include "kldx/scene/records/scene_load_records.h"
#include "kldx/scene/records/scene_roles.h"
#include "kldx/scene/records/scene_support.h"
#include "kldx/scene/records/scene_timeline.h"
#include "kldx/services/scene_services.h"
#include "kldx/scene/update/scene_frame_update.h"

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
  ProceduralUpdate(const SceneFrameUpdateParts& parts, bool restricted) : parts_(parts), restricted_(restricted) {}

  // Spreads a mark from `id` to every object depending on it, with bit 32.
  // A work list rather than recursion: a file's dependency chain may be
  // longer than the stack is deep.
  void mark(MovableUID id, uint32_t bits) {
    std::vector<std::pair<MovableUID, uint32_t>> pending{{id, bits}};
    Graph& graph = parts_.graph;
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
            const MovableObject* dependent = parts_.tree.getObject(other.nodeId);
            if (dependent && dependsThrough(*dependent, other.slotName)) {
              pending.emplace_back(other.nodeId, SceneChanges::kChildChangedBit);
            }
          }
        }
      }
      if (parts_.tree.getObject(at)) updates_[at] |= with;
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
    Graph& graph = parts_.graph;
    while (!stack.empty()) {
      const Visit visit = stack.back();
      stack.pop_back();
      MovableObject* object = parts_.tree.getObject(visit.id);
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
      parts_.changes.changedObjects[id] |= bits;
      return;
    }
    object.updateInstances(rebuilds_, bits);
    ++count_;
  }

  const SceneFrameUpdateParts& parts_;
  const bool restricted_;
  std::unordered_set<MovableUID> visited_;
  std::unordered_map<MovableUID, uint32_t> updates_;
  BLASBuildTable rebuilds_;
  int32_t count_ = 0;
};

}  // namespace

bool SceneFrameUpdate::updateProceduralObjects(bool restricted) {
  if ((restricted && !proceduralUpdatePending) || parts_.changes.changedObjects.empty()) return false;
  const auto now = [this]() -> int64_t {
    if (updateClock) return updateClock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  const int64_t start = now();
  ProceduralUpdate update(parts_, restricted);
  for (const auto& [id, bits] : parts_.changes.changedObjects) update.mark(id, bits);
  parts_.changes.changedObjects.clear();
  proceduralUpdatePending = false;
  if (update.empty()) return false;
  update.updateAll();

  BLASBuildTable& rebuilds = update.rebuilds();
  if (rebuilds.count() > 0) {
    std::vector<BLASWrapper*> geometries(rebuilds.begin(), rebuilds.end());
    if (parts_.batches.buildNewStructures(geometries, parts_.changes.dirtyBLASes.entries()))
      submitAndWaitAll(frame_.devices.devices, frame_.hub.threadManager);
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
  ++parts_.mtlxUnwrap.updateCounter;
  if (newFrame) {
    // Structures that started or stopped moving tell their shaders so.
    for (BLASWrapper* geometry : frame_.frameState.animatedLastFrame) {
      if (!frame_.frameState.animatedThisFrame.contains(geometry)) geometry->setObjectFlag(0);
    }
    for (BLASWrapper* geometry : frame_.frameState.animatedThisFrame) {
      if (!frame_.frameState.animatedLastFrame.contains(geometry)) geometry->setObjectFlag(1);
    }
    frame_.frameState.animatedLastFrame.clear();
    std::swap(frame_.frameState.animatedLastFrame, frame_.frameState.animatedThisFrame);
  }
  const auto changed = [&] {
    sceneChanged = 1;
    result = true;
  };
  // The tables live in the heap, which a scene without resources lacks.
  const auto refreshTables = [this] {
    const SceneDevices& devices = frame_.devices;
    if (!devices.devices.empty() && devices.deviceData[0].sceneHeap) parts_.descriptors.fillSceneDescriptors();
  };

  // Deferred object updates; while a slow scene is dragged, only objects
  // that asked for it.
  const bool restricted = !parts_.loads.liveLinkScene && slowProceduralUpdate && interactionQuery && interactionQuery();
  if (!restricted || proceduralUpdatePending) {
    // Updates may mark further objects: walk a copy.
    const std::vector<std::pair<MovableUID, uint32_t>> marks(parts_.changes.changedObjects.begin(),
                                                             parts_.changes.changedObjects.end());
    for (const auto& [id, bits] : marks) {
      MovableObject* object = parts_.tree.getObject(id);
      if (!object || object->kind() == ObjectKind::kLight) continue;
      if (restricted && !object->wantsImmediateUpdate(bits)) continue;
      object->updateResources(bits);
    }
  }

  if (parts_.timedContent.uploadAnimatedShading()) changed();
  parts_.descriptors.ensureDescriptorHeap();
  if (updateProceduralObjects(restricted)) changed();
  frame_.frameState.decalsPresent = parts_.decals.present();

  // Materials whose records changed reach the instances' hit flags and
  // masks (uploaded with the instance data below) and the structures'
  // packed geometry data, whose descriptors a repack moves.
  bool newHeap = false;
  if (frame_.topLevel) {
    if (SceneMaterials* materials = frame_.hub.materialManager) {
      std::unordered_set<int32_t> changedMaterials;
      materials->takeChangedMaterials(parts_.sceneIndex, changedMaterials);
      frame_.topLevel->onMaterialsChanged(changedMaterials);
    }
    newHeap = frame_.topLevel->updateBLASMaterialFlags();
  }

  SceneLightSet* own = dynamic_cast<SceneLightSet*>(frame_.lights.get());
  if (own) own->followTextureChanges();
  if (parts_.changes.lightsChanged || (own && own->lightsChanged())) {
    if (frame_.lights) frame_.lights->updateGPULights(frame_.timeline.animatedValuesChanged);
    refreshTables();
    changed();
    parts_.changes.lightsChanged = false;
  }
  // Each device prepares its mesh-light triangles and power map in the
  // render core's frame work, before it presamples lights.

  if (parts_.changes.dirtyRebuildPending && parts_.changes.dirtyBLASes.size() != 0 && frame_.topLevel) {
    std::vector<BLASWrapper*> geometries;
    listDirtyBLASes(parts_.changes.dirtyBLASes, geometries);
    parts_.batches.copyGeometryToGPU(geometries);
    // Displacement keeps only the structures it displaced; all are built.
    std::vector<BLASWrapper*> displaced = geometries;
    parts_.batches.displaceGeometry(displaced);
    if (frame_.topLevel->buildAndCompactBLASes(geometries, parts_.loads.displacement.displacedMeshes)) {
      frame_.health.markBroken();
      submitAndWaitAll(frame_.devices.devices, frame_.hub.threadManager);
    } else if (!geometries.empty()) {
      // Built anew, the structures live at new addresses the instances
      // must take.
      frame_.topLevel->requestRebuild();
    }
    parts_.changes.dirtyBLASes.clear();
    parts_.changes.dirtyRebuildPending = false;
  }

  if (parts_.listedObjects.clippersChanged()) {
    parts_.listedObjects.updateClipperBuffer();
    refreshTables();
    changed();
  }
  if (parts_.environment.fogGizmosChanged()) {
    parts_.environment.updateFogGizmoBuffer();
    refreshTables();
    changed();
  }

  if (frame_.topLevel) {
    const SceneTopLevel::PendingBuilds pending = frame_.topLevel->pendingBuilds();
    const TopLevelWork level = topLevelWork(pending);
    // A rebuild replaces buffers the GPU may still read.
    if (level >= TopLevelWork::kRebuild) frame_.devices.waitIdleAllDevices();
    // Moved instances keep the instance data the GPU holds from the last
    // frame before this frame's data is uploaded, while motion blur reads it
    // or instances change; the next frame that holds no motion refreshes it
    // once more so that nothing counts as moving.
    SceneFrameState& state = frame_.frameState;
    const bool motion = state.motionBlur || level == TopLevelWork::kInstanceData || level >= TopLevelWork::kRebuild ||
                        (level == TopLevelWork::kRefit && pending.dirtyInstances != 0);
    if (state.motionHeld) {
      state.movingRefreshPending = state.movingRefreshPending || motion;
    } else if (motion || state.movingRefreshPending) {
      if (frame_.movingInstances && !frame_.movingInstances->update()) frame_.health.markBroken();
      state.movingRefreshPending = motion;
    }
    if (level == TopLevelWork::kInstanceData || level == TopLevelWork::kRefit) {
      if (frame_.topLevel->scheduleUpdateTLASAndInstanceData(boostPlayback(frame_.roles.rendererOptions))) {
        if (level == TopLevelWork::kRefit) {
          refitOnly = 1;
        } else {
          changed();
        }
      }
    } else if (level >= TopLevelWork::kRebuild) {
      if (!frame_.topLevel->rebuild()) frame_.health.markBroken();
      if (level == TopLevelWork::kRebuildWithNewHeap) {
        newHeap = true;
      } else {
        refreshTables();
      }
      changed();
    }
  }

  if (std::exchange(frame_.timeline.animatedValuesChanged, false) && parts_.changes.activeCameraSet) result = true;
  if (newHeap && parts_.descriptors.createAndFillDescriptorHeap()) parts_.descriptors.updateShaderBindingTables();
  if (std::exchange(frame_.timeline.animatedShading, false)) changed();
  if (std::exchange(parts_.constants.lutChanged, false)) refreshTables();

  return result;
}

}  // namespace kldx

// Deleting objects and releasing what they leave behind: their instances,
// lights and geometry, and loaded files none of whose meshes is used any
// more.
#include "kldx/scene/editing/scene_removal.h"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "graph/kldx_graph.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/gizmos/moving_instance_tracker.h"
#include "kldx/lights/light_ex.h"
#include "kldx/livelink/link2/live_link2_settings_listener.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/scene/editing/scene_gizmo_layer.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/loading/scene_live_instancers.h"
#include "kldx/scene/objects/scene_decals.h"
#include "kldx/scene/records/scene_changes.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/scene/records/scene_frame_state.h"
#include "kldx/scene/records/scene_load_records.h"
#include "kldx/scene/records/scene_roles.h"
#include "kldx/scene/records/scene_timeline.h"
#include "kldx/services/scene_services.h"

namespace kldx {

namespace {

// Asset types whose geometry is let go mesh by mesh (from the geometry
// cache) or only with the whole file.
constexpr int32_t kAssetOfNamedMeshes = 1;
constexpr int32_t kAssetReleasedWhole = 2;

struct DeletedNode {
  MovableUID id;
  TransformTree::Removed removed;
};

}  // namespace

SceneLightSet* SceneRemoval::ownLights() const { return ownLightSet(targets_.lights); }

bool SceneRemoval::isBuiltInGeometry(const BLASWrapper* geometry) const {
  SceneLightSet* own = ownLights();
  LightUnitMeshes* units = own ? own->unitMeshes() : nullptr;
  return (units && units->isUnitMesh(geometry)) || (geometry && geometry == targets_.decals.unitBox());
}

void SceneRemoval::forgetStructure(BLASWrapper* geometry) {
  targets_.changes.dirtyBLASes.erase(geometry);
  // The displacement pass and the next frame's animation marks would
  // otherwise reach the structure after it is gone.
  targets_.loads.displacement.displacedMeshes.erase(geometry);
  // Structure ids are given out again: a released one must not name the
  // next structure taking its id.
  // A texture left displacing nothing is no longer followed in time.
  for (auto entry = targets_.loads.displacement.displacementMap.begin();
       entry != targets_.loads.displacement.displacementMap.end();) {
    std::erase(entry->second, geometry->id());
    if (!entry->second.empty()) {
      ++entry;
      continue;
    }
    targets_.loads.displacement.animatedDisplacementTextures.erase(entry->first);
    entry = targets_.loads.displacement.displacementMap.erase(entry);
  }
  targets_.frame.animatedThisFrame.erase(geometry);
  targets_.frame.animatedLastFrame.erase(geometry);
}

void SceneRemoval::collectOrphanGeometry(BLASWrapper* geometry, OrphanGeometry& names) {
  if (!geometry || isBuiltInGeometry(geometry)) return;
  targets_.changes.dirtyBLASes.erase(geometry);
  const std::string name = geometry->name().ptr() ? geometry->name().ptr() : "";
  names.insert(name);
  targets_.changes.orphanedGeometry.emplace(name, geometry);
}

void SceneRemoval::dropOrphanGeometry(const OrphanGeometry& names) {
  AssetNameSet assets;
  auto& orphaned = targets_.changes.orphanedGeometry;
  for (const std::string& name : names) {
    const auto [first, last] = orphaned.equal_range(name);
    for (auto entry = first; entry != last; ++entry) releaseIfUnused(entry->second, assets);
    orphaned.erase(first, last);
  }
  releaseUnusedAssets(assets);
}

void SceneRemoval::releaseGeometry(BLASWrapper* geometry, AssetNameSet* assets) {
  if (!geometry || !targets_.roles.loadStructures || isBuiltInGeometry(geometry)) return;
  forgetStructure(geometry);
  const KUtils::CharString& source = geometry->sourceName();
  if (source.length() == 0) {
    targets_.roles.loadStructures->releaseBLAS(geometry);
    return;
  }
  const auto found = targets_.loads.loadedAssets.find(source.ptr());
  if (found == targets_.loads.loadedAssets.end() || !found->second) return;
  LoadedAsset& asset = *found->second;
  switch (asset.assetType) {
    case kAssetReleasedWhole:
      if (assets) assets->insert(found->first);
      return;
    case kAssetOfNamedMeshes:
      std::erase_if(asset.geometryCache, [geometry](const auto& entry) { return entry.second.blas == geometry; });
      break;
    default:
      break;
  }
  targets_.roles.loadStructures->releaseBLAS(geometry);
}

void SceneRemoval::releaseIfUnused(BLASWrapper* geometry, AssetNameSet& assets) {
  if (geometry && targets_.roles.loadStructures && targets_.roles.loadStructures->getBLASUseCount(geometry) == 0)
    releaseGeometry(geometry, &assets);
}

void SceneRemoval::releaseUnusedAssets(const AssetNameSet& assets) {
  if (!targets_.roles.loadStructures) return;
  bool released = false;
  for (const std::string& name : assets) {
    const auto found = targets_.loads.loadedAssets.find(name);
    if (found == targets_.loads.loadedAssets.end()) continue;
    // Held here as well: erasing the map's entry must not free the record
    // while its cache is walked.
    const std::shared_ptr<LoadedAsset> asset = found->second;
    if (!asset) continue;
    // Mesh caches list their structures; an interchange file's import names
    // its own, and goes only when none of them is used any more.
    std::vector<BLASWrapper*> geometries;
    for (const auto& [key, entry] : asset->geometryCache) geometries.push_back(entry.blas);
    for (const auto& [name, geometry] : asset->geometryNames) geometries.push_back(geometry);
    std::sort(geometries.begin(), geometries.end());
    geometries.erase(std::unique(geometries.begin(), geometries.end()), geometries.end());
    const bool used = std::any_of(geometries.begin(), geometries.end(), [this](const BLASWrapper* geometry) {
      return geometry && targets_.roles.loadStructures->getBLASUseCount(geometry) > 0;
    });
    if (used) continue;
    for (BLASWrapper* geometry : geometries) {
      if (!geometry || isBuiltInGeometry(geometry)) continue;
      forgetStructure(geometry);
      targets_.roles.loadStructures->releaseBLAS(geometry);
    }
    asset->geometryCache.clear();
    // The import's entries name the released structures.
    asset->geometryNames.clear();
    asset->nodeEntries.clear();
    asset->cameraEntries.clear();
    asset->useCount = 0;
    retireAsset(asset);
    released = true;
  }
  // The materials converted for the released assets go with them.
  if (!released || !targets_.hub.materialManager) return;
  std::unordered_set<int32_t> kept;
  for (const auto& [id, asset] : targets_.loads.loadedAssetsById) kept.insert(id);
  targets_.hub.materialManager->removeUnusedMaterials(targets_.sceneIndex, kept);
}

void SceneRemoval::retireAsset(const std::shared_ptr<LoadedAsset>& asset) {
  SceneLoadRecords& loads = targets_.loads;
  if (asset->ownResolver) loads.retiredResolvers.push_back(std::move(asset->ownResolver));
  if (const auto byId = loads.loadedAssetsById.find(asset->assetId);
      byId != loads.loadedAssetsById.end() && byId->second == asset) {
    loads.loadedAssetsById.erase(byId);
  }
  const auto byPath = loads.loadedAssets.find(asset->path.ptr() ? asset->path.ptr() : "");
  if (byPath != loads.loadedAssets.end() && byPath->second == asset) loads.loadedAssets.erase(byPath);
}

void SceneRemoval::deleteObject(MovableObject* object) {
  if (TransformTree::destroyObject(object, &targets_.timeline.animation)) ++targets_.changes.cameraListRevision;
}

void SceneRemoval::discardRemovedNode(MovableUID id, MovableObject* object) {
  if (id == targets_.hoveredObject) targets_.hoveredObject = -1;
  if (!object) {
    targets_.changes.changedObjects.erase(id);
  } else {
    deleteObject(object);
  }
  targets_.graph.disconnectNode({Graph::kMovable, id}, Graph::kOut);
  targets_.graph.disconnectNode({Graph::kMovable, id}, Graph::kIn);
  ++targets_.changes.cameraListRevision;
}

void SceneRemoval::deleteObjects(MovableUID id, bool withChildren, ObjectIdTable& ids) {
  targets_.devices.waitIdleAllDevices();
  std::vector<DeletedNode> deleted;
  if (!withChildren) {
    deleted.push_back({id, targets_.tree.removeNode(id)});
    ids.append(id);
  } else if (!targets_.tree.idKeyed() && id >= 0 && id < targets_.tree.nodeCount()) {
    targets_.tree.unlinkFromParent(id);
    ObjectIdTable start;
    start.append(id);
    ObjectIdTable subtree;
    targets_.tree.collectSubtrees(start, subtree, false);
    deleted.reserve(static_cast<size_t>(subtree.count()));
    for (const MovableUID member : subtree) {
      ids.append(member);
      deleted.push_back({member, {}});
    }
    // Deepest first, so that no child is moved up to a parent that goes too.
    for (auto node = deleted.rbegin(); node != deleted.rend(); ++node)
      node->removed = targets_.tree.removeNode(node->id);
  }
  if (!targets_.tree.idKeyed()) {
    ObjectIdTable gone;
    for (const DeletedNode& node : deleted) gone.append(node.id);
    targets_.tree.picks().removeIds(gone);
  }

  AssetNameSet assets;
  ObjectIdTable recorded;
  for (const DeletedNode& node : deleted) {
    const MovableUID e = node.id;
    MovableObject* object = node.removed.object;
    if (!object) {
      if (node.removed.instance != -1) releaseIfUnused(targets_.objects.removeInstance(node.removed.instance), assets);
    } else if (object->kind() == ObjectKind::kLight) {
      const auto* light = dynamic_cast<const LightEx*>(object);
      if (light && !light->released && light->slotIndex >= 0) {
        BLASWrapper* geometry = targets_.objects.releaseLight(light->slotIndex);
        targets_.changes.lightsChanged = true;
        releaseIfUnused(geometry, assets);
      }
    }
    // Objects made after the scene was loaded leave no deletion to record.
    if (!targets_.graph.isConnected({Graph::kMovable, e, nullptr}, {Graph::kNewObjects, 0, nullptr}))
      recorded.append(e);
    discardRemovedNode(e, object);
  }
  ids = std::move(recorded);
  releaseUnusedAssets(assets);
}

void SceneRemoval::releaseTreeContent(bool emptyTopLevel) {
  // The live link 2 listener watches lights released below: it lets go of
  // them while they live, and keeps reporting what it reported.
  if (targets_.roles.liveLinkChanges) targets_.roles.liveLinkChanges->forgetObjects();
  // Cameras and other objects of the tree go with their material uses and
  // their own instances.
  targets_.tree.releaseObjects(&targets_.timeline.animation);
  const std::vector<LiveInstancers::Item> copies = targets_.liveInstancers->clear();
  // The lights stay with their slots through that: released too, none is
  // left on a node of the tree cleared below.
  if (targets_.lights) targets_.lights->releaseAllLights();
  if (emptyTopLevel) {
    if (targets_.mainTopLevel) targets_.mainTopLevel->removeAll();
    if (SceneLightSet* own = ownLights()) own->forgetUnitMeshes();
  } else {
    // The loaded files' geometry caches still name their structures: only
    // what no instance uses any more goes, as by a deletion.
    std::vector<int32_t> instances = targets_.tree.nodeInstances();
    for (const LiveInstancers::Item& copy : copies)
      if (copy.instance != -1) instances.push_back(copy.instance);
    SceneRemoval::AssetNameSet assets;
    // An instance listed twice is gone the second time.
    for (const int32_t instance : instances) releaseIfUnused(targets_.objects.removeInstance(instance), assets);
    releaseUnusedAssets(assets);
  }
  // The previous content's moving ids would name the next content's
  // instances; its vegetation sways from rest again.
  if (targets_.movingInstances) targets_.movingInstances->clear();
  targets_.frame.movingRefreshPending = false;
  targets_.tree.clear();
  // The new nodes take their ids from 0 again and would inherit the
  // selection, the marks and every connection of the nodes before.
  forgetTreeIds();
  targets_.graph.clear();
  ++targets_.changes.cameraListRevision;
}

void SceneRemoval::forgetTreeIds() {
  targets_.gizmoLayer.resetManipulation();
  targets_.hoveredObject = -1;
  targets_.changes.changedObjects.clear();
  targets_.changes.movedCameras.clear();
  targets_.changes.camerasMoved.store(false, std::memory_order_relaxed);
  targets_.loads.multiMatteGroupNode = -1;
  targets_.activeCamera = -1;
  targets_.originalCamera = -1;
}

}  // namespace kldx

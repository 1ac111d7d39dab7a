// Deleting objects and releasing what they leave behind: their instances,
// lights and geometry, and loaded files none of whose meshes is used any
// more.
#include <algorithm>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/gizmos/moving_instance_tracker.h"
#include "kldx/lights/light_ex.h"
#include "kldx/livelink/link2/live_link2_settings_listener.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/loading/scene_live_instancers.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/scene.h"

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

bool SceneRemoval::isBuiltInGeometry(const BLASWrapper* geometry) const {
  SceneLightSet* own = scene_.ownLights();
  LightUnitMeshes* units = own ? own->unitMeshes() : nullptr;
  return (units && units->isUnitMesh(geometry)) || (geometry && geometry == scene_.decals.unitBox());
}

void SceneRemoval::forgetStructure(BLASWrapper* geometry) {
  scene_.dirtyBLASes.erase(geometry);
  // The displacement pass and the next frame's animation marks would
  // otherwise reach the structure after it is gone.
  scene_.displacement.displacedMeshes.erase(geometry);
  // Structure ids are given out again: a released one must not name the
  // next structure taking its id.
  // A texture left displacing nothing is no longer followed in time.
  for (auto entry = scene_.displacement.displacementMap.begin(); entry != scene_.displacement.displacementMap.end();) {
    std::erase(entry->second, geometry->id());
    if (!entry->second.empty()) {
      ++entry;
      continue;
    }
    scene_.displacement.animatedDisplacementTextures.erase(entry->first);
    entry = scene_.displacement.displacementMap.erase(entry);
  }
  scene_.animatedThisFrame.erase(geometry);
  scene_.animatedLastFrame.erase(geometry);
}

void Scene::collectOrphanGeometry(BLASWrapper* geometry, OrphanGeometry& names) {
  if (!geometry || removal.isBuiltInGeometry(geometry)) return;
  dirtyBLASes.erase(geometry);
  const std::string name = geometry->name().ptr() ? geometry->name().ptr() : "";
  names.insert(name);
  orphanedGeometry.emplace(name, geometry);
}

void Scene::dropOrphanGeometry(const OrphanGeometry& names) {
  SceneRemoval::AssetNameSet assets;
  for (const std::string& name : names) {
    const auto [first, last] = orphanedGeometry.equal_range(name);
    for (auto entry = first; entry != last; ++entry) removal.releaseIfUnused(entry->second, assets);
    orphanedGeometry.erase(first, last);
  }
  removal.releaseUnusedAssets(assets);
}

void SceneRemoval::releaseGeometry(BLASWrapper* geometry, AssetNameSet* assets) {
  if (!geometry || !scene_.loadStructures || isBuiltInGeometry(geometry)) return;
  forgetStructure(geometry);
  const KUtils::CharString& source = geometry->sourceName();
  if (source.length() == 0) {
    scene_.loadStructures->releaseBLAS(geometry);
    return;
  }
  const auto found = scene_.loadedAssets.find(source.ptr());
  if (found == scene_.loadedAssets.end() || !found->second) return;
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
  scene_.loadStructures->releaseBLAS(geometry);
}

void SceneRemoval::releaseIfUnused(BLASWrapper* geometry, AssetNameSet& assets) {
  if (geometry && scene_.loadStructures && scene_.loadStructures->getBLASUseCount(geometry) == 0)
    releaseGeometry(geometry, &assets);
}

void SceneRemoval::releaseUnusedAssets(const AssetNameSet& assets) {
  if (!scene_.loadStructures) return;
  bool released = false;
  for (const std::string& name : assets) {
    const auto found = scene_.loadedAssets.find(name);
    if (found == scene_.loadedAssets.end()) continue;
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
      return geometry && scene_.loadStructures->getBLASUseCount(geometry) > 0;
    });
    if (used) continue;
    for (BLASWrapper* geometry : geometries) {
      if (!geometry || isBuiltInGeometry(geometry)) continue;
      forgetStructure(geometry);
      scene_.loadStructures->releaseBLAS(geometry);
    }
    asset->geometryCache.clear();
    // The import's entries name the released structures.
    asset->geometryNames.clear();
    asset->nodeEntries.clear();
    asset->cameraEntries.clear();
    asset->useCount = 0;
    scene_.retireAsset(asset);
    released = true;
  }
  // The materials converted for the released assets go with them.
  if (!released || !scene_.hubData.materialManager) return;
  std::unordered_set<int32_t> kept;
  for (const auto& [id, asset] : scene_.loadedAssetsById) kept.insert(id);
  scene_.hubData.materialManager->removeUnusedMaterials(scene_.sceneIndex, kept);
}

void Scene::retireAsset(const std::shared_ptr<LoadedAsset>& asset) {
  if (asset->ownResolver) retiredResolvers.push_back(std::move(asset->ownResolver));
  if (const auto byId = loadedAssetsById.find(asset->assetId); byId != loadedAssetsById.end() && byId->second == asset) {
    loadedAssetsById.erase(byId);
  }
  const auto byPath = loadedAssets.find(asset->path.ptr() ? asset->path.ptr() : "");
  if (byPath != loadedAssets.end() && byPath->second == asset) loadedAssets.erase(byPath);
}

void SceneRemoval::deleteObject(MovableObject* object) {
  if (TransformTree::destroyObject(object, &scene_.animation)) ++scene_.cameraListRevision;
}

void SceneRemoval::discardRemovedNode(MovableUID id, MovableObject* object) {
  if (id == scene_.hoveredObjectId) scene_.hoveredObjectId = -1;
  if (!object) {
    scene_.changedObjects.erase(id);
  } else {
    deleteObject(object);
  }
  scene_.nodeGraph.disconnectNode({Graph::kMovable, id}, Graph::kOut);
  scene_.nodeGraph.disconnectNode({Graph::kMovable, id}, Graph::kIn);
  ++scene_.cameraListRevision;
}

void SceneRemoval::deleteObjects(MovableUID id, bool withChildren, ObjectIdTable& ids) {
  scene_.waitIdleAllDevices();
  std::vector<DeletedNode> deleted;
  if (!withChildren) {
    deleted.push_back({id, scene_.tree.removeNode(id)});
    ids.append(id);
  } else if (!scene_.tree.idKeyed() && id >= 0 && id < scene_.tree.nodeCount()) {
    scene_.tree.unlinkFromParent(id);
    ObjectIdTable start;
    start.append(id);
    ObjectIdTable subtree;
    scene_.tree.collectSubtrees(start, subtree, false);
    deleted.reserve(static_cast<size_t>(subtree.count()));
    for (const MovableUID member : subtree) {
      ids.append(member);
      deleted.push_back({member, {}});
    }
    // Deepest first, so that no child is moved up to a parent that goes too.
    for (auto node = deleted.rbegin(); node != deleted.rend(); ++node) node->removed = scene_.tree.removeNode(node->id);
  }
  if (!scene_.tree.idKeyed()) {
    ObjectIdTable gone;
    for (const DeletedNode& node : deleted) gone.append(node.id);
    scene_.tree.picks().removeIds(gone);
  }

  AssetNameSet assets;
  ObjectIdTable recorded;
  for (const DeletedNode& node : deleted) {
    const MovableUID e = node.id;
    MovableObject* object = node.removed.object;
    if (!object) {
      if (node.removed.instance != -1) releaseIfUnused(scene_.removeInstance(node.removed.instance), assets);
    } else if (object->kind() == ObjectKind::kLight) {
      const auto* light = dynamic_cast<const LightEx*>(object);
      if (light && !light->released && light->slotIndex >= 0) {
        BLASWrapper* geometry = scene_.releaseLight(light->slotIndex);
        scene_.lightsChanged = true;
        releaseIfUnused(geometry, assets);
      }
    }
    // Objects made after the scene was loaded leave no deletion to record.
    if (!scene_.nodeGraph.isConnected({Graph::kMovable, e, nullptr}, {Graph::kNewObjects, 0, nullptr}))
      recorded.append(e);
    discardRemovedNode(e, object);
  }
  ids = std::move(recorded);
  releaseUnusedAssets(assets);
}

void SceneRemoval::releaseTreeContent(bool emptyTopLevel) {
  // The live link 2 listener watches lights released below: it lets go of
  // them while they live, and keeps reporting what it reported.
  if (scene_.liveLinkChanges) scene_.liveLinkChanges->forgetObjects();
  // Cameras and other objects of the tree go with their material uses and
  // their own instances.
  scene_.tree.releaseObjects(&scene_.animation);
  const std::vector<LiveInstancers::Item> copies = scene_.liveInstancers->clear();
  // The lights stay with their slots through that: released too, none is
  // left on a node of the tree cleared below.
  if (scene_.lights) scene_.lights->releaseAllLights();
  if (emptyTopLevel) {
    if (scene_.mainTLAS) scene_.mainTLAS->removeAll();
    if (SceneLightSet* own = scene_.ownLights()) own->forgetUnitMeshes();
  } else {
    // The loaded files' geometry caches still name their structures: only
    // what no instance uses any more goes, as by a deletion.
    std::vector<int32_t> instances = scene_.tree.nodeInstances();
    for (const LiveInstancers::Item& copy : copies)
      if (copy.instance != -1) instances.push_back(copy.instance);
    SceneRemoval::AssetNameSet assets;
    // An instance listed twice is gone the second time.
    for (const int32_t instance : instances) releaseIfUnused(scene_.removeInstance(instance), assets);
    releaseUnusedAssets(assets);
  }
  // The previous content's moving ids would name the next content's
  // instances; its vegetation sways from rest again.
  if (scene_.movingInstances) scene_.movingInstances->clear();
  scene_.movingRefreshPending = false;
  scene_.tree.clear();
  // The new nodes take their ids from 0 again and would inherit the
  // selection, the marks and every connection of the nodes before.
  forgetTreeIds();
  scene_.nodeGraph.clear();
  ++scene_.cameraListRevision;
}

void SceneRemoval::forgetTreeIds() {
  scene_.gizmoLayer.resetManipulation();
  scene_.hoveredObjectId = -1;
  scene_.changedObjects.clear();
  scene_.movedCameras.clear();
  scene_.camerasMoved.store(false, std::memory_order_relaxed);
  scene_.multiMatteGroupNode = -1;
  scene_.activeCameraId = -1;
  scene_.originalCameraId = -1;
}

}  // namespace kldx

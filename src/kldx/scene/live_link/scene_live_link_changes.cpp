// Applying what a live link changed in the host's scene since the last
// frame: deleted lights, nodes and materials leave the scene (geometry when
// no instance is left at the end of the batch), changed nodes take their
// mesh, visibility, transform, pivot and material (fur, decals and clippers
// are made again), changed materials, bitmaps, a changed camera or
// environment are converted again, and a new host frame moves the scene
// time.
#include "kldx/scene/loading/live_link_change_source.h"

#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/accel/tlas_instance.h"
#include "kldx/convert/geometry/displaced_mesh.h"
#include "kldx/convert/geometry/geometry_entry.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/convert/geometry/mesh_loading.h"
#include "kldx/convert/nodes/user_attributes.h"
#include "kldx/gizmos/gizmo_manager.h"
#include "kldx/lights/light_ex.h"
#include "kldx/lights/light_loading.h"
#include "kldx/livelink/link2/live_link2_manager.h"
#include "kldx/livelink/link2/live_link2_settings_listener.h"
#include "kldx/livelink/plugin_node_map.h"
#include "kldx/materials/material_manager.h"
#include "kldx/material_records/material_users.h"
#include "kldx/objects/fur.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/transforms/transform_entry.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/params/kelo_plugin_map.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/loading/scene_batches.h"
#include "kldx/scene/loading/scene_conversion.h"
#include "kldx/scene/loading/scene_geometry_loading.h"
#include "kldx/scene/loading/scene_load_services.h"
#include "kldx/scene/loading/scene_node_objects.h"
#include "kldx/scene/frame/scene_structure_refit.h"
#include "kldx/scene/materials/scene_node_materials.h"
#include "kldx/scene/materials/scene_textures_adapter.h"
#include "kldx/scene/records/scene_changes.h"
#include "kldx/scene/records/scene_devices.h"
#include "kldx/scene/records/scene_file_settings.h"
#include "kldx/scene/records/scene_frame_state.h"
#include "kldx/scene/records/scene_load_records.h"
#include "kldx/scene/records/scene_roles.h"
#include "kldx/scene/records/scene_timeline.h"
#include "kldx/services/scene_services.h"
#include "kldx/tasks/kldx_task_manager.h"
#include "props/kldx_variant.h"
#include "kldx/scene/loading/scene_live_instancers.h"
#include "kldx/scene/loading/scene_live_link_records.h"
#include "scene_live_link_roles.h"
#include "scene_live_link_update.h"

namespace kldx {

namespace {

constexpr int32_t kLiveLinkLockAttempts = 30;
constexpr uint8_t kLiveLinkVisibilityBits = 0x3f;

std::pair<int32_t, int32_t> unpackLiveLinkIds(int64_t packed) {
  const auto bits = static_cast<uint64_t>(packed);
  return {static_cast<int32_t>(static_cast<uint32_t>(bits)), static_cast<int32_t>(static_cast<uint32_t>(bits >> 32))};
}

// Holds the distributed renderer's lock, and keeps the live link 2 listener
// quiet, for as long as it lives: the listener is restored before the lock
// goes, on every path.
class LiveLinkBatchHold {
 public:
  LiveLinkBatchHold(LiveLinkChangeSource& source, ILiveLinkChangeListener* listener)
      : source_(source), listener_(listener), previous_(listener ? listener->stop(false) : 0) {}
  ~LiveLinkBatchHold() {
    if (listener_) listener_->start(previous_);
    source_.unlock();
  }
  LiveLinkBatchHold(const LiveLinkBatchHold&) = delete;
  LiveLinkBatchHold& operator=(const LiveLinkBatchHold&) = delete;

 private:
  LiveLinkChangeSource& source_;
  ILiveLinkChangeListener* listener_;
  uint64_t previous_;
};

// The removals of one batch. A geometry that loses its last instance is
// released at once when the batch deleted it, else only at the end and
// only when no later change of the batch used it again.
class LiveLinkRemovals {
 public:
  LiveLinkRemovals(const LiveLinkUpdateTargets& targets, LiveLinkChangeSource& source, CollectedChanges& changes,
                   uint8_t& cameraChanged)
      : targets_(targets), source_(source), changes_(changes), cameraChanged_(cameraChanged) {}

  void releaseGeometry(BLASWrapper* geometry) {
    TLASWrapper* top = targets_.roles.loadStructures;
    if (!geometry || !top || top->getBLASUseCount(geometry) > 0) return;
    const int32_t id = geometry->id();
    if (changes_.deletedGeometry.erase(id) != 0) {
      targets_.release.releaseGeometry(geometry, nullptr);
      source_.forgetConverted(kNodeGeometry, id);
    } else {
      lost_.insert(id);
    }
  }

  void removeNode(MovableUID id) {
    if (id < 0 || (!targets_.settings.treeByIndex && !targets_.settings.treeById)) return;
    TransformTree& tree = targets_.tree;
    const TransformTree::Removed removed = tree.removeNode(id);
    if (targets_.settings.treeByIndex && !tree.idKeyed()) tree.picks().erase(id);
    MovableObject* object = removed.object;
    if (object && object->kind() == ObjectKind::kCamera) {
      cameraChanged_ = 1;
      if (id == targets_.activeCamera) targets_.conversionSteps.setActiveCamera(targets_.originalCamera);
    }
    targets_.release.discardRemovedNode(id, object);
  }

  bool isLost(int32_t id) const { return lost_.contains(id); }

  // What an instancer placed leaves the scene, the latest first; true when
  // lights went. A tree node going before its children (an included
  // scene's root, told after its nodes) hands them to its parent until
  // they go too.
  bool removeInstancerItems(int32_t id) {
    bool lights = false;
    const std::vector<LiveInstancers::Item> items = targets_.liveInstancers->take(id);
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
      removeNode(item->node);
      if (item->light >= 0) {
        releaseGeometry(targets_.objects.releaseLight(item->light));
        lights = true;
      } else if (item->instance != -1) {
        releaseGeometry(targets_.objects.removeInstance(item->instance));
      }
    }
    return lights;
  }

  // The geometry that lost its last instance and still has none.
  void releaseLostGeometry() {
    TLASWrapper* top = targets_.roles.loadStructures;
    if (!top) return;
    for (const int32_t id : lost_) {
      BLASWrapper* geometry = top->getBLAS(id);
      if (!geometry || top->getBLASUseCount(geometry) > 0) continue;
      targets_.release.releaseGeometry(geometry, nullptr);
      source_.forgetConverted(kNodeGeometry, id);
    }
    lost_.clear();
  }

 private:
  const LiveLinkUpdateTargets& targets_;
  LiveLinkChangeSource& source_;
  CollectedChanges& changes_;
  uint8_t& cameraChanged_;
  std::unordered_set<int32_t> lost_;
};

// The objects a batch made name nodes by plug-in. Nodes the batch did not
// convert are found through the distributed renderer's records, so that a
// decal or clipper made again keeps its exclusions and clip mesh.
void noteReferencedLiveLinkNodes(LoadContext& context, const LiveLinkChangeSource& source) {
  const auto note = [&context, &source](RendererPlugin* referenced) {
    if (!referenced || context.pluginNodes.contains(referenced)) return;
    if (const int32_t node = source.nodeOf(referenced); node >= 0) context.pluginNodes[referenced] = node;
  };
  const auto noteListed = [&note](RendererPlugin* plugin) {
    PluginPtrTable listed;
    readPluginListParam(listed, paramNamed(plugin, "exclusion_nodes"), nullptr);
    for (RendererPlugin* entry : listed) note(entry);
  };
  for (const ConvertedObject& decal : context.decals) noteListed(static_cast<RendererPlugin*>(decal.plugin));
  for (const ConvertedObject& clipper : context.clippers) {
    auto* plugin = static_cast<RendererPlugin*>(clipper.plugin);
    noteListed(plugin);
    note(readPluginParam(plugin, "clip_mesh", 0, nullptr, nullptr));
  }
}

// The renderer plug-ins of a change list, as the converters read them.
template <class Lists>
void addLiveLinkPlugins(KeloPluginMap& map, const Lists& lists) {
  for (const auto& [type, plugins] : lists) {
    for (Plugin* plugin : plugins) map.addPlugin(plugin);
  }
}

// The mesh a changed plain node's host names, found in the batch's asset
// or converted into it (its new structures join the load's), with the axis
// record of its mesh file; no mesh when the geometry does not load.
struct ChangedNodeMesh {
  BLASWrapper* mesh = nullptr;
  AxisConversion axis;
};

ChangedNodeMesh changedNodeMesh(const RendererPlugin* node, const RendererPlugin* geometry, LoadContext& context,
                                SceneGeometryLoading& loading) {
  ChangedNodeMesh found;
  if (!geometry) return found;
  KUtils::ErrorCode error;
  GeometryLoadResult result{&context.geometries, false, &error};
  ProxySettings proxy;
  int32_t morphMode = getMorphMode(readStringParam(node, findParamIndex(node, "user_attributes"), 0, 0.0), {});
  found.mesh = loadGeomMeshFile(loading.geometry, geometry, morphMode, 0.0, loading.asset, loading.hostConvention,
                                result, proxy);
  if (found.mesh) found.axis = {proxy.flipAxis, proxy.scale};
  return found;
}

// What a changed node's mesh needs besides the node: where it stands, its
// material code, and where its instance is recorded and its geometry let go.
struct ChangedNodePlacement {
  KUtils::Transform world;
  uint32_t materialCode;
  LiveLinkChangeSource& source;
  LiveLinkRemovals& removals;
};

// A changed plain node's instance after its mesh was named again, and the
// axis record of that mesh.
struct PlacedNodeMesh {
  int32_t instance;
  AxisConversion axis;
};

// A plain node (not a decal, clipper, fur or scatter) whose host names its
// geometry: its instance is put on that mesh, made when it had none, or
// goes when the geometry does not load.
PlacedNodeMesh placeChangedNodeMesh(const LiveLinkUpdateTargets& targets, const Plugin* hostNode, int32_t instance,
                                    MovableUID id, LoadContext& context, SceneGeometryLoading& loading,
                                    const ChangedNodePlacement& placement) {
  const RendererPlugin* node = rendererPluginOf(hostNode);
  const RendererPlugin* geometry = readPluginParam(node, "geometry", 0, nullptr, nullptr);
  TLASWrapper& top = *targets.roles.loadStructures;
  const bool placed = instance != -1 && top.getInstance(instance);
  const ChangedNodeMesh named = changedNodeMesh(node, geometry, context, loading);
  BLASWrapper* mesh = named.mesh;
  if (!mesh) {
    if (!placed) return {instance, named.axis};
    placement.removals.releaseGeometry(targets.objects.removeInstance(instance));
    if (id >= 0) targets.tree.setInstanceId(id, -1);
    placement.source.recordInstance(hostNode, -1);
    return {-1, named.axis};
  }
  if (!placed) {
    InstanceAttributes attributes;
    loadUserAttributes(attributes, node, geometry, false, targets.conversionSteps.userAttributeStrings());
    const int32_t added = top.addInstance(mesh, &placement.world, placement.materialCode, &attributes, nullptr);
    if (added < 0) return {instance, named.axis};
    if (id >= 0) targets.tree.setInstanceId(id, added);
    placement.source.recordInstance(hostNode, added);
    return {added, named.axis};
  }
  if (mesh != top.getInstanceGeometry(instance)) {
    placement.removals.releaseGeometry(top.replaceInstanceGeometry(instance, mesh, nullptr, 0, true, nullptr));
  }
  return {instance, named.axis};
}

// What a changed node plug-in makes: scatter objects have no side in this
// scene yet.
enum class ChangedNodeKind { kPlain, kDecal, kClipper, kFur, kScatter };

ChangedNodeKind changedNodeKind(const RendererPlugin* plugin) {
  if (isPluginType(plugin, "KeloDecal")) return ChangedNodeKind::kDecal;
  if (isPluginType(plugin, "KeloClipper")) return ChangedNodeKind::kClipper;
  const RendererPlugin* geometry = readPluginParam(plugin, "geometry", 0, nullptr, nullptr);
  if (isPluginType(geometry, "GeomHair")) return ChangedNodeKind::kFur;
  if (isPluginType(geometry, "GeomInstancer") &&
      isPluginType(readPluginParam(geometry, "instances_generator", 0, nullptr, nullptr), "GeomScatter")) {
    return ChangedNodeKind::kScatter;
  }
  return ChangedNodeKind::kPlain;
}

// A changed decal or clipper is made again at its node from the host's
// plug-in, with the node's user attributes; a clipper keeps the instance of
// its own clip mesh.
void remakeChangedNodeObject(const LiveLinkUpdateTargets& targets, RendererPlugin* plugin, ChangedNodeKind kind,
                             MovableUID node, int32_t instance, int32_t material, LoadContext& context) {
  if (!targets.roles.objectConverters || node < 0) return;
  const RendererPlugin* clipMesh =
      kind == ChangedNodeKind::kClipper ? readPluginParam(plugin, "clip_mesh", 0, nullptr, nullptr) : nullptr;
  InstanceAttributes attributes;
  loadUserAttributes(attributes, plugin, clipMesh, kind == ChangedNodeKind::kClipper,
                     targets.conversionSteps.userAttributeStrings());
  if (kind == ChangedNodeKind::kDecal) {
    targets.roles.objectConverters->loadDecal(plugin, node, material, attributes, context);
  } else {
    targets.roles.objectConverters->loadClipper(plugin, node, material, instance, attributes, context);
  }
  context.pluginNodes[plugin] = node;
}

// A changed fur node grows its fur again from the host's hair plug-in: the
// fur at the node is brought back to its defaults (its hair and instances
// go) and read again, and it is on while the node is visible.
void remakeChangedFur(const LiveLinkUpdateTargets& targets, RendererPlugin* plugin, MovableUID node,
                      const KUtils::Transform& world, int32_t material, bool visible, LoadContext& context) {
  if (!targets.roles.objectConverters || node < 0) return;
  RendererPlugin* hair = readPluginParam(plugin, "geometry", 0, nullptr, nullptr);
  targets.roles.objectConverters->loadFur(plugin, hair, node, world, material, context);
  if (auto* fur = dynamic_cast<KeloFurEx*>(targets.tree.getObject(node))) fur->enabled->setValue(Variant(visible));
}

struct ChangedNodesApplied {
  bool any = false;
  // Moved through the tree for a live link 2 session: the manipulator
  // follows once the batch is done.
  bool replacedInTree = false;
};

// Changed nodes take the host's mesh, visibility, transform, pivot and
// material; decals and clippers are made again. The pivot is given through
// the axis record of the mesh the host names, as a load gives it; a node
// whose host names no geometry keeps the record of its mesh.
ChangedNodesApplied applyChangedNodes(const LiveLinkUpdateTargets& targets, const CollectedChanges& changes,
                                      LoadContext& context, SceneGeometryLoading* loading, LiveLinkChangeSource& source,
                                      LiveLinkRemovals& removals) {
  ChangedNodesApplied applied;
  // With a live link 2 session the move also reaches what follows the node
  // (lights, cameras, change marks), and is not sent back.
  const bool session = targets.roles.liveLink2 && targets.roles.liveLink2->isSceneActive();
  auto materials = sceneNodeMaterials(targets.hub.materialManager, targets.materialLoads, context);
  TLASWrapper* top = targets.roles.loadStructures;
  for (const CollectedChanges::Ids& change : changes.changedInstances) {
    RendererPlugin* plugin = rendererPluginOf(change.plugin);
    if (!plugin) continue;
    int32_t instance = change.firstId;
    const MovableUID node = change.secondId;
    const ChangedNodeKind kind = changedNodeKind(plugin);
    const bool decalOrClipper = kind == ChangedNodeKind::kDecal || kind == ChangedNodeKind::kClipper;
    const bool visible = decalOrClipper || readIntNamed(plugin, "visible") != 0;
    const int transformIndex = paramNamed(plugin, "transform") ? findParamIndex(plugin, "transform") : -1;
    const bool moved = transformIndex >= 0;
    const KUtils::Transform world =
        moved ? compose(context.objectTransform, readTransformParam(plugin, transformIndex, nullptr, 0, 0.0))
              : kIdentityTransform;
    std::optional<AxisConversion> axis;
    const int32_t material = materials ? materials->materialId(readPluginParam(plugin, "material", 0, nullptr, nullptr))
                                       : MaterialManager::NoneId;
    if (kind == ChangedNodeKind::kPlain && loading && paramNamed(plugin, "geometry")) {
      const ChangedNodePlacement placement{moved ? world : targets.tree.getTransform(node), packMaterialId(material),
                                           source, removals};
      const PlacedNodeMesh placed =
          placeChangedNodeMesh(targets, change.plugin, instance, node, context, *loading, placement);
      instance = placed.instance;
      axis = placed.axis;
      // The host's later changes of the mesh reach the structure it now draws.
      targets.conversionSteps.recordNodeMesh(change.plugin, instance, source);
    } else if (decalOrClipper) {
      remakeChangedNodeObject(targets, plugin, kind, node, instance, material, context);
    } else if (kind == ChangedNodeKind::kFur) {
      remakeChangedFur(targets, plugin, node, moved ? world : targets.tree.getTransform(node), material, visible,
                       context);
    }
    if (instance != -1 && top && top->getInstance(instance)) {
      if (moved) top->setInstanceTransform(instance, world);
      if (materials) top->setInstanceFlags(instance, packMaterialId(material));
      const bool maskChanged = top->changeInstanceMask(
          instance, kLiveLinkVisibilityBits, visible ? TopLevelInstances::kSetBits : TopLevelInstances::kClearBits);
      top->markInstanceDirty(instance, maskChanged ? InstanceDirty::Mask : 0);
    }
    if (moved && session && node >= 0) {
      ObjectIdTable single;
      single.append(node);
      targets.transforms.replaceTransformation(single, world, ChildPropagation::None, TransformType::World);
      applied.replacedInTree = true;
    }
    // Either tree mode: ids that name no node change nothing.
    if (node >= 0) {
      if (moved) targets.tree.setTransform(node, world);
      if (axis) targets.tree.setAxisConversion(node, *axis);
      if (paramNamed(plugin, "pivot_offset")) {
        const KUtils::Transform axisMatrix = makeUpAxisMatrix(targets.tree.getAxisConversion(node));
        targets.tree.setPivot(node,
                              axisMatrix.m * readVectorParam(plugin, findParamIndex(plugin, "pivot_offset"), 0, 0.0));
      }
    }
    applied.any = true;
  }
  // Meshes new to the batch are read before they are built.
  if (!context.geometries.empty() && targets.asyncTasks) targets.asyncTasks->waitAll(nullptr, 5);
  return applied;
}

// The structures of changed meshes: those whose vertices moved in place
// are refitted, the others were read again and are rebuilt.
struct LiveLinkStructureWork {
  std::vector<BLASWrapper*> rebuild;
  std::vector<BLASWrapper*> refit;
};

// The displacement of a changed geometry plug-in read again into its
// structure: a structure displaced by a texture is displaced anew by the
// next frame update (which then builds it), from its re-read vertices.
void rereadDisplacement(const RendererPlugin* plugin, BLASWrapper& geometry, const SceneGeometryLoading& loading) {
  DisplacementSettings settings;
  bool subdivisionRequested = false;
  loadDisplacedMesh(plugin, loading.displacement, subdivisionRequested, settings);
  if (settings.materialId == kNoMaterialId) return;
  geometry.assignMaterial(settings, loading.meshes.materials);
  if (settings.materialId < 0 && loading.meshes.displaced) {
    loading.meshes.displaced->addDisplaced(settings.materialId, &geometry);
  }
}

// Changed meshes: structures that keep their vertex tables take the new
// vertices in place, the others read the mesh again; hair and structures
// left without instances are skipped.
LiveLinkStructureWork updateChangedMeshes(const LiveLinkUpdateTargets& targets, const CollectedChanges& changes,
                                          const SceneGeometryLoading& loading, const LiveLinkRemovals& removals) {
  LiveLinkStructureWork work;
  TLASWrapper* top = targets.roles.loadStructures;
  // Guards the vertex updates' command recording; they all end below.
  std::mutex recording;
  for (const CollectedChanges::Id& change : changes.changedGeometry) {
    BLASWrapper* geometry = top->getBLAS(change.firstId);
    const RendererPlugin* plugin = rendererPluginOf(change.plugin);
    if (!geometry || !plugin || isPluginType(plugin, "GeomHair")) continue;
    if (top->getBLASUseCount(geometry) == 0 && removals.isLost(change.firstId)) continue;
    const RendererPlugin* mesh = baseMeshOf(plugin);
    if (!mesh) continue;
    const bool animated = geometry->updateMode() != 0;
    const bool inPlace = animated && geometry->scheduleVertexUpdate(mesh, *targets.asyncTasks, recording, nullptr);
    // Cleared first: the clear lets go of the displacement read next.
    if (!inPlace) top->releaseChildBLASes(geometry);
    rereadDisplacement(plugin, *geometry, loading);
    if (inPlace) {
      work.refit.push_back(geometry);
      targets.frame.animatedThisFrame.insert(geometry);
      continue;
    }
    loadStaticMeshAsync(loading.meshes, geometry, mesh, 0.0, loading.hostConvention, animated);
    work.rebuild.push_back(geometry);
  }
  if (!work.rebuild.empty() || !work.refit.empty()) targets.asyncTasks->waitAll(nullptr, 5);
  return work;
}

// The nodes drawing a changed mesh are marked with a geometry change, so
// the objects grown on them (fur) grow again in the frame update.
void markChangedMeshUsers(const LiveLinkUpdateTargets& targets, const LiveLinkStructureWork& work) {
  const TLASWrapper* top = targets.roles.loadStructures;
  if (!top) return;
  for (const std::vector<BLASWrapper*>* list : {&work.rebuild, &work.refit}) {
    for (const BLASWrapper* mesh : *list) {
      const TLASBLASEntry* entry = top->getEntry(mesh);
      if (!entry) continue;
      for (const int32_t instance : entry->instances) {
        targets.objects.onMovableObjectChanged(targets.tree.nodeOfInstance(instance), ChangeBits::kGeometry);
      }
    }
  }
}

}  // namespace

SceneLightSet* SceneLiveLinkUpdate::ownLights() const { return ownLightSet(targets_.lights); }

uint32_t SceneLiveLinkUpdate::applyLiveLinkChanges(int32_t& hostFrame, uint8_t& cameraChanged) {
  if (!liveLinkChangeSource || !liveLinkChangeSource->tryLock(kLiveLinkLockAttempts)) return 0;
  LiveLinkChangeSource& source = *liveLinkChangeSource;
  if (!source.hasPendingChanges()) {
    source.unlock();
    return 0;
  }
  uint32_t flags = 0;
  LiveLinkStructureWork structures;
  bool replacedInTree = false;
  {
    const LiveLinkBatchHold hold(source, targets_.roles.liveLinkChanges);
    CollectedChanges changes;
    source.collectChanges(changes);
    if (changes.cameraChanged) cameraChanged = 1;

    LoadContext context(-1);
    if (!targets_.loads.liveLinkAsset) targets_.conversionSteps.createLiveLinkAsset();
    context.setAsset(targets_.loads.liveLinkAsset, KUtils::CharString(""));
    if (targets_.roles.liveLink &&
        (targets_.roles.liveLink->sessionState() == 2 || targets_.roles.liveLink->sessionState() == 3)) {
      context.sessionValues = targets_.roles.liveLink->sessionValues();
    }
    context.upDirectionFlag = targets_.settings.upDirectionFlag;
    context.leftHanded = targets_.settings.leftHanded;
    // Node transforms are mirrored as the scene converter mirrors them.
    if (targets_.settings.leftHanded) context.mirrorInX();

    // Decals and clippers, changed or new, get their objects as a load
    // makes them.
    const std::unique_ptr<SceneNodeObjects> liveLinkObjects = targets_.conversionSteps.makeNodeObjects();
    const ScopedNodeObjects installedObjects(targets_.roles.objectConverters, *liveLinkObjects);
    std::unique_ptr<SceneGeometryLoading> loading;
    if (targets_.roles.loadStructures && targets_.asyncTasks) {
      loading = targets_.conversionSteps.makeGeometryLoading(context);
    }

    // The instancers a batch expands keep what they place.
    std::optional<LiveInstancers::Recording> instancers;
    if (targets_.liveLinkRecords) instancers.emplace(*targets_.liveInstancers, *targets_.liveLinkRecords);
    LiveLinkRemovals removals(targets_, source, changes, cameraChanged);
    for (const int64_t packed : changes.deletedLights) {
      const auto [lightIndex, node] = unpackLiveLinkIds(packed);
      SceneLightSet* lights = ownLights();
      const LightEx* light = lights && lightIndex >= 0 ? lights->lightAt(lightIndex) : nullptr;
      if (!light || light->released) continue;
      removals.removeNode(node);
      removals.releaseGeometry(targets_.objects.releaseLight(lightIndex));
      flags |= kLiveLinkSceneChanged;
    }
    for (const int64_t packed : changes.deletedInstances) {
      const auto [instance, node] = unpackLiveLinkIds(packed);
      removals.removeNode(node);
      if (instance != -1) removals.releaseGeometry(targets_.objects.removeInstance(instance));
    }
    for (const int32_t id : changes.deletedGroups) {
      if (removals.removeInstancerItems(id)) flags |= kLiveLinkSceneChanged;
      targets_.liveInstancers->releaseId(id);
    }
    // Deleted materials leave the manager now; their slots are freed only
    // after the batch's other conversions, which could otherwise take them.
    MaterialManager* materials = targets_.conversionSteps.materialConverter();
    if (materials) {
      for (const int32_t id : changes.deletedMaterials) {
        // A deleted displacement texture's structures are built again
        // without it and no longer followed by it: its slot is given out
        // again, and the next material in it must not displace them.
        if (id < 0 && targets_.loads.displacement.displacementMap.contains(id)) {
          targets_.frameSteps.markDisplacedBy(id, false);
          for (const int32_t structure : targets_.loads.displacement.displacementMap[id]) {
            BLASWrapper* geometry =
                targets_.roles.loadStructures ? targets_.roles.loadStructures->getBLAS(structure) : nullptr;
            if (geometry && geometry->displacement().materialId == id) geometry->assignMaterial(DisplacementBlock{}, nullptr);
          }
          targets_.loads.displacement.displacementMap.erase(id);
          targets_.loads.displacement.animatedDisplacementTextures.erase(id);
        }
        // A light texture's bake of it goes with it (its id is the
        // material's complement).
        if (id < 0 && ownLights()) ownLights()->lightTextureMaterialDeleted(~id);
        materials->removeMaterial(id, true);
      }
    }

    // Changed lights are converted again in their slots; one that cannot be
    // goes with its node.
    SceneLightSet* own = ownLights();
    const LightLoadContext lightLoad = targets_.conversion.lightLoadContext(context);
    // Light textures convert as the batch's materials do.
    std::optional<SceneLightSet::LoadScope> lightMaterials;
    if (own) lightMaterials.emplace(*own, targets_.conversion.materialConversion(context));
    for (const CollectedChanges::Ids& change : changes.changedLights) {
      if (!own) break;
      RendererPlugin* light = rendererPluginOf(change.plugin);
      BLASWrapper* previous = nullptr;
      if (light && kldx::loadLight(own->table(), change.firstId, *light, nullptr, lightLoad, &previous)) {
        removals.releaseGeometry(previous);
        // The light joins the group of the lights it now equals.
        own->table().addToGroups(change.firstId);
      } else {
        removals.removeNode(change.secondId);
        removals.releaseGeometry(targets_.objects.releaseLight(change.firstId));
        source.forgetPlugin(change.plugin);
      }
      flags |= kLiveLinkSceneChanged;
    }
    const ChangedNodesApplied changedNodes =
        applyChangedNodes(targets_, changes, context, loading.get(), source, removals);
    if (changedNodes.any) flags |= kLiveLinkSceneChanged;
    replacedInTree = changedNodes.replacedInTree;
    // Changed instancers place their copies again under their ids.
    for (const CollectedChanges::Id& change : changes.changedGroups) {
      if (removals.removeInstancerItems(change.firstId)) flags |= kLiveLinkSceneChanged;
      targets_.conversionSteps.expandInstancer(rendererPluginOf(change.plugin), change.firstId, context);
      flags |= kLiveLinkSceneChanged;
    }
    const PluginConversionContext conversion = targets_.conversion.materialConversion(context);
    if (TextureManager* textures = textureManagerOf(targets_.hub.textureManager)) {
      for (const CollectedChanges::Id& change : changes.changedBitmaps) {
        if (RendererPlugin* bitmap = rendererPluginOf(change.plugin)) {
          textures->updateTextureFromPlugin(change.firstId, bitmap, conversion);
          // The materials that sample it look different now.
          if (materials) materials->reviseTextureUsers(change.firstId);
        }
      }
    }
    if (materials) {
      for (const CollectedChanges::Id& change : changes.changedMaterials) {
        if (RendererPlugin* plugin = rendererPluginOf(change.plugin)) {
          materials->reconvertMaterial(change.firstId, plugin, conversion);
          // A displacement texture displaces its structures anew, a light
          // texture is baked anew.
          if (change.firstId < 0) {
            targets_.frameSteps.markDisplacedBy(change.firstId, true);
            if (ownLights()) ownLights()->lightTextureMaterialChanged(~change.firstId);
          }
        }
      }
    }
    // New lights and nodes are converted as a load converts them; their new
    // structures are built with the rebuilt ones.
    if (own) {
      for (Plugin* plugin : changes.lights) {
        RendererPlugin* light = rendererPluginOf(plugin);
        if (!light || !kldx::loadLight(own->table(), -1, *light, nullptr, lightLoad)) continue;
        ++targets_.loads.geometryStats.lights;
        // The GPU light list must take it.
        flags |= kLiveLinkSceneChanged;
      }
    }
    if (!changes.nodes.empty()) {
      KeloPluginMap newNodes;
      for (Plugin* plugin : changes.nodes) newNodes.addPlugin(plugin);
      targets_.conversion.loadNodesDecalsClippers(newNodes, context);
      if (targets_.asyncTasks) targets_.asyncTasks->waitAll(nullptr, 5);
      // Recorded, so the host's next change of a new node reaches it.
      std::unordered_map<Plugin*, int32_t> made;
      for (Plugin* plugin : changes.nodes) {
        if (const auto found = context.pluginNodes.find(plugin); found != context.pluginNodes.end()) made.insert(*found);
      }
      targets_.conversionSteps.recordConvertedNodes(made, source);
    }
    for (const std::vector<Plugin*>* list : {&changes.instancers, &changes.includedScenes}) {
      for (Plugin* plugin : *list) {
        targets_.conversionSteps.expandInstancer(rendererPluginOf(plugin), -1, context);
        flags |= kLiveLinkSceneChanged;
      }
    }
    if (targets_.asyncTasks) targets_.asyncTasks->waitAll(nullptr, 5);
    noteReferencedLiveLinkNodes(context, source);
    liveLinkObjects->resolveReferences(context);
    // Changed meshes are read after the new nodes: a mesh a new node took up
    // is no longer one left without instances.
    if (loading) structures = updateChangedMeshes(targets_, changes, *loading, removals);
    markChangedMeshUsers(targets_, structures);
    structures.rebuild.insert(structures.rebuild.end(), context.geometries.begin(), context.geometries.end());
    if (materials) {
      for (const int32_t id : changes.deletedMaterials) materials->freeSlot(id);
    }
    removals.releaseLostGeometry();
    if (changes.cameraChanged) {
      KeloPluginMap cameras;
      addLiveLinkPlugins(cameras, changes.cameraPlugins);
      targets_.conversion.loadCamera(cameras, context, true, true);
      targets_.conversionSteps.syncRenderCamera();
      flags |= kLiveLinkCameraChanged;
    }
    if (changes.environmentChanged) {
      KeloPluginMap environmentPlugins;
      addLiveLinkPlugins(environmentPlugins, changes.environmentPlugins);
      const KUtils::Vector up = targets_.settings.upDirectionFlag ? KUtils::Vector{0, 1, 0} : KUtils::Vector{0, 0, 1};
      targets_.conversionSteps.loadEnvironment(environmentPlugins, context, up);
      flags |= kLiveLinkSceneChanged;
    }
    if (flags & kLiveLinkSceneChanged) targets_.changes.lightsChanged = true;
    if (changes.frameChanged) {
      // Image sequences show the host's frame itself; the scene's time
      // follows it where the scene has a frame rate.
      const double frame = source.currentFrame();
      const bool timed = targets_.timeline.animation.frameRate > 0.0;
      const double seconds = timed ? frame / targets_.timeline.animation.frameRate : targets_.timeline.currentTime;
      if (timed) targets_.frameSteps.setAnimationTime(seconds, 255);
      // A sequence that moved to another image changes the frames as an
      // edit does.
      if (targets_.frameSteps.updateAnimatedMeshesAndSequences(seconds, &structures.rebuild,
                                                               static_cast<int32_t>(std::lround(frame))))
        flags |= kLiveLinkSceneChanged;
    }
    // What the batch queued is finished before the frame reads it: mesh
    // reads on the task manager, bitmaps read again on the texture threads.
    if (targets_.asyncTasks) targets_.asyncTasks->waitAll(nullptr, 5);
    if (targets_.hub.textureManager) targets_.hub.textureManager->loadPendingTextures({});
    // What the batch's converters made, and the textures let go of.
    if (targets_.liveLinkRecords) targets_.liveLinkRecords->flush(source);
    source.resetChanges();
    hostFrame = source.currentFrame();
  }

  if (replacedInTree) targets_.manipulator.updateManipulator();
  std::vector<BLASWrapper*>& rebuild = structures.rebuild;
  if (rebuild.empty()) {
    targets_.structureRefit.refitBLASes(structures.refit);
    return flags;
  }
  if (!targets_.mainTopLevel) return flags;
  rebuild.insert(rebuild.end(), structures.refit.begin(), structures.refit.end());
  if (targets_.batches.buildNewStructures(rebuild, targets_.loads.displacement.displacedMeshes)) {
    targets_.devices.waitIdleAllDevices();
    return 0;
  }
  return flags;
}

}  // namespace kldx

/*
 * Answers queries about selection, hierarchy, names and materials straight from the scene, and
 * carries out deletion there. The id tables the scene fills are copied into plain vectors, so
 * callers hold lists that later scene changes do not touch. Reactions that belong to the window go
 * through hooks, each tested before it is called.
 */
#include "app/editing/scene_object_host.h"

#include <utility>

#include "kldx/materials/material_manager.h"
#include "kldx/objects/transforms/tree_graph_slots.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/scene_edit_role.h"
#include "kldx/services/scene_services.h"

namespace {

std::vector<int32_t> hostIds(const kldx::ObjectIdTable& table) { return {table.begin(), table.end()}; }

}  // namespace

SceneObjectHost::SceneObjectHost(kldx::Scene& scene, WindowHooks hooks) : scene(scene), hooks(std::move(hooks)) {}

std::vector<int32_t> SceneObjectHost::selectedObjects() const {
  kldx::ObjectIdTable picked;
  scene.tree.picks().collectIds(picked);
  return hostIds(picked);
}

// Any negative parent is normalized to -1. A tree keyed by id reports no parents at all, so
// topLevelObjects then lists each of its nodes that is not removed.
int32_t SceneObjectHost::parentOf(int32_t id) const {
  if (scene.tree.idKeyed()) return -1;
  const kldx::MovableUID parent = scene.tree.getParent(id);
  return parent < 0 ? -1 : parent;
}

std::vector<int32_t> SceneObjectHost::childrenOf(int32_t id) const {
  kldx::ObjectIdTable children;
  scene.tree.getChildren(id, children);
  return hostIds(children);
}

std::vector<int32_t> SceneObjectHost::topLevelObjects() const {
  std::vector<int32_t> top;
  for (kldx::MovableUID id = 0; id < scene.tree.nodeCount(); ++id) {
    // Removed nodes still occupy ids below nodeCount, so the flag has to be tested; the scan
    // returns ids in ascending order.
    if ((scene.tree.getFlags(id) & kldx::TransformTree::kRemoved) == 0 && parentOf(id) < 0) top.push_back(id);
  }
  return top;
}

KUtils::CharString SceneObjectHost::objectName(int32_t id) const { return scene.tree.getName(id); }

KUtils::CharString SceneObjectHost::fullName(int32_t id) const { return scene.tree.getFullName(id); }

// Combines object kind, animation, drawable bounds and graph connections into one record. A node
// may have no object behind it; its kind then keeps the default value, and the bounds test below
// applies instead.
ObjectOutlineFacts SceneObjectHost::outlineFacts(int32_t id) const {
  ObjectOutlineFacts facts;
  kldx::MovableObject* object = scene.tree.getObject(id);
  if (object) facts.kind = object->kind();
  facts.multimatteGroup = id == scene.multiMatteGroupNode;
  // Reading animationSequences relies on the kind being camera only if an object supplied it. A
  // camera counts as animated through its own sequences or through the node's flag.
  if (facts.kind == kldx::ObjectKind::kCamera) {
    facts.animated = object->animationSequences() != nullptr ||
                     (scene.tree.getFlags(id) & kldx::TransformTree::kOwnAnimation) != 0;
  } else if (!object) {
    kldx::ObjectIdTable children;
    scene.tree.getChildren(id, children);
    const int32_t instance = scene.tree.getInstanceId(id);
    kldx::BoundingBox bounds;
    KUtils::Transform world;
    // The conditions run left to right, so bounds are requested just for an existing instance. A
    // childless node whose instance has no valid bounds is reported as empty, while one with
    // children is not.
    const bool drawn = instance >= 0 && scene.mainTLAS && scene.mainTLAS->instanceBounds(instance, bounds, world) &&
                       bounds.isValid();
    facts.emptyBounds = children.count() == 0 && !drawn;
  }
  const kldx::GraphSlot node{kldx::Graph::kMovable, id, nullptr};
  facts.madeInProgram = scene.nodeGraph.isConnected(node, {kldx::Graph::kNewObjects, 0, nullptr});
  facts.temporary = scene.nodeGraph.isConnected(node, {kldx::Graph::kTempObjects, 0, nullptr});
  // One incoming connection at the clones slot is enough, so the iterator is advanced once and not
  // run to the end.
  kldx::Graph::ConnectionIterator clones(scene.nodeGraph, kldx::tree_slots::slot(id, kldx::tree_slots::kClones),
                                         kldx::Graph::kIn, false);
  facts.hasClones = clones.next() != nullptr;
  return facts;
}

void SceneObjectHost::forgetSceneStateObject(int32_t id) {
  if (hooks.forgetSceneStateObject) hooks.forgetSceneStateObject(id);
}

// Two lists are kept apart: doomed holds what leaves the manipulator's selection, recorded what
// the caller must note as deleted. The latter can be shorter, since objects made in the program
// are left out of it.
std::vector<int32_t> SceneObjectHost::deleteObject(int32_t id, bool withChildren) {
  kldx::ObjectIdTable doomed;
  if (withChildren) {
    kldx::ObjectIdTable start;
    start.append(id);
    // The subtree is collected before the deletion, while the hierarchy can still be walked.
    scene.tree.collectSubtrees(start, doomed, false);
  } else {
    doomed.append(id);
  }
  kldx::ObjectIdTable recorded;
  scene.removal.deleteObjects(id, withChildren, recorded);
  // The manipulator's selection keeps no object that is gone.
  scene.selectedObjects.removeIds(doomed);
  // The manipulator is recomputed after the ids are gone from the selection, so that it no longer
  // counts the deleted objects.
  scene.gizmoManager.updateManipulator();
  return hostIds(recorded);
}

int SceneObjectHost::currentTool() const { return scene.gizmoManager.tool; }

void SceneObjectHost::recomputeManipulator() { scene.gizmoManager.updateManipulator(); }

void SceneObjectHost::refreshAfterVisibilityChange() {
  if (hooks.refreshAfterVisibilityChange) hooks.refreshAfterVisibilityChange();
}

// A null material, a scene without a material manager and a material without a record all answer
// false.
bool SceneObjectHost::hasDuplicateName(const kldx::Material* material) const {
  kldx::MaterialManager* manager = material ? scene.materialConverter() : nullptr;
  const kldx::MaterialManager::MaterialEx* record = manager ? manager->getMaterial(material->id) : nullptr;
  return record && record->duplicateName;
}

KUtils::CharString SceneObjectHost::materialName(const kldx::Material* material) const {
  kldx::MaterialManager* manager = material ? scene.materialConverter() : nullptr;
  const kldx::MaterialManager::MaterialEx* record = manager ? manager->getMaterial(material->id) : nullptr;
  // An empty result means that no record was found; the plug-in name is a fallback for existing
  // records alone.
  if (!record) return {};
  // Materials without a scene name show the name of their plug-in.
  return record->sceneName.length() > 0 ? record->sceneName : record->pluginName;
}

void SceneObjectHost::warnDuplicateMaterialName() {
  if (hooks.warnDuplicateMaterialName) hooks.warnDuplicateMaterialName();
}

// Edits on the GPU scene through the role the undo actions and commands
// use: selection highlights, visibility, renames and material assignments.
#include "scene_edit_role.h"

#include "graph/kldx_graph.h"
#include "kldx/accel/tlas_instance.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/objects/transforms/movable_object.h"
#include "kldx/lights/light_ex.h"
#include "kldx/material_records/material_records.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/objects/multimatte.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/lights/scene_light_set.h"

namespace kldx {

namespace {

// Modes of Scene::highlightObject.
constexpr int32_t kEditHighlightOn = 1;
constexpr int32_t kEditHighlightOff = 2;

// The selection's instance flags without any instance record.
constexpr uint32_t kEditMissingInstanceCode = kNoMaterialBit;

// The slot addProgramNode connects its nodes to; renameObject accepts only nodes that have this
// connection.
constexpr GraphSlot kEditNewObjects{Graph::kNewObjects, 0, nullptr};

}  // namespace

TransformTreeAccess& SceneEditRole::transformTree() { return scene_.tree; }

// Needs a render camera to be set, since the reference is formed without a test.
CameraEditing& SceneEditRole::renderCamera() { return *scene_.renderCam; }

void SceneEditRole::updateSelectionHighlights(TransformTreeAccess::SelectionSet::Operation operation,
                                              const ObjectIdTable& ids) {
  using Operation = TransformTreeAccess::SelectionSet::Operation;
  // The old highlights go off before the new ones come on, so an object in both selections ends
  // lit. Replacing {3, 5} with {5, 7} turns 3 and 5 off, then 5 and 7 on.
  if (operation == Operation::Replace) {
    ObjectIdTable former;
    scene_.selectedObjects.collectIds(former);
    for (const int32_t id : former) scene_.highlightObject(id, kEditHighlightOff);
    scene_.selectedObjects.clear();
  }
  const int32_t mode = operation == Operation::Remove ? kEditHighlightOff : kEditHighlightOn;
  for (const int32_t id : ids) scene_.highlightObject(id, mode);
  if (operation == Operation::Remove) {
    scene_.selectedObjects.removeIds(ids);
  } else {
    scene_.selectedObjects.addIds(ids);
  }
  // Comes last, once the selection set holds its new content.
  scene_.gizmoManager.updateManipulator();
}

// A null table means the whole scene, while an empty table is passed on as it is and names no
// object.
void SceneEditRole::setObjectsVisible(const ObjectIdTable* ids, bool visible) {
  if (ids) {
    scene_.objectEdits.setObjectsVisible(ids, visible ? 1 : 0);
    return;
  }
  ObjectIdTable every;
  for (MovableUID id = 0; id < scene_.tree.nodeCount(); ++id) {
    // Removed nodes still have ids within nodeCount(), so they are filtered out by flag.
    if ((scene_.tree.getFlags(id) & TransformTree::kRemoved) == 0) every.append(id);
  }
  scene_.objectEdits.setObjectsVisible(&every, visible ? 1 : 0);
}

// Works only on nodes made through addProgramNode or otherwise connected to the new-objects slot;
// others get an empty answer. The result is read back from the tree because the unique-name rule
// may have altered the requested name.
KUtils::CharString SceneEditRole::renameObject(int32_t id, const char* name, bool uniqueNameRule) {
  if (!scene_.nodeGraph.isConnected({Graph::kMovable, id, nullptr}, {Graph::kNewObjects, 0, nullptr})) return {};
  // An empty name renames nothing (the tree keeps the old one): the answer
  // says so, so no rename is recorded.
  if (!name || !*name) return {};
  scene_.tree.setName(id, name, uniqueNameRule);
  return scene_.tree.getName(id);
}

void SceneEditRole::assignMaterials(const ObjectIdTable& ids, const std::vector<Material*>& materials) {
  const auto idOf = [](const Material* material) { return material ? material->id : kMaterialNoneId; };
  // No entry gives every object the manager's first material, one entry
  // every object that entry's; otherwise entry i is object i's, the none
  // material past the list's end.
  size_t index = 0;
  for (const int32_t object : ids) {
    // A single entry never advances the index. With materials {A, B} and three objects, entry runs
    // 0, 1, 2 and the objects get A, B and the none material. A null entry also stands for none.
    const size_t entry = materials.size() == 1 ? 0 : index++;
    int32_t material = 0;
    if (!materials.empty()) material = entry < materials.size() ? idOf(materials[entry]) : kMaterialNoneId;
    scene_.objectEdits.setObjectMaterial(object, material);
  }
}

int32_t SceneEditRole::activeHandle() const { return scene_.gizmoManager.handle; }

int32_t SceneEditRole::manipulatorMode() const { return scene_.gizmoManager.tool; }

// Creates the Material for an id on first request and keeps it in materials_, which owns it;
// callers must not delete the pointer. The none id maps to null, matching how assignMaterials
// reads a null entry.
Material* SceneEditRole::material(int32_t id) {
  if (id == kMaterialNoneId) return nullptr;
  std::unique_ptr<Material>& slot = materials_[id];
  if (!slot) slot = std::make_unique<Material>(id);
  return slot.get();
}

// The instance's flags are asked first, and give a material key unless the fixed bit is set. If
// that leaves none, the tree's own material for the node is used, but only when the node carries
// an object that is not a light.
Material* SceneEditRole::objectMaterial(int32_t id) {
  int32_t material = kMaterialNoneId;
  const int32_t instance = scene_.tree.getInstanceId(id);
  if (instance >= 0) {
    const TLASInstance* record = scene_.loadStructures ? scene_.loadStructures->getInstance(instance) : nullptr;
    const uint32_t code = record ? record->flags : kEditMissingInstanceCode;
    if ((code & kMaterialFixedBit) == 0) material = materialKey(code);
  }
  if (material == kMaterialNoneId) {
    const MovableObject* object = scene_.tree.getObject(id);
    if (object && object->kind() != ObjectKind::kLight) material = scene_.tree.getMaterial(id);
  }
  // The local variable hides the method of the same name, hence the explicit this.
  return this->material(material);
}

// Returns the new node's id, or -1 when the kind can't be made here, the tree is keyed by id or no
// node could be added. Cameras take their own path through addCamera.
int32_t SceneEditRole::createObject(int32_t kind, const char* name) {
  if (kind == ObjectKind::kCamera) {
    const CameraEx* camera = addCamera(name);
    return camera ? camera->id() : -1;
  }
  const bool light = kind == ObjectKind::kLight;
  // Scatter objects come from the scatter library, which the hub may lack.
  const bool scatter = kind == ObjectKind::kScatter && scene_.hubData.scatterObjects;
  const bool listed = kind == ObjectKind::kFur || kind == ObjectKind::kMultiMatte || kind == ObjectKind::kDecal ||
                      kind == ObjectKind::kClipper || kind == ObjectKind::kWaterSurface || scatter;
  SceneLightSet* const lights = light ? scene_.ownLights() : nullptr;
  // Tested before addProgramNode, so a refused kind leaves no empty node in the tree.
  if ((!listed && !lights) || scene_.tree.idKeyed()) return -1;

  const bool yUp = scene_.renderCam && scene_.renderCam->members().upAxisZ != 1;
  const MovableUID node = addProgramNode(name);
  if (node < 0) return -1;
  const KUtils::CharString unique = scene_.tree.getName(node);
  if (light) {
    LightTable& table = lights->table();
    LightEx& made = *table.lightAt(table.allocateLightIndex(true));
    made.name = unique;
    if (yUp) made.up = {0, 1, 0};
    // The node id is set before attachObjectToNode, which receives nothing but the light.
    made.setNodeId(node);
    table.attachObjectToNode(made);
    lights->setLightsChanged();
  } else {
    scene_.listedObjects.createObject(kind, node);
  }
  // Both branches are expected to have put the object on the node by now, so it is looked up
  // there; onCreated runs before the change is announced.
  if (MovableObject* made = scene_.tree.getObject(node)) made->onCreated();
  scene_.onMovableObjectChanged(node, ChangeBits::kAll);
  return node;
}

// Adds a node that carries no object, only a transform and a name.
int32_t SceneEditRole::addEmptyObject(const char* name) {
  if (scene_.tree.idKeyed()) return -1;
  const MovableUID node = addProgramNode(name);
  if (node >= 0) scene_.onMovableObjectChanged(node, ChangeBits::kAll);
  return node;
}

CameraEx* SceneEditRole::addCamera(const char* name) {
  if (scene_.tree.idKeyed()) return nullptr;
  const MovableUID node = addProgramNode(name);
  if (node < 0) return nullptr;
  auto* camera = new CameraEx(scene_, node);
  camera->setName(scene_.tree.getName(node));
  camera->metersScale = scene_.metresPerUnit;
  // Takes over the render camera's up axis; without one the constructor's value stays.
  if (scene_.renderCam) camera->upAxisZ = scene_.renderCam->upAxisZ;
  // Made in the program: the tree's moves place it.
  camera->loadedFromScene = false;
  scene_.registerCamera(camera);
  camera->onCreated();
  scene_.onMovableObjectChanged(node, ChangeBits::kAll);
  return camera;
}

// Gives the last entry of the camera list, but only if the list has at least two; a sole camera
// yields null. A last entry that isn't a movable node also yields null instead of falling back to
// an earlier camera.
CameraEx* SceneEditRole::lastCamera() {
  Graph::ConnectionIterator walk(scene_.nodeGraph, {Graph::kCameraList, 0, nullptr}, Graph::kIn, false);
  MovableUID last = -1;
  int count = 0;
  while (const Graph::Connection* c = walk.next()) {
    ++count;
    last = c->key.out.nodeType == Graph::kMovable ? c->key.out.nodeId : -1;
  }
  if (count < 2 || last < 0) return nullptr;
  return dynamic_cast<CameraEx*>(scene_.tree.getObject(last));
}

int32_t SceneEditRole::countEnabledMultiMattes() {
  return static_cast<int32_t>(enabledMultiMatteCount(scene_.nodeGraph, scene_.tree));
}

std::vector<int32_t> SceneEditRole::instanceNodes() {
  std::vector<int32_t> nodes;
  const TLASWrapper* structures = scene_.loadStructures;
  if (!structures) return nodes;
  // One node per thumbnail target, in the same order, so index i of the result belongs to target
  // i.
  for (const int32_t instance : structures->getThumbnailTargets()) nodes.push_back(scene_.tree.nodeOfInstance(instance));
  return nodes;
}

// Adds a root-level node with an identity transform under a unique name, then connects it to the
// new-objects slot. A negative id signals failure, and nothing is connected then.
MovableUID SceneEditRole::addProgramNode(const char* name) {
  TransformTree& tree = scene_.tree;
  const KUtils::CharString unique =
      tree.buildUniqueName(kRootId, name ? name : "", TransformTree::kUniqueSuffix, -1, false);
  const bool yUp = scene_.renderCam && scene_.renderCam->members().upAxisZ != 1;
  const MovableUID node = tree.addNode({KUtils::Matrix::identity(), {}}, {}, unique, unique, kRootId, yUp, -1,
                                       Graph::kFlagProgram);
  if (node >= 0) scene_.nodeGraph.connect({Graph::kMovable, node, nullptr}, kEditNewObjects, Graph::kFlagProgram);
  return node;
}

int32_t SceneEditRole::cloneObject(int32_t source, TransformTree::CloneMap& made) {
  TransformTree& tree = scene_.tree;
  if (source < 0 || source >= tree.nodeCount() || tree.idKeyed()) return -1;
  // The map may already hold pairs from earlier clones. If it had 4 and this subtree adds 3, only
  // entries 4 to 6 are announced below.
  const size_t first = made.size();
  const MovableUID clone = tree.cloneSubtree(source, tree.getParent(source), true, made);
  bool lightCloned = false;
  for (size_t i = first; i < made.size(); ++i) {
    const MovableObject* object = tree.getObject(made[i].newId);
    lightCloned = lightCloned || (object && object->kind() == ObjectKind::kLight);
    scene_.onMovableObjectChanged(made[i].newId, ChangeBits::kAll);
  }
  // Runs once after the loop, however many lights the subtree held, and is skipped when it held
  // none or the scene has no lights of its own.
  if (SceneLightSet* lights = lightCloned ? scene_.ownLights() : nullptr) {
    lights->table().rebuildGroups();
    lights->setLightsChanged();
  }
  return clone;
}

// Collects node ids in list order, passing over entries that aren't movable nodes and nodes whose
// object is missing or not a light.
std::vector<int32_t> SceneEditRole::listedLights() {
  std::vector<int32_t> ids;
  Graph::ConnectionIterator walk(scene_.nodeGraph, {Graph::kLightList, 0, nullptr}, Graph::kIn, false);
  while (const Graph::Connection* c = walk.next()) {
    const MovableUID id = c->key.out.nodeId;
    if (c->key.out.nodeType != Graph::kMovable || id < 0) continue;
    const MovableObject* object = scene_.tree.getObject(id);
    if (object && object->kind() == ObjectKind::kLight) ids.push_back(id);
  }
  return ids;
}

}  // namespace kldx

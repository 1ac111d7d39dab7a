// Transforms reaching instances, lights and cameras; the gizmo pass's
// camera list and the bounding sphere framing uses.
#include <cmath>
#include <vector>

#include "graph/kldx_graph.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/lights/light_ex.h"
#include "kldx/livelink/link2/live_link2_manager.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/objects/cameras/camera_values.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/transforms/transform_tree.h"
#include "kldx/scene/editing/scene_object_edits.h"
#include "kldx/scene/records/scene_changes.h"
#include "kldx/scene/records/scene_gizmo_records.h"
#include "kldx/scene/records/scene_roles.h"
#include "props/kldx_property.h"

namespace kldx {

std::vector<CameraEx*> listedCameras(ObjectScene& scene) {
  std::vector<CameraEx*> cameras;
  listedCameras(scene, cameras);
  return cameras;
}

// Reads the cameras from the graph, not from a list of its own: each movable connected into the
// camera list node is looked up in the transform tree. The vector is emptied first, so a scene
// without that node list gives no cameras, not the previous ones.
void listedCameras(ObjectScene& scene, std::vector<CameraEx*>& cameras) {
  cameras.clear();
  TransformTree& tree = scene.transformTree();
  Graph::ConnectionList* list = scene.graph().findNodeList(Graph::kIn, {Graph::kCameraList, 0});
  if (!list) return;
  // The links are sorted when first needed; the walk below follows the same kIn links, so sorting
  // after it began could skip or repeat cameras.
  if (!list->sorted) list->sort(Graph::kIn);
  for (const Graph::Connection* c = list->head; c; c = c->next[Graph::kIn]) {
    if (c->key.out.nodeType != Graph::kMovable) continue;
    // The cast gives null for an id without an object and for movables of other types, and both
    // are passed over.
    if (auto* camera = dynamic_cast<CameraEx*>(tree.getObject(c->key.out.nodeId))) cameras.push_back(camera);
  }
}

// The radius is half the box's diagonal, so the sphere passes through the corners. A box from (0,
// 0, 0) to (2, 4, 4) gives the centre (1, 2, 2) and the radius 0.5 * sqrt(4 + 16 + 16) = 3.
BoundingSphere centerAndRadius(const BoundingBox& box) {
  BoundingSphere sphere;
  sphere.centre = {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, (box.min.z + box.max.z) / 2};
  // A default-constructed box marks "nothing added yet". Its corners need not describe a real
  // extent, so for such a box the radius keeps the value BoundingSphere starts with.
  const BoundingBox empty;
  const bool isEmpty = box.min.x == empty.min.x && box.min.y == empty.min.y && box.min.z == empty.min.z &&
                       box.max.x == empty.max.x && box.max.y == empty.max.y && box.max.z == empty.max.z;
  if (!isEmpty) {
    const float dx = box.max.x - box.min.x, dy = box.max.y - box.min.y, dz = box.max.z - box.min.z;
    sphere.radius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  return sphere;
}

// Brings whatever depends on a node's transform up to date: its instance, its light or camera
// object, then the change notice. The edits in this class call it from the tree's callbacks with
// the transform the tree reports, and it does not write to the tree.
void SceneObjectEdits::setObjectTransform(MovableUID id, const KUtils::Transform& transform) {
  const int32_t instance = tree_.getInstanceId(id);
  // A negative instance id means that the node has no instance to move, as is natural for a node
  // that is only a light or a camera.
  if (instance >= 0 && roles_.loadStructures) roles_.loadStructures->setInstanceTransform(instance, transform);
  MovableObject* object = tree_.getObject(id);
  if (auto* light = dynamic_cast<LightEx*>(object)) {
    light->transform = transform;
    changes_.lightsChanged = true;
  } else if (auto* camera = dynamic_cast<CameraEx*>(object)) {
    camera->setTransform(transform, false);
  }
  objects_.onMovableObjectChanged(id, ChangeBits::kTransform);
}

void SceneObjectEdits::applyTransformation(const ObjectIdTable& ids, const KUtils::Transform& transform,
                                           CoordinateSpace space) {
  // An edit made here is the host application's news: a connected session
  // hears of every node it moved.
  const bool reporting = roles_.liveLink2 && roles_.liveLink2->isSceneActive();
  // The tree works out the new transforms and reports the moved nodes here; each one's followers
  // are updated before the session is told.
  tree_.applyTransformation(&ids, transform, space, [this, reporting](MovableUID id, const KUtils::Transform& moved) {
    setObjectTransform(id, moved);
    if (!reporting) return;
    const KUtils::CharString name = tree_.getName(id);
    // The message identifies a node by its name alone, so a nameless node is moved here but not
    // sent.
    if (name.length() == 0) return;
    float floats[12];
    storeTransform(moved, floats);
    roles_.liveLink2->sendNodeTransform(name.ptr(), floats);
  });
}

// The followers are updated as in applyTransformation, but nothing is sent to the live link from
// here.
void SceneObjectEdits::replaceTransformation(const ObjectIdTable& ids, const KUtils::Transform& transform,
                                             ChildPropagation propagation, TransformType type) {
  tree_.replaceTransformation(
      &ids, transform, [this](MovableUID id, const KUtils::Transform& moved) { setObjectTransform(id, moved); },
      propagation, type);
}

}  // namespace kldx

// Transforms reaching instances, lights and cameras; the resolution reaching
// the cameras; the gizmo pass's camera and clipper records.
#include <cmath>
#include <vector>

#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/lights/light_ex.h"
#include "kldx/livelink/link2/live_link2_manager.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/objects/cameras/camera_values.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/records/scene_gizmo_records.h"
#include "props/kldx_property.h"

namespace kldx {

std::vector<CameraEx*> listedCameras(Scene& scene) {
  std::vector<CameraEx*> cameras;
  listedCameras(scene, cameras);
  return cameras;
}

void listedCameras(Scene& scene, std::vector<CameraEx*>& cameras) {
  cameras.clear();
  Graph::ConnectionList* list = scene.nodeGraph.findNodeList(Graph::kIn, {Graph::kCameraList, 0});
  if (!list) return;
  if (!list->sorted) list->sort(Graph::kIn);
  for (const Graph::Connection* c = list->head; c; c = c->next[Graph::kIn]) {
    if (c->key.out.nodeType != Graph::kMovable) continue;
    if (auto* camera = dynamic_cast<CameraEx*>(scene.tree.getObject(c->key.out.nodeId))) cameras.push_back(camera);
  }
}

namespace {

void setCameraResolution(CameraEx& camera, int32_t rw, int32_t rh, int32_t ow, int32_t oh, float scale) {
  camera.transformChanged = true;
  camera.renderWidth = rw;
  camera.renderHeight = rh;
  camera.outputWidth = ow;
  camera.outputHeight = oh;
  if (scale > 0.0f) camera.outputScale = scale;
}

}  // namespace

BoundingSphere centerAndRadius(const BoundingBox& box) {
  BoundingSphere sphere;
  sphere.centre = {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, (box.min.z + box.max.z) / 2};
  const BoundingBox empty;
  const bool isEmpty = box.min.x == empty.min.x && box.min.y == empty.min.y && box.min.z == empty.min.z &&
                       box.max.x == empty.max.x && box.max.y == empty.max.y && box.max.z == empty.max.z;
  if (!isEmpty) {
    const float dx = box.max.x - box.min.x, dy = box.max.y - box.min.y, dz = box.max.z - box.min.z;
    sphere.radius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  return sphere;
}

void Scene::setResolution(int32_t renderWidth, int32_t renderHeight, int32_t width, int32_t height) {
  outputWidth = static_cast<uint32_t>(width);
  outputHeight = static_cast<uint32_t>(height);
  // No scale without a render width.
  const float scale = renderWidth != 0 ? static_cast<float>(width) / static_cast<float>(renderWidth) : 0.0f;
  setCameraResolution(*renderCam, renderWidth, renderHeight, width, height, scale);
  for (CameraEx* camera : listedCameras(*this)) {
    setCameraResolution(*camera, renderWidth, renderHeight, width, height, scale);
  }
  gizmoLayer.resizeManipulation(renderWidth, renderHeight, width);
}

void SceneObjectEdits::setObjectTransform(MovableUID id, const KUtils::Transform& transform) {
  const int32_t instance = scene_.tree.getInstanceId(id);
  if (instance >= 0 && scene_.loadStructures) scene_.loadStructures->setInstanceTransform(instance, transform);
  MovableObject* object = scene_.tree.getObject(id);
  if (auto* light = dynamic_cast<LightEx*>(object)) {
    light->transform = transform;
    scene_.lightsChanged = true;
  } else if (auto* camera = dynamic_cast<CameraEx*>(object)) {
    camera->setTransform(transform, false);
  }
  scene_.onMovableObjectChanged(id, ChangeBits::kTransform);
}

void SceneObjectEdits::applyTransformation(const ObjectIdTable& ids, const KUtils::Transform& transform,
                                           CoordinateSpace space) {
  // An edit made here is the host application's news: a connected session
  // hears of every node it moved.
  const bool reporting = scene_.liveLink2 && scene_.liveLink2->isSceneActive();
  scene_.tree.applyTransformation(&ids, transform, space,
                                  [this, reporting](MovableUID id, const KUtils::Transform& moved) {
                                    setObjectTransform(id, moved);
                                    if (!reporting) return;
                                    const KUtils::CharString name = scene_.tree.getName(id);
                                    if (name.length() == 0) return;
                                    float floats[12];
                                    storeTransform(moved, floats);
                                    scene_.liveLink2->sendNodeTransform(name.ptr(), floats);
                                  });
}

void SceneObjectEdits::replaceTransformation(const ObjectIdTable& ids, const KUtils::Transform& transform,
                                             ChildPropagation propagation, TransformType type) {
  scene_.tree.replaceTransformation(
      &ids, transform, [this](MovableUID id, const KUtils::Transform& moved) { setObjectTransform(id, moved); },
      propagation, type);
}

}  // namespace kldx

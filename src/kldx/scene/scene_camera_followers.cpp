// Objects whose instances depend on the render camera's view regenerate
// when the view changes.
#include "kldx/objects/transform_entry.h"
#include "kldx/scene/scene.h"

namespace kldx {

namespace {

// Flattens what the followers depend on into one comparable array: nine rotation and scale floats,
// three of offset, then lens and render size. A tracked camera uses its base composed with the
// tracked transform. Absent properties count as 0.
std::array<float, 17> viewOf(const CameraEx& camera) {
  const KUtils::Transform world =
      camera.trackingActive ? compose(camera.trackingBaseTransform, camera.trackedTransform) : camera.transform;
  const Property* type = camera.props.cameraType;
  const Property* orthoWidth = camera.props.orthoWidth;
  return {world.m.c0.x,
          world.m.c0.y,
          world.m.c0.z,
          world.m.c1.x,
          world.m.c1.y,
          world.m.c1.z,
          world.m.c2.x,
          world.m.c2.y,
          world.m.c2.z,
          world.offset.x,
          world.offset.y,
          world.offset.z,
          camera.getEffectiveFov(),
          type ? static_cast<float>(type->value().asInt()) : 0.0f,
          orthoWidth ? orthoWidth->value().asFloat() : 0.0f,
          static_cast<float>(camera.renderWidth),
          static_cast<float>(camera.renderHeight)};
}

}  // namespace

void Scene::markRenderCameraFollowers() {
  if (!renderCam) return;
  const std::array<float, 17> view = viewOf(*renderCam);
  // Exact comparison without tolerance: a render width going from 1280 to 1920 regenerates the
  // followers even if the camera stands still. An unchanged view costs no tree walk.
  if (view == followedCameraView) return;
  followedCameraView = view;
  for (MovableUID id = 0; id < tree.nodeCount(); ++id) {
    const MovableObject* object = tree.getObject(id);
    if (object && object->followsRenderCamera()) onMovableObjectChanged(id, ChangeBits::kGeometry);
  }
}

}  // namespace kldx

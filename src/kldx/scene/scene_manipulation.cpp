// The scene as the manipulator sees it: the selection and the user's picks,
// the hierarchy, object highlights, the id image under the mouse with the
// raster gizmo layer's ids over it, moves of the picks, the render camera
// and every device's gizmo constant buffers; the resolution reaching the
// cameras and the gizmo layer.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/d3d/render_device.h"
#include "kldx/gizmos/raster_gizmo_renderer.h"
#include "kldx/hub/core_services.h"
#include "kldx/objects/cameras/camera_record.h"
#include "kldx/objects/cameras/camera_values.h"
#include "kldx/objects/selection.h"
#include "kldx/objects/transforms/movable_object.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/records/scene_gizmo_records.h"
#include "kldx/scene/scene.h"
#include "props/kldx_property.h"

namespace kldx {

namespace {

// The camera record as floats; its integer words by value, so that equal
// records compare equal float for float.
std::vector<float> cameraRecordValues(const CameraRecord& record) {
  // The record is copied byte for byte, one float per word, and the integer words are then
  // overwritten.
  std::vector<float> values(sizeof(CameraRecord) / sizeof(float));
  std::memcpy(values.data(), &record, sizeof(CameraRecord));
  // Byte offsets become float indices: with four-byte floats, offset 16 is element 4. Left as raw
  // bits, an integer such as -1 would read as NaN, which is unequal even to itself, and the record
  // would never compare equal. A width of 1920 is stored as 1920.0.
  const auto put = [&values](size_t offset, float value) { values[offset / sizeof(float)] = value; };
  put(offsetof(CameraRecord, renderWidth), static_cast<float>(record.renderWidth));
  put(offsetof(CameraRecord, renderHeight), static_cast<float>(record.renderHeight));
  put(offsetof(CameraRecord, outputWidth), static_cast<float>(record.outputWidth));
  put(offsetof(CameraRecord, outputHeight), static_cast<float>(record.outputHeight));
  put(offsetof(CameraRecord, upAxisZ), static_cast<float>(record.upAxisZ));
  put(offsetof(CameraRecord, flags), static_cast<float>(record.flags));
  put(offsetof(CameraRecord, sidesNum), static_cast<float>(record.sidesNum));
  put(offsetof(CameraRecord, reserved), static_cast<float>(record.reserved));
  return values;
}

// Instance flag bit of the highlight of objects with an instance list.
constexpr uint32_t kListHighlightFlag = 0x40;

void setCameraResolution(CameraEx& camera, int32_t rw, int32_t rh, int32_t ow, int32_t oh, float scale) {
  // Raised even when the sizes are the same as before, so every call marks the camera as changed.
  camera.transformChanged = true;
  camera.renderWidth = rw;
  camera.renderHeight = rh;
  camera.outputWidth = ow;
  camera.outputHeight = oh;
  // A scale of zero means unknown and leaves the former output scale in place.
  if (scale > 0.0f) camera.outputScale = scale;
}

}  // namespace

bool Scene::pickObjectsInRect(std::span<int32_t> ids, int32_t firstColumn, int32_t lastColumn, int32_t firstRow,
                              int32_t lastRow, int32_t rowStride) {
  // The scene's ids come first, since the gizmo ids are written over them in the same buffer. The
  // result reports this step alone; the gizmo layer cannot change it.
  const bool picked = rayQueries.pickIdsInRect(ids, firstColumn, lastColumn, firstRow, lastRow, rowStride);
  // The gizmo layer's ids land in the manager's window image, whose rows
  // are the window's width.
  if (picked && rasterGizmos.gizmosDrawn != 0 && rowStride == rasterGizmos.windowWidth) {
    // The ids must be read back for this rectangle before they can be picked from.
    // pickRasterGizmoIds is given no row stride, which is why another stride skips the layer
    // altogether.
    rasterGizmos.readRasterGizmoIdsTexture(firstColumn, lastColumn, firstRow, lastRow);
    rasterGizmos.pickRasterGizmoIds(ids, firstColumn, lastColumn, firstRow, lastRow);
  }
  return picked;
}

bool Scene::isPicked(MovableUID id) const {
  // The tree hands out its picks for changing only.
  return const_cast<TransformTree&>(tree).picks().contains(id);
}

// This tells whether the object's kind may have a list, not whether the list has entries: a camera
// without instances still gives true. An unknown id gives false.
bool Scene::hasInstanceList(MovableUID id) const {
  const MovableObject* object = tree.getObject(id);
  return object && object->kind() != ObjectKind::kLight;
}

// The span looks into instanceListCopy, which the next call refills for whatever id it is given.
// Use or copy the result before asking again. An id without an object gives an empty span.
std::span<const int32_t> Scene::instanceList(MovableUID id) const {
  instanceListCopy.clear();
  if (const MovableObject* object = tree.getObject(id)) {
    for (const InstanceRecord* r = object->instances(); r; r = r->next) instanceListCopy.push_back(r->instanceId);
  }
  return instanceListCopy;
}

bool Scene::updateSelection(MovableUIDSet& set, int32_t mode, ObjectIdTable& removed, ObjectIdTable& added) {
  // The mode is cast as it stands, so it has to be the number of a SelectionOperation.
  return kldx::updateSelection(tree, selectedObjects, set, static_cast<SelectionOperation>(mode), &removed, &added);
}

void Scene::clearPicks(ObjectIdTable& formerPicks) {
  ObjectIdTable picked;
  tree.picks().collectIds(picked);
  // Former picks are appended, so ids already in the caller's table remain. They must be collected
  // before the clear below.
  for (const MovableUID id : picked) formerPicks.append(id);
  tree.picks().clear();
}

void Scene::changePicks(const ObjectIdTable& removed, const ObjectIdTable& added) {
  // Removal goes first, so an id found in both tables ends up picked.
  tree.picks().removeIds(removed);
  tree.picks().addIds(added);
}

// Mode is read in two ways: objects with instances are highlighted only for 1, while the gizmos of
// lights, cameras and clippers are highlighted for anything but 2. Mode 0 thus switches an object
// off but a light's gizmo on.
void Scene::highlightObject(MovableUID id, int32_t mode) {
  const bool on = mode == 1;
  const int32_t instance = tree.getInstanceId(id);
  // This comes before the checks on the object, so the node's own instance gets its mask changed
  // even when the id has no object or the object's highlight state is already right.
  if (instance >= 0 && loadStructures) loadStructures->changeInstanceMask(instance, MovableObject::kHighlightMask, mode);
  if (id == -1) return;
  MovableObject* object = tree.getObject(id);
  if (!object) return;
  const int32_t kind = object->kind();
  if (kind == ObjectKind::kLight || kind == ObjectKind::kCamera || kind == ObjectKind::kClipper) {
    // Modes other than 2 show the gizmo highlighted.
    rasterGizmos.setGizmoHighlight(kind, id, mode != 2);
    return;
  }
  // The object's stored state guards the walk over its instances, so repeating a highlight costs
  // nothing more.
  if (object->highlighted() == on) return;
  object->setHighlighted(on);
  if (!loadStructures) return;
  for (const InstanceRecord* r = object->instances(); r; r = r->next) {
    const TLASInstance* record = r->instanceId >= 0 ? loadStructures->getInstance(r->instanceId) : nullptr;
    if (!record) continue;
    // Only this one bit changes: flags 0x03 become 0x43 when switched on and 0x03 again when
    // switched off.
    const uint32_t flags = on ? record->flags | kListHighlightFlag : record->flags & ~kListHighlightFlag;
    // Instances that already have the right flags are not marked dirty, which spares the structure
    // needless updates.
    if (flags == record->flags) continue;
    loadStructures->setInstanceFlags(r->instanceId, flags);
    loadStructures->markInstanceDirty(r->instanceId, ChangeBits::kTransform);
  }
}

void Scene::fillIdImage(const PixelRect& region, KUtils::Table<int32_t, 100>& image) {
  // The image must already have its size, as its count is taken as it is and not adjusted to the
  // region. The region's width is passed as the row stride, so gizmo ids are included only when it
  // equals the gizmo window's width.
  pickObjectsInRect(std::span<int32_t>(image.data(), static_cast<size_t>(image.count())), region.x0, region.x1,
                    region.y0, region.y1, region.width);
}

void Scene::transformPicks(const KUtils::Transform& transform, CoordinateSpace space) {
  // The picks are copied to a table first, so the edit works on a fixed list and not on the tree's
  // live set.
  ObjectIdTable picked;
  tree.picks().collectIds(picked);
  objectEdits.applyTransformation(picked, transform, space);
}

void Scene::movePickPivots(const KUtils::Vector& delta, CoordinateSpace space) {
  ObjectIdTable picked;
  tree.picks().collectIds(picked);
  for (const MovableUID id : picked) tree.movePivot(id, delta, space);
}

bool Scene::upAxisZ() const { return renderCam->members().upAxisZ == 1; }

std::vector<MovableUID> Scene::pickedObjects() const {
  ObjectIdTable picked;
  const_cast<TransformTree&>(tree).picks().collectIds(picked);
  return {picked.begin(), picked.end()};
}

void Scene::transformObject(MovableUID id, const KUtils::Transform& transform) {
  ObjectIdTable one;
  // A table of one id lets a single object take the same route as the picks, in world space.
  one.append(id);
  objectEdits.applyTransformation(one, transform, CoordinateSpace::World);
}

void Scene::moveObjectPivot(MovableUID id, const KUtils::Vector& delta) {
  tree.movePivot(id, delta, CoordinateSpace::World);
}

GizmoCameraView Scene::cameraView() const {
  CameraEx& camera = *renderCam;
  GizmoCameraView view;
  view.fovRadians = camera_values::number(camera.props.fov);
  // The tracked angle is passed on in degrees beside the camera's own in radians; nothing is
  // converted here, and the two flags go along for the reader to choose by.
  view.overrideFovDegrees = camera.trackedFovDeg;
  view.overrideFovEnabled = camera.trackingActive;
  view.overrideFovActive = camera.useTrackedFov;
  view.projectionType = camera.props.cameraType->value().asInt();
  view.width = camera_values::number(camera.props.orthoWidth);
  view.right = camera.transform.m.c0;
  view.up = camera.transform.m.c1;
  view.back = camera.transform.m.c2;
  view.position = camera.transform.offset;
  // Starting from a value-initialised record keeps fields that fillGPURecord might leave alone the
  // same from call to call, so the float lists can be compared.
  CameraRecord record{};
  camera.fillGPURecord(record);
  view.viewParameters = cameraRecordValues(record);
  return view;
}

std::vector<GizmoGlobalsTarget> Scene::gizmoGlobalsTargets() const {
  std::vector<GizmoGlobalsTarget> targets;
  // A device and its resources share an index. Stopping at the shorter list leaves out devices
  // that have no resources yet.
  for (size_t i = 0; i < devices.size() && i < deviceResources.size(); ++i) {
    const ConstantBufferPair& pair = deviceResources[i].gizmoGlobals;
    targets.push_back({pair.cpu, pair.gpu, devices[i]->directWrapper.get()});
  }
  return targets;
}

void Scene::setResolution(int32_t renderWidth, int32_t renderHeight, int32_t width, int32_t height) {
  outputWidth = static_cast<uint32_t>(width);
  outputHeight = static_cast<uint32_t>(height);
  // No scale without a render width.
  const float scale = renderWidth != 0 ? static_cast<float>(width) / static_cast<float>(renderWidth) : 0.0f;
  // The render camera is set by itself, since the loop below covers only the listed cameras.
  setCameraResolution(*renderCam, renderWidth, renderHeight, width, height, scale);
  for (CameraEx* camera : listedCameras(*this)) {
    setCameraResolution(*camera, renderWidth, renderHeight, width, height, scale);
  }
  gizmoLayer.resizeManipulation(renderWidth, renderHeight, width);
}

}  // namespace kldx

// The render core's viewport camera: orbit, dolly and pan, picking, and the
// camera properties the panels set.
#include "graph/kldx_graph.h"
#include "kldx/camera_editing.h"
#include "tirsel_core.h"
#include "kldx/objects/object_properties.h"
#include "kldx/scene_editing.h"
#include "kldx/objects/cameras/walk_state.h"
#include "kldx/options/option_values.h"
#include "props/kldx_property.h"

namespace kldx {
namespace {

// Passed as the `reasons` bit for every accumulation restart in this file, whether the camera
// moved, rolled, was switched or had its settings restored.
constexpr uint32_t kCameraChanged = 2;
constexpr int32_t kOrthographicCamera = 5;
constexpr float kDegreesToRadians = 3.1415927f / 180.0f;
// Tested on the first instance id of a pick entry: 0x80000000 and 0xFFFFFFFF both count as no hit,
// 0x7FFFFFFF as an instance.
constexpr uint32_t kNoHitBit = 0x80000000u;

// Callers pass the default already in their frame record as `fallback`, so a camera object without
// the property keeps that default.
float cameraNumber(CameraEditing& camera, const char* key, float fallback) {
  const Property* property = camera.cameraProperties().find(key);
  return property ? property->value().asFloat() : fallback;
}

// A key the camera object does not have is skipped silently, so callers need not know which
// properties a camera type carries.
void setCameraValue(CameraEditing& camera, const char* key, const Variant& value) {
  if (Property* property = camera.cameraProperties().find(key)) property->setValue(value);
}

// A property of the active camera object when it renders at its own base
// resolution, else -1.
int32_t baseResolution(SceneRendering* scene, const char* key) {
  CameraEditing* camera = scene ? scene->activeSceneCamera() : nullptr;
  // The flag is tested before the property is read, so a base resolution stored on a camera that
  // does not use its own is reported as -1 too.
  if (!camera || !camera->members().ownResolution) return -1;
  const Property* property = camera->cameraProperties().find(key);
  return property ? property->value().asInt() : -1;
}

}  // namespace

void TirselCore::changeSelection(const ObjectIdTable& removed, const ObjectIdTable& added) {
  SceneEditing* editing = scene ? scene->editing() : nullptr;
  if (!editing) return;
  using Operation = TransformTreeAccess::SelectionSet::Operation;
  TransformTreeAccess::SelectionSet& selection = editing->transformTree().selectionSet();
  // Removal runs before addition, so an id in both tables ends up selected. The two local tables
  // only satisfy the call; the highlights below work from the requested tables, not from what the
  // set really changed.
  if (!selection.isLocked()) {
    ObjectIdTable removedNow;
    ObjectIdTable addedNow;
    selection.apply(Operation::Remove, removed, removedNow, addedNow);
    selection.apply(Operation::Add, added, removedNow, addedNow);
  }
  // The highlights follow also while the set is locked.
  if (removed.count() > 0) editing->updateSelectionHighlights(Operation::Remove, removed);
  if (added.count() > 0) editing->updateSelectionHighlights(Operation::Add, added);
}

void TirselCore::setActiveCamera(int32_t index) {
  // Choosing the camera that is already active returns here and keeps the accumulated samples.
  if (!scene || scene->activeCameraIndex() == index) return;
  scene->activateCamera(index);
  if (CameraEditing* camera = scene->renderCamera()) camera->markChanged();
  // Unlike the moves of one camera below, a switch also resets the light cache (third argument).
  resetAccumulation(kCameraChanged, true, true);
}

int32_t TirselCore::getCameraBaseResolutionWidth() { return baseResolution(scene.get(), "baseResolutionWidth"); }

int32_t TirselCore::getCameraBaseResolutionHeight() { return baseResolution(scene.get(), "baseResolutionHeight"); }

int32_t TirselCore::getCameraCount() {
  Graph* graph = scene ? scene->nodeGraph() : nullptr;
  // A missing scene, graph or camera list all count as zero cameras.
  if (!graph) return 0;
  // Each camera object is connected into the camera list node.
  Graph::ConnectionList* cameras = graph->findSlotList(Graph::kIn, graph->makeSlotKey({Graph::kCameraList, 0, nullptr}));
  if (!cameras) return 0;
  if (!cameras->sorted) cameras->sort(3);
  return cameras->count;
}

// Starts from a default record and overwrites what the camera supplies, so the result is usable
// even without a scene. Dolly, pan and picking all take their geometry from here, which keeps them
// consistent with each other.
CameraFrameInput TirselCore::renderCameraFrame() {
  CameraFrameInput frame;
  CameraEditing* camera = scene ? scene->renderCamera() : nullptr;
  if (!camera) return frame;
  const CameraMembers& members = camera->members();
  frame.transform = camera->currentTransform();
  frame.metersPerUnit = members.metersScale;
  const Property* type = camera->cameraProperties().find("cameraType");
  // A camera without a "cameraType" property is treated as not orthographic.
  frame.orthographic = type && type->value().asInt() == kOrthographicCamera;
  frame.orthoWidth = cameraNumber(*camera, "orthoWidth", frame.orthoWidth);
  frame.fov = activeFov(members, cameraNumber(*camera, "fov", frame.fov));
  frame.zUp = members.upAxisZ == 1;
  frame.renderWidth = members.renderWidth;
  frame.renderHeight = members.renderHeight;
  return frame;
}

void TirselCore::orbit(float dx, float dy, const std::optional<KUtils::Vector>& pivot) {
  CameraEditing* camera = scene ? scene->renderCamera() : nullptr;
  if (!camera) return;
  // The pivot is stored before the zero-movement test, so a call with dx = dy = 0 sets the pivot
  // alone and keeps the accumulated image. The distance must change along with it: a pivot at the
  // origin and a camera at (3, 4, 0) give 5.
  if (pivot) {
    camera->members().orbitPivot = *pivot;
    camera->members().orbitDistance = KUtils::length(*pivot - camera->currentTransform().offset);
  }
  if (dx == 0.0f && dy == 0.0f) return;
  camera->orbit(dx, dy);
  resetAccumulation(kCameraChanged, true, false);
}

void TirselCore::dolly(float factor, const std::optional<KUtils::Vector>& target) {
  CameraEditing* camera = scene ? scene->renderCamera() : nullptr;
  if (!camera) return;
  const CameraFrameInput frame = renderCameraFrame();
  // Only the position changes; the orientation part `m` is handed back as it was read.
  camera->setTransform({frame.transform.m, dollyPosition(frame, factor, target)}, true);
  resetAccumulation(kCameraChanged, true, false);
}

void TirselCore::pan(float dx, float dy, float aspect, const KUtils::Vector& target) {
  CameraEditing* camera = scene ? scene->renderCamera() : nullptr;
  if (!camera) return;
  const CameraFrameInput frame = renderCameraFrame();
  // As in the dolly, the view keeps its orientation and the helper computes just the new position.
  camera->setTransform({frame.transform.m, panPosition(frame, dx, dy, aspect, target)}, true);
  resetAccumulation(kCameraChanged, true, false);
}

void TirselCore::pickAt(int32_t x, int32_t y, PickResult& result, int32_t flags) {
  // Cleared first, so each early return leaves a default result instead of the previous pick's
  // data.
  result = PickResult{};
  CameraEditing* camera = scene ? scene->renderCamera() : nullptr;
  const std::optional<PickEntry> entry = scene ? scene->readPickEntry(x, y, flags) : std::nullopt;
  if (!camera || !entry) return;
  const CameraFrameInput frame = renderCameraFrame();
  const CameraMembers& members = camera->members();
  const KUtils::Vector travelled = entry->direction * entry->distance;
  result.direction = entry->direction;
  // An entry that carries no ray start is measured from the camera position, which the
  // orthographic case below then corrects.
  result.hitPosition = entry->origin.value_or(frame.transform.offset) + travelled;
  // Without the ray's start, an orthographic camera's is on its image plane.
  if (!entry->origin && frame.orthographic && outputWidth > 0 && outputHeight > 0 && frame.renderWidth > 0) {
    // The pixel becomes an offset from the image centre, with y flipped because rows count
    // downwards. With w = 10 and both output and render size 1920 x 1080, pixel (1440, 270) gives
    // 0.25 * 10 = 2.5 to the right and 0.25 * 10 / 1920 * 1080 = 1.41 up. The size tests above
    // keep the divisors from being zero.
    const float w = frame.orthoWidth;
    result.hitPosition += members.cachedRight * ((static_cast<float>(x) / static_cast<float>(outputWidth) - 0.5f) * w) +
                          members.cachedUp * ((0.5f - static_cast<float>(y) / static_cast<float>(outputHeight)) * w /
                                              static_cast<float>(frame.renderWidth) *
                                              static_cast<float>(frame.renderHeight));
  }
  result.normal = entry->normal;
  // Along the view direction from the camera: an eye's or the image plane's
  // offset lies across it.
  result.depth = KUtils::dot(result.hitPosition - frame.transform.offset, members.cachedDir);
  // Position, normal and depth are already filled here; a miss only lacks the object ids and the
  // node, and `noHit` is not cleared.
  if ((entry->instanceIds[0] & kNoHitBit) != 0) return;
  result.noHit = false;
  result.objectId = scene->instanceObject(entry->instanceIds[0]);
  result.secondObjectId = scene->instanceObject(entry->instanceIds[1]);
  // Needs `objectId` from the lines above, so it has to stay after them.
  result.node = scene->pickNode(entry->instanceIds[0], result.objectId);
}

void TirselCore::setPanoramicFov(float horizontal, float vertical) {
  CameraEditing* camera = scene ? scene->renderCamera() : nullptr;
  if (!camera) return;
  // The property holds radians: 180 degrees is stored as 3.1415927. The third component is unused
  // and set to 0.
  setCameraValue(*camera, "panoramicCameraFov",
                 vectorValue(horizontal * kDegreesToRadians, vertical * kDegreesToRadians, 0.0f));
}

void TirselCore::setStereoSettings(float eyeDistanceMm, bool rotationFocusMethod, bool topBottom) {
  CameraEditing* camera = scene ? scene->renderCamera() : nullptr;
  if (!camera) return;
  // Millimetres become metres, then scene units: 63 mm with a scale of 0.01 metres per unit gives
  // 0.063 / 0.01 = 6.3. The scale must not be zero.
  setCameraValue(*camera, "stereoEyeDistance", floatValue(eyeDistanceMm * 0.001f / camera->members().metersScale));
  setCameraValue(*camera, "stereoRotationFocusMethod", boolValue(rotationFocusMethod));
  setCameraValue(*camera, "stereoTopBottom", boolValue(topBottom));
}

void TirselCore::setRollAngle(float degrees) {
  CameraEditing* camera = scene ? scene->renderCamera() : nullptr;
  if (!camera) return;
  camera->markChanged();
  // The given angle replaces the stored one; nothing is added up here.
  setCameraValue(*camera, "cumulativeRollAngleDeg", floatValue(degrees));
  resetAccumulation(kCameraChanged, true, false);
}

namespace {

// Touches only the given bits, so keys held at the same time do not disturb each other: releasing
// 1 from a word of 5 leaves 4.
void setNavigationKeyBits(uint32_t& word, uint32_t bits, bool pressed) {
  if (pressed)
    word |= bits;
  else
    word &= ~bits;
}

}  // namespace

void TirselCore::setNavigationKeys(uint32_t bits, bool pressed) {
  CameraNavigation* navigation = scene ? scene->cameraNavigation() : nullptr;
  if (!navigation) return;
  const NavigationClock* clock = scene->navigationClock();
  // Has to be tested before the bits change. Afterwards the word would already be non-zero for a
  // first key, the timer would not restart, and the idle time before the press would count as
  // movement.
  if (navigation->movementKeys == 0 && clock) navigation->movementTimer.restart(*clock);
  setNavigationKeyBits(navigation->movementKeys, bits, pressed);
}

// The pan bits are the motion step's turn bits: right and left turn the
// yaw, up and down the pitch. The step laps its turn timer on every frame
// without a turn key, so a first key turns from the frame it is seen in.
void TirselCore::setCameraPanKey(uint32_t bit, bool pressed) {
  if (CameraNavigation* navigation = scene ? scene->cameraNavigation() : nullptr)
    setNavigationKeyBits(navigation->rotationKeys, bit, pressed);
}

void TirselCore::resetFpsNavigation() {
  CameraNavigation* navigation = scene ? scene->cameraNavigation() : nullptr;
  if (!navigation) return;
  // The keys are cleared even when the scene has no clock; only the timer restarts depend on one.
  navigation->movementKeys = 0;
  navigation->rotationKeys = 0;
  if (const NavigationClock* clock = scene->navigationClock()) {
    navigation->movementTimer.restart(*clock);
    navigation->rotationTimer.restart(*clock);
  }
}

void TirselCore::setManipulatorModifiers(bool placementDrag, bool alignToSurface) {
  if (scene) scene->setManipulatorModifiers(placementDrag, alignToSurface);
}

void TirselCore::setWalkNavigation(const WalkNavigation& walk) {
  CameraNavigation* navigation = scene ? scene->cameraNavigation() : nullptr;
  if (!navigation) return;
  // Any non-zero `collisionsOn` switches collisions on; the avatar height and tolerance are passed
  // along in either case.
  navigation->setCollisions(walk.collisionsOn != 0, walk.avatarHeight, walk.heightTolerance);
  navigation->moveSpeed = walk.moveSpeed;
  navigation->stepHeightRatio = walk.stepHeightRatio;
  navigation->gravity = walk.gravity;
}

CameraSettingsCache& TirselCore::storeCameraSettings() {
  CameraEditing* camera = scene ? scene->renderCamera() : nullptr;
  // Both the camera and the gizmo settings are needed below, where they are dereferenced.
  if (!camera || !gizmoSettings) return cachedCameraSettings;
  // The namespace qualifier is required: inside the class the plain name finds this member
  // function, which hides the free one.
  return kldx::storeCameraSettings(cachedCameraSettings, *camera, walkNavigation, *gizmoSettings);
}

void TirselCore::restoreCameraSettings() {
  CameraEditing* camera = scene ? scene->renderCamera() : nullptr;
  if (!camera || !gizmoSettings) return;
  kldx::restoreCameraSettings(cachedCameraSettings, *camera, walkNavigation, *gizmoSettings);
  // The restore above fills the core's own walk settings; this hands them on to the scene's
  // navigation, so it must come after it.
  setWalkNavigation(walkNavigation);
  cameraSettingsRestored = true;
  camera->markChanged();
  resetAccumulation(kCameraChanged, true, false);
}

}  // namespace kldx

/*
 * Keeps a camera's transform, lens properties and cached view vectors consistent with each other
 * and with the scene. Edits go through setters that raise two flags: transformChanged, which makes
 * updateDerivedVectors recompute the cached vectors on its next call, and changed, which is raised
 * here just for the scene's active camera. Moves of cameras with a tree node are also passed to
 * the scene, along with their roll angle. Field of view and focal length describe the same lens,
 * and syncFovAndFocalLength derives one from the other.
 */
#include "camera.h"
#include "camera_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kldx/objects/object_properties.h"
#include "kldx/objects/transforms/object_scene.h"
#include "kldx/objects/transforms/transform_tree.h"

namespace kldx {

using namespace camera_values;

namespace {

void setNumber(Property* p, float v) { p->setValue(floatValue(v)); }
void setFlag(Property* p, bool v) { p->setValue(boolValue(v)); }
void setInteger(Property* p, int32_t v) { p->setValue(intValue(v)); }

// Expects a vector of nonzero length.
KUtils::Vector normalise(const KUtils::Vector& v) { return v / KUtils::length(v); }

}  // namespace

KUtils::Transform Camera::defaultTransform() {
  // The identity turned by -90 degrees about X: right (1, 0, 0), up (0, 0, 1)
  // and back (0, -1, 0), with the residuals of single-precision cos and sin.
  const float c = std::cos(-kPi / 2.0f);
  const float s = std::sin(-kPi / 2.0f);
  return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}, {0, -500, 170}};
}

// Builds the level frame for the same view direction, h pointing right and v pointing up, and
// measures the right vector against both. With up (0, 0, 1) and back (0, -1, 0), h is (1, 0, 0)
// and v is (0, 0, 1); a right vector of (0.866, 0, -0.5) is 30 degrees from h and 120 degrees from
// v, so the result is -30. The clamps keep rounding from pushing a dot product past 1, where acos
// gives NaN.
float cameraRollAngle(const KUtils::Transform& transform, const KUtils::Vector& up) {
  const KUtils::Vector r = normalise(transform.m.c0);
  const KUtils::Vector h = normalise(KUtils::cross(up, transform.m.c2));
  const KUtils::Vector v = normalise(KUtils::cross(transform.m.c2, h));
  const float roll = std::acos(std::clamp(KUtils::dot(r, h), -1.0f, 1.0f)) * 180.0f / kPi;
  // The right vector points below the level plane.
  return std::acos(std::clamp(KUtils::dot(r, v), -1.0f, 1.0f)) > kPi / 2.0f ? -roll : roll;
}

// The Camera base is constructed before MovableObject, so props already has its null defaults when
// its address is passed on. The pointers must be filled by the time the body runs, since
// resetProperties dereferences them.
CameraEx::CameraEx(ObjectScene& scene, MovableUID id)
    : MovableObject(ObjectKind::kCamera, scene, id, createCameraPropertyDescs(scene.propertyDescriptions()), &props,
                    {}) {
  resetProperties();
  if (const CameraEx* render = scene.renderCamera()) {
    renderWidth = render->renderWidth;
    renderHeight = render->renderHeight;
    outputWidth = render->outputWidth;
    outputHeight = render->outputHeight;
    upAxisZ = render->upAxisZ;
    // A scale of zero or less is not taken over; the default of 1 stays.
    if (render->outputScale > 0.0f) outputScale = render->outputScale;
    transformChanged = true;
    if (isActive()) changed = true;
  }
}

CameraEx::~CameraEx() = default;

bool CameraEx::isActive() const { return scene().activeCamera() == this; }

void CameraEx::markChanged() {
  transformChanged = true;
  if (isActive()) changed = true;
}

// The cached vectors depend on no property, so transformChanged is left alone here.
void CameraEx::onPropertyChanged(Property&) {
  if (isActive()) changed = true;
}

bool CameraEx::copyFrom(const CameraEx& other) {
  // Copied together with the cached vectors below, so the flag still tells whether they are
  // current. All these members are already overwritten when the property copy at the end returns
  // false.
  transformChanged = other.transformChanged;
  testMode = other.testMode;
  metersScale = other.metersScale;
  physicalSettings = other.physicalSettings;
  transform = other.transform;
  orbitPivot = other.orbitPivot;
  upAxisZ = other.upAxisZ;
  outputScale = other.outputScale;
  orbitDistance = other.orbitDistance;
  trackingBaseTransform = other.trackingBaseTransform;
  cachedPosition = other.cachedPosition;
  cachedRight = other.cachedRight;
  cachedUp = other.cachedUp;
  cachedDir = other.cachedDir;
  invWidth = other.invWidth;
  negInvWidth = other.negInvWidth;
  ownResolution = other.ownResolution;
  return PropertyOwner::properties().copyValuesFrom(other.PropertyOwner::properties());
}

void CameraEx::setName(const KUtils::CharString& newName) {
  name = newName;
  // A null name is stored too, but must not reach strcmp.
  if (!name.ptr()) return;
  if (std::strcmp(name.ptr(), "Original Camera") == 0) scene().setOriginalCameraId(id());
}

void CameraEx::resetProperties() {
  setInteger(props.cameraType, CameraType::kPerspective);
  for (Property* p : {props.enableDof, props.cameraSidesOn, props.verticalTiltCorrection,
                      props.stereoRotationFocusMethod, props.stereoTopBottom, props.forceTestCodepath}) {
    setFlag(p, false);
  }
  setNumber(props.orthoWidth, 1000.0f);
  setNumber(props.film_width, 36.0f);
  setNumber(props.apertureDist, 10.0f);
  setNumber(props.focal_length, 5.0f);
  setNumber(props.zoom_factor, 1.0f);
  for (Property* p : {props.lens_shift, props.horizontal_shift, props.horizontal_offset, props.vertical_offset}) {
    setNumber(p, 0.0f);
  }
  setNumber(props.aperture, 1.0f);
  setNumber(props.focusDist, 10.0f);
  setNumber(props.center_bias, 0.0f);
  setInteger(props.sides_num, 5);
  setNumber(props.blades_rotation, 0.0f);
  setNumber(props.anisotropy, 0.0f);
}

// Dropping the own resolution clears just the flag; the two properties keep their last sizes.
void CameraEx::setBaseResolution(int32_t width, int32_t height) {
  if (width == -1 || height == -1) {
    ownResolution = false;
    return;
  }
  setInteger(props.baseResolutionWidth, width);
  setInteger(props.baseResolutionHeight, height);
  ownResolution = true;
}

// Stores a normalised pair and skips the writes when nothing differs. Near 10 with far 1e30 is
// stored as 10 and 1e27; near 100 with far 50 becomes 0 and 1e27. The enabled flag is set
// independently of whether the pair was usable.
void CameraEx::setClipping(bool enabled, float nearDistance, float farDistance) {
  if (props.clipping->value().asBool() != enabled) setFlag(props.clipping, enabled);
  float nearStored = nearDistance;
  float farStored = std::min(farDistance, 1e27f);
  // No usable pair stands for no clip planes.
  if (nearDistance >= farDistance) {
    nearStored = 0.0f;
    farStored = 1e27f;
  }
  if (number(props.clipping_near) == nearStored && number(props.clipping_far) == farStored) return;
  setNumber(props.clipping_near, nearStored);
  setNumber(props.clipping_far, farStored);
}

// Film width and focal length are converted from millimetres to scene units, the rest is passed as
// stored. With metersScale 0.01, k is 0.1 and a 36 mm film becomes 3.6 units.
CameraLensParams CameraEx::lensParams() const {
  const float k = 0.001f / metersScale;
  return {k * number(props.film_width),  k * number(props.focal_length),     number(props.zoom_factor),
          number(props.focusDist),       number(props.lens_shift),          number(props.horizontal_shift),
          number(props.horizontal_offset), number(props.vertical_offset)};
}

void CameraEx::syncFovAndFocalLength() {
  CameraLensParams lens = lensParams();
  switch (props.lensMode->value().asInt()) {
    case 1:
      // Multiplying by metersScale * 1000 undoes the factor k of lensParams. The field of view
      // used here is the tracked one while tracking supplies it.
      setNumber(props.focal_length, metersScale * 1000.0f * focalLengthForFov(getEffectiveFov(), lens));
      break;
    case 0:
      setNumber(props.fov, cameraHorizontalFov(lens));
      break;
    default:
      break;
  }
}

// In radians, like the fov property, whereas the tracked value is in degrees. The condition must
// match the one in getEffectiveFovDegrees, or the two would disagree on which source applies.
float CameraEx::getEffectiveFov() const {
  if (trackingActive && useTrackedFov && trackedFovDeg > 0.0f) return trackedFovDeg * kPi / 180.0f;
  return number(props.fov);
}

float CameraEx::getEffectiveFovDegrees() const {
  if (trackingActive && useTrackedFov && trackedFovDeg > 0.0f) return trackedFovDeg;
  return number(props.fov) * 180.0f / kPi;
}

KUtils::Vector CameraEx::getUpAxis() const {
  return upAxisZ == 1 ? KUtils::Vector{0, 0, 1} : KUtils::Vector{0, 1, 0};
}

void CameraEx::setTransform(const KUtils::Transform& newTransform, bool updateTree) {
  markChanged();
  transform = newTransform;
  // A camera with a negative id, such as the render camera, has no tree node, so its move ends
  // here.
  if (id() < 0) return;
  if (updateTree) scene().transformTree().setTransform(id(), transform);
  scene().storeMovedCamera(id(), transform, cameraRollAngle(transform, getUpAxis()));
}

// Works only when transformChanged is set, so a new render width or tracking pose shows up here
// only once that flag is raised. While tracking, the tracked pose is placed on top of the base
// transform and the camera's own transform is not used.
void CameraEx::updateDerivedVectors() {
  if (!transformChanged) return;
  transformChanged = false;
  invWidth = 1.0f / static_cast<float>(renderWidth);
  negInvWidth = -1.0f / static_cast<float>(renderWidth);
  const KUtils::Transform world = trackingActive ? compose(trackingBaseTransform, trackedTransform) : transform;
  cachedPosition = world.offset;
  cachedRight = normalise(world.m.c0);
  cachedUp = normalise(world.m.c1);
  cachedDir = -normalise(world.m.c2);
}

}  // namespace kldx

#include "kldx/hub/core/camera_settings_cache.h"

#include <algorithm>

#include "kldx/camera_editing.h"
#include "kldx/objects/cameras/camera_values.h"
#include "kldx/options/option_values.h"
#include "kldx/objects/cameras/walk_navigation.h"
#include "props/kldx_property.h"

namespace kldx {

namespace {

// Reads and writes of the camera's properties by key; a missing property
// reads as 0 and ignores writes.
class CameraPropertyValues {
 public:
  explicit CameraPropertyValues(PropertyList& list) : list_(list) {}

  float number(const char* key) const { return read(key, &Variant::asFloat); }
  int32_t integer(const char* key) const { return read(key, &Variant::asInt); }
  int32_t flag(const char* key) const { return read(key, &Variant::asBool) ? 1 : 0; }
  std::array<float, 3> colour(const char* key) const {
    const Property* p = list_.find(key);
    if (p == nullptr) return {};
    const KUtils::Color& c = p->value().asColor();
    return {c.r, c.g, c.b};
  }

  void set(const char* key, const Variant& value) {
    if (Property* p = list_.find(key)) p->setValue(value);
  }
  void setNumber(const char* key, float v) { set(key, floatValue(v)); }
  void setInteger(const char* key, int32_t v) { set(key, intValue(v)); }
  void setFlag(const char* key, int32_t v) { set(key, boolValue(v != 0)); }

  // Sets the value only when it differs; true when it was set.
  bool change(const char* key, const Variant& value) {
    Property* p = list_.find(key);
    if (p == nullptr || p->value() == value) return false;
    p->setValue(value);
    return true;
  }

 private:
  template <class T>
  T read(const char* key, T (Variant::*get)() const) const {
    const Property* p = list_.find(key);
    return p == nullptr ? T{} : (p->value().*get)();
  }

  PropertyList& list_;
};

// The field of view the camera shows, in degrees: a tracked one when the
// camera tracking delivers it, else the `fov` property.
float currentFieldOfView(const CameraMembers& members, const CameraPropertyValues& props) {
  if (members.trackingActive && members.useTrackedFov && members.trackedFovDeg > 0.0f) {
    return members.trackedFovDeg;
  }
  return props.number("fov") * 180.0f / camera_values::kPi;
}

void restoreCamera(const CameraSettingsCache& c, CameraEditing& camera, bool& exposureChanged) {
  CameraMembers& members = camera.members();
  CameraPropertyValues props(camera.cameraProperties());
  members.physicalSettings = true;
  props.setNumber("anisotropy", c.dofAnisotropy);
  props.setNumber("center_bias", c.dofCenterBias);
  props.setFlag("enableDof", c.dofOn);
  props.setNumber("focusDist", c.focusDistance);
  props.setInteger("sides_num", c.apertureSides);
  props.setFlag("cameraSidesOn", c.polygonalAperture);
  props.setNumber("blades_rotation", c.apertureRotation);
  props.setNumber("orthoWidth", c.orthoWidth);
  props.setNumber("film_width", c.filmWidth);
  props.setNumber("zoom_factor", c.zoomFactor);
  props.setFlag("verticalTiltCorrection", c.verticalTiltCorrection);
  props.setNumber("lens_shift", c.verticalTilt);
  props.setNumber("horizontal_shift", c.horizontalTilt);
  props.setNumber("vertical_offset", c.verticalShift);
  props.setNumber("horizontal_offset", c.horizontalShift);
  props.setInteger("lensMode", c.lensMode);

  // Exposure settings are set only when they change, so that an unchanged
  // restore does not count as an exposure change.
  const Variant exposure[] = {floatValue(c.fNumber),
                              floatValue(c.shutterSpeed),
                              floatValue(c.iso),
                              intValue(c.exposureMode),
                              floatValue(c.exposureValue),
                              boolValue(c.apertureOverride != 0),
                              colourValue(c.whiteBalance[0], c.whiteBalance[1], c.whiteBalance[2])};
  const char* const exposureKeys[] = {"f_number",         "shutterSpeed",     "iso",          "exposureMode",
                                      "exposure_value",   "apertureOverride", "white_balance"};
  for (std::size_t i = 0; i < std::size(exposureKeys); ++i) {
    if (props.change(exposureKeys[i], exposure[i])) exposureChanged = true;
  }

  props.setNumber("focal_length", c.focalLength);
  // Thin lens in scene units: the focal length, and the image distance of a
  // lens focused at the focus distance.
  const float unitsPerMm = 0.001f / members.metersScale;
  const float f = unitsPerMm * c.focalLength;
  const float d = c.focusDistance;
  if (d > f) props.setNumber("apertureDist", f * d / (d - f));
  if (c.apertureOverride != 0) {
    props.setNumber("aperture", unitsPerMm * c.apertureSizeMM);
  } else if (c.fNumber > 0.0f) {
    props.setNumber("aperture", unitsPerMm * (c.focalLength / c.fNumber));
  }

  if (currentFieldOfView(members, props) != c.fieldOfViewDeg) {
    props.setNumber("fov", c.fieldOfViewDeg * camera_values::kPi / 180.0f);
  }
  camera.setClipping(c.clippingOn != 0, c.clipNear, c.clipFar);
}

}  // namespace

CameraSettingsCache& storeCameraSettings(CameraSettingsCache& c, CameraEditing& camera,
                                         const WalkNavigation& navigation, const GizmoSettings& gizmo) {
  c.pending = 1;
  const CameraMembers& members = camera.members();
  const CameraPropertyValues props(camera.cameraProperties());
  c.metersPerSceneUnit = members.metersScale;
  c.apply = members.physicalSettings ? 1 : 0;
  c.fieldOfViewDeg = currentFieldOfView(members, props);
  c.orthoWidth = props.number("orthoWidth");
  c.lensMode = props.integer("lensMode");
  c.filmWidth = props.number("film_width");
  c.focalLength = props.number("focal_length");
  c.zoomFactor = props.number("zoom_factor");
  c.verticalTilt = props.number("lens_shift");
  c.horizontalTilt = props.number("horizontal_shift");
  c.verticalTiltCorrection = props.flag("verticalTiltCorrection");
  c.horizontalShift = props.number("horizontal_offset");
  c.verticalShift = props.number("vertical_offset");
  c.dofOn = props.flag("enableDof");
  c.apertureOverride = props.flag("apertureOverride");
  c.aperture = props.number("aperture");
  // An overridden aperture is restored from its size in millimetres: the
  // camera's own, until a caller changes it after the store. Kept from an
  // earlier store it would put the last camera's aperture on this one.
  c.apertureSizeMM = members.metersScale * 1000.0f * c.aperture;
  c.focusDistance = props.number("focusDist");
  c.fNumber = props.number("f_number");
  c.iso = props.number("iso");
  c.shutterSpeed = props.number("shutterSpeed");
  c.dofCenterBias = props.number("center_bias");
  c.polygonalAperture = props.flag("cameraSidesOn");
  c.apertureSides = props.integer("sides_num");
  c.apertureRotation = props.number("blades_rotation");
  c.dofAnisotropy = props.number("anisotropy");
  c.exposureMode = props.integer("exposureMode");
  c.exposureValue = props.number("exposure_value");
  c.whiteBalance = props.colour("white_balance");
  c.clippingOn = props.flag("clipping");
  c.clipNear = props.number("clipping_near");
  c.clipFar = props.number("clipping_far");

  // The snapping switches and steps stay as the callers last wrote them.
  GizmoSettings stored = gizmo;
  stored.snapVertexEnabled = c.gizmo.snapVertexEnabled;
  stored.snapTranslationEnabled = c.gizmo.snapTranslationEnabled;
  stored.snapRotationEnabled = c.gizmo.snapRotationEnabled;
  stored.snapScaleEnabled = c.gizmo.snapScaleEnabled;
  stored.snapTranslationValue = c.gizmo.snapTranslationValue;
  stored.snapRotationValue = c.gizmo.snapRotationValue;
  stored.snapScaleValue = c.gizmo.snapScaleValue;
  c.gizmo = stored;

  c.moveSpeed = navigation.moveSpeed;
  c.collisionsOn = navigation.collisionsOn;
  c.avatarHeight = navigation.avatarHeight;
  c.stepHeightRatio = navigation.stepHeightRatio;
  c.heightTolerance = navigation.heightTolerance;
  c.gravity = navigation.gravity;
  return c;
}

bool restoreCameraSettings(CameraSettingsCache& c, CameraEditing& camera, WalkNavigation& navigation,
                           GizmoSettings& gizmo) {
  bool exposureChanged = false;
  if (c.apply != 0) restoreCamera(c, camera, exposureChanged);
  gizmo = c.gizmo;

  navigation.moveSpeed = c.moveSpeed;
  navigation.stepHeightRatio = c.stepHeightRatio;
  navigation.gravity = c.gravity;
  if (navigation.collisionsOn != c.collisionsOn || navigation.avatarHeight != c.avatarHeight ||
      navigation.heightTolerance != c.heightTolerance) {
    navigation.collisionsOn = c.collisionsOn;
    navigation.avatarHeight = c.avatarHeight;
    navigation.heightTolerance = c.heightTolerance;
    navigation.navigationChanged = 1;
  }
  c.pending = 0;
  return exposureChanged;
}

}  // namespace kldx

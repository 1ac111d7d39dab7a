/*
 * Holds the constant tables that tie a camera member's name to a SceneProps getter and setter and
 * to a CameraSettings field, so that code handling cameras can loop over them instead of naming
 * each property. Three small builders fill the entries, accessors hand out views of the tables,
 * and cameraKey searches them by name. Array order is the order in which a loop such as
 * addSettings writes the members.
 */
#include "kldx/config/scene_config_camera_keys.h"

#include <array>
#include <cstdlib>
#include <initializer_list>

#include "props/scene_props.h"

namespace kldx {

namespace {

// Sets only the pointers that fit the kind and leaves the others null, which addSettings relies on
// when it tests `number` and then `integer`.
constexpr CameraKey number(const char* member, double (SceneProps::*get)() const, void (SceneProps::*set)(double),
                           float CameraSettings::*field) {
  return {.member = member, .kind = CameraKey::Number, .getNumber = get, .setNumber = set, .number = field};
}

// Flag and Int entries both point to an int32_t field, so `kind` and the accessor pair tell them
// apart, not the field.
constexpr CameraKey flag(const char* member, bool (SceneProps::*get)() const, void (SceneProps::*set)(bool),
                         int32_t CameraSettings::*field) {
  return {.member = member, .kind = CameraKey::Flag, .getFlag = get, .setFlag = set, .integer = field};
}

// `field` may be null for a member without a place in CameraSettings.
constexpr CameraKey integer(const char* member, int (SceneProps::*get)() const, void (SceneProps::*set)(int),
                            int32_t CameraSettings::*field) {
  return {.member = member, .kind = CameraKey::Int, .getInt = get, .setInt = set, .integer = field};
}

// Names must be unique across all the tables, not just within this one, because cameraKey returns
// the first match and searches here first.
const std::array kDofKeys{
    flag("enable", &SceneProps::camDof, &SceneProps::setCamDof, &CameraSettings::dofEnable),
    flag("aperture_override", &SceneProps::camApertureSizeOverride, &SceneProps::setCamApertureSizeOverride,
         &CameraSettings::apertureOverride),
    number("aperture_size_mm", &SceneProps::camApertureSizeMM, &SceneProps::setCamApertureSizeMM,
           &CameraSettings::apertureSizeMm),
    number("center_bias", &SceneProps::camDofCenterBias, &SceneProps::setCamDofCenterBias, &CameraSettings::centerBias),
    flag("sides_on", &SceneProps::camDofPolygonal, &SceneProps::setCamDofPolygonal, &CameraSettings::sidesOn),
    integer("num_sides", &SceneProps::camDofNumSides, &SceneProps::setCamDofNumSides, &CameraSettings::numSides),
    number("sides_rotation_deg", &SceneProps::camDofRotation, &SceneProps::setCamDofRotation,
           &CameraSettings::sidesRotationDeg),
    number("aniso", &SceneProps::camDofAniso, &SceneProps::setCamDofAniso, &CameraSettings::aniso),
};

// These are looped over only for writing; cameraConfigFromJSON fetches the same members by name.
const std::array kLeadKeys{
    integer("cam_type", &SceneProps::camType, &SceneProps::setCamType, nullptr),
    flag("use_fov", &SceneProps::camUseFov, &SceneProps::setCamUseFov, &CameraSettings::useFov),
    number("hfov_deg", &SceneProps::camFov, &SceneProps::setCamFov, &CameraSettings::hfovDeg),
};

// Used whole in both directions, for writing and for reading, as are the "dof" keys.
const std::array kClipKeys{
    flag("clip_enabled", &SceneProps::camClipEnabled, &SceneProps::setCamClipEnabled, &CameraSettings::clipEnabled),
    number("clip_near", &SceneProps::camClipNear, &SceneProps::setCamClipNear, &CameraSettings::clipNear),
    number("clip_far", &SceneProps::camClipFar, &SceneProps::setCamClipFar, &CameraSettings::clipFar),
};

// Defined ahead of kSettingKeys, which copies it during initialization. It stands alone so that
// the reader can also apply it to the "dof" object without the writer putting it there.
const CameraKey kFocusDistance = number("focus_dist", &SceneProps::camFocusDistance, &SceneProps::setCamFocusDistance,
                                        &CameraSettings::focusDist);

// An entry added here is written by addSavedCameras at once, but it is read back only when
// cameraConfigFromJSON names it too, since that function picks these members one by one in its own
// order.
const std::array kSettingKeys{
    number("ortho_width", &SceneProps::camOrthoWidth, &SceneProps::setCamOrthoWidth, &CameraSettings::orthoWidth),
    number("film_gate", &SceneProps::camFilmGateMM, &SceneProps::setCamFilmGateMM, &CameraSettings::filmGate),
    number("focal_length", &SceneProps::camFocalLengthMM, &SceneProps::setCamFocalLengthMM,
           &CameraSettings::focalLength),
    number("zoom_factor", &SceneProps::camZoomFactor, &SceneProps::setCamZoomFactor, &CameraSettings::zoomFactor),
    kFocusDistance,
    number("f_number", &SceneProps::camFNumber, &SceneProps::setCamFNumber, &CameraSettings::fNumber),
    number("ISO", &SceneProps::camISO, &SceneProps::setCamISO, &CameraSettings::iso),
    number("shutter_speed", &SceneProps::camShutterSpeed, &SceneProps::setCamShutterSpeed,
           &CameraSettings::shutterSpeed),
    flag("vert_tilt_correction", &SceneProps::camVertTiltCorrection, &SceneProps::setCamVertTiltCorrection,
         &CameraSettings::vertTiltCorrection),
    number("vert_tilt", &SceneProps::camVertTilt, &SceneProps::setCamVertTilt, &CameraSettings::vertTilt),
    number("hor_tilt", &SceneProps::camHorTilt, &SceneProps::setCamHorTilt, &CameraSettings::horTilt),
    number("vert_shift", &SceneProps::camVertShift, &SceneProps::setCamVertShift, &CameraSettings::vertShift),
    number("hor_shift", &SceneProps::camHorShift, &SceneProps::setCamHorShift, &CameraSettings::horShift),
    integer("exposure_mode", &SceneProps::camExposureMode, &SceneProps::setCamExposureMode,
            &CameraSettings::exposureMode),
    number("exposure_value", &SceneProps::camExposureValue, &SceneProps::setCamExposureValue,
           &CameraSettings::exposureValue),
};

}  // namespace

// The spans view arrays that live as long as the program, so callers may keep them.
std::span<const CameraKey> cameraDofKeys() { return kDofKeys; }
std::span<const CameraKey> cameraLeadKeys() { return kLeadKeys; }
std::span<const CameraKey> cameraClipKeys() { return kClipKeys; }
std::span<const CameraKey> cameraSettingKeys() { return kSettingKeys; }
const CameraKey& cameraFocusDistanceKey() { return kFocusDistance; }

// A linear search, comparing text and not pointers. The reference returned is to the table's own
// entry and stays valid; for "focus_dist" that is the copy in kSettingKeys, equal to
// kFocusDistance.
const CameraKey& cameraKey(std::string_view member) {
  for (const std::span<const CameraKey> keys :
       {cameraDofKeys(), cameraLeadKeys(), cameraClipKeys(), cameraSettingKeys()}) {
    for (const CameraKey& key : keys) {
      if (key.member == member) return key;
    }
  }
  // An unknown name is a mistake in the calling code, so names taken from a file must not be
  // passed in.
  std::abort();
}

}  // namespace kldx

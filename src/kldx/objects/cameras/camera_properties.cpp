// The forty declared properties every camera carries.

#include <cstddef>

#include "camera.h"
#include "kldx/objects/object_properties.h"

namespace kldx {

namespace {

// Expands to two arguments, the member's name as text and its offset. Renaming a member of
// CameraProperties therefore also renames the property key.
#define CAMERA_FIELD(key) #key, offsetof(CameraProperties, key)

std::vector<PropertyRow> cameraRows() {
  const VariantPair none;
  const VariantPair tilt = floatRange(-10.0f, 10.0f);
  std::vector<PropertyRow> rows;
  // The first range lies inside the second: widths up to 4096 in one, up to 16384 in the other.
  rows.push_back(PropertyRow(CAMERA_FIELD(baseResolutionWidth), intValue(640), "Width")
                     .ranges(intRange(128, 4096), intRange(128, 16384)));
  rows.push_back(PropertyRow(CAMERA_FIELD(baseResolutionHeight), intValue(480), "Height")
                     .ranges(intRange(128, 4096), intRange(128, 16384)));
  // Stored in radians, so the default is 60 degrees. The roll properties further down are kept in
  // degrees instead.
  rows.push_back(PropertyRow(CAMERA_FIELD(fov), floatValue(1.0471976f), "Field of view")
                     .ranges(floatRange(0.001f, 120.0f), floatRange(0.001f, 178.0f))
                     .shownAs(PropertyQuantity::AngleInRadians));
  // The default 1 selects "Field of view"; the numbers paired with the names are the stored
  // values.
  rows.push_back(PropertyRow(CAMERA_FIELD(lensMode), intValue(1), "Lens mode")
                     .enumItems({{"Focal length", 0}, {"Field of view", 1}}));
  rows.emplace_back(CAMERA_FIELD(clipping), boolValue(false));
  // These two defaults equal what fillGPURecord writes while clipping is off, so switching
  // clipping on changes nothing until a plane is moved.
  rows.emplace_back(CAMERA_FIELD(clipping_near), floatValue(0.0f));
  rows.emplace_back(CAMERA_FIELD(clipping_far), floatValue(1e27f));
  rows.push_back(PropertyRow(CAMERA_FIELD(f_number), floatValue(8.0f)).prefix("f "));
  // Holds the denominator: 300 reads as 1/300.
  rows.push_back(PropertyRow(CAMERA_FIELD(shutterSpeed), floatValue(300.0f)).prefix("1/"));
  rows.emplace_back(CAMERA_FIELD(iso), floatValue(200.0f));
  rows.emplace_back(CAMERA_FIELD(exposureMode), intValue(0));
  rows.emplace_back(CAMERA_FIELD(exposure_value), floatValue(8.0f));
  rows.emplace_back(CAMERA_FIELD(apertureOverride), boolValue(false));
  rows.emplace_back(CAMERA_FIELD(white_balance), colourValue(1.0f, 1.0f, 1.0f));
  // The full distance between the eyes; fillGPURecord and projectPanoramic halve it.
  rows.emplace_back(CAMERA_FIELD(stereoEyeDistance), floatValue(0.0f));
  // fillGPURecord and projectPanoramic read x and y of this vector, not z.
  rows.emplace_back(CAMERA_FIELD(panoramicCameraFov), vectorValue(0.0f, 0.0f, 0.0f));
  // addRoll keeps this strictly between -360 and 360 degrees. The columns of the transform already
  // include the roll, except inside the snap zone, so setting this value alone does not turn the
  // camera.
  rows.emplace_back(CAMERA_FIELD(cumulativeRollAngleDeg), floatValue(0.0f));
  rows.emplace_back(CAMERA_FIELD(rollSnapAngleDeg), floatValue(0.0f));
  // The list names two types, but fillGPURecord and projectPoint also branch on cube, spherical
  // and stereo types, so other stored numbers have a meaning too.
  rows.push_back(PropertyRow(CAMERA_FIELD(cameraType), intValue(CameraType::kPerspective), "Camera type")
                     .enumItems({{"Perspective", CameraType::kPerspective},
                                 {"Orthographic", CameraType::kOrthographic}}));
  rows.emplace_back(CAMERA_FIELD(enableDof), boolValue(false));
  rows.emplace_back(CAMERA_FIELD(cameraSidesOn), boolValue(false));
  rows.emplace_back(CAMERA_FIELD(verticalTiltCorrection), boolValue(false));
  rows.emplace_back(CAMERA_FIELD(stereoRotationFocusMethod), boolValue(false));
  rows.emplace_back(CAMERA_FIELD(stereoTopBottom), boolValue(false));
  rows.emplace_back(CAMERA_FIELD(forceTestCodepath), boolValue(false));
  // Millimetres; the camera record multiplies by 0.001 / metersScale to get scene units, so 36
  // becomes 0.036 at a scale of 1.
  rows.push_back(PropertyRow(CAMERA_FIELD(film_width), floatValue(36.0f), "Film gate")
                     .ranges(floatRange(4.0f, 70.0f), floatRange(0.001f, 1000000.0f))
                     .unit(" mm"));
  // Acts as the image distance in filmRatio and in projectPerspective. Unlike the film width and
  // focal length, it gets no millimetre conversion there.
  rows.emplace_back(CAMERA_FIELD(apertureDist), floatValue(10.0f));
  rows.push_back(PropertyRow(CAMERA_FIELD(focal_length), floatValue(5.0f), "Focal length")
                     .ranges(floatRange(8.0f, 600.0f), floatRange(0.001f, 9999.0f))
                     .unit(" mm"));
  rows.push_back(PropertyRow(CAMERA_FIELD(zoom_factor), floatValue(1.0f), "Zoom factor")
                     .ranges(floatRange(0.001f, 100.0f), floatRange(0.001f, 1000000.0f))
                     .unit("x"));
  // The two tilts, then the two film shifts, declared vertical first.
  rows.push_back(PropertyRow(CAMERA_FIELD(lens_shift), floatValue(0.0f), "Vertical tilt").ranges(tilt, none));
  rows.push_back(PropertyRow(CAMERA_FIELD(horizontal_shift), floatValue(0.0f), "Horizontal tilt").ranges(tilt, none));
  rows.push_back(PropertyRow(CAMERA_FIELD(vertical_offset), floatValue(0.0f), "Vertical shift").ranges(tilt, none));
  rows.push_back(PropertyRow(CAMERA_FIELD(horizontal_offset), floatValue(0.0f), "Horizontal shift").ranges(tilt, none));
  rows.emplace_back(CAMERA_FIELD(aperture), floatValue(1.0f));
  rows.emplace_back(CAMERA_FIELD(focusDist), floatValue(10.0f));
  // Zero is neutral; fillGPURecord turns it into a factor of 1.
  rows.emplace_back(CAMERA_FIELD(center_bias), floatValue(0.0f));
  rows.emplace_back(CAMERA_FIELD(sides_num), intValue(5));
  rows.emplace_back(CAMERA_FIELD(blades_rotation), floatValue(0.0f));
  rows.emplace_back(CAMERA_FIELD(anisotropy), floatValue(0.0f));
  rows.push_back(PropertyRow(CAMERA_FIELD(orthoWidth), floatValue(1000.0f), "Orth. width")
                     .ranges(floatRange(0.001f, 50000.0f), floatRange(0.001f, 1000000.0f))
                     .unit(" mm"));
  return rows;
}

#undef CAMERA_FIELD

}  // namespace

// Builds the rows afresh on each call and hands them over under the kind name "Camera". The
// declaredNow result is not passed on to the caller.
KUtils::PooledStringRef createCameraPropertyDescs(PropertyDescriptionsManager& manager) {
  const std::vector<PropertyRow> rows = cameraRows();
  bool declaredNow = false;
  return declareObjectKind(manager, "Camera", rows, declaredNow);
}

}  // namespace kldx

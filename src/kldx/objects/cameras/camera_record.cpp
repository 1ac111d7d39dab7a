// The camera's GPU record and its screen projections.

#include "camera_record.h"

#include <array>
#include <cmath>
#include <cstring>

#include "gpu/path/camera_rays.h"
#include "camera.h"
#include "camera_values.h"
#include "kldx/objects/transforms/double_vector.h"

namespace kldx {

using namespace camera_values;

namespace {

// The fourth component is 1 for directions as well as for positions, so it cannot be used to tell
// them apart.
void store(float out[4], const KUtils::Vector& v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
  out[3] = 1.0f;
}

}  // namespace

// Inverts the matrix whose columns are right, up and view direction, using cross products over the
// determinant. Its third axis is the view direction and not the back column, so points in front
// get a positive z: a camera looking along -z sees a point 5 units ahead at z = 5. The three
// vectors must be linearly independent, or det is 0.
KUtils::Matrix CameraEx::worldToCamera() const {
  const DVector r = toDouble(cachedRight);
  const DVector u = toDouble(cachedUp);
  const DVector d = toDouble(cachedDir);
  const double det = dotD(crossD(r, u), d);
  const std::array<DVector, 3> rows = {crossD(u, d), crossD(d, r), crossD(r, u)};
  KUtils::Matrix inverse;
  for (int column = 0; column < 3; ++column) {
    const auto c = static_cast<size_t>(column);
    // The cross products are the rows of the inverse, while the matrix is stored by columns, hence
    // the swapped indices. Narrowing to float comes last.
    inverse[column] = {static_cast<float>(rows[0][c] / det), static_cast<float>(rows[1][c] / det),
                       static_cast<float>(rows[2][c] / det)};
  }
  return inverse;
}

void CameraEx::fillGPURecord(CameraRecord& record) {
  // Has to run first, because the vectors, the position and the inverse below are read from the
  // cache.
  updateDerivedVectors();
  // Fields written for some camera types only, such as stereoHalfEyeDistance, rely on this to be 0
  // for the others.
  std::memset(&record, 0, sizeof(record));
  // The source array holds both centres first and both fields of view after them, so each view
  // takes one pair from each half.
  record.headsetView0[0] = headsetViews[0];
  record.headsetView0[1] = headsetViews[1];
  record.headsetView0[2] = headsetViews[4];
  record.headsetView0[3] = headsetViews[5];
  record.headsetView1[0] = headsetViews[2];
  record.headsetView1[1] = headsetViews[3];
  record.headsetView1[2] = headsetViews[6];
  record.headsetView1[3] = headsetViews[7];
  store(record.right, cachedRight);
  store(record.up, cachedUp);
  store(record.dir, cachedDir);
  store(record.position, cachedPosition);
  const KUtils::Matrix toCamera = worldToCamera();
  for (int i = 0; i < 3; ++i) store(record.worldToCamera[i], toCamera[i]);
  // Folds the camera position into the offset: the matrix times a point plus this offset equals
  // the matrix times (point - position).
  store(record.worldToCamera[3], -(toCamera * cachedPosition));

  // Millimetres to scene units. With metersScale 0.01 the factor is 0.1, and a 36 mm film is 3.6
  // units wide.
  const float k = 0.001f / metersScale;
  const float fov = getEffectiveFov();
  float imageDistance = number(props.apertureDist);
  if (trackingActive && useTrackedFov && trackedFovDeg > 0.0f) {
    // The thin-lens image distance of the tracked field of view.
    CameraLensParams lens = lensParams();
    // The search overwrites the focal length in the local lens only, so the camera's properties
    // keep their values.
    const float f = focalLengthForFov(trackedFovDeg * kPi / 180.0f, lens);
    const float focus = number(props.focusDist);
    // A focus distance of 10 and a focal length of 2 give 20 / 8 = 2.5.
    imageDistance = focus * f / (focus - f);
  }
  // Film width over image distance, with zoom included: 0.036 / 0.05 is 0.72. A tracked field of
  // view acts through imageDistance here, while the apertureDist and focalLength fields below
  // still carry the property values.
  record.filmRatio = k * number(props.film_width) / (imageDistance * number(props.zoom_factor));
  record.renderWidth = renderWidth;
  record.renderHeight = renderHeight;
  record.outputWidth = outputWidth;
  record.outputHeight = outputHeight;
  record.upAxisZ = upAxisZ != 0 ? 1 : 0;
  record.outputScale = outputScale;
  const bool clip = flag(props.clipping);
  record.nearClip = clip ? number(props.clipping_near) : 0.0f;
  record.farClip = clip ? number(props.clipping_far) : 1e27f;

  const int32_t type = props.cameraType->value().asInt();
  // The type fills the low four bits and the flags start at 0x10, so a type above 15 would spill
  // into them.
  uint32_t flags = static_cast<uint32_t>(type);
  if (flag(props.enableDof)) flags |= CameraRecordFlags::kEnableDof;
  if (flag(props.cameraSidesOn)) flags |= CameraRecordFlags::kCameraSidesOn;
  if (flag(props.verticalTiltCorrection)) flags |= CameraRecordFlags::kVerticalTiltCorrection;
  if (flag(props.stereoRotationFocusMethod)) flags |= CameraRecordFlags::kStereoRotationFocusMethod;
  if (flag(props.stereoTopBottom)) flags |= CameraRecordFlags::kStereoTopBottom;
  if (flag(props.forceTestCodepath)) flags |= CameraRecordFlags::kForceTestCodepath;
  record.filmGate = k * number(props.film_width);
  record.apertureDist = number(props.apertureDist);
  record.focalLength = k * number(props.focal_length);
  record.zoomFactor = number(props.zoom_factor);
  record.verticalTilt = number(props.lens_shift);
  record.horizontalTilt = number(props.horizontal_shift);
  record.horizontalShift = number(props.horizontal_offset);
  record.verticalShift = number(props.vertical_offset);
  record.aperture = number(props.aperture);
  record.focusDist = number(props.focusDist);
  const float bias = number(props.center_bias);
  record.centerBias = bias;
  // Both branches meet at 1 for a bias of 0. A bias of 1 gives 0.5 and a bias of -1 gives 2, so
  // opposite biases give reciprocal factors.
  record.centerBiasFactor = bias > 0.0f ? 1.0f / (bias + 1.0f) : 1.0f - bias;
  record.sidesNum = props.sides_num->value().asInt();
  record.bladesRotationDeg = number(props.blades_rotation);
  record.bladesRotation = number(props.blades_rotation) * kPi / 180.0f;
  record.anisotropy = number(props.anisotropy);
  record.orthoWidth = number(props.orthoWidth);

  const float halfEye = 0.5f * number(props.stereoEyeDistance);
  if (type == CameraType::kSpherical || type == CameraType::kStereoSpherical) {
    const KUtils::Vector& panoramic = props.panoramicCameraFov->value().asVector();
    // Reuses the film shift fields for the panoramic field of view, so this must come after the
    // shifts are written above.
    record.horizontalShift = panoramic.x;
    record.verticalShift = panoramic.y;
  }
  if (type == CameraType::kStereoCube || type == CameraType::kStereoSpherical) record.verticalTilt = halfEye;
  if (type == CameraType::kStereo) record.stereoHalfEyeDistance = halfEye;

  record.fov = fov;
  const auto width = static_cast<float>(renderWidth);
  if (type == CameraType::kOrthographic) {
    // The width of one pixel in scene units, constant with depth because the rays are parallel.
    record.orthoPixelSize = number(props.orthoWidth) / width;
  } else {
    // The angle of one pixel at the image centre: a 90 degree view 1000 pixels wide gives
    // atan(0.002), about 0.002 radians.
    record.pixelAngle = std::atan(2.0f * std::tan(fov * 0.5f) / width);
  }
  if (testMode == 1) {
    flags |= CameraRecordFlags::kForceTestCodepath;
    const float p = 2.0f * std::tan(fov * 0.5f) / width;
    // Replaces whatever the shifts held, including the panoramic values, so this block has to stay
    // after them.
    record.horizontalShift = p;
    record.verticalShift = -p;
  }
  // Stored last because the test mode above can still add a bit.
  record.flags = flags;
}

// Takes film coordinates as fractions of the film width, centred on 0 with y up, and flips y. Both
// axes scale by the width: at 1920 by 1080, (0, 0.25) lands on (960, 60). A NaN coordinate fails
// the comparisons and counts as off screen.
void CameraEx::toPixel(float x, float y, float pixel[2], uint8_t& onScreen) const {
  const auto w = static_cast<float>(renderWidth);
  const auto h = static_cast<float>(renderHeight);
  pixel[0] = (x + 0.5f) * w;
  pixel[1] = 0.5f * h - w * y;
  onScreen = pixel[0] >= 0.0f && pixel[0] <= w - 1.0f && pixel[1] >= 0.0f && pixel[1] <= h - 1.0f ? 1 : 0;
}

bool CameraEx::projectOrthographic(float pixel[2], uint8_t& onScreen, const KUtils::Vector& point) const {
  onScreen = 0;
  pixel[0] = pixel[1] = 0.0f;
  const KUtils::Vector c = worldToCamera() * (point - cachedPosition);
  const float width = number(props.orthoWidth);
  const float x = c.x / width;
  const float y = c.y / width;
  const float aspect = static_cast<float>(renderHeight) / static_cast<float>(renderWidth);
  // Tests the film edges, while toPixel tests pixel indices up to width - 1, so the two answers
  // can differ: x = 0.5 is inside but maps to pixel 1920 of 1920. The pixel is written even when
  // this is false.
  const bool inside = x >= -0.5f && x <= 0.5f && y >= -0.5f * aspect && y <= 0.5f * aspect && c.z >= 1e-6f;
  toPixel(x, y, pixel, onScreen);
  return inside;
}

bool CameraEx::projectPerspective(float pixel[2], uint8_t& onScreen, const KUtils::Vector& point,
                                  float* distance) const {
  onScreen = 0;
  pixel[0] = pixel[1] = 0.0f;
  const KUtils::Vector toPoint = point - cachedPosition;
  const float d = KUtils::length(toPoint);
  // Set before the early returns, so it is valid even when the projection fails.
  if (distance) *distance = d;
  // A point at the camera (0 / 0) falls through to the depth test.
  const float cosine = KUtils::dot(toPoint, cachedDir) / (d * KUtils::length(cachedDir));
  // Refuses points behind the camera or within about 0.06 degrees of the plane through it.
  if (cosine <= 0.001f) return false;
  KUtils::Vector c = worldToCamera() * toPoint;
  float m = -c.z;
  if (m > -1e-6f) return false;

  float tilt = number(props.lens_shift);
  if (flag(props.verticalTiltCorrection)) {
    const KUtils::Vector& u = cachedUp;
    const bool zUp = upAxisZ != 0;
    // The squared horizontal part of the up vector. For a unit vector without roll it is the
    // squared sine of the pitch, so the magnitude below is the tangent: looking 30 degrees up
    // gives 0.25 and a tilt of 0.577.
    const float s2 = zUp ? u.x * u.x + u.y * u.y : u.x * u.x + u.z * u.z;
    const float looking = zUp ? cachedDir.z : cachedDir.y;
    const float magnitude = std::sqrt(s2) / std::sqrt(1.0f - s2);
    tilt = looking <= 0.0f ? -magnitude : magnitude;
  }
  if (std::abs(tilt) > 0.0009f) {
    // Runs the tilt terms of cameraRayDirection backwards. The depth needs the unscaled
    // coordinate, so it is updated before c.y is stretched.
    m += c.y * tilt;
    c.y *= std::sqrt(tilt * tilt + 1.0f);
  }
  const float horizontal = number(props.horizontal_shift);
  if (std::abs(horizontal) > 0.0009f) {
    m += c.x * horizontal;
    c.x *= std::sqrt(horizontal * horizontal + 1.0f);
  }
  const float k = 0.001f / metersScale;
  // The width of the view at this point's depth. With a film ratio of 0.72 and a depth of 10 it is
  // 7.2, so c.x = 1.8 lands a quarter of the width right of centre.
  const float s = k * number(props.film_width) / (number(props.zoom_factor) * number(props.apertureDist)) * -m;
  toPixel(c.x / s + number(props.horizontal_offset), c.y / s + number(props.vertical_offset), pixel, onScreen);
  return true;
}

bool CameraEx::projectPanoramic(float pixel[2], uint8_t& onScreen, const KUtils::Vector& point) const {
  onScreen = 0;
  pixel[0] = pixel[1] = 0.0f;
  // The mapping the frame kernels trace by, read from the cached vectors as
  // the record carries them.
  const auto vector = [](const KUtils::Vector& v) { return gpu::shaders::float3{v.x, v.y, v.z}; };
  gpu::shaders::CameraRecordView view;
  view.right = vector(cachedRight);
  view.up = vector(cachedUp);
  view.direction = vector(cachedDir);
  view.position = vector(cachedPosition);
  // At least 1, so that an unset render size does not become zero or wrap to a huge unsigned
  // value.
  view.width = static_cast<UINT>(std::max(renderWidth, 1));
  view.height = static_cast<UINT>(std::max(renderHeight, 1));
  const int32_t type = props.cameraType->value().asInt();
  view.flags = static_cast<UINT>(type) & gpu::shaders::kCameraTypeBits;
  if (flag(props.stereoTopBottom)) view.flags |= gpu::shaders::kCameraStereoTopBottom;
  if (type == CameraType::kStereoCube || type == CameraType::kStereoSpherical)
    view.lensShift = 0.5f * number(props.stereoEyeDistance);
  const KUtils::Vector& panoramic = props.panoramicCameraFov->value().asVector();
  view.horizontalOffset = panoramic.x;
  view.verticalOffset = panoramic.y;
  const std::optional<gpu::shaders::float2> at = gpu::shaders::panoramicPixel(view, vector(point));
  // No pixel for this point: the outputs keep the zeros written at the top.
  if (!at) return false;
  pixel[0] = at->x;
  pixel[1] = at->y;
  const auto w = static_cast<float>(view.width), h = static_cast<float>(view.height);
  // Repeats the bounds test of toPixel because the mapping already returns pixels, not film
  // fractions.
  onScreen = pixel[0] >= 0.0f && pixel[0] <= w - 1.0f && pixel[1] >= 0.0f && pixel[1] <= h - 1.0f ? 1 : 0;
  return true;
}

// Picks the projection by camera type. The depth is the straight distance to the camera and is set
// even on failure. The result differs in meaning: the orthographic case requires the point to be
// inside the film, the perspective case only in front, so a pixel may lie outside the image. The
// cached vectors are used as they stand and are not refreshed here.
bool CameraEx::projectPoint(const KUtils::Vector& point, float pixel[2], float& depth) const {
  uint8_t onScreen = 0;
  depth = KUtils::length(point - cachedPosition);
  const int32_t type = props.cameraType->value().asInt();
  if (type == CameraType::kOrthographic) return projectOrthographic(pixel, onScreen, point);
  if (type >= CameraType::kCube && type <= CameraType::kStereoSpherical) return projectPanoramic(pixel, onScreen, point);
  return projectPerspective(pixel, onScreen, point);
}

}  // namespace kldx

/*
 * Works out where a camera looks from and the four corners of its image, for clipping the copies
 * to the view. The camera's world transform gives the position and the right, up and ahead axes;
 * the camera's type then decides between no view volume and corners. Corners are built in the
 * scene's frame and go through the swap as the last step.
 */
#include "scatter/object/scatter_camera_view.h"

#include <cmath>

#include "kldx/objects/camera.h"
#include "kldx/objects/transform_entry.h"
#include "scatter/object/scatter_geometry_conversion.h"

namespace kldx {

namespace {

constexpr int32_t kPyramid = 0, kCuboid = 1, kNoVolume = 3;

KUtils::Vector unit(const KUtils::Vector& v) { return v * (1.0f / KUtils::length(v)); }

}  // namespace

Harnel::Scatter::DependentConfig::CameraClipping scatterCameraView(const CameraEx& camera,
                                                                   const ScatterAxisSwap& swap) {
  Harnel::Scatter::DependentConfig::CameraClipping view;
  const KUtils::Transform world =
      camera.trackingActive ? compose(camera.trackingBaseTransform, camera.trackedTransform) : camera.transform;
  // Columns right, up, back.
  const KUtils::Vector right = unit(world.m.c0), up = unit(world.m.c1);
  const KUtils::Vector ahead = -unit(world.m.c2);
  view.cameraPosition = swap.in(toDir(world.offset));
  view.viewDirection = swap.in(toDir(ahead));
  const int32_t type = camera.props.cameraType ? camera.props.cameraType->value().asInt() : CameraType::kPerspective;
  // This takes the types numbered from kCube to kStereoSpherical; position and direction are
  // already set by now, and the corners are left alone.
  if (type >= CameraType::kCube && type <= CameraType::kStereoSpherical) {
    view.viewKind = kNoVolume;
    return view;
  }
  const float aspect = camera.renderWidth > 0 && camera.renderHeight > 0
                           ? static_cast<float>(camera.renderWidth) / static_cast<float>(camera.renderHeight)
                           : 1.0f;
  const bool orthographic = type == CameraType::kOrthographic;
  const float orthoWidth = camera.props.orthoWidth ? camera.props.orthoWidth->value().asFloat() : 1.0f;
  // At one unit ahead a half angle of 45 degrees gives tan = 1; with an aspect of 2 the half
  // height is then 0.5.
  const float halfWidth = orthographic ? 0.5f * orthoWidth : std::tan(0.5f * camera.getEffectiveFov());
  const float halfHeight = halfWidth / aspect;
  const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  for (int i = 0; i < 4; ++i) {
    const KUtils::Vector corner =
        world.offset + ahead + right * (signs[i][0] * halfWidth) + up * (signs[i][1] * halfHeight);
    view.corners[static_cast<size_t>(i)] = swap.in(toDir(corner));
  }
  view.viewKind = orthographic ? kCuboid : kPyramid;
  return view;
}

}  // namespace kldx

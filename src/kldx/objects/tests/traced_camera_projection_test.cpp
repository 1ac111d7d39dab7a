// The camera's screen projection, which picking and the overlays use, takes
// a point of the ray the frame kernel traces through a pixel back to that
// pixel.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "gpu/path/camera_rays.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/objects/cameras/camera_record.h"
#include "objects_fixture.h"

namespace kldx::testing {
namespace {

struct ProjectionCase {
  const char* name;
  int32_t type;
  float verticalShift, horizontalShift, horizontalOffset, verticalOffset;
  bool topBottom = false;  // stereo eyes one above the other
};

class TracedCameraProjection : public ::testing::TestWithParam<ProjectionCase> {
 protected:
  TracedCameraProjection() : camera(scene, -1) {
    camera.renderWidth = 200;
    camera.renderHeight = 100;
  }

  FakeScene scene;
  CameraEx camera;
};

TEST_P(TracedCameraProjection, TakesTheTracedRayBackToItsPixel) {
  const ProjectionCase& c = GetParam();
  camera.transform = rotationZ(30, {1, 2, 3});
  camera.transformChanged = true;
  camera.props.cameraType->setValue(intValue(c.type));
  camera.props.orthoWidth->setValue(floatValue(40.0f));
  camera.props.lens_shift->setValue(floatValue(c.verticalShift));
  camera.props.horizontal_shift->setValue(floatValue(c.horizontalShift));
  camera.props.horizontal_offset->setValue(floatValue(c.horizontalOffset));
  camera.props.vertical_offset->setValue(floatValue(c.verticalOffset));
  camera.props.stereoEyeDistance->setValue(floatValue(6.0f));
  camera.props.stereoTopBottom->setValue(boolValue(c.topBottom));
  CameraRecord record;
  camera.fillGPURecord(record);
  // Lens values that follow the field of view, as a loaded or edited
  // camera's do: the image distance of the film gate at that angle.
  camera.props.apertureDist->setValue(
      floatValue(record.filmGate / (record.zoomFactor * 2.0f * std::tan(record.fov / 2.0f))));
  camera.fillGPURecord(record);
  std::array<std::byte, gpu::shaders::kCameraRecordBytes> bytes;
  static_assert(sizeof record == bytes.size());
  std::memcpy(bytes.data(), &record, bytes.size());
  const gpu::shaders::CameraRecordView view = gpu::shaders::cameraRecordView(bytes);

  // Pixels of the first eye's part of the image (all of it but for the
  // stereo forms), as fractions of its size. Its centre lies on an edge of
  // the cube's faces, which two faces share: the cube takes a point of its
  // down face instead (then its left and back faces).
  const bool stereo = c.type == CameraType::kStereoCube || c.type == CameraType::kStereoSpherical;
  const bool cube = c.type == CameraType::kCube || c.type == CameraType::kStereoCube;
  const float w = stereo && !c.topBottom ? 100.0f : 200.0f, h = stereo && c.topBottom ? 50.0f : 100.0f;
  const float centre = cube ? 0.55f : 0.5f;
  for (const auto& [fx, fy] : {std::array<float, 2>{centre, 0.5f}, {0.1875f, 0.2025f}, {0.9f, 0.9f}}) {
    const float px = fx * w, py = fy * h;
    const gpu::shaders::CameraRay ray = gpu::shaders::cameraRay(view, px, py);
    ASSERT_TRUE(ray.valid);
    const gpu::shaders::float3 at = ray.origin + ray.direction * 300.0f;
    float pixel[2];
    uint8_t onScreen = 0;
    const KUtils::Vector point{at.x, at.y, at.z};
    const bool panoramic = cube || c.type == CameraType::kSpherical || c.type == CameraType::kStereoSpherical;
    const bool seen = c.type == CameraType::kOrthographic ? camera.projectOrthographic(pixel, onScreen, point)
                      : panoramic                          ? camera.projectPanoramic(pixel, onScreen, point)
                                                           : camera.projectPerspective(pixel, onScreen, point);
    ASSERT_TRUE(seen) << px << ", " << py;
    EXPECT_NEAR(pixel[0], px, 0.01f) << px << ", " << py;
    EXPECT_NEAR(pixel[1], py, 0.01f) << px << ", " << py;
    EXPECT_EQ(onScreen, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Cameras, TracedCameraProjection,
                         ::testing::Values(ProjectionCase{"Perspective", CameraType::kPerspective, 0, 0, 0, 0},
                                           ProjectionCase{"Shifted", CameraType::kPerspective, 0.3f, -0.2f, 0, 0},
                                           ProjectionCase{"Offset", CameraType::kPerspective, 0, 0, 0.1f, -0.05f},
                                           ProjectionCase{"Orthographic", CameraType::kOrthographic, 0, 0, 0, 0},
                                           ProjectionCase{"Spherical", CameraType::kSpherical, 0, 0, 0, 0},
                                           ProjectionCase{"Cube", CameraType::kCube, 0, 0, 0, 0},
                                           ProjectionCase{"StereoSpherical", CameraType::kStereoSpherical, 0, 0, 0, 0},
                                           ProjectionCase{"StereoSphericalTopBottom", CameraType::kStereoSpherical, 0,
                                                          0, 0, 0, true},
                                           ProjectionCase{"StereoCube", CameraType::kStereoCube, 0, 0, 0, 0},
                                           ProjectionCase{"StereoCubeTopBottom", CameraType::kStereoCube, 0, 0, 0, 0,
                                                          true}),
                         [](const ::testing::TestParamInfo<ProjectionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kldx::testing

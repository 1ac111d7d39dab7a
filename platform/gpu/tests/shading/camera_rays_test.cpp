// The render camera's rays by camera type, from its GPU record.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gpu/path/camera_rays.h"
#include "gpu/kernels.h"
#include "gpu/path/material_hit.h"
#include "gpu/path/scene_kernels.h"

namespace {

using gpu::shaders::CameraKind;
using gpu::shaders::CameraRay;
using gpu::shaders::CameraRecordView;
using gpu::shaders::float3;

constexpr float kPi = 3.14159265358979f;

// A camera at (0, 0, 10) looking down -z, x right and y up.
CameraRecordView camera(CameraKind kind, UINT width, UINT height) {
  CameraRecordView c;
  c.right = {1, 0, 0};
  c.up = {0, 1, 0};
  c.direction = {0, 0, -1};
  c.position = {0, 0, 10};
  c.flags = static_cast<UINT>(kind);
  c.width = width;
  c.height = height;
  c.setFov(kPi / 2);  // film ratio 2
  return c;
}

float3 unit(float x, float y, float z) {
  const float n = std::sqrt(x * x + y * y + z * z);
  return {x / n, y / n, z / n};
}

struct RayCase {
  std::string name;
  CameraRecordView camera;
  std::array<float, 2> pixel;
  float3 origin;
  float3 direction;
};

void PrintTo(const RayCase& c, std::ostream* out) { *out << c.name; }

CameraRecordView shifted(float vertical, float horizontal) {
  CameraRecordView c = camera(CameraKind::Perspective, 64, 32);
  c.lensShift = vertical;
  c.horizontalShift = horizontal;
  return c;
}

CameraRecordView orthographic(float width) {
  CameraRecordView c = camera(CameraKind::Orthographic, 64, 32);
  c.orthoWidth = width;
  return c;
}

// Side by side, or one eye above the other; each eye's half 32 x 32.
CameraRecordView stereoPerspective(float halfEye, bool topBottom) {
  CameraRecordView c = camera(CameraKind::StereoPerspective, topBottom ? 32 : 64, topBottom ? 64 : 32);
  c.stereoHalfEye = halfEye;
  if (topBottom) c.flags |= gpu::shaders::kCameraStereoTopBottom;
  return c;
}

CameraRecordView stereoSpherical(float halfEye) {
  CameraRecordView c = camera(CameraKind::StereoSpherical, 64, 32);
  c.lensShift = halfEye;
  return c;
}

CameraRecordView panoramic(float spanX, float spanY) {
  CameraRecordView c = camera(CameraKind::Spherical, 64, 32);
  c.horizontalOffset = spanX;
  c.verticalOffset = spanY;
  return c;
}

const float3 kEye{0, 0, 10};

class CameraRays : public testing::TestWithParam<RayCase> {};

TEST_P(CameraRays, GoWhereTheCameraTypeLooks) {
  const RayCase& c = GetParam();
  const CameraRay ray = cameraRay(c.camera, c.pixel[0], c.pixel[1]);
  ASSERT_TRUE(ray.valid);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(ray.origin[i], c.origin[i], 1e-5f) << "origin " << i;
    EXPECT_NEAR(ray.direction[i], c.direction[i], 1e-5f) << "direction " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CameraRays,
    testing::Values(
        // Perspective: the centre looks ahead, the left edge 45 degrees to
        // the left, the top right corner up by half the width's tangent.
        RayCase{"PerspectiveCentre", camera(CameraKind::Perspective, 64, 32), {32, 16}, kEye, {0, 0, -1}},
        RayCase{"PerspectiveLeftEdge", camera(CameraKind::Perspective, 64, 32), {0, 16}, kEye, unit(-1, 0, -1)},
        RayCase{"PerspectiveTopRight", camera(CameraKind::Perspective, 64, 32), {64, 0}, kEye, unit(1, 0.5f, -1)},
        // A vertical shift t: (x, y, 1) becomes (x, y / sqrt(t² + 1), 1 + y t / sqrt(t² + 1)).
        RayCase{"ShiftedCentre", shifted(0.5f, 0), {32, 16}, kEye, {0, 0, -1}},
        RayCase{"ShiftedTop", shifted(0.5f, 0), {32, 0}, kEye,
                unit(0, 0.5f / std::sqrt(1.25f), -(1 + 0.25f / std::sqrt(1.25f)))},
        RayCase{"HorizontallyShiftedRight", shifted(0, -0.5f), {64, 16}, kEye,
                unit(1 / std::sqrt(1.25f), 0, -(1 - 0.5f / std::sqrt(1.25f)))},
        // Orthographic: parallel rays from the image plane, width 4.
        RayCase{"OrthographicCentre", orthographic(4), {32, 16}, kEye, {0, 0, -1}},
        RayCase{"OrthographicLeftEdge", orthographic(4), {0, 16}, {-2, 0, 10}, {0, 0, -1}},
        RayCase{"OrthographicTopRight", orthographic(4), {64, 0}, {2, 1, 10}, {0, 0, -1}},
        // Spherical: longitude across the whole width, latitude down.
        RayCase{"SphericalCentre", camera(CameraKind::Spherical, 64, 32), {32, 16}, kEye, {0, 0, -1}},
        RayCase{"SphericalQuarterRight", camera(CameraKind::Spherical, 64, 32), {48, 16}, kEye, {1, 0, 0}},
        RayCase{"SphericalTop", camera(CameraKind::Spherical, 64, 32), {32, 0}, kEye, {0, 1, 0}},
        RayCase{"SphericalNarrowEdge", panoramic(kPi, kPi / 2), {64, 16}, kEye, {1, 0, 0}},
        // Cube 6 x 1: the centres of the right, front and back faces.
        RayCase{"CubeRightFace", camera(CameraKind::Cube, 96, 16), {8, 8}, kEye, {1, 0, 0}},
        RayCase{"CubeFrontFace", camera(CameraKind::Cube, 96, 16), {72, 8}, kEye, {0, 0, -1}},
        RayCase{"CubeBackFace", camera(CameraKind::Cube, 96, 16), {88, 8}, kEye, {0, 0, 1}},
        RayCase{"CubeUpFaceCentre", camera(CameraKind::Cube, 96, 16), {40, 8}, kEye, {0, 1, 0}},
        // Stereo spherical: each half an eye, moved across its longitude.
        RayCase{"StereoLeftEye", stereoSpherical(0.1f), {16, 16}, {-0.1f, 0, 10}, {0, 0, -1}},
        RayCase{"StereoRightEye", stereoSpherical(0.1f), {48, 16}, {0.1f, 0, 10}, {0, 0, -1}},
        RayCase{"StereoRightEyeLookingRight", stereoSpherical(0.1f), {56, 16}, {0, 0, 10.1f}, {1, 0, 0}},
        // Stereo perspective: each eye's half a perspective view from the
        // eye, moved across the view.
        RayCase{"StereoPerspectiveLeftEye", stereoPerspective(0.1f, false), {16, 16}, {-0.1f, 0, 10}, {0, 0, -1}},
        RayCase{"StereoPerspectiveRightEye", stereoPerspective(0.1f, false), {48, 16}, {0.1f, 0, 10}, {0, 0, -1}},
        RayCase{"StereoPerspectiveTopEye", stereoPerspective(0.1f, true), {16, 16}, {-0.1f, 0, 10}, {0, 0, -1}},
        RayCase{"StereoPerspectiveTopEyeEdge", stereoPerspective(0.1f, true), {0, 16}, {-0.1f, 0, 10},
                unit(-1, 0, -1)}),
    [](const testing::TestParamInfo<RayCase>& info) { return info.param.name; });

// The pixel a camera sees a point through inverts its rays: a point along
// the ray of a pixel point projects back onto that point.
TEST_P(CameraRays, APointAlongTheRayProjectsBackOntoItsPixel) {
  const RayCase& c = GetParam();
  // A stereo camera's pixels project into its first eye's half (left).
  const bool stereo =
      c.camera.kind() == CameraKind::StereoSpherical || c.camera.kind() == CameraKind::StereoPerspective;
  const bool topBottom = (c.camera.flags & gpu::shaders::kCameraStereoTopBottom) != 0;
  for (const std::array<float, 2> pixel : {c.pixel, std::array<float, 2>{20.5f, 7.25f}}) {
    if (stereo && !topBottom && pixel[0] >= static_cast<float>(c.camera.width) / 2) continue;
    if (stereo && topBottom && pixel[1] >= static_cast<float>(c.camera.height) / 2) continue;
    const CameraRay ray = cameraRay(c.camera, pixel[0], pixel[1]);
    if (!ray.valid) continue;
    const std::optional<gpu::shaders::float2> back = cameraPixel(c.camera, ray.origin + ray.direction * 7.0f);
    ASSERT_TRUE(back);
    // A cube face's edge may go to its neighbour, which holds the same point.
    if (c.camera.kind() == CameraKind::Cube && std::fabs(std::fmod(pixel[0], 16.0f)) < 1e-3f) continue;
    EXPECT_NEAR(back->x, pixel[0], 1e-3f);
    EXPECT_NEAR(back->y, pixel[1], 1e-3f);
  }
}

TEST(CameraRays, NoPixelSeesAPointBehindAPerspectiveCamera) {
  EXPECT_FALSE(cameraPixel(camera(CameraKind::Perspective, 64, 32), {0, 0, 11}));
  CameraRecordView tilted = camera(CameraKind::Perspective, 64, 32);
  tilted.flags |= gpu::shaders::kCameraTiltCorrection;
  tilted.direction = unit(0, 0.3f, -1);
  tilted.up = unit(0, 1, 0.3f);
  const CameraRay ray = cameraRay(tilted, 10, 3);
  const std::optional<gpu::shaders::float2> back = cameraPixel(tilted, ray.origin + ray.direction * 3.0f);
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->x, 10.0f, 1e-3f);
  EXPECT_NEAR(back->y, 3.0f, 1e-3f);
}

TEST(CameraRays, TheRecordsBytesGiveTheFieldsTheRaysRead) {
  std::array<std::byte, gpu::shaders::kCameraRecordBytes> bytes{};
  const auto put = [&bytes](size_t offset, auto value) { std::memcpy(bytes.data() + offset, &value, sizeof value); };
  for (int i = 0; i < 3; ++i) {
    put(0 + 4 * i, i == 0 ? 1.0f : 0.0f);
    put(16 + 4 * i, i == 1 ? 1.0f : 0.0f);
    put(32 + 4 * i, i == 2 ? -1.0f : 0.0f);
  }
  put(56, 10.0f);
  put(136, 64u);
  put(140, 32u);
  put(160, 2.0f);
  put(164, 8.0f);
  put(208, 5u | 0x10u);
  put(244, 0.2f);
  put(248, 5.0f);
  put(256, 0.5f);
  put(276, 4.0f);
  const CameraRecordView c = gpu::shaders::cameraRecordView(bytes);
  EXPECT_EQ(c.kind(), CameraKind::Orthographic);
  EXPECT_TRUE(c.flags & gpu::shaders::kCameraDepthOfField);
  EXPECT_FLOAT_EQ(c.position.z, 10.0f);
  EXPECT_EQ(c.width, 64u);
  EXPECT_EQ(c.height, 32u);
  EXPECT_FLOAT_EQ(c.nearClip, 2.0f);
  EXPECT_FLOAT_EQ(c.farClip, 8.0f);
  EXPECT_FLOAT_EQ(c.aperture, 0.2f);
  EXPECT_FLOAT_EQ(c.focusDistance, 5.0f);
  EXPECT_FLOAT_EQ(c.centerBiasFactor, 0.5f);
  EXPECT_FLOAT_EQ(c.orthoWidth, 4.0f);
}

// The camera-ray callables read the per-frame record's camera and give the
// ray the path-tracing pass traces: a perspective camera with depth of
// field and a spherical one, at three pixel points each.
TEST(CameraRays, TheCallablesGiveThePathTracingPassesRay) {
  constexpr size_t kPerFrameRecordBytes = 624;
  for (const UINT flags : {0u | gpu::shaders::kCameraDepthOfField, 3u}) {
    std::vector<BYTE> perFrame(kPerFrameRecordBytes);
    std::array<std::byte, gpu::shaders::kCameraRecordBytes> bytes{};
    const auto put = [&bytes](size_t offset, auto value) { std::memcpy(bytes.data() + offset, &value, sizeof value); };
    const float r = std::sqrt(0.5f);
    for (const auto& [offset, v] : {std::pair<size_t, float3>{0, {r, 0, -r}}, {16, {0, 1, 0}}, {32, {r, 0, r}},
                                    {48, {1, 2, 3}}}) {
      put(offset, v.x);
      put(offset + 4, v.y);
      put(offset + 8, v.z);
    }
    put(132, 1.2f);
    put(136, 48u);
    put(140, 24u);
    put(160, 0.5f);
    put(208, flags);
    put(244, 0.3f);
    put(248, 6.0f);
    put(256, 1.0f);
    std::memcpy(perFrame.data() + gpu::shaders::kPerFrameCameraOffset, bytes.data(), bytes.size());
    gpu::BoundView view;
    view.bytes = perFrame.data();
    view.size = perFrame.size();
    const gpu::Bindings bindings(
        {{gpu::KernelBinding{D3D12_DESCRIPTOR_RANGE_TYPE_CBV, gpu::shaders::kPerFrameRecordRegister, 0}, view, nullptr}});
    const CameraRecordView camera = gpu::shaders::cameraRecordView(bytes);
    for (const char* name : {"sp_callable_stage_generateCameraRay", "sp_callable_stage_generateCameraRay_test"}) {
      const std::optional<gpu::ShaderExport> callable = gpu::shaders::sceneKernel(name);
      ASSERT_TRUE(callable) << name;
      EXPECT_EQ(callable->stage, gpu::ShaderStage::Callable);
      for (const auto& [px, py, u, v] : {std::array<float, 4>{24, 12, 0.5f, 0.5f}, {3.25f, 20.5f, 0.9f, 0.1f},
                                         {45, 1, 0.2f, 0.7f}}) {
        gpu::shaders::CameraRayCall call;
        call.pixel = {px, py};
        call.lens = {u, v};
        gpu::ShaderCall c;
        c.bindings = &bindings;
        c.payload = &call;
        callable->run(c);
        const CameraRay expected = gpu::shaders::cameraRay(camera, px, py, u, v);
        ASSERT_TRUE(call.ray.valid) << name << " " << px;
        for (int i = 0; i < 3; ++i) {
          EXPECT_EQ(call.ray.origin[i], expected.origin[i]) << name << " " << px;
          EXPECT_EQ(call.ray.direction[i], expected.direction[i]) << name << " " << px;
        }
        EXPECT_EQ(call.ray.near, expected.near);
        EXPECT_EQ(call.ray.far, expected.far);
      }
    }
  }
}

TEST(CameraRays, ClipPlanesLieAcrossTheViewDirection) {
  CameraRecordView c = camera(CameraKind::Perspective, 64, 32);
  c.nearClip = 2;
  c.farClip = 8;
  const CameraRay centre = cameraRay(c, 32, 16);
  EXPECT_NEAR(centre.near, 2.0f, 1e-5f);
  EXPECT_NEAR(centre.far, 8.0f, 1e-5f);
  // 45 degrees off the axis the planes are sqrt(2) times farther along the ray.
  const CameraRay edge = cameraRay(c, 0, 16);
  EXPECT_NEAR(edge.near, 2.0f * std::sqrt(2.0f), 1e-4f);
  EXPECT_NEAR(edge.far, 8.0f * std::sqrt(2.0f), 1e-4f);
}

TEST(CameraRays, ThroughTheLensEveryRayOfAPixelMeetsOnTheFocusPlane) {
  CameraRecordView c = camera(CameraKind::Perspective, 64, 32);
  c.flags |= gpu::shaders::kCameraDepthOfField;
  c.aperture = 0.4f;
  c.focusDistance = 5;
  for (const auto& [px, py] : {std::array<float, 2>{32, 16}, std::array<float, 2>{10, 4}}) {
    const CameraRay pinhole = cameraRay(camera(CameraKind::Perspective, 64, 32), px, py);
    const float3 focus = pinhole.origin + pinhole.direction * (5 / -pinhole.direction.z);
    float spread = 0;
    for (const auto& [u, v] : {std::array<float, 2>{0.3f, 0.7f}, {0.9f, 0.1f}, {0.99f, 0.5f}}) {
      const CameraRay ray = cameraRay(c, px, py, u, v);
      // On the lens: the camera's plane, within the aperture's radius.
      EXPECT_NEAR(ray.origin.z, 10.0f, 1e-5f);
      const float radius = std::hypot(ray.origin.x, ray.origin.y);
      EXPECT_LE(radius, 0.2f + 1e-5f);
      spread = std::max(spread, radius);
      const float3 met = ray.origin + ray.direction * ((ray.origin.z - focus.z) / -ray.direction.z);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(met[i], focus[i], 1e-4f);
    }
    // The samples spread over the lens rather than all starting at its centre.
    EXPECT_GT(spread, 0.15f);
  }
}

TEST(CameraRays, APolygonalApertureKeepsItsSamplesInsideThePolygon) {
  CameraRecordView c = camera(CameraKind::Perspective, 64, 32);
  c.flags |= gpu::shaders::kCameraDepthOfField | gpu::shaders::kCameraBlades;
  c.aperture = 2;
  c.focusDistance = 5;
  c.blades = 4;
  c.bladesRotation = kPi / 4;  // a square with its sides along the axes
  for (float u = 0.05f; u < 1; u += 0.1f) {
    for (float v = 0.05f; v < 1; v += 0.1f) {
      const CameraRay ray = cameraRay(c, 32, 16, u, v);
      EXPECT_LE(std::fabs(ray.origin.x), std::sqrt(0.5f) + 1e-5f);
      EXPECT_LE(std::fabs(ray.origin.y), std::sqrt(0.5f) + 1e-5f);
    }
  }
}

}  // namespace

// The scene's ray queries over a real quad five units ahead of the render
// camera: records and ids under pixels, their limits, objects behind
// instances, distance probes, and the frame's constants afterwards.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "gpu/path/camera_rays.h"
#include "gpu/path/ray_query_kernels.h"
#include "kldx/objects/cameras/camera.h"
#include "scene_quad_fixture.h"

namespace {

constexpr int32_t kQueryRenderWidth = 8, kQueryRenderHeight = 6;
constexpr int32_t kQueryGridStride = 2 * kQueryRenderWidth;

class SceneRayQuery : public kldx_test::QuadSceneTest {
 protected:
  void SetUp() override {
    QuadSceneTest::SetUp();
    makeScene();
    scene->renderCam->renderWidth = kQueryRenderWidth;
    scene->renderCam->renderHeight = kQueryRenderHeight;
    scene->outputWidth = 2 * kQueryRenderWidth;
    scene->outputHeight = 2 * kQueryRenderHeight;
    placeQuad(5.0f);
    ASSERT_TRUE(createResources());
    scene->descriptors.updateShaderBindingTables();
    scene->renderCam->fillGPURecord(camera);
  }

  KUtils::Vector cameraVector(const float (&v)[4], float scale = 1.0f) const {
    return {v[0] * scale, v[1] * scale, v[2] * scale};
  }
  static KUtils::Vector plus(const KUtils::Vector& a, const KUtils::Vector& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
  }

  // Whether the centre of render pixel (x, y) sees the quad: its ray's
  // offsets right and up at the quad's distance lie within the quad.
  bool seesQuad(int32_t x, int32_t y) const {
    const float tanHalf = std::tan(camera.fov / 2);
    const float px = (2 * (x + 0.5f) / kQueryRenderWidth - 1) * tanHalf;
    const float py = (1 - 2 * (y + 0.5f) / kQueryRenderHeight) * tanHalf * kQueryRenderHeight / kQueryRenderWidth;
    return std::abs(px * 5.0f) < 1.0f && std::abs(py * 5.0f) < 1.0f;
  }

  kldx::CameraRecord camera{};
};

// A spherical camera's pick rays are the ones its image is traced with, not
// a perspective view's.
TEST_F(SceneRayQuery, PickRaysOfASphericalCameraAreItsTracedRays) {
  scene->renderCam->props.cameraType->setValue(kldx::Variant(kldx::CameraType::kSpherical));
  scene->renderCam->fillGPURecord(camera);
  scene->constants.writePerFrameData(0.0f, false);
  std::array<std::byte, gpu::shaders::kCameraRecordBytes> bytes;
  static_assert(sizeof camera == bytes.size());
  std::memcpy(bytes.data(), &camera, bytes.size());
  const gpu::shaders::CameraRecordView view = gpu::shaders::cameraRecordView(bytes);
  const int32_t y = 1;
  std::vector<kldx::SceneHitRecord> records;
  ASSERT_TRUE(scene->rayQueries.queryRegion(records, 0, kQueryRenderWidth - 1, y, y, 0));
  ASSERT_EQ(records.size(), static_cast<size_t>(kQueryRenderWidth));
  for (int32_t x = 0; x < kQueryRenderWidth; ++x) {
    const gpu::shaders::CameraRay ray =
        gpu::shaders::cameraRay(view, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
    const std::array<float, 3>& d = records[static_cast<size_t>(x)].direction;
    EXPECT_NEAR(d[0], ray.direction.x, 1e-5f) << x;
    EXPECT_NEAR(d[1], ray.direction.y, 1e-5f) << x;
    EXPECT_NEAR(d[2], ray.direction.z, 1e-5f) << x;
  }
  // The pixels behind the camera look away from the view direction.
  const std::array<float, 3>& behind = records.front().direction;
  EXPECT_LT(behind[0] * camera.dir[0] + behind[1] * camera.dir[1] + behind[2] * camera.dir[2], 0.0f);
}

// A stereo camera's eyes sit beside its position: a pick reports where the
// first eye's traced ray starts, and its hit lies on the quad's plane.
TEST_F(SceneRayQuery, ASurfaceHitOfAStereoCameraStartsAtItsEye) {
  scene->renderCam->props.cameraType->setValue(kldx::Variant(kldx::CameraType::kStereo));
  scene->renderCam->props.stereoEyeDistance->setValue(kldx::floatValue(1.0f));
  scene->renderCam->fillGPURecord(camera);
  scene->constants.writePerFrameData(0.0f, false);
  // The middle of the left eye's half.
  const int32_t x = kQueryRenderWidth / 4, y = kQueryRenderHeight / 2;
  const std::vector<kldx::SurfaceHitRecord> hits = scene->readSurfaceHits(x, x, y, y);
  ASSERT_EQ(hits.size(), 1u);
  const kldx::SurfaceHitRecord& hit = hits.front();
  ASSERT_EQ(hit.instance, 0);
  ASSERT_TRUE(hit.origin.has_value());
  const KUtils::Vector eye = plus(cameraVector(camera.position), cameraVector(camera.right, -0.5f));
  EXPECT_NEAR(KUtils::length(*hit.origin - eye), 0.0f, 1e-4f);
  const KUtils::Vector point = *hit.origin + hit.direction * hit.distance;
  EXPECT_NEAR(KUtils::dot(point - cameraVector(camera.position), cameraVector(camera.dir)), 5.0f, 1e-3f);
}

TEST_F(SceneRayQuery, OnePixelOverEmptySpaceAppendsAMissRecord) {
  ASSERT_FALSE(seesQuad(0, 0));
  std::vector<kldx::SceneHitRecord> records(1);
  records[0].instance = 12;
  ASSERT_TRUE(scene->rayQueries.queryRegion(records, 0, 0, 0, 0, 0));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].instance, 12);
  EXPECT_LT(records[1].instance, 0);
  EXPECT_EQ(records[1].primitive, 2147483647);
  EXPECT_EQ(records[1].distance, gpu::shaders::kQueryMissDistance);
  expectFrameConstantsBack();
}

// Pixels row by row; a hit's position is the camera's plus direction times
// distance.
TEST_F(SceneRayQuery, RecordsUnderTheQuadCarryDistanceDirectionAndInstance) {
  const int32_t x = kQueryRenderWidth / 2, y = kQueryRenderHeight / 2;
  ASSERT_TRUE(seesQuad(x - 1, y) && seesQuad(x, y));
  std::vector<kldx::SceneHitRecord> records;
  ASSERT_TRUE(scene->rayQueries.queryRegion(records, x - 1, x, y, y, 0));
  ASSERT_EQ(records.size(), 2u);
  for (const kldx::SceneHitRecord& r : records) {
    EXPECT_EQ(r.instance, 0);
    EXPECT_EQ(r.instanceIndex, 0);
    EXPECT_GE(r.distance, 5.0f);
    EXPECT_LT(r.distance, 5.2f);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(r.position[i], camera.position[i] + r.direction[i] * r.distance, 1e-4f) << i;
    }
  }
  // The left pixel's ray points further left.
  const float leftward = records[0].direction[0] * camera.right[0] + records[0].direction[1] * camera.right[1] +
                         records[0].direction[2] * camera.right[2];
  EXPECT_LT(leftward, 0.0f);
  expectFrameConstantsBack();
}

TEST_F(SceneRayQuery, RecordsAreLimitedToThirtyTwoPixelsIdsAreNot) {
  std::vector<kldx::SceneHitRecord> records(3);
  EXPECT_FALSE(scene->rayQueries.queryRegion(records, 1, 6, 0, 5, 0));
  EXPECT_TRUE(records.empty());
  ASSERT_TRUE(scene->rayQueries.queryRegion(records, 1, 6, 0, 5, gpu::shaders::kQueryIdsOnly));
  ASSERT_EQ(records.size(), 36u);
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 1; x <= 6; ++x) {
      const kldx::SceneHitRecord& r = records[static_cast<size_t>(y * 6 + x - 1)];
      EXPECT_EQ(r.instance, seesQuad(x, y) ? 0 : -1) << x << "," << y;
      // Only word 0 is written.
      EXPECT_EQ(r.distance, gpu::shaders::kQueryMissDistance);
    }
  }
}

// Ids become the objects of their instances; an instance without one
// gives -1, and cells outside the rectangle stay as they were.
TEST_F(SceneRayQuery, IdsAreTheObjectsBehindTheInstances) {
  std::vector<int32_t> grid(size_t{kQueryGridStride} * kQueryRenderHeight, 99);
  ASSERT_TRUE(
      scene->rayQueries.pickIdsInRect(grid, 0, kQueryRenderWidth - 1, 0, kQueryRenderHeight - 1, kQueryGridStride));
  for (int32_t y = 0; y < kQueryRenderHeight; ++y) {
    EXPECT_EQ(grid[static_cast<size_t>(y * kQueryGridStride + kQueryRenderWidth)], 99);
    for (int32_t x = 0; x < kQueryRenderWidth; ++x) EXPECT_EQ(grid[static_cast<size_t>(y * kQueryGridStride + x)], -1);
  }
  scene->tree.mapInstance(0, 77);
  ASSERT_TRUE(
      scene->rayQueries.pickIdsInRect(grid, 0, kQueryRenderWidth - 1, 0, kQueryRenderHeight - 1, kQueryGridStride));
  int32_t covered = 0;
  for (int32_t y = 0; y < kQueryRenderHeight; ++y) {
    for (int32_t x = 0; x < kQueryRenderWidth; ++x) {
      const int32_t id = grid[static_cast<size_t>(y * kQueryGridStride + x)];
      EXPECT_EQ(id, seesQuad(x, y) ? 77 : -1) << x << "," << y;
      covered += id == 77 ? 1 : 0;
    }
  }
  EXPECT_GT(covered, 0);
  expectFrameConstantsBack();
}

// A rectangle larger than the id buffer is refused rather than read past.
TEST_F(SceneRayQuery, IdRectangleBeyondTheOutputIsRefused) {
  std::vector<kldx::SceneHitRecord> records;
  EXPECT_FALSE(scene->rayQueries.queryRegion(records, 0, 4 * kQueryRenderWidth, 0, 4 * kQueryRenderHeight,
                                             gpu::shaders::kQueryIdsOnly));
  std::vector<int32_t> grid(4);
  EXPECT_FALSE(scene->rayQueries.pickIdsInRect(grid, 0, 4 * kQueryRenderWidth, 0, 4 * kQueryRenderHeight, 1));
  EXPECT_FALSE(scene->rayQueries.queryRegion(records, 3, 2, 0, 0, 0));
}

TEST_F(SceneRayQuery, DistanceProbesFindTheQuadOrNothing) {
  const KUtils::Vector eye = cameraVector(camera.position);
  const KUtils::Vector ahead = cameraVector(camera.dir);
  const KUtils::Vector beside = plus(eye, cameraVector(camera.right, 0.5f));
  struct ProbeCase {
    const char* name;
    KUtils::Vector second, direction;
    int32_t count;
    float expected;
  };
  for (const ProbeCase& c : {ProbeCase{"fromTheEye", eye, ahead, 1, 5.0f},
                             ProbeCase{"alongASegment", beside, ahead, 16, 5.0f},
                             ProbeCase{"eightSamples", beside, ahead, 8, 5.0f},
                             ProbeCase{"backwards", beside, cameraVector(camera.dir, -1.0f), 16, 1e27f}}) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(scene->rayQueries.findNearestHitDistance(eye, c.second, c.direction, c.count), c.expected, 1e-4f);
  }
  expectFrameConstantsBack();
}

}  // namespace

// Sphere, disc and sun lights sampled by their own shapes, against the
// irradiance optics gives for them, and their bodies as rays see them.

#include "gpu/lights/light_bodies.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <tuple>

#include "kldx/lights/gpu_light.h"
#include "kldx/lights/gpu_light_records.h"
#include "kldx/lights/light_properties.h"

namespace {

using gpu::shaders::float3;
using gpu::shaders::LightRecord;

constexpr double kSamplingPi = std::numbers::pi;

LightRecord recordOf(const kldx::GPULight& light) {
  LightRecord r;
  std::memcpy(&r, &light, sizeof r);
  return r;
}

void putFloat(kldx::GPULight& light, uint32_t offset, float value) {
  light.kindBlock[(offset - 132) / 4] = std::bit_cast<uint32_t>(value);
}

// The mean over an n x n grid of (u1, u2) of the samples' value times the
// cosine to `normal` at `point`; `each` sees every sample.
template <class Each>
double gridIrradiance(const LightRecord& r, const float3& point, const float3& normal, Each each, int n = 200) {
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const auto c = gpu::shaders::lightSampleAt(r, 1, point, (i + 0.5f) / n, (j + 0.5f) / n);
      if (!c) continue;
      each(*c);
      sum += c->value[0] * std::max(0.0f, dot(c->direction, normal));
    }
  }
  return sum / (n * n);
}

// A sphere light of `radius` and emission `emission` about `centre`.
LightRecord sphereRecord(float radius, float emission, const KUtils::Vector& centre) {
  kldx::GPULight sphere;
  sphere.flags = static_cast<uint32_t>(kldx::LightSphere);
  sphere.emission[0] = sphere.emission[1] = sphere.emission[2] = emission;
  sphere.setTransform({KUtils::Matrix::identity(), centre});
  putFloat(sphere, 132, radius);
  return recordOf(sphere);
}

// A disc light of half width `half` at `height` over the origin, shining
// down with emission 1.
LightRecord discRecord(float half, float height) {
  kldx::GPULight disc;
  disc.flags = static_cast<uint32_t>(kldx::LightRectangle) | kldx::light_flags::kDisc;
  disc.emission[0] = disc.emission[1] = disc.emission[2] = 1;
  disc.setTransform({KUtils::Matrix::identity(), {0, 0, height}});
  const KUtils::Vector corners[4] = {{-half, -half, height}, {half, -half, height}, {half, half, height},
                                     {-half, half, height}};
  for (int k = 0; k < 4; ++k) std::memcpy(&disc.kindBlock[4 + 3 * k], &corners[k], sizeof(KUtils::Vector));
  putFloat(disc, 132, half);
  putFloat(disc, 136, half);
  return recordOf(disc);
}

// A sphere of radius r at distance D straight above a point gives it the
// irradiance pi L (r / D)²; every sample lands on the sphere, none on its
// far side, and a point inside it gets nothing.
TEST(LightShapeSampling, ASphereIsSampledThroughTheConeItFills) {
  constexpr float kRadius = 0.5f, kHeight = 2, kEmission = 3;
  const LightRecord r = sphereRecord(kRadius, kEmission, {0, 0, kHeight});
  const float3 centre{0, 0, kHeight};
  double farthest = 0;
  const double e = gridIrradiance(r, {0, 0, 0}, {0, 0, 1}, [&](const gpu::shaders::LightContribution& c) {
    const float3 at = c.direction * c.distance;
    EXPECT_NEAR(length(at - centre), kRadius, 1e-4f);
    // The near side faces the point.
    EXPECT_LT(dot(at - centre, c.direction), 1e-4f);
    farthest = std::max(farthest, double(c.distance));
  });
  EXPECT_NEAR(e, kSamplingPi * kEmission * (kRadius / kHeight) * (kRadius / kHeight), 2e-3);
  EXPECT_LT(farthest, std::sqrt(kHeight * kHeight - kRadius * kRadius) + 1e-3);
  EXPECT_FALSE(gpu::shaders::lightSampleAt(r, 1, float3{0, 0, kHeight + 0.1f}, 0.5f, 0.5f));
  // A far sphere keeps its small solid angle: 2 pi (1 - cos) without
  // cancellation.
  const auto far = gpu::shaders::lightSampleAt(r, 1, float3{0, 0, -2e3f}, 0.5f, 0.5f);
  ASSERT_TRUE(far);
  const double d = 2e3 + kHeight;
  EXPECT_NEAR(far->value[0] / (kSamplingPi * kEmission * kRadius * kRadius / (d * d)), 1, 1e-3);
}

// A disc of radius a at height h facing down gives the point under its
// centre pi L a² / (a² + h²), not the square's irradiance; its samples and
// the rays that pass its body keep to the circle.
TEST(LightShapeSampling, ADiscIsSampledAndSeenWithinItsCircle) {
  constexpr float kHalf = 1, kHeight = 2;
  const LightRecord r = discRecord(kHalf, kHeight);
  ASSERT_TRUE(gpu::shaders::isDiscLight(r));
  const double e = gridIrradiance(r, {0, 0, 0}, {0, 0, 1}, [&](const gpu::shaders::LightContribution& c) {
    const float3 at = c.direction * c.distance;
    EXPECT_LE(at.x * at.x + at.y * at.y, kHalf * kHalf * 1.0001f);
    EXPECT_FALSE(gpu::shaders::outsideDisc(r, at));
  });
  EXPECT_NEAR(e, kSamplingPi * kHalf * kHalf / (kHalf * kHalf + kHeight * kHeight), 2e-3);
  EXPECT_TRUE(gpu::shaders::outsideDisc(r, float3{0.9f, 0.9f, kHeight})) << "a corner";
  EXPECT_FALSE(gpu::shaders::outsideDisc(r, float3{0.7f, 0, kHeight}));
  // The same record without the disc bit is its square again.
  LightRecord square = r;
  square.flags &= ~kldx::light_flags::kDisc;
  EXPECT_FALSE(gpu::shaders::outsideDisc(square, float3{0.9f, 0.9f, kHeight}));
  const double s = std::sqrt(5.0);
  EXPECT_NEAR(gridIrradiance(square, {0, 0, 0}, {0, 0, 1}, [](const auto&) {}), 4 / s * std::atan(1 / s), 2e-3);
}

// The density a bounce's hit on a light's body is weighed by is the one the
// light's samples are drawn with: each sample's value times it gives back
// the emission, for a sphere, a disc and a square seen from aside. Lights
// whose bodies bounces do not weigh (invisible, portals, a diffuse or
// specular contribution short of whole) have none.
TEST(LightShapeSampling, ABodysDensityIsTheOneItsSamplesAreDrawnWith) {
  LightRecord square = discRecord(1, 2);
  square.flags &= ~kldx::light_flags::kDisc;
  const struct {
    const char* name;
    LightRecord light;
    float emission;
  } shapes[] = {{"sphere", sphereRecord(0.5f, 3, {0, 0, 2}), 3}, {"disc", discRecord(1, 2), 1}, {"square", square, 1}};
  const float3 point{1.5f, -0.5f, 0};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    int samples = 0;
    gridIrradiance(shape.light, point, {0, 0, 1}, [&](const gpu::shaders::LightContribution& c) {
      ++samples;
      const float density = gpu::shaders::lightBodyDensity(shape.light, point, c.direction, c.distance);
      EXPECT_NEAR(c.value[0] * density, shape.emission, 1e-3f * shape.emission);
    }, 20);
    EXPECT_GT(samples, 300);
    const auto one = gpu::shaders::lightSampleAt(shape.light, 1, point, 0.3f, 0.6f);
    ASSERT_TRUE(one);
    for (const auto& [flag, diffuse, specular] : {std::tuple{kldx::light_flags::kInvisible, 1.0f, 1.0f},
                                                  std::tuple{kldx::light_flags::kPortal, 1.0f, 1.0f},
                                                  std::tuple{0u, 0.5f, 1.0f}, std::tuple{0u, 1.0f, 0.0f}}) {
      LightRecord unweighed = shape.light;
      unweighed.flags |= flag;
      unweighed.diffuse = diffuse;
      unweighed.specular = specular;
      EXPECT_EQ(gpu::shaders::lightBodyDensity(unweighed, point, one->direction, one->distance), 0.0f)
          << "flags " << flag << ", contributions " << diffuse << " and " << specular;
    }
  }
}

// The sun's samples fill the cone of its angular radius about its direction
// with its emission, and a ray leaving the scene within that cone sees its
// radiance, unless the sun is invisible or a point.
TEST(LightShapeSampling, TheSunIsSampledAndSeenOverItsDisc) {
  const double radius = 0.1;
  const float c = static_cast<float>(std::cos(radius));
  kldx::GPULight sun;
  sun.flags = static_cast<uint32_t>(kldx::LightSun);
  sun.emission[0] = sun.emission[1] = sun.emission[2] = 4;
  // Tangent x, bitangent (0, 0.8, -0.6), direction (0, 0.6, 0.8), row by row.
  const float rows[9] = {1, 0, 0, 0, 0.8f, 0.6f, 0, -0.6f, 0.8f};
  std::memcpy(&sun.kindBlock[(148 - 132) / 4], rows, sizeof rows);
  putFloat(sun, 132, c);
  putFloat(sun, 136, 1 / (1 - c));
  for (int k = 0; k < 3; ++k) putFloat(sun, 184 + 4 * k, 1000.0f + static_cast<float>(k));
  const LightRecord r = recordOf(sun);
  const float3 towards{0, 0.6f, 0.8f};
  float3 mean{};
  float widest = 1;
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 20; ++j) {
      const auto s = gpu::shaders::lightSampleAt(r, 0.5f, float3{5, 5, 5}, (i + 0.5f) / 20, (j + 0.5f) / 20);
      ASSERT_TRUE(s);
      EXPECT_FLOAT_EQ(s->value[0], 8);
      EXPECT_NEAR(length(s->direction), 1, 1e-5f);
      mean = mean + s->direction;
      widest = std::min(widest, dot(s->direction, towards));
    }
  }
  EXPECT_GE(widest, c - 1e-5f);
  EXPECT_LT(widest, std::cos(radius * 0.9)) << "the cone is filled to its edge";
  EXPECT_NEAR(dot(normalize(mean), towards), 1, 1e-4f);

  EXPECT_FLOAT_EQ(gpu::shaders::sunDiscRadiance(r, towards)[2], 1002);
  const float3 offCone = normalize(towards + float3{0.2f, 0, 0});
  EXPECT_FLOAT_EQ(gpu::shaders::sunDiscRadiance(r, offCone)[0], 0);
  LightRecord invisible = r;
  invisible.flags |= kldx::light_flags::kInvisible;
  EXPECT_FLOAT_EQ(gpu::shaders::sunDiscRadiance(invisible, towards)[0], 0);
  // Taken as a point: its direction alone, no disc to see.
  LightRecord point = r;
  point.kindBlock[(136 - 132) / 4] = std::bit_cast<uint32_t>(-1.0f);
  EXPECT_FLOAT_EQ(gpu::shaders::sunDiscRadiance(point, towards)[0], 0);
  const auto s = gpu::shaders::lightSampleAt(point, 1, float3{}, 0.9f, 0.3f);
  ASSERT_TRUE(s);
  EXPECT_NEAR(dot(s->direction, towards), 1, 1e-6f);
}

}  // namespace

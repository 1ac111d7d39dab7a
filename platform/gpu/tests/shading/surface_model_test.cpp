// The path tracer's surface model: dielectric interfaces reflect F and pass
// 1 - F, both faces of a thin wall see the outside medium, the glossy layer
// takes its Fresnel per micro-normal, and a white furnace keeps its light.
#include "gpu/graph/surface_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

// A named namespace whose declarations of the shader types come before the
// storage forms (`gpu::float4`) that other test files of a batch bring in.
namespace surface_model_test {

using gpu::shaders::BsdfSample;
using gpu::shaders::dielectricFresnel;
using gpu::shaders::evaluateSurfaceParts;
using gpu::shaders::float3;
using gpu::shaders::sampleSurface;
using gpu::shaders::SurfaceModel;

constexpr float kGlassIor = 1.5f;

SurfaceModel glassOf(float glossiness, bool thinWalled) {
  SurfaceModel m;
  m.reflection = {1, 1, 1};
  m.glossiness = glossiness;
  m.fresnelIor = kGlassIor;
  m.refraction = {1, 1, 1};
  m.refractionIor = kGlassIor;
  m.refractionGlossiness = glossiness;
  m.thinWalled = thinWalled;
  return m;
}

// A white diffuse base under a glossy dielectric coat.
SurfaceModel plasticOf(float glossiness) {
  SurfaceModel m;
  m.diffuse = {1, 1, 1};
  m.reflection = {1, 1, 1};
  m.glossiness = glossiness;
  m.fresnelIor = kGlassIor;
  return m;
}

// `base` under a clear coat of amount 1, glossiness `glossiness` and IOR
// 1.5 in colour `colour`.
SurfaceModel coatedOf(SurfaceModel base, float glossiness, const float3& colour) {
  base.coat = 1;
  base.coatGlossiness = glossiness;
  base.coatIor = kGlassIor;
  base.coatColor = colour;
  return base;
}

SurfaceModel whiteDiffuse() {
  SurfaceModel m;
  m.diffuse = {1, 1, 1};
  return m;
}

float3 directionAt(float cosTheta) { return {std::sqrt(1 - cosTheta * cosTheta), 0, cosTheta}; }

// The mean weight one interface reflects and passes for light leaving along
// `wo` about `n`, over evenly spread lobe picks (a smooth surface's weights
// do not depend on the other numbers).
struct Split {
  double reflected = 0, transmitted = 0;
};
Split splitOf(const SurfaceModel& m, const float3& n, const float3& wo, bool entering) {
  constexpr int kPicks = 4000;
  Split s;
  for (int i = 0; i < kPicks; ++i) {
    const std::optional<BsdfSample> b = sampleSurface(m, n, wo, entering, (i + 0.5f) / kPicks, 0.5f, 0.5f);
    if (!b) continue;
    (b->transmitted ? s.transmitted : s.reflected) += b->weight.y / kPicks;
  }
  return s;
}

TEST(SurfaceModel, ASmoothInterfaceReflectsFresnelAndPassesTheRest) {
  const SurfaceModel glass = glassOf(1, false);
  for (const float cosTheta : {1.0f, 0.7f, 0.25f}) {
    SCOPED_TRACE(cosTheta);
    const float f = dielectricFresnel(cosTheta, kGlassIor);
    const Split in = splitOf(glass, {0, 0, 1}, directionAt(cosTheta), true);
    EXPECT_NEAR(in.reflected, f, 1e-3);
    // Radiance passing into the denser medium is compressed by eta².
    EXPECT_NEAR(in.transmitted * kGlassIor * kGlassIor, 1 - f, 1e-3);
  }
}

// Met from outside, a smooth interface's reflection is drawn an eighth of
// the time or more, so a lamp it reflects is not left to the few samples its
// Fresnel would give, and weighed so its mean stays F; from inside the
// Fresnel itself picks.
TEST(SurfaceModel, ASmoothInterfaceDrawsItsReflectionWellAboveItsFresnelFromOutside) {
  constexpr int kPicks = 4000;
  for (const bool thin : {false, true}) {
    const SurfaceModel glass = glassOf(1, thin);
    for (const float cosTheta : {1.0f, 0.7f}) {
      SCOPED_TRACE(cosTheta);
      const float f = dielectricFresnel(cosTheta, kGlassIor);
      for (const bool entering : {true, false}) {
        SCOPED_TRACE(entering);
        int reflections = 0;
        for (int i = 0; i < kPicks; ++i) {
          const std::optional<BsdfSample> b =
              sampleSurface(glass, {0, 0, 1}, directionAt(cosTheta), entering, (i + 0.5f) / kPicks, 0.5f, 0.5f);
          ASSERT_TRUE(b);
          reflections += b->transmitted ? 0 : 1;
        }
        const double share = static_cast<double>(reflections) / kPicks;
        // Solid glass from inside at 0.7 is past total internal reflection.
        const double expected = entering ? std::max(0.125, static_cast<double>(f))
                                         : thin ? f : dielectricFresnel(cosTheta, 1 / kGlassIor);
        EXPECT_NEAR(share, expected, 2.0 / kPicks);
      }
      EXPECT_NEAR(splitOf(glass, {0, 0, 1}, directionAt(cosTheta), true).reflected, f, 1e-3);
    }
  }
}

TEST(SurfaceModel, ASmoothSlabPassesOneMinusFresnelAtEachFace) {
  const SurfaceModel glass = glassOf(1, false);
  for (const float cosTheta : {1.0f, 0.7f, 0.25f}) {
    SCOPED_TRACE(cosTheta);
    const float3 wo = directionAt(cosTheta);
    const float f = dielectricFresnel(cosTheta, kGlassIor);
    // Into the top face; the refracted ray goes down through the slab.
    std::optional<BsdfSample> down;
    for (float pick = 0.999f; !down || !down->transmitted; pick -= 0.01f) {
      down = sampleSurface(glass, {0, 0, 1}, wo, true, pick, 0.5f, 0.5f);
    }
    const double top = splitOf(glass, {0, 0, 1}, wo, true).transmitted;
    // Out of the bottom face, whose outward normal faces down: the ray
    // arrives from inside, on the side of +z.
    const Split bottom = splitOf(glass, {0, 0, 1}, down->direction * -1.0f, false);
    EXPECT_NEAR(top * bottom.transmitted, (1 - f) * (1 - f), 1e-3);
    EXPECT_NEAR(bottom.reflected, f, 1e-3);
  }
}

TEST(SurfaceModel, BothFacesOfAThinWallSeeTheOutsideMedium) {
  const SurfaceModel pane = glassOf(1, true);
  for (const float cosTheta : {1.0f, 0.6f, 0.3f, 0.1f}) {
    SCOPED_TRACE(cosTheta);
    const float f = dielectricFresnel(cosTheta, kGlassIor);
    for (const bool entering : {true, false}) {
      const Split s = splitOf(pane, {0, 0, 1}, directionAt(cosTheta), entering);
      EXPECT_NEAR(s.reflected, f, 1e-3) << entering;
      EXPECT_NEAR(s.transmitted, 1 - f, 1e-3) << entering;
    }
  }
}

TEST(SurfaceModel, TheGlossyLayerIsReciprocal) {
  // The micro-normal's Fresnel is the same from either direction; one taken
  // at the viewing angle would brighten the grazing side only.
  SurfaceModel coat = plasticOf(0.5f);
  coat.diffuse = {};
  const float3 n{0, 0, 1};
  const struct {
    float3 a, b;
  } pairs[] = {{directionAt(0.1f), directionAt(0.9f)},
               {directionAt(0.2f), gpu::shaders::normalize(float3{-0.3f, 0.4f, 0.8f})},
               {directionAt(0.05f), n}};
  for (const auto& p : pairs) {
    const float ab = evaluateSurfaceParts(coat, n, p.a, p.b, true).specular.x / dot(n, p.b);
    const float ba = evaluateSurfaceParts(coat, n, p.b, p.a, true).specular.x / dot(n, p.a);
    ASSERT_GT(ab, 0);
    EXPECT_NEAR(ab / ba, 1, 1e-4);
  }
}

// A white furnace: paths from outside along `direction` through `offset`
// bounce in the scene of one surface until they leave to a sky of radiance
// 1; their mean is what the surface keeps of the light.
enum class Shape { kSphere, kPlane };

float3 offsetNormalAt(Shape shape, const float3& point) {
  return shape == Shape::kSphere ? gpu::shaders::normalize(point) : float3{0, 0, 1};
}

std::optional<float> hitDistance(Shape shape, const float3& origin, const float3& direction) {
  if (shape == Shape::kPlane) {
    const float t = -origin.z / direction.z;
    return direction.z != 0 && t > 1e-4f ? std::optional<float>(t) : std::nullopt;
  }
  // The unit sphere about the origin.
  const float b = dot(origin, direction), c = dot(origin, origin) - 1, disc = b * b - c;
  if (disc < 0) return std::nullopt;
  const float root = std::sqrt(disc);
  for (const float t : {-b - root, -b + root}) {
    if (t > 1e-4f) return t;
  }
  return std::nullopt;
}

double furnaceOf(const SurfaceModel& m, Shape shape, const float3& start, const float3& direction, int paths) {
  std::mt19937 random(195);
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  double sum = 0;
  for (int i = 0; i < paths; ++i) {
    float3 origin = start, d = direction, weight{1, 1, 1};
    for (int bounce = 0; bounce < 64; ++bounce) {
      const std::optional<float> t = hitDistance(shape, origin, d);
      if (!t) {
        sum += weight.y;
        break;
      }
      const float3 point = origin + d * *t, outward = offsetNormalAt(shape, point);
      const bool entering = dot(outward, d) < 0;
      const float3 n = entering ? outward : outward * -1.0f;
      // The first lobe pick is stratified over the paths.
      const float pick = bounce == 0 ? (static_cast<float>(i) + uniform(random)) / static_cast<float>(paths)
                                     : uniform(random);
      const float u1 = uniform(random), u2 = uniform(random);
      const std::optional<BsdfSample> b = sampleSurface(m, n, d * -1.0f, entering, pick, u1, u2);
      if (!b) break;
      weight = weight * b->weight;
      d = b->direction;
      origin = point + n * (dot(n, d) > 0 ? 1e-4f : -1e-4f);
    }
  }
  return sum / paths;
}

TEST(SurfaceModel, AWhiteFurnaceKeepsTheLight) {
  const float3 down{0, 0, -1};
  const struct {
    const char* name;
    SurfaceModel model;
    Shape shape;
    float offset;  // across the ray, as a share of the sphere's radius
    float3 direction;
    int paths;  // smooth glass has one weight for every path
  } cases[] = {
      {"solid glass sphere, centre", glassOf(1, false), Shape::kSphere, 0.0f, down, 4000},
      {"solid glass sphere, rim", glassOf(1, false), Shape::kSphere, 0.97f, down, 4000},
      {"thin-walled sphere, rim", glassOf(1, true), Shape::kSphere, 0.97f, down, 4000},
      {"thin-walled sphere, between", glassOf(1, true), Shape::kSphere, 0.8f, down, 4000},
      {"rough glass sphere, rim", glassOf(0.6f, false), Shape::kSphere, 0.95f, down, 20000},
      {"rough glass sphere, between", glassOf(0.6f, false), Shape::kSphere, 0.6f, down, 20000},
      {"thin pane, from above at a grazing angle", glassOf(1, true), Shape::kPlane, 0.0f, directionAt(0.1f) * -1.0f,
       4000},
      {"thin pane, from below", glassOf(1, true), Shape::kPlane, 0.0f, directionAt(0.3f), 4000},
      {"rough plastic, grazing", plasticOf(0.5f), Shape::kPlane, 0.0f, directionAt(0.1f) * -1.0f, 40000},
      {"rough plastic, steep", plasticOf(0.5f), Shape::kPlane, 0.0f, directionAt(0.8f) * -1.0f, 40000},
      {"glossy plastic, grazing", plasticOf(0.9f), Shape::kPlane, 0.0f, directionAt(0.15f) * -1.0f, 40000},
      {"rough coat over white, grazing", coatedOf(whiteDiffuse(), 0.6f, {1, 1, 1}), Shape::kPlane, 0.0f,
       directionAt(0.1f) * -1.0f, 40000},
      {"smooth coat over rough plastic, steep", coatedOf(plasticOf(0.5f), 1, {1, 1, 1}), Shape::kPlane, 0.0f,
       directionAt(0.8f) * -1.0f, 40000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Far above along the direction, `offset` across it.
    const float3 across = gpu::shaders::normalize(cross(c.direction, float3{0, 1, 0}));
    const float3 start = c.direction * -5.0f + across * c.offset;
    EXPECT_NEAR(furnaceOf(c.model, c.shape, start, c.direction, c.paths), 1.0, 0.01);
  }
}

// A smooth coat reflects its Fresnel and leaves the base the rest, tinted by
// its colour; a light sample sees the same split.
TEST(SurfaceModel, ACoatReflectsItsFresnelAndTintsTheBaseBelow) {
  const float3 n{0, 0, 1}, wo = directionAt(0.6f);
  const float f = dielectricFresnel(0.6f, kGlassIor);
  SurfaceModel dark;
  dark.diffuse = {0.1f, 0.1f, 0.1f};
  const SurfaceModel coated = coatedOf(dark, 1, {0.2f, 0.5f, 1});
  double coat = 0, base = 0;
  constexpr int kPicks = 4000;
  for (int i = 0; i < kPicks; ++i) {
    const std::optional<BsdfSample> b = sampleSurface(coated, n, wo, true, (i + 0.5f) / kPicks, 0.3f, 0.7f);
    ASSERT_TRUE(b);
    (b->specular ? coat : base) += b->weight.y / kPicks;
  }
  EXPECT_NEAR(coat, f, 1e-3);
  EXPECT_NEAR(base, (1 - f) * 0.5 * 0.1, 1e-3);
  const float3 lit = directionAt(0.8f);
  const float3 below = evaluateSurfaceParts(coated, n, wo, lit, true).diffuse;
  const float3 bare = evaluateSurfaceParts(dark, n, wo, lit, true).diffuse;
  EXPECT_NEAR(below.x / bare.x, (1 - f) * 0.2, 1e-4);
  EXPECT_NEAR(below.z / bare.z, (1 - f) * 1.0, 1e-4);
  // Amount 0 is no coat.
  SurfaceModel none = coated;
  none.coat = 0;
  EXPECT_EQ(evaluateSurfaceParts(none, n, wo, lit, true).diffuse.y, bare.y);
}

// A shadow ray passing a surface straight keeps its transmission: 1 - F at
// each face, less what a coat reflects, times the refraction colour.
TEST(SurfaceModel, AShadowRayKeepsWhatTheTransmissionPassesStraight) {
  const float cosO = 0.7f, f = dielectricFresnel(cosO, kGlassIor);
  SurfaceModel tinted = glassOf(1, true);
  tinted.refraction = {1, 0.5f, 0.25f};
  const float3 passed = gpu::shaders::straightTransmission(tinted, cosO);
  EXPECT_NEAR(passed.x, 1 - f, 1e-4);
  EXPECT_NEAR(passed.z, 0.25 * (1 - f), 1e-4);
  // The back face of a solid is met as from outside: a slab passes (1 - F)².
  EXPECT_NEAR(gpu::shaders::straightTransmission(glassOf(1, false), cosO).y, 1 - f, 1e-4);
  const float3 coated = gpu::shaders::straightTransmission(coatedOf(glassOf(1, true), 1, {1, 1, 1}), cosO);
  EXPECT_NEAR(coated.y, (1 - f) * (1 - f), 1e-4);
  SurfaceModel opaque;
  opaque.diffuse = {0.5f, 0.5f, 0.5f};
  EXPECT_EQ(gpu::shaders::straightTransmission(opaque, cosO).y, 0.0f);
  // A frosted thin wall spreads what it passes: the straight line keeps the
  // square of its glossiness of it; a frosted solid's faces pass as a clear
  // one's.
  EXPECT_NEAR(gpu::shaders::straightTransmission(glassOf(0.7f, true), cosO).y, 0.49 * (1 - f), 0.02);
  EXPECT_NEAR(gpu::shaders::straightTransmission(glassOf(0.7f, false), cosO).y, 1 - f, 0.02);
}

}  // namespace surface_model_test

// The environment as a light of the path tracer: its direct light on a
// diffuse wall keeps its mean whichever way the environment draws its
// directions, with GI on or off, and goes to the Lighting element; the
// latitude-longitude mapping's inverse.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "gpu/lights/environment_lookup.h"
#include "gpu/path/path_tracer.h"
#include "gpu/graph/surface_model.h"

namespace path_environment_light_test {
namespace {

namespace s = gpu::shaders;
using s::float3;

constexpr float kLightPi = 3.14159265358979f;

// A diffuse wall across the ray 4 ahead, facing back along -x; rays leaving
// it never meet it again.
class FacingWall final : public s::PathScene {
 public:
  s::SurfaceHit closest(const float3& origin, const float3& direction, const s::RayCone&, UINT) override {
    if (!(direction.x > 0) || !(origin.x < 4)) return {};
    s::SurfaceHit h;
    h.hit = true;
    h.t = (4 - origin.x) / direction.x;
    h.normal = {-1, 0, 0};
    h.albedo = {0.5f, 0.5f, 0.5f};
    return h;
  }
  bool occluded(const float3&, const float3&, float) override { return false; }
};

// A dim sky with a bright cap about +y, drawn by the cosine (the default)
// or, `guided`, from the cap with probability 0.7 and the whole sphere
// otherwise.
class CappedSky final : public s::PathEnvironment {
 public:
  explicit CappedSky(bool guided) : guided_(guided) {}

  float3 radiance(const float3& d) const override { return d.y > kCapCosine ? float3{4, 4, 4} : float3{0.2f, 0.2f, 0.2f}; }
  std::optional<s::EnvironmentSample> sample(const float3& n, float u1, float u2) const override {
    if (!guided_) return PathEnvironment::sample(n, u1, u2);
    const bool cap = u1 < kCapShare;
    const float u = cap ? u1 / kCapShare : (u1 - kCapShare) / (1 - kCapShare);
    // Uniform over the cap's or the sphere's heights along y.
    const float lowest = cap ? kCapCosine : -1.0f;
    const float y = lowest + (1 - lowest) * u;
    const float r = std::sqrt(std::max(0.0f, 1 - y * y)), phi = 2 * kLightPi * u2;
    const float3 d{r * std::cos(phi), y, r * std::sin(phi)};
    return s::EnvironmentSample{d, radiance(d), pdf(n, d)};
  }
  float pdf(const float3& n, const float3& d) const override {
    if (!guided_) return PathEnvironment::pdf(n, d);
    const float sphere = (1 - kCapShare) / (4 * kLightPi);
    return d.y > kCapCosine ? sphere + kCapShare / (2 * kLightPi * (1 - kCapCosine)) : sphere;
  }

 private:
  static constexpr float kCapCosine = 0.8f, kCapShare = 0.7f;
  const bool guided_;
};

struct WallLight {
  double radiance = 0, lighting = 0, gi = 0;
};

WallLight wallLight(bool guided, bool gi) {
  s::PathSettings settings{{}, {}, {}, 1, 1, 4, 0};
  settings.tracing.giOn = gi;
  FacingWall wall;
  const CappedSky sky(guided);
  const s::PrimaryRay ahead{{0, 0, 0}, {1, 0, 0}, s::kPathNoClip, {}};
  constexpr int kPaths = 20000;
  WallLight sum;
  for (int k = 0; k < kPaths; ++k) {
    const s::PathSample p = s::tracePathFrom(settings, wall, ahead, 0, static_cast<UINT>(k), nullptr, &sky);
    sum.radiance += p.radiance.x;
    sum.lighting += p.elements.light[static_cast<size_t>(s::PathElement::Lighting)].x;
    sum.gi += p.elements.light[static_cast<size_t>(s::PathElement::GI)].x;
  }
  return {sum.radiance / kPaths, sum.lighting / kPaths, sum.gi / kPaths};
}

// The wall's radiance: its albedo over pi times the sky's light on it,
// summed over its hemisphere by the midpoint rule.
double wallExpected() {
  constexpr int kSteps = 400;
  const CappedSky sky(false);
  double sum = 0;
  for (int i = 0; i < kSteps; ++i) {
    const double theta = (i + 0.5) / kSteps * kLightPi / 2;
    for (int j = 0; j < kSteps; ++j) {
      const double phi = (j + 0.5) / kSteps * 2 * kLightPi;
      // About the wall's normal, -x.
      const float3 d{static_cast<float>(-std::cos(theta)), static_cast<float>(std::sin(theta) * std::cos(phi)),
                     static_cast<float>(std::sin(theta) * std::sin(phi))};
      sum += sky.radiance(d).x * std::cos(theta) * std::sin(theta);
    }
  }
  const double cell = (kLightPi / 2 / kSteps) * (2 * kLightPi / kSteps);
  return 0.5 / kLightPi * sum * cell;
}

TEST(PathEnvironmentLight, TheWallKeepsItsMeanWhicheverWayTheSkyIsDrawn) {
  const double expected = wallExpected();
  for (const bool guided : {false, true}) {
    for (const bool gi : {true, false}) {
      SCOPED_TRACE(std::string(guided ? "guided" : "cosine") + (gi ? ", GI on" : ", GI off"));
      const WallLight w = wallLight(guided, gi);
      EXPECT_NEAR(w.radiance, expected, 0.03 * expected);
      // All of it the wall's direct light.
      EXPECT_NEAR(w.lighting, w.radiance, 1e-4 * expected);
      EXPECT_EQ(w.gi, 0.0);
    }
  }
}

// A direction's latitude-longitude coordinates lead back to it, whichever
// axis is up, flipped or turned.
TEST(PathEnvironmentLight, LatLongDirectionInvertsTheCoordinates) {
  struct Case {
    UINT mapping;
    float rotation;
  };
  const Case cases[] = {{0, 0.0f}, {s::kEnvironmentYUp, 0.0f}, {s::kEnvironmentFlip, 0.3f},
                        {s::kEnvironmentYUp | s::kEnvironmentFlip, 0.85f}};
  const float3 directions[] = {{1, 0, 0}, {0, 0.6f, 0.8f}, {-0.48f, -0.6f, 0.64f}, {0.36f, 0.48f, -0.8f}};
  for (const Case& c : cases) {
    for (const float3& d : directions) {
      SCOPED_TRACE(c.mapping * 10 + c.rotation);
      const float3 back = s::latLongDirection(s::latLongCoordinates(d, c.mapping, c.rotation), c.mapping, c.rotation);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], d[k], 1e-4f) << k;
    }
  }
}

}  // namespace
}  // namespace path_environment_light_test

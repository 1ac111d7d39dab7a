// The scattering fog's march in an empty scene against its closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "gpu/path_fog.h"
#include "gpu/path_tracer.h"

namespace path_fog_test {
namespace {

using gpu::shaders::float3;
using gpu::shaders::FogRay;
using gpu::shaders::FogSegment;
using gpu::shaders::PathFog;

class EmptyScene final : public gpu::shaders::PathScene {
 public:
  gpu::shaders::SurfaceHit closest(const float3&, const float3&, const gpu::shaders::RayCone&) override { return {}; }
  bool occluded(const float3&, const float3&, float) override {
    ++shadowRays;
    return false;
  }
  int shadowRays = 0;
};

// One directional light straight above, and one infinite light.
class LightAbove final : public gpu::shaders::PathLights {
 public:
  explicit LightAbove(const float3& value) : value_(value) {}
  std::optional<gpu::shaders::PathLightSample> sample(const float3&, float, float, float) const override {
    return gpu::shaders::PathLightSample{{0, 1, 0}, 1e30f, value_};
  }
  std::optional<gpu::shaders::PathLightSample> sampleInfinite(const float3& p, float u0, float u1,
                                                              float u2) const override {
    return sample(p, u0, u1, u2);
  }
  float3 escaped(const float3&) const override { return {}; }

 private:
  float3 value_;
};

// A grey fog of extinction `e` per unit in all channels, below y = `height`.
PathFog greyFog(float e, float height = 1e30f) {
  PathFog fog;
  fog.on = true;
  fog.colour = {1, 1, 1};
  fog.extinction = {e, e, e};
  fog.density = e;
  fog.height = height;
  fog.yUp = true;
  fog.step = 0.25f;
  fog.maxSteps = 100;
  return fog;
}

float sequence() {
  static std::minstd_rand numbers(7);
  return std::uniform_real_distribution<float>(0.0f, 1.0f)(numbers);
}

FogSegment march(const PathFog& fog, const FogRay& ray, const gpu::shaders::PathLights* lights = nullptr,
                 const float3& sky = {}, EmptyScene* scene = nullptr) {
  EmptyScene empty;
  return gpu::shaders::marchFog(fog, ray, scene ? *scene : empty, lights, nullptr, sky, true, sequence);
}

TEST(PathFog, TransmittanceFollowsTheLengthInsideTheFogItsStartAndEndAndItsMaximumOpacity) {
  struct Case {
    float start, end, maxOpacity, originY, directionY, expected;
  };
  const float e = 0.2f;
  const float k = std::sqrt(0.5f);
  const Case cases[] = {
      {0, 0, 1, 0, 0, std::exp(-e * 5)},                  // the whole ray
      {2, 0, 1, 0, 0, std::exp(-e * 3)},                  // from its start
      {1, 3, 1, 0, 0, std::exp(-e * 2)},                  // to its end
      {0, 0, 0.5f, 0, 0, 1 - 0.5f * (1 - std::exp(-e * 5))},
      {0, 0, 1, 2, 0, 1},                                 // above the layer
      {0, 0, 1, 0, k, std::exp(-e * 1 / k)},              // rising out of it at y = 1
      {0, 0, 1, 2, -k, std::exp(-e * (5 - 1 / k))},       // falling into it
  };
  for (const Case& c : cases) {
    PathFog fog = greyFog(e, 1);
    fog.start = c.start;
    fog.end = c.end;
    fog.maxOpacity = c.maxOpacity;
    const float dx = std::sqrt(1 - c.directionY * c.directionY);
    const FogRay ray{{0, c.originY, 0}, {dx, c.directionY, 0}, 5, true};
    const FogSegment marched = march(fog, ray);
    const float3 shadow = gpu::shaders::fogTransmittance(fog, ray.origin, ray.direction, 5);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(marched.transmittance[ch], c.expected, 1e-4f) << c.start << " " << c.end << " " << c.originY;
      // Start and end belong to camera rays; a shadow ray crosses all of it.
      if (c.start == 0 && c.end == 0) {
        EXPECT_NEAR(shadow[ch], c.expected, 1e-4f);
      }
    }
  }
}

TEST(PathFog, EmissionAddsItsRadianceOverTheExtinctionTimesTheShareItHides) {
  PathFog fog = greyFog(0.5f);
  fog.colour = {};
  fog.emission = {0.2f, 0.4f, 0.8f};
  // Extinction 0.5 at density 0.5: exponent 1, so over 4 units the fog
  // glows with its emission times 1 - e^-2, whatever the step.
  for (const float step : {0.25f, 1.0f, 4.0f}) {
    fog.step = step;
    const FogSegment s = march(fog, {{0, 0, 0}, {1, 0, 0}, 4, false});
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(s.radiance[c], fog.emission[c] * (1 - std::exp(-2.0f)), 1e-4f) << step;
  }
}

TEST(PathFog, ALightAboveTheLayerScattersThroughTheFogOverItsShadowRay) {
  // Fog of extinction 0.3 up to y = 1; a horizontal ray at y = 0 over 2
  // units; the light's shadow rays cross one unit of fog on their way up.
  PathFog fog = greyFog(0.3f, 1);
  fog.colour = {0.5f, 0.5f, 0.5f};
  fog.lightBoost = 2;
  const LightAbove light({4, 4, 4});
  EmptyScene scene;
  const FogSegment s = march(fog, {{0, 0, 0}, {1, 0, 0}, 2, true}, &light, {}, &scene);
  const float phase = 1 / (4 * std::numbers::pi_v<float>);
  const float expected = 0.5f * 4 * phase * std::exp(-0.3f) * 2 * (1 - std::exp(-0.6f));
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(s.radiance[c], expected, 1e-4f);
  // One shadow ray a step, the light's: the sky is black.
  EXPECT_EQ(scene.shadowRays, 8);

  // Without in-scatter the ray is only dimmed, and casts no shadow rays.
  EmptyScene quiet;
  const FogSegment dimmed =
      gpu::shaders::marchFog(fog, {{0, 0, 0}, {1, 0, 0}, 2, true}, quiet, &light, nullptr, {}, false, sequence);
  EXPECT_EQ(quiet.shadowRays, 0);
  EXPECT_FLOAT_EQ(dimmed.radiance[0], 0.0f);
  EXPECT_NEAR(dimmed.transmittance[0], std::exp(-0.6f), 1e-5f);
}

TEST(PathFog, AnEndlessRayStopsAtTheCutoffAndHidesTheSkyBehindIt) {
  PathFog fog = greyFog(1);
  fog.cutoff = 0.01f;
  fog.maxSteps = 30;
  EmptyScene scene;
  // A sky seen through endless fog is hidden: no in-scatter from it either.
  const FogSegment s = march(fog, {{0, 0, 0}, {1, 0, 0}, 1e30f, true}, nullptr, {1, 1, 1}, &scene);
  EXPECT_FLOAT_EQ(s.transmittance[0], 0.0f);
  EXPECT_FLOAT_EQ(s.radiance[0], 0.0f);
  EXPECT_LE(scene.shadowRays, 30);
}

TEST(PathFog, TheSkyAboveAThinLayerLightsItWhereTheLayerLetsItThrough) {
  // A layer from y = -1000 to 0.1 seen along y = 0: sky light from above
  // passes 0.1 units of fog; from below it never arrives.
  PathFog fog = greyFog(0.5f, 0.1f);
  fog.step = 0.01f;
  fog.maxSteps = 1000;
  const FogSegment s = march(fog, {{0, 0, 0}, {1, 0, 0}, 10, true}, nullptr, {1, 1, 1});
  const float hidden = 1 - std::exp(-5.0f);
  // About half the directions see the sky, most of it dimmed a little.
  EXPECT_GT(s.radiance[0], 0.25f * hidden);
  EXPECT_LT(s.radiance[0], 0.55f * hidden);
}

}  // namespace
}  // namespace path_fog_test

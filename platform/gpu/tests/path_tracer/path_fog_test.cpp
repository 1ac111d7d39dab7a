// The scattering fog's march in an empty scene against its closed forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "gpu/path/path_fog.h"
#include "gpu/path/path_tracer.h"

namespace path_fog_test {
namespace {

using gpu::shaders::float3;
using gpu::shaders::FogRay;
using gpu::shaders::FogSegment;
using gpu::shaders::PathFog;

class EmptyScene final : public gpu::shaders::PathScene {
 public:
  gpu::shaders::SurfaceHit closest(const float3&, const float3&, const gpu::shaders::RayCone&, UINT) override { return {}; }
  bool occluded(const float3&, const float3&, float) override {
    ++shadowRays;
    return false;
  }
  int shadowRays = 0;
};

// Directional lights from straight above, the first `infinite` of them
// infinite; a pick takes every light as likely.
class LightsAbove final : public gpu::shaders::PathLights {
 public:
  explicit LightsAbove(std::vector<float3> values, UINT infinite = 0)
      : values_(std::move(values)), infinite_(infinite) {}
  std::optional<gpu::shaders::PathLightSample> sample(const float3& p, const float3&, float u0, float u1,
                                                      float u2) const override {
    return picked(u0, count(), p, u1, u2);
  }
  std::optional<gpu::shaders::PathLightSample> sampleInfinite(const float3& p, float u0, float u1,
                                                              float u2) const override {
    return picked(u0, infinite_, p, u1, u2);
  }
  float3 escaped(const float3&) const override { return {}; }
  UINT count() const override { return static_cast<UINT>(values_.size()); }
  UINT infiniteCount() const override { return infinite_; }
  std::optional<gpu::shaders::PathLightSample> light(UINT index, const float3&, float, float) const override {
    return gpu::shaders::PathLightSample{{0, 1, 0}, 1e30f, values_.at(index)};
  }

 private:
  std::optional<gpu::shaders::PathLightSample> picked(float u0, UINT n, const float3& p, float u1, float u2) const {
    if (n == 0) return std::nullopt;
    std::optional<gpu::shaders::PathLightSample> l =
        light(std::min(static_cast<UINT>(u0 * static_cast<float>(n)), n - 1), p, u1, u2);
    l->value = l->value * static_cast<float>(n);
    return l;
  }

  std::vector<float3> values_;
  UINT infinite_;
};

// One light straight above.
LightsAbove lightAbove(const float3& value) { return LightsAbove({value}, 1); }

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
  const LightsAbove light = lightAbove({4, 4, 4});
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

// Every step gathers the light of each light of a short list: one step
// through the fog scatters a red and a green light alike, the infinite
// one alone with onlyInfiniteLights; a long list sends kFogGatheredLights
// picks a step, their mean the list's light.
TEST(PathFog, EachStepGathersTheLightOfEveryLightOfAShortListAndPicksFromALongOne) {
  PathFog fog = greyFog(0.3f, 1);
  fog.maxSteps = 1;
  const float phase = 1 / (4 * std::numbers::pi_v<float>);
  // Per unit of light: the light through one unit of fog above, scattered
  // over the share of the two units the ray hides.
  const float unit = phase * std::exp(-0.3f) * (1 - std::exp(-0.6f));
  const FogRay ray{{0, 0, 0}, {1, 0, 0}, 2, true};
  const LightsAbove two({{2, 0, 0}, {0, 3, 0}}, 1);
  EmptyScene scene;
  const FogSegment both = march(fog, ray, &two, {}, &scene);
  EXPECT_NEAR(both.radiance[0], 2 * unit, 1e-5f);
  EXPECT_NEAR(both.radiance[1], 3 * unit, 1e-5f);
  EXPECT_EQ(scene.shadowRays, 2);
  fog.onlyInfiniteLights = true;
  const FogSegment infinite = march(fog, ray, &two);
  EXPECT_NEAR(infinite.radiance[0], 2 * unit, 1e-5f);
  EXPECT_FLOAT_EQ(infinite.radiance[1], 0.0f);

  fog.onlyInfiniteLights = false;
  fog.maxSteps = 4;
  const LightsAbove many(std::vector<float3>(gpu::shaders::kFogGatheredLights + 12, float3{1, 1, 1}));
  EmptyScene busy;
  const FogSegment picked = march(fog, ray, &many, {}, &busy);
  EXPECT_EQ(busy.shadowRays, static_cast<int>(4 * gpu::shaders::kFogGatheredLights));
  EXPECT_NEAR(picked.radiance[0], static_cast<float>(gpu::shaders::kFogGatheredLights + 12) * unit, 1e-4f);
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

TEST(PathFog, TheStepsOfAMarchShareTheSkyEvenlySoRaysThroughTheSameFogAgree) {
  // A thin layer over a level ray: sky light from above the horizon only.
  // With one direction a step drawn freely, the rays' in-scatter would
  // spread by more than a third of its mean (the first steps weigh the
  // most); the steps' shared sequence halves that.
  PathFog fog = greyFog(0.5f, 0.1f);
  fog.step = 0.5f;
  fog.maxSteps = 20;
  double sum = 0, squares = 0;
  constexpr int kRays = 200;
  for (int i = 0; i < kRays; ++i) {
    const double r = march(fog, {{0, 0, 0}, {1, 0, 0}, 10, true}, nullptr, {1, 1, 1}).radiance[0];
    sum += r;
    squares += r * r;
  }
  const double mean = sum / kRays;
  const double spread = std::sqrt(std::max(squares / kRays - mean * mean, 0.0));
  EXPECT_GT(mean, 0.0);
  EXPECT_LT(spread, 0.22 * mean);
}

// A fog whose medium the fog's own textures shape: a grey fog of density
// `d` and exponent 1, untextured until a test adds one.
PathFog texturedFog(float d) {
  PathFog fog = greyFog(d);
  fog.transparencyExponent = {1, 1, 1};
  return fog;
}

// A ray's transmittance through a textured fog by the medium's own steps.
float3 transmittanceOf(const PathFog& fog, const float3& origin, const float3& direction, float length) {
  return gpu::shaders::fogTransmittance(fog, origin, direction, length);
}

TEST(PathFog, GroundFogAddsItsDensityBelowItsHeightAndFadesOverTheTransition) {
  // Base density 0.1; ground fog 0.4 up to y = 1, fading to none by y = 2.
  PathFog fog = texturedFog(0.1f);
  fog.groundDensity = 0.4f;
  fog.groundHeight = 1;
  fog.groundTransition = 1;
  struct Case {
    float y, density;
  };
  for (const Case& c : {Case{0.5f, 0.5f}, Case{1.0f, 0.5f}, Case{1.25f, 0.4f}, Case{1.5f, 0.3f}, Case{2.5f, 0.1f}}) {
    const gpu::shaders::FogMedium m = gpu::shaders::fogMediumAt(fog, {3, c.y, -2});
    EXPECT_NEAR(m.density, c.density, 1e-6f) << c.y;
    EXPECT_NEAR(m.extinction[1], c.density, 1e-6f) << c.y;
    // A level ray at that height over 4 units: the density's closed form.
    const float3 t = transmittanceOf(fog, {0, c.y, 0}, {1, 0, 0}, 4);
    EXPECT_NEAR(t[0], std::exp(-4 * c.density), 1e-5f) << c.y;
  }
  // The transparency exponent tints it: a channel of exponent 2 falls twice
  // as fast.
  fog.transparencyExponent = {1, 2, 0};
  const float3 t = transmittanceOf(fog, {0, 0, 0}, {1, 0, 0}, 4);
  EXPECT_NEAR(t[0], std::exp(-2.0f), 1e-5f);
  EXPECT_NEAR(t[1], std::exp(-4.0f), 1e-5f);
  EXPECT_FLOAT_EQ(t[2], 1.0f);
  // A march along the same ray dims it alike (a straight ray meets one
  // medium at every step).
  fog.transparencyExponent = {1, 1, 1};
  const FogSegment s = march(fog, {{0, 0.5f, 0}, {1, 0, 0}, 4, false});
  EXPECT_NEAR(s.transmittance[0], std::exp(-2.0f), 1e-5f);
}

TEST(PathFog, TheBuiltInSmokeMakesThePatchyDensityOfItsNoiseRaisedToItsExponent) {
  PathFog fog = texturedFog(0.5f);
  fog.smokeIterations = 3;
  fog.smokeSize = 0.5f;
  fog.smokeExponent = 2;
  float least = 1, most = 0;
  for (int i = 0; i < 200; ++i) {
    const float3 p{0.37f * static_cast<float>(i), 0.11f * static_cast<float>(i % 7), -0.23f * static_cast<float>(i)};
    const float n = gpu::shaders::smokeNoise(p * 2.0f, 3);
    ASSERT_GE(n, 0.0f);
    ASSERT_LE(n, 1.0f);
    least = std::min(least, n);
    most = std::max(most, n);
    // The same point always has the same smoke.
    ASSERT_EQ(n, gpu::shaders::smokeNoise(p * 2.0f, 3));
    EXPECT_NEAR(gpu::shaders::fogMediumAt(fog, p).density, 0.5f * n * n, 1e-6f);
  }
  EXPECT_GT(most - least, 0.3f);
  // Rays through different patches are dimmed differently; each lies
  // between no fog and the full density.
  float thinnest = 0, thickest = 1;
  for (int i = 0; i < 16; ++i) {
    const float3 t = transmittanceOf(fog, {0, 0.5f * static_cast<float>(i), 0}, {1, 0, 0}, 4);
    EXPECT_GE(t[0], std::exp(-2.0f) - 1e-6f);
    EXPECT_LE(t[0], 1.0f);
    thinnest = std::max(thinnest, t[0]);
    thickest = std::min(thickest, t[0]);
  }
  EXPECT_GT(thinnest - thickest, 0.05f);
}

// Graphs of closed forms: density 2 where x > 0 and none elsewhere, a
// constant colour and emission.
class HalfSpaceGraphs final : public gpu::shaders::FogGraphs {
 public:
  gpu::shaders::FogTexel at(const float3& p) const override {
    gpu::shaders::FogTexel t;
    t.density = p.x > 0 ? 2.0f : 0.0f;
    t.emission = float3{0.5f, 1.0f, 0.0f};
    t.emissionMultiplier = 0.5f;
    t.colour = float3{1, 0, 0};
    return t;
  }
};

TEST(PathFog, TheScenesGraphsShapeTheDensityAndReplaceTheColourAndEmissionByTheirMultipliers) {
  PathFog fog = texturedFog(0.25f);
  fog.graphs = std::make_shared<HalfSpaceGraphs>();
  fog.colour = {0, 0, 1};
  fog.emission = {0, 0, 1};
  fog.colourTextureMultiplier = 0.5f;
  fog.emissionTextureMultiplier = 1;
  // Over x from -4 to 4 only the half past 0 is fogged, at density 0.5.
  const float3 t = transmittanceOf(fog, {-4, 0, 0}, {1, 0, 0}, 8);
  EXPECT_NEAR(t[0], std::exp(-2.0f), 1e-4f);
  const gpu::shaders::FogMedium m = gpu::shaders::fogMediumAt(fog, {1, 0, 0});
  EXPECT_FLOAT_EQ(m.colour[0], 0.5f);
  EXPECT_FLOAT_EQ(m.colour[2], 0.5f);
  EXPECT_FLOAT_EQ(m.emission[0], 0.25f);
  EXPECT_FLOAT_EQ(m.emission[1], 0.5f);
  EXPECT_FLOAT_EQ(m.emission[2], 0.0f);
  // The emission over the fogged half: emission x density / extinction x
  // the share it hides.
  PathFog dark = fog;
  dark.colour = {};
  dark.colourTextureMultiplier = 0;
  const FogSegment s = march(dark, {{0, 0, 0}, {1, 0, 0}, 4, false});
  EXPECT_NEAR(s.transmittance[1], std::exp(-2.0f), 1e-5f);
  EXPECT_NEAR(s.radiance[1], 0.5f * (1 - std::exp(-2.0f)), 1e-4f);
  EXPECT_NEAR(s.radiance[2], 0.0f, 1e-6f);
}

// A wall at distance 4 along the ray that glows with radiance 1.
class GlowingWall final : public gpu::shaders::PathScene {
 public:
  gpu::shaders::SurfaceHit closest(const float3&, const float3&, const gpu::shaders::RayCone&, UINT) override {
    gpu::shaders::SurfaceHit h;
    h.hit = true;
    h.t = 4;
    h.normal = {-1, 0, 0};
    h.emission = {1, 1, 1};
    return h;
  }
  bool occluded(const float3&, const float3&, float) override { return false; }
};

TEST(PathFog, ASimpleFogLaysItsColourOverTheCameraRayByItsOpacityOverTheLayer) {
  namespace s = gpu::shaders;
  s::SimpleFog fog{true, 0.5f, 1.0f, 0.0f, 0.8f, {0.2f, 0.4f, 0.6f}};
  const float k = std::sqrt(0.5f);
  struct Case {
    float start, originY, directionY, length, expected;
  };
  const Case cases[] = {
      {0, 0, 0, 4, 0.8f * (1 - std::exp(-2.0f))},                // all of it in the layer
      {1, 0, 0, 4, 0.8f * (1 - std::exp(-1.5f))},                // from its start
      {0, 0, 0, 1e30f, 0.8f},                                    // for ever in the layer
      {0, 0, k, 1e30f, 0.8f * (1 - std::exp(-0.5f / k))},        // rising out of it at y = 1
      {0, 2, 0, 4, 0},                                           // above it
      {5, 0, 0, 4, 0},                                           // starting past the hit
  };
  for (const Case& c : cases) {
    fog.start = c.start;
    const float dx = std::sqrt(1 - c.directionY * c.directionY);
    EXPECT_NEAR(s::simpleFogOpacity(fog, true, {0, c.originY, 0}, {dx, c.directionY, 0}, c.length), c.expected, 1e-5f)
        << c.start << " " << c.originY << " " << c.directionY;
  }
  // With the scene's up along z the layer lies below z = 1.
  EXPECT_FLOAT_EQ(s::simpleFogOpacity(fog, false, {0, 5, 2}, {1, 0, 0}, 4), 0.0f);

  // Over a glowing wall 4 away, fog 1 in front of fog 2: what passes both
  // plus each fog's colour by its opacity, the colours in Atmosphere.
  s::PathSettings settings{{}, {}, {}, 1, 1, 0, 0};
  settings.simpleFogs.fogs[0] = {true, 0.5f, 10, 0, 1, {0.2f, 0.4f, 0.6f}};
  settings.simpleFogs.fogs[1] = {true, 0.25f, 10, 0, 0.5f, {1, 1, 1}};
  GlowingWall wall;
  const s::PrimaryRay ahead{{0, 0, 0}, {1, 0, 0}, s::kPathNoClip, {}};
  const s::PathSample sample = s::tracePathFrom(settings, wall, ahead, 0, 0);
  const float o1 = 1 - std::exp(-2.0f), o2 = 0.5f * (1 - std::exp(-1.0f));
  for (int c = 0; c < 3; ++c) {
    const float colour1 = 0.2f * static_cast<float>(c + 1);
    const float atmosphere = colour1 * o1 + (1 - o1) * o2;
    EXPECT_NEAR(sample.elements.light[static_cast<size_t>(s::PathElement::Atmosphere)][c], atmosphere, 1e-5f);
    EXPECT_NEAR(sample.radiance[c], atmosphere + (1 - o1) * (1 - o2), 1e-5f);
  }
  // Off, the wall shows as it is.
  settings.simpleFogs = {};
  EXPECT_FLOAT_EQ(s::tracePathFrom(settings, wall, ahead, 0, 0).radiance[0], 1.0f);
}

}  // namespace
}  // namespace path_fog_test

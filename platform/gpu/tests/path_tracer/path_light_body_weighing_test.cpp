// A glossy floor under a rectangle light: the bounces that meet the light's
// body count it, weighed against the light's samples, so the floor's
// highlight keeps its mean and loses most of its noise at few samples,
// whether the bounce is traced on or the path ends at it.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "gpu/path/path_tracer.h"
#include "gpu/graph/surface_model.h"

namespace path_light_body_weighing_test {
namespace {

namespace s = gpu::shaders;
using s::float3;

// The light: a square of side kSide at height 1 centred over x = 1,
// shining down with radiance kRadiance.
constexpr float kSide = 0.3f, kRadiance = 10.0f;
constexpr float kArea = kSide * kSide;

bool onLight(float x, float z) { return std::fabs(x - 1) < kSide / 2 && std::fabs(z) < kSide / 2; }

// A glossy metal floor at y = 0 and the light's body above it.
class GlossyFloor final : public s::PathScene {
 public:
  explicit GlossyFloor(float glossiness) : glossiness_(glossiness) {}

  s::SurfaceHit closest(const float3& origin, const float3& direction, const s::RayCone&, UINT) override {
    s::SurfaceHit h;
    if (direction.y > 0 && origin.y < 1) {
      const float t = (1 - origin.y) / direction.y;
      const float3 at = origin + direction * t;
      if (!onLight(at.x, at.z)) return {};
      h.hit = true;
      h.t = t;
      h.normal = {0, -1, 0};
      h.lightEmission = {kRadiance, kRadiance, kRadiance};
      h.light = 0;
      return h;
    }
    if (!(direction.y < 0) || !(origin.y > 0)) return {};
    h.hit = true;
    h.t = -origin.y / direction.y;
    h.normal = {0, 1, 0};
    // A metal takes its colour from the diffuse one.
    h.albedo = {0.9f, 0.9f, 0.9f};
    h.surface.reflection = {1, 1, 1};
    h.surface.glossiness = glossiness_;
    h.surface.metalness = 1;
    return h;
  }
  bool occluded(const float3&, const float3&, float) override { return false; }

 private:
  const float glossiness_;
};

// The light drawn uniformly over its area; `weighed`, its samples and its
// body carry their densities, otherwise neither does (the light found by
// its samples alone).
class SquareLight final : public s::PathLights {
 public:
  explicit SquareLight(bool weighed) : weighed_(weighed) {}

  std::optional<s::PathLightSample> sample(const float3& p, const float3&, float, float u1, float u2) const override {
    const float3 target{1 + (u1 - 0.5f) * kSide, 1, (u2 - 0.5f) * kSide};
    const float3 to = target - p;
    const float d = std::sqrt(dot(to, to));
    const float3 l = to * (1.0f / d);
    if (!(l.y > 0)) return std::nullopt;
    const float density = d * d / (l.y * kArea);
    return s::PathLightSample{l, d, float3{kRadiance, kRadiance, kRadiance} * (1.0f / density), 1, 1,
                              weighed_ ? density : 0.0f};
  }
  UINT count() const override { return 1; }
  UINT infiniteCount() const override { return 0; }
  std::optional<s::PathLightSample> light(UINT, const float3& p, float u1, float u2) const override {
    return sample(p, {}, 0, u1, u2);
  }
  float3 escaped(const float3&) const override { return {}; }
  float bodyPdf(UINT, const float3&, const float3&, const float3& direction, float distance) const override {
    return weighed_ && direction.y > 0 ? distance * distance / (direction.y * kArea) : 0.0f;
  }

 private:
  const bool weighed_;
};

struct FloorCase {
  const char* name;
  float glossiness;
  UINT maxBounces;  // 0: the path ends at the floor's bounce
};

// The floor where it mirrors the light's centre, seen from (-1, 1, 0):
// one path per sample index from `first`.
std::vector<double> highlight(const FloorCase& c, bool weighed, UINT first, UINT paths, double* specular = nullptr) {
  s::PathSettings settings{{}, {}, {}, 1, 1, c.maxBounces, 7};
  GlossyFloor floor(c.glossiness);
  const SquareLight light(weighed);
  const s::PrimaryRay ray{{-1, 1, 0}, normalize(float3{1, -1, 0}), s::kPathNoClip, {}};
  std::vector<double> values;
  values.reserve(paths);
  for (UINT k = 0; k < paths; ++k) {
    const s::PathSample p = s::tracePathFrom(settings, floor, ray, 0, first + k, &light);
    values.push_back(p.radiance.x);
    if (specular) *specular += p.elements.light[static_cast<size_t>(s::PathElement::Specular)].x;
  }
  return values;
}

double mean(const std::vector<double>& v) {
  double sum = 0;
  for (const double x : v) sum += x;
  return sum / static_cast<double>(v.size());
}

// The root mean square of the means of successive runs of `run` values
// about `reference`, over the reference.
double relativeRms(const std::vector<double>& v, size_t run, double reference) {
  double sum = 0;
  const size_t runs = v.size() / run;
  for (size_t r = 0; r < runs; ++r) {
    double m = 0;
    for (size_t k = 0; k < run; ++k) m += v[r * run + k];
    m /= static_cast<double>(run);
    sum += (m - reference) * (m - reference);
  }
  return std::sqrt(sum / static_cast<double>(runs)) / reference;
}

class PathLightBodies : public testing::TestWithParam<FloorCase> {};

TEST_P(PathLightBodies, AGlossyHighlightKeepsItsMeanAndLosesItsNoise) {
  constexpr UINT kConverged = 1u << 15, kRun = 16, kRuns = 512;
  const FloorCase& c = GetParam();
  double specular = 0;
  const std::vector<double> weighed = highlight(c, true, 0, kConverged, &specular);
  const double reference = mean(weighed), samplesAlone = mean(highlight(c, false, 0, kConverged));
  ASSERT_GT(samplesAlone, 0.1);
  EXPECT_NEAR(reference, samplesAlone, 0.01 * samplesAlone);
  // All of it the floor's direct light off its glossy lobe, either way it
  // was found.
  EXPECT_NEAR(specular / kConverged, reference, 1e-4 * reference);
  const double noise = relativeRms(highlight(c, true, kConverged, kRun * kRuns), kRun, reference);
  const double noiseAlone = relativeRms(highlight(c, false, kConverged, kRun * kRuns), kRun, reference);
  EXPECT_LT(noise, 0.6 * noiseAlone) << "at " << kRun << " samples: " << noise << " against " << noiseAlone;
}

INSTANTIATE_TEST_SUITE_P(Floors, PathLightBodies,
                         testing::Values(FloorCase{"glossy_traced", 0.8f, 2}, FloorCase{"sharp_traced", 0.88f, 2},
                                         FloorCase{"sharp_ending", 0.88f, 0}),
                         [](const testing::TestParamInfo<FloorCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace path_light_body_weighing_test

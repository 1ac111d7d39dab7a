// The scattering fog's march; what it computes is written in gpu/path_fog.h.
#include "gpu/path_fog.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gpu/environment_lookup.h"
#include "gpu/kernels.h"
#include "gpu/path_tracer.h"

namespace gpu::shaders {
namespace {

constexpr float kEpsilon = 1e-4f;
constexpr float kFar = 1e30f;
constexpr float kIsotropicPhase = 1.0f / (4.0f * std::numbers::pi_v<float>);

float largest(const float3& c) { return std::max({c.x, c.y, c.z}); }
float smallest(const float3& c) { return std::min({c.x, c.y, c.z}); }

float3 exponential(const float3& c) { return {std::exp(c.x), std::exp(c.y), std::exp(c.z)}; }

// The stretch [near, far] of a ray that lies in the fog's layer, the
// camera's start and end applied; none when it misses the layer.
struct Span {
  float near;
  float far;
};
std::optional<Span> fogSpan(const PathFog& fog, const float3& origin, const float3& direction, float length,
                            bool camera) {
  float near = 0, far = length;
  if (camera) {
    near = std::max(near, fog.start);
    if (fog.end > 0) far = std::min(far, fog.end);
  }
  const float up = fog.yUp ? origin.y : origin.z;
  const float rise = fog.yUp ? direction.y : direction.z;
  if (rise == 0) {
    if (up > fog.height) return std::nullopt;
  } else {
    const float crossing = (fog.height - up) / rise;
    if (rise > 0) {
      far = std::min(far, crossing);
    } else {
      near = std::max(near, crossing);
    }
  }
  if (!(far > near)) return std::nullopt;
  return Span{near, far};
}

// The fog's transmittance over `length` of its medium, its opacity held
// at the maximum.
float3 transmittanceOver(const PathFog& fog, float length) {
  const float3 t = exponential(fog.extinction * -length);
  return float3{1, 1, 1} - (float3{1, 1, 1} - t) * fog.maxOpacity;
}

// A direction uniform over the sphere.
float3 sphereDirection(float u0, float u1) {
  const float z = 1 - 2 * u0;
  const float r = std::sqrt(std::max(0.0f, 1 - z * z));
  const float phi = 2 * std::numbers::pi_v<float> * u1;
  return {r * std::cos(phi), r * std::sin(phi), z};
}

}  // namespace

PathFog boundFog(const Bindings& b, UINT options) {
  const auto word = [&](UINT w) { return b.constant<UINT>(options, w * 4); };
  const auto number = [&](UINT w) { return b.constant<float>(options, w * 4); };
  const auto colour = [&](UINT w) { return float3{number(w), number(w + 1), number(w + 2)}; };
  PathFog fog;
  fog.on = word(FogWord::kOn) != 0;
  if (!fog.on) return fog;
  fog.colour = colour(FogWord::kColour);
  fog.emission = colour(FogWord::kEmission);
  fog.extinction = max(colour(FogWord::kExtinction), float3{});
  fog.density = number(FogWord::kDensity);
  fog.height = number(FogWord::kHeight);
  fog.yUp = (word(kEnvironmentMappingWord) & kEnvironmentYUp) != 0;
  fog.start = number(FogWord::kStart);
  fog.end = number(FogWord::kEnd);
  fog.lightBoost = number(FogWord::kLightBoost);
  fog.maxOpacity = std::clamp(number(FogWord::kMaxOpacity), 0.0f, 1.0f);
  fog.secondaryRays = word(FogWord::kSecondaryRays) != 0;
  fog.gi = word(FogWord::kGi) != 0;
  fog.onlyInfiniteLights = word(FogWord::kOnlyInfiniteLights) != 0;
  fog.step = number(FogWord::kStep);
  fog.cutoff = std::clamp(number(FogWord::kCutoff), 0.001f, 1.0f);
  fog.maxSteps = std::max(word(FogWord::kMaxSteps), 1u);
  return fog;
}

float3 fogTransmittance(const PathFog& fog, const float3& origin, const float3& direction, float length) {
  const std::optional<Span> span = fogSpan(fog, origin, direction, length, false);
  // A shadow ray that stays in the fog for ever sees nothing through it,
  // unless the fog lets every channel through.
  return span ? transmittanceOver(fog, span->far - span->near) : float3{1, 1, 1};
}

FogSegment marchFog(const PathFog& fog, const FogRay& ray, PathScene& scene, const PathLights* lights,
                    const PathEnvironment* environment, const float3& sky, bool inScatter,
                    const std::function<float()>& random) {
  FogSegment out;
  std::optional<Span> span = fogSpan(fog, ray.origin, ray.direction, ray.length, ray.camera);
  if (!span) return out;
  if (!inScatter) {
    out.transmittance = transmittanceOver(fog, span->far - span->near);
    return out;
  }
  // Past the distance where every channel falls below the cutoff, nothing
  // behind the fog shows; without extinction the steps bound the march.
  const float thinnest = smallest(fog.extinction);
  const float reach =
      thinnest > 0 ? -std::log(fog.cutoff) / thinnest : static_cast<float>(fog.maxSteps) * std::max(fog.step, kEpsilon);
  const float length = std::min(span->far, span->near + reach) - span->near;
  const float wanted = std::ceil(length / std::max(fog.step, kEpsilon));
  const UINT steps = std::clamp(static_cast<UINT>(std::min(wanted, 1e9f)), 1u, fog.maxSteps);
  const float stride = length / static_cast<float>(steps);
  float3 before{1, 1, 1};  // the transmittance to the step's start, no opacity limit
  for (UINT i = 0; i < steps; ++i) {
    const float3 after = before * exponential(fog.extinction * -stride);
    const float3 point = ray.origin + ray.direction * (span->near + (static_cast<float>(i) + random()) * stride);
    float3 light{};
    const float u0 = random(), u1 = random(), u2 = random();
    if (lights) {
      const std::optional<PathLightSample> l =
          fog.onlyInfiniteLights ? lights->sampleInfinite(point, u0, u1, u2) : lights->sample(point, u0, u1, u2);
      if (l && largest(l->value) > 0 && !scene.occluded(point, l->direction, l->distance - kEpsilon)) {
        light = light + l->value * l->diffuse * fogTransmittance(fog, point, l->direction, l->distance) *
                            kIsotropicPhase;
      }
    }
    // The environment over the sphere: its radiance times the phase over
    // the uniform direction's density is the radiance itself.
    const float3 w = sphereDirection(random(), random());
    const float3 seen = environment ? environment->radiance(w) : sky;
    if (largest(seen) > 0 && !scene.occluded(point, w, kFar)) {
      light = light + seen * fogTransmittance(fog, point, w, kFar);
    }
    const float3 absorbed = before - after;
    out.radiance = out.radiance + fog.colour * light * fog.lightBoost * absorbed;
    for (int c = 0; c < 3; ++c) {
      const float e = fog.extinction[c];
      out.radiance[c] += fog.emission[c] * fog.density * (e > 0 ? absorbed[c] / e : before[c] * stride);
    }
    before = after;
    if (largest(before) < fog.cutoff) break;
  }
  out.radiance = out.radiance * fog.maxOpacity;
  out.transmittance = float3{1, 1, 1} - (float3{1, 1, 1} - before) * fog.maxOpacity;
  // A march cut short by the cutoff hides what lies past its end.
  if (span->far - span->near > length) out.transmittance = transmittanceOver(fog, span->far - span->near);
  return out;
}

}  // namespace gpu::shaders

/*
 * Estimates the light reaching a camera pixel by following one random path through the scene.
 * tracePath jitters a camera ray within the pixel and hands it to tracePathFrom, which at each hit
 * adds emission and directly sampled light, then continues in a diffuse direction until a miss, a
 * black surface or the bounce limit. Random numbers depend only on seed, pixel, sample and
 * dimension, so a path can be repeated exactly.
 */
#include "gpu/path_tracer.h"

#include <cmath>

namespace gpu::shaders {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kEpsilon = 1e-4f;

// A cosine-weighted direction about `n`.
float3 cosineDirection(const float3& n, float u1, float u2) {
  // The helper axis must not be parallel to n, or the cross product would vanish: for n = (1, 0,
  // 0) the y axis is taken.
  const float3 helper = std::fabs(n[0]) > 0.5f ? float3{0, 1, 0} : float3{1, 0, 0};
  const float3 t = normalize(cross(helper, n));
  const float3 b = cross(n, t);
  const float r = std::sqrt(u1), phi = 2 * kPi * u2;
  // A uniform disk point lifted onto the hemisphere: u1 = 0 gives n itself, u1 = 0.75 a cosine of
  // 0.5.
  return normalize(t * (r * std::cos(phi)) + b * (r * std::sin(phi)) + n * std::sqrt(std::max(0.0f, 1 - u1)));
}

UINT hash(UINT x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

}  // namespace

// Multiplying the normal from the left applies the inverse transpose, which keeps it perpendicular
// under uneven scaling. A zero result stays zero instead of being divided by its length.
float3 worldNormal(const float3& objectNormal, const std::array<float, 12>& worldToObject) {
  const float4 row = mul(objectNormal, float3x4(worldToObject));
  const float3 world{row.x, row.y, row.z};
  const float size = length(world);
  return size > 0 ? world * (1.0f / size) : float3{};
}

// Rotates and scales without the translation, and does not normalize; a null matrix leaves the
// vector unchanged.
float3 worldVector(const float3& e, const std::array<float, 12>* objectToWorld) {
  if (!objectToWorld) return e;
  const std::array<float, 12>& m = *objectToWorld;
  return float3{m[0] * e.x + m[1] * e.y + m[2] * e.z, m[4] * e.x + m[5] * e.y + m[6] * e.z,
                m[8] * e.x + m[9] * e.y + m[10] * e.z};
}

float randomUnit(UINT seed, UINT pixel, UINT sample, UINT dimension) {
  const UINT h = hash(seed ^ hash(pixel ^ hash(sample ^ hash(dimension + 0x9e3779b9U))));
  // The top 24 bits fit a float exactly, so the result stays below 1.
  return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

float3 tracePath(const PathSettings& s, PathScene& scene, UINT x, UINT y, UINT sample, const PathLights* lights,
                 const PathEnvironment* environment) {
  const UINT pixel = y * s.width + x;
  const PathCamera& c = s.camera;
  const float aspect = static_cast<float>(s.width) / static_cast<float>(s.height);
  const float px = (2 * (x + randomUnit(s.seed, pixel, sample, 0)) / s.width - 1) * c.tanHalfFov * aspect;
  // Rows count downwards while the camera's up points upwards, hence the flipped sign.
  const float py = (1 - 2 * (y + randomUnit(s.seed, pixel, sample, 1)) / s.height) * c.tanHalfFov;
  const PrimaryRay ray{c.eye, normalize(c.forward + c.right * px + c.up * py), kPathNoClip, cameraRayCone(s)};
  return tracePathFrom(s, scene, ray, pixel, sample, lights, environment).radiance;
}

PathSample tracePathFrom(const PathSettings& s, PathScene& scene, const PrimaryRay& ray, UINT pixel, UINT sample,
                         const PathLights* lights, const PathEnvironment* environment) {
  UINT dimension = kPathFirstDimension;
  // Each draw takes the next dimension, so adding or removing one shifts all later draws of the
  // path.
  const auto next = [&] { return randomUnit(s.seed, pixel, sample, dimension++); };
  float3 origin = ray.origin;
  float3 direction = ray.direction;
  RayCone cone = ray.cone;
  bool covered = false;
  float3 weight{1, 1, 1}, radiance{0, 0, 0};
  const float3 lightNormal = cross(s.light.edgeU, s.light.edgeV);
  const float lightArea = std::sqrt(dot(lightNormal, lightNormal));
  for (UINT bounce = 0; bounce <= s.maxBounces; ++bounce) {
    SurfaceHit h = scene.closest(origin, direction, cone);
    // Past the camera's far clip plane the camera ray sees nothing.
    if (bounce == 0 && h.hit && h.t > ray.maxDistance) h = {};
    if (bounce == 0) covered = h.hit;
    if (!h.hit) {
      radiance = radiance + weight * (environment ? environment->radiance(direction) : s.sky);
      break;
    }
    radiance = radiance + weight * h.emission;
    // Only the camera ray adds this; on later bounces the light sampling below already accounts
    // for lights.
    if (bounce == 0) radiance = radiance + h.lightEmission;
    const float3 point = origin + direction * h.t;
    const float3 n = dot(h.normal, direction) > 0 ? h.normal * -1.0f : h.normal;
    // Lifted off the surface so that shadow and bounce rays don't hit it again.
    const float3 lit = point + n * kEpsilon;
    if (lights) {
      // One light of the light list: its value times albedo / pi and the
      // surface's cosine when the shadow ray is clear.
      const float u0 = next(), u1 = next(), u2 = next();
      if (const std::optional<PathLightSample> l = lights->sample(lit, u0, u1, u2)) {
        const float cosSurface = dot(n, l->direction);
        // The shadow ray stops just short of the light, so the light's own surface doesn't block
        // it.
        if (cosSurface > 0 && !scene.occluded(lit, l->direction, l->distance - kEpsilon)) {
          radiance = radiance + weight * h.albedo * l->value * (cosSurface / kPi);
        }
      }
    } else if (lightArea > 0 && dot(s.light.radiance, s.light.radiance) > 0) {
      const float3 target = s.light.corner + s.light.edgeU * next() + s.light.edgeV * next();
      const float3 toLight = target - lit;
      const float distance = std::sqrt(dot(toLight, toLight));
      const float3 l = toLight * (1.0f / distance);
      const float cosSurface = dot(n, l);
      // Positive only on the side the cross product of the edges points to: the light shines one
      // way.
      const float cosLight = -dot(lightNormal, l) / lightArea;
      if (cosSurface > 0 && cosLight > 0 && !scene.occluded(lit, l, distance - kEpsilon)) {
        // Turns the light's area into solid angle: area 2 at distance 2, both cosines 1, gives
        // 0.5.
        const float g = cosSurface * cosLight * lightArea / (distance * distance);
        radiance = radiance + weight * h.albedo * s.light.radiance * (g / kPi);
      }
    }
    // The last hit still gathers direct light, so maxBounces = 0 gives direct light only.
    if (bounce == s.maxBounces) break;
    // The cosine-weighted direction cancels the surface cosine and the 1 / pi, leaving the albedo
    // alone.
    weight = weight * h.albedo;
    if (weight[0] == 0 && weight[1] == 0 && weight[2] == 0) break;
    const float u1 = next(), u2 = next();
    direction = cosineDirection(n, u1, u2);
    origin = lit;
    cone = {cone.width + cone.spread * h.t, kDiffuseConeSpread};
  }
  return {radiance, covered};
}

}  // namespace gpu::shaders

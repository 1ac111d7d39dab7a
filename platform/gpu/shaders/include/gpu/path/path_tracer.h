#pragma once
// A path tracer: pinhole camera, surfaces of the surface model
// (gpu/graph/surface_model.h) with emission, one parallelogram area light or the
// light list sampled with shadow rays, a constant sky or an environment.
// The integrator knows nothing of bindings; it reaches the scene through
// PathScene, so any export that can trace rays can use it.
//
// What it computes, per pixel and sample: a camera ray through a jittered
// point of the pixel; at each surface hit, once the scene laid its decals
// over it (PathScene::decorate), its emission, the light's direct
// contribution f cos(surface) * L * cos(light) * area / d^2 (f the surface
// model's non-specular lobes, its diffuse and glossy parts scaled by the
// light's diffuse and specular contributions) when the shadow ray is clear,
// the environment's the same way (PathEnvironment), and a bounce
// the surface model samples, which multiplies the path's weight by f cos /
// pdf; a ray that leaves the scene adds the sky, weighed against the
// environment's sample where that hit drew one for the same lobes, and a
// path that ends by its bounce limits still looks along its last sample
// for the environment. The environment's direct light at the first hit
// goes to Lighting and Specular whichever way it was found. Shading uses the hit's
// shading normal (the geometry's interpolated normals) where it has one;
// the geometric normal decides which side a direction lies on, so no ray
// starts below the surface it leaves. A light's body is added whole on the
// camera ray and after perfectly specular bounces, whose directions no
// shadow ray finds; after other reflections it is weighed by the power
// heuristic against the light list's samples of the hit the bounce left
// (PathLights::bodyPdf), which take the matching weight against the
// surface's density for their direction, and a path that ends by its bounce
// limits still traces its last sample for a light's body. The tracing options bound the path: diffuse bounces
// (none with GI off), reflection and refraction bounces, all bounces;
// after `rouletteStart` bounces Russian roulette ends a path with
// probability 1 - min(1, the weight's largest channel), kept within the
// option's termination probabilities when those are on; contributions
// after the first hit are clamped to `secondaryClamp` (0: none) in their
// largest channel. Numbers come from the stratified sequences of
// gpu/path/sample_sequence.h by (seed, pixel, sample, dimension), each bounce
// from dimensions of its own, so every pixel's value is independent of the
// order and threads that compute it; a surface with one lobe draws no
// number to pick it.

#include <optional>

#include "gpu/d3d12.h"
#include "gpu/path/path_elements.h"
#include "gpu/path/light_cache.h"
#include "gpu/path/path_fog.h"
#include "gpu/path/path_masks.h"
#include "gpu/shader_math.h"
#include "gpu/graph/surface_model.h"

namespace gpu::shaders {

struct PathCamera {
  float3 eye;
  float3 forward;  // unit
  float3 right;    // unit
  float3 up;       // unit
  float tanHalfFov;  // vertical
};

struct PathLight {
  float3 corner;
  float3 edgeU;
  float3 edgeV;
  float3 radiance;  // emitted towards the side edgeU x edgeV points to
};

inline constexpr UINT kUnbounded = ~0u;

struct TracingOptions {
  bool giOn = true;
  UINT giBounces = kUnbounded;
  UINT reflectionBounces = kUnbounded;
  UINT refractionBounces = kUnbounded;
  UINT rouletteStart = kUnbounded;
  // With ray termination on: the least and largest termination probability.
  bool terminationOn = false;
  float minTermination = 0;
  float maxTermination = 1;
  float secondaryClamp = 0;
  // Light samples (shadow rays) at each hit, their mean taken.
  UINT lightSamples = 1;
  // Off: a path that turned glossy after a diffuse bounce counts no light
  // body it meets (no reflective caustics).
  bool reflectiveCaustics = true;
  // What the surfaces' own emission is multiplied by (0: none).
  float emissionMultiplier = 1;
};

struct PathSettings {
  PathCamera camera;
  PathLight light;
  float3 sky;
  UINT width;
  UINT height;
  UINT maxBounces;
  UINT seed;
  TracingOptions tracing{};
  // The scattering fog (gpu/path/path_fog.h): camera rays march through it,
  // their light going to the Atmosphere element; bounce rays when it says
  // so; every shadow ray is dimmed by it.
  PathFog fog{};
  // The simple fogs (gpu/path/path_fog.h) over camera rays, their colour going
  // to the Atmosphere element.
  SimpleFogs simpleFogs{};
};

struct SurfaceHit {
  bool hit = false;
  float t = 0;
  float3 normal{};  // unit, geometric, in world space
  float3 albedo{};
  float3 emission{};
  // What a light's body sends along the ray. The camera ray and specular
  // bounces add it whole; other bounces weigh it against the light list's
  // samples, which reach it too (PathLights::bodyPdf).
  float3 lightEmission{};
  float3 shadingNormal{};  // unit, world space; zero: the geometric normal
  SurfaceModel surface{};  // its diffuse colour is `albedo`
  HitIds ids{};
  float3 motion{};  // of the hit point over a frame, world space
  // The index in the light list of the light whose body the ray hit; -1
  // for anything else.
  INT light = -1;
};

// Lights sampled for the shadow rays in place of the frame's single light:
// one light's contribution at a point, as light_sampling.h computes it
// (direction, distance and value before the surface's cosine and BRDF).
inline constexpr UINT kNoLightObject = ~0u;
struct PathLightSample {
  float3 direction;
  float distance;
  float3 value;
  // The light's diffuse and specular contributions: how much of it the
  // surface's diffuse lobe and its glossy lobes take.
  float diffuse = 1;
  float specular = 1;
  // The density per solid angle with which the list draws this direction
  // (the pick's probability times the light's own density), for weighing
  // it against the surface's samples that meet the light's body; 0 where
  // no bounce counts that body, so that the sample counts whole.
  float pdf = 0;
  // The light's object id (its records' objectId); kNoLightObject for a
  // light of no record.
  UINT objectId = kNoLightObject;
};
// `normal` is the unit geometric normal at a surface's point on the side
// its light samples count, which the pick may weigh, or zero off a surface.
class PathLights {
 public:
  virtual std::optional<PathLightSample> sample(const float3& point, const float3& normal, float u0, float u1,
                                                float u2) const = 0;
  // The same from the infinite lights alone; none when there are none.
  virtual std::optional<PathLightSample> sampleInfinite(const float3&, float, float, float) const {
    return std::nullopt;
  }
  // The lights of the list, its infinite ones first, and light `index`
  // alone at the point (its value not divided by a pick's probability).
  virtual UINT count() const = 0;
  virtual UINT infiniteCount() const = 0;
  virtual std::optional<PathLightSample> light(UINT index, const float3& point, float u1, float u2) const = 0;
  // The radiance of the lights' bodies at infinity (a sun's disc) that a
  // ray leaving the scene along unit `direction` meets.
  virtual float3 escaped(const float3& direction) const = 0;
  // The density per solid angle with which sample() at `point` and
  // `normal` draws unit `direction` onto the body of light `light` at
  // `distance`; 0 where that body is not weighed against the light's
  // samples.
  virtual float bodyPdf(UINT /*light*/, const float3& /*point*/, const float3& /*normal*/,
                        const float3& /*direction*/, float /*distance*/) const {
    return 0;
  }

 protected:
  ~PathLights() = default;
};

// A direction towards the environment drawn for direct light, its radiance
// and its density per solid angle.
struct EnvironmentSample {
  float3 direction;
  float3 radiance;
  float pdf;
};

// What a ray leaving the scene brings back by its direction, in place of
// the settings' constant sky. The environment is a light: each hit draws a
// direction towards it (sample) for a shadow ray, weighed by the power
// heuristic against the surface's own sample that leaves the scene, whose
// density there is pdf. Without a better guide both take the cosine about
// the hit's normal `n` (unit, on the ray's side).
class PathEnvironment {
 public:
  virtual float3 radiance(const float3& direction) const = 0;
  virtual std::optional<EnvironmentSample> sample(const float3& n, float u1, float u2) const;
  virtual float pdf(const float3& n, const float3& direction) const;

 protected:
  ~PathEnvironment() = default;
};

// What a ray covers: its width at the origin and the angle (radians) by
// which it widens per unit of distance. Camera rays start at the eye with
// no width and the angle of one pixel; a diffuse bounce starts at the hit's
// width with kDiffuseConeSpread, so indirect light reads coarse texture
// levels.
struct RayCone {
  float width = 0;
  float spread = 0;
};
inline constexpr float kDiffuseConeSpread = 0.25f;

// The bits of an instance's visibility mask that each kind of ray tests:
// an object or a light's body is seen by the rays whose bit its mask has.
inline constexpr UINT kCameraRayMask = 0x01, kReflectionRayMask = 0x02, kRefractionRayMask = 0x04,
                      kGIRayMask = 0x08, kShadowRayMask = 0x10;

class PathScene {
 public:
  // The nearest surface along the ray that a ray of the kind `rayMask`
  // names sees.
  virtual SurfaceHit closest(const float3& origin, const float3& direction, const RayCone& cone, UINT rayMask) = 0;
  // Whether anything that casts shadows lies on the segment from `origin`
  // over `distance`.
  virtual bool occluded(const float3& origin, const float3& direction, float distance) = 0;
  // What of a light's value the segment passes: zero where something that
  // casts shadows blocks it, else the product of what the surfaces that let
  // shadow rays through (SurfaceModel::shadowsPass) pass on it.
  virtual float3 shadowTransmittance(const float3& origin, const float3& direction, float distance) {
    return occluded(origin, direction, distance) ? float3{} : float3{1, 1, 1};
  }
  // Lays what the scene projects onto surfaces (its decals) over the
  // surface `hit` at `point`, reached by the camera ray or a later one.
  virtual void decorate(SurfaceHit& /*hit*/, const float3& /*point*/, bool /*cameraRay*/) {}

 protected:
  ~PathScene() = default;
};

// The cone of a camera ray through one pixel.
inline RayCone cameraRayCone(const PathSettings& settings) {
  return {0.0f, 2 * settings.camera.tanHalfFov / static_cast<float>(settings.height)};
}

// A path's first ray as a camera makes it: from `origin` along `direction`
// (unit), seeing nothing past `maxDistance` (a far clip plane), with its
// cone.
inline constexpr float kPathNoClip = 1e30f;
struct PrimaryRay {
  float3 origin;
  float3 direction;
  float maxDistance = kPathNoClip;
  RayCone cone;
};
// What one path brings back, and whether its first ray hit the scene (the
// pixel's coverage for alpha).
struct PathSample {
  float3 radiance;
  bool covered = false;
  // The radiance split into the light-path render elements.
  PathElements elements;
  // Who the first ray hit, for the mask elements.
  HitIds first;
};
// The random dimensions a camera may use for its pixel and lens sample;
// the path's own start at kPathFirstDimension.
inline constexpr UINT kPathFirstDimension = 2;

// The path of one sample along `ray` for pixel index `pixel` (its random
// numbers), otherwise as tracePath. With `cache`, its diffuse bounces read
// and fill the light cache as gpu/path/light_cache.h says; without, every
// bounce is traced to its end.
PathSample tracePathFrom(const PathSettings& settings, PathScene& scene, const PrimaryRay& ray, UINT pixel,
                         UINT sample, const PathLights* lights = nullptr, const PathEnvironment* environment = nullptr,
                         PathLightCache* cache = nullptr);

// The radiance one sample brings to pixel (x, y) through the settings'
// pinhole camera; with `lights`, each hit
// takes its direct light from one light they sample instead; with
// `environment`, rays leaving the scene take its radiance, not the sky's.
float3 tracePath(const PathSettings& settings, PathScene& scene, UINT x, UINT y, UINT sample,
                 const PathLights* lights = nullptr, const PathEnvironment* environment = nullptr);

// An object-space normal of a hit in world space, by the transpose of the
// hit's world-to-object matrix (row-major 3 x 4), unit length; zero for a
// zero normal.
float3 worldNormal(const float3& objectNormal, const std::array<float, 12>& worldToObject);
// A direction (an edge, say) of the object in world space; as given without
// a transform.
float3 worldVector(const float3& objectVector, const std::array<float, 12>* objectToWorld);

// A uniform number in [0, 1) for one dimension of one sample of a pixel.
float randomUnit(UINT seed, UINT pixel, UINT sample, UINT dimension);
// A 32-bit integer hash whose every output bit depends on every input bit.
UINT integerHash(UINT x);

}  // namespace gpu::shaders

#include "gpu/path/path_tracer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "gpu/path/sample_sequence.h"

namespace gpu::shaders {
namespace {

constexpr float kTraceEpsilon = 1e-4f;

// The dimensions of the sample sequence one bounce draws from, from the
// bounce's first: pairs for the light's point, the surface's direction and
// the environment's sample and to pick the light and the lobe, single ones
// for the roulette and for whether the light cache ends the path. Further
// light samples of a bounce and the fog's marching, which takes as many
// numbers as it steps, draw from ranges of their own.
constexpr UINT kBounceDimensions = 10;
constexpr UINT kLightPointDimension = 0, kLightPickDimension = 2, kLobeDimension = 3, kDirectionDimension = 4,
               kRouletteDimension = 6, kLightCacheDimension = 7, kDomeDimension = 8;
static_assert(kLightPickDimension % 2 == 0 && kLobeDimension == kLightPickDimension + 1,
              "the light pick and the lobe pick are one pair");
constexpr UINT kFurtherLightDimensions = 0x4000, kFogDimensions = 0x20000;

// A contribution after the first hit, its largest channel held at `limit`
// (0: as it is).
float3 clampedSecondary(const float3& c, float limit) {
  const float largest = std::max({c.x, c.y, c.z});
  return limit > 0 && largest > limit ? c * (limit / largest) : c;
}

// The lobes a surface has: one needs no number to be picked.
bool hasSeveralLobes(const SurfaceModel& m) {
  const auto some = [](const float3& c) { return c.x > 0 || c.y > 0 || c.z > 0; };
  return some(m.reflection) || some(m.refraction) || m.metalness > 0 || m.coat > 0;
}

// The sky of the settings as an environment.
class ConstantSky final : public PathEnvironment {
 public:
  explicit ConstantSky(const float3& sky) : sky_(sky) {}
  float3 radiance(const float3&) const override { return sky_; }

 private:
  const float3 sky_;
};

// The power heuristic's weight of a strategy of density `own` against one
// of density `other`.
float powerWeight(float own, float other) {
  const float a = own * own, b = other * other;
  return a + b > 0 ? a / (a + b) : 0.0f;
}

bool someLight(const float3& c) { return c.x > 0 || c.y > 0 || c.z > 0; }

}  // namespace

UINT integerHash(UINT x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

std::optional<EnvironmentSample> PathEnvironment::sample(const float3& n, float u1, float u2) const {
  const float3 direction = cosineAbout(n, u1, u2);
  const float density = pdf(n, direction);
  if (!(density > 0)) return std::nullopt;
  return EnvironmentSample{direction, radiance(direction), density};
}

float PathEnvironment::pdf(const float3& n, const float3& direction) const {
  return std::max(dot(n, direction), 0.0f) * (1.0f / 3.14159265358979f);
}

float3 worldNormal(const float3& objectNormal, const std::array<float, 12>& worldToObject) {
  const float4 row = mul(objectNormal, float3x4(worldToObject));
  const float3 world{row.x, row.y, row.z};
  const float size = length(world);
  return size > 0 ? world * (1.0f / size) : float3{};
}

float3 worldVector(const float3& e, const std::array<float, 12>* objectToWorld) {
  if (!objectToWorld) return e;
  const std::array<float, 12>& m = *objectToWorld;
  return float3{m[0] * e.x + m[1] * e.y + m[2] * e.z, m[4] * e.x + m[5] * e.y + m[6] * e.z,
                m[8] * e.x + m[9] * e.y + m[10] * e.z};
}

float randomUnit(UINT seed, UINT pixel, UINT sample, UINT dimension) {
  const UINT h = integerHash(seed ^ integerHash(pixel ^ integerHash(sample ^ integerHash(dimension + 0x9e3779b9U))));
  return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

float3 tracePath(const PathSettings& s, PathScene& scene, UINT x, UINT y, UINT sample, const PathLights* lights,
                 const PathEnvironment* environment) {
  const UINT pixel = y * s.width + x;
  const PathCamera& c = s.camera;
  const float aspect = static_cast<float>(s.width) / static_cast<float>(s.height);
  const auto [ux, uy] = sequencePair(s.seed, pixel, sample, 0);
  const float px = (2 * (x + ux) / s.width - 1) * c.tanHalfFov * aspect;
  const float py = (1 - 2 * (y + uy) / s.height) * c.tanHalfFov;
  const PrimaryRay ray{c.eye, normalize(c.forward + c.right * px + c.up * py), kPathNoClip, cameraRayCone(s)};
  return tracePathFrom(s, scene, ray, pixel, sample, lights, environment).radiance;
}

PathSample tracePathFrom(const PathSettings& s, PathScene& scene, const PrimaryRay& ray, UINT pixel, UINT sample,
                         const PathLights* lights, const PathEnvironment* environment, PathLightCache* cache) {
  const auto unit = [&](UINT dimension) { return sequenceUnit(s.seed, pixel, sample, dimension); };
  const auto pair = [&](UINT dimension) { return sequencePair(s.seed, pixel, sample, dimension); };
  UINT fogDimension = kFogDimensions;
  const auto fogNext = [&] { return unit(fogDimension++); };
  float3 origin = ray.origin;
  float3 direction = ray.direction;
  RayCone cone = ray.cone;
  bool covered = false;
  float3 weight{1, 1, 1}, radiance{0, 0, 0};
  // The product of the bounces' radiance compressions (BsdfSample::compression).
  float compressed = 1;
  const float3 lightNormal = cross(s.light.edgeU, s.light.edgeV);
  const float lightArea = std::sqrt(dot(lightNormal, lightNormal));
  const TracingOptions& o = s.tracing;
  UINT diffuseBounces = 0, reflectionBounces = 0, refractionBounces = 0;
  // The camera ray sees lights' bodies whole; so does a perfectly specular
  // bounce, whose direction no light sample finds, and a transmitted one:
  // light samples reach the reflecting side only, so none competes with
  // the transmission lobe for the light it finds.
  bool seesLightBodies = true;
  // The kind of the ray being traced, by the lobe that sent it.
  UINT rayMask = kCameraRayMask;
  PathElements elements;
  // Where what the camera ray's surface passes on goes, once its lobe is known.
  PathElement indirect = PathElement::GI;
  HitIds first;
  const ConstantSky constantSky(s.sky);
  const PathEnvironment& dome = environment ? *environment : constantSky;
  // The last hit's environment sample, for the weight of the environment
  // its bounce finds: whether it drew one for the lobes of that bounce,
  // the hit's normal (which its light picks weighed too) and the bounce's
  // density.
  bool domeSampled = false;
  float3 weighedNormal{};
  float bouncePdf = 0;
  // Whether the last bounce weighs the lights' bodies it meets against the
  // light samples of the hit it left, from where those started, and
  // whether that hit was the first. A bounce through a surface that shadow
  // rays pass keeps all of these: its light samples reached the light
  // beyond through it.
  bool bodiesWeighed = false;
  float3 bodyOrigin{};
  bool weighedFromFirstHit = false;
  const float lightShare = static_cast<float>(std::max(o.lightSamples, 1u));
  // Where the first hit's direct light found along its bounce goes.
  PathElement firstDirect = PathElement::Lighting;
  // With reflective caustics off: whether a diffuse bounce came before, and
  // whether the ray being traced left a glossy reflection after one, so
  // counts no light body it meets.
  bool diffuseBefore = false, causticRay = false;
  // Faces of solid bodies passed since the last weighed hit, into a body
  // counted up and out of one down: where they do not cancel, that hit's
  // shadow rays ended inside a body and were blocked (gpu/path/shadow_kernels.h),
  // so what the path meets is weighed against no light sample.
  INT crossings = 0;
  std::optional<LightCacheRecords> cached;
  if (cache) cached.emplace(*cache);
  for (UINT bounce = 0;; ++bounce) {
    const UINT bounceDimension = kPathFirstDimension + bounce * kBounceDimensions;
    // A non-finite contribution (a light sampled from right beside it) is
    // dropped whole, so the beauty and its elements stay finite and equal.
    const auto book = [&](const float3& c, PathElement element, bool clamped) {
      if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) return;
      const float3 added = clamped ? clampedSecondary(c, o.secondaryClamp) : c;
      radiance = radiance + added;
      elements.add(element, added);
    };
    const auto add = [&](const float3& c, PathElement first) {
      book(c, bounce == 0 ? first : indirect, bounce > 0);
    };
    // The environment a bounce finds along `d`: the direct light of the hit
    // it left (the first one or a later one) when that hit's own sample
    // could have found it there.
    const auto addEnvironment = [&](const float3& c, const float3& d) {
      if (!domeSampled || crossings != 0) return add(c, PathElement::Background);
      const float3 weighed = c * powerWeight(bouncePdf, dome.pdf(weighedNormal, d));
      book(weighed, weighedFromFirstHit ? firstDirect : indirect, !weighedFromFirstHit);
    };
    // The body of a light a ray from `from` meets `at` along `d`, `c` what
    // it sends there: the other half of the light samples of the hit the
    // bounce left, whose shadow ray reaches that point from `bodyOrigin`.
    const auto addLightBody = [&](const float3& c, const SurfaceHit& at, const float3& from, const float3& d) {
      if (!bodiesWeighed || at.light < 0 || !someLight(c) || causticRay) return;
      const float3 toBody = from + d * at.t - bodyOrigin;
      const float reach = length(toBody);
      if (!(reach > 0)) return;
      const float lightPdf =
          lights->bodyPdf(static_cast<UINT>(at.light), bodyOrigin, weighedNormal, toBody * (1 / reach), reach);
      if (!(lightPdf > 0)) return;
      book(c * powerWeight(bouncePdf, lightShare * lightPdf), weighedFromFirstHit ? firstDirect : indirect,
           !weighedFromFirstHit);
    };
    SurfaceHit h = scene.closest(origin, direction, cone, rayMask);
    // Past the camera's far clip plane the camera ray sees nothing.
    if (bounce == 0 && h.hit && h.t > ray.maxDistance) h = {};
    if (h.hit) scene.decorate(h, origin + direction * h.t, bounce == 0);
    if (bounce == 0) {
      covered = h.hit;
      first = h.ids;
      first.hit = h.hit;
    }
    if (bounce == 0 && s.simpleFogs.any()) {
      const float reach = h.hit ? h.t : ray.maxDistance;
      for (const SimpleFog& f : s.simpleFogs.fogs) {
        if (!f.on) continue;
        const float opacity = simpleFogOpacity(f, s.simpleFogs.yUp, origin, direction, reach);
        add(weight * f.colour * opacity, PathElement::Atmosphere);
        weight = weight * (1 - opacity);
      }
    }
    if (s.fog.on && (bounce == 0 || s.fog.secondaryRays)) {
      const float reach = h.hit ? h.t : bounce == 0 ? ray.maxDistance : kPathNoClip;
      const FogSegment fog = marchFog(s.fog, {origin, direction, reach, bounce == 0}, scene, lights, environment,
                                      s.sky, bounce == 0 || s.fog.gi, fogNext);
      add(weight * fog.radiance, PathElement::Atmosphere);
      weight = weight * fog.transmittance;
    }
    if (!h.hit) {
      addEnvironment(weight * dome.radiance(direction), direction);
      if ((seesLightBodies || crossings != 0) && lights && !causticRay) {
        add(weight * lights->escaped(direction), PathElement::SelfIllumination);
      }
      break;
    }
    add(weight * h.emission * o.emissionMultiplier, PathElement::SelfIllumination);
    if ((seesLightBodies || crossings != 0) && !causticRay) {
      add(weight * h.lightEmission, PathElement::SelfIllumination);
    } else if (!seesLightBodies && crossings == 0) {
      addLightBody(weight * h.lightEmission, h, origin, direction);
    }
    const float3 point = origin + direction * h.t;
    // The geometric normal on the ray's side, and the shading normal turned
    // to it; one the ray arrives behind is not used.
    const float3 n = dot(h.normal, direction) > 0 ? h.normal * -1.0f : h.normal;
    const bool smooth = dot(h.shadingNormal, h.shadingNormal) > 0;
    const float3 outward = smooth ? h.shadingNormal : h.normal;
    const bool entering = dot(outward, direction) < 0;
    const float3 wo = direction * -1.0f;
    float3 ns = smooth ? (dot(h.shadingNormal, n) < 0 ? h.shadingNormal * -1.0f : h.shadingNormal) : n;
    if (!(dot(ns, wo) > 0)) ns = n;
    SurfaceModel m = h.surface;
    m.diffuse = h.albedo;
    // The hit's lobes, once for its light samples, its bounce and their
    // densities.
    const SurfaceLobes lobes = surfaceLobesOf(m, ns, wo, entering);
    if (bounce == 0) elements.diffuseFilter = h.albedo;
    const float3 lit = point + n * kTraceEpsilon;
    // Direct light: f cos of the surface times the light's value where the
    // shadow ray is clear.
    // Lights' shadow rays pass through the fog; the environment's as the
    // bounce rays that find it do (secondaryRays), so both ways of finding
    // it agree.
    const auto direct = [&](const float3& l, float distance, const float3& value, float diffuse, float specular,
                            bool throughFog = true) {
      if (!(dot(n, l) > 0)) return;
      const SurfaceResponse r = evaluateSurfaceParts(m, lobes, ns, wo, l);
      const float3 f = r.diffuse * diffuse + r.specular * specular;
      if (!someLight(f) || !someLight(value)) return;
      const float3 unblocked = value * scene.shadowTransmittance(lit, l, distance - kTraceEpsilon);
      if (!someLight(unblocked)) return;
      const float3 passed =
          s.fog.on && throughFog ? unblocked * fogTransmittance(s.fog, lit, l, distance) : unblocked;
      if (bounce > 0) return add(weight * f * passed, indirect);
      add(weight * (r.diffuse * diffuse) * passed, PathElement::Lighting);
      add(weight * (r.specular * specular) * passed, PathElement::Specular);
    };
    // The first light sample's pick and the lobe's: one pair of dimensions.
    const bool severalLobes = hasSeveralLobes(m);
    const std::array<float, 2> picks =
        lights || severalLobes ? pair(bounceDimension + kLightPickDimension) : std::array<float, 2>{};
    if (lights) {
      const UINT samples = std::max(o.lightSamples, 1u);
      for (UINT k = 0; k < samples; ++k) {
        const UINT d = k == 0 ? bounceDimension : kFurtherLightDimensions + (bounce * samples + k) * 4;
        const float u0 = k == 0 ? picks[0] : unit(d + kLightPickDimension);
        const auto [u1, u2] = pair(d + kLightPointDimension);
        if (const std::optional<PathLightSample> l = lights->sample(lit, n, u0, u1, u2)) {
          // Weighed against the surface's own sample where a bounce may
          // meet the light's body.
          const float share =
              l->pdf > 0 ? powerWeight(lightShare * l->pdf, surfaceReflectionPdf(m, lobes, ns, wo, l->direction))
                         : 1.0f;
          direct(l->direction, l->distance, l->value * (share / lightShare), l->diffuse, l->specular);
        }
      }
    } else if (lightArea > 0 && dot(s.light.radiance, s.light.radiance) > 0) {
      const float3 target = s.light.corner + s.light.edgeU * unit(bounceDimension + kLightPointDimension) +
                            s.light.edgeV * unit(bounceDimension + kLightPointDimension + 1);
      const float3 toLight = target - lit;
      const float distance = std::sqrt(dot(toLight, toLight));
      const float3 l = toLight * (1.0f / distance);
      const float cosLight = -dot(lightNormal, l) / lightArea;
      if (cosLight > 0) direct(l, distance, s.light.radiance * (cosLight * lightArea / (distance * distance)), 1, 1);
    }
    // The environment as a light, through the lobes a light sample reaches.
    const bool sampleDome = hasNonSpecularLobe(m);
    if (sampleDome) {
      const auto [u1, u2] = pair(bounceDimension + kDomeDimension);
      if (const std::optional<EnvironmentSample> e = dome.sample(n, u1, u2)) {
        const float surfacePdf = surfaceReflectionPdf(m, lobes, ns, wo, e->direction);
        direct(e->direction, kPathNoClip, e->radiance * (powerWeight(e->pdf, surfacePdf) / e->pdf), 1, 1,
               s.fog.secondaryRays);
      }
    }
    const bool last = bounce == s.maxBounces;
    if (last && !sampleDome) break;
    const float pick = severalLobes ? picks[1] : 0.0f;
    const auto [u1, u2] = pair(bounceDimension + kDirectionDimension);
    std::optional<BsdfSample> b = sampleSurface(m, lobes, ns, wo, pick, u1, u2);
    if (!b) break;
    if (bounce == 0) indirect = indirectElement(*b);
    const bool ends = last || (b->diffuse ? !o.giOn || ++diffuseBounces > o.giBounces
                                          : b->transmitted ? ++refractionBounces > o.refractionBounces
                                                           : ++reflectionBounces > o.reflectionBounces);
    // Reflections leave on the ray's side of the geometry, refractions on
    // the other: a direction the smooth shading normal sends to the wrong
    // side of the facet is mirrored about the facet, so a reflection stays
    // above it and a transmission goes on into the object, and the path
    // goes on with the sample's weight.
    BsdfSample turned = *b;
    const float side = dot(n, turned.direction);
    if (turned.transmitted ? !(side < 0) : !(side > 0)) {
      if (side == 0 || !std::isfinite(side)) break;
      turned.direction = normalize(turned.direction - n * (2 * side));
    }
    b = turned;
    // A transmission keeps the kind of the ray it continues.
    if (!o.reflectiveCaustics && !b->transmitted) {
      causticRay = diffuseBefore && !b->diffuse;
      diffuseBefore = diffuseBefore || b->diffuse;
    }
    // Through a surface that shadow rays pass, the light beyond is what the
    // last weighed hit's light samples found through it.
    const bool passesThrough = b->transmitted && m.shadowsPass;
    if (passesThrough && ends) break;
    if (passesThrough && !m.thinWalled) crossings += entering ? 1 : -1;
    if (!passesThrough) {
      crossings = 0;
      const bool weighed = !b->specular && !b->transmitted;
      domeSampled = sampleDome && weighed;
      weighedNormal = n;
      bodiesWeighed = lights && weighed;
      bodyOrigin = lit;
      weighedFromFirstHit = bounce == 0;
      bouncePdf = weighed ? surfaceReflectionPdf(m, lobes, ns, wo, b->direction) : 0.0f;
    }
    if (bounce == 0) firstDirect = b->diffuse ? PathElement::Lighting : PathElement::Specular;
    if (ends) {
      // The path ends here, but the environment this bounce would find is
      // the other half of the hit's direct light.
      // So is a light's body it would meet, which only a traced ray tells.
      const auto passed = [&](float reach) {
        return s.fog.on && s.fog.secondaryRays ? weight * fogTransmittance(s.fog, lit, b->direction, reach) : weight;
      };
      if (bodiesWeighed) {
        const UINT mask = b->diffuse ? kGIRayMask : kReflectionRayMask;
        const SurfaceHit beyond = scene.closest(lit, b->direction, {cone.width + cone.spread * h.t, kDiffuseConeSpread},
                                                mask);
        if (!beyond.hit && domeSampled) {
          addEnvironment(passed(kPathNoClip) * b->weight * dome.radiance(b->direction), b->direction);
        }
        if (beyond.hit) {
          addLightBody(passed(beyond.t) * b->weight * beyond.lightEmission, beyond, lit, b->direction);
        }
      } else if (domeSampled) {
        const float3 seen = scene.shadowTransmittance(lit, b->direction, kPathNoClip);
        if (someLight(seen)) {
          addEnvironment(passed(kPathNoClip) * seen * b->weight * dome.radiance(b->direction), b->direction);
        }
      } else if (b->specular || b->transmitted) {
        // A specular or transmitted ray past the last bounce still shows
        // what it meets, unshaded: the environment it leaves to, the
        // emission and the light bodies it reaches, through the thin walls
        // on its way by what they pass straight (as through a transparent
        // surface), within the refraction bounces left.
        float3 from = b->transmitted ? point - n * kTraceEpsilon : lit;
        const UINT mask = b->transmitted ? kRefractionRayMask : kReflectionRayMask;
        const RayCone onward{cone.width + cone.spread * h.t, cone.spread};
        SurfaceHit beyond = scene.closest(from, b->direction, onward, mask);
        float3 through{1, 1, 1};
        for (UINT k = refractionBounces; beyond.hit && beyond.surface.thinWalled && k < o.refractionBounces; ++k) {
          SurfaceModel wall = beyond.surface;
          wall.diffuse = beyond.albedo;
          through = through * straightTransmission(wall, std::fabs(dot(beyond.normal, b->direction)));
          if (!someLight(through)) break;
          from = from + b->direction * beyond.t - beyond.normal * (dot(beyond.normal, b->direction) > 0 ? -kTraceEpsilon
                                                                                                       : kTraceEpsilon);
          beyond = scene.closest(from, b->direction, onward, kRefractionRayMask);
        }
        if (someLight(through) && !beyond.hit) {
          const float3 carried = passed(kPathNoClip) * b->weight * through;
          add(carried * dome.radiance(b->direction), PathElement::Background);
          if (lights && !causticRay) add(carried * lights->escaped(b->direction), PathElement::SelfIllumination);
        } else if (someLight(through) && !beyond.surface.thinWalled) {
          const float3 seen = beyond.emission * o.emissionMultiplier + (causticRay ? float3{} : beyond.lightEmission);
          add(passed(beyond.t) * b->weight * through * seen, PathElement::SelfIllumination);
        }
      }
      break;
    }
    // Cells are read past a path's first diffuse bounce (and at the camera's
    // hit with filterPrimary): only those hits' cells are worth filling.
    if (cached && b->diffuse && (cache->options().filterPrimary || diffuseBounces >= 2)) {
      const LightCacheOptions& lc = cache->options();
      // The diffuse bounces left after this one key the cell, so that the
      // cache keeps the bounce limits.
      const UINT left = o.giBounces == kUnbounded ? kUnbounded : o.giBounces - diffuseBounces;
      const UINT key = lightCacheKey(point, n, lc.cellSize, left);
      const bool reads = bounce == 0 ? lc.filterPrimary
                                     : rayMask == kGIRayMask && !(h.t < lc.retraceThreshold * lc.cellSize);
      if (const std::optional<float3> incident =
              reads ? cache->read(key, unit(bounceDimension + kLightCacheDimension)) : std::nullopt) {
        book(weight * b->weight * *incident, indirect, true);
        break;
      }
      cached->record(key, radiance, weight * b->weight);
    }
    weight = weight * b->weight;
    compressed = compressed * b->compression;
    if (weight[0] == 0 && weight[1] == 0 && weight[2] == 0) break;
    // A path that has found no light yet is not ended by the roulette: its
    // end would leave the sample black where a path could still reach the
    // light (under glass that stops shadow rays, in a shadow).
    if (bounce + 1 >= o.rouletteStart && someLight(radiance)) {
      // Inside a denser medium the weight carries the radiance's
      // compression, which the way out undoes: the roulette judges the path
      // by what it carries outside, or it would end most paths in glass.
      float survive = std::min(1.0f, std::max({weight.x, weight.y, weight.z}) / compressed);
      if (o.terminationOn) survive = std::clamp(survive, 1 - o.maxTermination, 1 - o.minTermination);
      if (!(unit(bounceDimension + kRouletteDimension) < survive)) break;
      weight = weight * (1.0f / survive);
    }
    direction = b->direction;
    origin = b->transmitted ? point - n * kTraceEpsilon : lit;
    if (!passesThrough) seesLightBodies = b->specular || b->transmitted;
    rayMask = b->diffuse ? kGIRayMask : b->transmitted ? kRefractionRayMask : kReflectionRayMask;
    cone = {cone.width + cone.spread * h.t, b->specular ? cone.spread : kDiffuseConeSpread};
  }
  if (cached) cached->finish(radiance);
  return {radiance, covered, elements, first};
}

}  // namespace gpu::shaders

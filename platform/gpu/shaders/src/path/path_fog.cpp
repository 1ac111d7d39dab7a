// The scattering fog's march; what it computes is written in gpu/path/path_fog.h.
#include "gpu/path/path_fog.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gpu/lights/environment_lookup.h"
#include "gpu/kernels.h"
#include "gpu/graph/material_eval.h"
#include "gpu/path/path_tracer.h"
#include "gpu/graph/shading_graph_eval.h"

namespace gpu::shaders {
namespace {

constexpr float kEpsilon = 1e-4f;
constexpr float kFar = 1e30f;
constexpr float kIsotropicPhase = 1.0f / (4.0f * std::numbers::pi_v<float>);

float largest(const float3& c) { return std::max({c.x, c.y, c.z}); }
float smallest(const float3& c) { return std::min({c.x, c.y, c.z}); }

float3 exponential(const float3& c) { return {std::exp(c.x), std::exp(c.y), std::exp(c.z)}; }

// [near, far] of a ray cut to the layer below `height` on the up axis;
// none when it misses the layer.
std::optional<FogSpan> layerSpan(float height, bool yUp, const float3& origin, const float3& direction, float near,
                                 float far) {
  const float up = yUp ? origin.y : origin.z;
  const float rise = yUp ? direction.y : direction.z;
  if (rise == 0) {
    if (up > height) return std::nullopt;
  } else {
    const float crossing = (height - up) / rise;
    if (rise > 0) {
      far = std::min(far, crossing);
    } else {
      near = std::max(near, crossing);
    }
  }
  if (!(far > near)) return std::nullopt;
  return FogSpan{near, far};
}

// The stretches of a ray the fog fills, laid end to end: distance s into
// them lies at(s) along the ray.
struct FogSpans {
  std::vector<FogSpan> spans;

  float total() const {
    float sum = 0;
    for (const FogSpan& span : spans) sum += span.far - span.near;
    return sum;
  }
  float at(float s) const {
    for (size_t k = 0;; ++k) {
      const FogSpan& span = spans[k];
      const float length = span.far - span.near;
      if (s < length || k + 1 == spans.size()) return span.near + s;
      s -= length;
    }
  }
};

// The layer's stretch of the ray, the camera's start and end applied,
// within the fog's gizmos when it has them; none when the ray meets no fog.
std::optional<FogSpans> fogSpans(const PathFog& fog, const float3& origin, const float3& direction, float length,
                                 bool camera) {
  float near = 0, far = length;
  if (camera) {
    near = std::max(near, fog.start);
    if (fog.end > 0) far = std::min(far, fog.end);
  }
  const std::optional<FogSpan> layer = layerSpan(fog.height, fog.yUp, origin, direction, near, far);
  if (!layer) return std::nullopt;
  if (!fog.gizmos) return FogSpans{{*layer}};
  FogSpans inside{fog.gizmos->inside(origin, direction, layer->near, layer->far)};
  if (inside.spans.empty()) return std::nullopt;
  return inside;
}

// A transmittance `t` of the fog's medium with its opacity held at the
// maximum.
float3 opacityLimited(const PathFog& fog, const float3& t) {
  return float3{1, 1, 1} - (float3{1, 1, 1} - t) * fog.maxOpacity;
}

// The fog's transmittance over `length` of its medium, its opacity held
// at the maximum.
float3 transmittanceOver(const PathFog& fog, float length) {
  return opacityLimited(fog, exponential(fog.extinction * -length));
}

// A direction uniform over the sphere.
float3 sphereDirection(float u0, float u1) {
  const float z = 1 - 2 * u0;
  const float r = std::sqrt(std::max(0.0f, 1 - z * z));
  const float phi = 2 * std::numbers::pi_v<float> * u1;
  return {r * std::cos(phi), r * std::sin(phi), z};
}

// e^(-extinction x length) per channel; a channel without extinction
// passes everything, however long the stretch.
float3 passing(const float3& extinction, float length) {
  float3 t{1, 1, 1};
  for (int c = 0; c < 3; ++c) {
    if (extinction[c] > 0) t[c] = std::exp(-extinction[c] * length);
  }
  return t;
}

// The extinction exponent of a transparency colour: 0.375 gives 1.
float3 transparencyExponent(const float3& transparency) {
  const float ln0375 = std::log(0.375f);
  float3 e{};
  for (int c = 0; c < 3; ++c) e[c] = std::max(std::log(std::max(transparency[c], 0.000001f)) / ln0375, 0.0f);
  return e;
}

// How far a march goes: to where the untextured fog would fall below the
// cutoff in every channel, or its steps' length without extinction.
float marchReach(const PathFog& fog) {
  const float thinnest = smallest(fog.extinction);
  return thinnest > 0 ? -std::log(fog.cutoff) / thinnest
                      : static_cast<float>(fog.maxSteps) * std::max(fog.step, kEpsilon);
}

UINT marchSteps(const PathFog& fog, float length) {
  const float wanted = std::ceil(length / std::max(fog.step, kEpsilon));
  return std::clamp(static_cast<UINT>(std::min(wanted, 1e9f)), 1u, fog.maxSteps);
}

// The most steps a shadow ray takes through a textured fog: a march's
// every step casts two, so a march's cost grows with its steps times these.
constexpr UINT kShadowSteps = 16;

// A textured fog's transmittance over its stretches of a ray: steps at
// their middles (at most kShadowSteps), the medium of the last going on
// past the reach.
float3 texturedTransmittance(const PathFog& fog, const float3& origin, const float3& direction,
                             const FogSpans& spans) {
  const float whole = spans.total();
  const float length = std::min(whole, marchReach(fog));
  const UINT steps = std::min(marchSteps(fog, length), kShadowSteps);
  const float stride = length / static_cast<float>(steps);
  float3 t{1, 1, 1}, last{};
  for (UINT i = 0; i < steps; ++i) {
    last = fogMediumAt(fog, origin + direction * spans.at((static_cast<float>(i) + 0.5f) * stride)).extinction;
    t = t * passing(last, stride);
    // Below the cutoff nothing behind shows.
    if (largest(t) < fog.cutoff) return {};
  }
  if (whole > length) t = t * passing(last, whole - length);
  return t;
}

// The scene's graphs over the bound node stream, for one thread's rays.
class BoundFogGraphs final : public FogGraphs {
 public:
  BoundFogGraphs(const Bindings& b, const std::array<INT, 7>& words, bool yUp)
      : density_(b, words[0]), colour_(b, words[3]), words_(words), yUp_(yUp) {}

  FogTexel at(const float3& p) const override {
    ShadingPoint point;
    point.uvw = {p.x, p.y, p.z};
    point.position = point.uvw;
    point.hasPosition = true;
    point.up = yUp_ ? std::array<float, 3>{0, 1, 0} : std::array<float, 3>{0, 0, 1};
    point.normal = point.up;
    FogTexel texel;
    const auto slot = [&](size_t k, size_t size) {
      return words_[k] >= 0 && static_cast<size_t>(words_[k]) + size <= locals_.size();
    };
    const auto colour = [&](size_t k) {
      const auto at = static_cast<size_t>(words_[k]);
      return float3{locals_[at], locals_[at + 1], locals_[at + 2]};
    };
    if (words_[0] >= 0 && density_.evaluate(point, locals_)) {
      if (slot(1, 1)) texel.density = locals_[static_cast<size_t>(words_[1])];
      if (slot(2, 3)) texel.transparency = colour(2);
    }
    if (words_[3] >= 0 && colour_.evaluate(point, locals_)) {
      if (slot(4, 3)) texel.colour = colour(4);
      if (slot(5, 3)) texel.emission = colour(5);
      if (slot(6, 1)) texel.emissionMultiplier = locals_[static_cast<size_t>(words_[6])];
    }
    return texel;
  }

 private:
  BoundGraph density_;
  BoundGraph colour_;
  std::array<INT, 7> words_;
  bool yUp_;
  mutable std::vector<float> locals_;
};

UINT noiseHash(INT x, INT y, INT z) {
  auto h = static_cast<UINT>(x) * 0x8da6b343U ^ static_cast<UINT>(y) * 0xd8163841U ^ static_cast<UINT>(z) * 0xcb1ab31fU;
  h ^= h >> 16;
  h *= 0x7feb352dU;
  h ^= h >> 15;
  h *= 0x846ca68bU;
  h ^= h >> 16;
  return h;
}

// Value noise in [0, 1] over the integer lattice, its corners blended by
// the quintic fade.
float valueNoise(const float3& p) {
  const float fx = std::floor(p.x), fy = std::floor(p.y), fz = std::floor(p.z);
  const auto ix = static_cast<INT>(fx), iy = static_cast<INT>(fy), iz = static_cast<INT>(fz);
  const auto fade = [](float t) { return t * t * t * (t * (t * 6 - 15) + 10); };
  const float wx = fade(p.x - fx), wy = fade(p.y - fy), wz = fade(p.z - fz);
  const auto corner = [&](INT dx, INT dy, INT dz) {
    return static_cast<float>(noiseHash(ix + dx, iy + dy, iz + dz) >> 8) * (1.0f / 16777216.0f);
  };
  const auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
  const float x00 = lerp(corner(0, 0, 0), corner(1, 0, 0), wx), x10 = lerp(corner(0, 1, 0), corner(1, 1, 0), wx);
  const float x01 = lerp(corner(0, 0, 1), corner(1, 0, 1), wx), x11 = lerp(corner(0, 1, 1), corner(1, 1, 1), wx);
  return lerp(lerp(x00, x10, wy), lerp(x01, x11, wy), wz);
}

}  // namespace

float smokeNoise(const float3& point, UINT octaves) {
  // Beyond float's integers there is no lattice to read.
  if (!(std::fabs(point.x) < 1e7f && std::fabs(point.y) < 1e7f && std::fabs(point.z) < 1e7f)) return 0.5f;
  float sum = 0, weight = 0, amplitude = 1, frequency = 1;
  for (UINT i = 0; i < octaves; ++i) {
    sum += amplitude * valueNoise(point * frequency);
    weight += amplitude;
    amplitude *= 0.5f;
    frequency *= 2.0f;
  }
  return weight > 0 ? sum / weight : 0.0f;
}

namespace {

FogMedium texturedMediumAt(const PathFog& fog, const float3& point) {
  FogMedium m{fog.extinction, fog.density, fog.colour, fog.emission};
  if (!fog.textured()) return m;
  float share = 1;
  float3 exponent = fog.transparencyExponent;
  if (fog.smokeIterations > 0) {
    const float noise = smokeNoise(point * (1.0f / std::max(fog.smokeSize, kEpsilon)), fog.smokeIterations);
    share = std::pow(noise, fog.smokeExponent);
  }
  if (fog.graphs) {
    const FogTexel t = fog.graphs->at(point);
    if (t.density) share = std::max(*t.density, 0.0f);
    if (t.transparency) exponent = transparencyExponent(*t.transparency);
    const float k = fog.colourTextureMultiplier, ke = fog.emissionTextureMultiplier;
    if (t.colour) m.colour = fog.colour * (1 - k) + *t.colour * k;
    if (t.emission) m.emission = fog.emission * (1 - ke) + *t.emission * (t.emissionMultiplier.value_or(1.0f) * ke);
  }
  float ground = 0;
  if (fog.groundDensity > 0) {
    const float above = (fog.yUp ? point.y : point.z) - fog.groundHeight;
    if (above <= 0) {
      ground = fog.groundDensity;
    } else if (above < fog.groundTransition) {
      ground = fog.groundDensity * (1 - above / fog.groundTransition);
    }
  }
  m.density = fog.density * share + ground;
  for (int c = 0; c < 3; ++c) m.extinction[c] = std::clamp(exponent[c] * m.density, 0.0f, 1000.0f);
  return m;
}

}  // namespace

FogMedium fogMediumAt(const PathFog& fog, const float3& point) {
  FogMedium m = texturedMediumAt(fog, point);
  if (fog.gizmos && fog.gizmos->fades()) {
    const float share = fog.gizmos->densityShare(point);
    m.density *= share;
    m.extinction = m.extinction * share;
  }
  return m;
}

SimpleFogs boundSimpleFogs(const Bindings& b, UINT options) {
  const auto number = [&](UINT w) { return b.constant<float>(options, w * 4); };
  SimpleFogs out;
  for (UINT k = 0; k < 2; ++k) {
    const UINT at = k * SimpleFogWord::kStride;
    SimpleFog& f = out.fogs[k];
    f.on = b.constant<UINT>(options, (SimpleFogWord::kOn + at) * 4) != 0;
    if (!f.on) continue;
    f.density = std::max(number(SimpleFogWord::kDensity + at), 0.0f);
    f.height = number(SimpleFogWord::kHeight + at);
    f.start = number(SimpleFogWord::kStart + at);
    f.opacity = std::clamp(number(SimpleFogWord::kOpacity + at), 0.0f, 1.0f);
    const UINT c = SimpleFogWord::kColour + 3 * k;
    f.colour = {number(c), number(c + 1), number(c + 2)};
  }
  if (out.any()) out.yUp = (b.constant<UINT>(options, kEnvironmentMappingWord * 4) & kEnvironmentYUp) != 0;
  return out;
}

float simpleFogOpacity(const SimpleFog& fog, bool yUp, const float3& origin, const float3& direction, float length) {
  const std::optional<FogSpan> span = layerSpan(fog.height, yUp, origin, direction, std::max(fog.start, 0.0f), length);
  if (!span || !(fog.density > 0)) return 0;
  return fog.opacity * (1 - std::exp(-fog.density * (span->far - span->near)));
}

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
  fog.transparencyExponent = max(colour(FogWord::kTransparencyExponent), float3{});
  fog.smokeIterations = word(FogWord::kSmokeIterations);
  fog.smokeSize = number(FogWord::kSmokeSize);
  fog.smokeExponent = number(FogWord::kSmokeExponent);
  fog.groundDensity = std::max(number(FogWord::kGroundDensity), 0.0f);
  fog.groundHeight = number(FogWord::kGroundHeight);
  fog.groundTransition = std::max(number(FogWord::kGroundTransition), 0.0f);
  fog.colourTextureMultiplier = std::clamp(number(FogWord::kColourTextureMultiplier), 0.0f, 1.0f);
  fog.emissionTextureMultiplier = std::clamp(number(FogWord::kEmissionTextureMultiplier), 0.0f, 1.0f);
  std::array<INT, 7> graphs{};
  for (UINT k = 0; k < 7; ++k) graphs[k] = b.constant<INT>(options, (FogWord::kDensityGraph + k) * 4);
  if (graphs[0] >= 0 || graphs[3] >= 0) fog.graphs = std::make_shared<BoundFogGraphs>(b, graphs, fog.yUp);
  fog.gizmos = boundFogGizmos(b, kFogGizmoRegister);
  return fog;
}

float3 fogTransmittance(const PathFog& fog, const float3& origin, const float3& direction, float length) {
  const std::optional<FogSpans> spans = fogSpans(fog, origin, direction, length, false);
  if (!spans) return {1, 1, 1};
  if (fog.varies()) return opacityLimited(fog, texturedTransmittance(fog, origin, direction, *spans));
  // A shadow ray that stays in the fog for ever sees nothing through it,
  // unless the fog lets every channel through.
  return transmittanceOver(fog, spans->total());
}

namespace {

// The environment directions of a march's steps: the first step's two
// numbers shift a low-discrepancy sequence over the square the sphere is
// drawn from (the R2 sequence, of the plastic number), whose points the
// later steps take in turn. Every step's direction stays uniform over the
// sphere, while the first few steps, which weigh the most, already cover
// it evenly.
class SphereSequence {
 public:
  // The numbers of step `i`'s direction; the first step draws them.
  std::array<float, 2> at(UINT i, const std::function<float()>& random) {
    if (i == 0) {
      shift_ = {random(), random()};
      return shift_;
    }
    const auto wrap = [](double v) { return static_cast<float>(v - std::floor(v)); };
    const double k = static_cast<double>(i);
    return {wrap(shift_[0] + k * 0.7548776662466927), wrap(shift_[1] + k * 0.5698402909980532)};
  }

 private:
  std::array<float, 2> shift_{};
};

// The gizmos that choose the lights scattering in the fog; none where
// every light scatters.
const FogGizmos* choosingGizmos(const PathFog& fog) {
  return fog.gizmos && fog.gizmos->choosesLights() ? fog.gizmos.get() : nullptr;
}

// The light of the list one point of a march receives, scattered towards
// the ray, through shadow rays the fog dims: every light (every infinite
// one with onlyInfiniteLights) of a list of at most kFogGatheredLights,
// else that many picks of the list's sampling, their mean taken.
float3 gatheredLights(const PathFog& fog, const float3& point, PathScene& scene, const PathLights& lights,
                      const std::function<float()>& random) {
  float3 light{};
  // Where gizmos choose their lights, the others pass through.
  const FogGizmos* choosing = choosingGizmos(fog);
  const auto add = [&](const std::optional<PathLightSample>& l, float weight) {
    if (!l || !(largest(l->value) > 0) || (choosing && !choosing->scatters(point, l->objectId))) return;
    const float3 passed = scene.shadowTransmittance(point, l->direction, l->distance - kEpsilon);
    if (largest(passed) > 0) {
      light = light + l->value * passed * (l->diffuse * weight * kIsotropicPhase) *
                          fogTransmittance(fog, point, l->direction, l->distance);
    }
  };
  const UINT count = fog.onlyInfiniteLights ? lights.infiniteCount() : lights.count();
  if (count <= kFogGatheredLights) {
    for (UINT k = 0; k < count; ++k) {
      const float u1 = random(), u2 = random();
      add(lights.light(k, point, u1, u2), 1);
    }
    return light;
  }
  for (UINT k = 0; k < kFogGatheredLights; ++k) {
    const float u0 = random(), u1 = random(), u2 = random();
    add(fog.onlyInfiniteLights ? lights.sampleInfinite(point, u0, u1, u2) : lights.sample(point, float3{}, u0, u1, u2),
        1.0f / static_cast<float>(kFogGatheredLights));
  }
  return light;
}

// The light one point of a march receives, scattered towards the ray: the
// list's lights and one direction of the environment (step `i` of
// `directions`), through shadow rays the fog dims.
float3 inScattered(const PathFog& fog, const float3& point, PathScene& scene, const PathLights* lights,
                   const PathEnvironment* environment, const float3& sky, SphereSequence& directions, UINT i,
                   const std::function<float()>& random) {
  float3 light = lights ? gatheredLights(fog, point, scene, *lights, random) : float3{};
  // The environment over the sphere: its radiance times the phase over
  // the uniform direction's density is the radiance itself. Gizmos that
  // choose their lights and do not list it let it pass.
  const std::array<float, 2> u = directions.at(i, random);
  const FogGizmos* choosing = choosingGizmos(fog);
  if (choosing && !choosing->scatters(point, kFogGizmoEnvironment)) return light;
  const float3 w = sphereDirection(u[0], u[1]);
  const float3 seen = environment ? environment->radiance(w) : sky;
  if (!(largest(seen) > 0)) return light;
  const float3 passed = scene.shadowTransmittance(point, w, kFar);
  return largest(passed) > 0 ? light + seen * passed * fogTransmittance(fog, point, w, kFar) : light;
}

}  // namespace

FogSegment marchFog(const PathFog& fog, const FogRay& ray, PathScene& scene, const PathLights* lights,
                    const PathEnvironment* environment, const float3& sky, bool inScatter,
                    const std::function<float()>& random) {
  FogSegment out;
  const std::optional<FogSpans> spans = fogSpans(fog, ray.origin, ray.direction, ray.length, ray.camera);
  if (!spans) return out;
  if (!inScatter) {
    out.transmittance = fog.varies()
                            ? opacityLimited(fog, texturedTransmittance(fog, ray.origin, ray.direction, *spans))
                            : transmittanceOver(fog, spans->total());
    return out;
  }
  // Past the distance where every channel of the untextured fog falls
  // below the cutoff, nothing behind it shows; without extinction the steps
  // bound the march. A textured fog's medium is read at each step's
  // jittered point.
  const float whole = spans->total();
  const float length = std::min(whole, marchReach(fog));
  const UINT steps = marchSteps(fog, length);
  const float stride = length / static_cast<float>(steps);
  SphereSequence directions;
  float3 before{1, 1, 1};  // the transmittance to the step's start, no opacity limit
  float3 last{};
  float marched = 0;
  for (UINT i = 0; i < steps; ++i) {
    const float3 point = ray.origin + ray.direction * spans->at((static_cast<float>(i) + random()) * stride);
    const FogMedium m = fogMediumAt(fog, point);
    last = m.extinction;
    const float3 after = before * passing(m.extinction, stride);
    const float3 light = inScattered(fog, point, scene, lights, environment, sky, directions, i, random);
    const float3 absorbed = before - after;
    out.radiance = out.radiance + m.colour * light * fog.lightBoost * absorbed;
    for (int c = 0; c < 3; ++c) {
      const float e = m.extinction[c];
      out.radiance[c] += m.emission[c] * m.density * (e > 0 ? absorbed[c] / e : before[c] * stride);
    }
    before = after;
    marched = static_cast<float>(i + 1) * stride;
    if (largest(before) < fog.cutoff) break;
  }
  // What lies past where the march stopped is dimmed by the medium of its
  // last step: a march cut short by the cutoff hides it.
  if (whole > marched) before = before * passing(last, whole - marched);
  out.radiance = out.radiance * fog.maxOpacity;
  out.transmittance = opacityLimited(fog, before);
  return out;
}

}  // namespace gpu::shaders

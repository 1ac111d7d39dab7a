// The path tracer's surface model; what each parameter means is written in
// gpu/surface_model.h.
#include "gpu/surface_model.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "gpu/material_eval.h"

namespace gpu::shaders {
namespace {

// Splits a surface into four lobes (diffuse, specular, the refraction's interface reflection and
// transmission), then either picks one outgoing direction from them or evaluates them for a given
// pair. surfaceModelOf fills the model from a material; sampleSurface and evaluateSurfaceParts
// both take their tints from lobesOf, so a change to the energy split reaches both. Both expect wo
// to point away from the surface on the side of n, and yield nothing otherwise. Mirror-like lobes
// come out of sampling alone, since evaluation skips them. No state is kept between calls.
constexpr float kSurfacePi = 3.14159265358979f;
// Roughness below this is a perfect mirror: GGX of smaller alpha underflows.
constexpr float kSmallestAlpha = 1e-3f;

float mean3(const float3& c) { return (c.x + c.y + c.z) / 3.0f; }
float3 clamp01(const float3& c) {
  return {std::clamp(c.x, 0.0f, 1.0f), std::clamp(c.y, 0.0f, 1.0f), std::clamp(c.z, 0.0f, 1.0f)};
}

// Squaring makes glossiness perceptually even: 0.5 gives alpha 0.25, while 0.97 gives 0.0009,
// already under kSmallestAlpha and so a mirror.
float alphaOf(float glossiness) {
  const float roughness = 1.0f - std::clamp(glossiness, 0.0f, 1.0f);
  return roughness * roughness;
}

// At cosH 1 this peaks at 1 / (pi alpha²), about 5.1 for alpha 0.25. Alpha 0 would divide zero by
// zero there, so callers must filter out mirror lobes first.
float ggxD(float cosH, float alpha) {
  const float a2 = alpha * alpha;
  const float d = cosH * cosH * (a2 - 1) + 1;
  return a2 / (kSurfacePi * d * d);
}

float smithG1(float cosV, float alpha) {
  const float c = std::max(cosV, 1e-6f);
  const float a2 = alpha * alpha;
  return 2 * c / (c + std::sqrt(a2 + (1 - a2) * c * c));
}

// Both wo and the result point away from the surface; n must be of unit length or the result's
// length changes.
float3 reflect(const float3& wo, const float3& n) { return n * (2 * dot(wo, n)) - wo; }

// The direction `wo` (pointing away on the side of `n`) takes through an
// interface of relative index eta (outside over inside); none under total
// internal reflection.
std::optional<float3> refract(const float3& wo, const float3& n, float eta) {
  // Snell's law as sin²T = sin²I / eta². With cosI 0.6, eta 1.5 gives 0.64 / 2.25 = 0.28 and the
  // ray bends; eta 1 / 1.5 gives 1.44, so there is no transmitted ray.
  const float cosI = dot(wo, n);
  const float sin2T = (1 - cosI * cosI) / (eta * eta);
  if (sin2T >= 1) return std::nullopt;
  const float cosT = std::sqrt(1 - sin2T);
  return normalize(wo * (-1.0f / eta) + n * (cosI / eta - cosT));
}

// A GGX micro-normal about `n`.
float3 sampleMicroNormal(const float3& n, float alpha, float u1, float u2) {
  float3 t, b;
  orthonormalFrame(n, t, b);
  // Inverts the GGX distribution weighted by cosH, the density that the weight in sampleSurface
  // divides out. The floor keeps the tangent finite as u1 reaches 1.
  const float tan2 = alpha * alpha * u1 / std::max(1 - u1, 1e-7f);
  const float cosH = 1 / std::sqrt(1 + tan2), sinH = std::sqrt(std::max(0.0f, 1 - cosH * cosH));
  const float phi = 2 * kSurfacePi * u2;
  return normalize(t * (sinH * std::cos(phi)) + b * (sinH * std::sin(phi)) + n * cosH);
}

float3 cosineAbout(const float3& n, float u1, float u2) {
  float3 t, b;
  orthonormalFrame(n, t, b);
  const float r = std::sqrt(u1), phi = 2 * kSurfacePi * u2;
  return normalize(t * (r * std::cos(phi)) + b * (r * std::sin(phi)) + n * std::sqrt(std::max(0.0f, 1 - u1)));
}

// The tints of the model's lobes at incidence cosine `cosO`: diffuse,
// specular (reflection glossiness), the refraction's Fresnel reflection
// (refraction glossiness) and the transmission.
struct Lobes {
  // Indexed by Lobe. The four tints add up to at most 1 in each channel, so no lobe split creates
  // energy.
  std::array<float3, 4> tint;
  float eta;  // of the refraction, for the ray's side
};
enum Lobe { kDiffuseLobe = 0, kSpecularLobe = 1, kInterfaceLobe = 2, kTransmissionLobe = 3 };

// Specular takes its share first and the other lobes divide what is left. With reflection 0.5,
// diffuse 0.8 and no Fresnel, metal or refraction, specular is 0.5 and diffuse (1 - 0.5) * 0.8 =
// 0.4.
Lobes lobesOf(const SurfaceModel& m, float cosO, bool entering) {
  Lobes l{};
  const float3 one{1, 1, 1};
  const float fresnelEta = entering ? m.fresnelIor : 1.0f / std::max(m.fresnelIor, 1e-6f);
  const float fs = m.fresnelIor > 0 ? dielectricFresnel(cosO, fresnelEta) : 1.0f;
  float3 specular = clamp01(m.reflection) * fs;
  const float metal = std::clamp(m.metalness, 0.0f, 1.0f);
  if (metal > 0) {
    // Schlick's curve from the diffuse colour as the conductor's F0.
    const float k = std::pow(1 - std::clamp(cosO, 0.0f, 1.0f), 5.0f);
    const float3 f0 = clamp01(m.diffuse);
    const float3 conductor = clamp01(m.reflection) * (f0 + (one - f0) * k);
    specular = specular * (1 - metal) + conductor * metal;
  }
  // Full metalness leaves nothing here, which removes diffuse, interface and transmission
  // together.
  const float3 rest = (one - specular) * (1 - metal);
  const float3 refraction = clamp01(m.refraction);
  l.eta = m.thinWalled ? 1.0f : (entering ? m.refractionIor : 1.0f / std::max(m.refractionIor, 1e-6f));
  // A thin wall passes light straight on with eta 1, which would reflect nothing short of grazing,
  // so its Fresnel share is taken from the material's index instead, the same from both sides.
  const float fr = m.refractionIor > 0 && !m.thinWalled ? dielectricFresnel(cosO, l.eta)
                                                        : dielectricFresnel(cosO, std::max(m.refractionIor, 1.0f));
  l.tint[kDiffuseLobe] = rest * (one - refraction) * clamp01(m.diffuse);
  l.tint[kSpecularLobe] = specular;
  l.tint[kInterfaceLobe] = rest * refraction * fr;
  l.tint[kTransmissionLobe] = rest * refraction * (1 - fr);
  return l;
}

// f cos of a glossy reflection lobe of `alpha` for the pair of directions.
float glossyTerm(const float3& n, const float3& wo, const float3& wi, float alpha) {
  // The cosI of "f cos" cancels the one in the GGX denominator, leaving 4 cosO. Fresnel is left
  // out because the tints already hold it.
  const float cosO = dot(n, wo), cosI = dot(n, wi);
  if (cosO <= 0 || cosI <= 0) return 0;
  const float3 h = normalize(wo + wi);
  return ggxD(dot(n, h), alpha) * smithG1(cosO, alpha) * smithG1(cosI, alpha) / (4 * cosO);
}

float glossinessOfLobe(const SurfaceModel& m, int lobe) {
  return lobe == kSpecularLobe ? m.glossiness : m.refractionGlossiness;
}

}  // namespace

// The helper axis is never parallel to a unit n: x is used only while |n.x| is at most 0.5. A
// parallel one would make the cross product zero and the normalisation undefined.
void orthonormalFrame(const float3& n, float3& t, float3& b) {
  const float3 helper = std::fabs(n.x) > 0.5f ? float3{0, 1, 0} : float3{1, 0, 0};
  t = normalize(cross(helper, n));
  b = cross(n, t);
}

// Unpolarised reflectance, with eta the far side's index over the near side's. Head on at eta 1.5,
// rs is -0.2 and rp 0.2, giving 0.04. The negated test also sends a NaN eta to 0.
float dielectricFresnel(float cosIncident, float eta) {
  const float c = std::clamp(cosIncident, 0.0f, 1.0f);
  if (!(eta > 0)) return 0;
  const float sin2T = (1 - c * c) / (eta * eta);
  if (sin2T >= 1) return 1;
  const float cosT = std::sqrt(1 - sin2T);
  const float rs = (c - eta * cosT) / (c + eta * cosT);
  const float rp = (eta * c - cosT) / (eta * c + cosT);
  return (rs * rs + rp * rp) / 2;
}

SurfaceModel surfaceModelOf(const MaterialPreview& p) {
  SurfaceModel m;
  m.diffuse = {p.diffuse[0], p.diffuse[1], p.diffuse[2]};
  m.reflection = {p.reflection[0], p.reflection[1], p.reflection[2]};
  m.glossiness = p.useRoughness ? 1 - p.reflectionGlossiness : p.reflectionGlossiness;
  // Zero marks Fresnel as off; lobesOf then reflects the full colour at every angle.
  m.fresnelIor = p.fresnel ? p.reflectionIor : 0.0f;
  m.metalness = p.metalness;
  m.refraction = {p.refraction[0], p.refraction[1], p.refraction[2]};
  m.refractionIor = p.ior > 0 ? p.ior : 1.0f;
  m.refractionGlossiness = p.useRoughness ? 1 - p.refractionGlossiness : p.refractionGlossiness;
  m.thinWalled = p.thinWalled;
  return m;
}

// Reads the raw colours rather than the angle-dependent tints, so it can be asked before a
// direction is known.
bool hasNonSpecularLobe(const SurfaceModel& m) {
  return mean3(m.diffuse) > 0 || (mean3(m.reflection) > 0 && m.glossiness < kMirrorGlossiness);
}

// u0 picks the lobe, u1 and u2 the direction within it. The returned weight is already f cos over
// the density, including the chance of picking the lobe.
std::optional<BsdfSample> sampleSurface(const SurfaceModel& m, const float3& n, const float3& wo, bool entering,
                                        float u0, float u1, float u2) {
  const float cosO = dot(n, wo);
  if (!(cosO > 0)) return std::nullopt;
  const Lobes l = lobesOf(m, cosO, entering);
  std::array<float, 4> p{};
  float total = 0;
  for (size_t k = 0; k < 4; ++k) total += p[k] = std::max(mean3(l.tint[k]), 0.0f);
  if (!(total > 0)) return std::nullopt;
  size_t lobe = 0;
  // Walks the lobes by mean tint. For shares 0.4, 0.5, 0, 0 and u0 0.5, pick is 0.45; taking off
  // 0.4 leaves 0.05, so specular is chosen.
  float pick = u0 * total;
  while (lobe < 3 && (pick >= p[lobe] || p[lobe] == 0)) pick -= p[lobe++];
  // Rounding with u0 near 1 can walk on to an empty last lobe, and the next line would divide by
  // its zero share.
  if (p[lobe] == 0) return std::nullopt;
  const float3 tint = l.tint[lobe] * (total / p[lobe]);
  if (lobe == kDiffuseLobe) return BsdfSample{cosineAbout(n, u1, u2), tint, false, false, true};
  const float alpha = alphaOf(glossinessOfLobe(m, static_cast<int>(lobe)));
  const bool smooth = glossinessOfLobe(m, static_cast<int>(lobe)) >= kMirrorGlossiness || alpha < kSmallestAlpha;
  const float3 h = smooth ? n : sampleMicroNormal(n, alpha, u1, u2);
  const float cosOH = dot(wo, h);
  if (!(cosOH > 0)) return std::nullopt;
  if (lobe == kTransmissionLobe) {
    const std::optional<float3> through = l.eta == 1.0f ? std::optional<float3>(wo * -1.0f) : refract(wo, h, l.eta);
    // Total internal reflection: the light stays on this side.
    if (!through) return BsdfSample{reflect(wo, h), tint, smooth, false, false};
    // Radiance is compressed into the denser medium by eta².
    const float scale = m.thinWalled ? 1.0f : 1.0f / (l.eta * l.eta);
    return BsdfSample{*through, tint * scale, smooth, true, false};
  }
  const float3 wi = reflect(wo, h);
  const float cosI = dot(n, wi);
  // A tilted micro-normal can reflect the ray below the surface; such a sample is dropped.
  if (!(cosI > 0)) return std::nullopt;
  if (smooth) return BsdfSample{wi, tint, true, false, false};
  // f cos / pdf of the GGX lobe sampled by its normal distribution.
  const float g = smithG1(cosO, alpha) * smithG1(cosI, alpha) * cosOH / (cosO * std::max(dot(n, h), 1e-6f));
  return BsdfSample{wi, tint * g, false, false, false};
}

SurfaceResponse evaluateSurfaceParts(const SurfaceModel& m, const float3& n, const float3& wo, const float3& wi,
                                     bool entering) {
  const float cosO = dot(n, wo), cosI = dot(n, wi);
  if (!(cosO > 0) || !(cosI > 0)) return {};
  const Lobes l = lobesOf(m, cosO, entering);
  SurfaceResponse r{l.tint[kDiffuseLobe] * (cosI / kSurfacePi), {}};
  for (const int lobe : {kSpecularLobe, kInterfaceLobe}) {
    const float glossiness = glossinessOfLobe(m, lobe);
    const float alpha = alphaOf(glossiness);
    // Must stay the same test as `smooth` in sampleSurface. Otherwise a lobe could be counted both
    // as a sampled mirror and here, or in neither.
    if (glossiness >= kMirrorGlossiness || alpha < kSmallestAlpha) continue;
    r.specular = r.specular + l.tint[static_cast<size_t>(lobe)] * glossyTerm(n, wo, wi, alpha);
  }
  return r;
}

}  // namespace gpu::shaders

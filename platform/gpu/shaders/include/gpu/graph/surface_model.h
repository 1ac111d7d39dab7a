#pragma once
// The path tracer's surface model: one physically based BSDF built from the
// material records the conversion writes (gpu/graph/material_eval.h reads them
// into a MaterialPreview). What each parameter means here:
//
// - diffuse: the albedo of a Lambertian lobe, f = diffuse / pi. It takes
//   the energy the specular layer and the refraction leave: it is scaled by
//   (1 - F) and by (1 - refraction), and vanishes with metalness 1.
// - reflection: the colour filter of the specular layer. Its lobe is a GGX
//   microfacet lobe of roughness alpha = (1 - glossiness)² (with the
//   roughness switch of the record, glossiness is read as roughness).
//   Glossiness of kMirrorGlossiness or more is a perfect mirror.
// - Fresnel: with the record's Fresnel switch the specular layer is weighted
//   by the dielectric Fresnel reflectance of the Fresnel IOR (the
//   refraction IOR when the IOR lock is on) at each micro-normal, F(wo.h);
//   without it F = 1, the reflection colour as it stands. The layers below
//   (diffuse, refraction) take what the specular layer does not reflect:
//   1 - its directional albedo, so a white furnace keeps its light.
// - metalness m: the specular layer tends towards a conductor: its Fresnel
//   becomes the Schlick curve from F0 = diffuse colour, times the
//   reflection colour, blended with the dielectric layer by m; the diffuse
//   lobe is scaled by 1 - m.
// - refraction: the colour of the light that passes through the surface,
//   of the part the specular layer leaves. One Fresnel per interface: the
//   specular layer's reflection is the interface's, so smooth glass
//   reflects F and passes 1 - F. A solid dielectric bends the light by
//   Snell's law with the refraction IOR (total internal reflection where it
//   cannot leave); a thin-walled one lets it through unbent and has the
//   outside medium on both faces (Fresnel of the IOR from either side, no
//   total internal reflection). The refraction glossiness roughens a solid
//   dielectric's transmitted direction with the same GGX lobe, and a thin
//   wall's straight-through direction likewise (in through a micro-normal,
//   out through the flat far face); a smooth thin wall's is a delta
//   direction.
// - coat: a clear layer over all of the above, of amount c in [0, 1]: a
//   GGX lobe of the coat glossiness (a mirror from kMirrorGlossiness)
//   reflecting c times the dielectric Fresnel of the coat IOR at each
//   micro-normal; every lobe below is scaled by what the coat does not
//   reflect (1 - c times its directional albedo) and tinted by the coat
//   colour as far as the amount goes (lerp(1, coat colour, c)). Amount 0
//   is no coat.
// - shadowsPass: the surface lets shadow rays through (its "refraction
//   affects shadows" with transparent shadows on): a shadow ray keeps what
//   its transmission passes straight through (straightTransmission), and
//   the integrator weighs the light a transmitted bounce finds beyond it
//   against that shadow ray.
// - emission: radiance the surface sends itself (added by the integrator).
// - opacity: not read here: the hit groups cut a surface out (see
//   gpu/path/scene_kernels.h).
//
// Sampling picks one lobe with probability proportional to its weight's
// mean and returns the sampled direction with the path's weight factor
// f cos / pdf; evaluateSurfaceParts gives f cos for a direction a light
// sample chose.

#include <array>
#include <optional>

#include "gpu/d3d12.h"
#include "gpu/shader_math.h"

namespace gpu::shaders {

struct MaterialPreview;

inline constexpr float kMirrorGlossiness = 0.999f;

struct SurfaceModel {
  float3 diffuse{};
  float3 reflection{};
  float glossiness = 1;
  float fresnelIor = 0;  // 0: the specular layer without Fresnel weighting
  float metalness = 0;
  float3 refraction{};
  float refractionIor = 1.6f;
  float refractionGlossiness = 1;
  bool thinWalled = false;
  float coat = 0;
  float3 coatColor{1, 1, 1};
  float coatGlossiness = 1;
  float coatIor = 1.5f;
  bool shadowsPass = false;
};

// What a shadow ray that meets the surface at incidence cosine `cosO` and
// passes it straight keeps: the transmission lobe's tint, what the layers
// above leave of the refraction colour (1 - F of a smooth surface). Each
// face of a solid is met as from outside, so a slab passes (1 - F)², as a
// ray bent through both faces does.
float3 straightTransmission(const SurfaceModel& m, float cosO);

// The surface model of a material's preview.
SurfaceModel surfaceModelOf(const MaterialPreview& preview);

// Dielectric Fresnel reflectance for an incidence cosine (unpolarised),
// from the outside of a medium of relative index `eta` (1 when the ray
// leaves it by 1/eta); 1 under total internal reflection.
float dielectricFresnel(float cosIncident, float eta);

struct BsdfSample {
  float3 direction;  // unit
  float3 weight;     // f cos / pdf
  bool specular;     // a delta lobe (mirror, smooth refraction, a smooth thin wall's straight-through)
  bool transmitted;  // through the surface
  bool diffuse;      // the diffuse lobe
  // The factor of `weight` by which radiance is compressed into a denser
  // medium (1 / eta² through a solid's face, 1 elsewhere): what a path
  // leaving the medium again gets back, which Russian roulette looks past.
  float compression = 1;
};

// The specular layer: its colour filter, the conductor's F0 and blend, and
// the relative index of its dielectric Fresnel (0: no Fresnel weighting).
struct SpecularLayer {
  float3 filter;
  float3 f0;
  float metal;
  float eta;

  // The layer's Fresnel for a micro-normal of cosine `c` to the outgoing
  // direction.
  float3 fresnel(float c) const;
};

// The coat over the base as the outgoing direction sees it: its layer (a
// white filter of the amount, the coat IOR's Fresnel), its roughness, its
// directional albedo and the factor of every lobe below it.
struct CoatLayer {
  SpecularLayer layer;
  float alpha;
  bool smooth;
  float albedo;
  float3 below;
};

// A surface's lobes as the outgoing direction sees them: the tints of the
// diffuse lobe, the specular layer (what it reflects in all) and the
// transmission (one Fresnel per interface, so the transmission is what the
// specular layer leaves), their sampling weights (each its tint's mean) and
// sum, and the coat. A hit computes them once (surfaceLobesOf) and hands
// them to sampling, evaluation and the densities of every direction there.
struct SurfaceLobes {
  float cosO = 0;  // of the shading normal and the outgoing direction; none at or below 0
  std::array<float3, 3> tint{};
  SpecularLayer specular{};
  float eta = 1;  // of the refraction, for the ray's side
  std::array<float, 3> weight{};
  float total = 0;
  std::optional<CoatLayer> coat;
  // The ray came from outside the surface (its front).
  bool entering = true;
};
SurfaceLobes surfaceLobesOf(const SurfaceModel& m, const float3& n, const float3& wo, bool entering);
// As below, from lobes computed for the same model, normal and direction.
std::optional<BsdfSample> sampleSurface(const SurfaceModel& m, const SurfaceLobes& lobes, const float3& n,
                                        const float3& wo, float u0, float u1, float u2);

// `n` is the shading normal on the side the ray came from (dot(n, wo) >= 0
// after the caller turned it), `wo` the unit direction back along the ray
// and `entering` whether the ray came from outside the surface (its front,
// the side the geometric normal faces).
std::optional<BsdfSample> sampleSurface(const SurfaceModel& m, const float3& n, const float3& wo, bool entering,
                                        float u0, float u1, float u2);
// f cos for a direction `wi` a light sample chose, the diffuse lobe's and
// the glossy lobes' apart (zero for the perfectly specular lobes).
struct SurfaceResponse {
  float3 diffuse;
  float3 specular;
};
SurfaceResponse evaluateSurfaceParts(const SurfaceModel& m, const float3& n, const float3& wo, const float3& wi,
                                     bool entering);
SurfaceResponse evaluateSurfaceParts(const SurfaceModel& m, const SurfaceLobes& lobes, const float3& n,
                                     const float3& wo, const float3& wi);
// The density (per solid angle) with which sampleSurface draws the
// direction `wi` from the lobes evaluateSurfaceParts covers (the diffuse
// lobe and the glossy reflection), for weighting a light sample against
// the surface's own; 0 below the surface.
float surfaceReflectionPdf(const SurfaceModel& m, const float3& n, const float3& wo, const float3& wi,
                           bool entering);
float surfaceReflectionPdf(const SurfaceModel& m, const SurfaceLobes& lobes, const float3& n, const float3& wo,
                           const float3& wi);
// A cosine-weighted unit direction about unit `n` for two uniform numbers:
// density cos / pi.
float3 cosineAbout(const float3& n, float u1, float u2);
// Whether the model has a lobe a light sample can reach.
bool hasNonSpecularLobe(const SurfaceModel& m);

// A unit vector pair completing `n` to an orthonormal frame.
void orthonormalFrame(const float3& n, float3& t, float3& b);

}  // namespace gpu::shaders

// The path tracer's surface model; what each parameter means is written in
// gpu/graph/surface_model.h.
#include "gpu/graph/surface_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "gpu/graph/material_eval.h"

namespace gpu::shaders {
namespace {

constexpr float kSurfacePi = 3.14159265358979f;
// Roughness below this is a perfect mirror: GGX of smaller alpha underflows.
constexpr float kSmallestAlpha = 1e-3f;
// The least chance a smooth reflection over a transmission is drawn with.
constexpr float kLeastMirrorShare = 0.125f;

float mean3(const float3& c) { return (c.x + c.y + c.z) / 3.0f; }
float3 clamp01(const float3& c) {
  return {std::clamp(c.x, 0.0f, 1.0f), std::clamp(c.y, 0.0f, 1.0f), std::clamp(c.z, 0.0f, 1.0f)};
}

// Schlick's (1 - c)^5 for a cosine c.
float schlickTerm(float c) {
  const float x = 1 - std::clamp(c, 0.0f, 1.0f), x2 = x * x;
  return x2 * x2 * x;
}

float alphaOf(float glossiness) {
  const float roughness = 1.0f - std::clamp(glossiness, 0.0f, 1.0f);
  return roughness * roughness;
}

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

float3 reflect(const float3& wo, const float3& n) { return n * (2 * dot(wo, n)) - wo; }

// The direction `wo` (pointing away on the side of `n`) takes through an
// interface of relative index eta (outside over inside); none under total
// internal reflection.
std::optional<float3> refract(const float3& wo, const float3& n, float eta) {
  const float cosI = dot(wo, n);
  const float sin2T = (1 - cosI * cosI) / (eta * eta);
  if (sin2T >= 1) return std::nullopt;
  const float cosT = std::sqrt(1 - sin2T);
  return normalize(wo * (-1.0f / eta) + n * (cosI / eta - cosT));
}

// A GGX micro-normal about `n` as `wo` sees it: drawn with the density
// D(h) G1(wo) (wo.h) / (n.wo), so every one faces `wo` and a reflection
// about it weighs F G1(wi).
float3 sampleVisibleMicroNormal(const float3& n, const float3& wo, float alpha, float u1, float u2) {
  float3 t, b;
  orthonormalFrame(n, t, b);
  // The view in the frame of the lobe stretched to roughness 1.
  const float3 v = normalize(float3{alpha * dot(wo, t), alpha * dot(wo, b), dot(wo, n)});
  const float across = v.x * v.x + v.y * v.y;
  const float3 t1 = across > 0 ? float3{-v.y, v.x, 0} * (1 / std::sqrt(across)) : float3{1, 0, 0};
  const float3 t2 = cross(v, t1);
  const float r = std::sqrt(u1), phi = 2 * kSurfacePi * u2;
  const float p1 = r * std::cos(phi);
  const float s = 0.5f * (1 + v.z);
  const float p2 = (1 - s) * std::sqrt(std::max(0.0f, 1 - p1 * p1)) + s * r * std::sin(phi);
  const float3 h = t1 * p1 + t2 * p2 + v * std::sqrt(std::max(0.0f, 1 - p1 * p1 - p2 * p2));
  return normalize(t * (alpha * h.x) + b * (alpha * h.y) + n * std::max(h.z, 1e-6f));
}

}  // namespace

float3 cosineAbout(const float3& n, float u1, float u2) {
  float3 t, b;
  orthonormalFrame(n, t, b);
  const float r = std::sqrt(u1), phi = 2 * kSurfacePi * u2;
  return normalize(t * (r * std::cos(phi)) + b * (r * std::sin(phi)) + n * std::sqrt(std::max(0.0f, 1 - u1)));
}

namespace {

// The directional albedos of the glossy lobe, tabulated once by quadrature
// over its visible micro-normals for outgoing cosines and roughnesses: the
// lobe's reflectance with no Fresnel (`plain`), with Schlick's (1 - c)^5 of
// the micro-normal's cosine (`schlick`) and, for relative indices from 1/4
// to 4, with the dielectric Fresnel of the micro-normal (`dielectric`).
// The layers below a glossy layer take what it does not reflect, so the
// table's accuracy is the white furnace's: the cosines and indices are fine
// enough for the steep rise of the Fresnel towards total internal
// reflection, and the smooth end of the roughness axis is computed exactly.
// The dielectric sums gather the micro-normals' weights by cosine first and
// take each index's Fresnel, averaged over a bin, once per bin.
constexpr int kAlbedoCosines = 64, kAlbedoRoughnesses = 16, kAlbedoIndices = 96, kAlbedoStrata = 32;
constexpr int kFresnelBins = 256, kFresnelBinPoints = 8;
constexpr float kLogIndexRange = 1.3862944f;  // ln 4

float indexAt(int k) {
  return std::exp(kLogIndexRange * (2.0f * static_cast<float>(k) / (kAlbedoIndices - 1) - 1));
}

// A cell of a table axis for `x` in [0, cells - 1] and the weight of the
// next cell.
struct TableCell {
  int low;
  float next;
};
TableCell cellOf(float x, int cells) {
  const float clamped = std::clamp(x, 0.0f, static_cast<float>(cells - 1));
  const int low = std::min(static_cast<int>(clamped), cells - 2);
  return {low, clamped - static_cast<float>(low)};
}

struct GlossyAlbedoTable {
  std::vector<float> plain, schlick, dielectric;

  GlossyAlbedoTable()
      : plain(kAlbedoCosines * kAlbedoRoughnesses),
        schlick(plain.size()),
        dielectric(plain.size() * kAlbedoIndices) {
    const float3 n{0, 0, 1};
    std::vector<float> fresnel(kFresnelBins * kAlbedoIndices);
    for (int b = 0; b < kFresnelBins; ++b) {
      for (int k = 0; k < kAlbedoIndices; ++k) {
        float sum = 0;
        for (int i = 0; i < kFresnelBinPoints; ++i) {
          sum += dielectricFresnel((static_cast<float>(b) + (i + 0.5f) / kFresnelBinPoints) / kFresnelBins, indexAt(k));
        }
        fresnel[static_cast<size_t>(k * kFresnelBins + b)] = sum / kFresnelBinPoints;
      }
    }
    // Row 0, roughness 0, is never read: the smooth lobe is exact. The table
    // is first asked for from inside the kernels' parallel loops: isolated,
    // the thread that waits for this loop runs only this loop's cells, never
    // another pixel that would ask for the table again and wait for ever on
    // its own unfinished initialisation.
    tbb::this_task_arena::isolate([&] {
      tbb::parallel_for(kAlbedoCosines, kAlbedoCosines * kAlbedoRoughnesses, [&](int cell) {
        const float roughness = static_cast<float>(cell / kAlbedoCosines) / (kAlbedoRoughnesses - 1);
        const float alpha = roughness * roughness;
        const float cosO = (static_cast<float>(cell % kAlbedoCosines) + 0.5f) / kAlbedoCosines;
        const float3 wo{std::sqrt(1 - cosO * cosO), 0, cosO};
        double plainSum = 0, schlickSum = 0;
        std::array<double, kFresnelBins> byCosine{};
        for (int i = 0; i < kAlbedoStrata; ++i) {
          for (int j = 0; j < kAlbedoStrata; ++j) {
            const float3 h = sampleVisibleMicroNormal(n, wo, alpha, (static_cast<float>(i) + 0.5f) / kAlbedoStrata,
                                                      (static_cast<float>(j) + 0.5f) / kAlbedoStrata);
            const float cosOH = dot(wo, h), cosI = 2 * cosOH * h.z - cosO;
            if (!(cosOH > 0) || !(cosI > 0)) continue;
            const float g = smithG1(cosI, alpha);
            plainSum += g;
            schlickSum += g * schlickTerm(cosOH);
            byCosine[static_cast<size_t>(std::min(static_cast<int>(cosOH * kFresnelBins), kFresnelBins - 1))] += g;
          }
        }
        constexpr double kSamples = kAlbedoStrata * kAlbedoStrata;
        const size_t at = static_cast<size_t>(cell);
        plain[at] = static_cast<float>(plainSum / kSamples);
        schlick[at] = static_cast<float>(schlickSum / kSamples);
        for (size_t k = 0; k < kAlbedoIndices; ++k) {
          double sum = 0;
          for (size_t b = 0; b < byCosine.size(); ++b) sum += byCosine[b] * fresnel[k * kFresnelBins + b];
          dielectric[at * kAlbedoIndices + k] = static_cast<float>(sum / kSamples);
        }
      });
    });
  }
};

const GlossyAlbedoTable& glossyAlbedoTable() {
  static const GlossyAlbedoTable table;
  return table;
}

// The glossy lobe's directional albedos at `cosO` for roughness alpha: with
// no Fresnel, with Schlick's term and with the dielectric Fresnel of `eta`
// (0: none).
struct GlossyAlbedo {
  float plain = 1, schlick = 0, dielectric = 0;
};
GlossyAlbedo glossyAlbedo(float cosO, float alpha, float eta) {
  const float c = std::clamp(cosO, 0.0f, 1.0f);
  const GlossyAlbedo smooth{1, schlickTerm(c), eta > 0 ? dielectricFresnel(c, eta) : 0.0f};
  if (alpha < kSmallestAlpha) return smooth;
  const GlossyAlbedoTable& t = glossyAlbedoTable();
  const TableCell cosine = cellOf(c * kAlbedoCosines - 0.5f, kAlbedoCosines);
  const TableCell rough = cellOf(std::sqrt(alpha) * (kAlbedoRoughnesses - 1), kAlbedoRoughnesses);
  const TableCell index = cellOf((std::log(std::max(eta, 1e-6f)) / kLogIndexRange + 1) * 0.5f * (kAlbedoIndices - 1),
                                 kAlbedoIndices);
  // A table's value at a roughness row, between the cosines and indices.
  const auto rowValue = [&](const std::vector<float>& v, int row, bool indexed) {
    const auto at = [&](int k, int i) {
      const size_t cell = static_cast<size_t>(row * kAlbedoCosines + cosine.low + k);
      return indexed ? v[cell * kAlbedoIndices + static_cast<size_t>(index.low + i)] : v[cell];
    };
    const auto alongCosines = [&](int i) { return at(0, i) * (1 - cosine.next) + at(1, i) * cosine.next; };
    return indexed ? alongCosines(0) * (1 - index.next) + alongCosines(1) * index.next : alongCosines(0);
  };
  // Between two roughness rows; the smooth row is the exact smooth lobe.
  const auto value = [&](const std::vector<float>& v, float exact, bool indexed) {
    const float low = rough.low == 0 ? exact : rowValue(v, rough.low, indexed);
    return low * (1 - rough.next) + rowValue(v, rough.low + 1, indexed) * rough.next;
  };
  return {value(t.plain, smooth.plain, false), value(t.schlick, smooth.schlick, false),
          eta > 0 ? value(t.dielectric, smooth.dielectric, true) : 0.0f};
}

// The tints of the model's lobes at incidence cosine `cosO`, its specular
// layer and refraction index (the rest of SurfaceLobes is filled by
// surfaceLobesOf).
using Lobes = SurfaceLobes;
enum Lobe { kDiffuseLobe = 0, kSpecularLobe = 1, kTransmissionLobe = 2 };

bool smoothLobe(float glossiness) { return glossiness >= kMirrorGlossiness || alphaOf(glossiness) < kSmallestAlpha; }

// The share of what a rough thin wall of `glossiness` passes that leaves
// near the straight line: the square of the glossiness, 1 for a smooth
// wall, none for the roughest.
float straightShare(float glossiness) {
  const float g = std::clamp(glossiness, 0.0f, 1.0f);
  return g * g;
}

Lobes lobesOf(const SurfaceModel& m, float cosO, bool entering) {
  Lobes l{};
  const float3 one{1, 1, 1};
  // A thin wall has the outside medium on both faces.
  const float fresnelEta = m.fresnelIor <= 0            ? 0.0f
                           : entering || m.thinWalled ? m.fresnelIor
                                                       : 1.0f / m.fresnelIor;
  const float metal = std::clamp(m.metalness, 0.0f, 1.0f);
  l.specular = {clamp01(m.reflection), clamp01(m.diffuse), metal, fresnelEta};
  const GlossyAlbedo a = glossyAlbedo(cosO, smoothLobe(m.glossiness) ? 0.0f : alphaOf(m.glossiness), fresnelEta);
  const float3 conductor = l.specular.f0 * a.plain + (one - l.specular.f0) * a.schlick;
  const auto layer = [&](float dielectric) {
    return l.specular.filter * (dielectric * (1 - metal)) + l.specular.filter * conductor * metal;
  };
  // What the layer reflects, and what it takes from the layers below: all of
  // it with Fresnel; without, the reflection colour as it stands.
  const float3 specular = layer(fresnelEta > 0 ? a.dielectric : a.plain);
  const float3 rest = clamp01(one - layer(fresnelEta > 0 ? a.dielectric : 1.0f)) * (1 - metal);
  const float3 refraction = clamp01(m.refraction);
  l.eta = m.thinWalled ? 1.0f : (entering ? m.refractionIor : 1.0f / std::max(m.refractionIor, 1e-6f));
  l.tint[kDiffuseLobe] = rest * (one - refraction) * clamp01(m.diffuse);
  l.tint[kSpecularLobe] = specular;
  l.tint[kTransmissionLobe] = rest * refraction;
  return l;
}

// f cos of the glossy layer of `alpha` for the pair of directions, its
// Fresnel that of the micro-normal.
float3 glossyTerm(const SpecularLayer& layer, const float3& n, const float3& wo, const float3& wi, float alpha) {
  const float cosO = dot(n, wo), cosI = dot(n, wi);
  if (cosO <= 0 || cosI <= 0) return {};
  const float3 h = normalize(wo + wi);
  return layer.fresnel(dot(wo, h)) *
         (ggxD(dot(n, h), alpha) * smithG1(cosO, alpha) * smithG1(cosI, alpha) / (4 * cosO));
}

// The lobes' sampling weights, each its tint's mean, and their sum.
float lobeWeights(const Lobes& l, std::array<float, 3>& p) {
  float total = 0;
  for (size_t k = 0; k < p.size(); ++k) total += p[k] = std::max(mean3(l.tint[k]), 0.0f);
  return total;
}

// Whether reflection and transmission are drawn from one micro-normal.
bool sharesOneMicroNormal(const SurfaceModel& m, const Lobes& l, const std::array<float, 3>& p) {
  return p[kTransmissionLobe] > 0 && m.refractionGlossiness == m.glossiness && m.metalness <= 0 &&
         mean3(l.specular.filter) <= p[kSpecularLobe] + p[kTransmissionLobe];
}

// The coat over the base as `wo` sees it at cosine `cosO`.
std::optional<CoatLayer> coatOf(const SurfaceModel& m, float cosO, bool entering) {
  const float amount = std::clamp(m.coat, 0.0f, 1.0f);
  if (!(amount > 0)) return std::nullopt;
  const float ior = std::max(m.coatIor, 1e-6f);
  const float eta = entering || m.thinWalled ? ior : 1.0f / ior;
  const bool smooth = smoothLobe(m.coatGlossiness);
  const float alpha = smooth ? 0.0f : alphaOf(m.coatGlossiness);
  const float albedo = amount * glossyAlbedo(cosO, alpha, eta).dielectric;
  const float3 one{1, 1, 1};
  const float3 tint = one + (clamp01(m.coatColor) - one) * amount;
  return CoatLayer{{float3{amount, amount, amount}, {}, 0.0f, eta}, alpha, smooth, albedo, tint * (1 - albedo)};
}

// The base's sampling weight beside the coat's: the coat by its albedo,
// the base by its lobes' weights (`baseTotal`) times what the coat leaves.
float coatShareOf(const CoatLayer& c, float baseTotal) {
  const float base = mean3(c.below) * baseTotal;
  return c.albedo + base > 0 ? c.albedo / (c.albedo + base) : 0.0f;
}

// A direction of the base's lobes (all but the coat), as sampleSurface
// gives one.
std::optional<BsdfSample> sampleBase(const SurfaceModel& m, const Lobes& l, const std::array<float, 3>& p,
                                     float total, const float3& n, const float3& wo, float u0, float u1, float u2);

}  // namespace

float3 SpecularLayer::fresnel(float c) const {
  const float3 one{1, 1, 1};
  const float dielectric = eta > 0 ? dielectricFresnel(c, eta) : 1.0f;
  const float3 conductor = f0 + (one - f0) * schlickTerm(c);
  return filter * (dielectric * (1 - metal)) + filter * conductor * metal;
}

SurfaceLobes surfaceLobesOf(const SurfaceModel& m, const float3& n, const float3& wo, bool entering) {
  const float cosO = dot(n, wo);
  if (!(cosO > 0)) return {};
  SurfaceLobes l = lobesOf(m, cosO, entering);
  l.cosO = cosO;
  l.total = lobeWeights(l, l.weight);
  l.coat = coatOf(m, cosO, entering);
  l.entering = entering;
  return l;
}

void orthonormalFrame(const float3& n, float3& t, float3& b) {
  const float3 helper = std::fabs(n.x) > 0.5f ? float3{0, 1, 0} : float3{1, 0, 0};
  t = normalize(cross(helper, n));
  b = cross(n, t);
}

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
  m.fresnelIor = p.fresnel ? p.reflectionIor : 0.0f;
  m.metalness = p.metalness;
  m.refraction = {p.refraction[0], p.refraction[1], p.refraction[2]};
  m.refractionIor = p.ior > 0 ? p.ior : 1.0f;
  m.refractionGlossiness = p.useRoughness ? 1 - p.refractionGlossiness : p.refractionGlossiness;
  m.thinWalled = p.thinWalled;
  m.coat = p.coatAmount;
  m.coatColor = {p.coatColor[0], p.coatColor[1], p.coatColor[2]};
  m.coatGlossiness = p.useRoughness ? 1 - p.coatGlossiness : p.coatGlossiness;
  // A coat of no index of its own (a car paint's strength) is a varnish's.
  if (p.coatIor > 1) m.coatIor = p.coatIor;
  m.shadowsPass = p.refractionAffectsShadows;
  return m;
}

bool hasNonSpecularLobe(const SurfaceModel& m) {
  return mean3(m.diffuse) > 0 || (mean3(m.reflection) > 0 && m.glossiness < kMirrorGlossiness) ||
         (m.coat > 0 && m.coatGlossiness < kMirrorGlossiness);
}

std::optional<BsdfSample> sampleSurface(const SurfaceModel& m, const float3& n, const float3& wo, bool entering,
                                        float u0, float u1, float u2) {
  return sampleSurface(m, surfaceLobesOf(m, n, wo, entering), n, wo, u0, u1, u2);
}

std::optional<BsdfSample> sampleSurface(const SurfaceModel& m, const SurfaceLobes& l, const float3& n,
                                        const float3& wo, float u0, float u1, float u2) {
  if (!(l.cosO > 0)) return std::nullopt;
  const std::array<float, 3>& p = l.weight;
  const float total = l.total;
  const std::optional<CoatLayer>& coat = l.coat;
  if (!coat) {
    if (!(total > 0)) return std::nullopt;
    return sampleBase(m, l, p, total, n, wo, u0, u1, u2);
  }
  // The coat by its share; u0 then picks among the base's lobes afresh,
  // whose weights take what the coat leaves.
  const float coatShare = coatShareOf(*coat, total);
  if (u0 < coatShare) {
    const float3 h = coat->smooth ? n : sampleVisibleMicroNormal(n, wo, coat->alpha, u1, u2);
    const float3 wi = reflect(wo, h);
    const float cosI = dot(n, wi);
    if (!(cosI > 0) || !(dot(wo, h) > 0)) return std::nullopt;
    if (coat->smooth) {
      return BsdfSample{wi, float3{1, 1, 1} * (coat->albedo / coatShare), true, false, false};
    }
    return BsdfSample{wi, coat->layer.fresnel(dot(wo, h)) * (smithG1(cosI, coat->alpha) / coatShare), false, false,
                      false};
  }
  if (!(total > 0)) return std::nullopt;
  std::optional<BsdfSample> b =
      sampleBase(m, l, p, total, n, wo, std::min((u0 - coatShare) / (1 - coatShare), 1.0f), u1, u2);
  if (b) b->weight = b->weight * coat->below * (1 / (1 - coatShare));
  return b;
}

namespace {

std::optional<BsdfSample> sampleBase(const SurfaceModel& m, const Lobes& l, const std::array<float, 3>& p,
                                     float total, const float3& n, const float3& wo, float u0, float u1, float u2) {
  // The diffuse lobe by its share; u0 then picks among the others afresh.
  const float diffuseShare = p[kDiffuseLobe] / total;
  if (u0 < diffuseShare) {
    return BsdfSample{cosineAbout(n, u1, u2), l.tint[kDiffuseLobe] * (1 / diffuseShare), false, false, true};
  }
  const float others = 1 - diffuseShare;
  const float pick = std::min((u0 - diffuseShare) / others, 1.0f);
  const float glossyAlpha = alphaOf(m.glossiness);
  const bool smoothGlossy = smoothLobe(m.glossiness);
  const float3 hGlossy = smoothGlossy ? n : sampleVisibleMicroNormal(n, wo, glossyAlpha, u1, u2);
  const float3 fresnel = l.specular.fresnel(dot(wo, hGlossy));
  const float passing = p[kSpecularLobe] + p[kTransmissionLobe];
  if (!(passing > 0)) return std::nullopt;
  // A dielectric whose two layers share one roughness, as glass does: the
  // micro-normal is drawn first, the light reflects there by its Fresnel
  // (and the masking of the way out) and otherwise passes through the same
  // micro-normal. The two keep their albedos, and a micro-normal's Fresnel
  // (near total internal reflection far from the layer's albedo) leaves
  // the weights even. Otherwise the two are picked by their albedos.
  const bool oneMicroNormal = sharesOneMicroNormal(m, l, p);
  float glossyShare = oneMicroNormal ? mean3(fresnel) / passing : p[kSpecularLobe] / passing;
  // A smooth reflection beside a transmission, met from outside, is drawn
  // at least kLeastMirrorShare of the time and weighed by its Fresnel over
  // that: drawn by its Fresnel alone (4 % of glass head on), a lamp it
  // reflects would come from a few samples of a pixel. Inside a body (and
  // behind a thin wall's far face) the Fresnel itself picks: there both
  // ways mostly lead on through more glass, and a drawn reflection would
  // only spend the path's reflection bounces.
  const bool boostedMirror = smoothGlossy && l.entering && p[kSpecularLobe] > 0 && p[kTransmissionLobe] > 0;
  if (boostedMirror) glossyShare = std::max(glossyShare, kLeastMirrorShare);
  if (pick < glossyShare) {
    const float3 wi = reflect(wo, hGlossy);
    const float cosI = dot(n, wi), cosOH = dot(wo, hGlossy);
    const bool out = cosI > 0 && cosOH > 0;
    if (!oneMicroNormal) {
      if (!out) return std::nullopt;
      const float chance = others * glossyShare;
      if (smoothGlossy) return BsdfSample{wi, l.tint[kSpecularLobe] * (1 / chance), true, false, false};
      // f cos / pdf of the GGX lobe sampled by its visible normals, with the
      // micro-normal's Fresnel.
      return BsdfSample{wi, fresnel * (smithG1(cosI, glossyAlpha) / chance), false, false, false};
    }
    // Kept where the way out is not masked; what is masked passes on.
    const float masking = smoothGlossy ? 1.0f : (out ? smithG1(cosI, glossyAlpha) : 0.0f);
    if (out && pick < glossyShare * masking) {
      if (smoothGlossy) return BsdfSample{wi, fresnel * (1 / (others * glossyShare)), true, false, false};
      const float chance = others * p[kSpecularLobe] / passing;
      return BsdfSample{wi, fresnel * (p[kSpecularLobe] / (mean3(fresnel) * chance)), smoothGlossy, false, false};
    }
  }
  const float transmissionShare =
      oneMicroNormal && !boostedMirror ? p[kTransmissionLobe] / passing : 1 - glossyShare;
  const float3 tint = l.tint[kTransmissionLobe] * (1 / (others * transmissionShare));
  const bool smooth = smoothLobe(m.refractionGlossiness);
  // A thin wall passes the light unbent, a smooth one along the one
  // straight-through direction, which no light sample can find; a rough one
  // about it: into the sheet through a GGX micro-normal of the refraction
  // glossiness and out through its flat far face, as through a frosted
  // sheet, keeping the lobe's energy (straight through where the sheet
  // would hold the light in).
  if (l.eta == 1.0f) {
    if (smooth) return BsdfSample{wo * -1.0f, tint, true, true, false};
    const float3 h =
        oneMicroNormal ? hGlossy : sampleVisibleMicroNormal(n, wo, alphaOf(m.refractionGlossiness), u1, u2);
    const float ior = std::max(m.refractionIor, 1.0f);
    const std::optional<float3> inside = refract(wo, h, ior);
    const std::optional<float3> out = inside ? refract(*inside * -1.0f, n, 1.0f / ior) : std::nullopt;
    return BsdfSample{out && dot(*out, n) < 0 ? *out : wo * -1.0f, tint, false, true, false};
  }
  const float3 h =
      oneMicroNormal || smooth ? hGlossy : sampleVisibleMicroNormal(n, wo, alphaOf(m.refractionGlossiness), u1, u2);
  // A micro-normal that would send the light to the wrong side of the
  // surface gives way to the shading normal: the lobe keeps its energy.
  std::optional<float3> through = refract(wo, h, l.eta);
  if (through ? dot(n, *through) >= 0 : dot(n, reflect(wo, h)) <= 0) through = refract(wo, n, l.eta);
  // Total internal reflection: the light stays on this side.
  if (!through) return BsdfSample{reflect(wo, dot(n, reflect(wo, h)) > 0 ? h : n), tint, smooth, false, false};
  // Radiance is compressed into the denser medium by eta².
  const float compression = 1.0f / (l.eta * l.eta);
  return BsdfSample{*through, tint * compression, smooth, true, false, compression};
}

}  // namespace

SurfaceResponse evaluateSurfaceParts(const SurfaceModel& m, const float3& n, const float3& wo, const float3& wi,
                                     bool entering) {
  if (!(dot(n, wo) > 0) || !(dot(n, wi) > 0)) return {};
  return evaluateSurfaceParts(m, surfaceLobesOf(m, n, wo, entering), n, wo, wi);
}

SurfaceResponse evaluateSurfaceParts(const SurfaceModel& m, const SurfaceLobes& l, const float3& n,
                                     const float3& wo, const float3& wi) {
  const float cosI = dot(n, wi);
  if (!(l.cosO > 0) || !(cosI > 0)) return {};
  SurfaceResponse r{l.tint[kDiffuseLobe] * (cosI / kSurfacePi), {}};
  if (!smoothLobe(m.glossiness)) r.specular = glossyTerm(l.specular, n, wo, wi, alphaOf(m.glossiness));
  if (const std::optional<CoatLayer>& coat = l.coat) {
    r.diffuse = r.diffuse * coat->below;
    r.specular = r.specular * coat->below;
    if (!coat->smooth) r.specular = r.specular + glossyTerm(coat->layer, n, wo, wi, coat->alpha);
  }
  return r;
}

float surfaceReflectionPdf(const SurfaceModel& m, const float3& n, const float3& wo, const float3& wi,
                           bool entering) {
  if (!(dot(n, wo) > 0) || !(dot(n, wi) > 0)) return 0;
  return surfaceReflectionPdf(m, surfaceLobesOf(m, n, wo, entering), n, wo, wi);
}

float surfaceReflectionPdf(const SurfaceModel& m, const SurfaceLobes& l, const float3& n, const float3& wo,
                           const float3& wi) {
  const float cosO = l.cosO, cosI = dot(n, wi);
  if (!(cosO > 0) || !(cosI > 0)) return 0;
  const std::array<float, 3>& p = l.weight;
  const float total = l.total;
  const float3 h = normalize(wo + wi);
  const float cosOH = dot(wo, h);
  // The visible normals' density D G1(wo) (wo.h) / cosO, over the
  // reflection's Jacobian 4 (wo.h).
  const auto glossyPdf = [&](float alpha) { return ggxD(dot(n, h), alpha) * smithG1(cosO, alpha) / (4 * cosO); };
  const auto basePdf = [&] {
    if (!(total > 0)) return 0.0f;
    const float diffuseShare = p[kDiffuseLobe] / total;
    const float diffuse = diffuseShare * cosI / kSurfacePi;
    const float passing = p[kSpecularLobe] + p[kTransmissionLobe];
    if (smoothLobe(m.glossiness) || !(passing > 0) || !(cosOH > 0)) return diffuse;
    const float glossyShare =
        sharesOneMicroNormal(m, l, p) ? mean3(l.specular.fresnel(cosOH)) / passing : p[kSpecularLobe] / passing;
    return diffuse + (1 - diffuseShare) * glossyShare * glossyPdf(alphaOf(m.glossiness));
  };
  const std::optional<CoatLayer>& coat = l.coat;
  if (!coat) return basePdf();
  const float coatShare = coatShareOf(*coat, total);
  const float coatPdf = coat->smooth || !(cosOH > 0) ? 0.0f : glossyPdf(coat->alpha);
  return coatShare * coatPdf + (1 - coatShare) * basePdf();
}

float3 straightTransmission(const SurfaceModel& m, float cosO) {
  const float c = std::clamp(cosO, 0.0f, 1.0f);
  float3 passed = lobesOf(m, c, true).tint[kTransmissionLobe];
  // A rough thin wall spreads what it passes about the straight line: the
  // shadow ray keeps the share that stays near it.
  if (m.thinWalled && !smoothLobe(m.refractionGlossiness)) passed = passed * straightShare(m.refractionGlossiness);
  const std::optional<CoatLayer> coat = coatOf(m, c, true);
  return coat ? passed * coat->below : passed;
}

}  // namespace gpu::shaders

// Light picking and light samples for the path tracer (kept after
// material_eval.cpp in unity batches, whose float3 is gpu::float3 only while
// gpu/shader_math.h is not included before it); what they compute is written in
// gpu/lights/light_sampling.h.
#include "gpu/lights/light_sampling.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

#include "gpu/lights/environment_lookup.h"
#include "gpu/lights/light_bodies.h"
#include "gpu/graph/material_eval.h"

namespace gpu::shaders {
namespace {

constexpr float kLightPi = 3.14159265358979f;
constexpr float kBelowOne = 0x1.fffffep-1f;
// Keeps a child whose box holds the point from an infinite weight.
constexpr float kNearest = 1e-30f;

enum LightKind : UINT {
  kDirect = 2,
  kOmniSecond = 3,
  kSpotSecond = 4,
  kDirectSecond = 5,
  kRectangle = 7,
  kSphere = 8,
  kDome = 9,
  kSun = 10,
  kMesh = 11
};
constexpr UINT kDoubleSided = 1u << 11;
constexpr UINT kProjectorSrgb = 1u << 18, kProjectorAuto = 1u << 19;
// Splits per edge of a triangle whose texture mean is taken.
constexpr float kMostTriangleSplits = 8;

float childWeight(const LightTreeRecord& n, const float3& p) {
  const float3 d = vec(n.centre) - p;
  return 1.0f / std::max({dot(d, d), n.squaredDiagonal * 0.25f, kNearest});
}

// The walk's distance weights: a child by its box alone.
template <class Nodes>
struct DistanceWeights {
  const Nodes& nodes;
  float operator()(UINT k, const float3& p) const { return childWeight(nodes[k], p); }
};

// A walk's weights by what each node is estimated to give a point on a
// surface of `normal`.
struct EstimatedWeights {
  const LightTreeView& nodes;
  const LightTreeWeights& weights;
  const float3& normal;
  float operator()(UINT k, const float3& p) const {
    const float w = weights.weight(k, nodes[k], p, normal);
    // A non-finite estimate (a point light at the point) is held, so that
    // the choice stays a probability.
    return w > 0 ? std::min(w, 1e30f) : 0.0f;
  }
};

// The probability of taking the left child of inner node `k`; false for a
// malformed node whose children lie outside the table, or one whose
// children both weigh nothing at the point.
template <class Nodes, class Weights>
bool leftProbability(const Nodes& nodes, const Weights& weigh, UINT k, const float3& p, UINT& first, float& left) {
  first = ~static_cast<UINT>(nodes[k].link);
  const UINT count = static_cast<UINT>(nodes.size());
  if (first >= count || first + 1 >= count) return false;
  const float a = weigh(first, p), b = weigh(first + 1, p);
  if (!(a + b > 0)) return false;
  left = a / (a + b);
  return true;
}

float meanOf(const float3& c) { return (c.x + c.y + c.z) * (1.0f / 3); }

float blockFloat(const LightRecord& r, UINT offset) { return std::bit_cast<float>(r.kindBlock[(offset - 132) / 4]); }
float3 blockVector(const LightRecord& r, UINT offset) {
  return {blockFloat(r, offset), blockFloat(r, offset + 4), blockFloat(r, offset + 8)};
}

std::optional<LightContribution> towards(const float3& point, const float3& target, const float3& scaled,
                                         const float3& normal, bool twoSided, float area) {
  const float3 toLight = target - point;
  const float d2 = dot(toLight, toLight);
  if (d2 <= 0) return std::nullopt;
  const float d = std::sqrt(d2);
  const float3 l = toLight * (1.0f / d);
  float cosLight = -dot(normal, l);
  if (twoSided) cosLight = std::fabs(cosLight);
  if (cosLight <= 0) return std::nullopt;
  return LightContribution{l, d, scaled * (cosLight * area / d2)};
}

// A texel's colour, scaled onto `emission`.
float3 scaledBy(const float3& emission, const gpu::float4& texel) {
  return emission * float3{texel[0], texel[1], texel[2]};
}

// An emission at (u, v) of a light's face, scaled by its baked texture there
// when it has one. A rectangle's texture ends at its edges; a mesh's UVs
// may tile it.
float3 textureScaled(const LightRecord& r, const float3& emission, float u, float v,
                     const LightTextureLookup* textures) {
  if (!textures || (r.flags & kLightBakedTexture) == 0 || r.texture < 0) return emission;
  const std::optional<gpu::float4> t =
      (r.flags & 0xF) == kRectangle ? textures->edgeTexel(r.texture, u, v, false) : textures->texel(r.texture, u, v);
  return t ? scaledBy(emission, *t) : emission;
}

// `point` in the light's own frame.
float3 lightLocal(const LightRecord& r, const float3& p) {
  const float* m = r.worldToLight;
  return {m[0] * p.x + m[3] * p.y + m[6] * p.z + r.inverseOffset[0],
          m[1] * p.x + m[4] * p.y + m[7] * p.z + r.inverseOffset[1],
          m[2] * p.x + m[5] * p.y + m[8] * p.z + r.inverseOffset[2]};
}

bool isProjectorKind(UINT kind) { return kind == kOmniSecond || kind == kSpotSecond || kind == kDirectSecond; }

// A projector's emission towards `point`: scaled by its image there, none
// outside the image; other lights' as it is.
std::optional<float3> projected(const LightRecord& r, const float3& emission, const float3& point,
                                const LightTextureLookup* textures) {
  const UINT kind = r.flags & 0xF;
  if (!textures || r.texture < 0 || !isProjectorKind(kind)) return emission;
  // Read before the bounds are known: a slot with nothing to sample (still
  // loading, or failed) leaves the light as it is on every side. An omni's
  // lat-long image is continuous across its u edges.
  const std::optional<float2> at = projectorCoordinates(r, point);
  std::optional<gpu::float4> t =
      textures->edgeTexel(r.texture, at ? at->x : 0.5f, at ? at->y : 0.5f, kind == kOmniSecond);
  if (!t) return emission;
  if (!at) return std::nullopt;
  if ((r.flags & kProjectorSrgb) != 0 || ((r.flags & kProjectorAuto) != 0 && textures->srgbEncoded(r.texture))) {
    for (size_t i = 0; i < 3; ++i) (*t)[i] = srgbToLinear((*t)[i]);
  }
  return scaledBy(emission, *t);
}

template <class Nodes, class Weights>
std::optional<LightPick> walkTree(const Nodes& nodes, const Weights& weigh, const float3& point, float u) {
  if (nodes.size() == 0) return std::nullopt;
  UINT k = 0;
  float probability = 1;
  for (size_t step = 0; nodes[k].link < 0; ++step) {
    UINT first;
    float left;
    if (step >= nodes.size() || !leftProbability(nodes, weigh, k, point, first, left)) return std::nullopt;
    // A child of no weight is never taken, whatever u's rounding.
    if (left > 0 && (u < left || left == 1)) {
      k = first;
      probability *= left;
      u /= left;
    } else {
      k = first + 1;
      probability *= 1 - left;
      u = (u - left) / (1 - left);
    }
    u = std::clamp(u, 0.0f, kBelowOne);
  }
  return LightPick{static_cast<UINT>(nodes[k].link), probability};
}

template <class Nodes, class Weights>
float leafProbability(const Nodes& nodes, const Weights& weigh, const float3& point, UINT leaf) {
  if (leaf >= nodes.size()) return 0;
  float probability = 1;
  UINT k = leaf;
  for (size_t step = 0; nodes[k].parent >= 0; ++step) {
    const auto parent = static_cast<UINT>(nodes[k].parent);
    UINT first;
    float left;
    if (step >= nodes.size() || parent >= nodes.size() || !leftProbability(nodes, weigh, parent, point, first, left)) {
      return 0;
    }
    probability *= k == first ? left : 1 - left;
    k = parent;
  }
  return probability;
}

template <class Nodes>
std::optional<LightPick> pickFrom(UINT infinite, const Nodes& nodes, const float3& point, float u) {
  const UINT choices = infinite + (nodes.size() == 0 ? 0 : 1);
  if (choices == 0) return std::nullopt;
  const float scaled = u * static_cast<float>(choices);
  const UINT choice = std::min(static_cast<UINT>(scaled), choices - 1);
  if (choice < infinite) return LightPick{choice, 1.0f / static_cast<float>(choices)};
  std::optional<LightPick> pick = walkTree(nodes, DistanceWeights<Nodes>{nodes}, point,
                                           std::clamp(scaled - static_cast<float>(choice), 0.0f, kBelowOne));
  if (pick) pick->probability /= static_cast<float>(choices);
  return pick;
}

}  // namespace

std::optional<LightPick> sampleLightTree(std::span<const LightTreeRecord> nodes, const float3& point, float u) {
  return walkTree(nodes, DistanceWeights<std::span<const LightTreeRecord>>{nodes}, point, u);
}
float lightTreeProbability(std::span<const LightTreeRecord> nodes, const float3& point, UINT leaf) {
  return leafProbability(nodes, DistanceWeights<std::span<const LightTreeRecord>>{nodes}, point, leaf);
}
std::optional<LightPick> pickLight(UINT infinite, std::span<const LightTreeRecord> nodes, const float3& point,
                                   float u) {
  return pickFrom(infinite, nodes, point, u);
}
std::optional<LightPick> sampleLightTree(const LightTreeView& nodes, const LightTreeWeights& weights,
                                         const float3& point, const float3& normal, float u) {
  return walkTree(nodes, EstimatedWeights{nodes, weights, normal}, point, u);
}
float lightTreeProbability(const LightTreeView& nodes, const LightTreeWeights& weights, const float3& point,
                           const float3& normal, UINT leaf) {
  return leafProbability(nodes, EstimatedWeights{nodes, weights, normal}, point, leaf);
}

float lightTreePower(const LightRecord& r, const LightTreeRecord& leaf) {
  const float emitted = std::max(meanOf(vec(r.emission)), 0.0f);
  switch (r.flags & 0xF) {
    case kRectangle: {
      const float3 c0 = blockVector(r, 148), c1 = blockVector(r, 160), c3 = blockVector(r, 184);
      const float area = length(cross(c1 - c0, c3 - c0));
      return emitted * (isDiscLight(r) ? area * (kLightPi / 4) : area);
    }
    case kSphere: {
      const float radius = blockFloat(r, 132);
      return emitted * kLightPi * radius * radius;
    }
    case kMesh:
      return emitted * leaf.squaredDiagonal * 0.25f;
    default:
      return emitted;
  }
}

LightTreeCone lightTreeCone(const LightRecord& r) {
  if ((r.flags & 0xF) != kRectangle || (r.flags & kDoubleSided) != 0) return {};
  // Lights shine along their local -z axis.
  const float3 z{r.lightToWorld[6], r.lightToWorld[7], r.lightToWorld[8]};
  const float size = length(z);
  if (!(size > 0)) return {};
  return {z * (-1.0f / size), 0, 1};
}

LightTreeCone mergedCone(const LightTreeCone& a, const LightTreeCone& b) {
  // The wider cone turns towards the narrower one and widens until it
  // holds it.
  const LightTreeCone& wide = a.spread >= b.spread ? a : b;
  const LightTreeCone& narrow = a.spread >= b.spread ? b : a;
  const float cosBetween = std::clamp(dot(wide.axis, narrow.axis), -1.0f, 1.0f);
  const float between = std::acos(cosBetween);
  if (std::min(between + narrow.spread, kLightPi) <= wide.spread) return wide;
  const float spread = (wide.spread + between + narrow.spread) / 2;
  const float3 across = narrow.axis - wide.axis * cosBetween;
  const float acrossSize = length(across);
  if (spread >= kLightPi || !(acrossSize > 1e-6f)) return {wide.axis, kLightPi, -1};
  const float turn = spread - wide.spread;
  return {normalize(wide.axis * std::cos(turn) + across * (std::sin(turn) / acrossSize)), spread, std::cos(spread)};
}

namespace {

// cos(max(0, a - b)) and its sine from the cosines and sines of a and b,
// both in [0, pi].
std::pair<float, float> coneNarrowed(float cosA, float sinA, float cosB, float sinB) {
  if (cosA >= cosB) return {1.0f, 0.0f};
  return {cosA * cosB + sinA * sinB, sinA * cosB - cosA * sinB};
}

float coneSine(float cosine) { return std::sqrt(std::max(1 - cosine * cosine, 0.0f)); }

}  // namespace

float lightTreeOrientationBound(const LightTreeCone& cone, const LightTreeRecord& node, const float3& point,
                                const float3& normal) {
  const float3 away = point - vec(node.centre);
  const float d2 = dot(away, away);
  const float r2 = std::max(node.squaredDiagonal * 0.25f, 0.0f);
  if (!(d2 > r2)) return 1;
  const float3 out = away * (1.0f / std::sqrt(d2));
  // The half angle the sphere spans from the point.
  const float sinSphere = std::sqrt(r2 / d2), cosSphere = std::sqrt(1 - r2 / d2);
  // A bound within a hair of pi / 2 keeps its node, so that rounding never
  // drops a light that reaches the point; what it gives there is next to
  // nothing, so it weighs next to nothing.
  constexpr float kHair = 1e-4f;
  float bound = 1;
  if (cone.spread < kLightPi) {
    // The angle from the cone's axis to the direction from the sphere's
    // centre to the point, less the cone's spread and the sphere's half
    // angle: the least angle between a light's axis and a direction from
    // it to the point.
    const float cosAxis = std::clamp(dot(cone.axis, out), -1.0f, 1.0f);
    const auto [c1, s1] = coneNarrowed(cosAxis, coneSine(cosAxis), cone.cosSpread, coneSine(cone.cosSpread));
    const float c = coneNarrowed(c1, s1, cosSphere, sinSphere).first;
    if (c <= -kHair) return 0;
    bound = std::max(c, kHair);
  }
  if (dot(normal, normal) > 0) {
    // The same from the normal to the directions towards the sphere.
    const float cosCentre = std::clamp(-dot(normal, out), -1.0f, 1.0f);
    const float c = coneNarrowed(cosCentre, coneSine(cosCentre), cosSphere, sinSphere).first;
    if (c <= -kHair) return 0;
    bound *= std::max(c, kHair);
  }
  return bound;
}

float lightTreeNodeWeight(float power, const LightTreeCone& cone, const LightTreeRecord& node, const float3& point,
                          const float3& normal) {
  return power > 0 ? power * childWeight(node, point) * lightTreeOrientationBound(cone, node, point, normal) : 0.0f;
}

float lightTreeLeafWeight(const LightRecord& r, const LightTreeRecord& leaf, float power, const LightTreeCone& cone,
                          const float3& point, const float3& normal, const LightTextureLookup* textures) {
  switch (r.flags & 0xF) {
    case kRectangle: {
      // Lights shine along their local -z axis: a one-sided one lights
      // nothing on its +z side.
      // Tested at the corners, as a sheared frame's z need not be the
      // rectangle's normal.
      const float3 zAxis{r.lightToWorld[6], r.lightToWorld[7], r.lightToWorld[8]};
      const float3 c0 = blockVector(r, 148), c1 = blockVector(r, 160), c3 = blockVector(r, 184);
      const bool lit = dot(c0 - point, zAxis) > 0 || dot(c1 - point, zAxis) > 0 || dot(c3 - point, zAxis) > 0 ||
                       dot(c1 + c3 - c0 - point, zAxis) > 0;
      if ((r.flags & kDoubleSided) == 0 && !lit) return 0;
      return lightTreeNodeWeight(power, cone, leaf, point, normal);
    }
    case kSphere:
    case kMesh:
      return lightTreeNodeWeight(power, cone, leaf, point, normal);
    default: {
      // A point light's sample is the same for every u: its value is what
      // the light gives the point, none of it from below the surface.
      const std::optional<LightContribution> c = lightSampleAt(r, 1, point, 0.5f, 0.5f, textures, nullptr);
      if (!c) return 0;
      const float cosine = dot(normal, normal) > 0 ? dot(normal, c->direction) : 1.0f;
      return cosine > 0 ? std::max(meanOf(c->value), 0.0f) * cosine : 0.0f;
    }
  }
}

bool givesLightSamples(const LightRecord& r) { return (r.flags & 0xF) != kDome; }

float3 lightBodyRadiance(const LightRecord& r, const float3& direction, const float3& point,
                         const LightTextureLookup* textures) {
  const float3 zAxis{r.lightToWorld[6], r.lightToWorld[7], r.lightToWorld[8]};
  switch (r.flags & 0xF) {
    case kRectangle: {
      // It shines along its local -z axis: a ray meets that side moving
      // along +z.
      if ((r.flags & kDoubleSided) == 0 && !(dot(direction, zAxis) > 0)) return {};
      const float3 c0 = blockVector(r, 148), u = blockVector(r, 160) - c0, v = blockVector(r, 184) - c0;
      const float uu = dot(u, u), vv = dot(v, v);
      const float cosEmission = std::fabs(dot(normalize(direction), normalize(zAxis)));
      return textureScaled(r, vec(r.emission), uu > 0 ? dot(point - c0, u) / uu : 0.0f,
                           vv > 0 ? dot(point - c0, v) / vv : 0.0f, textures) *
             directionalFactor(r, cosEmission);
    }
    case kSphere:
      return vec(r.emission);
    default:
      return {};
  }
}

float3 meshLightRadiance(const LightRecord& r, const float3& direction, const float3& normal, const float2& uv,
                         const LightTextureLookup* textures) {
  if ((r.flags & 0xF) != kMesh) return {};
  if ((r.flags & kDoubleSided) == 0 && !(dot(direction, normal) < 0)) return {};
  return textureScaled(r, vec(r.emission), uv.x, uv.y, textures);
}

std::optional<float2> projectorCoordinates(const LightRecord& r, const float3& point) {
  const float3 p = lightLocal(r, point);
  float x, y;
  switch (r.flags & 0xF) {
    case kOmniSecond: {
      const float size = length(p);
      if (!(size > 0)) return std::nullopt;
      return latLongCoordinates(p * (1.0f / size), 0, 0);
    }
    case kSpotSecond:
      // It shines along its -z axis.
      if (!(p.z < 0)) return std::nullopt;
      x = p.x / -p.z * blockFloat(r, 140);
      y = p.y / -p.z * blockFloat(r, 144);
      break;
    case kDirectSecond:
      x = p.x * blockFloat(r, 140);
      y = p.y * blockFloat(r, 144);
      break;
    default:
      return std::nullopt;
  }
  // A zero falloff leaves the scales 0: an image of no size covers nothing.
  if (!(blockFloat(r, 140) > 0) || !(blockFloat(r, 144) > 0)) return std::nullopt;
  const float2 uv{(1 + x) / 2, (1 + y) / 2};
  if (!(uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1)) return std::nullopt;
  return uv;
}

std::optional<float3> triangleTextureMean(const LightTextureLookup& textures, INT texture,
                                          const std::array<float2, 3>& uv, float texels) {
  const float2 e1 = uv[1] - uv[0], e2 = uv[2] - uv[0];
  const float covered = std::fabs(e1.x * e2.y - e1.y * e2.x) / 2 * texels;
  const float k = std::isfinite(covered) ? std::clamp(std::ceil(std::sqrt(covered)), 1.0f, kMostTriangleSplits)
                                         : kMostTriangleSplits;
  const auto splits = static_cast<int>(k);
  float3 sum{};
  // Centres of the parts in barycentric steps of 1 / k along both edges:
  // those with a corner at (i, j) pointing up, then those pointing down.
  const auto add = [&](float a, float b) -> bool {
    const std::optional<gpu::float4> t = textures.texel(texture, uv[0].x + e1.x * a + e2.x * b,
                                                        uv[0].y + e1.y * a + e2.y * b);
    if (!t) return false;
    sum = sum + float3{(*t)[0], (*t)[1], (*t)[2]};
    return true;
  };
  for (int i = 0; i < splits; ++i) {
    for (int j = 0; i + j < splits; ++j) {
      if (!add((static_cast<float>(i) + 1.0f / 3) / k, (static_cast<float>(j) + 1.0f / 3) / k)) return std::nullopt;
      if (i + j + 1 < splits && !add((static_cast<float>(i) + 2.0f / 3) / k, (static_cast<float>(j) + 2.0f / 3) / k)) {
        return std::nullopt;
      }
    }
  }
  return sum * (1.0f / (k * k));
}

std::optional<LightTriangles::Pick> LightTriangles::pickByArea(UINT first, UINT count, float u) const {
  if (count == 0 || first >= size() || count > size() - first) return std::nullopt;
  auto run = std::find_if(runs_.begin(), runs_.end(), [&](const Run& k) { return k.first == first && k.count == count; });
  if (run == runs_.end()) {
    Run made{first, count, {}};
    made.cumulative.reserve(count);
    // Summed in double: a mesh of many small triangles keeps its last ones.
    double sum = 0;
    for (UINT k = 0; k < count; ++k) {
      const float area = (*this)[first + k].area;
      sum += area > 0 && std::isfinite(area) ? area : 0.0f;
      made.cumulative.push_back(static_cast<float>(sum));
    }
    run = runs_.insert(runs_.end(), std::move(made));
  }
  const std::vector<float>& c = run->cumulative;
  const float total = c.back();
  if (!(total > 0)) return std::nullopt;
  const float at = std::clamp(u, 0.0f, kBelowOne) * total;
  // The first triangle whose cumulative area passes `at`: never one of no
  // area, whose sum equals the one before it.
  const auto k = static_cast<UINT>(
      std::min<size_t>(static_cast<size_t>(std::upper_bound(c.begin(), c.end(), at) - c.begin()), count - 1));
  const float below = k > 0 ? c[k - 1] : 0.0f, share = c[k] - below;
  if (!(share > 0)) return std::nullopt;
  return Pick{first + k, share / total, std::clamp((at - below) / share, 0.0f, kBelowOne)};
}

std::optional<LightContribution> lightSampleAt(const LightRecord& r, float probability, const float3& point, float u1,
                                               float u2, const LightTextureLookup* textures,
                                               const LightTriangles* triangles) {
  if (!(probability > 0)) return std::nullopt;
  const float3 emission = vec(r.emission) * (1.0f / probability);
  const float3 position = vec(r.position);
  const float3 zAxis{r.lightToWorld[6], r.lightToWorld[7], r.lightToWorld[8]};
  switch (r.flags & 0xF) {
    case kRectangle: {
      const float3 c0 = blockVector(r, 148), c1 = blockVector(r, 160), c3 = blockVector(r, 184);
      const float3 u = c1 - c0, v = c3 - c0;
      const float area = length(cross(u, v));
      if (!(area > 0)) return std::nullopt;
      // A disc's points keep to its circle, a rectangle's cover it.
      const bool disc = isDiscLight(r);
      const float2 at = disc ? discSquarePoint(u1, u2) : float2{u1, u2};
      // Lights shine along their local -z axis.
      const float3 target = c0 + u * at.x + v * at.y;
      const float cosEmission = std::fabs(dot(normalize(point - target), normalize(zAxis)));
      return towards(point, target,
                     textureScaled(r, emission, at.x, at.y, textures) * directionalFactor(r, cosEmission),
                     zAxis * -1.0f, (r.flags & kDoubleSided) != 0, disc ? area * (kLightPi / 4) : area);
    }
    case kSphere:
      return sphereConeSample(r, emission, point, u1, u2);
    case kDirect:
    case kDirectSecond: {
      const float size = length(zAxis);
      std::optional<float3> shown = projected(r, emission, point, textures);
      if (shown && (r.flags & 0xF) == kDirectSecond) {
        const std::optional<float3> falloff = localLightFalloff(r, point, 0, textures);
        shown = falloff ? std::optional<float3>(*shown * *falloff) : std::nullopt;
      }
      if (!(size > 0) || !shown) return std::nullopt;
      // It shines along its -z axis, so its light comes from +z.
      return LightContribution{zAxis * (1.0f / size), 1e30f, *shown};
    }
    case kMesh: {
      const auto first = static_cast<UINT>(std::bit_cast<INT>(r.kindBlock[(136 - 132) / 4]));
      const auto count = static_cast<UINT>(std::bit_cast<INT>(r.kindBlock[(140 - 132) / 4]));
      if (!triangles || count == 0 || first >= triangles->size() || count > triangles->size() - first) {
        return std::nullopt;
      }
      // A triangle by where u1 falls among their areas, its point by the
      // rest of u1 and by u2.
      const std::optional<LightTriangles::Pick> pick = triangles->pickByArea(first, count, u1);
      if (!pick) return std::nullopt;
      const float s = std::sqrt(pick->rest);
      const TriangleLightRecord t = (*triangles)[pick->index];
      const float3 e1 = vec(t.edge1), e2 = vec(t.edge2);
      const float3 n = cross(e1, e2);
      const float size = length(n);
      if (!(size > 0) || !(t.area > 0) || !(pick->probability > 0)) return std::nullopt;
      // The triangle's own emission: the light's, times its texture there.
      return towards(point, vec(t.corner) + e1 * (s * (1 - u2)) + e2 * (s * u2),
                     vec(t.emission) * (1.0f / probability), n * (1.0f / size),
                     (r.flags & kDoubleSided) != 0, t.area / pick->probability);
    }
    case kSun:
      return sunDiscSample(r, emission, u1, u2);
    case kDome:
      return std::nullopt;
    default: {
      const float3 toLight = position - point;
      const float d2 = dot(toLight, toLight);
      const std::optional<float3> shown = projected(r, emission, point, textures);
      if (!(d2 > 0) || !shown) return std::nullopt;
      const float d = std::sqrt(d2);
      const std::optional<float3> falloff = localLightFalloff(r, point, d, textures);
      if (!falloff) return std::nullopt;
      return LightContribution{toLight * (1.0f / d), d, *shown * *falloff};
    }
  }
}

}  // namespace gpu::shaders

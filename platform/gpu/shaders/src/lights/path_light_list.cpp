// The light list bound to a kernel; what it does is written in
// gpu/lights/light_sampling.h. Apart from the picking so that it alone needs the
// software GPU's bindings.
#include "gpu/lights/light_sampling.h"

#include <algorithm>
#include <array>

#include "gpu/lights/light_bodies.h"
#include "gpu/graph/material_eval.h"
#include "gpu/textures/scene_texture_sampling.h"
#include "range_types.h"

namespace gpu::shaders {

BoundLights::BoundLights(const Bindings& bindings, UINT records, UINT tree, UINT count, UINT infinite,
                         std::optional<UINT> triangles)
    : b_(bindings),
      textures_(bindings),
      triangles_(triangles ? std::optional<Bound<TriangleLightRecord, LightTriangles>>(
                                 std::in_place, bindings, *triangles,
                                 static_cast<UINT>(bindings.bufferElements(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, *triangles)))
                           : std::nullopt),
      records_(records),
      count_(count),
      infinite_(infinite) {
  // 2n - 1 nodes for the n local lights; a list uploaded without its tree
  // (the light tree off) binds none.
  const UINT64 held = bindings.bufferElements(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, tree);
  if (count > infinite && held > 0) {
    nodes_.resize(static_cast<size_t>(std::min<UINT64>(2 * UINT64{count - infinite} - 1, held)));
    for (UINT k = 0; k < nodes_.size(); ++k) {
      nodes_[k] = b_.load<LightTreeRecord>(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, tree, k);
    }
  }
  for (UINT k = 0; k < std::min(infinite_, count_); ++k) {
    if (givesLightSamples(b_.load<LightRecord>(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, records_, k))) {
      sampledInfinite_.push_back(k);
    }
  }
  // Children follow their parents in the table, so a walk from its end
  // sums each pair before the node that holds it. A leaf naming no light
  // of the list weighs nothing.
  // A child of no power leaves its sibling's cone as it is.
  power_.assign(tree_.size(), 0.0f);
  cones_.assign(tree_.size(), LightTreeCone{});
  for (UINT k = tree_.size(); k-- > 0;) {
    const LightTreeRecord& node = nodes_[k];
    if (node.link >= 0) {
      if (static_cast<UINT>(node.link) < count_) {
        const auto record =
            b_.load<LightRecord>(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, records_, static_cast<UINT>(node.link));
        power_[k] = lightTreePower(record, node);
        cones_[k] = lightTreeCone(record);
      }
      continue;
    }
    const UINT first = ~static_cast<UINT>(node.link);
    if (first <= k || first + 1 >= tree_.size()) continue;
    power_[k] = power_[first] + power_[first + 1];
    const bool left = power_[first] > 0, right = power_[first + 1] > 0;
    cones_[k] = left && right ? mergedCone(cones_[first], cones_[first + 1]) : cones_[left ? first : first + 1];
  }
}

float BoundLights::weight(UINT node, const LightTreeRecord& record, const float3& point, const float3& normal) const {
  if (node >= power_.size()) return 0;
  if (record.link < 0) return lightTreeNodeWeight(power_[node], cones_[node], record, point, normal);
  if (static_cast<UINT>(record.link) >= count_) return 0;
  return lightTreeLeafWeight(
      b_.load<LightRecord>(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, records_, static_cast<UINT>(record.link)), record,
      power_[node], cones_[node], point, normal, &textures_);
}

std::optional<gpu::float4> BoundLightTextures::texel(INT texture, float u, float v) const {
  // A negative slot would name a register below the scene textures.
  if (texture < 0) return std::nullopt;
  // No footprint: the finest resident level, without mip feedback.
  return sampleSceneTexture(b_, static_cast<uint32_t>(texture), u, v, -1.0f);
}

std::optional<gpu::float4> BoundLightTextures::edgeTexel(INT texture, float u, float v, bool wrapU) const {
  if (texture < 0) return std::nullopt;
  // The level texel() reads: the view's first.
  const std::array<UINT, 2> size = b_.textureLevelSize(kSceneTexturesRegister + static_cast<UINT>(texture), 0);
  const auto inside = [](float c, UINT side) {
    const float half = side > 0 ? 0.5f / static_cast<float>(side) : 0.5f;
    return std::clamp(c, half, 1 - half);
  };
  return texel(texture, wrapU ? u : inside(u, size[0]), inside(v, size[1]));
}

bool BoundLightTextures::srgbEncoded(INT texture) const {
  return texture >= 0 && sceneTextureIsSrgbEncoded(b_, static_cast<uint32_t>(texture));
}

std::optional<PathLightSample> BoundLights::sample(const float3& point, const float3& normal, float u0, float u1,
                                                   float u2) const {
  // Without a tree, every light of the list is as likely.
  if (tree_.size() == 0) {
    if (count_ == 0) return std::nullopt;
    return sampleOf({std::min(static_cast<UINT>(u0 * static_cast<float>(count_)), count_ - 1),
                     1.0f / static_cast<float>(count_)},
                    point, u1, u2);
  }
  // One choice for each infinite light that samples and one for the tree.
  const auto choices = static_cast<UINT>(sampledInfinite_.size() + 1);
  const float scaled = u0 * static_cast<float>(choices);
  const UINT choice = std::min(static_cast<UINT>(scaled), choices - 1);
  if (choice < sampledInfinite_.size()) return sampleOf({sampledInfinite_[choice], treeShare()}, point, u1, u2);
  const float rest = std::clamp(scaled - static_cast<float>(choice), 0.0f, 0x1.fffffep-1f);
  std::optional<LightPick> pick = sampleLightTree(tree_, *this, point, normal, rest);
  if (!pick || pick->light >= count_) return std::nullopt;
  pick->probability *= treeShare();
  return sampleOf(*pick, point, u1, u2);
}

std::optional<PathLightSample> BoundLights::sampleInfinite(const float3& point, float u0, float u1, float u2) const {
  const UINT infinite = std::min(infinite_, count_);
  if (infinite == 0) return std::nullopt;
  const LightPick pick{std::min(static_cast<UINT>(u0 * static_cast<float>(infinite)), infinite - 1),
                       1.0f / static_cast<float>(infinite)};
  return sampleOf(pick, point, u1, u2);
}

std::optional<PathLightSample> BoundLights::sampleOf(const LightPick& pick, const float3& point, float u1,
                                                     float u2) const {
  const auto record = b_.load<LightRecord>(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, records_, pick.light);
  const std::optional<LightContribution> c =
      lightSampleAt(record, pick.probability, point, u1, u2, &textures_, triangles_ ? &*triangles_ : nullptr);
  if (!c) return std::nullopt;
  // Under the sky's clouds a sun's light reaches the scene shaded by them.
  const float3 value = clouds_ && isSunLight(record) ? c->value * clouds_->sunShadow(point) : c->value;
  return PathLightSample{c->direction, c->distance, value, record.diffuse, record.specular,
                         pick.probability * lightBodyDensity(record, point, c->direction, c->distance),
                         record.objectId};
}

float BoundLights::pickProbability(const LightRecord& record, const float3& point, const float3& normal) const {
  if (tree_.size() == 0) return count_ > 0 ? 1.0f / static_cast<float>(count_) : 0.0f;
  if (record.treeLeaf < 0) return 0;
  // The tree is one choice among the infinite lights that sample, as
  // sample() makes it.
  return lightTreeProbability(tree_, *this, point, normal, static_cast<UINT>(record.treeLeaf)) * treeShare();
}

float BoundLights::bodyPdf(UINT index, const float3& point, const float3& normal, const float3& direction,
                           float distance) const {
  if (index >= count_) return 0;
  const auto record = b_.load<LightRecord>(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, records_, index);
  const float density = lightBodyDensity(record, point, direction, distance);
  return density > 0 ? pickProbability(record, point, normal) * density : 0.0f;
}

std::optional<PathLightSample> BoundLights::light(UINT index, const float3& point, float u1, float u2) const {
  if (index >= count_) return std::nullopt;
  return sampleOf({index, 1.0f}, point, u1, u2);
}

float3 BoundLights::escaped(const float3& direction) const {
  float3 sum{};
  for (UINT k = 0; k < std::min(infinite_, count_); ++k) {
    sum = sum + sunDiscRadiance(b_.load<LightRecord>(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, records_, k), direction);
  }
  // A disc behind cloud shows through what the cloud lets pass.
  return clouds_ && (sum.x > 0 || sum.y > 0 || sum.z > 0) ? sum * clouds_->transmittance(direction) : sum;
}

}  // namespace gpu::shaders

#include "gpu/textures/scene_texture_sampling.h"

#include <algorithm>
#include <cmath>

#include "gpu/device_pass_kernels.h"
#include "gpu/graph/material_eval.h"
#include "range_types.h"
#include "texture_filter.h"

namespace gpu::shaders {
namespace {

constexpr UINT kInfoFlags = 0, kInfoWidth = 4, kInfoHeight = 8, kInfoFirstResident = 16;
// Of a record's flags: the channels the texture holds, minus one.
constexpr uint32_t kInfoChannelCode = 0x3;
// Of a record's flags: the texels are sRGB-encoded (the loader's
// kTexSrgbEncoded).
constexpr uint32_t kInfoSrgbEncoded = 0x08;
// Of a record's flags: a tangent-space normal map kept as its normals' x and
// y (kTexNormalMapXY), whose blue decodes as 2b - 1 (kTexBlueToZ).
constexpr uint32_t kInfoNormalMapXY = 0x40, kInfoBlueToZ = 0x80;

// What the records say of a slot: the texture's level-0 size and its first
// resident level; -1 when nothing is resident.
struct SlotResidency {
  uint32_t flags = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t firstLevel = 0;
};

std::optional<SlotResidency> slotResidency(const Bindings& b, uint32_t slot) {
  if (slot >= b.bufferElements(kSrv, kTextureInfoRegister)) return std::nullopt;
  const UINT64 at = UINT64{slot} * kTextureInfoSize;
  return SlotResidency{b.loadWord(kSrv, kTextureInfoRegister, at + kInfoFlags),
                       b.loadWord(kSrv, kTextureInfoRegister, at + kInfoWidth),
                       b.loadWord(kSrv, kTextureInfoRegister, at + kInfoHeight),
                       static_cast<int32_t>(b.loadWord(kSrv, kTextureInfoRegister, at + kInfoFirstResident))};
}

// Notes that a sample asked for `level` of the slot's texture.
void recordFeedback(const Bindings& b, uint32_t slot, UINT level) {
  const UINT64 record = UINT64{slot} * kMipFeedbackWords;
  if (record + kMipFeedbackWords > b.bufferElements(kUav, kMipFeedbackRegister)) return;
  b.atomicMin(kMipFeedbackRegister, record, std::min(level, static_cast<UINT>(kMipNotSampled)));
  if (level < kMipFeedbackCountedLevels) b.atomicAdd(kMipFeedbackRegister, record + 1 + level, 1);
}

float4 bilinearAtLevel(const Bindings& b, UINT reg, UINT level, float u, float v) {
  const std::array<UINT, 2> size = b.textureLevelSize(reg, level);
  return bilinearTexel(b, reg, size, u * static_cast<float>(size[0]), v * static_cast<float>(size[1]), true, true,
                       level);
}

}  // namespace

std::optional<float> footprintLevelOfDetail(float footprint, uint32_t width, uint32_t height) {
  if (!(footprint >= 0) || !std::isfinite(footprint)) return std::nullopt;
  const float texels = footprint * static_cast<float>(std::max(width, height));
  return texels > 1.0f ? std::log2(texels) : 0.0f;
}

bool sceneTextureIsGrey(const Bindings& b, uint32_t slot) {
  const std::optional<SlotResidency> recorded = slotResidency(b, slot);
  return recorded && (recorded->flags & kInfoChannelCode) == 0;
}

bool sceneTextureIsSrgbEncoded(const Bindings& b, uint32_t slot) {
  const std::optional<SlotResidency> recorded = slotResidency(b, slot);
  return recorded && (recorded->flags & kInfoSrgbEncoded) != 0;
}

std::optional<float4> sampleSceneTexture(const Bindings& b, uint32_t slot, float u, float v, float footprint) {
  const UINT reg = kSceneTexturesRegister + slot;
  const UINT levels = b.textureLevelCount(reg);
  if (levels == 0) return std::nullopt;
  SlotResidency residency;
  if (const std::optional<SlotResidency> recorded = slotResidency(b, slot)) {
    if (recorded->firstLevel < 0) return std::nullopt;
    residency = *recorded;
  } else {
    const std::array<UINT, 2> size = b.textureLevelSize(reg, 0);
    // Without a record every channel counts.
    residency = {kInfoChannelCode, size[0], size[1], 0};
  }

  const std::optional<float> lod = footprintLevelOfDetail(footprint, residency.width, residency.height);
  if (lod) recordFeedback(b, slot, static_cast<UINT>(std::min(std::floor(*lod), 255.0f)));

  // The level of detail inside the view's levels.
  const float first = static_cast<float>(residency.firstLevel);
  const float top = static_cast<float>(levels - 1);
  const float local = lod ? std::clamp(*lod - first, 0.0f, top) : 0.0f;
  const float below = std::floor(local);
  const float weight = local - below;
  const auto level = static_cast<UINT>(below);
  const float4 a = bilinearAtLevel(b, reg, level, u, v);
  float4 out = a;
  if (weight != 0.0f) {
    const float4 c = bilinearAtLevel(b, reg, level + 1, u, v);
    for (size_t i = 0; i < 4; ++i) out[i] = a[i] * (1.0f - weight) + c[i] * weight;
  }
  // A one-channel texture (a scalar's, an opacity's) is a grey image: its
  // view gives red alone.
  if ((residency.flags & kInfoChannelCode) == 0) out[1] = out[2] = out[0];
  // A normal map's levels hold x and y alone: its blue is the z those
  // leave, encoded as the map's own blue, so the map reads as it was
  // authored (without it blue read 0, a normal into the surface).
  if (residency.flags & kInfoNormalMapXY) {
    const float x = 2 * out[0] - 1, y = 2 * out[1] - 1;
    const float z = std::sqrt(std::max(0.0f, 1 - x * x - y * y));
    out[2] = (residency.flags & kInfoBlueToZ) ? 0.5f * (z + 1) : z;
  }
  return out;
}

}  // namespace gpu::shaders

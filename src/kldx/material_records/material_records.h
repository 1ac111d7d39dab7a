#pragma once
// The GPU forms of materials that the ray-tracing shaders read by material
// id: one composite record per material slot, one BRDF record per BRDF slot,
// and the texture slot each texturable BRDF parameter has.
#include <array>
#include <cstddef>
#include <cstdint>

#include "gpu/graph/material_eval.h"

namespace kldx {

// Kinds of a composite record (bits 0-3 of its flags).
namespace MaterialKind {
inline constexpr uint32_t None = 0;
inline constexpr uint32_t Multi = 1;
inline constexpr uint32_t TwoSided = 2;
inline constexpr uint32_t RenderStats = 3;
inline constexpr uint32_t UVWSelect = 4;
inline constexpr uint32_t Override = 5;
inline constexpr uint32_t Layered = 6;
inline constexpr uint32_t MaterialID = 7;
inline constexpr uint32_t RoundEdges = 8;
inline constexpr uint32_t Mask = 0xf;
}  // namespace MaterialKind

inline constexpr int32_t kMaterialNoneId = 0x7fffffff;

struct HLSLTextureSlot {
  // Bits of `flags`.
  static constexpr uint32_t ColorSpaceMask = 0x3;  // 0 linear, 1 power by gamma, 2 sRGB, 3 automatic
  static constexpr uint32_t Scalar = 0x4;
  static constexpr uint32_t Invert = 0x8;
  static constexpr uint32_t BrightnessContrast = 0x10;
  static constexpr uint32_t UseIntensity = 0x20;
  static constexpr uint32_t UseAlpha = 0x40;
  static constexpr uint32_t CropU = 0x80;
  static constexpr uint32_t CropV = 0x100;

  uint32_t flags;
  float color[3];
  float amount;  // weight of the texture over the constant
  int32_t texture;  // index in the texture info records, -1 none
  float resultMultiplier;
  float brightness;
  float contrast;
  float gamma;
  float scaleU;
  float scaleV;
  float offsetU;
  float offsetV;
  int32_t uvChannel;  // index into the record's UV channels, -1 the default channel
};
static_assert(sizeof(HLSLTextureSlot) == 60);
static_assert(offsetof(HLSLTextureSlot, flags) == 0);
static_assert(offsetof(HLSLTextureSlot, color) == 4);
static_assert(offsetof(HLSLTextureSlot, amount) == 16);
static_assert(offsetof(HLSLTextureSlot, texture) == 20);
static_assert(offsetof(HLSLTextureSlot, resultMultiplier) == 24);
static_assert(offsetof(HLSLTextureSlot, brightness) == 28);
static_assert(offsetof(HLSLTextureSlot, contrast) == 32);
static_assert(offsetof(HLSLTextureSlot, gamma) == 36);
static_assert(offsetof(HLSLTextureSlot, scaleU) == 40);
static_assert(offsetof(HLSLTextureSlot, scaleV) == 44);
static_assert(offsetof(HLSLTextureSlot, offsetU) == 48);
static_assert(offsetof(HLSLTextureSlot, offsetV) == 52);
static_assert(offsetof(HLSLTextureSlot, uvChannel) == 56);

// A BRDF parameter's value, or the node of the main graph that computes it.
struct HLSLValueSlot {
  float value[3];
  int32_t node;  // result slot, -1: use the value
};
static_assert(sizeof(HLSLValueSlot) == 16);

// Roles of value and texture slots (value slot k and texture slot k belong
// together for k up to 18).
namespace BRDFSlot {
inline constexpr int Diffuse = 0;
inline constexpr int DiffuseAmount = 1;
inline constexpr int SelfIllumination = 2;
inline constexpr int SelfIlluminationAmount = 3;
inline constexpr int Reflection = 4;
inline constexpr int ReflectionGlossiness = 6;
inline constexpr int ReflectionIOR = 7;
inline constexpr int Refraction = 13;
inline constexpr int RefractionGlossiness = 14;
inline constexpr int RefractionIOR = 15;
inline constexpr int Translucency = 17;
inline constexpr int TranslucencyAmount = 18;
inline constexpr int Bump = 19;
inline constexpr int NormalMap = 20;
inline constexpr int Opacity = 21;
inline constexpr int ValueCount = 19;
inline constexpr int TextureCount = 22;
}  // namespace BRDFSlot

inline constexpr int kMaxUVChannels = 8;

struct HLSLBRDFData {
  int32_t graphId;
  HLSLValueSlot valueSlots[BRDFSlot::ValueCount];
  uint32_t flags;
  uint32_t flags2;
  int32_t brdfType;
  uint32_t idHash;
  float gtrGamma;
  int32_t coatType;
  HLSLTextureSlot texSlots[BRDFSlot::TextureCount];
  int32_t uvChannelCount;
  uint32_t uvChannelBits;
  int32_t uvChannelValues[kMaxUVChannels];
  float bumpAmount;
  int32_t graph2Id;
  int32_t bumpNodes[3];
  uint32_t bumpIsScalar;
  int32_t bumpGraphId;
  int32_t bumpNode;
  float normalMapStrength;
  float normalMapRotation[2];
  float edgesWorldWidth;
  float fogColor[3];
  float fogMultiplier;
  float fogBiasFactor;
  int32_t hairParams[21];
  // The result slot of the main graph's node that computes the opacity (a
  // network texture slot 21 cannot hold), -1: the slot alone. Last, so the
  // words before it keep their places.
  int32_t opacityNode;
};
static_assert(sizeof(HLSLBRDFData) == 1848);
static_assert(offsetof(HLSLBRDFData, graphId) == 0);
static_assert(offsetof(HLSLBRDFData, valueSlots) == 4);
static_assert(offsetof(HLSLBRDFData, flags) == 308);
static_assert(offsetof(HLSLBRDFData, flags2) == 312);
static_assert(offsetof(HLSLBRDFData, brdfType) == 316);
static_assert(offsetof(HLSLBRDFData, idHash) == 320);
static_assert(offsetof(HLSLBRDFData, gtrGamma) == 324);
static_assert(offsetof(HLSLBRDFData, coatType) == 328);
static_assert(offsetof(HLSLBRDFData, texSlots) == 332);
static_assert(offsetof(HLSLBRDFData, uvChannelCount) == 1652);
static_assert(offsetof(HLSLBRDFData, uvChannelBits) == 1656);
static_assert(offsetof(HLSLBRDFData, uvChannelValues) == 1660);
static_assert(offsetof(HLSLBRDFData, bumpAmount) == 1692);
static_assert(offsetof(HLSLBRDFData, graph2Id) == 1696);
static_assert(offsetof(HLSLBRDFData, bumpNodes) == 1700);
static_assert(offsetof(HLSLBRDFData, bumpIsScalar) == 1712);
static_assert(offsetof(HLSLBRDFData, bumpGraphId) == 1716);
static_assert(offsetof(HLSLBRDFData, bumpNode) == 1720);
static_assert(offsetof(HLSLBRDFData, normalMapStrength) == 1724);
static_assert(offsetof(HLSLBRDFData, normalMapRotation) == 1728);
static_assert(offsetof(HLSLBRDFData, edgesWorldWidth) == 1736);
static_assert(offsetof(HLSLBRDFData, fogColor) == 1740);
static_assert(offsetof(HLSLBRDFData, fogMultiplier) == 1752);
static_assert(offsetof(HLSLBRDFData, fogBiasFactor) == 1756);
static_assert(offsetof(HLSLBRDFData, hairParams) == 1760);
static_assert(offsetof(HLSLBRDFData, opacityNode) == 1844);

// Word indices of the UV channel fields, as the channel check writes them.
inline constexpr size_t kBRDFUVCountWord = offsetof(HLSLBRDFData, uvChannelCount) / 4;
static_assert(kBRDFUVCountWord == 413);

// Bits of HLSLBRDFData::flags set outside the BRDF conversion.
inline constexpr uint32_t kBRDFEdgesFlag = 0x1000000;
inline constexpr uint32_t kBRDFBumpFlag = 0x80000000;

// Bits of a BRDF slot's state flags.
inline constexpr uint32_t kStateOpacityTexture = 0x10000;
inline constexpr uint32_t kStateRefractive = 0x40000;

struct HLSLMaterialData {
  uint32_t flags;  // kind in bits 0-3
  int32_t baseId;
  int32_t extraOffset;   // word offset of the first table in the extra data, -1 none
  int32_t extraOffset2;  // of the second table
  int32_t count;         // or a float, by kind
  int32_t subIds[10];
};
static_assert(sizeof(HLSLMaterialData) == 60);
static_assert(offsetof(HLSLMaterialData, flags) == 0);
static_assert(offsetof(HLSLMaterialData, baseId) == 4);
static_assert(offsetof(HLSLMaterialData, extraOffset) == 8);
static_assert(offsetof(HLSLMaterialData, extraOffset2) == 12);
static_assert(offsetof(HLSLMaterialData, count) == 16);
static_assert(offsetof(HLSLMaterialData, subIds) == 20);

// The material evaluation kernel reads the records at these offsets.
namespace ShaderLayout = gpu::shaders::MaterialLayout;
static_assert(ShaderLayout::kMaterialSize == sizeof(HLSLMaterialData));
static_assert(ShaderLayout::kBaseId == offsetof(HLSLMaterialData, baseId));
static_assert(ShaderLayout::kExtraOffset == offsetof(HLSLMaterialData, extraOffset));
static_assert(ShaderLayout::kCount == offsetof(HLSLMaterialData, count));
static_assert(ShaderLayout::kSubIds == offsetof(HLSLMaterialData, subIds));
static_assert(ShaderLayout::kBRDFSize == sizeof(HLSLBRDFData));
static_assert(ShaderLayout::kGraphId == offsetof(HLSLBRDFData, graphId));
static_assert(ShaderLayout::kValueSlots == offsetof(HLSLBRDFData, valueSlots));
static_assert(ShaderLayout::kValueNode == offsetof(HLSLValueSlot, node));
static_assert(ShaderLayout::kTexSlots == offsetof(HLSLBRDFData, texSlots));
static_assert(ShaderLayout::kTexSlotSize == sizeof(HLSLTextureSlot));
static_assert(ShaderLayout::kUVChannelValues == offsetof(HLSLBRDFData, uvChannelValues));
static_assert(ShaderLayout::kOpacityNode == offsetof(HLSLBRDFData, opacityNode));
static_assert(ShaderLayout::kSlotColor == offsetof(HLSLTextureSlot, color));
static_assert(ShaderLayout::kSlotAmount == offsetof(HLSLTextureSlot, amount));
static_assert(ShaderLayout::kSlotTexture == offsetof(HLSLTextureSlot, texture));
static_assert(ShaderLayout::kSlotMultiplier == offsetof(HLSLTextureSlot, resultMultiplier));
static_assert(ShaderLayout::kSlotBrightness == offsetof(HLSLTextureSlot, brightness));
static_assert(ShaderLayout::kSlotContrast == offsetof(HLSLTextureSlot, contrast));
static_assert(ShaderLayout::kSlotGamma == offsetof(HLSLTextureSlot, gamma));
static_assert(ShaderLayout::kSlotScale == offsetof(HLSLTextureSlot, scaleU));
static_assert(ShaderLayout::kSlotOffset == offsetof(HLSLTextureSlot, offsetU));
static_assert(ShaderLayout::kSlotUVChannel == offsetof(HLSLTextureSlot, uvChannel));

inline uint32_t materialKindOf(const HLSLMaterialData& record) { return record.flags & MaterialKind::Mask; }

// The record of a free or new material slot.
HLSLMaterialData resetMaterialData();

// The initial state of a BRDF record: values, texture slots and bump,
// normal-map and fog settings at their neutral defaults.
void initBRDFData(HLSLBRDFData& record);

}  // namespace kldx

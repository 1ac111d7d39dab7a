#include "gpu/graph/material_eval.h"
#include "gpu/kernels.h"
#include "gpu/textures/scene_texture_sampling.h"
#include "gpu/graph/shading_graph_eval.h"
#include "gpu/view_readers.h"
#include "range_types.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace gpu::shaders {

namespace {

using namespace MaterialLayout;

// Colours as plain arrays (the shader vector type of the same name in this
// namespace is another type).
using Rgb = gpu::float3;
constexpr int32_t kNoneId = 0x7fffffff;
constexpr uint32_t kTagMaterial = 4;
constexpr uint32_t kTagBRDF = 2;
constexpr int kMaxLayers = 10;
// The bit of a layered material's flags for layers summed by weight.
constexpr uint32_t kLayeredAdditiveFlag = 1u << 4;
// The word that ends a graph in the node data stream.
constexpr uint32_t kGraphEndWord = 0xffffffffu;

// Texture slot flags.
constexpr uint32_t kColorSpaceMask = 0x3;
// Its codes besides linear (0): a gamma, sRGB, the file's own encoding.
constexpr uint32_t kColorSpaceGamma = 1, kColorSpaceSrgb = 2, kColorSpaceAutomatic = 3;
constexpr uint32_t kScalar = 0x4;
constexpr uint32_t kInvert = 0x8;
constexpr uint32_t kBrightnessContrast = 0x10;
constexpr uint32_t kUseIntensity = 0x20;
constexpr uint32_t kUseAlpha = 0x40;
constexpr uint32_t kCropU = 0x80;
constexpr uint32_t kCropV = 0x100;
// Of the opacity slot alone: the material clips its opacity map, the slot
// holds a transparency (1 - opacity), and the record's emission is not
// multiplied by the opacity.
constexpr uint32_t kOpacityClipped = 0x400;
constexpr uint32_t kOpacityInverted = 0x800;
constexpr uint32_t kEmissionNotMultiplied = 0x1000;

// The parameters and texture slots the preview reads.
constexpr int kDiffuse = 0, kDiffuseAmount = 1, kEmission = 2, kEmissionAmount = 3, kReflection = 4,
              kReflectionAmount = 5, kGlossiness = 6, kReflectionIor = 7, kMetalness = 8, kRefraction = 13,
              kCoatColor = 9, kCoatAmount = 10, kCoatGlossiness = 11, kCoatIor = 12, kRefractionGlossiness = 14,
              kIor = 15, kTranslucency = 17, kTranslucencyAmount = 18, kBump = 19, kNormalMap = 20, kOpacity = 21;
// Bits of the BRDF flags word.
constexpr uint32_t kCoatFlag = 1u << 1, kFresnelFlag = 1u << 3, kIorLockFlag = 1u << 4,
                   kRefractionShadowsFlag = 1u << 7, kRoughnessFlag = 1u << 11,
                   kTranslucencyFlags = (1u << 20) | (1u << 21),
                   kThinWalledFlag = 1u << 22, kBlueToZFlag = 1u << 13, kFlipRedFlag = 1u << 14,
                   kFlipGreenFlag = 1u << 15, kSwapRedGreenFlag = 1u << 16;
// Normal-map words of a BRDF record.
constexpr UINT kBumpGraphId = 1716, kBumpNode = 1720, kNormalMapStrength = 1724, kNormalMapRotation = 1728;
// Bump words of a BRDF record: the amount, the bump graph and its height, U
// and V nodes, and whether the heights are scalars.
// The coat's kind (0: none).
constexpr UINT kCoatType = 328;
constexpr UINT kBumpAmount = 1692, kBumpHeightGraph = 1696, kBumpHeightNodes = 1700, kBumpIsScalar = 1712;
// Read as parameters (value slot, texture slot, graph node) and as texture
// slots alone.
constexpr std::array kPreviewParameters{kDiffuse,    kEmission,      kReflection,    kRefraction,
                                        kGlossiness, kIor,           kMetalness,     kRefractionGlossiness,
                                        kReflectionIor, kCoatColor,  kCoatAmount,    kCoatGlossiness,
                                        kCoatIor,   kTranslucency, kTranslucencyAmount};
constexpr std::array kPreviewChains{kDiffuseAmount, kEmissionAmount, kReflectionAmount, kBump, kNormalMap, kOpacity};

thread_local PreviewMemo* activeMemo = nullptr;

struct Tables {
  // The record registers' views, resolved once: a hit reads dozens of
  // their words.
  Tables(const Bindings& b, const MaterialTableSizes& s)
      : bindings(b),
        sizes(s),
        materials(b, kSrv, kMaterialRecordsRegister),
        brdfs(b, kSrv, kBRDFRecordsRegister),
        extras(b, kSrv, kMaterialExtraDataRegister) {}

  const Bindings& bindings;
  const MaterialTableSizes& sizes;
  const ViewReader materials, brdfs, extras;
  // Set once a read took the hit's coordinates (a texture or a graph), and
  // once a walk picked by the hit's sub-material key.
  mutable bool readCoordinates = false;
  mutable bool readSubMaterialKey = false;

  // Inline: a hit makes some fifty of these reads.
  [[gnu::always_inline]] uint32_t material(uint32_t slot, UINT offset) const {
    return materials.loadWord(uint64_t{slot} * kMaterialSize + offset);
  }
  [[gnu::always_inline]] uint32_t brdf(uint32_t slot, UINT offset) const {
    return brdfs.loadWord(uint64_t{slot} * kBRDFSize + offset);
  }
  [[gnu::always_inline]] float brdfFloat(uint32_t slot, UINT offset) const {
    return std::bit_cast<float>(brdf(slot, offset));
  }
  // 0 past the table.
  int32_t extra(int64_t index) const {
    if (index < 0 || index >= int64_t{sizes.extraWords}) return 0;
    return static_cast<int32_t>(extras.loadWord(uint64_t(index) * 4));
  }
};

// The value of `key` in the key table at `offset`, `fallback` when absent.
int32_t lookUp(const Tables& t, int32_t offset, int32_t key, int32_t fallback) {
  if (offset < 0) return fallback;
  const int32_t head = t.extra(offset);
  if (head > 0) {
    const int64_t index = int64_t{key} - t.extra(offset + 1);
    return index >= 0 && index < head ? t.extra(offset + 2 + index) : fallback;
  }
  const int32_t count = head < 0 ? -head : 0;
  int64_t low = 0;
  int64_t high = count;
  while (low < high) {
    const int64_t middle = (low + high) / 2;
    const int32_t k = t.extra(offset + 1 + middle);
    if (k == key) return t.extra(offset + 1 + count + middle);
    if (k < key) low = middle + 1; else high = middle;
  }
  return fallback;
}

Rgb textureChain(const Tables& t, const MaterialHit& hit, uint32_t slot, int k) {
  const UINT base = kTexSlots + kTexSlotSize * static_cast<UINT>(k);
  const Rgb color{t.brdfFloat(slot, base + kSlotColor), t.brdfFloat(slot, base + kSlotColor + 4),
                     t.brdfFloat(slot, base + kSlotColor + 8)};
  const auto texture = static_cast<int32_t>(t.brdf(slot, base + kSlotTexture));
  if (texture < 0) return color;
  t.readCoordinates = true;
  const uint32_t flags = t.brdf(slot, base + kSlotFlags);

  // The slot names an entry of the record's channel list (-1 the default
  // set), which holds a map channel number.
  const auto uvIndex = static_cast<int32_t>(t.brdf(slot, base + kSlotUVChannel));
  const int32_t mapChannel =
      uvIndex >= 0 && uvIndex < kMaxHitUVChannels
          ? static_cast<int32_t>(t.brdf(slot, kUVChannelValues + 4 * static_cast<UINT>(uvIndex)))
          : -1;
  const uint32_t channel = hitUVIndex(hit, mapChannel);
  const float u = hit.uv[channel][0] * t.brdfFloat(slot, base + kSlotScale) + t.brdfFloat(slot, base + kSlotOffset);
  const float v =
      hit.uv[channel][1] * t.brdfFloat(slot, base + kSlotScale + 4) + t.brdfFloat(slot, base + kSlotOffset + 4);
  // A decal is not tiled: off its square the slot keeps its colour.
  if (((flags & kCropU) && (u < 0.0f || u > 1.0f)) || ((flags & kCropV) && (v < 0.0f || v > 1.0f))) return color;
  // The footprint in the slot's coordinates: the hit's width over the
  // channel's texture density, scaled as the coordinates are.
  const float scale = std::sqrt(std::fabs(t.brdfFloat(slot, base + kSlotScale) *
                                          t.brdfFloat(slot, base + kSlotScale + 4)));
  const float footprint =
      hit.footprint >= 0 && hit.uvDensity[channel] > 0 ? hit.footprint * hit.uvDensity[channel] * scale : -1.0f;
  const std::optional<float4> sampled =
      sampleSceneTexture(t.bindings, static_cast<uint32_t>(texture), u, v, footprint);
  if (!sampled) return color;
  float4 texel = *sampled;

  const float gamma = t.brdfFloat(slot, base + kSlotGamma);
  // The automatic colour space decodes as the file was encoded.
  const bool srgb = (flags & kColorSpaceMask) == kColorSpaceSrgb ||
                    ((flags & kColorSpaceMask) == kColorSpaceAutomatic &&
                     sceneTextureIsSrgbEncoded(t.bindings, static_cast<uint32_t>(texture)));
  for (int i = 0; i < 3; ++i) {
    if ((flags & kColorSpaceMask) == kColorSpaceGamma) texel[i] = std::pow(std::max(texel[i], 0.0f), gamma);
    if (srgb) texel[i] = srgbToLinear(texel[i]);
  }
  Rgb c{texel[0], texel[1], texel[2]};
  if (flags & kUseAlpha) {
    c = {texel[3], texel[3], texel[3]};
  } else if (flags & kUseIntensity) {
    const float mean = (texel[0] + texel[1] + texel[2]) / 3.0f;
    c = {mean, mean, mean};
  } else if (flags & kScalar) {
    c = {texel[0], texel[0], texel[0]};
  }
  const float brightness = t.brdfFloat(slot, base + kSlotBrightness);
  const float contrast = t.brdfFloat(slot, base + kSlotContrast);
  const float multiplier = t.brdfFloat(slot, base + kSlotMultiplier);
  const float amount = t.brdfFloat(slot, base + kSlotAmount);
  for (int i = 0; i < 3; ++i) {
    if (flags & kInvert) c[i] = 1.0f - c[i];
    if (flags & kBrightnessContrast) c[i] = (c[i] - 0.5f) * contrast + 0.5f + brightness;
    c[i] = color[i] * (1.0f - amount) + c[i] * multiplier * amount;
  }
  return c;
}

// The BRDF's main graph evaluated at one point, once, when a value slot
// first reads one of its results.
class BRDFGraph {
 public:
  BRDFGraph(const BoundGraph& stream, const ShadingPoint& point) : stream_(stream), point_(point) {}

  // The three floats from result slot `node` on; false when the graph
  // cannot be evaluated.
  bool result(int32_t node, Rgb& out) {
    if (!evaluated_) {
      evaluated_ = true;
      ok_ = stream_.evaluate(point_, locals_);
    }
    if (!ok_ || node < 0 || static_cast<size_t>(node) + 3 > locals_.size()) return false;
    const auto at = static_cast<size_t>(node);
    out = {locals_[at], locals_[at + 1], locals_[at + 2]};
    return true;
  }

 private:
  const BoundGraph& stream_;
  const ShadingPoint& point_;
  bool evaluated_ = false;
  bool ok_ = false;
  std::vector<float> locals_;
};

// The point the graph of BRDF record `slot` is evaluated at for a hit: its
// default UV channel, and each entry of the record's channel list as the
// texture slots resolve it, at the hit's time.
ShadingPoint hitShadingPoint(const Tables& t, const MaterialHit& hit, uint32_t slot) {
  static_assert(ShadingPoint::kChannels == kMaxHitUVChannels);
  ShadingPoint point;
  point.time = hit.time;
  const uint32_t channel = hitUVIndex(hit, -1);
  point.uvw = {hit.uv[channel][0], hit.uv[channel][1], hit.w[channel]};
  point.footprint =
      hit.footprint >= 0 && hit.uvDensity[channel] > 0 ? hit.footprint * hit.uvDensity[channel] : -1.0f;
  for (int32_t k = 0; k < kMaxHitUVChannels; ++k) {
    const auto mapChannel = static_cast<int32_t>(t.brdf(slot, kUVChannelValues + 4 * static_cast<UINT>(k)));
    const uint32_t index = hitUVIndex(hit, mapChannel);
    point.channelUV[static_cast<size_t>(k)] = {hit.uv[index][0], hit.uv[index][1]};
    point.channelW[static_cast<size_t>(k)] = hit.w[index];
  }
  point.channelCount = kMaxHitUVChannels;
  return point;
}

Rgb parameter(const Tables& t, const MaterialHit& hit, uint32_t slot, int k, BRDFGraph& graph) {
  const auto node = static_cast<int32_t>(t.brdf(slot, kValueSlots + 16 * static_cast<UINT>(k) + kValueNode));
  if (node >= 0) t.readCoordinates = true;
  if (Rgb result; node >= 0 && graph.result(node, result)) return result;
  const UINT texture = kTexSlots + kTexSlotSize * static_cast<UINT>(k) + kSlotTexture;
  if (static_cast<int32_t>(t.brdf(slot, texture)) >= 0) return textureChain(t, hit, slot, k);
  const UINT value = kValueSlots + 16 * static_cast<UINT>(k);
  return {t.brdfFloat(slot, value), t.brdfFloat(slot, value + 4), t.brdfFloat(slot, value + 8)};
}

// Whether the preview of a ray other than a shadow ray reads nothing of the
// hit: none of its values comes from a graph node or a texture.
bool previewReadsNoHit(const Tables& t, uint32_t slot) {
  const auto textured = [&](int k) {
    return static_cast<int32_t>(t.brdf(slot, kTexSlots + kTexSlotSize * static_cast<UINT>(k) + kSlotTexture)) >= 0;
  };
  for (const int k : kPreviewParameters) {
    if (static_cast<int32_t>(t.brdf(slot, kValueSlots + 16 * static_cast<UINT>(k) + kValueNode)) >= 0 || textured(k)) {
      return false;
    }
  }
  if (static_cast<int32_t>(t.brdf(slot, kBumpGraphId)) >= 0 && static_cast<int32_t>(t.brdf(slot, kBumpNode)) >= 0) {
    return false;
  }
  if (static_cast<int32_t>(t.brdf(slot, kBumpHeightGraph)) >= 0) return false;
  if (static_cast<int32_t>(t.brdf(slot, kOpacityNode)) >= 0) return false;
  return std::none_of(kPreviewChains.begin(), kPreviewChains.end(), textured);
}

// The colour of the record's normal map at the hit: texture slot 20's
// texture, else its bump graph's node (a normal map the graph computes);
// none without either.
std::optional<Rgb> normalMapColor(const Tables& t, const MaterialHit& hit, uint32_t slot, const ShadingPoint& point) {
  if (static_cast<int32_t>(t.brdf(slot, kTexSlots + kTexSlotSize * kNormalMap + kSlotTexture)) >= 0)
    return textureChain(t, hit, slot, kNormalMap);
  const auto graph = static_cast<int32_t>(t.brdf(slot, kBumpGraphId));
  const auto node = static_cast<int32_t>(t.brdf(slot, kBumpNode));
  if (graph < 0 || node < 0) return std::nullopt;
  t.readCoordinates = true;
  const BoundGraph stream(t.bindings, graph);
  BRDFGraph bump(stream, point);
  if (Rgb c; bump.result(node, c)) return c;
  return std::nullopt;
}

// The gradient of the record's bump heights at the hit, from its bump
// graph's three readings; where the record has no bump graph, or it cannot
// be evaluated, from texture slot 19's texture read at the hit and moved by
// the sampling offset along u, then v; none without either.
std::optional<std::array<float, 2>> bumpGradientOf(const Tables& t, const MaterialHit& hit, uint32_t slot,
                                                   const ShadingPoint& point) {
  const bool scalar = t.brdf(slot, kBumpIsScalar) != 0;
  const auto heightOf = [&](const Rgb& c) { return scalar ? c[0] : (c[0] + c[1] + c[2]) / 3; };
  std::array<float, 3> height{};
  const auto fromGraph = [&] {
    const auto graph = static_cast<int32_t>(t.brdf(slot, kBumpHeightGraph));
    if (graph < 0) return false;
    std::array<int32_t, 3> nodes{};
    for (UINT k = 0; k < 3; ++k) {
      nodes[k] = static_cast<int32_t>(t.brdf(slot, kBumpHeightNodes + 4 * k));
      if (nodes[k] < 0) return false;
    }
    t.readCoordinates = true;
    const BoundGraph stream(t.bindings, graph);
    BRDFGraph bump(stream, point);
    for (size_t k = 0; k < 3; ++k) {
      Rgb c;
      if (!bump.result(nodes[k], c)) return false;
      height[k] = heightOf(c);
    }
    return true;
  };
  if (!fromGraph()) {
    if (static_cast<int32_t>(t.brdf(slot, kTexSlots + kTexSlotSize * kBump + kSlotTexture)) < 0) return std::nullopt;
    for (size_t k = 0; k < 3; ++k) {
      MaterialHit moved = hit;
      if (k > 0) {
        for (auto& uv : moved.uv) uv[k - 1] += kBumpSamplingOffset;
      }
      height[k] = heightOf(textureChain(t, moved, slot, kBump));
    }
  }
  const float scale = t.brdfFloat(slot, kBumpAmount) / kBumpSamplingOffset;
  const std::array<float, 2> gradient{(height[1] - height[0]) * scale, (height[2] - height[0]) * scale};
  if (!std::isfinite(gradient[0]) || !std::isfinite(gradient[1])) return std::nullopt;
  return gradient;
}

// The opacity: the red of its node in the main graph where the record names
// one and the graph gives it, else of texture slot 21's chain; 1 minus that
// where the slot holds a transparency. `mapped` tells whether a node or a
// texture gave it.
float opacityOf(const Tables& t, const MaterialHit& hit, uint32_t slot, BRDFGraph& graph, bool& mapped) {
  const UINT base = kTexSlots + kTexSlotSize * kOpacity;
  const bool inverted = (t.brdf(slot, base + kSlotFlags) & kOpacityInverted) != 0;
  const auto node = static_cast<int32_t>(t.brdf(slot, kOpacityNode));
  if (node >= 0) t.readCoordinates = true;
  float value = 0;
  if (Rgb c; node >= 0 && graph.result(node, c)) {
    value = c[0];
    mapped = true;
  } else {
    value = textureChain(t, hit, slot, kOpacity)[0];
    mapped = static_cast<int32_t>(t.brdf(slot, base + kSlotTexture)) >= 0;
  }
  return inverted ? 1.0f - value : value;
}

// The tangent-frame normal a normal map's colour stands for, as the record's
// flags, rotation and strength read it.
std::array<float, 3> tangentNormalOf(const Tables& t, uint32_t slot, const Rgb& c) {
  const uint32_t flags = t.brdf(slot, kBRDFFlags);
  float x = 2 * c[0] - 1, y = 2 * c[1] - 1;
  const float z = (flags & kBlueToZFlag) ? 2 * c[2] - 1 : c[2];
  if (flags & kFlipRedFlag) x = -x;
  if (flags & kFlipGreenFlag) y = -y;
  if (flags & kSwapRedGreenFlag) std::swap(x, y);
  const float cosine = t.brdfFloat(slot, kNormalMapRotation), sine = t.brdfFloat(slot, kNormalMapRotation + 4);
  const float strength = t.brdfFloat(slot, kNormalMapStrength);
  return {(cosine * x - sine * y) * strength, (sine * x + cosine * y) * strength, z};
}

MaterialPreview previewOfBRDF(const Tables& t, const MaterialHit& hit, uint32_t slot) {
  MaterialPreview p;
  const BoundGraph stream(t.bindings, static_cast<int32_t>(t.brdf(slot, kGraphId)));
  const ShadingPoint point = hitShadingPoint(t, hit, slot);
  BRDFGraph graph(stream, point);
  const Rgb diffuse = parameter(t, hit, slot, kDiffuse, graph);
  const Rgb emission = parameter(t, hit, slot, kEmission, graph);
  const Rgb reflection = parameter(t, hit, slot, kReflection, graph);
  const Rgb refraction = parameter(t, hit, slot, kRefraction, graph);
  const float diffuseAmount = textureChain(t, hit, slot, kDiffuseAmount)[0];
  const float emissionAmount = textureChain(t, hit, slot, kEmissionAmount)[0];
  const float reflectionAmount = textureChain(t, hit, slot, kReflectionAmount)[0];
  for (int i = 0; i < 3; ++i) {
    p.diffuse[i] = diffuse[i] * diffuseAmount;
    p.emission[i] = emission[i] * emissionAmount;
    p.reflection[i] = reflection[i] * reflectionAmount;
    p.refraction[i] = refraction[i];
    p.plainDiffuse[i] = p.diffuse[i];
  }
  p.reflectionGlossiness = parameter(t, hit, slot, kGlossiness, graph)[0];
  p.ior = parameter(t, hit, slot, kIor, graph)[0];
  p.opacity = opacityOf(t, hit, slot, graph, p.opacityMapped);
  const uint32_t opacityFlags = t.brdf(slot, kTexSlots + kTexSlotSize * kOpacity + kSlotFlags);
  p.emissionUnmultiplied = (opacityFlags & kEmissionNotMultiplied) != 0;
  p.opacityClipped = (opacityFlags & kOpacityClipped) != 0;
  const uint32_t flags = t.brdf(slot, kBRDFFlags);
  p.reflectionIor = (flags & kIorLockFlag) != 0 ? p.ior : parameter(t, hit, slot, kReflectionIor, graph)[0];
  p.metalness = parameter(t, hit, slot, kMetalness, graph)[0];
  p.refractionGlossiness = parameter(t, hit, slot, kRefractionGlossiness, graph)[0];
  p.fresnel = (flags & kFresnelFlag) != 0;
  p.useRoughness = (flags & kRoughnessFlag) != 0;
  p.thinWalled = (flags & kThinWalledFlag) != 0;
  p.refractionAffectsShadows = (flags & kRefractionShadowsFlag) != 0;
  // Subsurface scattering (volumetric or thin-walled translucency): the
  // light that enters leaves again tinted by the translucency colour, so the
  // diffuse albedo tends to that colour as far as the amount goes.
  if ((flags & kTranslucencyFlags) != 0) {
    const Rgb tint = parameter(t, hit, slot, kTranslucency, graph);
    const float amount = std::clamp(parameter(t, hit, slot, kTranslucencyAmount, graph)[0], 0.0f, 1.0f);
    for (int i = 0; i < 3; ++i) p.diffuse[i] += (tint[i] - p.diffuse[i]) * amount;
    p.subsurface = true;
  }
  if ((flags & kCoatFlag) != 0 && t.brdf(slot, kCoatType) != 0) {
    const Rgb coat = parameter(t, hit, slot, kCoatColor, graph);
    for (int i = 0; i < 3; ++i) p.coatColor[i] = coat[i];
    p.coatAmount = parameter(t, hit, slot, kCoatAmount, graph)[0];
    p.coatGlossiness = parameter(t, hit, slot, kCoatGlossiness, graph)[0];
    p.coatIor = parameter(t, hit, slot, kCoatIor, graph)[0];
  }
  if (const std::optional<Rgb> c = normalMapColor(t, hit, slot, point)) {
    p.tangentNormal = tangentNormalOf(t, slot, *c);
    p.normalMapped = true;
  }
  if (const std::optional<std::array<float, 2>> g = bumpGradientOf(t, hit, slot, point)) {
    p.heightGradient = *g;
    p.bumped = true;
  }
  p.resolved = true;
  return p;
}

MaterialPreview evaluateBRDF(const Tables& t, const MaterialHit& hit, uint32_t slot) {
  // A shadow ray asks for the opacity alone, but of a surface that lets it
  // through by its refraction: the main graph is copied only when it
  // computes that.
  if (hit.rayType == kRayShadow && (t.brdf(slot, kBRDFFlags) & kRefractionShadowsFlag) != 0) {
    return previewOfBRDF(t, hit, slot);
  }
  if (hit.rayType == kRayShadow) {
    MaterialPreview p;
    const bool graphed = static_cast<int32_t>(t.brdf(slot, kOpacityNode)) >= 0;
    const BoundGraph stream(t.bindings, graphed ? static_cast<int32_t>(t.brdf(slot, kGraphId)) : -1);
    const ShadingPoint point = hitShadingPoint(t, hit, slot);
    BRDFGraph graph(stream, point);
    p.opacity = opacityOf(t, hit, slot, graph, p.opacityMapped);
    p.opacityClipped = (t.brdf(slot, kTexSlots + kTexSlotSize * kOpacity + kSlotFlags) & kOpacityClipped) != 0;
    p.resolved = true;
    return p;
  }
  // A hit's preview takes some fifty reads of the record; a record that
  // reads nothing of the hit is read once while a memo is kept.
  const BYTE* record = activeMemo ? t.brdfs.bytesInside(uint64_t{slot} * kBRDFSize, kBRDFSize) : nullptr;
  if (!record) return previewOfBRDF(t, hit, slot);
  PreviewMemo::BRDFEntry& entry = activeMemo->brdfEntryFor(record);
  if (entry.record == record && entry.constant) return entry.preview;
  MaterialPreview p = previewOfBRDF(t, hit, slot);
  if (entry.record != record) entry = {record, previewReadsNoHit(t, slot), p};
  return p;
}

// Layer j's weight in a layered material's weight slot: its node in the
// weights' graph, else texture slot j's chain, the slot's result
// multiplier (the layer's opacity) applied to a chain without a texture.
Rgb layerWeight(const Tables& t, const MaterialHit& hit, uint32_t slot, int j, BRDFGraph& graph) {
  const auto node = static_cast<int32_t>(t.brdf(slot, kValueSlots + 16 * static_cast<UINT>(j) + kValueNode));
  if (node >= 0) t.readCoordinates = true;
  if (Rgb weight; node >= 0 && graph.result(node, weight)) return weight;
  Rgb weight = textureChain(t, hit, slot, j);
  const UINT slotBase = kTexSlots + kTexSlotSize * static_cast<UINT>(j);
  if (static_cast<int32_t>(t.brdf(slot, slotBase + kSlotTexture)) < 0) {
    for (float& w : weight) w *= t.brdfFloat(slot, slotBase + kSlotMultiplier);
  }
  return weight;
}

void addWeighted(MaterialPreview& sum, const MaterialPreview& layer, const Rgb& weight) {
  const float mean = (weight[0] + weight[1] + weight[2]) / 3.0f;
  for (int i = 0; i < 3; ++i) {
    sum.diffuse[i] += layer.diffuse[i] * weight[i];
    sum.emission[i] += layer.emission[i] * weight[i];
    sum.reflection[i] += layer.reflection[i] * weight[i];
    sum.refraction[i] += layer.refraction[i] * weight[i];
    sum.plainDiffuse[i] += layer.plainDiffuse[i] * weight[i];
  }
  sum.reflectionGlossiness += layer.reflectionGlossiness * mean;
  sum.ior += layer.ior * mean;
  sum.opacity += layer.opacity * mean;
  sum.reflectionIor += layer.reflectionIor * mean;
  sum.metalness += layer.metalness * mean;
  sum.refractionGlossiness += layer.refractionGlossiness * mean;
  for (int i = 0; i < 3; ++i) sum.coatColor[i] += layer.coatColor[i] * weight[i];
  sum.coatAmount += layer.coatAmount * mean;
  sum.coatGlossiness += layer.coatGlossiness * mean;
  sum.coatIor += layer.coatIor * mean;
  sum.fresnel = sum.fresnel || layer.fresnel;
  sum.useRoughness = sum.useRoughness || layer.useRoughness;
  sum.thinWalled = sum.thinWalled || layer.thinWalled;
  sum.refractionAffectsShadows = sum.refractionAffectsShadows || layer.refractionAffectsShadows;
  sum.subsurface = sum.subsurface || layer.subsurface;
  sum.opacityMapped = sum.opacityMapped || layer.opacityMapped;
  sum.opacityClipped = sum.opacityClipped || layer.opacityClipped;
  sum.emissionUnmultiplied = sum.emissionUnmultiplied || layer.emissionUnmultiplied;
  // The first layer with a normal map bends the normal.
  if (!sum.normalMapped && layer.normalMapped) {
    sum.tangentNormal = layer.tangentNormal;
    sum.normalMapped = true;
  }
  if (!sum.bumped && layer.bumped) {
    sum.heightGradient = layer.heightGradient;
    sum.bumped = true;
  }
  // The first layer that shows and carries a material ID names the hit.
  if (sum.materialId == 0 && layer.materialId != 0 && (weight[0] > 0 || weight[1] > 0 || weight[2] > 0)) {
    sum.materialId = layer.materialId;
  }
  sum.resolved = sum.resolved || layer.resolved;
}

// The visibility-mask bit rays of `rayType` test (gpu/path/path_tracer.h's ray
// masks: camera 0x01, reflection 0x02, refraction 0x04, GI 0x08, shadow
// 0x10).
uint32_t rayTypeMask(uint32_t rayType) {
  switch (rayType) {
    case kRayCamera: return 0x01;
    case kRayReflection: return 0x02;
    case kRayRefraction: return 0x04;
    case kRayGI: return 0x08;
    case kRayShadow: return 0x10;
    default: return 0;
  }
}

// Follows `id` to what it shades with; `steps` counts the whole walk.
MaterialPreview evaluateId(const Tables& t, const MaterialHit& hit, int32_t id, int& steps) {
  for (;;) {
    if (id == kNoneId || ++steps > kMaxMaterialSteps) return {};
    if (id < 0) {
      const auto slot = static_cast<uint32_t>(~id);
      return slot < t.sizes.brdfs ? evaluateBRDF(t, hit, slot) : MaterialPreview{};
    }
    const auto slot = static_cast<uint32_t>(id);
    if (slot >= t.sizes.materials) return {};
    const auto word = [&](UINT offset) { return static_cast<int32_t>(t.material(slot, offset)); };
    const auto sub = [&](uint32_t i) { return word(kSubIds + 4 * i); };
    const int32_t base = word(kBaseId);
    switch (t.material(slot, kFlags) & 0xf) {
      case 1: {
        t.readSubMaterialKey = true;
        const int32_t key = hit.subMaterialKey;
        id = key >= 0 && key < 10 ? sub(static_cast<uint32_t>(key)) : lookUp(t, word(kExtraOffset), key, base);
        break;
      }
      case 2:
        id = hit.frontFace ? sub(0) : sub(1);
        break;
      case 3:
        // The record's visibility mask has the bits of the instance masks.
        if ((static_cast<uint32_t>(sub(0)) & rayTypeMask(hit.rayType)) == 0) return {};
        id = base;
        break;
      case 5: {
        const int32_t chosen = hit.rayType < 5 ? sub(hit.rayType) : kNoneId;
        id = chosen == kNoneId ? sub(0) : chosen;
        break;
      }
      case 7: {
        MaterialPreview wrapped = evaluateId(t, hit, base, steps);
        wrapped.materialId = word(kCount);
        return wrapped;
      }
      case 4:
      case 8:
        id = base;
        break;
      case 6: {
        MaterialPreview sum;
        const int32_t count = std::clamp(word(kCount), 0, kMaxLayers);
        const bool weights = base >= 0 && static_cast<uint32_t>(base) < t.sizes.brdfs;
        const auto weightSlot = static_cast<uint32_t>(weights ? base : 0);
        // The weights' graph (the layers' textured weights, their opacities
        // applied), read at the hit once when a layer's weight has a node.
        const BoundGraph stream(t.bindings, weights ? static_cast<int32_t>(t.brdf(weightSlot, kGraphId)) : -1);
        const ShadingPoint point = hitShadingPoint(t, hit, weightSlot);
        BRDFGraph graph(stream, point);
        // Additive layers sum by their weights; otherwise each covers the
        // ones below it by its weight, and they share what it leaves.
        const bool additive = (t.material(slot, kFlags) & kLayeredAdditiveFlag) != 0;
        Rgb left{1, 1, 1};
        for (int32_t j = 0; j < count; ++j) {
          Rgb weight{};
          if (weights) weight = layerWeight(t, hit, weightSlot, j, graph);
          Rgb share = weight;
          if (!additive) {
            for (int i = 0; i < 3; ++i) {
              const float w = std::clamp(weight[i], 0.0f, 1.0f);
              share[i] = left[i] * w;
              left[i] *= 1 - w;
            }
          }
          addWeighted(sum, evaluateId(t, hit, sub(static_cast<uint32_t>(j)), steps), share);
        }
        return sum;
      }
      default:
        return {};
    }
  }
}

}  // namespace

float srgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

BoundGraph::BoundGraph(const Bindings& bindings, int32_t start) : bindings_(bindings) {
  const UINT64 words = bindings.bufferElements(kSrv, kShadingNodesRegister);
  if (start < 0 || static_cast<UINT64>(start) >= words) return;
  // The stream up to the graph's end: its sub-graphs lie before it, and
  // nothing after it is read.
  words_.resize(static_cast<size_t>(graphEnd(static_cast<UINT64>(start), words)));
  for (size_t i = 0; i < words_.size(); ++i) words_[i] = word(i);
  start_ = start;
  // The table is read in place: a graph's noises read it many times a
  // point, and a fog's graphs at every step of a march.
  noiseTable_ = ViewReader(bindings, kSrv, kNoiseTableRegister).alignedWords(kNoiseTableWords);
}

uint32_t BoundGraph::word(UINT64 at) const { return bindings_.loadWord(kSrv, kShadingNodesRegister, at * 4); }

UINT64 BoundGraph::graphEnd(UINT64 at, UINT64 words) const {
  if (at + 1 < words && word(at) == 0 && word(at + 1) == 2) at += 2;
  while (at < words && word(at) != kGraphEndWord) {
    const uint32_t length = at + 1 < words ? word(at + 1) : 0;
    if (length < 3 || length > words - at) return words;
    at += length;
  }
  return std::min(at + 1, words);
}

bool BoundGraph::evaluate(const ShadingPoint& point, std::vector<float>& locals) const {
  const std::vector<NodeKernel>* kernels = publishedNodeKernels();
  if (start_ < 0 || !kernels) return false;
  locals.assign(kGraphLocalWords, 0.0f);
  ShadingEval eval;
  eval.nodes = words_.data();
  eval.nodeWords = words_.size();
  eval.locals = locals.data();
  eval.localWords = locals.size();
  eval.point = &point;
  eval.textures = &bindings_;
  eval.noiseTable = noiseTable_;
  return evaluateShadingGraph(eval, *kernels, static_cast<uint32_t>(start_), 0);
}

BRDFParameterReader::BRDFParameterReader(const Bindings& bindings, const MaterialTableSizes& sizes, uint32_t slot)
    : bindings_(bindings), sizes_(sizes), slot_(slot) {
  if (slot < sizes.brdfs) {
    const Tables t{bindings, sizes};
    stream_ = std::make_unique<BoundGraph>(bindings, static_cast<int32_t>(t.brdf(slot, kGraphId)));
  }
}

BRDFParameterReader::~BRDFParameterReader() = default;

std::optional<gpu::float3> BRDFParameterReader::at(int k, const ShadingPoint& point) const {
  if (!stream_) return std::nullopt;
  const Tables t{bindings_, sizes_};
  MaterialHit hit;
  hit.uv[0][0] = point.uvw[0];
  hit.uv[0][1] = point.uvw[1];
  hit.footprint = point.footprint;
  BRDFGraph graph(*stream_, point);
  return parameter(t, hit, slot_, k, graph);
}

PreviewMemo::PreviewMemo() : outer_(activeMemo) { activeMemo = this; }

PreviewMemo::~PreviewMemo() { activeMemo = outer_; }

PreviewMemo::BRDFEntry& PreviewMemo::brdfEntryFor(const BYTE* record) {
  // Records lie kBRDFSize bytes apart: their places' quotient spreads
  // neighbouring records over the entries.
  return brdfs_[reinterpret_cast<std::uintptr_t>(record) / kBRDFSize % kEntries];
}

PreviewMemo::MaterialEntry& PreviewMemo::materialEntryFor(const MaterialHit& keys) {
  // Not by the sub-material key, which most materials do not read: the
  // faces of one mesh would spread one material over every entry.
  const uint32_t h = keys.materialCode * 0x9e3779b1u ^ (keys.frontFace | keys.rayType << 1) * 0xc2b2ae3du;
  return materials_[(h >> 16) % kEntries];
}

namespace {

MaterialPreview evaluateCode(const Tables& tables, const MaterialHit& hit) {
  const uint32_t tag = hit.materialCode >> 24;
  const int32_t index = static_cast<int32_t>(hit.materialCode & 0xffffff);
  int steps = 0;
  if (tag == kTagMaterial) return evaluateId(tables, hit, index, steps);
  if (tag == kTagBRDF) return evaluateId(tables, hit, ~index, steps);
  return {};
}

// Whether the entry's preview serves `hit`: the same keys, the sub-material
// key only where the entry's walk read it.
bool serves(const PreviewMemo::MaterialEntry& entry, const MaterialHit& hit) {
  const MaterialHit& k = entry.keys;
  return k.materialCode == hit.materialCode && k.frontFace == hit.frontFace && k.rayType == hit.rayType &&
         (!entry.keyed || k.subMaterialKey == hit.subMaterialKey) &&
         std::bit_cast<uint32_t>(k.time) == std::bit_cast<uint32_t>(hit.time);
}

}  // namespace

MaterialPreview evaluateMaterial(const Bindings& bindings, const MaterialTableSizes& sizes, const MaterialHit& hit) {
  return evaluateCode(Tables{bindings, sizes}, hit);
}

MaterialPreview evaluateMaterialAt(const Bindings& bindings, const MaterialTableSizes& sizes, MaterialHit hit,
                                   const std::function<void(MaterialHit&)>& addCoordinates) {
  const Tables tables{bindings, sizes};
  // The views' first bytes (null for a null view: a scene may have no
  // composites) tell the bound tables apart.
  const BYTE* materials = tables.materials.bytesInside(0, 0);
  const BYTE* brdfs = tables.brdfs.bytesInside(0, 0);
  const bool bound = materials || brdfs;
  PreviewMemo::MaterialEntry* entry = activeMemo && bound ? &activeMemo->materialEntryFor(hit) : nullptr;
  if (entry && entry->used && entry->materials == materials && entry->brdfs == brdfs && serves(*entry, hit)) {
    return entry->preview;
  }
  const MaterialHit keys = hit;
  addCoordinates(hit);
  const MaterialPreview preview = evaluateCode(tables, hit);
  if (entry && !tables.readCoordinates) *entry = {true, materials, brdfs, keys, tables.readSubMaterialKey, preview};
  return preview;
}

}  // namespace gpu::shaders

// Bump and normal-map descriptions of a BRDF into the bump words and the
// bump and normal-map texture slots of its record.
#include <kelo/parameter.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "kldx/params/plugin_queries.h"
#include "kldx/materials/brdf_converter.h"
#include "kldx/params/param_readers.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/shading/shading_conversion_context.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_graph_manager.h"
#include "kldx/shading/shading_node.h"
#include "kldx/shading/shading_node_type.h"

namespace kldx {

namespace {

// Bits of HLSLBRDFData::flags written for normal maps.
constexpr uint32_t kBlueToZ = 0x2000;
constexpr uint32_t kFlipRed = 0x4000;
constexpr uint32_t kFlipGreen = 0x8000;
constexpr uint32_t kSwapRedGreen = 0x10000;
constexpr uint32_t kMetTriPlanar = 0x20000;
constexpr uint32_t kSelectFlipped = 0x40000;
constexpr uint32_t kLinearTangentSpace = 0x80000;

constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

bool isBumpMap(int32_t mapType) { return mapType == 0 || mapType == 5; }

bool declaredAsFloatTexture(const RendererPlugin* plugin, const char* name) {
  const KUtils::KeloParamDef* def = declaredParamDef(plugin, name);
  return def && def->type == KUtils::kParamTextureFloat;
}

// A texture slot at its defaults: no texture, black, neutral operations.
HLSLTextureSlot clearedSlot(uint32_t flags) {
  HLSLTextureSlot slot = neutralTextureSlot();
  slot.flags = flags;
  slot.color[0] = slot.color[1] = slot.color[2] = 0.0f;
  return slot;
}

// How a normal map read through a multiply by s and then an add of b (a USD
// texture's scale and bias) holds its normals, s·c + b per channel, in the
// terms the kernel decodes by: red and green as 2c − 1 times the strength,
// turned round by the flip bits, blue as 2c − 1 or as it is.
struct NormalEncoding {
  // The multiply, whose "color_a" is the map itself; null when the map is
  // not read through a multiply and an add.
  RendererPlugin* scale = nullptr;
  uint32_t flags = kBlueToZ;
  float strength = 1.0f;
};

// A channel centred on 0.5 (b = -s/2) holds (s/2)(2c − 1).
bool centredChannel(float scale, float bias) { return std::fabs(bias + 0.5f * scale) <= 1e-4f * (1.0f + std::fabs(scale)); }

// The usual (2, -1) is the 2c − 1 the map is decoded by anyway; a negative
// scale of red or green turns that axis round, as (-2, 1) does for maps made
// with green down; red and green scaled by k against blue's m lean the
// normal k/m as far; blue left as it is (b = 0) is read as it is. Other
// encodings are read as the usual one.
NormalEncoding scaledAndBiasedNormals(const RendererPlugin* bias, MtlxUnwrapContext* unwrapping) {
  NormalEncoding encoding;
  if (!isPluginType(bias, "TexAColorOp") || readIntNamed(bias, "mode") != 3) return encoding;
  RendererPlugin* scale = readPluginParam(bias, "color_a", 0, nullptr, unwrapping);
  if (!isPluginType(scale, "TexAColorOp") || readIntNamed(scale, "mode") != 2) return encoding;
  const KUtils::Color s = readColorParam(scale, findParamIndex(scale, "color_b"), 0, 0.0);
  const KUtils::Color b = readColorParam(bias, findParamIndex(bias, "color_b"), 0, 0.0);
  encoding.scale = scale;
  encoding.flags = (s.r < 0.0f ? kFlipRed : 0u) | (s.g < 0.0f ? kFlipGreen : 0u);
  const float tilt = 0.5f * std::fabs(s.r);
  const bool tilted = tilt > 0.0f && std::fabs(std::fabs(s.r) - std::fabs(s.g)) <= 1e-4f * (1.0f + tilt) &&
                      centredChannel(s.r, b.r) && centredChannel(s.g, b.g);
  if (tilted && s.b > 0.0f && centredChannel(s.b, b.b)) {
    encoding.flags |= kBlueToZ;
    encoding.strength = tilt / (0.5f * s.b);
  } else if (tilted && s.b > 0.0f && std::fabs(b.b) <= 1e-4f) {
    encoding.strength = tilt / s.b;
  } else {
    encoding.flags |= kBlueToZ;
  }
  return encoding;
}

}  // namespace

void MaterialManager::convertBump(int32_t& slot, RendererPlugin* plugin, int form,
                                  const PluginConversionContext& context, RendererPlugin* outer,
                                  const char* outerName) {
  MtlxUnwrapContext* unwrapping = context.mtlxContext;
  const auto connected = [&](const char* name) { return readPluginParam(plugin, name, 0, nullptr, unwrapping); };

  // The bump texture parameter; it counts only with a plug-in connected.
  const char* textureParam = nullptr;
  bool floatTexture = false;
  if (form == 0) {
    if (const RendererPlugin* texture = connected("bump_tex")) {
      const bool color = texture->getInterface(KUtils::kTextureInterfaceId) != nullptr;
      if (color || texture->getInterface(KUtils::kTextureFloatInterfaceId)) {
        textureParam = "bump_tex";
        floatTexture = !color;
      }
    }
  }
  if (form <= 1 && !textureParam) {
    if (connected("bump_tex_color")) {
      textureParam = "bump_tex_color";
    } else if (connected("bump_tex_float")) {
      textureParam = "bump_tex_float";
      floatTexture = true;
    }
  }
  if (form == 3 && connected("bump_map")) {
    textureParam = "bump_map";
    floatTexture = declaredAsFloatTexture(plugin, "bump_map");
  }
  const int32_t mapType = readIntNamed(plugin, form == 3 ? "bump_type" : "map_type");

  if (mapType == 6) {
    // Only the outer bump follows a normal-bump plug-in: one that pointed on
    // to another (or back to itself) in a scene file would recurse without end.
    if (form == 1 || form == 2) return;
    RendererPlugin* texture = textureParam ? connected(textureParam) : nullptr;
    if (isPluginType(texture, "TexNormalBump")) {
      convertBump(slot, texture, 1, context, nullptr, nullptr);
    } else if (isPluginType(texture, "TexTriPlanar")) {
      RendererPlugin* inner = readPluginParam(texture, "texture_x", 0, nullptr, unwrapping);
      if (isPluginType(inner, "TexNormalBump")) convertBump(slot, inner, 2, context, plugin, textureParam);
    }
    return;
  }
  const bool normalMap = mapType == 1 && ((textureParam && !floatTexture) || (form == 2 && outer && outerName));
  const bool mainMap = normalMap || (textureParam && isBumpMap(mapType));
  const bool additional = form <= 2 && connected("additional_bump");
  if (!mainMap && !additional) return;

  allocateBRDFSlot(slot, context.owner, context.ownerSub);
  float multiplier = form == 3 ? 1.0f : readFloatNamed(plugin, "bump_tex_mult");
  const char* multiplierTexture = form == 3 ? "bump_amount" : "bump_tex_mult_tex";
  if (isParamUsable(plugin, findParamIndex(plugin, multiplierTexture), false, 0, 0)) {
    // Only a constant counts; a network down to a bitmap reads as 0.
    HLSLTextureSlot scratch = clearedSlot(HLSLTextureSlot::Scalar);
    convertTexturePlugin(slot, context, -1, &scratch, plugin, {multiplierTexture}, nullptr, false);
    multiplier *= scratch.color[0];
  }

  if (normalMap) {
    HLSLBRDFData& data = brdfData(slot);
    data.texSlots[BRDFSlot::NormalMap] = clearedSlot(0);
    // The bump graph reads a scaled and biased map beneath its multiply and
    // add, as the texture slot does, and both decode it by the record.
    RendererPlugin* graphSource = nullptr;
    if (form == 3) {
      const NormalEncoding encoding = scaledAndBiasedNormals(connected(textureParam), unwrapping);
      data.normalMapStrength = multiplier * encoding.strength;
      data.flags |= encoding.flags;
      graphSource = encoding.scale;
    } else {
      data.normalMapStrength = readFloatNamed(plugin, "normal_map_mult") * multiplier;
      if (readIntNamed(plugin, "blue2Z_mapping_method") != 0) data.flags |= kBlueToZ;
    }
    RendererPlugin* source = plugin;
    const char* sourceName = textureParam;
    if (outer && outerName) {
      source = outer;
      sourceName = outerName;
    } else if (RendererPlugin* flip = connected(textureParam); isPluginType(flip, "TexNormalMapFlip")) {
      if (readIntNamed(flip, "flip_red") != 0) data.flags |= kFlipRed;
      if (readIntNamed(flip, "flip_green") != 0) data.flags |= kFlipGreen;
      if (readIntNamed(flip, "swap_redgreen") != 0) data.flags |= kSwapRedGreen;
      source = flip;
      sourceName = "texmap";
    }
    if (form == 1 || form == 2) {
      const float angle = readFloatNamed(plugin, "normal_map_rotation_angle") * kDegreesToRadians;
      data.normalMapRotation[0] = std::cos(angle);
      data.normalMapRotation[1] = std::sin(angle);
    } else {
      data.normalMapRotation[0] = 1.0f;
      data.normalMapRotation[1] = 0.0f;
    }
    TextureRequest request;
    request.options.option1 = true;
    request.options.forLinearNormalMapInTangentSpace = true;
    request.options.blue2Z = (data.flags & kBlueToZ) ? 1 : 0;
    convertTexturePlugin(slot, context, BRDFSlot::NormalMap, nullptr, source, {sourceName}, &request, false);
    if (request.options.forLinearNormalMapInTangentSpace) brdfData(slot).flags |= kLinearTangentSpace;
    // The normal-map graph: the source's colour read as a normal map.
    ShadingConversionContext shading = bumpShadingContext(slot, context);
    shading.isNormalMap = true;
    shading.textureOptions = request.options;
    replaceBumpGraph(slot, plugin, graphSource ? graphSource : source, graphSource ? "color_a" : sourceName, shading, 0,
                     1, [&](const std::vector<ShadingNode*>& nodes) {
      HLSLBRDFData& record = brdfData(slot);
      record.bumpNode = nodes[0]->resultSlot;
      if (shading.metTriPlanar) record.flags |= kMetTriPlanar;
      if (shading.selectFlipped) record.flags |= kSelectFlipped;
    });
    if (!additional) return;
  }

  const char* source = textureParam;
  int32_t typeInForce = mapType;
  bool scalar = floatTexture;
  if (!(mainMap && isBumpMap(mapType))) {
    typeInForce = form == 1 || form == 2 ? readIntNamed(plugin, "additional_bump_type") : 0;
    multiplier *= readFloatNamed(plugin, "bump_map_mult");
    source = "additional_bump";
    scalar = false;
  }
  brdfData(slot).bumpIsScalar = scalar ? 1 : 0;
  brdfData(slot).texSlots[BRDFSlot::Bump] = clearedSlot(HLSLTextureSlot::Scalar);
  TextureRequest request;
  request.options.option0 = true;
  convertTexturePlugin(slot, context, BRDFSlot::Bump, nullptr, plugin, {source}, &request, false);

  // Bump heights are given in centimetres; a blurred bitmap flattens them.
  float amount = multiplier * (isBumpMap(typeInForce) ? 0.01f : 1.0f);
  const float blur = request.filterBlur;
  if (blur >= 1.0f) {
    amount /= request.filterType == -1 ? std::sqrt(blur) : blur;
  } else {
    const float b = std::isnan(blur) ? 0.01f : std::fmax(blur, 0.01f);
    amount *= (1.0f - b) * 1.5f + b;
  }
  brdfData(slot).bumpAmount = amount;

  // The bump graph: the height, and the height read with u, then v, moved
  // by the sampling offset.
  ShadingConversionContext shading = bumpShadingContext(slot, context);
  shading.forBump = true;
  const int32_t valueType =
      form == 0 && source == textureParam && std::strcmp(source, "bump_tex") == 0
          ? (floatTexture ? static_cast<int32_t>(ShadingValueType::FloatTexture)
                          : static_cast<int32_t>(ShadingValueType::ColorTexture))
          : 0;
  replaceBumpGraph(slot, plugin, plugin, source, shading, valueType, 3, [&](const std::vector<ShadingNode*>& nodes) {
    for (size_t k = 0; k < 3; ++k) brdfData(slot).bumpNodes[k] = nodes[k]->resultSlot;
  });
}

ShadingConversionContext MaterialManager::bumpShadingContext(int32_t slot, const PluginConversionContext& context) {
  ShadingConversionContext shading;
  shading.converter = &context;
  shading.anim = context.animation;
  shading.textures = textures_;
  shading.uvChannels = &brdfRecord(slot)->uvChannels;
  return shading;
}

void MaterialManager::replaceBumpGraph(
    int32_t slot, RendererPlugin* plugin, RendererPlugin* source, const char* sourceName,
    ShadingConversionContext& shading, int32_t valueType, int readings,
    const std::function<void(const std::vector<ShadingNode*>&)>& keep) {
  if (!graphs_) return;
  // One reading is the normal-map graph, three the bump graph.
  ShadingGraph*& held = readings == 1 ? brdfRecord(slot)->bumpGraph : brdfRecord(slot)->graph2;
  graphs_->destroyGraph(held);
  held = nullptr;
  ShadingGraph* graph = graphs_->createGraph();
  std::vector<ShadingNode*> nodes;
  for (int k = 0; k < readings; ++k) {
    if (readings > 1) shading.bumpMode = k;
    ShadingNode* node = graph->addTexturedParam(source, sourceName, nullptr, shading, valueType, 0, 1.0f, nullptr);
    if (!node) break;
    nodes.push_back(node);
  }
  const bool made = static_cast<int>(nodes.size()) == readings;
  if (made) graph->finalize(pluginName(plugin), false);
  const bool kept = made && !graph->hasCycle && !graph->overflow && !graph->nodes.empty() &&
                    std::none_of(nodes.begin(), nodes.end(), [](const ShadingNode* n) { return n->resultSlot < 0; });
  // Records move when the graph's conversion adds slots: looked up again.
  ShadingGraph*& now = readings == 1 ? brdfRecord(slot)->bumpGraph : brdfRecord(slot)->graph2;
  if (kept) {
    now = graph;
    keep(nodes);
  } else {
    graphs_->destroyGraph(graph);
  }
}

}  // namespace kldx

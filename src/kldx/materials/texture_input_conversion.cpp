// A BRDF parameter's texture network reduced to one texture slot: the walk
// over plug-ins that only pass a value on, down to a bitmap or a constant,
// and the bitmap's texture, colour space, UVW placement and channel.
#include <kelo/parameter.h>

#include <cmath>
#include <cstring>
#include <unordered_set>

#include "kldx/convert/plugin_queries.h"
#include "kldx/convert/texture_main_input.h"
#include "kldx/materials/brdf_converter.h"
#include "kldx/materials/material_manager.h"
#include "kldx/materials/texture_manager.h"
#include "kldx/plugin_conversion_context.h"
#include "kldx/render_log.h"
#include "kldx/srgb_to_linear.h"

namespace kldx {

namespace {

constexpr float kSrgbExponent = 2.4f;

bool is(const char* type, const char* name) { return type && std::strcmp(type, name) == 0; }

int indexOf(const RendererPlugin* plugin, const char* name) { return findParamIndex(plugin, name); }


// The slot's per-sample operations applied to a constant, blended over
// `base` by the slot's amount when `blend` is set.
void applyColorAdjust(HLSLTextureSlot& slot, KUtils::Color color, const float base[3], bool blend) {
  float c[3] = {color.r, color.g, color.b};
  switch (slot.flags & HLSLTextureSlot::ColorSpaceMask) {
    case 1:
      for (float& v : c) v = std::pow(v, slot.gamma);
      break;
    case 2: {
      KUtils::Color linear{c[0], c[1], c[2]};
      srgbToLinear(linear);
      c[0] = linear.r, c[1] = linear.g, c[2] = linear.b;
      break;
    }
    default:
      break;
  }
  if (slot.flags & HLSLTextureSlot::UseIntensity) {
    const float average = (c[0] + c[1] + c[2]) / 3.0f;
    for (float& v : c) v = average;
  }
  if (slot.flags & HLSLTextureSlot::Invert) {
    for (float& v : c) v = 1.0f - v;
  }
  if (slot.flags & HLSLTextureSlot::BrightnessContrast) {
    for (float& v : c) v = (v - 0.5f) * slot.contrast + 0.5f + slot.brightness;
  }
  for (int i = 0; i < 3; ++i) slot.color[i] = blend ? (1.0f - slot.amount) * base[i] + slot.amount * c[i] : c[i];
}

// The U and V scales of a UVW transform, with its first two offsets.
void uvScaleFromTransform(HLSLTextureSlot& slot, const KUtils::Transform& transform) {
  const KUtils::Vector rows[3] = {transform.m.c0, transform.m.c1, transform.m.c2};
  slot.offsetU = transform.offset.x;
  slot.offsetV = transform.offset.y;
  const bool diagonal = rows[0].y == 0 && rows[0].z == 0 && rows[1].x == 0 && rows[1].z == 0 && rows[2].x == 0 &&
                        rows[2].y == 0;
  if (diagonal) {
    slot.scaleU = rows[0].x;
    slot.scaleV = rows[1].y;
    return;
  }
  const auto dot = [](const KUtils::Vector& a, const KUtils::Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  const auto minus = [](const KUtils::Vector& a, const KUtils::Vector& b, float s) {
    return KUtils::Vector{a.x - s * b.x, a.y - s * b.y, a.z - s * b.z};
  };
  // A length that vanishes next to its largest component.
  const auto vanishing = [](const KUtils::Vector& v, float length) {
    const float largest = std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
    return length * 1e18f <= largest || length == 0.0f;
  };
  slot.scaleU = slot.scaleV = 1.0f;
  const float l0 = std::sqrt(dot(rows[0], rows[0]));
  if (vanishing(rows[0], l0)) return;
  const KUtils::Vector e0{rows[0].x / l0, rows[0].y / l0, rows[0].z / l0};
  const KUtils::Vector r1 = minus(rows[1], e0, dot(rows[1], e0));
  const float l1 = std::sqrt(dot(r1, r1));
  if (vanishing(r1, l1)) return;
  const KUtils::Vector e1{r1.x / l1, r1.y / l1, r1.z / l1};
  const KUtils::Vector r2 = minus(minus(rows[2], e0, dot(rows[2], e0)), e1, dot(rows[2], e1));
  if (vanishing(r2, std::sqrt(dot(r2, r2)))) return;
  slot.scaleU = l0;
  slot.scaleV = l1;
}

}  // namespace

// The state of one walk from a BRDF parameter towards a bitmap.
struct MaterialManager::TextureWalk {
  TextureWalk(const PluginConversionContext& walkContext, HLSLTextureSlot& walkSlot)
      : context(walkContext), slot(walkSlot) {}

  const PluginConversionContext& context;
  HLSLTextureSlot& slot;
  RendererPlugin* current = nullptr;
  const char* outputName = nullptr;
  bool constantSet = false;
  bool final = false;
  // Plug-ins walked through: a network leading back stops there.
  std::unordered_set<const RendererPlugin*> visited;

  bool scalar() const { return slot.flags & HLSLTextureSlot::Scalar; }
  KUtils::Color constant(const RendererPlugin* plugin, const char* name) const {
    const int index = indexOf(plugin, name);
    return scalar() ? grayColor(readFloatParam(plugin, index, 0, 0.0)) : readColorParam(plugin, index, 0, 0.0);
  }
  // The plug-in connected to the parameter, or null (also for a revisit).
  RendererPlugin* connected(const char* name, const char** output) const {
    RendererPlugin* next = readPluginParam(current, name, 0, output, context.mtlxContext);
    return next && visited.contains(next) ? nullptr : next;
  }
  void moveTo(const char* name) {
    current = connected(name, &outputName);
    if (current) visited.insert(current);
  }
  // One step along parameter P, or the average of P and Q.
  void followInput(const char* p, const char* q = nullptr) {
    bool constantFound = false;
    KUtils::Color value;
    RendererPlugin* reached = nullptr;
    const char* output = nullptr;
    if (q) {
      const KUtils::Color a = readColorParam(current, indexOf(current, p), 0, 0.0);
      const KUtils::Color b = readColorParam(current, indexOf(current, q), 0, 0.0);
      value = {(a.r + b.r) * 0.5f, (a.g + b.g) * 0.5f, (a.b + b.b) * 0.5f};
      constantFound = true;
    } else {
      reached = connected(p, &output);
      if (!reached) {
        constantFound = isParamUsable(current, indexOf(current, p), false, 0, 0);
        value = constant(current, p);
      }
      if (paramNamed(current, "invert") && readIntNamed(current, "invert") != 0) slot.flags ^= HLSLTextureSlot::Invert;
    }
    if (!reached) {
      if (constantFound || !final) {
        const float base[3] = {slot.color[0], slot.color[1], slot.color[2]};
        applyColorAdjust(slot, value, base, constantSet);
      }
      slot.amount = 0.0f;
      final = true;
    }
    current = reached;
    outputName = output;
    if (current) visited.insert(current);
  }
  // Any other type: along the input the main-input table names for it; a
  // type without one ends the walk with a warning.
  void followMainInput(const TextureMainInput& row, const char* type) {
    if (row.mainInput && row.secondInput) {
      followInput(row.mainInput, row.secondInput);
    } else if (row.mainInput && row.listIndex >= 0) {
      PluginPtrTable list;
      readPluginListParam(list, paramNamed(current, row.mainInput), context.mtlxContext);
      RendererPlugin* element = row.listIndex < list.count() ? list[row.listIndex] : nullptr;
      if (element && !visited.contains(element)) {
        current = element;
        outputName = nullptr;
        visited.insert(element);
      } else if (row.fallbackInput) {
        followInput(row.fallbackInput);
      } else {
        current = nullptr;
      }
    } else if (row.mainInput) {
      followInput(row.mainInput);
    } else {
      logWarning("Unsupported or unexpected plug-in type %s (plug-in %s), while loading textures.", type ? type : "",
                 pluginName(current));
      current = nullptr;
    }
  }
  // Where constants of a combining plug-in go, unless one was set already.
  void setConstants(const KUtils::Color& color, float amount, float multiplier) {
    setSlotColor(slot, color);
    slot.amount = amount;
    slot.resultMultiplier = multiplier;
    constantSet = final = true;
  }
};

void MaterialManager::combineColorSpace(HLSLTextureSlot& slot, int32_t code, float gamma) {
  uint32_t mode = slot.flags & HLSLTextureSlot::ColorSpaceMask;
  if (code == 3) {
    mode = 3;
  } else if (mode == 0) {
    mode = static_cast<uint32_t>(code) & HLSLTextureSlot::ColorSpaceMask;
    slot.gamma = 1.0f / gamma;
  } else if (mode == 1 && code == 1) {
    slot.gamma /= gamma;
  } else {
    if (mode == 2) slot.gamma = kSrgbExponent;
    mode = 1;
    if (code == 1) slot.gamma /= gamma;
    if (code == 2) slot.gamma *= kSrgbExponent;
  }
  if (mode == 1 && std::fabs(slot.gamma - 1.0f) < 1e-6f) mode = 0;
  slot.flags = (slot.flags & ~HLSLTextureSlot::ColorSpaceMask) | mode;
}

void MaterialManager::convertTexturePlugin(int32_t brdfSlot, const PluginConversionContext& context, int k,
                                           HLSLTextureSlot* ownSlot, RendererPlugin* plugin, InputNames names,
                                           TextureRequest* request, bool textureIsPlugin) {
  if (!plugin || (!names.name && !textureIsPlugin)) return;
  MaterialEx* record = brdfRecord(brdfSlot);
  if (k >= 0 && !record) return;
  HLSLTextureSlot& slot = k >= 0 ? brdfData(brdfSlot).texSlots[k] : *ownSlot;
  TextureWalk walk(context, slot);
  walk.visited.insert(plugin);
  walk.current = plugin;
  if (names.triple()) {
    setSlotColor(slot, walk.constant(plugin, names.constant));
    slot.amount = readFloatNamed(plugin, names.multiplier);
    slot.resultMultiplier = 1.0f;
    walk.constantSet = walk.final = true;
    walk.followInput(names.name);
  } else if (textureIsPlugin) {
    walk.outputName = names.name;
  } else {
    walk.moveTo(names.name);
  }

  RendererPlugin* bitmapNode = nullptr;
  while (walk.current && !bitmapNode) {
    RendererPlugin* node = walk.current;
    const char* type = KUtils::getPluginTypeName(node);
    if (request && is(type, "TexAColorOp")) request->options.forLinearNormalMapInTangentSpace = false;
    if (is(type, "Float3ToAColor")) {
      walk.moveTo("float1");
    } else if (is(type, "ColorCorrection")) {
      if (readIntNamed(node, "lightness_mode") != 0) {
        combineColorSpace(slot, 1, readFloatNamed(node, "adv_contrast"));
      } else {
        slot.flags |= HLSLTextureSlot::BrightnessContrast;
        slot.brightness = readFloatNamed(node, "brightness");
        slot.contrast = readFloatNamed(node, "contrast");
      }
      walk.followInput("texture_map");
    } else if (is(type, "TexAColorChannel")) {
      if (readIntNamed(node, "mode") == 3) slot.flags |= HLSLTextureSlot::UseAlpha;
      walk.moveTo("color_a");
    } else if (is(type, "TexAColorOp")) {
      if (!walk.constantSet && readIntNamed(node, "mode") == 0 && !walk.connected("mult_a", nullptr)) {
        slot.resultMultiplier = readFloatNamed(node, "mult_a");
      }
      walk.followInput("color_a");
    } else if (is(type, "TexBezierCurve")) {
      walk.moveTo("input_float");
    } else if (is(type, "TexBezierCurveColor")) {
      walk.moveTo("input_color");
    } else if (is(type, "TexBitmap")) {
      bitmapNode = node;
    } else if (is(type, "TexCombineColor") || is(type, "TexCombineFloat")) {
      if (!walk.constantSet) {
        const KUtils::Color color = is(type, "TexCombineColor") ? readColorParam(node, indexOf(node, "color"), 0, 0.0)
                                                                  : grayColor(readFloatNamed(node, "value"));
        walk.setConstants(color, readFloatNamed(node, "texture_multiplier"), readFloatNamed(node, "result_multiplier"));
      }
      walk.followInput("texture");
    } else if (is(type, "TexCombineColorLightMtl")) {
      if (!walk.constantSet) {
        walk.setConstants(readColorParam(node, indexOf(node, "color"), 0, 0.0),
                          walk.connected("texture", nullptr) ? 1.0f : slot.amount,
                          readFloatNamed(node, "result_multiplier"));
      }
      walk.followInput("texture");
    } else if (is(type, "TexFloatToColor")) {
      walk.moveTo("input");
      const bool alpha = walk.outputName && (std::strcmp(walk.outputName, "out_alpha") == 0 ||
                                             std::strcmp(walk.outputName, "alpha") == 0);
      slot.flags |= alpha ? HLSLTextureSlot::UseAlpha : HLSLTextureSlot::UseIntensity;
    } else if (is(type, "TexInvert")) {
      slot.flags ^= HLSLTextureSlot::Invert;
      walk.followInput("texture");
    } else if (is(type, "TexMaxGamma")) {
      combineColorSpace(slot, readIntNamed(node, "color_space"), readFloatNamed(node, "gamma"));
      walk.followInput("input");
    } else if (is(type, "TexMix")) {
      walk.followInput("color1");
    } else if (is(type, "TexModoBlendLayersColor") || is(type, "TexModoBlendLayersScalar")) {
      const bool scalarLayers = is(type, "TexModoBlendLayersScalar");
      if (!walk.constantSet) {
        const KUtils::Color background = scalarLayers ? grayColor(readFloatNamed(node, "background"))
                                                      : readColorParam(node, indexOf(node, "background"), 0, 0.0);
        walk.setConstants(background, readFloatNamed(node, "opacity"), slot.resultMultiplier);
      }
      walk.followInput(scalarLayers && walk.connected("foreground_color", nullptr) ? "foreground_color" : "foreground");
    } else if (is(type, "TexOutput")) {
      walk.followInput("texmap");
    } else {
      walk.followMainInput(findTextureMainInput(type), type);
    }
  }

  if (!bitmapNode) {
    if (!walk.final && !textureIsPlugin) setSlotColor(slot, walk.constant(plugin, names.name));
    return;
  }

  RendererPlugin* bitmap = readPluginParam(bitmapNode, "bitmap", 0, nullptr, context.mtlxContext);
  if (bitmap) {
    combineColorSpace(slot, readIntNamed(bitmap, "color_space"), readFloatNamed(bitmap, "gamma"));
    const uint32_t colorSpace = slot.flags & HLSLTextureSlot::ColorSpaceMask;
    if (request) {
      if (colorSpace == 1 || colorSpace == 2) request->options.forLinearNormalMapInTangentSpace = false;
      request->colorSpaceName = readStringParamByName(bitmap, "rgb_color_space", 0, 0.0);
    }
    const TextureColorInfo info{request && request->fullResolution, static_cast<int32_t>(colorSpace),
                                1.0f / slot.gamma};
    TextureHandle handle;
    if (textures_ && isPluginType(bitmap, "RawBitmapBuffer")) {
      if (request) request->options.forLinearNormalMapInTangentSpace = false;
      handle = textures_->addTextureFromBitmapPlugin(bitmap, context, info);
    } else if (textures_) {
      const KUtils::CharString file = readStringParamByName(bitmap, "file", 0, 0.0);
      if (file.ptr() && *file.ptr()) {
        handle = textures_->addTextureFromFile(file.ptr(), context.pathResolver, info,
                                               request ? &request->options : nullptr);
      }
    }
    slot.texture = handle.empty() ? -1 : handle.index;
    if (!handle.empty() && record) {
      handle.retain();
      record->textures.push_back(handle);
    }
    if (request) {
      request->filterType = readIntNamed(bitmap, "filter_type");
      request->filterBlur = readFloatNamed(bitmap, "filter_blur");
    }
    if (!handle.empty()) handle.release();
  }

  // The UVW generator and the bitmap's placement.
  RendererPlugin* generator = readPluginParam(bitmapNode, "uvwgen", 0, nullptr, context.mtlxContext);
  if (isPluginType(generator, "UVWGenRandomizer")) {
    generator = readPluginParam(generator, "input", 0, nullptr, context.mtlxContext);
  }
  if (isPluginType(generator, "UVWGenSelect")) {
    slot.scaleV = -1.0f;
  } else if (isPluginType(generator, "UVWGenChannel")) {
    uvScaleFromTransform(slot, readTransformParam(generator, indexOf(generator, "uvw_transform"), nullptr, 0, 0.0));
    if (readIntNamed(generator, "crop_u") == 1) slot.flags |= HLSLTextureSlot::CropU;
    if (readIntNamed(generator, "crop_v") == 1) slot.flags |= HLSLTextureSlot::CropV;
  } else if (isPluginType(generator, "UVWGenMayaPlace2dTexture")) {
    slot.scaleU = readFloatNamed(generator, "repeat_u");
    slot.scaleV = readFloatNamed(generator, "repeat_v");
    slot.offsetU = readFloatNamed(generator, "offset_u");
    slot.offsetV = readFloatNamed(generator, "offset_v");
  }
  float u = 0.0f, v = 0.0f, w = 1.0f, h = 1.0f;
  if (readIntNamed(bitmapNode, "placement_type") == 1) {
    u = readFloatNamed(bitmapNode, "u");
    v = readFloatNamed(bitmapNode, "v");
    w = readFloatNamed(bitmapNode, "w");
    h = readFloatNamed(bitmapNode, "h");
  }
  slot.scaleU *= w;
  slot.scaleV *= h;
  slot.offsetU = w * slot.offsetU + u;
  slot.offsetV = h * slot.offsetV - h + 1.0f - v;
  const bool mark = request && (request->options.option0 || request->options.option1);
  slot.uvChannel = resolveUVChannel(record ? &record->uvChannels : nullptr, generator, context.defaultUVChannel, mark,
                                    false, false);

  // Finish: the channel the last connection asked for, and the texture alone
  // unless a constant was set on the way.
  if (walk.outputName && std::strcmp(walk.outputName, "out_alpha") == 0) slot.flags |= HLSLTextureSlot::UseAlpha;
  if (walk.outputName && std::strcmp(walk.outputName, "out_intensity") == 0) {
    slot.flags |= HLSLTextureSlot::UseIntensity;
  }
  if (readIntNamed(bitmapNode, "invert") != 0) slot.flags ^= HLSLTextureSlot::Invert;
  if (!walk.constantSet) {
    setSlotColor(slot, {});
    slot.amount = 1.0f;
  }
}

}  // namespace kldx

// A BRDF parameter's texture network reduced to one texture slot: the walk
// over plug-ins that only pass a value on, down to a bitmap or a constant,
// and the bitmap's texture, colour space, UVW placement and channel.
#include <kelo/parameter.h>

#include <array>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "kldx/params/anim_param_registry.h"
#include "kldx/params/plugin_queries.h"
#include "kldx/shading/texture_main_input.h"
#include "brdf_converter.h"
#include "material_animation.h"
#include "material_manager.h"
#include "kldx/textures/texture_manager.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/render_log.h"
#include "kldx/shading/shading_graph_anim.h"

namespace kldx {

namespace {

constexpr float kSrgbExponent = 2.4f;
constexpr std::array<float, 12> kIdentityUVTransform{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

bool is(const char* type, const char* name) { return type && std::strcmp(type, name) == 0; }

int indexOf(const RendererPlugin* plugin, const char* name) { return findParamIndex(plugin, name); }


}  // namespace

// The state of one walk from a BRDF parameter towards a bitmap.
struct MaterialManager::TextureWalk {
  TextureWalk(MaterialManager& walkManager, const PluginConversionContext& walkContext, HLSLTextureSlot& walkSlot,
              MaterialEx* walkRecord, int walkSlotIndex)
      : manager(walkManager), context(walkContext), slot(walkSlot), record(walkRecord), k(walkSlotIndex) {}

  MaterialManager& manager;
  const PluginConversionContext& context;
  HLSLTextureSlot& slot;
  // The BRDF record and the slot's index, where animated values bind; null
  // and -1 for a caller's own slot.
  MaterialEx* record;
  int k;
  RendererPlugin* current = nullptr;
  const char* outputName = nullptr;
  bool constantSet = false;
  bool final = false;
  // What an animated value recomputes the slot from.
  bool evaluated = false;
  bool twoColorAverage = false;
  bool amountOverridden = false;
  float savedAmount = 0.0f;
  std::array<float, 3> colorA{};
  std::array<float, 3> colorB{};
  std::array<float, 3> baseColor{};
  // Plug-ins walked through: a network leading back stops there.
  std::unordered_set<const RendererPlugin*> visited;

  bool scalar() const { return slot.flags & HLSLTextureSlot::Scalar; }
  // Binds an animated parameter to a field of the slot's animation record.
  void animate(const RendererPlugin* plugin, const char* name, TexAnimField field, int32_t valueType,
               AnimBinding binding = AnimBinding::SlotValues) const {
    if (!record || k < 0) return;
    const bool colorField =
        field == TexAnimField::ColorA || field == TexAnimField::ColorB || field == TexAnimField::BaseColor;
    manager.bindAnimatedParam(*record, context, k, plugin, name, field, valueType, binding,
                              colorField && valueType == kAnimFloat);
  }
  // A constant of the slot's kind, bound as animated into `field`.
  KUtils::Color animatedConstant(const RendererPlugin* plugin, const char* name, TexAnimField field) const {
    animate(plugin, name, field, scalar() ? kAnimFloat : kAnimColor);
    return constant(plugin, name);
  }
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
      animate(current, p, TexAnimField::ColorA, kAnimColor);
      animate(current, q, TexAnimField::ColorB, kAnimColor);
      colorA = {a.r, a.g, a.b};
      colorB = {b.r, b.g, b.b};
      twoColorAverage = true;
      value = {(a.r + b.r) * 0.5f, (a.g + b.g) * 0.5f, (a.b + b.b) * 0.5f};
      constantFound = true;
    } else {
      reached = connected(p, &output);
      if (!reached) {
        constantFound = isParamUsable(current, indexOf(current, p), false, 0, 0);
        value = animatedConstant(current, p, TexAnimField::ColorA);
        colorA = {value.r, value.g, value.b};
      }
      if (paramNamed(current, "invert") && readIntNamed(current, "invert") != 0) slot.flags ^= HLSLTextureSlot::Invert;
    }
    if (!reached) {
      if (constantFound || !final) {
        baseColor = {slot.color[0], slot.color[1], slot.color[2]};
        evaluated = true;
        applyColorAdjust(slot, value, baseColor.data(), slot.amount, slot.contrast, slot.brightness, constantSet);
      }
      savedAmount = slot.amount;
      slot.amount = 0.0f;
      amountOverridden = final = true;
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

void MaterialManager::recordTexSlotAnim(const TextureWalk& walk, const WalkPlacement& placement) {
  if (!walk.record || walk.k < 0 || walk.k >= BRDFSlot::TextureCount || !walk.record->texAnim) return;
  TexSlotAnim& t = (*walk.record->texAnim)[static_cast<size_t>(walk.k)];
  // The placement serves an animated transform too, which marks no colour.
  t.uvwTransform = placement.uvTransform;
  t.offsetU = placement.uvwh[0];
  t.offsetV = placement.uvwh[1];
  t.tilingU = placement.uvwh[2];
  t.tilingV = placement.uvwh[3];
  if (!t.colorAnimated) return;
  const HLSLTextureSlot& slot = walk.slot;
  t.adjusted = walk.evaluated;
  t.blend = walk.constantSet;
  t.averaged = walk.twoColorAverage;
  t.amountZero = walk.amountOverridden;
  t.colorA = walk.colorA;
  t.colorB = walk.colorB;
  t.baseColor = walk.evaluated ? walk.baseColor : std::array<float, 3>{slot.color[0], slot.color[1], slot.color[2]};
  t.amount = walk.amountOverridden ? walk.savedAmount : slot.amount;
  t.resultMultiplier = slot.resultMultiplier;
  t.brightness = slot.brightness;
  t.contrast = slot.contrast;
}

TextureHandle MaterialManager::fileBitmapTexture(const TextureWalk& walk, const RendererPlugin* bitmap,
                                                 const TextureColorInfo& info, TextureRequest* request,
                                                 bool& sequence) {
  struct SequenceBitmapParam {
    const char* name;
    int32_t ImageSequenceParams::*field;
  };
  static constexpr SequenceBitmapParam kSequenceBitmapParams[] = {
      {"file", nullptr},
      {"frame_number", &ImageSequenceParams::frameNumber},
      {"frame_offset", &ImageSequenceParams::frameOffset},
      {"frame_sequence", &ImageSequenceParams::frameSequence},
      {"ifl_start_frame", &ImageSequenceParams::iflStartFrame}};
  const KUtils::CharString file = readStringParamByName(bitmap, "file", 0, 0.0);
  sequence = false;
  for (const SequenceBitmapParam& param : kSequenceBitmapParams) {
    sequence |= isParamAnimated(paramNamed(bitmap, param.name));
  }
  if ((!file.ptr() || !*file.ptr()) && !sequence) return {};
  ImageSequenceParams params;
  const ShadingAnimContext* anim = walk.context.animation;
  params.frame = anim ? static_cast<int32_t>(std::floor(anim->time + 0.5)) : 0;
  readImageSequenceParams(params, bitmap);
  const SequenceFileInfo resolved = resolveSequenceFilePath(walk.context.pathResolver, file.ptr(), params);
  sequence = (sequence || resolved.isAnimated) && walk.record && walk.k >= 0;
  const TextureOptions* options = request ? &request->options : nullptr;
  if (sequence) {
    SequenceEntry entry;
    entry.slot = walk.k;
    entry.pattern = file;
    entry.colorInfo = info;
    if (options) entry.options = *options;
    entry.hasOptions = options != nullptr;
    entry.params = params;
    walk.record->sequences.push_back(std::move(entry));
    walk.record->pathResolver = walk.context.pathResolver;
    for (const SequenceBitmapParam& param : kSequenceBitmapParams) {
      bindAnimatedParam(*walk.record, walk.context, walk.k, bitmap, param.name, TexAnimField::None,
                        param.field ? kAnimInt : kAnimString, AnimBinding::Sequence, false, param.field);
    }
  }
  if (resolved.path.length() == 0) return {};
  return textures_->addTextureFromFile(resolved.path.ptr(), walk.context.pathResolver, info, options);
}

void MaterialManager::convertTexturePlugin(int32_t brdfSlot, const PluginConversionContext& context, int k,
                                           HLSLTextureSlot* ownSlot, RendererPlugin* plugin, InputNames names,
                                           TextureRequest* request, bool textureIsPlugin) {
  if (!plugin || (!names.name && !textureIsPlugin)) return;
  MaterialEx* record = brdfRecord(brdfSlot);
  if (k >= 0 && !record) return;
  HLSLTextureSlot& slot = k >= 0 ? brdfData(brdfSlot).texSlots[k] : *ownSlot;
  TextureWalk walk(*this, context, slot, k >= 0 ? record : nullptr, k);
  walk.visited.insert(plugin);
  walk.current = plugin;
  if (names.triple()) {
    setSlotColor(slot, walk.animatedConstant(plugin, names.constant, TexAnimField::BaseColor));
    walk.animate(plugin, names.multiplier, TexAnimField::Amount, kAnimFloat);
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
        walk.animate(node, "brightness", TexAnimField::Brightness, kAnimFloat);
        walk.animate(node, "contrast", TexAnimField::Contrast, kAnimFloat);
      }
      walk.followInput("texture_map");
    } else if (is(type, "TexAColorChannel")) {
      if (readIntNamed(node, "mode") == 3) slot.flags |= HLSLTextureSlot::UseAlpha;
      walk.moveTo("color_a");
    } else if (is(type, "TexAColorOp")) {
      if (!walk.constantSet && readIntNamed(node, "mode") == 0 && !walk.connected("mult_a", nullptr)) {
        slot.resultMultiplier = readFloatNamed(node, "mult_a");
        walk.animate(node, "mult_a", TexAnimField::ResultMultiplier, kAnimFloat);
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
        walk.animate(node, is(type, "TexCombineColor") ? "color" : "value", TexAnimField::BaseColor,
                     is(type, "TexCombineColor") ? kAnimColor : kAnimFloat);
        walk.animate(node, "texture_multiplier", TexAnimField::Amount, kAnimFloat);
        walk.animate(node, "result_multiplier", TexAnimField::ResultMultiplier, kAnimFloat);
      }
      walk.followInput("texture");
    } else if (is(type, "TexCombineColorLightMtl")) {
      if (!walk.constantSet) {
        walk.setConstants(readColorParam(node, indexOf(node, "color"), 0, 0.0),
                          walk.connected("texture", nullptr) ? 1.0f : slot.amount,
                          readFloatNamed(node, "result_multiplier"));
        walk.animate(node, "color", TexAnimField::BaseColor, kAnimColor);
        walk.animate(node, "result_multiplier", TexAnimField::ResultMultiplier, kAnimFloat);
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
    if (!walk.final && !textureIsPlugin) {
      setSlotColor(slot, walk.animatedConstant(plugin, names.name, TexAnimField::BaseColor));
    }
    recordTexSlotAnim(walk, {kIdentityUVTransform, {0.0f, 0.0f, 1.0f, 1.0f}});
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
    bool sequence = false;
    if (textures_ && isPluginType(bitmap, "RawBitmapBuffer")) {
      if (request) request->options.forLinearNormalMapInTangentSpace = false;
      handle = textures_->addTextureFromBitmapPlugin(bitmap, context, info);
    } else if (textures_) {
      handle = fileBitmapTexture(walk, bitmap, info, request, sequence);
    }
    slot.texture = handle.empty() ? -1 : handle.index;
    if (!handle.empty() && record) {
      handle.retain();
      (sequence ? record->extraTextures : record->textures).push_back(handle);
    }
    if (request) {
      request->filterType = readIntNamed(bitmap, "filter_type");
      request->filterBlur = readFloatNamed(bitmap, "filter_blur");
    }
    if (!handle.empty()) handle.release();
  }

  // The UVW generator and the bitmap's placement.
  std::array<float, 12> uvTransform = kIdentityUVTransform;
  RendererPlugin* generator = readPluginParam(bitmapNode, "uvwgen", 0, nullptr, context.mtlxContext);
  if (isPluginType(generator, "UVWGenRandomizer")) {
    generator = readPluginParam(generator, "input", 0, nullptr, context.mtlxContext);
  }
  if (isPluginType(generator, "UVWGenSelect")) {
    slot.scaleV = -1.0f;
  } else if (isPluginType(generator, "UVWGenChannel")) {
    const KUtils::Transform transform = readTransformParam(generator, indexOf(generator, "uvw_transform"), nullptr, 0, 0.0);
    walk.animate(generator, "uvw_transform", TexAnimField::UVWTransform, kAnimTransform, AnimBinding::Transform);
    uvTransform = {transform.m.c0.x, transform.m.c0.y, transform.m.c0.z, transform.m.c1.x, transform.m.c1.y,
                   transform.m.c1.z, transform.m.c2.x, transform.m.c2.y, transform.m.c2.z, transform.offset.x,
                   transform.offset.y, transform.offset.z};
    uvScaleFromTransform(slot, transform);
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
    walk.animate(bitmapNode, "u", TexAnimField::OffsetU, kAnimFloat);
    walk.animate(bitmapNode, "v", TexAnimField::OffsetV, kAnimFloat);
    walk.animate(bitmapNode, "w", TexAnimField::TilingU, kAnimFloat);
    walk.animate(bitmapNode, "h", TexAnimField::TilingV, kAnimFloat);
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
  walk.final = true;
  recordTexSlotAnim(walk, {uvTransform, {u, v, w, h}});
}

}  // namespace kldx

/*
 * Walks a parsed JSON tree of layers and writes what it finds into the post-processing options,
 * one property at a time. loadKFB2Layers parses the text, picks the top-level display-correction
 * groups and hands each nested layer to loadLayer, which chooses a loader by the layer's class
 * name. The loaders fetch members through type-checked lookups that give null for a missing or
 * wrongly typed member, so a float setting the layer does not give keeps its earlier value. Layers
 * are applied in document order and share the one options object, so a later layer can write over
 * what an earlier one set.
 */
#include "kldx/convert/frame_buffer_layers.h"

#include <cstring>
#include <utility>

#include "kldx/options/option_values.h"
#include "kldx/options/post_process_options.h"
#include "kldx/render_log.h"
#include "kutils/documents/json_text.h"

namespace kldx {

namespace {

using LayerJson = rapidjson::Value;

// The member `key` of an object when it has the asked type, else null: an
// element of another type is skipped.
const LayerJson* layerMember(const LayerJson& object, const char* key) {
  // RapidJSON allows FindMember on objects alone, so any other value, such as a document whose
  // root is an array, answers null here. The returned pointer refers into the document and must
  // not outlive it.
  if (!object.IsObject()) return nullptr;
  const auto it = object.FindMember(key);
  return it == object.MemberEnd() ? nullptr : &it->value;
}
const LayerJson* layerBool(const LayerJson& object, const char* key) {
  const LayerJson* v = layerMember(object, key);
  return v && v->IsBool() ? v : nullptr;
}
// IsInt holds only for numbers written as integers that fit 32 bits: 2 is accepted, while 2.0 or
// 3000000000 counts as missing and the caller falls back to its default.
const LayerJson* layerInt(const LayerJson& object, const char* key) {
  const LayerJson* v = layerMember(object, key);
  return v && v->IsInt() ? v : nullptr;
}
const LayerJson* layerString(const LayerJson& object, const char* key) {
  const LayerJson* v = layerMember(object, key);
  return v && v->IsString() ? v : nullptr;
}

// "enable" is present and false.
bool isLayerDisabled(const LayerJson& properties) {
  // A missing "enable", or one that is not a boolean, such as 0, leaves the layer on.
  const LayerJson* enable = layerBool(properties, "enable");
  return enable && !enable->GetBool();
}

void setLayerBool(Property* option, bool value) { option->setValue(boolValue(value)); }
void setLayerInt(Property* option, int32_t value) { option->setValue(intValue(value)); }

// Exposure is switched on even when the layer gives no number; the option's present value then
// stays in force.
void loadExposureLayer(const LayerJson& p, PostProcessOptions& options, bool cameraExposure) {
  setLayerBool(options.apply_exposure, true);
  const LayerJson* exposure = layerMember(p, "exposure");
  if (exposure && exposure->IsNumber()) {
    const auto value = static_cast<float>(exposure->GetDouble());
    const float current = options.exposure->value().asFloat();
    // With the flag set, a camera value of 1.0 and a layer value of 0.5 give 1.5. The sum is
    // stored in the same option, so a further exposure layer of 0.5 finds 1.5 there and makes it
    // 2.0. Without the flag, the layer's value replaces the present one.
    if (cameraExposure && current != 0.0f) {
      options.exposure->setValue(floatValue(value + current));
      logWarning("Combining exposure bias from KFB and from camera settings");
    } else {
      options.exposure->setValue(floatValue(value));
    }
  }
  setFloatOptionFromJson(p, "hilight_burn", options.hilight_burn);
  setFloatOptionFromJson(p, "contrast", options.contrast);
}

// The type is checked before anything is written, so an unsupported tone map, or a layer with no
// integer type (read as 0), leaves the filmic options as they were. The colour space, log and
// blue-fix cases further down only warn, and the rest of the layer is still applied.
void loadFilmicLayer(const LayerJson& p, PostProcessOptions& options) {
  const LayerJson* type = layerInt(p, "type");
  const int kind = type ? type->GetInt() : 0;
  if (kind != 2 && kind != 3) {
    logWarning("Ignoring unsupported KFB filmic tonemap type");
    return;
  }
  // The two numberings differ: the layer's type 2 is stored as 2, its type 3 as 1.
  setLayerInt(options.filmic_type, kind == 2 ? 2 : 1);
  setLayerBool(options.apply_filmic, true);
  if (const LayerJson* space = layerInt(p, "color_space"); space && space->GetInt() > 0) {
    logWarning("Ignoring unsupported KFB filmic tonemap colorspace different from Linear sRGB");
  }
  if (const LayerJson* log = layerBool(p, "use_log"); log && log->GetBool()) {
    logWarning("Ignoring unsupported KFB filmic tonemap Log space");
  }
  if (const LayerJson* fix = layerBool(p, "blue_fix"); fix && fix->GetBool()) {
    logWarning("Ignoring unsupported KFB filmic tonemap Blue Fix option");
  }
  setFloatOptionFromJson(p, "gamma", options.filmic_gamma);
  setFloatOptionFromJson(p, "hable_shoulder_strength", options.hable_shoulder_strength);
  setFloatOptionFromJson(p, "hable_linear_strength", options.hable_linear_strength);
  setFloatOptionFromJson(p, "hable_linear_angle", options.hable_linear_angle);
  setFloatOptionFromJson(p, "hable_toe_strength", options.hable_toe_strength);
  setFloatOptionFromJson(p, "white_point", options.hable_white_point);
}

void loadLutLayer(const LayerJson& p, PostProcessOptions& options) {
  const LayerJson* file = layerString(p, "lut_file");
  // Leaving before the first write keeps the look-up table from being switched on by a layer that
  // names no file.
  if (!file) return;
  setLayerBool(options.apply_lut, true);
  options.lut_path->setValue(stringValue(file->GetString()));
  int32_t colourSpace = 0;
  if (const LayerJson* space = layerInt(p, "lut_color_space")) {
    // The layer and the option number the spaces differently: 1 becomes 2, 2 becomes 1, and other
    // integers give 0. The two booleans below are consulted only when "lut_color_space" is not an
    // integer, and linear2log wins when both are true.
    colourSpace = space->GetInt() == 1 ? 2 : space->GetInt() == 2 ? 1 : 0;
  } else if (const LayerJson* log = layerBool(p, "linear2log"); log && log->GetBool()) {
    colourSpace = 2;
  } else if (const LayerJson* srgb = layerBool(p, "linear2srgb"); srgb && srgb->GetBool()) {
    colourSpace = 1;
  }
  // Written even when no colour-space member was found, so that the value of an earlier look-up
  // table layer does not carry over to this file.
  setLayerInt(options.lut_colorspace, colourSpace);
}

void loadWhiteBalanceLayer(const LayerJson& p, PostProcessOptions& options) {
  setLayerBool(options.white_balance_on, true);
  setFloatOptionFromJson(p, "temp", options.white_balance_temperature);
  setFloatOptionFromJson(p, "tint", options.white_balance_tint);
  // Size and element types are all checked before the first read, because indexing past the end or
  // calling GetDouble on a non-number breaks RapidJSON's preconditions. An array of two or four
  // entries, or one holding a string, leaves the colour unchanged.
  const LayerJson* tint = layerMember(p, "color_tint");
  if (tint && tint->IsArray() && tint->Size() == 3 && (*tint)[0].IsNumber() && (*tint)[1].IsNumber() &&
      (*tint)[2].IsNumber()) {
    options.white_balance_color->setValue(colourValue(static_cast<float>((*tint)[0].GetDouble()),
                                                      static_cast<float>((*tint)[1].GetDouble()),
                                                      static_cast<float>((*tint)[2].GetDouble())));
  }
}

void loadColourBalanceLayer(const LayerJson& p, PostProcessOptions& options) {
  setLayerBool(options.color_balance_on, true);
  // Pairs each JSON key with its option so that one loop serves all twelve. A key the layer lacks
  // leaves its option untouched.
  const struct {
    const char* key;
    Property* option;
  } balance[] = {
      {"all_red", options.color_balance_all_r},          {"all_green", options.color_balance_all_g},
      {"all_blue", options.color_balance_all_b},         {"shadows_red", options.color_balance_shadows_r},
      {"shadows_green", options.color_balance_shadows_g}, {"shadows_blue", options.color_balance_shadows_b},
      {"mid_red", options.color_balance_midtones_r},     {"mid_green", options.color_balance_midtones_g},
      {"mid_blue", options.color_balance_midtones_b},    {"high_red", options.color_balance_highlights_r},
      {"high_green", options.color_balance_highlights_g}, {"high_blue", options.color_balance_highlights_b},
  };
  for (const auto& entry : balance) setFloatOptionFromJson(p, entry.key, entry.option);
}

// The correction goes on first, then whichever of the three values are present are taken: a layer
// with only "hue" keeps the saturation and lightness already in the options.
void loadHueSaturationLayer(const LayerJson& p, PostProcessOptions& options) {
  setLayerBool(options.hsl_correction_on, true);
  setFloatOptionFromJson(p, "hue", options.hsl_correction_H);
  setFloatOptionFromJson(p, "sat", options.hsl_correction_S);
  setFloatOptionFromJson(p, "lightness", options.hsl_correction_L);
}

// The strength is read only when the layer's own flag is true. Otherwise the options stay
// untouched, including a chromatic_on set earlier, since nothing here switches the effect off.
void loadLensEffectsLayer(const LayerJson& p, PostProcessOptions& options) {
  const LayerJson* on = layerBool(p, "use_chromatic_aberration");
  if (!on || !on->GetBool()) return;
  setLayerBool(options.chromatic_on, true);
  setFloatOptionFromJson(p, "chromatic_aberration", options.chromatic_value);
}

void loadLayer(const LayerJson& layer, PostProcessOptions& options, bool cameraExposure) {
  const LayerJson* type = layerString(layer, "class");
  const LayerJson* properties = layerMember(layer, "properties");
  // Disabled layers leave before their class is compared, so an unsupported layer that is turned
  // off gives no warning.
  if (!type || !properties || !properties->IsObject() || isLayerDisabled(*properties)) return;
  const char* name = type->GetString();
  const LayerJson& p = *properties;
  if (std::strcmp(name, "morvo.cc.exposure") == 0) {
    loadExposureLayer(p, options, cameraExposure);
  } else if (std::strcmp(name, "morvo.cc.filmicTonemap") == 0) {
    loadFilmicLayer(p, options);
  } else if (std::strcmp(name, "morvo.cc.lut") == 0) {
    loadLutLayer(p, options);
  } else if (std::strcmp(name, "morvo.cc.whiteBalance") == 0) {
    loadWhiteBalanceLayer(p, options);
  } else if (std::strcmp(name, "morvo.cc.colorBalance") == 0) {
    loadColourBalanceLayer(p, options);
  } else if (std::strcmp(name, "morvo.cc.hueSatLight") == 0) {
    loadHueSaturationLayer(p, options);
  } else if (std::strcmp(name, "morvo.pe.lensfx") == 0) {
    loadLensEffectsLayer(p, options);
  } else {
    // Four classes without a counterpart are reported under a readable name; a class in neither
    // list is passed over silently.
    for (const auto& [unsupported, shown] : {std::pair{"morvo.cc.curves", "Curves"}, std::pair{"morvo.cc.constant", "Constant"},
                                             std::pair{"morvo.cc.levels", "Levels"}, std::pair{"morvo.cc.icc", "ICC Profile"}}) {
      if (std::strcmp(name, unsupported) == 0) logWarning("Ignoring unsupported KFB layer type \"%s\"", shown);
    }
  }
}

}  // namespace

// Integers are taken as well as fractions, so 2 is stored as 2.0f. A null option is tolerated and
// nothing is written.
void setFloatOptionFromJson(const rapidjson::Value& properties, const char* key, Property* option) {
  const LayerJson* value = layerMember(properties, key);
  if (value && value->IsNumber() && option) option->setValue(floatValue(static_cast<float>(value->GetDouble())));
}

void loadKFB2Layers(const char* json, PostProcessOptions& options, bool cameraExposure) {
  if (!json) return;
  // The scene file's text: parsed with the depth limit and checked numbers
  // of the project's JSON reader.
  rapidjson::Document document;
  // Parsing finishes before any option is written, so a text that fails leaves the options as they
  // were. The document has to stay alive through the loops below, whose pointers refer into it.
  if (const KUtils::JsonTextFault fault = KUtils::parseJsonText(document, json, std::strlen(json))) {
    logWarning("Failed to parse KFB2 layers JSON (at %d bytes): %s", static_cast<int>(fault.offset), fault.message);
    return;
  }
  const LayerJson* groups = layerMember(document, "sub-layers");
  if (!groups || !groups->IsArray()) return;
  for (const LayerJson& group : groups->GetArray()) {
    const LayerJson* type = layerString(group, "class");
    if (!type || std::strcmp(type->GetString(), "morvo.displayCorrection") != 0) continue;
    // A group without a "properties" object counts as enabled, and its layers are still applied. A
    // disabled group is skipped whole, whatever its layers say in their own "enable".
    if (const LayerJson* properties = layerMember(group, "properties"); properties && properties->IsObject()) {
      if (isLayerDisabled(*properties)) continue;
      if (const LayerJson* ocio = layerString(*properties, "ocio_file"); ocio && ocio->GetStringLength() > 0) {
        logWarning("Ignoring unsupported KFB OCIO file color correction");
      }
      if (const LayerJson* icc = layerString(*properties, "icc_file"); icc && icc->GetStringLength() > 0) {
        logWarning("Ignoring unsupported KFB ICC file color correction");
      }
    }
    const LayerJson* layers = layerMember(group, "sub-layers");
    if (!layers || !layers->IsArray()) continue;
    for (const LayerJson& layer : layers->GetArray()) loadLayer(layer, options, cameraExposure);
  }
}

}  // namespace kldx

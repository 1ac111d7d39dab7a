// Helper networks of compound nodes: helpers by name, constants, aliases and
// connections with automatic adaptation of the source's kind.

#include <kelo/dont_export.h>
#include <kutils/params/def_params.h>

#include <cstring>

#include "debug_dir.h"
#include "mtlx_node.h"
#include "mtlx_param_alias.h"
#include "mtlx_type_ids.h"

namespace KUtils {

namespace {

using namespace mtlx_private;

// Answered by list parameters that hold no plug-ins.
constexpr uint64_t kPlainListInterfaceId = 2015041401;

// Looks the name up in what the plug-in's type declares, not among the parameters set on the
// instance. Null for a null plug-in, a type without a parameter list or an undeclared name. The
// cast is unchecked, so the plug-in's descriptor must be a KeloPluginDesc.
const KeloParamDef* declarationOf(const KeloPlugin* plugin, const char* name) {
  auto* desc = plugin ? static_cast<KeloPluginDesc*>(plugin->getPluginDesc()) : nullptr;
  const KeloParameterListDesc* list = desc ? desc->getParamListDesc() : nullptr;
  return list ? list->findParamDef(name) : nullptr;
}

// Whether the source is of the kind whose texture interface is `interfaceId`
// and whose declared output type is `outputType`. A named output that the
// plug-in does not declare passes.
bool isKind(PluginOutputRef s, uint64_t interfaceId, int outputType) {
  // A null or empty output name means the default output, which is judged by the plug-in's
  // interfaces. An undeclared name matches every kind, so the adaptTo methods hand such a source
  // on unchanged. The plug-in itself must not be null.
  if (s.output && *s.output) {
    const KeloParamDef* def = declarationOf(s.plugin, s.output);
    return !def || def->type == outputType;
  }
  return s.plugin->getInterface(interfaceId) != nullptr;
}
bool isColor(PluginOutputRef s) { return isKind(s, kTextureInterfaceId, kParamOutputTexture); }
bool isFloat(PluginOutputRef s) { return isKind(s, kTextureFloatInterfaceId, kParamOutputTextureFloat); }
bool isVector(PluginOutputRef s) { return isKind(s, kTextureVectorInterfaceId, kParamOutputTextureVector); }
bool isInteger(PluginOutputRef s) { return isKind(s, kTextureIntInterfaceId, kParamOutputTextureInt); }

bool isRemapDefault(PluginOutputRef s) {
  return !(s.output && *s.output) && getPluginTypeHandle(s.plugin) == kTexRemap;
}

// The renderer plug-in that a parameter object links to at element 0.
KeloPlugin* linkedPlugin(KeloPluginParameter* param, const char** outputName) {
  const char* output = nullptr;
  PluginBase* object = param ? param->getObject(0, 0.0, &output) : nullptr;
  // An object that is the parameter itself is not a link. The output name is written only on
  // success, so callers initialise theirs to null.
  if (!object || object == param) return nullptr;
  KeloPluginInterface* side = getKeloPluginInterface(object);
  if (!side) return nullptr;
  if (outputName) *outputName = output;
  return static_cast<KeloPlugin*>(side);
}

// Parameter types that may hold plug-ins.
bool canContainObjects(int type) { return type >= kParamPlugin && type <= kParamTextureTransform; }

}  // namespace

// Returns the node's helper of that name, creating it on the first request. The key is the node's
// name, a bar and the given name: node "mix" and name "white" give "mix|white". A repeated request
// returns the existing helper without looking at typeId, so one name must not stand for two types
// within a node. Null without a manager or a name, or when creation fails.
KeloPlugin* KeloMtlxPlugin::createHelperPlugin(uint64_t typeId, const char* name) {
  if (!manager_ || !name) return nullptr;
  std::string full = getPluginName() ? getPluginName() : "";
  full += '|';
  full += name;
  if (auto found = helpers_.find(full); found != helpers_.end()) return found->second;
  Plugin* created = manager_->newPlugin(typeId, nullptr, nullptr);
  if (!created) return nullptr;
  // Without a renderer side the cast below would be invalid, so the new plug-in goes back to the
  // manager and the request fails.
  if (!getKeloPluginInterface(created)) {
    manager_->deletePlugin(created);
    return nullptr;
  }
  auto* helper = static_cast<KeloPlugin*>(created);
  if (!mtlx_private::debugExportEnabled()) helper->addInterface(&dontExportInterface, 0);
  // The name has to be set before the next line moves the string into the map.
  helper->setPluginName(full.c_str());
  helpers_.emplace(std::move(full), helper);
  return helper;
}

// Connections made by the network builders apply the remap rule; only an adapter's own input goes
// without it.
void KeloMtlxPlugin::connectHelperInput(KeloPlugin* helper, const char* param, PluginOutputRef source) {
  connect(helper, param, source, true);
}

void KeloMtlxPlugin::connect(KeloPlugin* helper, const char* param, PluginOutputRef source, bool remapRule) {
  const KeloParamDef* def = declarationOf(helper, param);
  // A parameter the helper does not declare is skipped, and so is a null helper, because
  // declarationOf answers null for both.
  if (!def) return;
  switch (def->type) {
    case kParamTexture:
      source = adaptToColor(param, source, remapRule);
      break;
    case kParamTextureFloat:
      source = adaptToFloat(param, source, remapRule);
      break;
    case kParamTextureVector:
      source = adaptToVector(param, source);
      break;
    default:
      break;
  }
  handOver(helper, new DefPluginParam(param, source.plugin, source.output, 1));
}

// Inserts a conversion helper between a source and the parameter `param`. Source "a" feeding "u"
// with the word "float_to_color" is named "a|u|float_to_color", which createHelperPlugin prefixes
// with the node's name. Asking again for the same source, parameter and word finds the adapter
// already made.
PluginOutputRef KeloMtlxPlugin::adapter(const char* param, PluginOutputRef source, const char* word, uint64_t typeId) {
  // Source names are scene text: joined as they are, never used as a format.
  std::string name = source.plugin->getPluginName() ? source.plugin->getPluginName() : "";
  name += '|';
  name += param;
  name += '|';
  name += word;
  KeloPlugin* helper = createHelperPlugin(typeId, name.c_str());
  // The remap type answers both colour and float: an adapter's own input
  // takes it as it is, or colour and float adapters would feed each other
  // without end.
  if (helper) connect(helper, "input", source, false);
  // A failed creation shows as a null plug-in in the result, which callers must test before they
  // chain a second conversion.
  return {helper, nullptr};
}

PluginOutputRef KeloMtlxPlugin::adaptToColor(const char* param, PluginOutputRef s, bool remapRule) {
  if (!s.plugin) return s;
  // Under the remap rule the default output of a kTexRemap helper does not count as colour even
  // though it answers that interface, so it falls through to the float test and gets an adapter.
  if (!(remapRule && isRemapDefault(s)) && isColor(s)) return s;
  // Integers take two steps: adaptToFloat inserts "int_to_float", whose output then passes the
  // float test and gets "float_to_color". A source of no known kind is returned as it is.
  if (isInteger(s)) {
    s = adaptToFloat(param, s, remapRule);
    if (!s.plugin) return s;
  }
  if (isFloat(s)) return adapter(param, s, "float_to_color", kTexFloatToColor);
  if (isVector(s)) return adapter(param, s, "vector_to_color", kTexVectorToColor);
  return s;
}

PluginOutputRef KeloMtlxPlugin::adaptToFloat(const char* param, PluginOutputRef s, bool remapRule) {
  if (!s.plugin) return s;
  if (!(remapRule && isRemapDefault(s)) && isFloat(s)) return s;
  // A source that declares "out_intensity" is linked through that output, and no adapter is
  // created.
  if (declarationOf(s.plugin, "out_intensity")) return {s.plugin, "out_intensity"};
  // Vectors have no direct conversion to float here, so they pass through a colour adapter first.
  // If that one cannot be created, its null result is returned instead of being adapted further.
  if (isVector(s)) {
    const PluginOutputRef v = adapter(param, s, "vector_to_color", kTexVectorToColor);
    return v.plugin ? adapter(param, v, "color_to_float", kTexColorToFloat) : v;
  }
  if (isInteger(s)) return adapter(param, s, "int_to_float", kTexIntToFloat);
  if (isColor(s)) return adapter(param, s, "color_to_float", kTexColorToFloat);
  return s;
}

PluginOutputRef KeloMtlxPlugin::adaptToVector(const char* param, PluginOutputRef s) {
  if (!s.plugin || isVector(s)) return s;
  // One adapter type serves every source that is not a vector. Its "input" goes through connect as
  // well, so the source may be adapted once more to the type declared there.
  return adapter(param, s, "to_vector", kTexToVector);
}

// Null covers both a missing parameter and one that holds a plain value; callers that need to tell
// them apart must ask getParameter as well.
KeloPlugin* KeloMtlxPlugin::getParamLink(const char* input, const char** outputName) {
  KeloPluginParameter* param = getParameter(input);
  if (!param || !canContainObjects(param->getType(0, 0.0))) return nullptr;
  return linkedPlugin(param, outputName);
}

const KeloParamDef* KeloMtlxPlugin::findInputDef(const char* input) const { return declarationOf(this, input); }

// Picks the first that applies: the plug-in linked to the input, a generated coordinate for
// "texcoord" or "position", the node's own parameter as an alias, and last the declared default.
// For the two coordinate inputs a value that is not a link is therefore passed over in favour of
// the generator.
void KeloMtlxPlugin::forwardInput(KeloPlugin* helper, const char* input, const char* param) {
  if (!helper) return;
  const char* output = nullptr;
  if (KeloPlugin* source = getParamLink(input, &output)) {
    connectHelperInput(helper, param, {source, output});
    return;
  }
  // The chain built here is the placement helper from makeUVWGen2D, then the "uvwgen2d_tex"
  // texture, then the requested parameter.
  if (std::strcmp(input, "texcoord") == 0) {
    KeloPlugin* tex = createHelperPlugin(kTexUVW, "uvwgen2d_tex");
    if (tex) connectHelperInput(tex, "uvwgen", {makeUVWGen2D(), nullptr});
    connectHelperInput(helper, param, {tex, nullptr});
    return;
  }
  if (std::strcmp(input, "position") == 0) {
    // The link lookup above has already come back empty, so makeUVWGen3D falls through to its
    // kUVWGenObject helper.
    KeloPlugin* tex = createHelperPlugin(kTexUVW, "uvwgen3d_tex");
    if (tex) connectHelperInput(tex, "uvwgen", {makeUVWGen3D(), nullptr});
    connectHelperInput(helper, param, {tex, nullptr});
    return;
  }
  KeloPluginParameter* own = getParameter(input);
  if (!own) {
    forwardDefault(helper, input, param);
    return;
  }
  setHelperAlias(helper, param, own);
}

void KeloMtlxPlugin::setDeclaredDefault(KeloPlugin* plugin, const KeloParamDef& def, const char* param) {
  const KeloParamDefault& d = def.defaultValue;
  // The declared type selects which field of the default is read, and texture types share the
  // field of their plain value: kParamTextureFloat reads floatValue as kParamFloat does. Doubles
  // are narrowed to float. Types not listed, such as kParamPlugin, set nothing.
  switch (def.type) {
    case kParamInt:
    case kParamBool:
    case kParamTextureInt:
      setHelperInt(plugin, param, d.intValue);
      break;
    case kParamFloat:
    case kParamTextureFloat:
      setHelperFloat(plugin, param, d.floatValue);
      break;
    case kParamDouble:
      setHelperFloat(plugin, param, static_cast<float>(d.doubleValue));
      break;
    case kParamColor:
      handOver(plugin, new DefColorParam(param, d.color, 1));
      break;
    case kParamAColor:
    case kParamTexture:
      setHelperAColor(plugin, param, d.acolor);
      break;
    case kParamMatrix:
      handOver(plugin, new DefMatrixParam(param, d.matrix, 1));
      break;
    case kParamTransform:
      handOver(plugin, new DefTransformParam(param, d.transform, 1));
      break;
    case kParamString:
      setHelperString(plugin, param, d.text);
      break;
    default:
      break;
  }
}

void KeloMtlxPlugin::forwardDefault(KeloPlugin* helper, const char* input, const char* param) {
  const KeloParamDef* def = findInputDef(input);
  if (helper && def) setDeclaredDefault(helper, *def, param);
}

void KeloMtlxPlugin::applyImplDefaults() {
  const MtlxInputPair* pair = getInputMap();
  if (!pair || !impl_) return;
  for (; pair->input && pair->param; ++pair) {
    // Only gaps are filled: a value on the node or one already set on the implementation wins.
    // Running this before the network is wired would therefore set defaults on parameters that
    // wiring has yet to reach. The map ends at the first pair with a null member.
    if (getParameter(pair->input) || impl_->getParameter(pair->param)) continue;
    if (const KeloParamDef* def = findInputDef(pair->input)) setDeclaredDefault(impl_, *def, pair->param);
  }
}

void KeloMtlxPlugin::setHelperInt(KeloPlugin* helper, const char* param, int value) {
  // Like the setters below, this ignores a null helper, so a builder can pass on the result of
  // createHelperPlugin unchecked, as createWhiteWeight does.
  if (helper) handOver(helper, new DefIntParam(param, value, 1));
}

void KeloMtlxPlugin::setHelperFloat(KeloPlugin* helper, const char* param, float value) {
  if (helper) handOver(helper, new DefFloatParam(param, value, 1));
}

void KeloMtlxPlugin::setHelperAColor(KeloPlugin* helper, const char* param, const AColor& value) {
  if (helper) handOver(helper, new DefAColorParam(param, value, 1));
}

void KeloMtlxPlugin::setHelperString(KeloPlugin* helper, const char* param, const char* text) {
  if (helper) handOver(helper, new DefStringParam(param, text));
}

void KeloMtlxPlugin::setHelperAlias(KeloPlugin* helper, const char* param, KeloPluginParameter* target) {
  if (helper && target) handOver(helper, new MtlxParamAlias(param, target));
}

// Feeds a node input to a helper parameter in one of three ways. A missing input sets the
// fallback, a plain value is aliased, and a linked plug-in is connected with its output name.
// kInvert inverts the fallback arithmetically and otherwise puts an inverting helper in between;
// kSkipMissing leaves the helper untouched when the input is missing.
void KeloMtlxPlugin::forwardColorInput(KeloPlugin* helper, const char* input, const char* param, const AColor& fallback,
                                       int flags) {
  if (!helper) return;
  KeloPluginParameter* own = getParameter(input);
  if (!own) {
    if (flags & kSkipMissing) return;
    AColor f = fallback;
    if (flags & kInvert) {
      // Alpha is inverted with the colour: 0.25, 0.5, 1 with alpha 1 becomes 0.75, 0.5, 0 with
      // alpha 0.
      f = {{1.0f - f.color.r, 1.0f - f.color.g, 1.0f - f.color.b}, 1.0f - f.alpha};
    }
    setHelperAColor(helper, param, f);
    return;
  }
  const int type = own->getType(-1, 0.0);
  // A list parameter may hold links too, unless it answers the plain-list interface. Anything else
  // skips the link lookup and is treated as a value.
  const bool connectable = canContainObjects(type) || (type == kParamList && !own->getInterface(kPlainListInterfaceId));
  PluginOutputRef s;
  if (connectable) {
    const char* output = nullptr;
    s.plugin = linkedPlugin(own, &output);
    s.output = output;
  }
  if (!s.plugin) {
    if (!(flags & kInvert)) {
      setHelperAlias(helper, param, own);
      return;
    }
    // A plain value has no texture interface to go by, so the type of the receiving parameter
    // decides which inverter is used.
    const KeloParamDef* def = declarationOf(helper, param);
    if (!def) return;
    KeloPlugin* inverter = nullptr;
    if (def->type == kParamTexture) {
      inverter = createHelperPlugin(kTexInvert, "invert");
    } else if (def->type == kParamTextureFloat) {
      inverter = createHelperPlugin(kTexInvertFloat, "invert");
    } else {
      setHelperAlias(helper, param, own);
      return;
    }
    setHelperAlias(inverter, "texture", own);
    s = {inverter, nullptr};
  } else if (flags & kInvert) {
    // For a linked source the inverter follows the source's kind, and the final connectHelperInput
    // adapts its result if the parameter wants another. Building the name from the source's name
    // separates the inverters of differently named sources: a float source "a" gives
    // "a|invert_float|invert".
    const bool color = isColor(s);
    std::string name = s.plugin->getPluginName() ? s.plugin->getPluginName() : "";
    name += color ? "|invert|invert" : "|invert_float|invert";
    KeloPlugin* inverter = createHelperPlugin(color ? kTexInvert : kTexInvertFloat, name.c_str());
    if (inverter) connectHelperInput(inverter, "texture", s);
    s = {inverter, nullptr};
  }
  connectHelperInput(helper, param, s);
}

void KeloMtlxPlugin::forwardFloatInput(KeloPlugin* helper, const char* input, const char* param, float fallback,
                                       int flags) {
  if (!helper) return;
  // The missing case is settled here so that the parameter receives a float and not a colour:
  // fallback 0.25 with kInvert sets 0.75. Once the input exists, the colour fallback passed below
  // is never used.
  if (!getParameter(input)) {
    if (!(flags & kSkipMissing)) setHelperFloat(helper, param, (flags & kInvert) ? 1.0f - fallback : fallback);
    return;
  }
  forwardColorInput(helper, input, param, AColor{}, flags);
}

KeloPlugin* KeloMtlxPlugin::createWhiteWeight() {
  // Repeated calls within a node return the same helper and set its colour again.
  KeloPlugin* white = createHelperPlugin(kTexAColor, "white");
  setHelperAColor(white, "texture", AColor{{1, 1, 1}, 1});
  return white;
}

KeloPlugin* KeloMtlxPlugin::createFloatOpHelper(const char* name, int mode, PluginOutputRef a, PluginOutputRef b) {
  // Each operation of a node needs its own name, since a reused one returns the earlier helper and
  // then rewires its inputs and mode.
  KeloPlugin* op = createHelperPlugin(kTexFloatOp, name);
  if (!op) return nullptr;
  connectHelperInput(op, "float_a", a);
  connectHelperInput(op, "float_b", b);
  setHelperInt(op, "mode", mode);
  return op;
}

KeloPlugin* KeloMtlxPlugin::makeUVWGen2D(const char* input) {
  KeloPlugin* source = getParamLink(input);
  // A link on the input becomes an upstream generator of the placement helper. Without one, the
  // placement helper is returned with its "uvwgen" left unset.
  KeloPlugin* generator = source ? makeUVWFromPlugin(source) : nullptr;
  KeloPlugin* place = createHelperPlugin(kUVWGenPlace2d, "uvwgen2d");
  if (!place) return nullptr;
  setHelperString(place, "uv_set_name", "uv");
  setHelperInt(place, "uvw_channel", -1);
  if (generator) connectHelperInput(place, "uvwgen", {generator, nullptr});
  return place;
}

KeloPlugin* KeloMtlxPlugin::makeUVWFromPlugin(KeloPlugin* source) {
  KeloPlugin* e = createHelperPlugin(kUVWGenExplicit, "texcoord");
  if (!e) return nullptr;
  // The GPU path feeds u and v separately from the red and green outputs of a splitting helper, so
  // the third component is not carried over. Otherwise the whole source goes into "uvw".
  if (gpuPath()) {
    KeloPlugin* split = createHelperPlugin(kTexAColorOp, "split_rgb");
    if (split) connectHelperInput(split, "color_a", {source, nullptr});
    connectHelperInput(e, "u", {split, "red"});
    connectHelperInput(e, "v", {split, "green"});
  } else {
    connectHelperInput(e, "uvw", {source, nullptr});
  }
  setHelperInt(e, "user_attribute_scale_enabled", 1);
  return e;
}

KeloPlugin* KeloMtlxPlugin::makeRawBitmapBuffer(int filterType) {
  KeloPluginParameter* pixels = getParameter("raw_pixels");
  // Null tells the caller that the node carries no embedded pixels, whether the list is missing or
  // empty.
  if (!pixels || pixels->getIntList(0.0).count() == 0) return nullptr;
  KeloPlugin* bitmap = createHelperPlugin(kRawBitmapBuffer, "raw_bitmap_buffer");
  if (!bitmap) return nullptr;
  // forwardInput also covers inputs the node leaves unset, by writing their declared defaults to
  // the bitmap.
  forwardInput(bitmap, "raw_width", "width");
  forwardInput(bitmap, "raw_height", "height");
  forwardInput(bitmap, "raw_gamma", "gamma");
  forwardInput(bitmap, "raw_pixels_type", "pixels_type");
  forwardInput(bitmap, "raw_pixels", "pixels");
  forwardInput(bitmap, "raw_alpha_pixels", "alpha_pixels");
  // Vectors are data, never colour-corrected.
  const int32_t kind = outputKind();
  if (kind == kMtlxVector2 || kind == kMtlxVector3 || kind == kMtlxVector4) {
    setHelperInt(bitmap, "transfer_function", 0);
  } else {
    forwardInput(bitmap, "raw_transfer_function", "transfer_function");
  }
  setHelperInt(bitmap, "filter_type", filterType);
  setHelperInt(bitmap, "allow_negative_colors", 1);
  return bitmap;
}

KeloPlugin* KeloMtlxPlugin::makeUVWGen3D() {
  KeloPlugin* source = getParamLink("position");
  KeloPlugin* generator = source ? makeUVWFromPlugin(source) : nullptr;
  // The object generator serves both an unlinked "position" and a linked one whose explicit
  // generator could not be created.
  return generator ? generator : createHelperPlugin(kUVWGenObject, "uvwgen3d");
}

}  // namespace KUtils

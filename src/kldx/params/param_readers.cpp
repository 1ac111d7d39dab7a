/*
 * Reads renderer plug-in parameters by index or name, falling back step by step so that callers
 * get a value even from an empty slot. A value reader checks that the slot is usable, then asks
 * the parameter, then the default declared in the plug-in's description, and last takes a neutral
 * constant. Parameters that refer to plug-ins go through pluginOf instead, which fetches the
 * object and, given a context, follows MaterialX wrappers down to what they wrap. That walk keeps
 * its prepared set and unsupported-node flag in the context, and uses the string reader itself for
 * a wrapper's "space" parameter.
 */
#include "param_readers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

namespace kldx {

namespace {

using namespace KUtils;

// A negative index, as findParamIndex gives for an unknown name, yields null here and never
// reaches the list.
KeloPluginParameter* paramAt(const RendererPlugin* plugin, int index) {
  KeloParameterList* list = plugin ? plugin->getParameterList() : nullptr;
  return list && index >= 0 ? list->getParam(index) : nullptr;
}

// The definition at `index` when it carries a default.
const KeloParamDef* defaultAt(const RendererPlugin* plugin, int index) {
  if (!plugin || !plugin->getParameterList()) return nullptr;
  const KeloParameterListDesc* desc = paramListDescOf(plugin);
  const KeloParamDef* def = desc ? desc->getParamDef(index) : nullptr;
  return def && def->hasDefault ? def : nullptr;
}

bool isTextureType(int type) {
  // The typed texture codes are tested as a range, so their enumerators must stay contiguous from
  // float to transform.
  return type == kParamTexture || (type >= kParamTextureFloat && type <= kParamTextureTransform);
}

uint64_t textureInterfaceOf(int type) {
  switch (type) {
    case kParamTexture: return kTextureInterfaceId;
    case kParamTextureFloat: return kTextureFloatInterfaceId;
    case kParamTextureInt: return kTextureIntInterfaceId;
    case kParamTextureVector: return kTextureVectorInterfaceId;
    case kParamTextureMatrix: return kTextureMatrixInterfaceId;
    // Callers pass only types that isTextureType accepted, so this branch serves the texture codes
    // not listed above.
    default: return kTextureTransformInterfaceId;
  }
}

// The common road of the value readers: the parameter's own read of the
// element when the slot is usable and holds it, else the declared default
// when `fallback` takes the definition's type, else `neutral`.
template <class T, class Read, class Fallback>
T readValue(const RendererPlugin* plugin, int index, int element, double time, Read read, Fallback fallback,
            T neutral) {
  // The slot is tested through element 0 whichever element is wanted; the element's own range is
  // checked below.
  if (isParamUsable(plugin, index, false, 0, 0)) {
    KeloPluginParameter* param = paramAt(plugin, index);
    // The count can be negative, -1 standing for a single value, so its magnitude is the number of
    // readable elements: -1 allows element 0 only.
    const int n = std::abs(param->getCount(time));
    if (element >= 0 && element < n) return read(param, element, time);
  }
  if (const KeloParamDef* def = defaultAt(plugin, index)) {
    // An empty optional means the declared type does not suit T, and the neutral value is used
    // rather than a forced conversion.
    if (std::optional<T> value = fallback(*def)) return *value;
  }
  return neutral;
}

bool experimentalFeatures() {
  static std::once_flag once;
  static bool enabled = false;
  // The environment is read once per process, so changing the variable after the first call has no
  // effect. call_once makes concurrent first calls wait for the result.
  std::call_once(once, [] {
    int value = 0;
    const char* text = std::getenv("KLDX_ENABLE_EXPERIMENTAL_FEATURES");
    // The %i format also takes hexadecimal and octal, so "1" and "0x10" enable the features, while
    // "0" or text that is not a number leaves them off.
    if (text && std::sscanf(text, "%i", &value) == 1) enabled = value != 0;
  });
  return enabled;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

RendererPlugin* rendererPluginOf(const PluginBase* object) {
  return static_cast<RendererPlugin*>(getKeloPluginInterface(object));
}

const KeloParameterListDesc* paramListDescOf(const RendererPlugin* plugin) {
  const KeloPluginDesc* desc = plugin ? plugin->getKeloPluginDesc() : nullptr;
  return desc ? desc->getParamListDesc() : nullptr;
}

const KeloParamDef* declaredParamDef(const RendererPlugin* plugin, const char* name) {
  const KeloParameterListDesc* desc = name ? paramListDescOf(plugin) : nullptr;
  return desc ? desc->findParamDef(name) : nullptr;
}

int findParamIndex(const RendererPlugin* plugin, const char* name) {
  const KeloParameterListDesc* desc = name ? paramListDescOf(plugin) : nullptr;
  return desc ? desc->findParamDefIndex(name) : -1;
}

// A slot that is not of a texture type is usable as soon as its parameter exists. A texture slot
// also needs a connected object with a fitting interface, so an unconnected one sends the value
// readers to the declared default. The interfaceId argument matters only when checkInterfaceFirst
// is set, where having that interface is enough by itself.
bool isParamUsable(const RendererPlugin* plugin, int index, bool checkInterfaceFirst, uint64_t interfaceId,
                   int element) {
  KeloParameterList* list = plugin ? plugin->getParameterList() : nullptr;
  const KeloParameterListDesc* desc = paramListDescOf(plugin);
  if (!list || !desc || index < 0 || index >= desc->getNumParamDefs()) return false;
  KeloPluginParameter* param = list->getParam(index);
  if (!param) return false;
  const int type = desc->getParamDef(index)->type;
  if (!isTextureType(type)) return true;
  const char* output = nullptr;
  PluginBase* object = param->getObject(element, 0.0, &output);
  if (!object) return false;
  if (checkInterfaceFirst && object->getInterface(interfaceId)) return true;
  // An object connected through a named output need only be a renderer plug-in; without an output
  // name it must offer the texture interface of the slot's type.
  return object->getInterface(output ? kKeloPluginInterfaceId : textureInterfaceOf(type)) != nullptr;
}

// Follows wrappers from the outside in and returns the first plug-in that is no wrapper, or the
// last wrapper reached when it yields nothing further. The name in outputName is both input and
// result: each step offers the current name to the wrapper and stores what comes back. The
// unsupported flag is reset on each call with the features enabled, so it describes the latest
// such call alone.
RendererPlugin* unwrapMtlxWrapperPlugin(RendererPlugin* plugin, MtlxUnwrapContext& context,
                                        const char** outputName) {
  if (!experimentalFeatures()) return plugin;
  context.unsupportedNode = 0;
  for (int step = 0; plugin; ++step) {
    auto* access = static_cast<TirselMtlXAccessInterface*>(plugin->getInterface(kTirselMtlXAccessInterfaceId));
    if (!access || isKindMarker(access)) return plugin;
    const char* candidate = outputName ? *outputName : nullptr;
    // Only the outermost wrapper is prepared, and only once while it stays in the prepared set. An
    // update counter of 0 skips this. The set's find returns bucketCount when the key is absent.
    if (step == 0 && context.updateCounter != 0 && context.prepared.find(access) == context.prepared.bucketCount()) {
      access->prepare();
      context.prepared.insert(access);
    }
    const char* typeText = getPluginTypeName(plugin);
    const std::string_view type = typeText ? typeText : "";
    // The type name is tested on the outermost node only, and a match raises the flag without
    // stopping the walk. For example, a name ending in "_vector2FA" is flagged, while
    // "ND_texcoord_vector2" is exempt.
    if (step == 0 && (endsWith(type, "_vector2") || endsWith(type, "_vector2FA") || endsWith(type, "_vector2I")) &&
        type != "ND_texcoord_vector2" && type != "ND_place2d_vector2" && type != "ND_rotate2d_vector2") {
      context.unsupportedNode = 1;
    }
    RendererPlugin* wrapped = access->getWrappedPlugin(context.manager, context.sequence, &candidate);
    if (!wrapped) return plugin;
    // Position, normal and tangent nodes choose their output by coordinate space, which overrides
    // the name the wrapper proposed: "ND_normal_vector3" with space "world" gives "normal". Any
    // other space text keeps the proposed name. Without outputName the choice has nowhere to go
    // and is skipped.
    if (outputName) {
      struct Space {
        std::string_view prefix;
        const char* names[3];  // object, model, world
      };
      static constexpr Space kSpaces[] = {
          {"ND_position_", {"pointObject", "pointCamera", "point"}},
          {"ND_normal_", {"normalObject", "normalCamera", "normal"}},
          {"ND_tangent_", {"tangentUObject", "tangentUCamera", "tangentUWorld"}},
      };
      for (const Space& s : kSpaces) {
        if (type.substr(0, s.prefix.size()) != s.prefix) continue;
        const std::string_view space = readStringParam(plugin, findParamIndex(plugin, "space"), 0, 0.0);
        if (space == "object") candidate = s.names[0];
        if (space == "model") candidate = s.names[1];
        if (space == "world") candidate = s.names[2];
        break;
      }
      *outputName = candidate;
    }
    // The space above is read from the wrapper itself, so the step inward must come last.
    plugin = wrapped;
  }
  return plugin;
}

int readIntParam(const RendererPlugin* plugin, int index, int element, double time) {
  return readValue<int>(
      plugin, index, element, time, [](KeloPluginParameter* p, int e, double t) { return p->getInt(e, t); },
      [](const KeloParamDef& d) -> std::optional<int> {
        // Only int and bool defaults are taken; a float default is not rounded but gives 0.
        if (d.type == kParamInt || d.type == kParamBool) return d.defaultValue.intValue;
        return std::nullopt;
      },
      0);
}

bool readBoolParam(const RendererPlugin* plugin, const char* name, double time) {
  return readIntParam(plugin, findParamIndex(plugin, name), 0, time) != 0;
}

float readFloatParam(const RendererPlugin* plugin, int index, int element, double time) {
  return readValue<float>(
      plugin, index, element, time, [](KeloPluginParameter* p, int e, double t) { return p->getFloat(e, t); },
      [](const KeloParamDef& d) -> std::optional<float> {
        if (d.type == kParamFloat || d.type == kParamTextureFloat) return d.defaultValue.floatValue;
        if (d.type == kParamDouble) return static_cast<float>(d.defaultValue.doubleValue);
        return std::nullopt;
      },
      0.0f);
}

double readDoubleParam(const RendererPlugin* plugin, int index, double time) {
  // Same order of fallbacks as readValue, written out for element 0; any non-zero count, negative
  // included, means that element exists.
  if (isParamUsable(plugin, index, false, 0, 0)) {
    KeloPluginParameter* param = paramAt(plugin, index);
    if (param->getCount(time) != 0) return param->getDouble(0, time);
  }
  if (const KeloParamDef* d = defaultAt(plugin, index)) {
    if (d->type == kParamFloat || d->type == kParamTextureFloat) return d->defaultValue.floatValue;
    if (d->type == kParamDouble) return d->defaultValue.doubleValue;
  }
  return 0.0;
}

Color readColorParam(const RendererPlugin* plugin, int index, int element, double time) {
  return readValue<Color>(
      plugin, index, element, time, [](KeloPluginParameter* p, int e, double t) { return p->getColor(e, t); },
      [](const KeloParamDef& d) -> std::optional<Color> {
        if (d.type == kParamColor) return d.defaultValue.color;
        // A default with alpha loses its alpha here, and a texture slot's default is stored in the
        // same colour-with-alpha form.
        if (d.type == kParamAColor || d.type == kParamTexture) return d.defaultValue.acolor.color;
        return std::nullopt;
      },
      Color{});
}

AColor readAColorParam(const RendererPlugin* plugin, int index, int element, double time) {
  return readValue<AColor>(
      plugin, index, element, time, [](KeloPluginParameter* p, int e, double t) { return p->getAColor(e, t); },
      [](const KeloParamDef& d) -> std::optional<AColor> {
        // A plain colour default becomes opaque, matching the neutral value, which is opaque
        // black.
        if (d.type == kParamColor) return AColor{d.defaultValue.color, 1.0f};
        if (d.type == kParamAColor || d.type == kParamTexture) return d.defaultValue.acolor;
        return std::nullopt;
      },
      AColor{{0, 0, 0}, 1.0f});
}

Vector readVectorParam(const RendererPlugin* plugin, int index, int element, double time) {
  return readValue<Vector>(
      plugin, index, element, time, [](KeloPluginParameter* p, int e, double t) { return p->getVector(e, t); },
      [](const KeloParamDef& d) -> std::optional<Vector> {
        if (d.type == kParamVector) return d.defaultValue.vector;
        return std::nullopt;
      },
      Vector{});
}

Matrix readMatrixParam(const RendererPlugin* plugin, int index, int element, double time) {
  return readValue<Matrix>(
      plugin, index, element, time, [](KeloPluginParameter* p, int e, double t) { return p->getMatrix(e, t); },
      [](const KeloParamDef& d) -> std::optional<Matrix> {
        if (d.type == kParamMatrix) return d.defaultValue.matrix;
        // Only the linear part of a transform default is kept; its offset is dropped.
        if (d.type == kParamTransform) return d.defaultValue.transform.m;
        return std::nullopt;
      },
      Matrix::identity());
}

Transform readTransformParam(const RendererPlugin* plugin, int index, const Transform* second, int element,
                             double time) {
  const Transform t = readValue<Transform>(
      plugin, index, element, time,
      [](KeloPluginParameter* p, int e, double tm) {
        // The parameter delivers its offset in double precision; narrowing it to float loses
        // detail for positions far from the origin.
        const DoubleTransform d = p->getTransform(e, tm);
        return Transform{d.m, {static_cast<float>(d.offset[0]), static_cast<float>(d.offset[1]),
                               static_cast<float>(d.offset[2])}};
      },
      [](const KeloParamDef& d) -> std::optional<Transform> {
        if (d.type == kParamMatrix) return Transform{d.defaultValue.matrix, {}};
        if (d.type == kParamTransform) return d.defaultValue.transform;
        return std::nullopt;
      },
      Transform{Matrix::identity(), {}});
  if (!second) return t;
  // The result applies second first and then t. With identity matrices, a t offset of (1, 0, 0)
  // and a second offset of (0, 2, 0), the combined offset is (1, 2, 0).
  return {t.m * second->m, t.m * second->offset + t.offset};
}

const char* readStringParam(const RendererPlugin* plugin, int index, int element, double time) {
  const char* text = readValue<const char*>(
      plugin, index, element, time, [](KeloPluginParameter* p, int e, double t) { return p->getString(e, t); },
      [](const KeloParamDef& d) -> std::optional<const char*> {
        if (d.type == kParamString) return d.defaultValue.text;
        return std::nullopt;
      },
      "");
  // A null text, whether read or declared as the default, becomes an empty string, so callers may
  // build strings from the result without a check.
  return text ? text : "";
}

CharString readStringParamByName(const RendererPlugin* plugin, const char* name, int element, double time) {
  return CharString(readStringParam(plugin, findParamIndex(plugin, name), element, time));
}

namespace {

// Fetches the object with no usability check and no default, so an absent parameter is simply
// null. With a null context a MaterialX wrapper is returned as it is.
RendererPlugin* pluginOf(KeloPluginParameter* param, int element, const char** outputName,
                         MtlxUnwrapContext* context) {
  if (!param) return nullptr;
  RendererPlugin* result = rendererPluginOf(param->getObject(element, 0.0, outputName));
  return context ? unwrapMtlxWrapperPlugin(result, *context, outputName) : result;
}

}  // namespace

RendererPlugin* readPluginParamByIndex(const RendererPlugin* plugin, int index, int element, const char** outputName,
                                       MtlxUnwrapContext* context) {
  // Cleared first so that an early null result does not leave the caller with a stale name.
  if (outputName) *outputName = nullptr;
  return pluginOf(paramAt(plugin, index), element, outputName, context);
}

RendererPlugin* readPluginParam(const RendererPlugin* plugin, const char* name, int element, const char** outputName,
                                MtlxUnwrapContext* context) {
  if (outputName) *outputName = nullptr;
  if (!plugin || !name) return nullptr;
  // The const_cast is there because the lookup goes through a non-const plug-in, although this
  // reader changes nothing itself.
  return pluginOf(const_cast<RendererPlugin*>(plugin)->getParameter(name), element, outputName, context);
}

RendererPlugin* readFirstPluginParam(const RendererPlugin* plugin, const char* name, MtlxUnwrapContext* context) {
  return readPluginParam(plugin, name, 0, nullptr, context);
}

void readPluginListParam(PluginPtrTable& table, KeloPluginParameter* list, MtlxUnwrapContext* context) {
  const int count = list ? list->getCount(0.0) : 0;
  // Elements without a plug-in are appended as null, so table positions keep matching list
  // positions when the table starts empty. Output names are not collected.
  for (int i = 0; i < count; ++i) table.append(pluginOf(list, i, nullptr, context));
}

// Appends to whatever the table already holds; a null list adds nothing.
void readStringListParam(StringTable& table, KeloPluginParameter* list, double time) {
  const int count = list ? list->getCount(time) : 0;
  for (int i = 0; i < count; ++i) table.append(CharString(list->getString(i, time)));
}

}  // namespace kldx

/*
 * Copies plug-in parameters into properties in two stages: the value at time 0 is always stored
 * first, then an animated parameter may also get a sequence that targets the property. The by-name
 * entry point only resolves an index and hands over to the by-index one. The property's current
 * value type, not the parameter, decides which reader runs and which kind of sequence is
 * registered.
 */
#include "property_copy.h"

#include "kldx/params/anim_param_registry.h"
#include "kldx/params/kldx_anim_sequence.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"
#include "props/kldx_variant.h"

namespace kldx {

namespace {

using Type = Variant::Type;

// The sequence value type animating each property type; none for the rest.
constexpr int32_t kNotAnimated = -1;

// Bool shares the integer kind. Double and String fall to the default, so they are loaded once and
// get no sequence.
int32_t animationKind(Type type) {
  switch (type) {
    case Type::Bool:
    case Type::Int: return kAnimInt;
    case Type::Float: return kAnimFloat;
    case Type::Color: return kAnimColor;
    case Type::AColor: return kAnimAColor;
    case Type::Vector: return kAnimVector;
    case Type::Matrix: return kAnimMatrix;
    case Type::Transform: return kAnimTransform;
    default: return kNotAnimated;
  }
}

// Any component outside 0 to 2, such as the -1 passed by the by-name path, reads the parameter as
// a plain float.
float readFloatOrComponent(const RendererPlugin* plugin, int index, int component) {
  if (component < 0 || component > 2) return readFloatParam(plugin, index, 0, 0.0);
  const KUtils::Vector v = readVectorParam(plugin, index, 0, 0.0);
  return component == 0 ? v.x : component == 1 ? v.y : v.z;
}

Variant readValue(Type type, const RendererPlugin* plugin, int index, int component, const IntConverter& converter) {
  Variant value;
  switch (type) {
    case Type::Bool: return Variant(readIntParam(plugin, index, 0, 0.0) != 0);
    case Type::Int: {
      const int read = readIntParam(plugin, index, 0, 0.0);
      // The converter is applied to Int only; an empty std::function must not be called, hence the
      // test.
      return Variant(static_cast<int32_t>(converter ? converter(read) : read));
    }
    case Type::Float: value.resetType(type); value.setFloat(readFloatOrComponent(plugin, index, component)); break;
    case Type::Double: value.resetType(type); value.asDouble() = readDoubleParam(plugin, index, 0.0); break;
    case Type::Color: value.resetType(type); value.asColor() = readColorParam(plugin, index, 0, 0.0); break;
    case Type::AColor: value.resetType(type); value.asAColor() = readAColorParam(plugin, index, 0, 0.0); break;
    case Type::Vector: value.resetType(type); value.asVector() = readVectorParam(plugin, index, 0, 0.0); break;
    case Type::Matrix: value.resetType(type); value.setMatrix(readMatrixParam(plugin, index, 0, 0.0)); break;
    case Type::Transform:
      value.resetType(type);
      value.setTransform(readTransformParam(plugin, index, nullptr, 0, 0.0));
      break;
    case Type::String: return Variant(KUtils::CharString(readStringParam(plugin, index, 0, 0.0)));
    default: break;
  }
  return value;
}

}  // namespace

bool loadPropertyFromPluginParam(const PropertyCopyContext& context, Property* property, RendererPlugin* plugin,
                                 const char* name, const IntConverter& converter) {
  if (!property || !plugin) return false;
  const int index = findParamIndex(plugin, name ? name : property->desc().key.ptr());
  return loadPropertyFromPluginParamIndex(context, property, plugin, index, -1, converter);
}

bool loadPropertyFromPluginParamIndex(const PropertyCopyContext& context, Property* property, RendererPlugin* plugin,
                                      int index, int component, const IntConverter& converter) {
  // findParamIndex's result arrives here unchecked, so a negative index is what turns an
  // undeclared name into false with the property untouched.
  if (!property || !plugin || index < 0) return false;
  const Type type = property->value().type();
  property->setValue(readValue(type, plugin, index, component, converter));

  // A converted value has no keys of its own to replay.
  const int32_t kind = animationKind(type);
  // Any one missing piece ends the work here with true, because the static value is already stored
  // and animation is an extra.
  if (converter || kind == kNotAnimated || context.suppressAnimation || !context.sampling ||
      !context.sampling->animated || !context.params || !context.sequences) {
    return true;
  }
  AnimParamRecord* record = context.params->registerParam(plugin, nullptr, *context.sequences, *context.sampling,
                                                          kind, nullptr, nullptr, index, component);
  if (record && record->sequence) {
    // The target is set even without a binding list; the list only decides whether the sequence is
    // also added to the object's bindings.
    record->sequence->targetProperty = property;
    if (context.bindings) context.sequences->add(*context.bindings, record->sequence);
  }
  return true;
}

void readSceneNames(const RendererPlugin* plugin, KUtils::CharString* displayName, KUtils::CharString* scenePath) {
  if (displayName) {
    *displayName = readStringParamByName(plugin, "scene_name", 0, 0.0);
    // With no "scene_name" and a plug-in named "mat1" the result is "mat1"; a null plug-in or null
    // name gives the empty text.
    if (displayName->length() == 0) {
      const char* own = plugin ? plugin->getPluginName() : nullptr;
      *displayName = own ? own : "";
    }
  }
  if (scenePath) *scenePath = readStringParamByName(plugin, "scene_name", 1, 0.0);
}

}  // namespace kldx

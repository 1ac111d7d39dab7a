#pragma once
// Fills a scene object's declared properties from the renderer plug-in it is
// converted from. A parameter animated in the scene also becomes a sequence
// that writes the property every frame, bound to the object's list.

#include <cstdint>
#include <functional>

#include "kldx/params/param_readers.h"
#include "kutils/strings/charstring.h"

namespace kldx {

class Property;
class AnimSequenceRegistry;
class AnimParamRegistry;
struct AnimSamplingSettings;
struct AnimBindingNode;

// What one object's properties are copied with.
struct PropertyCopyContext {
  AnimSequenceRegistry* sequences = nullptr;
  AnimParamRegistry* params = nullptr;
  const AnimSamplingSettings* sampling = nullptr;
  // The object's list of animation bindings.
  AnimBindingNode** bindings = nullptr;
  // Set when the loaded asset is driven by live link, which animates it.
  bool suppressAnimation = false;
};

// Applied to integer values; a property copied through one is never animated.
using IntConverter = std::function<int(int)>;

// The parameter named `name` (the property's own key when null). False,
// leaving the property unchanged, when the plug-in declares no such
// parameter.
bool loadPropertyFromPluginParam(const PropertyCopyContext& context, Property* property, RendererPlugin* plugin,
                                 const char* name, const IntConverter& converter);
// The parameter at `index`; `component` 0 to 2 reads one component of a
// vector parameter into a float property, -1 the whole value. Values are read
// at time 0, element 0. True when a value was stored.
bool loadPropertyFromPluginParamIndex(const PropertyCopyContext& context, Property* property, RendererPlugin* plugin,
                                      int index, int component, const IntConverter& converter);

// Element 0 of the string list "scene_name" (the plug-in's own name when that
// is missing or empty) and element 1 (empty when missing). Either output may
// be null.
void readSceneNames(const RendererPlugin* plugin, KUtils::CharString* displayName, KUtils::CharString* scenePath);

}  // namespace kldx

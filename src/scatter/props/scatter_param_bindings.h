#pragma once
// The pairs of scatter object property and scatter plug-in parameter, and
// the loader step that copies every bound parameter into its property.
#include <cstdint>
#include <functional>
#include <vector>

#include "kldx/params/property_copy.h"
#include "kutils/strings/charstring.h"
#include "props/kldx_property.h"

namespace kldx {

struct ScatterParamBinding {
  KUtils::CharString key;         // the property; of a vector parameter, one component's key
  const char* paramName;          // the plug-in parameter
  int32_t propertyIndex = -1;     // cached index in a scatter object's list, -1 until found
  int32_t paramIndex = -1;        // cached index in the plug-in type's parameters, -1 until found
  // The parameter list `paramIndex` was found in: a plug-in type with other
  // parameters is looked up again rather than read at a wrong index.
  const KUtils::KeloParameterListDesc* paramListDesc = nullptr;
  int32_t component = -1;         // 0 to 2 for a vector parameter's x, y, z; -1 whole
  std::function<int(int)> converter;  // plug-in integer -> property integer, or empty
};

// The program's table, in declaration order. Its caches are shared by all
// scatter objects and plug-ins, so loads must not run at the same time.
std::vector<ScatterParamBinding>& scatterParamBindings();

// Appends one record, or with `vector` three (".x", ".y", ".z", components
// 0 to 2, no converter).
void addScatterParamBinding(const char* key, const char* paramName, std::function<int(int)> converter, bool vector);

// Fills the table once.
void declareScatterParamBindings();

// Keeps a value the settings allow: NaN, infinities and a scale, shift or
// length of a magnitude past 1e7 give the description's default with a
// warning naming the setting, numbers beyond its hard range the limit. Values
// from scene files and from configurations go through here alike.
void clampToLimits(Property& property);
void clampAllToLimits(PropertyList& properties);

// Copies every bound parameter of `plugin` into the property of `properties`
// (the scatter object's list). Values are clamped to the description's
// limits, so a scene file cannot ask for more than the settings allow.
void loadScatterParamBindings(PropertyList& properties, RendererPlugin* plugin, const PropertyCopyContext& context);

}  // namespace kldx

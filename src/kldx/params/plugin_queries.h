#pragma once
// Small questions the converters ask of a renderer plug-in by name.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "param_list_utils.h"
#include "param_readers.h"
#include "kutils/plugin_api/plugin_desc.h"

namespace kldx {

// The plug-in's type name is `type`; false for null.
inline bool isPluginType(const RendererPlugin* plugin, const char* type) {
  const char* name = plugin ? KUtils::getPluginTypeName(plugin) : nullptr;
  return name && std::strcmp(name, type) == 0;
}

// The parameter the plug-in holds a value for, or null (a declared default
// alone gives null).
inline KUtils::KeloPluginParameter* paramNamed(const RendererPlugin* plugin, const char* name) {
  KUtils::KeloParameterList* list = plugin ? plugin->getParameterList() : nullptr;
  return list ? list->getParam(name) : nullptr;
}

inline int readIntNamed(const RendererPlugin* plugin, const char* name, double time = 0.0) {
  return readIntParam(plugin, findParamIndex(plugin, name), 0, time);
}
inline float readFloatNamed(const RendererPlugin* plugin, const char* name, double time = 0.0) {
  return readFloatParam(plugin, findParamIndex(plugin, name), 0, time);
}

// The plug-in's name; the empty text when it has none.
inline const char* pluginName(const RendererPlugin* plugin) {
  const char* name = plugin ? plugin->getPluginName() : nullptr;
  return name ? name : "";
}

// A number read from a scene as an int: truncated toward zero, held to the
// int range, 0 for NaN. Scene files may hold any float.
inline int32_t toIntSaturated(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLow = std::numeric_limits<int32_t>::min();
  constexpr double kHigh = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::fmin(std::fmax(value, kLow), kHigh));
}

// A list parameter's values at `time` (see readListParam); empty for null.
inline KUtils::SharedArray<int> readIntList(KUtils::KeloPluginParameter* param, double time) {
  return readListParam<int>(
      param, time, [](KUtils::KeloPluginParameter& p, double t) { return p.getIntList(t); },
      [](KUtils::KeloPluginParameter& p, int i, double t) { return p.getInt(i, t); });
}
inline KUtils::SharedArray<float> readFloatList(KUtils::KeloPluginParameter* param, double time) {
  return readListParam<float>(
      param, time, [](KUtils::KeloPluginParameter& p, double t) { return p.getFloatList(t); },
      [](KUtils::KeloPluginParameter& p, int i, double t) { return p.getFloat(i, t); });
}
inline KUtils::SharedArray<KUtils::Vector> readVectorList(KUtils::KeloPluginParameter* param, double time) {
  return readListParam<KUtils::Vector>(
      param, time, [](KUtils::KeloPluginParameter& p, double t) { return p.getVectorList(t); },
      [](KUtils::KeloPluginParameter& p, int i, double t) { return p.getVector(i, t); });
}
inline KUtils::SharedArray<KUtils::Color> readColorList(KUtils::KeloPluginParameter* param, double time) {
  return readListParam<KUtils::Color>(
      param, time, [](KUtils::KeloPluginParameter& p, double t) { return p.getColorList(t); },
      [](KUtils::KeloPluginParameter& p, int i, double t) { return p.getColor(i, t); });
}

}  // namespace kldx

#pragma once
// Small questions the converters ask of a renderer plug-in by name.

#include <cstring>

#include "kldx/param_readers.h"
#include "kutils/plugin_desc.h"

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

}  // namespace kldx

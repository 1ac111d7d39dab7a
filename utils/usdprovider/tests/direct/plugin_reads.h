// Reads of a plug-in's parameters for tests, null-safe throughout.
#pragma once

#include <kelo/parameter_list.h>
#include <kutils/plugin_api/plugin_desc.h>

#include <string>
#include <vector>

inline KUtils::KeloPluginParameter* paramOf(Plugin* plugin, const char* name) {
    KUtils::KeloPluginInterface* const target = plugin ? KUtils::getKeloPluginInterface(plugin) : nullptr;
    return target ? target->getParameter(name) : nullptr;
}
// The plug-in a link parameter refers to.
inline Plugin* linkedOf(Plugin* plugin, const char* name) {
    KUtils::KeloPluginParameter* const found = paramOf(plugin, name);
    return found ? static_cast<Plugin*>(found->getObject(0, 0.0, nullptr)) : nullptr;
}
// -100 when the parameter is not set.
inline int intOf(Plugin* plugin, const char* name) {
    KUtils::KeloPluginParameter* const found = paramOf(plugin, name);
    return found ? found->getInt(0, 0.0) : -100;
}
inline std::string nameOf(Plugin* plugin) {
    const char* name = plugin ? plugin->getPluginName() : nullptr;
    return name ? name : "";
}

// "<none>" when the parameter is not set or holds no text.
inline std::string textOf(Plugin* plugin, const char* name) {
    KUtils::KeloPluginParameter* const found = paramOf(plugin, name);
    const char* text = found ? found->getString(0, 0.0) : nullptr;
    return text ? text : "<none>";
}

// The elements of a list in order.
template <class T>
std::vector<T> elementsOf(const KUtils::SharedArray<T>& list) {
    return std::vector<T>(list.begin(), list.end());
}

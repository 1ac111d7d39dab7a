// What the render-channel tests read back from the scene's plug-ins: text,
// references and lists straight from their parameters.
#pragma once

#include <kelo/parameter.h>
#include <kelo/parameter_list.h>
#include <usdprovider/kelo_renderer.h>

#include <string>
#include <vector>

namespace channel_reads {

// Gives null for an empty plugin as well as for an unknown parameter name, so the readers below
// need a single check to cover both.
inline KUtils::KeloPluginParameter* parameter(const Kelo::Plugin& plugin, const char* name) {
    KUtils::KeloPluginInterface* instance = plugin.handle ? KUtils::getKeloPluginInterface(plugin.handle) : nullptr;
    return instance ? instance->getParameter(name) : nullptr;
}

// A missing parameter and an empty text both read as "", so a test that must tell them apart has
// to call parameter() itself.
inline std::string text(const Kelo::Plugin& plugin, const char* name) {
    KUtils::KeloPluginParameter* p = parameter(plugin, name);
    const char* value = p ? p->getString(0, 0.0) : nullptr;
    return value ? value : "";
}

// The plug-in a reference parameter (or one element of a list) names, with its output name.
inline ::Plugin* reference(const Kelo::Plugin& plugin, const char* name, int index = 0,
                           std::string* output = nullptr) {
    KUtils::KeloPluginParameter* p = parameter(plugin, name);
    const char* outputName = nullptr;
    PluginBase* object = p ? p->getObject(index, 0.0, &outputName) : nullptr;
    // Written even when nothing was found, so a name left from an earlier call cannot pass for
    // this one's.
    if (output) *output = outputName ? outputName : "";
    // A null object stays null, and an object that is not a plugin also comes out as null.
    return dynamic_cast<::Plugin*>(object);
}

// A missing parameter reads as an empty list, so comparing with the expected elements fails
// without a crash.
inline std::vector<int> ints(const Kelo::Plugin& plugin, const char* name) {
    KUtils::KeloPluginParameter* p = parameter(plugin, name);
    std::vector<int> out;
    if (!p) return out;
    const auto list = p->getIntList(0.0);
    for (std::int32_t i = 0; i < list.count(); ++i) out.push_back(list[i]);
    return out;
}

inline std::vector<std::string> texts(const Kelo::Plugin& plugin, const char* name) {
    KUtils::KeloPluginParameter* p = parameter(plugin, name);
    std::vector<std::string> out;
    if (!p) return out;
    const auto list = p->getStringList(0.0);
    // An element without text is kept as an empty string and not skipped, so positions still match
    // those of the parameter's list.
    for (std::int32_t i = 0; i < list.count(); ++i) out.push_back(list[i].ptr() ? list[i].ptr() : "");
    return out;
}

}  // namespace channel_reads

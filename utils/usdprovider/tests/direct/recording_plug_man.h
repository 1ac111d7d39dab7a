// A plug-in maker for tests that keeps every plug-in it makes through
// another maker, so a test can find plug-ins that no cache holds.
#pragma once

#include "usdprovider/direct_export.h"

#include <kutils/plugin_api/plugin_desc.h>

#include <string>
#include <vector>

// Makes plug-ins through the fixture's manager and keeps the ones made.
class RecordingPlugMan final : public KeloUsdPlugMan {
public:
    explicit RecordingPlugMan(KeloUsdPlugMan& inner) : _inner(inner) {}
    Plugin* createPluginById(std::uint64_t typeId) override { return kept(_inner.createPluginById(typeId)); }
    Plugin* createPluginByType(const char* typeName) override { return kept(_inner.createPluginByType(typeName)); }

    std::vector<Plugin*> ofType(const char* typeName) const {
        std::vector<Plugin*> found;
        for (Plugin* plugin : _made)
            if (KUtils::getPluginTypeName(plugin) == std::string(typeName)) found.push_back(plugin);
        return found;
    }

private:
    Plugin* kept(Plugin* plugin) {
        if (plugin) _made.push_back(plugin);
        return plugin;
    }
    KeloUsdPlugMan& _inner;
    std::vector<Plugin*> _made;
};

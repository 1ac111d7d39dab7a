// The renderer's global settings from "kelo:<settings type>:<parameter>"
// attributes of RenderSettings prims: one settings plug-in per type and
// prim, its parameters read from the attributes at the renderer's times.
#pragma once

#include "usdprovider/direct_export.h"

#include "pxr/usd/usd/prim.h"

#include <string>
#include <utility>
#include <vector>

class Plugin;

// Whether the settings type is one these attributes may set.
bool isSettingsPluginName(const char* typeName);

class DirectSettings {
public:
    explicit DirectSettings(KeloUsdDirectExporter& exporter) : _exporter(exporter) {}

    // Always null: the plug-ins made stay in the manager, outside the
    // request's result. A prim met again is not read twice.
    Plugin* exportSettingsAttributes(const PXR_NS::UsdPrim& prim, double time);

    // Each settings plug-in made, with the path of the prim it came from, in
    // the order they were made.
    const std::vector<std::pair<Plugin*, std::string>>& settingsPlugins() const { return _settingsPlugins; }

private:
    // The plug-in of that name made earlier in this export, else a new one.
    Plugin* settingsPlugin(const std::string& name, const char* typeName, const std::string& source);

    KeloUsdDirectExporter& _exporter;
    std::vector<std::pair<Plugin*, std::string>> _settingsPlugins;
};

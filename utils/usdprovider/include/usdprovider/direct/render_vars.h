// USD render variables as the renderer's render channels: cryptomatte,
// extra textures read from primvars, shading networks or the sampler, light
// selections by light path expression, and the built-in raw elements. One
// channel per variable prim and export.
#pragma once

#include "usdprovider/direct/shader_network.h"

#include "pxr/usd/usd/prim.h"

class Plugin;

class DirectRenderVars {
public:
    DirectRenderVars(KeloUsdDirectExporter& exporter, DirectShading& shading)
        : _exporter(exporter), _shading(shading) {}

    // The channel of the variable, or null. Cached per prim, except where a
    // plug-in could not be made (a later visit tries again) and for "bind:"
    // variables.
    Plugin* exportUsdRenderVar(const PXR_NS::UsdPrim& prim, double time);

private:
    struct Variable;

    bool typeAccepted(const Variable& variable) const;
    Plugin* exportCryptomatte(const Variable& variable);
    Plugin* exportPrimvarChannel(const Variable& variable, double time);
    Plugin* exportLightSelect(const Variable& variable);
    Plugin* exportSamplerChannel(const Variable& variable);
    Plugin* exportRawChannel(const Variable& variable);
    // The shader feeding the extra texture named `name` anywhere on the
    // stage, with its output in `output`; null when none does.
    Plugin* findExtraTexture(const std::string& name, double time, std::string& output);
    // The channel's own settings, from the variable's "driver:parameters:aov:kelo:" attributes.
    void importChannelSettings(const Variable& variable, Plugin* channel);

    KeloUsdDirectExporter& _exporter;
    DirectShading& _shading;
};

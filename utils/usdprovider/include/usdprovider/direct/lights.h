// UsdLux lights and mesh lights as the renderer's light plug-ins: the kind
// decides the type and the parameters carrying the light's shape; intensity,
// colour, contributions and shadows read their attributes when the renderer
// asks; "kelo:" attributes add the renderer's own settings and
// "kelo:channels" the render channels the light feeds.
#pragma once

#include "usdprovider/direct/render_vars.h"
#include "usdprovider/direct/shader_network.h"

#include "pxr/usd/usd/prim.h"

class Plugin;

enum class UsdLightKind : int { none, rectangle, disk, ies, spot, sphere, point, dome, distant, sun, meshLight };

UsdLightKind classifyUsdLight(const PXR_NS::UsdPrim& prim);

class DirectLights {
public:
    DirectLights(KeloUsdDirectExporter& exporter, DirectShading& shading, DirectRenderVars& renderVars)
        : _exporter(exporter), _shading(shading), _renderVars(renderVars) {}

    // A new light plug-in for every call (a prototype's light is placed once
    // per instance); null for a prim of no light kind. `parentTransform` may
    // be null.
    Plugin* exportUsdLight(const PXR_NS::UsdPrim& prim, KUtils::KeloPluginParameter* parentTransform, double time);

private:
    void setShapeParameters(UsdLightKind kind, const PXR_NS::UsdPrim& prim, Plugin* light);
    void setDomeTexture(const PXR_NS::UsdPrim& prim, Plugin* dome);
    void setShadingParameters(const PXR_NS::UsdPrim& prim, Plugin* light, bool isSun);
    void setChannels(const PXR_NS::UsdPrim& prim, Plugin* light, double time);
    // A float parameter over the attribute (or input) of that name.
    void attachFloat(Plugin* light, const char* name, const PXR_NS::UsdPrim& prim, const char* attribute,
                     float fallback, float scale);

    KeloUsdDirectExporter& _exporter;
    DirectShading& _shading;
    DirectRenderVars& _renderVars;
};

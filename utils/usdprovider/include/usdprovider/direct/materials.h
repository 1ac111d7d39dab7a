// The material of every object node: the material bound in USD (per-face-set
// materials combined into a multi-material), translated from its surface
// shader and wrapped into a renderer material when the shader gives a BRDF,
// else a diffuse material of the prim's displayColor (one per colour), else
// one grey default per export. Also wraps a mesh into a displaced mesh
// when its material has a displacement shader.
#pragma once

#include "usdprovider/direct/shader_network.h"

#include "pxr/usd/usdGeom/primvar.h"

#include <array>
#include <map>
#include <set>
#include <string>

class Plugin;

class DirectMaterials {
public:
    explicit DirectMaterials(DirectShading& shading, KeloUsdDirectExporter& exporter)
        : _shading(shading), _exporter(exporter) {}

    // Never null.
    Plugin* exportPrimMaterial(const PXR_NS::UsdPrim& prim, double time);
    // Cached per material prim and the constant primvars of `geometry` its
    // primvar readers read; null without a surface source.
    Plugin* exportMaterial(const PXR_NS::UsdPrim& prim, double time, const PXR_NS::UsdPrim& geometry = {});
    Plugin* getDefaultMaterial();
    // The diffuse material of the prim's displayColor: a mesh's non-constant
    // one read from its map channel, else its first colour at `time`, else
    // the default; made as clear as its displayOpacity when it has one.
    Plugin* displayColorMaterial(const PXR_NS::UsdPrim& prim, double time);
    // The plug-in of the bound material's volume shader (the material's
    // own entry when it was translated before), or null; `shader`, when
    // given, receives the shader prim.
    Plugin* exportVolumeShader(const PXR_NS::UsdPrim& prim, double time, PXR_NS::UsdPrim* shader);
    // A displaced mesh over `geometry` when the prim's material displaces,
    // else `geometry` itself. Each mesh gets its own.
    Plugin* exportDisplacement(Plugin* geometry, const PXR_NS::UsdPrim& prim, double time);

private:
    // The material bound to `bound` (a prim or one of its subsets), its
    // readers reading the primvars of `geometry`; else geometry's
    // displayColor material.
    Plugin* boundMaterialOf(const PXR_NS::UsdPrim& bound, const PXR_NS::UsdPrim& geometry, double time);
    // The diffuse material whose colour is map channel `channel`, one per channel.
    Plugin* channelColourMaterial(int channel);
    // The diffuse material of a displayColor and displayOpacity, each read
    // from its map channel when it varies over the mesh, else as its first
    // value; one per pair. Null for an opaque surface.
    Plugin* translucentDisplayMaterial(const PXR_NS::UsdPrim& prim, const PXR_NS::UsdGeomPrimvar& colour,
                                       const PXR_NS::UsdGeomPrimvar& opacity, double time);

    DirectShading& _shading;
    KeloUsdDirectExporter& _exporter;
    Plugin* _defaultMaterial = nullptr;
    std::map<std::array<float, 3>, Plugin*> _colourMaterials;
    std::map<int, Plugin*> _channelMaterials;
    std::map<std::string, Plugin*> _translucentMaterials;
    // Names given to displaced meshes so far.
    std::set<std::string> _displacementNames;
};

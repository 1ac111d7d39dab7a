// The export state a Hydra prim keeps of its renderer plug-ins, and the
// geometry interface through which the exporter's registries reach a prim.
#pragma once

#include "hdKelo/obj_properties.h"

#include "pxr/imaging/hd/rprim.h"

#include <usdprovider/kelo_renderer.h>

#include <cstdint>
#include <functional>
#include <set>

// Plug-in references ordered by handle, so that a set holds each plug-in once.
struct HdKeloPluginLess {
    bool operator()(const Kelo::Plugin& a, const Kelo::Plugin& b) const noexcept {
        return std::less<::Plugin*>{}(a.handle, b.handle);
    }
};
using HdKeloPluginSet = std::set<Kelo::Plugin, HdKeloPluginLess>;

// The display-colour material of a prim without a material of its own:
// three plug-ins made for the prim, or the shared clay material.
struct HdKeloDisplayColorMaterial {
    Kelo::Plugin texture;
    Kelo::Plugin brdf;
    Kelo::Plugin material;
    bool ownMaterial = false;
};

// What a geometry prim becomes in the renderer.
enum class HdKeloGeometryKind : std::int32_t { Plain = 0, MeshLight = 1, EnvironmentFogGizmo = 2, Clipper = 3, FoamSource = 4 };

// The plug-ins of one prim. The two cached geometries are entries of the
// exporter's content-keyed caches, each followed by the key it was got with.
struct HdKeloNode {
    Kelo::Plugin* geometryPlugin = nullptr;
    std::uint64_t geometryKey = 0;
    Kelo::Plugin instancesHandle;
    HdKeloPluginSet nestedInstancerHandles;
    HdKeloPluginSet prototypeExtraNodes;
    HdKeloPluginSet extraNodes;
    Kelo::Plugin* displacedGeometry = nullptr;
    std::uint64_t displacedKey = 0;
    Kelo::Plugin materialHandle;
    Kelo::Plugin objectPropertiesHandle;
    Kelo::Plugin mapChannelsHandle;
    Kelo::Plugin nodeHandle;
    Kelo::Plugin lightHandle;
    Kelo::Plugin rayserverWrapper;
    Kelo::Plugin auxiliaryHandle;
    Kelo::Plugin tertiaryHandle;
    HdKeloDisplayColorMaterial displayColorMaterial;
    HdKeloGeometryKind geometryKind = HdKeloGeometryKind::Plain;
};

// What the exporter's registries know of a geometry prim.
class HdKeloGeometryInterface {
public:
    virtual ~HdKeloGeometryInterface() = default;
    virtual HdKeloNode& getExportState() = 0;
    virtual PXR_NS::HdRprim* getRprim() = 0;
    virtual const HdKeloObjProperties& objProperties() = 0;
};

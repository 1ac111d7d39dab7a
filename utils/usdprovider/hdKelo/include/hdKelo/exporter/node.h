// The export state a Hydra prim keeps of its renderer plug-ins, and the
// geometry interface through which the exporter's registries reach a prim.
#pragma once

#include "hdKelo/exporter/instance_cache.h"
#include "hdKelo/obj_properties.h"
#include "hdKelo/sampled_value_map.h"

#include "pxr/imaging/hd/rprim.h"

#include <usdprovider/kelo_renderer.h>

#include <concepts>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>

class HdKeloExporterInterface;

// The kinds a toon setting's value has.
template <class T>
concept HdKeloToonValue = std::same_as<T, KUtils::AColor> || std::same_as<T, float> || std::same_as<T, int> ||
                          std::same_as<T, bool>;
// Writes a toon setting's value on a toon plug-in with the setter of its kind.
bool writeToonValue(HdKeloExporterInterface& exporter, const Kelo::Plugin& toon, const std::string& name,
                    const KUtils::AColor& value);
bool writeToonValue(HdKeloExporterInterface& exporter, const Kelo::Plugin& toon, const std::string& name, float value);
bool writeToonValue(HdKeloExporterInterface& exporter, const Kelo::Plugin& toon, const std::string& name, int value);
bool writeToonValue(HdKeloExporterInterface& exporter, const Kelo::Plugin& toon, const std::string& name, bool value);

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
    // The channel reader of a colour read from a map channel.
    Kelo::Plugin uvw;
    // The opacity texture and its channel reader of an opacity read from a
    // map channel.
    Kelo::Plugin opacity;
    Kelo::Plugin opacityUvw;
};

// What a geometry prim becomes in the renderer.
enum class HdKeloGeometryKind : std::int32_t { Plain = 0, MeshLight = 1, EnvironmentFogGizmo = 2, Clipper = 3, FoamSource = 4 };

// The plug-ins of one prim and what it last exported: its transform
// samples, toon settings, user-attribute names and renderer attributes.
// The two cached geometries are entries of the exporter's content-keyed
// caches, each followed by the key it was got with.
struct HdKeloNode {
    HdKeloNode();

    // Writes the main plug-in's visibility, by the parameter its kind shows
    // it through (a mesh light's on its light, a clipper's on each
    // clipper), then resets the exporter's change counter in any case.
    void setNodeVisible(HdKeloExporterInterface& exporter, bool visible) const;
    // Takes every toon setting but "outerOverlapThreshold" that `primvars`
    // holds a readable value for and writes it on the toon plug-in; settings
    // without one keep their value and write nothing.
    void applyToonSettings(HdKeloExporterInterface& exporter);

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
    // The main plug-in, whose visibility `setNodeVisible` writes.
    Kelo::Plugin nodeHandle;
    Kelo::Plugin lightHandle;
    // The hidden node an instancer level places: the geometry with its material.
    Kelo::Plugin geomNodeHandle;
    Kelo::Plugin rayserverWrapper;
    Kelo::Plugin auxiliaryHandle;
    Kelo::Plugin tertiaryHandle;
    HdKeloDisplayColorMaterial displayColorMaterial;
    HdKeloGeometryKind geometryKind = HdKeloGeometryKind::Plain;
    Kelo::Plugin toonHandle;
    HdKeloToonSettings toonSettings;
    HdKeloMatrixSamples transformSamples;
    // An instancer's transform applied on top of the prim's own.
    HdKeloMatrixSamples instancerTransformSamples;
    std::set<PXR_NS::TfToken> userAttributeNames;
    // The prim's renderer attributes and primvars with their time samples.
    SampledValueMap primvars;
};

// What the exporter, the instancer and the registries know of a geometry
// prim. The operations keep one fixed order, since outside rprim plug-ins
// implement them.
class HdKeloGeometryInterface {
public:
    explicit HdKeloGeometryInterface(PXR_NS::TfToken primType) : primType(std::move(primType)) {}
    HdKeloGeometryInterface(const HdKeloGeometryInterface&) = delete;
    HdKeloGeometryInterface& operator=(const HdKeloGeometryInterface&) = delete;
    virtual ~HdKeloGeometryInterface() = default;

    virtual HdKeloNode& getExportState() = 0;
    virtual PXR_NS::HdRprim* getRprim() = 0;
    virtual const PXR_NS::TfToken& getRenderTag() const = 0;
    // Hides the main plug-in of a prim no instance places, else shows it as
    // Hydra's visibility and the exporter's active render tags decide.
    virtual void updateVisibility(HdKeloExporterInterface& exporter) = 0;
    virtual const HdKeloObjProperties& objProperties() = 0;
    virtual SampledValueMap& getPrimvars() = 0;
    virtual void applyToonSettings(HdKeloExporterInterface& exporter) = 0;

    // The Hydra prim type, or the renderer type of a renderer-type prim.
    const PXR_NS::TfToken primType;
};

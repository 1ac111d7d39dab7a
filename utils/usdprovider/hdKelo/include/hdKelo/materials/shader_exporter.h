// Turns the shading networks of one Hydra material into renderer plug-ins.
// The surface, volume and displacement terminals are walked from their
// terminal node; every node becomes a plug-in named after its path (found
// again by name on the next export), and what geometry needs of the result
// is left in the material's export-settings record.
#pragma once

#include "hdKelo/exporter/exporter.h"
#include "hdKelo/prims/prim_export_settings.h"
#include "hdKelo/materials/shader_network.h"
#include "hdKelo/materials/shader_tokens.h"

#include "pxr/imaging/hd/material.h"
#include "pxr/usd/sdf/path.h"

#include <usdprovider/shading_vocabulary.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// What material exporters are held by.
class KfuShaderExporterInterface {
public:
    virtual ~KfuShaderExporterInterface() = default;
};

class HdKeloShaderExporter final : public KfuShaderExporterInterface {
public:
    // None of the four is owned; all must outlive the exporter.
    HdKeloShaderExporter(HdKeloExporter& exporter, const PXR_NS::SdfPath& materialPath,
                         const PXR_NS::HdMaterialNetworkMap& networks, HdKeloPrimExportSettings& settings);

    // Exports the surface, volume and displacement terminals, in that order.
    void exportNetwork();
    void exportSurface(const ShaderNetworkView& view);
    // The node as a plug-in output, everything upstream of it exported first;
    // empty for a node of no known kind.
    Kelo::PluginOutput exportNode(const ShaderNetworkView& view, const PXR_NS::HdMaterialNode& node,
                                  const ShaderConnection& connection, int flags);
    // The output of the node feeding `input`; empty when it is not connected.
    Kelo::PluginOutput exportInput(const ShaderNetworkView& view, const PXR_NS::HdMaterialNode& node,
                                   const PXR_NS::TfToken& input, int flags);
    // The output where a material is expected: a material stays as it is, a
    // BRDF is wrapped in its "|mtl" single-BRDF material.
    Kelo::Plugin wrapAsMaterial(const PXR_NS::SdfPath& materialPath, const Kelo::PluginOutput& output);

    // A node naming a renderer plug-in type: the plug-in, its family's
    // parameters, every other parameter, and the side channels of the record.
    Kelo::PluginOutput exportPluginNode(const ShaderNetworkView& view, const PXR_NS::HdMaterialNode& node,
                                        const PXR_NS::TfToken& type);
    // Writes the plug-in's parameters from the node, but for `handled` ones.
    void exportTextureNode(const PXR_NS::TfToken& type, const Kelo::Plugin& plugin, const ShaderNetworkView& view,
                           const PXR_NS::HdMaterialNode& node, const HdKeloStringSet& handled, bool listParams);
    // Sets every connected input of the plug-in's type, adapted to its kind.
    void connectPluginInputs(const ShaderNetworkView& view, const PXR_NS::HdMaterialNode& node,
                             const Kelo::Plugin& plugin);

    // A preview UV-texture node as the shared bitmap texture of its file,
    // with its scale and bias.
    Kelo::PluginOutput exportImageNode(const ShaderNetworkView& view, const PXR_NS::HdMaterialNode& node, int flags);

    // The optional remapping curve of a noise or wood texture.
    HdKeloStringSet exportCurveInput(const Kelo::Plugin& plugin, const PXR_NS::HdMaterialNode& node);
    // Ramps as constant key lists or lists of per-key textures.
    void exportRamps(const std::vector<RampParamNames>& ramps, const Kelo::Plugin& plugin,
                     const ShaderNetworkView& view, const PXR_NS::HdMaterialNode& node);

    // The parallel "brdfs" and "weights" lists of a layered BRDF.
    void exportLayeredBrdf(const Kelo::Plugin& plugin, const ShaderNetworkView& view,
                           const PXR_NS::HdMaterialNode& node);
    // The bump map of a BRDF, converted for the normal-map bump types.
    void exportBrdfBump(const Kelo::Plugin& plugin, const ShaderNetworkView& view, const PXR_NS::HdMaterialNode& node,
                        HdKeloStringSet& handled);

    HdKeloExporter& exporter() const { return _exporter; }
    HdKeloPrimExportSettings& settings() const { return _settings; }
    const PXR_NS::SdfPath& materialPath() const { return _materialPath; }

    // A count parameter of a node: absent or unreadable gives false; a
    // negative count reads 0 and one above the limit is cut there, warned.
    bool readCount(const PXR_NS::HdMaterialNode& node, const PXR_NS::TfToken& name, int& count) const;
    static constexpr int kMaxNodeCount = 1024;

private:
    void readAovBindings(const ShaderNetworkView& view, const PXR_NS::HdMaterialNode& node,
                         const Kelo::PluginOutput& result);
    void exportFamilyParams(const PXR_NS::TfToken& type, const Kelo::Plugin& plugin, const ShaderNetworkView& view,
                            const PXR_NS::HdMaterialNode& node, HdKeloStringSet& handled, bool& listParams);
    void exportSideChannels(const ShaderNetworkView& view, const PXR_NS::HdMaterialNode& node);
    void linkDefaultUvGenerator(const Kelo::Plugin& plugin, const std::string& parameter);
    void linkDefaultProjection(const Kelo::Plugin& plugin, const std::string& parameter);

    HdKeloExporter& _exporter;
    PXR_NS::SdfPath _materialPath;
    const PXR_NS::HdMaterialNetworkMap& _networks;
    HdKeloPrimExportSettings& _settings;
    // The nodes of the walk's current path: a node met again there closes a
    // cycle, which would otherwise recurse without end.
    std::vector<PXR_NS::SdfPath> _walkPath;
    // What each node of this material made, by node and export flags.
    std::map<std::pair<PXR_NS::SdfPath, int>, Kelo::PluginOutput> _made;
    // The remaps of this export whose colour curve runs through a colour
    // joiner, by remap plug-in name: their colour output is the joiner's.
    std::map<std::string, Kelo::Plugin> _colorCurves;
};

// The renderer plug-in type of a node, and how MaterialX nodes are told.
bool isMaterialXNode(const PXR_NS::TfToken& identifier);
bool identifierStartsWith(const PXR_NS::TfToken& identifier, const PXR_NS::TfToken& prefix);

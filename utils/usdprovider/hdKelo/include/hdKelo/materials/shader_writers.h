// The small plug-ins and parameter writes the material node writers share:
// outputs chosen by connection, file parameters, counted input lists,
// colour, channel and constant textures, bump conversion, bitmap trios and
// Bézier curves.
#pragma once

#include "hdKelo/exporter/plugin_names.h"
#include "hdKelo/materials/shader_exporter.h"

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"
#include "pxr/imaging/hd/material.h"

#include <kutils/colour/color.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The plug-in's name and type name; empty for no plug-in.
std::string pluginNameOf(const Kelo::Plugin& plugin);
std::string pluginTypeOf(const Kelo::Plugin& plugin);
// The plug-in itself (flag 0), or one of its outputs.
Kelo::PluginOutput outputOfPlugin(const Kelo::Plugin& plugin, std::string output = {});

// The parameter's value on the node, or null when it is not authored.
const PXR_NS::VtValue* nodeParameter(const PXR_NS::HdMaterialNode& node, const PXR_NS::TfToken& name);

// A float list parameter (a float or double array) or an int list one;
// false when the node does not author it as such.
bool readNodeFloats(const PXR_NS::HdMaterialNode& node, const PXR_NS::TfToken& name, std::vector<float>& out);
bool readNodeInts(const PXR_NS::HdMaterialNode& node, const PXR_NS::TfToken& name, std::vector<int>& out);
// A renderer list holding the values.
template <class T>
::KUtils::SharedArray<T> sharedListOf(const std::vector<T>& values) {
    ::KUtils::SharedArray<T> list;
    list.allocate(static_cast<std::int32_t>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) list[static_cast<std::int32_t>(i)] = values[i];
    return list;
}

// What a connection delivers of an exported node: for a texture, a colour
// channel picker for "r", "g", "b" or "a" or a named output its type
// declares; otherwise the plug-in itself.
Kelo::PluginOutput resolveTextureOutput(HdKeloExporter& exporter, const Kelo::PluginOutput& source,
                                        const ShaderConnection& connection);
// True for a texture plug-in: by its type flags, else by a "Tex" type name.
bool isTexturePlugin(const Kelo::Plugin& plugin);

// Writes a node's file path parameter (and, for MaterialX nodes, its colour
// space) and collects the path's tags as material primvars.
HdKeloStringSet exportFileParam(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                                const PXR_NS::HdMaterialNode& node, const PXR_NS::TfToken& parameter,
                                const std::string& name);

// A list parameter from the numbered inputs "<name>_1" … "<name>_<count>";
// true when the parameter is settled (written, or to stay unset), false when
// one of the inputs is not connected and the caller writes it by its
// ordinary rules instead.
bool exportCountedList(HdKeloShaderExporter& shaderExporter, const ShaderNetworkView& view,
                       const PXR_NS::HdMaterialNode& node, const Kelo::Plugin& plugin, const std::string& name);

// The renderer lists of the list nodes, from their counts and numbered
// inputs: a material or texture per id (MtlMulti, TexMulti), stacked
// textures with blend modes (TexLayered), and with masks and opacities too
// (TexLayeredMax). An unconnected entry is the exporter's clay plug-in.
// Each returns the parameters it owns, which the node's other parameters
// never overwrite.
HdKeloStringSet exportMtlMulti(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                               const ShaderNetworkView& view, const PXR_NS::HdMaterialNode& node);
HdKeloStringSet exportTexMulti(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                               const ShaderNetworkView& view, const PXR_NS::HdMaterialNode& node);
HdKeloStringSet exportLayeredTextures(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                           const ShaderNetworkView& view, const PXR_NS::HdMaterialNode& node);
HdKeloStringSet exportTexLayeredMax(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                         const ShaderNetworkView& view, const PXR_NS::HdMaterialNode& node);

// Colour ramps of per-key colour textures and positions; each returns the
// parameters it owns.
HdKeloStringSet exportTexGradRamp(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                                  const ShaderNetworkView& view, const PXR_NS::HdMaterialNode& node);
HdKeloStringSet exportTexRamp(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                              const ShaderNetworkView& view, const PXR_NS::HdMaterialNode& node);
// A remap's curve lists; a colour curve of "value_type" 0 becomes three
// value curves of the remap's type joined by a Float3ToAColor, which is
// returned (empty otherwise). The remap owns `remapCurveParams`.
Kelo::Plugin exportTexRemap(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                            const ShaderNetworkView& view, const PXR_NS::HdMaterialNode& node);
const HdKeloStringSet& remapCurveParams();
// A falloff's blend input or blend curve (a remap of a falloff of its own
// settings), and a dirt's radius, textured or scaled, with its node lists
// queued; each returns the parameters it owns.
HdKeloStringSet exportTexFalloff(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                                 const ShaderNetworkView& view, const PXR_NS::HdMaterialNode& node);
HdKeloStringSet exportTexDirt(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                              const ShaderNetworkView& view, const PXR_NS::HdMaterialNode& node);

// An OSL texture's "input_parameters": its numbered names, each followed by
// its connected plug-in, float list or number; returns the parameters it owns.
HdKeloStringSet exportOslInputParameters(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                                         const ShaderNetworkView& view, const PXR_NS::HdMaterialNode& node);
// A pattern-id texture's pattern list, and its user attribute as a material
// primvar.
void exportTexPatternID(HdKeloShaderExporter& shaderExporter, const Kelo::Plugin& plugin,
                        const PXR_NS::HdMaterialNode& node);

// The terminals a material's geometry applies: the displacement (of a
// MaterialX displacement node or a renderer displacement node) and the
// volume (a fog, a simulation shader or a foam source) of the networks.
void exportDisplacementTerminal(HdKeloShaderExporter& shaderExporter, const PXR_NS::HdMaterialNetwork& network);
void exportVolumeTerminal(HdKeloShaderExporter& shaderExporter, const PXR_NS::HdMaterialNetwork& network);
// The key of a displacement: its node's path with the request flags.
std::uint32_t displacementKeyOf(const PXR_NS::SdfPath& node, std::uint8_t flags);

// A BRDF set on an input that takes a material becomes a material.
Kelo::PluginOutput adaptMaterialSlotInput(HdKeloShaderExporter& shaderExporter, const PXR_NS::SdfPath& materialPath,
                                          const Kelo::Plugin& target, const std::string& name,
                                          const Kelo::PluginOutput& source);

// The source as a colour texture: itself when it is one already, else the
// owner's "<owner>|<slot>_<index>" colour texture over it.
Kelo::Plugin wrapAsTexAColor(HdKeloExporter& exporter, const Kelo::Plugin& owner, const std::string& slot,
                             int index, const Kelo::PluginOutput& source);

// The shared colour texture of that name, white with alpha 1.
Kelo::Plugin sharedWhiteTexture(HdKeloExporter& exporter, const std::string& name);

// A bump source as a normal-map bump of the map type; a normal bump or a
// tri-planar texture passes unchanged.
Kelo::PluginOutput applyNormalBump(HdKeloExporter& exporter, const Kelo::PluginOutput& source, int mapType);
Kelo::PluginOutput wrapInNormalBump(HdKeloExporter& exporter, const Kelo::PluginOutput& source, int mapType);

// A renderer value referring to the output's plug-in and output name.
void pluginOutputToValue(Kelo::Value& value, const Kelo::PluginOutput& output);

// The shared bitmap texture of a file path and its generator and buffer.
Kelo::PluginOutput exportBitmapTexture(HdKeloExporter& exporter, const std::string& file,
                                       std::set<PXR_NS::TfToken>& primvars, int transferMode, int flags,
                                       const std::string& uvSet);
Kelo::PluginOutput exportBitmapBuffer(HdKeloExporter& exporter, const std::string& file, int transferMode,
                                      int flags);
// "|data|texture|<hash>": the name the texture of a file path is shared by.
std::string bitmapTextureName(const std::string& file);
// That name, with "|srgb" for the texture read through sRGB, so that a file
// read both ways gives two textures.
std::string bitmapTextureName(const std::string& file, int transferMode);
// Adds the names a path writes in angle brackets.
void collectPathPrimvars(const std::string& file, std::set<PXR_NS::TfToken>& primvars);
// A constant colour texture "<owner>|<name>_<index>" with alpha 1.
Kelo::Plugin makeConstantTexture(HdKeloExporter& exporter, const Kelo::PluginOutput& owner, const std::string& name,
                                 int index, const KUtils::Color& color);
// A channel picker "<owner>|output_<channel name>" over a colour output.
Kelo::PluginOutput makeChannelTexture(HdKeloExporter& exporter, const Kelo::PluginOutput& color, int channel);

// Texture export flags.
inline constexpr int kTextureFlagLinear = 1;
inline constexpr int kTextureFlagNormalMap = 2;
inline constexpr int kTextureFlagEnvironment = 4;

// Fills a Bézier curve plug-in from direct control points or by a natural
// cubic spline through (position, value) pairs.
void writeBezierCurve(HdKeloExporter& exporter, const PXR_NS::HdMaterialNode& node, const PXR_NS::TfToken& positions,
                      const PXR_NS::TfToken& values, const PXR_NS::TfToken& types, const Kelo::Plugin& curve);
// The curve of a Bézier curve node.
HdKeloStringSet exportBezierCurveNode(HdKeloExporter& exporter, const Kelo::Plugin& plugin,
                                      const PXR_NS::HdMaterialNode& node);

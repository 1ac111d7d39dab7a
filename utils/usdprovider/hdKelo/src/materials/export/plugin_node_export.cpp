/*
 * Builds the renderer plugin for one material node and fills its parameters in passes. Inputs that
 * need special handling for the plugin's type are written first, and the names already dealt with
 * are collected in a set. A general walk over the plugin's own property list then writes
 * connections, authored values or defaults for the rest. Data that is not a plugin parameter, such
 * as requested primvar names, fog, light and toon data, gathers in the shared settings, while
 * references to scene objects are queued as sync events. The passes must keep this order, because
 * the walk relies on the set and the list flag left by the first one.
 */
#include "hdKelo/materials/shader_exporter.h"

#include "hdKelo/converters.h"
#include "hdKelo/materials/shader_writers.h"
#include "hdKelo/exporter/sync_events.h"

#include <map>
#include <string_view>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Two bits that must both be set. Flags of 0x20 alone give 0x20 under this mask, which differs
// from 0x22, so such a plugin is not taken as the material of the scene.
constexpr std::uint64_t kPluginNodeMaterialFlags = 0x22;
constexpr std::uint64_t kPluginNodeUvwGeneratorFlag = 0x8000;
// Both ends of the range are included: properties with type codes 1000 to 1005 are skipped by the
// parameter walk.
constexpr int kPluginNodeFirstOutputCode = 1000;
constexpr int kPluginNodeLastOutputCode = 1005;
constexpr std::string_view kColorSpaceSuffix = "__colorspace__";

// The codes are not one unbroken range: 112 lies between accepted codes but is itself refused. The
// -1 used for a property without metadata is refused too.
bool isListParamCode(int code) { return code == 12 || code == 110 || code == 111 || (code >= 113 && code <= 117); }

// True means that the parameter is authored and converts to a string. It says nothing about the
// string being empty, so callers that need a name test for that themselves.
bool readNodeString(const HdMaterialNode& node, const TfToken& name, std::string& out) {
    const VtValue* value = nodeParameter(node, name);
    return value && vtValueToString(*value, out, 0, HdKelo::kConvertAny);
}

// When the node lacks the parameter the output is not touched. A caller can therefore pass a
// setting directly and keep its earlier value, as the fog's enabled flag does.
bool readNodeBool(const HdMaterialNode& node, const TfToken& name, bool& out) {
    const VtValue* value = nodeParameter(node, name);
    return value && vtValueToBool(*value, out, 0, HdKelo::kConvertAny);
}

// The image nodes' parameters that only the file writer sets.
const HdKeloStringSet& imageNodeHandledParams() {
    static const HdKeloStringSet names{"file",           "file__colorspace__", "raw_alpha_pixels",
                                       "raw_gamma",      "raw_height",         "raw_pixels",
                                       "raw_pixels_type", "raw_transfer_function", "raw_width"};
    return names;
}

// These replace the handled set for triplanar nodes, so the parameter walk leaves the three file
// inputs alone whatever came of writing them.
const HdKeloStringSet& triplanarHandledParams() {
    static const HdKeloStringSet names{"filex", "filex__colorspace__", "filey",
                                       "filey__colorspace__", "filez", "filez__colorspace__"};
    return names;
}

const std::vector<RampParamNames>& mayaRampParams() {
    static const std::vector<RampParamNames> ramps{
        {"color", "interpolations", 1},    {"environm", "interpolations", 1},
        {"incan", "interpolations", 1},    {"reflectivity", "interpolations", 0},
        {"specular", "interpolations", 1}, {"specularRollOff", "interpolations", 0},
        {"transp", "interpolations", 1}};
    return ramps;
}

using ListNodeWriter = HdKeloStringSet (*)(HdKeloShaderExporter&, const Kelo::Plugin&, const ShaderNetworkView&,
                                           const HdMaterialNode&);

// The writers of the nodes whose lists come from numbered inputs.
const std::map<TfToken, ListNodeWriter>& listNodeWriters() {
    const auto& types = HdKeloShaderTypeTokens;
    // Built once, on the first call. Each writer must have the exact signature of the alias and
    // return the names it has dealt with, since the caller merges them into the handled set.
    static const std::map<TfToken, ListNodeWriter> writers{{types.MtlMulti, exportMtlMulti},
                                                           {types.TexMulti, exportTexMulti},
                                                           {types.TexLayered, exportLayeredTextures},
                                                           {types.TexLayeredMax, exportTexLayeredMax},
                                                           {types.TexGradRamp, exportTexGradRamp},
                                                           {types.TexRamp, exportTexRamp}};
    return writers;
}

// The node's value under the name, with the colour-space and clamp aliases
// tried when the name itself is not authored.
bool findAuthoredParameter(const HdMaterialNode& node, const TfToken& name, TfToken& lookup) {
    // The name stays in the output even when nothing is authored, because the caller also uses it
    // to look for a connection. For a transfer function that is not authored the output becomes
    // the colour space name, so a connection there is found as well. When the result is true, the
    // node's parameters are certain to contain the output name.
    lookup = name;
    if (node.parameters.contains(name)) return true;
    const auto& params = shaderParamTokens();
    const auto& spaces = colorSpaceTokens();
    if (name == params.transferFunction)
        lookup = spaces.colorSpace;
    else if (name == params.clampValue)
        lookup = spaces.clampValueMax;
    return node.parameters.contains(lookup);
}

}  // namespace

// Returns an output without a handle when the type is empty. When no plugin could be made it
// returns before any parameter or setting is touched.
Kelo::PluginOutput HdKeloShaderExporter::exportPluginNode(const ShaderNetworkView& view, const HdMaterialNode& node,
                                                          const TfToken& type) {
    if (type.IsEmpty()) return {};
    const Kelo::Plugin plugin = _exporter.getOrCreatePluginOfType(_exporter.getPluginName(node.path), type.GetString());
    const Kelo::PluginOutput result = outputOfPlugin(plugin);
    if (!plugin.handle) return result;

    // The family pass fills both of these for the walk below: names to leave alone, and whether
    // list properties may still be read from counted inputs.
    HdKeloStringSet handled;
    bool listParams = true;
    exportFamilyParams(type, plugin, view, node, handled, listParams);

    // Some plugin types name a primvar in one of their parameters. The geometry has to be asked
    // for it, so the name goes into the settings here; an empty name asks for nothing.
    const auto& primvarParams = HdKeloUserAttributeParams();
    if (const auto found = primvarParams.find(type); found != primvarParams.end())
        if (std::string primvar; readNodeString(node, found->second, primvar) && !primvar.empty())
            _settings.userAttributeNames.insert(TfToken(primvar));

    exportTextureNode(type, plugin, view, node, handled, listParams);

    const Kelo::PluginMetaImpl* meta = pluginMetaOf(plugin);
    if (meta && (meta->flags() & kPluginNodeMaterialFlags) == kPluginNodeMaterialFlags)
        _exporter.setSceneName(_materialPath, plugin, true);
    // This can export further nodes through exportNode, namely fog and toon nodes found upstream,
    // so it runs once this node's own parameters are written.
    exportSideChannels(view, node);
    return result;
}

// At most one branch runs for a type. A branch that clears the list flag stops the later walk from
// reading counted lists, but the walk still visits every property that is not in the handled set.
// A new branch must therefore report each name it writes, or the walk may write over it.
void HdKeloShaderExporter::exportFamilyParams(const TfToken& type, const Kelo::Plugin& plugin,
                                              const ShaderNetworkView& view, const HdMaterialNode& node,
                                              HdKeloStringSet& handled, bool& listParams) {
    const auto& types = HdKeloShaderTypeTokens;
    const auto& mtlx = mtlxNodeTable();
    const auto join = [&handled](const HdKeloStringSet& names) { handled.insert(names.begin(), names.end()); };
    if (type == types.BRDFLayered) {
        exportLayeredBrdf(plugin, view, node);
        listParams = false;
    } else if (type == types.BRDFKeloMtl) {
        exportBrdfBump(plugin, view, node, handled);
    } else if (const auto lists = listNodeWriters().find(type); lists != listNodeWriters().end()) {
        join(lists->second(*this, plugin, view, node));
        listParams = false;
    } else if (type == types.TexRemap) {
        // The remap's second plugin is kept under the name of the first, so that it can be found
        // again from the remap plugin. Nothing is stored when none was made.
        if (const Kelo::Plugin toColor = exportTexRemap(*this, plugin, view, node); toColor.handle)
            _colorCurves[pluginNameOf(plugin)] = toColor;
        join(remapCurveParams());
        listParams = false;
    } else if (type == types.TexOSL) {
        join(exportOslInputParameters(*this, plugin, view, node));
    } else if (type == types.TexPatternID) {
        exportTexPatternID(*this, plugin, node);
    } else if (type == types.TexDirt) {
        join(exportTexDirt(*this, plugin, view, node));
    } else if (type == types.TexFalloff) {
        join(exportTexFalloff(*this, plugin, view, node));
    } else if (type == types.MtlMayaRamp) {
        exportRamps(mayaRampParams(), plugin, view, node);
        listParams = false;
    } else if (type == types.TexDistance) {
        // The objects are given as text, so they are passed on in an event together with the
        // plugin and the parameter name instead of being written as a value here.
        if (std::string objects; readNodeString(node, lopObjectsToken(), objects) && !objects.empty())
            _exporter.pushSyncEvent(new KfuSyncNodesList(plugin, "objects", objects));
    } else if (type == types.UVWGenProjection) {
        if (std::string camera; readNodeString(node, lopCameraToken(), camera) && !camera.empty())
            _exporter.pushSyncEvent(new KfuSyncUVWGenProjection(plugin, camera));
    } else if (type == TfToken("TexVessorNoise") || type == TfToken("TexVessorWood")) {
        join(exportCurveInput(plugin, node));
    } else if (type == types.TexBezierCurve) {
        join(exportBezierCurveNode(_exporter, plugin, node));
    } else if (type == types.BitmapBuffer) {
        join(exportFileParam(*this, plugin, node, fileTokens().file, "file"));
    } else if (identifierStartsWith(type, mtlx.ND_image) || identifierStartsWith(type, mtlx.ND_tiledimage)) {
        // Matched by prefix, so the variants of a MaterialX node that differ in their type ending
        // share this branch. The set is replaced, not merged, and already includes the file name,
        // which is why the writer's own result is not used.
        exportFileParam(*this, plugin, node, fileTokens().file, "file");
        handled = imageNodeHandledParams();
    } else if (identifierStartsWith(type, mtlx.ND_triplanarprojection)) {
        const auto& files = fileTokens();
        for (const TfToken& file : {files.filex, files.filey, files.filez})
            exportFileParam(*this, plugin, node, file, file.GetString());
        handled = triplanarHandledParams();
    }
}

// Copies into the settings what belongs to the material as a whole and not to this node's plugin.
// The three parts are independent, and settings made by a node exported earlier stay in place
// unless this one gives a new value.
void HdKeloShaderExporter::exportSideChannels(const ShaderNetworkView& view, const HdMaterialNode& node) {
    ShaderConnection connection;
    if (const HdMaterialNode* fog = view.findUpstream(node, TfToken("usd_env_fog"), connection)) {
        readNodeBool(*fog, enabledToken(), _settings.volumeEnabled);
        if (_settings.volumeEnabled) {
            if (const VtValue* mode = nodeParameter(node, TfToken("usd_env_fog_mode")))
                vtValueToInt(*mode, _settings.volumeMode, 0, HdKelo::kConvertAny);
            _settings.volumeKind = 2;
            _settings.volumeName = _exporter.getPluginName(fog->path);
            // The fog plugin is exported like any node and then switched off, with its name and
            // handle kept in the settings. The switch comes last so that false is the final value
            // written to the parameter.
            _settings.volumePlugin = exportNode(view, *fog, ShaderConnection{}, 0);
            _exporter.setBool(_settings.volumePlugin, enabledToken().GetText(), false);
        }
    }

    const auto& light = brdfLightTokens();
    if (node.identifier == light.keloBRDFLight) {
        bool direct = false;
        if (readNodeBool(node, light.directIllumination, direct)) _settings.directIllumination = direct ? 1 : 0;
        // Tests the setting and not the value just read, so a node that does not author the flag
        // follows what the settings already hold.
        if (_settings.directIllumination) {
            readNodeString(node, light.lpeLabel, _settings.lightLpeLabel);
            // A connected texture wins: the constant colour is read only when the connection
            // yields no handle. The multiplier below follows the same rule.
            _settings.lightColorTexture = exportInput(view, node, light.color, 0);
            if (!_settings.lightColorTexture.handle)
                if (const VtValue* color = nodeParameter(node, light.color)) {
                    // Starts from the current colour and alpha and is copied back only after a
                    // successful conversion, so a value that cannot be read as a colour leaves the
                    // settings unchanged.
                    KUtils::AColor read{_settings.lightColor, _settings.lightColorAlpha};
                    if (vtValueToColor(*color, read, 0, HdKelo::kConvertAny)) {
                        _settings.lightColor = read.color;
                        _settings.lightColorAlpha = read.alpha;
                    }
                }
            _settings.colorMultiplierTexture = exportInput(view, node, light.colorMultiplier, 0);
            if (!_settings.colorMultiplierTexture.handle)
                if (const VtValue* multiplier = nodeParameter(node, light.colorMultiplier))
                    vtValueToFloat(*multiplier, _settings.colorMultiplier, 0, HdKelo::kConvertAny);
            bool doubleSided = false;
            bool backSide = false;
            readNodeBool(node, light.doubleSided, doubleSided);
            readNodeBool(node, light.emitOnBackSide, backSide);
            _settings.emitBothSides = doubleSided && backSide;
        }
    }

    if (const HdMaterialNode* toon = view.findUpstream(node, TfToken("usd_env_toon"), connection)) {
        _settings.toonReference = exportNode(view, *toon, ShaderConnection{}, 0);
        const auto& exclude = excludeListTokens();
        std::string names;
        bool excludeType = false;
        // Both parameters have to be readable. With a list of names but no exclude type, no event
        // is queued, although the toon reference above is still set.
        if (readNodeString(*toon, exclude.excludeListLOP, names) && readNodeBool(*toon, exclude.excludeType, excludeType))
            _exporter.pushSyncEvent(new KfuSyncToon(_settings.toonReference, names, excludeType));
    }
}

void HdKeloShaderExporter::exportTextureNode(const TfToken& type, const Kelo::Plugin& plugin,
                                             const ShaderNetworkView& view, const HdMaterialNode& node,
                                             const HdKeloStringSet& handled, bool listParams) {
    if (!plugin.handle) return;
    const auto& mtlxTable = mtlxNodeTable();
    const auto& params = shaderParamTokens();
    // Decided by the node's own identifier, not by the plugin type, because the two can differ. It
    // affects the spelling of the default input, output adaptation and how defaults are reset.
    const bool mtlx = isMaterialXNode(node.identifier);
    if (mtlx && identifierStartsWith(node.identifier, mtlxTable.ND_geomcolor)) {
        _settings.userAttributeNames.insert(TfToken("displayColor"));
        _settings.userAttributeNames.insert(TfToken("Cd"));
    } else if (mtlx && identifierStartsWith(node.identifier, mtlxTable.ND_texcoord)) {
        _settings.userAttributeNames.insert(TfToken("uv"));
        _settings.userAttributeNames.insert(TfToken("st"));
    }

    // The primvar requests above are made even when the plugin has no metadata; everything below
    // needs it.
    const Kelo::PluginMetaImpl* meta = pluginMetaOf(plugin);
    if (!meta) return;
    const std::uint64_t typeFlags = meta->flags();
    const bool uvwGenerator = typeFlags & kPluginNodeUvwGeneratorFlag;
    const bool carPaint = type == HdKeloShaderTypeTokens.BRDFCarPaint || type == HdKeloShaderTypeTokens.BRDFCarPaint2;
    if (type == HdKeloShaderTypeTokens.MtlKLmat) _settings.allUvSets |= 1;
    const auto& softbox = softboxTokens();
    const bool isSoftbox = type == softbox.TexSoftbox;

    for (const std::string& p : meta->propertyNames()) {
        const TfToken t(p);
        if (std::string_view(p).ends_with(kColorSpaceSuffix)) {
            // For the property file__colorspace__ the base is file: the node is asked for
            // colorSpace:file, and the result is written back to file__colorspace__. If that is
            // missing or empty nothing is written, not even a default.
            const std::string base = p.substr(0, p.find(kColorSpaceSuffix));
            if (std::string space; readNodeString(node, TfToken("colorSpace:" + base), space) && !space.empty())
                _exporter.setStringStr(plugin, base + std::string(kColorSpaceSuffix), space);
            continue;
        }
        if (isSoftbox && (t == softbox.gradVertPos || t == softbox.gradHorizPos || t == softbox.gradRadPos ||
                          t == softbox.framePos)) {
            // These four are read as whole float lists. When the node gives no such list they are
            // left as they are, without a reset to default.
            if (std::vector<float> list; readNodeFloats(node, t, list))
                _exporter.setFloatListStr(plugin, p, sharedListOf(list));
            continue;
        }
        // MaterialX names its default "default", which the renderer spells "default_".
        const TfToken nodeName = mtlx && t == params.defaultUnderscore ? params.defaultValue : t;
        if (handled.contains(p)) continue;
        const Kelo::PropertyMetaImpl* property = meta->propertyMeta(p);
        // A property without metadata gets -1, which is neither an output code nor a list code, so
        // it goes on as an ordinary parameter.
        const int code = property ? property->type() : -1;
        if (code >= kPluginNodeFirstOutputCode && code <= kPluginNodeLastOutputCode) continue;
        // A false result means that no counted list was written, and the property then goes
        // through the ordinary path below.
        if (listParams && isListParamCode(code) && exportCountedList(*this, view, node, plugin, p)) continue;

        TfToken lookup;
        const bool authored = findAuthoredParameter(node, nodeName, lookup);
        // A connection is looked for before any authored value is used, under the alias if one was
        // chosen. It therefore wins over a value authored on the same input.
        Kelo::PluginOutput out = exportInput(view, node, lookup, 0);
        if (out.handle) {
            // The material slot adaptation comes first because it may replace the output, and the
            // type adaptation must see the final one. MaterialX nodes skip the second step.
            out = adaptMaterialSlotInput(*this, _materialPath, plugin, p, out);
            if (!mtlx) out = _exporter.adaptOutputToType(out, code);
            _exporter.setPluginOutputStr(plugin, p, out);
            continue;
        }

        bool toDefault = !authored;
        if (carPaint && t == params.flakeUvwgen) {
            _settings.allUvSets |= 1;
        } else if (uvwGenerator && t == params.uvwChannel && !authored) {
            _exporter.setIntStr(plugin, p, 0);
        } else if (uvwGenerator && t == params.uvSetName && !authored) {
            int channel = 0;
            const VtValue* authoredChannel = nodeParameter(node, params.uvwChannel);
            if (authoredChannel && vtValueToInt(*authoredChannel, channel, 0, HdKelo::kConvertAny) && channel == -1) {
                _settings.allUvSets |= 1;
            } else {
                _exporter.setStringStr(plugin, p, "uv");
                _settings.userAttributeNames.insert(TfToken("uv"));
            }
        } else if (uvwGenerator && t == params.input) {
            // Reached when the input has no usable connection. The continue keeps the link just
            // made from being reset or replaced by a value.
            linkDefaultUvGenerator(plugin, p);
            continue;
        } else if (!uvwGenerator && t == params.uvwgen && type != HdKeloShaderTypeTokens.TexAColor) {
            linkDefaultProjection(plugin, p);
            continue;
        }
        if (toDefault) {
            _exporter.resetParamToDefault(plugin, p, property, mtlx);
            continue;
        }

        // Names that are not authored have already left the loop, so the lookup name is present
        // here; at() would throw otherwise.
        VtValue value = node.parameters.at(lookup);
        if (t == params.uvSetName || t == previewNodeTokens().varname || t == params.userAttribute ||
            t == mtlxTable.geomprop)
            // An empty name asks the geometry for nothing.
            if (TfToken primvar; vtValueToToken(value, primvar, 0) && !primvar.IsEmpty()) {
                // The mapped name goes both to the settings and to the plugin. If only one of them
                // got it, the plugin would ask for a primvar under a different name from the one
                // requested of the geometry.
                const TfToken mapped = _exporter.mapPrimvarName(primvar);
                _settings.userAttributeNames.insert(mapped);
                value = VtValue(mapped);
            }
        _exporter.setPluginValue(plugin, meta, p, value, 0);
    }
}

// The generator has a fixed name, so all plugins without an input of their own share one. Each
// call writes the same values to it, which makes repeated calls harmless; giving it values for one
// plugin would change the others.
void HdKeloShaderExporter::linkDefaultUvGenerator(const Kelo::Plugin& plugin, const std::string& parameter) {
    const Kelo::Plugin uv = _exporter.getOrCreatePlugin("|data|uvwgen|default_uv", "UVWGenMayaPlace2dTexture");
    _exporter.setInt(uv, "uvw_channel", 0);
    _exporter.setString(uv, "uv_set_name", "uv");
    _settings.userAttributeNames.insert(TfToken("uv"));
    _exporter.setPluginStr(plugin, parameter, uv);
}

// Shared under a fixed name in the same way, so its values must not depend on the plugin being
// linked.
void HdKeloShaderExporter::linkDefaultProjection(const Kelo::Plugin& plugin, const std::string& parameter) {
    const Kelo::Plugin projection = _exporter.getOrCreatePlugin("|data|uvwgen|default_projection", "UVWGenProjection");
    _exporter.setInt(projection, "type", 6);
    _exporter.setInt(projection, "object_space", 1);
    _exporter.setPluginStr(plugin, parameter, projection);
}

// Links connections only: authored values and defaults are not written, aliases are not tried, and
// an input without a usable connection keeps what the plugin already has.
void HdKeloShaderExporter::connectPluginInputs(const ShaderNetworkView& view, const HdMaterialNode& node,
                                               const Kelo::Plugin& plugin) {
    const Kelo::PluginMetaImpl* meta = pluginMetaOf(plugin);
    if (!meta) return;
    for (const std::string& name : meta->propertyNames()) {
        const Kelo::PluginOutput out = exportInput(view, node, TfToken(name), 0);
        if (!out.handle) continue;
        const Kelo::PropertyMetaImpl* property = meta->propertyMeta(name);
        _exporter.setPluginOutputStr(plugin, name, _exporter.adaptOutputToType(out, property ? property->type() : -1));
    }
}

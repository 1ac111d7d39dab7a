/*
 * Translates USD shading networks into renderer plug-ins by walking them recursively from a shader
 * to its sources. exportShaderBrdf and exportTextureShader are the two ways in, and both run
 * inside cachedTranslation, which caches results and stops cycles. exportShaderNode goes through
 * the parameters a plug-in describes; exportInputParam fills each from a connected shader, which
 * leads back to those two methods, or else from an authored value. The _read member carries the
 * primvar channels and values that a translation is made for, and its key keeps such translations
 * apart in the shader cache.
 */
#include "usdprovider/direct/shader_network.h"

#include "usd/asset_warnings.h"
#include "usdprovider/direct/asset_path_reads.h"

#include "usdprovider/direct/conversions.h"
#include "usdprovider/direct/plugin_type_ids.h"
#include "usdprovider/usd_params.h"

#include "hdKelo/materials/texture_transfer.h"


#include <kelo/parameter_list.h>
#include <kelo/shading.h>
#include <kutils/params/def_list_params.h>
#include <kutils/params/def_params.h>
#include <kutils/reporting/progress_callback.h>
#include <kutils/strings/text_helpers.h>

#include "pxr/usd/sdf/assetPath.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {


// What a plug-in delivers to whatever reads it; adaptToColor and adaptToFloat choose their
// converter by it.
enum class OutputKind { none, color, floating, integer, vector };

// Null when the plug-in has no parameter interface, list or descriptions, when `name` is null, or
// when the lookup finds nothing, so callers need only the one test.
const KeloParamDef* findDescription(Plugin* plugin, const char* name) {
    const KeloPluginInterface* target = getKeloPluginInterface(plugin);
    KeloParameterList* list = target ? target->getParameterList() : nullptr;
    const KeloParameterListDesc* descriptions = list ? list->getListDesc() : nullptr;
    return descriptions && name ? descriptions->findParamDef(name) : nullptr;
}

// What a plug-in gives: through its named output, or as the texture
// interface it answers when no output is named.
OutputKind kindOf(Plugin* plugin, const std::string& output) {
    if (!output.empty()) {
        const KeloParamDef* def = findDescription(plugin, output.c_str());
        // An output the plug-in does not describe counts as kParamUnknown and ends as none. A
        // named output never falls back to the interface tests below.
        switch (def ? def->type : kParamUnknown) {
        case kParamOutputTexture: return OutputKind::color;
        case kParamOutputTextureFloat: return OutputKind::floating;
        case kParamOutputTextureInt: return OutputKind::integer;
        case kParamOutputTextureVector: return OutputKind::vector;
        default: return OutputKind::none;
        }
    }
    // The order decides for a plug-in that answers several of these interfaces: colour wins, then
    // float, int and vector.
    if (plugin->getInterface(kTextureInterfaceId)) return OutputKind::color;
    if (plugin->getInterface(kTextureFloatInterfaceId)) return OutputKind::floating;
    if (plugin->getInterface(kTextureIntInterfaceId)) return OutputKind::integer;
    if (plugin->getInterface(kTextureVectorInterfaceId)) return OutputKind::vector;
    return OutputKind::none;
}

// The pointer belongs to `output` and holds only until that string is changed or destroyed.
const char* outputOrNull(const std::string& output) { return output.empty() ? nullptr : output.c_str(); }

// An input's int value at `time`; 0 when it is absent or holds no int.
int intInput(const UsdShadeConnectableAPI& shader, const char* name, double time) {
    const UsdShadeInput input = shader.GetInput(TfToken(name));
    VtValue value;
    // The type has to match exactly: a bool or float value is not converted and reads as 0.
    if (!input || !input.Get(&value, UsdTimeCode(time)) || !value.IsHolding<int>()) return 0;
    return value.UncheckedGet<int>();
}

// A colour operator of `mode` over `source` by the shader's four-float
// input `name` (a texture's scale, mode 2, or bias, mode 3), named after
// the shader with `suffix`; `source` itself when the input is absent or
// `identity` in every component.
Plugin* colourOperatorOver(KeloUsdDirectExporter& exporter, Plugin* source, const UsdShadeConnectableAPI& shader,
                           const char* name, int mode, float identity, const char* suffix, double time) {
    const UsdShadeInput input = shader.GetInput(TfToken(name));
    VtValue value;
    // A null source is handed back too, so calls can be nested without a test between them.
    if (!source || !input || !input.Get(&value, UsdTimeCode(time)) || !value.IsHolding<GfVec4f>()) return source;
    const GfVec4f v = value.UncheckedGet<GfVec4f>();
    // A scale of (1, 1, 1, 1) or a bias of (0, 0, 0, 0) would change nothing, so no plug-in is
    // spent on it.
    if (std::all_of(v.data(), v.data() + 4, [identity](float c) { return std::fabs(c - identity) <= 1e-6f; }))
        return source;
    Plugin* const op = exporter.plugMan().createPluginById(kTexAColorOpId);
    // Without an operator the texture is still used, just unmodified.
    if (!op) return source;
    attachParameter(exporter, op, std::make_unique<DefPluginParam>("color_a", source, nullptr, 0));
    attachParameter(exporter, op, std::make_unique<DefAColorParam>("color_b", AColor{{v[0], v[1], v[2]}, v[3]}, 0));
    attachParameter(exporter, op, std::make_unique<DefFloatParam>("mult_a", 1.0f, 0));
    attachParameter(exporter, op, std::make_unique<DefFloatParam>("mult_b", 1.0f, 0));
    attachParameter(exporter, op, std::make_unique<DefIntParam>("mode", mode, 0));
    namePluginAfterPrim(shader.GetPrim(), *op, suffix);
    return op;
}

// A primvar's value as a colour: vectors by their first components, a
// number in every channel, an array by its first element; black otherwise.
AColor constantColour(const VtValue& value) {
    const auto fromComponents = [](const auto& v, std::size_t size) {
        // Channels the vector lacks keep these defaults: a GfVec2f of (0.5, 0.25) becomes (0.5,
        // 0.25, 0) with alpha 1, while a GfVec4f replaces the alpha as well.
        AColor colour{{0.0f, 0.0f, 0.0f}, 1.0f};
        float* const channels[] = {&colour.color.r, &colour.color.g, &colour.color.b, &colour.alpha};
        for (std::size_t i = 0; i < std::min<std::size_t>(size, 4); ++i) *channels[i] = static_cast<float>(v[i]);
        return colour;
    };
    const auto fromNumber = [](double v) {
        const auto f = static_cast<float>(v);
        return AColor{{f, f, f}, 1.0f};
    };
    // `kind` only carries the type to look for. The pointer returned leads into `held`, so it must
    // not outlive that value.
    const auto first = [](const VtValue& held, auto kind) -> const decltype(kind)* {
        using T = decltype(kind);
        if (held.IsHolding<T>()) return &held.UncheckedGet<T>();
        // An empty array has no first element to point at; it falls through every test and ends as
        // black.
        if (held.IsHolding<VtArray<T>>() && !held.UncheckedGet<VtArray<T>>().empty())
            return &held.UncheckedGet<VtArray<T>>()[0];
        return nullptr;
    };
    // IsHolding matches exact types, so at most one of these tests succeeds and their order does
    // not affect the result. A type not listed, such as GfVec4d, gives black.
    if (const auto* v = first(value, GfVec3f())) return fromComponents(*v, 3);
    if (const auto* v = first(value, GfVec4f())) return fromComponents(*v, 4);
    if (const auto* v = first(value, GfVec2f())) return fromComponents(*v, 2);
    if (const auto* v = first(value, GfVec3d())) return fromComponents(*v, 3);
    if (const auto* v = first(value, float())) return fromNumber(*v);
    if (const auto* v = first(value, double())) return fromNumber(*v);
    if (const auto* v = first(value, int())) return fromNumber(*v);
    return AColor{{0.0f, 0.0f, 0.0f}, 1.0f};
}

}  // namespace

TfToken DirectShading::getShaderId(const UsdShadeConnectableAPI& shader) {
    TfToken id;
    UsdShadeNodeDefAPI(shader.GetPrim()).GetShaderId(&id);
    // A prim without an authored shader id is known by its schema type name instead.
    return id.IsEmpty() ? shader.GetPrim().GetTypeName() : id;
}

std::string DirectShading::shaderIdToPluginType(const std::string& id) {
    constexpr std::string_view keloNode = "ND_Kelo";
    if (id == "UsdPreviewSurface") return "ND_UsdPreviewSurface_surfaceshader";
    // "ND_KeloTexDirt" becomes "TexDirt". This test must precede the one for "ND_", which would
    // match the same id and return it whole.
    if (id.starts_with(keloNode)) return id.substr(keloNode.size());
    if (id.starts_with("ND_")) return id;
    // The prefix is looked for anywhere in the id, and the 5 skips "kelo:" itself: "kelo:TexDirt"
    // gives "TexDirt". Ids that match no rule, such as "UsdUVTexture", pass through and are
    // recognised by exportTextureShader.
    if (const std::size_t at = id.find("kelo:"); at != std::string::npos) return id.substr(at + 5);
    return id;
}

std::string DirectShading::getShaderPluginType(const UsdShadeConnectableAPI& shader) {
    return shaderIdToPluginType(getShaderId(shader).GetString());
}

// Finds the shader that feeds `input` and writes the name of the connected output to `output`. The
// result is invalid, and `output` untouched, when the attribute is no shading input, has no source
// or several, or names an output that is not authored on the source prim.
UsdShadeConnectableAPI DirectShading::getConnectedSource(const UsdAttribute& input, std::string& output) {
    if (!input.IsValid() || !UsdShadeInput::IsInput(input)) return UsdShadeConnectableAPI();
    const UsdShadeSourceInfoVector sources = UsdShadeConnectableAPI::GetConnectedSources(input);
    if (sources.size() != 1) return UsdShadeConnectableAPI();
    // This refers into `sources`, which therefore has to stay alive through the loop.
    const UsdShadeConnectionSourceInfo& source = sources.front();
    for (const UsdShadeOutput& candidate : source.source.GetOutputs(true)) {
        if (candidate.GetBaseName() != source.sourceName) continue;
        output = candidate.GetBaseName().GetString();
        return resolveNodeGraphOutput(UsdShadeConnectableAPI(candidate.GetPrim()), source.sourceName);
    }
    return UsdShadeConnectableAPI();
}

UsdShadeConnectableAPI DirectShading::resolveNodeGraphOutput(const UsdShadeConnectableAPI& connectable,
                                                             const TfToken& output) {
    const UsdPrim prim = connectable.GetPrim();
    // ComputeOutputSource follows the graph's output to the shader behind it. If nothing is
    // connected there, the result holds an invalid prim, which callers test for.
    if (prim.IsValid() && prim.IsA<UsdShadeNodeGraph>())
        return UsdShadeConnectableAPI(UsdShadeNodeGraph(prim).ComputeOutputSource(output).GetPrim());
    return connectable;
}

UsdAttribute DirectShading::getValueAttribute(const UsdShadeInput& input) {
    // An input may take its value from an input on an enclosing node graph; that one is returned
    // so that its value and metadata are read. Shader outputs are passed over because they are
    // computed and hold no authored value. With no such attribute the input's own is used.
    for (const UsdAttribute& attribute : input.GetValueProducingAttributes(false))
        if (UsdShadeUtils::GetType(attribute.GetName()) == UsdShadeAttributeType::Input) return attribute;
    return input.GetAttr();
}

// Translates whatever is connected to `input` and returns null if nothing is. On return `output`
// names the plug-in output to read; it is left as passed, empty in the calls here, when the
// plug-in is to be read as a whole.
Plugin* DirectShading::exportInputSource(const UsdAttribute& input, double time, bool asTexture, std::string& output,
                                         bool linear) {
    std::string sourceOutput;
    const UsdShadeConnectableAPI source = getConnectedSource(input, sourceOutput);
    if (!source.GetPrim().IsValid()) return nullptr;
    Plugin* const plugin = asTexture ? exportTextureShader(source, time, linear) : exportShaderBrdf(source, time);
    if (!plugin || sourceOutput.empty()) return plugin;

    // An output the plug-in really has is used directly, under the name its own description gives.
    if (const KeloParamDef* def = findDescription(plugin, sourceOutput.c_str()); def && def->isOutput()) {
        output = def->name;
        return plugin;
    }
    // Single channels that the plug-in does not offer are taken through a colour operator: a
    // texture read through "r" becomes the operator's "red" output. Names outside this table, such
    // as "rgb", leave the plug-in to be read whole.
    static constexpr const char* channels[][2] = {{"r", "red"}, {"g", "green"}, {"b", "blue"}};
    for (const auto& [component, channel] : channels) {
        if (sourceOutput != component) continue;
        Plugin* const op = _exporter.plugMan().createPluginById(kTexAColorOpId);
        // The whole texture stands in when the operator cannot be made.
        if (!op) return plugin;
        attachParameter(_exporter, op, std::make_unique<DefPluginParam>("color_a", plugin, nullptr, 0));
        namePluginAfterPrim(input.GetPrim(), *op, "|tex");
        output = channel;
        return op;
    }
    return plugin;
}

Plugin* DirectShading::convert(const char* typeName, Plugin* plugin, std::string& output) {
    Plugin* const converter = _exporter.plugMan().createPluginByType(typeName);
    if (converter) attachParameter(_exporter, converter, std::make_unique<DefPluginParam>("input", plugin, outputOrNull(output), 0));
    // The name belonged to the plug-in just wrapped. Left in place, it would be looked up on the
    // converter by the next kindOf.
    output.clear();
    return converter;
}

// Puts converters over `plugin` until it gives a colour, and updates `output` to match. A plug-in
// whose kind is unknown comes back unchanged, whereas adaptToFloat returns null for it.
Plugin* DirectShading::adaptToColor(Plugin* plugin, std::string& output) {
    while (plugin) {
        switch (kindOf(plugin, output)) {
        case OutputKind::floating: return convert("TexFloatToColor", plugin, output);
        case OutputKind::vector: return convert("TexVectorToColor", plugin, output);
        // There is no direct step from int to colour here: TexIntToFloat goes on first, and the
        // next round classifies its result and converts that.
        case OutputKind::integer: plugin = adaptToFloat(plugin, output); break;
        case OutputKind::color:
        case OutputKind::none: return plugin;
        }
    }
    return plugin;
}

// The counterpart of adaptToColor for float readers. The loop ends when a float is reached, the
// kind is unknown or a converter cannot be made, which leaves `plugin` null.
Plugin* DirectShading::adaptToFloat(Plugin* plugin, std::string& output) {
    while (plugin) {
        switch (kindOf(plugin, output)) {
        case OutputKind::floating: return plugin;
        case OutputKind::integer: return convert("TexIntToFloat", plugin, output);
        case OutputKind::color: return convert("TexColorToFloat", plugin, output);
        case OutputKind::vector:
            plugin = convert("TexVectorToColor", plugin, output);
            // Must follow convert, which clears `output`. The next round then looks at this named
            // output to choose the step from colour to float.
            output = "color";
            break;
        case OutputKind::none: return nullptr;
        }
    }
    return plugin;
}

// Makes the plug-in for one shader and fills its parameters from the shader's inputs. It neither
// caches nor names the result; callers do that through cachedTranslation.
Plugin* DirectShading::exportShaderNode(const UsdShadeConnectableAPI& shader, double time) {
    std::string type = getShaderPluginType(shader);
    if (type.empty()) {
        warn("Unsupported shader type: \"%s\" of <%s> in @%s@", getShaderId(shader).GetText(),
             shader.GetPrim().GetPath().GetText(), pellorn::usd::AuthoringLayerOf(shader.GetPrim()).c_str());
        return nullptr;
    }
    // Subdivision takes precedence: with it the smoothed mesh type is made whether or not
    // displacement is on. Displacement alone keeps GeomDisplacedMesh, and with neither flag set
    // there is nothing to make, so null is returned without a warning.
    if (type == "GeomDisplacedMesh") {
        const bool displaced = intInput(shader, "kelo_displ_use", time) != 0;
        const bool subdivided = intInput(shader, "render_as_subdivision", time) != 0;
        if (subdivided)
            type = "GeomStaticSmoothedMesh";
        else if (!displaced)
            return nullptr;
    }
    Plugin* const plugin = _exporter.plugMan().createPluginByType(type.c_str());
    if (!plugin) {
        warn("Failed to create plugin of type: \"%s\" for <%s> in @%s@", type.c_str(),
             shader.GetPrim().GetPath().GetText(), pellorn::usd::AuthoringLayerOf(shader.GetPrim()).c_str());
        return nullptr;
    }
    const KeloPluginInterface* target = getKeloPluginInterface(plugin);
    KeloParameterList* list = target ? target->getParameterList() : nullptr;
    if (const KeloParameterListDesc* descriptions = list ? list->getListDesc() : nullptr) {
        // The plug-in's descriptions drive the walk, not the shader's inputs, so an input that no
        // description or alias names is ignored.
        for (int i = 0; i < descriptions->getNumParamDefs(); ++i) {
            const KeloParamDef* def = descriptions->getParamDef(i);
            // The comparison relies on output types being numbered from kParamOutputTexture
            // upwards; outputs are read by others and take no value. The two calls then run in
            // order, and aliases are tried only if both decline.
            if (def && def->name && def->type < kParamOutputTexture && !exportColourSpaceParam(plugin, def->name, shader) &&
                !exportShaderParam(plugin, def->name, def->acceptedInterface, shader, time))
                exportAliasedParam(plugin, *def, shader, time);
        }
    }
    // Runs after the loop, which has already treated "radius" as an ordinary parameter, so the
    // value set here comes last.
    if (type == "TexDirt" && shader.GetInput(TfToken("radius_mult"))) applyDirtRadius(plugin, shader, time);
    return plugin;
}

// True means the shader has something under this name, even if no parameter could be made from it.
// That stops exportShaderNode from trying aliases.
bool DirectShading::exportShaderParam(Plugin* plugin, const char* name, std::uint64_t acceptedInterface,
                                      const UsdShadeConnectableAPI& shader, double time) {
    if (const UsdShadeInput input = shader.GetInput(TfToken(name))) {
        exportInputParam(plugin, name, input, time);
        return true;
    }
    // A list is spelled as a count and numbered inputs: "layers_count" of 3 stands for "layers_1",
    // "layers_2" and "layers_3".
    const UsdShadeInput countInput = shader.GetInput(TfToken(std::string(name) + "_count"));
    VtValue count;
    if (!countInput || !countInput.Get(&count, UsdTimeCode(time)) || !count.IsHolding<int>()) return false;
    auto list = std::make_unique<DefPluginListParam>(name);
    // List entries are translated as textures unless the parameter accepts materials or BSDFs.
    const bool asTexture = acceptedInterface != kMaterialInterfaceId && acceptedInterface != kBSDFInterfaceId;
    exportNumberedInputList(shader, count.UncheckedGet<int>(), asTexture, time, *list);
    // A count of 0 still attaches a list, an empty one, and the parameter counts as handled.
    attachParameter(_exporter, plugin, std::move(list));
    return true;
}

bool DirectShading::exportColourSpaceParam(Plugin* plugin, const char* name, const UsdShadeConnectableAPI& shader) {
    // A file parameter's colour space ("file__colorspace__") is the colour
    // space authored on the file's input.
    constexpr std::string_view suffix = "__colorspace__";
    const std::string_view parameter(name);
    // For "file__colorspace__" the 14-character suffix is cut off and the input "file" is looked
    // up.
    if (!parameter.ends_with(suffix)) return false;
    const UsdShadeInput input = shader.GetInput(TfToken(std::string(parameter.substr(0, parameter.size() - suffix.size()))));
    TfToken space;
    // Asking the value-producing attribute finds a colour space authored on a node graph's input
    // as well.
    if (input && getValueAttribute(input).GetMetadata(TfToken("colorSpace"), &space) && !space.IsEmpty())
        attachParameter(_exporter, plugin, std::make_unique<DefStringParam>(name, space.GetText()));
    // Also true when no colour space is authored, so that the name is not tried as an ordinary
    // input.
    return true;
}

bool DirectShading::exportAliasedParam(Plugin* plugin, const KeloParamDef& def, const UsdShadeConnectableAPI& shader,
                                       double time) {
    // The first further name the shader has an input for fills the parameter.
    KUtils::Table<KUtils::CharString> aliases;
    KUtils::splitString(def.aliases, ',', aliases, 0);
    for (int i = 0; i < aliases.count(); ++i) {
        // An alias that exists only as a numbered list, through its "_count" input, is accepted
        // too.
        if (exportShaderParam(plugin, aliases[i].ptr(), def.acceptedInterface, shader, time)) return true;
    }
    return false;
}

void DirectShading::exportInputParam(Plugin* plugin, const char* name, const UsdShadeInput& input, double time) {
    std::string output;
    // The connection is tried first. If it yields no plug-in, because it leads to no shader or its
    // translation failed, the authored value below is used instead.
    if (Plugin* source = exportInputSource(input.GetAttr(), time, true, output, false)) {
        attachParameter(_exporter, plugin, std::make_unique<DefPluginParam>(name, source, outputOrNull(output), 1));
        return;
    }
    const KeloParamDef* def = findDescription(plugin, name);
    // The attribute itself is handed on rather than its value at `time`.
    KeloPluginParameter* made = def ? _exporter.makeParameter(getValueAttribute(input), *def) : nullptr;
    KeloPluginInterface* target = getKeloPluginInterface(plugin);
    if (made && target)
        target->setParameter(made);
    else if (!made)
        warn("Unsupported parameter: %s (type %s)\n", name, input.GetTypeName().GetAsToken().GetText());
}

void DirectShading::exportNumberedInputList(const UsdShadeConnectableAPI& shader, int count, bool asTexture,
                                            double time, DefPluginListParam& list) {
    for (int i = 0; i < count; ++i) {
        // Input names count from 1 and list positions from 0: position 0 is read from "<name>_1".
        const UsdShadeInput input = shader.GetInput(TfToken(std::string(list.getName()) + "_" + std::to_string(i + 1)));
        if (!input) continue;
        std::string output;
        Plugin* source = exportInputSource(input.GetAttr(), time, asTexture, output, false);
        if (!source) continue;
        if (!asTexture) {
            source = wrapAsMaterial(source, output);
            // The output name has been used on the wrapped plug-in and means nothing on the
            // material that now stands in the list.
            output.clear();
        }
        // Setting at or past the end appends: absent inputs close up.
        if (source) list.setObject(source, outputOrNull(output), i, 0.0);
    }
}

// Sets TexDirt's "radius" from "radius" and "radius_mult". A connected radius is combined with the
// multiplier, an unconnected one supplies its own value alone, and without a radius input the
// multiplier becomes the radius.
void DirectShading::applyDirtRadius(Plugin* plugin, const UsdShadeConnectableAPI& shader, double time) {
    const UsdShadeInput radius = shader.GetInput(TfToken("radius"));
    const bool connected = radius && radius.HasConnectedSource();
    // So `value` is the second operand when radius is connected and the whole radius otherwise.
    const UsdAttribute value = radius && !connected ? getValueAttribute(radius)
                                                    : getValueAttribute(shader.GetInput(TfToken("radius_mult")));
    const bool defined = value.IsDefined();
    if (connected) {
        std::string output;
        // adaptToFloat takes `output` by reference, so it sees the name that exportInputSource
        // writes while the arguments are evaluated.
        Plugin* source = adaptToFloat(exportInputSource(radius.GetAttr(), time, true, output, false), output);
        // With no usable float source, the parameter stays as exportShaderNode left it.
        if (!source) return;
        if (defined) {
            Plugin* const product = _exporter.plugMan().createPluginByType("TexFloatOp");
            if (!product) return;
            attachParameter(_exporter, product, std::make_unique<DefIntParam>("mode", 0, 0));
            attachParameter(_exporter, product, std::make_unique<DefPluginParam>("float_a", source, nullptr, 0));
            attachParameter(_exporter, product, std::make_unique<UsdFloatParam>("float_b", value, 0.0f));
            source = product;
        }
        attachParameter(_exporter, plugin, std::make_unique<DefPluginParam>("radius", source, nullptr, 0));
    } else if (defined) {
        attachParameter(_exporter, plugin, std::make_unique<UsdFloatParam>("radius", value, 0.0f));
    }
}

// Runs `translate` at most once per key while its result is cached. The key holds only the prim
// path and _read.key, so the first translation also serves later callers that pass another time or
// `linear`, or that come through the other entry point.
template <class Translate>
Plugin* DirectShading::cachedTranslation(const UsdShadeConnectableAPI& shader, Translate&& translate) {
    const std::string key = shader.GetPrim().GetPath().GetString() + _read.key;
    KeloUsdPluginTable& cache = _exporter.cache(KeloUsdDirectExporter::shaderCache);
    if (const auto found = cache.find(key.c_str()); found != cache.end()) return found.value();
    // A network that leads back to a shader under translation ends there, and
    // a chain deeper than Hydra's imaging walks is cut where it does, so the
    // walk stays within its thread's stack.
    constexpr std::size_t kShaderChainLimit = 1024;
    // The set holds the chain being walked, so its size is the depth. At 1024 entries one more
    // shader is still let in; with 1025 the next is cut. This null is not cached, so the shader
    // can still be translated when a shorter route reaches it.
    if (_translating.size() > kShaderChainLimit) {
        warn("Shading network deeper than %zu nodes at <%s>: its upstream nodes are left out", kShaderChainLimit,
             key.c_str());
        return nullptr;
    }
    // In a loop from A to B and back to A, the inner request for A gets null. B is then finished
    // and cached without that connection.
    if (!_translating.insert(key).second) return nullptr;
    Plugin* const plugin = translate();
    // Without this the set would count every shader seen instead of the current depth.
    _translating.erase(key);
    // The renderer tells materials apart by name: a copy for other primvar
    // values is named apart from the plain translation.
    if (plugin && !_read.key.empty())
        plugin->setPluginName((std::string(plugin->getPluginName() ? plugin->getPluginName() : "") + _read.key).c_str());
    // A null result is passed to the cache as well, unlike the two early returns above.
    cache.insert(key.c_str(), plugin);
    return plugin;
}

Plugin* DirectShading::exportShaderBrdf(const UsdShadeConnectableAPI& shader, double time) {
    return cachedTranslation(shader, [&] {
        // The name is given inside the callback, before cachedTranslation appends _read.key to it.
        Plugin* const plugin = exportShaderNode(shader, time);
        if (plugin) namePluginAfterPrim(shader.GetPrim(), *plugin, "|brdf");
        return plugin;
    });
}

// Translates a shader as a texture along one of three routes: UsdUVTexture becomes a bitmap with
// optional scale and bias operators, primvar readers become attribute or channel textures, and
// other types go through exportShaderNode.
Plugin* DirectShading::exportTextureShader(const UsdShadeConnectableAPI& shader, double time, bool linear) {
    return cachedTranslation(shader, [&] {
        const std::string type = getShaderPluginType(shader);
        Plugin* plugin = nullptr;
        if (type == "UsdUVTexture") {
            std::string uvSetName, unused;
            // The primvar reader on "st" is not translated into a plug-in; only the name of the UV
            // set it reads is taken. In the cases that warn, the name stays empty and the bitmap
            // uses channel 0.
            const UsdShadeConnectableAPI st = getConnectedSource(shader.GetInput(TfToken("st")).GetAttr(), unused);
            if (st.GetPrim().IsValid()) {
                const std::string stType = getShaderPluginType(st);
                if (stType != "UsdPrimvarReader_float2" && stType != "UsdPrimvarReader_float3")
                    warn("Unknown UVWGen type: %s\n", stType.c_str());
                else if (!st.GetInput(TfToken("varname")))
                    warn("Missing varname input for primvar reader texture %s\n",
                         shader.GetPrim().GetPath().GetText());
                else
                    uvSetName = primvarReaderName(st, time);
            }
            VtValue space;
            // Only a token counts as a colour space; a value of another type is treated as if none
            // were authored.
            if (const UsdShadeInput input = shader.GetInput(TfToken("sourceColorSpace")))
                getValueAttribute(input).Get(&space, UsdTimeCode(time));
            plugin = exportBitmapTexture(getValueAttribute(shader.GetInput(TfToken("file"))), linear, uvSetName,
                                         space.IsHolding<TfToken>() ? space.UncheckedGet<TfToken>().GetString() : "");
            // Scale has to go on before bias: with scale 2 and bias -1 a texel of 0.5 ends as 0.5
            // * 2 - 1 = 0, whereas the other order would give -1. A null bitmap passes through
            // both calls.
            if (plugin) namePluginAfterPrim(shader.GetPrim(), *plugin, "|tex");
            // The texture's scale, then its bias: operators of the shader's
            // own over the bitmap that its file's other readers share.
            return colourOperatorOver(_exporter, colourOperatorOver(_exporter, plugin, shader, "scale", 2, 1.0f,
                                                                    "|scale", time),
                                      shader, "bias", 3, 0.0f, "|bias", time);
        } else if (type.starts_with("UsdPrimvarReader_")) {
            plugin = exportPrimvarReader(shader, type, time);
        } else {
            // A shader it cannot make warns there, naming its prim and layer.
            plugin = exportShaderNode(shader, time);
        }
        if (plugin) namePluginAfterPrim(shader.GetPrim(), *plugin, "|tex");
        return plugin;
    });
}

// Builds the chain of UV generator, bitmap buffer and texture for one file, or returns the one
// already cached. Null means that no path could be read or a plug-in could not be made.
Plugin* DirectShading::exportBitmapTexture(const UsdAttribute& file, bool linear, const std::string& uvSetName,
                                           const std::string& colourSpace) {
    VtValue value;
    std::string path;
    // The path is read at the default time, so a file that varies over time does not change here.
    if (file.IsValid() && file.Get(&value)) {
        if (value.IsHolding<std::string>())
            path = value.UncheckedGet<std::string>();
        else
            path = KeloUsd::readAssetPath(file, UsdTimeCode::Default());
        // A path that resolves may still name a file its package cannot serve.
        pellorn::usd::WarnOfUnresolvedTexture(file, value);
    }
    if (path.empty()) return nullptr;

    // A UV set the mesh holds outside its default channel is read by that
    // channel's number: the renderer reads a named set from the default one.
    const auto channel = uvSetName.empty() ? _read.channels.end() : _read.channels.find(uvSetName);
    const bool numbered = channel != _read.channels.end();
    // Textures of one file share their plug-ins only when they also read the
    // same UV set the same way.
    const int transfer = linear ? kTextureTransferLinear : textureTransferFunction(colourSpace, path);
    // The parts are file, UV set and transfer, separated by newlines. A set held in channel 2
    // contributes "#2", which keeps it apart from a set whose name is simply "2".
    const std::string key = path + '\n' + (numbered ? '#' + std::to_string(channel->second) : uvSetName) + '\n' +
                            std::to_string(transfer);
    KeloUsdPluginTable& cache = _exporter.cache(KeloUsdDirectExporter::bitmapCache);
    if (const auto found = cache.find(key.c_str()); found != cache.end()) return found.value();

    KeloUsdPlugMan& plugMan = _exporter.plugMan();
    Plugin* const uvw = plugMan.createPluginById(kUvwGenPlace2dId);
    Plugin* const buffer = plugMan.createPluginById(kBitmapBufferId);
    Plugin* const texture = plugMan.createPluginById(kTexBitmapId);
    if (!uvw || !buffer || !texture) return nullptr;
    const UsdPrim owner = file.GetPrim();
    // The channel number and the set name are alternatives: a numbered set gets its channel and no
    // name, a set without a number gets its name and channel 0.
    attachParameter(_exporter, uvw, std::make_unique<DefIntParam>("uvw_channel", numbered ? channel->second : 0, 0));
    if (!uvSetName.empty() && !numbered)
        attachParameter(_exporter, uvw, std::make_unique<DefStringParam>("uv_set_name", uvSetName.c_str()));
    // The names come from the prim that holds the file value, which may be a node graph rather
    // than the texture shader.
    namePluginAfterPrim(owner, *uvw, "|uvw");
    attachParameter(_exporter, buffer, std::make_unique<DefStringParam>("file", path.c_str()));
    attachParameter(_exporter, buffer, std::make_unique<DefIntParam>("filter_type", 5, 0));
    attachParameter(_exporter, buffer, std::make_unique<DefIntParam>("transfer_function", transfer, 0));
    namePluginAfterPrim(owner, *buffer, "|bmap");
    attachParameter(_exporter, texture, std::make_unique<DefPluginParam>("uvwgen", uvw, nullptr, 0));
    attachParameter(_exporter, texture, std::make_unique<DefPluginParam>("bitmap", buffer, nullptr, 0));
    namePluginAfterPrim(owner, *texture, "|tex");
    // Stored only once everything is connected, so later readers of the key receive a complete
    // chain.
    cache.insert(key.c_str(), texture);
    return texture;
}

// An empty result covers a missing input, a missing value and a value of another type;
// exportPrimvarReader treats it as an error.
std::string DirectShading::primvarReaderName(const UsdShadeConnectableAPI& reader, double time) {
    // Files spell the name as a string or, written by older tools, a token.
    VtValue name;
    const UsdShadeInput varname = reader.GetInput(TfToken("varname"));
    if (!varname || !varname.Get(&name, UsdTimeCode(time))) return {};
    if (name.IsHolding<std::string>()) return name.UncheckedGet<std::string>();
    if (name.IsHolding<TfToken>()) return name.UncheckedGet<TfToken>().GetString();
    return {};
}

Plugin* DirectShading::exportPrimvarReader(const UsdShadeConnectableAPI& shader, const std::string& type,
                                           double time) {
    const std::string name = primvarReaderName(shader, time);
    if (name.empty()) {
        warn("Primvar reader <%s> names no primvar\n", shader.GetPrim().GetPath().GetText());
        return nullptr;
    }
    // A channel takes precedence over both _read.values and the reader's fallback. No suffix is
    // passed for the name because exportChannelTexture appends its own.
    if (const auto channel = _read.channels.find(name); channel != _read.channels.end())
        return exportChannelTexture(channel->second, pluginNameFromPath(shader.GetPrim().GetPath().GetString(), nullptr));
    // Scalar readers read one number; the others a colour or vector.
    const bool scalar = type == "UsdPrimvarReader_float" || type == "UsdPrimvarReader_int";
    Plugin* const texture = _exporter.plugMan().createPluginById(scalar ? kTexUserScalarId : kTexUserColorId);
    if (!texture) return nullptr;
    attachParameter(_exporter, texture, std::make_unique<DefStringParam>("user_attribute", name.c_str()));
    const char* const fallbackName = scalar ? "default_value" : "default_color";
    // A value known for this translation becomes the texture's default and replaces the shader's
    // own fallback, which is looked at only when no value is held.
    if (const auto held = _read.values.find(name); held != _read.values.end()) {
        // A scalar reader takes the red channel, so a vector of (0.3, 0.6, 0.9) gives 0.3.
        if (scalar)
            attachParameter(_exporter, texture, std::make_unique<DefFloatParam>(fallbackName, constantColour(held->second).color.r, 0));
        else
            attachParameter(_exporter, texture, std::make_unique<DefAColorParam>(fallbackName, constantColour(held->second), 0));
    } else if (const UsdShadeInput fallback = shader.GetInput(TfToken("fallback"))) {
        // Going through exportInputParam lets a fallback be a connected texture as well as a plain
        // value.
        exportInputParam(texture, fallbackName, fallback, time);
    }
    return texture;
}

// Matches whole names, so "UsdPrimvarReader_float2", one of the types accepted on "st", answers
// false.
bool DirectShading::readsChannels(const std::string& type) {
    return type == "UsdPrimvarReader_float" || type == "UsdPrimvarReader_int" || type == "UsdPrimvarReader_float3" ||
           type == "UsdPrimvarReader_float4";
}

// Makes a texture that shows a mesh channel through a UV generator set to its number. `name` is a
// base: the two suffixes added here keep the plug-ins' names distinct.
Plugin* DirectShading::exportChannelTexture(int channel, const std::string& name) {
    KeloUsdPlugMan& plugMan = _exporter.plugMan();
    Plugin* const uvw = plugMan.createPluginByType("UVWGenChannel");
    Plugin* const texture = plugMan.createPluginByType("TexUVW");
    if (!uvw || !texture) return nullptr;
    attachParameter(_exporter, uvw, std::make_unique<DefIntParam>("uvw_channel", channel, 0));
    uvw->setPluginName((name + "|uvw").c_str());
    attachParameter(_exporter, texture, std::make_unique<DefPluginParam>("uvwgen", uvw, nullptr, 0));
    texture->setPluginName((name + "|tex").c_str());
    return texture;
}

// Lets a BRDF stand where a material is expected, as in exportNumberedInputList. A plug-in that
// already is a material, or null, comes back as it is and `output` is then not used.
Plugin* DirectShading::wrapAsMaterial(Plugin* plugin, const std::string& output) {
    if (!plugin || plugin->getInterface(kMaterialInterfaceId)) return plugin;
    Plugin* const material = _exporter.plugMan().createPluginById(kMtlSingleBrdfId);
    if (!material) return nullptr;
    attachParameter(_exporter, material, std::make_unique<DefPluginParam>("brdf", plugin, outputOrNull(output), 0));
    const char* name = plugin->getPluginName();
    // Building on the BRDF's name carries over any _read.key in it, so copies for other primvar
    // values get different material names too.
    material->setPluginName(pluginNameFromPath(name ? name : "", "|mtl").c_str());
    return material;
}

template <class... Args>
void DirectShading::warn(const char* format, Args... args) const {
    // Without a progress sink the message is dropped. The arguments are passed on as they are, so
    // their types have to match the format, as size_t does for %zu.
    if (ProgressCallback* sink = _exporter.options().progress) sink->messageLevel19998(format, args...);
}

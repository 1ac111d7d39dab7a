/*
 * Turns USD render variables into render channel plugins. A variable's attributes are first read
 * into a small description, which decides both the plugin type checked against the exporter's
 * filter and the function that builds the channel. The finished channel then gets its name and any
 * settings authored on the prim. Results are cached by prim path, and a stored null records that a
 * variable has no channel, which differs from a failed creation that is left open for another try.
 */
#include "usdprovider/direct/render_vars.h"

#include "usdprovider/aov_channels.h"
#include "usdprovider/direct/conversions.h"
#include "usdprovider/direct/plugin_type_ids.h"

#include <kelo/parameter_list.h>
#include <kutils/params/def_params.h>

#include "pxr/usd/usd/primRange.h"
#include "pxr/usd/usdRender/schemas.h"

#include <algorithm>

#include <memory>
#include <string>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

const std::string kBindPrefix = "bind:";
const std::string kSamplerPrefix = "sampler:";
// Start of the names of the channel settings on a render variable; a group such as "cryptomatte:"
// and the parameter name follow.
const std::string kAovSettings = "driver:parameters:aov:kelo:";

// Gives the fallback both for a missing attribute and for a failed read, so callers need no check
// of their own. Assigning it again discards whatever a failed read may have left in value.
template <class T>
T renderVarValue(const UsdAttribute& attribute, UsdTimeCode time, T fallback = T{}) {
    T value = fallback;
    if (attribute.IsValid() && !attribute.Get(&value, time)) value = fallback;
    return value;
}

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool sourceStartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// What kind of channel a variable asks for, read once at the default time so that the choice does
// not change with the export time.
struct DirectRenderVars::Variable {
    explicit Variable(const UsdPrim& variable) : prim(variable) {
        const UsdRenderVar schema(prim);
        const TfToken sourceType = renderVarValue<TfToken>(schema.GetSourceTypeAttr(), UsdTimeCode::Default());
        sourceName = renderVarValue<std::string>(schema.GetSourceNameAttr(), UsdTimeCode::Default());
        aovName = renderVarValue<std::string>(prim.GetAttribute(TfToken("driver:parameters:aov:name")), UsdTimeCode::Default());
        // At most one of primvar, lpe and raw is true, as they compare the same token. The bind
        // and sampler flags come from the source name instead and can occur with any source type.
        primvar = sourceType == TfToken("primvar");
        lpe = sourceType == TfToken("lpe");
        raw = sourceType == TfToken("raw");
        bind = sourceStartsWith(sourceName, kBindPrefix);
        sampler = sourceStartsWith(sourceName, kSamplerPrefix);
        // "sampler:uvw" leaves "uvw" as the output name.
        if (sampler) samplerOutput = sourceName.substr(kSamplerPrefix.size());
        cryptomatte = primvar && renderVarValue<bool>(prim.GetAttribute(TfToken(kAovSettings + "cryptomatte")),
                                               UsdTimeCode::Default());
    }

    UsdPrim prim;
    std::string sourceName, aovName, samplerOutput;
    bool primvar, lpe, raw, bind, sampler, cryptomatte;
};

// Names the plugin type the variable would lead to and asks the exporter about it. Cryptomatte is
// tested before primvar because a cryptomatte variable is always a primvar too. Without a type, as
// for a raw name that has no row in the channel table, the answer is no.
bool DirectRenderVars::typeAccepted(const Variable& variable) const {
    const char* typeName = nullptr;
    const HdKeloAovChannel* const rawChannel = variable.raw ? findHdKeloAovChannel(variable.sourceName) : nullptr;
    if (variable.cryptomatte)
        typeName = "RenderChannelCryptomatte";
    else if (variable.primvar || variable.sampler)
        typeName = "RenderChannelExtraTex";
    else if (variable.lpe)
        typeName = "RenderChannelLightSelect";
    else if (rawChannel)
        typeName = rawChannel->pluginType.c_str();
    return typeName && _exporter.acceptsPlugin(typeName);
}

Plugin* DirectRenderVars::exportCryptomatte(const Variable& variable) {
    Plugin* const channel = _exporter.plugMan().createPluginById(kRenderChannelCryptomatteId);
    if (!channel) return nullptr;
    const int idType =
        renderVarValue<int>(variable.prim.GetAttribute(TfToken(kAovSettings + "cryptomatte:id_type")), UsdTimeCode::Default(), 2);
    attachParameter(_exporter, channel, std::make_unique<DefIntParam>("id_type", idType, 0));
    // The source name is passed on only for ID type 3; with the fallback of 2 it is not used here.
    if (idType == 3)
        attachParameter(_exporter, channel, std::make_unique<DefStringParam>("user_attribute", variable.sourceName.c_str()));
    return channel;
}

// Searches the stage for a texture slot with the given name and exports the shader input behind
// it, with output receiving the name of the shader's output. The first slot that has both the name
// and a shader attribute decides, even if its export gives null.
Plugin* DirectRenderVars::findExtraTexture(const std::string& name, double time, std::string& output) {
    const UsdTimeCode at(time);
    for (const UsdPrim& candidate : _exporter.options().stage->Traverse()) {
        // The stage's count, held to the bound the material path reads counts with.
        constexpr int kMaxExtraTextures = 1024;
        // A prim without the count attribute gives 0 and is passed over, and a negative count is
        // raised to 0. A count of 2 looks at inputs:aov_extratex_0_name and
        // inputs:aov_extratex_1_name.
        const int count = std::clamp(
            renderVarValue<int>(candidate.GetAttribute(TfToken("inputs:aov_extratex_count")), at), 0, kMaxExtraTextures);
        for (int j = 0; j < count; ++j) {
            const std::string slot = "aov_extratex_" + std::to_string(j);
            if (renderVarValue<std::string>(candidate.GetAttribute(TfToken("inputs:" + slot + "_name")), at) != name) continue;
            const UsdAttribute shader = candidate.GetAttribute(TfToken("inputs:" + slot + "_shader"));
            if (shader.IsValid()) return _shading.exportInputSource(shader, time, true, output, false);
        }
    }
    return nullptr;
}

Plugin* DirectRenderVars::exportPrimvarChannel(const Variable& variable, double time) {
    KeloUsdPlugMan& plugMan = _exporter.plugMan();
    Plugin* const primvarColor = plugMan.createPluginById(kTexUserColorId);
    if (!primvarColor) return nullptr;
    attachParameter(_exporter, primvarColor,
                    std::make_unique<DefStringParam>("user_attribute", variable.sourceName.c_str()));
    attachParameter(_exporter, primvarColor, std::make_unique<DefIntParam>("attribute_priority", 1, 0));
    attachParameter(_exporter, primvarColor, std::make_unique<DefAColorParam>("default_color", AColor{}, 0));

    Plugin* const channel = plugMan.createPluginById(kRenderChannelExtraTexId);
    Plugin* const fallback = plugMan.createPluginById(kTexAColorId);
    // The fallback colour is created up front, so the channel has a texture even when the search
    // below finds none.
    if (!channel || !fallback) return nullptr;
    std::string output;
    Plugin* source = nullptr;
    // Only an authored name starts the search, which visits the whole stage. The name is read at
    // the export time here, unlike the default-time copy in variable.
    if (const UsdAttribute name = variable.prim.GetAttribute(TfToken("sourceName")); name.HasAuthoredValue())
        source = findExtraTexture(renderVarValue<std::string>(name, UsdTimeCode(time)), time, output);
    if (!source) {
        source = fallback;
        // A failed search may have left an output name that belongs to another plugin; the
        // fallback is connected without one.
        output.clear();
    }
    Plugin* const texture = _shading.adaptToColor(source, output);
    // An empty output is passed as null, meaning no particular output is named.
    attachParameter(_exporter, channel,
                    std::make_unique<DefPluginParam>("texmap", texture, output.empty() ? nullptr : output.c_str(), 0));
    return channel;
}

Plugin* DirectRenderVars::exportLightSelect(const Variable& variable) {
    Plugin* const channel = _exporter.plugMan().createPluginById(kRenderChannelLightSelectId);
    if (!channel) return nullptr;
    // Mode and expression go together: without a source name neither is set, and the channel keeps
    // its own defaults.
    if (!variable.sourceName.empty()) {
        attachParameter(_exporter, channel, std::make_unique<DefIntParam>("light_select_mode", 9, 0));
        attachParameter(_exporter, channel,
                        std::make_unique<DefStringParam>("light_path_expression", variable.sourceName.c_str()));
    }
    attachParameter(_exporter, channel, std::make_unique<DefIntParam>("consider_for_aa", 1, 0));
    attachParameter(_exporter, channel, std::make_unique<DefIntParam>("color_mapping", 1, 0));
    attachParameter(_exporter, channel, std::make_unique<DefIntParam>("kfb_color_corrections", 0, 0));
    return channel;
}

Plugin* DirectRenderVars::exportSamplerChannel(const Variable& variable) {
    Plugin* const channel = _exporter.plugMan().createPluginById(kRenderChannelExtraTexId);
    Plugin* const sampler = _exporter.plugMan().createPluginById(kTexSamplerId);
    if (!channel || !sampler) return nullptr;
    // A copy, because variable is const and adaptToColor gets a string it may change; the
    // connection below uses the value as it stands after that call.
    std::string output = variable.samplerOutput;
    Plugin* const texture = _shading.adaptToColor(sampler, output);
    attachParameter(_exporter, channel,
                    std::make_unique<DefPluginParam>("texmap", texture, output.empty() ? nullptr : output.c_str(), 0));
    return channel;
}

Plugin* DirectRenderVars::exportRawChannel(const Variable& variable) {
    const HdKeloAovChannel* const row = findHdKeloAovChannel(variable.sourceName);
    if (!row) return nullptr;
    // The plugin type comes from the table row as text, so it is created by type name and not by a
    // fixed ID.
    Plugin* const channel = _exporter.plugMan().createPluginByType(row->pluginType.c_str());
    if (!channel) return nullptr;
    // An alias of 0 in the table means that none is set.
    if (row->alias != 0) attachParameter(_exporter, channel, std::make_unique<DefIntParam>("alias", row->alias, 0));
    const KeloParameterListDesc* const descriptions = parameterDescriptionsOf(channel);
    // The plugin type differs from row to row, so each setting is attached only where the plugin
    // describes a parameter of that name.
    for (const auto& [name, value] : {std::pair{"consider_for_aa", 1}, {"color_mapping", 1}, {"kfb_color_corrections", 0}})
        if (descriptions && descriptions->findParamDefIndex(name) >= 0)
            attachParameter(_exporter, channel, std::make_unique<DefIntParam>(name, value, 0));
    return channel;
}

// Copies authored settings onto the channel by walking the plugin's parameter descriptions and
// looking for a matching attribute. For an lpe variable, color_mapping is read from
// driver:parameters:aov:kelo:lightSelect:color_mapping.
void DirectRenderVars::importChannelSettings(const Variable& variable, Plugin* channel) {
    const KeloParameterListDesc* const descriptions = parameterDescriptionsOf(channel);
    KeloPluginInterface* const target = getKeloPluginInterface(channel);
    if (!descriptions || !target) return;
    // Plain primvar and raw variables use their source name as the group; the cases below replace
    // it. Cryptomatte is again tested before the others.
    std::string prefix = kAovSettings + variable.sourceName + ':';
    if (variable.cryptomatte)
        prefix = kAovSettings + "cryptomatte:";
    else if (variable.lpe)
        prefix = kAovSettings + "lightSelect:";
    else if (variable.sampler)
        prefix = kAovSettings + "sampler_" + variable.samplerOutput + ':';
    for (int i = 0; i < descriptions->getNumParamDefs(); ++i) {
        const KeloParamDef* const def = descriptions->getParamDef(i);
        // Parameter types from the output textures upwards are results of the plugin, not inputs,
        // so they are not looked up.
        if (!def || !def->name || def->type >= kParamOutputTexture) continue;
        const UsdAttribute attribute = variable.prim.GetAttribute(TfToken(prefix + def->name));
        // Without an attribute, the value set while the channel was built, or the plugin's
        // default, stays in place.
        if (!attribute.IsValid()) continue;
        if (KeloPluginParameter* const made = _exporter.makeParameter(attribute, *def)) target->setParameter(made);
    }
}

Plugin* DirectRenderVars::exportUsdRenderVar(const UsdPrim& prim, double time) {
    KeloUsdPluginTable& cache = _exporter.cache(KeloUsdDirectExporter::renderVarCache);
    const std::string key = prim.GetPath().GetString();
    // A stored null is returned as well, so a variable once turned down is not examined again.
    if (const auto found = cache.find(key.c_str()); found != cache.end()) return found.value();

    const Variable variable(prim);
    if (_exporter.options().filter && !typeAccepted(variable)) {
        cache.insert(key.c_str(), nullptr);
        return nullptr;
    }
    // A channel that cannot be made is not cached, so a later visit tries again.
    Plugin* channel = nullptr;
    if (variable.cryptomatte) {
        if (!(channel = exportCryptomatte(variable))) return nullptr;
    } else if (variable.primvar) {
        if (!(channel = exportPrimvarChannel(variable, time))) return nullptr;
    } else if (variable.lpe) {
        if (!(channel = exportLightSelect(variable))) return nullptr;
    }
    // Names starting with "bind:" give no channel here, and the null is not cached.
    if (variable.bind) return nullptr;
    // For a sampler name this channel takes the place of one made from the source type above.
    if (variable.sampler && !(channel = exportSamplerChannel(variable))) return nullptr;
    // A raw name without a table row falls through with a null channel, which is cached below. A
    // row whose plugin cannot be created returns early and stays uncached.
    if (!channel && variable.raw && findHdKeloAovChannel(variable.sourceName) &&
        !(channel = exportRawChannel(variable)))
        return nullptr;

    if (channel) {
        attachParameter(_exporter, channel, std::make_unique<DefStringParam>("name", variable.aovName.c_str()));
        // Runs after the channel is built, so that authored settings are applied on top of the
        // values chosen by the export functions.
        importChannelSettings(variable, channel);
    }
    cache.insert(key.c_str(), channel);
    return channel;
}

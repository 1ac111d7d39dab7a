/*
 * Turns one AOV binding of a render pass into a channel plug-in. The constructor reads the
 * binding's settings into members, the predicates classify the variable from them, and
 * createPlugin uses the builder of the first kind that matches, then lets the exporter copy the
 * settings onto the result. needsPlugin asks the same predicates, so a caller that tests it first
 * stays out of the error branch. Bind and extra texture variables also depend on what the exporter
 * has recorded, so their answer can change while the scene is being exported.
 */
#include "hdKelo/settings/render_var.h"

#include "hdKelo/converters.h"
#include "hdKelo/exporter/exporter.h"
#include "hdKelo/exporter/primvar_checks.h"
#include "hdKelo/settings/render_channels.h"

#include "pxr/base/tf/diagnostic.h"

#include <usdprovider/aov_channels.h>

#include <algorithm>

PXR_NAMESPACE_USING_DIRECTIVE

HD_KELO_DEFINE_TOKEN_SET(renderVarTokens, HD_KELO_RENDER_VAR_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(renderVarDataTypeTokens, HD_KELO_RENDER_VAR_DATA_TYPE_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(velocityAovTokens, HD_KELO_VELOCITY_AOV_TOKENS)

namespace {

// "sampler:uvCoord" selects the output uvCoord; the constructor keeps the part after the prefix in
// samplerOutput.
constexpr std::string_view renderVarSamplerPrefix = "sampler:";
constexpr std::string_view renderVarBindPrefix = "bind:";

const VtValue* findRenderVarSetting(const HdAovSettingsMap& settings, const TfToken& key) {
    const auto found = settings.find(key);
    return found == settings.end() ? nullptr : &found->second;
}

void renderVarError(const HdKeloExporter& exporter, const std::string& text) {
    if (exporter.logSink) exporter.logSink->messageLevel9998("%s", text.c_str());
}

// The names of a plug-in type's parameters; empty without a renderer.
std::vector<std::string> renderVarTypeParameters(HdKeloExporter& exporter, const std::string& type) {
    const Kelo::PluginMetaImpl* meta = exporter.getPluginTypeMeta(type);
    return meta ? meta->propertyNames() : std::vector<std::string>();
}

bool hasParameter(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Base "cryptomatte" and parameter "id_type" give a key ending in "cryptomatte:id_type"; the long
// form repeats the base and ends in "cryptomatte:cryptomatte_id_type".
TfToken aovParamKey(const std::string& base, const std::string& parameter) {
    return TfToken("driver:parameters:aov:kelo:" + base + ":" + parameter);
}

TfToken aovParamKeyLong(const std::string& base, const std::string& parameter) {
    return TfToken("driver:parameters:aov:kelo:" + base + ":" + base + "_" + parameter);
}

// A setting that is absent leaves its member as initialised. The name starts as the binding's
// aovName, which an aov_name setting can replace.
HdKeloRenderVar::HdKeloRenderVar(const HdRenderPassAovBinding& binding)
    : name(binding.aovName.GetString()), settings(binding.aovSettings) {
    const auto& t = renderVarTokens();
    if (const VtValue* value = findRenderVarSetting(settings, t.aov_name)) vtValueToString(*value, name, 0, 1);
    // Kept in two forms: the string for prefix tests and for building keys, the token for
    // comparison with the token sets and for requirePrimvar.
    if (const VtValue* value = findRenderVarSetting(settings, t.sourceName)) {
        vtValueToString(*value, sourceName, 0, 1);
        vtValueToToken(*value, sourceNameToken, 0);
    }
    if (const VtValue* value = findRenderVarSetting(settings, t.sourceType)) vtValueToToken(*value, sourceType, 0);
    if (const VtValue* value = findRenderVarSetting(settings, t.dataType)) vtValueToToken(*value, dataType, 0);
    const VtValue* flag = findRenderVarSetting(settings, t.aov_kelo_cryptomatte);
    // The general key is consulted only when the Kelo one is missing or cannot be read as a bool,
    // so an explicit false there is final.
    if (!flag || !vtValueToBool(*flag, cryptomatte, 0, 1))
        if (const VtValue* other = findRenderVarSetting(settings, t.aov_cryptomatte))
            vtValueToBool(*other, cryptomatte, 0, 1);
    if (sourceName.starts_with(renderVarSamplerPrefix)) samplerOutput = sourceName.substr(renderVarSamplerPrefix.size());
}

// The prefix alone is enough, so a "bind:" variable gets its channel even if no outputs are
// recorded for it.
bool HdKeloRenderVar::isBind(const HdKeloExporter& exporter) const {
    return !exporter.aovBinds(sourceName).outputs.empty() || sourceName.starts_with(renderVarBindPrefix);
}

bool HdKeloRenderVar::isExtraTex(const HdKeloExporter& exporter) const {
    return !exporter.aovExtraTextures(sourceName).empty() || sourceNameToken == renderVarTokens().extratex;
}

// The lookup is part of the test because createRawChannel dereferences its result without asking
// again.
bool HdKeloRenderVar::isRaw() const {
    return sourceType == renderVarTokens().raw && findHdKeloAovChannel(sourceName) != nullptr;
}

bool HdKeloRenderVar::isLpe() const { return sourceType == renderVarTokens().lpe; }

bool HdKeloRenderVar::isPrimvar() const { return sourceType == renderVarTokens().primvar; }

// The flag has no effect unless the source type is primvar. As each cryptomatte variable is also a
// primvar one, createPlugin must test for cryptomatte first.
bool HdKeloRenderVar::isCryptomatte() const { return cryptomatte && isPrimvar(); }

bool HdKeloRenderVar::isSampler() const { return sourceName.starts_with(renderVarSamplerPrefix); }

// Covers the kinds that createPlugin has a branch for, with cryptomatte included in isPrimvar. A
// new kind has to be added in both places.
bool HdKeloRenderVar::needsPlugin(const HdKeloExporter& exporter) const {
    return isBind(exporter) || isExtraTex(exporter) || isRaw() || isLpe() || isPrimvar() || isSampler();
}

// The key base depends on the kind. For "sampler:uvCoord" the key continues with
// "sampler_uvCoord:" and the parameter; for a light path expression the base is "lightSelect", as
// the source name holds the expression itself.
TfToken HdKeloRenderVar::paramKey(const std::string& parameter) const {
    if (isSampler()) return TfToken("driver:parameters:aov:kelo:sampler_" + samplerOutput + ":" + parameter);
    const std::string base = isCryptomatte() ? "cryptomatte" : isLpe() ? "lightSelect" : sourceName;
    return aovParamKey(base, parameter);
}

TfToken HdKeloRenderVar::paramKeyLong(const std::string& parameter) const {
    return aovParamKeyLong(isCryptomatte() ? "cryptomatte" : sourceName, parameter);
}

const VtValue* HdKeloRenderVar::findParamSetting(const std::string& parameter) const {
    if (const VtValue* value = findRenderVarSetting(settings, paramKey(parameter))) return value;
    return findRenderVarSetting(settings, paramKeyLong(parameter));
}

// Without a matching setting, out is not touched, so a caller can preload a default, as
// createSamplerChannel does with "uv".
bool HdKeloRenderVar::getSettingString(const std::string& parameter, std::string& out) const {
    const VtValue* value = findParamSetting(parameter);
    return value && vtValueToString(*value, out, 0, 1);
}

// Precondition: isRaw() is true, otherwise there is no table entry to dereference.
Kelo::Plugin HdKeloRenderVar::createRawChannel(HdKeloExporter& exporter, const std::string& pluginName) const {
    const HdKeloAovChannel& element = *findHdKeloAovChannel(sourceName);
    const Kelo::Plugin plugin = exporter.getOrCreatePluginOfType(pluginName, element.pluginType);
    if (element.alias != 0) exporter.setInt(plugin, "alias", element.alias);
    exporter.setString(plugin, "name", name);
    // Channel types differ in the parameters they have, so each of the next three is set only
    // where the metadata lists it. With no metadata the list is empty and none is set.
    const std::vector<std::string> parameters = renderVarTypeParameters(exporter, element.pluginType);
    if (hasParameter(parameters, "consider_for_aa")) exporter.setBool(plugin, "consider_for_aa", true);
    if (hasParameter(parameters, "color_mapping")) exporter.setBool(plugin, "color_mapping", true);
    if (hasParameter(parameters, "kfb_color_corrections")) exporter.setBool(plugin, "kfb_color_corrections", false);
    // A clamp setting reaches the plug-in with the other settings.
    const auto& velocity = velocityAovTokens();
    if (sourceNameToken == velocity.velocity && !settings.contains(velocity.clamp_velocity))
        exporter.setBool(plugin, "clamp_velocity", false);
    return plugin;
}

Kelo::Plugin HdKeloRenderVar::createCryptomatteChannel(HdKeloExporter& exporter,
                                                       const std::string& pluginName) const {
    const Kelo::Plugin plugin = exporter.getOrCreatePlugin(pluginName, "RenderChannelCryptomatte");
    exporter.setString(plugin, "name", name);
    int idType = 0;
    const VtValue* setting = findParamSetting("id_type");
    // A missing or unreadable id_type becomes 2. A readable one is not written here, because
    // applyAovParams later finds it under the same keys; only 3 needs the extra step of naming the
    // attribute.
    if (!setting || !vtValueToInt(*setting, idType, 0, 1)) {
        exporter.setInt(plugin, "id_type", 2);
    } else if (idType == 3) {
        // By user attribute: the source name names the primvar.
        if (sourceName.empty()) {
            renderVarError(exporter, "Render product \"" + name + "\": Missing primvar name!");
        } else {
            exporter.setString(plugin, "user_attribute", sourceName);
            exporter.requirePrimvar(sourceNameToken);
        }
    }
    return plugin;
}

// Takes two plug-ins: a user texture that reads the attribute and a channel that shows it. The
// data type picks both together so that their value kinds agree: float gives TexUserScalar with
// RenderChannelExtraTexFloat, int and int64 give the integer pair, and everything else, a missing
// data type included, is treated as colour.
Kelo::Plugin HdKeloRenderVar::createPrimvarChannel(HdKeloExporter& exporter, const std::string& pluginName) const {
    // The mapped name goes both to the texture and to requirePrimvar, so that the two speak of the
    // same attribute.
    const std::string attribute = mapPrimvarNameString(sourceName);
    const std::string textureName = pluginName + "|input";
    const auto& types = renderVarDataTypeTokens();
    Kelo::Plugin texture;
    const char* channelType = "RenderChannelExtraTex";
    if (dataType == types.float_) {
        texture = exporter.getOrCreatePlugin(textureName, "TexUserScalar");
        exporter.setFloat(texture, "default_value", 0.0f);
        channelType = "RenderChannelExtraTexFloat";
    } else if (dataType == types.int_ || dataType == types.int64) {
        texture = exporter.getOrCreatePlugin(textureName, "TexUserInteger");
        exporter.setInt(texture, "default_value", 0);
        channelType = "RenderChannelExtraTexInt";
    } else {
        texture = exporter.getOrCreatePlugin(textureName, "TexUserColor");
        exporter.setAColor(texture, "default_color", KUtils::AColor{{0.0f, 0.0f, 0.0f}, 0.0f});
    }
    exporter.setString(texture, "user_attribute", attribute);
    exporter.setInt(texture, "attribute_priority", 1);
    const Kelo::Plugin plugin = exporter.getOrCreatePlugin(pluginName, channelType);
    exporter.setString(plugin, "name", name);
    exporter.setPlugin(plugin, "texmap", texture);
    exporter.requirePrimvar(TfToken(attribute));
    return plugin;
}

Kelo::Plugin HdKeloRenderVar::createSamplerChannel(HdKeloExporter& exporter, const std::string& pluginName) const {
    Kelo::PluginOutput samplerOutputPlugin;
    static_cast<Kelo::Plugin&>(samplerOutputPlugin) = exporter.getSampler();
    samplerOutputPlugin.output = samplerOutput;
    const Kelo::Plugin plugin = exporter.getOrCreatePlugin(pluginName, "RenderChannelExtraTex");
    exporter.setString(plugin, "name", name);
    exporter.setPluginOutput(plugin, "texmap", exporter.makeColorOutput(samplerOutputPlugin));
    // An unknown output only causes a warning; the channel is already set up and is returned all
    // the same.
    if (!hasParameter(renderVarTypeParameters(exporter, "TexSampler"), samplerOutput))
        exporter.warn("Invalid sampler output name: \"" + samplerOutput + "\"!");
    if (samplerOutput == "uvCoord" || samplerOutput == "uvCoordClamp" || samplerOutput == "uvCoordTile") {
        // These three outputs depend on a UV primvar, which is "uv" unless the uv_set_name setting
        // names another.
        std::string uvSet = "uv";
        getSettingString("uv_set_name", uvSet);
        exporter.requirePrimvar(TfToken(uvSet));
    }
    return plugin;
}

// The order of the tests decides where several kinds apply: a primvar variable whose source name
// has extra textures recorded is exported as an extra texture channel, since recorded outputs are
// checked before the source type.
void HdKeloRenderVar::createPlugin(HdKeloExporter& exporter) const {
    const std::string pluginName = "|data|re|" + name;
    Kelo::Plugin plugin;
    if (isBind(exporter)) {
        // "bind:mask" is looked up as "mask"; a name without the prefix is used whole.
        const std::string bindName =
            sourceName.starts_with(renderVarBindPrefix) ? sourceName.substr(renderVarBindPrefix.size()) : sourceName;
        plugin = exportAovBindChannel(exporter, pluginName, name, bindName);
    } else if (isExtraTex(exporter)) {
        std::string textureName = sourceName;
        // The bare extratex source name is generic, so the texture name comes from a setting;
        // without one, the source name itself is looked up.
        if (sourceName == renderVarTokens().extratex.GetString()) getSettingString("extratex", textureName);
        plugin = exportExtraTexChannel(exporter, pluginName, name, textureName);
    } else if (isRaw()) {
        plugin = createRawChannel(exporter, pluginName);
    } else if (isLpe()) {
        plugin = exporter.getOrCreatePlugin(pluginName, "RenderChannelLightSelect");
        exporter.setString(plugin, "name", name);
        exporter.setInt(plugin, "light_select_mode", 9);
        exporter.setString(plugin, "light_path_expression", sourceName);
        exporter.setBool(plugin, "consider_for_aa", true);
        exporter.setBool(plugin, "color_mapping", true);
        exporter.setBool(plugin, "kfb_color_corrections", false);
    } else if (isCryptomatte()) {
        plugin = createCryptomatteChannel(exporter, pluginName);
    } else if (isPrimvar()) {
        plugin = createPrimvarChannel(exporter, pluginName);
    } else if (isSampler()) {
        plugin = createSamplerChannel(exporter, pluginName);
    } else {
        TF_CODING_ERROR("Invalid HdKeloRenderVar");
    }
    if (plugin.handle) {
        // Must follow the builders, so that the binding's settings are written over the defaults
        // they set.
        exporter.applyAovParams(plugin, *this, {});
        return;
    }
    renderVarError(exporter, "Failed to create AOV \"" + name + "\"!");
    // Uses the same plug-in and channel name, so the AOV still has a channel, though with no
    // texture and no settings applied.
    const Kelo::Plugin fallback = exporter.getOrCreatePlugin(pluginName, "RenderChannelExtraTex");
    exporter.setString(fallback, "name", name);
}

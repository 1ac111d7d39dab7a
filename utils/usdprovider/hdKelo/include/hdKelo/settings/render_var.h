// One output channel a render product asks for, read from its AOV binding,
// and the render-channel plug-in "|data|re|<name>" it becomes. The kind of
// channel follows the variable's source: a built-in render element, a light
// path expression, a cryptomatte, a primvar read back as a texture, an
// output of the shared sampler, a shader output bound to the AOV or a named
// extra texture. Every channel parameter may further be set from the
// binding's "driver:parameters:aov:kelo:..." settings.
#pragma once

#include "hdKelo/token_set.h"

#include "pxr/base/tf/token.h"
#include "pxr/imaging/hd/aov.h"

#include <usdprovider/kelo_renderer.h>

#include <set>
#include <string>

class HdKeloExporter;

#define HD_KELO_RENDER_VAR_TOKENS(X)                                                \
    X(primvars_st, "primvars:st")                                                   \
    X(aov_name, "driver:parameters:aov:name")                                       \
    X(aov_format, "driver:parameters:aov:format")                                   \
    X(aov_clearValue, "driver:parameters:aov:clearValue")                           \
    X(aov_kelo_cryptomatte, "driver:parameters:aov:kelo:cryptomatte")               \
    X(aov_cryptomatte, "driver:parameters:aov:cryptomatte")                         \
    X(aov_kelo_cryptomatte_num_level, "driver:parameters:aov:kelo:cryptomatte:num_level") \
    X(sourceType, "sourceType")                                                     \
    X(sourceName, "sourceName")                                                     \
    X(dataType, "dataType")                                                         \
    X(raw, "raw")                                                                   \
    X(lpe, "lpe")                                                                   \
    X(primvar, "primvar")                                                           \
    X(color, "C.*")                                                                 \
    X(extratex, "extratex")

#define HD_KELO_RENDER_VAR_DATA_TYPE_TOKENS(X) \
    X(int_, "int")                             \
    X(int64, "int64")                          \
    X(float_, "float")

#define HD_KELO_VELOCITY_AOV_TOKENS(X) \
    X(velocity, "velocity")            \
    X(clamp_velocity, "driver:parameters:aov:kelo:velocity:clamp_velocity")

HD_KELO_DECLARE_TOKEN_SET(renderVarTokens, HD_KELO_RENDER_VAR_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(renderVarDataTypeTokens, HD_KELO_RENDER_VAR_DATA_TYPE_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(velocityAovTokens, HD_KELO_VELOCITY_AOV_TOKENS)

class HdKeloRenderVar {
public:
    explicit HdKeloRenderVar(const PXR_NS::HdRenderPassAovBinding& binding);

    bool isBind(const HdKeloExporter& exporter) const;
    bool isExtraTex(const HdKeloExporter& exporter) const;
    bool isRaw() const;
    bool isLpe() const;
    bool isPrimvar() const;
    bool isCryptomatte() const;
    bool isSampler() const;
    bool needsPlugin(const HdKeloExporter& exporter) const;

    // Makes and fills the channel plug-in; failures reach only the log.
    void createPlugin(HdKeloExporter& exporter) const;

    // The settings keys of one channel parameter: the short form first, then the long one.
    PXR_NS::TfToken paramKey(const std::string& parameter) const;
    PXR_NS::TfToken paramKeyLong(const std::string& parameter) const;
    // The parameter's setting read as text; false leaves `out` unchanged.
    bool getSettingString(const std::string& parameter, std::string& out) const;

    std::string name;
    std::string sourceName;
    PXR_NS::TfToken sourceNameToken;
    PXR_NS::TfToken sourceType;
    PXR_NS::TfToken dataType;
    bool cryptomatte = false;
    // What follows "sampler:" in the source name; empty for other variables.
    std::string samplerOutput;
    PXR_NS::HdAovSettingsMap settings;

private:
    Kelo::Plugin createRawChannel(HdKeloExporter& exporter, const std::string& pluginName) const;
    Kelo::Plugin createCryptomatteChannel(HdKeloExporter& exporter, const std::string& pluginName) const;
    Kelo::Plugin createPrimvarChannel(HdKeloExporter& exporter, const std::string& pluginName) const;
    Kelo::Plugin createSamplerChannel(HdKeloExporter& exporter, const std::string& pluginName) const;
    // The setting under the parameter's short key, else its long key; null when neither.
    const PXR_NS::VtValue* findParamSetting(const std::string& parameter) const;
};

// The channel settings' key forms, filled with a base and a parameter name.
PXR_NS::TfToken aovParamKey(const std::string& base, const std::string& parameter);
PXR_NS::TfToken aovParamKeyLong(const std::string& base, const std::string& parameter);

// What the render delegate's settings reach besides the settings record: the
// renderer's settings plug-ins by type, the colour-space switch of the environment, and the dispatcher that
// decides what each render setting means.
#pragma once

#include "hdKelo/tracked_param.h"

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"

#include <usdprovider/kelo_renderer.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class HdKeloExporter;
class HdKeloRenderSettings;

// "kfu" and the type name: the name of the settings plug-in made for a type.
std::string kfuPluginName(std::string_view type);

// The renderer's settings plug-ins, one slot per type, each made on first use.
class HdKeloSettingsPluginCache {
public:
    explicit HdKeloSettingsPluginCache(HdKeloExporter& exporter) : exporter(exporter) {}

    // The slot's plug-in, made (named by `kfuPluginName`) while the slot is
    // empty; without a renderer the slot stays empty and the next call asks again.
    Kelo::Plugin get(const std::string& type, Kelo::Plugin& slot);

#define HD_KELO_SETTINGS_PLUGIN_ACCESSOR(Type) \
    Kelo::Plugin get##Type() { return get(#Type, slot##Type); }
#define HD_KELO_SETTINGS_PLUGIN_TYPES(X)                                                                         \
    X(OutputDeepWriter) X(SettingsColorMapping) X(SettingsDMCSampler) X(SettingsEnvironment) X(SettingsGI)        \
    X(SettingsImageSampler) X(SettingsLightCache) X(SettingsMotionBlur) X(SettingsOptions) X(SettingsOutput)      \
    X(SettingsRaycaster) X(SettingsRegionsGenerator) X(SettingsRTEngine) X(SettingsUnitsInfo)
    HD_KELO_SETTINGS_PLUGIN_TYPES(HD_KELO_SETTINGS_PLUGIN_ACCESSOR)
#undef HD_KELO_SETTINGS_PLUGIN_ACCESSOR

private:
    HdKeloExporter& exporter;
#define HD_KELO_SETTINGS_PLUGIN_SLOT(Type) Kelo::Plugin slot##Type;
    HD_KELO_SETTINGS_PLUGIN_TYPES(HD_KELO_SETTINGS_PLUGIN_SLOT)
#undef HD_KELO_SETTINGS_PLUGIN_SLOT
};

// An integer environment variable read once per process with "%i".
class HdKeloEnvironmentSetting {
public:
    // `name` must outlive the setting (a static text).
    HdKeloEnvironmentSetting(const char* name, int defaultValue) : name(name), defaultValue(defaultValue) {}
    HdKeloEnvironmentSetting(const HdKeloEnvironmentSetting&) = delete;
    HdKeloEnvironmentSetting& operator=(const HdKeloEnvironmentSetting&) = delete;

    // Set and not empty, as first read.
    bool isPresent();
    // The value when present (the default when its text is no number);
    // nothing when absent.
    std::optional<int> value();

private:
    void read();

    const char* name;
    int defaultValue;
    std::once_flag readOnce;
    int cached = 0;
    bool present = false;
};

// KFH_RGB_COLOR_SPACE: the colour space the scene's colours are in.
HdKeloEnvironmentSetting& colorSpaceSetting();

// The frame count of a batch command line ("-n <count>"); 1 without one.
int batchFrameCount(const PXR_NS::VtValue& value);

// The path normalised, or a copy when empty.
std::string normalisedPathText(const std::string& path);

// Applies one accepted render setting (an empty value already replaced by
// its default) to the record, the exporter and the renderer's settings
// plug-ins; true when the key was taken, also by a step that does nothing.
// `flags` are the delegate's and change nothing in production mode.
bool applyRenderSetting(HdKeloRenderSettings& record, const PXR_NS::TfToken& key, const PXR_NS::VtValue& value,
                        int flags);

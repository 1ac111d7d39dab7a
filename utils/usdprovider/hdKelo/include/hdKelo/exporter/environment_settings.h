// The renderer's environment as the dome light describes it: a colour and an
// optional texture per environment channel and a global light level, read
// from the dome light's "kelo:env:" attributes, overridable by render
// settings, and written into the environment settings plug-in.
#pragma once

#include "hdKelo/tracked_param.h"

#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/usd/sdf/path.h"

#include <usdprovider/kelo_renderer.h>

#include <cstdint>
#include <string>

class HdKeloExporter;

// One environment channel: its attribute keys carry `keyPrefix`, its
// environment parameters `channelName`.
struct HdKeloEnvironmentSlot {
    HdKeloEnvironmentSlot(std::string keyPrefix, std::string channelName);

    // Reads the channel's attributes of the dome light.
    void sync(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path);
    // Writes the channel's "use_", colour, multiplier and texture parameters;
    // an unused channel shows the background's colour and texture.
    void exportChannel(HdKeloExporter& exporter, const Kelo::Plugin& settingsPlugin,
                       const Kelo::Plugin& backgroundTexture, const KUtils::Color& backgroundColor);
    // The channel's texture, made when it is used with a file and deleted
    // otherwise; empty when it has none.
    Kelo::Plugin exportTexture(HdKeloExporter& exporter);

    std::string keyPrefix;
    std::string channelName;
    HdKeloCachedBool use;
    HdKeloCachedBool fromDome;
    HdKeloCachedVec3f color;
    HdKeloCachedString file;
    TrackedParam<float> texMult;
    HdKeloCachedInt mappingType;
    HdKeloCachedString rgbColorSpace;
    HdKeloCachedInt transferFunction;
    TrackedParam<float> gamma;
    TrackedParam<float> hueOffset;
    TrackedParam<float> saturationOffset;
    Kelo::Plugin texture;
    Kelo::Plugin uvwGenerator;
    Kelo::Plugin bitmapBuffer;
};

class HdKeloEnvironmentSettings {
public:
    HdKeloEnvironmentSettings();

    // Reads the dome light's environment attributes, unless a render setting
    // has overridden the environment.
    void sync(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& domeLightPath);
    // Writes the environment settings plug-in and returns it.
    Kelo::Plugin exportSettings(HdKeloExporter& exporter);
    // Takes one of the environment render settings; false for another key or
    // an object count that is no int.
    bool applyRenderSetting(const PXR_NS::TfToken& key, const PXR_NS::VtValue& value);

    HdKeloEnvironmentSlot background{"bg", "bg"};
    // Kept for a background plate; nothing fills it, so it is never in use.
    HdKeloEnvironmentSlot backgroundPlate{"bg_plate", "bg_plate"};
    HdKeloEnvironmentSlot globalIllumination{"gi", "gi"};
    HdKeloEnvironmentSlot reflection{"rl", "reflect"};
    HdKeloEnvironmentSlot refraction{"rr", "refract"};
    HdKeloEnvironmentSlot secondaryMatte{"sm", "secondary_matte"};
    TrackedParam<float> globalLightLevel;
    std::int32_t numEnvironmentObjects = 0;
    bool overridden = false;
};

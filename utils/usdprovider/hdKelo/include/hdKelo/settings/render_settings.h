// The exporter's render-settings record: what the delegate's render settings
// leave for the exporter, the camera and the geometry to read, with the
// eleven switches that turn whole features on or off. The exporter renders
// in production mode only, so the interactive ("kelo:ipr:") forms of the
// switches are recognised but never stored.
#pragma once

#include "hdKelo/obj_properties.h"
#include "hdKelo/delegate/render_delegate_settings.h"
#include "hdKelo/token_set.h"
#include "hdKelo/tracked_param.h"

#include "pxr/base/gf/vec4f.h"
#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"
#include "pxr/usd/sdf/path.h"

#include <array>
#include <set>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

class HdKeloExporter;

// The keys the settings dispatcher compares against, table by table. Each
// table is built on first use and then never changes.
#define HD_KELO_IMAGE_SAMPLER_TOKENS(X)                                                     \
    X(SettingsImageSampler, "SettingsImageSampler")                                         \
    X(type, "kelo:SettingsImageSampler_type")                                               \
    X(render_mask_mode, "kelo:SettingsImageSampler_render_mask_mode")                       \
    X(render_mask_texture, "kelo:SettingsImageSampler_render_mask_texture")                 \
    X(render_mask_objects, "kelo:SettingsImageSampler_render_mask_objects")                 \
    X(render_mask_object_ids, "kelo:SettingsImageSampler_render_mask_object_ids")           \
    X(progressive_threshold, "kelo:SettingsImageSampler_progressive_threshold")             \
    X(progressive_maxTime, "kelo:SettingsImageSampler_progressive_maxTime")

#define HD_KELO_MOTION_BLUR_TOKENS(X)                                       \
    X(SettingsMotionBlur, "SettingsMotionBlur")                             \
    X(on, "kelo:SettingsMotionBlur_on")                                     \
    X(geom_samples, "kelo:SettingsMotionBlur_geom_samples")                 \
    X(duration, "kelo:SettingsMotionBlur_duration")                         \
    X(bias, "kelo:SettingsMotionBlur_bias")                                 \
    X(shutter_efficiency, "kelo:SettingsMotionBlur_shutter_efficiency")     \
    X(interval_center, "kelo:SettingsMotionBlur_interval_center")           \
    X(camera_motion_blur, "kelo:SettingsMotionBlur_camera_motion_blur")     \
    X(sampling_type, "kelo:SettingsMotionBlur_sampling_type")

#define HD_KELO_PROFILER_TOKENS(X)                                  \
    X(mode, "kelo:SettingsProfiler_mode")                           \
    X(max_depth, "kelo:SettingsProfiler_max_depth")                 \
    X(output_directory, "kelo:SettingsProfiler_output_directory")   \
    X(output_filename, "kelo:SettingsProfiler_output_filename")     \
    X(output_suffix, "kelo:SettingsProfiler_output_suffix")

#define HD_KELO_RT_ENGINE_TOKENS(X)                                     \
    X(max_render_time, "kelo:SettingsRTEngine_max_render_time")         \
    X(max_sample_level, "kelo:SettingsRTEngine_max_sample_level")       \
    X(noise_threshold, "kelo:SettingsRTEngine_noise_threshold")

#define HD_KELO_TOON_SETTINGS_TOKENS(X)                                     \
    X(SettingsToon, "SettingsToon")                                         \
    X(on, "kelo:SettingsToon_on")                                           \
    X(lineColor_tex, "kelo:SettingsToon_lineColor_tex")                     \
    X(lineWidth_tex, "kelo:SettingsToon_lineWidth_tex")                     \
    X(widthType, "kelo:SettingsToon_widthType")                             \
    X(innerLineControl, "kelo:SettingsToon_innerLineControl")               \
    X(lineWidthInner_tex, "kelo:SettingsToon_lineWidthInner_tex")           \
    X(lineColorInner_tex, "kelo:SettingsToon_lineColorInner_tex")           \
    X(opacity, "kelo:SettingsToon_opacity")                                 \
    X(opacity_tex, "kelo:SettingsToon_opacity_tex")                         \
    X(compensateExposure, "kelo:SettingsToon_compensateExposure")           \
    X(hideInnerEdges, "kelo:SettingsToon_hideInnerEdges")                   \
    X(materialEdges, "kelo:SettingsToon_materialEdges")                     \
    X(toonChannelsOnly, "kelo:SettingsToon_toonChannelsOnly")               \
    X(normalThreshold, "kelo:SettingsToon_normalThreshold")                 \
    X(overlapThreshold, "kelo:SettingsToon_overlapThreshold")               \
    X(outerOverlapThreshold, "kelo:SettingsToon_outerOverlapThreshold")     \
    X(minDepth, "kelo:SettingsToon_minDepth")                               \
    X(maxDepth, "kelo:SettingsToon_maxDepth")                               \
    X(doSecondaryRays, "kelo:SettingsToon_doSecondaryRays")                 \
    X(traceBias, "kelo:SettingsToon_traceBias")                             \
    X(distortion_tex, "kelo:SettingsToon_distortion_tex")

#define HD_KELO_DEFAULT_DISPLACEMENT_TOKENS(X)                     \
    X(SettingsDefaultDisplacement, "SettingsDefaultDisplacement")  \
    X(override_on, "kelo:SettingsDefaultDisplacement_override_on")

#define HD_KELO_BAKE_VIEW_TOKENS(X) X(BakeView, "BakeView")

#define HD_KELO_ENVIRONMENT_TOKENS(X) X(SettingsEnvironment, "SettingsEnvironment")

#define HD_KELO_IPR_TOKENS(X)                                                                                     \
    X(soho_autoheadlight, "kelo:ipr:soho_autoheadlight")                                                          \
    X(render_device, "kelo:ipr:render_device")                                                                    \
    X(denoiser, "kelo:ipr:denoiser")                                                                              \
    X(show_denoised_result, "kelo:ipr:show_denoised_result")                                                      \
    X(denoiser_upscale, "kelo:ipr:denoiser_upscale")                                                              \
    X(SettingsOptions_geom_export_hair, "kelo:ipr:SettingsOptions_geom_export_hair")                              \
    X(SettingsOptions_geom_export_particles, "kelo:ipr:SettingsOptions_geom_export_particles")                    \
    X(SettingsOptions_geom_export_proxy, "kelo:ipr:SettingsOptions_geom_export_proxy")                            \
    X(SettingsOptions_geom_export_proxy_mesh, "kelo:ipr:SettingsOptions_geom_export_proxy_mesh")                  \
    X(SettingsOptions_geom_export_subdivision, "kelo:ipr:SettingsOptions_geom_export_subdivision")                \
    X(SettingsOptions_geom_export_displacement, "kelo:ipr:SettingsOptions_geom_export_displacement")              \
    X(SettingsCameraDof_on, "kelo:ipr:SettingsCameraDof_on")                                                      \
    X(SettingsGI_on, "kelo:ipr:SettingsGI_on")                                                                    \
    X(SettingsGI_reflect_caustics, "kelo:ipr:SettingsGI_reflect_caustics")                                        \
    X(SettingsGI_refract_caustics, "kelo:ipr:SettingsGI_refract_caustics")                                        \
    X(SettingsMotionBlur_on, "kelo:ipr:SettingsMotionBlur_on")                                                    \
    X(SettingsToon_on, "kelo:ipr:SettingsToon_on")                                                                \
    X(SettingsOptions_light_disableSelfIllumination, "kelo:ipr:SettingsOptions_light_disableSelfIllumination")    \
    X(SettingsOptions_light_doShadows, "kelo:ipr:SettingsOptions_light_doShadows")                                \
    X(SettingsOptions_mtl_doMaps, "kelo:ipr:SettingsOptions_mtl_doMaps")                                          \
    X(SettingsOptions_mtl_filterMaps, "kelo:ipr:SettingsOptions_mtl_filterMaps")                                  \
    X(SettingsOptions_mtl_filterMapsForSecondaryRays, "kelo:ipr:SettingsOptions_mtl_filterMapsForSecondaryRays")  \
    X(SettingsOptions_mtl_glossy, "kelo:ipr:SettingsOptions_mtl_glossy")                                          \
    X(SettingsOptions_mtl_limitDepth, "kelo:ipr:SettingsOptions_mtl_limitDepth")                                  \
    X(SettingsOptions_mtl_maxDepth, "kelo:ipr:SettingsOptions_mtl_maxDepth")                                      \
    X(SettingsOptions_mtl_reflectionRefraction, "kelo:ipr:SettingsOptions_mtl_reflectionRefraction")              \
    X(SettingsOptions_mtl_SSSEnabled, "kelo:ipr:SettingsOptions_mtl_SSSEnabled")                                  \
    X(SettingsRTEngine_gi_depth, "kelo:ipr:SettingsRTEngine_gi_depth")                                            \
    X(SettingsRTEngine_max_sample_level, "kelo:ipr:SettingsRTEngine_max_sample_level")                            \
    X(SettingsRTEngine_noise_threshold, "kelo:ipr:SettingsRTEngine_noise_threshold")                              \
    X(SettingsRTEngine_trace_depth, "kelo:ipr:SettingsRTEngine_trace_depth")

HD_KELO_DECLARE_TOKEN_SET(HdKeloImageSamplerTokens, HD_KELO_IMAGE_SAMPLER_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloMotionBlurTokens, HD_KELO_MOTION_BLUR_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloProfilerTokens, HD_KELO_PROFILER_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloRTEngineTokens, HD_KELO_RT_ENGINE_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloToonSettingsTokens, HD_KELO_TOON_SETTINGS_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloDefaultDisplacementTokens, HD_KELO_DEFAULT_DISPLACEMENT_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloBakeViewTokens, HD_KELO_BAKE_VIEW_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloEnvironmentTokens, HD_KELO_ENVIRONMENT_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloIprTokens, HD_KELO_IPR_TOKENS)

// The switches in their fixed order.
enum class HdKeloRenderSwitch : std::size_t {
    motionBlur,
    depthOfField,
    toon,
    doMaps,
    disableSelfIllumination,
    exportHair,
    exportParticles,
    exportProxy,
    exportProxyMesh,
    exportSubdivision,
    exportDisplacement,
};
inline constexpr std::size_t HdKeloRenderSwitchCount = 11;

// One switch: the stored setting under its key, and the interactive form
// that is recognised without being stored.
struct HdKeloRenderSwitchSetting {
    HdKeloCachedBool setting{false, {}, {}};
    PXR_NS::TfToken interactiveKey;
};

class HdKeloRenderSettings {
public:
    explicit HdKeloRenderSettings(HdKeloExporter& exporter);
    HdKeloRenderSettings(const HdKeloRenderSettings&) = delete;
    HdKeloRenderSettings& operator=(const HdKeloRenderSettings&) = delete;

    // Builds the switches at their defaults and keeps the exporter.
    void initSwitches(HdKeloExporter& exporter);
    // True when the key is one of the switches' keys or interactive forms;
    // only a switch's own key stores the value.
    bool updateSwitch(const PXR_NS::TfToken& key, const PXR_NS::VtValue& value);
    // The stored value when the switch holds one, else its default.
    bool switchValue(HdKeloRenderSwitch which) const;
    // The switch the key or its interactive form belongs to; the count when none.
    std::size_t switchIndex(const PXR_NS::TfToken& key) const;
    const HdKeloRenderSwitchSetting& switchSetting(HdKeloRenderSwitch which) const {
        return switches[static_cast<std::size_t>(which)];
    }

    bool disableSelfIllumination() const { return switchValue(HdKeloRenderSwitch::disableSelfIllumination); }
    bool exportsHair() const { return switchValue(HdKeloRenderSwitch::exportHair); }
    bool exportsParticles() const { return switchValue(HdKeloRenderSwitch::exportParticles); }
    bool exportsSubdivision() const { return switchValue(HdKeloRenderSwitch::exportSubdivision); }
    bool exportsDisplacement() const { return switchValue(HdKeloRenderSwitch::exportDisplacement); }

    HdKeloExporter& owner() const { return *exporter; }

    HdKeloCachedBool autoHeadlight;
    HdKeloCachedBool productionModeRequest;
    HdKeloCachedInt exportMode;
    // Set by the delegate; its traces and the dispatcher's are written from 2 on.
    int debugLevel = 0;
    HdKeloCachedString exportFilePath;
    std::string resumableOutputFileName;
    // Kept for the host; the exporter never runs it.
    std::string postTranslateScript;
    HdKeloCachedBool bakeViewEnabled;
    HdKeloCachedString bakeViewObjects;
    HdKeloCachedString bakeViewUvAttribute;
    // The other bake-view keys, under their full key, values as given.
    std::unordered_map<PXR_NS::TfToken, PXR_NS::VtValue, PXR_NS::TfToken::HashFunctor> bakeViewParams;
    int filterType = 4;
    float filterSize = 2.0f;
    double currentFrame = 0.0;
    float framesPerSecond = 24.0f;
    HdKeloCachedBool filterPrimvars;
    HdKeloCachedBool defaultDisplacementOverride;
    HdKeloCachedBool detectGeometryCopies;
    HdKeloCachedBool ignoreSubdivisionScheme;
    HdKeloCachedInt subdivisionSchemeLevel;
    HdKeloCachedInt unpackInstancers;
    bool gpuAddsCpu = false;
    int renderDevice = 0;
    // Minimum x, minimum y, maximum x, maximum y in normalised device coordinates.
    PXR_NS::GfVec4f dataWindow{0.0f, 0.0f, 1.0f, 1.0f};
    std::string renderMaskObjects;
    int renderMaskMode = 0;

    // Written by the render delegate and its settings dispatcher.
    // Batch renders and KFU_RENDER_PRODUCTION ask for a production render.
    bool productionRender = false;
    int imageWidth = 0;
    int imageHeight = 0;
    // The prim paths the driver hands over; only kept.
    std::set<PXR_NS::SdfPath> pathSet;
    int batchFrameCount = 1;
    // The scene's toon outline settings.
    HdKeloToonSettings toon;
    HdKeloSettingsPluginCache pluginCache;

private:
    HdKeloExporter* exporter = nullptr;
    std::array<HdKeloRenderSwitchSetting, HdKeloRenderSwitchCount> switches;
};

// When `key` is the setting's key, updates the setting from the value and
// answers true (whether or not the stored value changed); otherwise false.
bool updateCachedIntIfKey(const PXR_NS::TfToken& key, HdKeloCachedInt& setting, const PXR_NS::VtValue& value);
bool updateCachedBoolIfKey(const PXR_NS::TfToken& key, HdKeloCachedBool& setting, const PXR_NS::VtValue& value);

// Fills the format's "{}" with the text and logs it as information; nothing
// without a log sink. The text is never read as a format.
void logExporterInfo(const HdKeloExporter& exporter, std::string_view format, const std::string& text);

#include "usdprovider/render_setting_defaults.h"

#include "pxr/base/gf/vec3f.h"

#include <gtest/gtest.h>

#include <string>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// The defaults whose value the delegate and the host rely on, one row a key.
TEST(RenderSettingDefaultRows, HoldTheirValuesWithTheirTypes) {
    struct DefaultRow {
        const char* key;
        VtValue value;
    };
    const std::string hip = "${HIP}/";
    const DefaultRow rows[] = {
        {"kelo:BakeView_dilation", VtValue(2.0f)},
        {"kelo:BakeView_uv_attr", VtValue(std::string("uv"))},
        {"kelo:OutputDeepWriter_file", VtValue(std::string("${HIP}/render/${HIPNAME}.$F4.deep.exr"))},
        {"kelo:SettingsCaustics_file", VtValue(std::string("${HIP}/lightmaps/caustics.klpmap"))},
        {"kelo:SettingsCaustics_auto_save_file", VtValue(std::string("${HIP}/lightmaps/caustics.klpmap"))},
        {"kelo:SettingsLightCache_file", VtValue(std::string("${HIP}/lightmaps/light_cache.kllmap"))},
        {"kelo:SettingsLightCache_auto_save_file", VtValue(std::string("${HIP}/lightmaps/light_cache.kllmap"))},
        {"kelo:SettingsMemoryTracker_output_directory", VtValue(hip)},
        {"kelo:SettingsProfiler_output_directory", VtValue(hip)},
        {"kelo:SettingsUnitsInfo_ocio_config_file", VtValue(hip)},
        {"kelo:SettingsMemoryTracker_scene_name", VtValue(std::string("${HIPNAME}"))},
        {"kelo:SettingsProfiler_output_suffix", VtValue(std::string("${HIPNAME}"))},
        {"kelo:kfb:settings_file_name", VtValue(std::string("${HIPNAME}"))},
        {"kelo:img_file_path", VtValue(std::string("${HIP}/render/${HIPNAME}.<frame04>.exr"))},
        {"kelo:render_export_filepath", VtValue(std::string("${HIP}/${HIPNAME}.klscene"))},
        {"kelo:resumable_rendering_output_file_name", VtValue(std::string("${HIP}/render/${HIPNAME}.$OS.$F4.klprog"))},
        {"kelo:kfb:history_dir", VtValue(std::string("${HIP}/hdkelo/"))},
        {"kelo:kfb:settings_dir", VtValue(std::string("${HIP}/hdkelo/"))},
        {"kelo:dr_hosts", VtValue(std::string())},
        {"kelo:post_translate_script", VtValue(std::string())},
        {"kelo:BakeView_objects", VtValue(std::string())},
        {"kelo:SettingsImageSampler_type", VtValue(std::string("3"))},
        {"kelo:SettingsColorMapping_type", VtValue(std::string("6"))},
        {"kelo:SettingsGI_secondary_engine", VtValue(std::string("3"))},
        {"kelo:SettingsOptions_probabilistic_lights_on", VtValue(std::string("2"))},
        {"kelo:SettingsRegionsGenerator_seqtype", VtValue(std::string("4"))},
        {"kelo:SettingsCamera_type", VtValue(std::string("0"))},
        {"kelo:SettingsLightCache_mode", VtValue(std::string("0"))},
        {"kelo:SettingsCaustics_mode", VtValue(std::string("0"))},
        {"kelo:SettingsCamera_fov", VtValue(-1.0f)},
        {"kelo:SettingsCamera_height", VtValue(400.0f)},
        {"kelo:SettingsColorMapping_gamma", VtValue(2.2f)},
        {"kelo:SettingsUnitsInfo_photometric_scale", VtValue(0.002f)},
        {"kelo:SettingsDefaultDisplacement_maxSubdivs", VtValue(256)},
        {"kelo:SettingsLightCache_subdivs", VtValue(1000)},
        {"kelo:SettingsRegionsGenerator_xc", VtValue(48)},
        {"kelo:SettingsRegionsGenerator_yc", VtValue(48)},
        {"kelo:SettingsRTEngine_gpu_bundle_size", VtValue(192)},
        {"kelo:SettingsTextureCache_cache_size", VtValue(4096)},
        {"kelo:dr_host_port", VtValue(20207)},
        {"kelo:unpack_instancers", VtValue(2)},
        {"kelo:ipr:SettingsRTEngine_max_sample_level", VtValue(10000)},
        {"kelo:SettingsToon_lineColor_tex", VtValue(GfVec3f(1, 1, 1))},
        {"kelo:SettingsToon_lineColorInner_tex", VtValue(GfVec3f(0, 0, 0))},
        {"kelo:SettingsToon_on", VtValue(true)},
        {"kelo:ipr:SettingsToon_on", VtValue(true)},
        {"kelo:SettingsMotionBlur_on", VtValue(true)},
        {"kelo:SettingsGI_on", VtValue(true)},
        {"kelo:BakeView_enabled", VtValue(false)},
        {"kelo:use_production_mode", VtValue(false)},
        {"kelo:resumable_rendering", VtValue(false)},
        {"kelo:dr_enabled", VtValue(false)},
    };
    for (const DefaultRow& row : rows) {
        VtValue found;
        ASSERT_TRUE(findRenderSettingDefault(TfToken(row.key), found)) << row.key;
        EXPECT_EQ(found.GetTypeName(), row.value.GetTypeName()) << row.key;
        EXPECT_EQ(found, row.value) << row.key;
    }
}

}  // namespace

#include "hdKelo/delegate/render_delegate.h"
#include "hdKelo/delegate/render_delegate_settings.h"

#include "pxr/base/gf/vec4f.h"

#include "delegate_fixture.h"
#include "plugin_reads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// A delegate over the renderer whose traces reach the log callback.
class SettingExportTest : public DelegateTest {
protected:
    SettingExportTest() : delegate(makeDelegate(withRenderer())) {
        delegate.setLogCallback(&progress);
        record().debugLevel = 2;
    }
    bool set(const char* key, const VtValue& value) { return delegate.setRenderSetting(TfToken(key), value, 0); }
    HdKeloRenderSettings& record() { return delegate.getExporter().renderSettings; }
    HdKeloCameraState& renderCamera() { return delegate.getExporter().sceneState.renderCameraState; }
    std::vector<std::string> infos() const { return progress.textsAt(KUtils::kMessageSummary); }
    std::vector<std::string> traces() const { return progress.textsAt(KUtils::kMessageInfo); }

    HdKeloRenderDelegate& delegate;
};

TEST_F(SettingExportTest, ConformPoliciesByName) {
    struct ConformCase {
        const char* token;
        int policy;
    };
    const ConformCase cases[] = {{"adjustApertureHeight", 0}, {"adjustApertureWidth", 1}, {"expandAperture", 2},
                                 {"cropAperture", 3},         {"adjustPixelAspectRatio", 4}, {"stretch", 4}};
    renderCamera().conformPolicy = 9;
    int previous = 9;
    for (const ConformCase& row : cases) {
        EXPECT_TRUE(set("aspectRatioConformPolicy", VtValue(TfToken(row.token))));
        // An unknown token keeps the policy it finds.
        const int expected = std::string(row.token) == "stretch" ? previous : row.policy;
        EXPECT_EQ(renderCamera().conformPolicy, expected) << row.token;
        EXPECT_EQ(traces().back(),
                  "aspectRatioConformPolicy = " + std::string(row.token) + " [" + std::to_string(expected) + "]");
        previous = expected;
    }
    const auto policyTraces = [&] {
        return std::ranges::count_if(traces(), [](const std::string& t) { return t.starts_with("aspectRatio"); });
    };
    const auto logged = policyTraces();
    EXPECT_TRUE(set("aspectRatioConformPolicy", VtValue(3.5)));
    EXPECT_EQ(policyTraces(), logged);
}

TEST_F(SettingExportTest, BothShutterKeysSetOneSwitch) {
    const HdKeloMotionBlurParams& blur = renderCamera().motionBlur;
    EXPECT_TRUE(set("instantaneousShutter", VtValue(true)));
    EXPECT_FALSE(blur.active());
    EXPECT_TRUE(set("disableMotionBlur", VtValue(false)));
    EXPECT_FALSE(blur.instantaneousShutter.effective());
    EXPECT_TRUE(blur.active());
    // The interactive switch changes nothing; the production one does.
    EXPECT_TRUE(set("kelo:ipr:SettingsMotionBlur_on", VtValue(false)));
    EXPECT_TRUE(blur.on);
    EXPECT_TRUE(set("kelo:SettingsMotionBlur_on", VtValue(false)));
    EXPECT_FALSE(blur.on);
    EXPECT_TRUE(set("kelo:SettingsMotionBlur_geom_samples", VtValue(3)));
    EXPECT_EQ(blur.geomSamples, 3);
    // Duration goes to the plug-in by the generic rule.
    EXPECT_TRUE(set("kelo:SettingsMotionBlur_duration", VtValue(0.25f)));
    EXPECT_FLOAT_EQ(floatOf("kfuSettingsMotionBlur", "duration"), 0.25f);
}

TEST_F(SettingExportTest, FramesChangeOnlyByAtLeastTheTolerance) {
    struct FrameCase {
        VtValue value;
        double frame;
    };
    const FrameCase cases[] = {
        {VtValue(12.0), 12.0},
        {VtValue(12.0000001), 12.0},
        {VtValue(12.5), 12.5},
        {VtValue(3.0e10), 12.5},
        {VtValue(-3.0e10), 12.5},
        {VtValue(std::numeric_limits<double>::quiet_NaN()), 12.5},
        {VtValue(VtArray<float>{7.0f}), 7.0},
        {VtValue(std::string("8")), 7.0},
    };
    for (const FrameCase& row : cases) {
        EXPECT_TRUE(set("kelo:frame", row.value));
        EXPECT_EQ(record().currentFrame, row.frame) << row.value;
    }
    EXPECT_TRUE(set("houdini:fps", VtValue(30.0f)));
    EXPECT_EQ(record().framesPerSecond, 30.0f);
}

TEST_F(SettingExportTest, BatchCommandLinesGiveTheirFrameCount) {
    using Texts = VtArray<std::string>;
    struct BatchCase {
        VtValue line;
        int count;
    };
    const BatchCase cases[] = {
        {VtValue(Texts{"hostprog", "-n", "24", "scene.usd"}), 24},
        {VtValue(VtArray<Texts>{Texts{"hostprog", "-n", "0x10"}}), 16},
        {VtValue(Texts{"-n"}), 1},
        {VtValue(Texts{"hostprog", "-n", "many", "-n", "5"}), 1},
        {VtValue(Texts{"hostprog", "scene.usd"}), 1},
        {VtValue(std::string("-n 24")), 1},
    };
    for (const BatchCase& row : cases) {
        const std::size_t before = infos().size();
        EXPECT_TRUE(set("batchCommandLine", row.line));
        EXPECT_EQ(record().batchFrameCount, row.count) << row.line;
        if (row.count == 1) {
            EXPECT_EQ(infos().size(), before) << row.line;
        } else {
            ASSERT_EQ(infos().size(), before + 1);
            EXPECT_EQ(infos().back(), "Batch frames: " + std::to_string(row.count));
        }
    }
}

TEST_F(SettingExportTest, ImageSamplerTypesAndBucketSampling) {
    struct SamplerCase {
        VtValue value;
        int type;
        bool buckets;
    };
    const SamplerCase cases[] = {{VtValue(2), 1, true},  {VtValue(3), 3, false}, {VtValue(0), 0, true},
                                 {VtValue(std::string("abc")), 1, true}, {VtValue(9), 1, true}};
    for (const SamplerCase& row : cases) {
        EXPECT_TRUE(set("kelo:SettingsImageSampler_type", row.value));
        EXPECT_EQ(intOf("kfuSettingsImageSampler", "type"), row.type) << row.value;
        EXPECT_EQ(boolOf("kfuSettingsRTEngine", "enable_bucket_sampler"), row.buckets) << row.value;
    }
}

TEST_F(SettingExportTest, RenderMaskSettingsFollowTheMode) {
    EXPECT_TRUE(set("kelo:SettingsImageSampler_render_mask_objects", VtValue(std::string("/a /b"))));
    EXPECT_TRUE(record().renderMaskObjects.empty());
    EXPECT_TRUE(set("kelo:SettingsImageSampler_render_mask_mode", VtValue(1)));
    EXPECT_EQ(intOf("kfuSettingsImageSampler", "render_mask_mode"), 1);
    EXPECT_TRUE(set("kelo:SettingsImageSampler_render_mask_objects", VtValue(std::string("/a /b"))));
    EXPECT_TRUE(record().renderMaskObjects.empty());
    EXPECT_EQ(delegate.getExporter().changes() & 1024u, 0u);
    const Kelo::Plugin sampler = facade->getPlugin("kfuSettingsImageSampler");
    EXPECT_TRUE(set("kelo:SettingsImageSampler_render_mask_texture", VtValue(std::string("masks/hero.png"))));
    EXPECT_NE(channel_reads::reference(sampler, "render_mask_texture"), nullptr);

    EXPECT_TRUE(set("kelo:SettingsImageSampler_render_mask_mode", VtValue(2)));
    // Read and dropped while the mode is another.
    const int plugins = scene->getNumPlugins();
    EXPECT_TRUE(set("kelo:SettingsImageSampler_render_mask_texture", VtValue(std::string("masks/other.png"))));
    EXPECT_EQ(scene->getNumPlugins(), plugins);
    EXPECT_TRUE(set("kelo:SettingsImageSampler_render_mask_objects", VtValue(std::string("/a /b"))));
    EXPECT_EQ(record().renderMaskObjects, "/a /b");
    EXPECT_NE(delegate.getExporter().changes() & 1024u, 0u);
    EXPECT_TRUE(set("kelo:SettingsImageSampler_render_mask_object_ids", VtValue(VtArray<int>{4, 5})));
    EXPECT_TRUE(channel_reads::ints(facade->getPlugin("kfuSettingsImageSampler"), "render_mask_object_ids").empty());

    EXPECT_TRUE(set("kelo:SettingsImageSampler_render_mask_mode", VtValue(3)));
    EXPECT_TRUE(set("kelo:SettingsImageSampler_render_mask_object_ids", VtValue(VtArray<int>{4, 5})));
    EXPECT_EQ(channel_reads::ints(facade->getPlugin("kfuSettingsImageSampler"), "render_mask_object_ids"),
              (std::vector<int>{4, 5}));
    // Mode 0 is kept but not written.
    EXPECT_TRUE(set("kelo:SettingsImageSampler_render_mask_mode", VtValue(0)));
    EXPECT_EQ(record().renderMaskMode, 0);
    EXPECT_EQ(intOf("kfuSettingsImageSampler", "render_mask_mode"), 3);
}

TEST_F(SettingExportTest, TheColorSpaceGoesToTheUnitsWhileTheVariableIsUnset) {
    ASSERT_EQ(std::getenv("KFH_RGB_COLOR_SPACE"), nullptr);
    EXPECT_TRUE(set("kelo:SettingsColorMapping_color_space", VtValue(2)));
    EXPECT_EQ(intOf("kfuSettingsUnitsInfo", "rgb_color_space"), 2);
    EXPECT_TRUE(set("kelo:SettingsColorMapping_color_space", VtValue(std::string("none"))));
    EXPECT_EQ(intOf("kfuSettingsUnitsInfo", "rgb_color_space"), 2);
    EXPECT_TRUE(set("stageMetersPerUnit", VtValue(0.01)));
    EXPECT_FLOAT_EQ(floatOf("kfuSettingsUnitsInfo", "meters_scale"), 0.01f);
    EXPECT_TRUE(set("stageMetersPerUnit", VtValue(std::string("cm"))));
    EXPECT_FLOAT_EQ(floatOf("kfuSettingsUnitsInfo", "meters_scale"), 1.0f);
}

// With the variable set (read once per process, so in a process of its own)
// the key is the colour mapping's own, by the generic rule.
TEST_F(DelegateTest, TheColorSpaceKeyIsTheColorMappingsWhileTheVariableIsSet) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("KFH_RGB_COLOR_SPACE", "1", 1);
            HdKeloRenderDelegate& delegate = makeDelegate(withRenderer());
            const bool taken =
                delegate.setRenderSetting(TfToken("kelo:SettingsColorMapping_color_space"), VtValue(2), 0);
            std::exit(taken && intOf("kfuSettingsUnitsInfo", "rgb_color_space") == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SettingExportTest, TheGenericRuleWritesSettingsTypesOnly) {
    // No default names this type, so its plug-in is made by the first setting.
    EXPECT_EQ(plugin("kfuSettingsKLST"), nullptr);
    EXPECT_TRUE(set("kelo:SettingsKLST_bits_per_channel", VtValue(16)));
    EXPECT_EQ(intOf("kfuSettingsKLST", "bits_per_channel"), 16);
    // The ':' form names the same parameter; "_" after it stays in the name.
    EXPECT_TRUE(set("kelo:SettingsKLST:bits_per_channel", VtValue(32)));
    EXPECT_EQ(intOf("kfuSettingsKLST", "bits_per_channel"), 32);
    // A plug-in named like the type takes the value instead.
    const Kelo::Plugin named = facade->newPlugin("SettingsHair", "SettingsHair");
    EXPECT_TRUE(set("kelo:SettingsHair_min_hair_width", VtValue(0.5f)));
    EXPECT_FLOAT_EQ(facade->getParamFloat(named.handle, "min_hair_width"), 0.5f);
    EXPECT_NE(floatOf("kfuSettingsHair", "min_hair_width"), 0.5f);

    const int plugins = scene->getNumPlugins();
    EXPECT_FALSE(set("kelo:Toon_on", VtValue(false)));
    EXPECT_FALSE(set("kelo:Mystery_value", VtValue(1)));
    EXPECT_FALSE(set("kelo:noseparator", VtValue(1)));
    EXPECT_TRUE(set("kelo:ipr:SettingsRTEngine_gi_depth", VtValue(1)));
    EXPECT_EQ(scene->getNumPlugins(), plugins);
}

TEST_F(SettingExportTest, TheDeepWriterGetsTheNormalisedPath) {
    EXPECT_TRUE(set("kelo:OutputDeepWriter_file", VtValue(std::string("out/./deep//deep.exr"))));
    EXPECT_TRUE(boolOf("kfuSettingsOutput", "img_deepFile"));
    EXPECT_EQ(textOf("kfuOutputDeepWriter", "file"), "out/deep/deep.exr");
    EXPECT_EQ(infos().back(), "Deep image output: \"out/./deep//deep.exr\"");
    EXPECT_TRUE(set("kelo:img_file_path", VtValue(std::string("renders/beauty.exr"))));
    EXPECT_EQ(textOf("kfuSettingsOutput", "img_dir"), "renders/");
    EXPECT_EQ(textOf("kfuSettingsOutput", "img_file"), "beauty.exr");
    EXPECT_EQ(infos().back(), "Additional image output: \"renders/beauty.exr\"");
    EXPECT_TRUE(set("pixelAspectRatio", VtValue(std::string("wide"))));
    EXPECT_FLOAT_EQ(floatOf("kfuSettingsOutput", "img_pixelAspect"), 1.0f);
}

TEST_F(SettingExportTest, SwitchesReachTheirTargets) {
    EXPECT_TRUE(set("kelo:SettingsOptions_mtl_doMaps", VtValue(false)));
    EXPECT_FALSE(boolOf("kfuSettingsOptions", "mtl_doMaps"));
    EXPECT_TRUE(set("kelo:SettingsOptions_light_disableSelfIllumination", VtValue(true)));
    EXPECT_TRUE(boolOf("kfuSettingsOptions", "light_disableSelfIllumination"));
    EXPECT_TRUE(record().disableSelfIllumination());
    const auto& toonOn =
        delegate.getExporter().getObjectPropertiesDefaults().param<bool>(HdKelo::ObjProperty::toon_on);
    EXPECT_TRUE(set("kelo:ipr:SettingsToon_on", VtValue(false)));
    EXPECT_TRUE(toonOn.value);
    EXPECT_TRUE(set("kelo:SettingsToon_on", VtValue(false)));
    EXPECT_TRUE(toonOn.hasValue);
    EXPECT_FALSE(toonOn.value);
    EXPECT_TRUE(set("kelo:SettingsCameraDof_on", VtValue(false)));
    EXPECT_FALSE(renderCamera().dof.on);
    EXPECT_TRUE(set("kelo:SettingsOptions_geom_export_hair", VtValue(false)));
    EXPECT_FALSE(record().exportsHair());
}

TEST_F(SettingExportTest, CameraToonAndRecordValues) {
    KfuFloatValue focal(200.0f, TfToken("kelo:SettingsCameraDof_focal_dist"), {});
    focal.update(VtValue(3.5f), 0);
    EXPECT_TRUE(set("kelo:SettingsCameraDof_focal_dist", VtValue(VtArray<KfuFloatValue>{focal})));
    EXPECT_TRUE(renderCamera().dof.focalDistOverride.hasValue);
    EXPECT_FLOAT_EQ(renderCamera().dof.focalDistOverride.value, 3.5f);
    EXPECT_TRUE(set("kelo:SettingsCameraDof_focal_dist", VtValue(9.0f)));
    EXPECT_FLOAT_EQ(renderCamera().dof.focalDistOverride.value, 3.5f);
    EXPECT_TRUE(set("kelo:SettingsCameraDof_sides_num", VtValue(7)));
    EXPECT_EQ(renderCamera().dof.sidesNum, 7);

    EXPECT_TRUE(set("kelo:SettingsToon_lineColor_tex", VtValue(GfVec4f(1.0f, 0.5f, 0.0f, 1.0f))));
    const auto& color = record().toon.param<KUtils::AColor>(HdKelo::ToonProperty::lineColor_tex);
    EXPECT_TRUE(color.hasValue);
    EXPECT_FLOAT_EQ(color.value.color.g, 0.5f);

    EXPECT_TRUE(set("kelo:render_device", VtValue(std::string("gpu"))));
    EXPECT_EQ(record().renderDevice, 0);
    EXPECT_TRUE(set("kelo:ipr:render_device", VtValue(2)));
    EXPECT_EQ(record().renderDevice, 2);
    EXPECT_TRUE(set("dataWindowNDC", VtValue(GfVec4f(0.2f, 0.2f, 0.5f, 0.5f))));
    EXPECT_TRUE(set("dataWindowNDC", VtValue(1)));
    EXPECT_EQ(record().dataWindow, GfVec4f(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_TRUE(set("kelo:post_translate_script", VtValue(std::string("import os"))));
    EXPECT_EQ(record().postTranslateScript, "import os");
    EXPECT_TRUE(set("kelo:post_translate_script", VtValue(4)));
    EXPECT_TRUE(record().postTranslateScript.empty());
    EXPECT_TRUE(set("kelo:unpack_instancers", VtValue(0)));
    EXPECT_EQ(record().unpackInstancers.effective(), 0);

    EXPECT_TRUE(set("renderCameraPath", VtValue(std::string("/cams/main"))));
    EXPECT_TRUE(set("renderCameraPath", VtValue(TfToken("/cams/main"))));
    EXPECT_EQ(delegate.getExporter().sceneState.renderCameraState.path, SdfPath("/cams/main"));
    EXPECT_EQ(infos(), (std::vector<std::string>{"Render camera: \"/cams/main\""}));
}

TEST_F(SettingExportTest, BakeViewAndEnvironmentKeys) {
    EXPECT_TRUE(set("kelo:BakeView_dilation", VtValue(4.0f)));
    EXPECT_EQ(record().bakeViewParams.at(TfToken("kelo:BakeView_dilation")), VtValue(4.0f));
    EXPECT_TRUE(set("kelo:BakeView_uv_attr", VtValue(std::string("bakeUV"))));
    EXPECT_TRUE(delegate.getExporter().isPrimvarRequired(TfToken("bakeUV")));
    EXPECT_TRUE(set("kelo:SettingsEnvironment_num_environment_objects", VtValue(3)));
    EXPECT_EQ(delegate.getExporter().environmentSettings().numEnvironmentObjects, 3);
    EXPECT_TRUE(delegate.getExporter().environmentSettings().overridden);
    // Taken without effect.
    for (const char* key : {"kelo:kfb:show_kfb", "kelo:SettingsProfiler_mode", "kelo:dr_hosts",
                            "kelo:SettingsRTEngine_max_render_time", "karma:global:background_iprfilter"})
        EXPECT_TRUE(set(key, VtValue(1))) << key;
}

TEST(SettingHelpers, PluginNamesAndPaths) {
    EXPECT_EQ(kfuPluginName("SettingsOutput"), "kfuSettingsOutput");
    EXPECT_EQ(normalisedPathText(""), "");
    EXPECT_EQ(normalisedPathText("a/../b//c"), "b/c");
}

}  // namespace

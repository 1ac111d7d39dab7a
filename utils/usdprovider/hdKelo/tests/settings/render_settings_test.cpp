#include "hdKelo/settings/render_settings.h"

#include "hdKelo/converters.h"

#include "exporter_fixture.h"

#include <gtest/gtest.h>

#include <string>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

using RenderSettingsTest = ExporterTest;

TEST_F(RenderSettingsTest, AFreshRecordHoldsEveryDefault) {
    const HdKeloRenderSettings& s = exporter.renderSettings;
    EXPECT_EQ(&s.owner(), &exporter);
    EXPECT_TRUE(s.autoHeadlight.effective());
    EXPECT_FALSE(s.productionModeRequest.effective());
    EXPECT_EQ(s.exportMode.effective(), 0);
    EXPECT_EQ(s.exportFilePath.effective(), "");
    EXPECT_EQ(s.bakeViewUvAttribute.effective(), "uv");
    EXPECT_FALSE(s.bakeViewEnabled.effective());
    EXPECT_EQ(s.filterType, 4);
    EXPECT_EQ(s.filterSize, 2.0f);
    EXPECT_EQ(s.currentFrame, 0.0);
    EXPECT_EQ(s.framesPerSecond, 24.0f);
    EXPECT_TRUE(s.filterPrimvars.effective());
    EXPECT_FALSE(s.defaultDisplacementOverride.effective());
    EXPECT_TRUE(s.detectGeometryCopies.effective());
    EXPECT_FALSE(s.ignoreSubdivisionScheme.effective());
    EXPECT_EQ(s.subdivisionSchemeLevel.effective(), 2);
    EXPECT_EQ(s.unpackInstancers.effective(), 2);
    EXPECT_EQ(s.dataWindow, GfVec4f(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(s.renderMaskMode, 0);
    // Every setting watches the key the settings arrive under.
    EXPECT_EQ(s.filterPrimvars.attribute, TfToken("kelo:filter_primvars"));
    EXPECT_EQ(s.unpackInstancers.attribute, TfToken("kelo:unpack_instancers"));
    EXPECT_EQ(s.defaultDisplacementOverride.attribute, TfToken("kelo:SettingsDefaultDisplacement_override_on"));
    EXPECT_EQ(s.autoHeadlight.attribute, TfToken("kelo:ipr:soho_autoheadlight"));
}

TEST_F(RenderSettingsTest, SwitchesHaveTheirKeysInteractiveFormsAndDefaults) {
    struct SwitchRow {
        HdKeloRenderSwitch which;
        const char* key;
        const char* interactive;
        bool defaultValue;
    };
    const SwitchRow rows[] = {
        {HdKeloRenderSwitch::motionBlur, "kelo:SettingsMotionBlur_on", "kelo:ipr:SettingsMotionBlur_on", true},
        {HdKeloRenderSwitch::depthOfField, "kelo:SettingsCameraDof_on", "kelo:ipr:SettingsCameraDof_on", true},
        {HdKeloRenderSwitch::toon, "kelo:SettingsToon_on", "kelo:ipr:SettingsToon_on", true},
        {HdKeloRenderSwitch::doMaps, "kelo:SettingsOptions_mtl_doMaps", "kelo:ipr:SettingsOptions_mtl_doMaps", true},
        {HdKeloRenderSwitch::disableSelfIllumination, "kelo:SettingsOptions_light_disableSelfIllumination",
         "kelo:SettingsOptions_light_disableSelfIllumination", false},
        {HdKeloRenderSwitch::exportHair, "kelo:SettingsOptions_geom_export_hair",
         "kelo:ipr:SettingsOptions_geom_export_hair", true},
        {HdKeloRenderSwitch::exportParticles, "kelo:SettingsOptions_geom_export_particles",
         "kelo:ipr:SettingsOptions_geom_export_particles", true},
        {HdKeloRenderSwitch::exportProxy, "kelo:SettingsOptions_geom_export_proxy",
         "kelo:ipr:SettingsOptions_geom_export_proxy", true},
        {HdKeloRenderSwitch::exportProxyMesh, "kelo:SettingsOptions_geom_export_proxy_mesh",
         "kelo:ipr:SettingsOptions_geom_export_proxy_mesh", true},
        {HdKeloRenderSwitch::exportSubdivision, "kelo:SettingsOptions_geom_export_subdivision",
         "kelo:ipr:SettingsOptions_geom_export_subdivision", true},
        {HdKeloRenderSwitch::exportDisplacement, "kelo:SettingsOptions_geom_displacement",
         "kelo:ipr:SettingsOptions_geom_export_displacement", true},
    };
    HdKeloRenderSettings& s = exporter.renderSettings;
    for (const SwitchRow& row : rows) {
        const HdKeloRenderSwitchSetting& setting = s.switchSetting(row.which);
        EXPECT_EQ(setting.setting.attribute, TfToken(row.key)) << row.key;
        EXPECT_EQ(setting.interactiveKey, TfToken(row.interactive)) << row.key;
        EXPECT_EQ(s.switchIndex(TfToken(row.interactive)), static_cast<std::size_t>(row.which)) << row.key;
        EXPECT_EQ(s.switchValue(row.which), row.defaultValue) << row.key;
        // The interactive form is recognised and changes nothing, but where
        // it is the key itself.
        EXPECT_TRUE(s.updateSwitch(TfToken(row.interactive), VtValue(!row.defaultValue))) << row.key;
        const bool sameKey = std::string(row.key) == row.interactive;
        EXPECT_EQ(s.switchValue(row.which), sameKey ? !row.defaultValue : row.defaultValue) << row.key;
        EXPECT_TRUE(s.updateSwitch(TfToken(row.key), VtValue(!row.defaultValue))) << row.key;
        EXPECT_EQ(s.switchValue(row.which), !row.defaultValue) << row.key;
        // An unreadable value lets the default stand again.
        EXPECT_TRUE(s.updateSwitch(TfToken(row.key), VtValue(std::string("yes")))) << row.key;
        EXPECT_EQ(s.switchValue(row.which), row.defaultValue) << row.key;
    }
    for (const char* other : {"kelo:SettingsGI_on", "kelo:ipr:SettingsGI_on", "kelo:SettingsOptions_geom_export_displacement", ""})
        EXPECT_FALSE(s.updateSwitch(TfToken(other), VtValue(false))) << other;
}

TEST_F(RenderSettingsTest, SwitchReadersFollowTheirSwitches) {
    HdKeloRenderSettings& s = exporter.renderSettings;
    EXPECT_FALSE(s.disableSelfIllumination());
    s.updateSwitch(TfToken("kelo:SettingsOptions_light_disableSelfIllumination"), VtValue(true));
    EXPECT_TRUE(s.disableSelfIllumination());
    s.updateSwitch(TfToken("kelo:ipr:SettingsToon_on"), VtValue(false));
    EXPECT_TRUE(s.switchValue(HdKeloRenderSwitch::toon));
    s.updateSwitch(TfToken("kelo:SettingsToon_on"), VtValue(false));
    EXPECT_FALSE(s.switchValue(HdKeloRenderSwitch::toon));
    s.updateSwitch(TfToken("kelo:SettingsOptions_geom_export_hair"), VtValue(0));
    s.updateSwitch(TfToken("kelo:SettingsOptions_geom_displacement"), VtValue(false));
    EXPECT_FALSE(s.exportsHair());
    EXPECT_TRUE(s.exportsParticles());
    EXPECT_TRUE(s.exportsSubdivision());
    EXPECT_FALSE(s.exportsDisplacement());
    // Building the switches again puts every one back at its default.
    s.initSwitches(exporter);
    EXPECT_TRUE(s.exportsHair());
    EXPECT_FALSE(s.disableSelfIllumination());
}

TEST_F(RenderSettingsTest, CachedUpdatersTakeOnlyTheirKey) {
    HdKeloRenderSettings& s = exporter.renderSettings;
    EXPECT_FALSE(updateCachedIntIfKey(TfToken("kelo:render_export_mode"), s.unpackInstancers, VtValue(5)));
    EXPECT_EQ(s.unpackInstancers.effective(), 2);
    EXPECT_TRUE(updateCachedIntIfKey(TfToken("kelo:unpack_instancers"), s.unpackInstancers, VtValue(1)));
    EXPECT_EQ(s.unpackInstancers.effective(), 1);
    // Recognised although the value did not change.
    EXPECT_TRUE(updateCachedIntIfKey(TfToken("kelo:unpack_instancers"), s.unpackInstancers, VtValue(1)));
    EXPECT_FALSE(updateCachedBoolIfKey(TfToken("kelo:unpack_instancers"), s.detectGeometryCopies, VtValue(false)));
    EXPECT_TRUE(s.detectGeometryCopies.effective());
    EXPECT_TRUE(updateCachedBoolIfKey(TfToken("kelo:detect_geo_copies"), s.detectGeometryCopies, VtValue(false)));
    EXPECT_FALSE(s.detectGeometryCopies.effective());
}

TEST_F(RenderSettingsTest, InformationFillsTheFormatWithoutReadingTheTextAsOne) {
    logExporterInfo(exporter, "Render camera: \"{}\"", "/cams/%s{}");
    EXPECT_EQ(progress.textsAt(KUtils::kMessageSummary), std::vector<std::string>{"Render camera: \"/cams/%s{}\""});
    exporter.logSink = nullptr;
    logExporterInfo(exporter, "Render camera: \"{}\"", "/ignored");
    EXPECT_EQ(progress.textsAt(KUtils::kMessageSummary).size(), 1u);
}

TEST(RenderSettingKeyTables, ListTheirKeysInOrder) {
    EXPECT_EQ(HdKeloImageSamplerTokens().allTokens.size(), 8u);
    EXPECT_EQ(HdKeloImageSamplerTokens().allTokens.front(), TfToken("SettingsImageSampler"));
    EXPECT_EQ(HdKeloMotionBlurTokens().allTokens.size(), 9u);
    EXPECT_EQ(HdKeloProfilerTokens().allTokens.size(), 5u);
    EXPECT_EQ(HdKeloRTEngineTokens().allTokens.size(), 3u);
    EXPECT_EQ(HdKeloToonSettingsTokens().allTokens.size(), 22u);
    EXPECT_EQ(HdKeloToonSettingsTokens().allTokens.back(), TfToken("kelo:SettingsToon_distortion_tex"));
    EXPECT_EQ(HdKeloDefaultDisplacementTokens().allTokens.size(), 2u);
    EXPECT_EQ(HdKeloBakeViewTokens().BakeView, TfToken("BakeView"));
    EXPECT_EQ(HdKeloEnvironmentTokens().SettingsEnvironment, TfToken("SettingsEnvironment"));
    const auto& ipr = HdKeloIprTokens().allTokens;
    ASSERT_EQ(ipr.size(), 31u);
    for (const TfToken& key : ipr) EXPECT_TRUE(key.GetString().starts_with("kelo:ipr:")) << key;
    EXPECT_EQ(ipr.front(), TfToken("kelo:ipr:soho_autoheadlight"));
    EXPECT_EQ(ipr.back(), TfToken("kelo:ipr:SettingsRTEngine_trace_depth"));
}

// The render camera arrives as a path, a path list or text.
TEST(RenderSettingValues, PathsReadFromPathsListsAndText) {
    SdfPath path;
    EXPECT_TRUE(vtValueToPath(VtValue(VtArray<SdfPath>{SdfPath("/cams/a"), SdfPath("/cams/b")}), path, 1));
    EXPECT_EQ(path, SdfPath("/cams/b"));
    EXPECT_TRUE(vtValueToPath(VtValue(VtArray<SdfPath>{SdfPath("/cams/only")}), path, 4));
    EXPECT_EQ(path, SdfPath("/cams/only"));
    EXPECT_FALSE(vtValueToPath(VtValue(VtArray<SdfPath>{SdfPath("/a"), SdfPath("/b")}), path, 2));
    EXPECT_EQ(path, SdfPath("/cams/only"));
    EXPECT_TRUE(vtValueToPath(VtValue(SdfPath("/cams/c")), path, 0));
    EXPECT_EQ(path, SdfPath("/cams/c"));
    EXPECT_TRUE(vtValueToPath(VtValue(TfToken()), path, 0));
    EXPECT_TRUE(path.IsEmpty());
    double frame = 0.0;
    EXPECT_TRUE(vtValueToDouble(VtValue(12.5f), frame, 0));
    EXPECT_EQ(frame, 12.5);
}

}  // namespace

/*
 * Checks where a render setting ends up: in a plug-in parameter, in the delegate's own records, in
 * the base class's store for the host, or nowhere. SetRenderSetting is the host's entry point and
 * returns nothing, while setRenderSetting answers whether the renderer took the key. Plug-in
 * values are read back through the fixture's facade, and the exporter's records are read directly.
 * Later tests cover what construction writes, first the start values and then the entries of the
 * settings map. The last suite varies an environment variable and needs a separate process for
 * each value.
 */
#include "hdKelo/delegate/render_delegate.h"

#include "hdKelo/tokens.h"

#include "pxr/base/gf/vec4f.h"

#include <usdprovider/render_setting_defaults.h>

#include "delegate_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

using DelegateSettingsTest = DelegateTest;

// The qualified HdRenderDelegate::GetRenderSetting calls below go past the delegate's override to
// the base class's store. That is how a value that is kept but hidden can be told from one that
// was dropped.
TEST_F(DelegateSettingsTest, HiddenKeysReadEmptyWhateverWasSet) {
    HdKeloRenderDelegate& delegate = makeDelegate(withRenderer());
    for (const char* key : {"staticMaterialNetworkTopology", "volumeRaymarchingStepSize",
                            "volumeRaymarchingStepSizeLighting", "domeLightCameraVisibility"}) {
        delegate.SetRenderSetting(TfToken(key), VtValue(0.5f));
        EXPECT_TRUE(delegate.GetRenderSetting(TfToken(key)).IsEmpty()) << key;
    }
    // Kept, though never answered ...
    EXPECT_EQ(delegate.HdRenderDelegate::GetRenderSetting(TfToken("volumeRaymarchingStepSize")), VtValue(0.5f));
    // ... except the dome light's camera visibility, which is not even kept.
    EXPECT_TRUE(delegate.HdRenderDelegate::GetRenderSetting(TfToken("domeLightCameraVisibility")).IsEmpty());
}

TEST_F(DelegateSettingsTest, SettingsTheRendererDoesNotTakeAreKeptForTheHost) {
    HdKeloRenderDelegate& delegate = makeDelegate(withRenderer());
    // Two of the keys begin with "kelo:" and are still refused, so that prefix alone does not make
    // a key the renderer's.
    for (const char* key : {"karma:global:samples", "ri:hider", "primvars:karma:object", "folder_render",
                            "my_folder_key", "resolution", "kelo:Toon_on", "kelo:noseparator", "cameraLens"}) {
        // The same key goes through both entry points: the first must report a refusal, and the
        // second must then store the value so that it reads back as the int 3.
        EXPECT_FALSE(delegate.setRenderSetting(TfToken(key), VtValue(3), 0)) << key;
        delegate.SetRenderSetting(TfToken(key), VtValue(3));
        EXPECT_EQ(delegate.GetRenderSetting(TfToken(key)), VtValue(3)) << key;
    }
}

TEST_F(DelegateSettingsTest, ATakenSettingGoesToItsPluginAndIsNotKept) {
    HdKeloRenderDelegate& delegate = makeDelegate(withRenderer());
    // The key carries both names: SettingsOutput leads to the plug-in kfuSettingsOutput, and the
    // rest is the parameter img_rawFile. The split falls on the first underscore, since the
    // parameter has one of its own.
    const TfToken key("kelo:SettingsOutput_img_rawFile");
    delegate.SetRenderSetting(key, VtValue(0));
    // A new delegate starts this parameter at 1, so the 0 must come from the call above.
    EXPECT_EQ(intOf("kfuSettingsOutput", "img_rawFile"), 0);
    EXPECT_TRUE(delegate.GetRenderSetting(key).IsEmpty());
    // The interactive forms are taken without effect.
    delegate.SetRenderSetting(TfToken("kelo:ipr:SettingsGI_on"), VtValue(false));
    // Empty here means that the key was taken and not stored for the host. The next check shows
    // that the false did not reach the plug-in either, as the parameter still has its starting
    // value, true.
    EXPECT_TRUE(delegate.GetRenderSetting(TfToken("kelo:ipr:SettingsGI_on")).IsEmpty());
    EXPECT_TRUE(boolOf("kfuSettingsGI", "on"));
}

TEST_F(DelegateSettingsTest, AnEmptyValueTakesTheKeysDefault) {
    HdKeloRenderDelegate& delegate = makeDelegate(withRenderer());
    const TfToken key("kelo:SettingsColorMapping_gamma");
    VtValue expected;
    // The expected value comes from the defaults lookup, so the test holds no copy of the number.
    // ASSERT stops the test if the key has no default, because expected would then have nothing to
    // read as a float.
    ASSERT_TRUE(findRenderSettingDefault(key, expected));
    // Moves gamma to 1.5 first, so that the reset further down has a change to undo.
    delegate.SetRenderSetting(key, VtValue(1.5f));
    EXPECT_FLOAT_EQ(floatOf("kfuSettingsColorMapping", "gamma"), 1.5f);
    // The callback has to be attached before the empty value is sent, because the reset message is
    // read back from progress.
    delegate.setLogCallback(&progress);
    delegate.getExporter().renderSettings.debugLevel = 2;
    delegate.SetRenderSetting(key, VtValue());
    EXPECT_FLOAT_EQ(floatOf("kfuSettingsColorMapping", "gamma"), expected.Get<float>());
    EXPECT_EQ(progress.textsAt(KUtils::kMessageInfo).back(),
              "HdKeloRenderDelegate: Resetting \"kelo:SettingsColorMapping_gamma\" to default (float).");
    // Quiet settings leave no trace of their value.
    const std::size_t traced = progress.textsAt(KUtils::kMessageInfo).size();
    // The quiet flag silences the trace but not the setting: the call still answers true, and the
    // number of info messages stays the same. The same call with flags 0 then has to add one.
    EXPECT_TRUE(delegate.setRenderSetting(key, VtValue(1.0f), HdKeloRenderDelegate::kSettingQuiet));
    EXPECT_EQ(progress.textsAt(KUtils::kMessageInfo).size(), traced);
    EXPECT_TRUE(delegate.setRenderSetting(key, VtValue(1.0f), 0));
    EXPECT_EQ(progress.textsAt(KUtils::kMessageInfo).back(),
              "HdKeloRenderDelegate::setRenderSetting(kelo:SettingsColorMapping_gamma, float)");
}

TEST_F(DelegateSettingsTest, SomeDefaultsWaitForTheScene) {
    HdKeloRenderDelegate& delegate = makeDelegate(withRenderer());
    HdKeloRenderSettings& record = delegate.getExporter().renderSettings;
    // A reference into the delegate's record and not a copy, so the checks after SetRenderSetting
    // see the new state without fetching it again.
    const auto& opacity = record.toon.param<float>(HdKelo::ToonProperty::opacity);
    EXPECT_FALSE(opacity.hasValue);
    EXPECT_FALSE(delegate.getExporter().sceneState.renderCameraState.dof.focalDistOverride.hasValue);
    // Applied when the scene sets them.
    delegate.SetRenderSetting(TfToken("kelo:SettingsToon_opacity"), VtValue(0.25f));
    EXPECT_TRUE(opacity.hasValue);
    EXPECT_FLOAT_EQ(opacity.value, 0.25f);
    // Other defaults are applied when the delegate is built.
    EXPECT_TRUE(record.switchSetting(HdKeloRenderSwitch::motionBlur).setting.hasValue);
}

TEST_F(DelegateSettingsTest, FixedAndProductionValuesAreWrittenAtTheStart) {
    // The returned reference is not needed, because the values land in the plug-ins of the scene
    // that the fixture's facade reads.
    makeDelegate(withRenderer());
    struct FixedIntRow {
        const char* plugin;
        const char* parameter;
        int value;
    };
    const FixedIntRow ints[] = {
        {"kfuSettingsOptions", "probabilistic_lights_on", 2},  {"kfuSettingsOptions", "probabilistic_vol_on", 1},
        {"kfuSettingsOptions", "probabilistic_vol_samples", 20}, {"kfuSettingsRaycaster", "maxLevels", 80},
        {"kfuSettingsRaycaster", "dynMemLimit", 0},             {"kfuSettingsOutput", "img_rawFile", 1},
        {"kfuSettingsRTEngine", "max_draw_interval", 17},       {"kfuSettingsRTEngine", "min_draw_interval", 0},
        {"kfuSettingsImageSampler", "min_shade_rate", 6},       {"kfuSettingsImageSampler", "type", 3},
        {"kfuSettingsGI", "primary_engine", 2},                 {"kfuSettingsGI", "secondary_engine", 3},
        {"kfuSettingsUnitsInfo", "coordinate_system", 0},       {"kfuSettingsRegionsGenerator", "seqtype", 5},
        {"kfuSettingsColorMapping", "type", 6},                 {"kfuSettingsColorMapping", "adaptation_only", 2},
    };
    for (const FixedIntRow& row : ints) EXPECT_EQ(intOf(row.plugin, row.parameter), row.value) << row.parameter;
    // Writing the first entry as std::pair gives the whole list its element type; the bare braces
    // after it are converted to that type.
    for (const auto& [pluginName, parameter] :
         {std::pair{"kfuSettingsDMCSampler", "time_dependent"}, {"kfuSettingsDMCSampler", "use_blue_noise_optimization"},
          {"kfuSettingsLightCache", "premultiplied"}, {"kfuSettingsLightCache", "use_for_glossy_rays"},
          {"kfuSettingsGI", "on"}, {"kfuSettingsRegionsGenerator", "dynbuckets"}, {"kfuRenderView", "use_scene_offset"},
          {"kfuSettingsMotionBlur", "on"}})
        EXPECT_TRUE(boolOf(pluginName, parameter)) << parameter;
    EXPECT_FLOAT_EQ(floatOf("kfuSettingsColorMapping", "gamma"), 2.2f);
    EXPECT_FLOAT_EQ(floatOf("kfuSettingsRaycaster", "faceLevelCoef"), 1.0f);
    EXPECT_FLOAT_EQ(floatOf("kfuSettingsMotionBlur", "duration"), 0.5f);
    EXPECT_NE(plugin("kfuSettingsEnvironment"), nullptr);
    // The up direction is checked by its y component, which must be 1.
    const KUtils::Vector up = facade->getParamVector(plugin("kfuSettingsUnitsInfo"), "scene_upDir");
    EXPECT_EQ(up.y, 1.0f);
}

TEST_F(DelegateSettingsTest, TheConstructionMapComesLast) {
    HdRenderSettingsMap settings = withRenderer();
    // Construction by itself leaves this parameter true, as the start value test shows. Reading
    // false afterwards proves that the map is applied after the start values.
    settings[TfToken("kelo:SettingsGI_on")] = VtValue(false);
    settings[TfToken("dataWindowNDC")] = VtValue(GfVec4f(0.1f, 0.2f, 0.9f, 0.8f));
    settings[TfToken("karma:global:samples")] = VtValue(8);
    HdKeloRenderDelegate& delegate = makeDelegate(settings);
    EXPECT_FALSE(boolOf("kfuSettingsGI", "on"));
    EXPECT_EQ(delegate.getExporter().renderSettings.dataWindow, GfVec4f(0.1f, 0.2f, 0.9f, 0.8f));
    // A foreign key of the map is neither applied nor kept.
    EXPECT_TRUE(delegate.GetRenderSetting(TfToken("karma:global:samples")).IsEmpty());
    // These primvars must be marked as required as soon as construction ends, before any prim has
    // been synced.
    for (const char* primvar : {"uv", "st", "normals"})
        EXPECT_TRUE(delegate.getExporter().isPrimvarRequired(TfToken(primvar))) << primvar;
}

// KFH_RGB_COLOR_SPACE is read once per process, so each value is tried in
// a fresh process of its own.
class ColorSpaceVariableTest : public DelegateSettingsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ColorSpaceVariableTest, ClampsTheUnitsColorSpace) {
    // The "threadsafe" style runs the test binary again for the child process instead of just
    // forking it. Statics that earlier tests initialised in the parent, such as a variable that
    // was already read, are therefore not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Expected results: "7" is clamped to 2, "-3" to 0, and "x", which is no number, gives 1. When
    // the variable is unset, the value must equal that of a newly made plug-in of the same type,
    // which the probe supplies. The variable is set before the delegate is built because its value
    // is read once. A mismatch exits with 10 plus the value found, so a wrong 2 shows up as exit
    // code 12.
    const std::string text = GetParam();
    EXPECT_EXIT(
        {
            if (text == "unset") unsetenv("KFH_RGB_COLOR_SPACE");
            else setenv("KFH_RGB_COLOR_SPACE", text.c_str(), 1);
            const Kelo::Plugin probe = facade->newPlugin("probe", "SettingsUnitsInfo");
            const int untouched = facade->getParamInt(probe.handle, "rgb_color_space");
            makeDelegate(withRenderer());
            const int space = intOf("kfuSettingsUnitsInfo", "rgb_color_space");
            const int expected = text == "7" ? 2 : text == "-3" ? 0 : text == "x" ? 1 : untouched;
            std::exit(space == expected ? 0 : 10 + space);
        },
        ::testing::ExitedWithCode(0), "");
}

// Each string becomes a test of its own, and with it a child process of its own.
INSTANTIATE_TEST_SUITE_P(Values, ColorSpaceVariableTest, ::testing::Values("7", "-3", "x", "unset"));

}  // namespace

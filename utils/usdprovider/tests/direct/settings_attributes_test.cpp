/*
 * Exports the render settings prims of an inline stage through DirectSettings and checks which
 * plug-ins come out and what parameters they hold. The plug-ins are read from settingsPlugins(), a
 * list of plug-in and prim path pairs that grows over successive exports. The fixture keeps the
 * stage and the DirectSettings together, and settingsFor has to run before exportPrim or madeFor.
 */
#include "usdprovider/direct/settings_attributes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "plugin_reads.h"
#include "refusing_filter.h"
#include "stub_plugins_fixture.h"
#include "usda_stage.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

// "Settings" mixes two known types with entries that must leave no trace: an underscore in place
// of the second colon, an unknown type and an unknown parameter. The samples of saturation differ
// from its default, so a read shows which of them it used.
constexpr const char* kSettings = R"(#usda 1.0
def Scope "Render" {
    def RenderSettings "Settings" {
        bool kelo:SettingsOptions:geom_displacement = 0
        bool kelo:SettingsOptions:light_doLights = 1
        bool kelo:SettingsOptions_geom_doHidden = 1
        bool kelo:SettingsBogus:on = 1
        bool kelo:SettingsOptions:no_such_parameter = 1
        float kelo:SettingsGI:saturation = 0.25
        float kelo:SettingsGI:saturation.timeSamples = { 1: 0.25, 2: 0.75 }
    }
    def RenderSettings "Other" { bool kelo:SettingsOptions:geom_displacement = 1 }
}
)";

class SettingsAttributes : public StubPluginsTest {
protected:
    DirectSettings& settingsFor(const char* usda) {
        stage = stageFromUsda(usda);
        settings = std::make_unique<DirectSettings>(exporterFor(stage));
        return *settings;
    }
    // The export time is 0 here, so a value that follows another time must have been read later,
    // through the parameter.
    Plugin* exportPrim(const char* path) {
        return settings->exportSettingsAttributes(stage->GetPrimAtPath(SdfPath(path)), 0.0);
    }

    // The one plug-in of the type made for the prim, or null.
    Plugin* madeFor(const char* type, const std::string& path) const {
        // The search goes on after a match, so a second plug-in of the same type for the same prim
        // fails the test.
        Plugin* found = nullptr;
        for (const auto& [plugin, source] : settings->settingsPlugins()) {
            if (source != path || getPluginTypeName(plugin) != std::string(type)) continue;
            EXPECT_EQ(found, nullptr) << type << " made twice for " << path;
            found = plugin;
        }
        return found;
    }

    UsdStageRefPtr stage;
    std::unique_ptr<DirectSettings> settings;
};

TEST_F(SettingsAttributes, EachTypeGetsOnePluginPerPrimHoldingItsParameters) {
    settingsFor(kSettings);
    // The export returns null even when it makes plug-ins; they are found only in
    // settingsPlugins().
    EXPECT_EQ(exportPrim("/Render/Settings"), nullptr);
    ASSERT_EQ(settings->settingsPlugins().size(), 2u);
    Plugin* const options = madeFor("SettingsOptions", "/Render/Settings");
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(nameOf(options), "|Render|Settings|SettingsOptions");
    EXPECT_EQ(paramOf(options, "geom_displacement")->getBool(0, 0.0), 0);
    EXPECT_EQ(paramOf(options, "light_doLights")->getBool(0, 0.0), 1);
    // The underscore form and unknown parameters are no settings of this path.
    EXPECT_EQ(paramOf(options, "geom_doHidden"), nullptr);
    EXPECT_EQ(paramOf(options, "no_such_parameter"), nullptr);

    Plugin* const gi = madeFor("SettingsGI", "/Render/Settings");
    ASSERT_NE(gi, nullptr);
    // Attribute-backed: read at the renderer's time.
    EXPECT_FLOAT_EQ(paramOf(gi, "saturation")->getFloat(0, 2.0), 0.75f);

    exportPrim("/Render/Settings");  // met again: nothing new
    EXPECT_EQ(settings->settingsPlugins().size(), 2u);
    exportPrim("/Render/Other");
    ASSERT_EQ(settings->settingsPlugins().size(), 3u);
    Plugin* const other = madeFor("SettingsOptions", "/Render/Other");
    ASSERT_NE(other, nullptr);
    // The same type on another prim gets a plug-in of its own.
    EXPECT_NE(other, options);
    EXPECT_EQ(nameOf(other), "|Render|Other|SettingsOptions");
}

TEST_F(SettingsAttributes, RefusedAndUnlistedTypesAreSkipped) {
    RefusingFilter filter("SettingsGI");
    // Set before settingsFor, which builds the exporter.
    options.filter = &filter;
    settingsFor(kSettings);
    exportPrim("/Render/Settings");
    // Without the filter this prim yields two plug-ins; refusing SettingsGI leaves the other one
    // untouched.
    ASSERT_EQ(settings->settingsPlugins().size(), 1u);
    EXPECT_STREQ(getPluginTypeName(settings->settingsPlugins()[0].first), "SettingsOptions");
    EXPECT_TRUE(isSettingsPluginName("SettingsKLST"));
    EXPECT_FALSE(isSettingsPluginName("SettingsBogus"));
    // The name check is case-sensitive.
    EXPECT_FALSE(isSettingsPluginName("settingsOptions"));
}

}  // namespace

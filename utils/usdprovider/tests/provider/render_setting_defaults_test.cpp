/*
 * Checks the table of default render settings by its size, its mix of value types and sample
 * entries, then the lookup into it. The lookup returns whether the key exists and writes the value
 * through its second argument only on success. Value types matter as much as the numbers, since a
 * VtValue holding an int does not equal one holding a float.
 */
#include "usdprovider/render_setting_defaults.h"

#include "pxr/base/gf/vec3f.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

TEST(RenderSettingDefaults, HoldsEveryKeyOnceWithItsTypeMix) {
    std::map<std::string, int> types;
    for (const auto& [key, value] : renderSettingDefaultsTable()) {
        EXPECT_TRUE(key.GetString().starts_with("kelo:")) << key;
        // Indexing the map creates a missing entry at zero, so the first value of a type counts as
        // one.
        ++types[value.GetTypeName()];
    }
    // The type counts below add up to this: 104 + 59 + 51 + 38 + 2 = 254. A new default changes
    // both its type's count and this sum.
    EXPECT_EQ(renderSettingDefaultsTable().size(), 254u);
    EXPECT_EQ(types["bool"], 104);
    EXPECT_EQ(types["float"], 59);
    EXPECT_EQ(types["int"], 51);
    EXPECT_EQ(types["string"], 38);
    EXPECT_EQ(types["GfVec3f"], 2);
}

// Spot values across the table, with the keys that differ from their neighbours.
TEST(RenderSettingDefaults, FindsTypedDefaults) {
    struct Case {
        const char* key;
        VtValue expected;
    };
    const Case cases[] = {
        {"kelo:SettingsImageSampler_dmc_threshold", VtValue(0.01f)},
        {"kelo:SettingsCamera_fov", VtValue(-1.0f)},
        {"kelo:dr_host_port", VtValue(20207)},
        {"kelo:kfb:show_kfb", VtValue(0)},
        {"kelo:SettingsOptions_probabilistic_lights_on", VtValue(std::string("2"))},
        {"kelo:SettingsOptions_geom_displacement", VtValue(true)},
        {"kelo:ipr:SettingsOptions_geom_export_displacement", VtValue(true)},
        {"kelo:SettingsToon_lineColor_tex", VtValue(GfVec3f(1.0f, 1.0f, 1.0f))},
        {"kelo:SettingsToon_lineColorInner_tex", VtValue(GfVec3f(0.0f, 0.0f, 0.0f))},
        {"kelo:BakeView_objects", VtValue(std::string())},
        {"kelo:dr_hosts", VtValue(std::string())},
        {"kelo:SettingsImageSampler_render_mask_texture", VtValue(std::string())},
        {"kelo:img_file_path", VtValue(std::string("${HIP}/render/${HIPNAME}.<frame04>.exr"))},
        {"kelo:SettingsColorMapping_gamma", VtValue(2.2f)},
        {"kelo:ipr:SettingsRTEngine_max_sample_level", VtValue(10000)},
        {"kelo:SettingsCameraDof_on", VtValue(true)},
        {"kelo:geom:subdivision_scheme_subdiv_level", VtValue(2)},
    };
    for (const Case& c : cases) {
        VtValue found;
        ASSERT_TRUE(findRenderSettingDefault(TfToken(c.key), found)) << c.key;
        // Comparing the type name separately makes a failure tell a wrong type from a wrong value.
        EXPECT_EQ(found.GetTypeName(), c.expected.GetTypeName()) << c.key;
        EXPECT_EQ(found, c.expected) << c.key;
    }
}

TEST(RenderSettingDefaults, MissingKeyLeavesValueUntouched) {
    // Near misses: a foreign key, another letter case, a missing prefix, and two names that exist
    // only with or only without the "ipr:" part.
    for (const char* key : {"kelo:enabled", "KELO:dr_host_port", "dr_host_port", "kelo:SettingsOptions_geom_export_displacement",
                            "kelo:ipr:SettingsOptions_geom_displacement"}) {
        // Seven is a marker that must still be there after the failed lookup.
        VtValue value(7);
        EXPECT_FALSE(findRenderSettingDefault(TfToken(key), value)) << key;
        EXPECT_EQ(value, VtValue(7)) << key;
    }
}

TEST(RenderSettingDefaults, LookupIntoTheTablesOwnValueKeepsIt) {
    const TfToken key("kelo:SettingsLightCache_subdivs");
    // Source and destination are the same object here, so a lookup that cleared its output before
    // copying would lose the stored 1000. The cast is needed because the table is handed out as
    // const.
    auto& stored = const_cast<VtValue&>(renderSettingDefaultsTable().at(key));
    EXPECT_TRUE(findRenderSettingDefault(key, stored));
    EXPECT_EQ(stored, VtValue(1000));
}

}  // namespace

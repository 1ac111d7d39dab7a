/*
 * Checks the fixed key sets, the rule that decides which setting keys matter to the renderer, and
 * the image filter names by index. The sizes are pinned, so adding or removing an entry has to be
 * matched here.
 */
#include "usdprovider/render_setting_keys.h"

#include <gtest/gtest.h>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

TEST(RenderSettingKeys, SetsHoldTheirKeys) {
    EXPECT_EQ(HdKeloTrackedSettingKeys().size(), 19u);
    EXPECT_EQ(HdKeloIgnoredSettingKeys().size(), 19u);
    EXPECT_EQ(HdKeloSettingsPluginTypes().size(), 40u);
    for (const char* type : {"OutputDeepWriter", "SettingsKLST", "SettingsColorMappingModo", "SettingsOutput"})
        EXPECT_TRUE(HdKeloSettingsPluginTypes().contains(TfToken(type))) << type;
    // The last name differs from an accepted one only in its first letter, which shows that the
    // lookup respects case.
    for (const char* type : {"SettingsToon", "BakeView", "SettingsProfiler", "settingsOutput"})
        EXPECT_FALSE(HdKeloSettingsPluginTypes().contains(TfToken(type))) << type;
}

TEST(RenderSettingKeys, RelevanceRule) {
    struct Case {
        const char* key;
        bool relevant;
    };
    // Prefixes alone do not decide: "karma:global:samples" is refused but one key under the same
    // prefix is accepted, and so is the bare "karma". The text "folder" refuses a key wherever it
    // stands, even after "kelo:". Unknown host keys pass.
    const Case cases[] = {
        {"kelo:frame", true},
        {"kelo:SettingsGI_on", true},
        {"houdini:frame", true},
        {"karma:global:background_iprfilter", true},
        {"resolution", false},
        {"kelo:is_top_level", false},
        {"kelo:renderer_ptr", false},
        {"houdini:viewport", false},
        {"shutter:open", false},
        {"karma:global:samples", false},
        {"primvars:karma:object:x", false},
        {"ri:hider", false},
        {"folder_general", false},
        {"myfolderX", false},
        {"kelo:folder", false},
        {"karma", true},
        {"primvars:other", true},
        {"someHostKey", true},
    };
    for (const Case& c : cases) EXPECT_EQ(acceptRenderSettingKey(TfToken(c.key)), c.relevant) << c.key;
}

TEST(RenderSettingKeys, FilterTableByIndex) {
    const auto& filters = HdKeloImageFilterTypes();
    EXPECT_EQ(filters.size(), 9u);
    EXPECT_EQ(filters.at(0), "");
    EXPECT_EQ(filters.at(1), "FilterBox");
    EXPECT_EQ(filters.at(6), "FilterCatmullRom");
    EXPECT_EQ(filters.at(8), "FilterCookVariable");
    // The nine entries use indices 0 to 8, so the first index past the end and a negative one must
    // both be absent.
    EXPECT_FALSE(filters.contains(9));
    EXPECT_FALSE(filters.contains(-1));
}

}  // namespace

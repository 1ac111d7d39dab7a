/*
 * Pins down the text rules for names: how a raw name is cleaned character by character, how a prim
 * path becomes a base name, and which two names a prim gets in the scene name list.
 */
#include "hdKelo/exporter/plugin_names.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

TEST(PluginNames, CleaningReplacesEachForbiddenCharacterInOrder) {
    // Some characters become a word between underscores, others a plain underscore. Neighbours are
    // replaced separately, so "a..b" gives two _dot_ in a row, and the bytes of a UTF-8 letter
    // pass unchanged.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/World/My Mesh.001", "|World|My_sp_Mesh_dot_001"},
        {"a:b=c", "a_semi_b_eq_c"},
        {"x-y(z)", "x_y_z_"},
        {"|data|tex|clay", "|data|tex|clay"},
        {"", ""},
        {"///", "|||"},
        {"a..b", "a_dot__dot_b"},
        {"c++", "c_plus__plus_"},
        {"#1", "_hash_1"},
        {"a\tb$c", "a_b_c"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"back\\slash", "back|slash"},
        {"/v{sel=a}!", "|v_oc_sel_eq_a_cc__excl_"},
        {"mail@host", "mail@host"},
    };
    for (const auto& [name, cleaned] : cases) EXPECT_EQ(sanitizePluginName(name), cleaned) << name;
}

TEST(PluginNames, PrimPathsBecomeBaseNames) {
    EXPECT_EQ(pluginNameFromPath(SdfPath("/World/Geo/Mesh")), "|World|Geo|Mesh");
}

// The list holds the last path element, then "scene" plus the path. Stripping drops a leading
// /__Prototype_1 if something follows it; a bare prototype root is kept.
TEST(PluginNames, SceneNameListStripsOnlyAPrototypeRoot) {
    struct Case {
        const char* path;
        bool strip;
        const char* first;
        const char* second;
    };
    for (const Case& c : {Case{"/World/Lamp", true, "Lamp", "scene/World/Lamp"},
                          Case{"/World/Lamp", false, "Lamp", "scene/World/Lamp"},
                          Case{"/__Prototype_1/Lamp", true, "Lamp", "scene/Lamp"},
                          Case{"/__Prototype_1/Lamp", false, "Lamp", "scene/__Prototype_1/Lamp"},
                          Case{"/__Prototype_3/Geo/Mesh", true, "Mesh", "scene/Geo/Mesh"},
                          Case{"/__Prototype_1", true, "__Prototype_1", "scene/__Prototype_1"}}) {
        const Kelo::KUtils::StringRefList list = sceneNameList(SdfPath(c.path), c.strip);
        // Stops before the indexed reads below if an entry is missing.
        ASSERT_EQ(list.count(), 2) << c.path;
        EXPECT_STREQ(list[0].ptr(), c.first) << c.path;
        EXPECT_STREQ(list[1].ptr(), c.second) << c.path;
    }
}

}  // namespace

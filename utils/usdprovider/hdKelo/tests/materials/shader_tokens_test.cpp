/*
 * Pins down the shader token tables: the size, ends and uniqueness of their lists, the layout of
 * the MaterialX table, and a few single names. The tables are reached through accessor functions,
 * and one test calls such a function from several threads to check that they all get the same
 * object. The remaining tests cover two helpers that work on names: the parameter names built for
 * a ramp from a prefix, and the pattern that finds bracketed tags in texture file names.
 */
#include "hdKelo/materials/shader_tokens.h"

#include <gtest/gtest.h>

#include <barrier>
#include <set>
#include <string>
#include <thread>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// The expected outline of one token list. The list is held by reference, so it has to outlive the
// row.
struct ShaderTokenSetShape {
    const char* name;
    const std::vector<TfToken>& tokens;
    std::size_t count;
    const char* first;
    const char* last;
};

TEST(HdKeloShaderTokens, EverySetListsItsTokensInMemberOrder) {
    // Adding or removing a token means updating the count here, and the first or last name too if
    // an end moves. A swap in the middle of a list changes none of the three and goes unnoticed by
    // this test.
    const ShaderTokenSetShape sets[] = {
        {"brdf light", brdfLightTokens().allTokens, 7, "kelo:BRDFLight", "emitOnBackSide"},
        {"file", fileTokens().allTokens, 4, "file", "filez"},
        {"component", componentTokens().allTokens, 7, "x", "a"},
        {"preview nodes", previewNodeTokens().allTokens, 11, "UsdPreviewSurface", "varname"},
        {"materialx", mtlxNodeTable().allTokens, 98, "ND_Kelo", "which"},
        {"shader params", shaderParamTokens().allTokens, 22, "input", "default_"},
        {"displacement", displacementTokens().allTokens, 35, "displacement_texture", "classic_catmark"},
        {"curve", curveTokens().allTokens, 8, "use_curve_input", "out_of_range_type"},
        {"radius", radiusTokens().allTokens, 4, "radius", "lop_affect_result_nodes"},
        {"ramp", rampTokens().allTokens, 6, "values", "use_blend_curve"},
        {"gradient", gradientTokens().allTokens, 3, "colors", "interpolation"},
        {"layered texture", layeredTextureTokens().allTokens, 3, "textures_count", "opacities"},
        {"osl", oslTokens().allTokens, 7, "osl_code", "input_parameters_count"},
        {"softbox", softboxTokens().allTokens, 6, "kelo:TexSoftbox", "frame_pos"},
        {"preview surface inputs", previewSurfaceInputTokens().allTokens, 14, "clearcoat", "useSpecularWorkflow"},
        {"exclude list", excludeListTokens().allTokens, 2, "excludeListLOP", "excludeType"},
        {"colour space", colorSpaceTokens().allTokens, 2, "color_space", "clamp_value_max"},
        {"multi material", multiMaterialTokens().allTokens, 2, "mtls_list_count", "ids_list"},
        {"blend mode", blendModeTokens().allTokens, 2, "textures_count", "blend_modes"},
        {"multi texture", multiTextureTokens().allTokens, 2, "textures_list_count", "ids_list"},
        {"user attribute", userAttributeTokens().allTokens, 2, "user_attribute", "patterns"},
        {"value type", valueTypeTokens().allTokens, 2, "type", "value_type"},
        {"shader nodes", HdKeloShaderNodeTokens().allTokens, 10, "shader", "terminal"},
        {"materialx registry", HdKeloMtlxNodeTokens().allTokens, 10, "mtlx", "ND_UsdUVTexture"},
    };
    for (const ShaderTokenSetShape& set : sets) {
        SCOPED_TRACE(set.name);
        // This has to be an ASSERT that comes before front() and back(), which are undefined on an
        // empty vector. A wrong size ends the test, so the sets after it are not checked in that
        // run.
        ASSERT_EQ(set.tokens.size(), set.count);
        EXPECT_EQ(set.tokens.front().GetString(), set.first);
        EXPECT_EQ(set.tokens.back().GetString(), set.last);
        // No name is listed twice within one set.
        EXPECT_EQ(std::set<TfToken>(set.tokens.begin(), set.tokens.end()).size(), set.count);
    }
}

TEST(HdKeloShaderTokens, MaterialXTableKeepsItsThreeGroupsInOrder) {
    const auto& table = mtlxNodeTable();
    // Entries 0 and 1 are the prefixes. The next group runs from 2 to 73, which is 72 entries, and
    // the last from 74 to 97, which is 24; together they make the 98 counted above. Inserting a
    // name into a group shifts the later indices.
    EXPECT_EQ(table.allTokens[1], table.prefixND);
    EXPECT_EQ(table.allTokens[2].GetString(), "ND_acos_vector");
    EXPECT_EQ(table.allTokens[73].GetString(), "ND_UsdUVTexture");
    EXPECT_EQ(table.allTokens[74].GetString(), "amount");
    EXPECT_EQ(table.ND_multiply_surfaceshaderF.GetString(), "ND_multiply_surfaceshaderF");
    // Members and the list hold the same interned tokens.
    EXPECT_EQ(table.ND_image_color3, TfToken("ND_image_color3"));
}

TEST(HdKeloShaderTokens, SingleNamesAreTheirOwnTokens) {
    EXPECT_EQ(brdfsCountToken().GetString(), "brdfs_count");
    EXPECT_EQ(enabledToken().GetString(), "enabled");
    EXPECT_EQ(lopObjectsToken().GetString(), "lop_objects");
    EXPECT_EQ(lopCameraToken().GetString(), "lop_camera");
}

TEST(HdKeloShaderTokens, ThreadsAskingAtOnceShareOneTable) {
    constexpr int shaderTokensThreadCount = 8;
    // Holds the threads until all have started, so that their calls come as close together as
    // possible. The count must equal the number of threads, or they would wait for ever.
    std::barrier start(shaderTokensThreadCount);
    std::vector<const void*> seen(shaderTokensThreadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < shaderTokensThreadCount; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Each thread writes only its own slot of a vector that is already at full size, so no
            // lock is needed. The index is captured by value because the loop goes on changing it.
            seen[i] = &displacementTokens();
        });
    // Joining first makes the slots safe to read below, and a std::thread destroyed while still
    // joinable would end the program.
    for (std::thread& thread : threads) thread.join();
    for (const void* table : seen) EXPECT_EQ(table, seen.front());
}

TEST(HdKeloShaderTokens, RampNamesKeepThePrefixAsWritten) {
    // The names are the prefix, an underscore and a suffix. The second argument supplies the
    // suffix of the interpolations name, and the third is kept unchanged as flag.
    const RampParamNames colour("color", "interpolations", 3);
    EXPECT_EQ(colour.positions.GetString(), "color_positions");
    EXPECT_EQ(colour.colors.GetString(), "color_colors");
    EXPECT_EQ(colour.values.GetString(), "color_values");
    EXPECT_EQ(colour.interpolations.GetString(), "color_interpolations");
    EXPECT_EQ(colour.flag, 3);

    // A prefix in mixed case shows that the letters are not folded or split on the way into the
    // names.
    const RampParamNames rollOff("specularRollOff", "interpolations", 0);
    for (const TfToken& name : {rollOff.positions, rollOff.colors, rollOff.values, rollOff.interpolations})
        EXPECT_TRUE(name.GetString().starts_with("specularRollOff_")) << name.GetString();
}

TEST(HdKeloShaderTokens, FileTagPatternFindsEveryBracketedName) {
    // Covers an upper-case tag, a lower-case one and an empty pair of brackets. The string needs a
    // name of its own because the matches point into it while the loop runs.
    const std::string fileName = "/maps/wall.<UDIM>.<udim>_<>.exr";
    std::vector<std::string> tags;
    // The default-constructed iterator marks the end of the matches. Group 1 is the text between
    // the brackets, so "<>" gives an empty string and not a missing entry.
    for (std::sregex_iterator match(fileName.begin(), fileName.end(), textureFileTagPattern()), end; match != end;
         ++match)
        tags.push_back((*match)[1].str());
    EXPECT_EQ(tags, (std::vector<std::string>{"UDIM", "udim", ""}));
}

}  // namespace

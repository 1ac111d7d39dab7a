/*
 * Checks the shared shading names: type tokens, the parameters that carry user attributes or
 * materials, the sets of handled parameters, and the search for tags in file names. Most checks
 * are plain lookups; the tag search is the one piece with a parsing rule.
 */
#include "usdprovider/shading_vocabulary.h"

#include <gtest/gtest.h>

#include <set>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

TEST(ShadingVocabulary, ShaderTypeTokensAreTheNamesTheyCompare) {
    EXPECT_EQ(HdKeloShaderTypeTokens.BRDFBump, TfToken("BRDFBump"));
    EXPECT_EQ(HdKeloShaderTypeTokens.BRDFCarPaint2, TfToken("BRDFCarPaint2"));
    EXPECT_EQ(HdKeloShaderTypeTokens.UVWGenProjection, TfToken("UVWGenProjection"));
    EXPECT_NE(HdKeloShaderTypeTokens.BRDFCarPaint, HdKeloShaderTypeTokens.BRDFCarPaint2);
    // The struct must consist of exactly 28 tokens and nothing else, so a new token has to raise
    // this number.
    EXPECT_EQ(sizeof(HdKeloShaderTypeTokensType), 28 * sizeof(TfToken));
}

TEST(ShadingVocabulary, UserAttributeParameters) {
    const auto& params = HdKeloUserAttributeParams();
    EXPECT_EQ(params.size(), 8u);
    EXPECT_EQ(params.at(TfToken("TexUserColor")), TfToken("user_attribute"));
    // The parameter name differs from type to type, so it has to be looked up and cannot be
    // assumed to be "user_attribute".
    EXPECT_EQ(params.at(TfToken("TexTriPlanar")), TfToken("random_user_attribute"));
    EXPECT_EQ(params.at(TfToken("UVWGenMayaPlace2dTexture")), TfToken("uv_set_name"));
    EXPECT_EQ(params.at(TfToken("TexMulti")), TfToken("random_user_attr_name"));
    EXPECT_FALSE(params.contains(TfToken("TexBitmap")));
}

TEST(ShadingVocabulary, MaterialInputs) {
    const auto& inputs = HdKeloMaterialInputParams();
    EXPECT_EQ(inputs.size(), 5u);
    EXPECT_TRUE(inputs.at("MtlWrapper").contains("base_material"));
    // The wrapper's input is "base_material", whereas the round-edges type further down uses
    // "base_mtl"; the two spellings are not interchangeable.
    EXPECT_FALSE(inputs.at("MtlWrapper").contains("base_mtl"));
    EXPECT_EQ(inputs.at("MtlOverride").size(), 5u);
    EXPECT_TRUE(inputs.at("MtlOverride").contains("shadow_mtl"));
    EXPECT_TRUE(inputs.at("MtlRoundEdges").contains("base_mtl"));
}

TEST(ShadingVocabulary, HandledParameterSets) {
    EXPECT_TRUE(HdKeloHandledParams.noParams.empty());
    EXPECT_EQ(HdKeloHandledParams.fileParams, (HdKeloStringSet{"file"}));
    EXPECT_EQ(HdKeloHandledParams.bezierCurveParams, (HdKeloStringSet{"curve_input", "points", "types"}));
    EXPECT_EQ(HdKeloHandledParams.radiusParams, (HdKeloStringSet{"radius"}));
    EXPECT_EQ(HdKeloHandledParams.blendParams, (HdKeloStringSet{"use_blend_input", "blend_input", "curve"}));
    EXPECT_EQ(HdKeloGlobalToonVolumeName, "kfuGlobalVolumeKeloToon");
}

TEST(ShadingVocabulary, FileTags) {
    struct Case {
        const char* path;
        std::set<TfToken> tags;
    };
    // A tag runs from a "<" to the next ">". The repeated UDIM collapses into one set entry, an
    // unclosed bracket gives nothing, and "<>" gives an empty token. In "<a<b>>" the tag starts at
    // the first "<" and ends at the first ">", giving "a<b".
    const Case cases[] = {
        {"textures/wood.exr", {}},
        {"tex_<UDIM>_<frame>.exr", {TfToken("UDIM"), TfToken("frame")}},
        {"<>", {TfToken()}},
        {"a<UDIM>b<UDIM>.png", {TfToken("UDIM")}},
        {"open<UDIM.png", {}},
        {"<a<b>>", {TfToken("a<b")}},
    };
    for (const Case& c : cases) EXPECT_EQ(findHdKeloFileTags(c.path), c.tags) << c.path;
}

}  // namespace

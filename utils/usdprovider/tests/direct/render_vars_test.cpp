/*
 * Exports RenderVar prims to render channel plug-ins and checks which channel type and settings
 * come of each source type and name. Tests write the prims as text, build the exporter chain with
 * varsFor and then export by path. Two outcomes without a channel are kept apart: a variable may
 * be cached as null, or not be cached at all. Textures behind a channel are reached through its
 * links or by type in the recording.
 */
#include "usdprovider/direct/render_vars.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "plugin_reads.h"
#include "refusing_filter.h"
#include "recording_plug_man.h"
#include "stub_plugins_fixture.h"
#include "usda_stage.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

class RenderVars : public StubPluginsTest {
protected:
    // The stage goes into the options before the exporter is constructed from them, so a test that
    // changes other options must do so before this call. The recording is not reset and keeps
    // counting across calls within one test.
    DirectRenderVars& varsFor(const std::string& body) {
        stage = stageFromUsda(("#usda 1.0\n" + body).c_str());
        options.stage = stage;
        exporter = std::make_unique<KeloUsdDirectExporter>(recording, store, options);
        shading = std::make_unique<DirectShading>(*exporter);
        vars = std::make_unique<DirectRenderVars>(*exporter, *shading);
        return *vars;
    }
    Plugin* exportVar(const char* path) { return vars->exportUsdRenderVar(stage->GetPrimAtPath(SdfPath(path)), 0.0); }
    // Looks for the key alone, so an entry holding null counts as cached. That tells a remembered
    // "no channel" from a variable that left no entry.
    bool cached(const char* path) const {
        const KeloUsdPluginTable& cache = exporter->cache(KeloUsdDirectExporter::renderVarCache);
        return cache.find(path) != cache.end();
    }
    // Writes one RenderVar whose channel name is the prim name plus "_aov", so "V" gives "V_aov"
    // and the two cannot be confused in a check. The extra text goes in as further attribute
    // lines.
    static std::string var(const char* name, const char* type, const char* source, const char* extra = "") {
        return std::string("def RenderVar \"") + name + "\" {\n  uniform token sourceType = \"" + type +
               "\"\n  uniform string sourceName = \"" + source + "\"\n  string driver:parameters:aov:name = \"" + name +
               "_aov\"\n  " + extra + "\n}\n";
    }

    RecordingPlugMan recording{plugMan};
    UsdStageRefPtr stage;
    std::unique_ptr<DirectShading> shading;
    std::unique_ptr<DirectRenderVars> vars;
};

TEST_F(RenderVars, RawVariablesBecomeTheBuiltInElements) {
    struct Case {
        const char* source;
        const char* type;  // null: no channel
        int alias;         // -100: not set
        int considerForAa;
    };
    // The -100 matches what intOf gives for an unset parameter, so the zDepth row demands that
    // alias and consider_for_aa are absent. "Color" yields no channel yet must still be cached.
    const Case cases[] = {{"zDepth", "RenderChannelZDepth", -100, -100},
                          {"toon", "RenderChannelToon", 154, 1},
                          {"rawDiffuseFilter", "RenderChannelColor", 150, 1},
                          {"Color", nullptr, -100, -100}};
    for (const Case& c : cases) {
        varsFor(var("V", "raw", c.source, "float driver:parameters:aov:kelo:zDepth:depth_black = 2.5"));
        Plugin* const channel = exportVar("/V");
        EXPECT_TRUE(cached("/V")) << c.source;
        if (!c.type) {
            EXPECT_EQ(channel, nullptr) << c.source;
            continue;
        }
        ASSERT_NE(channel, nullptr) << c.source;
        EXPECT_STREQ(getPluginTypeName(channel), c.type);
        EXPECT_EQ(intOf(channel, "alias"), c.alias) << c.source;
        EXPECT_EQ(intOf(channel, "consider_for_aa"), c.considerForAa) << c.source;
        EXPECT_EQ(textOf(channel, "name"), "V_aov") << c.source;
        EXPECT_EQ(exportVar("/V"), channel) << c.source;
    }
    // The channel's own settings come from the variable's attributes named after its source.
    varsFor(var("V", "raw", "zDepth", "float driver:parameters:aov:kelo:zDepth:depth_black = 2.5"));
    // The source "zDepth" selects the attributes under kelo:zDepth:, and the rest of the name,
    // depth_black, is the channel parameter.
    EXPECT_FLOAT_EQ(paramOf(exportVar("/V"), "depth_black")->getFloat(0, 0.0), 2.5f);
}

TEST_F(RenderVars, PrimvarVariablesGiveCryptomatteOrAnExtraTexture) {
    // The flag's value decides, not its presence: "Plain" sets cryptomatte to 0 and gets an extra
    // texture channel.
    varsFor(var("Crypto", "primvar", "asset_name",
                "bool driver:parameters:aov:kelo:cryptomatte = 1\n int driver:parameters:aov:kelo:cryptomatte:id_type = 3") +
            var("Plain", "primvar", "asset_name", "bool driver:parameters:aov:kelo:cryptomatte = 0") +
            var("DefaultId", "primvar", "asset_name", "bool driver:parameters:aov:kelo:cryptomatte = 1"));
    Plugin* const crypto = exportVar("/Crypto");
    ASSERT_NE(crypto, nullptr);
    EXPECT_STREQ(getPluginTypeName(crypto), "RenderChannelCryptomatte");
    EXPECT_EQ(intOf(crypto, "id_type"), 3);
    EXPECT_EQ(textOf(crypto, "user_attribute"), "asset_name");
    Plugin* const defaultId = exportVar("/DefaultId");
    // With no id_type given the channel gets 2, and the source name is not passed on as a user
    // attribute as it was for id_type 3.
    EXPECT_EQ(intOf(defaultId, "id_type"), 2);
    EXPECT_EQ(textOf(defaultId, "user_attribute"), "<none>");

    Plugin* const plain = exportVar("/Plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(getPluginTypeName(plain), "RenderChannelExtraTex");
    EXPECT_STREQ(getPluginTypeName(linkedOf(plain, "texmap")), "TexAColor");
    // The texture reading the primvar is not what the channel links directly, so it is found by
    // type. A count of exactly one also shows that the two cryptomatte variables made none.
    const std::vector<Plugin*> primvarColors = recording.ofType("TexUserColor");
    ASSERT_EQ(primvarColors.size(), 1u);
    EXPECT_EQ(textOf(primvarColors[0], "user_attribute"), "asset_name");
    EXPECT_EQ(intOf(primvarColors[0], "attribute_priority"), 1);
}

TEST_F(RenderVars, AnExtraTextureNamedOnTheStageFeedsTheChannel) {
    // Entry 0 is named "other" and must be passed over. Entry 1 matches the source name "dirt", so
    // the shader connected to aov_extratex_1_shader becomes the texmap in place of a primvar
    // lookup.
    varsFor(var("Dirt", "primvar", "dirt") + R"(
def Material "Mat" {
    int inputs:aov_extratex_count = 2
    string inputs:aov_extratex_0_name = "other"
    string inputs:aov_extratex_1_name = "dirt"
    color3f inputs:aov_extratex_1_shader.connect = </Mat/Noise.outputs:out>
    def Shader "Noise" { uniform token info:id = "kelo:TexNoiseMax"  color3f outputs:out }
}
)");
    Plugin* const channel = exportVar("/Dirt");
    ASSERT_NE(channel, nullptr);
    EXPECT_STREQ(getPluginTypeName(linkedOf(channel, "texmap")), "TexNoiseMax");
}

TEST_F(RenderVars, LightSelectionsSamplersAndBindings) {
    // Four source forms share a stage: a light path expression, an empty one, a sampler output and
    // a binding. The sampler's settings sit under "sampler_uvCoord", with an underscore where the
    // source name has a colon.
    varsFor(var("Lpe", "lpe", "C<RD>L") + var("NoLpe", "lpe", "") +
            var("Uv", "raw", "sampler:uvCoord", "int driver:parameters:aov:kelo:sampler_uvCoord:filtering = 0") +
            var("Bound", "primvar", "bind:color"));
    Plugin* const lpe = exportVar("/Lpe");
    ASSERT_NE(lpe, nullptr);
    EXPECT_STREQ(getPluginTypeName(lpe), "RenderChannelLightSelect");
    EXPECT_EQ(intOf(lpe, "light_select_mode"), 9);
    EXPECT_EQ(textOf(lpe, "light_path_expression"), "C<RD>L");
    EXPECT_EQ(intOf(lpe, "color_mapping"), 1);
    // An empty expression still gives a channel, but the mode and the expression stay unset.
    Plugin* const noLpe = exportVar("/NoLpe");
    ASSERT_NE(noLpe, nullptr);
    EXPECT_EQ(paramOf(noLpe, "light_select_mode"), nullptr);
    EXPECT_EQ(paramOf(noLpe, "light_path_expression"), nullptr);
    EXPECT_EQ(intOf(noLpe, "kfb_color_corrections"), 0);

    Plugin* const uv = exportVar("/Uv");
    ASSERT_NE(uv, nullptr);
    EXPECT_STREQ(getPluginTypeName(uv), "RenderChannelExtraTex");
    Plugin* const texmap = linkedOf(uv, "texmap");
    ASSERT_NE(texmap, nullptr);
    EXPECT_STREQ(getPluginTypeName(texmap), "TexVectorToColor");  // the vector output adapted to a colour
    Plugin* const sampler = linkedOf(texmap, "input");
    ASSERT_NE(sampler, nullptr);
    EXPECT_STREQ(getPluginTypeName(sampler), "TexSampler");
    const char* output = nullptr;
    // Reads the link again for its output name, which linkedOf discards. The part after "sampler:"
    // picks the sampler's output, here "uvCoord".
    paramOf(texmap, "input")->getObject(0, 0.0, &output);
    EXPECT_STREQ(output, "uvCoord");
    EXPECT_EQ(intOf(uv, "filtering"), 0);

    // A binding gives no channel and leaves no cache entry, unlike the unknown raw source in the
    // next test.
    EXPECT_EQ(exportVar("/Bound"), nullptr);
    EXPECT_FALSE(cached("/Bound"));
}

TEST_F(RenderVars, ARefusedChannelTypeIsCachedAsNothing) {
    // Set before varsFor, since the exporter is built from the options. The options hold its
    // address, so it has to stay alive during the exports.
    RefusingFilter filter("RenderChannelToon");
    options.filter = &filter;
    varsFor(var("T", "raw", "toon") + var("Z", "raw", "zDepth") + var("Unknown", "raw", "nothing"));
    EXPECT_EQ(exportVar("/T"), nullptr);
    EXPECT_TRUE(cached("/T"));
    // The refused type must be turned away before creation; a plug-in made and then dropped would
    // show up in the recording.
    EXPECT_TRUE(recording.ofType("RenderChannelToon").empty());
    // The filter refuses one type name, so another channel on the same stage still comes through.
    EXPECT_NE(exportVar("/Z"), nullptr);
    EXPECT_EQ(exportVar("/Unknown"), nullptr);
    EXPECT_TRUE(cached("/Unknown"));
}

}  // namespace

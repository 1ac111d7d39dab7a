#include "hdKelo/settings/render_var.h"

#include "hdKelo/prims/render_pass.h"

#include "exporter_fixture.h"
#include "plugin_reads.h"

#include "pxr/imaging/hd/rprimCollection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

HdRenderPassAovBinding renderVarBinding(const char* aov, std::vector<std::pair<const char*, VtValue>> settings) {
    HdRenderPassAovBinding binding;
    binding.aovName = TfToken(aov);
    for (auto& [key, value] : settings) binding.aovSettings[TfToken(key)] = std::move(value);
    return binding;
}

VtValue renderVarText(const char* text) { return VtValue(std::string(text)); }

class RenderVarTest : public ExporterTest {
protected:
    RenderVarTest() { exporter.createClayMaterial(); }

    // Builds the variable and makes its plug-in when it needs one.
    bool exportVar(const HdRenderPassAovBinding& binding) {
        const HdKeloRenderVar variable(binding);
        if (!variable.needsPlugin(exporter)) return false;
        variable.createPlugin(exporter);
        return true;
    }
    Kelo::Plugin channel(const std::string& name) { return exporter.findPluginByName(name); }
    std::string typeOf(const Kelo::Plugin& plugin) {
        const Kelo::PluginMetaImpl* meta = plugin.handle ? facade->getPluginMeta(plugin.handle) : nullptr;
        return meta ? meta->typeName() : std::string();
    }
    static std::string text(const Kelo::Plugin& plugin, const char* parameter) {
        return channel_reads::text(plugin, parameter);
    }
    int integer(const Kelo::Plugin& plugin, const char* parameter) { return facade->getParamInt(plugin.handle, parameter); }
    bool flag(const Kelo::Plugin& plugin, const char* parameter) { return facade->getParamBool(plugin.handle, parameter); }
    static ::Plugin* linked(const Kelo::Plugin& plugin, const char* parameter) {
        return channel_reads::reference(plugin, parameter);
    }
};

TEST_F(RenderVarTest, ARawElementBecomesItsTablesChannelWithTheOptionsItsTypeDeclares) {
    ASSERT_TRUE(exportVar(renderVarBinding("depth", {{"sourceType", VtValue(TfToken("raw"))},
                                                     {"sourceName", renderVarText("zDepth")}})));
    const Kelo::Plugin depth = channel("|data|re|depth");
    EXPECT_EQ(typeOf(depth), "RenderChannelZDepth");
    EXPECT_EQ(text(depth, "name"), "depth");

    ASSERT_TRUE(exportVar(renderVarBinding("diff", {{"sourceType", VtValue(TfToken("raw"))},
                                                    {"sourceName", renderVarText("diffuse")}})));
    const Kelo::Plugin diffuse = channel("|data|re|diff");
    EXPECT_EQ(typeOf(diffuse), "RenderChannelColor");
    EXPECT_EQ(integer(diffuse, "alias"), 101);
    EXPECT_TRUE(flag(diffuse, "consider_for_aa"));
    EXPECT_TRUE(flag(diffuse, "color_mapping"));
    EXPECT_FALSE(flag(diffuse, "kfb_color_corrections"));
}

TEST_F(RenderVarTest, RawVelocityIsUnclampedUnlessItsSettingSaysOtherwise) {
    const auto velocity = [&](const char* aov, bool withClamp) {
        std::vector<std::pair<const char*, VtValue>> settings{{"sourceType", VtValue(TfToken("raw"))},
                                                              {"sourceName", renderVarText("velocity")}};
        if (withClamp) settings.emplace_back("driver:parameters:aov:kelo:velocity:clamp_velocity", VtValue(true));
        EXPECT_TRUE(exportVar(renderVarBinding(aov, settings)));
        return channel(std::string("|data|re|") + aov);
    };
    const Kelo::Plugin free = velocity("vel", false);
    const Kelo::Plugin clamped = velocity("velClamped", true);
    EXPECT_EQ(typeOf(free), "RenderChannelVelocity");
    EXPECT_FALSE(flag(free, "clamp_velocity"));
    EXPECT_TRUE(flag(clamped, "clamp_velocity"));
}

TEST_F(RenderVarTest, VariablesOfNoSupportedKindMakeNothingAndSayNothing) {
    const int before = pluginCount();
    EXPECT_FALSE(exportVar(renderVarBinding("a", {{"sourceType", VtValue(TfToken("raw"))},
                                                  {"sourceName", renderVarText("notAnElement")}})));
    EXPECT_FALSE(exportVar(renderVarBinding("b", {{"sourceName", renderVarText("ordinary")}})));
    EXPECT_FALSE(exportVar(renderVarBinding("c", {})));
    EXPECT_EQ(pluginCount(), before);
    EXPECT_TRUE(progress.textsAt(KUtils::kMessageError).empty());
}

TEST_F(RenderVarTest, ALightPathExpressionBecomesALightSelectChannel) {
    ASSERT_TRUE(exportVar(renderVarBinding("lpe1", {{"sourceType", VtValue(TfToken("lpe"))},
                                                    {"sourceName", renderVarText("C<RD>L")},
                                                    {"driver:parameters:aov:kelo:lightSelect:denoise", VtValue(true)}})));
    const Kelo::Plugin select = channel("|data|re|lpe1");
    EXPECT_EQ(typeOf(select), "RenderChannelLightSelect");
    EXPECT_EQ(integer(select, "light_select_mode"), 9);
    EXPECT_EQ(text(select, "light_path_expression"), "C<RD>L");
    EXPECT_TRUE(flag(select, "consider_for_aa"));
    EXPECT_FALSE(flag(select, "kfb_color_corrections"));
    // Settings reach the channel under the light-select base.
    EXPECT_TRUE(flag(select, "denoise"));
}

TEST_F(RenderVarTest, PrimvarsAreReadBackThroughAUserTextureOfTheirDataType) {
    struct PrimvarRow {
        const char* source;
        const char* dataType;
        const char* textureType;
        const char* channelType;
        const char* attribute;
    };
    const PrimvarRow rows[] = {
        {"st", "color3f", "TexUserColor", "RenderChannelExtraTex", "uv"},
        {"st", "", "TexUserColor", "RenderChannelExtraTex", "uv"},
        {"id", "int64", "TexUserInteger", "RenderChannelExtraTexInt", "id"},
        {"id", "int", "TexUserInteger", "RenderChannelExtraTexInt", "id"},
        {"displayOpacity", "float", "TexUserScalar", "RenderChannelExtraTexFloat", "Alpha"},
    };
    int n = 0;
    for (const PrimvarRow& row : rows) {
        const std::string aov = "pv" + std::to_string(n++);
        std::vector<std::pair<const char*, VtValue>> settings{{"sourceType", VtValue(TfToken("primvar"))},
                                                              {"sourceName", renderVarText(row.source)}};
        if (*row.dataType) settings.emplace_back("dataType", VtValue(TfToken(row.dataType)));
        ASSERT_TRUE(exportVar(renderVarBinding(aov.c_str(), settings))) << aov;
        const Kelo::Plugin plugin = channel("|data|re|" + aov);
        const Kelo::Plugin texture = channel("|data|re|" + aov + "|input");
        EXPECT_EQ(typeOf(plugin), row.channelType) << aov;
        EXPECT_EQ(typeOf(texture), row.textureType) << aov;
        EXPECT_EQ(linked(plugin, "texmap"), texture.handle) << aov;
        EXPECT_EQ(text(texture, "user_attribute"), row.attribute) << aov;
        EXPECT_EQ(integer(texture, "attribute_priority"), 1) << aov;
        EXPECT_TRUE(exporter.isPrimvarRequired(TfToken(row.attribute))) << aov;
    }
}

TEST_F(RenderVarTest, CryptomattesTakeTheirIdTypeOrNameTheirPrimvar) {
    ASSERT_TRUE(exportVar(renderVarBinding("crypto", {{"sourceType", VtValue(TfToken("primvar"))},
                                                      {"driver:parameters:aov:cryptomatte", VtValue(true)}})));
    const Kelo::Plugin plain = channel("|data|re|crypto");
    EXPECT_EQ(typeOf(plain), "RenderChannelCryptomatte");
    EXPECT_EQ(integer(plain, "id_type"), 2);

    ASSERT_TRUE(exportVar(renderVarBinding("byAttr", {{"sourceType", VtValue(TfToken("primvar"))},
                                                      {"sourceName", renderVarText("asset")},
                                                      {"driver:parameters:aov:kelo:cryptomatte", VtValue(true)},
                                                      {"driver:parameters:aov:kelo:cryptomatte:id_type", VtValue(3)},
                                                      {"driver:parameters:aov:kelo:cryptomatte:num_level", VtValue(4)}})));
    const Kelo::Plugin byAttribute = channel("|data|re|byAttr");
    EXPECT_EQ(text(byAttribute, "user_attribute"), "asset");
    EXPECT_EQ(integer(byAttribute, "id_type"), 3);
    EXPECT_EQ(integer(byAttribute, "num_level"), 4);
    EXPECT_TRUE(exporter.isPrimvarRequired(TfToken("asset")));
    EXPECT_TRUE(progress.textsAt(KUtils::kMessageError).empty());

    ASSERT_TRUE(exportVar(renderVarBinding("noName", {{"sourceType", VtValue(TfToken("primvar"))},
                                                      {"driver:parameters:aov:kelo:cryptomatte", VtValue(true)},
                                                      {"driver:parameters:aov:kelo:cryptomatte:cryptomatte_id_type", VtValue(3)}})));
    EXPECT_EQ(progress.textsAt(KUtils::kMessageError),
              std::vector<std::string>{"Render product \"noName\": Missing primvar name!"});
    EXPECT_EQ(text(channel("|data|re|noName"), "user_attribute"), "");
}

TEST_F(RenderVarTest, SamplerOutputsReachAnExtraTextureChannel) {
    ASSERT_TRUE(exportVar(renderVarBinding("tile", {{"sourceName", renderVarText("sampler:uvCoordTile")}})));
    const Kelo::Plugin tile = channel("|data|re|tile");
    EXPECT_EQ(typeOf(tile), "RenderChannelExtraTex");
    EXPECT_NE(linked(tile, "texmap"), nullptr);
    EXPECT_TRUE(exporter.isPrimvarRequired(TfToken("uv")));
    EXPECT_TRUE(progress.textsAt(KUtils::kMessageWarning).empty());

    ASSERT_TRUE(exportVar(renderVarBinding(
        "uv2", {{"sourceName", renderVarText("sampler:uvCoord")},
                {"driver:parameters:aov:kelo:sampler_uvCoord:uv_set_name", renderVarText("map2")}})));
    EXPECT_TRUE(exporter.isPrimvarRequired(TfToken("map2")));

    ASSERT_TRUE(exportVar(renderVarBinding("bad", {{"sourceName", renderVarText("sampler:noSuchOutput")}})));
    EXPECT_EQ(progress.textsAt(KUtils::kMessageWarning),
              std::vector<std::string>{"Invalid sampler output name: \"noSuchOutput\"!"});
    EXPECT_EQ(typeOf(channel("|data|re|bad")), "RenderChannelExtraTex");
}

TEST_F(RenderVarTest, TheNameSettingRenamesThePlugInAndItsNameParameter) {
    ASSERT_TRUE(exportVar(renderVarBinding("aov", {{"sourceType", VtValue(TfToken("raw"))},
                                                   {"sourceName", renderVarText("zDepth")},
                                                   {"driver:parameters:aov:name", VtValue(TfToken("Depth"))}})));
    EXPECT_FALSE(channel("|data|re|aov").handle);
    EXPECT_EQ(text(channel("|data|re|Depth"), "name"), "Depth");
}

TEST_F(RenderVarTest, BindAndExtraTextureNamesGoToTheirBuilders) {
    Kelo::PluginOutput first;
    static_cast<Kelo::Plugin&>(first) = make("texA", "TexAColor");
    Kelo::PluginOutput second;
    static_cast<Kelo::Plugin&>(second) = make("texB", "TexAColor");
    exporter.addAovExtraTex("mask", first);
    exporter.addAovExtraTex("mask", second);
    exporter.addAovExtraTex("both", first);
    exporter.addAovBind(nullptr, "both", first);

    ASSERT_TRUE(exportVar(renderVarBinding("m", {{"sourceName", renderVarText("mask")}})));
    const Kelo::Plugin blend = channel("|data|re|m|mask|extratex|tex_blend");
    EXPECT_EQ(typeOf(blend), "TexLayeredMax");
    EXPECT_EQ(linked(channel("|data|re|m"), "texmap"), blend.handle);

    // A name registered both ways is a bind; its channel is limited to the objects found (none).
    HdKeloRenderVar both(renderVarBinding("b", {{"sourceName", renderVarText("both")}}));
    EXPECT_TRUE(both.isBind(exporter));
    EXPECT_TRUE(both.isExtraTex(exporter));
    both.createPlugin(exporter);
    EXPECT_TRUE(flag(channel("|data|re|b"), "exclude_list_as_inclusive_set"));
    EXPECT_EQ(linked(channel("|data|re|b"), "texmap"), nullptr);

    const HdKeloRenderVar prefixed(renderVarBinding("p", {{"sourceName", renderVarText("bind:unknown")}}));
    EXPECT_TRUE(prefixed.isBind(exporter));
    const HdKeloRenderVar extratex(renderVarBinding("x", {{"sourceName", renderVarText("extratex")}}));
    EXPECT_TRUE(extratex.isExtraTex(exporter));
    EXPECT_FALSE(extratex.isBind(exporter));
}

TEST_F(RenderVarTest, ParameterKeysFollowTheVariablesKind) {
    const HdKeloRenderVar lpe(renderVarBinding("l", {{"sourceType", VtValue(TfToken("lpe"))},
                                                     {"sourceName", renderVarText("C.*")}}));
    EXPECT_EQ(lpe.paramKey("light_path_expression"),
              TfToken("driver:parameters:aov:kelo:lightSelect:light_path_expression"));
    EXPECT_EQ(lpe.paramKeyLong("light_path_expression"),
              TfToken("driver:parameters:aov:kelo:C.*:C.*_light_path_expression"));
    const HdKeloRenderVar crypto(renderVarBinding("c", {{"sourceType", VtValue(TfToken("primvar"))},
                                                        {"driver:parameters:aov:kelo:cryptomatte", VtValue(true)},
                                                        {"driver:parameters:aov:cryptomatte", VtValue(false)}}));
    EXPECT_TRUE(crypto.isCryptomatte());
    EXPECT_EQ(crypto.paramKey("num_level"), TfToken("driver:parameters:aov:kelo:cryptomatte:num_level"));
    EXPECT_EQ(crypto.paramKeyLong("num_level"), TfToken("driver:parameters:aov:kelo:cryptomatte:cryptomatte_num_level"));
    const HdKeloRenderVar sampler(renderVarBinding("s", {{"sourceName", renderVarText("sampler:uvCoord")}}));
    EXPECT_EQ(sampler.samplerOutput, "uvCoord");
    EXPECT_EQ(sampler.paramKey("uv_set_name"), TfToken("driver:parameters:aov:kelo:sampler_uvCoord:uv_set_name"));
    // An unreadable cryptomatte flag falls back to the host's key.
    const HdKeloRenderVar fallback(renderVarBinding("f", {{"sourceType", VtValue(TfToken("primvar"))},
                                                          {"driver:parameters:aov:kelo:cryptomatte", renderVarText("x")},
                                                          {"driver:parameters:aov:cryptomatte", VtValue(true)}}));
    EXPECT_TRUE(fallback.cryptomatte);
    const HdKeloRenderVar shortSampler(renderVarBinding("t", {{"sourceName", renderVarText("sampler")}}));
    EXPECT_FALSE(shortSampler.isSampler());
}

TEST_F(RenderVarTest, TheRenderChannelPassMakesAPlugInOnlyForBindingsThatNeedOne) {
    HdKeloRenderPass pass(nullptr, HdRprimCollection{TfToken("geometry")});
    pass.exporter = &exporter;
    const int before = pluginCount();
    pass.exportRenderChannels({renderVarBinding("z", {{"sourceType", VtValue(TfToken("raw"))},
                                                      {"sourceName", renderVarText("zDepth")}}),
                               renderVarBinding("none", {{"sourceName", renderVarText("plain")}}),
                               renderVarBinding("e", {{"sourceType", VtValue(TfToken("lpe"))},
                                                      {"sourceName", renderVarText("C.*")}})});
    EXPECT_EQ(pluginCount(), before + 2);
    EXPECT_TRUE(channel("|data|re|z").handle);
    EXPECT_TRUE(channel("|data|re|e").handle);
    EXPECT_FALSE(channel("|data|re|none").handle);
}

TEST(RenderVarNoRenderer, AChannelThatCannotBeMadeIsReportedAndReplaced) {
    Kelo::KeloRenderer* none = nullptr;
    HdKeloExporter exporter(&none);
    RecordingProgress progress;
    exporter.logSink = &progress;
    const HdKeloRenderVar variable(renderVarBinding("gone", {{"sourceType", VtValue(TfToken("lpe"))}}));
    variable.createPlugin(exporter);
    EXPECT_EQ(progress.textsAt(KUtils::kMessageError), std::vector<std::string>{"Failed to create AOV \"gone\"!"});
}

}  // namespace

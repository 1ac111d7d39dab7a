/*
 * Checks the discovery and parser plug-ins that offer the renderer's plug-in types to USD as
 * shader nodes. Registration happens once for the suite, and the helpers then reach both plug-ins
 * through TfType and its factories, the way USD's own registry does. Discovery turns the list of
 * types into results, and the parser turns one such result into a node. The expected number of
 * results is worked out from the same list that discovery reads.
 */
#include "hdKelo/discovery/ndr_kelo_plugins.h"

#include "hdKelo/discovery/kelo_plugin_types.h"

#include "pxr/usd/sdr/shaderNode.h"

#include "test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

class NdrKeloContext final : public NdrDiscoveryPluginContext {
public:
    // Hands the discovery type back unchanged, so no parser plug-in has to be looked up to answer.
    TfToken GetSourceType(const TfToken& discoveryType) const override { return discoveryType; }
};

// Registers the plug-ins over the built plug-in folder; the type list is
// process-wide, so every test that builds it names the same folder.
class NdrKeloPluginsTest : public ::testing::Test {
protected:
    // Runs before the first test, because the TfType lookups in the helpers need the types to be
    // registered.
    static void SetUpTestSuite() {
        const std::string folder = std::filesystem::path(STUB_PLUGINS_LIBRARY).parent_path().string();
        // Variables this suite sets are cleared again once the list is built.
        std::vector<const char*> setHere;
        // A variable that is already set keeps its value and is not cleared afterwards.
        for (const char* name : {"KELO_STANDALONE_MAIN", "KELO_PLUGINS"})
            if (!std::getenv(name)) {
                setenv(name, folder.c_str(), 1);
                setHere.push_back(name);
            }
        registerNdrKeloPlugins();
        for (const char* name : setHere) unsetenv(name);
    }
    static NdrNodeDiscoveryResultVec discover() {
        const TfType type = TfType::Find<NdrKeloHydraTranslatorDiscoveryPlugin>();
        EXPECT_TRUE(type.IsA<NdrDiscoveryPlugin>());
        const auto* factory = type.GetFactory<NdrDiscoveryPluginFactoryBase>();
        // Without a factory the result is empty, so a test fails at its own checks instead of on a
        // null pointer.
        if (!factory) return {};
        // New() returns a reference-counted pointer, which keeps the plug-in alive until
        // DiscoverNodes has returned its results by value.
        return factory->New()->DiscoverNodes(NdrKeloContext());
    }
    static std::unique_ptr<NdrParserPlugin> parser() {
        const auto* factory =
            TfType::Find<NdrKeloHydraTranslatorParserPlugin>().GetFactory<NdrParserPluginFactoryBase>();
        // Unlike the discovery factory, this one returns a raw pointer that the caller owns, hence
        // the unique_ptr.
        return std::unique_ptr<NdrParserPlugin>(factory ? factory->New() : nullptr);
    }
    // The pointer leads into `results`, so the caller must keep that vector alive and unchanged
    // while using it. Null means that the identifier was not found.
    static const NdrNodeDiscoveryResult* byIdentifier(const NdrNodeDiscoveryResultVec& results, const char* id) {
        const auto found = std::find_if(results.begin(), results.end(),
                                        [&](const NdrNodeDiscoveryResult& r) { return r.identifier == TfToken(id); });
        return found == results.end() ? nullptr : &*found;
    }
};

TEST_F(NdrKeloPluginsTest, EveryRendererTypeIsANodeUnderBothItsIdentifiers) {
    const NdrNodeDiscoveryResultVec results = discover();
    const std::vector<std::string>& types = getKeloPluginTypes();
    const auto plain = std::count_if(types.begin(), types.end(),
                                     [](const std::string& t) { return !std::string_view(t).starts_with("ND_"); });
    // Guards against an empty or nearly empty list, with which the count below could match without
    // proving much.
    ASSERT_GT(plain, 100);
    // Each type without the "ND_" prefix gives two results, and one more comes from the light
    // filter checked at the end. With 101 such types there would be 203 results.
    EXPECT_EQ(static_cast<long>(results.size()), 2 * plain + 1);

    const NdrNodeDiscoveryResult* kelo = byIdentifier(results, "kelo:BRDFDiffuse");
    ASSERT_NE(kelo, nullptr);
    EXPECT_EQ(kelo->name, "BRDFDiffuse");
    EXPECT_EQ(kelo->family, TfToken("shader"));
    EXPECT_EQ(kelo->discoveryType, TfToken("kelo"));
    EXPECT_EQ(kelo->sourceType, TfToken("kelo"));
    // NdrVersion holds just a major and a minor number, so the last part of the renderer's version
    // does not appear.
    EXPECT_EQ(kelo->version.GetMajor(), 6);
    EXPECT_EQ(kelo->version.GetMinor(), 30);
    EXPECT_EQ(kelo->uri, "<built-in>");
    EXPECT_EQ(kelo->resolvedUri, "<built-in>");
    // The second identifier puts "ND_Kelo" in front of the type's name. Here the name equals the
    // identifier, while the first result's name leaves out its "kelo:" prefix.
    const NdrNodeDiscoveryResult* mtlx = byIdentifier(results, "ND_KeloBRDFDiffuse");
    ASSERT_NE(mtlx, nullptr);
    EXPECT_EQ(mtlx->name, "ND_KeloBRDFDiffuse");
    EXPECT_EQ(mtlx->sourceType, TfToken("mtlx"));
    // MaterialX node definitions of the renderer are no node of their own.
    EXPECT_EQ(std::count_if(results.begin(), results.end(),
                            [](const NdrNodeDiscoveryResult& r) {
                                return std::string_view(r.identifier.GetString()).starts_with("kelo:ND_");
                            }),
              0);
    // The light filter is the extra result in the count above and must come last, after those made
    // from the list.
    EXPECT_EQ(results.back().identifier, TfToken("KeloTextureLightFilter"));
    EXPECT_EQ(results.back().sourceType, TfToken("kelo"));
}

TEST_F(NdrKeloPluginsTest, TheSearchUrisAreTheBuiltInOne) {
    const auto* factory =
        TfType::Find<NdrKeloHydraTranslatorDiscoveryPlugin>().GetFactory<NdrDiscoveryPluginFactoryBase>();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->New()->GetSearchURIs(), (NdrStringVec{"<built-in>"}));
}

TEST_F(NdrKeloPluginsTest, AParsedNodeHasNoPropertiesAndItsDiscoveryTypeAsContext) {
    const std::unique_ptr<NdrParserPlugin> plugin = parser();
    ASSERT_NE(plugin, nullptr);
    // The comparison includes the order. Two discovery types are accepted, but both lead to the
    // one source type below.
    EXPECT_EQ(plugin->GetDiscoveryTypes(), (NdrTokenVec{TfToken("kelo"), TfToken("mdl")}));
    EXPECT_EQ(plugin->GetSourceType(), TfToken("kelo"));

    const NdrNodeDiscoveryResultVec results = discover();
    const NdrNodeDiscoveryResult* kelo = byIdentifier(results, "kelo:MtlSingleBRDF");
    ASSERT_NE(kelo, nullptr);
    const NdrNodeUniquePtr node = plugin->Parse(*kelo);
    // Parse returns the base class; the cast makes sure that the node is a shader node, which
    // users of Sdr expect.
    ASSERT_NE(dynamic_cast<const SdrShaderNode*>(node.get()), nullptr);
    EXPECT_EQ(node->GetIdentifier(), TfToken("kelo:MtlSingleBRDF"));
    EXPECT_EQ(node->GetName(), "MtlSingleBRDF");
    // The context is taken from the discovery type, whereas the family keeps the "shader" given by
    // discovery.
    EXPECT_EQ(node->GetContext(), TfToken("kelo"));
    EXPECT_EQ(node->GetSourceType(), TfToken("kelo"));
    EXPECT_EQ(node->GetFamily(), TfToken("shader"));
    EXPECT_EQ(node->GetVersion(), NdrVersion(6, 30));
    EXPECT_EQ(node->GetResolvedDefinitionURI(), "<built-in>");
    EXPECT_EQ(node->GetResolvedImplementationURI(), "<built-in>");
    // No inputs and no outputs is the expected outcome here and not a sign of a failed parse.
    EXPECT_TRUE(node->GetInputNames().empty());
    EXPECT_TRUE(node->GetOutputNames().empty());
    EXPECT_TRUE(node->GetSourceCode().empty());
}

TEST_F(NdrKeloPluginsTest, RegisteringAgainChangesNothing) {
    const std::size_t before = discover().size();
    // SetUpTestSuite has registered the plug-ins already, so this is a repeated call. The
    // variables it needed then may be unset by now, and the list still has to stay the same.
    registerNdrKeloPlugins();
    EXPECT_EQ(discover().size(), before);
}

}  // namespace

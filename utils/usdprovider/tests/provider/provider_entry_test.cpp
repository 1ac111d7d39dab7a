/*
 * Checks the start-up of the provider: appending an element to a path list, deriving environment
 * changes from the module's path, handing out one provider object, and that object's scene, parser
 * and export calls. The tests that set PATH or the MaterialX list run in a fixture that saves both
 * before the body and restores them afterwards. The registration hook is shared by the whole
 * process, so the fixture clears it too. The entry function sets up at its first call in a
 * process, which makes the order of the tests that call it matter.
 */
#include "usdprovider/provider_entry.h"

#include "usdprovider/usd_scene.h"

#include <kelo/scene_preview.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "stub_plugins_fixture.h"
#include "usda_stage.h"

using namespace KUtils;

namespace {

// Puts PATH and the MaterialX search list back as they were.
class ProviderEnvironmentTest : public ::testing::Test {
protected:
    // A variable missing from the environment is kept as nullopt, so that it can later be told
    // from one that was set to an empty text.
    ProviderEnvironmentTest() {
        for (Saved& saved : savedVariables) {
            const char* value = std::getenv(saved.name);
            saved.value = value ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    ~ProviderEnvironmentTest() override {
        for (const Saved& saved : savedVariables) {
            // The final 1 lets setenv overwrite what the test body left behind; without it the
            // test's own value would stay.
            if (saved.value) ::setenv(saved.name, saved.value->c_str(), 1);
            else ::unsetenv(saved.name);
        }
        // Without this reset a later set-up in the same process would still run the lambda of a
        // finished test.
        shaderNodeTypeRegistration() = nullptr;
    }
    // The marker text gives an unset variable a value that can be compared, distinct from an empty
    // one.
    static std::string variable(const char* name) {
        const char* value = std::getenv(name);
        return value ? value : "<unset>";
    }

    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    Saved savedVariables[2] = {{"PATH", {}}, {"PXR_MTLX_STDLIB_SEARCH_PATHS", {}}};
};

TEST(ProviderPathList, AppendsOnlyAMissingElement) {
    struct PathListCase {
        const char* list;
        const char* element;
        const char* expected;  // null: the list stays as it is
    };
    for (const PathListCase& c : {
             // An empty list takes the element alone, with no separator in front.
             PathListCase{"", "/opt/kelo/libraries", "/opt/kelo/libraries"},
             PathListCase{"/usr/bin", "/opt/kelo", "/usr/bin:/opt/kelo"},
             PathListCase{"/usr/bin:", "/opt/kelo", "/usr/bin:/opt/kelo"},
             PathListCase{"/usr/bin:/OPT/Kelo", "/opt/kelo", nullptr},
             PathListCase{"/usr/bin::/opt/kelo:", "/opt/kelo", nullptr},
             PathListCase{"::", "/opt/kelo", "::/opt/kelo"},
             PathListCase{"/opt/kelo/bin:/opt", "/opt/kelo", "/opt/kelo/bin:/opt:/opt/kelo"},
         }) {
        const std::optional<std::string> updated = appendPathListElement(c.list, c.element);
        if (c.expected) {
            // This must stop the test on an empty result, because the next line dereferences the
            // optional.
            ASSERT_TRUE(updated) << c.list;
            EXPECT_EQ(*updated, c.expected) << c.list;
        } else {
            EXPECT_FALSE(updated) << c.list << " gave " << updated.value_or("");
        }
    }
}

TEST_F(ProviderEnvironmentTest, ModuleFolderJoinsBothListsThenTheTypesRegister) {
    // The hook's lambda captures nothing, so what it records has to live in static variables.
    static std::string seenAtRegistration;
    static int registrations = 0;
    // Statics outlive the test body, so the count starts again when the test is repeated in one
    // process.
    registrations = 0;
    shaderNodeTypeRegistration() = [] {
        ++registrations;
        // Taking both values inside the hook shows what a type registration would see at that
        // moment.
        seenAtRegistration = variable("PXR_MTLX_STDLIB_SEARCH_PATHS") + "|" + variable("PATH");
    };
    ::unsetenv("PXR_MTLX_STDLIB_SEARCH_PATHS");
    ::setenv("PATH", "/usr/bin:", 1);
    setUpProviderEnvironment("/opt/kelo/lib/libkelo_usd_provider.so");
    EXPECT_EQ(variable("PXR_MTLX_STDLIB_SEARCH_PATHS"), "/opt/kelo/lib/libraries");
    // The module's folder is /opt/kelo/lib: PATH gets the folder itself, while the search list
    // gets its "libraries" subfolder.
    EXPECT_EQ(variable("PATH"), "/usr/bin:/opt/kelo/lib");
    EXPECT_EQ(registrations, 1);
    // Both lists must be complete before the hook runs; registering first would record "<unset>"
    // and the old PATH here.
    EXPECT_EQ(seenAtRegistration, "/opt/kelo/lib/libraries|/usr/bin:/opt/kelo/lib");

    // Present in another letter case: neither list is rewritten, the types
    // register all the same.
    ::setenv("PATH", "/OPT/KELO/LIB::/usr/bin", 1);
    ::setenv("PXR_MTLX_STDLIB_SEARCH_PATHS", "/other:/opt/kelo/lib/Libraries", 1);
    setUpProviderEnvironment("/opt/kelo/lib/libkelo_usd_provider.so");
    EXPECT_EQ(variable("PATH"), "/OPT/KELO/LIB::/usr/bin");
    EXPECT_EQ(variable("PXR_MTLX_STDLIB_SEARCH_PATHS"), "/other:/opt/kelo/lib/Libraries");
    EXPECT_EQ(registrations, 2);
}

// A name without a slash yields no folder, so the library folder becomes a relative "libraries"
// and PATH gets no element.
TEST_F(ProviderEnvironmentTest, AModuleWithoutFolderAddsOnlyTheBareLibraryFolder) {
    ::setenv("PATH", "/usr/bin", 1);
    ::unsetenv("PXR_MTLX_STDLIB_SEARCH_PATHS");
    setUpProviderEnvironment("libkelo_usd_provider.so");
    EXPECT_EQ(variable("PXR_MTLX_STDLIB_SEARCH_PATHS"), "libraries");
    EXPECT_EQ(variable("PATH"), "/usr/bin");
}

TEST_F(ProviderEnvironmentTest, AnUnknownModuleChangesNothingAndRegistersNothing) {
    static int registrations = 0;
    shaderNodeTypeRegistration() = [] { ++registrations; };
    ::setenv("PATH", "/usr/bin", 1);
    ::unsetenv("PXR_MTLX_STDLIB_SEARCH_PATHS");
    // An empty module path ends the set-up before either list is touched and before the hook is
    // called.
    setUpProviderEnvironment("");
    EXPECT_EQ(variable("PATH"), "/usr/bin");
    EXPECT_EQ(variable("PXR_MTLX_STDLIB_SEARCH_PATHS"), "<unset>");
    EXPECT_EQ(registrations, 0);
}

// This must be the first test of the process to call the entry function: the set-up is not
// repeated, and the fixture takes its changes to the environment away again.
TEST_F(ProviderEnvironmentTest, EveryCallGivesTheOneProviderAndOnlyTheFirstSetsUp) {
    PluginBase* const first = keloInitUSDProvider();
    ASSERT_NE(first, nullptr);
    // The module here is the test program; its folder is now in PATH.
    const std::string path = variable("PATH");
    const std::string search = variable("PXR_MTLX_STDLIB_SEARCH_PATHS");
    EXPECT_NE(search.find("/libraries"), std::string::npos) << search;
    ::setenv("PATH", "/usr/bin", 1);
    // PATH was reset by hand just before, so a second set-up would show as the module's folder
    // appended again.
    EXPECT_EQ(keloInitUSDProvider(), first);
    EXPECT_EQ(variable("PATH"), "/usr/bin");
    EXPECT_EQ(variable("PXR_MTLX_STDLIB_SEARCH_PATHS"), search);
}

TEST(ProviderObject, MakesScenesAndParsersAndTakesNullBack) {
    auto* provider = static_cast<KeloUSDProvider*>(keloInitUSDProvider());
    KeloScene* const scene = provider->createScene(nullptr, nullptr, 0);
    ASSERT_NE(scene, nullptr);
    EXPECT_NE(dynamic_cast<KeloUsdScene*>(scene), nullptr);
    auto* usd = static_cast<KeloSceneUsdInterface*>(scene->getInterface(KeloSceneUsdInterface::kInterfaceId));
    ASSERT_NE(usd, nullptr);
    EXPECT_EQ(usd->getOwner(), scene);
    provider->deleteScene(scene);
    // Deleting null must be accepted, as must releasing a null parser below.
    provider->deleteScene(nullptr);

    Parser* const parser = provider->createPreviewParser();
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(parser->getNumObjects(), 0);
    provider->releasePreviewParser(parser);
    provider->releasePreviewParser(nullptr);
    // The provider answers no interface of its own.
    EXPECT_EQ(provider->getInterface(KeloSceneUsdInterface::kInterfaceId), nullptr);
}

}  // namespace

namespace {

class ProviderStageExport : public StubPluginsTest {};

// The manager, parameter store and options come from the base fixture. The export writes its
// plugins to the result that the options point to, and the stage it worked on to the last
// argument.
TEST_F(ProviderStageExport, ExportsIntoTheCallersManagerAndHandsBackTheWorkingStage) {
    auto* provider = static_cast<KeloUSDProvider*>(keloInitUSDProvider());
    KeloUsdExportResult result;
    // The options hold a plain pointer to this local, so it has to live until the export has
    // returned.
    options.result = &result;
    options.stage = stageFromUsda(R"(#usda 1.0
def Mesh "Quad" {
    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0)]
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
}
)");
    PXR_NS::UsdStageRefPtr working;
    provider->exportStage(manager.get(), &store, &options, &working);
    EXPECT_TRUE(working);
    const auto made = result.plugins.find("/Quad");
    // The table is keyed by prim path, and the iterator is checked before its value is read.
    ASSERT_NE(made, result.plugins.end());
    EXPECT_NE(made.value(), nullptr);
    EXPECT_FALSE(store.kept.empty());
}

}  // namespace

/*
 * Checks how the plug-in manager is loaded from two environment variables, how the list of plug-in
 * types is kept, and how the version number is packed. KeloPluginTypesEnvironment sets the
 * variables for the length of a scope. The list is built once per process, so the folders must be
 * right at the first getKeloPluginTypes() call; later changes have no effect on it.
 */
#include "hdKelo/discovery/kelo_plugin_types.h"

#include "test_paths.h"

#include <kutils/plugin_host/plugin_manager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// Sets or clears one environment variable for a test and restores it after.
class KeloPluginTypesEnvironment {
public:
    KeloPluginTypesEnvironment(const char* name, const char* value) : _name(name) {
        // The old value is copied before the variable is changed, since the pointer from getenv
        // may not stay valid after that.
        if (const char* old = std::getenv(name)) _old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~KeloPluginTypesEnvironment() {
        // The optional keeps "was not set" apart from "was set to an empty string", and each is
        // restored as it was.
        if (_old)
            setenv(_name, _old->c_str(), 1);
        else
            unsetenv(_name);
    }
    KeloPluginTypesEnvironment(const KeloPluginTypesEnvironment&) = delete;
    KeloPluginTypesEnvironment& operator=(const KeloPluginTypesEnvironment&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* _name;
    std::optional<std::string> _old;
};

std::string keloPluginTypesStubFolder() {
    return std::filesystem::path(STUB_PLUGINS_LIBRARY).parent_path().string();
}

int keloPluginTypesDescCount(DefaultPluginManager& manager) {
    std::vector<std::string> types;
    EnumPluginTypes collect(types);
    manager.enumPluginDescs(&collect);
    return static_cast<int>(types.size());
}

TEST(KeloPluginTypes, UnsetVariablesAreReportedAndNothingLoads) {
    // The working folder holds the plug-in libraries, which must not load
    // merely because the plug-in folder is unset.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(keloPluginTypesStubFolder());
    const KeloPluginTypesEnvironment core("KELO_STANDALONE_MAIN", nullptr);
    const KeloPluginTypesEnvironment plugins("KELO_PLUGINS", nullptr);
    testing::internal::CaptureStderr();
    const KeloPluginManagerPtr manager = loadKeloPluginManager();
    const std::string messages = testing::internal::GetCapturedStderr();
    // Restored ahead of the checks, because a failing ASSERT leaves the test at once and would
    // keep the whole process in the other folder.
    std::filesystem::current_path(previous);

    EXPECT_EQ(messages,
              "Could not read Kelo environment variable \"KELO_STANDALONE_MAIN\". Please re-install Kelo.\n"
              "Could not read Kelo environment variable \"KELO_PLUGINS\". Please re-install Kelo.\n");
    ASSERT_NE(manager, nullptr);
    // A manager is returned even when both variables are missing; it just knows no plug-ins.
    EXPECT_EQ(keloPluginTypesDescCount(*manager), 0);
}

TEST(KeloPluginTypes, ListIsBuiltOnceFromThePluginFolder) {
    const KeloPluginTypesEnvironment core("KELO_STANDALONE_MAIN", keloPluginTypesStubFolder().c_str());
    const KeloPluginTypesEnvironment plugins("KELO_PLUGINS", keloPluginTypesStubFolder().c_str());
    testing::internal::CaptureStderr();
    const std::vector<std::string>& types = getKeloPluginTypes();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (const char* type : {"MtlSingleBRDF", "MtlRenderStats"})
        EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;

    // A later call with another folder neither reloads nor changes the list.
    const std::vector<std::string> first = types;
    // A second guard on the same variable. It is destroyed first and puts the stub folder back,
    // then the outer guard restores the value from before the test.
    const KeloPluginTypesEnvironment elsewhere("KELO_PLUGINS", "/nonexistent");
    // The same address shows that the list was not replaced, and the comparison with the copy
    // shows that it was not changed in place.
    EXPECT_EQ(&getKeloPluginTypes(), &types);
    EXPECT_EQ(getKeloPluginTypes(), first);
}

TEST(KeloPluginTypes, VersionNumberReadsSixThirtyOne) {
    constexpr std::uint32_t version = keloVersionNumber();
    // Major version above bit 16, then eight bits each for the minor version and the last part: 6
    // * 65536 + 30 * 256 + 1 = 400897.
    EXPECT_EQ(version, 400897u);
    EXPECT_EQ(version >> 16, 6u);
    EXPECT_EQ((version >> 8) & 0xff, 30u);
    EXPECT_EQ(version & 0xff, 1u);
}

}  // namespace

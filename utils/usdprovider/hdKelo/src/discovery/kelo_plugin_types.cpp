#include "hdKelo/discovery/kelo_plugin_types.h"

#include <kelo/plugin_library_host.h>
#include <kutils/plugin_host/plugin_manager.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

int32_t EnumPluginTypes::visit(PluginDesc* desc) {
    if (desc && desc->getName()) _types->emplace_back(desc->getName());
    return 1;
}

void DefaultPluginManagerRelease::operator()(DefaultPluginManager* manager) const { delete manager; }

namespace {

// The variable's value; an unset one is reported the way an installation
// fault is, and yields null.
const char* keloPluginTypesEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value)
        std::fprintf(stderr, "Could not read Kelo environment variable \"%s\". Please re-install Kelo.\n", name);
    return value;
}

}  // namespace

KeloPluginManagerPtr loadKeloPluginManager() {
    // Plug-in libraries find the core's libraries through their run paths
    // here, so the core folder is only checked for.
    keloPluginTypesEnvironment("KELO_STANDALONE_MAIN");
    const char* pluginFolder = keloPluginTypesEnvironment("KELO_PLUGINS");
    KeloPluginManagerPtr manager(new DefaultPluginManager());
    if (pluginFolder && *pluginFolder) {
        std::string mask = pluginFolder;
        if (mask.back() != '/') mask += '/';
        mask += KUtils::getKeloPluginLibrarySearchPattern();
        KUtils::VersionCheckingKeloPluginHost host(KUtils::KeloRecordingHost::kApiMajorVersion);
        manager->loadLibrary(mask.c_str(), &host, nullptr);
    }
    return manager;
}

const std::vector<std::string>& getKeloPluginTypes() {
    static std::vector<std::string> types;
    static std::once_flag built;
    std::call_once(built, [] {
        if (const KeloPluginManagerPtr manager = loadKeloPluginManager()) {
            EnumPluginTypes collect(types);
            manager->enumPluginDescs(&collect);
        }
    });
    return types;
}

/*
 * Reads the plug-in descriptions into one table on first use, then serves each request by looking
 * up the prim type, opening its library and asking the adapter type's factory for a new adapter. A
 * prim type absent from the table gives null silently, while failures after that point also warn.
 */
#include "plugins.h"

#include "pxr/base/tf/diagnostic.h"
#include "pxr/base/tf/registryManager.h"

#include <json/json.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

struct Declaration {
    std::string adapterType;
    std::filesystem::path library;
};

// Reads every description file once; the first declaration of a prim type wins.
const std::map<std::string, Declaration>& Declarations() {
    // Built on the first call and kept, so later changes to the environment variable or the files
    // are not seen.
    static const std::map<std::string, Declaration> declarations = [] {
        std::map<std::string, Declaration> found;
        const char* searchPath = std::getenv("PXR_PLUGINPATH_NAME");
        std::istringstream folders(searchPath ? searchPath : "");
        for (std::string folder; std::getline(folders, folder, ':');) {
            if (folder.empty()) continue;
            const std::filesystem::path file = std::filesystem::path(folder) / "plugInfo.json";
            std::ifstream in(file);
            if (!in) continue;
            Json::Value root;
            Json::CharReaderBuilder reader;
            std::string errors;
            // An unreadable description costs only its own folder; the others still load.
            if (!Json::parseFromStream(reader, in, &root, &errors) || !root.isObject()) {
                TF_WARN("Cannot read plug-in description %s: %s", file.c_str(), errors.c_str());
                continue;
            }
            for (const Json::Value& plugin : root["Plugins"]) {
                // A relative library path is taken from the description's folder: /plug with
                // lib/a.so gives /plug/lib/a.so. An absolute one replaces the folder.
                const std::filesystem::path library = std::filesystem::path(folder) / plugin["LibraryPath"].asString();
                const Json::Value& types = plugin["Info"]["Types"];
                for (const std::string& adapterType : types.getMemberNames()) {
                    const std::string primType = types[adapterType]["primTypeName"].asString();
                    // try_emplace leaves an existing entry alone, so folders earlier in the search
                    // path take precedence.
                    if (!primType.empty()) found.try_emplace(primType, Declaration{adapterType, library});
                }
            }
        }
        return found;
    }();
    return declarations;
}

}  // namespace

UsdImagingPrimAdapterSharedPtr UsdImaging_NewPluginAdapter(const TfToken& usdTypeName) {
    const auto& declarations = Declarations();
    const auto found = declarations.find(usdTypeName.GetString());
    if (found == declarations.end()) return nullptr;
    const Declaration& declaration = found->second;
    // Loaded libraries stay for the process: their types live in TfType's registry.
    if (!dlopen(declaration.library.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        TF_WARN("Cannot load %s: %s", declaration.library.c_str(), dlerror());
        return nullptr;
    }
    // The lookup has to follow the load, since the type is defined by the library's registry
    // functions.
    const TfType type = TfType::FindByName(declaration.adapterType);
    const auto* factory = type.GetFactory<UsdImagingPrimAdapterFactoryBase>();
    if (!factory) {
        TF_WARN("No adapter factory for %s in %s", declaration.adapterType.c_str(), declaration.library.c_str());
        return nullptr;
    }
    return factory->New();
}

PXR_NAMESPACE_CLOSE_SCOPE

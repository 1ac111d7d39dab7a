/*
 * Hands the host one provider object and forwards its calls to the scene, export, preview and
 * dependency code. The first request for the object also prepares the process: it extends two
 * environment lists from the library's own location and runs the shader-node registration, if one
 * was installed. Scenes and preview parsers are created here and must come back through the
 * matching release call.
 */
#include "usdprovider/provider_entry.h"

#include "usdprovider/direct/prim_exports.h"
#include "usdprovider/file_dependencies.h"
#include "usdprovider/hydra/hydra_translator.h"
#include "usdprovider/preview/usd_parser.h"
#include "usdprovider/usd_scene.h"

#include <kelo/module_path.h>

#include <strings.h>

#include <cstdlib>
#include <new>

namespace {

// Has static storage and is returned by address, so every caller shares it and none may delete it.
KeloUSDProviderImpl providerObject;
// Set at the start of the first set-up; the USD support calls the entry on
// one thread before any worker starts, so a plain flag serves.
bool providerEnvironmentReady = false;

std::string providerModuleDirectory(std::string_view modulePath) {
    const size_t slash = modulePath.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(modulePath.substr(0, slash));
}

// Appends `element` to the variable's list when missing; a failed write is
// not reported.
void appendToEnvironmentList(const char* variable, const std::string& element) {
    const char* current = std::getenv(variable);
    // An unset variable counts as an empty list. The new list is a string of its own, so it does
    // not depend on the memory from getenv that setenv may replace.
    if (const auto updated = KUtils::appendPathListElement(current ? current : "", element))
        ::setenv(variable, updated->c_str(), 1);
}

void initUSDProviderEnvironment() {
    if (providerEnvironmentReady) return;
    providerEnvironmentReady = true;
    // The module holding this code: the provider library.
    KUtils::setUpProviderEnvironment(KUtils::moduleFilePath(reinterpret_cast<const void*>(&initUSDProviderEnvironment)));
}

}  // namespace

PluginBase* keloInitUSDProvider() {
    initUSDProviderEnvironment();
    return &providerObject;
}

namespace KUtils {

std::optional<std::string> appendPathListElement(std::string_view list, std::string_view element) {
    // For "/a" and "/b" with a separator between (5 characters) the items start at 0 and 3; the
    // next start, 6, is past the size and ends the loop.
    for (size_t start = 0; start <= list.size();) {
        const size_t end = std::min(list.find(kPathListSeparator, start), list.size());
        const std::string_view item = list.substr(start, end - start);
        // Sizes are compared first because the views have no terminator and a bare prefix must not
        // match: "/opt/lib" is not "/opt/library".
        if (!item.empty() && item.size() == element.size() &&
            ::strncasecmp(item.data(), element.data(), item.size()) == 0)
            return std::nullopt;
        start = end + 1;
    }
    std::string updated(list);
    // A list that already ends in a separator gets no second one, which would add an empty item.
    if (!updated.empty() && updated.back() != kPathListSeparator) updated += kPathListSeparator;
    updated += element;
    return updated;
}

ShaderNodeTypeRegistration& shaderNodeTypeRegistration() {
    // Local to the function so that it exists at first use: the hook assigns it while another
    // file's statics are initialised, in no fixed order with this one.
    static ShaderNodeTypeRegistration registration = nullptr;
    return registration;
}

void setUpProviderEnvironment(std::string_view modulePath) {
    // Without a module path nothing is set up, and the registration does not run either.
    if (modulePath.empty()) return;
    const std::string directory = providerModuleDirectory(modulePath);
    appendToEnvironmentList("PXR_MTLX_STDLIB_SEARCH_PATHS",
                            directory.empty() ? std::string("libraries") : directory + "/libraries");
    // Kept though the dynamic loader reads PATH for no library: programs the
    // provider starts find the module's siblings through it.
    if (!directory.empty()) appendToEnvironmentList("PATH", directory);
    if (const ShaderNodeTypeRegistration registration = shaderNodeTypeRegistration()) registration();
}

}  // namespace KUtils

KUtils::KeloScene* KeloUSDProviderImpl::createScene(PluginManager* manager, void* parser, int flags) {
    // A failed allocation gives null instead of throwing, so the caller must test the result. The
    // factory passed along lets the scene make its Hydra translator.
    return new (std::nothrow) KeloUsdScene(manager, parser, flags, makeKeloUsdHydraTranslator);
}

void KeloUSDProviderImpl::deleteScene(KUtils::KeloScene* scene) {
    delete scene;
}

// All four pointers are dereferenced at once, so none may be null; the adaptor lasts only for this
// call.
void KeloUSDProviderImpl::exportStage(PluginManager* target, KUtils::ParameterOwnership* store,
                                      const KeloUsdExportOptions* options, PXR_NS::UsdStageRefPtr* outStage) {
    DefKeloUsdPlugMan adaptor(*target);
    exportUsdStageToPlugins(adaptor, *store, *options, *outStage);
}

KUtils::Parser* KeloUSDProviderImpl::createPreviewParser() {
    return new (std::nothrow) KUtils::Klscene::Preview::UsdParser();
}

void KeloUSDProviderImpl::releasePreviewParser(KUtils::Parser* parser) {
    delete parser;
}

int KeloUSDProviderImpl::parsePreview(KUtils::Parser* parser, KUtils::PreviewScene* scene, int flags) {
    // The cast is unchecked: the parser must be one that createPreviewParser returned.
    return static_cast<KUtils::Klscene::Preview::UsdParser*>(parser)->parsePreview(*scene, flags, 0);
}

void KeloUSDProviderImpl::setProgramLog(KUtils::ProgressCallback* log) { setKeloUsdProgramLog(log); }

void KeloUSDProviderImpl::openLayer(const char* fileName, KUtils::Table<KUtils::CharString>* layers,
                                    KUtils::Table<KUtils::CharString>* assets,
                                    KUtils::Table<KUtils::CharString>* sequences) {
    // The tables are passed on as references, so the caller must supply all three.
    listUsdFileDependencies(fileName, *layers, *assets, *sequences);
}

// The provider entry: the one exported function the USD support calls, the
// provider object it returns, and the process environment it prepares once.
#pragma once

#include <usdsupport/usd_provider.h>

#include <optional>
#include <string>
#include <string_view>

class KeloUSDProviderImpl final : public KUtils::KeloUSDProvider {
public:
    KUtils::KeloScene* createScene(PluginManager* manager, void* parser, int flags) override;
    void deleteScene(KUtils::KeloScene* scene) override;
    void exportStage(PluginManager* target, KUtils::ParameterOwnership* store, const KeloUsdExportOptions* options,
                     PXR_NS::UsdStageRefPtr* outStage) override;
    KUtils::Parser* createPreviewParser() override;
    void releasePreviewParser(KUtils::Parser* parser) override;
    int parsePreview(KUtils::Parser* parser, KUtils::PreviewScene* scene, int flags) override;
    void openLayer(const char* fileName, KUtils::Table<KUtils::CharString>* layers,
                   KUtils::Table<KUtils::CharString>* assets, KUtils::Table<KUtils::CharString>* sequences) override;
    void setProgramLog(KUtils::ProgressCallback* log) override;
};

// Runs the environment set-up on the first call and returns the provider.
extern "C" __attribute__((visibility("default"))) PluginBase* keloInitUSDProvider();

namespace KUtils {

// The separator of the process's path lists.
inline constexpr char kPathListSeparator = ':';

// The list with `element` appended, or nothing when an element of the list
// already equals it ignoring letter case (empty elements never match).
std::optional<std::string> appendPathListElement(std::string_view list, std::string_view element);

// The environment steps after the module was found: the MaterialX library
// folder "libraries" beside the module joins PXR_MTLX_STDLIB_SEARCH_PATHS and
// the module's folder joins PATH, each only when missing; then the shader-node
// types are registered. An empty path changes nothing and registers nothing.
void setUpProviderEnvironment(std::string_view modulePath);

// Registers the Hydra translator's shader-node plug-in types; empty until
// those types exist.
using ShaderNodeTypeRegistration = void (*)();
ShaderNodeTypeRegistration& shaderNodeTypeRegistration();

}  // namespace KUtils

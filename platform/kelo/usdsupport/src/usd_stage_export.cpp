// A USD file written out as the stage the provider's export reads: the file's
// stage is exported into plug-ins of a scratch manager, and the working stage
// of that export is flattened into one layer.
#include "usdsupport/usd_scenes.h"

#include "usdprovider/direct_export.h"

#include <kelo/usd_support.h>
#include <kutils/plugin_manager.h>

#include <memory>
#include <type_traits>
#include <vector>

namespace {

// Keeps the export's parameters until the plug-ins using them are gone.
class ExportedStageParameters final : public KUtils::ParameterOwnership {
public:
    void adopt(std::unique_ptr<KUtils::KeloPluginParameter> parameter) override {
        kept.push_back(std::move(parameter));
    }

private:
    std::vector<std::unique_ptr<KUtils::KeloPluginParameter>> kept;
};

}  // namespace

extern "C" KELO_USDSUPPORT_API int keloUsdSupportWriteExportedStage(const char* fileName, PluginManager* manager,
                                                                   const char* outputFile) {
    KUtils::KeloUSDProvider* provider = KeloUsdSupport::loadUsdProvider();
    if (!provider || !fileName || !manager || !outputFile) return -1;
    KeloUsdExportOptions options;
    options.stage = PXR_NS::UsdStage::Open(fileName);
    if (!options.stage) return -1;
    KeloUsdExportResult result;
    options.result = &result;
    // The parameters outlive the scratch manager's plug-ins.
    ExportedStageParameters parameters;
    PluginManager* scratch = KUtils::newLocalPluginManager(manager);
    if (!scratch) return -1;
    PXR_NS::UsdStageRefPtr working;
    provider->exportStage(scratch, &parameters, &options, &working);
    const auto made = static_cast<int>(result.plugins.count());
    const bool written = working && working->Export(outputFile);
    scratch->deleteAllPlugins();
    KUtils::deletePluginManager(scratch);
    return written ? made : -1;
}

static_assert(std::is_same_v<decltype(&keloUsdSupportWriteExportedStage), KeloUsdSupportWriteExportedStage>);

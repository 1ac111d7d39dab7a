// What the USD support and the provider share for a stage export: the store
// that keeps the parameters an export makes, and the export's options and
// result records. The provider's direct walk (usdprovider/direct_export.h)
// fills them; the USD support hands them over through
// KeloUSDProvider::exportStage.
#pragma once

#include <kelo/parameter.h>
#include <kutils/containers/string_hash_map.h>
#include <kutils/strings/charstring.h>

#include "pxr/base/gf/matrix4d.h"
#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usd/timeCode.h"

#include <memory>

class Plugin;

namespace KUtils {
class ProgressCallback;
class ScenePluginFilter;

// Where the parameters made during a translation live: the store owns them
// for as long as the scene, and the plug-ins that use them never delete them.
class ParameterOwnership {
public:
    virtual void adopt(std::unique_ptr<KeloPluginParameter> parameter) = 0;

protected:
    ~ParameterOwnership() = default;
};

}  // namespace KUtils

// Name to plug-in.
using KeloUsdPluginTable = KUtils::StringHashMap<Plugin*>;

struct KeloUsdExportResult {
    KeloUsdPluginTable plugins{10, 0.8f, 0.25f};
    PXR_NS::UsdStageRefPtr stage;
};

struct KeloUsdExportOptions {
    PXR_NS::UsdStageRefPtr stage;
    KUtils::CharString rootPrimPath;
    KeloUsdExportResult* result = nullptr;
    KUtils::ScenePluginFilter* filter = nullptr;
    KUtils::ProgressCallback* progress = nullptr;
    const PXR_NS::GfMatrix4d* rootTransform = nullptr;
    PXR_NS::UsdTimeCode time;
    // 0: the exporter leaves out hidden prims and prims of other purposes.
    int exportAll = 0;
    const KeloUsdPluginTable* existingPlugins = nullptr;
};

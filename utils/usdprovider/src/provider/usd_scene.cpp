/*
 * Loads a scene either through the base class, for .klscene paths, or by translating a USD stage
 * into plug-ins. A USD read opens the file, or takes an attached stage, and passes it to the Hydra
 * translation or to the direct one, as an environment variable decides for the whole process. The
 * last read's mode also selects where plug-ins are listed and which error is reported. The nested
 * interface objects forward host settings to the Hydra translation and answer questions about the
 * current stage.
 */
#include "usdprovider/usd_scene.h"

#include "usdprovider/direct/prim_exports.h"
#include "usdprovider/load_diagnostics.h"
#include "usdprovider/provider_entry.h"
#include "usdprovider/provider_statics.h"

#include <hdKelo/usd_functions.h>
#include <kelo/scene_exporter.h>
#include <kutils/plugin_host/plugin_manager.h>

#include "pxr/usd/sdf/layer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

const char* nonNullText(const char* text) { return text ? text : ""; }

}  // namespace

// The maker receives this scene before its constructor has finished. Without a maker _hydra stays
// null, which is why each use of it tests first.
KeloUsdScene::KeloUsdScene(PluginManager* manager, void* parser, int flags, const HydraTranslationMaker& makeHydra)
    : KeloScene(manager, parser, flags) {
    if (makeHydra) _hydra = makeHydra(*this, _store);
}

// Both are released in the body, while the message route is active and the scene's other members,
// such as _store, still exist. As plain members they would go after the route had ended.
KeloUsdScene::~KeloUsdScene() {
    const pellorn::usd::DiagnosticScope route(_diagnostics);
    _attachedStage.reset();
    _hydra.reset();
}

PluginInterface* KeloUsdScene::getInterface(uint64_t id) const {
    switch (id) {
    // The three interface versions are answered by one object. It is a member of the scene, so the
    // pointer is valid only as long as the scene.
    case KeloSceneUsdInterface3::kInterfaceId:
    case KeloSceneUsdInterface2::kInterfaceId:
    case KeloSceneUsdInterface::kInterfaceId:
        return const_cast<UsdInterface*>(&_usdInterface);
    case KeloSceneInfoUsdInterface::kInterfaceId:
        return const_cast<InfoInterface*>(&_infoInterface);
    default:
        return KeloScene::getInterface(id);
    }
}

int KeloUsdScene::enumPlugins(EnumPluginsCallback* callback) {
    if (!_usdMode) return KeloScene::enumPlugins(callback);
    // The translations make their plug-ins through the scene's manager.
    return getPluginManager()->enumPlugins(callback);
}

ErrorCode KeloUsdScene::readFileEx(const char* path, ScenePluginFilter* filter, const char* dataText, int flags,
                                   ProgressCallback* progress) {
    // A null path takes the USD branch, since an attached stage needs no file name.
    if (path && std::strstr(path, ".klscene")) {
        _usdMode = false;
        return KeloScene::readFileEx(path, filter, dataText, flags, progress);
    }
    _usdMode = true;
    // Cleared first, so that a successful read doesn't leave an earlier file's error for
    // getLastError.
    _usdError = {};
    // What the stage says after this read (a move in time, a render's reads)
    // still names this file.
    _diagnostics = std::make_shared<KeloUsdDiagnostics>(nonNullText(path));
    // Has to live until firstError is asked below, because it gathers the messages of this read.
    const KeloUsdDiagnostics::Read diagnostics(_diagnostics, progress);
    ErrorCode result;
    // A file whose counts ask for more memory than there is fails its load
    // instead of ending the program.
    try {
        // An attached stage takes precedence: the path then only names the scene in messages.
        result = _attachedStage ? translateStage(_attachedStage, filter, progress, _time)
                                : readUsdFile(path, filter, progress, _time);
    } catch (const std::bad_alloc&) {
        result = ErrorCode("KeloUsdScene::readFile", -4, "Not enough memory to load USD scene \"%s\"",
                           nonNullText(path));
    }
    // A set ErrorCode means failure. The first error gathered during the read is preferred, being
    // closer to the cause than the general message, which is used when nothing was gathered.
    if (result) {
        const std::string reason = diagnostics.firstError();
        _usdError = {nonNullText(path), 0, reason.empty() ? std::string(result.head()->message) : reason};
    }
    return result;
}

const KeloParseError& KeloUsdScene::getLastError() const { return _usdMode ? _usdError : KeloScene::getLastError(); }

ErrorCode KeloUsdScene::readUsdFile(const char* path, ScenePluginFilter* filter, ProgressCallback* progress,
                                    double time) {
    const char* name = nonNullText(path);
    if (progress) progress->messageLevel20000("Reading USD scene file \"%s\"\n", name);
    // FindOrOpen returns the layer already open under this name if there is one, with any unsaved
    // changes in it.
    const SdfLayerRefPtr layer = SdfLayer::FindOrOpen(name);
    if (!layer) return ErrorCode("KeloUsdScene::readFile", -1, "Failed to create USD layer \"%s\"", name);
    // LoadAll brings in payloads as well, so the translation sees the whole scene.
    _stage = UsdStage::Open(layer, UsdStage::LoadAll);
    if (!_stage) return ErrorCode("KeloUsdScene::readFile", -2, "Failed to create USD stage for \"%s\"", name);
    return translateStage(_stage, filter, progress, time);
}

// Null when the interface isn't offered; callers then go on without a table.
const ExistingPluginTable* KeloUsdScene::existingPlugins() const {
    const auto* existing = static_cast<const ExistingPluginsInterface*>(getInterface(ExistingPluginsInterface::kInterfaceId));
    return existing ? &existing->getExistingPlugins() : nullptr;
}

ErrorCode KeloUsdScene::translateStage(const UsdStageRefPtr& stage, ScenePluginFilter* filter,
                                       ProgressCallback* progress, double time) {
    _stage = stage;
    ErrorCode result;
    if (hydraTranslatorChosen()) {
        if (!_hydra)
            return ErrorCode("KeloUsdScene::translateStage", -3, "Hydra translation is not available in this build");
        // Handed over before the translation starts, as the call below takes no such table.
        if (const ExistingPluginTable* existing = existingPlugins()) _hydra->setExistingPlugins(*existing);
        result = _hydra->translateStageWithHydra(_stage, filter, UsdTimeCode(time), progress);
    } else {
        result = translateDirectly(filter, progress, time);
    }
    // The dump is also written when the translation returned an error, but not after the early
    // return above.
    const CharString dumpPath = KeloUsdKlsceneDumpPath.get();
    if (dumpPath.length() > 0) dumpExportedScene(getPluginManager(), dumpPath.ptr(), progress);
    return result;
}

ErrorCode KeloUsdScene::translateDirectly(ScenePluginFilter* filter, ProgressCallback* progress, double time) {
    // The options hold pointers to these locals, so the export must be done with them when this
    // method returns.
    KeloSceneUsdPlugMan adaptor(*this);
    KeloUsdExportResult result;
    KeloUsdExportOptions options;
    options.stage = _stage;
    options.rootPrimPath = _usdInterface.getRootPath();
    options.result = &result;
    options.filter = filter;
    options.progress = progress;
    options.time = UsdTimeCode(time);
    // A copy, so that the walk does not depend on the host's table while it runs.
    const ExistingPluginTable* existing = existingPlugins();
    const KeloUsdPluginTable existingCopy = existing ? *existing : KeloUsdPluginTable{};
    options.existingPlugins = &existingCopy;
    exportUsdStageToPlugins(adaptor, _store, options, _resultStage);
    // No error is returned from here; running out of memory travels as an exception to readFileEx,
    // which turns it into one.
    return {};
}

// Only the Hydra translation can follow a change of time. With the direct one the answer is false,
// the same as when nothing changed.
bool KeloUsdScene::updateTime(double time, double frame) {
    if (!hydraTranslatorChosen() || !_hydra) return false;
    const pellorn::usd::DiagnosticScope route(_diagnostics);
    const bool changed = _hydra->updateTime(time, frame);
    const CharString dumpPath = KeloUsdKlsceneDumpPath.get();
    if (changed && dumpPath.length() > 0) dumpExportedScene(getPluginManager(), dumpPath.ptr(), nullptr);
    return changed;
}

void KeloUsdScene::UsdInterface::setTopLevel(int topLevel) {
    // Kept in the scene too, so the value is recorded even without a Hydra translation. The
    // setters below have no effect in that case.
    _scene._topLevel = topLevel;
    if (_scene._hydra) _scene._hydra->setTopLevel(topLevel);
}

void KeloUsdScene::UsdInterface::setResolution(int width, int height) {
    if (_scene._hydra) _scene._hydra->setResolution(width, height);
}

void KeloUsdScene::UsdInterface::setCameraPath(const char* path) {
    if (_scene._hydra) _scene._hydra->setCameraName(nonNullText(path));
}

void KeloUsdScene::UsdInterface::setRenderSettingsPath(const char* path) {
    if (_scene._hydra) _scene._hydra->setRenderSettingsName(nonNullText(path));
}

void KeloUsdScene::UsdInterface::setRendererOption(int option) {
    if (_scene._hydra) _scene._hydra->setRendererOption(option);
}

void KeloUsdScene::UsdInterface::setCollectMode(int collect, int reserved1, int reserved2) {
    if (_scene._hydra) _scene._hydra->setCollectMode(collect, reserved1, reserved2);
}

void KeloUsdScene::UsdInterface::takeCollectedPlugins(Table<Plugin*>& plugins) {
    // Without a Hydra translation the caller's table is left as it was.
    if (_scene._hydra) _scene._hydra->takeCollectedPlugins(plugins);
}

Vector KeloUsdScene::InfoInterface::getUpAxis() const {
    const UsdStageRefPtr& stage = _scene.getCurrentStage();
    // A zero vector tells the caller that there is no stage, since no real up axis has zero
    // length.
    if (!stage) return {};
    const GfVec3f axis = getStageUpAxisVector(stage);
    return {axis[0], axis[1], axis[2]};
}

float KeloUsdScene::InfoInterface::getMetersPerUnit() const {
    const UsdStageRefPtr& stage = _scene.getCurrentStage();
    // Zero likewise means no stage.
    return stage ? getStageMetersPerUnit(stage) : 0.0f;
}

namespace KUtils {

// The variable is read at the first call and the answer kept, so later changes to the environment
// have no effect. "0" selects the direct translation; "2", text that isn't a number, and an unset
// variable select Hydra.
bool hydraTranslatorChosen() {
    static const bool chosen = [] {
        const char* text = std::getenv("KELO_USD_HYDRA_TRANSLATOR");
        int value = 1;
        if (!text || std::sscanf(text, "%i", &value) != 1) value = 1;
        return value != 0;
    }();
    return chosen;
}

void dumpExportedScene(PluginManager* manager, const char* path, ProgressCallback* progress) {
    KeloSettingsHolder settings(&getKLSceneTitleString, &getVersionString);
    KeloParams params;
    params.setDefaults();
    // Points at the locals above, so the exporter has to be deleted before they go out of scope.
    const SceneInfoWithPlugMan info(manager, &params, &settings);
    KeloPluginsExporterBase* exporter = KeloPluginsExporterBaseExt::newKeloPluginsExporter(info, path, 0, progress);
    if (!exporter) return;
    // A result of 0 is the failure case here.
    if (exporter->exportScene(1, 0.0, -1e30, 1e30, 0) == 0 && progress)
        progress->messageLevel9998("Failed to export scene: %s", path);
    KeloPluginsExporterBase::deleteKeloPluginsExporter(exporter);
}

}  // namespace KUtils

#include "usdprovider/hydra/hydra_translator.h"

#include "usdprovider/hydra/hydra_tokens.h"
#include "usdprovider/hydra/imaging_delegate.h"
#include "usdprovider/kelo_usd_renderer.h"
#include "usdprovider/plugin_table_entries.h"
#include "usdprovider/provider_statics.h"
#include "usd/asset_warnings.h"

#include <hdKelo/converters.h>
#include <hdKelo/settings/render_var.h>
#include <hdKelo/usd_functions.h>
#include <kutils/reporting/progress_callback.h>

#include "pxr/base/tf/diagnostic.h"
#include "pxr/imaging/hd/repr.h"
#include "pxr/imaging/hd/tokens.h"
#include "pxr/usd/usd/primRange.h"
#include "pxr/usd/usdGeom/camera.h"
#include "pxr/usd/usdGeom/tokens.h"
#include "pxr/usd/usdRender/schemas.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

// What one translation chose for the camera and the render variables.
struct KeloUsdHydraTranslator::Choices {
    UsdGeomCamera camera;
    HdRenderPassAovBindingVector bindings;
};

namespace {

// Progress messages reach the callback as finished texts.
template <class... Args>
void tellProgress(ProgressCallback* progress, fmt::format_string<Args...> format, Args&&... args) {
    if (progress) progress->messageLevel20000("%s", fmt::format(format, std::forward<Args>(args)...).c_str());
}

// Every prim of the stage, instance proxies included, in traversal order.
UsdPrimRange translationTraversal(const UsdStageRefPtr& stage) {
    return UsdPrimRange::Stage(stage, UsdTraverseInstanceProxies(UsdPrimDefaultPredicate));
}

// The first prim of the schema's type that `matches`, with true; else the
// first prim of the type (invalid when there is none), with false.
template <class Schema, class Match>
std::pair<UsdPrim, bool> findTranslationPrim(const UsdPrimRange& traversal, Match&& matches) {
    UsdPrim first;
    for (const UsdPrim& prim : traversal) {
        if (!prim.IsA<Schema>()) continue;
        if (!first) first = prim;
        if (matches(prim)) return {prim, true};
    }
    return {first, false};
}

bool namedBy(const UsdPrim& prim, const std::string& name) {
    return prim.GetPath().GetString() == name || prim.GetName().GetString() == name;
}

// The forwarded targets of a relationship, as prims.
std::vector<UsdPrim> forwardedPrims(const UsdStageRefPtr& stage, const UsdRelationship& relationship) {
    SdfPathVector targets;
    std::vector<UsdPrim> prims;
    if (relationship && relationship.GetForwardedTargets(&targets))
        for (const SdfPath& target : targets) prims.push_back(stage->GetPrimAtPath(target));
    return prims;
}

// The render variable's AOV name and its other attributes as settings;
// false when it names no AOV.
bool readRenderVarBinding(const UsdPrim& prim, HdRenderPassAovBinding& binding, UsdTimeCode time) {
    for (const UsdAttribute& attribute : prim.GetAttributes()) {
        VtValue value;
        if (!attribute.HasValue() || !attribute.Get(&value, time)) continue;
        if (attribute.GetName() == renderVarTokens().aov_name)
            vtValueToToken(value, binding.aovName, 0);
        else
            binding.aovSettings[attribute.GetName()] = value;
    }
    return !binding.aovName.IsEmpty();
}

void appendRenderVarBinding(const UsdPrim& prim, UsdTimeCode time, HdRenderPassAovBindingVector& bindings) {
    HdRenderPassAovBinding binding;
    if (readRenderVarBinding(prim, binding, time)) bindings.push_back(std::move(binding));
}

// The axis vectors that turn the stage's up axis into the host's.
std::array<GfVec3f, 3> sceneAxes(int conversion, bool mirror) {
    switch (conversion) {
    case 3:
        return mirror ? std::array{GfVec3f(1, 0, 0), GfVec3f(0, 0, 1), GfVec3f(0, 1, 0)}
                      : std::array{GfVec3f(1, 0, 0), GfVec3f(0, 0, 1), GfVec3f(0, -1, 0)};
    case 2:
        return mirror ? std::array{GfVec3f(1, 0, 0), GfVec3f(0, 0, 1), GfVec3f(0, 1, 0)}
                      : std::array{GfVec3f(1, 0, 0), GfVec3f(0, 0, -1), GfVec3f(0, 1, 0)};
    default:
        return mirror ? std::array{GfVec3f(1, 0, 0), GfVec3f(0, 1, 0), GfVec3f(0, 0, -1)}
                      : std::array{GfVec3f(1, 0, 0), GfVec3f(0, 1, 0), GfVec3f(0, 0, 1)};
    }
}

// Whether an attribute of the stage holds time samples: a stage whose
// range spans frames but whose values hold still needs no sync per frame.
bool anyTimeSampled(const UsdStageRefPtr& stage) {
    for (const UsdPrim& prim : translationTraversal(stage))
        for (const UsdAttribute& attribute : prim.GetAttributes())
            if (attribute.GetNumTimeSamples() > 0) return true;
    return false;
}

// The most frames a stage's range keys one by one, and the most keys a
// translation syncs: a longer range keys the times its attributes hold
// samples at instead (as the direct walk does), so a load's work follows
// what the stage holds rather than the range it declares.
constexpr double kMaxWholeFrames = 10000;
constexpr std::size_t kMaxKeyedTimes = 10000;
// Keyed work is counted in (prim, time) pairs and bounded in proportion to
// the stage's files: one pair for every 16 bytes, at least 50,000 pairs.
constexpr std::uintmax_t kFileBytesPerKeyedChange = 16;
constexpr std::size_t kMinKeyedChanges = 50000;

// The bytes of the files the stage reads; 0 for layers made in memory.
std::uintmax_t stageFileBytes(const UsdStageRefPtr& stage) {
    std::uintmax_t bytes = 0;
    for (const SdfLayerHandle& layer : stage->GetUsedLayers()) {
        std::error_code error;
        if (!layer || layer->GetRealPath().empty()) continue;
        const std::uintmax_t size = std::filesystem::file_size(layer->GetRealPath(), error);
        if (!error) bytes += size;
    }
    return bytes;
}

// At most `most` of the times, spread evenly from the first to the last.
std::vector<double> spreadTimes(const std::vector<double>& times, std::size_t most) {
    if (times.size() <= most || most < 2) return times;
    std::vector<double> kept;
    for (std::size_t i = 0; i < most; ++i) kept.push_back(times[i * (times.size() - 1) / (most - 1)]);
    return kept;
}

// The times in [start, end] at which attributes of the stage hold samples.
std::vector<double> authoredSampleTimes(const UsdStageRefPtr& stage, double start, double end) {
    std::set<double> times;
    std::vector<double> samples;
    for (const UsdPrim& prim : translationTraversal(stage))
        for (const UsdAttribute& attribute : prim.GetAttributes())
            if (attribute.GetTimeSamples(&samples))
                for (const double time : samples)
                    if (time >= start && time <= end) times.insert(time);
    return {times.begin(), times.end()};
}

// A frame of the stage's range as the renderer's whole frame number.
int frameNumber(double time) {
    return static_cast<int>(std::clamp(std::floor(time), static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

double timeValue(UsdTimeCode time) {
    return time.IsDefault() ? std::numeric_limits<double>::quiet_NaN() : time.GetValue();
}

}  // namespace

KeloUsdHydraTranslator::KeloUsdHydraTranslator(KeloScene& owner, ParameterOwnership& store,
                                               DrivenRenderDelegateFactory factory)
    : scene(owner), parameterStore(store), makeDelegate(std::move(factory)) {}

KeloUsdHydraTranslator::~KeloUsdHydraTranslator() = default;

void KeloUsdHydraTranslator::setCollectMode(int on, int a, int b) {
    if (renderer) renderer->setCollectMode(on, a, b);
    if (on == 0) collectedPlugins.freeMem();
}

void KeloUsdHydraTranslator::takeCollectedPlugins(Table<Plugin*>& plugins) {
    for (int32_t index = 0; index < collectedPlugins.count(); ++index) plugins.append(collectedPlugins[index]);
    collectedPlugins.freeMem();
}

void KeloUsdHydraTranslator::setExistingPlugins(const ExistingPluginTable& table) {
    existingPlugins.clear();
    forEachPluginEntry(table, [this](const char* name, Plugin* plugin) { existingPlugins[SdfPath(name)] = plugin; });
}

void KeloUsdHydraTranslator::setRenderSetting(const TfToken& key, const VtValue& value) {
    renderDelegate->hydraDelegate().SetRenderSetting(key, value);
}

void KeloUsdHydraTranslator::execute() { engine.Execute(renderIndex.get(), &tasks); }

ErrorCode KeloUsdHydraTranslator::translateStageWithHydra(const UsdStageRefPtr& stage, ScenePluginFilter* filter,
                                                          UsdTimeCode time, ProgressCallback* progress) {
    const KeloUsdHydraTokensType& tokens = KeloUsdHydraTokens();
    const CharString dumpPath = KeloUsdStageDumpPath.get();
    if (dumpPath.length() > 0) stage->Export(dumpPath.ptr(), true);

    if (!renderer) renderer = std::make_shared<KeloUsdKeloRenderer>(scene, parameterStore, &collectedPlugins, rendererOption);
    renderer->setPluginFilter(filter);
    if (!renderDelegate) {
        HdRenderSettingsMap settings;
        settings[tokens.renderer_ptr] = VtValue(renderer);
        settings[tokens.is_top_level] = VtValue(topLevel);
        renderDelegate = makeDelegate(settings);
    }
    std::set<SdfPath> paths;
    for (const auto& entry : existingPlugins) paths.insert(entry.first);
    renderDelegate->setPathSet(paths);
    renderDelegate->setLayerNaming(
        [stage](const SdfPath& path) { return pellorn::usd::AuthoringLayerOf(stage->GetPrimAtPath(path)); });
    if (topLevel && progress) renderDelegate->setLogCallback(progress);
    if (!renderIndex) renderIndex.reset(HdRenderIndex::New(&renderDelegate->hydraDelegate(), {}, std::string()));
    if (!imagingDelegate) createHydraObjects(stage);

    Choices choices;
    if (topLevel)
        chooseTopLevelSettings(stage, time, choices, progress);
    else
        defineSamplingCamera(stage, choices);

    const UsdPrim root = chooseRootPrim(stage);
    imagingDelegate->Populate(root);
    HdRprimCollection collection(HdTokens->geometry, HdReprSelector(HdReprTokens->refined), false, TfToken());
    collection.SetRootPath(root.GetPath());
    imagingDelegate->setSyncTaskParams(collection, choices.bindings);
    imagingDelegate->SetTime(time);
    setRenderSetting(tokens.houdini_frame, VtValue(timeValue(time)));
    if (choices.camera) {
        imagingDelegate->SetCameraForSampling(choices.camera.GetPath());
        if (topLevel) setRenderSetting(tokens.renderCameraPath, VtValue(choices.camera.GetPath()));
    }
    execute();
    if (topLevel) keyStageFrames(stage);
    // The callback is the caller's for this call only: later syncs (a move in
    // time) must not write through it once the caller has let it go.
    if (topLevel && progress) renderDelegate->setLogCallback(nullptr);
    return {};
}

void KeloUsdHydraTranslator::createHydraObjects(const UsdStageRefPtr& stage) {
    sendSceneTransform(stage);
    const SdfPath delegateId = SdfPath::AbsoluteRootPath();
    imagingDelegate = std::make_unique<KeloUsdImagingDelegate>(renderIndex.get(), delegateId);
    imagingDelegate->SetRefineLevelFallback(1);
    const SdfPath taskId = delegateId.AppendChild(KeloUsdHydraTokens().render_task);
    renderIndex->InsertTask<KeloUSDSyncTask>(imagingDelegate.get(), taskId);
    const HdTaskSharedPtr task = renderIndex->GetTask(taskId);
    if (auto* syncTask = dynamic_cast<KeloUSDSyncTask*>(task.get())) syncTask->setBindingSink(renderDelegate.get());
    tasks.assign(1, task);
}

void KeloUsdHydraTranslator::sendSceneTransform(const UsdStageRefPtr& stage) {
    const auto* host =
        static_cast<const HostSceneSettingsInterface*>(scene.getInterface(HostSceneSettingsInterface::kInterfaceId));
    if (!host) return;
    const int upMode = host->getUpAxis();
    const bool mirror = host->getMirror() != 0;
    const bool notZ = UsdGeomGetStageUpAxis(stage) != UsdGeomTokens->Z;
    const int conversion = upMode == 1 && !notZ ? 2 : upMode == 0 && notZ ? 3 : 0;
    float scale = 1.0f;
    if (host->getConvertUnits() != 0) scale = getStageMetersPerUnit(stage) / host->getMetersPerUnit();
    renderDelegate->setSceneTransform(scale, sceneAxes(conversion, mirror));
}

void KeloUsdHydraTranslator::chooseTopLevelSettings(const UsdStageRefPtr& stage, UsdTimeCode time, Choices& choices,
                                                    ProgressCallback* progress) {
    const KeloUsdHydraTokensType& tokens = KeloUsdHydraTokens();
    const int start = frameNumber(stage->GetStartTimeCode());
    const int end = frameNumber(stage->GetEndTimeCode());
    if (start == end)
        tellProgress(progress, "Using frame: {}", start);
    else
        tellProgress(progress, "Using frames: {}-{}", start, end);
    renderDelegate->setFrameRange(start, end);
    setRenderSetting(tokens.stageMetersPerUnit, VtValue(getStageMetersPerUnit(stage)));

    // The stage is walked at most once for what its metadata does not name.
    std::optional<UsdPrimRange> walked;
    const auto traversal = [&]() -> const UsdPrimRange& {
        if (!walked) walked = translationTraversal(stage);
        return *walked;
    };
    UsdRenderSettings settings = UsdRenderSettings::GetStageRenderSettings(stage);
    if (settings) {
        tellProgress(progress, "Using render settings: {}", settings.GetPath().GetString());
    } else {
        const auto [prim, matched] = findTranslationPrim<UsdRenderSettings>(traversal(), [this](const UsdPrim& candidate) {
            return candidate.GetPath().GetString() == "/keloSettings" || namedBy(candidate, renderSettingsName);
        });
        if (prim && matched)
            tellProgress(progress, "Found render settings: {}", prim.GetPath().GetString());
        else if (prim)
            tellProgress(progress, "Render settings: {}", prim.GetPath().GetString());
        settings = UsdRenderSettings(prim);
    }

    if (settings) {
        GfVec2i resolution(0, 0);
        if (const UsdAttribute attribute = settings.GetResolutionAttr()) attribute.Get(&resolution);
        int imageWidth = 0;
        int imageHeight = 0;
        for (const UsdAttribute& attribute : settings.GetPrim().GetAttributes()) {
            VtValue value;
            if (!attribute.Get(&value, UsdTimeCode::Default())) continue;
            if (attribute.GetName() == tokens.SettingsOutput_img_width)
                vtValueToInt(value, imageWidth, 0, HdKelo::kConvertAny);
            else if (attribute.GetName() == tokens.SettingsOutput_img_height)
                vtValueToInt(value, imageHeight, 0, HdKelo::kConvertAny);
            else
                setRenderSetting(attribute.GetName(), value);
        }
        if (resolutionWidth != 0 && resolutionHeight != 0)
            resolution = GfVec2i(resolutionWidth, resolutionHeight);
        else if (imageWidth != 0 && imageHeight != 0)
            resolution = GfVec2i(imageWidth, imageHeight);
        if (resolution[0] == 0 || resolution[1] == 0) resolution = GfVec2i(1920, 1080);
        renderDelegate->setResolution(resolution[0], resolution[1]);

        for (const UsdPrim& product : forwardedPrims(stage, settings.GetProductsRel())) {
            if (!UsdRenderProduct(product)) continue;
            for (const UsdPrim& var : forwardedPrims(stage, UsdRenderProduct(product).GetOrderedVarsRel()))
                if (UsdRenderVar(var)) appendRenderVarBinding(var, time, choices.bindings);
        }
        if (choices.bindings.empty())
            for (const UsdPrim& prim : traversal())
                if (prim.IsA<UsdRenderVar>() && prim.GetPath().GetString().starts_with("/keloRE"))
                    appendRenderVarBinding(prim, time, choices.bindings);

        const std::vector<UsdPrim> cameras = forwardedPrims(stage, settings.GetCameraRel());
        if (!cameras.empty()) choices.camera = UsdGeomCamera(cameras.front());
        if (choices.camera) tellProgress(progress, "Using render camera: {}", choices.camera.GetPath().GetString());
    }
    // Without render settings naming one, the camera is the one named by the
    // host, else the first in traversal order: never whichever syncs last.
    if (!choices.camera) {
        const auto [prim, matched] = findTranslationPrim<UsdGeomCamera>(
            traversal(), [this](const UsdPrim& candidate) { return namedBy(candidate, cameraName); });
        if (prim && matched)
            tellProgress(progress, "Found render camera: {}", prim.GetPath().GetString());
        else if (prim)
            tellProgress(progress, "Using camera: {}", prim.GetPath().GetString());
        choices.camera = UsdGeomCamera(prim);
    }
    imagingDelegate->SetWindowPolicy(CameraUtilMatchHorizontally);
}

// A nested translation samples at the host's shutter through a camera of its
// own, authored in the session layer so that the stage's files stay as they are.
void KeloUsdHydraTranslator::defineSamplingCamera(const UsdStageRefPtr& stage, Choices& choices) {
    const auto* host =
        static_cast<const HostSceneSettingsInterface*>(scene.getInterface(HostSceneSettingsInterface::kInterfaceId));
    if (!host) return;
    const bool motionBlur = host->getMotionBlur() != 0;
    const SdfLayerHandle session = stage->GetSessionLayer();
    if (motionBlur && session) {
        const double duration = host->getShutterDuration();
        const double centre = host->getShutterCenter();
        const SdfLayerHandle previousTarget = stage->GetEditTargetLayer();
        stage->SetEditTargetLayer(session);
        const SdfPath path = imagingDelegate->GetDelegateID().AppendChild(KeloUsdHydraTokens().sampling_camera);
        choices.camera = UsdGeomCamera::Define(stage, path);
        if (choices.camera) {
            choices.camera.CreateShutterOpenAttr(VtValue(centre * duration - duration / 2.0));
            choices.camera.CreateShutterCloseAttr(VtValue(centre * duration + duration / 2.0));
        }
        stage->SetEditTargetLayer(previousTarget);
    }
    setRenderSetting(KeloUsdHydraTokens().instantaneousShutter, VtValue(!motionBlur));
}

UsdPrim KeloUsdHydraTranslator::chooseRootPrim(const UsdStageRefPtr& stage) const {
    const auto* usd = static_cast<const KeloSceneUsdInterface2*>(scene.getInterface(KeloSceneUsdInterface2::kInterfaceId));
    if (usd) {
        const CharString rootPath = usd->getRootPath();
        if (rootPath.length() > 0 && SdfPath::IsValidPathString(rootPath.ptr()))
            if (const UsdPrim root = stage->GetPrimAtPath(SdfPath(rootPath.ptr()))) return root;
    }
    return stage->GetPseudoRoot();
}

void KeloUsdHydraTranslator::keyStageFrames(const UsdStageRefPtr& stage) {
    keyedFrames = false;
    const double start = std::floor(stage->GetStartTimeCode());
    const double end = std::floor(stage->GetEndTimeCode());
    if (!(start < end)) return;
    // Every whole frame of an animated stage syncs once, each write a key at
    // its frame: the renderer's key sampling then animates transforms,
    // points, lights and cameras as the frames of a sequence move. The
    // first frame syncs again though the translation may have been at it.
    std::vector<double> frames;
    if (end - start < kMaxWholeFrames) {
        if (!anyTimeSampled(stage)) return;
        // Only the prims that change with time sync at each key.
        const std::size_t changing = imagingDelegate->TimeVaryingPrimCount();
        if (changing == 0) return;
        const std::size_t bound =
            std::max<std::size_t>(kMinKeyedChanges, stageFileBytes(stage) / kFileBytesPerKeyedChange);
        const auto whole = static_cast<std::size_t>(end - start + 1);
        if (whole * changing <= bound) {
            for (double frame = start; frame <= end; ++frame) frames.push_back(frame);
        } else {
            // Past the bound the keys are the times the stage holds samples
            // at, between which its values interpolate as the keys do.
            const std::vector<double> authored = authoredSampleTimes(stage, start, end);
            frames = spreadTimes(authored, std::max<std::size_t>(2, bound / changing));
            if (frames.empty()) return;
            // The warning is told with the stage's file.
            TF_WARN("%zu prims change over frames %.0f-%.0f, more than the %zu keyed changes the file is allowed: "
                    "%zu of the %zu times the stage holds samples at are keyed, %g-%g",
                    changing, start, end, bound, frames.size(), authored.size(), frames.front(), frames.back());
        }
    } else {
        frames = authoredSampleTimes(stage, start, end);
        if (frames.empty()) return;
        const std::size_t authored = frames.size();
        if (authored > kMaxKeyedTimes) frames.resize(kMaxKeyedTimes);
        TF_WARN("Frames %.0f-%.0f are more than %.0f to key one by one: %zu of the %zu times the stage holds "
                "samples at are keyed, %g-%g",
                start, end, kMaxWholeFrames, frames.size(), authored, frames.front(), frames.back());
    }
    imagingDelegate->SetTime(UsdTimeCode::Default());
    renderDelegate->setKeyingFrames(true);
    for (const double frame : frames) {
        renderer->setKeyFrame(frame);
        imagingDelegate->SetTime(UsdTimeCode(frame));
        execute();
        renderer->dropHeldKeys(false);
    }
    renderer->dropHeldKeys(true);
    renderer->setKeyFrame(std::nullopt);
    renderDelegate->setKeyingFrames(false);
    keyedFrames = true;
}

bool KeloUsdHydraTranslator::updateTime(double time, double frame) {
    // The keys already hold every frame of an animated stage.
    if (!imagingDelegate || keyedFrames) return false;
    const UsdTimeCode next(time);
    const bool changed = !(imagingDelegate->GetTime() == next);
    imagingDelegate->SetTime(next);
    setRenderSetting(KeloUsdHydraTokens().houdini_frame, VtValue(frame));
    execute();
    return changed;
}

std::unique_ptr<HydraStageTranslation> makeKeloUsdHydraTranslator(KeloUsdScene& scene, ParameterOwnership& store) {
    return std::make_unique<KeloUsdHydraTranslator>(scene, store);
}

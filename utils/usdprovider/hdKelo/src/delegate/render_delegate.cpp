/*
 * Serves as Hydra's entry to the renderer: the host passes a renderer in the settings map, and the
 * delegate then creates the prims, instancers and passes that Hydra asks for by type token. One
 * exporter, held by the delegate, is the shared state: it goes to Hydra as the render param, to
 * the render pass as a pointer, and keeps the settings record. Without a renderer the constructor
 * stops early, and prim, instancer and pass creation return null. After Hydra has synced the
 * prims, CommitResources runs the exporter's queued events.
 */
#include "hdKelo/delegate/render_delegate.h"

#include "delegate_environment.h"

#include "hdKelo/prims/camera.h"
#include "hdKelo/converters.h"
#include "hdKelo/geometry/curves.h"
#include "hdKelo/prims/hydra_logging.h"
#include "hdKelo/prims/instancer.h"
#include "hdKelo/lights/light.h"
#include "hdKelo/lights/light_filter.h"
#include "hdKelo/prims/material.h"
#include "hdKelo/geometry/mesh.h"
#include "hdKelo/geometry/plugin_rprim.h"
#include "hdKelo/geometry/points.h"
#include "hdKelo/prims/render_buffer.h"
#include "hdKelo/prims/render_pass.h"
#include "hdKelo/geometry/rprim_plugin_registry.h"
#include "hdKelo/sampled_transform.h"
#include "hdKelo/tokens.h"
#include "hdKelo/geometry/volume.h"
#include "hdKelo/geometry/volume_field_assets.h"

#include "pxr/imaging/hd/extComputation.h"
#include "pxr/imaging/hd/tokens.h"

#include <usdprovider/hydra_lists.h>
#include <usdprovider/kelo_usd_renderer.h>
#include <usdprovider/provider_statics.h>

#include <cmath>
#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// The rprim types outside modules entered into the plug-in registry.
TfTokenVector registeredRprimTypes() {
    const auto& types = HdKeloRprimPluginRegistry::get().supportedRprimTypes;
    return {types.begin(), types.end()};
}

// The renderer a settings value carries: a shared pointer to the facade, or
// the first of an array of them.
Kelo::KeloRenderer* rendererOf(const VtValue& value) {
    using Facade = std::shared_ptr<KUtils::KeloUsdKeloRenderer>;
    // The raw pointer takes no share in the facade, so whoever holds the settings value must keep
    // it alive while the delegate uses the renderer.
    if (value.IsHolding<Facade>()) return value.UncheckedGet<Facade>().get();
    if (value.IsHolding<VtArray<Facade>>()) {
        const auto& facades = value.UncheckedGet<VtArray<Facade>>();
        if (!facades.empty()) return facades[0].get();
    }
    return nullptr;
}

const VtValue* constructionSetting(const HdRenderSettingsMap& settings, const TfToken& key) {
    const auto found = settings.find(key);
    return found == settings.end() ? nullptr : &found->second;
}

bool isHydraLightType(const TfToken& type) {
    const auto& t = HdPrimTypeTokens;
    return type == t->cylinderLight || type == t->diskLight || type == t->distantLight || type == t->domeLight ||
           type == t->rectLight || type == t->sphereLight;
}

bool isRendererLightType(const TfToken& type) {
    for (const TfToken& light : HdKeloLightTypeTokens().allTokens)
        if (type == light) return true;
    return false;
}

bool isRendererPrimTypeName(const std::string& name) {
    return name.size() >= RendererTypePrefix.size() && name.starts_with(RendererTypePrefix);
}

}  // namespace

HdKeloRenderDelegate::HdKeloRenderDelegate(const HdRenderSettingsMap& settings) {
    initHydraLoggingOnce();
    initSharedResources();
    HdKeloRenderSettings& record = exporter.renderSettings;
    record.debugLevel = hydraDebugLevel();
    const int production = readIntEnvironmentVariable("KFU_RENDER_PRODUCTION", 0);
    // Only the presence of both keys counts here, not what they hold.
    const bool batch = settings.contains(HdKeloRenderSettingTokens().usdFilename) &&
                       settings.contains(HdKeloRenderSettingTokens().usdFileTimeStamp);
    record.productionRender = production != 0 || batch;
    if (const VtValue* value = constructionSetting(settings, HdKeloDelegateTokens().renderer_ptr))
        renderer = rendererOf(*value);
    if (const VtValue* value = constructionSetting(settings, HdKeloDelegateTokens().is_top_level))
        vtValueToInt(*value, exporter.sceneState.isTopLevel, 0, HdKelo::kConvertAny);
    // The debug level and production flag are already recorded at this point; the initial settings
    // and the clay material need a renderer and are left out.
    if (!renderer) return;

    // A developer hook: a batch render waits here for a debugger to attach.
    if (batch && waitForDebuggerRequest() != 0 && !isDebuggerAttached()) waitUntilDebuggerAttached();
    // Accepted as a plain value or as the first of an array; other types leave the request alone.
    // It is set ahead of applyInitialSettings, so it is in the record when the first default is
    // applied.
    if (const VtValue* value = constructionSetting(settings, HdKeloSettingKeyTokens().use_production_mode)) {
        if (value->IsHolding<KfuBoolValue>()) {
            record.productionModeRequest = value->UncheckedGet<KfuBoolValue>();
        } else if (value->IsHolding<VtArray<KfuBoolValue>>() && !value->UncheckedGet<VtArray<KfuBoolValue>>().empty()) {
            record.productionModeRequest = value->UncheckedGet<VtArray<KfuBoolValue>>()[0];
        }
    }
    applyInitialSettings(settings);
    exporter.createClayMaterial();
}

HdKeloRenderDelegate::~HdKeloRenderDelegate() { exporter.log(0, "HdKeloRenderDelegate::~HdKeloRenderDelegate()"); }

void HdKeloRenderDelegate::initSharedResources() {
    // Fills the base class's map with each descriptor's default for keys it does not hold yet, so
    // that GetRenderSetting has an answer before a host sets anything.
    _PopulateDefaultSettings(settingDescriptors);
    acquireHdKeloResourceRegistry();
    // The supported list has to include the plug-in types, as Hydra reads it from the delegate to
    // decide which prims to create.
    extendHdKeloSupportedRprimTypes(registeredRprimTypes());
}

const TfTokenVector& HdKeloRenderDelegate::GetSupportedRprimTypes() const { return HdKeloSupportedRprimTypes(); }
const TfTokenVector& HdKeloRenderDelegate::GetSupportedSprimTypes() const { return HdKeloSupportedSprimTypes(); }
const TfTokenVector& HdKeloRenderDelegate::GetSupportedBprimTypes() const { return HdKeloSupportedBprimTypes(); }
// Hydra hands this pointer to each prim's Sync, which is how prims reach the exporter.
HdRenderParam* HdKeloRenderDelegate::GetRenderParam() const { return &exporter; }

HdResourceRegistrySharedPtr HdKeloRenderDelegate::GetResourceRegistry() const {
    // The shared pointer is copied under the lock, so a swap of the registry on another thread
    // that holds it cannot tear the read.
    const std::lock_guard hold(HdKeloResourceRegistryMutex);
    return HdKeloSharedResourceRegistry;
}

HdRenderPassSharedPtr HdKeloRenderDelegate::CreateRenderPass(HdRenderIndex* index, const HdRprimCollection& collection) {
    if (!renderer) return {};
    auto pass = std::make_shared<HdKeloRenderPass>(index, collection);
    // The pass borrows the exporter, a member of this delegate, and must not run after the
    // delegate is destroyed.
    pass->exporter = &exporter;
    return pass;
}

HdRenderPassStateSharedPtr HdKeloRenderDelegate::CreateRenderPassState() const {
    return std::make_shared<HdRenderPassState>();
}

HdInstancer* HdKeloRenderDelegate::CreateInstancer(HdSceneDelegate* delegate, const SdfPath& id) {
    return renderer ? new HdKeloInstancer(delegate, id) : nullptr;
}

void HdKeloRenderDelegate::DestroyInstancer(HdInstancer* instancer) { delete instancer; }

HdRprim* HdKeloRenderDelegate::CreateRprim(const TfToken& typeId, const SdfPath& rprimId) {
    if (!renderer) return nullptr;
    if (typeId == HdPrimTypeTokens->mesh) return new HdKeloMesh(rprimId);
    if (typeId == HdPrimTypeTokens->basisCurves) return new HdKeloCurves(rprimId);
    if (typeId == HdPrimTypeTokens->points) return new HdKeloPoints(rprimId);
    if (typeId == HdPrimTypeTokens->volume) return new HdKeloVolume(rprimId);
    HdKeloRprimPluginRegistry& plugins = HdKeloRprimPluginRegistry::get();
    // A registered type whose factory returns null falls through to the warning; the generic
    // plug-in rprim is tried only for unregistered types whose name carries the renderer prefix.
    if (plugins.isSupportedRprimType(typeId)) {
        if (HdKeloGeometryInterface* geometry = plugins.createRprim(typeId, rprimId)) return geometry->getRprim();
    } else if (isRendererPrimTypeName(typeId.GetString())) {
        return new HdKeloPluginRPrim(typeId, rprimId);
    }
    exporter.warn("Unsupported Rprim type: \"" + typeId.GetString() + "\" " + rprimId.GetString());
    return nullptr;
}

void HdKeloRenderDelegate::DestroyRprim(HdRprim* rprim) {
    // Destruction mirrors creation: an rprim from a registry factory goes back to the registry,
    // while the others, among them objects without the geometry interface, came from new here and
    // are deleted.
    auto* geometry = dynamic_cast<HdKeloGeometryInterface*>(rprim);
    HdKeloRprimPluginRegistry& plugins = HdKeloRprimPluginRegistry::get();
    if (geometry && plugins.isSupportedRprimType(geometry->primType)) plugins.destroyRprim(geometry);
    else delete rprim;
}

HdSprim* HdKeloRenderDelegate::CreateSprim(const TfToken& typeId, const SdfPath& sprimId) {
    if (!renderer) return nullptr;
    if (typeId == HdPrimTypeTokens->extComputation) return new HdExtComputation(sprimId);
    if (typeId == HdPrimTypeTokens->camera) return new HdKeloCamera(sprimId);
    // The material borrows materialTranslation, so this delegate must outlive its materials.
    if (typeId == HdPrimTypeTokens->material) return new HdKeloMaterial(sprimId, &materialTranslation);
    if (isHydraLightType(typeId)) return new HdKeloLight(sprimId, typeId);
    if (isRendererLightType(typeId)) return new HdKeloPluginSPrim(sprimId, typeId);
    if (typeId == HdPrimTypeTokens->lightFilter) return new HdKeloLightFilter(typeId, sprimId);
    return nullptr;
}

HdSprim* HdKeloRenderDelegate::CreateFallbackSprim(const TfToken& typeId) {
    // The empty path marks the fallback, which Hydra uses when a prim of this type is missing.
    return renderer ? CreateSprim(typeId, SdfPath()) : nullptr;
}

void HdKeloRenderDelegate::DestroySprim(HdSprim* sprim) { delete sprim; }

HdBprim* HdKeloRenderDelegate::CreateBprim(const TfToken& typeId, const SdfPath& bprimId) {
    if (!renderer) return nullptr;
    if (typeId == HdPrimTypeTokens->renderBuffer) return new HdKeloRenderBuffer(bprimId);
    if (typeId == HdKeloPrimvarTokens().openvdbAsset) return new HdKeloVDBAsset(bprimId);
    if (typeId == HdKeloRenderSettingTokens().bprimHoudiniFieldAsset) return new HdKeloHoudiniVolumeAsset(bprimId);
    return nullptr;
}

void HdKeloRenderDelegate::DestroyBprim(HdBprim* bprim) { delete bprim; }

void HdKeloRenderDelegate::CommitResources(HdChangeTracker*) {
    // Events run first, while the instance records of this sync are still present; the records are
    // then emptied for the next one.
    exporter.runSyncEvents();
    exporter.clearInstanceRecords();
}

TfToken HdKeloRenderDelegate::GetMaterialBindingPurpose() const { return HdTokens->full; }
TfToken HdKeloRenderDelegate::GetMaterialNetworkSelector() const { return HdKeloDelegateTokens().kelo; }
TfTokenVector HdKeloRenderDelegate::GetMaterialRenderContexts() const { return HdKeloMaterialRenderContexts(); }

HdAovDescriptor HdKeloRenderDelegate::GetDefaultAovDescriptor(const TfToken& name) const {
    const auto& aov = HdAovTokens;
    // The second value is the multi-sampled flag and the third the clear value; -1 means no prim,
    // as 0 is a valid id.
    if (name == aov->primId || name == aov->instanceId || name == aov->elementId)
        return {HdFormatInt32, false, VtValue(-1)};
    if (name == aov->normal) return {HdFormatFloat32Vec3, false, VtValue(GfVec3f(-1.0f, -1.0f, -1.0f))};
    if (name == aov->depth) return {HdFormatFloat32, false, VtValue(1.0e17f)};
    return {HdFormatFloat32Vec4, false, VtValue(GfVec4f(0.0f, 0.0f, 0.0f, 0.0f))};
}

void HdKeloRenderDelegate::setLogCallback(KUtils::ProgressCallback* callback) { exporter.logSink = callback; }

void HdKeloRenderDelegate::setPathSet(const std::set<SdfPath>& paths) { exporter.renderSettings.pathSet = paths; }

void HdKeloRenderDelegate::setResolution(int width, int height) {
    exporter.renderSettings.imageWidth = width;
    exporter.renderSettings.imageHeight = height;
    if (renderer) renderer->setImageSize(width, height);
}

void HdKeloRenderDelegate::setSceneTransform(float scale, const std::array<GfVec3f, 3>& rotation) {
    const std::array<GfVec3f, 3> identity{GfVec3f(1, 0, 0), GfVec3f(0, 1, 0), GfVec3f(0, 0, 1)};
    // The scale may differ from 1 by less than 1e-6, and a rotation row is compared only while the
    // earlier tests hold. A scale of 0.01 fails at once and skips the loop.
    bool isIdentity = std::fabs(scale - 1.0f) < 1e-6f;
    for (std::size_t row = 0; row < 3 && isIdentity; ++row)
        isIdentity = KeloUsd::isCloseVec3(rotation[row], identity[row]);
    exporter.sceneTransformEnabled = !isIdentity;
    if (isIdentity) return;
    // Each row is scaled, and the offset stays zero: scale 0.01 with the identity rotation gives
    // rows (0.01, 0, 0), (0, 0.01, 0) and (0, 0, 0.01).
    const auto scaled = [&](const GfVec3f& row) { return KUtils::Vector{row[0] * scale, row[1] * scale, row[2] * scale}; };
    exporter.sceneTransform = {{scaled(rotation[0]), scaled(rotation[1]), scaled(rotation[2])}, {0.0f, 0.0f, 0.0f}};
}

void HdKeloRenderDelegate::setFrameRange(int start, int end) {
    if (!renderer) return;
    const Kelo::Plugin output = renderer->getPluginOfType("SettingsOutput");
    // The list has one entry: a number for a single frame, a nested pair for a range. Frames 5 to
    // 5 give [5]; 1 to 10 give [[1, 10]].
    Kelo::KUtils::ValueRefList frames;
    frames.allocate(1);
    if (start == end) {
        frames[0].setNumber(start);
    } else {
        Kelo::KUtils::ValueRefList range;
        range.allocate(2);
        range[0].setNumber(start);
        range[1].setNumber(end);
        frames[0].setList(range);
    }
    exporter.setValueList(output, "frames", frames);
}

/*
 * Syncs lights to renderer plugins, for lights whose plugin type is detected from the scene
 * (HdKeloLight) and for sprims whose type name gives it directly (HdKeloPluginSPrim). Both run the
 * shared syncInstancing first, since it refreshes the path, the name, the primvars and the
 * instancing mode and may add dirty bits. They then export transform and parameters, switch the
 * plugin's own light off if it is instanced, set the light links, and let exportInstancerNode
 * build the instancer through exportInstancedPrim. Finalize undoes the registration and hands the
 * shared cleanup to the exporter.
 */
#include "hdKelo/lights/light.h"
#include "hdKelo/lights/light_param_readers.h"

#include "hdKelo/converters.h"
#include "hdKelo/exporter/exporter.h"
#include "hdKelo/prims/instancer.h"
#include "hdKelo/lights/light_kinds.h"
#include "hdKelo/lights/light_params.h"
#include "hdKelo/prims/primvar_sampling.h"
#include "hdKelo/sampled_transform.h"

#include "pxr/imaging/hd/instancer.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/tokens.h"

#include <array>
#include <cmath>
#include <utility>

PXR_NAMESPACE_USING_DIRECTIVE

HD_KELO_DEFINE_TOKEN_SET(HdKeloLightTokens, HD_KELO_LIGHT_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(keloLightFilterTokens, HD_KELO_LIGHT_FILTER_TOKENS)

namespace {

// Either bit re-exports transform and parameters together in HdKeloLight, because the up vector is
// a parameter that affects how a dome's transform is exported.
constexpr HdDirtyBits kLightMovedBits = HdLight::DirtyTransform | HdLight::DirtyParams;

// However a light sync ends: its bits are cleared and, when it changed the
// renderer scene, the exporter's change counter is handed over.
struct SyncEpilogue {
    SyncEpilogue(HdKeloExporter* exporter, HdDirtyBits* bits) : exporter(exporter), bits(bits) {}
    SyncEpilogue(const SyncEpilogue&) = delete;
    SyncEpilogue& operator=(const SyncEpilogue&) = delete;
    // Both pointers are tested here because the object is made before Sync checks its arguments.
    ~SyncEpilogue() {
        if (bits) *bits = HdChangeTracker::Clean;
        if (changed && exporter) exporter->takePendingChanges();
    }
    HdKeloExporter* exporter;
    HdDirtyBits* bits;
    bool changed = false;
};

// Whether `a` is within the light's tolerance of `b`.
bool lightNear(float a, float b) {
    const float d = std::abs(a - b);
    return d < std::max(1e-6f, 1e-6f * d);
}

}  // namespace

std::string dirtyBitsToString(HdDirtyBits bits) {
    // "all" needs exactly the AllDirty value. Otherwise the names are joined by blanks, as in
    // "transform params", bits without a name are left out, and no bits give an empty string.
    if (bits == HdLight::AllDirty) return "all";
    static const std::array<std::pair<HdDirtyBits, const char*>, 6> names{{{HdLight::DirtyTransform, "transform"},
                                                                           {HdLight::DirtyParams, "params"},
                                                                           {HdLight::DirtyShadowParams, "ShadowParams"},
                                                                           {HdLight::DirtyCollection, "Collection"},
                                                                           {HdLight::DirtyResource, "Resource"},
                                                                           {HdLight::DirtyInstancer, "Instancer"}}};
    std::string text;
    for (const auto& [bit, name] : names) {
        if (!(bits & bit)) continue;
        if (!text.empty()) text += ' ';
        text += name;
    }
    return text;
}

// Samples that are all equal are reduced to one at time 0, so a still light is not exported as
// moving. Two equal matrices at -0.25 and 0.25, for instance, become one at 0; a single differing
// neighbour keeps them all.
void sampleLightTransform(HdSceneDelegate* delegate, const SdfPath& path, HdKeloMatrixSamples& samples, int count) {
    sampleHdTransform(delegate, path, count, samples);
    if (samples.count <= 1) return;
    for (std::size_t i = 1; i < samples.count; ++i)
        if (samples.values[i] != samples.values[i - 1]) return;
    // Copied before the resize, so the matrix does not depend on what the resize keeps.
    const GfMatrix4d first = samples.values[0];
    samples.Resize(1);
    samples.times[0] = 0.0f;
    samples.values[0] = first;
}

// The callers pass kind 0 for the light link and 1 for the shadow link. A parameter that does not
// read as a token leaves the link as it was.
void exportLightLink(HdSceneDelegate* delegate, HdKeloExporter& exporter, const SdfPath& path,
                     const TfToken& parameter, int kind, const Kelo::Plugin& plugin) {
    if (!plugin.handle) return;
    TfToken collection;
    if (vtValueToToken(delegate->GetLightParamValue(path, parameter), collection, 0))
        exporter.setLightLinkToken(plugin, collection, kind);
}

void HdKeloLightBase::addDependent(const SdfPath& dependent) {
    // Guards the same set that HdKeloLight::Sync walks when a sun changes, as other prims may sync
    // at the same time.
    const std::lock_guard hold(dependentsMutex);
    dependents.insert(dependent);
}

void HdKeloLightBase::syncInstancing(HdSceneDelegate* delegate, HdKeloExporter& exporter, HdRenderIndex& index,
                                     HdDirtyBits* dirtyBits) {
    const bool instancerDirty = (*dirtyBits & DirtyInstancer) != 0;
    // Has to run before GetInstancerId, which returns the id this call refreshes.
    if (instancerDirty) _UpdateInstancer(delegate, dirtyBits);
    path = GetId();
    pluginName = exporter.getPluginName(path);
    instancerId = GetInstancerId();
    // Brings the instancer and its parents up to date before their data is sampled further down.
    if (instancerDirty && !instancerId.IsEmpty()) HdInstancer::_SyncInstancerAndParents(index, instancerId);
    collectPrimvars(delegate, path, sampledPrimvars);
    // The step every prim shares adds the bits its changed settings ask for,
    // the instancer node's among them.
    HdKeloObjProperties::sync(objectProperties, motionSampling, delegate, exporter, path, dirtyBits, sampledPrimvars);
    // Tested only after the shared step, because that step may have added the transform bit.
    if (*dirtyBits & DirtyTransform)
        sampleLightTransform(delegate, path, HdKeloNode::transformSamples,
                             instancerOptions.singleSample ? 1 : instancerOptions.sampleCount);
    static const std::array<TfToken, 3> instancePrimvars{TfToken("displayColor"), TfToken("Cd"), TfToken("intensity")};
    // Added before the call below receives the set, so per-instance colour and intensity can
    // become user attributes of the instancer.
    userAttributeNames.insert(instancePrimvars.begin(), instancePrimvars.end());
    const int mode = exporter.syncInstancing(delegate, instancerId, path, instancerOptions.instancerSamples,
                                             userAttributeNames, sampledPrimvars, instancerTransformSamples);
    // Mode 1 means instanced. An unchanged mode keeps what exists; a change to any other mode has
    // the exporter finalize the node's objects before the new mode is stored.
    if (mode == instancingMode) return;
    if (mode != 1) exporter.finalize(path, *this, false);
    instancingMode = mode;
}

// Builds the instancer and a visible node around it in mode 1, and otherwise deletes the objects
// an earlier instanced state left. The callers hold the plugin mutex and hand over the pending
// changes afterwards.
void HdKeloLightBase::exportInstancerNode(HdKeloExporter& exporter, HdSceneDelegate* delegate,
                                          const Kelo::Plugin& source) {
    if (instancingMode == 1) {
        HdKeloInstanceRequest request;
        request.instancerPath = instancerId;
        request.motionSamples = instancerOptions.instancerSamples;
        request.prototypePath = path;
        request.source = copyPluginRef(source);
        request.kind = HdKeloInstanceKind::Light;
        int samples = instancerOptions.sampleCount;
        instancesHandle = exportInstancedPrim(exporter, delegate, *this, objectProperties, request, samples);
    } else {
        exporter.deletePlugin(nodeHandle);
        exporter.deletePlugin(instancesHandle);
        exporter.deletePluginSet(nestedInstancerHandles);
        exporter.deletePluginSet(prototypeExtraNodes);
    }
    // Also taken when exportInstancedPrim exported nothing, so no node is made around an empty
    // geometry.
    if (!instancesHandle.handle) return;
    nodeHandle = exporter.getOrCreatePlugin(pluginName + "|instancer_node", "Node");
    exporter.setBool(nodeHandle, "visible", instancingMode == 1);
    exporter.setPlugin(nodeHandle, "geometry", instancesHandle);
    exporter.setPlugin(nodeHandle, "material", exporter.getClayMaterial());
    if (instancerOptions.sampleCount) exporter.setInt(nodeHandle, "nsamples", instancerOptions.sampleCount);
    // The node adds no placement of its own; the instances are placed by the transforms of the
    // instancer.
    KUtils::Transform identity{};
    identity.m.c0 = {1.0f, 0.0f, 0.0f};
    identity.m.c1 = {0.0f, 1.0f, 0.0f};
    identity.m.c2 = {0.0f, 0.0f, 1.0f};
    exporter.setTransform(nodeHandle, "transform", identity);
}

HdKeloLight::HdKeloLight(const SdfPath& id, const TfToken& sprimType) : HdKeloLightBase(id), sprimType(sprimType) {}
HdKeloLight::~HdKeloLight() = default;

void HdKeloLight::Sync(HdSceneDelegate* delegate, HdRenderParam* renderParam, HdDirtyBits* dirtyBits) {
    auto* exporter = static_cast<HdKeloExporter*>(renderParam);
    // Made before the argument checks, so that an early return clears the dirty bits as well.
    SyncEpilogue epilogue(exporter, dirtyBits);
    if (!exporter || !delegate || !dirtyBits) return;
    if (exporter->logSink && exporter->renderSettings.debugLevel >= 2)
        exporter->log(2, "HdKeloLight::Sync(" + GetId().GetString() + " [" + dirtyBitsToString(*dirtyBits) + "])");
    syncInstancing(delegate, *exporter, delegate->GetRenderIndex(), dirtyBits);
    // Copied after syncInstancing, which may have added bits; an earlier copy would miss them.
    const HdDirtyBits bits = *dirtyBits;
    const LightKind kind = detectLightKind(delegate, path, sprimType);
    const bool rebound = lightPluginType(*this, *exporter, kind);
    // Set before the handle is tested, so a change of plugin is still handed over when the light
    // ends up without one.
    epilogue.changed = rebound;
    if (!lightPluginHandle.handle) return;
    exporter->registerLight(path, this);
    const HdKeloLightTokensType& tokens = HdKeloLightTokens();
    // A rebound plugin needs its values exported again even when no bit asks for it.
    if (rebound || (bits & kLightMovedBits)) {
        GfVec3f up(0.0f, 1.0f, 0.0f);
        vtValueToVec3f(delegate->GetLightParamValue(path, tokens.upVector), up, 0, HdKelo::kConvertNoCrossing);
        // 0 only for an up vector of (0, 0, 1), within the tolerance. An unreadable parameter
        // keeps the default (0, 1, 0) and so gives 1.
        yUp = lightNear(up[0], 0.0f) && lightNear(up[1], 0.0f) && lightNear(up[2], 1.0f) ? 0 : 1;
        bool keloDome = false;
        vtValueToBool(delegate->GetLightParamValue(path, tokens.keloDomeLight), keloDome, 0, HdKelo::kConvertAny);
        isKeloDomeLight = keloDome ? 1 : 0;
        sampleLightTransform(delegate, path, transformSamples, exporter->motionSampleCount(0, false));
        // Only a dome passes the up axis on; other kinds export their transform with 0.
        exporter->exportTransform(lightPluginHandle, transformSamples, kind == LightKind::dome && yUp ? 1 : 0);
        exportLightShape(*this, *exporter, delegate, path, kind);
        exportLightPluginAttributes(*exporter, delegate, path, lightPluginHandle);
        // Only a top-level scene lights; an authored disable stays.
        const std::lock_guard hold(exporter->pluginMutex());
        // Read back after the attributes are exported, so that an authored value is already on the
        // plugin. The result is on only if the plugin was enabled and the scene is top-level.
        const bool authored = lightPluginHandle.renderer->getParamBool(lightPluginHandle.handle, "enabled");
        exporter->setBool(lightPluginHandle, "enabled", authored && exporter->sceneState.isTopLevel != 0);
        epilogue.changed = true;
    }
    // Must follow the block above, which may have just switched the plugin on.
    if (instancingMode == 1) exporter->setBool(lightPluginHandle, "enabled", false);
    exportLightLink(delegate, *exporter, path, HdLightTokens->lightLink, 0, lightPluginHandle);
    exportLightLink(delegate, *exporter, path, HdLightTokens->shadowLink, 1, lightPluginHandle);
    // Lights registered through addDependent are marked so that their parameters are exported
    // again after the sun's.
    if (kind == LightKind::sun) {
        HdChangeTracker& tracker = delegate->GetRenderIndex().GetChangeTracker();
        const std::lock_guard hold(dependentsMutex);
        for (const SdfPath& dependent : dependents) tracker.MarkSprimDirty(dependent, DirtyParams);
    }
    if (bits & (kLightMovedBits | DirtyInstancer)) {
        // One lock covers the export of the instancer and the handing over of its changes, so the
        // two stay together.
        const std::lock_guard hold(exporter->pluginMutex());
        exportInstancerNode(*exporter, delegate, lightPluginHandle);
        exporter->takePendingChanges();
    }
}

void HdKeloLight::deleteTexturePlugins(HdKeloExporter& exporter) {
    // The tint handle can name the same plugin as the colour correction; the comparison keeps that
    // plugin from being deleted twice.
    if (tintPluginHandle.handle != colorCorrectPluginHandle.handle) exporter.deletePlugin(tintPluginHandle);
    exporter.deletePlugin(texPluginHandle);
    exporter.deletePlugin(colorCorrectPluginHandle);
    exporter.deletePlugin(uvwPluginHandle);
    exporter.deletePlugin(bitmapPluginHandle);
    // Reset by hand because in the shared case the tint handle was not passed to deletePlugin.
    tintPluginHandle = {};
}

void HdKeloLight::Finalize(HdRenderParam* renderParam) {
    auto* exporter = static_cast<HdKeloExporter*>(renderParam);
    // A light that never got a plugin was never registered either, so there is nothing to undo.
    if (!exporter || !lightPluginHandle.handle) return;
    exporter->setBool(lightPluginHandle, "enabled", false);
    deleteTexturePlugins(*exporter);
    // A filter's next sync must not mark a light that is gone.
    exporter->removeLight(path);
    exporter->unregisterLight(path);
    exporter->takePendingChanges();
    // Comes last, after the steps above have used the node's handles and the light has left the
    // exporter's registers.
    exporter->finalize(path, *this, false);
}

// The plugin type is the sprim type without its first four characters: "abcdXyz" gives "Xyz". The
// minimum keeps substr within range, so a shorter type gives an empty string instead of an
// exception.
HdKeloPluginSPrim::HdKeloPluginSPrim(const SdfPath& id, const TfToken& sprimType)
    : HdKeloLightBase(id), pluginType(sprimType.GetString().substr(std::min<std::size_t>(4, sprimType.size()))) {}
HdKeloPluginSPrim::~HdKeloPluginSPrim() = default;

// Locks for itself, so the caller must not rely on already holding the mutex.
void HdKeloPluginSPrim::syncInstancerNode(HdKeloExporter& exporter, HdSceneDelegate* delegate) {
    const std::lock_guard hold(exporter.pluginMutex());
    exportInstancerNode(exporter, delegate, pluginHandle);
    exporter.takePendingChanges();
}

void HdKeloPluginSPrim::Sync(HdSceneDelegate* delegate, HdRenderParam* renderParam, HdDirtyBits* dirtyBits) {
    auto* exporter = static_cast<HdKeloExporter*>(renderParam);
    SyncEpilogue epilogue(exporter, dirtyBits);
    if (!exporter || !delegate || !dirtyBits) return;
    syncInstancing(delegate, *exporter, delegate->GetRenderIndex(), dirtyBits);
    const HdDirtyBits bits = *dirtyBits;
    pluginHandle = exporter->getOrCreatePluginOfType(pluginName, pluginType);
    if (!pluginHandle.handle) return;
    exporter->registerLight(path, this);
    // Unlike in HdKeloLight, transform and parameters are exported independently here, each for
    // its own bit.
    if (bits & DirtyTransform) {
        epilogue.changed = true;
        exportSampledTransform(delegate, path, *exporter, pluginHandle, 0, 0);
    }
    if (bits & DirtyParams) {
        epilogue.changed = true;
        exportLightPluginAttributes(*exporter, delegate, path, pluginHandle);
    }
    // Placed after the attribute export, which could otherwise enable the plugin of an instanced
    // light again.
    if (instancingMode == 1) exporter->setBool(pluginHandle, "enabled", false);
    exportLightLink(delegate, *exporter, path, HdLightTokens->lightLink, 0, pluginHandle);
    exportLightLink(delegate, *exporter, path, HdLightTokens->shadowLink, 1, pluginHandle);
    if (bits & DirtyInstancer) syncInstancerNode(*exporter, delegate);
}

void HdKeloPluginSPrim::Finalize(HdRenderParam* renderParam) {
    auto* exporter = static_cast<HdKeloExporter*>(renderParam);
    // As in HdKeloLight, no plugin means no registration to undo. The light leaves the registers
    // and its changes are handed over before the exporter finalizes the node.
    if (!exporter || !pluginHandle.handle) return;
    exporter->removeLight(path);
    exporter->setBool(pluginHandle, "enabled", false);
    exporter->unregisterLight(path);
    exporter->takePendingChanges();
    exporter->finalize(path, *this, false);
}

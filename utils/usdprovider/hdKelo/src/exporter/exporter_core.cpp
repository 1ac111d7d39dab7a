/*
 * Gives scene prims their common access to the renderer: plug-in lookup, change tracking, deferred
 * events, instancing and logging. The renderer is reached through a pointer to a pointer that is
 * read again on each use, so it may be attached or replaced during the exporter's life; while it
 * is absent, lookups return empty results. Changes, queued events and instance records each have a
 * mutex of their own, so work on one does not hold up the others.
 */
#include "hdKelo/exporter/exporter.h"

#include "hdKelo/prims/instancer.h"
#include "hdKelo/materials/material_export_source.h"
#include "hdKelo/exporter/plugin_names.h"

#include "pxr/imaging/hd/instancer.h"
#include "pxr/imaging/hd/renderIndex.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// `inner` placed by `outer` (row vectors: inner first), at the times of the
// one with more samples.
HdKeloMatrixSamples placedBy(const HdKeloMatrixSamples& inner, const HdKeloMatrixSamples& outer) {
    // With one inner and three outer samples the result has three, the inner matrix being
    // resampled at each outer time. On a tie the inner times are used.
    const HdKeloMatrixSamples& timing = outer.count > inner.count ? outer : inner;
    HdKeloMatrixSamples placed;
    placed.Resize(static_cast<unsigned>(timing.count));
    for (std::size_t s = 0; s < timing.count; ++s) {
        const float time = timing.times[s];
        placed.times[s] = time;
        // A side without samples counts as the identity, so the other side passes through
        // unchanged.
        placed.values[s] = (inner.count ? inner.Resample(time) : GfMatrix4d(1.0)) *
                           (outer.count ? outer.Resample(time) : GfMatrix4d(1.0));
    }
    return placed;
}

// Both an instancer missing from the render index and one without a parent give an empty path,
// which ends the walk in syncInstancing.
SdfPath parentOf(HdSceneDelegate* delegate, const SdfPath& instancerPath) {
    const HdInstancer* instancer = delegate->GetRenderIndex().GetInstancer(instancerPath);
    return instancer ? instancer->GetParentId() : SdfPath();
}

}  // namespace

// Keeps the address of the caller's renderer pointer, not the renderer itself, so that pointer
// variable must outlive the exporter.
HdKeloExporter::HdKeloExporter(Kelo::KeloRenderer* const* renderer) : KfuLightFilterManager(*this), renderer(renderer) {}

HdKeloExporter::~HdKeloExporter() = default;

// An attached renderer is not enough: render modes 0 and -1 are answered with false as well.
bool HdKeloExporter::hasRenderer() {
    Kelo::KeloRenderer* attached = *renderer;
    if (!attached) return false;
    const int state = attached->getRenderMode();
    return state != 0 && state != -1;
}

// Reads and resets the counter in one atomic step, so an update from another thread cannot get
// lost between the two. The change mask is not touched.
std::uint32_t HdKeloExporter::takePendingChanges() { return static_cast<std::uint32_t>(idleCounter.exchange(0)); }

// Bits are only added here, so several changes pile up in the mask; any new change also restarts
// the idle counter.
void HdKeloExporter::setChangeBits(std::uint32_t bits) {
    const std::lock_guard hold(changeMutex);
    changeMask |= bits;
    idleCounter = 0;
}

void HdKeloExporter::markDirty(std::uint32_t bits) {
    // Without this test an empty mask would reset the idle counter although nothing changed.
    if (bits) setChangeBits(bits);
}

std::uint32_t HdKeloExporter::changes() const {
    const std::lock_guard hold(changeMutex);
    return changeMask;
}

// Takes ownership of the event, so the caller must not delete it. It is wrapped before the lock is
// taken and is released even if queueing fails.
void HdKeloExporter::pushSyncEvent(KfuSyncEvent* event) {
    std::shared_ptr<KfuSyncEvent> owned(event);
    const std::lock_guard hold(syncEventsMutex);
    syncEvents.push_back(std::move(owned));
    idleCounter = 0;
}

void HdKeloExporter::runSyncEvents() {
    // Runs at commit, when no prim syncs; the queue is taken out first so an
    // event queueing another can never invalidate the walk.
    std::vector<std::shared_ptr<KfuSyncEvent>> queued;
    {
        // The lock covers only the swap. Events run without it, in the order they were queued, so
        // one that calls pushSyncEvent does not wait for a lock this run still holds.
        const std::lock_guard hold(syncEventsMutex);
        queued.swap(syncEvents);
    }
    for (const auto& event : queued) event->sync(*this);
    // Events queued by the run itself (a toon registering its overrides)
    // are discarded with it, so one commit never feeds the next.
    const std::lock_guard hold(syncEventsMutex);
    syncEvents.clear();
}

// Destroys the records themselves, so no reference returned by findInstanceRecord may still be in
// use when this runs.
void HdKeloExporter::clearInstanceRecords() {
    const std::lock_guard hold(instanceRecordsMutex);
    instanceRecords.clear();
}

// Creates the record on first use. It lives on the heap behind a unique_ptr, so the returned
// reference stays valid while other entries are added. The lock protects the lookup, not later
// work on the record.
HdKeloInstanceCache& HdKeloExporter::findInstanceRecord(const SdfPath& primPath, const SdfPath& instancerPath) {
    const std::lock_guard hold(instanceRecordsMutex);
    std::unique_ptr<HdKeloInstanceCache>& record = instanceRecords[instanceCacheKey(instancerPath, primPath)];
    if (!record) record = std::make_unique<HdKeloInstanceCache>();
    return *record;
}

// Returns 0 when there is nothing to place, -1 when the prim stays a single plain node and 1 when
// it must be exported as instanced. After a result of 0 or 1, instancerTransforms may already hold
// the placement from the lower levels, so it is not a complete placement then.
int HdKeloExporter::syncInstancing(HdSceneDelegate* delegate, const SdfPath& instancerPath, const SdfPath& primPath,
                                   int motionSamples, const std::set<TfToken>& userAttributeNames,
                                   SampledValueMap& primvars, HdKeloMatrixSamples& instancerTransforms) {
    HdKeloInstanceCache& record = findInstanceRecord(primPath, instancerPath);
    // The instance count tests below rely on the transforms computed here, so this has to come
    // first.
    record.computeTransforms(delegate, instancerPath, primPath, motionSamples);
    if (record.isSingleInstance()) {
        record.syncPrimvars(*this, delegate, instancerPath, primPath, userAttributeNames, primvars);
        record.copyInstanceTransforms(0, instancerTransforms);
        // The instancers above place the level below: while each places one
        // copy the prim stays one node, placed by all of them at each time
        // (a nested instancer's copy moves with the instancer above it);
        // one placing more makes the prim instanced through every level.
        for (SdfPath child = instancerPath, parent = parentOf(delegate, child); !parent.IsEmpty();
             child = parent, parent = parentOf(delegate, child)) {
            // A temporary record: the parent acts as the instancer and the child instancer as the
            // prim it places. It is not kept in instanceRecords.
            HdKeloInstanceCache level;
            level.computeTransforms(delegate, parent, child, motionSamples);
            if (level.hasNoInstances()) return 0;
            if (!level.isSingleInstance()) return 1;
            HdKeloMatrixSamples above;
            level.copyInstanceTransforms(0, above);
            // The product grows outwards: after two rounds it is own placement, then parent, then
            // grandparent.
            instancerTransforms = placedBy(instancerTransforms, above);
        }
        return -1;
    }
    if (record.hasNoInstances()) return 0;
    // The sample count is tested first because values[0] may be read only if a sample exists.
    // Fewer than two matrices in the first sample still means a plain node; three would give 1.
    return record.transforms.count == 0 || record.transforms.values[0].size() < 2 ? -1 : 1;
}

void HdKeloExporter::applySceneTransform(KUtils::Transform& transform) const {
    if (!sceneTransformEnabled) return;
    const KUtils::Matrix& n = sceneTransform.m;
    // Row-vector convention: v·N = v.x·row0 + v.y·row1 + v.z·row2.
    const auto times = [&](const KUtils::Vector& v) { return n.c0 * v.x + n.c1 * v.y + n.c2 * v.z; };
    const KUtils::Matrix& m = transform.m;
    // Applies the scene transform after the prim's own. The rows are directions and are only
    // multiplied; the offset is a point and also gets the scene offset. With a scene scale of 2
    // and offset (0, 0, 5), an offset of (1, 2, 3) becomes (2, 4, 11).
    transform = {{times(m.c0), times(m.c1), times(m.c2)}, times(transform.offset) + sceneTransform.offset};
}

// A message appears when debugLevel is at least its level, so level 3 is dropped at debugLevel 2.
void HdKeloExporter::log(int level, const std::string& text) const {
    // Outside text (prim paths hold "{", "}" and "%") is only ever an argument.
    if (logSink && renderSettings.debugLevel >= level) logSink->messageLevel39998("%s", text.c_str());
}

// Not filtered by debugLevel, so warnings reach the sink even at the quietest setting; error works
// the same way.
void HdKeloExporter::warn(const std::string& text) const {
    if (logSink) logSink->messageLevel19998("%s", text.c_str());
}

void HdKeloExporter::error(const std::string& text) const {
    if (logSink) logSink->messageLevel9998("%s", text.c_str());
}

// Without a renderer this returns false and leaves width and height unchanged.
bool HdKeloExporter::getImageSize(int& width, int& height) {
    Kelo::KeloRenderer* attached = *renderer;
    if (!attached) return false;
    const std::lock_guard hold(mutex);
    return attached->getImageSize(width, height);
}

const Kelo::PluginMetaImpl* HdKeloExporter::getPluginTypeMeta(const std::string& type) {
    Kelo::KeloRenderer* attached = *renderer;
    return attached ? attached->getPluginMeta(type) : nullptr;
}

// Returns an empty plug-in when no renderer is attached, so the handle should be checked before
// the result is relied on.
Kelo::Plugin HdKeloExporter::getOrCreateSingletonPlugin(const std::string& name, const std::string& type) {
    Kelo::KeloRenderer* attached = *renderer;
    if (!attached) return {};
    const std::lock_guard hold(mutex);
    return attached->getOrCreatePluginOfType(name, type);
}

Kelo::Plugin HdKeloExporter::findFirstPluginOfType(const std::string& type) {
    Kelo::KeloRenderer* attached = *renderer;
    if (!attached) return {};
    const std::lock_guard hold(mutex);
    return attached->getPluginOfType(type);
}

// A static prim gets 1 sample even if more are requested. Otherwise a nonzero count is taken as
// given, and 0 falls back to the render camera's setting.
int HdKeloExporter::motionSampleCount(int count, bool isStatic) {
    if (isStatic) return 1;
    return count ? count : sceneState.renderCameraState.motionSamples;
}

std::string HdKeloExporter::getPluginName(const SdfPath& path) { return pluginNameFromPath(path); }

void HdKeloExporter::setSceneName(const SdfPath& path, const Kelo::Plugin& plugin, bool stripPrototypeRoot) {
    const Kelo::KUtils::StringRefList names = sceneNameList(path, stripPrototypeRoot);
    const Kelo::PluginMetaImpl* meta = pluginMetaOf(plugin);
    // Some plug-in types have no "scene_name" property; for those, or when the type has no
    // descriptor, nothing is written.
    if (!meta || !meta->propertyMeta("scene_name")) return;
    setStringList(plugin, "scene_name", names);
}

std::uint32_t HdKeloExporter::readObjectProperties(const SampledValueMap& source, HdKeloObjProperties& properties) {
    // The values must be read in before the hash is computed, since the hash is taken from the
    // properties object and not from the source map.
    properties.readValues(source, 0);
    return properties.computeHash();
}

// The instancer and the material sprim are prims of their own; the exporter
// hands their prims' requests on unchanged.
Kelo::Plugin HdKeloExporter::exportInstances(HdSceneDelegate* delegate, HdKeloNode& node,
                                             const HdKeloObjProperties& settings, const HdKeloInstanceRequest& request,
                                             int& sampleCount) {
    return exportInstancedPrim(*this, delegate, node, settings, request, sampleCount);
}

HdKeloPrimExportSettings HdKeloExporter::getPrimExportSettings(HdSceneDelegate* delegate, const SdfPath& primPath) {
    return boundMaterialExportSettings(delegate, primPath);
}

HdKeloPrimExportSettings HdKeloExporter::getMaterialExportSettings(HdSceneDelegate* delegate,
                                                                   const SdfPath& materialPath) {
    return HdKeloPrimExportSettings::fromMaterial(delegate, materialPath);
}

/*
 * Holds the default behaviour of the Hydra prim, task, instancer and render delegate base classes,
 * much of it empty and left to subclasses. Two parts carry state. The render delegate keeps a
 * settings map with a version counter. The instancer code follows a chain: a syncing rprim reads
 * its instancer id, then brings that instancer and its parents up to date, innermost first.
 */
#include "pxr/imaging/hd/bprim.h"
#include "pxr/imaging/hd/changeTracker.h"
#include "pxr/imaging/hd/extComputation.h"
#include "pxr/imaging/hd/field.h"
#include "pxr/imaging/hd/renderDelegate.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/renderParam.h"
#include "pxr/imaging/hd/resourceRegistry.h"
#include "pxr/imaging/hd/rprim.h"
#include "pxr/imaging/hd/instancer.h"
#include "pxr/imaging/hd/material.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/sprim.h"
#include "pxr/imaging/hd/task.h"
#include "pxr/imaging/hd/tokens.h"

PXR_NAMESPACE_OPEN_SCOPE

HdRenderParam::~HdRenderParam() = default;
HdResourceRegistry::~HdResourceRegistry() = default;
HdTask::~HdTask() = default;

const TfTokenVector& HdTask::GetRenderTags() const {
    static const TfTokenVector none;
    return none;
}

HdDirtyBits HdTask::GetInitialDirtyBitsMask() const { return HdChangeTracker::AllDirty; }
HdRenderDelegate::~HdRenderDelegate() = default;

void HdRenderDelegate::SetRenderSetting(const TfToken& key, const VtValue& value) {
    const auto found = _settingsMap.find(key);
    // An equal value returns without raising _settingsVersion, so a reader comparing versions sees
    // only real changes. A key not yet in the map counts as a change even when the value is empty.
    if (found != _settingsMap.end() && found->second == value) return;
    _settingsMap[key] = value;
    ++_settingsVersion;
}

VtValue HdRenderDelegate::GetRenderSetting(const TfToken& key) const {
    const auto found = _settingsMap.find(key);
    return found == _settingsMap.end() ? VtValue() : found->second;
}

HdRenderPassSharedPtr HdRenderDelegate::CreateRenderPass(HdRenderIndex*, const HdRprimCollection&) { return {}; }

HdRenderPassStateSharedPtr HdRenderDelegate::CreateRenderPassState() const {
    return std::make_shared<HdRenderPassState>();
}

TfToken HdRenderDelegate::GetMaterialBindingPurpose() const { return HdTokens->preview; }

void HdRenderDelegate::_PopulateDefaultSettings(const HdRenderSettingDescriptorList& defaults) {
    // Defaults fill only the keys not yet set, so a setting made earlier wins. The version counter
    // does not move here.
    for (const HdRenderSettingDescriptor& descriptor : defaults)
        if (!_settingsMap.contains(descriptor.key)) _settingsMap.emplace(descriptor.key, descriptor.defaultValue);
}

HdRprim::~HdRprim() = default;
void HdRprim::Finalize(HdRenderParam*) {}

void HdRprim::UpdateRenderTag(HdSceneDelegate* delegate, HdRenderParam*) { _renderTag = delegate->GetRenderTag(_id); }

HdDirtyBits HdRprim::PropagateRprimDirtyBits(HdDirtyBits bits) { return _PropagateDirtyBits(bits); }

void HdRprim::InitRepr(HdSceneDelegate*, const TfToken& reprToken, HdDirtyBits* dirtyBits) {
    _InitRepr(reprToken, dirtyBits);
}

void HdRprim::_UpdateInstancer(HdSceneDelegate* delegate, HdDirtyBits* dirtyBits) {
    if (HdChangeTracker::IsInstancerDirty(*dirtyBits, _id)) _instancerId = delegate->GetInstancerId(_id);
    // The walk runs even when the rprim's own instancer bit is clear, because the instancer or one
    // of its parents may be dirty by itself.
    if (!_instancerId.IsEmpty()) HdInstancer::_SyncInstancerAndParents(delegate->GetRenderIndex(), _instancerId);
}

HdSprim::~HdSprim() = default;
void HdSprim::Finalize(HdRenderParam*) {}

HdExtComputation::~HdExtComputation() = default;
void HdExtComputation::Sync(HdSceneDelegate*, HdRenderParam*, HdDirtyBits* dirtyBits) { *dirtyBits = Clean; }

HdMaterial::~HdMaterial() = default;

HdBprim::~HdBprim() = default;
void HdBprim::Finalize(HdRenderParam*) {}

HdField::~HdField() = default;

HdInstancer::~HdInstancer() = default;
void HdInstancer::Finalize(HdRenderParam*) {}

void HdInstancer::Sync(HdSceneDelegate* delegate, HdRenderParam*, HdDirtyBits* dirtyBits) {
    _UpdateInstancer(delegate, dirtyBits);
}

HdDirtyBits HdInstancer::GetInitialDirtyBitsMask() const {
    return HdChangeTracker::DirtyTransform | HdChangeTracker::DirtyPrimvar | HdChangeTracker::DirtyInstanceIndex |
           HdChangeTracker::DirtyInstancer;
}

void HdInstancer::_UpdateInstancer(HdSceneDelegate* delegate, HdDirtyBits* dirtyBits) {
    // The climb in _SyncInstancerAndParents follows the parent id, so a subclass that overrides
    // Sync still has to call this to keep _parentId current.
    if (HdChangeTracker::IsInstancerDirty(*dirtyBits, _id)) _parentId = delegate->GetInstancerId(_id);
}

// Climbs parent by parent until an empty id ends it: for /In with parent /Out and no grandparent,
// it syncs /In, then /Out. Rprims syncing in parallel may run this at once on the same instancers.
// A missing instancer is reported and ends the climb, leaving the levels above it unvisited.
void HdInstancer::_SyncInstancerAndParents(HdRenderIndex& renderIndex, const SdfPath& instancerId) {
    HdRenderParam* const renderParam = renderIndex.GetRenderDelegate()->GetRenderParam();
    SdfPath id = instancerId;
    while (!id.IsEmpty()) {
        HdInstancer* const instancer = renderIndex.GetInstancer(id);
        if (!instancer) {
            TF_CODING_ERROR("Instancer %s does not exist", id.GetText());
            return;
        }
        {
            // The lock makes one of the prims sharing this level sync it;
            // the others find it clean.
            std::lock_guard lock(instancer->_instanceLock);
            HdChangeTracker& tracker = renderIndex.GetChangeTracker();
            // The bits have to be read inside the lock. Read before it, a thread that waited would
            // sync again with old bits.
            HdDirtyBits bits = tracker.GetInstancerDirtyBits(id);
            if (!HdChangeTracker::IsClean(bits)) {
                instancer->Sync(instancer->GetDelegate(), renderParam, &bits);
                tracker.MarkInstancerClean(id);
            }
        }
        // The parent id is taken after Sync, since Sync may have just updated it.
        id = instancer->GetParentId();
    }
}

PXR_NAMESPACE_CLOSE_SCOPE

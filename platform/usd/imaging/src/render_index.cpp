/*
 * Keeps a scene's prims, instancers and tasks by path, each with its scene delegate. Inserting a
 * prim or instancer asks the render delegate to create it, stores it and gives the change tracker
 * its first dirty bits; removal finalizes, destroys, erases and then tells the tracker. SyncAll
 * visits the dirty prims and the given tasks, passes each its bits, and hands the bits left over
 * back to the tracker. Sprims, bprims and tasks sync one by one, rprims last and in parallel. The
 * render delegate must outlive the index, whose destructor still calls it.
 */
#include "pxr/imaging/hd/renderIndex.h"

#include "pxr/base/tf/diagnostic.h"
#include "pxr/imaging/hd/bprim.h"
#include "pxr/imaging/hd/instancer.h"
#include "pxr/imaging/hd/renderDelegate.h"
#include "pxr/imaging/hd/rprim.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/sprim.h"

#include "parallel.h"

#include <algorithm>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

bool Lists(const TfTokenVector& types, const TfToken& typeId) {
    return std::find(types.begin(), types.end(), typeId) != types.end();
}

// Lookups that return a reference need an object that outlives the call when nothing is found.
const TfToken& EmptyToken() {
    static const TfToken empty;
    return empty;
}

}  // namespace

// A null render delegate is refused here because the inserts, the syncs and the destructor all
// rely on the pointer. The caller owns the returned index.
HdRenderIndex* HdRenderIndex::New(HdRenderDelegate* renderDelegate, const HdDriverVector& drivers,
                                  const std::string& instanceName) {
    if (!renderDelegate) {
        TF_CODING_ERROR("Null render delegate provided to render index");
        return nullptr;
    }
    return new HdRenderIndex(renderDelegate, drivers, instanceName);
}

HdRenderIndex::HdRenderIndex(HdRenderDelegate* renderDelegate, const HdDriverVector& drivers,
                             const std::string& instanceName)
    : _renderDelegate(renderDelegate), _drivers(drivers), _instanceName(instanceName) {}

// Rprims go first, while the state prims and instancers they may refer to still exist. Finalize
// comes before the matching Destroy call because it runs on the live prim.
HdRenderIndex::~HdRenderIndex() {
    HdRenderParam* const param = _renderDelegate->GetRenderParam();
    for (auto& [id, entry] : _rprims) {
        entry.prim->Finalize(param);
        _renderDelegate->DestroyRprim(entry.prim);
    }
    for (auto& [type, prims] : _sprims)
        for (auto& [id, entry] : prims) {
            entry.prim->Finalize(param);
            _renderDelegate->DestroySprim(entry.prim);
        }
    for (auto& [type, prims] : _bprims)
        for (auto& [id, entry] : prims) {
            entry.prim->Finalize(param);
            _renderDelegate->DestroyBprim(entry.prim);
        }
    for (auto& [id, entry] : _instancers) {
        entry.prim->Finalize(param);
        _renderDelegate->DestroyInstancer(entry.prim);
    }
}

bool HdRenderIndex::IsRprimTypeSupported(const TfToken& typeId) const {
    return Lists(_renderDelegate->GetSupportedRprimTypes(), typeId);
}
bool HdRenderIndex::IsSprimTypeSupported(const TfToken& typeId) const {
    return Lists(_renderDelegate->GetSupportedSprimTypes(), typeId);
}
bool HdRenderIndex::IsBprimTypeSupported(const TfToken& typeId) const {
    return Lists(_renderDelegate->GetSupportedBprimTypes(), typeId);
}

// An unsupported type, a duplicate id or a null from the render delegate returns before anything
// is stored, so the index and the tracker stay in step. The duplicate test also comes before
// CreateRprim, so no second prim is made for a path in use.
void HdRenderIndex::InsertRprim(const TfToken& typeId, HdSceneDelegate* sceneDelegate, const SdfPath& rprimId) {
    if (!IsRprimTypeSupported(typeId)) {
        TF_CODING_ERROR("Unsupported rprim type: %s", typeId.GetText());
        return;
    }
    if (HasRprim(rprimId)) {
        TF_CODING_ERROR("Rprim %s already exists", rprimId.GetText());
        return;
    }
    HdRprim* const rprim = _renderDelegate->CreateRprim(typeId, rprimId);
    if (!rprim) return;
    _rprims.emplace(rprimId, Entry<HdRprim>{typeId, sceneDelegate, rprim});
    // A new prim reads its instancer and everything else on its first sync.
    _tracker.RprimInserted(rprimId, rprim->GetInitialDirtyBitsMask() | HdChangeTracker::DirtyInstancer);
}

// An unknown id is ignored. The id is read again after the erase, so callers pass their own copy
// of the path, as RemoveSubtree does, not a reference to the map's key.
void HdRenderIndex::RemoveRprim(const SdfPath& id) {
    const auto found = _rprims.find(id);
    if (found == _rprims.end()) return;
    found->second.prim->Finalize(_renderDelegate->GetRenderParam());
    _renderDelegate->DestroyRprim(found->second.prim);
    _rprims.erase(found);
    _tracker.RprimRemoved(id);
}

HdRprim* HdRenderIndex::GetRprim(const SdfPath& id) const {
    const auto found = _rprims.find(id);
    return found == _rprims.end() ? nullptr : found->second.prim;
}

const TfToken& HdRenderIndex::GetRprimTypeId(const SdfPath& id) const {
    const auto found = _rprims.find(id);
    return found == _rprims.end() ? EmptyToken() : found->second.typeId;
}

HdSceneDelegate* HdRenderIndex::GetSceneDelegateForRprim(const SdfPath& id) const {
    const auto found = _rprims.find(id);
    return found == _rprims.end() ? nullptr : found->second.delegate;
}

SdfPathVector HdRenderIndex::GetRprimIds() const {
    SdfPathVector ids;
    ids.reserve(_rprims.size());
    for (const auto& [id, entry] : _rprims) ids.push_back(id);
    return ids;
}

// Shared insert for sprims and bprims, which are stored by type and then by id. The duplicate test
// looks only in the map of typeId, so one path may exist under two types. A null return means a
// reported duplicate or a failed create, and the callers then leave the tracker alone. The kind
// text only fills in the message.
template <class Prim, class Map, class Create>
Prim* HdRenderIndex::_InsertTyped(Map& map, const TfToken& typeId, HdSceneDelegate* delegate, const SdfPath& id,
                                  const char* kind, Create&& create) {
    auto& prims = map[typeId];
    if (prims.count(id)) {
        TF_CODING_ERROR("%s %s already exists", kind, id.GetText());
        return nullptr;
    }
    Prim* const prim = create();
    if (prim) prims.emplace(id, Entry<Prim>{typeId, delegate, prim});
    return prim;
}

// Returns true only when a prim was found and destroyed, which tells the callers whether to inform
// the tracker. The inner map stays even when its last prim goes, so RemoveSubtree can keep looping
// over the types.
template <class Map, class Destroy>
bool HdRenderIndex::_RemoveTyped(Map& map, const TfToken& typeId, const SdfPath& id, Destroy&& destroy) {
    const auto type = map.find(typeId);
    if (type == map.end()) return false;
    const auto found = type->second.find(id);
    if (found == type->second.end()) return false;
    found->second.prim->Finalize(_renderDelegate->GetRenderParam());
    destroy(found->second.prim);
    type->second.erase(found);
    return true;
}

template <class Map>
auto HdRenderIndex::_FindTyped(const Map& map, const TfToken& typeId, const SdfPath& id) {
    using Prim = decltype(map.begin()->second.begin()->second.prim);
    const auto type = map.find(typeId);
    if (type == map.end()) return Prim{};
    const auto found = type->second.find(id);
    return found == type->second.end() ? Prim{} : found->second.prim;
}

void HdRenderIndex::InsertSprim(const TfToken& typeId, HdSceneDelegate* sceneDelegate, const SdfPath& sprimId) {
    if (!IsSprimTypeSupported(typeId)) {
        TF_CODING_ERROR("Unsupported sprim type: %s", typeId.GetText());
        return;
    }
    if (HdSprim* const sprim = _InsertTyped<HdSprim>(_sprims, typeId, sceneDelegate, sprimId, "Sprim", [&] {
            return _renderDelegate->CreateSprim(typeId, sprimId);
        }))
        _tracker.SprimInserted(sprimId, sprim->GetInitialDirtyBitsMask());
}

void HdRenderIndex::RemoveSprim(const TfToken& typeId, const SdfPath& id) {
    if (_RemoveTyped(_sprims, typeId, id, [&](HdSprim* sprim) { _renderDelegate->DestroySprim(sprim); }))
        _tracker.SprimRemoved(id);
}

HdSprim* HdRenderIndex::GetSprim(const TfToken& typeId, const SdfPath& id) const {
    return _FindTyped(_sprims, typeId, id);
}

// The match includes the root itself and goes by whole path elements: root /A matches /A and /A/B
// but not /AB.
SdfPathVector HdRenderIndex::GetSprimSubtree(const TfToken& typeId, const SdfPath& root) const {
    SdfPathVector ids;
    if (const auto type = _sprims.find(typeId); type != _sprims.end())
        for (const auto& [id, entry] : type->second)
            if (id.HasPrefix(root)) ids.push_back(id);
    return ids;
}

void HdRenderIndex::InsertBprim(const TfToken& typeId, HdSceneDelegate* sceneDelegate, const SdfPath& bprimId) {
    if (!IsBprimTypeSupported(typeId)) {
        TF_CODING_ERROR("Unsupported bprim type: %s", typeId.GetText());
        return;
    }
    if (HdBprim* const bprim = _InsertTyped<HdBprim>(_bprims, typeId, sceneDelegate, bprimId, "Bprim", [&] {
            return _renderDelegate->CreateBprim(typeId, bprimId);
        }))
        _tracker.BprimInserted(bprimId, bprim->GetInitialDirtyBitsMask());
}

void HdRenderIndex::RemoveBprim(const TfToken& typeId, const SdfPath& id) {
    if (_RemoveTyped(_bprims, typeId, id, [&](HdBprim* bprim) { _renderDelegate->DestroyBprim(bprim); }))
        _tracker.BprimRemoved(id);
}

HdBprim* HdRenderIndex::GetBprim(const TfToken& typeId, const SdfPath& id) const {
    return _FindTyped(_bprims, typeId, id);
}

void HdRenderIndex::InsertInstancer(HdSceneDelegate* delegate, const SdfPath& id) {
    if (_instancers.count(id)) {
        TF_CODING_ERROR("Instancer %s already exists", id.GetText());
        return;
    }
    HdInstancer* const instancer = _renderDelegate->CreateInstancer(delegate, id);
    if (!instancer) return;
    _instancers.emplace(id, Entry<HdInstancer>{TfToken(), delegate, instancer});
    // DirtyInstancer makes HdInstancer::_UpdateInstancer fetch the parent id on the first sync,
    // even if a subclass's own mask leaves that bit out.
    _tracker.InstancerInserted(id, instancer->GetInitialDirtyBitsMask() | HdChangeTracker::DirtyInstancer);
}

void HdRenderIndex::RemoveInstancer(const SdfPath& id) {
    const auto found = _instancers.find(id);
    if (found == _instancers.end()) return;
    found->second.prim->Finalize(_renderDelegate->GetRenderParam());
    _renderDelegate->DestroyInstancer(found->second.prim);
    _instancers.erase(found);
    _tracker.InstancerRemoved(id);
}

HdInstancer* HdRenderIndex::GetInstancer(const SdfPath& id) const {
    const auto found = _instancers.find(id);
    return found == _instancers.end() ? nullptr : found->second.prim;
}

// Removes only what sceneDelegate inserted at or below root, so delegates sharing the index keep
// their own prims. The lambda copies the matching ids first, because each Remove call erases from
// the map that was searched. Rprims go before the state prims and instancers they may use.
void HdRenderIndex::RemoveSubtree(const SdfPath& root, HdSceneDelegate* sceneDelegate) {
    auto ids = [&](const auto& map) {
        SdfPathVector out;
        for (const auto& [id, entry] : map)
            if (entry.delegate == sceneDelegate && id.HasPrefix(root)) out.push_back(id);
        return out;
    };
    for (const SdfPath& id : ids(_rprims)) RemoveRprim(id);
    for (auto& [type, prims] : _sprims)
        for (const SdfPath& id : ids(prims)) RemoveSprim(TfToken(type), id);
    for (auto& [type, prims] : _bprims)
        for (const SdfPath& id : ids(prims)) RemoveBprim(TfToken(type), id);
    for (const SdfPath& id : ids(_instancers)) RemoveInstancer(id);
    for (const SdfPath& id : ids(_tasks)) RemoveTask(id);
}

// State prims sync one after the other: rprims read them while syncing.
template <class Map, class GetBits, class Clean>
void HdRenderIndex::_SyncTyped(Map& map, GetBits&& getBits, Clean&& clean) {
    HdRenderParam* const param = _renderDelegate->GetRenderParam();
    for (auto& [type, prims] : map)
        for (auto& [id, entry] : prims) {
            // Sync works on this local copy and clears what it has handled. If two bits were set
            // and it clears one, the other goes back through clean and brings the prim round again
            // on the next pass.
            HdDirtyBits bits = getBits(id);
            if (bits == HdChangeTracker::Clean) continue;
            entry.prim->Sync(entry.delegate, param, &bits);
            clean(id, bits);
        }
}

void HdRenderIndex::_SyncSprims() {
    _SyncTyped(
        _sprims, [&](const SdfPath& id) { return _tracker.GetSprimDirtyBits(id); },
        [&](const SdfPath& id, HdDirtyBits bits) { _tracker.MarkSprimClean(id, bits); });
}

void HdRenderIndex::_SyncBprims() {
    _SyncTyped(
        _bprims, [&](const SdfPath& id) { return _tracker.GetBprimDirtyBits(id); },
        [&](const SdfPath& id, HdDirtyBits bits) { _tracker.MarkBprimClean(id, bits); });
}

// The gathered pointers refer to elements of _rprims, so no rprim may be inserted or removed until
// the loop ends. Each item has its own prim, but the tracker, the render param and often the scene
// delegate are shared, so the calls made on them here have to stand concurrent use.
void HdRenderIndex::_SyncRprims() {
    std::vector<RprimMap::value_type*> dirty;
    for (auto& item : _rprims)
        if (!HdChangeTracker::IsClean(_tracker.GetRprimDirtyBits(item.first))) dirty.push_back(&item);
    HdRenderParam* const param = _renderDelegate->GetRenderParam();
    const TfToken repr;
    pellorn::hd::ParallelForEach(dirty.begin(), dirty.end(), [&](RprimMap::value_type* item) {
        HdRprim& prim = *item->second.prim;
        HdSceneDelegate* const delegate = item->second.delegate;
        // Propagation may add bits that follow from those already set, and InitRepr may add more,
        // so both run before the render tag test and Sync read them.
        HdDirtyBits bits = prim.PropagateRprimDirtyBits(_tracker.GetRprimDirtyBits(item->first));
        prim.InitRepr(delegate, repr, &bits);
        if (bits & HdChangeTracker::DirtyRenderTag) prim.UpdateRenderTag(delegate, param);
        prim.Sync(delegate, param, &bits, repr);
        // What the prim left set stays dirty for the next sync.
        _tracker.MarkRprimClean(item->first, bits);
    });
}

void HdRenderIndex::_InsertTask(HdSceneDelegate* sceneDelegate, const SdfPath& id, HdTaskSharedPtr task) {
    if (_tasks.count(id)) {
        TF_CODING_ERROR("Task with id %s already exists", id.GetText());
        return;
    }
    // The task's mask is read before std::move empties the pointer on the next line, so these two
    // steps cannot be swapped. A duplicate id keeps the task already stored.
    _tracker.TaskInserted(id, task->GetInitialDirtyBitsMask());
    _tasks.emplace(id, TaskEntry{sceneDelegate, std::move(task)});
}

void HdRenderIndex::RemoveTask(const SdfPath& id) {
    // erase returns the number removed, 0 or 1, so the tracker hears only of tasks that existed.
    if (_tasks.erase(id)) _tracker.TaskRemoved(id);
}

HdTaskSharedPtr HdRenderIndex::GetTask(const SdfPath& id) const {
    const auto found = _tasks.find(id);
    return found == _tasks.end() ? HdTaskSharedPtr() : found->second.task;
}

// Unlike prims, a listed task is synced on every call, even when its bits are clean. The scene
// delegate comes from the index's own entry, so a task has to be inserted before it is listed. A
// null or unknown task is reported and skipped, and the rest still sync.
void HdRenderIndex::_SyncTasks(HdTaskSharedPtrVector& tasks, HdTaskContext* taskContext) {
    for (const HdTaskSharedPtr& task : tasks) {
        if (!task) {
            TF_CODING_ERROR("Null task in task list");
            continue;
        }
        const auto found = _tasks.find(task->GetId());
        if (found == _tasks.end()) {
            TF_CODING_ERROR("Task %s is not in the render index", task->GetId().GetText());
            continue;
        }
        HdDirtyBits bits = _tracker.GetTaskDirtyBits(task->GetId());
        task->Sync(found->second.delegate, taskContext, &bits);
        _tracker.MarkTaskClean(task->GetId(), bits);
    }
}

// State prims come first because rprims read them while syncing, and tasks also precede the
// rprims. A null tasks pointer skips only the task step.
void HdRenderIndex::SyncAll(HdTaskSharedPtrVector* tasks, HdTaskContext* taskContext) {
    _SyncSprims();
    _SyncBprims();
    if (tasks) _SyncTasks(*tasks, taskContext);
    _SyncRprims();
}

PXR_NAMESPACE_CLOSE_SCOPE

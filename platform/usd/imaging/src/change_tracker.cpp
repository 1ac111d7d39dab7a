/*
 * Records which parts of each prim have changed since it was last synced. Rprims, sprims, bprims,
 * instancers and tasks have a map each from path to dirty bits, and their public calls forward to
 * shared helpers that insert, remove, mark, clean and read. A path must be inserted before it can
 * be marked; marks then pile up until a clean call replaces them. One mutex guards all the maps,
 * so a call on one kind waits for a call on another.
 */
#include "pxr/imaging/hd/changeTracker.h"

#include "pxr/base/tf/diagnostic.h"
#include "pxr/imaging/hd/tokens.h"

PXR_NAMESPACE_OPEN_SCOPE

void HdChangeTracker::_Insert(BitsMap& map, const SdfPath& id, HdDirtyBits bits) {
    std::lock_guard lock(_mutex);
    // Assigns rather than merges: inserting a path again discards the bits it had gathered.
    map[id] = bits;
}

void HdChangeTracker::_Remove(BitsMap& map, const SdfPath& id) {
    std::lock_guard lock(_mutex);
    map.erase(id);
}

// Marking a path that was never inserted, or was already removed, reports a coding error and
// creates no entry. `kind` only words that message.
void HdChangeTracker::_Mark(BitsMap& map, const SdfPath& id, HdDirtyBits bits, const char* kind) {
    std::lock_guard lock(_mutex);
    const auto found = map.find(id);
    if (found == map.end()) {
        TF_CODING_ERROR("%s %s does not exist", kind, id.GetText());
        return;
    }
    // Marks accumulate: DirtyPoints followed by DirtyNormals leaves both set.
    found->second |= bits;
}

// The given bits replace the old ones, so passing anything other than Clean leaves the prim dirty
// for those bits. An unknown path is ignored silently, unlike in _Mark.
void HdChangeTracker::_Clean(BitsMap& map, const SdfPath& id, HdDirtyBits newBits) {
    std::lock_guard lock(_mutex);
    if (const auto found = map.find(id); found != map.end()) found->second = newBits;
}

// An unknown path reads as Clean, so the result can't tell a missing prim from one that is up to
// date.
HdDirtyBits HdChangeTracker::_Get(const BitsMap& map, const SdfPath& id) const {
    std::lock_guard lock(_mutex);
    const auto found = map.find(id);
    return found == map.end() ? Clean : found->second;
}

// This group and the four after it differ only in the map they pass and the word used in the error
// message.
void HdChangeTracker::RprimInserted(const SdfPath& id, HdDirtyBits bits) { _Insert(_rprims, id, bits); }
void HdChangeTracker::RprimRemoved(const SdfPath& id) { _Remove(_rprims, id); }
void HdChangeTracker::MarkRprimDirty(const SdfPath& id, HdDirtyBits bits) { _Mark(_rprims, id, bits, "Rprim"); }
void HdChangeTracker::MarkRprimClean(const SdfPath& id, HdDirtyBits bits) { _Clean(_rprims, id, bits); }
HdDirtyBits HdChangeTracker::GetRprimDirtyBits(const SdfPath& id) const { return _Get(_rprims, id); }

void HdChangeTracker::SprimInserted(const SdfPath& id, HdDirtyBits bits) { _Insert(_sprims, id, bits); }
void HdChangeTracker::SprimRemoved(const SdfPath& id) { _Remove(_sprims, id); }
void HdChangeTracker::MarkSprimDirty(const SdfPath& id, HdDirtyBits bits) { _Mark(_sprims, id, bits, "Sprim"); }
void HdChangeTracker::MarkSprimClean(const SdfPath& id, HdDirtyBits bits) { _Clean(_sprims, id, bits); }
HdDirtyBits HdChangeTracker::GetSprimDirtyBits(const SdfPath& id) const { return _Get(_sprims, id); }

void HdChangeTracker::BprimInserted(const SdfPath& id, HdDirtyBits bits) { _Insert(_bprims, id, bits); }
void HdChangeTracker::BprimRemoved(const SdfPath& id) { _Remove(_bprims, id); }
void HdChangeTracker::MarkBprimDirty(const SdfPath& id, HdDirtyBits bits) { _Mark(_bprims, id, bits, "Bprim"); }
void HdChangeTracker::MarkBprimClean(const SdfPath& id, HdDirtyBits bits) { _Clean(_bprims, id, bits); }
HdDirtyBits HdChangeTracker::GetBprimDirtyBits(const SdfPath& id) const { return _Get(_bprims, id); }

void HdChangeTracker::InstancerInserted(const SdfPath& id, HdDirtyBits bits) { _Insert(_instancers, id, bits); }
void HdChangeTracker::InstancerRemoved(const SdfPath& id) { _Remove(_instancers, id); }
void HdChangeTracker::MarkInstancerDirty(const SdfPath& id, HdDirtyBits bits) {
    _Mark(_instancers, id, bits, "Instancer");
}
void HdChangeTracker::MarkInstancerClean(const SdfPath& id, HdDirtyBits bits) { _Clean(_instancers, id, bits); }
HdDirtyBits HdChangeTracker::GetInstancerDirtyBits(const SdfPath& id) const { return _Get(_instancers, id); }

void HdChangeTracker::TaskInserted(const SdfPath& id, HdDirtyBits bits) { _Insert(_tasks, id, bits); }
void HdChangeTracker::TaskRemoved(const SdfPath& id) { _Remove(_tasks, id); }
void HdChangeTracker::MarkTaskDirty(const SdfPath& id, HdDirtyBits bits) { _Mark(_tasks, id, bits, "Task"); }
void HdChangeTracker::MarkTaskClean(const SdfPath& id, HdDirtyBits bits) { _Clean(_tasks, id, bits); }
HdDirtyBits HdChangeTracker::GetTaskDirtyBits(const SdfPath& id) const { return _Get(_tasks, id); }

void HdChangeTracker::MarkAllRprimsDirty(HdDirtyBits bits) {
    std::lock_guard lock(_mutex);
    // Merges into what each rprim already has, under a single lock, so no insertion or removal can
    // disturb the loop.
    for (auto& [id, dirty] : _rprims) dirty |= bits;
}

// Points, normals and widths have bits of their own and the motion primvars share the points bit,
// so the names are tested before the general case. With only DirtyPoints set, velocities count as
// dirty while displayColor does not. The path plays no part.
bool HdChangeTracker::IsPrimvarDirty(HdDirtyBits bits, const SdfPath&, const TfToken& name) {
    if (name == HdTokens->points || name == HdTokens->velocities || name == HdTokens->accelerations)
        return (bits & DirtyPoints) != 0;
    if (name == HdTokens->normals) return (bits & DirtyNormals) != 0;
    if (name == HdTokens->widths) return (bits & DirtyWidths) != 0;
    return (bits & DirtyPrimvar) != 0;
}

PXR_NAMESPACE_CLOSE_SCOPE

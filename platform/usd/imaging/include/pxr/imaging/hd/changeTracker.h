// Records which parts of which prims changed, so the render index syncs only
// those. Scene delegates mark prims dirty; syncing hands the bits to the prim
// and keeps what the prim leaves set.
#pragma once

#include "pxr/imaging/hd/types.h"
#include "pxr/usd/sdf/path.h"

#include <mutex>
#include <unordered_map>

// Keeps one set of dirty bits per prim path in five separate maps, for rprims, sprims, bprims,
// instancers and tasks, with one mutex beside them. Each kind has the same cycle: inserted with
// initial bits, marked as changes arrive, read for a sync, marked clean with the bits that remain,
// and finally removed. The inline static tests work on a bits value the caller has already read,
// so they touch none of this shared state.
PXR_NAMESPACE_OPEN_SCOPE

class TfToken;

class HD_API HdChangeTracker {
public:
    // Rprim dirty bits, with Hydra's values.
    enum RprimDirtyBits : HdDirtyBits {
        Clean = 0,
        InitRepr = 1 << 0,
        Varying = 1 << 1,
        // Every bit but Varying, so 0xfffffffd in 32 bits. That takes in InitRepr, NewRepr and the
        // custom bits as well as the scene bits.
        AllDirty = ~Varying,
        DirtyPrimID = 1 << 2,
        DirtyExtent = 1 << 3,
        DirtyDisplayStyle = 1 << 4,
        DirtyPoints = 1 << 5,
        DirtyPrimvar = 1 << 6,
        DirtyMaterialId = 1 << 7,
        DirtyTopology = 1 << 8,
        DirtyTransform = 1 << 9,
        DirtyVisibility = 1 << 10,
        DirtyNormals = 1 << 11,
        DirtyDoubleSided = 1 << 12,
        DirtyCullStyle = 1 << 13,
        DirtySubdivTags = 1 << 14,
        DirtyWidths = 1 << 15,
        // HdLight::DirtyInstancer has this same value, so IsInstancerDirty also reads a light's
        // bits correctly.
        DirtyInstancer = 1 << 16,
        DirtyInstanceIndex = 1 << 17,
        DirtyRepr = 1 << 18,
        DirtyRenderTag = 1 << 19,
        DirtyComputationPrimvarDesc = 1 << 20,
        DirtyCategories = 1 << 21,
        DirtyVolumeField = 1 << 22,
        // Bits 0 to 22, or 0x7fffff. Unlike AllDirty it includes Varying, and it stops short of
        // NewRepr and the custom bits.
        AllSceneDirtyBits = (1u << 23) - 1,
        NewRepr = 1 << 23,
        CustomBitsBegin = 1 << 24,
        CustomBitsEnd = 1 << 30,
        // Seven bits, 24 to 30, matching CustomBitsBegin through CustomBitsEnd inclusive.
        CustomBitsMask = 0x7fu << 24,
    };

    // Task dirty bits, with Hydra's values.
    enum NonRprimDirtyBits : HdDirtyBits {
        // These values overlap the rprim ones: 1 << 2 is DirtyParams for a task but DirtyPrimID
        // for an rprim. Bits therefore have meaning only together with the kind of prim they were
        // read for.
        DirtyParams = 1 << 2,
        DirtyCollection = 1 << 3,
        DirtyRenderTags = 1 << 4,
    };

    HdChangeTracker() = default;
    HdChangeTracker(const HdChangeTracker&) = delete;
    HdChangeTracker& operator=(const HdChangeTracker&) = delete;

    void RprimInserted(const SdfPath& id, HdDirtyBits initialDirtyState);
    void RprimRemoved(const SdfPath& id);
    void MarkRprimDirty(const SdfPath& id, HdDirtyBits bits = AllDirty);
    void MarkRprimClean(const SdfPath& id, HdDirtyBits newBits = Clean);
    HdDirtyBits GetRprimDirtyBits(const SdfPath& id) const;

    void SprimInserted(const SdfPath& id, HdDirtyBits initialDirtyState);
    void SprimRemoved(const SdfPath& id);
    // No default here, since each sprim class numbers its own bits: 1 << 0 is DirtyTransform for
    // HdCamera but DirtyInputDesc for HdExtComputation.
    void MarkSprimDirty(const SdfPath& id, HdDirtyBits bits);
    void MarkSprimClean(const SdfPath& id, HdDirtyBits newBits = Clean);
    HdDirtyBits GetSprimDirtyBits(const SdfPath& id) const;

    void BprimInserted(const SdfPath& id, HdDirtyBits initialDirtyState);
    void BprimRemoved(const SdfPath& id);
    void MarkBprimDirty(const SdfPath& id, HdDirtyBits bits);
    void MarkBprimClean(const SdfPath& id, HdDirtyBits newBits = Clean);
    HdDirtyBits GetBprimDirtyBits(const SdfPath& id) const;

    void InstancerInserted(const SdfPath& id, HdDirtyBits initialDirtyState);
    void InstancerRemoved(const SdfPath& id);
    void MarkInstancerDirty(const SdfPath& id, HdDirtyBits bits = AllDirty);
    void MarkInstancerClean(const SdfPath& id, HdDirtyBits newBits = Clean);
    HdDirtyBits GetInstancerDirtyBits(const SdfPath& id) const;

    void TaskInserted(const SdfPath& id, HdDirtyBits initialDirtyState);
    void TaskRemoved(const SdfPath& id);
    void MarkTaskDirty(const SdfPath& id, HdDirtyBits bits = AllDirty);
    void MarkTaskClean(const SdfPath& id, HdDirtyBits newBits = Clean);
    HdDirtyBits GetTaskDirtyBits(const SdfPath& id) const;

    // Marks every rprim dirty with `bits` (a render-tag or collection change).
    void MarkAllRprimsDirty(HdDirtyBits bits);

    // Varying alone still counts as clean: bits of 2 give true, 2 | DirtyPoints gives false. Use
    // it with this class's own bits only, because HdCamera::DirtyParams is also 1 << 1 and would
    // read as clean.
    static bool IsClean(HdDirtyBits bits) { return (bits & AllDirty) == 0; }
    static bool IsVarying(HdDirtyBits bits) { return (bits & Varying) != 0; }
    static bool IsExtentDirty(HdDirtyBits bits, const SdfPath&) { return (bits & DirtyExtent) != 0; }
    static bool IsDisplayStyleDirty(HdDirtyBits bits, const SdfPath&) { return (bits & DirtyDisplayStyle) != 0; }
    static bool IsSubdivTagsDirty(HdDirtyBits bits, const SdfPath&) { return (bits & DirtySubdivTags) != 0; }
    static bool IsTopologyDirty(HdDirtyBits bits, const SdfPath&) { return (bits & DirtyTopology) != 0; }
    static bool IsDoubleSidedDirty(HdDirtyBits bits, const SdfPath&) { return (bits & DirtyDoubleSided) != 0; }
    static bool IsCullStyleDirty(HdDirtyBits bits, const SdfPath&) { return (bits & DirtyCullStyle) != 0; }
    static bool IsTransformDirty(HdDirtyBits bits, const SdfPath&) { return (bits & DirtyTransform) != 0; }
    static bool IsVisibilityDirty(HdDirtyBits bits, const SdfPath&) { return (bits & DirtyVisibility) != 0; }
    static bool IsPrimIdDirty(HdDirtyBits bits, const SdfPath&) { return (bits & DirtyPrimID) != 0; }
    static bool IsInstancerDirty(HdDirtyBits bits, const SdfPath&) { return (bits & DirtyInstancer) != 0; }
    static bool IsInstanceIndexDirty(HdDirtyBits bits, const SdfPath&) { return (bits & DirtyInstanceIndex) != 0; }
    static bool IsReprDirty(HdDirtyBits bits, const SdfPath&) { return (bits & DirtyRepr) != 0; }
    // True when at least one of the four primvar bits is set. A topology change alone
    // (DirtyTopology) gives false, so callers whose primvar data depends on topology must test
    // that separately.
    static bool IsAnyPrimvarDirty(HdDirtyBits bits, const SdfPath&) {
        return (bits & (DirtyPoints | DirtyNormals | DirtyWidths | DirtyPrimvar)) != 0;
    }
    // Points, velocities and accelerations answer to DirtyPoints, normals to
    // DirtyNormals, widths to DirtyWidths and every other name to DirtyPrimvar.
    static bool IsPrimvarDirty(HdDirtyBits bits, const SdfPath& id, const TfToken& name);

private:
    using BitsMap = std::unordered_map<SdfPath, HdDirtyBits, SdfPath::Hash>;

    // The map argument selects the kind of prim, which lets one set of helpers serve all five
    // families of public methods.
    void _Insert(BitsMap& map, const SdfPath& id, HdDirtyBits bits);
    void _Remove(BitsMap& map, const SdfPath& id);
    void _Mark(BitsMap& map, const SdfPath& id, HdDirtyBits bits, const char* kind);
    void _Clean(BitsMap& map, const SdfPath& id, HdDirtyBits newBits);
    HdDirtyBits _Get(const BitsMap& map, const SdfPath& id) const;

    // Mutable so that const readers such as _Get can lock it too.
    mutable std::mutex _mutex;
    BitsMap _rprims, _sprims, _bprims, _instancers, _tasks;
};

PXR_NAMESPACE_CLOSE_SCOPE

// Stages: the composed view of a root layer, its sublayers and a session
// layer. What this build composes: the layer stack (sublayers depth first,
// muting, the session layer strongest), and on each prim, strongest first,
// its own opinions, inherits, the selected variants of its variant sets,
// references, payloads and (weakest of all) specializes, each arc's target
// composed in turn with its own arcs. An instanceable prim with arcs is an
// instance: instances with the same arcs share one prototype. Sublayer and
// arc offsets shift and scale times.
#pragma once

#include "pxr/base/tf/notice.h"
#include "pxr/pxr.h"
#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/usd/common.h"
#include "pxr/usd/usd/prim.h"
#include "pxr/usd/usd/primRange.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

// How paths authored at a site an arc brings in become stage paths: the
// longest matching source prefix is replaced by its target; any other path
// maps to itself only when the arc keeps the root identity (internal
// references and inherits do, external references do not).
struct Usd_PathMap {
    std::vector<std::pair<SdfPath, SdfPath>> pairs;
    bool rootIdentity = true;
    // The stage path of `path`; empty when it does not map.
    SdfPath Map(const SdfPath& path) const;
};

// Where one opinion on a prim or property is authored: a layer and the path
// in it (the prim's own path, one inside a selected variant, or an arc's
// target), what maps the layer's times to the stage's, and the map of the
// arc that brought it in (none: the stage's own namespace).
struct Usd_Opinion {
    SdfLayerHandle layer;
    SdfPath path;
    SdfLayerOffset offset = SdfLayerOffset();
    std::shared_ptr<const Usd_PathMap> map = nullptr;
};

// An opinion unpacks as its layer and path: `const auto& [layer, at]`.
template <std::size_t I>
const auto& get(const Usd_Opinion& opinion) {
    if constexpr (I == 0)
        return opinion.layer;
    else
        return opinion.path;
}

class USD_API UsdStage : public std::enable_shared_from_this<UsdStage> {
public:
    enum InitialLoadSet { LoadAll, LoadNone };

    // Most layers one stage composes; further sublayers are left out with a warning.
    static constexpr std::size_t kMaxLayers = 256;
    // Most prototypes one stage makes; further instanceable prims compose in
    // place, with a warning.
    static constexpr std::size_t kMaxPrototypes = 16384;

    static UsdStageRefPtr Open(const std::string& filePath, InitialLoadSet load = LoadAll);
    static UsdStageRefPtr Open(const SdfLayerHandle& rootLayer, InitialLoadSet load = LoadAll);
    static UsdStageRefPtr Open(const SdfLayerHandle& rootLayer, const SdfLayerHandle& sessionLayer,
                               InitialLoadSet load = LoadAll);
    static UsdStageRefPtr CreateInMemory(InitialLoadSet load = LoadAll);
    static UsdStageRefPtr CreateInMemory(const std::string& identifier, InitialLoadSet load = LoadAll);
    static UsdStageRefPtr CreateNew(const std::string& identifier, InitialLoadSet load = LoadAll);

    SdfLayerHandle GetRootLayer() const { return _root; }
    SdfLayerHandle GetSessionLayer() const { return _session; }
    // Strongest first: the session layer, the root layer, then sublayers depth first.
    SdfLayerHandleVector GetLayerStack(bool includeSessionLayers = true) const;
    SdfLayerHandleVector GetUsedLayers(bool includeClipLayers = true) const;
    void MuteLayer(const std::string& layerIdentifier);
    void UnmuteLayer(const std::string& layerIdentifier);
    bool IsLayerMuted(const std::string& layerIdentifier) const;
    std::vector<std::string> GetMutedLayers() const;
    // Edits go to the root layer unless another layer of the stack is chosen.
    SdfLayerHandle GetEditTargetLayer() const;
    void SetEditTargetLayer(const SdfLayerHandle& layer);

    UsdPrim GetPseudoRoot() const;
    UsdPrim GetPrimAtPath(const SdfPath& path) const;
    UsdObject GetObjectAtPath(const SdfPath& path) const;
    UsdAttribute GetAttributeAtPath(const SdfPath& path) const;
    UsdRelationship GetRelationshipAtPath(const SdfPath& path) const;
    UsdPrim GetDefaultPrim() const;
    void SetDefaultPrim(const UsdPrim& prim);
    bool HasDefaultPrim() const;
    UsdPrim DefinePrim(const SdfPath& path, const TfToken& typeName = TfToken());
    UsdPrim OverridePrim(const SdfPath& path);
    UsdPrim CreateClassPrim(const SdfPath& path);
    bool RemovePrim(const SdfPath& path);
    UsdPrimRange Traverse() const;
    UsdPrimRange Traverse(const Usd_PrimFlagsPredicate& predicate) const;
    UsdPrimRange TraverseAll() const;
    std::vector<UsdPrim> GetPrototypes() const;

    void SetInterpolationType(int) {}
    void LoadAndUnload(const std::set<SdfPath>&, const std::set<SdfPath>&) {}
    void Load(const SdfPath& = SdfPath::AbsoluteRootPath()) {}

    // Stage metadata: the session layer's opinion, else the root layer's.
    bool GetMetadata(const TfToken& key, VtValue* value) const;
    bool HasMetadata(const TfToken& key) const;
    bool SetMetadata(const TfToken& key, const VtValue& value) const;
    bool ClearMetadata(const TfToken& key) const;
    double GetStartTimeCode() const;
    double GetEndTimeCode() const;
    void SetStartTimeCode(double time);
    void SetEndTimeCode(double time);
    bool HasAuthoredTimeCodeRange() const;
    double GetTimeCodesPerSecond() const;
    double GetFramesPerSecond() const;

    // The composed stage as one layer, written as a file or text.
    SdfLayerRefPtr Flatten(bool addSourceFileComment = true) const;
    bool Export(const std::string& filename, bool addSourceFileComment = true) const;
    bool ExportToString(std::string* result, bool addSourceFileComment = true) const;

    struct _Token {};
    UsdStage(_Token, SdfLayerRefPtr root, SdfLayerRefPtr session);
    ~UsdStage();
    UsdStage(const UsdStage&) = delete;
    UsdStage& operator=(const UsdStage&) = delete;

private:
    friend class UsdObject;
    friend class UsdPrim;
    friend class UsdProperty;
    friend class UsdAttribute;
    friend class UsdRelationship;
    friend class UsdPrimRange;
    friend class UsdVariantSet;
    friend class UsdVariantSets;
    friend struct Usd_StageAccess;

    // The layers that hold opinions, strongest first.
    std::vector<SdfLayerHandle> _Layers() const;
    // The same list without a copy: each lookup of a prim needs it.
    std::shared_ptr<const std::vector<SdfLayerHandle>> _LayerList() const;
    void _ComputeLayers(std::vector<SdfLayerHandle>& out) const;
    // What maps a layer's times to the stage's: the sublayer offsets on the
    // way from the root (or session) layer, composed.
    SdfLayerOffset _LayerToStageOffset(const SdfLayerHandle& layer) const;
    // A layer and its sublayers with their offsets, strongest first: the
    // layer stack an external arc brings in (kept while the stage lives).
    using _Stack = std::vector<std::pair<SdfLayerHandle, SdfLayerOffset>>;
    std::shared_ptr<const _Stack> _StackOf(const SdfLayerHandle& layer) const;
    struct _Expansion;
    // Adds the opinions of one site (the layers of one layer stack at one
    // path, in `local`) and then those of the arcs authored there, in
    // strength order.
    void _ExpandSite(_Expansion& expansion, const std::vector<Usd_Opinion>& local, int depth) const;
    // Adds a reference's or payload's target authored by `authored`, one of `local`.
    void _ExpandReference(_Expansion& expansion, const SdfReference& reference, const Usd_Opinion& authored,
                          const std::vector<Usd_Opinion>& local, int depth) const;
    // Whether `target`, named by an arc authored at `site` within the site's
    // own layer stack, is one of the site's ancestors (warned of once).
    bool _IsAncestralArc(const _Expansion& expansion, const Usd_Opinion& site, const SdfPath& target) const;
    // True (with one warning) when an ancestor prim of the expansion's prim
    // already holds `target` in `layer`: the arc would nest that ancestor
    // inside itself.
    bool _NestsAnAncestor(const _Expansion& expansion, const SdfLayer* layer, const SdfPath& target) const;
    void _WarnOnce(const std::string& key, const std::string& text) const;
    // " of @<root layer>@" for messages, empty for an anonymous root (the
    // log names the file it read then).
    std::string _OfRootFile() const;
    // The stage's start or end time code; one outside the range a frame may
    // take is refused by name (warned of once) and reads as 0.
    double _RangeTimeCode(const TfToken& field) const;
    // Warns once of the cycle of sites on the expansion's chain from `from`.
    void _WarnCycle(const _Expansion& expansion,
                    std::vector<std::pair<const SdfLayer*, SdfPath>>::const_iterator from) const;

    // The opinions on a prim or property path (a source path, past
    // instancing), strongest first: the path in every layer, then the
    // selected variants' paths.
    std::vector<Usd_Opinion> _Opinions(const SdfPath& source) const;
    std::vector<Usd_Opinion> _PrimOpinions(const SdfPath& prim, const std::vector<SdfLayerHandle>& layers) const;
    std::vector<Usd_Opinion> _ComposePrimOpinions(const SdfPath& prim,
                                                  const std::vector<SdfLayerHandle>& layers) const;

    // What the composition caches were computed from: each layer of the
    // stack and of the stacks arcs brought in with its edit count, and the
    // stage's own changes (muting, instancing).
    using _CacheStamp = std::vector<std::pair<const SdfLayer*, std::uint64_t>>;
    _CacheStamp _Stamp(const std::vector<SdfLayerHandle>& layers) const;
    // Counters that move with every edit of any layer, every change of the
    // stage's own and every layer stack an arc brings in: while they stand
    // still, so does the stamp, which need not be taken again.
    using _Generation = std::array<std::uint64_t, 3>;
    _Generation _CurrentGeneration() const;
    // Under `_cacheMutex`: empties the caches when `stamp` is newer, and
    // notes that it holds at `generation`.
    void _RenewCachesLocked(const _CacheStamp& stamp, const _Generation& generation) const;
    // The entry of `cache` at `path`, made by `compute` when the caches hold
    // none for the stage as it is (and kept when no layer changed meanwhile).
    template <class Value, class Compute>
    Value _Cached(std::unordered_map<SdfPath, Value, SdfPath::Hash>& cache, const SdfPath& path,
                  const std::vector<SdfLayerHandle>& layers, const Compute& compute) const;

    bool IsLayerMutedLocked(const std::string& identifier) const;
    // The source path of a stage path: its own path, or for a prim inside
    // an instance the path in the prototype's source that speaks for it.
    SdfPath _SourceOf(const SdfPath& path) const;
    // The source path of the child `name` of the prim whose source is `parentSource`.
    SdfPath _ChildSource(const SdfPath& parentSource, const TfToken& name) const;
    // The prototype of the prim at source path `source` when it is an
    // instance, else the empty path. An instanceable prim is an instance
    // when it has arcs; its prototype is the one of its arcs (made on first
    // sight). A prototype is never an instance itself.
    SdfPath _InstancePrototype(const SdfPath& source) const;
    // The source path a prototype shows: the prim given to the hand-made
    // instancing of "usd/testing.h", or the prototype itself.
    SdfPath _PrototypeSource(const SdfPath& prototype) const;
    // Whether `path` is at or under a prototype.
    bool _InPrototype(const SdfPath& path) const;
    bool _HasPrimSpec(const SdfPath& source) const;
    bool _PrimExists(const SdfPath& path, SdfPath* source) const;
    // The source path of a stage path that exists, else the empty path.
    SdfPath _ExistingSource(const SdfPath& path) const;
    // The relocations the layer stack authors, strongest layer first: each
    // source (at most once) with its target.
    SdfRelocates _Relocations() const;
    SdfRelocates _ComputeRelocations(const std::vector<SdfLayerHandle>& layers) const;
    // `names`, the children of `parent` its opinions list, without those
    // relocated away and with those relocated under it.
    void _RelocateChildNames(const SdfPath& parent, TfTokenVector& names) const;
    VtValue _StrongestField(const SdfPath& source, const TfToken& field) const;
    static VtValue _StrongestFieldOf(const std::vector<Usd_Opinion>& opinions, const TfToken& field);
    // The strongest defining specifier of `opinions`; "over" when none defines.
    static SdfSpecifier _SpecifierOf(const std::vector<Usd_Opinion>& opinions);
    UsdPrim _MakePrim(const SdfPath& path, const SdfPath& source) const;
    unsigned _PrimFlags(const UsdPrim& prim) const;
    // The flags of a child of a prim whose flags are `parentFlags`: what
    // the ancestors decide is read from those, not from them again.
    unsigned _ChildFlags(const UsdPrim& child, unsigned parentFlags) const;
    void _CollectRange(const UsdPrim& prim, const Usd_PrimFlagsPredicate& predicate, bool includeSelf,
                       std::vector<UsdPrim>& out) const;
    void _CollectChildren(const UsdPrim& prim, unsigned flags, const Usd_PrimFlagsPredicate& predicate,
                          std::vector<UsdPrim>& out) const;
    SdfLayerHandle _EditLayer() const;
    bool _EnsurePrimSpec(const SdfPath& path) const;
    // Listens to every layer of the stack not listened to yet; a layer's
    // edit becomes the stage's ObjectsChanged notice.
    void _ListenToLayers();
    // Listens to the layers arcs brought in since the last call. Called
    // with no lock of the stage held: a delivery holds the notices' lock
    // and then takes the stage's.
    void _ListenToArcLayers() const;
    void _Listen(const std::vector<SdfLayerHandle>& layers) const;
    void _OnLayerChanged(const class Sdf_LayerChanged& notice, const SdfLayer* const& layer);

    SdfLayerRefPtr _root;
    SdfLayerRefPtr _session;
    // Reads (the layer stack, offsets, instancing maps) share it; changes and
    // the recomputation of the layer stack hold it alone.
    mutable std::shared_mutex _mutex;
    std::set<std::string> _muted;
    SdfLayerHandle _editTarget;
    // The layer stack as last computed, with the sublayer lists (paths and
    // offsets) it was computed from, and each layer's time offset.
    mutable std::vector<SdfLayerHandle> _layers;
    // The same, shared with the readers while it stays current.
    mutable std::shared_ptr<const std::vector<SdfLayerHandle>> _layerList;
    mutable std::vector<std::pair<VtValue, VtValue>> _layerSublists;
    // Each layer's edit count when its sublayer list was last compared.
    mutable std::vector<std::uint64_t> _layerEditCounts;
    mutable std::map<const SdfLayer*, SdfLayerOffset> _layerOffsets;
    mutable bool _layersValid = false;
    mutable std::set<std::string> _warned;
    // The layer stacks arcs brought in, by root layer, and what composition
    // warned of (once each).
    mutable std::mutex _stacksMutex;
    mutable std::map<const SdfLayer*, std::shared_ptr<const _Stack>> _stacks;
    mutable std::atomic<std::uint64_t> _stacksAdded{0};
    mutable std::set<std::string> _arcWarned;
    // Files arcs name that did not open, not tried again until the caches
    // are renewed.
    mutable std::set<std::string> _unopenedArcs;
    // Where arcs brought each layer in: the stage prims composing a target
    // of the layer, with the target's path in it; and the layers not yet
    // listened to.
    mutable std::map<const SdfLayer*, std::set<std::pair<SdfPath, SdfPath>>> _arcSites;
    mutable std::vector<SdfLayerHandle> _unheardArcLayers;
    // Whether that list may hold layers: read without the lock by every
    // lookup, which would otherwise all queue on it (set and cleared under
    // the lock).
    mutable std::atomic<bool> _arcLayersUnheard{false};
    // Native instancing made by hand (see "usd/testing.h"): instance path to
    // prototype path, and prototype path to the path of the prim it shows.
    std::map<SdfPath, SdfPath> _instances;
    std::map<SdfPath, SdfPath> _prototypeSources;
    // Native instancing composition makes: an instance's arcs (each site's
    // layer, path and time offset, strongest first) name its prototype,
    // whose opinions are those of the arcs alone. Both are kept for the
    // stage's life: a prototype's opinions follow from its arcs, and its
    // name stays put across edits. Prototypes of both kinds are numbered
    // by one count.
    using _InstanceKey = std::vector<std::tuple<const SdfLayer*, SdfPath, double, double>>;
    mutable std::mutex _prototypesMutex;
    mutable std::map<_InstanceKey, SdfPath> _composedPrototypes;
    mutable std::unordered_map<SdfPath, std::vector<Usd_Opinion>, SdfPath::Hash> _prototypeOpinions;
    mutable std::size_t _prototypeCount = 0;
    // Composition results by path, valid while `_cacheStamp` is: a prim's
    // opinions, and where a stage path exists its source path (empty when
    // it does not). A lookup is a hash lookup, not a walk up the path.
    mutable std::shared_mutex _cacheMutex;
    mutable _CacheStamp _cacheStamp;
    mutable _Generation _cacheGeneration{};
    mutable std::unordered_map<SdfPath, std::vector<Usd_Opinion>, SdfPath::Hash> _opinionCache;
    mutable std::unordered_map<SdfPath, SdfPath, SdfPath::Hash> _existCache;
    // What the caches' composition made, bounded stage-wide: prims and
    // their opinions (files whose arcs fan out level after level would
    // otherwise compose a product of their sizes).
    mutable std::atomic<std::size_t> _composedPrims{0};
    mutable std::atomic<std::size_t> _composedOpinions{0};
    std::size_t _maxComposedPrims = std::size_t{1} << 20;
    std::size_t _maxComposedOpinions = std::size_t{1} << 22;
    // The layer stack's relocations, kept at the pseudo-root's path.
    mutable std::unordered_map<SdfPath, SdfRelocates, SdfPath::Hash> _relocationCache;
    std::atomic<std::uint64_t> _stageEdits{0};
    mutable std::mutex _listenLock;
    mutable std::vector<std::pair<SdfLayerRefPtr, TfNotice::Key>> _layerListeners;
};

PXR_NAMESPACE_CLOSE_SCOPE

template <>
struct std::tuple_size<PXR_NS::Usd_Opinion> : std::integral_constant<std::size_t, 2> {};
template <std::size_t I>
struct std::tuple_element<I, PXR_NS::Usd_Opinion> {
    using type = const std::conditional_t<I == 0, PXR_NS::SdfLayerHandle, PXR_NS::SdfPath>;
};

#include "pxr/usd/usd/stage.h"

#include "pxr/base/tf/diagnostic.h"
#include "pxr/base/tf/pathUtils.h"
#include "stage/compose_list_op.h"
#include "layers/layer_notice.h"
#include "layers/mtlx_reader.h"
#include "pxr/usd/ar/resolver.h"
#include "pxr/usd/usd/notice.h"
#include "stage/schema_registry.h"
#include "layers/usdz_package.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <sstream>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

// Each layer of `layers` read from a MaterialX document whose looks hold
// patterns of the root's children (`/*`), read again with the names of the
// root prims the other layers of the stack hold, so the patterns bind them
// (a document read on its own knows no prims but its own). In the layers
// of a referenced file every document that binds by a look is read again
// so, its materials inside those roots: the reference takes nothing else.
void ResolveLookRoots(std::vector<SdfLayerHandle>& layers, std::map<const SdfLayer*, SdfLayerOffset>& offsets,
                      bool referenced) {
    const auto waits = [referenced](const SdfLayerHandle& layer) {
        const VtDictionary data = layer->GetCustomLayerData();
        return data.find(pellorn::usd::kMtlxRootPatternsKey) != data.end() ||
               (referenced && data.find(pellorn::usd::kMtlxLooksKey) != data.end());
    };
    if (std::none_of(layers.begin(), layers.end(), waits)) return;
    // A document's own layer (in a package too) holds no prim of the stage.
    const auto document = [](const SdfLayerHandle& layer) {
        const pellorn::usd::PackagePath package = pellorn::usd::SplitPackagePath(layer->GetRealPath());
        return ArGetResolver().GetExtension(package.inner.empty() ? layer->GetRealPath() : package.inner) == "mtlx";
    };
    // A document referenced itself keeps its materials where it reads them.
    if (referenced && document(layers.front())) return;
    std::set<std::string> roots;
    for (const SdfLayerHandle& layer : layers)
        if (!document(layer))
            for (const TfToken& name :
                 layer->GetFieldAs<TfTokenVector>(SdfPath::AbsoluteRootPath(), SdfFieldKeys->PrimChildren))
                roots.insert(name.GetString());
    std::string names;
    for (const std::string& root : roots) names += (names.empty() ? "" : ",") + root;
    SdfLayer::FileFormatArguments arguments{{pellorn::usd::kMtlxStageRootsArgument, names}};
    if (referenced) arguments[pellorn::usd::kMtlxMaterialsInRootsArgument] = "1";
    for (SdfLayerHandle& layer : layers) {
        if (!waits(layer)) continue;
        SdfLayerRefPtr read = SdfLayer::FindOrOpen(layer->GetIdentifier(), arguments);
        if (!read) continue;
        const auto offset = offsets.find(layer.get());
        if (offset != offsets.end()) {
            const SdfLayerOffset kept = offset->second;
            offsets.erase(offset);
            offsets.emplace(read.get(), kept);
        }
        layer = std::move(read);
    }
}

}  // namespace

UsdStage::UsdStage(_Token, SdfLayerRefPtr root, SdfLayerRefPtr session)
    : _root(std::move(root)), _session(std::move(session)), _editTarget(_root) {
    _ListenToLayers();
}

UsdStage::~UsdStage() {
    // Revoked outside the stage's lock: a delivery holds the notices' lock
    // and may be waiting for the stage's.
    decltype(_layerListeners) listeners;
    {
        const std::lock_guard hold(_listenLock);
        listeners.swap(_layerListeners);
    }
    for (auto& [layer, key] : listeners) TfNotice::Revoke(key);
}

void UsdStage::_ListenToLayers() { _Listen(_Layers()); }

void UsdStage::_ListenToArcLayers() const {
    if (!_arcLayersUnheard.load(std::memory_order_acquire)) return;
    std::vector<SdfLayerHandle> layers;
    {
        std::lock_guard lock(_stacksMutex);
        layers.swap(_unheardArcLayers);
        _arcLayersUnheard.store(false, std::memory_order_release);
    }
    if (!layers.empty()) _Listen(layers);
}

void UsdStage::_Listen(const std::vector<SdfLayerHandle>& layers) const {
    const auto listened = [&](const SdfLayerHandle& layer) {
        return std::any_of(_layerListeners.begin(), _layerListeners.end(),
                           [&](const auto& entry) { return entry.first == layer; });
    };
    std::vector<SdfLayerHandle> unheard;
    {
        const std::lock_guard hold(_listenLock);
        for (const SdfLayerHandle& layer : layers)
            if (layer && !listened(layer)) unheard.push_back(layer);
    }
    // Registered outside the listeners' lock, which a delivery (holding
    // the notices' lock) may be waiting for; a layer two threads both
    // registered keeps the first key.
    for (const SdfLayerHandle& layer : unheard) {
        const SdfLayer* const sender = layer.get();
        TfNotice::Key key = TfNotice::Register(const_cast<UsdStage*>(this), &UsdStage::_OnLayerChanged, sender);
        bool kept = false;
        {
            const std::lock_guard hold(_listenLock);
            if (!listened(layer)) {
                _layerListeners.emplace_back(layer, key);
                kept = true;
            }
        }
        if (!kept) TfNotice::Revoke(key);
    }
}

void UsdStage::_OnLayerChanged(const Sdf_LayerChanged& notice, const SdfLayer* const& layer) {
    // A stage being made or destroyed hears nothing.
    const UsdStageWeakPtr self = weak_from_this().lock();
    if (!self) return;
    SdfPathVector resynced, changed;
    // An edit inside a variant is named at the stage path it speaks for.
    const SdfPath path = notice.GetPath().StripAllVariantSelections();
    const std::vector<SdfLayerHandle> stack = _Layers();
    if (std::any_of(stack.begin(), stack.end(), [&](const SdfLayerHandle& l) { return l.get() == layer; })) {
        // The pseudo-root holds the sublayer list: the stack may have grown.
        if (path.IsAbsoluteRootPath()) _ListenToLayers();
        (notice.IsResync() ? resynced : changed).push_back(path);
    }
    // In a layer an arc brought in, the edit speaks for each prim composing
    // a target at or above it; one above a target (the layer reloaded, say)
    // resyncs the prim.
    std::set<std::pair<SdfPath, SdfPath>> sites;
    {
        std::lock_guard lock(_stacksMutex);
        if (const auto found = _arcSites.find(layer); found != _arcSites.end()) sites = found->second;
    }
    for (const auto& [prim, target] : sites) {
        if (path.HasPrefix(target))
            (notice.IsResync() ? resynced : changed).push_back(path.ReplacePrefix(target, prim));
        else if (target.HasPrefix(path))
            resynced.push_back(prim);
    }
    if (resynced.empty() && changed.empty()) return;
    UsdNotice::ObjectsChanged(self, std::move(resynced), std::move(changed)).Send(self);
}

bool UsdNotice::ObjectsChanged::ResyncedObject(const UsdObject& object) const {
    return std::any_of(_resynced.begin(), _resynced.end(),
                       [&](const SdfPath& path) { return object.GetPath().HasPrefix(path); });
}

bool UsdNotice::ObjectsChanged::ChangedInfoOnly(const UsdObject& object) const {
    return std::find(_changed.begin(), _changed.end(), object.GetPath()) != _changed.end();
}

UsdStageRefPtr UsdStage::Open(const std::string& filePath, InitialLoadSet load) {
    const SdfLayerRefPtr root = SdfLayer::FindOrOpen(filePath);
    if (!root) {
        TF_RUNTIME_ERROR("Failed to open layer @%s@", filePath.c_str());
        return nullptr;
    }
    return Open(root, load);
}

UsdStageRefPtr UsdStage::Open(const SdfLayerHandle& rootLayer, InitialLoadSet load) {
    return Open(rootLayer, SdfLayer::CreateAnonymous("session.usda"), load);
}

UsdStageRefPtr UsdStage::Open(const SdfLayerHandle& rootLayer, const SdfLayerHandle& sessionLayer, InitialLoadSet) {
    if (!rootLayer) {
        TF_CODING_ERROR("Invalid root layer");
        return nullptr;
    }
    return std::make_shared<UsdStage>(_Token{}, rootLayer, sessionLayer);
}

UsdStageRefPtr UsdStage::CreateInMemory(InitialLoadSet load) { return CreateInMemory("tmp.usda", load); }

UsdStageRefPtr UsdStage::CreateInMemory(const std::string& identifier, InitialLoadSet load) {
    return Open(SdfLayer::CreateAnonymous(identifier), load);
}

UsdStageRefPtr UsdStage::CreateNew(const std::string& identifier, InitialLoadSet load) {
    const SdfLayerRefPtr root = SdfLayer::CreateNew(identifier);
    return root ? Open(root, load) : nullptr;
}

// ---- the layer stack

std::vector<SdfLayerHandle> UsdStage::_Layers() const { return *_LayerList(); }

std::shared_ptr<const std::vector<SdfLayerHandle>> UsdStage::_LayerList() const {
    const auto sublists = [](const SdfLayerHandle& layer) {
        const SdfPath& root = SdfPath::AbsoluteRootPath();
        return std::pair(layer->GetField(root, SdfFieldKeys->SubLayers),
                         layer->GetField(root, SdfFieldKeys->SubLayerOffsets));
    };
    // A layer without edits since the last check still names the same sublayers.
    const auto current = [&] {
        bool valid = _layersValid;
        for (std::size_t i = 0; valid && i < _layers.size(); ++i)
            valid = _layers[i]->_GetEditCount() == _layerEditCounts[i] || sublists(_layers[i]) == _layerSublists[i];
        return valid;
    };
    const auto unedited = [&] {
        bool same = _layersValid;
        for (std::size_t i = 0; same && i < _layers.size(); ++i) same = _layers[i]->_GetEditCount() == _layerEditCounts[i];
        return same;
    };
    // Reads of a current stack share the lock; a stale one is recomputed alone.
    {
        std::shared_lock lock(_mutex);
        if (unedited() && _layerList) return _layerList;
    }
    std::lock_guard lock(_mutex);
    for (;;) {
        if (!current()) {
            _ComputeLayers(_layers);
            _layerSublists.clear();
            for (const SdfLayerHandle& layer : _layers) _layerSublists.push_back(sublists(layer));
            _layersValid = true;
        }
        // The counts stand for the sublists when these still match after
        // them: an edit between the two is seen on the next round.
        std::vector<std::uint64_t> counts;
        for (const SdfLayerHandle& layer : _layers) counts.push_back(layer->_GetEditCount());
        bool same = true;
        for (std::size_t i = 0; same && i < _layers.size(); ++i) same = sublists(_layers[i]) == _layerSublists[i];
        if (same) {
            _layerEditCounts = std::move(counts);
            if (!_layerList || *_layerList != _layers)
                _layerList = std::make_shared<const std::vector<SdfLayerHandle>>(_layers);
            return _layerList;
        }
        _layersValid = false;
    }
}

SdfLayerOffset UsdStage::_LayerToStageOffset(const SdfLayerHandle& layer) const {
    _Layers();
    std::shared_lock lock(_mutex);
    const auto it = _layerOffsets.find(layer.get());
    return it == _layerOffsets.end() ? SdfLayerOffset() : it->second;
}

void UsdStage::_ComputeLayers(std::vector<SdfLayerHandle>& out) const {
    out.clear();
    _layerOffsets.clear();
    std::vector<const SdfLayer*> path;
    std::set<std::string> unopened;
    std::function<void(const SdfLayerHandle&, const SdfLayerOffset&)> add = [&](const SdfLayerHandle& layer,
                                                                             const SdfLayerOffset& offset) {
        if (out.size() >= kMaxLayers) {
            // Named by the layer whose sublayers are cut, not the stage's
            // root: a stage made over this one (its root anonymous) cuts
            // the same layer and says the same.
            if (_warned.insert("too many layers").second)
                TF_WARN("Sublayers of @%s@ past the %zuth layer of the stage are left out",
                        path.empty() ? _root->GetIdentifier().c_str() : path.back()->GetIdentifier().c_str(),
                        kMaxLayers);
            return;
        }
        if (std::find(out.begin(), out.end(), layer) != out.end()) return;
        out.push_back(layer);
        _layerOffsets.emplace(layer.get(), offset);
        path.push_back(layer.get());
        const std::vector<std::string> subPaths = layer->GetSubLayerPaths();
        const std::vector<SdfLayerOffset> subOffsets = layer->GetSubLayerOffsets();
        for (std::size_t i = 0; i < subPaths.size(); ++i) {
            const std::string& subPath = subPaths[i];
            const std::string identifier = SdfComputeAssetPathRelativeToLayer(layer, subPath);
            if (IsLayerMutedLocked(identifier)) continue;
            // A file can name one broken sublayer many times: it is opened
            // once per computation, and each fault is told once.
            if (unopened.contains(identifier)) continue;
            const SdfLayerRefPtr sub = SdfLayer::FindOrOpen(identifier);
            if (!sub) {
                unopened.insert(identifier);
                if (_warned.insert("unopened sublayer\n" + identifier).second)
                    TF_WARN("Could not open sublayer @%s@ of @%s@", subPath.c_str(), layer->GetIdentifier().c_str());
                continue;
            }
            if (IsLayerMutedLocked(sub->GetIdentifier())) continue;
            if (std::find(path.begin(), path.end(), sub.get()) != path.end()) {
                if (_warned.insert("sublayer cycle\n" + sub->GetIdentifier()).second)
                    TF_WARN("Sublayer cycle: @%s@ names @%s@, which contains it", layer->GetIdentifier().c_str(),
                            sub->GetIdentifier().c_str());
                continue;
            }
            SdfLayerOffset subOffset = subOffsets[i];
            if (!subOffset.IsValid()) {
                // A scale of zero (or a value that is not finite) cannot map times back.
                if (_warned.insert("sublayer offset\n" + sub->GetIdentifier()).second)
                    TF_WARN("Sublayer @%s@ of @%s@ has an unusable time offset (%g, scale %g); it is not applied",
                            subPath.c_str(), layer->GetIdentifier().c_str(), subOffset.GetOffset(),
                            subOffset.GetScale());
                subOffset = SdfLayerOffset();
            }
            add(sub, offset * subOffset);
        }
        path.pop_back();
    };
    if (_session) add(_session, SdfLayerOffset());
    add(_root, SdfLayerOffset());
    ResolveLookRoots(out, _layerOffsets, false);
}

bool UsdStage::IsLayerMutedLocked(const std::string& identifier) const {
    if (_muted.contains(identifier)) return true;
    return !SdfLayer::IsAnonymousLayerIdentifier(identifier) && _muted.contains(TfAbsPath(identifier));
}

SdfLayerHandleVector UsdStage::GetLayerStack(bool includeSessionLayers) const {
    SdfLayerHandleVector layers = _Layers();
    if (!includeSessionLayers && _session && !layers.empty() && layers.front() == _session) {
        // The session layer and its sublayers come before the root layer.
        const auto root = std::find(layers.begin(), layers.end(), _root);
        layers.erase(layers.begin(), root);
    }
    return layers;
}

SdfLayerHandleVector UsdStage::GetUsedLayers(bool) const { return _Layers(); }

void UsdStage::MuteLayer(const std::string& layerIdentifier) {
    std::lock_guard lock(_mutex);
    _stageEdits.fetch_add(1, std::memory_order_acq_rel);
    if (layerIdentifier == _root->GetIdentifier()) {
        TF_CODING_ERROR("Cannot mute the root layer @%s@", layerIdentifier.c_str());
        return;
    }
    _muted.insert(SdfLayer::IsAnonymousLayerIdentifier(layerIdentifier) ? layerIdentifier : TfAbsPath(layerIdentifier));
    _layersValid = false;
}

void UsdStage::UnmuteLayer(const std::string& layerIdentifier) {
    std::lock_guard lock(_mutex);
    _stageEdits.fetch_add(1, std::memory_order_acq_rel);
    _muted.erase(SdfLayer::IsAnonymousLayerIdentifier(layerIdentifier) ? layerIdentifier : TfAbsPath(layerIdentifier));
    _layersValid = false;
}

bool UsdStage::IsLayerMuted(const std::string& layerIdentifier) const {
    std::shared_lock lock(_mutex);
    return IsLayerMutedLocked(layerIdentifier);
}

std::vector<std::string> UsdStage::GetMutedLayers() const {
    std::shared_lock lock(_mutex);
    return std::vector<std::string>(_muted.begin(), _muted.end());
}

SdfLayerHandle UsdStage::GetEditTargetLayer() const { return _EditLayer(); }

void UsdStage::SetEditTargetLayer(const SdfLayerHandle& layer) {
    const auto layers = _Layers();
    if (!layer || std::find(layers.begin(), layers.end(), layer) == layers.end()) {
        TF_CODING_ERROR("The edit target must be a layer of the stage");
        return;
    }
    std::lock_guard lock(_mutex);
    _editTarget = layer;
}

SdfLayerHandle UsdStage::_EditLayer() const {
    std::shared_lock lock(_mutex);
    return _editTarget;
}

// ---- prims

SdfPath UsdStage::_SourceOf(const SdfPath& path) const {
    if (path.IsEmpty() || path.IsAbsoluteRootPath() || !path.IsAbsolutePath() || !path.IsPrimPath()) return path;
    const SdfPath parent = path.GetParentPath();
    SdfPath parentSource = parent;
    if (!parent.IsAbsoluteRootPath() && !_PrimExists(parent, &parentSource)) parentSource = _SourceOf(parent);
    return _ChildSource(parentSource, path.GetNameToken());
}

SdfPath UsdStage::_ChildSource(const SdfPath& parentSource, const TfToken& name) const {
    if (parentSource.IsAbsoluteRootPath()) {
        const SdfPath path = parentSource.AppendChild(name);
        std::shared_lock lock(_mutex);
        const auto proto = _prototypeSources.find(path);
        return proto == _prototypeSources.end() ? path : proto->second;
    }
    // An instance's children are its prototype's: nothing authored under
    // the instance itself speaks for them.
    const SdfPath prototype = _InstancePrototype(parentSource);
    return (prototype.IsEmpty() ? parentSource : _PrototypeSource(prototype)).AppendChild(name);
}

SdfPath UsdStage::_PrototypeSource(const SdfPath& prototype) const {
    std::shared_lock lock(_mutex);
    const auto found = _prototypeSources.find(prototype);
    return found == _prototypeSources.end() ? prototype : found->second;
}

bool UsdStage::_InPrototype(const SdfPath& path) const {
    if (path.IsEmpty() || path.IsAbsoluteRootPath() || !path.IsAbsolutePath()) return false;
    SdfPath root = path.GetPrimPath();
    while (!root.GetParentPath().IsAbsoluteRootPath()) root = root.GetParentPath();
    {
        std::shared_lock lock(_mutex);
        if (_prototypeSources.contains(root)) return true;
    }
    std::lock_guard lock(_prototypesMutex);
    return _prototypeOpinions.contains(root);
}

SdfPath UsdStage::_InstancePrototype(const SdfPath& source) const {
    if (source.IsEmpty() || source.IsAbsoluteRootPath() || !source.IsPrimPath()) return SdfPath();
    {
        std::shared_lock lock(_mutex);
        if (const auto made = _instances.find(source); made != _instances.end()) return made->second;
    }
    const std::vector<Usd_Opinion> opinions = _Opinions(source);
    bool instanceable = false;
    for (const Usd_Opinion& opinion : opinions) {
        VtValue value;
        if (opinion.layer->HasField(opinion.path, SdfFieldKeys->Instanceable, &value)) {
            instanceable = value.GetWithDefault<bool>(false);
            break;
        }
    }
    if (!instanceable) return SdfPath();
    // The arcs' opinions: those an arc brought in and the selected variants'.
    // At least one arc must be the prim's own, not only its ancestors'
    // (whose maps take their targets to the ancestor). An ancestor's site
    // that holds no prims below the instance speaks only for the instance
    // itself, so it leaves the key: the sites of one model where it places
    // several instances of another share their prototype.
    _InstanceKey key;
    std::vector<const Usd_Opinion*> arcs;
    bool ownArc = false;
    for (const Usd_Opinion& opinion : opinions) {
        if (!opinion.map && !opinion.path.ContainsPrimVariantSelection()) continue;
        const bool own = opinion.path.IsPrimVariantSelectionPath() ||
                         (opinion.map && std::any_of(opinion.map->pairs.begin(), opinion.map->pairs.end(),
                                                     [&](const auto& pair) { return pair.second == source; }));
        ownArc = ownArc || own;
        arcs.push_back(&opinion);
        if (own || opinion.layer->HasField(opinion.path, SdfFieldKeys->PrimChildren))
            key.emplace_back(opinion.layer.get(), opinion.path, opinion.offset.GetOffset(), opinion.offset.GetScale());
    }
    if (!ownArc) return SdfPath();
    std::unique_lock lock(_prototypesMutex);
    // A prototype's root speaks for its instances, not as one.
    if (source.IsRootPrimPath() && _prototypeOpinions.contains(source)) return SdfPath();
    if (const auto known = _composedPrototypes.find(key); known != _composedPrototypes.end()) return known->second;
    if (_composedPrototypes.size() >= kMaxPrototypes) {
        lock.unlock();
        _WarnOnce("too many prototypes", "The stage makes more than " + std::to_string(kMaxPrototypes) +
                                             " prototypes; further instanceable prims, such as <" + source.GetString() +
                                             ">, are composed in place");
        return SdfPath();
    }
    SdfPath prototype;
    {
        std::lock_guard count(_mutex);
        prototype = SdfPath("/__Prototype_" + std::to_string(++_prototypeCount));
    }
    // Paths authored in the arcs map into the prototype instead of the
    // instance; the opinions of one site keep sharing one map.
    std::map<std::pair<const Usd_PathMap*, SdfPath>, std::shared_ptr<const Usd_PathMap>> remapped;
    std::vector<Usd_Opinion> shown;
    for (const Usd_Opinion* arc : arcs) {
        const SdfPath site = arc->path.StripAllVariantSelections();
        auto& map = remapped[{arc->map.get(), site}];
        if (!map) {
            auto made = std::make_shared<Usd_PathMap>(arc->map ? *arc->map : Usd_PathMap());
            for (auto& [from, to] : made->pairs)
                if (to.HasPrefix(source)) to = to.ReplacePrefix(source, prototype);
            made->pairs.emplace_back(site, prototype);
            map = std::move(made);
        }
        shown.push_back({arc->layer, arc->path, arc->offset, map});
    }
    _composedPrototypes.emplace(std::move(key), prototype);
    _prototypeOpinions.emplace(prototype, std::move(shown));
    return prototype;
}

std::vector<Usd_Opinion> UsdStage::_Opinions(const SdfPath& source) const {
    const auto list = _LayerList();
    const std::vector<SdfLayerHandle>& layers = *list;
    if (!source.IsPropertyPath()) return _PrimOpinions(source, layers);
    const SdfPath prim = source.GetPrimPath();
    std::vector<Usd_Opinion> opinions = _PrimOpinions(prim, layers);
    // Most opinions sit at the prim's own path: their property path is `source`.
    for (Usd_Opinion& opinion : opinions)
        opinion.path = opinion.path == prim ? source : opinion.path.AppendProperty(source.GetNameToken());
    return opinions;
}

UsdStage::_CacheStamp UsdStage::_Stamp(const std::vector<SdfLayerHandle>& layers) const {
    _CacheStamp stamp;
    stamp.reserve(layers.size() + 1);
    stamp.emplace_back(nullptr, _stageEdits.load(std::memory_order_acquire));
    for (const SdfLayerHandle& layer : layers) stamp.emplace_back(layer.get(), layer->_GetEditCount());
    // The layers arcs brought in count too: an edit there changes what the
    // prims that reference them compose.
    std::lock_guard lock(_stacksMutex);
    for (const auto& [root, stack] : _stacks)
        for (const auto& entry : *stack) stamp.emplace_back(entry.first.get(), entry.first->_GetEditCount());
    return stamp;
}

UsdStage::_Generation UsdStage::_CurrentGeneration() const {
    return {SdfLayer::_GetEditCountOfAllLayers(), _stageEdits.load(std::memory_order_acquire),
            _stacksAdded.load(std::memory_order_acquire)};
}

void UsdStage::_RenewCachesLocked(const _CacheStamp& stamp, const _Generation& generation) const {
    _cacheGeneration = generation;
    if (_cacheStamp == stamp) return;
    _opinionCache.clear();
    _existCache.clear();
    _relocationCache.clear();
    _composedPrims.store(0, std::memory_order_relaxed);
    _composedOpinions.store(0, std::memory_order_relaxed);
    std::lock_guard lock(_stacksMutex);
    _unopenedArcs.clear();
    _cacheStamp = stamp;
}

template <class Value, class Compute>
Value UsdStage::_Cached(std::unordered_map<SdfPath, Value, SdfPath::Hash>& cache, const SdfPath& path,
                        const std::vector<SdfLayerHandle>& layers, const Compute& compute) const {
    // Most lookups find the counters where the caches were last renewed,
    // and take no stamp.
    const _Generation generation = _CurrentGeneration();
    {
        std::shared_lock lock(_cacheMutex);
        if (_cacheGeneration == generation || _cacheStamp == _Stamp(layers))
            if (const auto cached = cache.find(path); cached != cache.end()) return cached->second;
    }
    const _CacheStamp stamp = _Stamp(layers);
    Value value = compute();
    {
        // Kept only when no layer changed while it was computed.
        std::unique_lock lock(_cacheMutex);
        if (_CurrentGeneration() == generation) {
            _RenewCachesLocked(stamp, generation);
            cache.emplace(path, value);
        }
    }
    return value;
}

std::vector<Usd_Opinion> UsdStage::_PrimOpinions(const SdfPath& prim,
                                                 const std::vector<SdfLayerHandle>& layers) const {
    std::vector<Usd_Opinion> opinions;
    if (prim.IsEmpty() || prim.IsAbsoluteRootPath() || !prim.IsAbsolutePath()) {
        std::shared_lock lock(_mutex);
        for (const SdfLayerHandle& layer : layers) {
            const auto offset = _layerOffsets.find(layer.get());
            opinions.push_back({layer, prim, offset == _layerOffsets.end() ? SdfLayerOffset() : offset->second});
        }
        return opinions;
    }
    opinions = _Cached(_opinionCache, prim, layers, [&] { return _ComposePrimOpinions(prim, layers); });
    _ListenToArcLayers();
    return opinions;
}

SdfPath Usd_PathMap::Map(const SdfPath& path) const {
    const std::pair<SdfPath, SdfPath>* best = nullptr;
    for (const auto& pair : pairs)
        if (path.HasPrefix(pair.first) && (!best || pair.first.GetPathElementCount() > best->first.GetPathElementCount()))
            best = &pair;
    if (best) return path.ReplacePrefix(best->first, best->second);
    return rootIdentity ? path : SdfPath();
}

namespace {

// Arcs nest at most this deep (references of references, variants, inherits),
// and one prim gathers at most this many opinions (arcs naming the same
// targets again and again would otherwise multiply them).
constexpr int kMaxArcDepth = 64;
constexpr std::size_t kMaxPrimOpinions = 16384;
// Prims nest at most this deep on a stage: arcs that bring a site in again
// below itself through other files (a's child referencing b, b's child
// referencing a) would otherwise nest it without end.
constexpr std::size_t kMaxNamespaceDepth = 1024;

// One item of a list-edited arc field with the opinion that authored it.
template <class T>
struct Usd_ArcItem {
    T item;
    Usd_Opinion authored;
};

// The items of `field` over one site's opinions, weakest first, each list
// op applied to the running result, each item keeping its author.
template <class T>
std::vector<Usd_ArcItem<T>> Usd_ComposeArcs(const std::vector<Usd_Opinion>& site, const TfToken& field) {
    std::vector<Usd_ArcItem<T>> result;
    for (auto it = site.rbegin(); it != site.rend(); ++it) {
        const VtValue v = it->layer->GetField(it->path, field);
        if (!v.IsHolding<SdfListOp<T>>()) continue;
        std::vector<T> items;
        for (const auto& entry : result) items.push_back(entry.item);
        v.UncheckedGet<SdfListOp<T>>().ApplyOperations(&items);
        std::vector<Usd_ArcItem<T>> next;
        for (const T& item : items) {
            const auto kept = std::find_if(result.begin(), result.end(), [&](const auto& e) { return e.item == item; });
            next.push_back({item, kept == result.end() ? *it : kept->authored});
        }
        result = std::move(next);
    }
    return result;
}

}  // namespace

// What one prim's composition gathers: its opinions strongest first, the
// class sites of the specializes found on the way (added last, weakest),
// the sites composed so far (a layer and a path, whatever arc and map
// reached them: one reached again adds nothing and is not expanded again)
// and the chain of sites being expanded (an arc back to one is a cycle).
// Variant selections are looked up first in `selections`, the opinions of
// a first round without variants, so a selection a reference authors counts.
struct UsdStage::_Expansion {
    SdfPath prim;
    std::vector<Usd_Opinion> opinions;
    // Each with the chain it was found on, which its expansion continues.
    std::vector<std::pair<std::vector<Usd_Opinion>, std::vector<std::pair<const SdfLayer*, SdfPath>>>> specializes;
    std::set<std::pair<const SdfLayer*, SdfPath>> composed;
    std::vector<std::pair<const SdfLayer*, SdfPath>> chain;
    bool variants = false;
    bool hasVariantSets = false;
    const std::vector<Usd_Opinion>* selections = nullptr;
    // The layer list the prim composes over (for its ancestors' opinions).
    const std::vector<SdfLayerHandle>* layers = nullptr;
};

void UsdStage::_WarnOnce(const std::string& key, const std::string& text) const {
    {
        std::lock_guard lock(_stacksMutex);
        if (!_arcWarned.insert(key).second) return;
    }
    TF_WARN("%s", text.c_str());
}

std::shared_ptr<const UsdStage::_Stack> UsdStage::_StackOf(const SdfLayerHandle& layer) const {
    {
        std::lock_guard lock(_stacksMutex);
        if (const auto it = _stacks.find(layer.get()); it != _stacks.end()) return it->second;
    }
    auto stack = std::make_shared<_Stack>();
    std::vector<const SdfLayer*> path;
    std::function<void(const SdfLayerHandle&, const SdfLayerOffset&)> add = [&](const SdfLayerHandle& l,
                                                                             const SdfLayerOffset& offset) {
        if (stack->size() >= kMaxLayers) return;
        for (const auto& entry : *stack)
            if (entry.first == l) return;
        stack->emplace_back(l, offset);
        path.push_back(l.get());
        const std::vector<std::string> subPaths = l->GetSubLayerPaths();
        const std::vector<SdfLayerOffset> subOffsets = l->GetSubLayerOffsets();
        for (std::size_t i = 0; i < subPaths.size(); ++i) {
            const SdfLayerRefPtr sub = SdfLayer::FindOrOpenRelativeToLayer(l, subPaths[i]);
            if (!sub || std::find(path.begin(), path.end(), sub.get()) != path.end()) continue;
            add(sub, offset * (subOffsets[i].IsValid() ? subOffsets[i] : SdfLayerOffset()));
        }
        path.pop_back();
    };
    add(layer, SdfLayerOffset());
    std::vector<SdfLayerHandle> layers;
    std::map<const SdfLayer*, SdfLayerOffset> offsets;
    for (const auto& [l, offset] : *stack) {
        layers.push_back(l);
        offsets.emplace(l.get(), offset);
    }
    ResolveLookRoots(layers, offsets, true);
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i] != (*stack)[i].first) (*stack)[i] = {layers[i], offsets.at(layers[i].get())};
    std::lock_guard lock(_stacksMutex);
    const auto [entry, added] = _stacks.emplace(layer.get(), std::move(stack));
    if (added) _stacksAdded.fetch_add(1, std::memory_order_acq_rel);
    return entry->second;
}

std::string UsdStage::_OfRootFile() const {
    return _root->IsAnonymous() ? std::string() : " of @" + _root->GetIdentifier() + "@";
}

void UsdStage::_WarnCycle(const _Expansion& expansion,
                          std::vector<std::pair<const SdfLayer*, SdfPath>>::const_iterator from) const {
    // The sites of the cycle, in a fixed order: each prim of one cycle
    // meets the same set, so the cycle is reported once.
    std::vector<std::pair<std::string, std::string>> sites;
    for (auto it = from; it != expansion.chain.end(); ++it)
        sites.emplace_back(it->first->GetIdentifier(), it->second.GetString());
    std::sort(sites.begin(), sites.end());
    std::string key = "arc cycle";
    std::string named;
    for (const auto& [layer, path] : sites) {
        key += "\n" + layer + "\n" + path;
        named += (named.empty() ? "<" : ", <") + path + ">";
        // A site of the stage's own stack starts at its session layer,
        // which names no file.
        if (!SdfLayer::IsAnonymousLayerIdentifier(layer)) named += " in @" + layer + "@";
    }
    _WarnOnce(key, "Composition arcs of <" + expansion.prim.GetString() + "> run in a cycle through " + named +
                       "; the repeat is left out");
}

bool UsdStage::_IsAncestralArc(const _Expansion& expansion, const Usd_Opinion& site, const SdfPath& target) const {
    const SdfPath at = site.path.StripAllVariantSelections();
    if (at == target || !at.HasPrefix(target)) return false;
    _WarnOnce("ancestral arc\n" + expansion.prim.GetString() + "\n" + target.GetString(),
              "The arc of <" + expansion.prim.GetString() + "> to <" + target.GetString() +
                  ">, an ancestor of the site that authors it, is left out");
    return true;
}

bool UsdStage::_NestsAnAncestor(const _Expansion& expansion, const SdfLayer* layer, const SdfPath& target) const {
    // Arcs across files can bring a model in below itself (a's child naming
    // b, b's child naming a), each level doubling what the next composes;
    // USD refuses such an arc as a cycle, and so does this.
    for (SdfPath ancestor = expansion.prim.GetParentPath(); ancestor.IsPrimPath();
         ancestor = ancestor.GetParentPath())
        for (const Usd_Opinion& o : _PrimOpinions(ancestor, *expansion.layers))
            if (o.layer.get() == layer && o.path == target) {
                _WarnOnce("nested arc\n" + layer->GetIdentifier() + "\n" + target.GetString(),
                          "The arc of <" + expansion.prim.GetString() + "> to <" + target.GetString() + "> in @" +
                              layer->GetIdentifier() + "@ would nest its ancestor <" + ancestor.GetString() +
                              "> inside itself; it is left out");
                return true;
            }
    return false;
}

void UsdStage::_ExpandSite(_Expansion& expansion, const std::vector<Usd_Opinion>& local, int depth) const {
    if (local.empty()) return;
    const std::pair<const SdfLayer*, SdfPath> site(local.front().layer.get(), local.front().path);
    if (const auto repeat = std::find(expansion.chain.begin(), expansion.chain.end(), site);
        repeat != expansion.chain.end()) {
        _WarnCycle(expansion, repeat);
        return;
    }
    // A target this prim composed already through another arc (or the same
    // target under another map) holds no opinion it does not have.
    if (expansion.composed.contains(site)) return;
    if (depth > kMaxArcDepth) {
        _WarnOnce("arc depth\n" + expansion.prim.GetString(),
                  "Composition arcs of <" + expansion.prim.GetString() + "> nest deeper than " +
                      std::to_string(kMaxArcDepth) + "; the rest are left out");
        return;
    }
    if (expansion.opinions.size() + local.size() > kMaxPrimOpinions) {
        _WarnOnce("too many opinions\n" + expansion.prim.GetString(),
                  "<" + expansion.prim.GetString() + "> gathers more than " + std::to_string(kMaxPrimOpinions) +
                      " opinions through its arcs; the rest are left out");
        return;
    }
    expansion.opinions.insert(expansion.opinions.end(), local.begin(), local.end());
    expansion.composed.insert(site);
    expansion.chain.push_back(site);
    const std::shared_ptr<const Usd_PathMap>& map = local.front().map;
    // A class site is the class path in the same layer stack; paths under
    // the class map to the prim, others keep the map they had.
    const auto classSite = [&](const SdfPath& classPath) {
        auto classMap = std::make_shared<Usd_PathMap>(map ? *map : Usd_PathMap());
        classMap->pairs.emplace_back(classPath, expansion.prim);
        std::vector<Usd_Opinion> site;
        for (const Usd_Opinion& o : local) site.push_back({o.layer, classPath, o.offset, classMap});
        return site;
    };
    const auto usableClass = [&](const SdfPath& path, const char* what) {
        if (path.IsAbsolutePath() && path.IsPrimPath() && !path.ContainsPrimVariantSelection())
            return !_IsAncestralArc(expansion, local.front(), path);
        _WarnOnce(std::string(what) + "\n" + expansion.prim.GetString() + "\n" + path.GetString(),
                  std::string("The ") + what + " target <" + path.GetString() + "> of <" + expansion.prim.GetString() +
                      "> is not a prim path; it is left out");
        return false;
    };
    // A class inherited in a file an arc brought in is implied back in the
    // stage's own layer stack, stronger than the file's own class: at the
    // class's stage path where the arc maps it, else (a class outside the
    // arc's target) at its own path.
    const auto impliedClassSite = [&](const SdfPath& classPath) {
        std::vector<Usd_Opinion> site;
        if (!map || map->rootIdentity) return site;
        SdfPath implied = map->Map(classPath);
        if (implied.IsEmpty()) implied = classPath;
        auto impliedMap = std::make_shared<Usd_PathMap>();
        impliedMap->rootIdentity = true;
        impliedMap->pairs.emplace_back(implied, expansion.prim);
        for (const SdfLayerHandle& layer : _Layers()) site.push_back({layer, implied, _LayerToStageOffset(layer), impliedMap});
        return site;
    };
    for (const auto& inherit : Usd_ComposeArcs<SdfPath>(local, SdfFieldKeys->InheritPaths)) {
        if (!usableClass(inherit.item, "inherit")) continue;
        _ExpandSite(expansion, impliedClassSite(inherit.item), depth + 1);
        _ExpandSite(expansion, classSite(inherit.item), depth + 1);
    }
    for (const auto& set : Usd_ComposeArcs<std::string>(local, SdfFieldKeys->VariantSetNames)) {
        expansion.hasVariantSets = true;
        if (!expansion.variants) break;
        std::string selection;
        if (!(expansion.selections && Usd_FindVariantSelection(*expansion.selections, set.item, &selection)))
            Usd_FindVariantSelection(expansion.opinions, set.item, &selection);
        // A selection no path can hold (like one with spaces) selects nothing.
        if (selection.empty() ||
            !SdfPath::IsValidPathString(local.front().path.GetString() + "{" + set.item + "=" + selection + "}"))
            continue;
        std::vector<Usd_Opinion> variant;
        for (const Usd_Opinion& o : local) {
            const SdfPath path = o.path.AppendVariantSelection(set.item, selection);
            if (!path.IsEmpty() && o.layer->GetSpecType(path) == SdfSpecTypeVariant)
                variant.push_back({o.layer, path, o.offset, o.map});
        }
        _ExpandSite(expansion, variant, depth + 1);
    }
    for (const auto& reference : Usd_ComposeArcs<SdfReference>(local, SdfFieldKeys->References))
        _ExpandReference(expansion, reference.item, reference.authored, local, depth);
    for (const auto& payload : Usd_ComposeArcs<SdfPayload>(local, SdfFieldKeys->Payload))
        _ExpandReference(expansion, payload.item, payload.authored, local, depth);
    for (const auto& special : Usd_ComposeArcs<SdfPath>(local, SdfFieldKeys->Specializes))
        if (usableClass(special.item, "specializes"))
            expansion.specializes.emplace_back(classSite(special.item), expansion.chain);
    expansion.chain.pop_back();
}

void UsdStage::_ExpandReference(_Expansion& expansion, const SdfReference& reference, const Usd_Opinion& authored,
                                const std::vector<Usd_Opinion>& local, int depth) const {
    const std::string& asset = reference.GetAssetPath();
    const std::string& prim = expansion.prim.GetString();
    std::vector<std::pair<SdfLayerHandle, SdfLayerOffset>> stack;
    if (asset.empty()) {
        // Internal: the target is in the layer stack of the authoring site.
        // Each layer keeps its offset within that stack: the site's own
        // offset is its first (root) layer's.
        const SdfLayerOffset toSite = local.front().offset.GetInverse();
        for (const Usd_Opinion& o : local) stack.emplace_back(o.layer, toSite * o.offset);
    } else {
        // A file that did not open is not tried again until a layer changes.
        const std::string identifier = SdfComputeAssetPathRelativeToLayer(authored.layer, asset);
        {
            std::lock_guard lock(_stacksMutex);
            if (_unopenedArcs.contains(identifier)) return;
        }
        const SdfLayerRefPtr layer = SdfLayer::FindOrOpen(identifier);
        if (!layer) {
            {
                std::lock_guard lock(_stacksMutex);
                _unopenedArcs.insert(identifier);
            }
            _WarnOnce("unopened arc\n" + identifier + "\n" + authored.layer->GetIdentifier(),
                      "Could not open @" + asset + "@, which <" + prim + "> names in @" +
                          authored.layer->GetIdentifier() + "@; it is left out");
            return;
        }
        for (const auto& entry : *_StackOf(layer)) stack.push_back(entry);
    }
    SdfPath target = reference.GetPrimPath();
    if (target.IsEmpty()) {
        const TfToken name = stack.front().first->GetDefaultPrim();
        if (!SdfPath::IsValidIdentifier(name.GetString())) {
            _WarnOnce("no default prim\n" + prim + "\n" + asset,
                      "@" + (asset.empty() ? authored.layer->GetIdentifier() : asset) + "@, which <" + prim +
                          "> names, has no default prim; it is left out");
            return;
        }
        target = SdfPath::AbsoluteRootPath().AppendChild(name);
    }
    if (!target.IsAbsolutePath() || !target.IsPrimPath() || target.ContainsPrimVariantSelection()) {
        _WarnOnce("bad arc target\n" + prim + "\n" + target.GetString(),
                  "The arc target <" + target.GetString() + "> of <" + prim + "> is not a prim path; it is left out");
        return;
    }
    // An arc within its own layer stack to an ancestor of its site would
    // bring the site in again below itself, without end.
    if (stack.front().first == local.front().layer && _IsAncestralArc(expansion, local.front(), target)) return;
    if (_NestsAnAncestor(expansion, stack.front().first.get(), target)) return;
    SdfLayerOffset offset = reference.GetLayerOffset();
    if (!offset.IsValid()) offset = SdfLayerOffset();
    // The target maps to the prim; an internal arc keeps the paths outside
    // it as they were mapped, an external one maps nothing else.
    auto map = std::make_shared<Usd_PathMap>();
    if (asset.empty() && authored.map) *map = *authored.map;
    map->rootIdentity = asset.empty() && (!authored.map || authored.map->rootIdentity);
    map->pairs.emplace_back(target, expansion.prim);
    std::vector<Usd_Opinion> site;
    for (const auto& [layer, layerOffset] : stack)
        site.push_back({layer, target, authored.offset * offset * layerOffset, map});
    {
        // Heard from once the composition is done (see _ListenToArcLayers).
        std::lock_guard lock(_stacksMutex);
        for (const auto& entry : stack) {
            auto& sites = _arcSites[entry.first.get()];
            if (sites.empty()) {
                _unheardArcLayers.push_back(entry.first);
                _arcLayersUnheard.store(true, std::memory_order_release);
            }
            sites.emplace(expansion.prim, target);
        }
    }
    _ExpandSite(expansion, site, depth + 1);
}

std::vector<Usd_Opinion> UsdStage::_ComposePrimOpinions(const SdfPath& prim,
                                                        const std::vector<SdfLayerHandle>& layers) const {
    // A prototype's opinions are its arcs'.
    if (prim.IsRootPrimPath()) {
        std::lock_guard lock(_prototypesMutex);
        if (const auto found = _prototypeOpinions.find(prim); found != _prototypeOpinions.end()) return found->second;
    }
    // The parent's sites, each one layer stack at one path (its own, its
    // variants', its arcs' targets), speak for the child at the child's
    // path there; each then brings in the arcs authored at it.
    // A relocated prim also takes what its source would have brought
    // through its parent's arcs and variants; the stack's own opinions at
    // the source are left out.
    std::vector<std::pair<std::vector<Usd_Opinion>, TfToken>> parents;
    parents.emplace_back(_PrimOpinions(prim.GetParentPath(), layers), prim.GetNameToken());
    for (const auto& [source, target] : _Relocations())
        if (target == prim) {
            std::vector<Usd_Opinion> moved;
            for (const Usd_Opinion& o : _PrimOpinions(source.GetParentPath(), layers))
                if (o.map || o.path.ContainsPrimVariantSelection()) moved.push_back(o);
            parents.emplace_back(std::move(moved), source.GetNameToken());
        }
    const auto compose = [&](bool variants, const std::vector<Usd_Opinion>* selections) {
        _Expansion expansion;
        expansion.prim = prim;
        expansion.variants = variants;
        expansion.selections = selections;
        expansion.layers = &layers;
        for (const auto& [parent, name] : parents)
            for (std::size_t start = 0; start < parent.size();) {
                std::size_t end = start;
                std::vector<Usd_Opinion> site;
                for (; end < parent.size() && parent[end].path == parent[start].path &&
                       parent[end].map == parent[start].map;
                     ++end) {
                    const SdfPath child = parent[end].path.AppendChild(name);
                    if (!child.IsEmpty()) site.push_back({parent[end].layer, child, parent[end].offset, parent[end].map});
                }
                _ExpandSite(expansion, site, 0);
                start = end;
            }
        // Specializes are weaker than every other opinion of the prim.
        for (std::size_t i = 0; i < expansion.specializes.size(); ++i) {
            const std::vector<Usd_Opinion> site = expansion.specializes[i].first;
            expansion.chain = expansion.specializes[i].second;
            _ExpandSite(expansion, site, 1);
        }
        return expansion;
    };
    // Past the stage's bound no further prim composes.
    if (_composedPrims.load(std::memory_order_relaxed) >= _maxComposedPrims ||
        _composedOpinions.load(std::memory_order_relaxed) >= _maxComposedOpinions) {
        _WarnOnce("stage bound", "The stage" + _OfRootFile() + " composes more than " +
                                     std::to_string(_maxComposedPrims) + " prims or " +
                                     std::to_string(_maxComposedOpinions) + " opinions; the rest are left out");
        return {};
    }
    _Expansion first = compose(false, nullptr);
    std::vector<Usd_Opinion> opinions =
        first.hasVariantSets ? compose(true, &first.opinions).opinions : std::move(first.opinions);
    _composedPrims.fetch_add(1, std::memory_order_relaxed);
    _composedOpinions.fetch_add(opinions.size(), std::memory_order_relaxed);
    return opinions;
}

bool UsdStage::_HasPrimSpec(const SdfPath& source) const {
    for (const Usd_Opinion& opinion : _Opinions(source))
        if (opinion.layer->GetSpecType(opinion.path) == SdfSpecTypePrim) return true;
    return false;
}

VtValue UsdStage::_StrongestField(const SdfPath& source, const TfToken& field) const {
    return _StrongestFieldOf(_Opinions(source), field);
}

VtValue UsdStage::_StrongestFieldOf(const std::vector<Usd_Opinion>& opinions, const TfToken& field) {
    VtValue value;
    for (const Usd_Opinion& opinion : opinions)
        if (opinion.layer->HasField(opinion.path, field, &value)) return value;
    return VtValue();
}

SdfSpecifier UsdStage::_SpecifierOf(const std::vector<Usd_Opinion>& opinions) {
    // The strongest defining opinion; "over" only when every opinion says so.
    for (const auto& [layer, at] : opinions) {
        VtValue v;
        if (layer->HasField(at, SdfFieldKeys->Specifier, &v) && v.IsHolding<SdfSpecifier>() &&
            v.UncheckedGet<SdfSpecifier>() != SdfSpecifierOver)
            return v.UncheckedGet<SdfSpecifier>();
    }
    return SdfSpecifierOver;
}

bool UsdStage::_PrimExists(const SdfPath& path, SdfPath* source) const {
    if (path.IsAbsoluteRootPath()) {
        *source = path;
        return true;
    }
    // Stage paths hold no variant selections: those name layer opinions.
    if (path.IsEmpty() || !path.IsAbsolutePath() || !path.IsPrimPath() || path.ContainsPrimVariantSelection())
        return false;
    if (path.GetPathElementCount() > kMaxNamespaceDepth) {
        _WarnOnce("namespace depth", "Prims nest deeper than " + std::to_string(kMaxNamespaceDepth) +
                                         " levels; those below are left out");
        return false;
    }
    *source = _Cached(_existCache, path, *_LayerList(), [&] { return _ExistingSource(path); });
    return !source->IsEmpty();
}

SdfRelocates UsdStage::_Relocations() const {
    const auto list = _LayerList();
    const std::vector<SdfLayerHandle>& layers = *list;
    return _Cached(_relocationCache, SdfPath::AbsoluteRootPath(), layers, [&] { return _ComputeRelocations(layers); });
}

SdfRelocates UsdStage::_ComputeRelocations(const std::vector<SdfLayerHandle>& layers) const {
    SdfRelocates relocates;
    const auto movable = [](const SdfPath& path) {
        return path.IsAbsolutePath() && path.IsPrimPath() && !path.IsAbsoluteRootPath() &&
               !path.ContainsPrimVariantSelection();
    };
    for (const SdfLayerHandle& layer : layers) {
        const VtValue value = layer->GetField(SdfPath::AbsoluteRootPath(), SdfFieldKeys->LayerRelocates);
        if (!value.IsHolding<SdfRelocates>()) continue;
        for (const auto& relocation : value.UncheckedGet<SdfRelocates>()) {
            const auto& [source, target] = relocation;
            // A prim moves to a new place: not onto itself nor inside itself.
            if (!movable(source) || !movable(target) || target.HasPrefix(source) || source.HasPrefix(target)) continue;
            if (std::none_of(relocates.begin(), relocates.end(),
                             [&](const auto& kept) { return kept.first == relocation.first; }))
                relocates.push_back(relocation);
        }
    }
    return relocates;
}

void UsdStage::_RelocateChildNames(const SdfPath& parent, TfTokenVector& names) const {
    for (const auto& [source, target] : _Relocations()) {
        if (source.GetParentPath() == parent) std::erase(names, source.GetNameToken());
        if (target.GetParentPath() == parent && std::find(names.begin(), names.end(), target.GetNameToken()) == names.end())
            names.push_back(target.GetNameToken());
    }
}

SdfPath UsdStage::_ExistingSource(const SdfPath& path) const {
    // Nothing stays at or under a relocation's source.
    for (const auto& [from, to] : _Relocations())
        if (path.HasPrefix(from)) return SdfPath();
    // Descendants of inactive prims are not on the stage; the parent's own
    // check covered its ancestors.
    const SdfPath parent = path.GetParentPath();
    SdfPath parentSource = parent;
    if (!parent.IsAbsoluteRootPath()) {
        if (!_PrimExists(parent, &parentSource)) return SdfPath();
        if (!_StrongestField(parentSource, SdfFieldKeys->Active).GetWithDefault<bool>(true)) return SdfPath();
    }
    const SdfPath source = _ChildSource(parentSource, path.GetNameToken());
    return _HasPrimSpec(source) ? source : SdfPath();
}

UsdPrim UsdStage::_MakePrim(const SdfPath& path, const SdfPath& source) const {
    return UsdPrim(std::const_pointer_cast<UsdStage>(shared_from_this()), path, source);
}

UsdPrim UsdStage::GetPseudoRoot() const { return _MakePrim(SdfPath::AbsoluteRootPath(), SdfPath::AbsoluteRootPath()); }

UsdPrim UsdStage::GetPrimAtPath(const SdfPath& path) const {
    SdfPath source;
    return _PrimExists(path, &source) ? _MakePrim(path, source) : UsdPrim();
}

UsdObject UsdStage::GetObjectAtPath(const SdfPath& path) const {
    if (path.IsPropertyPath()) {
        const UsdProperty property = GetPrimAtPath(path.GetPrimPath()).GetProperty(path.GetNameToken());
        if (property) return property;
        return UsdObject();
    }
    return GetPrimAtPath(path);
}

UsdAttribute UsdStage::GetAttributeAtPath(const SdfPath& path) const {
    return path.IsPropertyPath() ? GetPrimAtPath(path.GetPrimPath()).GetAttribute(path.GetNameToken()) : UsdAttribute();
}

UsdRelationship UsdStage::GetRelationshipAtPath(const SdfPath& path) const {
    return path.IsPropertyPath() ? GetPrimAtPath(path.GetPrimPath()).GetRelationship(path.GetNameToken())
                                 : UsdRelationship();
}

UsdPrim UsdStage::GetDefaultPrim() const {
    VtValue name;
    if (!GetMetadata(SdfFieldKeys->DefaultPrim, &name) || !name.IsHolding<TfToken>()) return UsdPrim();
    const std::string& text = name.UncheckedGet<TfToken>().GetString();
    if (!SdfPath::IsValidIdentifier(text)) return UsdPrim();
    return GetPrimAtPath(SdfPath::AbsoluteRootPath().AppendChild(TfToken(text)));
}

void UsdStage::SetDefaultPrim(const UsdPrim& prim) {
    if (!prim.GetPath().IsRootPrimPath()) {
        TF_CODING_ERROR("The default prim must be a root prim");
        return;
    }
    SetMetadata(SdfFieldKeys->DefaultPrim, VtValue(prim.GetName()));
}

bool UsdStage::HasDefaultPrim() const { return GetDefaultPrim().IsValid(); }

bool UsdStage::_EnsurePrimSpec(const SdfPath& path) const {
    if (path.ContainsPrimVariantSelection()) {
        TF_CODING_ERROR("Cannot edit <%s> on a stage: a variant is authored in its layer", path.GetText());
        return false;
    }
    if (_SourceOf(path) != path || _InPrototype(path)) {
        TF_CODING_ERROR("Cannot edit <%s>: it is inside an instance or a prototype", path.GetText());
        return false;
    }
    const SdfLayerHandle layer = _EditLayer();
    return layer->HasSpec(path) || layer->CreatePrimSpec(path, SdfSpecifierOver);
}

UsdPrim UsdStage::DefinePrim(const SdfPath& path, const TfToken& typeName) {
    if (!path.IsAbsolutePath() || !path.IsPrimPath() || !_EnsurePrimSpec(path)) {
        TF_CODING_ERROR("Cannot define a prim at <%s>", path.GetText());
        return UsdPrim();
    }
    const SdfLayerHandle layer = _EditLayer();
    // Ancestors that are not defined yet become defined, typeless.
    for (const SdfPath& prefix : path.GetPrefixes()) {
        const UsdPrim existing = GetPrimAtPath(prefix);
        if (prefix != path && existing && existing.IsDefined()) continue;
        layer->SetField(prefix, SdfFieldKeys->Specifier, VtValue(SdfSpecifierDef));
    }
    if (!typeName.IsEmpty()) layer->SetField(path, SdfFieldKeys->TypeName, VtValue(typeName));
    return GetPrimAtPath(path);
}

UsdPrim UsdStage::OverridePrim(const SdfPath& path) {
    if (!path.IsAbsolutePath() || !path.IsPrimPath() || !_EnsurePrimSpec(path)) return UsdPrim();
    return GetPrimAtPath(path);
}

UsdPrim UsdStage::CreateClassPrim(const SdfPath& path) {
    if (!path.IsRootPrimPath() || !_EnsurePrimSpec(path)) {
        TF_CODING_ERROR("Class prims must be root prims: <%s>", path.GetText());
        return UsdPrim();
    }
    _EditLayer()->SetField(path, SdfFieldKeys->Specifier, VtValue(SdfSpecifierClass));
    return GetPrimAtPath(path);
}

bool UsdStage::RemovePrim(const SdfPath& path) {
    const SdfLayerHandle layer = _EditLayer();
    if (!layer->HasSpec(path) || path.IsAbsoluteRootPath()) return false;
    SdfData data = layer->GetDataCopy();
    for (const SdfPath& spec : data.GetSpecPaths())
        if (spec.HasPrefix(path)) data.EraseSpec(spec);
    const SdfPath parent = path.GetParentPath();
    TfTokenVector children = data.Get(parent, SdfFieldKeys->PrimChildren).GetWithDefault<TfTokenVector>();
    std::erase(children, path.GetNameToken());
    data.Set(parent, SdfFieldKeys->PrimChildren, children.empty() ? VtValue() : VtValue(children));
    layer->SetData(std::move(data));
    return true;
}

unsigned UsdStage::_PrimFlags(const UsdPrim& prim) const {
    if (prim.IsPseudoRoot())
        return Usd_PrimLoadedFlag | Usd_PrimActiveFlag | Usd_PrimDefinedFlag | Usd_PrimHasDefiningSpecifierFlag;
    unsigned flags = Usd_PrimLoadedFlag;
    const std::vector<Usd_Opinion> opinions = _Opinions(prim._source);
    if (_StrongestFieldOf(opinions, SdfFieldKeys->Active).GetWithDefault<bool>(true)) flags |= Usd_PrimActiveFlag;
    const SdfSpecifier specifier = prim.IsPrototype() ? SdfSpecifierDef : _SpecifierOf(opinions);
    if (SdfIsDefiningSpecifier(specifier)) flags |= Usd_PrimHasDefiningSpecifierFlag;
    // Defined when it and every ancestor define it, abstract when one is a
    // class: one walk up answers both.
    bool defined = SdfIsDefiningSpecifier(specifier);
    bool abstract = specifier == SdfSpecifierClass;
    for (UsdPrim p = prim.GetParent(); p && !p.IsPseudoRoot() && (defined || !abstract); p = p.GetParent()) {
        const SdfSpecifier above = p.GetSpecifier();
        defined = defined && SdfIsDefiningSpecifier(above);
        abstract = abstract || above == SdfSpecifierClass;
    }
    if (defined && prim.IsValid()) flags |= Usd_PrimDefinedFlag;
    if (abstract) flags |= Usd_PrimAbstractFlag;
    if (prim.IsInstance()) flags |= Usd_PrimInstanceFlag;
    return flags;
}

unsigned UsdStage::_ChildFlags(const UsdPrim& child, unsigned parentFlags) const {
    unsigned flags = Usd_PrimLoadedFlag;
    // Both answers come from one list of the child's opinions.
    const std::vector<Usd_Opinion> opinions = _Opinions(child._source);
    if (_StrongestFieldOf(opinions, SdfFieldKeys->Active).GetWithDefault<bool>(true)) flags |= Usd_PrimActiveFlag;
    const SdfSpecifier specifier = _SpecifierOf(opinions);
    if (SdfIsDefiningSpecifier(specifier)) {
        flags |= Usd_PrimHasDefiningSpecifierFlag;
        if (parentFlags & Usd_PrimDefinedFlag) flags |= Usd_PrimDefinedFlag;
    }
    if ((parentFlags & Usd_PrimAbstractFlag) || specifier == SdfSpecifierClass) flags |= Usd_PrimAbstractFlag;
    if (child.IsInstance()) flags |= Usd_PrimInstanceFlag;
    return flags;
}

void UsdStage::_CollectRange(const UsdPrim& prim, const Usd_PrimFlagsPredicate& predicate, bool includeSelf,
                             std::vector<UsdPrim>& out) const {
    if (includeSelf) out.push_back(prim);
    _CollectChildren(prim, _PrimFlags(prim), predicate, out);
}

void UsdStage::_CollectChildren(const UsdPrim& prim, unsigned flags, const Usd_PrimFlagsPredicate& predicate,
                                std::vector<UsdPrim>& out) const {
    if ((flags & Usd_PrimInstanceFlag) && !predicate.IncludeInstanceProxiesInTraversal()) return;
    // Every child, instance proxies too, each judged once.
    for (const UsdPrim& child : prim._AllChildren()) {
        const unsigned childFlags = _ChildFlags(child, flags);
        if (!predicate.Matches(childFlags)) continue;
        out.push_back(child);
        _CollectChildren(child, childFlags, predicate, out);
    }
}

UsdPrimRange UsdStage::Traverse() const { return Traverse(UsdPrimDefaultPredicate); }

UsdPrimRange UsdStage::Traverse(const Usd_PrimFlagsPredicate& predicate) const {
    return UsdPrimRange::Stage(std::const_pointer_cast<UsdStage>(shared_from_this()), predicate);
}

UsdPrimRange UsdStage::TraverseAll() const { return Traverse(UsdPrimAllPrimsPredicate); }

std::vector<UsdPrim> UsdStage::GetPrototypes() const {
    // The prototypes of the instances on the stage, then of those inside
    // each prototype found, in the order they are met.
    std::vector<UsdPrim> prototypes;
    std::set<SdfPath> met;
    const auto visit = [&](const UsdPrim& root) {
        for (const UsdPrim& prim : UsdPrimRange(root, UsdPrimAllPrimsPredicate))
            if (const UsdPrim prototype = prim.GetPrototype(); prototype && met.insert(prototype.GetPath()).second)
                prototypes.push_back(prototype);
    };
    visit(GetPseudoRoot());
    for (std::size_t i = 0; i < prototypes.size(); ++i) visit(prototypes[i]);
    return prototypes;
}

// ---- stage metadata

bool UsdStage::GetMetadata(const TfToken& key, VtValue* value) const {
    for (const SdfLayerHandle& layer : {_session, _root})
        if (layer && layer->HasField(SdfPath::AbsoluteRootPath(), key, value)) return true;
    return false;
}

bool UsdStage::HasMetadata(const TfToken& key) const {
    VtValue ignored;
    return GetMetadata(key, &ignored);
}

bool UsdStage::SetMetadata(const TfToken& key, const VtValue& value) const {
    SdfLayerHandle layer = _EditLayer();
    if (layer != _root && layer != _session) layer = _root;
    layer->SetField(SdfPath::AbsoluteRootPath(), key, value);
    return true;
}

bool UsdStage::ClearMetadata(const TfToken& key) const { return SetMetadata(key, VtValue()); }

namespace {

double NumberOr(const VtValue& value, double fallback) {
    const VtValue number = value.Cast<double>();
    return number.IsEmpty() ? fallback : number.UncheckedGet<double>();
}

}  // namespace

// Time codes a stage's range may take: frames past them (or not finite)
// are no frames a sequence can hold, and a range to them would make every
// per-frame walk endless.
constexpr double kMaxTimeCode = 1e9;

double UsdStage::_RangeTimeCode(const TfToken& field) const {
    VtValue v;
    const double time = GetMetadata(field, &v) ? NumberOr(v, 0.0) : 0.0;
    if (std::isfinite(time) && std::abs(time) <= kMaxTimeCode) return time;
    std::ostringstream text;
    text << "The " << field.GetString() << " " << time << _OfRootFile() << " lies outside -1e9 to 1e9; it is left out";
    _WarnOnce("time code\n" + field.GetString(), text.str());
    return 0.0;
}

double UsdStage::GetStartTimeCode() const { return _RangeTimeCode(SdfFieldKeys->StartTimeCode); }
double UsdStage::GetEndTimeCode() const { return _RangeTimeCode(SdfFieldKeys->EndTimeCode); }
void UsdStage::SetStartTimeCode(double time) { SetMetadata(SdfFieldKeys->StartTimeCode, VtValue(time)); }
void UsdStage::SetEndTimeCode(double time) { SetMetadata(SdfFieldKeys->EndTimeCode, VtValue(time)); }
bool UsdStage::HasAuthoredTimeCodeRange() const {
    return HasMetadata(SdfFieldKeys->StartTimeCode) && HasMetadata(SdfFieldKeys->EndTimeCode);
}
double UsdStage::GetFramesPerSecond() const {
    VtValue v;
    return GetMetadata(SdfFieldKeys->FramesPerSecond, &v) ? NumberOr(v, 24.0) : 24.0;
}
double UsdStage::GetTimeCodesPerSecond() const {
    VtValue v;
    return GetMetadata(SdfFieldKeys->TimeCodesPerSecond, &v) ? NumberOr(v, 24.0) : GetFramesPerSecond();
}

PXR_NAMESPACE_CLOSE_SCOPE

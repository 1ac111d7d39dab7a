// A render delegate that records every sync and commit in a journal, with
// prims that read what tests check from their scene delegate.
#pragma once

#include "pxr/imaging/hd/bprim.h"
#include "pxr/imaging/hd/instancer.h"
#include "pxr/imaging/hd/renderDelegate.h"
#include "pxr/imaging/hd/rprim.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/sprim.h"
#include "pxr/imaging/hd/tokens.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace pellorn::hd::testing {

// Stands in for a renderer under a render index: the delegate hands out prims and instancers that
// share one journal by reference, each adding an entry with its kind and path when it syncs, and
// adds "commit" itself when resources are committed. Rprims also copy the values their dirty bits
// announce into public fields, so a test can check both the order of calls and the data pulled.
// The journal must outlive the delegate and what it creates, since they hold plain references to
// it.
PXR_NAMESPACE_USING_DIRECTIVE


// Every call the render index makes on the renderer, in order.
class Journal {
public:
    // Syncs may run on several threads at once, so entries go in under the lock; parallel syncs
    // appear in the order in which they got it.
    void Add(std::string entry) {
        std::lock_guard lock(_mutex);
        _entries.push_back(std::move(entry));
    }
    // Empties the journal as it returns it, so each call yields just the entries added since the
    // one before.
    std::vector<std::string> Take() {
        std::lock_guard lock(_mutex);
        return std::exchange(_entries, {});
    }

private:
    std::mutex _mutex;
    std::vector<std::string> _entries;
};

class RecordingRprim : public HdRprim {
public:
    RecordingRprim(const SdfPath& id, Journal& journal) : HdRprim(id), _journal(journal) {}
    void Sync(HdSceneDelegate* delegate, HdRenderParam*, HdDirtyBits* bits, const TfToken&) override {
        // Copied before anything below can change the bits, so tests see what the sync was given,
        // with whatever `_PropagateDirtyBits` added.
        syncedBits = *bits;
        reprsAtLastSync = reprsInitialised.size();
        _UpdateInstancer(delegate, bits);
        // From here each value is pulled only when its bit is set; otherwise the field keeps what
        // an earlier sync read.
        if (HdChangeTracker::IsTransformDirty(*bits, GetId())) transform = delegate->GetTransform(GetId());
        if (HdChangeTracker::IsTopologyDirty(*bits, GetId())) topology = delegate->GetMeshTopology(GetId());
        if (HdChangeTracker::IsVisibilityDirty(*bits, GetId())) visible = delegate->GetVisible(GetId());
        // This is the tag the rprim already holds, not a fresh read from the scene delegate, so
        // `UpdateRenderTag` has to run before the sync.
        if (*bits & HdChangeTracker::DirtyRenderTag) renderTag = GetRenderTag();
        if (*bits & HdChangeTracker::DirtyMaterialId) materialId = delegate->GetMaterialId(GetId());
        if (HdChangeTracker::IsDisplayStyleDirty(*bits, GetId())) displayStyle = delegate->GetDisplayStyle(GetId());
        if (*bits & HdChangeTracker::DirtyCategories) categories = delegate->GetCategories(GetId());
        _journal.Add("rprim " + GetId().GetString());
        // Runs on the syncing thread after the entry is added, so a callback shared between prims
        // needs its own locking.
        if (onSync) onSync();
        *bits &= ~HdChangeTracker::AllSceneDirtyBits;
    }
    HdDirtyBits GetInitialDirtyBitsMask() const override { return HdChangeTracker::AllSceneDirtyBits; }
    void UpdateRenderTag(HdSceneDelegate* delegate, HdRenderParam* renderParam) override {
        ++renderTagReads;
        HdRprim::UpdateRenderTag(delegate, renderParam);
    }
    // Bits the prim's type adds to a sync that finds DirtyPoints set.
    HdDirtyBits addedWithPoints = 0;
    // The repr tokens handed to `_InitRepr`, one per call.
    std::vector<TfToken> reprsInitialised;
    // How many there were when the last sync began.
    std::size_t reprsAtLastSync = 0;
    int renderTagReads = 0;
    // Run by each sync, when set.
    std::function<void()> onSync;
    // The dirty bits of the last sync.
    HdDirtyBits syncedBits = 0;
    // All zeros rather than the identity, so a transform that was never pulled can't pass for an
    // untransformed prim.
    GfMatrix4d transform{0.0};
    HdMeshTopology topology;
    HdDisplayStyle displayStyle{8};
    VtArray<TfToken> categories;
    bool visible = false;
    TfToken renderTag;
    SdfPath materialId;

protected:
    HdDirtyBits _PropagateDirtyBits(HdDirtyBits bits) const override {
        // With `addedWithPoints` set to DirtyNormals, DirtyPoints comes back as both bits, while
        // DirtyTransform alone comes back unchanged.
        return bits & HdChangeTracker::DirtyPoints ? bits | addedWithPoints : bits;
    }
    void _InitRepr(const TfToken& reprToken, HdDirtyBits*) override {
        reprsInitialised.push_back(reprToken);
    }

private:
    Journal& _journal;
};

// Serves sprims and bprims alike, whose `Sync` signatures match; `kind` is the word that tells
// them apart in the journal.
template <class Base>
class RecordingStatePrim : public Base {
public:
    RecordingStatePrim(const SdfPath& id, Journal& journal, std::string kind)
        : Base(id), _journal(journal), _kind(std::move(kind)) {}
    void Sync(HdSceneDelegate*, HdRenderParam*, HdDirtyBits* bits) override {
        // The `Base::` is required: a member of a base that depends on a template parameter isn't
        // found by its bare name.
        _journal.Add(_kind + " " + Base::GetId().GetString());
        *bits = HdChangeTracker::Clean;
    }
    // A mask that isn't zero makes a new prim start out dirty, so the first execute syncs it.
    HdDirtyBits GetInitialDirtyBitsMask() const override { return 0x3; }

private:
    Journal& _journal;
    std::string _kind;
};

class RecordingInstancer : public HdInstancer {
public:
    RecordingInstancer(HdSceneDelegate* delegate, const SdfPath& id, Journal& journal)
        : HdInstancer(delegate, id), _journal(journal) {}
    void Sync(HdSceneDelegate* delegate, HdRenderParam* param, HdDirtyBits* bits) override {
        HdInstancer::Sync(delegate, param, bits);
        _journal.Add("instancer " + GetId().GetString());
    }

private:
    Journal& _journal;
};

class RecordingRenderDelegate : public HdRenderDelegate {
public:
    // An empty list means no type of that kind is supported, so a test can narrow the renderer to
    // meshes alone.
    explicit RecordingRenderDelegate(Journal& journal,
                                     TfTokenVector rprimTypes = {HdPrimTypeTokens->mesh},
                                     TfTokenVector sprimTypes = {HdPrimTypeTokens->camera,
                                                                 HdPrimTypeTokens->sphereLight},
                                     TfTokenVector bprimTypes = {HdPrimTypeTokens->renderBuffer})
        : _journal(journal), _rprimTypes(std::move(rprimTypes)), _sprimTypes(std::move(sprimTypes)),
          _bprimTypes(std::move(bprimTypes)) {}

    const TfTokenVector& GetSupportedRprimTypes() const override { return _rprimTypes; }
    const TfTokenVector& GetSupportedSprimTypes() const override { return _sprimTypes; }
    const TfTokenVector& GetSupportedBprimTypes() const override { return _bprimTypes; }
    HdResourceRegistrySharedPtr GetResourceRegistry() const override { return _registry; }

    // The type token is ignored: whichever supported type is asked for, the same recording class
    // is made. The caller gets a raw pointer, which the matching destroy call deletes.
    HdRprim* CreateRprim(const TfToken&, const SdfPath& id) override { return new RecordingRprim(id, _journal); }
    void DestroyRprim(HdRprim* rprim) override { Destroyed(rprim->GetId(), rprim); }
    HdSprim* CreateSprim(const TfToken&, const SdfPath& id) override {
        return new RecordingStatePrim<HdSprim>(id, _journal, "sprim");
    }
    void DestroySprim(HdSprim* sprim) override { Destroyed(sprim->GetId(), sprim); }
    HdBprim* CreateBprim(const TfToken&, const SdfPath& id) override {
        return new RecordingStatePrim<HdBprim>(id, _journal, "bprim");
    }
    void DestroyBprim(HdBprim* bprim) override { Destroyed(bprim->GetId(), bprim); }
    HdInstancer* CreateInstancer(HdSceneDelegate* delegate, const SdfPath& id) override {
        return new RecordingInstancer(delegate, id, _journal);
    }
    void DestroyInstancer(HdInstancer* instancer) override { Destroyed(instancer->GetId(), instancer); }
    void CommitResources(HdChangeTracker*) override { _journal.Add("commit"); }

    // Paths in the order of destruction, with rprims, sprims, bprims and instancers in one list.
    std::vector<std::string> destroyed;

private:
    template <class Prim>
    void Destroyed(const SdfPath& id, Prim* prim) {
        // `id` may refer to a member of the prim itself, so it is copied out before the delete.
        destroyed.push_back(id.GetString());
        delete prim;
    }

    Journal& _journal;
    TfTokenVector _rprimTypes;
    TfTokenVector _sprimTypes;
    TfTokenVector _bprimTypes;
    HdResourceRegistrySharedPtr _registry = std::make_shared<HdResourceRegistry>();
};

}  // namespace pellorn::hd::testing

/*
 * Feeds a Hydra sync task from values kept in the scene delegate. setSyncTaskParams stores a
 * collection and AOV bindings under token names, Get serves them, and Sync reads them back through
 * the delegate to create, retarget or drop its render pass and pass the bindings to a sink. The
 * values must be stored before the Sync that should use them.
 */
#include "usdprovider/hydra/imaging_delegate.h"

#include "usdprovider/hydra/hydra_tokens.h"

#include "pxr/imaging/hd/changeTracker.h"
#include "pxr/imaging/hd/renderDelegate.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/tokens.h"

PXR_NAMESPACE_USING_DIRECTIVE

HD_KELO_DEFINE_TOKEN_SET(KeloUsdHydraTokens, KELO_USD_HYDRA_TOKENS)

namespace {

// Built while the library loads.
const TfTokenVector keloUsdSyncRenderTagList{HdRenderTagTokens->geometry, HdRenderTagTokens->render};

}  // namespace

const TfTokenVector& keloUsdSyncRenderTags() { return keloUsdSyncRenderTagList; }

KeloUsdImagingDelegate::~KeloUsdImagingDelegate() = default;

VtValue KeloUsdImagingDelegate::Get(const SdfPath& id, const TfToken& key) {
    // The lookup ignores id, so a stored key shadows the USD value of that name for every prim.
    const auto found = taskParams.find(key.GetString());
    if (found != taskParams.end()) return found->second;
    return UsdImagingDelegate::Get(id, key);
}

TfTokenVector KeloUsdImagingDelegate::GetTaskRenderTags(const SdfPath&) { return keloUsdSyncRenderTags(); }

void KeloUsdImagingDelegate::setSyncTaskParams(const HdRprimCollection& collection,
                                               const HdRenderPassAovBindingVector& bindings) {
    // Storing does not mark the task dirty; Sync rereads the collection only when DirtyCollection
    // is set.
    taskParams[HdTokens->collection.GetString()] = VtValue(collection);
    taskParams[KeloUsdHydraTokens().render_channels.GetString()] = VtValue(bindings);
}

KeloUSDSyncTask::KeloUSDSyncTask(HdSceneDelegate*, const SdfPath& id) : HdTask(id) {}

KeloUSDSyncTask::~KeloUSDSyncTask() = default;

void KeloUSDSyncTask::Sync(HdSceneDelegate* delegate, HdTaskContext*, HdDirtyBits* dirtyBits) {
    if (*dirtyBits & HdChangeTracker::DirtyCollection) {
        const HdRprimCollection collection = delegate->Get(GetId(), HdTokens->collection).GetWithDefault<HdRprimCollection>();
        if (collection.GetName().IsEmpty()) {
            // An unnamed collection, including the default one used when the value has another
            // type, drops the pass, so the block below is skipped.
            _pass.reset();
        } else if (_pass) {
            _pass->SetRprimCollection(collection);
        } else {
            HdRenderIndex& index = delegate->GetRenderIndex();
            _pass = index.GetRenderDelegate()->CreateRenderPass(&index, collection);
        }
    }
    if (_pass) {
        _pass->Sync();
        // Bindings are read on every Sync with a pass, not only when the collection changed.
        const VtValue channels = delegate->Get(GetId(), KeloUsdHydraTokens().render_channels);
        if (_bindingSink && channels.IsHolding<HdRenderPassAovBindingVector>())
            _bindingSink->setAovBindings(*_pass, channels.UncheckedGet<HdRenderPassAovBindingVector>());
    }
    *dirtyBits = HdChangeTracker::Clean;
}

const TfTokenVector& KeloUSDSyncTask::GetRenderTags() const { return keloUsdSyncRenderTags(); }

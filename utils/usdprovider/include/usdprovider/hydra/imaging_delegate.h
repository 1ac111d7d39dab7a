// The scene side of the Hydra translation: the imaging delegate over the
// stage, which also answers the sync task's parameters, and the one task the
// translation runs, which keeps the render pass and syncs it.
#pragma once

#include "usdprovider/hydra/driven_render_delegate.h"

#include "pxr/base/vt/dictionary.h"
#include "pxr/imaging/hd/renderPass.h"
#include "pxr/imaging/hd/rprimCollection.h"
#include "pxr/imaging/hd/task.h"
#include "pxr/usdImaging/usdImaging/delegate.h"

#include <memory>

class KeloUsdImagingDelegate final : public PXR_NS::UsdImagingDelegate {
public:
    KeloUsdImagingDelegate(PXR_NS::HdRenderIndex* index, const PXR_NS::SdfPath& delegateId)
        : UsdImagingDelegate(index, delegateId) {}
    ~KeloUsdImagingDelegate() override;

    // A key held in the task parameters answers for every id.
    PXR_NS::VtValue Get(const PXR_NS::SdfPath& id, const PXR_NS::TfToken& key) override;
    PXR_NS::TfTokenVector GetTaskRenderTags(const PXR_NS::SdfPath& taskId) override;

    // The collection under the collection key, then the bindings under "render_channels".
    void setSyncTaskParams(const PXR_NS::HdRprimCollection& collection,
                           const PXR_NS::HdRenderPassAovBindingVector& bindings);

private:
    PXR_NS::VtDictionary taskParams;
};

class KeloUSDSyncTask final : public PXR_NS::HdTask {
public:
    KeloUSDSyncTask(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& id);
    ~KeloUSDSyncTask() override;

    // Makes, replaces or drops the render pass when the collection changed,
    // then syncs the pass and hands it the render variables.
    void Sync(PXR_NS::HdSceneDelegate* delegate, PXR_NS::HdTaskContext* ctx, PXR_NS::HdDirtyBits* dirtyBits) override;
    void Prepare(PXR_NS::HdTaskContext*, PXR_NS::HdRenderIndex*) override {}
    void Execute(PXR_NS::HdTaskContext*) override {}
    const PXR_NS::TfTokenVector& GetRenderTags() const override;

    // Where the render variables go; the driver sets it once the task exists.
    void setBindingSink(DrivenRenderDelegate* sink) { _bindingSink = sink; }
    const PXR_NS::HdRenderPassSharedPtr& renderPass() const { return _pass; }

private:
    PXR_NS::HdRenderPassSharedPtr _pass;
    DrivenRenderDelegate* _bindingSink = nullptr;
};

// Geometry, then render: the prims the translation syncs.
const PXR_NS::TfTokenVector& keloUsdSyncRenderTags();

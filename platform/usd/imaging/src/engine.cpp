/*
 * Runs one frame in fixed phases: sync the index, prepare the tasks, commit the render delegate's
 * resources, execute the tasks.
 */
#include "pxr/imaging/hd/engine.h"

#include "pxr/base/tf/diagnostic.h"
#include "pxr/imaging/hd/renderDelegate.h"
#include "pxr/imaging/hd/renderIndex.h"

PXR_NAMESPACE_OPEN_SCOPE

void HdEngine::Execute(HdRenderIndex* index, HdTaskSharedPtrVector* tasks) {
    if (!index) {
        TF_CODING_ERROR("Null render index");
        return;
    }
    index->SyncAll(tasks, &_taskContext);
    if (tasks)
        for (const HdTaskSharedPtr& task : *tasks) task->Prepare(&_taskContext, index);
    // Happens even without tasks, and after every Prepare, so that work is in place before the
    // first Execute.
    index->GetRenderDelegate()->CommitResources(&index->GetChangeTracker());
    if (tasks)
        for (const HdTaskSharedPtr& task : *tasks) task->Execute(&_taskContext);
}

PXR_NAMESPACE_CLOSE_SCOPE

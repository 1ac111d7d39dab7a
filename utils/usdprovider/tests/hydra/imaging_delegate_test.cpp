/*
 * Runs the sync task through a real Hydra engine to check how collection and bindings travel from
 * the scene delegate to the render pass. The test stores both with setSyncTaskParams, the engine
 * syncs and executes the task, and the task drives a recording pass and hands the bindings to its
 * sink. A changed collection also needs the task marked dirty, which the test proves by executing
 * once without the mark.
 */
#include "usdprovider/hydra/imaging_delegate.h"

#include "pxr/imaging/hd/engine.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/tokens.h"

#include <gtest/gtest.h>

#include <memory>

#include "recording_driven_delegate.h"

PXR_NAMESPACE_USING_DIRECTIVE

TEST(KeloUsdImagingDelegate, TaskParametersAnswerForEveryIdAndTheSyncTaskFollowsTheCollection) {
    DriverRecord record;
    RecordingDrivenDelegate driven({}, record);
    // Declared after the render delegate so that it is destroyed first, as a render index uses its
    // delegate during teardown.
    const std::unique_ptr<HdRenderIndex> index(HdRenderIndex::New(&driven.hydraDelegate(), {}));
    KeloUsdImagingDelegate delegate(index.get(), SdfPath::AbsoluteRootPath());
    const SdfPath taskId("/render_task");
    index->InsertTask<KeloUSDSyncTask>(&delegate, taskId);
    const auto task = std::static_pointer_cast<KeloUSDSyncTask>(index->GetTask(taskId));
    ASSERT_TRUE(task);
    // Has to be set before the first execution, because that execution already delivers bindings.
    task->setBindingSink(&driven);
    HdTaskSharedPtrVector tasks{task};
    HdEngine engine;

    const HdRprimCollection everything(HdTokens->geometry, HdReprSelector(HdReprTokens->refined));
    HdRenderPassAovBindingVector bindings(1);
    bindings[0].aovName = TfToken("beauty");
    delegate.setSyncTaskParams(everything, bindings);
    EXPECT_EQ(delegate.Get(SdfPath("/any/prim"), HdTokens->collection), VtValue(everything));
    EXPECT_EQ(delegate.Get(taskId, TfToken("render_channels")), VtValue(bindings));
    // An unknown key gives an empty value, not an error.
    EXPECT_TRUE(delegate.Get(SdfPath("/any/prim"), TfToken("points")).IsEmpty());
    const TfTokenVector tags{HdRenderTagTokens->geometry, HdRenderTagTokens->render};
    EXPECT_EQ(delegate.GetTaskRenderTags(taskId), tags);
    EXPECT_EQ(task->GetRenderTags(), tags);

    // A newly inserted task starts out dirty, so this first execution reads the collection without
    // being told to.
    engine.Execute(index.get(), &tasks);
    ASSERT_TRUE(task->renderPass());
    EXPECT_EQ(record.passSyncs, 1);
    EXPECT_EQ(record.bindings, std::vector<HdRenderPassAovBindingVector>{bindings});

    // The collection is read again only when it is marked dirty; the pass
    // syncs and takes the bindings on every execution.
    HdRprimCollection world(HdTokens->geometry, HdReprSelector(HdReprTokens->refined));
    world.SetRootPath(SdfPath("/World"));
    delegate.setSyncTaskParams(world, bindings);
    engine.Execute(index.get(), &tasks);
    EXPECT_EQ(record.passCollections.size(), 1u);
    index->GetChangeTracker().MarkTaskDirty(taskId, HdChangeTracker::DirtyCollection);
    engine.Execute(index.get(), &tasks);
    // The recording pass adds an entry for a changed collection as well as for a new pass, so this
    // holds whichever way the task applies the change.
    ASSERT_EQ(record.passCollections.size(), 2u);
    EXPECT_EQ(record.passCollections.back(), world);
    // Three executions so far, including the one that kept the old collection.
    EXPECT_EQ(record.passSyncs, 3);
    EXPECT_EQ(record.bindings.size(), 3u);

    // A collection without a name drops the pass.
    delegate.setSyncTaskParams(HdRprimCollection(), bindings);
    index->GetChangeTracker().MarkTaskDirty(taskId, HdChangeTracker::DirtyCollection);
    engine.Execute(index.get(), &tasks);
    EXPECT_FALSE(task->renderPass());
    // With no pass there is nothing to bind to, so the fourth execution adds no entry.
    EXPECT_EQ(record.bindings.size(), 3u);
}

/*
 * Runs a render index through the engine with a scripted scene and a recording renderer, then
 * reads the journal to see what synced, in which order and how often. A test adds prims to the
 * scripted delegate, populates the index, executes and takes the entries. Later edits of the scene
 * are paired with a mark in the change tracker, since the dirty bits decide what the next execute
 * syncs. Where prims sync in parallel their order isn't fixed, so those tests count or sort
 * instead of comparing the list as it stands.
 */
#include "pxr/base/tf/diagnosticMgr.h"
#include "pxr/imaging/hd/bprim.h"
#include "pxr/imaging/hd/engine.h"
#include "pxr/imaging/hd/instancer.h"
#include "pxr/imaging/hd/renderDelegate.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/rprim.h"
#include "pxr/imaging/hd/sprim.h"
#include "pxr/imaging/hd/tokens.h"
#include "usd/diagnostics.h"
#include "recording_render_delegate.h"
#include "usd/hd_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE
using pellorn::usd::ScriptedSceneDelegate;
using Kind = ScriptedSceneDelegate::Kind;
using namespace pellorn::hd::testing;

namespace {

// The order of the members matters: each is built from ones above it, the render delegate from the
// journal, the index from the render delegate and the scene delegate from the index. Destruction
// runs in reverse, so the render delegate and journal are still alive while the index goes away.
struct Scene {
    Journal journal;
    RecordingRenderDelegate renderDelegate{journal};
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    ScriptedSceneDelegate delegate{index.get(), SdfPath("/scene")};
    HdEngine engine;

    // Passes no tasks, so the journal shows just the syncs and the commit.
    void Execute() { engine.Execute(index.get(), nullptr); }
};

// A missing entry gives `entries.size()`, which is past every real position, so callers check the
// number of entries first.
std::size_t Position(const std::vector<std::string>& entries, const std::string& entry) {
    return std::size_t(std::find(entries.begin(), entries.end(), entry) - entries.begin());
}

GfMatrix4d Translation(double x) {
    GfMatrix4d m(1.0);
    // Gf matrices act on row vectors, so the translation sits in the last row.
    m[3][0] = x;
    return m;
}

// A task that journals its sync with the bits it was given, and keeps the
// collection bit set until told to clear it.
class JournalTask final : public HdTask {
public:
    JournalTask(HdSceneDelegate* delegate, const SdfPath& id) : HdTask(id), sceneDelegate(delegate) {}
    void Sync(HdSceneDelegate* delegate, HdTaskContext*, HdDirtyBits* bits) override {
        // The bits are written as a decimal number, so "task 8" is DirtyCollection alone. The
        // suffix appears if the index passes another scene delegate than the one the task was made
        // with, so a plain "task 8" checks that too.
        journal->Add("task " + std::to_string(*bits) + (delegate == sceneDelegate ? "" : " foreign"));
        *bits = keepCollectionDirty ? HdDirtyBits{HdChangeTracker::DirtyCollection}
                                    : HdDirtyBits{HdChangeTracker::Clean};
    }
    void Prepare(HdTaskContext*, HdRenderIndex*) override { journal->Add("prepare"); }
    void Execute(HdTaskContext*) override { journal->Add("execute"); }
    HdDirtyBits GetInitialDirtyBitsMask() const override { return HdChangeTracker::DirtyCollection; }

    HdSceneDelegate* sceneDelegate;
    // Null until the test sets it, because the index constructs the task from a delegate and a
    // path only. It has to be set before the first execute, as `Sync` dereferences it.
    Journal* journal = nullptr;
    bool keepCollectionDirty = false;
};

}  // namespace

TEST(HdRenderIndex, InsertedTasksSyncBeforeRprimsWithTheirDirtyBitsUntilClean) {
    Scene scene;
    scene.delegate.Add(Kind::Rprim, HdPrimTypeTokens->mesh, SdfPath("/a"));
    scene.delegate.Add(Kind::Sprim, HdPrimTypeTokens->camera, SdfPath("/cam"));
    scene.delegate.Populate();
    // The path lies under the scene delegate's own "/scene", so the `RemoveSubtree` call at the
    // end takes the task as well.
    const SdfPath taskId("/scene/task");
    scene.index->InsertTask<JournalTask>(&scene.delegate, taskId);
    ASSERT_TRUE(scene.index->HasTask(taskId));
    auto task = std::static_pointer_cast<JournalTask>(scene.index->GetTask(taskId));
    ASSERT_TRUE(task);
    task->journal = &scene.journal;
    task->keepCollectionDirty = true;
    HdTaskSharedPtrVector tasks{task};

    // The task starts with its initial mask, DirtyCollection, hence "task 8". It syncs after the
    // sprims and before the rprims, and the commit falls between its prepare and execute steps.
    scene.engine.Execute(scene.index.get(), &tasks);
    EXPECT_EQ(scene.journal.Take(),
              (std::vector<std::string>{"sprim /cam", "task 8", "rprim /a", "prepare", "commit", "execute"}));
    // What the task left set is handed back on the next sync.
    task->keepCollectionDirty = false;
    // The prims are clean by now, so only the task syncs, and this time it clears its bit.
    scene.engine.Execute(scene.index.get(), &tasks);
    EXPECT_EQ(scene.journal.Take(), (std::vector<std::string>{"task 8", "prepare", "commit", "execute"}));
    scene.index->GetChangeTracker().MarkTaskDirty(taskId, HdChangeTracker::DirtyParams);
    scene.engine.Execute(scene.index.get(), &tasks);
    // DirtyParams alone is 4. Had the collection bit survived the last sync, this would read 12.
    EXPECT_EQ(scene.journal.Take().front(), "task 4");

    pellorn::usd::DiagnosticCapture capture;
    // Inserting at a path already taken reports an error and leaves the first task in place.
    scene.index->InsertTask<JournalTask>(&scene.delegate, taskId);
    EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 1u);
    EXPECT_EQ(scene.index->GetTask(taskId), task);
    scene.index->RemoveSubtree(SdfPath("/scene"), &scene.delegate);
    EXPECT_FALSE(scene.index->HasTask(taskId));
    EXPECT_EQ(scene.index->GetTask(taskId), nullptr);
}

TEST(HdRenderIndex, SyncsSprimsThenBprimsThenRprimsThenCommitsOnce) {
    Scene scene;
    scene.delegate.Add(Kind::Rprim, HdPrimTypeTokens->mesh, SdfPath("/a"));
    scene.delegate.Add(Kind::Rprim, HdPrimTypeTokens->mesh, SdfPath("/b"));
    scene.delegate.Add(Kind::Sprim, HdPrimTypeTokens->camera, SdfPath("/cam"));
    scene.delegate.Add(Kind::Sprim, HdPrimTypeTokens->sphereLight, SdfPath("/light"));
    scene.delegate.Add(Kind::Bprim, HdPrimTypeTokens->renderBuffer, SdfPath("/aov"));
    scene.delegate.Populate();
    scene.Execute();

    const auto entries = scene.journal.Take();
    // Five prims and one commit. This stops the test before the positions are compared or `back()`
    // is called on an empty list.
    ASSERT_EQ(entries.size(), 6u);
    // Taking the later sprim and the earlier rprim leaves the order within each kind free.
    const std::size_t lastSprim = std::max(Position(entries, "sprim /cam"), Position(entries, "sprim /light"));
    const std::size_t firstRprim = std::min(Position(entries, "rprim /a"), Position(entries, "rprim /b"));
    EXPECT_LT(lastSprim, Position(entries, "bprim /aov"));
    EXPECT_LT(Position(entries, "bprim /aov"), firstRprim);
    EXPECT_EQ(entries.back(), "commit");
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "commit"), 1);
}

TEST(HdRenderIndex, OnlyDirtyPrimsSyncAgain) {
    Scene scene;
    scene.delegate.Add(Kind::Rprim, HdPrimTypeTokens->mesh, SdfPath("/a")).Transform(Translation(1.0));
    scene.delegate.Add(Kind::Rprim, HdPrimTypeTokens->mesh, SdfPath("/b"));
    scene.delegate.Add(Kind::Sprim, HdPrimTypeTokens->camera, SdfPath("/cam"));
    scene.delegate.Populate();
    scene.Execute();
    // Drops the entries of the first execute, in which everything was dirty.
    scene.journal.Take();

    scene.Execute();
    // The commit comes even when nothing was dirty.
    EXPECT_EQ(scene.journal.Take(), std::vector<std::string>{"commit"});

    scene.delegate.Edit(SdfPath("/a")).Transform(Translation(5.0));
    scene.index->GetChangeTracker().MarkRprimDirty(SdfPath("/a"), HdChangeTracker::DirtyTransform);
    // The recording sprim clears whatever it is given, so one set bit is enough to make it sync.
    // "/b" isn't marked and must stay out of the journal.
    scene.index->GetChangeTracker().MarkSprimDirty(SdfPath("/cam"), 0x1);
    scene.Execute();
    EXPECT_EQ(scene.journal.Take(), (std::vector<std::string>{"sprim /cam", "rprim /a", "commit"}));
    const auto* a = static_cast<RecordingRprim*>(scene.index->GetRprim(SdfPath("/a")));
    EXPECT_EQ(a->transform, Translation(5.0));
}

namespace {

class WarningRecorder final : public TfDiagnosticMgr::Delegate {
public:
    void IssueError(const TfError&) override {}
    void IssueWarning(const TfWarning& warning) override {
        // Warnings may arrive from several sync threads at once. The list is read without the
        // lock, but only after the execute has returned.
        std::lock_guard lock(mutex);
        heard.push_back(warning.GetCommentary());
    }
    void IssueStatus(const TfStatus&) override {}
    std::mutex mutex;
    std::vector<std::string> heard;
};

}  // namespace

// The rprims sync on many threads; what each says goes where the caller's
// diagnostics go (its scope's delegate), not to the manager's delegates.
TEST(HdRenderIndexConcurrency, WhatParallelSyncsSayReachesTheCallersScope) {
    Scene scene;
    constexpr int kPrims = 64;
    for (int i = 0; i < kPrims; ++i)
        scene.delegate.Add(Kind::Rprim, HdPrimTypeTokens->mesh, SdfPath("/m" + std::to_string(i)));
    // The prims exist in the index only after this, so the callbacks below can't be attached any
    // earlier.
    scene.delegate.Populate();
    // Each sync takes a while, so that the syncs spread over threads.
    std::mutex threadsMutex;
    std::set<std::thread::id> threads;
    // `i` is captured by value because the loop is long over when the callbacks run; the mutex and
    // the set are captured by reference and outlive the execute.
    for (int i = 0; i < kPrims; ++i)
        static_cast<RecordingRprim*>(scene.index->GetRprim(SdfPath("/m" + std::to_string(i))))->onSync = [&, i] {
            TF_WARN("synced m%d", i);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Taken after the sleep, since holding it during the sleep would force the syncs to
            // run one after another.
            std::lock_guard lock(threadsMutex);
            threads.insert(std::this_thread::get_id());
        };
    WarningRecorder manager;
    // The manager keeps the raw pointer, so the recorder is removed again before it goes out of
    // scope.
    TfDiagnosticMgr::GetInstance().AddDelegate(&manager);
    const auto caller = std::make_shared<WarningRecorder>();
    {
        // Covers just the execute, and is opened on the calling thread rather than on those that
        // do the syncs.
        const pellorn::usd::DiagnosticScope scope(caller);
        scene.Execute();
    }
    TfDiagnosticMgr::GetInstance().RemoveDelegate(&manager);
    std::vector<std::string> heard = caller->heard;
    std::sort(heard.begin(), heard.end());
    std::vector<std::string> expected;
    for (int i = 0; i < kPrims; ++i) expected.push_back("synced m" + std::to_string(i));
    // Sorted as text, "synced m10" comes before "synced m2", so the expected list needs the same
    // sort as the heard one. Equality then means each of the 64 warnings arrived exactly once.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(heard, expected);
    EXPECT_TRUE(manager.heard.empty());
    // Needs more than one worker thread. On a single thread the checks above would say nothing
    // about warnings crossing threads.
    EXPECT_GT(threads.size(), 1u) << "the syncs ran on one thread";
}

// Before each sync the prim's type adds its own bits, prepares the repr the
// sync draws and, when the render tag is dirty, reads the tag.
TEST(HdRenderIndex, ARprimPropagatesItsBitsPreparesItsReprAndReadsADirtyRenderTagBeforeItSyncs) {
    Scene scene;
    scene.delegate.Add(Kind::Rprim, HdPrimTypeTokens->mesh, SdfPath("/a")).RenderTag(HdRenderTagTokens->guide);
    scene.delegate.Populate();
    auto* a = static_cast<RecordingRprim*>(scene.index->GetRprim(SdfPath("/a")));
    ASSERT_NE(a, nullptr);
    a->addedWithPoints = HdChangeTracker::DirtyNormals;
    scene.Execute();
    EXPECT_EQ(a->GetRenderTag(), HdRenderTagTokens->guide);
    EXPECT_EQ(a->renderTag, HdRenderTagTokens->guide);
    // Every scene bit is set on a new rprim, the render tag's included, so the first execute reads
    // the tag once. The repr count of 1 at that sync shows the repr was initialised before it.
    EXPECT_EQ(a->renderTagReads, 1);
    EXPECT_EQ(a->reprsAtLastSync, 1u);

    HdChangeTracker& tracker = scene.index->GetChangeTracker();
    tracker.MarkRprimDirty(SdfPath("/a"), HdChangeTracker::DirtyPoints);
    scene.Execute();
    // Only DirtyPoints was marked; DirtyNormals comes from `addedWithPoints`. The tag wasn't
    // dirty, so its read count stays at 1.
    EXPECT_EQ(a->syncedBits & (HdChangeTracker::DirtyPoints | HdChangeTracker::DirtyNormals),
              HdChangeTracker::DirtyPoints | HdChangeTracker::DirtyNormals);
    EXPECT_EQ(a->renderTagReads, 1);
    tracker.MarkRprimDirty(SdfPath("/a"), HdChangeTracker::DirtyTransform);
    scene.Execute();
    // The added bit doesn't linger: a sync for the transform alone carries no DirtyNormals.
    EXPECT_EQ(a->syncedBits & HdChangeTracker::DirtyNormals, 0u);

    scene.delegate.Edit(SdfPath("/a")).RenderTag(HdRenderTagTokens->render);
    tracker.MarkRprimDirty(SdfPath("/a"), HdChangeTracker::DirtyRenderTag);
    scene.Execute();
    EXPECT_EQ(a->GetRenderTag(), HdRenderTagTokens->render);
    EXPECT_EQ(a->renderTagReads, 2);
    // One repr initialisation for each of the four executes, as the prim was dirty every time.
    EXPECT_EQ(a->reprsInitialised.size(), 4u);
}

TEST(HdRenderIndex, UnsupportedTypesAndRepeatedIdsInsertNothing) {
    Scene scene;
    pellorn::usd::DiagnosticCapture capture;
    scene.index->InsertRprim(HdPrimTypeTokens->basisCurves, &scene.delegate, SdfPath("/curves"));
    scene.index->InsertSprim(HdPrimTypeTokens->domeLight, &scene.delegate, SdfPath("/dome"));
    scene.index->InsertRprim(HdPrimTypeTokens->mesh, &scene.delegate, SdfPath("/m"));
    scene.index->InsertRprim(HdPrimTypeTokens->mesh, &scene.delegate, SdfPath("/m"));
    // One error each for the curves, the dome light and the second "/m"; the first "/m" goes in,
    // as meshes are supported.
    EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 3u);
    EXPECT_EQ(scene.index->GetRprimIds(), SdfPathVector{SdfPath("/m")});
    EXPECT_EQ(scene.index->GetSprim(HdPrimTypeTokens->domeLight, SdfPath("/dome")), nullptr);
}

TEST(HdRenderIndex, RemovingASubtreeDestroysItsPrimsThroughTheRenderDelegate) {
    Scene scene;
    scene.delegate.Add(Kind::Rprim, HdPrimTypeTokens->mesh, SdfPath("/set/a"));
    scene.delegate.Add(Kind::Sprim, HdPrimTypeTokens->camera, SdfPath("/set/cam"));
    scene.delegate.Add(Kind::Rprim, HdPrimTypeTokens->mesh, SdfPath("/other"));
    scene.delegate.Populate();
    scene.index->RemoveSubtree(SdfPath("/set"), &scene.delegate);
    // The rprim goes before the sprim, and "/other" is left alone because it lies outside "/set".
    EXPECT_EQ(scene.renderDelegate.destroyed, (std::vector<std::string>{"/set/a", "/set/cam"}));
    EXPECT_EQ(scene.index->GetRprimIds(), SdfPathVector{SdfPath("/other")});
}

// Many prototypes under one three-level instancer chain sync in parallel;
// each level syncs once, before any prim that reads it.
TEST(HdRenderIndexConcurrency, AnInstancerChainSyncsEachLevelOnce) {
    Scene scene;
    // Instancers have no prim type, hence the empty token. Each lower level names its parent
    // through `Instancer`, which is what links the chain.
    scene.delegate.Add(Kind::Instancer, TfToken(), SdfPath("/top"));
    scene.delegate.Add(Kind::Instancer, TfToken(), SdfPath("/top/middle")).Instancer(SdfPath("/top"));
    scene.delegate.Add(Kind::Instancer, TfToken(), SdfPath("/top/middle/low")).Instancer(SdfPath("/top/middle"));
    for (int i = 0; i < 32; ++i)
        scene.delegate.Add(Kind::Rprim, HdPrimTypeTokens->mesh, SdfPath("/proto" + std::to_string(i)))
            .Instancer(SdfPath("/top/middle/low"));
    scene.delegate.Populate();
    scene.Execute();

    const auto entries = scene.journal.Take();
    // All 32 prototypes hang from the lowest level, so a sync made per prototype would show up
    // here as a count above 1.
    for (const char* level : {"instancer /top", "instancer /top/middle", "instancer /top/middle/low"})
        EXPECT_EQ(std::count(entries.begin(), entries.end(), level), 1) << level;
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const std::string& e) { return e.starts_with("rprim "); }),
              32);
    EXPECT_EQ(scene.index->GetInstancer(SdfPath("/top/middle/low"))->GetParentId(), SdfPath("/top/middle"));
    EXPECT_EQ(scene.index->GetInstancer(SdfPath("/top/middle"))->GetParentId(), SdfPath("/top"));

    scene.index->GetChangeTracker().MarkInstancerDirty(SdfPath("/top/middle"), HdChangeTracker::DirtyTransform);
    scene.index->GetChangeTracker().MarkRprimDirty(SdfPath("/proto3"), HdChangeTracker::DirtyTransform);
    scene.Execute();
    // Only the marked level and the marked prototype sync again, with the instancer ahead of the
    // prim below it. The levels above and below it and the other 31 prototypes stay out.
    EXPECT_EQ(scene.journal.Take(), (std::vector<std::string>{"instancer /top/middle", "rprim /proto3", "commit"}));
}

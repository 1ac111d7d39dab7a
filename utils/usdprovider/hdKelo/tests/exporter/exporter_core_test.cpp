/*
 * Checks the core of the exporter: change bits, the queue of sync events, sample counts, the scene
 * transform, logging, and finding or creating plug-ins. The exporter is given the address of a
 * renderer pointer rather than the pointer itself, so a test attaches or detaches a renderer by
 * assigning `attached`, and the next call sees the change. Events are created with new, passed to
 * pushSyncEvent and executed later by runSyncEvents, which also empties the queue. The last test
 * fills that queue from several threads at once.
 */
#include "exporter_fixture.h"

#include "pxr/base/tf/token.h"

#include <kutils/strings/charstring.h>

#include <algorithm>
#include <thread>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Appends its number to a shared list when it runs.
class NumberedEvent final : public KfuSyncEvent {
public:
    NumberedEvent(int number, std::vector<int>& ran) : _number(number), _ran(ran) {}
    void sync(HdKeloExporter&) override { _ran.push_back(_number); }

private:
    int _number;
    // Refers to the test's own vector, which must therefore outlive the run of the events.
    std::vector<int>& _ran;
};

// Queues a numbered event of its own when it runs.
class RequeueingEvent final : public KfuSyncEvent {
public:
    explicit RequeueingEvent(std::vector<int>& ran) : _ran(ran) {}
    void sync(HdKeloExporter& exporter) override {
        // The marker -1 shows that this event ran; the 99 queued next would show that the new
        // event ran too.
        _ran.push_back(-1);
        exporter.pushSyncEvent(new NumberedEvent(99, _ran));
    }

private:
    std::vector<int>& _ran;
};

TEST_F(ExporterTest, ChangeBitsAccumulateAndPendingChangesStayZero) {
    // Marking with no bits changes nothing. The bits that follow are combined, so 0x40 and 0x4
    // give 0x44.
    exporter.markDirty(0);
    EXPECT_EQ(exporter.changes(), 0u);
    exporter.markDirty(0x40);
    exporter.markDirty(0x4);
    EXPECT_EQ(exporter.changes(), 0x44u);
    std::vector<int> ran;
    exporter.pushSyncEvent(new NumberedEvent(1, ran));
    // A waiting sync event does not count as a pending change.
    EXPECT_EQ(exporter.takePendingChanges(), 0u);
}

TEST_F(ExporterTest, SyncEventsRunOnceInQueueOrder) {
    std::vector<int> ran;
    // Running an empty queue is allowed and does nothing.
    exporter.runSyncEvents();
    EXPECT_TRUE(ran.empty());
    for (int i = 0; i < 3; ++i) exporter.pushSyncEvent(new NumberedEvent(i, ran));
    exporter.runSyncEvents();
    // The second run must find the queue empty, or 0, 1, 2 would appear twice in the list.
    exporter.runSyncEvents();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

TEST_F(ExporterTest, EventsQueuedDuringARunAreDiscardedWithIt) {
    std::vector<int> ran;
    exporter.pushSyncEvent(new RequeueingEvent(ran));
    exporter.pushSyncEvent(new NumberedEvent(1, ran));
    exporter.runSyncEvents();
    exporter.runSyncEvents();
    // There is no 99, neither from the first run nor from the second: the whole queue is dropped
    // after a run, including what was added meanwhile. An event therefore cannot put off work by
    // queueing another one.
    EXPECT_EQ(ran, (std::vector<int>{-1, 1}));
}

TEST_F(ExporterTest, MotionSampleCountFallsBackToTheSceneDefault) {
    exporter.sceneState.renderCameraState.motionSamples = 3;
    struct Case {
        int count;
        bool isStatic;
        int expected;
    };
    // A count of 0 means that none was given, so the scene's 3 applies. A static object gets 1 in
    // either case, even where 5 was asked for.
    for (const Case& c : {Case{0, false, 3}, Case{5, false, 5}, Case{5, true, 1}, Case{0, true, 1}})
        EXPECT_EQ(exporter.motionSampleCount(c.count, c.isStatic), c.expected) << c.count << " " << c.isStatic;
}

TEST(ExporterTokens, ARendererStringBecomesItsTokenAndAMissingOneTheEmptyToken) {
    EXPECT_EQ(HdKeloExporter::tokenFromString(KUtils::CharString("kelo:object")), PXR_NS::TfToken("kelo:object"));
    EXPECT_TRUE(HdKeloExporter::tokenFromString(KUtils::CharString()).IsEmpty());
    EXPECT_TRUE(HdKeloExporter::tokenFromString(KUtils::CharString(nullptr)).IsEmpty());
}

TEST_F(ExporterTest, SceneTransformAppliesOnlyWhenEnabled) {
    // T = (M, o) with M a 90 degree turn about z, S = (scale 2, offset p).
    KUtils::Transform t{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {1, 2, 3}};
    // This transform must have no effect while the switch is off; the one set further down
    // replaces it.
    exporter.sceneTransform = {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {10, 0, 0}};
    KUtils::Transform unchanged = t;
    exporter.applySceneTransform(unchanged);
    EXPECT_EQ(unchanged, t);

    exporter.sceneTransformEnabled = true;
    // A matrix with shear, so that the order of the product shows. M·N has (0, 1, 0) as its first
    // row, while N·M would have (-2, 1, 0); an even scale would give the same matrix both ways.
    exporter.sceneTransform = {{{1, 2, 0}, {0, 1, 0}, {0, 0, 3}}, {10, 0, 0}};
    exporter.applySceneTransform(t);
    // Rows of M·N, and o·N + p.
    EXPECT_EQ(t.m.c0, (KUtils::Vector{0, 1, 0}));
    // The second row of M is (-1, 0, 0), which picks the first row of N, (1, 2, 0), and negates
    // it.
    EXPECT_EQ(t.m.c1, (KUtils::Vector{-1, -2, 0}));
    EXPECT_EQ(t.m.c2, (KUtils::Vector{0, 0, 3}));
    // 1·(1, 2, 0) + 2·(0, 1, 0) + 3·(0, 0, 3) = (1, 4, 9), and adding (10, 0, 0) gives (11, 4, 9).
    EXPECT_EQ(t.offset, (KUtils::Vector{11, 4, 9}));
}

TEST_F(ExporterTest, TracesFollowTheDebugLevelAndKeepOutsideTextVerbatim) {
    // Messages up to this level are passed on, so the one at level 3 appears and the one at level
    // 4 does not.
    exporter.renderSettings.debugLevel = 3;
    HdKeloNode state;
    exporter.finalize(SdfPath("/World/Box"), state);
    make("/World/A", "Node");
    // The percent sign and the braces must come out unchanged, which they would not if the text
    // were used as a format string.
    exporter.log(3, "/v{a=%s}");
    exporter.log(4, "hidden");
    EXPECT_EQ(traces(), (std::vector<std::string>{"HdKeloExporter::finalize(/World/Box)", "/v{a=%s}"}));

    exporter.logSink = nullptr;
    // Level 1 would pass the level check, so it is the missing sink alone that drops this message.
    exporter.log(1, "nowhere");
    EXPECT_EQ(traces().size(), 2u);
}

TEST_F(ExporterTest, WithoutARendererEveryRendererCallAnswersEmpty) {
    attached = nullptr;
    EXPECT_FALSE(exporter.hasRenderer());
    EXPECT_EQ(exporter.getOrCreateSingletonPlugin("kfuSettingsOutput", "SettingsOutput").handle, nullptr);
    EXPECT_EQ(exporter.findFirstPluginOfType("SettingsOutput").handle, nullptr);
    EXPECT_EQ(exporter.getOrCreatePlugin("/a", "Node").handle, nullptr);
    EXPECT_EQ(exporter.getPluginTypeMeta("Node"), nullptr);
    int width = 0, height = 0;
    EXPECT_FALSE(exporter.getImageSize(width, height));
    // The failed calls above must not have left any plug-in behind in the renderer that was
    // detached.
    EXPECT_EQ(pluginCount(), 0);

    // Attached later, the renderer is used from then on.
    attached = facade.get();
    EXPECT_NE(exporter.getOrCreateSingletonPlugin("kfuSettingsOutput", "SettingsOutput").handle, nullptr);
    // The singleton goes by type and not by name: asking for "other" returns the plug-in made as
    // "kfuSettingsOutput", so the count stays at 1.
    EXPECT_EQ(exporter.findFirstPluginOfType("SettingsOutput").handle,
              exporter.getOrCreateSingletonPlugin("other", "SettingsOutput").handle);
    EXPECT_EQ(pluginCount(), 1);
}

TEST_F(ExporterTest, APluginsTypeObjectIsItsTypesDescriptionFromItsOwnRenderer) {
    HdKeloExporterInterface& gate = exporter;
    const Kelo::Plugin node = make("/World/Lamp", "Node");
    const Kelo::PluginMetaImpl* meta = gate.getPluginTypeObject(node);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->typeName(), "Node");
    // The same object and not an equal one: both ways of asking lead to one description per type.
    EXPECT_EQ(meta, exporter.getPluginTypeMeta("Node"));
    EXPECT_EQ(gate.getPluginTypeObject(make("/World/Tex", "TexAColor"))->typeName(), "TexAColor");
    // The plug-in's renderer answers, even with none attached to the exporter.
    attached = nullptr;
    EXPECT_EQ(gate.getPluginTypeObject(node), meta);
    EXPECT_EQ(gate.getPluginTypeObject(Kelo::Plugin{}), nullptr);
    // A valid handle is not enough; with the first field null the answer is null as well.
    EXPECT_EQ(gate.getPluginTypeObject(Kelo::Plugin{nullptr, node.handle, 0}), nullptr);
}

TEST_F(ExporterTest, RendererStateDecidesHasRenderer) {
    EXPECT_FALSE(exporter.hasRenderer());  // a facade without its mode option answers -1
    // This renderer is given the mode that the fixture's facade lacks, so the answer depends on
    // the state of the attached renderer and not merely on the pointer being set.
    KUtils::KeloUsdKeloRenderer withMode(*scene, store, nullptr, 1);
    attached = &withMode;
    EXPECT_TRUE(exporter.hasRenderer());
}

TEST_F(ExporterTest, SceneNameIsWrittenOnlyWhereTheTypeHasIt) {
    const Kelo::Plugin node = make("/World/Lamp", "Node");
    const Kelo::Plugin texture = make("/World/Tex", "TexAColor");
    record(node, "scene_name");
    // The root "/__Prototype_1" does not show up in either string: the first is the prim's own
    // name, and the second has "scene" in the root's place.
    exporter.setSceneName(SdfPath("/__Prototype_1/Lamp"), node, true);
    exporter.setSceneName(SdfPath("/World/Tex"), texture, true);
    EXPECT_EQ(writes, (WriteLog{"scene_name strings [Lamp scene/Lamp] t=0"}));
    // Each slash of the path becomes a bar, including the leading one.
    EXPECT_EQ(exporter.getPluginName(SdfPath("/World/Lamp/Shade")), "|World|Lamp|Shade");
}

TEST_F(ExporterTest, ObjectPropertiesAreReadFromTheSourceAndHashed) {
    SampledValueMap primvars;
    HdKeloTimeSamples samples;
    samples.Resize(1);
    samples.times[0] = 0.0f;
    samples.values[0] = VtValue(true);
    primvars[TfToken("kelo:ObjProperties_wrap_into_rayserver")] = samples;
    HdKeloObjProperties properties;
    const std::uint32_t unset = exporter.readObjectProperties(primvars, properties);
    EXPECT_TRUE(properties.param<bool>(HdKelo::ObjProperty::wrap_into_rayserver).effective());
    EXPECT_EQ(unset, 0u);  // not a hashed setting
    // The map took a copy of the samples, so reusing the variable leaves the earlier entry at
    // true.
    samples.values[0] = VtValue(0.5f);
    primvars[TfToken("kelo:VolumeRenderStats_gen_gi_mult")] = samples;
    const std::uint32_t hashed = exporter.readObjectProperties(primvars, properties);
    // The volume setting is part of the hash, so the result is no longer 0 although the first
    // setting is still in the map.
    EXPECT_NE(hashed, 0u);
    EXPECT_EQ(properties.param<float>(HdKelo::ObjProperty::volume_gen_gi_mult).effective(), 0.5f);
}

TEST(SyncEventConcurrency, EventsQueuedFromManyThreadsRunOnceEach) {
    // The queue needs no renderer, so the exporter gets the address of a null pointer.
    Kelo::KeloRenderer* none = nullptr;
    HdKeloExporter exporter(&none);
    constexpr int kThreads = 8;
    constexpr int kPerThread = 50;
    std::vector<int> ran;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Every event has its own number that also tells its thread: event 7 of thread 3 is 3
            // * 50 + 7 = 157. The threads only pass on a reference to `ran`; it is written during
            // the run, after they have all been joined.
            for (int i = 0; i < kPerThread; ++i) exporter.pushSyncEvent(new NumberedEvent(t * kPerThread + i, ran));
        });
    for (std::thread& thread : threads) thread.join();
    exporter.runSyncEvents();
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(kThreads * kPerThread));
    // Each thread's events keep their order within the queue.
    std::vector<int> last(kThreads, -1);
    std::vector<int> seen(kThreads * kPerThread, 0);
    for (int number : ran) {
        ++seen[static_cast<std::size_t>(number)];
        // Integer division gives the thread back, as in 157 / 50 = 3.
        const int thread = number / kPerThread;
        EXPECT_GT(number, last[static_cast<std::size_t>(thread)]);
        last[static_cast<std::size_t>(thread)] = number;
    }
    // All 400 numbers must have been seen exactly once; the size check alone would miss one event
    // lost and another run twice.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kThreads * kPerThread);
    exporter.runSyncEvents();
    EXPECT_EQ(ran.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace

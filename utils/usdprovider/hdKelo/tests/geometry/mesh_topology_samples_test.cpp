/*
 * Runs dropChangingTopologySamples on position samples whose point counts vary across the shutter,
 * and checks which samples remain and whether a warning is raised. Each case turns its counts into
 * samples, passes them with the velocity flag, then compares the sizes left in the same vector.
 * The fixture's mesh supplies the points that replace a rejected set.
 */
#include "mesh_sync_fixture.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

ListSample topologySample(int count, double time) {
    ListSample sample;
    sample.list.allocate(count);
    for (std::int32_t i = 0; i < count; ++i) sample.list[i] = {static_cast<float>(i), 0.0f, 0.0f};
    sample.time = time;
    return sample;
}

TEST_F(MeshSyncTest, ChangingTopologyInsideTheShutterKeepsOneSampleOfThePoints) {
    struct TopologyCase {
        std::vector<int> counts;
        int velocityUsed;
        // Counts after the check; one sample means the delegate's four points.
        std::vector<int> kept;
        bool warned;
    };
    // Empty samples do not count as a change: {100, 0, 100} stays whole, while {0, 100, 0, 120}
    // collapses because 100 and 120 differ. Velocity use affects only the warning, not the
    // collapse.
    const TopologyCase cases[] = {
        {{100}, 0, {100}, false},
        {{100, 0, 100}, 0, {100, 0, 100}, false},
        {{0, 100, 100}, 0, {0, 100, 100}, false},
        {{100, 120}, 1, {4}, false},
        {{100, 120}, 0, {4}, true},
        {{0, 100, 0, 120}, 0, {4}, true},
    };
    addMesh("/World/changing");
    const SdfPath id("/World/changing");
    const std::string warning =
        "/World/changing: Changing topology is detected, but velocity is not used - vertex samples will be ignored!";
    for (const TopologyCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.counts) + " velocity " + std::to_string(c.velocityUsed));
        std::vector<ListSample> samples;
        for (std::size_t k = 0; k < c.counts.size(); ++k) samples.push_back(topologySample(c.counts[k], 0.1 * k));
        // The message log grows over the whole loop, so a case is judged by the difference in its
        // size.
        const std::size_t warningsBefore = progress.textsAt(KUtils::kMessageWarning).size();
        dropChangingTopologySamples(exporter, &scripted, id, SampledValueMap(), c.velocityUsed, samples);
        std::vector<int> kept;
        for (const ListSample& sample : samples) kept.push_back(sample.list.count());
        EXPECT_EQ(kept, c.kept);
        const std::vector<std::string> warnings = progress.textsAt(KUtils::kMessageWarning);
        ASSERT_EQ(warnings.size() - warningsBefore, c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(warnings.back(), warning);
        }
    }
}

}  // namespace

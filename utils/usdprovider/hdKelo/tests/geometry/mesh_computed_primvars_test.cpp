#include "mesh_sync_fixture.h"

#include "pxr/imaging/hd/extComputationContext.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace strand_reads;

namespace {

// Meshes whose points come from a computation that lifts its scene input
// "rest" by its input "lift" along z (10 at time 0).
class MeshComputedPrimvarsTest : public MeshSyncTest {
protected:
    MeshComputedPrimvarsTest() {
        add(HdPrimTypeTokens->extComputation, lifter)
            .SceneInput(rest, VtValue(quadStripPoints(1)))
            .SceneInput(lift, VtValue(10.0f), 0.0f)
            .Output(HdTokens->points)
            .Kernel([this](HdExtComputationContext& context) {
                ++runs;
                VtArray<GfVec3f> points = context.GetInputValue(rest).Get<VtArray<GfVec3f>>();
                const float by = context.GetInputValue(lift).Get<float>();
                for (GfVec3f& point : points) point[2] += by;
                context.SetOutputValue(HdTokens->points, VtValue(points));
            });
    }

    const SdfPath lifter{"/World/lifter"};
    const TfToken rest{"rest"}, lift{"lift"};
    int runs = 0;
};

TEST_F(MeshComputedPrimvarsTest, DirtyComputedPrimvarsAreCollectedWithTheirSamplesOverAuthoredOnes) {
    const TfToken authored("authored");
    edit(lifter).SceneInput(lift, VtValue(20.0f), 1.0f);
    add(HdPrimTypeTokens->mesh, SdfPath("/World/skinned"))
        .Primvar(authored, HdInterpolationConstant, VtValue(1))
        .Primvar(HdTokens->points, HdInterpolationVertex, VtValue(quadStripPoints(1)))
        .ComputedPrimvar(HdTokens->points, HdInterpolationVertex, lifter, HdTokens->points)
        .ComputedPrimvar(authored, HdInterpolationConstant, lifter, HdTokens->points);
    SampledValueMap primvars;
    collectPrimvars(&scripted, SdfPath("/World/skinned"), primvars, HdChangeTracker::DirtyPoints);
    // Only the points are dirty: the authored primvar keeps its own value.
    ASSERT_TRUE(primvars.contains(HdTokens->points));
    const HdKeloPrimvarEntry& points = primvars.at(HdTokens->points);
    EXPECT_TRUE(points.computed);
    EXPECT_EQ(points.interpolation, HdInterpolationVertex);
    ASSERT_EQ(points.count, 2u);
    EXPECT_EQ(points.times[1], 1.0f);
    EXPECT_EQ(points.values[1].Get<VtArray<GfVec3f>>()[0], GfVec3f(0, 0, 20));
    EXPECT_FALSE(primvars.at(authored).computed);

    // Another primvar's edit: the points, computed and clean, keep their
    // samples (a smooth-normal or mesh export of that sync still reads them).
    collectPrimvars(&scripted, SdfPath("/World/skinned"), primvars, HdChangeTracker::DirtyPrimvar);
    ASSERT_TRUE(primvars.contains(HdTokens->points));
    EXPECT_TRUE(primvars.at(HdTokens->points).computed);
    EXPECT_EQ(primvars.at(HdTokens->points).count, 2u);
    EXPECT_TRUE(primvars.at(authored).computed);

    // Without its computation a primvar is the authored value again.
    SampledValueMap fresh;
    collectPrimvars(&scripted, SdfPath("/World/skinned"), fresh);
    EXPECT_FALSE(fresh.at(authored).computed);
}

TEST_F(MeshComputedPrimvarsTest, AMeshTakesItsComputedPointsBeforeTheAuthoredOnes) {
    TestMesh& mesh = addMesh("/World/skinned");
    edit(mesh.GetId()).ComputedPrimvar(HdTokens->points, HdInterpolationVertex, lifter, HdTokens->points);
    syncAll(mesh);
    ASSERT_GT(runs, 0);
    const std::vector<GfVec3f> points = vectors(geometryOf(mesh), "vertices");
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0], GfVec3f(0, 0, 10));
    EXPECT_EQ(points[3], GfVec3f(1, 1, 10));

    // A sync whose points are clean runs no computation.
    const int before = runs;
    sync(mesh, HdChangeTracker::DirtyTransform);
    EXPECT_EQ(runs, before);
}

}  // namespace

/*
 * Runs chained computations through HdExtComputationUtils against a scripted scene and compares
 * the computed "points" with values worked out by hand. The scene delegate supplies inputs,
 * outputs and kernels, and the mesh's primvar descriptors lead the utilities to the last
 * computation, from which they reach the earlier one. Further tests cover limits on the sample
 * count, chains that cannot finish, and the delegate's answers for subdivision tags and geometry
 * subsets.
 */
#include "pxr/imaging/hd/extComputationUtils.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "recording_render_delegate.h"
#include "usd/hd_testing.h"

#include <gtest/gtest.h>

#include <functional>

PXR_NAMESPACE_USING_DIRECTIVE
using pellorn::usd::ScriptedSceneDelegate;

namespace {

// A scene whose mesh takes "points" from a chain of two computations: the
// first offsets its scene input "rest" by "shift", the second doubles it.
struct ExtComputationScene {
    ExtComputationScene() {
        // "rest" has samples at times 0 and 1 and "shift" has one at 0.5, so the two inputs
        // together give three distinct times. A lone sample is held at every time, so "shift" is
        // 10 throughout.
        scene.Add(ScriptedSceneDelegate::Kind::Sprim, HdPrimTypeTokens->extComputation, offset)
            .SceneInput(rest, VtValue(VtFloatArray{1.0f, 2.0f}), 0.0f)
            .SceneInput(rest, VtValue(VtFloatArray{3.0f, 4.0f}), 1.0f)
            .SceneInput(shift, VtValue(10.0f), 0.5f)
            .Output(moved)
            .Kernel([this](HdExtComputationContext& context) {
                // The kernel works on its own array, so changing it leaves the input value in the
                // context as it was.
                VtFloatArray out = context.GetInputValue(rest).Get<VtFloatArray>();
                const float by = context.GetInputValue(shift).Get<float>();
                for (float& value : out) value += by;
                context.SetOutputValue(moved, VtValue(out));
            });
        // The input "moved" is bound to the output "moved" of the first computation, which
        // therefore has to run before this kernel.
        scene.Add(ScriptedSceneDelegate::Kind::Sprim, HdPrimTypeTokens->extComputation, twice)
            .ComputationInput(moved, offset, moved)
            .Output(HdTokens->points)
            .Kernel([this](HdExtComputationContext& context) {
                VtFloatArray out = context.GetInputValue(moved).Get<VtFloatArray>();
                for (float& value : out) value *= 2.0f;
                context.SetOutputValue(HdTokens->points, VtValue(out));
            });
        scene.Add(ScriptedSceneDelegate::Kind::Rprim, HdPrimTypeTokens->mesh, mesh)
            .ComputedPrimvar(HdTokens->points, HdInterpolationVertex, twice, HdTokens->points);
    }
    HdExtComputationPrimvarDescriptorVector descriptors() {
        return scene.GetExtComputationPrimvarDescriptors(mesh, HdInterpolationVertex);
    }

    // Declaration order matters: the render delegate takes the journal, the index takes the render
    // delegate and the scene takes the index, so each must be built after what it uses and
    // destroyed before it. The paths and tokens can come last because only the constructor body
    // reads them, after all members exist.
    pellorn::hd::testing::Journal journal;
    pellorn::hd::testing::RecordingRenderDelegate renderDelegate{journal};
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    ScriptedSceneDelegate scene{index.get(), SdfPath("/scene")};
    const SdfPath offset{"/comp/offset"}, twice{"/comp/twice"}, mesh{"/mesh"};
    const TfToken rest{"rest"}, shift{"shift"}, moved{"moved"};
};

// Inheriting the scene lets test bodies name its members directly, and each test gets a newly
// built one.
class HdExtComputationUtilsTest : public ::testing::Test, protected ExtComputationScene {};

TEST_F(HdExtComputationUtilsTest, AChainRunsInInputOrderAtEveryAuthoredInputTime) {
    HdExtComputationUtils::SampledValueStore<4> store;
    HdExtComputationUtils::SampleComputedPrimvarValues(descriptors(), &scene, 4, &store);
    ASSERT_EQ(store.count(HdTokens->points), 1u);
    const HdTimeSampleArray<VtValue, 4>& points = store.at(HdTokens->points);
    // The inputs are authored at 0, 0.5 and 1: "rest" is interpolated at 0.5.
    ASSERT_EQ(points.count, 3u);
    EXPECT_EQ(points.times[0], 0.0f);
    EXPECT_EQ(points.times[1], 0.5f);
    EXPECT_EQ(points.times[2], 1.0f);
    // At time 0, "rest" is {1, 2}: adding 10 and doubling gives {22, 24}. At 0.5 it blends to {2,
    // 3}, giving {24, 26}, and at 1 it is {3, 4}, giving {26, 28}.
    EXPECT_EQ(points.values[0].Get<VtFloatArray>(), (VtFloatArray{22.0f, 24.0f}));
    EXPECT_EQ(points.values[1].Get<VtFloatArray>(), (VtFloatArray{24.0f, 26.0f}));
    EXPECT_EQ(points.values[2].Get<VtFloatArray>(), (VtFloatArray{26.0f, 28.0f}));

    // The unsampled call matches the sample at time 0.
    const HdExtComputationUtils::ValueStore atZero = HdExtComputationUtils::GetComputedPrimvarValues(descriptors(), &scene);
    EXPECT_EQ(atZero.at(HdTokens->points).Get<VtFloatArray>(), (VtFloatArray{22.0f, 24.0f}));
}

TEST_F(HdExtComputationUtilsTest, MoreInputTimesThanAskedAreSpreadFromFirstToLast) {
    // A third "rest" sample brings the input times to 0, 0.5, 1 and 2. With two samples asked for,
    // the result keeps the ends, 0 and 2, rather than the first two times.
    scene.Edit(offset).SceneInput(rest, VtValue(VtFloatArray{5.0f, 6.0f}), 2.0f);
    HdExtComputationUtils::SampledValueStore<4> store;
    // The limit of 2 is the argument; the store's template capacity of 4 does not raise it.
    HdExtComputationUtils::SampleComputedPrimvarValues(descriptors(), &scene, 2, &store);
    const HdTimeSampleArray<VtValue, 4>& points = store.at(HdTokens->points);
    ASSERT_EQ(points.count, 2u);
    EXPECT_EQ(points.times[0], 0.0f);
    EXPECT_EQ(points.times[1], 2.0f);
}

TEST_F(HdExtComputationUtilsTest, AFailedOrLoopingChainGivesItsPrimvarNoSamples) {
    struct BrokenChainRow {
        const char* label;
        std::function<void(ExtComputationScene&)> breakIt;
    };
    const BrokenChainRow rows[] = {
        {"kernel error", [](ExtComputationScene& s) {
             s.scene.Edit(s.offset).Kernel([](HdExtComputationContext& context) { context.RaiseComputationError(); });
         }},
        {"missing input", [](ExtComputationScene& s) {
             // The first computation has no output called "absent", so this input cannot be
             // filled.
             s.scene.Edit(s.twice).ComputationInput(TfToken("absent"), s.offset, TfToken("absent"));
         }},
        {"no kernel", [](ExtComputationScene& s) { s.scene.Edit(s.twice).Kernel({}); }},
        {"loop", [](ExtComputationScene& s) {
             // The first computation now needs the second's output while the second still needs
             // the first's, so neither can go first.
             s.scene.Edit(s.offset).ComputationInput(s.moved, s.twice, HdTokens->points);
         }},
    };
    for (const BrokenChainRow& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row breaks a scene of its own, so one row's damage does not carry into the next.
        ExtComputationScene fresh;
        row.breakIt(fresh);
        HdExtComputationUtils::SampledValueStore<4> store;
        HdExtComputationUtils::SampleComputedPrimvarValues(fresh.descriptors(), &fresh.scene, 4, &store);
        // The primvar is left out of the store altogether, not entered with a sample count of
        // zero.
        EXPECT_EQ(store.count(HdTokens->points), 0u);
    }
}

TEST(HdScriptedSubdivTags, TheDelegateAnswersThePrimsTagsAndTopologySubsets) {
    pellorn::hd::testing::Journal journal;
    pellorn::hd::testing::RecordingRenderDelegate renderDelegate{journal};
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    ScriptedSceneDelegate scene{index.get(), SdfPath("/scene")};
    PxOsdSubdivTags tags;
    // One crease through three vertices: the single length, 3, matches the number of indices, and
    // the one weight applies to the whole crease.
    tags.SetCreaseLengths(VtIntArray{3});
    tags.SetCreaseIndices(VtIntArray{0, 1, 2});
    tags.SetCreaseWeights(VtFloatArray{2.5f});
    HdMeshTopology topology;
    topology.geomSubsets.push_back({HdGeomSubset::TypeFaceSet, SdfPath("/mesh/red"), SdfPath("/Looks/Red"), {0}});
    scene.Add(ScriptedSceneDelegate::Kind::Rprim, HdPrimTypeTokens->mesh, SdfPath("/mesh"))
        .SubdivTags(tags)
        .Topology(topology);
    EXPECT_EQ(scene.GetSubdivTags(SdfPath("/mesh")), tags);
    EXPECT_EQ(scene.GetMeshTopology(SdfPath("/mesh")).geomSubsets, topology.geomSubsets);
    // A path that was never added answers default tags.
    EXPECT_EQ(scene.GetSubdivTags(SdfPath("/other")), PxOsdSubdivTags());
}

}  // namespace

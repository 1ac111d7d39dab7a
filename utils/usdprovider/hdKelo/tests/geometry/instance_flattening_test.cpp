/*
 * Checks how nested levels of instances are folded into one. A level is a cache of transform
 * samples and per-instance primvars, and merging a parent rewrites the child cache in place. Child
 * c under parent p lands at p * childCount + c, for transforms and primvars alike, so the two stay
 * aligned. The first tests fill caches by hand, while the last goes from a scripted scene through
 * synced instancers to flattenInstanceData.
 */
#include "hdKelo/exporter/exporter.h"
#include "hdKelo/prims/instance_flattening.h"

#include "pxr/base/gf/vec3f.h"
#include "pxr/imaging/hd/instancer.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/tokens.h"
#include "usd/hd_testing.h"

#include <gtest/gtest.h>

#include "../instancer_render_delegate.h"
#include "primvar_samples.h"
#include "test_matrices.h"

#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE
using pellorn::usd::ScriptedSceneDelegate;

namespace {

// A level of `count` instances at (step * i) along x, and its samples' times.
HdKeloInstanceCache& fillFlatteningLevel(HdKeloInstanceCache& level, std::size_t count, const GfVec3d& step,
                                         std::initializer_list<float> times = {0.0f}) {
    // Resize has to come first, since it makes room for the times and values stored by the loop.
    level.transforms.Resize(static_cast<unsigned int>(times.size()));
    std::size_t s = 0;
    for (float time : times) {
        VtArray<GfMatrix4d> placed(count);
        for (std::size_t i = 0; i < count; ++i) {
            // The sample's time is added to x so that samples differ and resampling can be seen.
            // With a step of (1, 0, 0), instance 2 at time 0.5 stands at x = 2.5.
            const GfVec3d at = step * static_cast<double>(i) + GfVec3d(time, 0, 0);
            placed[i] = translation(at[0], at[1], at[2]);
        }
        level.transforms.times[s] = time;
        // The index advances only here, after the time has been stored, so a time and its
        // transforms share one slot.
        level.transforms.values[s++] = std::move(placed);
    }
    return level;
}

// Children step along x and parents along y, which gives each of the six results its own position.
// Child 2 under parent 1 is element 1 * 3 + 2 = 5 and stands at (2, 10, 0).
TEST(FlattenedInstancing, EveryChildInstanceIsPlacedUnderEveryParentInstanceInParentOrder) {
    HdKeloInstanceCache child, parent;
    fillFlatteningLevel(child, 3, GfVec3d(1, 0, 0));
    fillFlatteningLevel(parent, 2, GfVec3d(0, 10, 0));
    mergeParentInstances(child, parent);
    ASSERT_EQ(instanceCount(child), 6u);
    for (std::size_t p = 0; p < 2; ++p)
        for (std::size_t c = 0; c < 3; ++c) {
            SCOPED_TRACE(testing::Message() << "p" << p << " c" << c);
            EXPECT_EQ(child.transforms.values[0][p * 3 + c],
                      translation(static_cast<double>(c), 10.0 * static_cast<double>(p), 0));
        }
}

// A child's array is repeated whole for each parent, while a parent's value is held for all
// children under it: with three children, {7, 8} becomes 7, 7, 7, 8, 8, 8. The parent's 9s under
// "both" must not appear, not even where the child's array runs out.
TEST(FlattenedInstancing, PrimvarsAreTiledChildWithinParentAndTheChildWinsANameBothHave) {
    HdKeloInstanceCache child, parent;
    fillFlatteningLevel(child, 3, GfVec3d(1, 0, 0));
    fillFlatteningLevel(parent, 2, GfVec3d(0, 1, 0));
    putPrimvarSample(child.primvars, TfToken("a"), VtValue(VtFloatArray{1, 2, 3})).interpolation = HdInterpolationInstance;
    putPrimvarSample(parent.primvars, TfToken("b"), VtValue(VtFloatArray{7, 8}));
    putPrimvarSample(child.primvars, TfToken("both"), VtValue(VtIntArray{4, 5}));
    putPrimvarSample(parent.primvars, TfToken("both"), VtValue(VtIntArray{9, 9}));
    putPrimvarSample(parent.primvars, TfToken("doubles"), VtValue(VtDoubleArray{1, 2}));
    mergeParentInstances(child, parent);

    const auto merged = [&](const char* name) { return valueAtTimeZero(child.primvars.at(TfToken(name))); };
    EXPECT_EQ(merged("a").Get<VtFloatArray>(), (VtFloatArray{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(child.primvars.at(TfToken("a")).interpolation, HdInterpolationInstance);
    EXPECT_EQ(merged("b").Get<VtFloatArray>(), (VtFloatArray{7, 7, 7, 8, 8, 8}));
    // A shorter child array leaves the rest of each block at zero.
    EXPECT_EQ(merged("both").Get<VtIntArray>(), (VtIntArray{4, 5, 0, 4, 5, 0}));
    // The double array keeps its name in the merged map but has no samples, so a reader must check
    // the count before taking a value.
    ASSERT_TRUE(child.primvars.contains(TfToken("doubles")));
    EXPECT_EQ(child.primvars.at(TfToken("doubles")).count, 0u);
}

// Levels multiplying past the renderer's copy bound stop there: the first
// parents keep all their children, the later ones none, and the primvars
// stop with the transforms.
TEST(FlattenedInstancing, MergedLevelsStopAtTheCopyBound) {
    // Unbounded, these levels would give 1024 * 2048 = 2097152 instances.
    HdKeloInstanceCache child, parent;
    fillFlatteningLevel(child, 1024, GfVec3d(1, 0, 0));
    fillFlatteningLevel(parent, 2048, GfVec3d(0, 1, 0));
    VtFloatArray perParent(2048);
    for (std::size_t p = 0; p < perParent.size(); ++p) perParent[p] = static_cast<float>(p);
    putPrimvarSample(parent.primvars, TfToken("b"), VtValue(perParent));
    mergeParentInstances(child, parent);
    ASSERT_EQ(instanceCount(child), kMaxFlattenedInstances);
    const std::size_t last = kMaxFlattenedInstances - 1;
    // The last kept element must be child 1023, the final one of its parent, so the cut falls
    // between two parents and not inside a block of 1024.
    EXPECT_EQ(child.transforms.values[0][last], translation(1023.0, static_cast<double>(last / 1024), 0));
    const VtFloatArray tiled = valueAtTimeZero(child.primvars.at(TfToken("b"))).Get<VtFloatArray>();
    ASSERT_EQ(tiled.size(), kMaxFlattenedInstances);
    EXPECT_EQ(tiled[last], static_cast<float>(last / 1024));

    // A further level keeps the bound.
    HdKeloInstanceCache outer;
    // The child is already at the bound, so multiplying it by 20 more parents must leave the count
    // where it is.
    fillFlatteningLevel(outer, 20, GfVec3d(0, 0, 1));
    mergeParentInstances(child, outer);
    EXPECT_EQ(instanceCount(child), kMaxFlattenedInstances);
}

// The child has samples at 0 and 1 and the parent at 0, 0.5 and 1, so the child takes over the
// parent's three times and is resampled to them.
TEST(FlattenedInstancing, TheLevelWithMoreSamplesGivesTheTimes) {
    HdKeloInstanceCache child, parent;
    fillFlatteningLevel(child, 1, GfVec3d(0, 0, 0), {0.0f, 1.0f});
    fillFlatteningLevel(parent, 1, GfVec3d(0, 0, 0), {0.0f, 0.5f, 1.0f});
    combineInstanceTransforms(child, parent);
    ASSERT_EQ(child.transforms.count, 3u);
    EXPECT_EQ(child.transforms.times[1], 0.5f);
    // Both levels move along x with time: the child resampled at 0.5 adds its 0.5.
    EXPECT_EQ(child.transforms.values[1][0], translation(1.0, 0, 0));

    // A child without samples has no instances to place. It still takes the parent's three times,
    // but the array at the first of them stays empty.
    HdKeloInstanceCache unsampled;
    combineInstanceTransforms(unsampled, parent);
    ASSERT_EQ(unsampled.transforms.count, 3u);
    EXPECT_TRUE(unsampled.transforms.values[0].empty());
}

TEST(FlattenedInstancing, AChainOfInstancersIsFlattenedIntoTheInnermostRecord) {
    InstancerRenderDelegate renderDelegate;
    const std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    ScriptedSceneDelegate scene{index.get(), SdfPath("/scene")};
    const SdfPath prototype("/P"), inner("/Inner"), outer("/Outer");
    using Kind = ScriptedSceneDelegate::Kind;
    scene.Add(Kind::Instancer, TfToken(), inner)
        .Instancer(outer)
        .InstanceIndices(prototype, {0, 1, 2})
        .Primvar(HdInstancerTokens->instanceTranslations, HdInterpolationInstance,
                 VtValue(VtArray<GfVec3f>{GfVec3f(1, 0, 0), GfVec3f(2, 0, 0), GfVec3f(3, 0, 0)}))
        .Primvar(TfToken("kelo:ObjProperties_objectID"), HdInterpolationInstance, VtValue(VtIntArray{1, 2, 3}));
    scene.Add(Kind::Instancer, TfToken(), outer)
        .InstanceIndices(inner, {0, 1})
        .Primvar(HdInstancerTokens->instanceTranslations, HdInterpolationInstance,
                 VtValue(VtArray<GfVec3f>{GfVec3f(0, 10, 0), GfVec3f(0, 20, 0)}));
    scene.Populate();
    // Populating only sets up the instancers. This call syncs the inner one and its parents, and
    // without it there would be no instancer data to flatten.
    HdInstancer::_SyncInstancerAndParents(*index, inner);

    // The exporter takes the address of a renderer pointer, here a null one. The pointer is
    // declared first so that it outlives the exporter.
    Kelo::KeloRenderer* none = nullptr;
    HdKeloExporter exporter{&none};
    HdKeloNode node;
    const HdKeloInstanceCache& flat = flattenInstanceData(exporter, &scene, node, inner, 0, prototype);
    ASSERT_EQ(instanceCount(flat), 6u);
    EXPECT_EQ(flat.transforms.values[0][0], translation(1, 10, 0));
    // Element 5 is inner instance 2 under outer instance 1: (3, 0, 0) and (0, 20, 0) add up to (3,
    // 20, 0).
    EXPECT_EQ(flat.transforms.values[0][5], translation(3, 20, 0));
    EXPECT_EQ(valueAtTimeZero(flat.primvars.at(TfToken("kelo:ObjProperties_objectID"))).Get<VtIntArray>(),
              (VtIntArray{1, 2, 3, 1, 2, 3}));
}

}  // namespace

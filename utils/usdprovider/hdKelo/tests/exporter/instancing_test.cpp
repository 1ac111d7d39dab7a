/*
 * Checks how the exporter turns a Hydra instancer into placements for one prim. A scripted scene
 * delegate supplies translations and primvars, the instancer is synced through the render index,
 * and syncInstancing then answers 1 for a prototype with several copies, -1 for a single copy
 * folded into the prim, and 0 when nothing is placed. The placements live in a record per prim and
 * instancer that is reused until the records are cleared. Further tests work on that record
 * directly, resampling its transforms and combining them with the prim's own, and on the helpers
 * that pick primvar elements by instance index.
 */
#include "hdKelo/exporter/exporter.h"

#include "pxr/base/gf/vec4d.h"
#include "pxr/imaging/hd/instancer.h"
#include "pxr/imaging/hd/renderDelegate.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/resourceRegistry.h"
#include "pxr/imaging/hd/tokens.h"
#include "usd/hd_testing.h"

#include <gtest/gtest.h>

#include "../instancer_render_delegate.h"

#include "test_matrices.h"

#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE
using pellorn::usd::ScriptedSceneDelegate;
using Kind = ScriptedSceneDelegate::Kind;

namespace {

// Makes plain instancers and nothing else.
const SdfPath kInstancer("/I");
const SdfPath kPrim("/P");

class InstancingTest : public ::testing::Test {
protected:
    InstancingTest() {
        // Element i of each array belongs to instance index i. Index 1, for example, means
        // translation (0, 2, 0), object ID 6 and green.
        scene.Add(Kind::Instancer, TfToken(), kInstancer)
            .Primvar(HdInstancerTokens->instanceTranslations, HdInterpolationInstance,
                     VtValue(VtArray<GfVec3f>{GfVec3f(1, 0, 0), GfVec3f(0, 2, 0), GfVec3f(0, 0, 3)}))
            .Primvar(TfToken("kelo:ObjProperties_objectID"), HdInterpolationInstance, VtValue(VtArray<int>{5, 6, 7}))
            .Primvar(HdTokens->displayColor, HdInterpolationInstance,
                     VtValue(VtArray<GfVec3f>{GfVec3f(1, 0, 0), GfVec3f(0, 1, 0), GfVec3f(0, 0, 1)}))
            .Primvar(TfToken("other"), HdInterpolationInstance, VtValue(VtArray<float>{1, 2, 3}));
    }
    int sync(const VtIntArray& indices) {
        scene.Edit(kInstancer).InstanceIndices(kPrim, indices);
        return sync();
    }
    // The record of one instance under an instancer moving along x through
    // the times -1, 0, 1 and 2.
    HdKeloInstanceCache& recordOverFourTimes() {
        // The instancer sits at (t, 0, 0) and instance 0 adds (1, 0, 0), so the expected placement
        // at time t is (1 + t, 0, 0). Callers still have to run computeTransforms on the returned
        // record.
        auto instancer = scene.Edit(kInstancer);
        for (float t : {-1.0f, 0.0f, 1.0f, 2.0f}) instancer.Transform(translation(t, 0, 0), t);
        scene.Edit(kInstancer).InstanceIndices(kPrim, {0});
        scene.Populate();
        HdInstancer::_SyncInstancerAndParents(*index, kInstancer);
        return exporter.findInstanceRecord(kPrim, kInstancer);
    }
    int sync() {
        scene.Populate();
        // The instancer has to be synced before the exporter asks for placements, because its
        // translations are pulled from the delegate in this step. The call also walks up to parent
        // instancers.
        HdInstancer::_SyncInstancerAndParents(*index, kInstancer);
        return exporter.syncInstancing(&scene, kInstancer, kPrim, 0, {}, primvars, placed);
    }

    // Declaration order is part of the setup: the index is built on the delegate and the scene on
    // the index, and destruction runs in reverse, so the render delegate outlives the index that
    // uses it.
    InstancerRenderDelegate renderDelegate;
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    ScriptedSceneDelegate scene{index.get(), SdfPath("/scene")};
    // No renderer is attached. These tests look at records, samples and return values, none of
    // which needs a plug-in.
    Kelo::KeloRenderer* none = nullptr;
    HdKeloExporter exporter{&none};
    SampledValueMap primvars;
    HdKeloMatrixSamples placed;
};

TEST_F(InstancingTest, SeveralCopiesMakeAPrototype) {
    EXPECT_EQ(sync({0, 2}), 1);
    const HdKeloInstanceCache& record = exporter.findInstanceRecord(kPrim, kInstancer);
    // The count is the number of time samples, while the size of values[0] is the number of
    // copies. Indices 0 and 2 therefore give one sample holding two matrices, in index order.
    ASSERT_EQ(record.transforms.count, 1u);
    ASSERT_EQ(record.transforms.values[0].size(), 2u);
    EXPECT_EQ(record.transforms.values[0][0], translation(1, 0, 0));
    EXPECT_EQ(record.transforms.values[0][1], translation(0, 0, 3));
    // With a prototype the prim's own data stays untouched; the primvars and the placement are
    // filled in for a folded copy.
    EXPECT_TRUE(primvars.empty());
    EXPECT_EQ(placed.count, 0u);
}

TEST_F(InstancingTest, OneCopyIsFoldedIntoThePrim) {
    HdKeloTimeSamples own;
    own.Resize(1);
    // The prim brings its own colour, which must win over the green of instance 1.
    own.values[0] = VtValue(VtArray<GfVec3f>{GfVec3f(9, 9, 9)});
    primvars[HdTokens->displayColor] = own;
    EXPECT_EQ(sync({1}), -1);
    ASSERT_EQ(placed.count, 1u);
    EXPECT_EQ(placed.times[0], 0.0f);
    EXPECT_EQ(placed.values[0], translation(0, 2, 0));
    // The copy's primvars join the prim's, except those it has itself.
    const VtValue id = valueAtTimeZero(primvars.at(TfToken("kelo:ObjProperties_objectID")));
    EXPECT_EQ(id.Get<VtArray<int>>(), (VtArray<int>{6}));
    EXPECT_EQ(valueAtTimeZero(primvars.at(HdTokens->displayColor)).Get<VtArray<GfVec3f>>()[0], GfVec3f(9, 9, 9));
    // The instancer has this primvar too, yet it stays out: not everything authored on an
    // instancer is handed to the prim.
    EXPECT_FALSE(primvars.contains(TfToken("other")));
}

// No instance indices were set for the prim, so there are no copies.
TEST_F(InstancingTest, NoCopyHidesThePrim) {
    EXPECT_EQ(sync(), 0);
}

// The parent has no instances of its own. Copies multiply through the levels, so two copies under
// a parent with none leave none.
TEST_F(InstancingTest, AParentThatPlacesNothingHidesThePrim) {
    scene.Add(Kind::Instancer, TfToken(), SdfPath("/J"));
    scene.Edit(kInstancer).Instancer(SdfPath("/J"));
    EXPECT_EQ(sync({0, 1}), 0);
}

TEST_F(InstancingTest, SyncsOfOneFrameShareTheRecordUntilCleared) {
    EXPECT_EQ(sync({0, 1}), 1);
    scene.Edit(kInstancer).InstanceIndices(kPrim, {2});
    // The indices now name one copy, but the record made for two still answers, hence 1. After
    // clearing, the new indices are read and the single copy gives -1 with the translation of
    // instance 2. The exporter is called directly here, without the helper that syncs the
    // instancer first.
    EXPECT_EQ(exporter.syncInstancing(&scene, kInstancer, kPrim, 0, {}, primvars, placed), 1);
    exporter.clearInstanceRecords();
    EXPECT_EQ(exporter.syncInstancing(&scene, kInstancer, kPrim, 0, {}, primvars, placed), -1);
    EXPECT_EQ(placed.values[0], translation(0, 0, 3));
}

TEST_F(InstancingTest, RequestedSamplesAreSpreadOverTheAuthoredTimes) {
    HdKeloInstanceCache& record = recordOverFourTimes();
    // Three samples over the authored range from -1 to 2 lie 1.5 apart, at -1, 0.5 and 2. At 0.5
    // the instancer is halfway between 0 and 1, so the placement is 0.5 + 1 = 1.5 along x.
    record.computeTransforms(&scene, kInstancer, kPrim, 3);
    ASSERT_EQ(record.transforms.count, 3u);
    EXPECT_EQ(record.transforms.times[0], -1.0f);
    EXPECT_EQ(record.transforms.times[1], 0.5f);
    EXPECT_EQ(record.transforms.times[2], 2.0f);
    // Instance translation (1, 0, 0) after the instancer's own, resampled.
    EXPECT_EQ(record.transforms.values[1][0], translation(1.5, 0, 0));
}

TEST_F(InstancingTest, UnchangingTransformsCollapseToTimeZero) {
    // The same offsets are authored at times 5 and 6. Equal samples carry no motion, so one is
    // kept, and it is moved to time 0 instead of staying at 5.
    const VtValue offsets(VtArray<GfVec3f>{GfVec3f(4, 0, 0)});
    const SdfPath still("/K");
    scene.Add(Kind::Instancer, TfToken(), still)
        .Primvar(HdInstancerTokens->instanceTranslations, HdInterpolationInstance, offsets, 5.0f)
        .Primvar(HdInstancerTokens->instanceTranslations, HdInterpolationInstance, offsets, 6.0f)
        .InstanceIndices(kPrim, {0});
    scene.Populate();
    HdInstancer::_SyncInstancerAndParents(*index, still);
    EXPECT_EQ(exporter.syncInstancing(&scene, still, kPrim, 0, {}, primvars, placed), -1);
    ASSERT_EQ(placed.count, 1u);
    EXPECT_EQ(placed.times[0], 0.0f);
    EXPECT_EQ(placed.values[0], translation(4, 0, 0));
}

TEST_F(InstancingTest, AnInstanceIndexPastThePrimvarKeepsItUnpicked) {
    scene.Populate();
    HdPrimvarDescriptor other;
    other.name = TfToken("other");
    other.interpolation = HdInterpolationInstance;
    SampledValueMap into;
    // Index 5 is past the three elements, so the whole array is kept and the call still succeeds.
    // The second call, with valid indices, replaces the entry and follows the index order: 2 and 0
    // give 3 and 1.
    ASSERT_TRUE(samplePrimvar(&scene, kInstancer, other, other.name, VtIntArray{1, 5}, into));
    EXPECT_EQ(into.at(other.name).values[0], VtValue(VtArray<float>{1, 2, 3}));
    ASSERT_TRUE(samplePrimvar(&scene, kInstancer, other, other.name, VtIntArray{2, 0}, into));
    EXPECT_EQ(into.at(other.name).values[0], VtValue(VtArray<float>{3, 1}));
}

TEST_F(InstancingTest, ThePrimsTransformAppliesBeforeItsPlacementAtTheDenserTimes) {
    HdKeloInstanceCache& record = recordOverFourTimes();
    // A request for 0 samples keeps the four authored times.
    record.computeTransforms(&scene, kInstancer, kPrim, 0);
    ASSERT_EQ(record.transforms.count, 4u);

    // A prim scaled by 2 about its origin: its points scale, the placement's
    // translation does not.
    GfMatrix4d scaled(1.0);
    scaled.SetScale(2.0);
    HdKeloMatrixSamples prim;
    prim.Resize(2);
    prim.times[0] = 0.0f;
    prim.times[1] = 1.0f;
    // Both samples are equal, so the prim's matrix is the same at whatever time it is resampled,
    // including time 2, past its last sample.
    prim.values[0] = prim.values[1] = scaled;
    HdKeloMatrixSamples combined;
    record.combineWithPrimTransform(0, 0, prim, combined);
    ASSERT_EQ(combined.count, 4u);
    EXPECT_EQ(combined.times[3], 2.0f);
    EXPECT_EQ(combined.values[3], scaled * translation(3, 0, 0));
    // Gf multiplies row vectors from the left, so the left matrix applies first: x = 1 is scaled
    // to 2 and then moved by 3, giving 5. The opposite order would give (1 + 3) * 2 = 8.
    EXPECT_EQ(GfVec4d(1, 0, 0, 1) * combined.values[3], GfVec4d(5, 0, 0, 1));

    // A denser prim sets the times; one requested sample is time 0 alone.
    HdKeloMatrixSamples dense;
    dense.Resize(5);
    for (unsigned i = 0; i < 5; ++i) {
        // The times are -1, -0.5, 0, 0.5 and 1. With five against the record's four, the prim's
        // times are used, and at -0.5 the placement is 1 - 0.5 = 0.5.
        dense.times[i] = -1.0f + 0.5f * static_cast<float>(i);
        dense.values[i] = scaled;
    }
    record.combineWithPrimTransform(0, 0, dense, combined);
    ASSERT_EQ(combined.count, 5u);
    EXPECT_EQ(combined.times[1], -0.5f);
    EXPECT_EQ(combined.values[1], scaled * translation(0.5, 0, 0));
    record.combineWithPrimTransform(0, 1, dense, combined);
    ASSERT_EQ(combined.count, 1u);
    EXPECT_EQ(combined.times[0], 0.0f);
    EXPECT_EQ(combined.values[0], scaled * translation(1, 0, 0));
}

// Separately built but equal matrices must hash alike and different ones apart, when held in a
// VtValue. An array of matrices must yield a non-zero hash as well.
TEST(InstanceMatrices, HeldMatricesHashByTheirElements) {
    const VtValue identity(GfMatrix4d(1.0));
    EXPECT_EQ(identity.GetHash(), VtValue(GfMatrix4d(1.0)).GetHash());
    EXPECT_NE(identity.GetHash(), VtValue(translation(1, 0, 0)).GetHash());
    EXPECT_NE(VtValue(VtArray<GfMatrix4d>{GfMatrix4d(1.0)}).GetHash(), 0u);
}

TEST(InstancePrimvars, PickingKeepsTheElementsOfTheIndices) {
    struct Case {
        VtValue value;
        VtValue picked;
    };
    // Index 2 is out of range for the one-element float array, which yields 0 in that place and
    // then the element at index 0. samplePrimvar differs here by keeping the array whole. The
    // GfVec2f case shows that an element type the function does not handle gives an empty value.
    const VtIntArray indices{2, 0};
    for (const Case& c : {Case{VtValue(VtArray<int>{1, 2, 3}), VtValue(VtArray<int>{3, 1})},
                          Case{VtValue(VtArray<std::string>{"a", "b", "c"}), VtValue(VtArray<std::string>{"c", "a"})},
                          Case{VtValue(VtArray<bool>{true, false, false}), VtValue(VtArray<bool>{false, true})},
                          Case{VtValue(VtArray<float>{1}), VtValue(VtArray<float>{0, 1})},
                          Case{VtValue(VtArray<GfVec2f>{GfVec2f(1, 2)}), VtValue()}})
        EXPECT_EQ(pickByIndices(c.value, indices), c.picked) << c.value.GetTypeName();
}

}  // namespace

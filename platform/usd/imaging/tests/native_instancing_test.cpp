// Native instances through the imaging delegate: the instances of one
// prototype share one Hydra instancer of the prototype's prims, placed by
// the instances' transforms, and stay so through edits of the instances.
#include "pxr/imaging/hd/engine.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/tokens.h"
#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usd/usdShade/schemas.h"
#include "pxr/usdImaging/usdImaging/delegate.h"
#include "recording_render_delegate.h"
#include "usd/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace pellorn::hd::testing;

namespace {

// A crate model (a box under a root moved up one) and three instances of
// it along x under a moved shot group.
UsdStageRefPtr MakeCrateShot() {
    const auto stage = UsdStage::CreateInMemory();
    UsdGeomXform::Define(stage, SdfPath("/Models/Crate")).AddTranslateOp().Set(GfVec3d(0, 0, 1));
    UsdGeomXform::Define(stage, SdfPath("/Models/Crate/Lid")).AddTranslateOp().Set(GfVec3d(0, 0, 2));
    UsdGeomMesh::Define(stage, SdfPath("/Models/Crate/Lid/Box"));
    UsdGeomXform::Define(stage, SdfPath("/Shot")).AddTranslateOp().Set(GfVec3d(0, 10, 0));
    for (const auto& [name, x] : {std::pair{"A", -4.0}, std::pair{"B", 0.0}, std::pair{"C", 4.0}}) {
        const SdfPath path = SdfPath("/Shot").AppendChild(TfToken(name));
        UsdGeomXform::Define(stage, path).AddTranslateOp().Set(GfVec3d(x, 0, 0));
        pellorn::usd::MakeNativeInstance(stage, path, SdfPath("/Models/Crate"));
    }
    return stage;
}

struct NativeImaging {
    NativeImaging() : renderDelegate(journal, {HdPrimTypeTokens->mesh}, {}, {}) {}

    // Applies the stage's edits and syncs: whether the instancer synced.
    bool Update() {
        delegate.ApplyPendingUpdates();
        journal.Take();
        engine.Execute(index.get(), nullptr);
        const std::vector<std::string> synced = journal.Take();
        return std::find(synced.begin(), synced.end(), "instancer /Shot/A") != synced.end();
    }
    // The x of each instance transform of the instancer.
    std::vector<double> Xs(const SdfPath& instancer) {
        std::vector<double> xs;
        const VtValue value = delegate.Get(instancer, HdInstancerTokens->instanceTransforms);
        if (value.IsHolding<VtArray<GfMatrix4d>>())
            for (const GfMatrix4d& m : value.UncheckedGet<VtArray<GfMatrix4d>>()) xs.push_back(m[3][0]);
        return xs;
    }

    Journal journal;
    RecordingRenderDelegate renderDelegate;
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    UsdImagingDelegate delegate{index.get(), SdfPath::AbsoluteRootPath()};
    HdEngine engine;
};

}  // namespace

// One instancer at the first instance's path places the box once per
// instance: the box relative to the prototype (the lid's lift, not the
// model root's, which each instance's transform replaces), each instance at
// its world place.
TEST(UsdImagingNativeInstancing, InstancesOfOnePrototypeShareOneInstancer) {
    const auto stage = MakeCrateShot();
    NativeImaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());
    const SdfPath instancer("/Shot/A"), box("/Shot/A/proto_Box_id0");
    EXPECT_EQ(imaging.index->GetRprimIds(), (SdfPathVector{SdfPath("/Models/Crate/Lid/Box"), box}));
    ASSERT_NE(imaging.index->GetInstancer(instancer), nullptr);
    EXPECT_EQ(imaging.delegate.GetInstancerId(box), instancer);
    EXPECT_EQ(imaging.delegate.GetInstancerPrototypes(instancer), SdfPathVector{box});
    EXPECT_EQ(imaging.delegate.GetInstanceIndices(instancer, box), (VtIntArray{0, 1, 2}));
    EXPECT_EQ(imaging.delegate.GetInstancerTransform(instancer), GfMatrix4d(1.0));
    EXPECT_EQ(imaging.delegate.GetTransform(box), GfMatrix4d(1.0).SetTranslate(GfVec3d(0, 0, 2)));
    EXPECT_EQ(imaging.Xs(instancer), (std::vector<double>{-4, 0, 4}));
    const VtValue value = imaging.delegate.Get(instancer, HdInstancerTokens->instanceTransforms);
    ASSERT_TRUE(value.IsHolding<VtArray<GfMatrix4d>>());
    EXPECT_EQ(value.UncheckedGet<VtArray<GfMatrix4d>>()[1], GfMatrix4d(1.0).SetTranslate(GfVec3d(0, 10, 0)));
    EXPECT_TRUE(imaging.Update());
}

// Edits keep the group whole: a hidden instance leaves the indices, a moved
// one moves its transform, the shot's group moves them all, and when the
// first instance goes the others are placed by an instancer of their own.
TEST(UsdImagingNativeInstancing, EditsOfInstancesReachTheirInstancer) {
    const auto stage = MakeCrateShot();
    NativeImaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());
    imaging.Update();
    const SdfPath instancer("/Shot/A"), box("/Shot/A/proto_Box_id0");

    UsdGeomImageable(stage->GetPrimAtPath(SdfPath("/Shot/B"))).MakeInvisible();
    EXPECT_TRUE(imaging.Update());
    EXPECT_EQ(imaging.delegate.GetInstanceIndices(instancer, box), (VtIntArray{0, 2}));

    stage->GetPrimAtPath(SdfPath("/Shot/C")).GetAttribute(TfToken("xformOp:translate")).Set(GfVec3d(6, 0, 0));
    EXPECT_TRUE(imaging.Update());
    EXPECT_EQ(imaging.Xs(instancer), (std::vector<double>{-4, 0, 6}));

    stage->GetPrimAtPath(SdfPath("/Shot")).GetAttribute(TfToken("xformOp:translate")).Set(GfVec3d(1, 10, 0));
    imaging.Update();
    EXPECT_EQ(imaging.Xs(instancer), (std::vector<double>{-3, 1, 7}));

    stage->RemovePrim(SdfPath("/Shot/A"));
    imaging.Update();
    EXPECT_EQ(imaging.index->GetInstancer(instancer), nullptr);
    const SdfPath moved("/Shot/B"), movedBox("/Shot/B/proto_Box_id0");
    ASSERT_NE(imaging.index->GetInstancer(moved), nullptr);
    EXPECT_EQ(imaging.delegate.GetInstancerPrototypes(moved), SdfPathVector{movedBox});
    EXPECT_EQ(imaging.Xs(moved), (std::vector<double>{1, 7}));
    EXPECT_EQ(imaging.delegate.GetInstanceIndices(moved, movedBox), (VtIntArray{1}));
}

// Instances bound to another material are instanced apart, and the
// prototype's box, which binds none of its own, wears their material.
TEST(UsdImagingNativeInstancing, InstancesBoundToAnotherMaterialShareAnInstancerOfTheirOwn) {
    const auto stage = MakeCrateShot();
    const UsdShadeMaterial red = UsdShadeMaterial::Define(stage, SdfPath("/Looks/Red"));
    UsdShadeMaterialBindingAPI::Apply(stage->GetPrimAtPath(SdfPath("/Shot/C"))).Bind(red);
    NativeImaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());
    const SdfPath plain("/Shot/A/proto_Box_id0"), worn("/Shot/C/proto_Box_id0");
    EXPECT_EQ(imaging.delegate.GetInstancerPrototypes(SdfPath("/Shot/A")), SdfPathVector{plain});
    EXPECT_EQ(imaging.delegate.GetInstancerPrototypes(SdfPath("/Shot/C")), SdfPathVector{worn});
    EXPECT_EQ(imaging.Xs(SdfPath("/Shot/A")), (std::vector<double>{-4, 0}));
    EXPECT_EQ(imaging.Xs(SdfPath("/Shot/C")), std::vector<double>{4});
    EXPECT_EQ(imaging.delegate.GetMaterialId(plain), SdfPath());
    EXPECT_EQ(imaging.delegate.GetMaterialId(worn), SdfPath("/Looks/Red"));
}

// An instance that moves, by its own transform or an ancestor's, shares its
// prototype with the still ones, its instancer's transforms reading again
// when the time moves; a guide is imaged through its proxies, which are
// guides. So is every instance of a prototype holding anything
// time-sampled.
TEST(UsdImagingNativeInstancing, MovingInstancesShareTheirPrototypeAndGuidesAreImagedThroughTheirProxies) {
    const auto stage = MakeCrateShot();
    const UsdAttribute moving = stage->GetPrimAtPath(SdfPath("/Shot/C")).GetAttribute(TfToken("xformOp:translate"));
    moving.Set(GfVec3d(4, 0, 0), 1.0);
    moving.Set(GfVec3d(8, 0, 0), 2.0);
    UsdGeomImageable(stage->GetPrimAtPath(SdfPath("/Shot/B"))).CreatePurposeAttr().Set(UsdGeomTokens->guide);
    NativeImaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());
    EXPECT_EQ(imaging.index->GetRprimIds(),
              (SdfPathVector{SdfPath("/Models/Crate/Lid/Box"), SdfPath("/Shot/A/proto_Box_id0"), SdfPath("/Shot/B/Lid/Box")}));
    EXPECT_EQ(imaging.delegate.GetRenderTag(SdfPath("/Shot/B/Lid/Box")), UsdGeomTokens->guide);
    imaging.delegate.SetTime(1.0);
    imaging.Update();
    EXPECT_EQ(imaging.Xs(SdfPath("/Shot/A")), (std::vector<double>{-4, 4}));
    imaging.delegate.SetTime(2.0);
    EXPECT_TRUE(imaging.Update()) << "the instancer did not sync at the new time";
    EXPECT_EQ(imaging.Xs(SdfPath("/Shot/A")), (std::vector<double>{-4, 8}));

    const auto lifting = UsdStage::CreateInMemory();
    UsdGeomXform::Define(lifting, SdfPath("/Models/Crate"));
    const UsdGeomXformOp lift = UsdGeomXform::Define(lifting, SdfPath("/Models/Crate/Lid")).AddTranslateOp();
    lift.Set(GfVec3d(0, 0, 0), 1.0);
    lift.Set(GfVec3d(0, 0, 1), 2.0);
    UsdGeomMesh::Define(lifting, SdfPath("/Models/Crate/Lid/Box"));
    for (const char* name : {"/A", "/B"}) {
        UsdGeomXform::Define(lifting, SdfPath(name));
        pellorn::usd::MakeNativeInstance(lifting, SdfPath(name), SdfPath("/Models/Crate"));
    }
    NativeImaging lifted;
    lifted.delegate.Populate(lifting->GetPseudoRoot());
    EXPECT_EQ(lifted.index->GetRprimIds(), (SdfPathVector{SdfPath("/A/Lid/Box"), SdfPath("/B/Lid/Box"),
                                                           SdfPath("/Models/Crate/Lid/Box")}));
    EXPECT_EQ(lifted.index->GetInstancer(SdfPath("/A")), nullptr);
}

// A model placing two instances of a crate, itself instanced twice: the
// crate's instances in the model share one instancer nested in the
// model's, placing the crate's box relative to the model, and move with
// the model's instancer when its first instance goes.
TEST(UsdImagingNativeInstancing, InstancesNestedInAPrototypeShareAnInstancerInsideItsInstancer) {
    const auto stage = UsdStage::CreateInMemory();
    UsdGeomXform::Define(stage, SdfPath("/Models/Crate"));
    UsdGeomMesh::Define(stage, SdfPath("/Models/Crate/Box"));
    UsdGeomXform::Define(stage, SdfPath("/Models/Pair")).AddTranslateOp().Set(GfVec3d(0, 0, 5));
    const auto place = [&](const char* instance, const char* source, double x) {
        UsdGeomXform::Define(stage, SdfPath(instance)).AddTranslateOp().Set(GfVec3d(x, 0, 0));
        pellorn::usd::MakeNativeInstance(stage, SdfPath(instance), SdfPath(source));
    };
    place("/Models/Pair/Near", "/Models/Crate", -2);
    place("/Models/Pair/Far", "/Models/Crate", 2);
    place("/Top", "/Models/Pair", -1.5);
    place("/Bottom", "/Models/Pair", 1.5);
    NativeImaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());
    const SdfPath outer("/Top"), inner("/Top/proto_Near_id0"), box("/Top/proto_Near_id0/proto_Box_id0");
    // The model's own crates are an instancer of their own, outside the model's.
    EXPECT_EQ(imaging.index->GetRprimIds(), (SdfPathVector{SdfPath("/Models/Crate/Box"),
                                                            SdfPath("/Models/Pair/Near/proto_Box_id0"), box}));
    ASSERT_NE(imaging.index->GetInstancer(inner), nullptr);
    EXPECT_EQ(imaging.delegate.GetInstancerId(inner), outer);
    EXPECT_EQ(imaging.delegate.GetInstancerId(box), inner);
    EXPECT_EQ(imaging.delegate.GetInstancerPrototypes(outer), SdfPathVector{inner});
    EXPECT_EQ(imaging.delegate.GetInstanceIndices(outer, inner), (VtIntArray{0, 1}));
    EXPECT_EQ(imaging.delegate.GetInstanceIndices(inner, box), (VtIntArray{0, 1}));
    EXPECT_EQ(imaging.Xs(outer), (std::vector<double>{1.5, -1.5}));
    EXPECT_EQ(imaging.Xs(SdfPath("/Models/Pair/Near")), (std::vector<double>{2, -2}));
    // The crates stand relative to the model, whose own lift the instances replace.
    EXPECT_EQ(imaging.Xs(inner), (std::vector<double>{2, -2}));
    const VtValue placed = imaging.delegate.Get(inner, HdInstancerTokens->instanceTransforms);
    ASSERT_TRUE(placed.IsHolding<VtArray<GfMatrix4d>>());
    EXPECT_EQ(placed.UncheckedGet<VtArray<GfMatrix4d>>()[0], GfMatrix4d(1.0).SetTranslate(GfVec3d(2, 0, 0)));
    EXPECT_EQ(imaging.delegate.GetInstancerTransform(inner), GfMatrix4d(1.0));
    EXPECT_EQ(imaging.delegate.GetTransform(box), GfMatrix4d(1.0));

    // Without the first outer instance the other places the model, crates and all.
    stage->RemovePrim(outer);
    imaging.Update();
    EXPECT_EQ(imaging.index->GetInstancer(inner), nullptr);
    const SdfPath moved("/Bottom/proto_Near_id0");
    ASSERT_NE(imaging.index->GetInstancer(moved), nullptr);
    EXPECT_EQ(imaging.delegate.GetInstancerId(moved), SdfPath("/Bottom"));
    EXPECT_EQ(imaging.Xs(SdfPath("/Bottom")), std::vector<double>{1.5});
    EXPECT_EQ(imaging.Xs(moved), (std::vector<double>{2, -2}));
    EXPECT_EQ(imaging.index->GetRprimIds().size(), 3u);
}

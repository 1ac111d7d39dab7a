/*
 * Checks how curves, points, volumes and point instancers are imaged: which Hydra prims they
 * become, what the scene delegate answers for them, and what syncs when the time changes. Stages
 * are built in memory and populated through one fixture, whose journal names the prims touched by
 * a sync. The instancing tests compare generated prototype ids, instance indices and composed
 * transforms with what the stage authors. The time tests first sync once to clear the initial
 * dirty bits, so that the next journal shows only what the new time affected. The last test
 * samples points and transforms over a camera's shutter interval.
 */
#include "pxr/imaging/hd/engine.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usd/usdVol/schemas.h"
#include "pxr/usdImaging/usdImaging/delegate.h"
#include "recording_render_delegate.h"
#include "usd/diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace pellorn::hd::testing;

namespace {

GfMatrix4d GeometryImagingTranslation(double x, double y, double z) {
    return GfMatrix4d(1.0).SetTranslate(GfVec3d(x, y, z));
}

// An index over every geometry kind, with the field type given.
struct GeometryImaging {
    // The geometry types are fixed, and only the supported field types vary. By default a volume's
    // OpenVDB fields become bprims and other field types do not.
    explicit GeometryImaging(TfTokenVector bprimTypes = {TfToken("openvdbAsset")})
        : renderDelegate(journal,
                         {HdPrimTypeTokens->mesh, HdPrimTypeTokens->basisCurves, HdPrimTypeTokens->points,
                          HdPrimTypeTokens->volume},
                         {}, std::move(bprimTypes)) {}

    // The order of these members matters: each is built from ones above it, and reverse
    // destruction removes the scene delegate before the index and the index before the render
    // delegate.
    Journal journal;
    RecordingRenderDelegate renderDelegate;
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    UsdImagingDelegate delegate{index.get(), SdfPath::AbsoluteRootPath()};
    HdEngine engine;

    std::vector<std::string> Sync() {
        // Throws away whatever was recorded since the last call, such as entries from populating,
        // so that the result holds just this engine run.
        journal.Take();
        engine.Execute(index.get(), nullptr);
        return journal.Take();
    }
};

// Matches on the name alone. The interpolation is already settled by the list passed in, because
// callers ask the delegate for one interpolation at a time.
bool Describes(const HdPrimvarDescriptorVector& descriptors, const char* name) {
    return std::any_of(descriptors.begin(), descriptors.end(),
                       [&](const HdPrimvarDescriptor& d) { return d.name == TfToken(name); });
}

bool Journalled(const std::vector<std::string>& entries, const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// Two curves of 4 and 3 points with widths per point, and a point cloud
// with one width for all, under a moved group.
UsdStageRefPtr MakeStrandStage() {
    const auto stage = UsdStage::CreateInMemory();
    UsdGeomXform::Define(stage, SdfPath("/World")).AddTranslateOp().Set(GfVec3d(0, 0, 5));
    const UsdGeomBasisCurves curves = UsdGeomBasisCurves::Define(stage, SdfPath("/World/Hair"));
    curves.CreateTypeAttr().Set(TfToken("linear"));
    // The counts add up to 4 + 3 = 7, which is why seven points and seven widths are authored
    // below.
    curves.CreateCurveVertexCountsAttr().Set(VtIntArray{4, 3});
    VtArray<GfVec3f> points;
    for (int i = 0; i < 7; ++i) points.push_back(GfVec3f(0, static_cast<float>(i), 0));
    curves.CreatePointsAttr().Set(points);
    curves.CreateWidthsAttr().Set(VtFloatArray{1, 2, 3, 4, 5, 6, 7});
    // An indexed primvar: one colour per curve, from a table of two.
    const UsdGeomPrimvar tint = UsdGeomPrimvarsAPI(curves.GetPrim())
                                    .CreatePrimvar(TfToken("tint"), SdfValueTypeNames->Color3fArray, UsdGeomTokens->uniform);
    // The primvar's own attribute holds the table of two colours. Its indices go into the
    // companion attribute written next, where {1, 1} gives both curves entry 1, the (0, 0, 1)
    // colour.
    tint.GetAttr().Set(VtArray<GfVec3f>{{1, 0, 0}, {0, 0, 1}});
    curves.GetPrim().CreateAttribute(TfToken("primvars:tint:indices"), SdfValueTypeNames->IntArray).Set(VtIntArray{1, 1});

    const UsdGeomPoints cloud = UsdGeomPoints::Define(stage, SdfPath("/World/Dust"));
    cloud.CreatePointsAttr().Set(VtArray<GfVec3f>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    const UsdAttribute widths = cloud.CreateWidthsAttr();
    // One width for three points is valid only as a constant, so the interpolation metadata below
    // has to go with it.
    widths.Set(VtFloatArray{0.5f});
    widths.SetMetadata(TfToken("interpolation"), VtValue(UsdGeomTokens->constant));
    return stage;
}

}  // namespace

TEST(UsdImagingGeometry, CurvesAndPointsBecomeRprimsWithTheirTopologyAndPrimvars) {
    const auto stage = MakeStrandStage();
    GeometryImaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());
    const SdfPath hair("/World/Hair"), dust("/World/Dust");
    // The rprim types are known as soon as the stage is populated, before anything has synced.
    EXPECT_EQ(imaging.index->GetRprimTypeId(hair), HdPrimTypeTokens->basisCurves);
    EXPECT_EQ(imaging.index->GetRprimTypeId(dust), HdPrimTypeTokens->points);
    EXPECT_TRUE(Journalled(imaging.Sync(), "rprim /World/Hair"));

    // Unauthored basis and wrap take the schema's fallbacks.
    EXPECT_EQ(imaging.delegate.GetBasisCurvesTopology(hair),
              HdBasisCurvesTopology(TfToken("linear"), TfToken("bezier"), TfToken("nonperiodic"), VtIntArray{4, 3},
                                    VtIntArray()));
    EXPECT_EQ(imaging.delegate.GetTransform(hair), GeometryImagingTranslation(0, 0, 5));
    // The widths carry no authored interpolation and are reported per vertex. The normals are
    // absent because nothing authors them, so a renderer is not told to ask for an empty value.
    const HdPrimvarDescriptorVector vertex = imaging.delegate.GetPrimvarDescriptors(hair, HdInterpolationVertex);
    EXPECT_TRUE(Describes(vertex, "points"));
    EXPECT_TRUE(Describes(vertex, "widths"));
    EXPECT_FALSE(Describes(vertex, "normals"));  // not authored
    EXPECT_EQ(imaging.delegate.Get(hair, HdTokens->widths), VtValue(VtFloatArray{1, 2, 3, 4, 5, 6, 7}));

    const HdPrimvarDescriptorVector uniform = imaging.delegate.GetPrimvarDescriptors(hair, HdInterpolationUniform);
    // Guards the indexing below, and shows that no other primvar is filed under uniform.
    ASSERT_EQ(uniform.size(), 1u);
    // Each takes the role of its value type: the colour table a colour.
    EXPECT_EQ(uniform[0],
              (HdPrimvarDescriptor{TfToken("tint"), HdInterpolationUniform, HdPrimvarRoleTokens->color, true}));
    for (const HdPrimvarDescriptor& descriptor : vertex)
        EXPECT_EQ(descriptor.role, descriptor.name == HdTokens->points ? HdPrimvarRoleTokens->point
                                                                       : HdPrimvarRoleTokens->none)
            << descriptor.name;
    // Get expands an indexed primvar; GetIndexedPrimvar keeps the table and its indices.
    EXPECT_EQ(imaging.delegate.Get(hair, TfToken("tint")), VtValue(VtArray<GfVec3f>{{0, 0, 1}, {0, 0, 1}}));
    // The same primvar read in its two forms. Get looks up entry 1 twice and yields (0, 0, 1) for
    // both curves, while GetIndexedPrimvar returns the table untouched and writes {1, 1} here. The
    // last member of the descriptor above, true, marks the primvar as indexed.
    VtIntArray indices;
    EXPECT_EQ(imaging.delegate.GetIndexedPrimvar(hair, TfToken("tint"), &indices),
              VtValue(VtArray<GfVec3f>{{1, 0, 0}, {0, 0, 1}}));
    EXPECT_EQ(indices, (VtIntArray{1, 1}));

    // The widths' own interpolation holds.
    EXPECT_TRUE(Describes(imaging.delegate.GetPrimvarDescriptors(dust, HdInterpolationConstant), "widths"));
    // A primvar must be listed under one interpolation only, so the constant widths may not appear
    // per vertex as well.
    EXPECT_FALSE(Describes(imaging.delegate.GetPrimvarDescriptors(dust, HdInterpolationVertex), "widths"));
    EXPECT_TRUE(Describes(imaging.delegate.GetPrimvarDescriptors(dust, HdInterpolationVertex), "points"));
}

TEST(UsdImagingGeometry, AVolumeNamesTheFieldsItsRelationshipsTarget) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdVolVolume smoke = UsdVolVolume::Define(stage, SdfPath("/Smoke"));
    const UsdVolOpenVDBAsset density = UsdVolOpenVDBAsset::Define(stage, SdfPath("/Smoke/density"));
    density.CreateFilePathAttr().Set(SdfAssetPath("smoke.vdb"));
    density.CreateFieldNameAttr().Set(TfToken("density"));
    // A real field, but of a type this render delegate does not support.
    UsdVolField3DAsset::Define(stage, SdfPath("/Smoke/heat"));
    // Together with the two last relationships this covers targets that are no fields: one is a
    // transform prim, the other does not exist.
    UsdGeomXform::Define(stage, SdfPath("/Smoke/notAField"));
    smoke.CreateFieldRelationship(TfToken("density"), SdfPath("/Smoke/density"));
    smoke.CreateFieldRelationship(TfToken("temperature"), SdfPath("/Smoke/heat"));
    smoke.CreateFieldRelationship(TfToken("bogus"), SdfPath("/Smoke/notAField"));
    smoke.CreateFieldRelationship(TfToken("missing"), SdfPath("/Smoke/nothing"));

    // The render delegate takes OpenVDB fields only.
    GeometryImaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());
    EXPECT_EQ(imaging.index->GetRprimTypeId(SdfPath("/Smoke")), HdPrimTypeTokens->volume);
    // A bprim is created only for a supported field type. The heat field gets none, yet it is
    // still listed among the volume's fields below.
    EXPECT_NE(imaging.index->GetBprim(TfToken("openvdbAsset"), SdfPath("/Smoke/density")), nullptr);
    EXPECT_EQ(imaging.index->GetBprim(TfToken("field3dAsset"), SdfPath("/Smoke/heat")), nullptr);

    const HdVolumeFieldDescriptorVector fields = imaging.delegate.GetVolumeFieldDescriptors(SdfPath("/Smoke"));
    // Each descriptor pairs the relationship's name with the target's type and path, so the heat
    // field is listed as "temperature". The bogus and missing relationships are dropped.
    EXPECT_EQ(fields, (HdVolumeFieldDescriptorVector{
                          {TfToken("density"), TfToken("openvdbAsset"), SdfPath("/Smoke/density")},
                          {TfToken("temperature"), TfToken("field3dAsset"), SdfPath("/Smoke/heat")}}));
    // A field's bprim reads its parameters through the same Get, keyed by attribute name and using
    // the field's stage path as its id.
    EXPECT_EQ(imaging.delegate.Get(SdfPath("/Smoke/density"), TfToken("filePath")), VtValue(SdfAssetPath("smoke.vdb")));
    const std::vector<std::string> synced = imaging.Sync();
    EXPECT_TRUE(Journalled(synced, "bprim /Smoke/density"));
    EXPECT_TRUE(Journalled(synced, "rprim /Smoke"));
}

namespace {

// A forest moved by (10, 0, 0) placing four instances of two prototypes
// kept under it: a tree raised by 1 holding a trunk mesh, and a rock.
// Instance 3 is invisible.
UsdStageRefPtr MakeForestStage() {
    const auto stage = UsdStage::CreateInMemory();
    // Defining this path also creates /World as a plain parent with no transform, so the forest's
    // own translation is its full world transform.
    const UsdGeomPointInstancer forest = UsdGeomPointInstancer::Define(stage, SdfPath("/World/Forest"));
    forest.AddTranslateOp().Set(GfVec3d(10, 0, 0));
    UsdGeomScope::Define(stage, SdfPath("/World/Forest/Protos"));
    // The offset belongs to the prototype root and not to the trunk. It has to survive instancing,
    // since each tree is placed relative to the prototype root's parent.
    UsdGeomXform::Define(stage, SdfPath("/World/Forest/Protos/Tree")).AddTranslateOp().Set(GfVec3d(0, 1, 0));
    UsdGeomMesh::Define(stage, SdfPath("/World/Forest/Protos/Tree/Trunk"));
    UsdGeomMesh::Define(stage, SdfPath("/World/Forest/Protos/Rock"));
    forest.CreatePrototypesRel().SetTargets({SdfPath("/World/Forest/Protos/Tree"), SdfPath("/World/Forest/Protos/Rock")});
    // Instances 0, 2 and 3 are trees and instance 1 is the rock.
    forest.CreateProtoIndicesAttr().Set(VtIntArray{0, 1, 0, 0});
    forest.CreatePositionsAttr().Set(VtArray<GfVec3f>{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    // Only the rock's instance is scaled, so the trees can be placed by translation alone.
    forest.CreateScalesAttr().Set(VtArray<GfVec3f>{{1, 1, 1}, {2, 2, 2}, {1, 1, 1}, {1, 1, 1}});
    // No ids are authored, so an instance's id is its index, and this hides the last tree.
    forest.CreateInvisibleIdsAttr().Set(VtInt64Array{3});
    // One age per instance, and one species for all.
    UsdGeomPrimvarsAPI(forest.GetPrim())
        .CreatePrimvar(TfToken("age"), SdfValueTypeNames->FloatArray, UsdGeomTokens->vertex)
        .GetAttr()
        .Set(VtFloatArray{1, 2, 3, 4});
    UsdGeomPrimvarsAPI(forest.GetPrim())
        .CreatePrimvar(TfToken("species"), SdfValueTypeNames->Token, UsdGeomTokens->constant)
        .GetAttr()
        .Set(TfToken("oak"));
    return stage;
}

}  // namespace

TEST(UsdImagingGeometry, APointInstancerPlacesItsPrototypesOnlyWhereItsInstancesAre) {
    const auto stage = MakeForestStage();
    GeometryImaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());
    // An instanced prim's id is the instancer's path followed by the prototype's index, the prim's
    // name and a running number. Tree is prototype 0 and its mesh is number 0; Rock is prototype 1
    // and is number 1.
    const SdfPath forest("/World/Forest"), trunk("/World/Forest/proto0_Trunk_id0"),
        rock("/World/Forest/proto1_Rock_id1");
    // The prototypes' own prims are not drawn where they stand.
    EXPECT_EQ(imaging.index->GetRprimIds(), (SdfPathVector{trunk, rock}));
    ASSERT_NE(imaging.index->GetInstancer(forest), nullptr);

    EXPECT_EQ(imaging.delegate.GetInstancerId(trunk), forest);
    // An instancer that no other one places answers with the empty path, which is how a walk up
    // the nesting ends.
    EXPECT_EQ(imaging.delegate.GetInstancerId(forest), SdfPath());
    EXPECT_EQ(imaging.delegate.GetInstancerPrototypes(forest), (SdfPathVector{trunk, rock}));
    // The trees are 0, 2 and 3, and the invisible 3 is filtered out here, so a renderer does not
    // need to know about invisible ids.
    EXPECT_EQ(imaging.delegate.GetInstanceIndices(forest, trunk), (VtIntArray{0, 2}));
    EXPECT_EQ(imaging.delegate.GetInstanceIndices(forest, rock), VtIntArray{1});
    // The rock's stage path is not an id in the index, so no instances belong to it.
    EXPECT_EQ(imaging.delegate.GetInstanceIndices(forest, SdfPath("/World/Forest/Protos/Rock")), VtIntArray());

    const HdPrimvarDescriptorVector perInstance =
        imaging.delegate.GetPrimvarDescriptors(forest, HdInterpolationInstance);
    // The instancer's vertex primvar, age, is listed per instance alongside the built-in placement
    // arrays. The constant species is not an instance primvar and is listed separately.
    EXPECT_TRUE(Describes(perInstance, "hydra:instanceTranslations"));
    EXPECT_TRUE(Describes(perInstance, "hydra:instanceScales"));
    EXPECT_FALSE(Describes(perInstance, "hydra:instanceRotations"));  // no orientations authored
    EXPECT_TRUE(Describes(perInstance, "age"));
    EXPECT_TRUE(Describes(imaging.delegate.GetPrimvarDescriptors(forest, HdInterpolationConstant), "species"));
    const VtValue translations = imaging.delegate.Get(forest, HdInstancerTokens->instanceTranslations);
    ASSERT_TRUE(translations.IsHolding<VtArray<GfVec3f>>());
    // All four positions are delivered, the invisible instance's included. The instance indices
    // refer to the full arrays, so shortening them would shift every later instance.
    EXPECT_EQ(translations.UncheckedGet<VtArray<GfVec3f>>().size(), 4u);

    // Prototype, instance and instancer transforms compose to where the
    // point instancer's own computation puts each instance.
    VtArray<GfMatrix4d> expected;
    ASSERT_TRUE(UsdGeomPointInstancer(stage->GetPrimAtPath(forest))
                    .ComputeInstanceTransformsAtTime(&expected, UsdTimeCode(0.0), UsdTimeCode(0.0)));
    // The computed transforms are in the instancer's own space, which is why the comparison below
    // multiplies both sides by this matrix.
    const GfMatrix4d instancerTransform = imaging.delegate.GetInstancerTransform(forest);
    EXPECT_EQ(instancerTransform, GeometryImagingTranslation(10, 0, 0));
    // Both instances come before the invisible one, so their index into the computed array holds
    // whether or not that array leaves the hidden instance out. Both have unit scale, so the scale
    // can be omitted from the product.
    for (const int j : {0, 2}) {
        const GfVec3f position = translations.UncheckedGet<VtArray<GfVec3f>>()[static_cast<std::size_t>(j)];
        // Row vectors are transformed from left to right: prototype, then instance, then
        // instancer. For instance 0 that is (0, 1, 0) + (1, 0, 0) + (10, 0, 0) = (11, 1, 0), and
        // for instance 2 it is (13, 1, 0).
        const GfMatrix4d placed = imaging.delegate.GetTransform(trunk) *
                                  GeometryImagingTranslation(position[0], position[1], position[2]) * instancerTransform;
        EXPECT_EQ(placed, expected[static_cast<std::size_t>(j)] * instancerTransform) << "instance " << j;
    }

    const std::vector<std::string> synced = imaging.Sync();
    EXPECT_TRUE(Journalled(synced, "instancer /World/Forest"));
    // The rprim learns its instancer while syncing, so this is read after the sync above.
    EXPECT_EQ(static_cast<const HdRprim*>(imaging.index->GetRprim(trunk))->GetInstancerId(), forest);
}

TEST(UsdImagingGeometry, AnInstancerInsideAPrototypeIsPlacedByTheOuterOne) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdGeomPointInstancer outer = UsdGeomPointInstancer::Define(stage, SdfPath("/Outer"));
    const UsdGeomPointInstancer inner = UsdGeomPointInstancer::Define(stage, SdfPath("/Outer/Protos/Inner"));
    UsdGeomMesh::Define(stage, SdfPath("/Outer/Protos/Inner/Pebble"));
    inner.CreatePrototypesRel().SetTargets({SdfPath("/Outer/Protos/Inner/Pebble")});
    inner.CreateProtoIndicesAttr().Set(VtIntArray{0, 0});
    inner.CreatePositionsAttr().Set(VtArray<GfVec3f>{{0, 0, 0}, {1, 0, 0}});
    // The outer prototype is itself an instancer, so the instancing runs over two levels: three
    // copies of two pebbles each.
    outer.CreatePrototypesRel().SetTargets({SdfPath("/Outer/Protos/Inner")});
    outer.CreateProtoIndicesAttr().Set(VtIntArray{0, 0, 0});
    outer.CreatePositionsAttr().Set(VtArray<GfVec3f>{{0, 0, 0}, {0, 5, 0}, {0, 9, 0}});

    GeometryImaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());
    // Ids nest like the instancers do. The inner instancer gets a generated id under the outer
    // one, and the pebble's id is built under that generated id rather than under a stage path.
    const SdfPath innerId("/Outer/proto0_Inner_id0"), pebble("/Outer/proto0_Inner_id0/proto0_Pebble_id0");
    // Six pebbles are drawn from a single rprim, and the pebble's original path is not imaged on
    // its own.
    EXPECT_EQ(imaging.index->GetRprimIds(), SdfPathVector{pebble});
    ASSERT_NE(imaging.index->GetInstancer(innerId), nullptr);
    EXPECT_EQ(imaging.delegate.GetInstancerId(pebble), innerId);
    EXPECT_EQ(imaging.delegate.GetInstancerId(innerId), SdfPath("/Outer"));
    // Each level answers for its own instances only: three placements of the inner instancer, then
    // two of the pebble. The indices are not multiplied out, so a renderer has to combine the
    // levels itself.
    EXPECT_EQ(imaging.delegate.GetInstanceIndices(SdfPath("/Outer"), innerId), (VtIntArray{0, 1, 2}));
    EXPECT_EQ(imaging.delegate.GetInstanceIndices(innerId, pebble), (VtIntArray{0, 1}));
    const std::vector<std::string> synced = imaging.Sync();
    // Both levels must sync, because the inner instancer is an instancer in the index in its own
    // right.
    EXPECT_TRUE(Journalled(synced, "instancer /Outer"));
    EXPECT_TRUE(Journalled(synced, "instancer /Outer/proto0_Inner_id0"));
}

TEST(UsdImagingGeometry, AnInstancerAmongItsOwnPrototypesIsLeftOutThereWithAWarning) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdGeomPointInstancer loop = UsdGeomPointInstancer::Define(stage, SdfPath("/Group/Loop"));
    // A sibling of the instancer, so that the prototype still holds something to draw once the
    // instancer is left out.
    UsdGeomMesh::Define(stage, SdfPath("/Group/Stone"));
    // The prototype holds the instancer itself.
    loop.CreatePrototypesRel().SetTargets({SdfPath("/Group")});
    loop.CreateProtoIndicesAttr().Set(VtIntArray{0});
    loop.CreatePositionsAttr().Set(VtArray<GfVec3f>{{0, 0, 0}});

    GeometryImaging imaging;
    pellorn::usd::DiagnosticCapture capture;
    // Populating starts at the instancer and not at the root, so that Stone is not also imaged as
    // an ordinary mesh. It is still reached through the prototypes relationship.
    imaging.delegate.Populate(stage->GetPrimAtPath(SdfPath("/Group/Loop")));
    // One warning shows that the walk stopped at the first repeat. Following the instancer into
    // itself would never end.
    EXPECT_EQ(capture.Count(TfDiagnosticType::Warning), 1u);
    EXPECT_TRUE(capture.Contains("among its own prototypes"));
    // Only the nested occurrence is dropped. The instancer itself works on and places the rest of
    // its prototype.
    EXPECT_EQ(imaging.index->GetRprimIds(), SdfPathVector{SdfPath("/Group/Loop/proto0_Stone_id0")});
    EXPECT_EQ(imaging.delegate.GetInstancerPrototypes(SdfPath("/Group/Loop")),
              SdfPathVector{SdfPath("/Group/Loop/proto0_Stone_id0")});
}

TEST(UsdImagingGeometry, ANewTimeResyncsFieldsAndInstancersToo) {
    const auto stage = MakeForestStage();
    const UsdVolVolume smoke = UsdVolVolume::Define(stage, SdfPath("/Smoke"));
    UsdVolOpenVDBAsset::Define(stage, SdfPath("/Smoke/density"));
    smoke.CreateFieldRelationship(TfToken("density"), SdfPath("/Smoke/density"));
    const UsdAttribute positions = UsdGeomPointInstancer(stage->GetPrimAtPath(SdfPath("/World/Forest"))).GetPositionsAttr();
    // These samples sit beside the default positions from the stage builder. At a numeric time the
    // samples win.
    positions.Set(VtArray<GfVec3f>{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 1.0);
    positions.Set(VtArray<GfVec3f>{{8, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 2.0);

    GeometryImaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());
    imaging.delegate.SetTime(1.0);
    // Clears the dirty bits that populating left, and those of the move to time 1.
    imaging.Sync();
    // Nothing changed: nothing syncs.
    EXPECT_EQ(imaging.Sync(), std::vector<std::string>{"commit"});
    imaging.delegate.SetTime(2.0);
    const std::vector<std::string> synced = imaging.Sync();
    // The field resyncs although nothing on it is sampled: a new time reaches fields whatever they
    // author.
    EXPECT_TRUE(Journalled(synced, "bprim /Smoke/density"));
    EXPECT_TRUE(Journalled(synced, "instancer /World/Forest"));
    // The trunk has no samples either. It syncs because the instancer that places it moved.
    EXPECT_TRUE(Journalled(synced, "rprim /World/Forest/proto0_Trunk_id0"));
    const VtValue moved = imaging.delegate.Get(SdfPath("/World/Forest"), HdInstancerTokens->instanceTranslations);
    ASSERT_TRUE(moved.IsHolding<VtArray<GfVec3f>>());
    // Time 2 falls on a sample, so the value is the authored one with no interpolation.
    EXPECT_EQ(moved.UncheckedGet<VtArray<GfVec3f>>()[0], GfVec3f(8, 0, 0));
}

// A new time syncs only what the stage samples: a still mesh nothing, a mesh
// that only its group moves its transform alone, points with samples of
// their own everything (every prim synced everything at every time).
TEST(UsdImagingGeometry, ANewTimeSyncsOnlyWhatChangesWithTime) {
    const auto stage = UsdStage::CreateInMemory();
    // Set without a time, this is a default value and does not make the mesh vary.
    UsdGeomMesh::Define(stage, SdfPath("/Still")).CreatePointsAttr().Set(VtArray<GfVec3f>{{0, 0, 0}});
    const UsdGeomXformOp move = UsdGeomXform::Define(stage, SdfPath("/Rig")).AddTranslateOp();
    move.Set(GfVec3d(0, 0, 0), 1.0);
    move.Set(GfVec3d(8, 0, 0), 2.0);
    // The points are static here too; just the parent moves.
    UsdGeomMesh::Define(stage, SdfPath("/Rig/Part")).CreatePointsAttr().Set(VtArray<GfVec3f>{{0, 0, 0}});
    const UsdAttribute dust = UsdGeomPoints::Define(stage, SdfPath("/Dust")).CreatePointsAttr();
    dust.Set(VtArray<GfVec3f>{{0, 0, 0}}, 1.0);
    dust.Set(VtArray<GfVec3f>{{4, 0, 0}}, 2.0);

    GeometryImaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());
    imaging.delegate.SetTime(1.0);
    imaging.Sync();
    // The two are Part, through its parent's transform, and Dust, through its points. The still
    // mesh is not counted.
    EXPECT_EQ(imaging.delegate.TimeVaryingPrimCount(), 2u);
    imaging.delegate.SetTime(2.0);
    const std::vector<std::string> synced = imaging.Sync();
    EXPECT_FALSE(Journalled(synced, "rprim /Still"));
    EXPECT_TRUE(Journalled(synced, "rprim /Dust"));
    ASSERT_TRUE(Journalled(synced, "rprim /Rig/Part"));
    // The cast gives null for a missing prim or another class, so the assertion below covers both.
    const auto* part = dynamic_cast<RecordingRprim*>(imaging.index->GetRprim(SdfPath("/Rig/Part")));
    ASSERT_NE(part, nullptr);
    // With the transform bit masked away nothing may remain, so static points and topology are not
    // read again. The sync test above has already shown that some bit was set.
    EXPECT_EQ(part->syncedBits & ~HdDirtyBits(HdChangeTracker::DirtyTransform), HdChangeTracker::Clean);
    EXPECT_EQ(part->transform.ExtractTranslation(), GfVec3d(8, 0, 0));
    const auto* points = dynamic_cast<RecordingRprim*>(imaging.index->GetRprim(SdfPath("/Dust")));
    ASSERT_NE(points, nullptr);
    // Dust's points are the sampled attribute, so their primvar must have been among the bits it
    // synced.
    EXPECT_TRUE(HdChangeTracker::IsPrimvarDirty(points->syncedBits, SdfPath("/Dust"), HdTokens->points));
}

TEST(UsdImagingGeometry, TheSamplingCamerasShutterGivesTheSampleTimes) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdGeomCamera camera = UsdGeomCamera::Define(stage, SdfPath("/Cam"));
    // Shutter times are offsets from the current time. At time 1 this interval covers 0.75 to
    // 1.25.
    camera.CreateShutterOpenAttr().Set(-0.25);
    camera.CreateShutterCloseAttr().Set(0.25);
    const UsdGeomXformOp move = UsdGeomXform::Define(stage, SdfPath("/World")).AddTranslateOp();
    move.Set(GfVec3d(0, 0, 0), 0.0);
    // Lies 0.1 after the time used below and so inside the shutter. The equal sample at 2 holds x
    // at 8 from here on.
    move.Set(GfVec3d(8, 0, 0), 1.1);
    move.Set(GfVec3d(8, 0, 0), 2.0);
    const UsdGeomPoints dust = UsdGeomPoints::Define(stage, SdfPath("/World/Dust"));
    dust.CreatePointsAttr().Set(VtArray<GfVec3f>{{0, 0, 0}}, 0.0);
    // The points move 4 units over 2 time units, and neither sample falls inside the shutter.
    dust.CreatePointsAttr().Set(VtArray<GfVec3f>{{4, 0, 0}}, 2.0);

    GeometryImaging imaging;
    imaging.delegate.Populate(stage->GetPseudoRoot());
    imaging.delegate.SetTime(1.0);
    const SdfPath id("/World/Dust");

    // Without a sampling camera: one sample, now.
    HdTimeSampleArray<VtValue, 4> points;
    imaging.delegate.SamplePrimvar(id, HdTokens->points, &points);
    ASSERT_EQ(points.count, 1u);
    EXPECT_EQ(points.times[0], 0.0f);
    // Interpolated halfway between the samples at 0 and 2, so x is 2.
    EXPECT_EQ(points.values[0], VtValue(VtArray<GfVec3f>{{2, 0, 0}}));

    // With one: the shutter's ends, and the transform's sample inside it.
    imaging.delegate.SetCameraForSampling(SdfPath("/Cam"));
    imaging.delegate.SamplePrimvar(id, HdTokens->points, &points);
    // Points have no authored sample strictly inside the interval, so its two ends are enough to
    // describe the linear motion.
    ASSERT_EQ(points.count, 2u);
    EXPECT_EQ(std::vector<float>(points.times.begin(), points.times.begin() + 2), (std::vector<float>{-0.25f, 0.25f}));
    // The closing end is time 1.25, where x is 4 * 1.25 / 2 = 2.5.
    EXPECT_EQ(points.values[1], VtValue(VtArray<GfVec3f>{{2.5f, 0, 0}}));
    HdTimeSampleArray<GfMatrix4d, 4> transforms;
    imaging.delegate.SampleTransform(id, &transforms);
    // The transform has one more sample than the points, because its motion bends at 1.1. With
    // just the two ends, that bend would be lost.
    ASSERT_EQ(transforms.count, 3u);
    // The offset comes from 1.1 - 1.0, which is not exact in floating point.
    EXPECT_FLOAT_EQ(transforms.times[1], 0.1f);
    EXPECT_EQ(transforms.values[1], GeometryImagingTranslation(8, 0, 0));
    // The closing end at 1.25 lies between two samples that both hold 8, so the value does not
    // change after the bend.
    EXPECT_EQ(transforms.values[2], GeometryImagingTranslation(8, 0, 0));
}

/*
 * Edits a live USD stage and checks which Hydra prims sync again and with which dirty bits. The
 * imaging delegate turns stage changes into index changes and dirty bits, the engine syncs what is
 * dirty, and the recording render delegate writes each sync to a journal. The fixture populates
 * and syncs once before a test starts, so later journals show only the effects of that test's
 * edits.
 */
#include "pxr/imaging/hd/engine.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usd/usdVol/schemas.h"
#include "pxr/usdImaging/usdImaging/delegate.h"
#include "recording_render_delegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace pellorn::hd::testing;

namespace {

// A moved group of curves and points, a forest instancing a rock kept
// under it, and a smoke volume reading one OpenVDB field.
UsdStageRefPtr MakeChangingStage() {
    const auto stage = UsdStage::CreateInMemory();
    UsdGeomXform::Define(stage, SdfPath("/World")).AddTranslateOp().Set(GfVec3d(0, 0, 1));
    const UsdGeomBasisCurves hair = UsdGeomBasisCurves::Define(stage, SdfPath("/World/Hair"));
    hair.CreateCurveVertexCountsAttr().Set(VtIntArray{2});
    // Two points and two widths match the single curve's vertex count of 2.
    hair.CreatePointsAttr().Set(VtArray<GfVec3f>{{0, 0, 0}, {0, 1, 0}});
    hair.CreateWidthsAttr().Set(VtFloatArray{1, 1});
    UsdGeomPoints::Define(stage, SdfPath("/World/Dust")).CreatePointsAttr().Set(VtArray<GfVec3f>{{0, 0, 0}});

    const UsdGeomPointInstancer forest = UsdGeomPointInstancer::Define(stage, SdfPath("/Forest"));
    UsdGeomMesh::Define(stage, SdfPath("/Forest/Protos/Rock"));
    UsdGeomMesh::Define(stage, SdfPath("/Forest/Protos/Stone"));
    // Only Rock is a prototype at first; Stone is already on the stage so that a test can switch
    // to it.
    forest.CreatePrototypesRel().SetTargets({SdfPath("/Forest/Protos/Rock")});
    // Both instances use prototype 0, one for each position set below.
    forest.CreateProtoIndicesAttr().Set(VtIntArray{0, 0});
    forest.CreatePositionsAttr().Set(VtArray<GfVec3f>{{1, 0, 0}, {2, 0, 0}});

    const UsdVolVolume smoke = UsdVolVolume::Define(stage, SdfPath("/Smoke"));
    UsdVolOpenVDBAsset::Define(stage, SdfPath("/Smoke/density")).CreateFilePathAttr().Set(SdfAssetPath("a.vdb"));
    // The relationship ties the field name "density" to the asset prim, which is how an edit to
    // the asset can be traced to the volume.
    smoke.CreateFieldRelationship(TfToken("density"), SdfPath("/Smoke/density"));
    return stage;
}

struct ChangingImaging {
    ChangingImaging()
        : renderDelegate(journal,
                         {HdPrimTypeTokens->mesh, HdPrimTypeTokens->basisCurves, HdPrimTypeTokens->points,
                          HdPrimTypeTokens->volume},
                         {}, {TfToken("openvdbAsset")}) {}

    // Applies the stage's edits and syncs; answers what synced in name order
    // (rprims sync in parallel), commit left out.
    std::vector<std::string> Update() {
        // Stage edits have to be applied before the engine runs, or it would sync without them.
        delegate.ApplyPendingUpdates();
        // Empties the journal of anything recorded before the sync, so the result holds only
        // entries from Execute.
        journal.Take();
        engine.Execute(index.get(), nullptr);
        std::vector<std::string> synced = journal.Take();
        std::erase(synced, "commit");
        std::sort(synced.begin(), synced.end());
        return synced;
    }
    // The path must name an rprim that is in the index, because the lookup result is dereferenced
    // unchecked.
    const RecordingRprim& Rprim(const char* path) const {
        return *static_cast<const RecordingRprim*>(index->GetRprim(SdfPath(path)));
    }

    // Members are built in this order: the index needs the render delegate, which needs the
    // journal, and the imaging delegate needs the index. Destruction runs in reverse, so the index
    // outlives the imaging delegate that fills it.
    Journal journal;
    RecordingRenderDelegate renderDelegate;
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    UsdImagingDelegate delegate{index.get(), SdfPath::AbsoluteRootPath()};
    HdEngine engine;
};

class UsdImagingChanges : public ::testing::Test {
protected:
    void SetUp() override {
        imaging.delegate.Populate(stage->GetPseudoRoot());
        // This first sync uses up the dirty bits that new prims start with; without it, the first
        // edit in a test would be hidden among them.
        imaging.Update();
    }
    UsdAttribute Attribute(const char* path) const { return stage->GetAttributeAtPath(SdfPath(path)); }

    UsdStageRefPtr stage = MakeChangingStage();
    ChangingImaging imaging;
};

}  // namespace

TEST_F(UsdImagingChanges, AnEditedPropertyResyncsOnlyItsPrimWithItsBit) {
    struct PropertyEditCase {
        const char* property;
        VtValue value;
        const char* rprim;
        HdDirtyBits bit;
    };
    // The edits pile up on one stage, but each Update() cleans what it syncs, so every row sees
    // only its own bit. The vertex counts {1, 1} still add up to 2 and so fit the points and
    // widths already set.
    const PropertyEditCase cases[] = {
        {"/World/Hair.widths", VtValue(VtFloatArray{2, 2}), "/World/Hair", HdChangeTracker::DirtyWidths},
        {"/World/Hair.points", VtValue(VtArray<GfVec3f>{{0, 0, 0}, {0, 2, 0}}), "/World/Hair",
         HdChangeTracker::DirtyPoints},
        {"/World/Hair.curveVertexCounts", VtValue(VtIntArray{1, 1}), "/World/Hair", HdChangeTracker::DirtyTopology},
        {"/World/Dust.visibility", VtValue(UsdGeomTokens->invisible), "/World/Dust", HdChangeTracker::DirtyVisibility},
    };
    for (const PropertyEditCase& c : cases) {
        SCOPED_TRACE(c.property);
        ASSERT_TRUE(Attribute(c.property).Set(c.value));
        EXPECT_EQ(imaging.Update(), std::vector<std::string>{std::string("rprim ") + c.rprim});
        // The mask drops NewRepr and the custom bits, leaving the scene bits to compare for
        // equality, so an extra dirty scene bit fails the test too.
        EXPECT_EQ(imaging.Rprim(c.rprim).syncedBits & HdChangeTracker::AllSceneDirtyBits, c.bit);
    }
    EXPECT_FALSE(imaging.Rprim("/World/Dust").visible);
    // Nothing pending: nothing syncs.
    EXPECT_TRUE(imaging.Update().empty());
}

TEST_F(UsdImagingChanges, MovingAGroupMovesWhatItHolds) {
    // The edit is on the parent, yet Hair and Dust are what sync, as the Xform itself has no
    // rprim.
    ASSERT_TRUE(Attribute("/World.xformOp:translate").Set(GfVec3d(0, 0, 7)));
    const std::vector<std::string> synced = imaging.Update();
    EXPECT_EQ(synced, (std::vector<std::string>{"rprim /World/Dust", "rprim /World/Hair"}));
    EXPECT_EQ(imaging.Rprim("/World/Hair").syncedBits & HdChangeTracker::AllSceneDirtyBits,
              HdChangeTracker::DirtyTransform);
    // The new translation replaces the authored (0, 0, 1): the result is 7 in z, not 8.
    EXPECT_EQ(imaging.Rprim("/World/Hair").transform, GfMatrix4d(1.0).SetTranslate(GfVec3d(0, 0, 7)));
}

TEST_F(UsdImagingChanges, InstanceEditsResyncTheInstancerThroughItsPrototypes) {
    // The prototype's rprim has a path of its own beneath the instancer, distinct from the source
    // mesh at /Forest/Protos/Rock.
    const SdfPath forest("/Forest"), rock("/Forest/proto0_Rock_id0");
    ASSERT_TRUE(Attribute("/Forest.invisibleIds").Set(VtInt64Array{0}));
    EXPECT_EQ(imaging.Update(), (std::vector<std::string>{"instancer /Forest", "rprim /Forest/proto0_Rock_id0"}));
    EXPECT_EQ(imaging.Rprim("/Forest/proto0_Rock_id0").syncedBits & HdChangeTracker::AllSceneDirtyBits,
              HdChangeTracker::DirtyInstancer | HdChangeTracker::DirtyInstanceIndex);
    // No ids are authored, so an instance's id is its index: hiding id 0 leaves only instance 1 to
    // draw.
    EXPECT_EQ(imaging.delegate.GetInstanceIndices(forest, rock), VtIntArray{1});

    // A new prototype list populates the instancer again.
    ASSERT_TRUE(UsdGeomPointInstancer(stage->GetPrimAtPath(forest))
                    .GetPrototypesRel()
                    .SetTargets({SdfPath("/Forest/Protos/Stone")}));
    imaging.Update();
    EXPECT_EQ(imaging.delegate.GetInstancerPrototypes(forest), SdfPathVector{SdfPath("/Forest/proto0_Stone_id0")});
    // The rprim made for the old prototype must leave the index, not merely lose its instances.
    EXPECT_FALSE(imaging.index->HasRprim(rock));
}

TEST_F(UsdImagingChanges, PrimsThatComeAndGoArePopulatedAndRemoved) {
    UsdGeomPoints::Define(stage, SdfPath("/World/Sparks")).CreatePointsAttr().Set(VtArray<GfVec3f>{{1, 1, 1}});
    const std::vector<std::string> synced = imaging.Update();
    EXPECT_TRUE(imaging.index->HasRprim(SdfPath("/World/Sparks")));
    // Only the presence of the new prim is checked here, not that it synced alone.
    EXPECT_NE(std::find(synced.begin(), synced.end(), "rprim /World/Sparks"), synced.end());

    ASSERT_TRUE(stage->RemovePrim(SdfPath("/World/Hair")));
    imaging.Update();
    EXPECT_FALSE(imaging.index->HasRprim(SdfPath("/World/Hair")));
    // Removing Hair must leave alone its sibling added a moment ago and the unrelated instanced
    // prototype.
    EXPECT_TRUE(imaging.index->HasRprim(SdfPath("/World/Sparks")));
    EXPECT_TRUE(imaging.index->HasRprim(SdfPath("/Forest/proto0_Rock_id0")));
}

TEST_F(UsdImagingChanges, AFieldsNewFileReachesItsVolume) {
    ASSERT_TRUE(Attribute("/Smoke/density.filePath").Set(SdfAssetPath("b.vdb")));
    const std::vector<std::string> synced = imaging.Update();
    // The file belongs to the bprim, but the volume has to sync as well to pick up the changed
    // field. The list is sorted by name, so it does not show which of the two synced first.
    EXPECT_EQ(synced, (std::vector<std::string>{"bprim /Smoke/density", "rprim /Smoke"}));
    EXPECT_EQ(imaging.Rprim("/Smoke").syncedBits & HdChangeTracker::AllSceneDirtyBits,
              HdChangeTracker::DirtyVolumeField);
}

TEST(UsdImagingChangesOutsideTheRoot, AreLeftAlone) {
    const auto stage = MakeChangingStage();
    ChangingImaging imaging;
    // Populating from /World rather than the pseudo-root leaves /Forest and /Smoke out of the
    // index.
    imaging.delegate.Populate(stage->GetPrimAtPath(SdfPath("/World")));
    imaging.Update();
    UsdGeomPoints::Define(stage, SdfPath("/Elsewhere"));
    // One edit adds a prim outside the populated root and the other changes one that was there
    // from the start; neither may cause a sync.
    ASSERT_TRUE(stage->GetAttributeAtPath(SdfPath("/Forest.positions")).Set(VtArray<GfVec3f>{{0, 0, 0}, {0, 0, 0}}));
    EXPECT_TRUE(imaging.Update().empty());
    EXPECT_FALSE(imaging.index->HasRprim(SdfPath("/Elsewhere")));
    EXPECT_EQ(imaging.index->GetInstancer(SdfPath("/Forest")), nullptr);
}

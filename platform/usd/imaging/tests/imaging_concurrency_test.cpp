/*
 * Fills an in-memory stage with sixteen each of basis curves, point clouds, volumes and point
 * instancers, then syncs it through rprims that query the scene delegate from inside their own
 * Sync. Each rprim adds the number of queries that found data to one shared atomic counter, so an
 * answer that goes missing shows up as a short total. The total is checked after the first sync
 * and again after a time change has dirtied the prims, with the counter reset in between.
 */
#include "pxr/imaging/hd/engine.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usd/usdVol/schemas.h"
#include "pxr/usdImaging/usdImaging/delegate.h"
#include "recording_render_delegate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace pellorn::hd::testing;

namespace {

// An rprim that reads what the renderer's curves, points, volumes and
// instanced prims read while they sync, and counts what it found.
class ReadingRprim final : public HdRprim {
public:
    ReadingRprim(const SdfPath& id, std::atomic<int>& reads) : HdRprim(id), _reads(reads) {}
    // The reads do not depend on the dirty bits, so a prim dirtied in one respect still repeats
    // all its queries and adds its full count.
    void Sync(HdSceneDelegate* delegate, HdRenderParam*, HdDirtyBits* bits, const TfToken&) override {
        // Has to come before GetInstancerId is read below, since this call stores the instancer's
        // id on the rprim.
        _UpdateInstancer(delegate, bits);
        const SdfPath& id = GetId();
        int found = 0;
        // Each comparison yields a bool that adds 0 or 1. An empty VtValue has array size 0, so a
        // prim without points adds nothing.
        found += delegate->Get(id, HdTokens->points).GetArraySize() > 0;
        found += !delegate->GetPrimvarDescriptors(id, HdInterpolationVertex).empty();
        found += !delegate->GetVolumeFieldDescriptors(id).empty();
        found += delegate->GetBasisCurvesTopology(id).GetNumCurves() > 0;
        // Any real transform differs from the all-zero matrix, including the identity that an
        // unmoved prim has.
        found += delegate->GetTransform(id) != GfMatrix4d(0.0);
        if (const SdfPath& instancer = GetInstancerId(); !instancer.IsEmpty())
            found += !delegate->GetInstanceIndices(instancer, id).empty();
        // Hydra may sync rprims on several threads, so the shared total is atomic and takes one
        // addition per sync.
        _reads += found;
        *bits = HdChangeTracker::Clean;
    }
    HdDirtyBits GetInitialDirtyBitsMask() const override { return HdChangeTracker::AllSceneDirtyBits; }

protected:
    HdDirtyBits _PropagateDirtyBits(HdDirtyBits bits) const override { return bits; }
    void _InitRepr(const TfToken&, HdDirtyBits*) override {}

private:
    std::atomic<int>& _reads;
};

class ReadingRenderDelegate final : public RecordingRenderDelegate {
public:
    ReadingRenderDelegate(Journal& journal, std::atomic<int>& reads)
        : RecordingRenderDelegate(journal,
                                  {HdPrimTypeTokens->mesh, HdPrimTypeTokens->basisCurves, HdPrimTypeTokens->points,
                                   HdPrimTypeTokens->volume},
                                  {}, {TfToken("openvdbAsset")}),
          _reads(reads) {}
    HdRprim* CreateRprim(const TfToken&, const SdfPath& id) override { return new ReadingRprim(id, _reads); }

private:
    std::atomic<int>& _reads;
};

}  // namespace

TEST(UsdImagingConcurrency, PrimsOfEveryKindReadTheStageWhileTheySyncTogether) {
    constexpr int kKinds = 16;
    const auto stage = UsdStage::CreateInMemory();
    for (int i = 0; i < kKinds; ++i) {
        const std::string n = std::to_string(i);
        const UsdGeomBasisCurves curves = UsdGeomBasisCurves::Define(stage, SdfPath("/Hair" + n));
        curves.CreateCurveVertexCountsAttr().Set(VtIntArray{2});
        // Every prim's points are sampled, so that a new time syncs them all.
        const UsdAttribute hair = curves.CreatePointsAttr();
        hair.Set(VtArray<GfVec3f>{{0, 0, 0}, {0, 1, 0}}, 0.0);
        hair.Set(VtArray<GfVec3f>{{0, 0, 0}, {0, 2, 0}}, 1.0);
        const UsdAttribute dust = UsdGeomPoints::Define(stage, SdfPath("/Dust" + n)).CreatePointsAttr();
        dust.Set(VtArray<GfVec3f>{{1, 0, 0}}, 0.0);
        dust.Set(VtArray<GfVec3f>{{2, 0, 0}}, 1.0);
        const UsdVolVolume smoke = UsdVolVolume::Define(stage, SdfPath("/Smoke" + n));
        UsdVolOpenVDBAsset::Define(stage, SdfPath("/Smoke" + n + "/density"));
        smoke.CreateFieldRelationship(TfToken("density"), SdfPath("/Smoke" + n + "/density"));
        const UsdGeomPointInstancer forest = UsdGeomPointInstancer::Define(stage, SdfPath("/Forest" + n));
        const UsdAttribute rock = UsdGeomMesh::Define(stage, SdfPath("/Forest" + n + "/Rock")).CreatePointsAttr();
        rock.Set(VtArray<GfVec3f>{{0, 0, 0}}, 0.0);
        rock.Set(VtArray<GfVec3f>{{1, 0, 0}}, 1.0);
        forest.CreatePrototypesRel().SetTargets({SdfPath("/Forest" + n + "/Rock")});
        forest.CreateProtoIndicesAttr().Set(VtIntArray{0, 0});
        forest.CreatePositionsAttr().Set(VtArray<GfVec3f>{{0, 0, 0}, {1, 0, 0}});
    }

    // The render delegate and its rprims hold references to the journal and the counter, so both
    // are declared first and destroyed last.
    Journal journal;
    std::atomic<int> reads{0};
    ReadingRenderDelegate renderDelegate(journal, reads);
    const std::unique_ptr<HdRenderIndex> index(HdRenderIndex::New(&renderDelegate, {}));
    UsdImagingDelegate delegate(index.get(), SdfPath::AbsoluteRootPath());
    delegate.Populate(stage->GetPseudoRoot());
    HdEngine engine;
    engine.Execute(index.get(), nullptr);
    // Per kind: curves find points, descriptors, topology and a transform;
    // points the first two and a transform; volumes fields and a transform;
    // prototypes points, descriptors, a transform and instances.
    EXPECT_EQ(reads.load(), kKinds * (4 + 3 + 2 + 4));

    // A new time syncs every prim of the animated stage again, all at once.
    reads = 0;
    delegate.SetTime(1.0);
    engine.Execute(index.get(), nullptr);
    // That is 16 * 13 = 208 again. The volumes author no time samples, yet the total is reached
    // only if they resync along with the rest.
    EXPECT_EQ(reads.load(), kKinds * (4 + 3 + 2 + 4));
}

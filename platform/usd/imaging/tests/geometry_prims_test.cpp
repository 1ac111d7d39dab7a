/*
 * Checks the shared behaviour of the geometry prim base classes through a minimal concrete prim. A
 * counting scene delegate shows when visibility is fetched, default-built prims list their
 * built-in primvar names, and a scripted delegate hands back a curves topology. The prims are
 * synced directly, with no render index or engine involved.
 */
#include "pxr/imaging/hd/basisCurves.h"
#include "pxr/imaging/hd/mesh.h"
#include "pxr/imaging/hd/points.h"
#include "pxr/imaging/hd/tokens.h"
#include "pxr/imaging/hd/volume.h"
#include "usd/hd_testing.h"

#include <gtest/gtest.h>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Answers the visibility it is told, and counts how often it was asked.
class VisibilitySceneDelegate final : public HdSceneDelegate {
public:
    VisibilitySceneDelegate() : HdSceneDelegate(nullptr, SdfPath::AbsoluteRootPath()) {}
    bool GetVisible(const SdfPath&) override {
        ++asked;
        return visible;
    }
    // False is the opposite of a new prim's visibility, so a fetch shows up in IsVisible() as well
    // as in the count.
    bool visible = false;
    int asked = 0;
};

// Fills in the pure virtual functions for whichever base is given, so one template serves meshes,
// curves, points and volumes.
template <class Base>
class GeometryPrimUnderTest final : public Base {
public:
    using Base::Base;
    void Sync(HdSceneDelegate* delegate, HdRenderParam*, HdDirtyBits* bits, const TfToken&) override {
        // The explicit this-> is needed because the member belongs to a base that depends on the
        // template parameter.
        this->_UpdateVisibility(delegate, bits);
    }
    HdDirtyBits GetInitialDirtyBitsMask() const override { return HdChangeTracker::AllDirty; }

protected:
    HdDirtyBits _PropagateDirtyBits(HdDirtyBits bits) const override { return bits; }
    void _InitRepr(const TfToken&, HdDirtyBits*) override {}
};

TEST(HdGeometryPrimBases, VisibilityIsReadOnlyWhenItsBitIsDirty) {
    VisibilitySceneDelegate delegate;
    GeometryPrimUnderTest<HdMesh> mesh(SdfPath("/mesh"));
    EXPECT_TRUE(mesh.IsVisible());

    // Only the points bit is set, so Sync must leave both the prim's visibility and the delegate's
    // counter alone.
    HdDirtyBits bits = HdChangeTracker::DirtyPoints;
    mesh.Sync(&delegate, nullptr, &bits, TfToken());
    EXPECT_TRUE(mesh.IsVisible());
    EXPECT_EQ(delegate.asked, 0);

    bits = HdChangeTracker::DirtyVisibility;
    mesh.Sync(&delegate, nullptr, &bits, TfToken());
    EXPECT_FALSE(mesh.IsVisible());
    EXPECT_EQ(delegate.asked, 1);
}

TEST(HdGeometryPrimBases, EachTypeNamesItsBuiltInPrimvars) {
    const GeometryPrimUnderTest<HdMesh> mesh(SdfPath("/m"));
    const GeometryPrimUnderTest<HdBasisCurves> curves(SdfPath("/c"));
    const GeometryPrimUnderTest<HdPoints> points(SdfPath("/p"));
    const GeometryPrimUnderTest<HdVolume> volume(SdfPath("/v"));
    EXPECT_EQ(mesh.GetBuiltinPrimvarNames(), (TfTokenVector{HdTokens->points, HdTokens->normals}));
    EXPECT_EQ(curves.GetBuiltinPrimvarNames(), (TfTokenVector{HdTokens->points, HdTokens->normals, HdTokens->widths}));
    EXPECT_EQ(points.GetBuiltinPrimvarNames(), (TfTokenVector{HdTokens->points, HdTokens->normals, HdTokens->widths}));
    EXPECT_TRUE(volume.GetBuiltinPrimvarNames().empty());
    // No topology has been set on this mesh, so the pointer is null.
    EXPECT_EQ(mesh.GetTopology(), nullptr);
}

}  // namespace

TEST(HdGeometryPrimBases, CurvesTopologyComesFromTheSceneDelegate) {
    const SdfPath id("/curves");
    VisibilitySceneDelegate plain;
    // A delegate that does not override the topology query answers a default-built topology.
    EXPECT_EQ(static_cast<HdSceneDelegate&>(plain).GetBasisCurvesTopology(id), HdBasisCurvesTopology());

    const HdBasisCurvesTopology topology(TfToken("cubic"), TfToken("bspline"), TfToken("periodic"),
                                         VtIntArray{4, 3}, VtIntArray{});
    pellorn::usd::ScriptedSceneDelegate scripted(nullptr, SdfPath("/delegate"));
    scripted.Add(pellorn::usd::ScriptedSceneDelegate::Kind::Rprim, TfToken("basisCurves"), id).CurvesTopology(topology);
    const HdBasisCurvesTopology read = scripted.GetBasisCurvesTopology(id);
    EXPECT_EQ(read.GetCurveVertexCounts(), (VtIntArray{4, 3}));
    EXPECT_EQ(read.GetCurveWrap(), TfToken("periodic"));
    // The curve count is the number of entries in {4, 3}, not their sum of 7 vertices.
    EXPECT_EQ(read.GetNumCurves(), 2u);
}

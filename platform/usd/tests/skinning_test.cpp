// Linear blend skinning against hand-computed poses: joint transforms from
// their parts, joint hierarchies and weighted points.
#include "pxr/usd/usdSkel/skinning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

void ExpectNear(const GfVec3d& a, const GfVec3d& b, const std::string& what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-5) << what << ": " << a << " against " << b;
}

GfMatrix4d Translate(double x, double y, double z) { return GfMatrix4d(1.0).SetTranslate(GfVec3d(x, y, z)); }

// A quarter turn about z: x goes to y.
const GfQuatf kQuarterZ(std::sqrt(0.5f), 0.0f, 0.0f, std::sqrt(0.5f));

}  // namespace

// Scale first, then turn, then move: (1, 0, 0) scaled by 2 is (2, 0, 0),
// turned a quarter about z (0, 2, 0), moved by (1, 2, 3) (1, 4, 3). A
// quaternion that is not of unit length turns all the same.
TEST(UsdSkelSkinning, JointTransformsScaleThenTurnThenMove) {
    VtMatrix4dArray xforms;
    ASSERT_TRUE(UsdSkelMakeTransforms({GfVec3f(1, 2, 3), GfVec3f(0, 0, 0)},
                                      {kQuarterZ, GfQuatf(2.0f * kQuarterZ.GetReal(), 0.0f, 0.0f, 2.0f * kQuarterZ.GetReal())},
                                      {GfVec3h(GfHalf(2.0f)), GfVec3h(GfHalf(1.0f))}, &xforms));
    ASSERT_EQ(xforms.size(), 2u);
    ExpectNear(xforms[0].Transform(GfVec3d(1, 0, 0)), GfVec3d(1, 4, 3), "scaled, turned, moved");
    ExpectNear(xforms[1].Transform(GfVec3d(1, 0, 0)), GfVec3d(0, 1, 0), "a long quaternion");
    EXPECT_FALSE(UsdSkelMakeTransforms({GfVec3f(0)}, {}, {GfVec3h(GfHalf(1.0f))}, &xforms));
}

// Parents are the nearest ancestor paths in the list; a child's
// skeleton-space transform is its local one under its parent's.
TEST(UsdSkelSkinning, JointHierarchiesComposeChildUnderParent) {
    EXPECT_EQ(UsdSkelComputeParentIndices({TfToken("Hips"), TfToken("Hips/Spine"), TfToken("Hips/Spine/Neck"),
                                           TfToken("Prop"), TfToken("Hips/Leg/Foot")}),
              (VtIntArray{-1, 0, 1, -1, 0}));

    // The root turned a quarter about z at (1, 0, 0); the child one unit
    // along its parent's x, which the turn makes y: (1, 1, 0).
    const GfMatrix4d root = GfMatrix4d(1.0).SetRotate(GfQuatd(kQuarterZ)) * Translate(1, 0, 0);
    VtMatrix4dArray skel;
    ASSERT_TRUE(UsdSkelConcatJointTransforms({-1, 0}, {root, Translate(1, 0, 0)}, &skel));
    ExpectNear(skel[1].Transform(GfVec3d(0, 0, 0)), GfVec3d(1, 1, 0), "the child's origin");
    EXPECT_FALSE(UsdSkelConcatJointTransforms({1, -1}, {root, root}, &skel)) << "a parent after its child";
}

// Each point is the weighted sum of its influences' moves, after the
// geometry bind transform; a constant set moves every point alike;
// influences that do not fit leave the points as they were.
TEST(UsdSkelSkinning, PointsBlendTheirJointsByWeight) {
    const VtMatrix4dArray joints{Translate(0, 4, 0), Translate(8, 0, 0)};
    struct Case {
        const char* name;
        VtIntArray indices;
        VtFloatArray weights;
        int perPoint;
        bool skins;
        GfVec3d first, second;
    };
    const Case cases[] = {
        {"a quarter and three quarters", {0, 1, 1, 0}, {0.25f, 0.75f, 1.0f, 0.0f}, 2, true, {7, 2, 1}, {9, 1, 1}},
        {"one constant set", {1}, {0.5f}, 1, true, {4.5, 0.5, 0.5}, {4.5, 0.5, 0.5}},
        {"a joint the skeleton lacks", {0, 2}, {1.0f, 1.0f}, 1, false, {1, 1, 1}, {1, 1, 1}},
        {"fewer influences than points", {0, 1, 1}, {1.0f, 0.0f, 1.0f}, 2, false, {1, 1, 1}, {1, 1, 1}},
        {"weights and indices apart", {0, 1}, {1.0f}, 1, false, {1, 1, 1}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        // Both points are bound at (1, 1, 1).
        VtVec3fArray points{GfVec3f(0, 0, 0), GfVec3f(0, 0, 0)};
        EXPECT_EQ(UsdSkelSkinPointsLBS(Translate(1, 1, 1), joints, c.indices, c.weights, c.perPoint, &points), c.skins)
            << c.name;
        const GfVec3d unmoved(0, 0, 0);
        ExpectNear(GfVec3d(points[0]), c.skins ? c.first : unmoved, c.name);
        ExpectNear(GfVec3d(points[1]), c.skins ? c.second : unmoved, c.name);
    }
}

// Normals follow their joints through the inverse transpose: a joint that
// stretches x by 2 tilts a normal of (1, 1, 0) towards y, to (1, 2, 0)
// once of unit length; blended half and half with a joint that holds
// still, it tilts half as far. Normals stay of unit length.
TEST(UsdSkelSkinning, NormalsTiltAgainstTheStretchOfTheirJoints) {
    const VtMatrix4dArray joints{GfMatrix4d(1.0).SetScale(GfVec3d(2, 1, 1)), GfMatrix4d(1.0)};
    VtVec3fArray normals{GfVec3f(1, 1, 0), GfVec3f(1, 1, 0)};
    ASSERT_TRUE(UsdSkelSkinNormalsLBS(GfMatrix4d(1.0), joints, {0, 1, 0, 1}, {1.0f, 0.0f, 0.5f, 0.5f}, 2, &normals));
    ExpectNear(GfVec3d(normals[0]), GfVec3d(1, 2, 0).GetNormalized(), "stretched");
    ExpectNear(GfVec3d(normals[1]), (GfVec3d(0.5, 1, 0) + GfVec3d(1, 1, 0)).GetNormalized(), "blended");
    EXPECT_FALSE(UsdSkelSkinNormalsLBS(GfMatrix4d(1.0), joints, {2}, {1.0f}, 1, &normals));
}

// Linear blend skinning against hand-computed poses: joint transforms from
// their parts, joint hierarchies and weighted points.
#include "pxr/usd/usdSkel/skinning.h"

#include "pxr/usd/sdf/types.h"
#include "pxr/usd/usd/relationship.h"
#include "pxr/usd/usd/stage.h"
#include "usd/diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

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

namespace {

// A mesh of one point at the origin, its normal along z, with blend shape
// "Push" (offsets (4, 0, 0), normal offsets none) and its in-betweens
// `inbetweens` (name, weight, point offset, normal offset), weighed by an
// animation at frame k + 1 with weights[k].
UsdStageRefPtr ShapeStage(const std::vector<std::tuple<std::string, VtValue, GfVec3f, GfVec3f>>& inbetweens,
                          const std::vector<float>& weights) {
    const UsdStageRefPtr stage = UsdStage::CreateInMemory();
    const auto& types = *SdfValueTypeNames.operator->();
    const UsdPrim skeleton = stage->DefinePrim(SdfPath("/Rig/Skel"), TfToken("Skeleton"));
    const UsdPrim animation = stage->DefinePrim(SdfPath("/Rig/Skel/Anim"), TfToken("SkelAnimation"));
    skeleton.CreateRelationship(TfToken("skel:animationSource")).SetTargets({animation.GetPath()});
    animation.CreateAttribute(TfToken("blendShapes"), types.TokenArray).Set(VtTokenArray{TfToken("Push")});
    const UsdAttribute animated = animation.CreateAttribute(TfToken("blendShapeWeights"), types.FloatArray);
    for (std::size_t k = 0; k < weights.size(); ++k) animated.Set(VtFloatArray{weights[k]}, UsdTimeCode(double(k + 1)));
    const UsdPrim mesh = stage->DefinePrim(SdfPath("/Rig/Mesh"), TfToken("Mesh"));
    mesh.CreateRelationship(TfToken("skel:skeleton")).SetTargets({skeleton.GetPath()});
    mesh.CreateAttribute(TfToken("points"), types.Point3fArray).Set(VtVec3fArray{GfVec3f(0.0f)});
    mesh.CreateAttribute(TfToken("faceVertexIndices"), types.IntArray).Set(VtIntArray{0});
    const UsdAttribute normals = mesh.CreateAttribute(TfToken("normals"), types.Normal3fArray);
    normals.Set(VtVec3fArray{GfVec3f(0, 0, 1)});
    normals.SetMetadata(TfToken("interpolation"), VtValue(TfToken("vertex")));
    mesh.CreateAttribute(TfToken("skel:blendShapes"), types.TokenArray).Set(VtTokenArray{TfToken("Push")});
    const UsdPrim shape = stage->DefinePrim(SdfPath("/Rig/Mesh/Push"), TfToken("BlendShape"));
    mesh.CreateRelationship(TfToken("skel:blendShapeTargets")).SetTargets({shape.GetPath()});
    shape.CreateAttribute(TfToken("offsets"), types.Vector3fArray).Set(VtVec3fArray{GfVec3f(4, 0, 0)});
    for (const auto& [name, weight, offset, normal] : inbetweens) {
        const UsdAttribute inbetween = shape.CreateAttribute(TfToken("inbetweens:" + name), types.Vector3fArray);
        inbetween.Set(VtVec3fArray{offset});
        if (!weight.IsEmpty()) inbetween.SetMetadata(TfToken("weight"), weight);
        shape.CreateAttribute(TfToken("inbetweens:" + name + ":normalOffsets"), types.Vector3fArray)
            .Set(VtVec3fArray{normal});
    }
    return stage;
}

}  // namespace

// A blend shape's in-betweens shape the points as UsdSkel weighs them:
// piecewise linear between the rest shape at 0, each in-between at its
// weight and the shape's own offsets at 1, a weight beyond them taking the
// nearest span. The in-between "Half" at 0.5 moves the point 1 where the
// shape moves it 4; "Late" at 0.75 (written as a double, as text files hold
// it) 3; one at 1 or of no weight is left out with a warning. The
// in-betweens' normal offsets bend the normal by the same shares.
TEST(UsdSkelSkinning, BlendShapeInbetweensShapeThePointsBetweenTheirWeights) {
    struct WeightCase {
        float weight;
        double x;
    };
    const WeightCase cases[] = {{0.25f, 0.5}, {0.5f, 1.0}, {0.625f, 2.0}, {0.75f, 3.0},
                                {0.875f, 3.5}, {1.0f, 4.0}, {1.5f, 6.0},  {-0.5f, -1.0}};
    std::vector<float> weights;
    for (const WeightCase& c : cases) weights.push_back(c.weight);
    const UsdStageRefPtr stage = ShapeStage({{"Half", VtValue(0.5f), GfVec3f(1, 0, 0), GfVec3f(2, 0, -1)},
                                             {"Late", VtValue(0.75), GfVec3f(3, 0, 0), GfVec3f(0)},
                                             {"Full", VtValue(1.0f), GfVec3f(100, 0, 0), GfVec3f(0)},
                                             {"None", VtValue(), GfVec3f(100, 0, 0), GfVec3f(0)}},
                                            weights);
    const UsdSkelSkinningQuery query(stage->GetPrimAtPath(SdfPath("/Rig/Mesh")));
    ASSERT_TRUE(query);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        pellorn::usd::DiagnosticCapture capture;
        VtVec3fArray points;
        ASSERT_TRUE(query.ComputeSkinnedPoints(UsdTimeCode(double(k + 1)), &points));
        ASSERT_EQ(points.size(), 1u);
        ExpectNear(GfVec3d(points[0]), GfVec3d(cases[k].x, 0, 0), "weight " + std::to_string(cases[k].weight));
        EXPECT_EQ(capture.Count(TfDiagnosticType::Warning), 2u);
        EXPECT_TRUE(capture.Contains("inbetweens:Full")) << "weight " << cases[k].weight;
    }
    const pellorn::usd::DiagnosticCapture capture;
    VtVec3fArray normals;
    ASSERT_TRUE(query.ComputeSkinnedNormals(UsdTimeCode(2.0), &normals));
    ASSERT_EQ(normals.size(), 1u);
    ExpectNear(GfVec3d(normals[0]), GfVec3d(1, 0, 0), "the normal bent by the in-between at its weight");
}

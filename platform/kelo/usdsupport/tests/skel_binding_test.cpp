// Skinned meshes resolved through the bindings a stage authors the way
// exporters write them, posed against hand-computed points.
#include "usd_test_folder.h"
#include "pxr/usd/usd/stage.h"
#include "pxr/usd/usdSkel/skinning.h"
#include "usd/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

void ExpectNear(const GfVec3d& a, const GfVec3d& b, const std::string& what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-5) << what << ": " << a << " against " << b;
}

class UsdSkelBinding : public UsdTestFolder {
protected:
    UsdStageRefPtr OpenStage(const std::string& text) { return UsdStage::Open(Write("rig.usda", text)); }
};

}  // namespace

// A skinned mesh as exporters write it: the skeleton bound on the SkelRoot
// above the mesh, the mesh naming the joints in its own order, the
// animation naming them in another, a geometry bind transform, and the
// skeleton itself moved. At time 1 the animation holds the arm at its bind
// place; at time 2 it turns the hips a quarter about z and the arm swings
// with them, its points and the normals at its faces' corners.
TEST_F(UsdSkelBinding, AMeshPosesByTheAnimationItsSkeletonBinds) {
    const auto stage = OpenStage(R"(#usda 1.0
def SkelRoot "Rig" (prepend apiSchemas = ["SkelBindingAPI"])
{
    rel skel:skeleton = </Rig/Skel>
    def Skeleton "Skel" (prepend apiSchemas = ["SkelBindingAPI"])
    {
        double3 xformOp:translate = (0, 0, 10)
        uniform token[] xformOpOrder = ["xformOp:translate"]
        uniform token[] joints = ["Hips", "Hips/Arm"]
        uniform matrix4d[] bindTransforms = [((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)), ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (2, 0, 0, 1))]
        uniform matrix4d[] restTransforms = [((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)), ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (2, 0, 0, 1))]
        rel skel:animationSource = </Rig/Skel/Anim>
        def SkelAnimation "Anim"
        {
            uniform token[] joints = ["Hips/Arm", "Hips"]
            float3[] translations = [(2, 0, 0), (0, 0, 0)]
            quatf[] rotations.timeSamples = {1: [(1, 0, 0, 0), (1, 0, 0, 0)], 2: [(1, 0, 0, 0), (0.70710677, 0, 0, 0.70710677)]}
            half3[] scales = [(1, 1, 1), (1, 1, 1)]
        }
    }
    def Xform "Body"
    {
        double3 xformOp:translate = (0, 5, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]
        def Mesh "Hand" (prepend apiSchemas = ["SkelBindingAPI"])
        {
            point3f[] points = [(0, 0, 0), (1, 0, 0)]
            int[] faceVertexIndices = [1, 0, 1]
            normal3f[] primvars:normals = [(1, 0, 0), (0, 0, 1), (1, 0, 0)] (
                interpolation = "faceVarying"
            )
            uniform token[] skel:joints = ["Hips/Arm", "Hips"]
            int[] primvars:skel:jointIndices = [0, 1, 0, 1] (
                interpolation = "vertex"
                elementSize = 2
            )
            float[] primvars:skel:jointWeights = [1, 0, 1, 0] (
                interpolation = "vertex"
                elementSize = 2
            )
            matrix4d primvars:skel:geomBindTransform = ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (2, 0, 0, 1))
        }
    }
    def Mesh "Loose"
    {
        point3f[] points = [(0, 0, 0)]
    }
}
)");
    ASSERT_TRUE(stage);
    const UsdSkelSkinningQuery hand(stage->GetPrimAtPath(SdfPath("/Rig/Body/Hand")));
    ASSERT_TRUE(hand);
    EXPECT_EQ(hand.GetSkeleton().GetPath(), SdfPath("/Rig/Skel"));
    EXPECT_FALSE(UsdSkelSkinningQuery(stage->GetPrimAtPath(SdfPath("/Rig/Loose")))) << "no influences";

    // Bound at (2, 0, 0) and (3, 0, 0) with the arm; the skeleton stands
    // 10 up and the mesh's group 5 along y, so the mesh's own space is
    // offset by (0, -5, 10) from the skeleton's.
    VtVec3fArray points;
    ASSERT_TRUE(hand.ComputeSkinnedPoints(UsdTimeCode(1.0), &points));
    ASSERT_EQ(points.size(), 2u);
    ExpectNear(GfVec3d(points[0]), GfVec3d(2, -5, 10), "the bind pose, first point");
    ExpectNear(GfVec3d(points[1]), GfVec3d(3, -5, 10), "the bind pose, second point");
    // The quarter turn of the hips takes the arm's (2, 0, 0) to (0, 2, 0)
    // and the hand's points with it.
    ASSERT_TRUE(hand.ComputeSkinnedPoints(UsdTimeCode(2.0), &points));
    ExpectNear(GfVec3d(points[0]), GfVec3d(0, -3, 10), "turned, first point");
    ExpectNear(GfVec3d(points[1]), GfVec3d(0, -2, 10), "turned, second point");
    // The corners' normals turn with the points they stand on.
    VtVec3fArray normals;
    ASSERT_TRUE(hand.ComputeSkinnedNormals(UsdTimeCode(2.0), &normals));
    ASSERT_EQ(normals.size(), 3u);
    ExpectNear(GfVec3d(normals[0]), GfVec3d(0, 1, 0), "turned, first corner's normal");
    ExpectNear(GfVec3d(normals[1]), GfVec3d(0, 0, 1), "turned about its own axis");
    ExpectNear(GfVec3d(normals[2]), GfVec3d(0, 1, 0), "turned, third corner's normal");
    EXPECT_EQ(hand.GetTimeVaryingAttributes().size(), 3u);
}

// Influences naming a joint the skeleton lacks leave the mesh as authored,
// with one warning naming it.
TEST_F(UsdSkelBinding, AMeshNamingAJointTheSkeletonLacksKeepsItsPointsWithAWarning) {
    const auto stage = OpenStage(R"(#usda 1.0
def Skeleton "Skel"
{
    uniform token[] joints = ["Hips"]
    uniform matrix4d[] bindTransforms = [((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1))]
}
def Mesh "Hand"
{
    rel skel:skeleton = </Skel>
    point3f[] points = [(1, 2, 3)]
    uniform token[] skel:joints = ["Tail"]
    int[] primvars:skel:jointIndices = [0] (
        interpolation = "constant"
        elementSize = 1
    )
    float[] primvars:skel:jointWeights = [1] (
        interpolation = "constant"
        elementSize = 1
    )
}
)");
    ASSERT_TRUE(stage);
    const UsdSkelSkinningQuery hand(stage->GetPrimAtPath(SdfPath("/Hand")));
    ASSERT_TRUE(hand);
    pellorn::usd::DiagnosticCapture capture;
    VtVec3fArray points{GfVec3f(7, 7, 7)};
    EXPECT_FALSE(hand.ComputeSkinnedPoints(UsdTimeCode::Default(), &points));
    EXPECT_EQ(points, VtVec3fArray{GfVec3f(7, 7, 7)});
    EXPECT_EQ(capture.Count(TfDiagnosticType::Warning), 1u);
    EXPECT_TRUE(capture.Contains("</Hand>"));
}

// Blend shapes as exporters write them: the mesh names its shapes and their
// BlendShape prims, the animation names the shapes it weighs (in its own
// order, one the mesh lacks among them). Each shape moves its points by its
// offsets times its weight at the time, before the joints pose them; a
// shape naming a point the mesh lacks is left out with one warning, and a
// mesh with shapes and no joint influences moves by its shapes alone.
TEST_F(UsdSkelBinding, BlendShapesMoveThePointsByTheirAnimatedWeightsBeforeTheJoints) {
    const auto stage = OpenStage(R"(#usda 1.0
def SkelRoot "Rig"
{
    def Skeleton "Skel"
    {
        uniform token[] joints = ["Hips"]
        uniform matrix4d[] bindTransforms = [((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1))]
        rel skel:animationSource = </Rig/Skel/Anim>
        def SkelAnimation "Anim"
        {
            uniform token[] joints = ["Hips"]
            float3[] translations = [(0, 0, 5)]
            quatf[] rotations = [(1, 0, 0, 0)]
            half3[] scales = [(1, 1, 1)]
            uniform token[] blendShapes = ["Lift", "Widen", "Missing", "Broken"]
            float[] blendShapeWeights.timeSamples = {1: [0, 0, 1, 1], 2: [1, 0.5, 1, 1]}
        }
    }
    def Mesh "Face" (prepend apiSchemas = ["SkelBindingAPI"])
    {
        rel skel:skeleton = </Rig/Skel>
        point3f[] points = [(0, 0, 0), (1, 0, 0), (2, 0, 0)]
        int[] primvars:skel:jointIndices = [0] (
            interpolation = "constant"
            elementSize = 1
        )
        float[] primvars:skel:jointWeights = [1] (
            interpolation = "constant"
            elementSize = 1
        )
        uniform token[] skel:blendShapes = ["Widen", "Lift", "Broken"]
        rel skel:blendShapeTargets = [</Rig/Face/Widen>, </Rig/Face/Lift>, </Rig/Face/Broken>]
        def BlendShape "Lift"
        {
            uniform vector3f[] offsets = [(0, 1, 0), (0, 1, 0), (0, 1, 0)]
        }
        def BlendShape "Widen"
        {
            uniform vector3f[] offsets = [(4, 0, 0)]
            uniform int[] pointIndices = [2]
        }
        def BlendShape "Broken"
        {
            uniform vector3f[] offsets = [(9, 9, 9)]
            uniform int[] pointIndices = [7]
        }
    }
    def Mesh "Mask"
    {
        rel skel:skeleton = </Rig/Skel>
        point3f[] points = [(0, 0, 0)]
        uniform token[] skel:blendShapes = ["Lift"]
        rel skel:blendShapeTargets = </Rig/Mask/Lift>
        def BlendShape "Lift"
        {
            uniform vector3f[] offsets = [(0, 3, 0)]
        }
    }
}
)");
    ASSERT_TRUE(stage);
    const UsdSkelSkinningQuery face(stage->GetPrimAtPath(SdfPath("/Rig/Face")));
    ASSERT_TRUE(face);
    VtVec3fArray points;
    {
        pellorn::usd::DiagnosticCapture capture;
        ASSERT_TRUE(face.ComputeSkinnedPoints(UsdTimeCode(1.0), &points));
        EXPECT_EQ(capture.Count(TfDiagnosticType::Warning), 1u);
        EXPECT_TRUE(capture.Contains("</Rig/Face/Broken>"));
    }
    ASSERT_EQ(points.size(), 3u);
    ExpectNear(GfVec3d(points[0]), GfVec3d(0, 0, 5), "weightless shapes, first point");
    ExpectNear(GfVec3d(points[2]), GfVec3d(2, 0, 5), "weightless shapes, third point");
    ASSERT_TRUE(face.ComputeSkinnedPoints(UsdTimeCode(2.0), &points));
    ExpectNear(GfVec3d(points[0]), GfVec3d(0, 1, 5), "lifted");
    ExpectNear(GfVec3d(points[1]), GfVec3d(1, 1, 5), "lifted, second point");
    ExpectNear(GfVec3d(points[2]), GfVec3d(4, 1, 5), "lifted and half widened");
    EXPECT_EQ(face.GetTimeVaryingAttributes().size(), 4u) << "the weights move the points too";

    const UsdSkelSkinningQuery mask(stage->GetPrimAtPath(SdfPath("/Rig/Mask")));
    ASSERT_TRUE(mask) << "shapes without joint influences";
    ASSERT_TRUE(mask.ComputeSkinnedPoints(UsdTimeCode(2.0), &points));
    ASSERT_EQ(points.size(), 1u);
    ExpectNear(GfVec3d(points[0]), GfVec3d(0, 3, 0), "moved by its shape alone");
}

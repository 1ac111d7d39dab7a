// Stages built in code: transforms, visibility, purpose, point instancers,
// primvars and native instancing.
#include "pxr/usd/usdGeom/camera.h"
#include "pxr/usd/usdGeom/mesh.h"
#include "pxr/usd/usdGeom/metrics.h"
#include "pxr/usd/usdGeom/pointInstancer.h"
#include "pxr/usd/usdGeom/primvarsAPI.h"
#include "pxr/usd/usdGeom/subset.h"
#include "pxr/usd/usdGeom/xform.h"
#include "pxr/usd/usdSkel/bakeSkinning.h"
#include "usd/diagnostics.h"
#include "usd/testing.h"

#include <gtest/gtest.h>

#include <cmath>

// The tests build small stages in memory through the schema classes and compare what the library
// computes with values worked out by hand. Matrices act on row vectors, so in a product A * B the
// transform A applies first, and the expected products are written in that order. No stage is
// shared between tests, but within a test later steps often build on values authored earlier, so
// the order of statements matters. Where a call is meant to fail, a diagnostic capture around it
// counts the posts it makes.
PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Compares the sixteen elements one by one with an absolute tolerance, since rotations computed
// through sines and cosines seldom equal the exact zeros and ones of the constants below.
void ExpectNear(const GfMatrix4d& a, const GfMatrix4d& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a[r][c], b[r][c], 1e-9) << "row " << r << " column " << c << "\n" << a << "\n" << b;
}

// SetTranslate writes the whole matrix, so m needs no value beforehand. The offset lands in the
// last row, as row vectors require.
GfMatrix4d Translate(double x, double y, double z) {
    GfMatrix4d m;
    m.SetTranslate(GfVec3d(x, y, z));
    return m;
}

GfMatrix4d Scale(double x, double y, double z) {
    GfMatrix4d m;
    m.SetScale(GfVec3d(x, y, z));
    return m;
}

// A quarter turn about z, written out in rows: x goes to y, y to -x.
const GfMatrix4d kRotZ90(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
// A quarter turn about x: y goes to z, z to -y.
const GfMatrix4d kRotX90(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);

TEST(UsdGeomXformable, OpStacksMatchHandComputedMatrices) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdGeomXform xform = UsdGeomXform::Define(stage, SdfPath("/X"));
    xform.AddTranslateOp().Set(GfVec3d(1, 2, 3));
    xform.AddXformOp(UsdGeomXformOp::TypeRotateZ).Set(90.0);
    xform.AddScaleOp().Set(GfVec3f(2, 2, 2));
    GfMatrix4d local;
    // Starts as true so that the check for false proves the call wrote it.
    bool resets = true;
    ASSERT_TRUE(xform.GetLocalTransformation(&local, &resets));
    EXPECT_FALSE(resets);
    // [translate, rotateZ, scale]: scale applies first, then the turn, then the move.
    ExpectNear(local, Scale(2, 2, 2) * kRotZ90 * Translate(1, 2, 3));
    // By hand: (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0) and moved by (1, 2, 3) to (1,
    // 4, 3).
    const GfVec3d p = local.Transform(GfVec3d(1, 0, 0));
    EXPECT_NEAR(p[0], 1, 1e-9);
    EXPECT_NEAR(p[1], 4, 1e-9);
    EXPECT_NEAR(p[2], 3, 1e-9);
}

TEST(UsdGeomXformable, EulerOrdersOrientInvertAndReset) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdGeomXform a = UsdGeomXform::Define(stage, SdfPath("/A"));
    a.AddRotateXYZOp().Set(GfVec3f(90, 0, 90));
    GfMatrix4d m;
    a.GetLocalTransformation(&m, nullptr);
    // rotateXYZ turns about x first, then z.
    ExpectNear(m, kRotX90 * kRotZ90);

    const UsdGeomXform b = UsdGeomXform::Define(stage, SdfPath("/A/B"));
    const double h = std::sqrt(0.5);
    // A quaternion holds the cosine and sine of half the angle. Both are sqrt(0.5) at 45 degrees,
    // so this is a quarter turn about z, the same as kRotZ90.
    b.AddOrientOp().Set(GfQuatf(static_cast<float>(h), 0, 0, static_cast<float>(h)));
    b.AddTranslateOp(UsdGeomXformOp::PrecisionDouble, TfToken("pivot")).Set(GfVec3d(5, 0, 0));
    // The last argument makes this the inverse of the pivot op. It reads the pivot's own
    // attribute, so it has no value to set. The op added last applies first: move by -5, move by
    // 5, then turn.
    b.AddTranslateOp(UsdGeomXformOp::PrecisionDouble, TfToken("pivot"), true);
    b.GetLocalTransformation(&m, nullptr);
    // The pivot and its inverse cancel.
    ExpectNear(m, Translate(-5, 0, 0) * Translate(5, 0, 0) * kRotZ90);
    EXPECT_EQ(b.GetXformOpOrderAttr().GetTypeName(), SdfValueTypeNames->TokenArray);
    {
        pellorn::usd::DiagnosticCapture capture;
        // The stack already holds an orient op without a suffix, and a second one would have the
        // same name. The call returns an invalid op and posts one coding error.
        EXPECT_FALSE(b.AddOrientOp());
        EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 1u);
    }
    // World transforms chain to the parent unless the stack resets.
    ExpectNear(b.ComputeLocalToWorldTransform(UsdTimeCode::Default()), m * kRotX90 * kRotZ90);
    // The reset leaves the local matrix as it was, so m still holds for /A/B. What drops out of
    // the world transform is the parent's two turns.
    b.SetResetXformStack(true);
    EXPECT_TRUE(b.GetResetXformStack());
    ExpectNear(b.ComputeLocalToWorldTransform(UsdTimeCode::Default()), m);
}

TEST(UsdGeomXformable, AnimatedOpsInterpolate) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdGeomXform x = UsdGeomXform::Define(stage, SdfPath("/X"));
    const UsdGeomXformOp op = x.AddTranslateOp();
    op.Set(GfVec3d(0, 0, 0), 0.0);
    op.Set(GfVec3d(10, 0, 0), 10.0);
    // Two time samples are enough for the transform to count as possibly varying.
    EXPECT_TRUE(x.TransformMightBeTimeVarying());
    GfMatrix4d m;
    // Time 2.5 lies a quarter of the way from the sample at 0 to the one at 10, so x is 0.25 * 10
    // = 2.5.
    x.GetLocalTransformation(&m, nullptr, 2.5);
    ExpectNear(m, Translate(2.5, 0, 0));
}

TEST(UsdGeomImageable, VisibilityAndPurposeInherit) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdGeomXform root = UsdGeomXform::Define(stage, SdfPath("/Root"));
    const UsdGeomXform mid = UsdGeomXform::Define(stage, SdfPath("/Root/Mid"));
    const UsdGeomMesh mesh = UsdGeomMesh::Define(stage, SdfPath("/Root/Mid/Mesh"));
    const UsdGeomMesh other = UsdGeomMesh::Define(stage, SdfPath("/Root/Other"));
    EXPECT_EQ(mesh.ComputeVisibility(), UsdGeomTokens->inherited);
    // Authored on the middle prim alone: the mesh below it becomes invisible, while its sibling
    // /Root/Other does not.
    mid.MakeInvisible();
    EXPECT_EQ(mesh.ComputeVisibility(), UsdGeomTokens->invisible);
    EXPECT_EQ(other.ComputeVisibility(), UsdGeomTokens->inherited);
    EXPECT_EQ(mid.ComputeVisibility(), UsdGeomTokens->invisible);
    // At a numeric time these samples win over the default value that MakeInvisible wrote. Tokens
    // cannot be blended, so a sample holds until the next: time 7 still reads the one at 5, and
    // time 12 the one at 10.
    mid.GetVisibilityAttr().Set(UsdGeomTokens->invisible, 5.0);
    mid.GetVisibilityAttr().Set(UsdGeomTokens->inherited, 10.0);
    EXPECT_EQ(mesh.ComputeVisibility(12.0), UsdGeomTokens->inherited);
    EXPECT_EQ(mesh.ComputeVisibility(7.0), UsdGeomTokens->invisible);

    EXPECT_EQ(mesh.ComputePurpose(), UsdGeomTokens->default_);
    root.CreatePurposeAttr().Set(UsdGeomTokens->render);
    EXPECT_EQ(mesh.ComputePurpose(), UsdGeomTokens->render);
    // A purpose authored on the prim itself beats the inherited one. /Root/Other has none of its
    // own and keeps the root's.
    mesh.CreatePurposeAttr().Set(UsdGeomTokens->proxy);
    EXPECT_EQ(mesh.ComputePurpose(), UsdGeomTokens->proxy);
    EXPECT_EQ(other.ComputePurpose(), UsdGeomTokens->render);
}

TEST(UsdGeomPointInstancer, MasksAndTransforms) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdGeomPointInstancer instancer = UsdGeomPointInstancer::Define(stage, SdfPath("/PI"));
    const UsdGeomXform prototype = UsdGeomXform::Define(stage, SdfPath("/PI/Protos/Box"));
    prototype.AddTranslateOp().Set(GfVec3d(0, 0, 1));
    instancer.CreatePrototypesRel().SetTargets({prototype.GetPath()});
    // Three instances, all of prototype 0. The arrays of positions, scales and ids below run
    // parallel to this one.
    instancer.CreateProtoIndicesAttr(VtValue(VtIntArray{0, 0, 0}));
    instancer.CreatePositionsAttr(VtValue(VtVec3fArray{GfVec3f(1, 0, 0), GfVec3f(2, 0, 0), GfVec3f(3, 0, 0)}));
    instancer.CreateScalesAttr(VtValue(VtVec3fArray{GfVec3f(1, 1, 1), GfVec3f(2, 2, 2), GfVec3f(1, 1, 1)}));
    instancer.CreateIdsAttr(VtValue(VtInt64Array{10, 11, 12}));
    // An empty mask means that no instance is hidden, not that there are no instances.
    EXPECT_TRUE(instancer.ComputeMaskAtTime(0).empty());
    // Ids are matched by value and not by position: 11 is the second entry of the ids, so the
    // second mask element turns false.
    instancer.CreateInvisibleIdsAttr(VtValue(VtInt64Array{11}));
    EXPECT_EQ(instancer.ComputeMaskAtTime(0), (std::vector<bool>{true, false, true}));

    VtArray<GfMatrix4d> xforms;
    // IgnoreMask keeps the hidden instance, so three matrices come back and index 1 is still the
    // instance at x = 2.
    ASSERT_TRUE(instancer.ComputeInstanceTransformsAtTime(&xforms, 0, 0, UsdGeomPointInstancer::IncludeProtoXform,
                                                          UsdGeomPointInstancer::IgnoreMask));
    ASSERT_EQ(xforms.size(), 3u);
    // The prototype's own transform applies first, then scale, then position.
    ExpectNear(xforms[1], Translate(0, 0, 1) * Scale(2, 2, 2) * Translate(2, 0, 0));
    // By default the prototype's transform is included and the mask applied. The hidden instance
    // is dropped rather than left as a gap, so index 1 is now the third instance, at x = 3.
    ASSERT_TRUE(instancer.ComputeInstanceTransformsAtTime(&xforms, 0, 0));
    ASSERT_EQ(xforms.size(), 2u);
    ExpectNear(xforms[1], Translate(0, 0, 1) * Translate(3, 0, 0));
    ASSERT_TRUE(instancer.ComputeInstanceTransformsAtTime(&xforms, 0, 0, UsdGeomPointInstancer::ExcludeProtoXform));
    ExpectNear(xforms[0], Translate(1, 0, 0));

    // Velocities move positions by seconds: 12 time codes at 24 per second is half a second.
    instancer.CreateVelocitiesAttr(VtValue(VtVec3fArray{GfVec3f(0, 2, 0), GfVec3f(0, 2, 0), GfVec3f(0, 2, 0)}));
    // The sample time is 12 and the base time 0, so the first position (1, 0, 0) gains (0, 2, 0) *
    // 0.5 and becomes (1, 1, 0).
    ASSERT_TRUE(instancer.ComputeInstanceTransformsAtTime(&xforms, 12, 0, UsdGeomPointInstancer::ExcludeProtoXform));
    ExpectNear(xforms[0], Translate(1, 1, 0));

    // One position for three instances: the lengths disagree, so the computation must refuse
    // instead of reading past the end.
    instancer.GetPositionsAttr().Set(VtVec3fArray{GfVec3f(1, 0, 0)});
    EXPECT_FALSE(instancer.ComputeInstanceTransformsAtTime(&xforms, 0, 0));
    // Back to three positions, so that the next refusal can come only from the prototype index 1,
    // which has no target in a relationship of one.
    instancer.GetPositionsAttr().Set(VtVec3fArray{GfVec3f(), GfVec3f(), GfVec3f()});
    instancer.GetProtoIndicesAttr().Set(VtIntArray{0, 1, 0});
    EXPECT_FALSE(instancer.ComputeInstanceTransformsAtTime(&xforms, 0, 0));
}

TEST(UsdGeomCamera, LensFromFallbacksAndAuthoredValues) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdGeomCamera camera = UsdGeomCamera::Define(stage, SdfPath("/Cam"));
    // Nothing is authored on the camera yet, so the lens is built from the schema's fallbacks.
    GfCamera lens = camera.GetCamera(0);
    EXPECT_FLOAT_EQ(lens.GetFocalLength(), 50.0f);
    EXPECT_FLOAT_EQ(lens.GetHorizontalAperture(), 20.955f);
    EXPECT_EQ(lens.GetClippingRange(), GfRange1f(1, 1000000));
    camera.CreateHorizontalApertureAttr(VtValue(20.0f));
    camera.CreateFocalLengthAttr(VtValue(10.0f));
    lens = camera.GetCamera(0);
    // The field of view is 2 * atan(aperture / (2 * focal length)), here 2 * atan(20 / 20) = 90
    // degrees.
    EXPECT_NEAR(lens.GetFieldOfView(GfCamera::FOVHorizontal), 90.0, 1e-4);
}

TEST(UsdGeomPrimvar, InterpolationAndIndexedFlattening) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdGeomMesh mesh = UsdGeomMesh::Define(stage, SdfPath("/M"));
    const UsdGeomPrimvarsAPI api(mesh);
    const UsdGeomPrimvar st = api.CreatePrimvar(TfToken("st"), SdfValueTypeNames->TexCoord2fArray,
                                                UsdGeomTokens->faceVarying);
    st.GetAttr().Set(VtVec2fArray{GfVec2f(0, 0), GfVec2f(1, 1)});
    // An attribute of this name beside the primvar is what makes it indexed. The indices 1, 0, 1
    // pick the second, first and second of the two values.
    mesh.GetPrim().CreateAttribute(TfToken("primvars:st:indices"), SdfValueTypeNames->IntArray).Set(VtIntArray{1, 0, 1});
    EXPECT_EQ(st.GetInterpolation(), UsdGeomTokens->faceVarying);
    EXPECT_TRUE(st.IsIndexed());
    VtValue flat;
    ASSERT_TRUE(st.ComputeFlattened(&flat));
    EXPECT_EQ(flat, VtValue(VtVec2fArray{GfVec2f(1, 1), GfVec2f(0, 0), GfVec2f(1, 1)}));
    // Index 7 is out of range for two values, so flattening must fail with one warning.
    mesh.GetPrim().GetAttribute(TfToken("primvars:st:indices")).Set(VtIntArray{0, 7});
    {
        pellorn::usd::DiagnosticCapture capture;
        EXPECT_FALSE(st.ComputeFlattened(&flat));
        EXPECT_EQ(capture.Count(TfDiagnosticType::Warning), 1u);
    }
    std::vector<std::string> names;
    for (const UsdGeomPrimvar& p : api.GetPrimvars()) names.push_back(p.GetPrimvarName().GetString());
    // displayColor and displayOpacity are built in; st:indices is no primvar.
    EXPECT_EQ(names, (std::vector<std::string>{"displayColor", "displayOpacity", "st"}));
    // No interpolation is authored on displayColor, so the answer is the fallback, constant.
    EXPECT_EQ(UsdGeomPrimvar(mesh.GetDisplayColorAttr()).GetInterpolation(), UsdGeomTokens->constant);
}

TEST(UsdGeomSubset, SubsetsComeInChildOrder) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdGeomMesh mesh = UsdGeomMesh::Define(stage, SdfPath("/M"));
    // The names are deliberately out of alphabetical order, so the result below tells child order
    // from sorted order.
    for (const char* name : {"b", "a", "c"}) {
        const UsdGeomSubset subset = UsdGeomSubset::Define(stage, mesh.GetPath().AppendChild(TfToken(name)));
        // The std::string makes this a comparison of text, where two const char pointers would
        // compare addresses.
        subset.CreateFamilyNameAttr(VtValue(TfToken(name == std::string("c") ? "other" : "materialBind")));
    }
    std::vector<std::string> names;
    for (const UsdGeomSubset& s : UsdGeomSubset::GetGeomSubsets(mesh, UsdGeomTokens->face, UsdGeomTokens->materialBind))
        names.push_back(s.GetPrim().GetName().GetString());
    // "c" is left out because its family differs. The element type was never authored, so "b" and
    // "a" match face through the fallback.
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a"}));
}

TEST(UsdGeomMetrics, FallbacksAndAuthoredValues) {
    const auto stage = UsdStage::CreateInMemory();
    EXPECT_EQ(UsdGeomGetStageUpAxis(stage), UsdGeomTokens->Y);
    // The fallback unit is the centimetre, 0.01 metres.
    EXPECT_EQ(UsdGeomGetStageMetersPerUnit(stage), 0.01);
    EXPECT_TRUE(UsdGeomSetStageUpAxis(stage, UsdGeomTokens->Z));
    EXPECT_TRUE(UsdGeomSetStageMetersPerUnit(stage, 1.0));
    EXPECT_EQ(UsdGeomGetStageUpAxis(stage), UsdGeomTokens->Z);
    EXPECT_EQ(UsdGeomGetStageMetersPerUnit(stage), 1.0);
    // Only Y and Z are valid up axes, so X is refused.
    EXPECT_FALSE(UsdGeomSetStageUpAxis(stage, UsdGeomTokens->X));
}

TEST(UsdNativeInstancing, InstancesShareOnePrototypeAndShowProxies) {
    const auto stage = UsdStage::CreateInMemory();
    // Defining the mesh also creates its ancestors /Asset and /Asset/Geo, and /Asset is the source
    // both instances share.
    UsdGeomMesh::Define(stage, SdfPath("/Asset/Geo/Mesh")).CreateFaceVertexCountsAttr(VtValue(VtIntArray{4}));
    UsdGeomXform::Define(stage, SdfPath("/World/A"));
    UsdGeomXform::Define(stage, SdfPath("/World/B"));
    const UsdPrim protoA = pellorn::usd::MakeNativeInstance(stage, SdfPath("/World/A"), SdfPath("/Asset"));
    const UsdPrim protoB = pellorn::usd::MakeNativeInstance(stage, SdfPath("/World/B"), SdfPath("/Asset"));
    ASSERT_TRUE(protoA);
    // Two instances of the same source must get the same prototype and not a copy each.
    EXPECT_EQ(protoA, protoB);
    EXPECT_EQ(protoA.GetPath(), SdfPath("/__Prototype_1"));
    EXPECT_TRUE(protoA.IsPrototype());
    EXPECT_EQ(stage->GetPrototypes().size(), 1u);

    const UsdPrim a = stage->GetPrimAtPath(SdfPath("/World/A"));
    EXPECT_TRUE(a.IsInstance());
    EXPECT_TRUE(a.IsInstanceable());
    EXPECT_EQ(a.GetPrototype(), protoA);
    // The default traversal does not enter instances; with proxies it does.
    std::vector<std::string> visited;
    for (const UsdPrim& prim : stage->Traverse()) visited.push_back(prim.GetPath().GetString());
    EXPECT_EQ(visited, (std::vector<std::string>{"/Asset", "/Asset/Geo", "/Asset/Geo/Mesh", "/World", "/World/A",
                                                 "/World/B"}));
    // This prim lies beneath an instance, so the default traversal above skips it, yet a lookup by
    // path still finds it.
    const UsdPrim proxy = stage->GetPrimAtPath(SdfPath("/World/A/Geo/Mesh"));
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(proxy.IsInstanceProxy());
    // A proxy's parents stay in the instance's own namespace: Mesh, then Geo, then /World/A, and
    // never the prototype.
    EXPECT_EQ(proxy.GetParent().GetParent(), a);
    EXPECT_EQ(proxy.GetPrimInPrototype().GetPath(), SdfPath("/__Prototype_1/Geo/Mesh"));
    VtIntArray counts;
    // The value was authored on /Asset/Geo/Mesh and is read here through the proxy.
    ASSERT_TRUE(UsdGeomMesh(proxy).GetFaceVertexCountsAttr().Get(&counts));
    EXPECT_EQ(counts, VtIntArray{4});
    EXPECT_EQ(UsdPrimRange(a, UsdTraverseInstanceProxies()).begin()->GetPath(), SdfPath("/World/A"));
    std::size_t proxies = 0;
    // The bool adds 0 or 1. Geo and Mesh under both A and B make four; the instances themselves
    // are not proxies.
    for (const UsdPrim& prim : UsdPrimRange::Stage(stage, UsdTraverseInstanceProxies())) proxies += prim.IsInstanceProxy();
    EXPECT_EQ(proxies, 4u);
    {
        pellorn::usd::DiagnosticCapture capture;
        // A proxy stands for shared content, so authoring on it is refused with a coding error.
        EXPECT_FALSE(proxy.CreateAttribute(TfToken("x"), SdfValueTypeNames->Int));
        // /Asset/Geo lies inside /Asset, so making it an instance of /Asset would nest the asset
        // in itself.
        EXPECT_FALSE(pellorn::usd::MakeNativeInstance(stage, SdfPath("/Asset/Geo"), SdfPath("/Asset")));
        EXPECT_GE(capture.Count(TfDiagnosticType::CodingError), 2u);
    }
}

}  // namespace

namespace {

TEST(UsdSkelBakeSkinning, BakesNothingAndWarnsForSkeletons) {
    const auto stage = UsdStage::CreateInMemory();
    UsdGeomMesh::Define(stage, SdfPath("/Plain"));
    {
        pellorn::usd::DiagnosticCapture capture;
        // With no skeletons on the stage the call succeeds and has nothing to warn about.
        EXPECT_TRUE(UsdSkelBakeSkinning(stage->Traverse()));
        EXPECT_EQ(capture.Count(TfDiagnosticType::Warning), 0u);
    }
    stage->DefinePrim(SdfPath("/Rig"), TfToken("SkelRoot"));
    stage->DefinePrim(SdfPath("/Rig/Skel"), TfToken("Skeleton"));
    // A new capture, so its count starts from zero; the earlier one ended with its block.
    pellorn::usd::DiagnosticCapture capture;
    EXPECT_TRUE(UsdSkelBakeSkinning(stage->Traverse()));
    // The call still returns true with a SkelRoot and a Skeleton on the stage, so these warnings
    // are the only sign that nothing was baked.
    EXPECT_EQ(capture.Count(TfDiagnosticType::Warning), 2u);
    EXPECT_TRUE(capture.Contains("</Rig/Skel>"));
}

}  // namespace

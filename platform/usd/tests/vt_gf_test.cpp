/*
 * Checks the containers that carry scene values and the maths types used with them. The value
 * tests cover exact typing, casts, equality and hashing; the array and dictionary tests cover
 * sharing between copies and merging by strength. The maths tests fix the conventions that callers
 * must agree on: row vectors, quaternions with the real part first, field of view in degrees and
 * closed interval ends by default. Each test builds its own small inputs and shares no state with
 * the others.
 */
#include "pxr/base/gf/camera.h"
#include "pxr/base/gf/interval.h"
#include "pxr/base/gf/matrix4d.h"
#include "pxr/base/gf/quatd.h"
#include "pxr/base/vt/dictionary.h"
#include "pxr/base/vt/value.h"
#include "usd/diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

PXR_NAMESPACE_USING_DIRECTIVE

TEST(VtValue, HoldsExactlyItsTypeAndNamesIt) {
    const VtValue v(0.01f);
    EXPECT_TRUE(v.IsHolding<float>());
    EXPECT_FALSE(v.IsHolding<double>());
    EXPECT_EQ(v.Get<float>(), 0.01f);
    EXPECT_EQ(v.GetTypeName(), "float");
    EXPECT_EQ(VtValue(VtArray<TfToken>{TfToken("a")}).GetTypeName(), "VtArray<TfToken>");
    EXPECT_EQ(VtValue(GfVec3f(1, 2, 3)).GetTypeName(), "GfVec3f");
    EXPECT_EQ(VtValue(std::string("s")).GetTypeName(), "string");
    EXPECT_TRUE(VtValue().IsEmpty());
    EXPECT_EQ(VtValue(VtIntArray{1, 2, 3}).GetArraySize(), 3u);
    // A value that is not an array reports size 0, not 1.
    EXPECT_EQ(VtValue(1).GetArraySize(), 0u);
}

// Get does not convert. Asking a string for an int returns zero and reports one error that names
// the requested type, so callers that are unsure should test with IsHolding first.
TEST(VtValue, AFailedGetAnswersZeroWithACodingError) {
    pellorn::usd::DiagnosticCapture capture;
    const VtValue v(std::string("text"));
    EXPECT_EQ(v.Get<int>(), 0);
    EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 1u);
    EXPECT_TRUE(capture.Contains("'int'"));
}

TEST(VtValue, CastsBetweenStringAndTokenAndNumbers) {
    EXPECT_EQ(VtValue(std::string("map1")).Cast<TfToken>().Get<TfToken>(), TfToken("map1"));
    EXPECT_EQ(VtValue(TfToken("t")).Cast<std::string>().Get<std::string>(), "t");
    EXPECT_EQ(VtValue(3).Cast<double>().Get<double>(), 3.0);
    EXPECT_EQ(VtValue(2.75).Cast<float>().Get<float>(), 2.75f);
    EXPECT_EQ(VtValue(GfVec3d(1, 2, 3)).Cast<GfVec3f>().Get<GfVec3f>(), GfVec3f(1, 2, 3));
    // A cast with no conversion gives an empty value: a vector is not padded to a longer one, and
    // text is not parsed as a number.
    EXPECT_TRUE(VtValue(GfVec2f(1, 2)).Cast<GfVec3f>().IsEmpty());
    EXPECT_TRUE(VtValue(std::string("1")).Cast<int>().IsEmpty());
}

TEST(VtValue, EqualityAndHashFollowTheHeldValue) {
    EXPECT_EQ(VtValue(GfVec3f(1, 2, 3)), VtValue(GfVec3f(1, 2, 3)));
    // The held type counts in equality, so int 1 and double 1.0 differ.
    EXPECT_NE(VtValue(1), VtValue(1.0));
    EXPECT_EQ(VtValue(VtFloatArray{1, 2}).GetHash(), VtValue(VtFloatArray{1, 2}).GetHash());
    EXPECT_TRUE(VtValue(5) == 5);
}

// Copies share storage until one of them is written to. The write to b[0] separates the two, so a
// keeps 1 and its length of 3 whatever b does next.
TEST(VtArray, ACopyDetachesOnWrite) {
    VtFloatArray a{1, 2, 3};
    VtFloatArray b = a;
    EXPECT_TRUE(a.IsIdentical(b));
    b[0] = 10;
    EXPECT_FALSE(a.IsIdentical(b));
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(b[0], 10);
    b.push_back(4);
    EXPECT_EQ(b.size(), 4u);
    EXPECT_EQ(a.size(), 3u);
    VtBoolArray flags(3, true);
    VtBoolArray copy = flags;
    copy.resize(5);
    EXPECT_EQ(flags.size(), 3u);
    // Growing keeps the old elements and fills the new ones with false.
    EXPECT_FALSE(copy[4]);
    EXPECT_TRUE(copy[2]);
}

TEST(VtDictionary, NestedPathsAndMerging) {
    VtDictionary d;
    d.SetValueAtPath("kelo:quality:samples", VtValue(8));
    // A missing path gives a null pointer, so this must stop the test before the next line
    // dereferences it.
    ASSERT_NE(d.GetValueAtPath("kelo:quality:samples"), nullptr);
    EXPECT_EQ(d.GetValueAtPath("kelo:quality:samples")->Get<int>(), 8);
    EXPECT_EQ(d.GetValueAtPath("kelo:missing"), nullptr);
    VtDictionary weak;
    weak.SetValueAtPath("kelo:quality:depth", VtValue(2));
    weak.SetValueAtPath("kelo:quality:samples", VtValue(1));
    // The first argument is the stronger. Nested dictionaries merge key by key: samples stays 8
    // over the weak 1, while depth 2 is filled in from the weak side.
    const VtDictionary merged = VtDictionaryOverRecursive(d, weak);
    EXPECT_EQ(merged.GetValueAtPath("kelo:quality:samples")->Get<int>(), 8);
    EXPECT_EQ(merged.GetValueAtPath("kelo:quality:depth")->Get<int>(), 2);
}

TEST(GfMatrix4d, RowVectorsInverseAndRotation) {
    GfMatrix4d t;
    t.SetTranslate(GfVec3d(1, 2, 3));
    GfMatrix4d s;
    s.SetScale(GfVec3d(2, 2, 2));
    // Scale first, then translate: p * S * T.
    EXPECT_EQ((s * t).Transform(GfVec3d(1, 1, 1)), GfVec3d(3, 4, 5));
    // In the other order the translation is scaled as well: (1,1,1) moves to (2,3,4) and doubles
    // to (4,6,8).
    EXPECT_EQ((t * s).Transform(GfVec3d(1, 1, 1)), GfVec3d(4, 6, 8));
    double det = 0;
    const GfMatrix4d inverse = (s * t).GetInverse(&det);
    // Scaling by 2 on three axes gives 2 * 2 * 2 = 8; translation does not change the determinant.
    EXPECT_DOUBLE_EQ(det, 8.0);
    const GfVec3d back = inverse.Transform(GfVec3d(3, 4, 5));
    EXPECT_NEAR(back[0], 1, 1e-12);
    EXPECT_NEAR(back[2], 1, 1e-12);
    // A quarter turn about z takes x to y.
    const double h = std::sqrt(0.5);
    GfMatrix4d r;
    // A quaternion holds the cosine and sine of half the angle. Both are sqrt(0.5) at 45 degrees,
    // which makes a turn of 90.
    r.SetRotate(GfQuatd(h, 0, 0, h));
    const GfVec3d y = r.TransformDir(GfVec3d(1, 0, 0));
    EXPECT_NEAR(y[0], 0, 1e-12);
    EXPECT_NEAR(y[1], 1, 1e-12);
    // A singular matrix has no inverse; the answer is a diagonal matrix of one huge value, so
    // callers that care must look at the determinant.
    EXPECT_EQ(GfMatrix4d(0.0).GetInverse(), GfMatrix4d(3.402823466e38));
}

TEST(GfQuat, SlerpHalfwayAndTransform) {
    const GfQuatd a = GfQuatd::GetIdentity();
    const double h = std::sqrt(0.5);
    const GfQuatd b(h, 0, 0, h);
    // Halfway to a quarter turn is 45 degrees, so x lands at about (0.707, 0.707).
    const GfQuatd mid = GfSlerp(0.5, a, b);
    const GfVec3d v = mid.Transform(GfVec3d(1, 0, 0));
    EXPECT_NEAR(v[0], std::cos(std::numbers::pi / 4), 1e-9);
    EXPECT_NEAR(v[1], std::sin(std::numbers::pi / 4), 1e-9);
}

TEST(GfCamera, FieldOfViewFromApertureAndFocalLength) {
    GfCamera camera;
    camera.SetHorizontalAperture(20);
    camera.SetFocalLength(10);
    // The angle is 2 * atan(aperture / (2 * focal length)) = 2 * atan(20 / 20) = 90 degrees.
    EXPECT_NEAR(camera.GetFieldOfView(GfCamera::FOVHorizontal), 90.0, 1e-4);
    EXPECT_EQ(camera.GetClippingRange(), GfRange1f(1, 1000000));
}

TEST(GfInterval, OpenAndClosedEnds) {
    EXPECT_TRUE(GfInterval(1, 2).Contains(2));
    // The two flags close the lower and the upper end; with the upper one open, 2 itself is
    // outside.
    EXPECT_FALSE(GfInterval(1, 2, true, false).Contains(2));
    EXPECT_TRUE(GfInterval().IsEmpty());
    EXPECT_TRUE(GfInterval::GetFullInterval().Contains(1e300));
}

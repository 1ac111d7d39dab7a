/*
 * Checks how Hydra's time samples are interpolated, unboxed and collected from a scene delegate,
 * and that a class with a malloc tag uses its own allocation operators. The resampling tests feed
 * small tables whose answers can be worked out by hand. Where an error or warning is expected, a
 * DiagnosticCapture is created before the call and its count is read afterwards.
 */
#include "pxr/base/gf/quatd.h"
#include "pxr/base/gf/vec3f.h"
#include "pxr/base/vt/array.h"
#include "pxr/base/vt/value.h"
#include "pxr/imaging/hf/perfLog.h"
#include "pxr/imaging/hd/timeSampleArray.h"
#include "usd/diagnostics.h"
#include "usd/hd_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

TEST(HdResample, ScalarSamplesAtAndAroundTheirTimes) {
    const float times[] = {0.0f, 1.0f, 3.0f};
    const float values[] = {10.0f, 20.0f, 40.0f};
    struct Case {
        float u, expected;
    };
    // Times outside the range hold the end values: -1 gives 10 and 9 gives 40. Inside, the
    // fraction is taken within the surrounding pair, so 2 lies (2 - 1) / (3 - 1) = 0.5 of the way
    // from 20 to 40, which is 30.
    const Case cases[] = {{-1.0f, 10.0f}, {0.0f, 10.0f}, {0.5f, 15.0f}, {1.0f, 20.0f},
                          {2.0f, 30.0f},  {3.0f, 40.0f}, {9.0f, 40.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(HdResampleRawTimeSamples(c.u, 3, times, values), c.expected) << c.u;
}

TEST(HdResample, NoSamplesIsACodingError) {
    pellorn::usd::DiagnosticCapture capture;
    // The element type is spelled out because it can't be deduced from null pointers. The result
    // is a zero value as well as the reported error.
    EXPECT_EQ(HdResampleRawTimeSamples<float>(0.5f, 0, nullptr, nullptr), 0.0f);
    EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 1u);
}

TEST(HdResample, TwoEqualTimesGiveTheFirstWithAWarning) {
    // Time 2 appears twice, which makes a jump from 5 to 7. At exactly 2 the earlier sample wins.
    const float times[] = {0.0f, 2.0f, 2.0f, 4.0f};
    const float values[] = {0.0f, 5.0f, 7.0f, 9.0f};
    {
        pellorn::usd::DiagnosticCapture capture;
        EXPECT_FLOAT_EQ(HdResampleRawTimeSamples(2.0f, 4, times, values), 5.0f);
        EXPECT_EQ(capture.Count(TfDiagnosticType::Warning), 1u);
    }
    // A fresh capture, opened after the inner one has closed, counts these two calls alone. Time 1
    // blends 0 and 5 to 2.5, while time 3 starts from the later duplicate and blends 7 and 9 to 8.
    pellorn::usd::DiagnosticCapture capture;
    EXPECT_FLOAT_EQ(HdResampleRawTimeSamples(1.0f, 4, times, values), 2.5f);
    EXPECT_FLOAT_EQ(HdResampleRawTimeSamples(3.0f, 4, times, values), 8.0f);
    EXPECT_EQ(capture.Count(TfDiagnosticType::Warning), 0u);
}

TEST(HdResample, MatrixArraysBlendElementByElement) {
    GfMatrix4d a(1.0), b(1.0);
    // Row 3 holds the offset, so b is a move of 10 along x and a is the identity.
    b[3][0] = 10.0;
    const VtArray<GfMatrix4d> v0{a, b};
    const VtArray<GfMatrix4d> v1{b, a};
    const VtValue mid = HdResampleNeighbors(0.25f, VtValue(v0), VtValue(v1));
    // UncheckedGet does not verify the held type, so the test must stop here if it is wrong.
    ASSERT_TRUE(mid.IsHolding<VtArray<GfMatrix4d>>());
    const auto& m = mid.UncheckedGet<VtArray<GfMatrix4d>>();
    ASSERT_EQ(m.size(), 2u);
    // The arrays hold a and b in opposite order: the first element gives 0.75 * 0 + 0.25 * 10 =
    // 2.5 and the second 0.75 * 10 + 0.25 * 0 = 7.5.
    EXPECT_DOUBLE_EQ(m[0][3][0], 2.5);
    EXPECT_DOUBLE_EQ(m[1][3][0], 7.5);
    EXPECT_DOUBLE_EQ(m[0][0][0], 1.0);
}

TEST(HdResample, VectorsBlendBetweenTheirNeighbours) {
    const float times[] = {0.0f, 2.0f};
    const GfVec3f values[] = {GfVec3f(0.0f, 2.0f, -4.0f), GfVec3f(4.0f, 2.0f, 4.0f)};
    // The fraction is 0.5 / 2 = 0.25. These values are exact in binary, so plain equality is
    // enough.
    EXPECT_EQ(HdResampleRawTimeSamples(0.5f, 2, times, values), GfVec3f(1.0f, 2.0f, -2.0f));
}

// Boxed samples unbox with their times; one of another type, or empty,
// becomes the default and makes the answer false.
TEST(HdTimeSampleArray, UnboxingKeepsTheTimesAndTheValuesOfTheType) {
    HdTimeSampleArray<VtValue, 4> boxed;
    boxed.Resize(3);
    boxed.times = {0.0f, 0.5f, 1.0f};
    boxed.values = {VtValue(VtArray<float>{1.0f, 2.0f}), VtValue(VtArray<float>{3.0f}), VtValue(VtArray<float>{4.0f})};
    HdTimeSampleArray<VtArray<float>, 4> unboxed;
    EXPECT_TRUE(unboxed.UnboxFrom(boxed));
    ASSERT_EQ(unboxed.count, 3u);
    EXPECT_EQ(unboxed.times, (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(unboxed.values[0], (VtArray<float>{1.0f, 2.0f}));
    EXPECT_EQ(unboxed.values[2], VtArray<float>{4.0f});

    // One sample now holds a double and another holds nothing. The target array is reused, so its
    // old contents {3} and {4} must be replaced by empty arrays, while the sample at index 0 still
    // unboxes. The two bad samples yield one coding error in total.
    boxed.values[1] = VtValue(2.0);
    boxed.values[2] = VtValue();
    pellorn::usd::DiagnosticCapture capture;
    EXPECT_FALSE(unboxed.UnboxFrom(boxed));
    EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 1u);
    EXPECT_EQ(unboxed.values[0], (VtArray<float>{1.0f, 2.0f}));
    EXPECT_TRUE(unboxed.values[1].empty());
    EXPECT_TRUE(unboxed.values[2].empty());
}

namespace {
struct TaggedPrim {
    HF_MALLOC_TAG_NEW("new TaggedPrim");
    // The initialiser also runs for each element of new TaggedPrim[3], which is why an untouched
    // element reads 0 in the test.
    double payload[4] = {};
};
// The operators are the class's own, not the global ones.
static_assert(requires {
    TaggedPrim::operator new(sizeof(TaggedPrim));
    TaggedPrim::operator delete[](static_cast<void*>(nullptr));
});
}  // namespace

// A tagged class allocates and releases through its own pair, single and
// array forms alike (a mismatched pair is reported by the address checker).
TEST(HfMallocTag, ATaggedClassAllocatesAndReleasesThroughItsOwnPair) {
    auto* one = new TaggedPrim;
    one->payload[3] = 1.0;
    delete one;
    auto* many = new TaggedPrim[3];
    many[2].payload[0] = 2.0;
    EXPECT_EQ(many[1].payload[0], 0.0);
    delete[] many;
}

TEST(HdResample, QuaternionsAreSlerped) {
    const GfQuatd identity(1.0, 0.0, 0.0, 0.0);
    const double half = std::sqrt(0.5);
    const GfQuatd quarterTurn(half, 0.0, 0.0, half);  // 90 degrees about z
    // A quaternion stores the cosine and sine of half its angle, so a 45 degree turn has real part
    // cos(22.5 degrees), about 0.924, and z part about 0.383. A plain lerp would give about 0.854
    // and 0.354.
    const GfQuatd mid = HdResampleNeighbors(0.5f, identity, quarterTurn);
    // Halfway is 45 degrees, still of unit length (a plain lerp is shorter).
    EXPECT_NEAR(mid.GetReal(), std::cos(M_PI / 8), 1e-6);
    EXPECT_NEAR(mid.GetImaginary()[2], std::sin(M_PI / 8), 1e-6);
}

TEST(HdSceneDelegate, SamplingPastTheExpectedCountFillsEverySample) {
    pellorn::usd::ScriptedSceneDelegate delegate(nullptr, SdfPath("/delegate"));
    auto prim = delegate.Add(pellorn::usd::ScriptedSceneDelegate::Kind::Rprim, TfToken("mesh"), SdfPath("/m"));
    // Each sample's value equals its time, so a misplaced or dropped sample shows up as a wrong
    // number. Forty samples exceed both array sizes used below, 4 and 32.
    for (int i = 0; i < 40; ++i) {
        GfMatrix4d m(1.0);
        m[3][0] = i;
        prim.Transform(m, float(i));
        prim.Primvar(TfToken("points"), HdInterpolationVertex, VtValue(float(i)), float(i));
    }
    HdTimeSampleArray<GfMatrix4d, 4> transforms;
    delegate.SampleTransform(SdfPath("/m"), &transforms);
    ASSERT_EQ(transforms.count, 40u);
    EXPECT_FLOAT_EQ(transforms.times[39], 39.0f);
    EXPECT_DOUBLE_EQ(transforms.values[39][3][0], 39.0);
    HdTimeSampleArray<VtValue, 32> points;
    delegate.SamplePrimvar(SdfPath("/m"), TfToken("points"), &points);
    ASSERT_EQ(points.count, 40u);
    // Index 33 lies beyond the 32 given as the array's template argument, so this reads a sample
    // from the part that had to grow.
    EXPECT_EQ(points.values[33].Get<float>(), 33.0f);
    EXPECT_FLOAT_EQ(points.Resample(2.5f).Get<float>(), 2.5f);
}

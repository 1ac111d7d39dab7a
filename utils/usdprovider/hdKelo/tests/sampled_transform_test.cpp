/*
 * Checks how a prim's transform samples are fetched and respaced, when two matrices or vectors
 * count as equal, and that a guard object clears dirty bits when a sync throws. The sampling tests
 * author translations whose x value is ten times their time, so a returned matrix shows which
 * moment it stands for. They share a fixture that writes samples into a scripted scene and fetches
 * them again; the other tests need no scene.
 */
#include "hdKelo/sampled_transform.h"

#include "pxr/imaging/hd/renderDelegate.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/resourceRegistry.h"
#include "usd/hd_testing.h"

#include <gtest/gtest.h>

#include "instancer_render_delegate.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE
using pellorn::usd::ScriptedSceneDelegate;

namespace {

// A translation along x by `x`, so a sample's value tells its time.
GfMatrix4d translationX(double x) {
    // Starts from the identity. Gf matrices act on row vectors, so the translation sits in the
    // last row, and x is element [3][0].
    GfMatrix4d m(1.0);
    m[3][0] = x;
    return m;
}

const SdfPath kSampledPrim("/Sampled");

class SampleTransformTest : public ::testing::Test {
protected:
    // Authors samples at `times`, each translated by ten times its time.
    void author(const std::vector<float>& times, const SdfPath& path = kSampledPrim) {
        auto prim = scene.Add(ScriptedSceneDelegate::Kind::Rprim, TfToken("mesh"), path);
        for (float t : times) prim.Transform(translationX(10.0 * t), t);
    }
    // The result starts out fresh on each call, so nothing from an earlier request can be mistaken
    // for output.
    HdKeloMatrixSamples sample(int count, const SdfPath& path = kSampledPrim) {
        HdKeloMatrixSamples out;
        sampleHdTransform(&scene, path, count, out);
        return out;
    }

    InstancerRenderDelegate renderDelegate;
    // Needs the render delegate above it, and the scene below needs this index, so the three must
    // stay in this order.
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    ScriptedSceneDelegate scene{index.get(), SdfPath("/scene")};
};

// A count of zero asks for all authored samples. Forty of them, from -0.5 to 0.475 in steps of
// 0.025, exceed the inline storage, so this also covers the growth of the container.
TEST_F(SampleTransformTest, CountZeroKeepsEveryAuthoredSampleBeyondTheInlineSlots) {
    std::vector<float> times;
    for (int i = 0; i < 40; ++i) times.push_back(static_cast<float>(i) * 0.025f - 0.5f);
    author(times);
    const HdKeloMatrixSamples out = sample(0);
    // Guards the loop below, which indexes both arrays up to 40.
    ASSERT_EQ(out.count, 40u);
    for (std::size_t i = 0; i < 40; ++i) {
        EXPECT_FLOAT_EQ(out.times[i], times[i]);
        EXPECT_NEAR(out.values[i][3][0], 10.0 * times[i], 1e-6);
    }
}

TEST_F(SampleTransformTest, RequestedCountsRespaceOrCopyTheAuthoredSamples) {
    struct SamplingCase {
        std::vector<float> authored;
        int count;
        std::vector<float> expectedTimes;
        std::vector<double> expectedX;
    };
    // With fewer slots than samples the range is divided evenly: five samples from -0.5 to 0.5 in
    // 3 slots give -0.5, 0 and 0.5. A count of 1 means time 0, and a lone sample at 0.3 then keeps
    // its value 3 under the new time. Asking for more than was authored, such as 5 for two
    // samples, returns the authored ones. In the last case time 0.5 is a sixth of the way from 0.4
    // to 1.0, so x is 4 + 6/6 = 5.
    const std::vector<SamplingCase> cases{
        {{-0.5f, -0.25f, 0.0f, 0.25f, 0.5f}, 3, {-0.5f, 0.0f, 0.5f}, {-5.0, 0.0, 5.0}},
        {{-0.25f, 0.0f, 0.25f}, 1, {0.0f}, {0.0}},
        {{0.3f}, 1, {0.0f}, {3.0}},
        {{-0.5f, 0.5f}, 5, {-0.5f, 0.5f}, {-5.0, 5.0}},
        {{0.3f}, 4, {0.3f}, {3.0}},
        // Four samples over three slots land between authored ones and blend.
        {{0.0f, 0.2f, 0.4f, 1.0f}, 3, {0.0f, 0.5f, 1.0f}, {0.0, 5.0, 10.0}},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const SamplingCase& c = cases[n];
        SCOPED_TRACE(::testing::Message() << c.authored.size() << " samples, count " << c.count);
        // All cases share one scene, so each gets its own path and cannot pick up the samples of
        // an earlier one.
        const SdfPath path("/Case" + std::to_string(n));
        author(c.authored, path);
        const HdKeloMatrixSamples out = sample(c.count, path);
        ASSERT_EQ(out.count, c.expectedTimes.size());
        for (std::size_t i = 0; i < out.count; ++i) {
            EXPECT_FLOAT_EQ(out.times[i], c.expectedTimes[i]);
            EXPECT_NEAR(out.values[i][3][0], c.expectedX[i], 1e-5);
        }
    }
}

// Nothing is authored under the default path here. Whatever count is requested, one identity
// sample comes back, so a caller can rely on having at least one.
TEST_F(SampleTransformTest, APrimWithoutSamplesGetsTheIdentityAtTimeZero) {
    for (int count : {0, 1, 3}) {
        SCOPED_TRACE(count);
        const HdKeloMatrixSamples out = sample(count);
        ASSERT_EQ(out.count, 1u);
        EXPECT_EQ(out.times[0], 0.0f);
        EXPECT_EQ(out.values[0], GfMatrix4d(1.0));
    }
}

TEST(MatrixClosenessTest, ElementsDifferingByLessThanAMillionthAreClose) {
    struct ClosenessCase {
        double delta;
        bool close;
    };
    // The negative delta shows that the size of the difference counts and not its sign.
    for (const ClosenessCase& c : {ClosenessCase{5e-7, true}, ClosenessCase{2e-6, false}, ClosenessCase{-2e-6, false}}) {
        SCOPED_TRACE(c.delta);
        GfMatrix4d other(1.0);
        other[2][3] += c.delta;
        EXPECT_EQ(KeloUsd::isCloseMatrix4d(GfMatrix4d(1.0), other), c.close);
        // Floats near 3 are about 2.4e-7 apart, so a delta of 5e-7 becomes about 4.8e-7 and 2e-6
        // becomes about 1.9e-6. Both stay on their side of the limit, so the matrix's expected
        // answer serves for the vector too.
        EXPECT_EQ(KeloUsd::isCloseVec3(GfVec3f(1, 2, 3), GfVec3f(1, 2, 3.0f + static_cast<float>(c.delta))),
                  c.close);
    }
}

TEST(MatrixClosenessTest, VectorsCompareInFloatSoAMillionthApartIsNotClose) {
    const GfVec3f origin(0, 0, 0);
    EXPECT_TRUE(KeloUsd::isCloseVec3(origin, GfVec3f(0, 0, 9.9e-7f)));
    // 1e-6f lies just below 1e-6 in double: only a float comparison tells it apart.
    EXPECT_FALSE(KeloUsd::isCloseVec3(origin, GfVec3f(0, 0, 1e-6f)));
    // The same difference in another component and with the arguments swapped, so neither the axis
    // nor the order may matter.
    EXPECT_FALSE(KeloUsd::isCloseVec3(GfVec3f(1e-6f, 0, 0), origin));
}

TEST(DirtyBitsGuardTest, ClearsTheBitsWhenTheSyncThrows) {
    HdDirtyBits bits = HdChangeTracker::DirtyTransform | HdChangeTracker::DirtyPoints;
    try {
        // The guard needs a name: an unnamed temporary would be destroyed at the end of this
        // statement. As a local it is destroyed while the exception unwinds the block, before the
        // handler is entered, so the bits are already clear when they are checked.
        const HdKeloDirtyBitsGuard guard(&bits);
        throw std::runtime_error("sync failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(bits, HdChangeTracker::Clean);
}

}  // namespace

// Reads of an attribute with very many time samples cost what the read
// needs, not a copy of every sample: a file's sample count is its author's
// to choose.

#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/usd/stage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

constexpr int kSamples = 200000;

class ManyTimeSamples : public testing::Test {
protected:
    void SetUp() override {
        const UsdPrim prim = stage->DefinePrim(SdfPath("/Moving"), TfToken("Xform"));
        attribute = prim.CreateAttribute(TfToken("x"), SdfValueTypeNames->Double);
        // Authored as one field, as a file's reader makes it.
        SdfTimeSampleMap samples;
        for (int i = 0; i < kSamples; ++i) samples.emplace(double(i), VtValue(double(i) * 2.0));
        stage->GetRootLayer()->SetField(attribute.GetPath(), SdfFieldKeys->TimeSamples, VtValue(std::move(samples)));
    }

    const UsdStageRefPtr stage = UsdStage::CreateInMemory();
    UsdAttribute attribute;
};

TEST_F(ManyTimeSamples, ReadsAtTimesCountsAndIntervalsTakeNoCopyOfTheSamples) {
    const auto start = std::chrono::steady_clock::now();
    double value = 0.0;
    for (int read = 0; read < 2000; ++read) {
        const double time = read * 97.25;
        ASSERT_TRUE(attribute.Get(&value, UsdTimeCode(time)));
        EXPECT_DOUBLE_EQ(value, time * 2.0);
        ASSERT_EQ(attribute.GetNumTimeSamples(), std::size_t(kSamples));
        std::vector<double> times;
        attribute.GetTimeSamplesInInterval(GfInterval(time, time + 2.0), &times);
        ASSERT_EQ(times.size(), time == double(int(time)) ? 3u : 2u);
    }
    // Six thousand copies of the map would take minutes; the reads take a
    // fraction of a second, so the bound leaves room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace

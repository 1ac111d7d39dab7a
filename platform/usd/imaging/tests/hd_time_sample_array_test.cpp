/*
 * Checks how time samples are resampled and resized. Blendable values are interpolated between
 * neighbours and held beyond the ends, other types take the earlier sample, and an empty array
 * gives an empty value.
 */
#include "pxr/imaging/hd/timeSampleArray.h"

#include <gtest/gtest.h>

#include <string>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Entries are stored in the order given, so callers list them by rising time.
HdTimeSampleArray<VtValue, 32> samples(std::initializer_list<std::pair<float, VtValue>> entries) {
    HdTimeSampleArray<VtValue, 32> array;
    array.Resize(static_cast<unsigned>(entries.size()));
    std::size_t i = 0;
    for (const auto& [time, value] : entries) {
        array.times[i] = time;
        array.values[i++] = value;
    }
    return array;
}

TEST(HdTimeSampleArray, ResamplesBetweenHoldsOutsideAndKeepsTheEarlierUnblendable) {
    const auto floats = samples({{-1.0f, VtValue(0.0f)}, {1.0f, VtValue(4.0f)}});
    // At 0.5 the time is three quarters of the way from -1 to 1, hence 0.75 * 4 = 3.
    struct Case {
        float time;
        float expected;
    } const cases[] = {{-2.0f, 0.0f}, {-1.0f, 0.0f}, {0.0f, 2.0f}, {0.5f, 3.0f}, {1.0f, 4.0f}, {9.0f, 4.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(floats.Resample(c.time).Get<float>(), c.expected) << c.time;

    const auto words = samples({{-1.0f, VtValue(std::string("before"))}, {1.0f, VtValue(std::string("after"))}});
    EXPECT_EQ(words.Resample(0.0f).Get<std::string>(), "before");
    EXPECT_EQ(words.Resample(1.0f).Get<std::string>(), "after");

    const auto exact = samples({{-0.5f, VtValue(1.0)}, {0.0f, VtValue(5.0)}, {0.5f, VtValue(9.0)}});
    // A time that falls exactly on a sample returns that sample.
    EXPECT_EQ(exact.Resample(0.0f).Get<double>(), 5.0);
    const HdTimeSampleArray<VtValue, 32> none;
    EXPECT_TRUE(none.Resample(0.0f).IsEmpty());
}

TEST(HdTimeSampleArray, GrowsPastItsCapacity) {
    HdTimeSampleArray<VtValue, 4> array;
    // The 4 is inline room, not a limit.
    array.Resize(40);
    EXPECT_EQ(array.count, 40u);
    EXPECT_EQ(array.times.size(), 40u);
    EXPECT_EQ(array.values.size(), 40u);
}

}  // namespace

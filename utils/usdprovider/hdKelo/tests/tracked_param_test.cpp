/*
 * Drives TrackedParam through sequences of VtValue updates and checks which of them report a
 * change. Gaining a value, losing it or reading a different one counts as a change, and what is
 * different depends on the held type. The steps of a sequence build on each other, since the
 * parameter remembers its last read.
 */
#include "hdKelo/tracked_param.h"

#include "pxr/base/gf/vec3f.h"
#include "pxr/base/gf/vec4f.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// One update of a sequence and the change it must report.
struct Step {
    VtValue value;
    bool changed;
};

template <class T>
void expectChanges(TrackedParam<T>& param, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(param.update(steps[i].value, 0), steps[i].changed) << "step " << i;
        // After an update exactly one of the two flags is set, unlike in a fresh parameter, where
        // both are off.
        EXPECT_EQ(param.hasValue, !param.isDefault) << "step " << i;
    }
}

TEST(HdKeloTrackedParam, FreshParamHasNeitherFlagAndAnswersItsDefault) {
    const KfuFloatValue fov(45.0f, TfToken("kelo:SettingsCamera_fov"), "fov");
    EXPECT_FALSE(fov.hasValue);
    EXPECT_FALSE(fov.isDefault);
    EXPECT_EQ(fov.effective(), 45.0f);
    EXPECT_EQ(fov.value, 0.0f);
    EXPECT_EQ(fov.attribute, TfToken("kelo:SettingsCamera_fov"));
    EXPECT_EQ(fov.parameter, "fov");
}

TEST(HdKeloTrackedParam, FloatChangesOnlyBeyondTheTolerance) {
    KfuFloatValue fov(45.0f, TfToken("fov"), "");
    // 0.5 to 0.5000005 stays within the tolerance, 0.501 does not. Losing the value is reported
    // once; the second empty value and the unreadable text find the default already in force.
    expectChanges(fov, {{VtValue(0.5f), true},
                        {VtValue(0.5000005f), false},
                        {VtValue(0.501f), true},
                        {VtValue(), true},
                        {VtValue(), false},
                        {VtValue(std::string("zz")), false}});
    EXPECT_EQ(fov.effective(), 45.0f);
    EXPECT_FLOAT_EQ(fov.value, 0.501f) << "a failed read keeps the last value";
}

TEST(HdKeloTrackedParam, NaNNeverCountsAsDifferent) {
    KfuFloatValue param(0.0f, TfToken("x"), "");
    // The first step gains a value. In the second, the difference from NaN is itself NaN, which is
    // greater than nothing.
    expectChanges(param, {{VtValue(std::numeric_limits<float>::quiet_NaN()), true},
                          {VtValue(1.0f), false}});
}

TEST(HdKeloTrackedParam, EachKindComparesItsOwnWay) {
    HdKeloCachedInt depth(-1, TfToken("depth"), "trace_depth");
    // 3.4 is held as 4, so the int 4 after it is no change.
    expectChanges(depth, {{VtValue(std::string("3")), true}, {VtValue(3.4f), true}, {VtValue(4), false}});
    EXPECT_EQ(depth.effective(), 4);

    KfuBoolValue flag(true, TfToken("flag"), "");
    // 0.5 can't be read as a bool, and going from fresh to default is not a change.
    expectChanges(flag, {{VtValue(0.5f), false}, {VtValue(0), true}, {VtValue(false), false}, {VtValue(2), true}});

    HdKeloCachedVec3f tint({}, TfToken("tint"), "shadow_tint_color");
    // The vec4 loses its fourth component and so equals the held (1, 2, 3).
    expectChanges(tint, {{VtValue(GfVec3f(1, 2, 3.000002f)), true},
                         {VtValue(GfVec3f(1, 2, 3)), true},
                         {VtValue(GfVec4f(1, 2, 3, 9)), false},
                         {VtValue(0.5), true}});
    EXPECT_EQ(tint.effective(), (KUtils::Color{0.5f, 0.5f, 0.5f}));

    TrackedParam<KUtils::AColor> filter({{1, 1, 1}, 1}, TfToken("filter"), "");
    // The vec3 gets alpha 1 and equals the default, yet gaining a value is a change.
    expectChanges(filter, {{VtValue(GfVec3f(1, 1, 1)), true}, {VtValue(GfVec4f(1, 1, 1, 0.5f)), true}});

    HdKeloCachedString label("", TfToken("label"), "");
    expectChanges(label, {{VtValue(std::string("abd")), true},
                          {VtValue(std::string("abc")), true},
                          {VtValue(TfToken("abc")), false},
                          {VtValue(std::string("abc ")), true}});
}

}  // namespace

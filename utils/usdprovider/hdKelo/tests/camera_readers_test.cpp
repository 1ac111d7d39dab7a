/*
 * Checks the camera readers against one scripted camera prim, whose attributes the fixture's
 * constructor fills in. The tracked readers take a TrackedParam that names its own attribute,
 * while the plain ones take a token and write to output variables. The tests look at what a
 * successful read stores and, just as much, at what a failed read leaves alone. The last test
 * needs no scene and compares TrackedParam objects directly.
 */
#include "hdKelo/camera_readers.h"

#include "pxr/base/gf/range1f.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "usd/hd_testing.h"

#include <gtest/gtest.h>

#include "instancer_render_delegate.h"

#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE
using pellorn::usd::ScriptedSceneDelegate;

namespace {

const SdfPath kReadCamera("/Cam");

class CameraReadersTest : public ::testing::Test {
protected:
    CameraReadersTest() {
        // The held types matter as much as the values. "yes" is text that the bool reader has to
        // refuse, and the name is a TfToken that the string reader has to accept. The ranges come
        // as a scalar, a list of two and an empty list.
        scene.Add(ScriptedSceneDelegate::Kind::Sprim, TfToken("camera"), kReadCamera)
            .Value(TfToken("kelo:CameraPhysical_ISO"), VtValue(200.0f))
            .Value(TfToken("kelo:CameraPhysical_on"), VtValue(std::string("yes")))
            .Value(TfToken("kelo:CameraPhysical_name"), VtValue(TfToken("lens")))
            .Value(TfToken("clip"), VtValue(GfRange1f(0.1f, 50.0f)))
            .Value(TfToken("clipList"), VtValue(VtArray<GfRange1f>{GfRange1f(2.0f, 3.0f), GfRange1f(4, 5)}))
            .Value(TfToken("noClips"), VtValue(VtArray<GfRange1f>{}))
            .Value(TfToken("exposure"), VtValue(VtArray<KfuFloatValue>{
                                            KfuFloatValue(7.0f, TfToken("kelo:SettingsCamera_exposure"), "exposure")}));
    }

    // Declaration order is construction order: the index is built over the render delegate and the
    // scene over the index. Destruction runs the other way, so each object outlives the one built
    // on it.
    InstancerRenderDelegate renderDelegate;
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    ScriptedSceneDelegate scene{index.get(), SdfPath("/scene")};
};

TEST_F(CameraReadersTest, TrackedFieldsReadTheirOwnAttributeAndSetBothFlags) {
    TrackedParam<float> iso(100.0f, TfToken("kelo:CameraPhysical_ISO"), "ISO");
    readTrackedFloat(&scene, kReadCamera, iso);
    EXPECT_TRUE(iso.hasValue && !iso.isDefault);
    EXPECT_EQ(iso.effective(), 200.0f);

    TrackedParam<std::string> name("", TfToken("kelo:CameraPhysical_name"), "name");
    readTrackedString(&scene, kReadCamera, name);
    EXPECT_EQ(name.effective(), "lens");

    // Unreadable or missing: the default stands and the last value is kept.
    TrackedParam<bool> on(true, TfToken("kelo:CameraPhysical_on"), "on");
    // Set against the default of true, so that the checks below can tell the two apart:
    // effective() must give the default, true, while value must still be the old false.
    on.value = false;
    readTrackedBool(&scene, kReadCamera, on);
    EXPECT_TRUE(!on.hasValue && on.isDefault);
    EXPECT_TRUE(on.effective());
    EXPECT_FALSE(on.value);
    TrackedParam<int> missing(3, TfToken("kelo:CameraPhysical_missing"), "missing");
    readTrackedInt(&scene, kReadCamera, missing);
    EXPECT_EQ(missing.effective(), 3);
    EXPECT_TRUE(missing.isDefault);
}

TEST_F(CameraReadersTest, AKfuFloatValueReplacesTheWholeField) {
    // Starts with an attribute, name and default that differ from those of the stored
    // KfuFloatValue, so each check below proves that member was replaced. The stored value sits in
    // a one-element array, which the reader must look into.
    TrackedParam<float> field(1.0f, TfToken("kelo:own"), "own");
    ASSERT_TRUE(readTrackedKfuFloat(&scene, kReadCamera, TfToken("exposure"), field));
    EXPECT_EQ(field.attribute, TfToken("kelo:SettingsCamera_exposure"));
    EXPECT_EQ(field.parameter, "exposure");
    EXPECT_EQ(field.defaultValue, 7.0f);
    // This attribute holds a plain float, 200, which is not a KfuFloatValue. The read must answer
    // false and leave the field from the previous read.
    EXPECT_FALSE(readTrackedKfuFloat(&scene, kReadCamera, TfToken("kelo:CameraPhysical_ISO"), field));
    EXPECT_EQ(field.parameter, "exposure") << "anything else leaves the field";
}

TEST_F(CameraReadersTest, PlainReadsAndRanges) {
    float iso = 0;
    EXPECT_TRUE(readCameraFloat(&scene, kReadCamera, TfToken("kelo:CameraPhysical_ISO"), iso));
    EXPECT_EQ(iso, 200.0f);
    bool on = true;
    EXPECT_FALSE(readCameraBool(&scene, kReadCamera, TfToken("missing"), on));
    struct CameraRangeCase {
        const char* key;
        bool read;
        float min, max;
    };
    // In the refused rows, -1 is the starting value of both outputs, so those rows also check that
    // nothing was written. The list of two ranges must give its first, 2 to 3.
    for (const CameraRangeCase& c : {CameraRangeCase{"clip", true, 0.1f, 50.0f},
                                     CameraRangeCase{"clipList", true, 2.0f, 3.0f},
                                     CameraRangeCase{"noClips", false, -1.0f, -1.0f},
                                     CameraRangeCase{"kelo:CameraPhysical_ISO", false, -1.0f, -1.0f}}) {
        SCOPED_TRACE(c.key);
        float min = -1.0f, max = -1.0f;
        EXPECT_EQ(readCameraRange(&scene, kReadCamera, TfToken(c.key), min, max), c.read);
        EXPECT_EQ(min, c.min);
        EXPECT_EQ(max, c.max);
    }
}

TEST(HdKeloTrackedParamEquality, SameAttributeAndCloseValueOnly) {
    const TfToken attribute("kelo:CameraPhysical_f_number");
    TrackedParam<float> a(8.0f, attribute, "f_number");
    TrackedParam<float> b(2.0f, attribute, "other");
    a.value = 1.0f;
    // The gap to 1.0f is about 5e-7 and must count as equal, while the later 1.00001f is about
    // 1e-5 away and must not. The tolerance therefore has to lie between the two.
    b.value = 1.0000005f;
    b.hasValue = true;
    EXPECT_TRUE(a == b) << "flags, defaults and names do not count";
    b.value = 1.00001f;
    EXPECT_FALSE(a == b);
    // Value, default and name all match those of a here, which leaves the attribute as the one
    // reason for the two to differ.
    TrackedParam<float> c(8.0f, TfToken("kelo:other"), "f_number");
    c.value = 1.0f;
    EXPECT_FALSE(a == c);
}

}  // namespace

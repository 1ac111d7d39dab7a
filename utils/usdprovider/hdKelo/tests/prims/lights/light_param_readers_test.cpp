/*
 * Feeds the typed light-parameter readers one scripted value at a time and checks the conversion
 * or the fallback. lightWith stores the value on a new light and returns its path, and the reader
 * under test looks it up through the delegate by path and name. The fallbacks (9, the vector of
 * sevens, "/none.exr") differ from the stored values, so a result shows which of the two was
 * returned.
 */
#include "light_fixture.h"

#include "hdKelo/lights/light_param_readers.h"

#include "pxr/base/vt/array.h"
#include "pxr/usd/sdf/assetPath.h"

PXR_NAMESPACE_USING_DIRECTIVE

class LightParamReadersTest : public LightExporterTest {
protected:
    // A light holding `value` under the parameter "p".
    SdfPath lightWith(const VtValue& value) {
        // addLight grows lights by one, so the size gives a fresh path per call and no value is
        // left over from an earlier check.
        const std::string path = "/L" + std::to_string(lights.size());
        // An empty value stands for a parameter that is not authored: the light then gets no entry
        // at all, rather than an entry holding nothing.
        addLight(HdPrimTypeTokens->sphereLight, path, value.IsEmpty() ? LightInputs{} : LightInputs{{name, value}});
        return SdfPath(path);
    }
    const TfToken name{"p"};
};

TEST_F(LightParamReadersTest, NumbersAndSwitchesConvertElseTheDefault) {
    HdSceneDelegate* const d = &delegate;
    EXPECT_FLOAT_EQ(getLightParamFloat(d, lightWith(VtValue(2.5f)), name, 9.0f), 2.5f);
    // The float reader takes an int as that number, and a double.
    EXPECT_FLOAT_EQ(getLightParamFloat(d, lightWith(VtValue(3)), name, 9.0f), 3.0f);
    EXPECT_FLOAT_EQ(getLightParamFloat(d, lightWith(VtValue(0.25)), name, 9.0f), 0.25f);
    EXPECT_FLOAT_EQ(getLightParamFloat(d, lightWith(VtValue()), name, 9.0f), 9.0f);
    // Text does not convert to a number, so the reader falls back instead of returning zero.
    EXPECT_FLOAT_EQ(getLightParamFloat(d, lightWith(VtValue(std::string("x"))), name, 9.0f), 9.0f);
    EXPECT_TRUE(getLightParamBool(d, lightWith(VtValue(true)), name, false));
    EXPECT_TRUE(getLightParamBool(d, lightWith(VtValue(1)), name, false));
    // A missing switch is read with both defaults, since a reader that returned a fixed false
    // would pass this line alone.
    EXPECT_FALSE(getLightParamBool(d, lightWith(VtValue()), name, false));
    EXPECT_TRUE(getLightParamBool(d, lightWith(VtValue()), name, true));
}

TEST_F(LightParamReadersTest, VectorsAndAssetPathsTakeTheFirstOfAnArray) {
    HdSceneDelegate* const d = &delegate;
    const GfVec3f fallback(7, 7, 7);
    EXPECT_EQ(getLightParamVec3f(d, lightWith(VtValue(GfVec3f(1, 2, 3))), name, fallback), GfVec3f(1, 2, 3));
    EXPECT_EQ(getLightParamVec3f(d, lightWith(VtValue(VtArray<GfVec3f>{GfVec3f(4, 5, 6), GfVec3f(0, 0, 0)})), name,
                                 fallback),
              GfVec3f(4, 5, 6));
    // An empty array has no first element to take, so it counts as not authored.
    EXPECT_EQ(getLightParamVec3f(d, lightWith(VtValue(VtArray<GfVec3f>())), name, fallback), fallback);
    EXPECT_EQ(getLightParamVec3f(d, lightWith(VtValue()), name, fallback), fallback);

    const SdfAssetPath none("/none.exr");
    EXPECT_EQ(getLightParamAssetPath(d, lightWith(VtValue(SdfAssetPath("/a.exr"))), name, none).GetAssetPath(),
              "/a.exr");
    EXPECT_EQ(getLightParamAssetPath(d, lightWith(VtValue(VtArray<SdfAssetPath>{SdfAssetPath("/b.exr")})), name, none)
                  .GetAssetPath(),
              "/b.exr");
    EXPECT_EQ(getLightParamAssetPath(d, lightWith(VtValue(VtArray<SdfAssetPath>())), name, none).GetAssetPath(),
              "/none.exr");
    // A plain string is not taken for an asset path, even though its text looks like one.
    EXPECT_EQ(getLightParamAssetPath(d, lightWith(VtValue(std::string("/c.exr"))), name, none).GetAssetPath(),
              "/none.exr");
}

TEST_F(LightParamReadersTest, APluginReferenceCopiesAllItsFields) {
    ::Plugin* const handle = reinterpret_cast<::Plugin*>(0x1234);
    // The handle is an invented address that is compared and not dereferenced; a nonzero handle
    // and flag show that the copy does not leave them at defaults.
    const Kelo::Plugin source{nullptr, handle, 7};
    const Kelo::Plugin copy = copyPluginRef(source);
    EXPECT_EQ(copy.renderer, source.renderer);
    EXPECT_EQ(copy.handle, handle);
    EXPECT_EQ(copy.flag, 7u);
}

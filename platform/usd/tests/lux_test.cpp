// Lights: schema types, built-in APIs, fallbacks and the blackbody colour.
#include "pxr/usd/usdLux/blackbody.h"
#include "pxr/usd/usdLux/domeLight.h"
#include "pxr/usd/usdLux/lightAPI.h"
#include "pxr/usd/usdLux/shadowAPI.h"
#include "pxr/usd/usdLux/sphereLight.h"
#include "usd/diagnostics.h"

#include <gtest/gtest.h>

// The tests check light prims against tables of expected types and fallback values, then check the
// blackbody colours by their properties instead of by stored numbers. Stages are built in memory,
// mostly with nothing authored on the lights, so reads are answered by the schemas. Variables that
// receive a value generally start out different from the expected one, so that a read which wrote
// nothing would be noticed.
PXR_NAMESPACE_USING_DIRECTIVE

namespace {

TEST(UsdLux, LightTypesSortIntoTheirBasesAndCarryTheLightAPI) {
    const auto stage = UsdStage::CreateInMemory();
    struct Case {
        const char* type;
        bool boundable;
    };
    for (const Case& c : {Case{"SphereLight", true}, Case{"RectLight", true}, Case{"DiskLight", true},
                          Case{"CylinderLight", true}, Case{"PortalLight", true}, Case{"DistantLight", false},
                          Case{"DomeLight", false}, Case{"GeometryLight", false}}) {
        // The type's name doubles as the prim's name, which gives the cases separate paths on the
        // one stage.
        const UsdPrim prim = stage->DefinePrim(SdfPath(std::string("/") + c.type), TfToken(c.type));
        EXPECT_EQ(prim.IsA<UsdLuxBoundableLightBase>(), c.boundable) << c.type;
        // The negation requires a light to belong to exactly one of the two bases.
        EXPECT_EQ(prim.IsA<UsdLuxNonboundableLightBase>(), !c.boundable) << c.type;
        EXPECT_TRUE(prim.HasAPI<UsdLuxLightAPI>()) << c.type;
        EXPECT_TRUE(UsdLuxLightAPI(prim)) << c.type;
        EXPECT_TRUE(UsdLuxLightAPI(prim).ConnectableAPI()) << c.type;
    }
    const UsdPrim mesh = stage->DefinePrim(SdfPath("/Mesh"), TfToken("Mesh"));
    EXPECT_FALSE(UsdLuxLightAPI(mesh));
    // Asking an invalid API object for an attribute must give an invalid attribute, not a crash.
    EXPECT_FALSE(UsdLuxLightAPI(mesh).GetIntensityAttr());
    // Applied to a mesh, the light API brings its inputs.
    const UsdLuxLightAPI meshLight = UsdLuxLightAPI::Apply(mesh);
    EXPECT_TRUE(meshLight);
    float intensity = 0;
    // Nothing was authored after Apply, so the 1 read here is the fallback that the applied schema
    // brings.
    EXPECT_TRUE(meshLight.GetIntensityAttr().Get(&intensity));
    EXPECT_EQ(intensity, 1.0f);
}

TEST(UsdLux, UnauthoredInputsAnswerTheirFallbacks) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdLuxSphereLight sphere = UsdLuxSphereLight::Define(stage, SdfPath("/Sphere"));
    stage->DefinePrim(SdfPath("/Rect"), TfToken("RectLight"));
    stage->DefinePrim(SdfPath("/Distant"), TfToken("DistantLight"));
    UsdLuxDomeLight::Define(stage, SdfPath("/Dome"));
    struct Case {
        const char* attr;
        // Held as a VtValue, whose equality covers the type as well as the number: a double 1.0
        // would not match VtValue(1.0f).
        VtValue fallback;
    };
    for (const Case& c : {Case{"/Sphere.inputs:intensity", VtValue(1.0f)},
                          Case{"/Sphere.inputs:exposure", VtValue(0.0f)},
                          Case{"/Sphere.inputs:color", VtValue(GfVec3f(1, 1, 1))},
                          Case{"/Sphere.inputs:diffuse", VtValue(1.0f)},
                          Case{"/Sphere.inputs:specular", VtValue(1.0f)},
                          Case{"/Sphere.inputs:radius", VtValue(0.5f)},
                          Case{"/Sphere.inputs:colorTemperature", VtValue(6500.0f)},
                          Case{"/Sphere.inputs:enableColorTemperature", VtValue(false)},
                          Case{"/Sphere.treatAsPoint", VtValue(false)},
                          Case{"/Rect.inputs:width", VtValue(1.0f)}, Case{"/Rect.inputs:height", VtValue(1.0f)},
                          Case{"/Distant.inputs:intensity", VtValue(50000.0f)},
                          Case{"/Distant.inputs:angle", VtValue(0.53f)},
                          Case{"/Dome.inputs:texture:format", VtValue(TfToken("automatic"))}}) {
        const UsdAttribute attr = stage->GetAttributeAtPath(SdfPath(c.attr));
        // Asserted because the checks that follow would mean nothing on an attribute that does not
        // exist.
        ASSERT_TRUE(attr) << c.attr;
        EXPECT_TRUE(attr.HasValue()) << c.attr;
        // Together with the check above, this shows that the value comes from the schema and not
        // from a layer.
        EXPECT_FALSE(attr.HasAuthoredValue()) << c.attr;
        VtValue value;
        ASSERT_TRUE(attr.Get(&value)) << c.attr;
        EXPECT_EQ(value, c.fallback) << c.attr;
    }
    // The texture file has no fallback.
    EXPECT_FALSE(UsdLuxDomeLight::Get(stage, SdfPath("/Dome")).GetTextureFileAttr().HasValue());
    // Authoring a value on the same light turns HasAuthoredValue true, the counterpart of the
    // loop's check.
    sphere.CreateIntensityAttr(VtValue(20.0f));
    EXPECT_TRUE(sphere.GetIntensityAttr().HasAuthoredValue());
}

TEST(UsdLux, ShadowInputsComeWithTheAppliedShadowAPI) {
    const auto stage = UsdStage::CreateInMemory();
    const UsdLuxSphereLight sphere = UsdLuxSphereLight::Define(stage, SdfPath("/Sphere"));
    EXPECT_FALSE(UsdLuxShadowAPI(sphere.GetPrim()));
    // Until the API is applied the sphere light has no shadow inputs at all, not even fallbacks.
    EXPECT_FALSE(sphere.GetPrim().GetAttribute(TfToken("inputs:shadow:enable")));
    const UsdLuxShadowAPI shadow = UsdLuxShadowAPI::Apply(sphere.GetPrim());
    bool enable = false;
    EXPECT_TRUE(shadow.GetShadowEnableAttr().Get(&enable));
    EXPECT_TRUE(enable);
    // Starts white because the expected fallback is black.
    GfVec3f color(1, 1, 1);
    EXPECT_TRUE(shadow.GetShadowColorAttr().Get(&color));
    EXPECT_EQ(color, GfVec3f(0, 0, 0));
}

// The Rec.709 weights for linear RGB. They add up to 1, so (1, 1, 1) has luminance 1.
float Luminance(const GfVec3f& rgb) { return 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2]; }

TEST(UsdLuxBlackbodyTemperatureAsRgb, WarmIsRedCoolIsBlueAndLuminanceIsOne) {
    for (const float kelvin : {2000.0f, 3000.0f, 4500.0f, 6500.0f, 9000.0f}) {
        const GfVec3f rgb = UsdLuxBlackbodyTemperatureAsRgb(kelvin);
        // The result is scaled to unit luminance, so temperature changes the hue but not the
        // brightness. The tolerance of 0.002 leaves room for rounding and interpolation.
        EXPECT_NEAR(Luminance(rgb), 1.0f, 2e-3f) << kelvin;
    }
    const GfVec3f warm = UsdLuxBlackbodyTemperatureAsRgb(2500);
    // The two checks together demand red above green above blue; at 10000 K below the order is
    // reversed.
    EXPECT_GT(warm[0], warm[1]);
    EXPECT_GT(warm[1], warm[2]);
    const GfVec3f cool = UsdLuxBlackbodyTemperatureAsRgb(10000);
    EXPECT_GT(cool[2], cool[1]);
    EXPECT_GT(cool[1], cool[0]);
    // 6500 K sits near the white point of Rec.709 (D65).
    const GfVec3f daylight = UsdLuxBlackbodyTemperatureAsRgb(6500);
    // The tolerance is wide because 6500 K is only near the white point: a channel may lie
    // anywhere from 0.94 to 1.06.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(daylight[i], 1.0f, 0.06f) << i;
    // Temperatures outside the table's range are held at its ends.
    EXPECT_EQ(UsdLuxBlackbodyTemperatureAsRgb(100), UsdLuxBlackbodyTemperatureAsRgb(1000));
    // Exact equality is right here, since a clamped 40000 takes the same path through the function
    // as 10000.
    EXPECT_EQ(UsdLuxBlackbodyTemperatureAsRgb(40000), UsdLuxBlackbodyTemperatureAsRgb(10000));
}

}  // namespace

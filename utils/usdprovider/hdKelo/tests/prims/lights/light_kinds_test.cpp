/*
 * Syncs lights with scripted inputs and reads the resulting plugins back from the renderer. A
 * light at "/L0" exports to the plugin "|L0", which is how the read helpers address it. Where the
 * writes themselves matter, the plugin is made and its parameter recorded before the sync, so
 * addLight and sync are called apart instead of through syncedLight. The tests go from the choice
 * of plugin type to units, spot shaping, plugin reuse, the cylinder's mesh and the precedence of
 * attributes.
 */
#include "light_fixture.h"

#include "hdKelo/lights/light_kinds.h"

#include "pxr/usd/sdf/assetPath.h"

#include <cmath>
#include <sstream>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// The token set is static data reached through operator->; dereferencing that pointer gives a
// reference, so the tables can name tokens with a dot.
const HdPrimTypeTokensType& lightTypes() { return *HdPrimTypeTokens.operator->(); }

}  // namespace

class LightKindsTest : public LightExporterTest {};

// Inputs can change the plugin type as well as the Hydra type: a cone angle turns a rectangle into
// a spot but leaves a dome a dome, and an IES file takes a sphere away from LightSphere.
TEST_F(LightKindsTest, TheKindTable) {
    struct KindCase {
        TfToken type;
        LightInputs inputs;
        const char* pluginType;
    };
    const KindCase cases[] = {
        {lightTypes().rectLight, {{HdLightTokens->shapingConeAngle, VtValue(90.0f)}}, "LightSpot"},
        {lightTypes().rectLight, {}, "LightRectangle"},
        {lightTypes().distantLight, {{TfToken("kelo:directType"), VtValue(1)}}, "SunLight"},
        {lightTypes().distantLight, {}, "MayaLightDirect"},
        {lightTypes().sphereLight, {{HdLightTokens->treatAsPoint, VtValue(true)}}, "LightOmni"},
        {lightTypes().sphereLight, {}, "LightSphere"},
        {lightTypes().diskLight, {}, "LightRectangle"},
        {lightTypes().cylinderLight, {}, "LightMesh"},
        {lightTypes().domeLight, {{HdLightTokens->shapingConeAngle, VtValue(90.0f)}}, "LightDome"},
        {lightTypes().sphereLight, {{HdLightTokens->shapingIesFile, VtValue(SdfAssetPath("/ies/a.ies"))}}, "LightIES"},
    };
    for (const KindCase& c : cases) {
        // c refers to the array element itself, so the pointer difference is the row's index: the
        // third row becomes "/L2" and its plugin "|L2". The checks after the loop rely on this
        // order of rows.
        const std::string path = "/L" + std::to_string(&c - cases);
        syncedLight(c.type, path, c.inputs);
        EXPECT_EQ(typeOf("|" + path.substr(1)), c.pluginType) << path;
    }
    // Kind-specific parameters of a few rows.
    EXPECT_FLOAT_EQ(floatOf("|L2", "intensity_multiplier"), 1.0f);
    EXPECT_FLOAT_EQ(floatOf("|L3", "shadowRadius"), 0.53f);
    // Row 4 is the sphere treated as a point: no area highlights and no shadow radius, since it
    // has no extent.
    EXPECT_FALSE(boolOf("|L4", "areaSpeculars"));
    EXPECT_EQ(floatOf("|L4", "shadowRadius"), 0.0f);
    // Disks and rectangles share LightRectangle, so is_disc is what tells row 6 from row 1.
    EXPECT_TRUE(boolOf("|L6", "is_disc"));
    EXPECT_FALSE(boolOf("|L1", "is_disc"));
    // Half the default width of 1: the plugin takes half sizes.
    EXPECT_FLOAT_EQ(floatOf("|L1", "u_size"), 0.5f);
}

TEST_F(LightKindsTest, ANormalizedLightsIntensityIsDividedByItsSurfacesArea) {
    struct UnitsCase {
        TfToken type;
        LightInputs extra;
        float intensity;
        int units;
    };
    // The intensity of 1 divided by the area of the light's surface, its
    // radiance in the renderer's default units.
    const UnitsCase cases[] = {
        {lightTypes().rectLight, {}, 1.0f, 0},
        {lightTypes().rectLight, {{HdLightTokens->width, VtValue(2.0f)}, {HdLightTokens->height, VtValue(2.0f)}}, 0.25f, 0},
        {lightTypes().sphereLight, {}, 0.07957747f, 0},
        {lightTypes().sphereLight, {{HdLightTokens->radius, VtValue(0.5f)}}, 0.31830989f, 0},
        {lightTypes().diskLight, {{HdLightTokens->radius, VtValue(0.5f)}}, 1.2732395f, 0},
        {lightTypes().cylinderLight, {{HdLightTokens->radius, VtValue(0.5f)}, {HdLightTokens->length, VtValue(2.0f)}},
         0.15915494f, 0},
        // A point and a light without a surface have no area to divide by.
        {lightTypes().sphereLight, {{HdLightTokens->treatAsPoint, VtValue(true)}}, 1.0f, 0},
        {lightTypes().distantLight, {}, 1.0f, 0},
        // An authored unit: the intensity is not scaled and only the attribute pass writes the units.
        {lightTypes().rectLight, {{TfToken("kelo:LightRectangle_units"), VtValue(2)}}, 1.0f, 2},
    };
    for (const UnitsCase& c : cases) {
        const std::string path = "/N" + std::to_string(&c - cases);
        LightInputs inputs = c.extra;
        inputs[HdLightTokens->normalize] = VtValue(true);
        HdKeloLight& light = addLight(c.type, path, inputs);
        // detectLightKind reads the inputs through the delegate, so the light has to be added
        // first; the plugin has to exist before the sync for its units writes to be recorded.
        const Kelo::Plugin plugin = make("|" + path.substr(1), lightKindPluginType(detectLightKind(&delegate, SdfPath(path), c.type)));
        // Drops the previous row's writes, which the comparison of the whole log would otherwise
        // include.
        writes.clear();
        record(plugin, "units");
        sync(light, light.GetInitialDirtyBitsMask());
        // The tolerance is relative, about 8e-7 for the 0.0796 row, so small intensities are held
        // as tightly as large ones.
        EXPECT_NEAR(floatOf("|" + path.substr(1), "intensity"), c.intensity, c.intensity * 1e-5) << path;
        // Comparing the whole log also shows that units is written once, not first by the light
        // and then again by the attribute pass.
        EXPECT_EQ(writes, WriteLog{"units int " + std::to_string(c.units) + " t=0"}) << path;
    }
}

TEST_F(LightKindsTest, SpotConePenumbraBarnDoorsAndTheExposureClamp) {
    syncedLight(lightTypes().sphereLight, "/spot",
                {{HdLightTokens->shapingConeAngle, VtValue(45.0f)},
                 {HdLightTokens->shapingConeSoftness, VtValue(0.2f)},
                 {TfToken("barndoorleft"), VtValue(0.25f)},
                 {HdLightTokens->exposure, VtValue(60.0f)}});
    const Kelo::Plugin spot = plugin("|spot");
    // The input is the half angle in degrees and the parameter the full angle in radians: 2 × 45°
    // = 90° = 1.5708.
    EXPECT_NEAR(attached->getParamFloat(spot.handle, "coneAngle"), 1.5707963, 1e-6);
    // Softness 0.2 of the 45° half angle is 9°, or 0.15708 radians; the sign is negative.
    EXPECT_NEAR(attached->getParamFloat(spot.handle, "penumbraAngle"), -0.15707963, 1e-6);
    EXPECT_TRUE(boolOf("|spot", "barnDoor"));
    // One authored door is enough to switch barnDoor on. The authored 0.25 gives a quarter of π,
    // while the unauthored right door stays at π/2.
    EXPECT_NEAR(floatOf("|spot", "barnDoorLeft"), 0.78539816, 1e-6);
    EXPECT_NEAR(floatOf("|spot", "barnDoorRight"), 1.5707963, 1e-6);
    // Exposure is limited to the range from -50 to 50 before it becomes a power of two, so 60 acts
    // as 50 here and -70 as -50 below.
    EXPECT_FLOAT_EQ(floatOf("|spot", "intensity"), std::exp2(50.0f));

    syncedLight(lightTypes().sphereLight, "/dim", {{HdLightTokens->exposure, VtValue(-70.0f)}});
    EXPECT_FLOAT_EQ(floatOf("|dim", "intensity"), std::exp2(-50.0f));
}

// The authored intensity of 5 is replaced by 1 but the exposure still counts: 1 × 2^1 = 2, where
// an ordinary light would get 5 × 2 = 10. The type and inputs are ordinary, so the path is what
// singles this light out.
TEST_F(LightKindsTest, USDImagingDefaultLightsKeepUnitIntensity) {
    syncedLight(lightTypes().distantLight, "/_UsdImaging_HdKeloRendererPlugin_light",
                {{HdLightTokens->intensity, VtValue(5.0f)}, {HdLightTokens->exposure, VtValue(1.0f)}});
    EXPECT_FLOAT_EQ(floatOf("|_UsdImaging_HdKeloRendererPlugin_light", "intensity"), 2.0f);
}

TEST_F(LightKindsTest, ADiskTurnedRectangleReusesItsPlugin) {
    HdKeloLight& disk = syncedLight(lightTypes().diskLight, "/shape");
    const Kelo::Plugin first = disk.lightPluginHandle;
    EXPECT_TRUE(boolOf("|shape", "is_disc"));
    // Finalize switches the plugin off and leaves it in the renderer, which lets a later light at
    // the same path take it over.
    disk.Finalize(&exporter);
    EXPECT_FALSE(boolOf("|shape", "enabled"));
    // The delegate still holds the prim as a disk; the kind follows the type given to the
    // constructor. The sync has to write is_disc and enabled back, or the rectangle would keep the
    // disk's leftover values.
    HdKeloLight rect(SdfPath("/shape"), lightTypes().rectLight);
    sync(rect, rect.GetInitialDirtyBitsMask());
    EXPECT_EQ(rect.lightPluginHandle.handle, first.handle);
    EXPECT_FALSE(boolOf("|shape", "is_disc"));
    EXPECT_TRUE(boolOf("|shape", "enabled"));
}

TEST_F(LightKindsTest, ACylinderLightBuildsItsMeshWithFourSubdivisionsByDefault) {
    HdKeloLight& light = addLight(lightTypes().cylinderLight, "/cyl",
                                  {{HdLightTokens->radius, VtValue(0.5f)}, {HdLightTokens->length, VtValue(2.0f)}});
    // The mesh has a plugin of its own under the light's name; making it ahead lets the vertex
    // write be recorded.
    record(make("|cyl|mesh", "GeomStaticMesh"), "vertices");
    sync(light, light.GetInitialDirtyBitsMask());
    ASSERT_EQ(writes.size(), 1u);
    // Starts after the opening bracket of the logged list. A vertex has no spaces inside, so one
    // word is one vertex, and the word starting with 't' is the time that ends the entry.
    std::istringstream list(writes[0].substr(writes[0].find('[') + 1));
    int vertices = 0;
    for (std::string vertex; list >> vertex && vertex.front() != 't';) ++vertices;
    // Two rings of four vertices, one per subdivision, and two more: 10.
    EXPECT_EQ(vertices, 2 * 4 + 2);
    EXPECT_TRUE(boolOf("|cyl", "invisible"));
}

// Pairs of spellings compete for one parameter. The underscore form beats the colon form, so
// radius is 2 and not 3, while the name without a plugin type beats the typed one, so
// diffuse_contribution is 0.25 and not 0.5.
TEST_F(LightKindsTest, AttributeOverridesAndTheirPrecedence) {
    HdKeloLight& over = addLight(lightTypes().sphereLight, "/over",
                                 {{TfToken("kelo:LightSphere_radius"), VtValue(2.0f)},
                                  {TfToken("kelo:LightSphere:radius"), VtValue(3.0f)},
                                  {TfToken("kelo:LightSphere_shadowColor"), VtValue(std::string("red"))},
                                  {TfToken("kelo:LightSphere_diffuse_contribution"), VtValue(0.5f)},
                                  {TfToken("kelo:diffuse_contribution"), VtValue(0.25f)},
                                  {TfToken("kelo:LightSphere_specular_contribution"), VtValue(3)},
                                  {TfToken("kelo:lpe_label"), VtValue(std::string("key"))}});
    record(make("|over", "LightSphere"), "lpe_label");
    sync(over, over.GetInitialDirtyBitsMask());
    EXPECT_EQ(writes, WriteLog{"lpe_label string key t=0"});
    EXPECT_FLOAT_EQ(floatOf("|over", "radius"), 2.0f);
    EXPECT_FLOAT_EQ(floatOf("|over", "diffuse_contribution"), 0.25f) << "the shared name wins";
    EXPECT_FLOAT_EQ(floatOf("|over", "specular_contribution"), 3.0f) << "an int read as a float";
    KUtils::Color shadow;
    attached->getParamColor(plugin("|over").handle, "shadowColor", shadow);
    // Red read as a colour would have given r = 1, so 0 shows that the string was passed over.
    EXPECT_EQ(shadow.r, 0.0f) << "a string does not read as a colour";

    syncedLight(lightTypes().distantLight, "/sun",
                {{TfToken("kelo:directType"), VtValue(1)},
                 {TfToken("kelo:SunLight_intensity_multiplier"), VtValue(4.0f)},
                 {TfToken("kelo:SunLight:intensity_multiplier"), VtValue(9.0f)}});
    // The multiplier multiplies the light's own intensity, 1 by default, so 4 × 1 = 4. The colon
    // spelling's 9 would show if a later attribute pass wrote the parameter again.
    EXPECT_FLOAT_EQ(floatOf("|sun", "intensity_multiplier"), 4.0f) << "folded into the intensity, not set over it";
}

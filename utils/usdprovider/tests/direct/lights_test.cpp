/*
 * Writes a layer of light prims, exports them through DirectPrimExports, and reads the plug-ins'
 * type names and parameters back at time 0. load() has to run before light(): it puts the up axis
 * in front of the shared layer text, opens the stage and makes the exports object that light()
 * uses. The tests compare light kinds, parameter names, a dome's texture chain and the sharing of
 * render channels between lights.
 */
#include "usdprovider/direct/lights.h"
#include "usdprovider/direct/prim_exports.h"

#include <kelo/parameter_list.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin_reads.h"
#include "scratch_assets.h"
#include "stub_plugins_fixture.h"
#include "usda_stage.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

// The text has no header because load() writes one with the up axis under test. The prims stand at
// the root, so light() finds one by a slash and its name.
constexpr const char* kLights = R"(
def RectLight "Rect" { float inputs:width = 2  float inputs:height = 1  bool kelo:affectDiffuse = 0 }
def RectLight "RectDefault" {}
def DiskLight "Disk" { float inputs:radius = 2 }
def SphereLight "Cone" (prepend apiSchemas = ["ShapingAPI"]) { float inputs:shaping:cone:angle = 45 }
def SphereLight "Point" { bool treatAsPoint = 1  float inputs:radius = 3 }
def SphereLight "Ball" { float inputs:radius = 3 }
def DistantLight "Sun" { int kelo:directType = 1 }
def DistantLight "Far" { float inputs:angle = 0.5 }
def RectLight "Ies" { asset inputs:shaping:ies:file = @profiles/x.ies@ }
def CylinderLight "Tube" {}
def Mesh "Glow" {
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
    bool primvars:kelo:LightMesh_enabled = 1
    int primvars:kelo:LightMesh_subdivs = 12
}
def DomeLight "Dome" { asset inputs:texture:file = @sky.hdr@  token inputs:texture:format = "latlong" }
def DomeLight "Ball2" { asset inputs:texture:file = @sky.hdr@  token inputs:texture:format = "mirroredBall" }
def DomeLight "Named" { asset inputs:texture:file = @sky.hdr@  string kelo:LightDome_mapping_type = "angular" }
)";

class Lights : public StubPluginsTest {
protected:
    // The exports object is built on the exporter of the new stage, so the stage has to be
    // replaced first. A second call in one test starts over with fresh exports.
    void load(const char* upAxis) {
        stage = stageFromUsda(
            assets.place(std::string("#usda 1.0\n(\n    upAxis = \"") + upAxis + "\"\n)\n" + kLights).c_str());
        KeloUsdDirectExporter& made = exporterFor(stage);
        exports = std::make_unique<DirectPrimExports>(made);
    }
    Plugin* light(const char* name) {
        return exports->exportUsdLight(*exporter, stage->GetPrimAtPath(SdfPath(std::string("/") + name)), nullptr,
                                       0.0);
    }

    ScratchAssets assets;
    UsdStageRefPtr stage;
    std::unique_ptr<DirectPrimExports> exports;
};

TEST_F(Lights, EachKindGetsItsTypeAndShapeParameters) {
    load("Y");
    struct Check {
        const char* param;
        std::optional<float> value;  // empty: the parameter is not set
    };
    struct Case {
        const char* prim;
        const char* type;  // null: no light
        std::vector<Check> checks;
    };
    // Width and height are halved: 2 gives u_size 1, and the unauthored default of 1 gives 0.5.
    // The disk's radius of 2 is halved as well. A shaping cone angle runs from the axis to the
    // edge, so 45 degrees become a full 90, or 1.5707963 radians. treatAsPoint leaves the radius
    // out even though 3 is authored.
    const std::vector<Case> cases = {
        {"Rect", "LightRectangle", {{"u_size", 1.0f}, {"v_size", 0.5f}, {"affectDiffuse", 0.0f}, {"is_disc", {}}}},
        {"RectDefault", "LightRectangle", {{"u_size", 0.5f}, {"v_size", 0.5f}}},
        {"Disk", "LightRectangle", {{"u_size", 1.0f}, {"v_size", 1.0f}, {"is_disc", 1.0f}}},
        {"Cone", "LightSpot", {{"coneAngle", 1.5707963f}}},
        {"Point", "LightOmni", {{"radius", {}}, {"intensity", 1.0f}}},
        {"Ball", "LightSphere", {{"radius", 3.0f}}},
        // Distant lights fall back to UsdLux's 50000.
        {"Sun", "SunLight", {{"intensity_multiplier", 50000.0f}, {"intensity", {}}}},
        {"Far", "MayaLightDirect", {{"shadowRadius", 0.5f}, {"shadowRadiusMode", 1.0f}, {"intensity", 50000.0f}}},
        {"Ies", "LightIES", {{"intensity", {}}}},
        {"Tube", nullptr, {}},
        {"Glow", "LightMesh", {{"intensity", {}}, {"diffuse_contribution", {}}, {"subdivs", 12.0f}}},
        {"Dome", "LightDome", {{"dome_spherical", 1.0f}, {"use_dome_tex", 1.0f}}},
    };
    for (const Case& c : cases) {
        Plugin* const made = light(c.prim);
        if (!c.type) {
            EXPECT_EQ(made, nullptr) << c.prim;
            continue;
        }
        ASSERT_NE(made, nullptr) << c.prim;
        EXPECT_STREQ(getPluginTypeName(made), c.type) << c.prim;
        // The name is the prim path with a bar for the slash: /Rect gives |Rect.
        EXPECT_EQ(nameOf(made), std::string("|") + c.prim);
        EXPECT_NE(paramOf(made, "transform"), nullptr) << c.prim;
        for (const Check& check : c.checks) {
            KeloPluginParameter* const found = paramOf(made, check.param);
            // An empty value demands that the parameter is absent; one present with a zero would
            // fail.
            if (!check.value) {
                EXPECT_EQ(found, nullptr) << c.prim << " " << check.param;
                continue;
            }
            ASSERT_NE(found, nullptr) << c.prim << " " << check.param;
            // Near 50000 neighbouring floats lie about 0.004 apart, so there this tolerance
            // demands the exact value; it leaves room for rounding in small ones such as the cone
            // angle.
            EXPECT_NEAR(found->getFloat(0, 0.0), *check.value, 1e-6f) << c.prim << " " << check.param;
        }
    }
}

TEST_F(Lights, TheSunAndMeshLightsNameTheirShadingApart) {
    load("Y");
    Plugin* const sun = light("Sun");
    for (const char* name : {"filter_color", "shadow_color", "shadows", "diffuse_contribution"})
        EXPECT_NE(paramOf(sun, name), nullptr) << name;
    // The sun carries filter_color instead, so the name the rectangle light uses must be missing
    // here.
    EXPECT_EQ(paramOf(sun, "color"), nullptr);
    // The sun's type knows "shadow_color" as another name of its "shadowColor".
    EXPECT_STREQ(paramOf(sun, "shadowColor")->getName(), "shadow_color");
    Plugin* const rect = light("Rect");
    for (const char* name : {"color", "shadowColor"}) EXPECT_NE(paramOf(rect, name), nullptr) << name;
    Plugin* const glow = light("Glow");
    for (const char* name : {"color", "shadows", "shadowColor", "specular_contribution"})
        EXPECT_EQ(paramOf(glow, name), nullptr) << name;
    KeloPluginParameter* const ies = paramOf(light("Ies"), "ies_file");
    ASSERT_NE(ies, nullptr);
    // Only the file name is looked for, so the folder in front of it does not matter.
    EXPECT_NE(std::string(ies->getString(0, 0.0)).find("x.ies"), std::string::npos);
}

TEST_F(Lights, DomeTexturesFollowTheStagesUpAxisAndMapping) {
    struct Case {
        const char* upAxis;
        const char* prim;
        bool turned;
        const char* mapping;  // null: none set
    };
    // The same Dome prim is run under both up axes, so the turn can come from the axis alone.
    // latlong leaves mapping_type unset, mirroredBall becomes mirror_ball, and the
    // kelo:LightDome_mapping_type string arrives as written.
    for (const Case& c : {Case{"Y", "Dome", true, nullptr}, Case{"Z", "Dome", false, nullptr},
                          Case{"Z", "Ball2", false, "mirror_ball"}, Case{"Z", "Named", false, "angular"}}) {
        load(c.upAxis);
        Plugin* const texture = linkedOf(light(c.prim), "dome_tex");
        ASSERT_NE(texture, nullptr) << c.prim;
        EXPECT_STREQ(getPluginTypeName(texture), "TexBitmap");
        Plugin* const uvw = linkedOf(texture, "uvwgen");
        EXPECT_STREQ(getPluginTypeName(uvw), "UVWGenEnvironment");
        EXPECT_EQ(paramOf(uvw, "uvw_matrix") != nullptr, c.turned) << c.upAxis << " " << c.prim;
        if (c.turned) {
            // An identity matrix has (1, 0, 0) in c0, so one that turns nothing fails here.
            EXPECT_EQ(paramOf(uvw, "uvw_matrix")->getMatrix(0, 0.0).c0, (Vector{0, -1, 0}));
        }
        // A missing parameter becomes a placeholder text, so absence and value go through one
        // comparison without reading a null pointer.
        KeloPluginParameter* const mapping = paramOf(uvw, "mapping_type");
        EXPECT_EQ(mapping ? std::string(mapping->getString(0, 0.0)) : "<none>", c.mapping ? c.mapping : "<none>")
            << c.prim;
        Plugin* const buffer = linkedOf(texture, "bitmap");
        EXPECT_NE(std::string(paramOf(buffer, "file")->getString(0, 0.0)).find("sky.hdr"), std::string::npos);
        EXPECT_EQ(intOf(buffer, "transfer_function"), 0);
    }
}

TEST_F(Lights, ChannelsListTheRenderVariablesThatExport) {
    stage = stageFromUsda(R"(#usda 1.0
def Scope "Vars" {
    def RenderVar "Depth" { uniform token sourceType = "raw"  uniform string sourceName = "zDepth" }
    def RenderVar "Bad" { uniform token sourceType = "raw"  uniform string sourceName = "Color" }
}
def RectLight "A" { rel kelo:channels = [</Vars/Depth>, </Vars/Bad>, </Vars/Missing>] }
def RectLight "B" { rel kelo:channels = [</Vars/Depth>] }
)");
    exports = std::make_unique<DirectPrimExports>(exporterFor(stage));
    KeloPluginParameter* const first = paramOf(light("A"), "channels");
    KeloPluginParameter* const second = paramOf(light("B"), "channels");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Three targets give one channel: the variable named Color makes none, and the path to Missing
    // leads to no prim.
    ASSERT_EQ(first->getCount(0.0), 1);
    Plugin* const depth = static_cast<Plugin*>(first->getObject(0, 0.0, nullptr));
    EXPECT_STREQ(getPluginTypeName(depth), "RenderChannelZDepth");
    EXPECT_EQ(second->getObject(0, 0.0, nullptr), depth);  // one channel per variable
    // Asking for the variable directly gives the same plug-in, so lights and direct calls share
    // what was exported before.
    EXPECT_EQ(exports->exportUsdRenderVar(*exporter, stage->GetPrimAtPath(SdfPath("/Vars/Depth")), 0.0), depth);
}

}  // namespace

/*
 * Checks how volume prims become simulation plug-ins, each linked to a cache that reads the grid
 * file. The name helpers come first: splitChannelNames resolves a text against the known fields,
 * and appendChannelTriple writes three channel mappings from it. The export tests build stage text
 * with volumeStage, run it through exportVolume and read the simulation, its cache and the
 * reported messages. exportVolume replaces the stage, the exporter and the exports on each call
 * while the recording and the messages carry on, so tests that export in a loop compare with
 * counts taken before.
 */
#include "usdprovider/direct/prim_exports.h"
#include "usdprovider/direct/volumes.h"

#include <kutils/reporting/progress_callback.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "plugin_reads.h"
#include "recording_plug_man.h"
#include "scratch_assets.h"
#include "stub_plugins_fixture.h"
#include "usda_stage.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

// A std::set iterates in byte order, upper case first: Cd, Cd_b, Cd_g, Cd_r, density and so on. Cd
// is therefore the field that names the cache in the export tests.
const std::set<std::string> kFields = {"density", "temperature", "Cd", "Cd_r", "Cd_g", "Cd_b",
                                       "vel",     "vel_x",       "vel_y", "vel_z"};

TEST(VolumeChannelNames, NamesWildcardsAndListsBecomeFields) {
    struct Case {
        const char* name;
        std::vector<std::string> fields;
    };
    // Spaces and slashes both separate names. An unknown name is dropped and the rest kept, so
    // "Cd_r Cd_g missing" gives two fields, and a caller that needs three has to check the count.
    // Wildcard results do not follow the order of the set, which would put Cd_b before Cd_g and
    // Cd_r.
    const Case cases[] = {{"Cd", {"Cd"}},
                          {" \tCd\n", {"Cd"}},
                          {"Cd*", {"Cd_r", "Cd_g", "Cd_b"}},  // the bare prefix dropped, red first
                          {"vel*", {"vel_x", "vel_y", "vel_z"}},
                          {"Cd_r Cd_g Cd_b", {"Cd_r", "Cd_g", "Cd_b"}},
                          {"Cd_r/Cd_g/Cd_b", {"Cd_r", "Cd_g", "Cd_b"}},
                          {"Cd_r Cd_g missing", {"Cd_r", "Cd_g"}},
                          {"a b c d", {}},
                          {"", {}},
                          {"   ", {}}};
    for (const Case& c : cases) EXPECT_EQ(splitChannelNames(c.name, kFields), c.fields) << '"' << c.name << '"';
    // A carriage return does not count as whitespace here: the final newline is cut, then the
    // trimming stops at the carriage return.
    EXPECT_EQ(trimWhitespace(" \t\nx y\r\n"), "x y\r");
    // Text of nothing but whitespace comes back unchanged, not empty.
    EXPECT_EQ(trimWhitespace(" \t "), " \t ");
}

TEST(VolumeChannelNames, TriplesTakeThreeFieldsOrOneVectorGrid) {
    // All three calls append to the same string, so the comparison at the end also shows that the
    // failed call, with two fields for three channels, added nothing. One vector grid is spread
    // over the channels by component, as in vel(x), while three fields are taken one by one.
    std::string map;
    EXPECT_TRUE(appendChannelTriple("vel", kFields, map, {4, 5, 6}));
    EXPECT_TRUE(appendChannelTriple("Cd*", kFields, map, {7, 8, 9}));
    EXPECT_FALSE(appendChannelTriple("Cd_r Cd_g", kFields, map, {7, 8, 9}));
    EXPECT_EQ(map, "4,vel(x);5,vel(y);6,vel(z);7,Cd_r;8,Cd_g;9,Cd_b;");
}

// A volume over one file holding every field above, bound to a material
// whose volume shader has `inputs`.
std::string volumeStage(const std::string& inputs, bool bound = true, const char* shaderId = "kelo:SklShaderSim") {
    std::string text = "#usda 1.0\n";
    text += std::string("def Material \"Fx\" {\n  token outputs:kelo:volume.connect = </Fx/Sim.outputs:out>\n") +
            "  def Shader \"Sim\" {\n    uniform token info:id = \"" + shaderId + "\"\n    token outputs:out\n    " +
            inputs + "\n  }\n}\n";
    text += "def Volume \"Smoke\" (prepend apiSchemas = [\"MaterialBindingAPI\"]) {\n";
    // Without this relationship the material is still on the stage but has no tie to the volume.
    if (bound) text += "  rel material:binding = </Fx>\n";
    // Each field has an asset prim of its own, but all of them name the same file, which is what
    // lets one cache serve the whole volume.
    for (const std::string& field : kFields) {
        text += "  rel field:" + field + " = </Smoke/" + field + ">\n";
        text += "  def OpenVDBAsset \"" + field + "\" { asset filePath = @sim/smoke.vdb@  token fieldName = \"" + field +
                "\" }\n";
    }
    return text + "}\n";
}

class Volumes : public StubPluginsTest {
protected:
    Plugin* exportVolume(const std::string& usda, const char* path = "/Smoke") {
        // Each step feeds the next: the parsed stage goes into the options, the exporter takes the
        // options and the exports take the exporter. All of them stay set afterwards, so a test
        // can export another prim of the same stage.
        stage = stageFromUsda(assets.place(usda).c_str());
        options.stage = stage;
        exporter = std::make_unique<KeloUsdDirectExporter>(recording, store, options);
        exports = std::make_unique<DirectPrimExports>(*exporter);
        return exports->exportUsdVolume(*exporter, stage->GetPrimAtPath(SdfPath(path)), 0.0);
    }
    Plugin* cacheOf(Plugin* simulation) const { return linkedOf(simulation, "cache"); }

    // The exporter gets this in place of plugMan, so that ofType can tell how many plug-ins of a
    // type the exports made.
    RecordingPlugMan recording{plugMan};
    ScratchAssets assets;
    UsdStageRefPtr stage;
    std::unique_ptr<DirectPrimExports> exports;
};

TEST_F(Volumes, WithoutAVolumeShaderDensityRendersAsSmoke) {
    for (const bool bound : {false, true}) {  // unbound, and bound to a shader of another type
        // The recording lives as long as the fixture, so the second pass still sees the cache of
        // the first and only the difference counts.
        const std::size_t cachesBefore = recording.ofType("SklShaderCache").size();
        Plugin* const simulation = exportVolume(volumeStage("", bound, "kelo:BRDFDiffuse"));
        ASSERT_NE(simulation, nullptr);
        EXPECT_STREQ(getPluginTypeName(simulation), "SklShaderSim");
        EXPECT_EQ(nameOf(simulation), "|Smoke|sim");
        EXPECT_EQ(intOf(simulation, "useLegacyLightLinkingForKeloStd"), 0);
        EXPECT_EQ(intOf(simulation, "renderAsVolumetric"), 1);
        EXPECT_EQ(intOf(simulation, "earg"), 0);
        // Together with density on channel 2 this is the fallback used without a volume shader. A
        // shader whose opacity name matches no field ends at 5 as well.
        EXPECT_EQ(intOf(simulation, "darg"), 5);
        EXPECT_FLOAT_EQ(paramOf(simulation, "smoketransp")->getFloat(0, 0.0), 0.02f);
        EXPECT_NE(paramOf(simulation, "node_transform"), nullptr);
        Plugin* const cache = cacheOf(simulation);
        ASSERT_NE(cache, nullptr);
        EXPECT_STREQ(getPluginTypeName(cache), "SklShaderCache");
        EXPECT_EQ(nameOf(cache), "|Smoke|Cd|cache");  // the group's first field in name order
        // The stage gives a relative path, so only the file name is looked for.
        EXPECT_NE(textOf(cache, "cache_path").find("smoke.vdb"), std::string::npos);
        EXPECT_EQ(intOf(cache, "load_nearest"), 1);
        EXPECT_EQ(textOf(cache, "usrchmap"), "2,density;");
        EXPECT_EQ(recording.ofType("SklShaderCache").size(), cachesBefore + 1);  // one file, one cache
    }
}

TEST_F(Volumes, TheVolumeShaderMapsTheGridsOntoChannels) {
    struct Case {
        std::string inputs;
        const char* map;
        // darg follows the smoke inputs: 10 when the colour is a single grid, even beside an
        // opacity field, 6 when the colour text gives three fields or fails to parse, and 2 for
        // opacity with its ramp. An opacity name that is not found drops the ramp too, leaving
        // darg 5 and targ 0.
        int earg, darg, targ;
        const char* message;  // null: none
    };
    // In the expected maps channel 1 takes fire, 2 smoke opacity, 4 to 6 velocity and 7 to 9 a
    // colour of three fields, while a colour in one vector grid goes to 10. A fire name has no
    // effect until fireEnabled is set; velocity needs no such switch.
    const std::vector<Case> cases = {
        {R"(int inputs:fireEnabled = 1  string inputs:fireVolumeName = "temperature")", "1,temperature;", 1, 0, 0,
         nullptr},
        {R"(string inputs:fireVolumeName = "temperature")", "<none>", 0, 0, 0, nullptr},
        {R"(int inputs:smokeEnabled = 1  string inputs:smokeOpacityVolumeName = "density"
            string inputs:smokeColorVolumeName = "Cd")",
         "2,density;10,Cd;", 0, 10, 0, nullptr},
        {R"(int inputs:smokeEnabled = 1  string inputs:smokeColorVolumeName = "Cd_r Cd_g Cd_b")",
         "7,Cd_r;8,Cd_g;9,Cd_b;", 0, 6, 0, nullptr},
        {R"(int inputs:smokeEnabled = 1  string inputs:smokeColorVolumeName = "Cd*")", "7,Cd_r;8,Cd_g;9,Cd_b;", 0, 6,
         0, nullptr},
        {R"(int inputs:smokeEnabled = 1  string inputs:smokeColorVolumeName = "a b c d")", "<none>", 0, 6, 0,
         "Failed to parse Smoke Color channels with \"a b c d\""},
        {R"(int inputs:smokeEnabled = 1  string inputs:smokeOpacityVolumeName = "density"  int inputs:use_opacity_ramp = 1)",
         "2,density;", 0, 2, 2, nullptr},
        {R"(int inputs:smokeEnabled = 1  string inputs:smokeOpacityVolumeName = "gone"  int inputs:use_opacity_ramp = 1)",
         "<none>", 0, 5, 0, "Failed to parse Smoke Opacity channels with \"gone\""},
        {R"(string inputs:velocityVolumeName = "vel")", "4,vel(x);5,vel(y);6,vel(z);", 0, 0, 0, nullptr},
        {R"(string inputs:velocityVolumeName = "vel*")", "4,vel_x;5,vel_y;6,vel_z;", 0, 0, 0, nullptr},
        {R"(string inputs:velocityVolumeName = "speed")", "<none>", 0, 0, 0,
         "Failed to parse Velocity channels with \"speed\""},
    };
    for (const Case& c : cases) {
        // Messages pile up over the cases, so each case looks only at those added after this
        // count.
        const std::size_t before = progress.textsAt(kMessageInfo).size();
        Plugin* const simulation = exportVolume(volumeStage(c.inputs));
        ASSERT_NE(simulation, nullptr) << c.inputs;
        EXPECT_EQ(nameOf(simulation), "|Smoke|sim");
        EXPECT_EQ(textOf(cacheOf(simulation), "usrchmap"), c.map) << c.inputs;
        EXPECT_EQ(intOf(simulation, "earg"), c.earg) << c.inputs;
        EXPECT_EQ(intOf(simulation, "darg"), c.darg) << c.inputs;
        EXPECT_EQ(intOf(simulation, "targ"), c.targ) << c.inputs;
        EXPECT_EQ(intOf(simulation, "rendMode"), 0) << c.inputs;
        EXPECT_EQ(intOf(simulation, "renderAsVolumetric"), 1) << c.inputs;
        const std::vector<std::string> all = progress.textsAt(kMessageInfo);
        const std::vector<std::string> messages(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        // Whole lists are compared, so a case without a message also fails if one is reported.
        EXPECT_EQ(messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{}) << c.inputs;
    }
}

TEST_F(Volumes, FireThatNamesNoFieldWarnsAndRenderModeIsKept) {
    Plugin* const simulation = exportVolume(volumeStage(R"(int inputs:fireEnabled = 1
        string inputs:fireVolumeName = "heat"  int inputs:renderMode = 2)"));
    // A fire name that fails is a warning, while smoke and velocity names that fail are reported
    // at info level.
    EXPECT_EQ(progress.textsAt(kMessageWarning),
              std::vector<std::string>{"Failed to parse Fire Luminance channels with \"heat\""});
    // A render mode of 2 passes through, and renderAsVolumetric is then not set at all. In the
    // tests above, which give no mode, it is 1.
    EXPECT_EQ(intOf(simulation, "rendMode"), 2);
    EXPECT_EQ(paramOf(simulation, "renderAsVolumetric"), nullptr);
    // Fire stays switched on although its field was not found.
    EXPECT_EQ(intOf(simulation, "earg"), 1);
}

TEST_F(Volumes, RampsBecomeCurvesOverTheirRange) {
    Plugin* const simulation = exportVolume(volumeStage(R"(
        float[] inputs:hou_transp_curve_keys = [0, 0.5, 1]
        float[] inputs:hou_transp_curve_values = [0, 1, 0.5]
        float2 inputs:hou_transp_curve_range = (2, 6)
        float inputs:transp_curve_mult = 3
        float[] inputs:hou_dcolor_ramp_keys = [0, 1]
        color3f[] inputs:hou_dcolor_ramp_values = [(1, 0, 0), (0, 0, 1)])"));
    ASSERT_NE(simulation, nullptr);
    // Keys are stretched over the range (2, 6) as 2 + key * 4, so 0.5 lands on 4.
    EXPECT_EQ(elementsOf(paramOf(simulation, "transp_positions")->getFloatList(0.0)),
              (std::vector<float>{2, 4, 6}));
    // Values are scaled by transp_curve_mult: 0.5 * 3 gives 1.5.
    EXPECT_EQ(elementsOf(paramOf(simulation, "transp_values")->getFloatList(0.0)),
              (std::vector<float>{0, 3, 1.5f}));
    // There is one interpolation per key, so the three lists have equal length.
    EXPECT_EQ(elementsOf(paramOf(simulation, "transp_interpolations")->getIntList(0.0)),
              (std::vector<int>{1, 1, 1}));
    // Without its range input the colour ramp sets nothing.
    for (const char* name : {"dcolor_positions", "dcolor_colors", "dcolor_interpolations"})
        EXPECT_EQ(paramOf(simulation, name), nullptr) << name;
}

TEST_F(Volumes, VolumesSharingAMaterialEachGetTheirOwnShader) {
    std::string usda = volumeStage(R"(float inputs:unit_scale = 2.5)");
    // A second volume bound to the same material, over a file of its own.
    usda += R"(def Volume "Fog" (prepend apiSchemas = ["MaterialBindingAPI"]) {
  rel material:binding = </Fx>
  rel field:density = </Fog/density>
  def OpenVDBAsset "density" { asset filePath = @sim/fog.vdb@  token fieldName = "density" }
}
)";
    Plugin* const smoke = exportVolume(usda);
    // Fog goes through the exporter and exports that the call above left behind. Another
    // exportVolume would replace them, and the two volumes would no longer share one export.
    Plugin* const fog = exports->exportUsdVolume(*exporter, stage->GetPrimAtPath(SdfPath("/Fog")), 0.0);
    ASSERT_NE(smoke, nullptr);
    ASSERT_NE(fog, nullptr);
    EXPECT_NE(fog, smoke);
    EXPECT_EQ(nameOf(smoke), "|Smoke|sim");
    EXPECT_EQ(nameOf(fog), "|Fog|sim");
    // Both carry what the material gave; each reads its own file.
    EXPECT_EQ(paramOf(fog, "unit_scale"), paramOf(smoke, "unit_scale"));
    // Two missing parameters would compare equal as well, so this check is what makes the equality
    // above mean a shared parameter.
    ASSERT_NE(paramOf(fog, "unit_scale"), nullptr);
    EXPECT_NE(textOf(cacheOf(smoke), "cache_path").find("smoke.vdb"), std::string::npos);
    EXPECT_NE(textOf(cacheOf(fog), "cache_path").find("fog.vdb"), std::string::npos);
}

}  // namespace

/*
 * Exports one stage with many kinds of prim into a scene, writes that scene to a file, reads the
 * file into a second scene and compares the two. contentsOf gives both sides the same form,
 * plug-ins by name and counts by type, so that types, chosen values and geometry links can be
 * checked before and after. The steps depend on each other: the export must fill the first scene
 * before it is written, and both scenes must stay alive while their plug-ins are read.
 */
#include "usdprovider/direct/prim_exports.h"

#include <kelo/scene.h>
#include <kelo/scene_exporter.h>
#include <usd/testing.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plugin_reads.h"
#include "stub_plugins_fixture.h"
#include "usda_stage.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

// One prim of every kind the direct export knows but cameras: the renderer
// declares a view's "scene_name" a single text, which a scene file cannot
// hold as the list the export sets.
constexpr const char* kWholeStageUsda = R"(#usda 1.0
def Material "Mat" {
    token outputs:surface.connect = </Mat/S.outputs:out>
    def Shader "S" { uniform token info:id = "kelo:BRDFDiffuse"  token outputs:out }
}
def Xform "World" {
    def Mesh "Floor" (prepend apiSchemas = ["MaterialBindingAPI"]) {
        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
        rel material:binding = </Mat>
    }
    def Sphere "Ball" { double radius = 2 }
    def Mesh "Glow" {
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        bool primvars:kelo:LightMesh_enabled = 1
    }
    def RectLight "Key" { float inputs:width = 2  float inputs:height = 1  rel kelo:channels = </Render/Depth> }
    def BasisCurves "Hair" {
        int[] curveVertexCounts = [2]
        point3f[] points = [(0, 0, 0), (0, 1, 0)]
        float[] widths = [0.2, 0.2]
    }
    def Points "Dust" { point3f[] points = [(1, 2, 3)]  float[] widths = [1] }
    def KeloGeomMeshFile "Proxy" { asset file = @caches/tree.abc@ }
    def PointInstancer "Forest" {
        rel prototypes = </World/Forest/Tree>
        int[] protoIndices = [0, 0]
        point3f[] positions = [(5, 0, 0), (6, 0, 0)]
        def Sphere "Tree" {}
    }
    def Volume "Smoke" {
        rel field:density = </World/Smoke/density>
        def OpenVDBAsset "density" { asset filePath = @sim/smoke.vdb@  token fieldName = "density" }
    }
}
def Scope "Render" {
    def RenderVar "Depth" {
        uniform token sourceType = "raw"  uniform string sourceName = "zDepth"
        string driver:parameters:aov:name = "depth"
    }
    def RenderSettings "Settings" { bool kelo:SettingsOptions:geom_displacement = 0 }
}
)";

struct ScenePath {
    // The process id in the name keeps test processes that run at the same time from writing to
    // the same file.
    ScenePath()
        : path((std::filesystem::temp_directory_path() /
                ("usd_direct_whole_stage_" + std::to_string(::getpid()) + ".klscene"))
                   .string()) {}
    // Runs on each way out of the test, a failed ASSERT included. Removing a file that was never
    // written is no error.
    ~ScenePath() { std::filesystem::remove(path); }
    std::string path;
};

// The scene's plug-ins by name (unnamed ones left out), and how many of each type.
struct SceneContents {
    // The pointers refer to plug-ins of the enumerated scene, so the map must not be used after
    // that scene is gone.
    std::map<std::string, Plugin*> named;
    std::map<std::string, int> types;
};

SceneContents contentsOf(KeloScene& scene) {
    struct Visit final : EnumPluginsCallback {
        SceneContents contents;
        int visit(Plugin* plugin) override {
            // Counted before the name is looked at, so unnamed plug-ins are part of the type
            // counts.
            ++contents.types[getPluginTypeName(plugin)];
            // A null name and an empty one are both skipped. If two plug-ins had the same name,
            // the later one would replace the earlier.
            if (const char* name = plugin->getPluginName(); name && *name) contents.named[name] = plugin;
            // A result of 1 keeps the enumeration going to the next plug-in.
            return 1;
        }
    } visit;
    scene.enumPlugins(&visit);
    return visit.contents;
}

class WholeStage : public StubPluginsTest {};

TEST_F(WholeStage, EveryKindExportsInOneRequestAndSurvivesASceneFile) {
    // Declared first and so destroyed last, after both scenes, which removes the file only when
    // nothing here needs it.
    ScenePath file;
    KeloScene first(manager.get(), nullptr, 0);
    KeloSceneUsdPlugMan intoScene(first);
    KeloUsdExportResult result;
    options.stage = stageFromUsda(kWholeStageUsda);
    // The export fills this through the pointer, so result has to outlive the call.
    options.result = &result;
    UsdStageRefPtr working;
    exportUsdStageToPlugins(intoScene, store, options, working);
    // Every kind of prim on the stage has to export without a single warning.
    EXPECT_TRUE(progress.textsAt(kMessageWarning).empty());

    const SceneContents written = contentsOf(first);
    for (const char* type : {"GeomStaticMesh", "MtlSingleBRDF", "SettingsUnitsInfo", "LightRectangle", "LightMesh",
                             "GeomMayaHair", "GeomParticleSystem", "ExtMapChannels", "GeomMeshFile", "Instancer2",
                             "Node", "SklShaderSim", "SklShaderCache", "RenderChannelZDepth", "SettingsOptions"})
        EXPECT_GT(written.types.count(type), 0u) << type;
    // The group and point-instancer levels: the root's children are placed by
    // the "World" instancer, the forest by two levels of its own.
    EXPECT_EQ(written.types.at("Instancer2"), 3);
    ASSERT_EQ(written.named.count("|World"), 1u);
    // The result is keyed by the path of the prim on the stage, not by the plug-in name with its
    // bars.
    EXPECT_EQ(result.plugins.find("/World/Floor") != result.plugins.end(), true);

    SceneInfoWithPlugMan info(&first);
    KeloPluginsExporterBase* const sceneWriter =
        KeloPluginsExporterBaseExt::newKeloPluginsExporter(info, file.path.c_str(), 1, nullptr);
    ASSERT_NE(sceneWriter, nullptr);
    // A nonzero result means success. As an EXPECT it does not end the test, so the writer is
    // still deleted below when the export fails.
    EXPECT_NE(sceneWriter->exportScene(1, 0.0, -1e28, 1e300, 0), 0) << sceneWriter->lastError();
    // Goes through the exporter's own delete function, the counterpart of newKeloPluginsExporter,
    // and comes before the file is read back.
    KeloPluginsExporterBase::deleteKeloPluginsExporter(sceneWriter);

    KeloScene second(manager.get(), nullptr, 0);
    // Here a true result means failure, the reverse of exportScene above. Going on would only
    // compare an incomplete scene, hence the ASSERT.
    ASSERT_FALSE(second.readFile(file.path.c_str(), nullptr, 1, nullptr)) << second.getLastError().message;
    const SceneContents read = contentsOf(second);
    // Comparing the whole maps catches a type that was lost, added or read in a different number,
    // including plug-ins without a name.
    EXPECT_EQ(read.types, written.types);
    struct Value {
        const char* plugin;
        const char* param;
        float value;
    };
    // The light's sizes are halved: width 2 gives u_size 1 and height 1 gives v_size 0.5. The
    // volume has no material, so its darg is the fallback 5.
    for (const Value& v : {Value{"|World|Key", "u_size", 1.0f}, Value{"|World|Key", "v_size", 0.5f},
Value{"|World|Smoke|sim", "darg", 5.0f},
                           Value{"|World|Ball", "visible", 0.0f}}) {
        // Checked first because at() throws for a name that is not in the map.
        ASSERT_EQ(read.named.count(v.plugin), 1u) << v.plugin;
        KeloPluginParameter* const before = paramOf(written.named.at(v.plugin), v.param);
        KeloPluginParameter* const after = paramOf(read.named.at(v.plugin), v.param);
        ASSERT_NE(before, nullptr) << v.plugin << " " << v.param;
        ASSERT_NE(after, nullptr) << v.plugin << " " << v.param;
        // Both scenes are held to the same expected number, so a failure tells whether the export
        // or the trip through the file changed the value.
        EXPECT_NEAR(before->getFloat(0, 0.0), v.value, 1e-6f) << v.plugin << " " << v.param;
        EXPECT_NEAR(after->getFloat(0, 0.0), v.value, 1e-6f) << v.plugin << " " << v.param;
    }
    // A mesh light is a light over the mesh's geometry, not an object.
    EXPECT_EQ(read.named.count("|World|Glow"), 1u);
    EXPECT_STREQ(getPluginTypeName(read.named.at("|World|Glow")), "LightMesh");
    Plugin* const glowGeometry = linkedOf(read.named.at("|World|Glow"), "geometry");
    ASSERT_NE(glowGeometry, nullptr);
    EXPECT_STREQ(getPluginTypeName(glowGeometry), "GeomStaticMesh");
    // The mesh's geometry, read from the stage before, is plain data after.
    Plugin* const mesh = read.named.at("|World|Floor");
    // Floor has four points. The second scene was filled from the file alone, so the count shows
    // that the vertices themselves were written.
    EXPECT_EQ(paramOf(linkedOf(mesh, "geometry"), "vertices")->getCount(0.0), 4);
}

}  // namespace

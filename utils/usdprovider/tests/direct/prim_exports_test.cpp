/*
 * Runs the whole stage export as one request and checks what it reports and makes. The fixture
 * hands the export a recording plug-in maker, a store and options that point at a result table.
 * Outputs are looked up in that table by prim path, while plug-ins absent from it are found by
 * type in the recording.
 */
#include "usdprovider/direct/prim_exports.h"

#include <kelo/parameter_list.h>
#include <kutils/plugin_api/plugin_desc.h>

#include <gtest/gtest.h>

#include <memory>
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

// Mixes a bound mesh, an unbound mesh, a prim type the export does not support and a decal naming
// a file, so one stage serves all the tests.
constexpr const char* kStage = R"(#usda 1.0
def Material "Mat" {
    token outputs:surface.connect = </Mat/S.outputs:out>
    def Shader "S" { uniform token info:id = "kelo:BRDFDiffuse"  token outputs:out }
}
def Xform "G" {
    def Mesh "M" (prepend apiSchemas = ["MaterialBindingAPI"]) {
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        rel material:binding = </Mat>
    }
    def Mesh "Plain" {
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
    }
    def NurbsPatch "Patch" {}
    def KeloDecal "D" { asset mask = @masks/stripe.png@ }
}
)";

class PrimExports : public StubPluginsTest {
protected:
    // Gives every request a fresh result, which frees the previous one. Anything needed from an
    // earlier run must be copied out first.
    void run() {
        result = std::make_unique<KeloUsdExportResult>();
        options.result = result.get();
        exportUsdStageToPlugins(recording, store, options, working);
    }
    // Gives null for a path the result does not list.
    Plugin* exported(const char* key) const {
        const auto found = result->plugins.find(key);
        return found != result->plugins.end() ? found.value() : nullptr;
    }

    RecordingPlugMan recording{plugMan};
    std::unique_ptr<KeloUsdExportResult> result;
    UsdStageRefPtr working;
};

TEST_F(PrimExports, AStageExportsWholeInOneRequest) {
    options.stage = stageFromUsda(kStage);
    run();
    ASSERT_NE(working, nullptr);
    Plugin* const mesh = exported("/G/M");
    Plugin* const material = exported("/Mat");
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(getPluginTypeName(mesh), "GeomStaticMesh");
    EXPECT_NE(exported("/G/Plain"), nullptr);
    // Compares the full list of warnings, so a second warning from any other prim would fail too.
    EXPECT_EQ(progress.textsAt(kMessageWarning), std::vector<std::string>{"Unsupported object type: \"NurbsPatch\"\n"});
    EXPECT_EQ(result->stage, options.stage);
}

TEST_F(PrimExports, ParametersNamingAFileGetTheExportsBitmapTexture) {
    const ScratchAssets assets;
    options.stage = stageFromUsda(assets.place(kStage).c_str());
    run();
    // The decal is no output of the request; it is found among the plug-ins made.
    const std::vector<Plugin*> decals = recording.ofType("KeloDecal");
    ASSERT_EQ(decals.size(), 1u);
    Plugin* const texture = linkedOf(decals[0], "mask");
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(getPluginTypeName(texture), "TexBitmap");
    KeloPluginParameter* const file = paramOf(linkedOf(texture, "bitmap"), "file");
    ASSERT_NE(file, nullptr);
    EXPECT_NE(std::string(file->getString(0, 0.0)).find("stripe.png"), std::string::npos);
}

TEST_F(PrimExports, EachRequestMakesItsOwnPerExportPlugins) {
    options.stage = stageFromUsda(kStage);
    run();
    Plugin* const firstGeometry = exported("/G/Plain");
    // The recording keeps plug-ins from both runs, so the count is taken before the second. It
    // must be above zero, or the final check would hold as 0 == 2 * 0.
    const std::size_t firstMaterials = recording.ofType("MtlSingleBRDF").size();
    ASSERT_GT(firstMaterials, 0u);
    run();
    ASSERT_NE(exported("/G/Plain"), nullptr);
    // The first pointer was saved before its result was replaced and is only compared here, not
    // followed.
    EXPECT_NE(exported("/G/Plain"), firstGeometry);
    // The second export made its own default material and wrapper rather than
    // reusing the first request's.
    EXPECT_EQ(recording.ofType("MtlSingleBRDF").size(), 2 * firstMaterials);
}

}  // namespace

/*
 * Exports KeloGeomMeshFile prims in two ways, as a bare geometry plug-in through
 * exportMeshFileParams and as a node through DirectPrimExports, and checks what their attributes
 * become. The fixture's constructor opens the stage and makes the exports object, so both are
 * ready when a test body starts. Repeated exports of one prim must give back the same plug-in.
 */
#include "usdprovider/direct/object_nodes.h"
#include "usdprovider/direct/prim_exports.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "plugin_reads.h"
#include "scratch_assets.h"
#include "stub_plugins_fixture.h"
#include "usda_stage.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

class MeshFiles : public StubPluginsTest {
protected:
    MeshFiles() {
        stage = stageFromUsda(assets.place(R"(#usda 1.0
def Xform "World" {
    def KeloGeomMeshFile "Proxy" {
        asset file = @caches/tree.abc@
        float kelo:anim_speed.timeSamples = { 1: 1, 2: 3 }
        int not_a_parameter = 4
    }
    def KeloGeomMeshFile "Empty" {}
}
)").c_str());
        exports = std::make_unique<DirectPrimExports>(exporterFor(stage));
    }
    UsdPrim prim(const char* path) const { return stage->GetPrimAtPath(SdfPath(path)); }

    ScratchAssets assets;
    UsdStageRefPtr stage;
    std::unique_ptr<DirectPrimExports> exports;
};

TEST_F(MeshFiles, AuthoredAttributesNamingParametersAreCarriedOver) {
    Plugin* const meshFile = exportMeshFileParams(*exporter, prim("/World/Proxy"), 0.0);
    ASSERT_NE(meshFile, nullptr);
    EXPECT_STREQ(getPluginTypeName(meshFile), "GeomMeshFile");
    EXPECT_EQ(nameOf(meshFile), "|World|Proxy|meshFile");
    ASSERT_NE(paramOf(meshFile, "file"), nullptr);
    EXPECT_NE(std::string(paramOf(meshFile, "file")->getString(0, 0.0)).find("tree.abc"), std::string::npos);
    // The namespace is dropped, and the value follows the renderer's time.
    ASSERT_NE(paramOf(meshFile, "anim_speed"), nullptr);
    // The export ran at time 0, where the first sample, 1, holds; reading 3 at time 2 shows that
    // the value was not frozen at export.
    EXPECT_FLOAT_EQ(paramOf(meshFile, "anim_speed")->getFloat(0, 2.0), 3.0f);
    EXPECT_EQ(paramOf(meshFile, "not_a_parameter"), nullptr);
    EXPECT_EQ(exportMeshFileParams(*exporter, prim("/World/Proxy"), 0.0), meshFile);

    // Counted after Proxy's export, so a parameter made for Empty would show as a difference.
    const std::size_t kept = store.kept.size();
    Plugin* const empty = exportMeshFileParams(*exporter, prim("/World/Empty"), 0.0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(store.kept.size(), kept);  // no parameter made for it
}

TEST_F(MeshFiles, TheObjectIsOneNodePerPrim) {
    Plugin* const node = exports->exportMeshFileObject(*exporter, prim("/World/Proxy"), 0.0);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(getPluginTypeName(linkedOf(node, "geometry")), "GeomMeshFile");
    // Proxy binds no material, yet its node still has to carry one.
    EXPECT_NE(linkedOf(node, "material"), nullptr);
    EXPECT_EQ(exports->exportMeshFileObject(*exporter, prim("/World/Proxy"), 0.0), node);
}

}  // namespace

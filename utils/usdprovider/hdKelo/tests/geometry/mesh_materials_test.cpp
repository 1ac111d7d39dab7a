#include "mesh_sync_fixture.h"

#include "../material_render_delegate.h"

#include "hdKelo/attribute_params.h"
#include "hdKelo/material_export_source.h"

#include "pxr/imaging/hd/sprim.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace strand_reads;

namespace {

// A material sprim whose settings the test writes by hand.
class MeshTestMaterial final : public HdSprim, public HdKeloMaterialExportSource {
public:
    explicit MeshTestMaterial(const SdfPath& id) : HdSprim(id) {}
    void Sync(HdSceneDelegate*, HdRenderParam*, HdDirtyBits*) override {}
    HdDirtyBits GetInitialDirtyBitsMask() const override { return 0; }
    const HdKeloPrimExportSettings& exportSettings() const override { return settings; }
    void addUser(const SdfPath& rprimId) override { users.push_back(rprimId); }
    HdKeloPrimExportSettings settings{this};
    std::vector<SdfPath> users;
};

class MeshMaterialSyncTest : public ExporterTest {
protected:
    MeshMaterialSyncTest() {
        exporter.sceneState.isTopLevel = 1;
        exporter.createClayMaterial();
    }
    MeshTestMaterial& addMaterial(const char* path) {
        const SdfPath id(path);
        scripted.Add(pellorn::usd::ScriptedSceneDelegate::Kind::Sprim, HdPrimTypeTokens->material, id);
        index->InsertSprim(HdPrimTypeTokens->material, &scripted, id);
        auto& material = *dynamic_cast<MeshTestMaterial*>(getMaterialSprim(&scripted, id));
        material.settings.materialHandle = make(std::string(path) + "|mtl", "MtlSingleBRDF");
        return material;
    }
    TestMesh& addMesh(const char* path, const MeshTestMaterial& material) {
        scripted.Add(pellorn::usd::ScriptedSceneDelegate::Kind::Rprim, HdPrimTypeTokens->mesh, SdfPath(path))
            .Topology(quadStripTopology(1))
            .Primvar(HdTokens->points, HdInterpolationVertex, VtValue(quadStripPoints(1)))
            .Material(material.GetId());
        return *meshes.emplace_back(std::make_unique<TestMesh>(SdfPath(path)));
    }
    void sync(TestMesh& mesh, HdDirtyBits bits) {
        mesh.Sync(&scripted, &exporter, &bits, TfToken());
        EXPECT_EQ(bits, 0u);
    }
    ::Plugin* nodeGeometry(const TestMesh& mesh) const { return reference(mesh.exportState.nodeHandle, "geometry"); }

    MaterialSprimDelegate<MeshTestMaterial> renderDelegate;
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    pellorn::usd::ScriptedSceneDelegate scripted{index.get(), SdfPath("/delegate")};
    std::vector<std::unique_ptr<TestMesh>> meshes;
};

TEST_F(MeshMaterialSyncTest, ARebindingAloneMovesTheNodeToTheNewMaterial) {
    MeshTestMaterial& wood = addMaterial("/Looks/Wood");
    MeshTestMaterial& stone = addMaterial("/Looks/Stone");
    TestMesh& mesh = addMesh("/World/table", wood);
    sync(mesh, mesh.GetInitialDirtyBitsMask());
    EXPECT_EQ(reference(mesh.exportState.nodeHandle, "material"), wood.settings.materialHandle.handle);
    EXPECT_EQ(wood.users, std::vector<SdfPath>{mesh.GetId()});

    scripted.Edit(mesh.GetId()).Material(stone.GetId());
    sync(mesh, HdChangeTracker::DirtyMaterialId);
    EXPECT_EQ(reference(mesh.exportState.nodeHandle, "material"), stone.settings.materialHandle.handle);
    EXPECT_EQ(stone.users, std::vector<SdfPath>{mesh.GetId()});
}

TEST_F(MeshMaterialSyncTest, AVolumeOfTheNodeIsPlacedAndSwitchedOnOnlyWhenEnabled) {
    struct NodeVolumeCase {
        bool enabled;
        bool placed;
    };
    int n = 0;
    for (const NodeVolumeCase& c : {NodeVolumeCase{true, true}, NodeVolumeCase{false, false}}) {
        SCOPED_TRACE(c.enabled);
        const std::string name = "/Looks/Fog" + std::to_string(n++);
        MeshTestMaterial& fog = addMaterial(name.c_str());
        fog.settings.volumeMode = 1;
        fog.settings.volumeEnabled = c.enabled;
        static_cast<Kelo::Plugin&>(fog.settings.volumePlugin) = make(name + "|fog", "EnvironmentFog");
        TestMesh& mesh = addMesh(("/World/box" + std::to_string(n)).c_str(), fog);
        sync(mesh, mesh.GetInitialDirtyBitsMask());
        ASSERT_EQ(mesh.exportState.geometryKind, HdKeloGeometryKind::Plain);
        EXPECT_EQ(reference(mesh.exportState.nodeHandle, "volume"), c.placed ? fog.settings.volumePlugin.handle : nullptr);
        EXPECT_EQ(facade->getParamBool(fog.settings.volumePlugin.handle, "enabled"), c.placed);
    }
}

TEST_F(MeshMaterialSyncTest, ADisplacingMaterialWrapsTheMeshUntilDisplacementIsTurnedOff) {
    MeshTestMaterial& bumps = addMaterial("/Looks/Bumps");
    bumps.settings.requestFlags = HdKeloPrimExportSettings::requestDisplacement;
    static_cast<Kelo::Plugin&>(bumps.settings.displacementTexture) = make("/Looks/Bumps|tex", "TexChecker");
    bumps.settings.displacementHash = 0x5150;
    TestMesh& mesh = addMesh("/World/rock", bumps);
    sync(mesh, mesh.GetInitialDirtyBitsMask());
    const Kelo::Plugin* wrapper = mesh.exportState.displacedGeometry;
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(HdKelo::pluginTypeText(*wrapper), "GeomDisplacedMesh");
    EXPECT_EQ(reference(*wrapper, "mesh"), mesh.exportState.geometryPlugin->handle);
    EXPECT_EQ(nodeGeometry(mesh), wrapper->handle);

    // The switch alone, with no scene change, gives the node its plain mesh,
    // and turned on again the wrapper.
    exporter.renderSettings.updateSwitch(TfToken("kelo:SettingsOptions_geom_displacement"), VtValue(false));
    sync(mesh, 0);
    EXPECT_EQ(nodeGeometry(mesh), mesh.exportState.geometryPlugin->handle);
    exporter.renderSettings.updateSwitch(TfToken("kelo:SettingsOptions_geom_displacement"), VtValue(true));
    sync(mesh, 0);
    ASSERT_NE(mesh.exportState.displacedGeometry, nullptr);
    EXPECT_EQ(nodeGeometry(mesh), mesh.exportState.displacedGeometry->handle);
}

}  // namespace

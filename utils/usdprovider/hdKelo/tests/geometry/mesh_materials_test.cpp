/*
 * Syncs one-quad meshes by hand against materials whose export settings the tests fill in, then
 * reads how the sync has wired the plug-ins together. A test makes a material, binds a mesh to it,
 * syncs with chosen dirty bits and follows the node's references to material, volume or geometry.
 * Settings of the material and the exporter have to be in place before the sync that is to see
 * them.
 */
#include "mesh_sync_fixture.h"

#include "../material_render_delegate.h"
#include "export_source_material.h"

#include "hdKelo/exporter/attribute_params.h"

#include <algorithm>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace strand_reads;

namespace {

class MeshMaterialSyncTest : public ExporterTest {
protected:
    MeshMaterialSyncTest() {
        exporter.sceneState.isTopLevel = 1;
        exporter.createClayMaterial();
    }
    // InsertSprim has to come before the lookup, since it makes the index create the sprim that is
    // returned. The reference is good for as long as the index holds that sprim.
    ExportSourceMaterial& addMaterial(const char* path) {
        const SdfPath id(path);
        scripted.Add(pellorn::usd::ScriptedSceneDelegate::Kind::Sprim, HdPrimTypeTokens->material, id);
        index->InsertSprim(HdPrimTypeTokens->material, &scripted, id);
        auto& material = *dynamic_cast<ExportSourceMaterial*>(getMaterialSprim(&scripted, id));
        material.settings.materialHandle = make(std::string(path) + "|mtl", "MtlSingleBRDF");
        return material;
    }
    // The mesh is not inserted in the index; the meshes vector owns it. Holding it by unique_ptr
    // keeps earlier references valid when another mesh makes the vector grow.
    TestMesh& addMesh(const char* path, const ExportSourceMaterial& material) {
        scripted.Add(pellorn::usd::ScriptedSceneDelegate::Kind::Rprim, HdPrimTypeTokens->mesh, SdfPath(path))
            .Topology(quadStripTopology(1))
            .Primvar(HdTokens->points, HdInterpolationVertex, VtValue(quadStripPoints(1)))
            .Material(material.GetId());
        return *meshes.emplace_back(std::make_unique<TestMesh>(SdfPath(path)));
    }
    // The bits are a local copy that Sync clears through the pointer. A bit still set afterwards
    // is a change the mesh has not dealt with.
    void sync(TestMesh& mesh, HdDirtyBits bits) {
        mesh.Sync(&scripted, &exporter, &bits, TfToken());
        EXPECT_EQ(bits, 0u);
    }
    ::Plugin* nodeGeometry(const TestMesh& mesh) const { return reference(mesh.exportState.nodeHandle, "geometry"); }

    // The index points to the render delegate and the scripted scene to the index, so they are
    // declared in that order. The meshes come last and are destroyed first, while the others still
    // exist.
    MaterialSprimDelegate<ExportSourceMaterial> renderDelegate;
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    pellorn::usd::ScriptedSceneDelegate scripted{index.get(), SdfPath("/delegate")};
    std::vector<std::unique_ptr<TestMesh>> meshes;
};

TEST_F(MeshMaterialSyncTest, ARebindingAloneMovesTheNodeToTheNewMaterial) {
    ExportSourceMaterial& wood = addMaterial("/Looks/Wood");
    ExportSourceMaterial& stone = addMaterial("/Looks/Stone");
    TestMesh& mesh = addMesh("/World/table", wood);
    sync(mesh, mesh.GetInitialDirtyBitsMask());
    EXPECT_EQ(reference(mesh.exportState.nodeHandle, "material"), wood.settings.materialHandle.handle);
    EXPECT_EQ(wood.users, std::vector<SdfPath>{mesh.GetId()});

    // The edit changes the script alone; the mesh learns of it through the DirtyMaterialId bit of
    // the next sync.
    scripted.Edit(mesh.GetId()).Material(stone.GetId());
    sync(mesh, HdChangeTracker::DirtyMaterialId);
    EXPECT_EQ(reference(mesh.exportState.nodeHandle, "material"), stone.settings.materialHandle.handle);
    EXPECT_EQ(stone.users, std::vector<SdfPath>{mesh.GetId()});
}

TEST_F(MeshMaterialSyncTest, AMaterialsToonIsRegisteredAndTakesTheScenesToonSettings) {
    ExportSourceMaterial& inked = addMaterial("/Looks/Inked");
    const Kelo::Plugin toon = make("|Looks|Inked|toon", "VolumeKeloToon");
    // The cast assigns the Plugin part of toonReference and leaves whatever else it holds as it
    // was.
    static_cast<Kelo::Plugin&>(inked.settings.toonReference) = toon;
    // The test sets no line width on the toon plug-in itself, so the 4 read back from it below has
    // come from the scene's settings.
    exporter.renderSettings.toon.param<float>(HdKelo::ToonProperty::lineWidth_tex).update(VtValue(4.0f), 0);
    TestMesh& mesh = addMesh("/World/cup", inked);
    sync(mesh, mesh.GetInitialDirtyBitsMask());
    EXPECT_EQ(mesh.exportState.toonHandle.handle, toon.handle);
    EXPECT_FLOAT_EQ(facade->getParamFloat(toon.handle, "lineWidth_tex"), 4.0f);
    const std::vector<Kelo::Plugin> volumes = exporter.toonVolumes();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].handle, toon.handle);
}

TEST_F(MeshMaterialSyncTest, WithToonSwitchedOffAMaterialsToonIsDeleted) {
    ExportSourceMaterial& inked = addMaterial("/Looks/Inked");
    static_cast<Kelo::Plugin&>(inked.settings.toonReference) = make("|Looks|Inked|toon", "VolumeKeloToon");
    exporter.getObjectPropertiesDefaults().param<bool>(HdKelo::ObjProperty::toon_on).update(VtValue(false), 0);
    // Raised before the sync, whose trace lines are counted below; a count of 1 means the toon was
    // deleted once and not again.
    exporter.renderSettings.debugLevel = 4;
    TestMesh& mesh = addMesh("/World/cup", inked);
    sync(mesh, mesh.GetInitialDirtyBitsMask());
    EXPECT_EQ(mesh.exportState.toonHandle.handle, nullptr);
    const std::vector<std::string> lines = traces();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "deletePlugin(|Looks|Inked|toon [VolumeKeloToon])"), 1);
}

TEST_F(MeshMaterialSyncTest, AVolumeOfTheNodeIsPlacedAndSwitchedOnOnlyWhenEnabled) {
    struct NodeVolumeCase {
        bool enabled;
        bool placed;
    };
    int n = 0;
    for (const NodeVolumeCase& c : {NodeVolumeCase{true, true}, NodeVolumeCase{false, false}}) {
        SCOPED_TRACE(c.enabled);
        // The step of n happens here, so the first pass pairs Fog0 with box1 and the second Fog1
        // with box2. Both passes use one index and one exporter, hence the separate names.
        const std::string name = "/Looks/Fog" + std::to_string(n++);
        ExportSourceMaterial& fog = addMaterial(name.c_str());
        fog.settings.volumeMode = 1;
        fog.settings.volumeEnabled = c.enabled;
        static_cast<Kelo::Plugin&>(fog.settings.volumePlugin) = make(name + "|fog", "EnvironmentFog");
        TestMesh& mesh = addMesh(("/World/box" + std::to_string(n)).c_str(), fog);
        sync(mesh, mesh.GetInitialDirtyBitsMask());
        ASSERT_EQ(mesh.exportState.geometryKind, HdKeloGeometryKind::Plain);
        // A disabled volume has to show in two places: the node refers to no volume, and the
        // volume plug-in itself has enabled set to false.
        EXPECT_EQ(reference(mesh.exportState.nodeHandle, "volume"), c.placed ? fog.settings.volumePlugin.handle : nullptr);
        EXPECT_EQ(facade->getParamBool(fog.settings.volumePlugin.handle, "enabled"), c.placed);
    }
}

// The plug-ins form a chain: the node's geometry is the wrapper, and the wrapper's mesh is the
// plain mesh. With displacement off the node refers to the plain mesh directly.
TEST_F(MeshMaterialSyncTest, ADisplacingMaterialWrapsTheMeshUntilDisplacementIsTurnedOff) {
    ExportSourceMaterial& bumps = addMaterial("/Looks/Bumps");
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
    // No bit is dirty here, so the sync has to notice the changed switch by itself.
    sync(mesh, 0);
    EXPECT_EQ(nodeGeometry(mesh), mesh.exportState.geometryPlugin->handle);
    exporter.renderSettings.updateSwitch(TfToken("kelo:SettingsOptions_geom_displacement"), VtValue(true));
    sync(mesh, 0);
    // The wrapper is read from the mesh again, because the pointer taken before the switch was
    // turned off may no longer be the current one.
    ASSERT_NE(mesh.exportState.displacedGeometry, nullptr);
    EXPECT_EQ(nodeGeometry(mesh), mesh.exportState.displacedGeometry->handle);
}

}  // namespace

/*
 * Runs whole mesh syncs through the render index and checks which plug-ins each kind of mesh ends
 * up with: a clipper, a mesh light or an instanced prototype. Primvars and the instancer are
 * edited on the scripted scene first, then a sync turns them into export state, which the tests
 * read back. What is checked is the choice of kind and the state kept between syncs.
 */
#include "mesh_sync_fixture.h"

#include "pxr/imaging/hd/instancer.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace strand_reads;

namespace {

class MeshKindSyncTest : public MeshSyncTest {
protected:
    // Picks the deletion lines out of the exporter's trace, in the order they were logged.
    std::vector<std::string> deletions() const {
        std::vector<std::string> lines;
        for (const std::string& line : traces())
            if (line.starts_with("deletePlugin(")) lines.push_back(line);
        return lines;
    }
};

TEST_F(MeshKindSyncTest, AClipperMeshSyncedWithDirtyCategoriesAloneKeepsItsClipper) {
    TestMesh& mesh = addMesh("/World/clip");
    edit(mesh.GetId()).Primvar(TfToken("kelo:KeloClipper_enabled"), HdInterpolationConstant, VtValue(true));
    syncAll(mesh);
    ASSERT_EQ(mesh.exportState.geometryKind, HdKeloGeometryKind::Clipper);
    ASSERT_EQ(mesh.exportState.prototypeExtraNodes.size(), 1u);
    const Kelo::Plugin clipper = *mesh.exportState.prototypeExtraNodes.begin();
    EXPECT_EQ(HdKelo::pluginTypeText(clipper), "KeloClipper");
    EXPECT_EQ(mesh.exportState.nodeHandle.handle, nullptr);

    // Raised only after the first full sync, so the lines examined below concern the second sync.
    exporter.renderSettings.debugLevel = 4;
    // Nothing about the clipper primvar is dirty here, so the kind has to come from what the first
    // sync stored. The same handle and an empty deletion list together show that the clipper was
    // kept, not deleted and made again.
    sync(mesh, HdChangeTracker::DirtyCategories);
    ASSERT_EQ(mesh.exportState.prototypeExtraNodes.size(), 1u);
    EXPECT_EQ(mesh.exportState.prototypeExtraNodes.begin()->handle, clipper.handle);
    EXPECT_TRUE(deletions().empty());
}

TEST_F(MeshKindSyncTest, AMeshLightLightsItsSharedMeshAtThePrimsTransform) {
    TestMesh& mesh = addMesh("/World/glow");
    edit(mesh.GetId())
        .Primvar(TfToken("kelo:LightMesh_enabled"), HdInterpolationConstant, VtValue(true))
        .Transform(GfMatrix4d(1.0).SetTranslate(GfVec3d(0, 3, 0)));
    syncAll(mesh);
    ASSERT_EQ(mesh.exportState.geometryKind, HdKeloGeometryKind::MeshLight);
    const Kelo::Plugin& light = mesh.exportState.lightHandle;
    ASSERT_NE(light.handle, nullptr);
    EXPECT_EQ(HdKelo::pluginTypeText(light), "LightMesh");
    EXPECT_EQ(reference(light, "geometry"), geometryOf(mesh).handle);
    EXPECT_TRUE(paramBool(light, "enabled"));
    // The prim is moved by (0, 3, 0), and the light has to carry that offset itself because there
    // is no node to hold it.
    EXPECT_DOUBLE_EQ(facade->getParamTransform(light.handle, "transform").offset.y, 3.0);
    // A light is no node.
    EXPECT_EQ(mesh.exportState.nodeHandle.handle, nullptr);
}

TEST_F(MeshKindSyncTest, APrototypeMeshIsPlacedByItsInstancerFromANodeAtTheSceneTransform) {
    TestMesh& mesh = addMesh("/World/proto");
    const SdfPath instancerId("/World/scatter");
    // The instancer is added to the scene delegate and to the render index before the mesh refers
    // to it, so that the sync can find it.
    scripted.Add(Scripted::Kind::Instancer, TfToken(), instancerId);
    index->InsertInstancer(&scripted, instancerId);
    edit(mesh.GetId()).Instancer(instancerId);
    scripted.Edit(instancerId)
        .InstanceIndices(mesh.GetId(), VtIntArray{0, 1})
        .Primvar(HdInstancerTokens->instanceTranslations, HdInterpolationInstance,
                 VtValue(VtArray<GfVec3f>{GfVec3f(0, 0, 0), GfVec3f(4, 0, 0)}));
    syncAll(mesh);
    ASSERT_EQ(mesh.instancingState, 1);
    const Kelo::Plugin& instances = mesh.exportState.instancesHandle;
    ASSERT_NE(instances.handle, nullptr);
    EXPECT_EQ(HdKelo::pluginTypeText(instances), "GeomInstancer");
    EXPECT_EQ(reference(mesh.exportState.nodeHandle, "geometry"), instances.handle);
    // The placements belong to the instancer plug-in. If the node were offset as well, the copies
    // would be moved twice.
    EXPECT_DOUBLE_EQ(facade->getParamTransform(mesh.exportState.nodeHandle.handle, "transform").offset.x, 0.0);
    // A prototype's node carries no user attributes: its instances do.
    EXPECT_FALSE(written(mesh.exportState.nodeHandle, "user_attributes_bin"));
}

}  // namespace

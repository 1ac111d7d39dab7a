/*
 * Checks how face subsets with their own materials become per-triangle material ids and a material
 * list on the mesh's node. The fixture provides three materials, and a test describes a mesh as a
 * strip of quads with subsets, syncs it, and reads the ids from the mesh plug-in and the list from
 * a MtlMulti plug-in named after the mesh. When one material covers the whole mesh, the node
 * refers to it directly and the ids are left out. Later syncs, sharing between meshes and syncing
 * on several threads are covered as well.
 */
#include "mesh_sync_fixture.h"

#include "../material_render_delegate.h"
#include "export_source_material.h"

#include "hdKelo/exporter/attribute_params.h"

#include <atomic>
#include <set>
#include <thread>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace strand_reads;

namespace {

// A face subset of a mesh bound to a material ("" for none).
struct SubsetOfMesh {
    const char* material;
    // Indices of quads in the strip, not of triangles; a test may put negative ones or ones past
    // the end here.
    std::vector<int> faces;
};

class MeshSubsetSyncTest : public ExporterTest {
protected:
    // The material plug-ins are made under names such as "/Looks/Red|mtl", which the tests read
    // back as "|Looks|Red|mtl".
    MeshSubsetSyncTest() {
        exporter.sceneState.isTopLevel = 1;
        exporter.createClayMaterial();
        for (const char* path : {"/Looks/Red", "/Looks/Blue", "/Looks/Own"}) {
            const SdfPath id(path);
            scripted.Add(pellorn::usd::ScriptedSceneDelegate::Kind::Sprim, HdPrimTypeTokens->material, id);
            index->InsertSprim(HdPrimTypeTokens->material, &scripted, id);
            auto& material = *dynamic_cast<ExportSourceMaterial*>(getMaterialSprim(&scripted, id));
            material.settings.materialHandle = make(std::string(path) + "|mtl", "MtlSingleBRDF");
        }
    }
    ExportSourceMaterial& material(const char* path) {
        return *dynamic_cast<ExportSourceMaterial*>(getMaterialSprim(&scripted, SdfPath(path)));
    }
    // The subsets keep the order given, which the expected ids depend on. Numbering starts again
    // at part0 in each call, so an edited topology with as many subsets has the same subset paths
    // as before.
    static HdMeshTopology subsetTopology(int quads, const std::vector<SubsetOfMesh>& subsets) {
        HdMeshTopology topology = quadStripTopology(quads);
        int n = 0;
        for (const SubsetOfMesh& subset : subsets)
            topology.geomSubsets.push_back({HdGeomSubset::TypeFaceSet, SdfPath("/World/part" + std::to_string(n++)),
                                            *subset.material ? SdfPath(subset.material) : SdfPath(),
                                            VtIntArray(subset.faces.begin(), subset.faces.end())});
        return topology;
    }
    // An empty own path leaves the mesh without a material binding, so its faces outside the
    // subsets have no material to fall back on.
    TestMesh& addMesh(const char* path, int quads, const std::vector<SubsetOfMesh>& subsets, const char* own) {
        auto prim = scripted.Add(pellorn::usd::ScriptedSceneDelegate::Kind::Rprim, HdPrimTypeTokens->mesh, SdfPath(path))
                        .Topology(subsetTopology(quads, subsets))
                        .Primvar(HdTokens->points, HdInterpolationVertex, VtValue(quadStripPoints(quads)));
        if (*own) prim.Material(SdfPath(own));
        return *meshes.emplace_back(std::make_unique<TestMesh>(SdfPath(path)));
    }
    void syncMesh(TestMesh& mesh, HdDirtyBits bits) {
        mesh.Sync(&scripted, &exporter, &bits, TfToken());
        EXPECT_EQ(bits, 0u);
    }
    // The subsets' material list of a mesh, made before its sync so its
    // entries are recorded.
    RecordingParam& recordSubsetList(const char* path) {
        // Name and type have to match what the sync uses for the mesh's list; otherwise the
        // recorder would watch a plug-in the sync never writes to.
        return record(make(exporter.getPluginName(SdfPath(path)) + "|subsets", "MtlMulti"), "mtls_list");
    }
    // Turns the last recorded value of the list into plug-in names. A null entry or one without a
    // name becomes "", so it still takes its place in the comparison.
    static std::vector<std::string> subsetListNames(const RecordingParam& list) {
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < list.lastValues.count(); ++i) {
            const ::Plugin* entry = list.lastValues[i].getObjectId().handle;
            names.push_back(entry && entry->getPluginName() ? entry->getPluginName() : "");
        }
        return names;
    }
    // Returns a copy of the handle, or an empty plug-in before any geometry is exported, so a test
    // can keep the old handle and compare it after another sync.
    static Kelo::Plugin meshGeometry(const TestMesh& mesh) {
        return mesh.exportState.geometryPlugin ? *mesh.exportState.geometryPlugin : Kelo::Plugin();
    }
    std::string nodeMaterialName(const TestMesh& mesh) const {
        const ::Plugin* material = reference(mesh.exportState.nodeHandle, "material");
        return material && material->getPluginName() ? material->getPluginName() : "";
    }

    // Built from top to bottom and destroyed in reverse, so the meshes go before the scene, the
    // index and the render delegate.
    MaterialSprimDelegate<ExportSourceMaterial> renderDelegate;
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    pellorn::usd::ScriptedSceneDelegate scripted{index.get(), SdfPath("/delegate")};
    std::vector<std::unique_ptr<TestMesh>> meshes;
};

// Ids are given to materials in the order of the subsets, with the mesh's own material last if
// some face needs it. Each quad yields two triangles, so each face's id appears twice.
TEST_F(MeshSubsetSyncTest, SubsetMaterialsGiveEachTriangleTheIdOfItsFacesMaterial) {
    struct SubsetMaterialRow {
        const char* label;
        int quads;
        std::vector<SubsetOfMesh> subsets;
        const char* own;
        std::vector<std::string> list;  // empty: no material list
        std::vector<int> faceIds;
        const char* nodeMaterial;  // without a list
    };
    // In the second row, faces 0 and 1 get Red and Blue as 0 and 1, and the uncovered face 2 gets
    // Own as 2, giving 0, 0, 1, 1, 2, 2. In the third the own material is Blue, which already has
    // id 1, so face 1 takes that id and no third entry is added.
    const SubsetMaterialRow rows[] = {
        {"two subsets cover the mesh", 2, {{"/Looks/Red", {0}}, {"/Looks/Blue", {1}}}, "/Looks/Own",
         {"|Looks|Red|mtl", "|Looks|Blue|mtl"}, {0, 0, 1, 1}, ""},
        {"a face outside both takes the own material", 3, {{"/Looks/Red", {0}}, {"/Looks/Blue", {1}}}, "/Looks/Own",
         {"|Looks|Red|mtl", "|Looks|Blue|mtl", "|Looks|Own|mtl"}, {0, 0, 1, 1, 2, 2}, ""},
        {"an outside face of a mesh bound to a subset's material", 3, {{"/Looks/Red", {0}}, {"/Looks/Blue", {2}}},
         "/Looks/Blue", {"|Looks|Red|mtl", "|Looks|Blue|mtl"}, {0, 0, 1, 1, 1, 1}, ""},
        {"outside faces without an own material take 0", 3, {{"/Looks/Red", {2}}, {"/Looks/Blue", {1}}}, "",
         {"|Looks|Red|mtl", "|Looks|Blue|mtl"}, {0, 0, 1, 1, 0, 0}, ""},
        {"faces past the mesh are left out", 2, {{"/Looks/Red", {0, 7, -1}}, {"/Looks/Blue", {1}}}, "",
         {"|Looks|Red|mtl", "|Looks|Blue|mtl"}, {0, 0, 1, 1}, ""},
        {"one subset beside faces of the own material", 2, {{"/Looks/Red", {1}}}, "/Looks/Own",
         {"|Looks|Red|mtl", "|Looks|Own|mtl"}, {1, 1, 0, 0}, ""},
        {"one material over every face replaces the own", 2, {{"/Looks/Red", {0}}, {"/Looks/Red", {1}}}, "/Looks/Own",
         {}, {}, "|Looks|Red|mtl"},
        {"a subset without material stands for the own", 2, {{"", {0, 1}}}, "/Looks/Own", {}, {}, "|Looks|Own|mtl"},
    };
    int n = 0;
    for (const SubsetMaterialRow& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string path = "/World/split" + std::to_string(n++);
        // Has to come before the sync, since the recorder holds what is written while it is in
        // place.
        RecordingParam& list = recordSubsetList(path.c_str());
        TestMesh& mesh = addMesh(path.c_str(), row.quads, row.subsets, row.own);
        syncMesh(mesh, mesh.GetInitialDirtyBitsMask());
        EXPECT_EQ(ints(meshGeometry(mesh), "face_mtlIDs"), row.faceIds);
        if (row.list.empty()) {
            // No entry may reach the list when a single material is enough; the node then refers
            // to that material itself.
            EXPECT_EQ(list.lastValues.count(), 0);
            EXPECT_EQ(nodeMaterialName(mesh), row.nodeMaterial);
        } else {
            EXPECT_EQ(subsetListNames(list), row.list);
            const Kelo::Plugin multi = exporter.findPlugin((exporter.getPluginName(SdfPath(path)) + "|subsets").c_str());
            // The ids in the list are simply the positions of its entries, 0, 1 and so on, which
            // is what the face ids index.
            std::vector<int> ids(row.list.size());
            for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int>(i);
            EXPECT_EQ(ints(multi, "ids_list"), ids);
            EXPECT_EQ(reference(mesh.exportState.nodeHandle, "material"), multi.handle);
        }
    }
}

// The authored ids 5 and 6 would give 5, 5, 6, 6 if they won; the subsets' 0, 0, 1, 1 must be
// written instead.
TEST_F(MeshSubsetSyncTest, SubsetIdsComeBeforeTheAuthoredFaceIds) {
    TestMesh& mesh = addMesh("/World/both", 2, {{"/Looks/Red", {0}}, {"/Looks/Blue", {1}}}, "");
    scripted.Edit(mesh.GetId()).Primvar(TfToken("kelo:face_mtlIDs"), HdInterpolationUniform, VtValue(VtIntArray{5, 6}));
    syncMesh(mesh, mesh.GetInitialDirtyBitsMask());
    EXPECT_EQ(ints(meshGeometry(mesh), "face_mtlIDs"), (std::vector<int>{0, 0, 1, 1}));
}

TEST_F(MeshSubsetSyncTest, TheSubsetMaterialsRecordTheMeshAndATopologyEditReexportsTheIds) {
    const std::vector<SubsetOfMesh> before{{"/Looks/Red", {0}}, {"/Looks/Blue", {1, 2}}};
    TestMesh& mesh = addMesh("/World/table", 3, before, "");
    syncMesh(mesh, mesh.GetInitialDirtyBitsMask());
    // The mesh is recorded once per material, even though Blue covers two of its faces.
    EXPECT_EQ(material("/Looks/Red").subsetUsers, std::vector<SdfPath>{mesh.GetId()});
    EXPECT_EQ(material("/Looks/Blue").subsetUsers, std::vector<SdfPath>{mesh.GetId()});
    const Kelo::Plugin first = meshGeometry(mesh);

    scripted.Edit(mesh.GetId()).Topology(subsetTopology(3, {{"/Looks/Red", {0, 1}}, {"/Looks/Blue", {2}}}));
    syncMesh(mesh, HdChangeTracker::DirtyTopology);
    // The ids are part of the mesh's content, so moving face 1 from Blue to Red leads to another
    // mesh plug-in although the points are unchanged.
    EXPECT_NE(meshGeometry(mesh).handle, first.handle);
    EXPECT_EQ(ints(meshGeometry(mesh), "face_mtlIDs"), (std::vector<int>{0, 0, 0, 0, 1, 1}));
    const Kelo::Plugin multi = exporter.findPlugin((exporter.getPluginName(mesh.GetId()) + "|subsets").c_str());
    // Recording starts after the first two syncs, so the names read below were written by the
    // rebinding.
    RecordingParam& list = record(multi, "mtls_list");

    // A subset rebound to another material arrives as a material change alone.
    scripted.Edit(mesh.GetId()).Topology(subsetTopology(3, {{"/Looks/Own", {0, 1}}, {"/Looks/Red", {2}}}));
    syncMesh(mesh, HdChangeTracker::DirtyMaterialId);
    EXPECT_EQ(subsetListNames(list), (std::vector<std::string>{"|Looks|Own|mtl", "|Looks|Red|mtl"}));
    // The node still refers to the same list plug-in: the rebinding has changed its entries and
    // not replaced it.
    EXPECT_EQ(reference(mesh.exportState.nodeHandle, "material"), multi.handle);
}

// The material chosen from the subsets must not be overwritten by the mesh's own binding when a
// later sync brings an unrelated change, here a transform.
TEST_F(MeshSubsetSyncTest, TheOneSubsetMaterialStaysOnTheNodeThroughLaterSyncs) {
    TestMesh& mesh = addMesh("/World/lamp", 2, {{"/Looks/Red", {0, 1}}}, "/Looks/Own");
    syncMesh(mesh, mesh.GetInitialDirtyBitsMask());
    EXPECT_EQ(nodeMaterialName(mesh), "|Looks|Red|mtl");
    syncMesh(mesh, HdChangeTracker::DirtyTransform);
    EXPECT_EQ(nodeMaterialName(mesh), "|Looks|Red|mtl");

    // Without subsets the mesh is back on its own material, and the list goes.
    TestMesh& split = addMesh("/World/split", 2, {{"/Looks/Red", {0}}, {"/Looks/Blue", {1}}}, "/Looks/Own");
    syncMesh(split, split.GetInitialDirtyBitsMask());
    ASSERT_NE(reference(split.exportState.nodeHandle, "material"), nullptr);
    EXPECT_EQ(nodeMaterialName(split), exporter.getPluginName(split.GetId()) + "|subsets");
    scripted.Edit(split.GetId()).Topology(quadStripTopology(2));
    syncMesh(split, HdChangeTracker::DirtyTopology);
    EXPECT_EQ(nodeMaterialName(split), "|Looks|Own|mtl");
    // The old ids must be gone as well, since they would index a list the node no longer refers
    // to.
    EXPECT_EQ(ints(meshGeometry(split), "face_mtlIDs"), std::vector<int>{});
}

// Meshes a and b have equal points and faces, but their ids are 0, 0, 1, 1 and 1, 1, 0, 0, so one
// plug-in cannot serve both. Mesh c repeats a and shares its plug-in.
TEST_F(MeshSubsetSyncTest, MeshesDifferingOnlyInTheirSubsetsShareNoMesh) {
    TestMesh& a = addMesh("/World/a", 2, {{"/Looks/Red", {0}}, {"/Looks/Blue", {1}}}, "");
    TestMesh& b = addMesh("/World/b", 2, {{"/Looks/Red", {1}}, {"/Looks/Blue", {0}}}, "");
    TestMesh& c = addMesh("/World/c", 2, {{"/Looks/Red", {0}}, {"/Looks/Blue", {1}}}, "");
    for (TestMesh* mesh : {&a, &b, &c}) syncMesh(*mesh, mesh->GetInitialDirtyBitsMask());
    EXPECT_NE(meshGeometry(a).handle, meshGeometry(b).handle);
    EXPECT_EQ(meshGeometry(a).handle, meshGeometry(c).handle);
}

using MeshSubsetConcurrency = MeshSubsetSyncTest;

// Meshes with subsets synced on several threads at once each get their own
// material list over the shared materials, which record every one of them.
TEST_F(MeshSubsetConcurrency, MeshesWithSubsetsSyncedInParallelEachGetTheirList) {
    constexpr int kSubsetMeshCount = 64;
    std::vector<TestMesh*> prims;
    // The meshes are all added before a thread starts, so the scene and the vectors do not change
    // while the workers run.
    for (int i = 0; i < kSubsetMeshCount; ++i)
        prims.push_back(&addMesh(("/World/tile" + std::to_string(i)).c_str(), 3,
                                 {{"/Looks/Red", {0}}, {"/Looks/Blue", {1}}}, "/Looks/Own"));
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            // The shared counter gives each index to one worker. A worker stops at its first index
            // of 64 or more, so the counter ends at 68 with four workers.
            for (int i = next++; i < kSubsetMeshCount; i = next++) {
                TestMesh& mesh = *prims[static_cast<std::size_t>(i)];
                // Each sync has its own bits on the worker's stack, as Sync writes to them.
                HdDirtyBits bits = mesh.GetInitialDirtyBitsMask();
                mesh.Sync(&scripted, &exporter, &bits, TfToken());
            }
        });
    // The results may be read only after the join; until then a worker could still be writing
    // them.
    for (std::thread& worker : workers) worker.join();

    // Collects the handles so that two meshes sharing a list would make the set smaller than 64.
    std::set<::Plugin*> lists;
    for (TestMesh* mesh : prims) {
        const Kelo::Plugin multi =
            exporter.findPlugin((exporter.getPluginName(mesh->GetId()) + "|subsets").c_str());
        ASSERT_NE(multi.handle, nullptr) << mesh->GetId();
        EXPECT_EQ(ints(multi, "ids_list"), (std::vector<int>{0, 1, 2})) << mesh->GetId();
        EXPECT_EQ(reference(mesh->exportState.nodeHandle, "material"), multi.handle) << mesh->GetId();
        // The third quad is in no subset and takes the own material, which is entry 2 of the list.
        EXPECT_EQ(ints(meshGeometry(*mesh), "face_mtlIDs"), (std::vector<int>{0, 0, 1, 1, 2, 2})) << mesh->GetId();
        lists.insert(multi.handle);
    }
    EXPECT_EQ(lists.size(), static_cast<std::size_t>(kSubsetMeshCount));
    // Fewer than 64 entries would mean that a registration was lost when two threads added theirs
    // at once.
    EXPECT_EQ(material("/Looks/Red").materialUsers().size(), static_cast<std::size_t>(kSubsetMeshCount));
}

}  // namespace

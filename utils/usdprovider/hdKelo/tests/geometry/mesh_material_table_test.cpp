/*
 * Checks how a mesh's material table turns material paths into dense ids, over a small render
 * index with three materials. The fixture fills the index from a scripted scene. The tests then
 * ask a table for ids and compare its materials, its path hashes, the users noted by the materials
 * and the primvar set handed to the table.
 */
#include "hdKelo/geometry/mesh_material_table.h"

#include "hdKelo/materials/bindable_material.h"
#include "hdKelo/prims/prim_export_settings.h"

#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/tokens.h"
#include "usd/hd_testing.h"

#include "../material_render_delegate.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

PXR_NAMESPACE_USING_DIRECTIVE
using pellorn::usd::ScriptedSceneDelegate;

namespace {

// A material that records its users and reads the primvar named after it.
class TableMaterial final : public HdSprim, public BindableMaterial {
public:
    using HdSprim::HdSprim;
    void Sync(HdSceneDelegate*, HdRenderParam*, HdDirtyBits*) override {}
    HdDirtyBits GetInitialDirtyBitsMask() const override { return 0; }
    void addMaterialUser(const SdfPath& prim) override {
        const std::lock_guard hold(mutex);
        users.push_back(prim);
    }
    std::vector<SdfPath> materialUsers() const override { return users; }
    // For "/Looks/A" this gives "A_uv", so the names collected in primvars show which materials a
    // table has asked.
    std::set<TfToken> requiredPrimvars() const override { return {TfToken(GetId().GetName() + "_uv")}; }

    std::vector<SdfPath> users;
    std::mutex mutex;
};

class MeshMaterialTableTest : public ::testing::Test {
protected:
    MeshMaterialTableTest() {
        for (const char* path : {"/Looks/A", "/Looks/B", "/Looks/Own"})
            scene.Add(ScriptedSceneDelegate::Kind::Sprim, HdPrimTypeTokens->material, SdfPath(path));
        scene.Populate();
    }
    TableMaterial* material(const char* path) {
        // The cast relies on renderDelegate having made the sprims at these paths as
        // TableMaterial.
        return static_cast<TableMaterial*>(index->GetSprim(HdPrimTypeTokens->material, SdfPath(path)));
    }

    // The order counts: the index points to the render delegate and the scene to the index, so
    // they are built in this order and destroyed in reverse.
    MaterialSprimDelegate<TableMaterial> renderDelegate;
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    ScriptedSceneDelegate scene{index.get(), SdfPath("/scene")};
    std::set<TfToken> primvars;
};

TEST_F(MeshMaterialTableTest, EachDistinctPathGetsTheNextIdAndRecordsTheMesh) {
    const HdKeloPrimExportSettings meshSettings;
    MeshMaterialTable table(&scene, SdfPath("/World/mesh"), meshSettings, primvars);
    EXPECT_EQ(table.idForPath(SdfPath("/Looks/A")), 0);
    EXPECT_EQ(table.idForPath(SdfPath("/Looks/B")), 1);
    // A repeated path returns its first id, so the table stays at 2 entries and the mesh is
    // recorded once with A.
    EXPECT_EQ(table.idForPath(SdfPath("/Looks/A")), 0);
    ASSERT_EQ(table.materials().size(), 2u);
    EXPECT_EQ(table.materials()[1], material("/Looks/B"));
    EXPECT_EQ(table.pathHashes()[0], SdfPath("/Looks/A").GetHash());
    EXPECT_EQ(material("/Looks/A")->users, std::vector<SdfPath>{SdfPath("/World/mesh")});
    EXPECT_EQ(primvars, (std::set<TfToken>{TfToken("A_uv"), TfToken("B_uv")}));
}

// Ids follow the path and not the material: the empty path and the missing one get 0 and 1, though
// both entries point to Own.
TEST_F(MeshMaterialTableTest, UnboundSubsetsTakeTheMeshsOwnMaterialUnderTheirOwnIds) {
    HdKeloPrimExportSettings meshSettings(material("/Looks/Own"));
    MeshMaterialTable table(&scene, SdfPath("/World/mesh"), meshSettings, primvars);
    EXPECT_EQ(table.idForPath(SdfPath()), 0);
    EXPECT_EQ(table.idForPath(SdfPath("/Looks/Missing")), 1);
    EXPECT_EQ(table.idForPath(SdfPath("/Looks/Missing")), 1);
    EXPECT_EQ(table.materials(), (std::vector<HdSprim*>{material("/Looks/Own"), material("/Looks/Own")}));
    // The fallback registers nothing with the material.
    EXPECT_TRUE(material("/Looks/Own")->users.empty());

    const HdKeloPrimExportSettings bare;
    MeshMaterialTable none(&scene, SdfPath("/World/other"), bare, primvars);
    // With no own material to fall back on, the answer is -1 and the table stays empty.
    EXPECT_EQ(none.idForPath(SdfPath()), -1);
    EXPECT_EQ(none.idForPath(SdfPath("/Looks/Missing")), -1);
    EXPECT_TRUE(none.materials().empty());
}

}  // namespace

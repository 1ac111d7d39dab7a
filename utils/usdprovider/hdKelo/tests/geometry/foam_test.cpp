/*
 * Runs HdKeloPoints::Sync on a scripted points prim whose material carries foam settings, then
 * looks up what the exporter holds afterwards. The fixture's constructor puts the material into
 * the render index and gives it a shader to copy from; addFoamPoints scripts the prim and creates
 * the points object; sync then runs it with its full initial dirty bits. That order matters,
 * because the points pointer is null until addFoamPoints has run. The checks find shaders by names
 * built from the prim's exported name plus a suffix.
 */
#include "strand_fixture.h"

#include "hdKelo/materials/material_export_source.h"
#include "hdKelo/geometry/points.h"

#include "pxr/imaging/hd/resourceRegistry.h"
#include "pxr/imaging/hd/sprim.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace strand_reads;

namespace {

// A foam material: its settings hold the foam shader the material made.
class FoamTestMaterial final : public HdSprim, public HdKeloMaterialExportSource {
public:
    explicit FoamTestMaterial(const SdfPath& id) : HdSprim(id) {}
    void Sync(HdSceneDelegate*, HdRenderParam*, HdDirtyBits*) override {}
    HdDirtyBits GetInitialDirtyBitsMask() const override { return 0; }
    const HdKeloPrimExportSettings& exportSettings() const override { return settings; }
    void addUser(const SdfPath&) override {}
    HdKeloPrimExportSettings settings{this};
};

// Supports material sprims alone. Rprim creation returns null, so the points prim under test is
// built by the fixture and never lives in the index.
class FoamRenderDelegate final : public HdRenderDelegate {
public:
    const TfTokenVector& GetSupportedRprimTypes() const override { return none; }
    const TfTokenVector& GetSupportedSprimTypes() const override { return materials; }
    const TfTokenVector& GetSupportedBprimTypes() const override { return none; }
    HdResourceRegistrySharedPtr GetResourceRegistry() const override { return {}; }
    HdRprim* CreateRprim(const TfToken&, const SdfPath&) override { return nullptr; }
    void DestroyRprim(HdRprim*) override {}
    // The type token is ignored: whatever sprim is asked for is a FoamTestMaterial, which is what
    // the fixture's dynamic_cast relies on. The index hands it back to DestroySprim for deletion.
    HdSprim* CreateSprim(const TfToken&, const SdfPath& id) override { return new FoamTestMaterial(id); }
    void DestroySprim(HdSprim* sprim) override { delete sprim; }
    HdBprim* CreateBprim(const TfToken&, const SdfPath&) override { return nullptr; }
    void DestroyBprim(HdBprim*) override {}
    HdInstancer* CreateInstancer(HdSceneDelegate* delegate, const SdfPath& id) override {
        return new HdInstancer(delegate, id);
    }
    void DestroyInstancer(HdInstancer* instancer) override { delete instancer; }
    void CommitResources(HdChangeTracker*) override {}

private:
    TfTokenVector none;
    TfTokenVector materials{HdPrimTypeTokens->material};
};

class FoamTest : public ExporterTest {
protected:
    using Scripted = pellorn::usd::ScriptedSceneDelegate;

    // The two shader parameters are chosen to tell copying from overriding: bounces 5 must reach
    // the copy unchanged, while enabled false must come out true there. The material pointer is
    // borrowed from the index, which owns the sprim.
    FoamTest() {
        scripted.Add(Scripted::Kind::Sprim, HdPrimTypeTokens->material, materialId);
        index->InsertSprim(HdPrimTypeTokens->material, &scripted, materialId);
        auto* material = dynamic_cast<FoamTestMaterial*>(index->GetSprim(HdPrimTypeTokens->material, materialId));
        foamShader = make("|looks|sea|foam", "SklShaderFoam");
        exporter.setInt(foamShader, "bounces", 5);
        exporter.setBool(foamShader, "enabled", false);
        material->settings.volumeKind = 3;
        material->settings.volumeName = "|looks|sea";
        material->settings.foamPlugin = {foamShader, ""};
    }
    // Call this before sync, and before editing the prim's scripted entry, which is added here.
    // The two positions are the particles that feed the foam shader.
    HdKeloPoints& addFoamPoints() {
        VtArray<GfVec3f> positions{GfVec3f(0, 0, 0), GfVec3f(1, 0, 0)};
        scripted.Add(Scripted::Kind::Rprim, HdPrimTypeTokens->points, pointsId)
            .Primvar(HdTokens->points, HdInterpolationVertex, VtValue(positions))
            .Material(materialId);
        points = std::make_unique<HdKeloPoints>(pointsId);
        return *points;
    }
    void sync() {
        HdDirtyBits bits = points->GetInitialDirtyBitsMask();
        points->Sync(&scripted, &exporter, &bits, TfToken());
    }
    // An empty suffix gives the name the prim's own node would have.
    std::string name(const char* suffix) { return exporter.getPluginName(pointsId) + suffix; }
    // The foam copy keeps what the material's shader holds, but switched on
    // and fed by the prim's particles.
    void expectFoamCopy(const std::string& foamName) {
        // A failed ASSERT leaves this helper only, so the calling test goes on to its next
        // statement.
        const Kelo::Plugin foam = exporter.findPluginByName(foamName);
        ASSERT_NE(foam.handle, nullptr) << foamName;
        EXPECT_EQ(facade->getPluginMeta(foam.handle), facade->getPluginMeta("SklShaderFoam")) << foamName;
        EXPECT_EQ(facade->getParamInt(foam.handle, "bounces"), 5) << foamName;
        EXPECT_TRUE(facade->getParamBool(foam.handle, "enabled")) << foamName;
        // The material's shader must still be off, which proves the sync switched on a separate
        // copy and did not edit the shared original.
        EXPECT_FALSE(facade->getParamBool(foamShader.handle, "enabled"));
        ASSERT_NE(points->getExportState().geometryPlugin, nullptr);
        EXPECT_TRUE(written(foam, "particle_source")) << foamName;
        EXPECT_TRUE(written(foam, "particle_tm")) << foamName;
        EXPECT_TRUE(points->getExportState().prototypeExtraNodes.contains(foam)) << foamName;
    }

    const SdfPath materialId{"/Looks/Sea"};
    const SdfPath pointsId{"/World/spray"};
    // Declaration order matters from here on: the index is built from the delegate and the
    // scripted scene from the index, and destruction runs the other way round.
    FoamRenderDelegate renderDelegate;
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    Scripted scripted{index.get(), SdfPath("/delegate")};
    Kelo::Plugin foamShader;
    std::unique_ptr<HdKeloPoints> points;
};

TEST_F(FoamTest, AFoamPrimGetsOneFoamShaderInsteadOfANode) {
    addFoamPoints();
    sync();
    expectFoamCopy(name("|foam"));
    EXPECT_EQ(points->getExportState().prototypeExtraNodes.size(), 1u);
    // Nothing may exist under the prim's bare name, since the foam shader takes the node's place.
    EXPECT_EQ(exporter.findPluginByName(name("")).handle, nullptr);
    EXPECT_NE(exporter.findPluginByName("|data|skl|sim_vol").handle, nullptr);

    // A sync that does not export the node again keeps the foam shader.
    HdDirtyBits bits = HdChangeTracker::DirtyCategories;
    points->Sync(&scripted, &exporter, &bits, TfToken());
    EXPECT_EQ(points->getExportState().prototypeExtraNodes.size(), 1u);
    EXPECT_NE(exporter.findPluginByName(name("|foam")).handle, nullptr);
}

// Three indices with three translations give three copies. The first keeps the plain suffix and
// the later ones are numbered from 1, so the names end in |foam, |foam|1 and |foam|2.
TEST_F(FoamTest, EveryInstanceOfAPrototypeGetsItsOwnFoamShader) {
    HdKeloPoints& prototype = addFoamPoints();
    const SdfPath instancer("/World/scatter");
    scripted.Add(Scripted::Kind::Instancer, TfToken(), instancer)
        .InstanceIndices(pointsId, {0, 1, 2})
        .Primvar(HdInstancerTokens->instanceTranslations, HdInterpolationInstance,
                 VtValue(VtArray<GfVec3f>{GfVec3f(1, 0, 0), GfVec3f(2, 0, 0), GfVec3f(3, 0, 0)}));
    // The prim must point at the instancer, and the instancer must be in the index, before the
    // sync looks for its instances.
    scripted.Edit(pointsId).Instancer(instancer);
    index->InsertInstancer(&scripted, instancer);
    sync();
    ASSERT_EQ(prototype.getExportState().prototypeExtraNodes.size(), 3u);
    for (const char* suffix : {"|foam", "|foam|1", "|foam|2"}) expectFoamCopy(name(suffix));
    // With a shader per instance, no instancing plugin is made for the prototype.
    EXPECT_EQ(prototype.getExportState().instancesHandle.handle, nullptr);
}

}  // namespace

namespace {

TEST_F(FoamTest, TheParticleTransformIsWrittenTimedEvenForOneSample) {
    addFoamPoints();
    exporter.setCurrentFrame(5.0);
    // The foam shader the sync finds under its name, with a recording parameter.
    const Kelo::Plugin foam = make(name("|foam"), "SklShaderFoam");
    // Recording has to start before the sync, and clearing the log drops whatever the setup wrote,
    // so the single entry left comes from the sync.
    record(foam, "particle_tm");
    writes.clear();
    sync();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes[0].starts_with("particle_tm ")) << writes[0];
    // The frame was set to 5 and the prim has one transform sample, yet the write still carries
    // that time.
    EXPECT_TRUE(writes[0].ends_with(" t=5")) << writes[0];
}

}  // namespace

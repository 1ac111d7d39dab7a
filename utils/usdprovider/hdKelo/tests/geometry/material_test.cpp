/*
 * Drives one HdKeloMaterial through hand-made syncs and checks the settings it stores, the dirty
 * bits it puts on its users and whether the exporter counts it as synced. The material asks a
 * scripted translation to fill its settings, so a test chooses them by swapping the fill function
 * and syncing again. Marks on users are read back from the change tracker of a real render index.
 * Since a first sync marks nobody, the tests of marking sync at least twice. The last test needs
 * no fixture and compares settings records directly.
 */
#include "exporter_fixture.h"

#include "../instancer_render_delegate.h"

#include "hdKelo/prims/geometry_export.h"
#include "hdKelo/prims/material.h"

#include "pxr/imaging/hd/renderIndex.h"

#include <algorithm>
#include <functional>
#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Hands out the material resource it holds.
class MaterialResourceDelegate final : public HdSceneDelegate {
public:
    explicit MaterialResourceDelegate(HdRenderIndex* index) : HdSceneDelegate(index, SdfPath("/scene")) {}
    // The path is ignored, so whichever material asks gets the same resource.
    VtValue GetMaterialResource(const SdfPath&) override { return resource; }
    // An empty network map still counts as a network; a test stores another type here to make the
    // resource unreadable as one.
    VtValue resource{HdMaterialNetworkMap{}};
};

// Fills the settings as the test says, counting its runs.
class ScriptedNetworkTranslation final : public HdKeloMaterialNetworkTranslation {
public:
    void exportMaterial(HdKeloExporter&, const SdfPath&, const HdMaterialNetworkMap&,
                        HdKeloPrimExportSettings& settings) override {
        ++runs;
        // Without a fill the run is still counted and the settings stay as they were passed in.
        if (fill) fill(settings);
    }
    std::function<void(HdKeloPrimExportSettings&)> fill;
    int runs = 0;
};

class MaterialSprimTest : public ExporterTest {
protected:
    MaterialSprimTest() {
        for (const SdfPath& user : {table, chair}) {
            // Inserted with 0 bits, the users start clean, so a bit read later was set by a sync.
            index->GetChangeTracker().RprimInserted(user, 0);
            material.addUser(user);
        }
        materialPlugin = make("/Looks/Wood", "MtlSingleBRDF");
        translation.fill = [this](HdKeloPrimExportSettings& s) { s.materialHandle = materialPlugin; };
    }
    // Sync gets the address of the by-value parameter and must clear it, even for bits that the
    // material has no use for, such as DirtyVisibility.
    void sync(HdDirtyBits bits = HdMaterial::AllDirty) {
        material.Sync(&delegate, &exporter, &bits);
        EXPECT_EQ(bits, 0u);
    }
    HdDirtyBits userBits(const SdfPath& user) const { return index->GetChangeTracker().GetRprimDirtyBits(user); }
    void cleanUsers() {
        for (const SdfPath& user : {table, chair}) index->GetChangeTracker().MarkRprimClean(user);
    }

    // Members are built in this order and destroyed in reverse: the index needs renderDelegate,
    // the scene delegate needs the index, and the material keeps to the id and translation above
    // it. Moving one up would hand out something not yet built.
    const SdfPath id{"/Looks/Wood"}, table{"/table"}, chair{"/chair"};
    InstancerRenderDelegate renderDelegate;
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    MaterialResourceDelegate delegate{index.get()};
    ScriptedNetworkTranslation translation;
    HdKeloMaterial material{id, &translation};
    Kelo::Plugin materialPlugin;
};

TEST_F(MaterialSprimTest, AFirstSyncMarksNobodyAndRecordsTheMaterialAsSynced) {
    EXPECT_EQ(material.GetInitialDirtyBitsMask(), 12u);
    sync();
    EXPECT_EQ(translation.runs, 1);
    EXPECT_EQ(material.exportSettings().materialHandle.handle, materialPlugin.handle);
    EXPECT_EQ(material.exportSettings().owner, &material);
    EXPECT_EQ(userBits(table), 0u);
    EXPECT_TRUE(exporter.isMaterialSynced(id));
    // Finalize has to take the id back, or the exporter would go on reporting a material that is
    // gone as synced.
    material.Finalize(&exporter);
    EXPECT_FALSE(exporter.isMaterialSynced(id));
}

// The mesh export and the render channels reach the sprim as a bound
// material: its users and the primvars its network reads.
TEST_F(MaterialSprimTest, BoundGeometryReachesItsUsersAndPrimvars) {
    translation.fill = [this](HdKeloPrimExportSettings& s) {
        s.materialHandle = materialPlugin;
        s.userAttributeNames = {TfToken("st"), TfToken("wear")};
    };
    sync();
    // The cast starts from HdSprim and crosses over to BindableMaterial, so it gives null if the
    // material no longer derives from both.
    BindableMaterial* bound = dynamic_cast<BindableMaterial*>(static_cast<HdSprim*>(&material));
    ASSERT_NE(bound, nullptr);
    bound->addMaterialUser(SdfPath("/stool"));
    std::vector<SdfPath> users = bound->materialUsers();
    // Sorted so that the check does not depend on the order in which the users are kept.
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<SdfPath>{chair, SdfPath("/stool"), table}));
    EXPECT_EQ(bound->requiredPrimvars(), (std::set<TfToken>{TfToken("st"), TfToken("wear")}));
}

TEST_F(MaterialSprimTest, AChangeOfTheDisplacementAloneMarksTheUsersWithTheDisplacementBit) {
    sync();
    translation.fill = [this](HdKeloPrimExportSettings& s) {
        // The same handle as in the first sync, which leaves the displacement amount as the one
        // difference.
        s.materialHandle = materialPlugin;
        s.displacementAmount = 2.0f;
    };
    sync();
    // Compared for equality, so a further bit on the users would fail here too.
    EXPECT_EQ(userBits(table), HdKeloDirtyDisplacement);
    EXPECT_EQ(userBits(chair), HdKeloDirtyDisplacement);
}

TEST_F(MaterialSprimTest, AnActiveVolumeMarksTheUsersAtEveryResync) {
    const Kelo::Plugin fog = make("/Looks/Wood|fog", "EnvironmentFog");
    // The local fog is captured by reference, so this fill may run only while the test body does.
    translation.fill = [&](HdKeloPrimExportSettings& s) {
        s.materialHandle = materialPlugin;
        s.volumeKind = 2;
        s.volumeName = "fog";
        s.volumePlugin.handle = fog.handle;
    };
    sync();
    EXPECT_EQ(userBits(table), 0u);
    sync();
    // The second sync fills the same settings as the first, yet the users are marked: an active
    // volume needs no difference.
    EXPECT_EQ(userBits(table), HdKeloDirtyVolume);
    // Cleaned so that the bit read below can only come from the third sync, which carries
    // DirtyParams alone.
    cleanUsers();
    sync(HdMaterial::DirtyParams);
    EXPECT_EQ(userBits(chair), HdKeloDirtyVolume);
}

TEST_F(MaterialSprimTest, AReadyPluginOfTheSceneStandsInForTheNetwork) {
    exporter.sceneState.materialPlugins[id] = materialPlugin.handle;
    sync();
    // The scripted fill would have given the same handle, so the run count is what tells the two
    // ways apart.
    EXPECT_EQ(translation.runs, 0);
    const HdKeloPrimExportSettings& settings = material.exportSettings();
    EXPECT_EQ(settings.materialHandle.handle, materialPlugin.handle);
    EXPECT_EQ(settings.materialHandle.flag, 1u);
    EXPECT_EQ(settings.volumeKind, 0);
    EXPECT_TRUE(exporter.isMaterialSynced(id));
}

TEST_F(MaterialSprimTest, AResourceThatIsNoNetworkKeepsTheSettingsAndMarksNothing) {
    sync();
    delegate.resource = VtValue(3);
    // Reaching this fill would raise the run count to 2 and change the displacement, which marks
    // users.
    translation.fill = [](HdKeloPrimExportSettings& s) { s.displacementAmount = 5.0f; };
    sync();
    EXPECT_EQ(translation.runs, 1);
    EXPECT_EQ(material.exportSettings().materialHandle.handle, materialPlugin.handle);
    EXPECT_EQ(userBits(table), 0u);
}

TEST_F(MaterialSprimTest, WithoutTheMaterialBitsTheSyncDoesNothing) {
    sync(HdChangeTracker::DirtyVisibility);
    EXPECT_EQ(translation.runs, 0);
    EXPECT_FALSE(exporter.isMaterialSynced(id));
}

TEST_F(MaterialSprimTest, AUserAskingAgainIsKeptOnce) {
    material.addUser(table);
    EXPECT_EQ(material.getUsers().size(), 2u);
}

TEST_F(MaterialSprimTest, TheSyncLogsItsPathAndBitsAtLevelTwo) {
    exporter.renderSettings.debugLevel = 2;
    sync(HdMaterial::DirtyParams);
    sync();
    const std::vector<std::string> logged = traces();
    EXPECT_NE(std::find(logged.begin(), logged.end(), "HdKeloMaterial::Sync(/Looks/Wood, params)"), logged.end());
    EXPECT_NE(std::find(logged.begin(), logged.end(), "HdKeloMaterial::Sync(/Looks/Wood, all)"), logged.end());
    EXPECT_EQ(materialDirtyBitsText(HdMaterial::DirtyResource), "resource");
    EXPECT_EQ(materialDirtyBitsText(0), "");
}

// Each case changes one field of a default record, so the label names the comparison that broke.
// Colour has a tolerance: a green channel off by 5e-7 counts as equal. Emitting from both sides is
// not part of the light comparison.
TEST(MaterialSettingsComparison, MeshLightsDifferByTextureSwitchColourNumbersOrLabel) {
    const HdKeloPrimExportSettings base;
    struct LightDifferenceCase {
        const char* label;
        std::function<void(HdKeloPrimExportSettings&)> change;
        bool differs;
    };
    Kelo::Plugin texture;
    // The address of a local serves as a non-null handle. It may only be compared, never followed,
    // as no plugin lies behind it.
    texture.handle = reinterpret_cast<::Plugin*>(&texture);
    const LightDifferenceCase cases[] = {
        {"same", [](HdKeloPrimExportSettings&) {}, false},
        {"texture", [&](HdKeloPrimExportSettings& s) { s.lightColorTexture.handle = texture.handle; }, true},
        {"switch", [](HdKeloPrimExportSettings& s) { s.directIllumination = 1; }, true},
        {"colour", [](HdKeloPrimExportSettings& s) { s.lightColor.g = 0.5f; }, true},
        {"colour within a millionth", [](HdKeloPrimExportSettings& s) { s.lightColor.g += 5e-7f; }, false},
        {"multiplier", [](HdKeloPrimExportSettings& s) { s.colorMultiplier = 2.0f; }, true},
        {"label", [](HdKeloPrimExportSettings& s) { s.lightLpeLabel = "key"; }, true},
        {"both sides", [](HdKeloPrimExportSettings& s) { s.emitBothSides = true; }, false},
    };
    for (const LightDifferenceCase& c : cases) {
        SCOPED_TRACE(c.label);
        HdKeloPrimExportSettings changed;
        c.change(changed);
        EXPECT_EQ(meshLightSettingsDiffer(changed, base), c.differs);
    }
    HdKeloPrimExportSettings subdivided;
    EXPECT_FALSE(subdivisionSettingsDiffer(subdivided, base));
    // The request flag alone makes the difference, as the other fields still have their defaults.
    subdivided.requestFlags = HdKeloPrimExportSettings::requestSubdivision;
    EXPECT_TRUE(subdivisionSettingsDiffer(subdivided, base));
}

}  // namespace

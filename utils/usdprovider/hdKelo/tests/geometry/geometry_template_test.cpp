/*
 * Drives a TemplateMesh through construction, visibility, toon settings, repr setup and
 * finalization, and checks either its state or the parameter writes it causes. The fixtures put
 * recording parameters on plug-ins, so a write adds a line such as "visible bool 0 t=0" to the
 * shared log `writes`, and tests compare that log. For visibility, Hydra's answer is synced into
 * the mesh first and updateVisibility is called afterwards. Toon values travel from primvars on
 * the export state through applyToonSettings to the toon plug-in. Finalization tests register the
 * mesh with the exporter beforehand, so that there is something to take out.
 */
#include "exporter_fixture.h"

#include "primvar_samples.h"
#include "template_mesh.h"

#include "hdKelo/geometry/curves.h"
#include "hdKelo/lights/light.h"
#include "hdKelo/geometry/mesh.h"
#include "hdKelo/geometry/plugin_rprim.h"
#include "hdKelo/geometry/points.h"
#include "hdKelo/geometry/volume.h"
#include "hdKelo/geometry/volume_field_assets.h"

#include "pxr/base/gf/vec4f.h"

#include <algorithm>

PXR_NAMESPACE_USING_DIRECTIVE
using HdKelo::ToonProperty;

namespace {

// The renderer's prim classes allocate through their own tagged operators,
// not the global ones.
template <class T>
constexpr bool kTaggedAllocation = requires {
    T::operator new(sizeof(T));
    T::operator delete(static_cast<void*>(nullptr));
};
// Checked while compiling, so a class that loses its tagged operators stops the build. The
// qualified lookup searches the class and its bases but not the global scope, so an inherited
// operator counts and the global one does not.
static_assert(kTaggedAllocation<HdKeloMesh> && kTaggedAllocation<HdKeloCurves> && kTaggedAllocation<HdKeloPoints> &&
              kTaggedAllocation<HdKeloVolume> && kTaggedAllocation<HdKeloPluginRPrim> &&
              kTaggedAllocation<HdKeloLight> && kTaggedAllocation<HdKeloPluginSPrim> &&
              kTaggedAllocation<HdKeloVDBAsset> && kTaggedAllocation<HdKeloHoudiniVolumeAsset>);

// Reports the visibility it is set to.
class TemplateVisibilityDelegate final : public HdSceneDelegate {
public:
    // No render index stands behind this delegate, so it can answer for visibility but cannot be
    // used to look up other prims.
    TemplateVisibilityDelegate() : HdSceneDelegate(nullptr, SdfPath::AbsoluteRootPath()) {}
    bool GetVisible(const SdfPath&) override { return visible; }
    bool visible = true;
};

// Starts each test with a fresh mesh and a delegate that reports it visible. The mesh has no main
// plug-in until giveMainPlugin is called, so a test that expects writes needs that call before
// updateVisibility.
class GeometryTemplateTest : public ExporterTest {
protected:
    // Sets what Hydra reports of the prim's visibility.
    void setHydraVisible(bool visible) {
        // The flag must be set before the sync, because Sync is what asks the delegate. Only
        // DirtyVisibility is passed, so nothing else about the mesh is marked as changed.
        visibility.visible = visible;
        HdDirtyBits bits = HdChangeTracker::DirtyVisibility;
        mesh.Sync(&visibility, nullptr, &bits, TfToken());
    }
    // A main plug-in whose three visibility parameters record their writes.
    void giveMainPlugin() {
        // All three names are recorded on the one plug-in, so a write through the wrong parameter
        // appears in the log instead of going unnoticed.
        mesh.exportState.nodeHandle = make("/World/mesh", "Node");
        for (const char* name : {"visible", "invisible", "enabled"}) record(mesh.exportState.nodeHandle, name);
    }

    TemplateVisibilityDelegate visibility;
    TemplateMesh mesh{SdfPath("/World/mesh")};
};

TEST_F(GeometryTemplateTest, ANewPrimHasItsIdentityAndEveryStateAtItsStart) {
    EXPECT_EQ(mesh.primType, HdPrimTypeTokens->mesh);
    EXPECT_EQ(mesh.id, SdfPath("/World/mesh"));
    EXPECT_EQ(mesh.GetId(), SdfPath("/World/mesh"));
    EXPECT_EQ(mesh.getRprim(), static_cast<HdRprim*>(&mesh));
    EXPECT_TRUE(mesh.getRenderTag().IsEmpty());
    EXPECT_TRUE(mesh.instancerId.IsEmpty());
    EXPECT_TRUE(mesh.pluginName.empty());
    EXPECT_EQ(mesh.settings.owner, nullptr);
    EXPECT_EQ(mesh.deferredDirtyBits, 0u);
    // Here -1 stands for a prim that is not instanced. The tests below also use 0, for a prim no
    // instance places, and 1, for an instanced one.
    EXPECT_EQ(mesh.instancingState, -1);
    EXPECT_EQ(mesh.transformSampleCount, 0);
    EXPECT_EQ(mesh.GetInitialDirtyBitsMask(), 0x7fffffu);
    const HdKeloNode& node = mesh.exportState;
    EXPECT_EQ(node.geometryKind, HdKeloGeometryKind::Plain);
    EXPECT_EQ(node.nodeHandle.handle, nullptr);
    EXPECT_EQ(node.toonHandle.handle, nullptr);
    EXPECT_EQ(node.transformSamples.count, 0u);
    EXPECT_EQ(node.instancerTransformSamples.count, 0u);
    EXPECT_TRUE(node.userAttributeNames.empty());
    EXPECT_TRUE(mesh.getPrimvars().empty());
    // The count is a lower bound because the library may round the bucket number up. With a load
    // factor of 1.0, eight primvars fit before the table has to rehash.
    EXPECT_GE(mesh.getPrimvars().bucket_count(), 8u);
    EXPECT_EQ(mesh.getPrimvars().max_load_factor(), 1.0f);
}

// State 0 outranks Hydra's answer. A single write of 0 is expected, without the second write that
// a shown prim gets for its render tag.
TEST_F(GeometryTemplateTest, APrimNoInstancePlacesIsHiddenThoughHydraShowsIt) {
    giveMainPlugin();
    setHydraVisible(true);
    mesh.instancingState = 0;
    mesh.updateVisibility(exporter);
    EXPECT_EQ(writes, (WriteLog{"visible bool 0 t=0"}));
}

TEST_F(GeometryTemplateTest, AVisiblePrimIsShownOnceForHydraAndOnceForItsRenderTag) {
    // With no active render tags every tag counts as active.
    giveMainPlugin();
    setHydraVisible(true);
    mesh.renderTag = HdRenderTagTokens->guide;
    mesh.updateVisibility(exporter);
    // Both lines carry the same value, so it is their number that shows the render tag was
    // consulted as well as Hydra's visibility.
    EXPECT_EQ(writes, (WriteLog{"visible bool 1 t=0", "visible bool 1 t=0"}));
}

TEST_F(GeometryTemplateTest, APrimHydraHidesIsHiddenWithoutAskingForItsRenderTag) {
    giveMainPlugin();
    setHydraVisible(false);
    // State 0 is left out because it hides the prim by itself, and the check would then pass
    // whatever Hydra had said.
    for (int state : {-1, 1}) {
        SCOPED_TRACE(state);
        writes.clear();
        mesh.instancingState = state;
        mesh.updateVisibility(exporter);
        EXPECT_EQ(writes, (WriteLog{"visible bool 0 t=0"}));
    }
}

// Hiding means writing 0 to `visible` and `enabled` but 1 to `invisible`, so kind 1 is the
// inverted case. Kind 5 expects an empty log although all three parameters exist on the plug-in.
TEST_F(GeometryTemplateTest, EachGeometryKindShowsItsMainPluginThroughItsOwnParameter) {
    struct KindVisibilityCase {
        int kind;
        WriteLog hidden;
    };
    giveMainPlugin();
    for (const KindVisibilityCase& c : {KindVisibilityCase{0, {"visible bool 0 t=0"}},
                                        KindVisibilityCase{1, {"invisible bool 1 t=0"}},
                                        KindVisibilityCase{2, {"enabled bool 0 t=0"}},
                                        KindVisibilityCase{3, {"enabled bool 0 t=0"}},
                                        KindVisibilityCase{4, {"enabled bool 0 t=0"}}, KindVisibilityCase{5, {}}}) {
        SCOPED_TRACE(c.kind);
        writes.clear();
        // The kinds are cast from plain numbers, so the table also holds the enumerators to their
        // numeric values; reordering them breaks this test.
        mesh.exportState.geometryKind = static_cast<HdKeloGeometryKind>(c.kind);
        // Calls the node directly instead of updateVisibility, which leaves instancing state and
        // render tags out and gives at most one write per kind.
        mesh.exportState.setNodeVisible(exporter, false);
        EXPECT_EQ(writes, c.hidden);
    }
}

// The recorded plug-in belongs to another prim, and the mesh's own handle stays null. Both ways
// through updateVisibility are tried: shown by Hydra with state -1, and then placed by no instance
// with state 0.
TEST_F(GeometryTemplateTest, APrimWithoutAMainPluginWritesNoVisibility) {
    const Kelo::Plugin elsewhere = make("/World/other", "Node");
    record(elsewhere, "visible");
    setHydraVisible(true);
    mesh.updateVisibility(exporter);
    mesh.instancingState = 0;
    mesh.updateVisibility(exporter);
    EXPECT_TRUE(writes.empty());
}

// Adds a toon plug-in with one recording parameter per toon setting. The parameters come from the
// settings' own list, so a setting added there is recorded without a change here, though the count
// expected below then changes.
class GeometryToonTest : public GeometryTemplateTest {
protected:
    GeometryToonTest() {
        mesh.exportState.toonHandle = make("/toon", "VolumeKeloToon");
        // The alias AnyTrackedParam is declared further down. That works because member function
        // bodies are compiled as if they followed the whole class.
        for (const AnyTrackedParam& field : mesh.exportState.toonSettings.params)
            record(mesh.exportState.toonHandle,
                   std::visit([](const auto& f) { return f.parameter.c_str(); }, field));
    }
    using AnyTrackedParam = HdKelo::AnyTrackedParam;
    // A readable value of each toon setting's kind, on the prim.
    void authorEveryToonSetting() {
        // Each field is a variant over the setting's kind, and the visitor picks the matching
        // value at compile time. Colours are authored as a GfVec4f, and whatever is not a colour,
        // float or int falls through to the bool.
        for (const AnyTrackedParam& field : mesh.exportState.toonSettings.params)
            std::visit(
                [&](const auto& f) {
                    using Kind = std::decay_t<decltype(f.value)>;
                    VtValue value;
                    if constexpr (std::is_same_v<Kind, KUtils::AColor>) value = GfVec4f(0.25f, 0.5f, 0.75f, 1.0f);
                    else if constexpr (std::is_same_v<Kind, float>) value = 0.5f;
                    else if constexpr (std::is_same_v<Kind, int>) value = 3;
                    else value = true;
                    putPrimvarSample(mesh.exportState.primvars, f.attribute, value);
                },
                field);
    }
    std::vector<std::string> writtenNames() const {
        std::vector<std::string> names;
        // The parameter name ends at the first space, so "traceBias float 0.4 t=0" yields
        // "traceBias".
        for (const std::string& line : writes) names.push_back(line.substr(0, line.find(' ')));
        return names;
    }
};

// The outer overlap threshold is authored like the others, so its absence from the log comes from
// applyToonSettings and not from missing input. It is not read into its field either: hasValue
// stays false. The first and last names hold the order of the writes.
TEST_F(GeometryToonTest, EveryToonSettingButTheOuterOverlapThresholdReachesTheToon) {
    authorEveryToonSetting();
    mesh.applyToonSettings(exporter);
    const std::vector<std::string> names = writtenNames();
    EXPECT_EQ(names.size(), 19u);
    EXPECT_EQ(std::count(names.begin(), names.end(), "outerOverlapThreshold"), 0);
    EXPECT_EQ(names.front(), "lineColor_tex");
    EXPECT_EQ(writes.front(), "lineColor_tex acolor 0.25,0.5,0.75 1 t=0");
    EXPECT_EQ(names.back(), "distortion_tex");

    const HdKeloToonSettings& toon = mesh.exportState.toonSettings;
    const auto& width = toon.param<int>(ToonProperty::widthType);
    EXPECT_TRUE(width.hasValue);
    EXPECT_FALSE(width.isDefault);
    EXPECT_EQ(width.value, 3);
    const auto& outer = toon.param<float>(ToonProperty::outerOverlapThreshold);
    EXPECT_FALSE(outer.hasValue);
}

// Opacity already holds 0.3 when its primvar turns out to be a string, and the failed read must
// not clear or replace it. The readable traceBias beside it shows that one unreadable setting does
// not stop the others.
TEST_F(GeometryToonTest, ASettingWithoutAReadableValueKeepsItsValueAndWritesNothing) {
    HdKeloToonSettings& toon = mesh.exportState.toonSettings;
    toon.param<float>(ToonProperty::opacity).update(VtValue(0.3f), 0);
    putPrimvarSample(mesh.exportState.primvars, toon.param<float>(ToonProperty::opacity).attribute,
               VtValue(std::string("opaque")));
    putPrimvarSample(mesh.exportState.primvars, toon.param<float>(ToonProperty::traceBias).attribute, VtValue(0.4f));
    mesh.applyToonSettings(exporter);
    EXPECT_EQ(writes, (WriteLog{"traceBias float 0.4 t=0"}));
    const auto& opacity = toon.param<float>(ToonProperty::opacity);
    EXPECT_TRUE(opacity.hasValue);
    EXPECT_EQ(opacity.value, 0.3f);
}

// Each repr token gets one empty entry, however often it is prepared.
TEST_F(GeometryTemplateTest, ARprimKeepsOneEmptyReprEntryPerReprToken) {
    // Preparing hull, refined and hull again must leave two entries in the order first seen.
    // InitRepr gets the bits by pointer, so the last check makes sure it left them alone.
    HdDirtyBits bits = HdChangeTracker::AllDirty;
    for (const TfToken& repr : {HdReprTokens->hull, HdReprTokens->refined, HdReprTokens->hull})
        mesh.InitRepr(nullptr, repr, &bits);
    ASSERT_EQ(mesh._reprs.size(), 2u);
    EXPECT_EQ(mesh._reprs[0].first, HdReprTokens->hull);
    EXPECT_EQ(mesh._reprs[1].first, HdReprTokens->refined);
    EXPECT_EQ(mesh._reprs[0].second, nullptr);
    EXPECT_EQ(bits, HdDirtyBits{HdChangeTracker::AllDirty});
}

// Meshes, curves and points hand the tracker's bits on unchanged; volumes
// and renderer-type prims drop Varying.
TEST(GeometryPropagation, OnlyVolumesAndRendererTypePrimsDropVarying) {
    const SdfPath id("/World/prim");
    HdKeloMesh mesh(id);
    HdKeloCurves curves(id);
    HdKeloPoints points(id);
    HdKeloVolume volume(id);
    HdKeloPluginRPrim plugin(TfToken("KeloGeomStaticMesh"), id);
    // Two further bits go in beside Varying, so a prim that drops Varying is also shown to keep
    // the rest.
    const HdDirtyBits bits = HdChangeTracker::Varying | HdChangeTracker::DirtyPoints | HdChangeTracker::DirtyTransform;
    // Converting the enumerator to HdDirtyBits first makes the complement an unsigned operation of
    // the same width as `bits`.
    const HdDirtyBits withoutVarying = bits & ~HdDirtyBits{HdChangeTracker::Varying};
    struct Case {
        const char* name;
        HdRprim& prim;
        HdDirtyBits expected;
    };
    for (const Case& c : {Case{"mesh", mesh, bits}, Case{"curves", curves, bits}, Case{"points", points, bits},
                          Case{"volume", volume, withoutVarying}, Case{"renderer type", plugin, withoutVarying}})
        EXPECT_EQ(c.prim.PropagateRprimDirtyBits(bits), c.expected) << c.name;
}

TEST_F(GeometryTemplateTest, FinalizingAPrimTakesItOutOfTheRegistries) {
    exporter.addGeometry(mesh.id, &mesh);
    exporter.setEnvironmentGizmo(mesh.id, &mesh, true);
    // Checked before finalizing, because the null lookup below would otherwise also pass if the
    // mesh had never been registered.
    ASSERT_EQ(exporter.findGeometry(mesh.id), &mesh);
    // The exporter is passed as the render param, which is how Finalize reaches the registries it
    // has to clean up.
    mesh.Finalize(&exporter);
    EXPECT_EQ(exporter.findGeometry(mesh.id), nullptr);
}

TEST_F(GeometryTemplateTest, FinalizingAPrimTakesItsToonVolumeOutOfTheToonMap) {
    mesh.exportState.toonHandle = make("|World|mesh|toon", "VolumeKeloToon");
    // The toon is registered with the same handle the mesh holds and with the prim's path as text,
    // so finalization can match it to this prim.
    exporter.registerPrimToon(mesh.exportState.toonHandle, mesh.id.GetString(), true);
    ASSERT_EQ(exporter.toonVolumes().size(), 1u);
    mesh.Finalize(&exporter);
    EXPECT_TRUE(exporter.toonVolumes().empty());
}

TEST_F(GeometryTemplateTest, AFinalizedMeshLightLeavesTheLightList) {
    // A mesh light is marked in two places, by the kind on its export state and by its id in the
    // exporter's list. Both are set up before Finalize runs.
    mesh.exportState.geometryKind = HdKeloGeometryKind::MeshLight;
    exporter.addMeshLight(mesh.id);
    ASSERT_TRUE(exporter.isMeshLight(mesh.id));
    mesh.Finalize(&exporter);
    EXPECT_FALSE(exporter.isMeshLight(mesh.id));
}

}  // namespace

/*
 * Exercises the sync shared by geometry prims through a TemplateMesh, along with the primvar
 * sampling, list writing and material settings lookups it builds on. A test scripts the prim,
 * passes chosen dirty bits to sync, then reads the mesh's state, the exporter's registries and the
 * bits that come back. Several tests sync the same mesh more than once, so later expectations
 * depend on state left by earlier syncs. The sampling tests skip the mesh and call the helpers
 * directly on the scripted scene, and the material tests build an index of their own.
 */
#include "exporter_fixture.h"

#include "../instancer_render_delegate.h"
#include "../material_render_delegate.h"
#include "export_source_material.h"
#include "primvar_samples.h"
#include "template_mesh.h"

#include "hdKelo/exporter/attribute_params.h"
#include "hdKelo/materials/material_export_source.h"
#include "hdKelo/exporter/plugin_values.h"
#include "hdKelo/prims/primvar_sampling.h"

#include "pxr/base/gf/vec3f.h"
#include "pxr/imaging/hd/sprim.h"
#include "usd/hd_testing.h"

#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE
using pellorn::usd::ScriptedSceneDelegate;

namespace {

// A one-point array whose x tells which sample it came from.
VtValue pointsAt(float x) { return VtValue(VtArray<GfVec3f>{GfVec3f(x, 0, 0)}); }

class GeometrySyncTest : public ExporterTest {
protected:
    // The prim has to be scripted here, as prim() edits an existing entry. It is not inserted into
    // the render index; the mesh is a plain member that the tests sync by hand.
    GeometrySyncTest() { scripted.Add(ScriptedSceneDelegate::Kind::Rprim, HdPrimTypeTokens->mesh, path); }
    ScriptedSceneDelegate::Builder prim() { return scripted.Edit(path); }
    // Sync changes the local copy of the bits, so the returned value shows what was raised on top
    // of what the caller passed.
    HdDirtyBits sync(HdDirtyBits bits) {
        mesh.Sync(&scripted, &exporter, &bits, TfToken());
        return bits;
    }

    const SdfPath path{"/World/geo/mesh"};
    InstancerRenderDelegate renderDelegate;
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    ScriptedSceneDelegate scripted{index.get(), SdfPath("/delegate")};
    TemplateMesh mesh{path};
};

// Covers a prim without an instancer, for which instancingState reads -1. The state is 1 for a
// prototype with placed instances and 0 for one that no instance places, as the instancer test
// below shows.
TEST_F(GeometrySyncTest, AFirstSyncReadsThePrimAndRegistersItsGeometry) {
    GfMatrix4d moved(1.0);
    moved[3][1] = 4.0;
    prim().Transform(moved)
        .Primvar(TfToken("tint"), HdInterpolationConstant, VtValue(0.5f))
        .Primvar(TfToken("weights"), HdInterpolationVertex, VtValue(VtFloatArray{1, 2}))
        .Primvar(HdTokens->points, HdInterpolationVertex, pointsAt(1));
    sync(mesh.GetInitialDirtyBitsMask());

    EXPECT_EQ(mesh.pluginName, exporter.getPluginName(path));
    EXPECT_FALSE(mesh.pluginName.empty());
    EXPECT_EQ(mesh.instancingState, -1);
    EXPECT_EQ(exporter.findGeometry(path), &mesh);
    const SampledValueMap& primvars = mesh.exportState.primvars;
    EXPECT_EQ(primvars.size(), 2u);  // points are read by the type's own sync
    ASSERT_TRUE(primvars.contains(TfToken("weights")));
    EXPECT_EQ(primvars.at(TfToken("weights")).interpolation, HdInterpolationVertex);
    EXPECT_FALSE(primvars.at(TfToken("weights")).computed);
    ASSERT_EQ(mesh.exportState.transformSamples.count, 1u);
    EXPECT_EQ(mesh.exportState.transformSamples.values[0], moved);
}

TEST_F(GeometrySyncTest, APrimWhoseRenderTagIsNotRenderedIsHiddenWithItsBitsKept) {
    prim().RenderTag(HdRenderTagTokens->guide).Primvar(TfToken("tint"), HdInterpolationConstant, VtValue(0.5f));
    // Hiding is written to a node that already exists, so one is made and recorded before the
    // sync.
    mesh.exportState.nodeHandle = make("/World/geo/mesh", "Node");
    record(mesh.exportState.nodeHandle, "visible");
    sync(mesh.GetInitialDirtyBitsMask());
    EXPECT_FALSE(mesh.exported);
    EXPECT_EQ(mesh.getRenderTag(), HdRenderTagTokens->guide);
    // An empty name, no primvars and no registration show that the sync stopped before reading the
    // prim.
    EXPECT_TRUE(mesh.pluginName.empty());
    EXPECT_TRUE(mesh.exportState.primvars.empty());
    EXPECT_EQ(exporter.findGeometry(path), nullptr);
    EXPECT_EQ(writes, (WriteLog{"visible bool 0 t=0"}));
    // The initial bits are kept on the mesh, because the work they ask for has not been done yet.
    EXPECT_EQ(mesh.deferredDirtyBits, 0x7fffffu);

    // Back to a rendered tag: the kept bits come with the next sync.
    prim().RenderTag(HdRenderTagTokens->geometry);
    sync(HdChangeTracker::DirtyRenderTag);
    EXPECT_TRUE(mesh.exported);
    // The kept bits are combined with the ones passed in. The render tag bit is already among
    // them, so the mask reads the same as before, and taking it empties the store.
    EXPECT_EQ(mesh.takeDeferredBits(HdChangeTracker::DirtyRenderTag), 0x7fffffu);
    EXPECT_EQ(mesh.deferredDirtyBits, 0u);
}

// The two syncs compare a prototype placed twice with the same prototype placed nowhere. The
// second must leave it out of the geometry registry without treating it as hidden: exported stays
// true.
TEST_F(GeometrySyncTest, APrototypeOfSeveralInstancesIsRegisteredAndOneNoInstancePlacesIsNot) {
    const SdfPath instancer("/World/scatter");
    scripted.Add(ScriptedSceneDelegate::Kind::Instancer, TfToken(), instancer)
        .InstanceIndices(path, {0, 1})
        .Primvar(HdInstancerTokens->instanceTranslations, HdInterpolationInstance,
                 VtValue(VtArray<GfVec3f>{GfVec3f(1, 0, 0), GfVec3f(2, 0, 0)}));
    prim().Instancer(instancer);
    // Only the instancer enters the index: its delegate makes no rprims.
    index->InsertInstancer(&scripted, instancer);
    sync(mesh.GetInitialDirtyBitsMask());
    EXPECT_EQ(mesh.instancerId, instancer);
    EXPECT_EQ(mesh.instancingState, 1);
    EXPECT_EQ(exporter.findGeometry(path), &mesh);

    // The first sync registered the mesh, so its entry and the instance records are dropped here.
    // Otherwise the null lookup at the end could not show that the second sync registers nothing.
    exporter.removeGeometry(path);
    exporter.clearInstanceRecords();
    scripted.Edit(instancer).InstanceIndices(path, {});
    sync(HdChangeTracker::DirtyInstanceIndex);
    EXPECT_EQ(mesh.instancingState, 0);
    EXPECT_TRUE(mesh.exported);
    EXPECT_EQ(exporter.findGeometry(path), nullptr);
}

// Deferring twice must merge the bits and not overwrite them. Taking returns points, visibility
// and the transform bit passed in, and a second take with 0 gives 0 because the first one cleared
// the store.
TEST_F(GeometrySyncTest, BitsKeptWhileHiddenAddUp) {
    mesh.deferSync(exporter, HdChangeTracker::DirtyPoints);
    mesh.deferSync(exporter, HdChangeTracker::DirtyVisibility);
    EXPECT_EQ(mesh.takeDeferredBits(HdChangeTracker::DirtyTransform),
              HdChangeTracker::DirtyPoints | HdChangeTracker::DirtyVisibility | HdChangeTracker::DirtyTransform);
    EXPECT_EQ(mesh.takeDeferredBits(0), 0u);
}

TEST_F(GeometrySyncTest, AChangedVelocityModeDirtiesVelocityInstancerAndTransform) {
    // Set before the first sync, since the mesh takes its sample count from the camera when
    // nothing else decides it.
    exporter.sceneState.renderCameraState.motionSamples = 3;
    sync(mesh.GetInitialDirtyBitsMask());
    EXPECT_EQ(mesh.velocityMode, 0);
    // No sample count of its own and no velocity blur: the camera's count.
    EXPECT_EQ(mesh.transformSampleCount, 3);

    prim().Primvar(TfToken("kelo:ObjProperties_velocity"), HdInterpolationConstant, VtValue(1));
    const HdDirtyBits bits = sync(HdChangeTracker::DirtyPrimvar);
    // Compares under the mask, so all three bits must be present while others may be too. Only the
    // primvar bit was passed in.
    EXPECT_EQ(bits & 0x10010200u, 0x10010200u);
    EXPECT_EQ(mesh.velocityMode, 1);
    // Velocity blur replaces transform samples, so the count drops from the camera's 3 to 1.
    EXPECT_EQ(mesh.transformSampleCount, 1);

    prim().Primvar(TfToken("kelo:ObjProperties_instance_velocity"), HdInterpolationConstant, VtValue(1));
    // An exact comparison: the object velocity has not changed since the last sync, so the
    // transform bit must not be raised again, only the instancer's.
    EXPECT_EQ(sync(HdChangeTracker::DirtyPrimvar), HdChangeTracker::DirtyPrimvar | HdChangeTracker::DirtyInstancer);
    EXPECT_EQ(mesh.instanceSampleCount, 1);
}

// Mesh lights and ordinary geometry are kept in separate registries of the exporter. Each change
// of kind must move the prim from one to the other, so both are checked after each of the first
// two syncs.
TEST_F(GeometrySyncTest, TurningTheClipperOnForAMeshLightFinalisesTheLightAndRaisesTheKindBits) {
    prim().Primvar(TfToken("kelo:LightMesh_enabled"), HdInterpolationConstant, VtValue(true));
    const HdDirtyBits first = sync(mesh.GetInitialDirtyBitsMask());
    EXPECT_EQ(mesh.exportState.geometryKind, HdKeloGeometryKind::MeshLight);
    EXPECT_EQ(first & (HdKeloDirtyVolume | HdKeloDirtyMeshLight), HdKeloDirtyVolume | HdKeloDirtyMeshLight);
    EXPECT_TRUE(exporter.isMeshLight(path));
    EXPECT_EQ(exporter.findGeometry(path), nullptr);

    // The light primvar stays on, so the new kind comes from the clipper taking precedence. The
    // mesh light entry has to go, or the prim would be exported both ways.
    prim().Primvar(TfToken("kelo:KeloClipper_enabled"), HdInterpolationConstant, VtValue(true));
    const HdDirtyBits second = sync(HdChangeTracker::DirtyPrimvar);
    EXPECT_EQ(mesh.exportState.geometryKind, HdKeloGeometryKind::Clipper);
    // With just the primvar bit passed in, both kind bits must come from the sync itself.
    EXPECT_EQ(second & (HdKeloDirtyVolume | HdKeloDirtyMeshLight), HdKeloDirtyVolume | HdKeloDirtyMeshLight);
    EXPECT_FALSE(exporter.isMeshLight(path));
    EXPECT_EQ(exporter.findGeometry(path), &mesh);

    // The kind holds: nothing more is raised.
    EXPECT_EQ(sync(HdChangeTracker::DirtyPrimvar) & (HdKeloDirtyVolume | HdKeloDirtyMeshLight), 0u);
}

TEST_F(GeometrySyncTest, FiveSamplesAskedForThreeGiveTheFirstMiddleAndLastTimes) {
    // Sample i lies at time 0.25 * i with x equal to i, so a time and its point can be checked
    // against each other.
    for (int i = 0; i < 5; ++i)
        prim().Primvar(HdTokens->points, HdInterpolationVertex, pointsAt(static_cast<float>(i)), 0.25f * i);
    std::vector<ListSample> samples;
    // Three out of five picks samples 0, 2 and 4, at times 0, 0.5 and 1; the middle one therefore
    // has x = 2.
    samplePrimvar(&scripted, path, HdTokens->points, samples, 3, false);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].time, 0.0);
    EXPECT_EQ(samples[1].time, 0.5);
    EXPECT_EQ(samples[2].time, 1.0);
    EXPECT_EQ(samples[1].list[0].x, 2.0f);

    // A count of 0 means no limit, so all five come back. The last argument reserves a slot at the
    // front of each list, which moves the point to index 1.
    samplePrimvar(&scripted, path, HdTokens->points, samples, 0, true);
    ASSERT_EQ(samples.size(), 5u);
    ASSERT_EQ(samples[4].list.count(), 2);  // the leading slot, then the point
    EXPECT_EQ(samples[4].list[1].x, 4.0f);

    // The vector still holds five samples from the call before; the result replaces them and does
    // not append.
    samplePrimvar(&scripted, path, HdTokens->points, samples, 1, false);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].time, 0.0);
}

TEST_F(GeometrySyncTest, AlikeSamplesBecomeOneAndValuesThatDoNotConvertGiveNone) {
    // Both samples hold the same point at -0.5 and 0.5. They merge into one, placed at time 0 and
    // not at either original time.
    prim().Primvar(HdTokens->points, HdInterpolationVertex, pointsAt(7), -0.5f);
    prim().Primvar(HdTokens->points, HdInterpolationVertex, pointsAt(7), 0.5f);
    prim().Primvar(TfToken("widths"), HdInterpolationVertex, VtValue(VtFloatArray{1, 2}));
    std::vector<ListSample> samples;
    samplePrimvar(&scripted, path, HdTokens->points, samples, 0, false);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].time, 0.0);
    // Floats cannot fill a list of vectors. The vector held a sample from the previous call, so
    // finding it empty shows that a failed read also clears old results.
    samplePrimvar(&scripted, path, TfToken("widths"), samples, 0, false);
    EXPECT_TRUE(samples.empty());
    samplePrimvar(&scripted, path, TfToken("absent"), samples, 0, false);
    EXPECT_TRUE(samples.empty());
}

TEST_F(GeometrySyncTest, OnlyComputedVertexEntriesAreSampledFromTheMap) {
    SampledValueMap primvars;
    std::vector<ListSample> samples;
    // A reference into the map, so setting interpolation and computed below changes the entry that
    // the sampler reads.
    HdKeloPrimvarEntry& authored = putPrimvarSample(primvars, HdTokens->points, pointsAt(3));
    authored.interpolation = HdInterpolationVertex;
    // Vertex interpolation alone is not enough: an authored entry gives false until computed is
    // set. A missing name gives false as well.
    EXPECT_FALSE(samplePrimvarFromMap(primvars, HdTokens->points, samples, 0));
    authored.computed = true;
    EXPECT_TRUE(samplePrimvarFromMap(primvars, HdTokens->points, samples, 0));
    EXPECT_EQ(samples.size(), 1u);
    EXPECT_FALSE(samplePrimvarFromMap(primvars, TfToken("absent"), samples, 0));
}

TEST_F(GeometrySyncTest, OneSampleIsWrittenPlainAndSeveralOneTimedListEach) {
    const Kelo::Plugin plugin = make("/points", "GeomStaticMesh");
    record(plugin, "vertices");
    ListSample one;
    copyVec3fArrayToVectorList(VtArray<GfVec3f>{GfVec3f(1, 2, 3)}, one.list, false);
    setVectorListSamples(exporter, plugin, "vertices", {one});
    // The second list is left empty, and the copy gets its own time after it has taken the points.
    ListSample later = one, empty;
    later.time = 0.5;
    // Three samples go in but two writes come out, at 0 and 0.5: the empty list is skipped. The
    // first line of the expected log belongs to the single-sample call above.
    setVectorListSamples(exporter, plugin, "vertices", {one, empty, later});
    EXPECT_EQ(writes, (WriteLog{"vertices vectors [1,2,3] t=0", "vertices vectors [1,2,3] t=0",
                                "vertices vectors [1,2,3] t=0.5"}));
}

// A material that hands the geometry bound to it fixed settings.
TEST(BoundMaterialSettings, APrimCopiesItsMaterialsSettingsAndBecomesItsUser) {
    MaterialSprimDelegate<ExportSourceMaterial> renderDelegate;
    const std::unique_ptr<HdRenderIndex> materialIndex{HdRenderIndex::New(&renderDelegate, {})};
    ScriptedSceneDelegate scene{materialIndex.get(), SdfPath("/scene")};
    const SdfPath wood("/Looks/Wood"), table("/table"), bare("/bare");
    scene.Add(ScriptedSceneDelegate::Kind::Sprim, HdPrimTypeTokens->material, wood);
    scene.Add(ScriptedSceneDelegate::Kind::Rprim, HdPrimTypeTokens->mesh, table).Material(wood);
    // Only the material enters the index: the delegate makes no rprims.
    materialIndex->InsertSprim(HdPrimTypeTokens->material, &scene, wood);
    // The index owns the sprim. This pointer lets the test change settings that the lookup will
    // read, so the edits must come before the copy is taken.
    auto* material = dynamic_cast<ExportSourceMaterial*>(getMaterialSprim(&scene, wood));
    ASSERT_NE(material, nullptr);
    material->settings.userAttributeNames.insert(TfToken("tint"));

    // Looking up through the prim does two things: it copies the settings of the bound material
    // and adds the prim to that material's users.
    const HdKeloPrimExportSettings copied = boundMaterialExportSettings(&scene, table);
    EXPECT_EQ(copied.userAttributeNames, material->settings.userAttributeNames);
    EXPECT_EQ(material->users, (std::vector<SdfPath>{table}));

    // This path was never scripted and has no material. The null owner marks the result as
    // defaults, because a material's settings are built with the material as owner.
    const HdKeloPrimExportSettings defaults = boundMaterialExportSettings(&scene, bare);
    EXPECT_EQ(defaults.owner, nullptr);
    EXPECT_TRUE(defaults.userAttributeNames.empty());
}

// Here the material's own path is given, so there is no prim to record and users must stay empty,
// unlike with boundMaterialExportSettings.
TEST(BoundMaterialSettings, AMaterialPathGivesACopyOfItsSettingsWithoutAUser) {
    MaterialSprimDelegate<ExportSourceMaterial> renderDelegate;
    const std::unique_ptr<HdRenderIndex> materialIndex{HdRenderIndex::New(&renderDelegate, {})};
    ScriptedSceneDelegate scene{materialIndex.get(), SdfPath("/scene")};
    const SdfPath wood("/Looks/Wood");
    scene.Add(ScriptedSceneDelegate::Kind::Sprim, HdPrimTypeTokens->material, wood);
    materialIndex->InsertSprim(HdPrimTypeTokens->material, &scene, wood);
    auto* material = dynamic_cast<ExportSourceMaterial*>(getMaterialSprim(&scene, wood));
    ASSERT_NE(material, nullptr);
    // Chosen to differ from the default of 4, so the check cannot pass on default settings.
    material->settings.edgeLength = 1.5f;

    EXPECT_FLOAT_EQ(HdKeloPrimExportSettings::fromMaterial(&scene, wood).edgeLength, 1.5f);
    EXPECT_TRUE(material->users.empty());
    // An empty path and a path with no sprim behind it both fall back to the defaults.
    for (const SdfPath& none : {SdfPath(), SdfPath("/Looks/Missing")}) {
        const HdKeloPrimExportSettings defaults = HdKeloPrimExportSettings::fromMaterial(&scene, none);
        EXPECT_EQ(defaults.owner, nullptr) << none;
        EXPECT_FLOAT_EQ(defaults.edgeLength, 4.0f) << none;
    }
}

}  // namespace

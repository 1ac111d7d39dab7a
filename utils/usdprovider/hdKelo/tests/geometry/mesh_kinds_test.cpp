/*
 * Calls the exports for mesh lights, clippers and environment fog gizmos directly, without a mesh
 * sync around them. The fixture plays the part of the sync: it owns the geometry, settings,
 * properties and export state and hands them over as one view for each export. An export leaves
 * its plug-ins in that state, where the tests look them up by role or by name. Since the kind is
 * not set by a sync, tests that go on to change visibility set it themselves.
 */
#include "strand_fixture.h"

#include "primvar_samples.h"

#include "hdKelo/geometry/mesh_kind_exports.h"

#include "pxr/imaging/hd/instancer.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace strand_reads;

namespace {

// A mesh prim's state as the mesh sync hands it to the kind exports, with
// the registries' view of it.
class MeshKindTest : public StrandSceneTest {
protected:
    // The clay material is created up front because a clip mesh is given it as its material. The
    // state stores the address of the geometry member, so that member must live as long as the
    // state is used.
    MeshKindTest() {
        add(HdPrimTypeTokens->mesh, id);
        exporter.createClayMaterial();
        geometry = make("|data|mesh|1", "GeomStaticMesh");
        prim.state.geometryPlugin = &geometry;
    }
    // Built anew for each export, so that changes a test made to the settings, the plug-in name or
    // the instancing state are picked up.
    HdKeloMeshKindPrim view() {
        return {id, instancerId, pluginName, settings, prim.properties, instancingState, 0, 0, prim.state};
    }
    // Makes the mesh the prototype of `count` instances along x.
    void instanceTimes(int count) {
        // Instance i stands at x = i, so an instance can be recognised by its offset alone.
        VtArray<GfVec3f> at;
        VtIntArray indices;
        for (int i = 0; i < count; ++i) {
            at.push_back(GfVec3f(static_cast<float>(i), 0, 0));
            indices.push_back(i);
        }
        // The first call creates the instancer and attaches the mesh to it. Later calls only
        // change its indices and translations, which lets a test shrink or grow the same set.
        if (instancerId.IsEmpty()) {
            instancerId = SdfPath("/World/scatter");
            scripted.Add(Scripted::Kind::Instancer, TfToken(), instancerId);
            index->InsertInstancer(&scripted, instancerId);
            edit(id).Instancer(instancerId);
        }
        scripted.Edit(instancerId)
            .InstanceIndices(id, indices)
            .Primvar(HdInstancerTokens->instanceTranslations, HdInterpolationInstance, VtValue(at));
        // No mesh sync runs here to bring the instancer up to date, so it is synced by hand after
        // its primvars change. The exporter's instance records are then dropped, so that the next
        // export works from the new placements and not from those of an earlier count.
        HdInstancer::_SyncInstancerAndParents(*index, instancerId);
        exporter.clearInstanceRecords();
        instancingState = 1;
    }
    std::string nameOf(const Kelo::Plugin& plugin) const { return HdKelo::pluginNameText(plugin); }
    std::set<std::string> namesOf(const HdKeloPluginSet& plugins) const {
        std::set<std::string> names;
        for (const Kelo::Plugin& plugin : plugins) names.insert(nameOf(plugin));
        return names;
    }

    const SdfPath id{"/World/shape"};
    SdfPath instancerId;
    std::string pluginName = "|World|shape";
    HdKeloPrimExportSettings settings;
    // -1 stands for a mesh that is not instanced, and instanceTimes sets 1 for a prototype.
    int instancingState = -1;
    Kelo::Plugin geometry;
    FixtureGeometry prim{"/World/shape"};
};

class MeshLightTest : public MeshKindTest {
protected:
    Kelo::Plugin light() const { return prim.state.lightHandle; }
    // Values go straight into the state's primvars, where the light export reads them. Nothing has
    // to be marked dirty.
    void primvar(const char* name, const VtValue& value) { putPrimvarSample(prim.state.primvars, TfToken(name), value); }
};

TEST_F(MeshLightTest, AMaterialLightTakesItsLookFromTheMaterial) {
    struct MaterialLightCase {
        bool selfIlluminationOff;
        float intensity;
        bool intensityTexture;
    };
    // Both cases write to the same light, and the order matters: the first links an intensity
    // texture, so the second shows that switching self-illumination off clears that link as well
    // as setting the intensity to 0.
    for (const MaterialLightCase& c : {MaterialLightCase{false, 3.0f, true}, MaterialLightCase{true, 0.0f, false}}) {
        SCOPED_TRACE(c.selfIlluminationOff);
        exporter.renderSettings.updateSwitch(TfToken("kelo:SettingsOptions_light_disableSelfIllumination"),
                                             VtValue(c.selfIlluminationOff));
        // With this at 1 the look comes from the material settings below. The other light tests
        // leave it at its default and get theirs from primvars.
        settings.directIllumination = 1;
        settings.colorMultiplier = 3.0f;
        settings.colorMultiplierTexture = Kelo::PluginOutput{make("/tex/intensity", "TexBitmap"), "out_intensity"};
        settings.lightColor = {0.5f, 0.25f, 1.0f};
        settings.lightColorTexture = Kelo::PluginOutput{make("/tex/color", "TexBitmap"), ""};
        settings.emitBothSides = true;
        settings.lightLpeLabel = "glow";
        // Set to lose: the label from the material settings takes precedence over the primvar.
        primvar("kelo:lpe_label", VtValue(std::string("ignored")));
        exportMeshLight(exporter, &scripted, view());
        ASSERT_EQ(nameOf(light()), pluginName + "|mesh_light");
        EXPECT_EQ(reference(light(), "geometry"), geometry.handle);
        EXPECT_FLOAT_EQ(paramFloat(light(), "intensity"), c.intensity);
        EXPECT_EQ(reference(light(), "intensity_tex") != nullptr, c.intensityTexture);
        KUtils::AColor color;
        facade->getParamAColor(light().handle, "color", color);
        EXPECT_EQ(color.color.g, 0.25f);
        // Colour, colour texture and two-sidedness are the same in both cases, since the switch
        // affects only the intensity.
        EXPECT_TRUE(paramBool(light(), "use_tex"));
        EXPECT_EQ(reference(light(), "tex"), settings.lightColorTexture.handle);
        EXPECT_TRUE(paramBool(light(), "doubleSided"));
        EXPECT_EQ(text(light(), "lpe_label"), "glow");
    }
}

TEST_F(MeshLightTest, APrimvarLightReadsItsIntensityAndTextureFromPrimvars) {
    struct PrimvarLightCase {
        const char* name;
        std::vector<std::pair<const char*, VtValue>> primvars;
        float intensity;
        bool useTex;
        std::string file;  // empty: no texture plug-ins
    };
    // The texture path can be spelled with an underscore or a colon, and the underscore form is
    // looked up first. An empty value there ends the search, so "empty_first" gets no texture
    // although the colon form names b.png. Backslashes come out as forward slashes: maps\glow.png
    // is written as maps/glow.png.
    const PrimvarLightCase cases[] = {
        {"plain", {}, 1.0f, false, ""},
        {"authored", {{"kelo:LightMesh:intensity", VtValue(5.0f)}}, 5.0f, false, ""},
        {"texture", {{"kelo:LightMesh_tex", VtValue(std::string("maps\\glow.png"))}}, 1.0f, true, "maps/glow.png"},
        {"empty_first", {{"kelo:LightMesh_tex", VtValue(std::string())}, {"kelo:LightMesh:tex", VtValue(std::string("b.png"))}},
         1.0f, false, ""},
        {"colon_form", {{"kelo:LightMesh:tex", VtValue(std::string("b.png"))}}, 1.0f, true, "b.png"},
    };
    for (const PrimvarLightCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses its own plug-in name. With a shared one, the lookup by name would find a
        // bitmap left by an earlier case and the cases without a texture would fail.
        pluginName = std::string("|World|") + c.name;
        prim.state.primvars.clear();
        for (const auto& [name, value] : c.primvars) primvar(name, value);
        exportMeshLight(exporter, &scripted, view());
        EXPECT_FLOAT_EQ(paramFloat(light(), "intensity"), c.intensity);
        EXPECT_EQ(paramBool(light(), "use_tex"), c.useTex);
        const Kelo::Plugin bitmap = exporter.findPluginByName(pluginName + "|mesh_light|bitmap");
        EXPECT_EQ(bitmap.handle != nullptr, !c.file.empty());
        // Without a path there is no texture network to look at, and the checks below would read
        // from null handles.
        if (c.file.empty()) continue;
        EXPECT_EQ(text(bitmap, "file"), c.file);
        EXPECT_EQ(paramInt(bitmap, "transfer_function"), 3);
        EXPECT_EQ(text(bitmap, "rgb_color_space"), "raw");
        const Kelo::Plugin uvw = exporter.findPluginByName(pluginName + "|mesh_light|uvw");
        EXPECT_EQ(paramInt(uvw, "uvw_channel"), 0);
        // The texture joins the network: the light points to it, and it points to the bitmap and
        // to the UV generator.
        const Kelo::Plugin tex = exporter.findPluginByName(pluginName + "|mesh_light|tex");
        EXPECT_EQ(reference(tex, "uvwgen"), uvw.handle);
        EXPECT_EQ(reference(tex, "bitmap"), bitmap.handle);
        EXPECT_EQ(reference(light(), "tex"), tex.handle);
    }
}

TEST_F(MeshLightTest, ARemovedTexturePathKeepsItsPluginsWithTheTextureOff) {
    primvar("kelo:LightMesh_tex", VtValue(std::string("a.png")));
    exportMeshLight(exporter, &scripted, view());
    // The link is remembered before the path is removed, to show that the second export leaves it
    // untouched. Only use_tex tells whether the texture is in effect, so a set "tex" reference
    // alone does not mean a textured light.
    const ::Plugin* tex = reference(light(), "tex");
    ASSERT_NE(tex, nullptr);
    prim.state.primvars.clear();
    exportMeshLight(exporter, &scripted, view());
    EXPECT_FALSE(paramBool(light(), "use_tex"));
    EXPECT_EQ(reference(light(), "tex"), tex);
}

TEST_F(MeshLightTest, CameraVisibilityLabelAndPlacementDecideTheirParameters) {
    exportMeshLight(exporter, &scripted, view());
    // Without a camera visibility primvar the parameter is not written at all, which is different
    // from being written as false.
    EXPECT_FALSE(written(light(), "invisible"));
    EXPECT_TRUE(paramBool(light(), "enabled"));
    EXPECT_EQ(text(light(), "lpe_label"), "");

    // The primvar says visible and the parameter says invisible, so false here becomes true there.
    primvar("kelo:MtlRenderStats_camera_visibility", VtValue(false));
    primvar("kelo:lpe_label", VtValue(std::string("neon")));
    // As a prototype the light itself must stay dark, so the export writes enabled as false.
    instancingState = 1;
    exportMeshLight(exporter, &scripted, view());
    EXPECT_TRUE(paramBool(light(), "invisible"));
    EXPECT_FALSE(paramBool(light(), "enabled"));
    EXPECT_EQ(text(light(), "lpe_label"), "neon");
}

TEST_F(MeshLightTest, AHiddenLightIsDisabledAndShownAgainEnabled) {
    exportMeshLight(exporter, &scripted, view());
    // Visibility is applied according to the geometry kind. The export was called directly, so the
    // kind has to be set here for the light to be reached.
    prim.state.geometryKind = HdKeloGeometryKind::MeshLight;
    prim.state.setNodeVisible(exporter, false);
    EXPECT_FALSE(paramBool(light(), "enabled"));
    prim.state.setNodeVisible(exporter, true);
    EXPECT_TRUE(paramBool(light(), "enabled"));
}

class ClipperTest : public MeshKindTest {
protected:
    // Writes the value on both settings, so a test can withdraw the request explicitly and not
    // just leave the primvar out.
    void useMesh(bool on) { putPrimvarSample(prim.state.primvars, TfToken("kelo:KeloClipper_use_mesh"), VtValue(on)); }
};

TEST_F(ClipperTest, OneClipperPerPlacementAndTheDroppedInstancesGo) {
    exportClipper(exporter, &scripted, view());
    // A mesh that is not instanced counts as one placement and gets the bare name.
    EXPECT_EQ(namesOf(prim.state.prototypeExtraNodes), (std::set<std::string>{pluginName + "|clipper"}));

    instanceTimes(3);
    exportClipper(exporter, &scripted, view());
    const std::string base = pluginName + "|clipper";
    // The first instance reuses the bare name and later ones append their number, so going from
    // one placement to several keeps the existing clipper.
    EXPECT_EQ(namesOf(prim.state.prototypeExtraNodes), (std::set<std::string>{base, base + "|1", base + "|2"}));
    const Kelo::Plugin second = exporter.findPluginByName(base + "|2");
    // Suffix 2 belongs to the instance at x = 2, which ties the number in the name to the instance
    // order.
    EXPECT_DOUBLE_EQ(facade->getParamTransform(second.handle, "transform").offset.x, 2.0);

    // Fewer instances: the clippers of those that went are deleted.
    exporter.renderSettings.debugLevel = 4;
    // Going from three instances to one leaves the bare name in place, and exactly the clippers
    // with suffixes 1 and 2 have to be deleted.
    instanceTimes(1);
    exportClipper(exporter, &scripted, view());
    EXPECT_EQ(namesOf(prim.state.prototypeExtraNodes), (std::set<std::string>{base}));
    std::set<std::string> deleted;
    for (const std::string& line : traces())
        if (line.starts_with("deletePlugin(")) deleted.insert(line);
    EXPECT_EQ(deleted, (std::set<std::string>{"deletePlugin(" + base + "|1 [KeloClipper])",
                                                 "deletePlugin(" + base + "|2 [KeloClipper])"}));
}

TEST_F(ClipperTest, TheMeshItselfClipsWhenAskedAndIsHiddenWhenNoLonger) {
    useMesh(true);
    exportClipper(exporter, &scripted, view());
    const std::string base = pluginName + "|clipper";
    const Kelo::Plugin clipper = exporter.findPluginByName(base);
    // The clip mesh is a node of its own that shares the prim's geometry and uses the clay
    // material. The clipper refers to it through clip_mesh.
    const Kelo::Plugin clipMesh = exporter.findPluginByName(base + "|clip_mesh");
    ASSERT_NE(clipMesh.handle, nullptr);
    EXPECT_EQ(reference(clipper, "clip_mesh"), clipMesh.handle);
    EXPECT_EQ(reference(clipMesh, "geometry"), geometry.handle);
    EXPECT_EQ(reference(clipMesh, "material"), exporter.getClayMaterial().handle);
    EXPECT_TRUE(paramBool(clipMesh, "visible"));

    useMesh(false);
    exportClipper(exporter, &scripted, view());
    // The node is hidden and unlinked, not deleted. It has to be hidden because it has geometry
    // and a material like an ordinary object, and it stays listed in extraNodes so that the state
    // still keeps track of it.
    EXPECT_FALSE(paramBool(clipMesh, "visible"));
    EXPECT_EQ(reference(clipper, "clip_mesh"), nullptr);
    EXPECT_EQ(namesOf(prim.state.extraNodes), (std::set<std::string>{base + "|clip_mesh"}));
}

TEST_F(ClipperTest, ExclusionListsNameTheMainPluginsOfTheSelectedPrimsAfterTheCommit) {
    // The exporter is given the address of each geometry, so each is allocated separately. Stored
    // by value, they would move when the vector grows.
    std::vector<std::unique_ptr<FixtureGeometry>> others;
    for (const char* path : {"/World/A", "/World/B1", "/World/C", "/World/B2"}) {
        others.push_back(std::make_unique<FixtureGeometry>(path));
        // B2 is another clipper: it has no main plug-in.
        if (std::string(path) != "/World/B2") others.back()->state.nodeHandle = make(path, "Node");
        exporter.addGeometry(SdfPath(path), others.back().get());
    }
    // The selection is a list separated by spaces in which a star matches the rest of a name. It
    // covers A, B1 and B2 but not C, and B2 drops out for lack of a main plug-in, which leaves two
    // entries.
    putPrimvarSample(prim.state.primvars, TfToken("kelo:KeloClipper_objects"), VtValue(std::string("/World/A /World/B*")));
    // Created before the export under the clipper's own name, so that the write to the list can be
    // observed.
    RecordingParam& excluded = record(make(pluginName + "|clipper", "KeloClipper"), "exclusion_nodes");
    exportClipper(exporter, &scripted, view());
    // The list is not written during the export but when the sync events run. By then the other
    // prims have their main plug-ins, whatever order they were exported in.
    EXPECT_TRUE(writes.empty());
    exporter.runSyncEvents();
    ASSERT_EQ(writes.size(), 1u);
    // Gathered as a set because the order of the excluded nodes is not part of what is checked.
    std::set<::Plugin*> listed;
    for (std::int32_t i = 0; i < excluded.lastValues.count(); ++i)
        listed.insert(excluded.lastValues[i].getObjectId().handle);
    EXPECT_EQ(listed, (std::set<::Plugin*>{others[0]->state.nodeHandle.handle, others[1]->state.nodeHandle.handle}));
}

TEST_F(ClipperTest, AHiddenClipperMeshSwitchesItsClippersOff) {
    instanceTimes(2);
    exportClipper(exporter, &scripted, view());
    // Set by hand so that the visibility change goes to the clippers. Each placement has its own,
    // so both must be switched.
    prim.state.geometryKind = HdKeloGeometryKind::Clipper;
    prim.state.setNodeVisible(exporter, false);
    for (const Kelo::Plugin& clipper : prim.state.prototypeExtraNodes) EXPECT_FALSE(paramBool(clipper, "enabled"));
    prim.state.setNodeVisible(exporter, true);
    for (const Kelo::Plugin& clipper : prim.state.prototypeExtraNodes) EXPECT_TRUE(paramBool(clipper, "enabled"));
}

class EnvironmentGizmoTest : public MeshKindTest {
protected:
    // The fog here belongs to the material and could be shared by several meshes. It starts out
    // enabled with a density of 0.25, so the tests can tell a copied value from a default and see
    // whether the export turns it off.
    EnvironmentGizmoTest() {
        fog = make("/materials/fog|fog", "EnvironmentFog");
        exporter.setFloat(fog, "density", 0.25f);
        exporter.setBool(fog, "enabled", true);
        settings.volumeKind = 2;
        settings.volumePlugin = Kelo::PluginOutput{fog, ""};
        prim.state.geometryKind = HdKeloGeometryKind::EnvironmentFogGizmo;
    }
    Kelo::Plugin fog;
};

TEST_F(EnvironmentGizmoTest, APrimGetsItsOwnFogListingItsGizmos) {
    instanceTimes(3);
    // The fog carries the prim's own plug-in name. Creating it beforehand lets the recorder catch
    // the list of gizmos the export writes.
    RecordingParam& gizmos = record(make(pluginName, "EnvironmentFog"), "gizmos");
    exportEnvironmentGizmo(exporter, &scripted, view());
    const std::string base = pluginName + "|env_fog_gizmo";
    EXPECT_EQ(namesOf(prim.state.prototypeExtraNodes), (std::set<std::string>{base, base + "|1", base + "|2"}));
    const Kelo::Plugin own = prim.state.nodeHandle;
    EXPECT_EQ(nameOf(own), pluginName);
    // The density is copied from the material's fog to the prim's own. The material's fog is then
    // disabled, since otherwise both would be active.
    EXPECT_FLOAT_EQ(paramFloat(own, "density"), 0.25f);
    EXPECT_TRUE(paramBool(own, "enabled"));
    EXPECT_FALSE(paramBool(fog, "enabled"));
    std::set<::Plugin*> listed;
    for (std::int32_t i = 0; i < gizmos.lastValues.count(); ++i) listed.insert(gizmos.lastValues[i].getObjectId().handle);
    std::set<::Plugin*> made;
    for (const Kelo::Plugin& gizmo : prim.state.prototypeExtraNodes) made.insert(gizmo.handle);
    // The fog must list exactly the gizmos held in the state, one for each of the three instances,
    // with none left out and none added.
    EXPECT_EQ(listed, made);
    const Kelo::Plugin first = exporter.findPluginByName(base);
    EXPECT_EQ(reference(first, "geometry"), geometry.handle);
}

TEST_F(EnvironmentGizmoTest, OnlyTheSetRenderStatsReachTheFog) {
    putPrimvarSample(prim.state.primvars, TfToken("kelo:MtlRenderStats_shadows_visibility"), VtValue(false));
    // The export takes render stats from the properties, so the primvar has to be read into them
    // first.
    exporter.readObjectProperties(prim.state.primvars, prim.properties);
    exportEnvironmentGizmo(exporter, &scripted, view());
    EXPECT_FALSE(paramBool(prim.state.nodeHandle, "affect_shadows"));
    // Stats without a primvar must stay unwritten and not be set to true, so that the fog keeps
    // its own values for them.
    for (const char* unset : {"affect_camera", "affect_reflections", "affect_refractions", "affect_gi"})
        EXPECT_FALSE(written(prim.state.nodeHandle, unset)) << unset;
}

TEST_F(EnvironmentGizmoTest, TwoMeshesOfOneFogMaterialBothReachTheEnvironment) {
    exporter.sceneState.isTopLevel = 1;
    // The environment's volume list is recorded from the start, and the check below uses the last
    // value written to it.
    const Kelo::Plugin environment = make("|data|settings|environment", "SettingsEnvironment");
    RecordingParam& volumes = record(environment, "environment_volume");
    FixtureGeometry second("/World/second");
    second.state.geometryKind = HdKeloGeometryKind::EnvironmentFogGizmo;
    second.state.geometryPlugin = &geometry;
    // Both prims are registered as gizmos before either is exported, so each export can take the
    // other into account when the list is written.
    exporter.setEnvironmentGizmo(id, &prim, true);
    exporter.setEnvironmentGizmo(SdfPath("/World/second"), &second, true);
    exportEnvironmentGizmo(exporter, &scripted, view());
    const std::string secondName = "|World|second";
    // The second view is written out by hand because view() describes the fixture's own prim. It
    // shares the settings, and with them the fog material, but has its own name, properties and
    // state.
    exportEnvironmentGizmo(exporter, &scripted,
                           {second.prim.GetId(), instancerId, secondName, settings, second.properties, -1, 0, 0,
                            second.state});
    // One material still gives two separate fogs. The list must hold both, so exporting the second
    // mesh may not push out the first.
    EXPECT_NE(prim.state.nodeHandle.handle, second.state.nodeHandle.handle);
    std::set<::Plugin*> listed;
    for (std::int32_t i = 0; i < volumes.lastValues.count(); ++i)
        listed.insert(volumes.lastValues[i].getObjectId().handle);
    EXPECT_EQ(listed, (std::set<::Plugin*>{prim.state.nodeHandle.handle, second.state.nodeHandle.handle}));
}

}  // namespace

/*
 * Checks what a mesh prim exports when it is synced by hand and how later edits reach the exported
 * plug-ins. A test scripts a mesh through the fixture, syncs it with all its initial dirty bits,
 * and often edits the script and syncs again with just the bits of that edit. The results are read
 * from two plug-ins: a mesh that prims of equal content share, found by a key of that content, and
 * a node per prim that places it. Much of the checking is therefore about when two prims share a
 * mesh and whether the node follows when its prim moves to another one.
 */
#include "mesh_sync_fixture.h"

#include "pxr/base/gf/vec2f.h"

#include <iterator>
#include <optional>
#include <set>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace strand_reads;

namespace {

// Returns an empty list when the plug-in has no such parameter, and "" for a null string, so
// callers can compare the result without checks of their own.
std::vector<std::string> meshStrings(const Kelo::Plugin& plugin, const char* name) {
    std::vector<std::string> out;
    if (KUtils::KeloPluginParameter* p = parameter(plugin, name)) {
        const auto list = p->getStringList(0.0);
        for (std::int32_t i = 0; i < list.count(); ++i) out.emplace_back(list[i].ptr() ? list[i].ptr() : "");
    }
    return out;
}

TEST_F(MeshSyncTest, AQuadBecomesTwoTrianglesOnASharedMeshPlacedByANode) {
    TestMesh& quad = addMesh("/World/quad");
    // Set before the sync so that its trace lines are recorded; the first of them has to name the
    // prim being synced.
    exporter.renderSettings.debugLevel = 3;
    syncAll(quad);
    ASSERT_FALSE(traces().empty());
    EXPECT_TRUE(traces().front().starts_with("HdKeloMesh::Sync(/World/quad ["));
    const Kelo::Plugin mesh = geometryOf(quad);
    ASSERT_NE(mesh.handle, nullptr);
    // The mesh is named after its content key and not its prim, which lets another prim of equal
    // content find it.
    EXPECT_EQ(HdKelo::pluginNameText(mesh), "|data|mesh|" + HdKelo::hexText(quad.exportState.geometryKey));
    EXPECT_EQ(paramInt(mesh, "compatibility_with"), 1);
    // The quad's corners are points 0, 2, 3, 1, and the fan from its first corner gives (0, 2, 3)
    // and (0, 3, 1).
    EXPECT_EQ(ints(mesh, "faces"), (std::vector<int>{0, 2, 3, 0, 3, 1}));
    EXPECT_EQ(ints(mesh, "edge_visibility"), (std::vector<int>{0x33}));
    EXPECT_EQ(vectors(mesh, "vertices").size(), 4u);
    // Normals of the quad's own points, smooth, facing +z or -z alike.
    const std::vector<GfVec3f> normals = vectors(mesh, "normals");
    ASSERT_EQ(normals.size(), 4u);
    EXPECT_FLOAT_EQ(std::fabs(normals[0][2]), 1.0f);
    // The normals are per point, so they are indexed just like the vertices.
    EXPECT_EQ(ints(mesh, "faceNormals"), ints(mesh, "faces"));

    const Kelo::Plugin& node = quad.exportState.nodeHandle;
    ASSERT_NE(node.handle, nullptr);
    // Unlike the mesh, the node is named after the prim, as each prim has its own.
    EXPECT_EQ(HdKelo::pluginNameText(node), exporter.getPluginName(quad.GetId()));
    EXPECT_EQ(reference(node, "geometry"), mesh.handle);
    // The quad has no material binding, so this is the fallback the fixture has set up.
    EXPECT_NE(reference(node, "material"), nullptr);
    EXPECT_EQ(paramInt(node, "nsamples"), 1);
}

TEST_F(MeshSyncTest, AnEditOfAnotherPrimvarKeepsTheSmoothNormals) {
    TestMesh& quad = addMesh("/World/quad");
    syncAll(quad);
    ASSERT_EQ(vectors(geometryOf(quad), "normals").size(), 4u);
    edit(quad.GetId())
        .Primvar(TfToken("displayColor"), HdInterpolationConstant, VtValue(VtArray<GfVec3f>(1, GfVec3f(1, 0, 0))));
    // Smooth normals are computed and not authored, so no primvar supplies them in this sync; they
    // must be there all the same.
    sync(quad, HdChangeTracker::DirtyPrimvar);
    EXPECT_EQ(vectors(geometryOf(quad), "normals").size(), 4u);
}

// Only a mesh drawn as its cage with smooth shading gets smooth normals;
// refinement and faceted shading leave the normals to the renderer.
TEST_F(MeshSyncTest, SmoothNormalsOnlyForAnUnrefinedSmoothShadedDisplayStyle) {
    // The arguments of HdDisplayStyle are the refine level and then flat shading. The last column
    // is the number of normals expected, one for each of the quad's 4 points or none.
    const struct {
        const char* path;
        HdDisplayStyle style;
        std::size_t normals;
    } styles[] = {{"/World/cage", HdDisplayStyle(0), 4u},
                  {"/World/refined", HdDisplayStyle(2), 0u},
                  {"/World/faceted", HdDisplayStyle(0, true), 0u}};
    for (const auto& [path, style, normals] : styles) {
        TestMesh& mesh = addMesh(path);
        edit(mesh.GetId()).DisplayStyle(style);
        syncAll(mesh);
        ASSERT_NE(geometryOf(mesh).handle, nullptr) << path;
        EXPECT_EQ(vectors(geometryOf(mesh), "normals").size(), normals) << path;
        // Authored normals are written whatever the style.
        edit(mesh.GetId())
            .Primvar(HdTokens->normals, HdInterpolationVertex, VtValue(VtArray<GfVec3f>(4, GfVec3f(0, 1, 0))));
        // The authored normals point along y while the quad's own point along z, so computed ones
        // cannot pass for them.
        sync(mesh, HdChangeTracker::DirtyNormals | HdChangeTracker::DirtyPrimvar);
        EXPECT_EQ(vectors(geometryOf(mesh), "normals"), std::vector<GfVec3f>(4, GfVec3f(0, 1, 0))) << path;
    }
}

// The prims differ in path but start with the same points and topology, so only the authored
// normals keep the third one apart.
TEST_F(MeshSyncTest, EqualContentSharesOneMeshAndOtherNormalsOrPointsDoNot) {
    TestMesh& a = addMesh("/World/a");
    TestMesh& b = addMesh("/World/b");
    TestMesh& other = addMesh("/World/other_normals");
    edit(other.GetId())
        .Primvar(HdTokens->normals, HdInterpolationVertex, VtValue(VtArray<GfVec3f>(4, GfVec3f(0, 1, 0))));
    for (TestMesh* mesh : {&a, &b, &other}) syncAll(*mesh);
    EXPECT_EQ(geometryOf(a).handle, geometryOf(b).handle);
    EXPECT_NE(geometryOf(other).handle, geometryOf(a).handle);

    // New points give b a mesh of its own, which its node then places.
    const std::uint64_t shared = a.exportState.geometryKey;
    edit(b.GetId()).Primvar(HdTokens->points, HdInterpolationVertex, VtValue(quadStripPoints(1, 5.0f)));
    sync(b, HdChangeTracker::DirtyPoints);
    EXPECT_NE(b.exportState.geometryKey, shared);
    EXPECT_NE(geometryOf(b).handle, geometryOf(a).handle);
    EXPECT_EQ(reference(b.exportState.nodeHandle, "geometry"), geometryOf(b).handle);
    // The strip now starts at x = 5, so its first point is (5, 0, 0).
    EXPECT_EQ(vectors(geometryOf(b), "vertices")[0], GfVec3f(5, 0, 0));

    // A new topology alone also moves the node to the new mesh.
    edit(a.GetId()).Topology(quadStripTopology(1, "loop"));
    // Points and face indices stay the same here; the scheme alone goes into the key and leads to
    // another mesh.
    sync(a, HdChangeTracker::DirtyTopology);
    EXPECT_NE(a.exportState.geometryKey, shared);
    EXPECT_EQ(reference(a.exportState.nodeHandle, "geometry"), geometryOf(a).handle);
}

// Without an override, catmullClark gives type 0 and loop type 1, both at level 2. A primvar on
// the mesh can raise the level, here to 4, and the scene setting can switch the subdivision off
// whatever the scheme.
TEST_F(MeshSyncTest, TheSchemeAndSettingsDecideTheSubdivision) {
    struct SchemeCase {
        const char* scheme;
        bool ignoreScheme;
        // Empty means that no level is authored on the mesh, which leaves the default in force.
        std::optional<int> objectLevel;
        bool enabled;
        // Type and level are compared only in rows where subdivision is enabled; the zeros
        // elsewhere are fillers.
        int type;
        int level;
    };
    const SchemeCase cases[] = {
        {"bilinear", false, std::nullopt, false, 0, 0}, {"none", false, std::nullopt, false, 0, 0},
        {"catmullClark", false, std::nullopt, true, 0, 2}, {"loop", false, std::nullopt, true, 1, 2},
        {"catmullClark", false, 4, true, 0, 4},           {"catmullClark", true, std::nullopt, false, 0, 0},
    };
    int n = 0;
    for (const SchemeCase& c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + " " + std::to_string(n));
        // The exporter is shared by the cases, so each one writes this setting anew instead of
        // inheriting the value of the case before.
        exporter.renderSettings.ignoreSubdivisionScheme.value = c.ignoreScheme;
        exporter.renderSettings.ignoreSubdivisionScheme.hasValue = true;
        TestMesh& mesh = addMesh("/World/scheme" + std::to_string(n++), 1, 0.0f, c.scheme);
        if (c.objectLevel)
            edit(mesh.GetId()).Primvar(TfToken("kelo:GeomStaticMesh_osd_subdiv_level"), HdInterpolationConstant,
                                       VtValue(*c.objectLevel));
        syncAll(mesh);
        const Kelo::Plugin plugin = geometryOf(mesh);
        EXPECT_EQ(paramBool(plugin, "osd_subdiv_enable"), c.enabled);
        // The type must be written when subdivision is on and left unwritten when it is off, which
        // a look at its value alone could not show.
        EXPECT_EQ(written(plugin, "osd_subdiv_type"), c.enabled);
        if (!c.enabled) continue;
        EXPECT_EQ(paramInt(plugin, "osd_subdiv_type"), c.type);
        EXPECT_EQ(paramInt(plugin, "osd_subdiv_level"), c.level);
        EXPECT_TRUE(paramBool(plugin, "osd_preserve_geometry_borders"));
        EXPECT_EQ(paramInt(plugin, "osd_preserve_map_borders"), 1);
    }
}

// The map border primvar is named after GeomDisplacedMesh, yet its value 2 has to arrive in the
// subdivision parameter of the mesh itself, where the value is otherwise 1.
TEST_F(MeshSyncTest, ASubdividedMeshsBorderPrimvarsReachItsSubdivision) {
    TestMesh& mesh = addMesh("/World/borders", 1, 0.0f, "catmullClark");
    edit(mesh.GetId())
        .Primvar(TfToken("interpolateBoundary"), HdInterpolationConstant, VtValue(TfToken("none")))
        .Primvar(TfToken("kelo:GeomDisplacedMesh_preserve_map_borders"), HdInterpolationConstant, VtValue(2));
    syncAll(mesh);
    const Kelo::Plugin plugin = geometryOf(mesh);
    // The border settings are about subdivision, so the test stops here if that is not enabled.
    ASSERT_TRUE(paramBool(plugin, "osd_subdiv_enable"));
    // No boundary interpolation: the border faces are left out.
    EXPECT_EQ(paramInt(plugin, "osd_preserve_geometry_borders"), 2);
    EXPECT_EQ(paramInt(plugin, "osd_preserve_map_borders"), 2);
}

TEST_F(MeshSyncTest, VelocitiesAreReadOnlyWithVelocityBlurAndGoOutPerFrame) {
    struct VelocityCase {
        const char* name;
        VtValue authored;
        bool blur;
        std::vector<GfVec3f> written;  // empty: none written
    };
    // Authored velocities are per second and the written ones per frame, at 24 frames a second: 24
    // becomes 1, 48 becomes 2 and 12 becomes 0.5. An array with a single vector is filled up to
    // the four points.
    const VelocityCase cases[] = {
        {"per_point", VtValue(VtArray<GfVec3f>(4, GfVec3f(24, 0, 0))), true, std::vector<GfVec3f>(4, GfVec3f(1, 0, 0))},
        {"too_few", VtValue(VtArray<GfVec3f>{GfVec3f(0, 48, 0)}), true,
         {GfVec3f(0, 2, 0), GfVec3f(0, 2, 0), GfVec3f(0, 2, 0), GfVec3f(0, 2, 0)}},
        // One vector for the whole mesh: repeated for every point.
        {"single", VtValue(GfVec3f(0, 0, 12)), true, std::vector<GfVec3f>(4, GfVec3f(0, 0, 0.5f))},
        {"no_blur", VtValue(VtArray<GfVec3f>(4, GfVec3f(24, 0, 0))), false, {}},
    };
    // This local set hides the fixture's vector of the same name inside the test; addMesh still
    // stores the prims in the vector.
    std::set<::Plugin*> meshes;
    for (const VelocityCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestMesh& mesh = addMesh(std::string("/World/") + c.name);
        edit(mesh.GetId()).Primvar(HdTokens->velocities, HdInterpolationVertex, c.authored);
        if (c.blur)
            edit(mesh.GetId()).Primvar(TfToken("kelo:ObjProperties_velocity"), HdInterpolationConstant, VtValue(1));
        syncAll(mesh);
        EXPECT_EQ(vectors(geometryOf(mesh), "velocities"), c.written);
        // With blur the node is sampled twice, without it once, even though velocities are
        // authored in both cases.
        EXPECT_EQ(paramInt(mesh.exportState.nodeHandle, "nsamples"), c.blur ? 2 : 1);
        meshes.insert(geometryOf(mesh).handle);
    }
    // Each set of velocities is content of its own.
    EXPECT_EQ(meshes.size(), std::size(cases));
}

// Both st and uv are authored, but a single channel goes out, named uv. The values of uv start at
// 0.5 where those of st start at 0, so the test can tell whose data was taken.
TEST_F(MeshSyncTest, ChannelsTakeUvOverStAndConstantPrimvarsBecomeUserAttributes) {
    TestMesh& mesh = addMesh("/World/channels");
    const VtArray<GfVec2f> st{GfVec2f(0, 0), GfVec2f(1, 0), GfVec2f(1, 1), GfVec2f(0, 1)};
    const VtArray<GfVec2f> uv{GfVec2f(0.5f, 0), GfVec2f(1, 0), GfVec2f(1, 1), GfVec2f(0, 1)};
    edit(mesh.GetId())
        .Primvar(TfToken("st"), HdInterpolationVertex, VtValue(st))
        .Primvar(TfToken("uv"), HdInterpolationFaceVarying, VtValue(uv))
        .Primvar(TfToken("count"), HdInterpolationConstant, VtValue(5));
    syncAll(mesh);
    EXPECT_EQ(meshStrings(geometryOf(mesh), "map_channels_names"), std::vector<std::string>{"uv"});
    ASSERT_TRUE(mesh.meshData.channels.contains("uv"));
    // Face-varying values are triangulated per corner, then welded.
    const HdKeloMapChannel& channel = mesh.meshData.channels.at("uv");
    // The two triangles have 6 corners, but the two on the diagonal repeat, so welding leaves 4
    // values with 6 indices into them.
    EXPECT_EQ(channel.values.count(), 4);
    EXPECT_EQ(channel.faces.count(), 6);
    // Read through the index of the first corner, as the order of welded values is not fixed by
    // the test.
    EXPECT_EQ(channel.values[channel.faces[0]].x, 0.5f);

    // An edited channel alone reaches the mesh.
    VtArray<GfVec2f> moved = uv;
    // VtArray copies on write, so uv itself keeps its first value of 0.5.
    moved[0] = GfVec2f(0.25f, 0);
    edit(mesh.GetId()).Primvar(TfToken("uv"), HdInterpolationFaceVarying, VtValue(moved));
    sync(mesh, HdChangeTracker::DirtyPrimvar);
    // Looked up again after the sync, since the earlier reference belongs to the channels as they
    // were before it.
    const HdKeloMapChannel& edited = mesh.meshData.channels.at("uv");
    EXPECT_EQ(edited.values[edited.faces[0]].x, 0.25f);

    // The attributes are stored as a list of ints; they are viewed as bytes below because the name
    // and value need not start on an int boundary.
    const std::vector<int> bytes = ints(mesh.exportState.nodeHandle, "user_attributes_bin");
    ASSERT_FALSE(bytes.empty());
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::string text(raw, raw + bytes.size() * sizeof(int));
    // The name, then the small-int type byte 0x80 and the value byte 5.
    EXPECT_NE(text.find(std::string("count\0\x80\x05", 8)), std::string::npos);
}

TEST_F(MeshSyncTest, PerFaceMaterialIdsAndStringsFollowTheTriangles) {
    TestMesh& mesh = addMesh("/World/faces", 2);
    edit(mesh.GetId())
        .Primvar(TfToken("kelo:face_mtlIDs"), HdInterpolationUniform, VtValue(VtIntArray{3, 7}))
        .Primvar(TfToken("label"), HdInterpolationUniform, VtValue(VtArray<std::string>{"left", "right"}));
    syncAll(mesh);
    const Kelo::Plugin plugin = geometryOf(mesh);
    // Each of the two quads becomes two triangles, so the ids 3 and 7 are both written twice.
    EXPECT_EQ(ints(plugin, "face_mtlIDs"), (std::vector<int>{3, 3, 7, 7}));
    const Kelo::Plugin channels = mesh.exportState.mapChannelsHandle;
    ASSERT_NE(channels.handle, nullptr);
    // The string channels use the same content key as the mesh, so prims that share the mesh
    // arrive at the same channel plug-in.
    EXPECT_EQ(HdKelo::pluginNameText(channels),
              "|data|ext_map_channels|" + HdKelo::hexText(mesh.exportState.geometryKey));
    EXPECT_EQ(reference(mesh.exportState.nodeHandle, "map_channels"), channels.handle);
    const HdKeloStringChannel& label = mesh.meshData.stringChannels.at("label").channel;
    // The channel holds indices into its strings, one per triangle: 0 for both halves of the left
    // quad and 1 for those of the right.
    EXPECT_EQ(std::vector<int>(label.indices.data(), label.indices.data() + label.indices.count()),
              (std::vector<int>{0, 0, 1, 1}));
}

// The second prim finds the mesh already exported by the first. Its node must still get the
// reference to the string channels, although it did not have to create them.
TEST_F(MeshSyncTest, PrimsSharingAMeshShareItsStringChannels) {
    std::vector<TestMesh*> meshes;
    for (const char* path : {"/World/labelled_a", "/World/labelled_b"}) {
        TestMesh& mesh = addMesh(path, 2);
        edit(mesh.GetId()).Primvar(TfToken("label"), HdInterpolationUniform,
                                   VtValue(VtArray<std::string>{"left", "right"}));
        syncAll(mesh);
        meshes.push_back(&mesh);
    }
    ASSERT_EQ(geometryOf(*meshes[0]).handle, geometryOf(*meshes[1]).handle);
    const Kelo::Plugin channels = meshes[0]->exportState.mapChannelsHandle;
    ASSERT_NE(channels.handle, nullptr);
    EXPECT_EQ(reference(meshes[1]->exportState.nodeHandle, "map_channels"), channels.handle);

    // Without string channels the node refers to none.
    edit(meshes[1]->GetId()).Primvar(TfToken("label"), HdInterpolationUniform, VtValue(VtIntArray{1, 2}));
    // The label is now made of integers and no longer a string channel, so the reference set by
    // the first sync has to be cleared.
    sync(*meshes[1], HdChangeTracker::DirtyPrimvar);
    EXPECT_EQ(reference(meshes[1]->exportState.nodeHandle, "map_channels"), nullptr);
}

// While the mesh is hidden, changes have to be remembered and not exported. The strip's offset
// tells which points went out: 2 for those edited before it is shown, 4 for those edited after it
// is hidden again.
TEST_F(MeshSyncTest, AMeshHiddenAtFirstExportsItsPointsWhenShownAndStaysHiddenThroughEdits) {
    TestMesh& mesh = addMesh("/World/hidden");
    edit(mesh.GetId()).Visible(false);
    syncAll(mesh);
    EXPECT_EQ(geometryOf(mesh).handle, nullptr);

    // An edit while hidden keeps it hidden and exports nothing.
    edit(mesh.GetId()).Primvar(HdTokens->points, HdInterpolationVertex, VtValue(quadStripPoints(1, 2.0f)));
    sync(mesh, HdChangeTracker::DirtyPoints);
    EXPECT_EQ(geometryOf(mesh).handle, nullptr);

    edit(mesh.GetId()).Visible(true);
    // Only visibility is reported here, so the topology and points must come from the changes left
    // over from the hidden syncs.
    sync(mesh, HdChangeTracker::DirtyVisibility);
    ASSERT_NE(geometryOf(mesh).handle, nullptr);
    EXPECT_EQ(vectors(geometryOf(mesh), "vertices")[0], GfVec3f(2, 0, 0));
    EXPECT_TRUE(paramBool(mesh.exportState.nodeHandle, "visible"));

    edit(mesh.GetId()).Visible(false);
    sync(mesh, HdChangeTracker::DirtyVisibility);
    edit(mesh.GetId()).Primvar(HdTokens->points, HdInterpolationVertex, VtValue(quadStripPoints(1, 4.0f)));
    sync(mesh, HdChangeTracker::DirtyPoints);
    EXPECT_FALSE(paramBool(mesh.exportState.nodeHandle, "visible"));
    // The mesh exported earlier stays as it was: the first point is still at x = 2, as the edit to
    // 4 waits until the mesh is shown.
    EXPECT_EQ(vectors(geometryOf(mesh), "vertices")[0], GfVec3f(2, 0, 0));
}

TEST_F(MeshSyncTest, AMeshWithoutPointsIsHiddenWithItsBitsKept) {
    // Scripted without the fixture's addMesh, which would author points along with the topology.
    add(HdPrimTypeTokens->mesh, SdfPath("/World/empty")).Topology(quadStripTopology(1));
    TestMesh& mesh = *meshes.emplace_back(std::make_unique<TestMesh>(SdfPath("/World/empty")));
    syncAll(mesh);
    EXPECT_EQ(geometryOf(mesh).handle, nullptr);
    edit(mesh.GetId()).Primvar(HdTokens->points, HdInterpolationVertex, VtValue(quadStripPoints(1)));
    // The topology is not reported again in this sync, so it is there only if the first one has
    // kept its bit.
    sync(mesh, HdChangeTracker::DirtyPoints);
    // The topology kept from the first sync is exported with the points.
    EXPECT_EQ(ints(geometryOf(mesh), "faces").size(), 6u);
}

TEST_F(MeshSyncTest, ARenderTagOutsideTheRenderedOnesExportsNothing) {
    TestMesh& mesh = addMesh("/World/guide");
    edit(mesh.GetId()).RenderTag(TfToken("guide"));
    syncAll(mesh);
    EXPECT_EQ(geometryOf(mesh).handle, nullptr);
    // Not even a node is made, so the prim leaves no trace in the scene.
    EXPECT_EQ(mesh.exportState.nodeHandle.handle, nullptr);
}

}  // namespace

namespace {

// The same mesh is synced at two debug levels. The triangulation has to come out alike in both;
// only the message about the string primvar depends on the level and appears at 3 but not at 2.
TEST_F(MeshSyncTest, FaceVaryingPrimvarsAreTriangulatedPerCornerOrReportedWhenTheyCannotBe) {
    struct FaceVaryingCase {
        int debugLevel;
        bool reported;
    };
    int n = 0;
    for (const FaceVaryingCase& c : {FaceVaryingCase{2, false}, FaceVaryingCase{3, true}}) {
        SCOPED_TRACE(c.debugLevel);
        exporter.renderSettings.debugLevel = c.debugLevel;
        TestMesh& mesh = addMesh("/World/corners" + std::to_string(n++));
        // Four different normals, so each exported one can be traced back to the corner it came
        // from.
        const VtArray<GfVec3f> corners{GfVec3f(0, 0, 1), GfVec3f(0, 1, 0), GfVec3f(1, 0, 0), GfVec3f(0, 0, -1)};
        edit(mesh.GetId())
            .Primvar(HdTokens->normals, HdInterpolationFaceVarying, VtValue(corners))
            .Primvar(TfToken("ids"), HdInterpolationFaceVarying, VtValue(VtIntArray{1, 2, 3, 4}))
            .Primvar(TfToken("names"), HdInterpolationFaceVarying, VtValue(VtStringArray{"a", "b", "c", "d"}));
        syncAll(mesh);
        const Kelo::Plugin plugin = geometryOf(mesh);
        // The fan (0, 1, 2), (0, 2, 3) of the quad's corners, one normal per triangle corner.
        EXPECT_EQ(ints(plugin, "faceNormals"), (std::vector<int>{0, 1, 2, 3, 4, 5}));
        // Corners 0 and 2 lie on the diagonal and appear in both triangles. They are written twice
        // and not merged, which makes 6 normals for 4 corners.
        EXPECT_EQ(vectors(plugin, "normals"),
                  (std::vector<GfVec3f>{corners[0], corners[1], corners[2], corners[0], corners[2], corners[3]}));
        // Integers triangulate as numbers (an integer reader's channel); texts cannot.
        const auto message = [&](const char* name) {
            // The text holds the mesh's path, so lines from the other case cannot be counted by
            // mistake.
            return "Failed to compute triangulated primvar " + std::string(name) + " for \"" + mesh.GetId().GetString() + "\".";
        };
        const std::vector<std::string> lines = traces();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), message("names")), c.reported ? 1 : 0);
        // The integer primvar must not be reported at either level, since it can be triangulated.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), message("ids")), 0);
    }
}

}  // namespace

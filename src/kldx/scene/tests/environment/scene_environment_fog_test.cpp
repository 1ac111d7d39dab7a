// The environment fog of a parsed scene: the first enabled fog among the
// environment settings' volumes sets the renderer's scattering fog.
#include "environment_scene_fixture.h"
#include "kldx/shading/plugin_manager_type_params.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_graph_manager.h"

namespace {

using kldx::Scene;

// The tests parse plug-in lists written as JSON and read back the renderer's scatter_fog options,
// the logged warnings, and the fog's graphs and gizmo triangles kept in scene->environment.
class SceneEnvironmentFog : public kldx_test::EnvironmentSceneTest {
 protected:
  // The default mask of -1 has all its bits set and stands for a full load, which may also switch
  // the fog off; a test passes kEnvironment for a partial one.
  void parseFogScene(const std::string& pluginsText, int32_t mask = -1) { parseScene(pluginsText, mask); }
};

// A fog of 400 steps of 0.5 units, the scene at 0.01 m per unit.
const char* kFogSettings = R"(
  {"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 0.01}},
  {"type": "SettingsEnvironment", "name": "environment",
    "params": {"environment_volume": {"plugins": ["off", "fog", "second"]}}},
  {"type": "EnvironmentFog", "name": "off", "params": {"enabled": 0, "distance": 99}},
  {"type": "EnvironmentFog", "name": "fog", "params": {"enabled": 1, "color": {"color": [0.5, 0.25, 1]},
    "emission": {"color": [0.1, 0.2, 0.3]}, "transparency": {"color": [0.4, 0.4, 0.4]}, "distance": 500,
    "use_height": 0, "height": 30, "affect_gi": 1, "scatter_gi": 0, "max_steps": 400, "step_size": 0.5,
    "cutoff_threshold": 0.02, "color_mult": 0.75, "emission_mult": 0.5}},
  {"type": "EnvironmentFog", "name": "second", "params": {"enabled": 1, "distance": 7}})";

TEST_F(SceneEnvironmentFog, FirstEnabledFogSetsTheOptionsWithItsStepsClamped) {
  // The fog named off comes first in the list but is not enabled, so it is passed over and does
  // not count among the two in the warning.
  parseFogScene(kFogSettings);
  EXPECT_TRUE(option("scatter_fog_enable").asBool());
  EXPECT_EQ(option("scatter_fog_color").asColor(), (KUtils::Color{0.5f, 0.25f, 1}));
  EXPECT_EQ(option("scatter_fog_emission").asColor(), (KUtils::Color{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(option("scatter_fog_transparency").asColor(), (KUtils::Color{0.4f, 0.4f, 0.4f}));
  // Lengths are turned into metres by the units' scale: 500 x 0.01 = 5.
  EXPECT_FLOAT_EQ(option("scatter_fog_distance_meters").asFloat(), 5.0f);
  // With use_height 0 the given height of 30, which would be 0.3 m, is replaced by one far above
  // any scene.
  EXPECT_FLOAT_EQ(option("scatter_fog_height_meters").asFloat(), 100000.0f) << "height unused";
  EXPECT_TRUE(option("scatter_fog_affect_sec_rays").asBool());
  EXPECT_FALSE(option("scatter_fog_scatter_gi").asBool());
  // The steps are cut from 400 to 100 and the step grows by the same factor of 4, from 0.5 x 0.01
  // = 0.005 m to 0.02 m, so the ray march still covers 2 m.
  EXPECT_EQ(option("scatter_fog_raymarch_max_steps").asInt(), 100);
  EXPECT_FLOAT_EQ(option("scatter_fog_raymarch_step_size_meters").asFloat(), 0.02f);
  EXPECT_FLOAT_EQ(option("scatter_fog_raymarch_cutoff").asFloat(), 0.02f);
  EXPECT_FLOAT_EQ(option("scatter_fog_color_tex_mult").asFloat(), 0.75f);
  EXPECT_FLOAT_EQ(option("scatter_fog_emission_tex_mult").asFloat(), 0.5f);
  EXPECT_EQ(option("scatter_fog_tex_mode").asInt(), 0);
  EXPECT_TRUE(option("scatter_fog_tex_enable_ground_fog").asBool());
  EXPECT_EQ(warningsContaining("Found 2 enabled environment fogs, but only one is supported. Using fog !"), 1);
  EXPECT_EQ(warningsContaining("Environment fog max steps clamped down from 400 to 100 to ensure real time "
                               "performance ! Step size changed from 0.005 to 0.020 to compensate !"),
            1);

  // The same fog again: nothing changed, so no second warning.
  parseFogScene(kFogSettings);
  // The log keeps the warnings of both loads, so a count of 1 means the second load added none.
  EXPECT_EQ(warningsContaining("max steps clamped down"), 1);
}

TEST_F(SceneEnvironmentFog, ScenesWithoutAFogSwitchItOffOnlyWhenForced) {
  // Switches the fog on first, so that the loads below have something to keep or to switch off.
  parseFogScene(kFogSettings);
  const char* noFog = R"(
    {"type": "SettingsEnvironment", "name": "environment", "params": {"environment_volume": {"plugins": ["box"]}}},
    {"type": "GeomStaticMesh", "name": "box", "params": {}})";
  parseFogScene(noFog, Scene::LoadContext::kEnvironment);
  EXPECT_TRUE(option("scatter_fog_enable").asBool()) << "an unforced load keeps the fog";
  // A volume plug-in of another type is named in a warning and skipped; it does not stop the load.
  EXPECT_EQ(warningsContaining("Ignoring unsupported volume plug-in : box (type GeomStaticMesh) !"), 1);
  parseFogScene(noFog);
  EXPECT_FALSE(option("scatter_fog_enable").asBool());
  // Switching off changes only the enable option: the distance is still the 5 m of the fog parsed
  // first.
  EXPECT_FLOAT_EQ(option("scatter_fog_distance_meters").asFloat(), 5.0f) << "the rest keeps its values";
}

TEST_F(SceneEnvironmentFog, HeightAppliesWhenUsed) {
  parseFogScene(R"(
    {"type": "SettingsUnitsInfo", "name": "units", "params": {"meters_scale": 0.1}},
    {"type": "SettingsEnvironment", "name": "environment", "params": {"environment_volume": {"plugins": ["fog"]}}},
    {"type": "EnvironmentFog", "name": "fog", "params": {"enabled": 1, "use_height": 1, "height": 30,
      "max_steps": 50, "step_size": 2}})");
  // At 0.1 m per unit the height is 30 x 0.1 = 3 m and the step 2 x 0.1 = 0.2 m. Fifty steps are
  // under the limit of 100, so the step is not stretched and no warning is logged.
  EXPECT_FLOAT_EQ(option("scatter_fog_height_meters").asFloat(), 3.0f);
  EXPECT_EQ(option("scatter_fog_raymarch_max_steps").asInt(), 50);
  EXPECT_FLOAT_EQ(option("scatter_fog_raymarch_step_size_meters").asFloat(), 0.2f);
  EXPECT_EQ(warningsContaining("clamped"), 0);
}

// The fog's textures become its two graphs, over the real shading-graph
// manager; a graph holding a texture without a node is dropped.
TEST_F(SceneEnvironmentFog, TexturedFogKeepsTheGraphsThatCompleteAndSetsTheTextureOptions) {
  const kldx::PluginManagerTypeParams typeParams(plugins.get());
  // The manager gets a pointer to typeParams, which is declared first and so outlives it. The hub
  // must point to the manager before the scene is parsed, as parsing makes the graphs.
  kldx::ShadingGraphManager manager({}, &typeParams);
  hub.shadingGraphManager = manager.sceneRole();
  // The texture text is put inside the fog's params right after max_steps, so it has to begin with
  // a comma; an empty text gives a fog without textures.
  const auto fogWith = [](const std::string& textures) {
    return R"({"type": "SettingsEnvironment", "name": "environment", "params": {"environment_volume": {"plugins": ["fog"]}}},
      {"type": "TexChecker", "name": "checker", "params": {}},
      {"type": "TexSky", "name": "sky", "params": {}},
      {"type": "EnvironmentFog", "name": "fog", "params": {"enabled": 1, "max_steps": 10)" +
           textures + "}}";
  };
  parseFogScene(fogWith(R"(, "density_tex": {"plugin": "checker"}, "transparency_tex": {"plugin": "sky"},
      "color_tex": {"plugin": "checker"})"));
  // A reference into the scene, read before the next parse replaces the graphs.
  const kldx::SceneEnvironment::EnvironmentFogGraphs& g = scene->environment.fogGraphs;
  // Density and transparency share one graph. The checker alone would work, but TexSky has no
  // node, so the graph is dropped together with its density texture.
  EXPECT_EQ(g.density, nullptr) << "a texture without a node fails the density graph";
  EXPECT_EQ(g.densityTexture, nullptr);
  ASSERT_NE(g.colour, nullptr);
  EXPECT_TRUE(g.colour->finalized);
  // Colour and emission share the other graph, which is complete with just one of them set: the
  // emission texture stays null.
  EXPECT_EQ(g.colour->name, "Global Environment Fog Color and Emission");
  ASSERT_NE(g.colourTexture, nullptr);
  EXPECT_STREQ(g.colourTexture->type->name, "TexChecker");
  EXPECT_EQ(g.emissionTexture, nullptr);
  // Only the colour graph is counted, so the failed density graph was not left behind in the
  // manager.
  EXPECT_EQ(manager.graphCount(), 1u);
  EXPECT_TRUE(option("scatter_fog_has_color_tex").asBool());
  EXPECT_FALSE(option("scatter_fog_has_emission_tex").asBool());
  // With a texture in use the mode goes from 0 to 2 and the ground fog is switched off; the fog
  // without textures below sets both back.
  EXPECT_EQ(option("scatter_fog_tex_mode").asInt(), 2);
  EXPECT_FALSE(option("scatter_fog_tex_enable_ground_fog").asBool());

  // A fog without textures replaces the graphs by none.
  parseFogScene(fogWith(""));
  EXPECT_EQ(scene->environment.fogGraphs.colour, nullptr);
  // The count shows that the old colour graph was destroyed and not merely dropped from the scene.
  EXPECT_EQ(manager.graphCount(), 0u);
  EXPECT_FALSE(option("scatter_fog_has_color_tex").asBool());
  EXPECT_EQ(option("scatter_fog_tex_mode").asInt(), 0);
  EXPECT_TRUE(option("scatter_fog_tex_enable_ground_fog").asBool());
  // The scene goes before the local manager does, because its graphs live there; the hub then gets
  // the fixture's graphs back, so that it does not keep a pointer to a destroyed object.
  scene.reset();
  hub.shadingGraphManager = &graphs;
}

TEST_F(SceneEnvironmentFog, ClearingTheSceneDestroysTheFogsGraphs) {
  const kldx::PluginManagerTypeParams typeParams(plugins.get());
  kldx::ShadingGraphManager manager({}, &typeParams);
  hub.shadingGraphManager = manager.sceneRole();
  parseFogScene(R"({"type": "SettingsEnvironment", "name": "environment",
      "params": {"environment_volume": {"plugins": ["fog"]}}},
    {"type": "TexChecker", "name": "checker", "params": {}},
    {"type": "EnvironmentFog", "name": "fog", "params": {"enabled": 1, "color_tex": {"plugin": "checker"}}})");
  // Makes sure there is a graph to destroy; otherwise the checks after the clear would hold
  // without it.
  ASSERT_NE(scene->environment.fogGraphs.colour, nullptr);
  ASSERT_EQ(manager.graphCount(), 1u);
  // Kept past the clear, a graph would later release sequences the cleared
  // registry has already deleted.
  scene->clear(Scene::kUsable);
  EXPECT_EQ(scene->environment.fogGraphs.colour, nullptr);
  EXPECT_EQ(scene->environment.fogGraphs.colourTexture, nullptr);
  EXPECT_EQ(manager.graphCount(), 0u);
  // Same order as above: first the scene, then the hub's pointer, and the manager last at the end
  // of the test.
  scene.reset();
  hub.shadingGraphManager = &graphs;
}


// Two triangles of one mesh (a third names a vertex it lacks) under two
// gizmos, one placed by its transform; a gizmo without a mesh holds none.
const char* kGizmoFog = R"(
  {"type": "SettingsEnvironment", "name": "environment", "params": {"environment_volume": {"plugins": ["fog"]}}},
  {"type": "GeomStaticMesh", "name": "mesh", "params": {"vertices": {"vectors": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]]},
    "faces": {"ints": [0, 1, 2, 0, 1, 3, 0, 9, 1]}}},
  {"type": "EnvFogMeshGizmo", "name": "placed", "params": {"geometry": {"plugin": "mesh"},
    "transform": {"transform": [2, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7]}}},
  {"type": "EnvFogMeshGizmo", "name": "empty", "params": {}},
  {"type": "EnvFogMeshGizmo", "name": "plain", "params": {"geometry": {"plugin": "mesh"}}},
  {"type": "EnvironmentFog", "name": "fog", "params": {"enabled": 1, "gizmos": {"plugins": ["placed", "empty", "plain"]}}})";

TEST_F(SceneEnvironmentFog, GizmosGiveTheFogTheirMeshesTrianglesInWorldSpace) {
  parseFogScene(kGizmoFog);
  EXPECT_TRUE(option("scatter_fog_enable").asBool());
  const auto& t = scene->environment.fogGizmoTriangles();
  // Two gizmos with two triangles each. The mesh's third face names vertex 9 of only four and is
  // left out, and the gizmo without a mesh adds nothing.
  ASSERT_EQ(t.size(), 4u);
  // Exact comparison is fine here, since small whole numbers and their sums and products have no
  // rounding error in a float.
  const auto same = [](const gpu::shaders::float3& a, const gpu::shaders::float3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
  };
  // The first nine numbers of the transform are the matrix and the last three the offset, so the
  // vertex at the origin lands on the offset itself.
  EXPECT_TRUE(same(t[0].a, {5, 6, 7}));
  // Vertex (1, 0, 0) becomes (2 x 1 + 5, 6, 7). Moving before scaling would give x = 12.
  EXPECT_TRUE(same(t[0].b, {7, 6, 7})) << "scaled along x, then moved";
  // The second face ends in vertex 3, (0, 0, 1), which the offset takes to (5, 6, 8).
  EXPECT_TRUE(same(t[1].c, {5, 6, 8}));
  // The third triangle is the first of the gizmo without a transform, so its vertices keep the
  // mesh's own coordinates.
  EXPECT_TRUE(same(t[2].b, {1, 0, 0}));
  EXPECT_EQ(t[0].gizmo, 0u);
  EXPECT_EQ(t[1].gizmo, 0u);
  // The index is the place in the fog's list, where the empty gizmo still takes up number 1.
  EXPECT_EQ(t[2].gizmo, 2u) << "each gizmo has its place in the list";
  EXPECT_TRUE(scene->environment.fogGizmosChanged());
  EXPECT_EQ(warningsContaining("Environment fog gizmo empty has no mesh; it holds no fog !"), 1);

  // A new scene without a fog forgets them.
  parseFogScene(R"({"type": "SettingsUnitsInfo", "name": "units", "params": {}})");
  EXPECT_TRUE(scene->environment.fogGizmoTriangles().empty());
}

// A left-handed scene's gizmos are mirrored in X with its objects.
TEST_F(SceneEnvironmentFog, ALeftHandedScenesGizmosAreMirroredLikeItsObjects) {
  // The units entry ends with a comma so that the shared plug-in list can follow it.
  parseFogScene(std::string(R"({"type": "SettingsUnitsInfo", "name": "units", "params": {"coordinate_system": 1}},)") +
                kGizmoFog);
  const auto& t = scene->environment.fogGizmoTriangles();
  ASSERT_EQ(t.size(), 4u);
  // Mirroring comes after the gizmo's transform: x = 1 becomes 7 and then -7. Mirrored first, it
  // would end at -2 + 5 = 3.
  EXPECT_EQ(t[0].b.x, -7.0f);
  EXPECT_EQ(t[0].b.y, 6.0f);
  // The gizmo without a transform is mirrored as well, from 1 to -1.
  EXPECT_EQ(t[2].b.x, -1.0f);
}

// A gizmo's geometry may wrap its mesh, once or twice over, as the scene's
// objects do; each wrapper gives the triangles of the mesh inside it.
TEST_F(SceneEnvironmentFog, GizmosTakeTheMeshesTheirGeometryWraps) {
  parseFogScene(R"(
    {"type": "SettingsEnvironment", "name": "environment", "params": {"environment_volume": {"plugins": ["fog"]}}},
    {"type": "GeomStaticMesh", "name": "mesh", "params": {"vertices": {"vectors": [[0, 0, 0], [1, 0, 0], [0, 1, 0]]},
      "faces": {"ints": [0, 1, 2]}}},
    {"type": "GeomStaticSmoothedMesh", "name": "smoothed", "params": {"mesh": {"plugin": "mesh"}}},
    {"type": "GeomDisplacedMesh", "name": "displaced", "params": {"mesh": {"plugin": "smoothed"}}},
    {"type": "EnvFogMeshGizmo", "name": "once", "params": {"geometry": {"plugin": "smoothed"}}},
    {"type": "EnvFogMeshGizmo", "name": "twice", "params": {"geometry": {"plugin": "displaced"},
      "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 4]}}},
    {"type": "EnvironmentFog", "name": "fog", "params": {"enabled": 1, "gizmos": {"plugins": ["once", "twice"]}}})");
  EXPECT_TRUE(option("scatter_fog_enable").asBool());
  const auto& t = scene->environment.fogGizmoTriangles();
  // One triangle for each gizmo: the mesh is reached through one wrapper for the first, and
  // through the displaced and then the smoothed mesh for the second.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].gizmo, 0u);
  EXPECT_EQ(t[0].b.x, 1.0f);
  EXPECT_EQ(t[1].gizmo, 1u);
  // Vertex (0, 1, 0) is moved by (0, 0, 4) to (0, 1, 4).
  EXPECT_EQ(t[1].c.y, 1.0f);
  EXPECT_EQ(t[1].c.z, 4.0f) << "placed by its own gizmo's transform";
  // A wrapper whose inner mesh was not found would be reported like a gizmo without geometry, so
  // the count also covers the lookup.
  EXPECT_EQ(warningsContaining("has no mesh"), 0);
}

TEST_F(SceneEnvironmentFog, AFogWhoseGizmosHoldNoMeshIsOff) {
  parseFogScene(R"(
    {"type": "SettingsEnvironment", "name": "environment", "params": {"environment_volume": {"plugins": ["fog"]}}},
    {"type": "EnvFogMeshGizmo", "name": "empty", "params": {}},
    {"type": "EnvironmentFog", "name": "fog", "params": {"enabled": 1, "gizmos": {"plugins": ["empty"]}}})");
  // The fog is off although its enabled parameter is 1. This applies to a fog that lists gizmos;
  // one without a list, as in the first test, stays on.
  EXPECT_FALSE(option("scatter_fog_enable").asBool());
  EXPECT_TRUE(scene->environment.fogGizmoTriangles().empty());
  // The second fog in the text is the plug-in's name.
  EXPECT_EQ(warningsContaining("Environment fog fog: its gizmos hold no triangles, the fog is off !"), 1);
}

}  // namespace

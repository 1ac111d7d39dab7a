/*
 * Checks what the exporter remembers between syncs: geometries, fog gizmos, field users, light
 * links, primvar names, cameras, named objects, textures and materials, and the wildcard matcher
 * used to pick names. RegistryTest registers five geometries and runs selection, plug-in
 * collection, environment volumes and field users over them. The ExporterRegistries tests build an
 * exporter on a null renderer pointer, since they look only at its bookkeeping and need no scene.
 * The NamePattern tests call the matcher directly, both for its syntax and for its running time.
 */
#include "exporter_fixture.h"

#include "hdKelo/exporter/name_pattern.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Registers the geometries in a fixed order that the tests rely on: index 0 is /World/A and index
// 1 is /World/B1. They start without a plug-in; a test that needs one sets nodeHandle itself.
class RegistryTest : public ExporterTest {
protected:
    RegistryTest() {
        for (const char* path : {"/World/A", "/World/B1", "/World/Bar", "/World/Group/Mesh", "/Other"})
            geometries.emplace_back(path);
        // The exporter is given the address of each geometry, so the elements must not move once
        // they are registered.
        for (FixtureGeometry& g : geometries) exporter.addGeometry(SdfPath(g.path), &g);
    }
    // Runs a selection and returns the paths sorted, so that the tests do not depend on the order
    // in which the exporter lists its nodes. The cast back is valid because the constructor
    // registers nothing but FixtureGeometry objects.
    std::vector<std::string> selected(const std::string& names, bool include) {
        std::vector<HdKeloGeometryInterface*> out;
        exporter.selectNodes(names, out, include);
        std::vector<std::string> paths;
        for (HdKeloGeometryInterface* g : out) paths.push_back(static_cast<FixtureGeometry*>(g)->path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    std::deque<FixtureGeometry> geometries;  // prims stay where they are
};

TEST_F(RegistryTest, SelectionMatchesNamesAndWildcards) {
    using Paths = std::vector<std::string>;
    struct Case {
        const char* names;
        bool include;
        Paths expected;
    };
    // `include` false returns the complement: the first name list matches three of the five paths,
    // so the same list with false leaves /Other and /World/Group/Mesh.
    for (const Case& c : {
             Case{"/World/A /World/B*", true, {"/World/A", "/World/B1", "/World/Bar"}},
             Case{"/World/B* /World/B1", true, {"/World/B1", "/World/Bar"}},
             Case{"/World/A /World/B*", false, {"/Other", "/World/Group/Mesh"}},
             Case{"", true, {}},
             Case{" \t\n", true, {}},
             Case{"", false, {"/Other", "/World/A", "/World/B1", "/World/Bar", "/World/Group/Mesh"}},
             Case{"/World/*", true, {"/World/A", "/World/B1", "/World/Bar", "/World/Group/Mesh"}},
             Case{"/World/B?", true, {"/World/B1"}},
             Case{"/World/[!AB]*", true, {"/World/Group/Mesh"}},
             Case{"/world/a", true, {}},
         })
        EXPECT_EQ(selected(c.names, c.include), c.expected) << c.names << " " << c.include;
}

TEST_F(RegistryTest, CollectedPluginsAreTheSelectedNodes) {
    // The pattern below matches four geometries but only this one has a plug-in, so the set holds
    // one entry: nodes without a handle are left out.
    geometries[0].state.nodeHandle = make("|World|A", "Node");
    HdKeloPluginSet plugins;
    exporter.collectNodePlugins("/World/*", plugins, true);
    ASSERT_EQ(plugins.size(), 1u);
    EXPECT_EQ(plugins.begin()->handle, geometries[0].state.nodeHandle.handle);
    EXPECT_EQ(exporter.findGeometry(SdfPath("/World/A")), &geometries[0]);
    exporter.addGeometry(SdfPath("/World/A"), &geometries[1]);  // an entry keeps its prim
    EXPECT_EQ(exporter.findGeometry(SdfPath("/World/A")), &geometries[0]);
    // Removal goes by path alone, so it drops the entry whichever geometry the last addGeometry
    // call passed.
    exporter.removeGeometry(SdfPath("/World/A"));
    EXPECT_EQ(exporter.findGeometry(SdfPath("/World/A")), nullptr);
}

// The environment volume is written only when three things hold at once: the scene is top level,
// an environment plug-in exists, and at least one registered gizmo is a fog gizmo. The steps below
// supply them one after the other.
TEST_F(RegistryTest, EnvironmentVolumesNameTheFogGizmosOfATopLevelScene) {
    geometries[0].state.nodeHandle = make("|gizmo", "EnvFogMeshGizmo");
    geometries[0].state.geometryKind = HdKeloGeometryKind::EnvironmentFogGizmo;
    geometries[1].state.nodeHandle = make("|plain", "Node");
    // All five are registered as gizmos, but only the first has the fog kind. The second has a
    // plug-in without that kind, and the list written later has one value.
    for (FixtureGeometry& g : geometries) exporter.setEnvironmentGizmo(SdfPath(g.path), &g, true);
    exporter.sceneState.isTopLevel = 1;
    exporter.updateEnvironmentVolumes();  // no environment plug-in yet
    // Still the two nodes made above: the update does not create an environment plug-in when it
    // finds none.
    EXPECT_EQ(pluginCount(), 2);
    const Kelo::Plugin environment = make("|env", "SettingsEnvironment");
    // The recorder is attached before the updates that matter, so an unwanted write from the
    // nested scene would show up in `writes`.
    record(environment, "environment_volume");
    exporter.sceneState.isTopLevel = 0;
    exporter.updateEnvironmentVolumes();  // nested scene
    EXPECT_TRUE(writes.empty());
    exporter.sceneState.isTopLevel = 1;
    exporter.updateEnvironmentVolumes();
    EXPECT_EQ(writes, (WriteLog{"environment_volume values 1 t=0"}));
    // The kind is looked up at each update, not stored at registration. With no fog gizmo left the
    // parameter is not written again, not even with an empty list, so the count stays at 1.
    geometries[0].state.geometryKind = HdKeloGeometryKind::Plain;
    exporter.updateEnvironmentVolumes();  // nothing to name: nothing written
    EXPECT_EQ(writes.size(), 1u);
}

TEST_F(RegistryTest, FieldUsersAreMarkedDirtyWhenTheirFieldChanges) {
    HdChangeTracker tracker;
    // The prims enter the tracker with no dirty bits, so whatever is set at the end comes from
    // markFieldUsersDirty.
    for (FixtureGeometry& g : geometries) tracker.RprimInserted(SdfPath(g.path), 0);
    const SdfPath density("/Vol/density");
    exporter.addFieldUser(density, &geometries[0]);
    exporter.addFieldUser(density, &geometries[1]);
    exporter.addFieldUser(SdfPath("/Vol/temperature"), &geometries[1]);
    // Takes the geometry away from each field it uses, not just one: it was a user of both density
    // and temperature and must stay at 0 when both are marked.
    exporter.removeFieldUser(&geometries[1]);
    exporter.markFieldUsersDirty(tracker, density, 0x400000);
    exporter.markFieldUsersDirty(tracker, SdfPath("/Vol/temperature"), 0x400000);
    // A field nobody uses is accepted and marks nothing.
    exporter.markFieldUsersDirty(tracker, SdfPath("/Vol/none"), 0x400000);
    EXPECT_EQ(tracker.GetRprimDirtyBits(SdfPath(geometries[0].path)), 0x400000u);
    EXPECT_EQ(tracker.GetRprimDirtyBits(SdfPath(geometries[1].path)), 0u);
}

TEST(ExporterRegistries, ChangeBitsOnlyForRealChanges) {
    // The exporter takes the address of a renderer pointer. This one points to null, so the
    // exporter has no renderer to write to.
    Kelo::KeloRenderer* none = nullptr;
    const SdfPath path("/Fog");
    struct Case {
        const char* what;
        std::function<void(HdKeloExporter&)> steps;
        std::uint32_t bits;
    };
    // The handle is a made-up address that serves as an identity. It must not be dereferenced, so
    // the steps below may only use it as a key.
    const Kelo::Plugin light{nullptr, reinterpret_cast<::Plugin*>(std::uintptr_t{16}), 0};
    // Each row gets a new exporter, so its bits come from its own steps. Gizmo changes raise 0x10
    // and light linking raises 0x200. Removing a gizmo that was not there raises nothing, but
    // removing links raises 0x200 even for a path that had none.
    for (const Case& c : std::vector<Case>{
             {"gizmo added", [&](HdKeloExporter& e) { e.setEnvironmentGizmo(path, nullptr, true); }, 0x10},
             {"gizmo removed twice",
              [&](HdKeloExporter& e) {
                  e.setEnvironmentGizmo(path, nullptr, true);
                  e.setEnvironmentGizmo(path, nullptr, false);
              },
              0x10},
             {"absent gizmo removed", [&](HdKeloExporter& e) { e.setEnvironmentGizmo(path, nullptr, false); }, 0},
             {"link token", [&](HdKeloExporter& e) { e.setLightLinkToken(light, TfToken("c"), 0); }, 0x200},
             {"shadow token", [&](HdKeloExporter& e) { e.setLightLinkToken(light, TfToken("c"), 1); }, 0x200},
             {"categories", [&](HdKeloExporter& e) { e.setLightLinking(light, {TfToken("a")}, path); }, 0x200},
             {"no categories", [&](HdKeloExporter& e) { e.setLightLinking(light, {}, path); }, 0x200},
             {"links removed", [&](HdKeloExporter& e) { e.removeLightLinking(path); }, 0x200},
             {"mesh light", [&](HdKeloExporter& e) { e.addMeshLight(path); }, 0},
         }) {
        HdKeloExporter exporter(&none);
        c.steps(exporter);
        EXPECT_EQ(exporter.changes(), c.bits) << c.what;
    }
}

TEST(ExporterRegistries, PrimvarFilterAndRenderTags) {
    Kelo::KeloRenderer* none = nullptr;
    HdKeloExporter exporter(&none);
    const TfToken st("st");
    // Filtering is on by default: a primvar counts as required only after someone has asked for
    // it.
    EXPECT_FALSE(exporter.isPrimvarRequired(st));
    EXPECT_TRUE(exporter.requirePrimvar(st));
    // The result tells whether the name is new, so a second request for `st` answers false.
    EXPECT_FALSE(exporter.requirePrimvar(st));
    EXPECT_TRUE(exporter.isPrimvarRequired(st));
    // With the filter off any name counts as required, and requirePrimvar has nothing new to
    // report.
    exporter.renderSettings.filterPrimvars.update(VtValue(false), 0);
    EXPECT_TRUE(exporter.isPrimvarRequired(TfToken("other")));
    EXPECT_FALSE(exporter.requirePrimvar(TfToken("other")));
    exporter.renderSettings.filterPrimvars.update(VtValue(true), 0);
    // The request made while the filter was off was not remembered; otherwise `other` would still
    // be required here.
    EXPECT_FALSE(exporter.isPrimvarRequired(TfToken("other")));
    for (const char* tag : {"geometry", "guide", ""}) EXPECT_TRUE(exporter.isRenderTagActive(TfToken(tag)));
}

TEST(ExporterRegistries, PrimvarNamesAndUserAttributes) {
    Kelo::KeloRenderer* none = nullptr;
    HdKeloExporter exporter(&none);
    // The request uses the mapped name. That is why displayColor, which becomes Cd, counts as a
    // user attribute below, while displayOpacity, which becomes Alpha, does not.
    exporter.requirePrimvar(TfToken("Cd"));
    // The second way to become a user attribute is to be in this set, as myAttr is. The `kelo:`
    // names in the table qualify without either.
    const std::set<TfToken> names{TfToken("myAttr")};
    struct Case {
        const char* name;
        const char* becomes;
        bool isUser;
    };
    for (const Case& c : {Case{"st", "uv", false}, Case{"displayColor", "Cd", true},
                          Case{"displayOpacity", "Alpha", false}, Case{"displayAlpha", "Alpha", false},
                          Case{"kelo:ObjProperties_objectID", "Kelo_ObjectID", true},
                          Case{"kelo:ObjProperties_sssID", "Kelo_SSS_SurfaceID", true},
                          Case{"kelo:lpe_label", "lpe_label", true}, Case{"myAttr", "myAttr", true},
                          Case{"other", "other", false}}) {
        // isUserAttribute rewrites the token it is given to the mapped name, so it gets a copy of
        // its own and the call to mapPrimvarName below starts from the original name.
        TfToken name(c.name);
        EXPECT_EQ(exporter.isUserAttribute(names, name), c.isUser) << c.name;
        EXPECT_EQ(name.GetString(), c.becomes) << c.name;
        // mapPrimvarName leaves the `kelo:` names of the table as they are; only isUserAttribute
        // turns kelo:lpe_label into lpe_label.
        EXPECT_EQ(exporter.mapPrimvarName(TfToken(c.name)).GetString(),
                  std::string(c.name).starts_with("kelo:") ? c.name : c.becomes);
    }
}

TEST(ExporterRegistries, NamedObjectsCamerasAndMeshLights) {
    Kelo::KeloRenderer* none = nullptr;
    HdKeloExporter exporter(&none);
    int first = 0, second = 0;
    exporter.registerNamedObject(SdfPath("/L"), &first);
    // A path that is already taken keeps its first object, and the second registration is ignored.
    // Objects go in under an SdfPath but are looked up by the path's text.
    exporter.registerNamedObject(SdfPath("/L"), &second);
    EXPECT_EQ(exporter.findNamedObject("/L"), &first);
    exporter.unregisterNamedObject(SdfPath("/L"));
    EXPECT_EQ(exporter.findNamedObject("/L"), nullptr);
    FixtureCamera camera;
    exporter.registerCamera(SdfPath("/Cam"), &camera);
    EXPECT_EQ(exporter.findCamera("/Cam"), &camera);
    exporter.unregisterCamera(SdfPath("/Cam"));
    EXPECT_EQ(exporter.findCamera("/Cam"), nullptr);
    exporter.addMeshLight(SdfPath("/M"));
    EXPECT_TRUE(exporter.isMeshLight(SdfPath("/M")));
    exporter.removeMeshLight(SdfPath("/M"));
    EXPECT_FALSE(exporter.isMeshLight(SdfPath("/M")));
}

TEST(ExporterRegistries, TextureUsersAndSyncedMaterials) {
    Kelo::KeloRenderer* none = nullptr;
    HdKeloExporter exporter(&none);
    // Materials and plug-ins are made-up addresses again, used as keys and never dereferenced.
    const auto* first = reinterpret_cast<const HdKeloMaterial*>(std::uintptr_t{8});
    const auto* second = reinterpret_cast<const HdKeloMaterial*>(std::uintptr_t{16});
    const Kelo::Plugin a{nullptr, reinterpret_cast<::Plugin*>(std::uintptr_t{32}), 0};
    const Kelo::Plugin b{nullptr, reinterpret_cast<::Plugin*>(std::uintptr_t{64}), 0};
    exporter.addTextureFileUser("wood.png", first, a);
    exporter.addTextureFileUser("wood.png", first, a);
    exporter.addTextureFileUser("wood.png", second, b);
    exporter.addTextureUser("wood.png", a);
    // Drops the material's entry under the file and leaves other materials alone: the second one
    // keeps its single plug-in. The file's own entry has to survive as well, or at() below would
    // throw.
    exporter.forgetMaterial(first);
    const auto& byMaterial = exporter.getTextureFileUsers().at("wood.png");
    EXPECT_FALSE(byMaterial.contains(first));
    ASSERT_TRUE(byMaterial.contains(second));
    EXPECT_EQ(byMaterial.at(second).size(), 1u);
    // These users are kept apart from the ones filed by material: the count is one, from
    // addTextureUser, although the file was also registered for two materials.
    EXPECT_EQ(exporter.getTextureUsers().at("wood.png").size(), 1u);
    exporter.setMaterialSynced(SdfPath("/M"), true);
    EXPECT_TRUE(exporter.isMaterialSynced(SdfPath("/M")));
    exporter.removeSyncedMaterial(SdfPath("/M"));
    EXPECT_FALSE(exporter.isMaterialSynced(SdfPath("/M")));
}

TEST(NamePattern, ShellWildcards) {
    struct Case {
        const char* pattern;
        const char* subject;
        bool caseSensitive;
        bool matches;
    };
    for (const Case& c : {
             // `]` closes a set even as its first character, so `[]` is an empty set that matches
             // nothing and `[!]` matches any character. A set that is not closed matches nothing,
             // not even the same text. A backslash makes the next character literal, and at the
             // end of a pattern it stands for itself. In `*a?` on /a/ab the star must let go of
             // the first `a`: taking it would leave `?` on the slash with text remaining, so the
             // match is found at the last `a`.
             Case{"*", "", true, true},
             Case{"*", "/a/b", true, true},
             Case{"/a/**", "/a/b/c", true, true},
             Case{"?", "", true, false},
             Case{"a?c", "a/c", true, true},
             Case{"[ab]x", "bx", true, true},
             Case{"[a-c]x", "dx", true, false},
             Case{"[!a-c]x", "dx", true, true},
             Case{"[^a]x", "ax", true, false},
             Case{"[]x", "]x", true, false},
             Case{"[!]x", "qx", true, true},
             Case{"[a-]", "-", true, true},
             Case{"[\\]]", "]", true, true},
             Case{"a[b", "a[b", true, false},
             Case{"*[", "x[", true, false},
             Case{"a\\*", "a*", true, true},
             Case{"a\\*", "ab", true, false},
             Case{"a\\", "a\\", true, true},
             Case{"ABC", "abc", true, false},
             Case{"ABC", "abc", false, true},
             Case{"[A-C]", "b", false, true},
             Case{"abc", "abcd", true, false},
             Case{"*b*d", "/abcabd", true, true},
             Case{"*a?", "/a/ab", true, true},
             Case{"/W*/Box[0-9]", "/World/Sub/Box7", true, true},
             Case{"*x*y", "/x/z", true, false},
         })
        EXPECT_EQ(matchNamePattern(c.pattern, c.subject, c.caseSensitive), c.matches)
            << c.pattern << " " << c.subject << " " << c.caseSensitive;
    // A null pattern or subject is a plain mismatch, not a crash.
    EXPECT_FALSE(matchNamePattern(nullptr, "a", true));
    EXPECT_FALSE(matchNamePattern("a", nullptr, true));
}

TEST(NamePattern, ManyStarsOnALongPathFinishAtOnce) {
    // Each star could take any suffix: trying them all would not end.
    const std::string path = "/" + std::string(20000, 'a');
    // The steady clock does not jump when the system time is set. The one-second limit covers both
    // matches; the first is the hard one, because the path has no `b` and no choice of star
    // lengths can succeed.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(matchNamePattern("*a*a*a*a*a*a*a*a*a*a*a*a*b", path.c_str(), true));
    EXPECT_TRUE(matchNamePattern("*a*a*a*a*a*a*a*a*a*a*a*a", path.c_str(), true));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

}  // namespace

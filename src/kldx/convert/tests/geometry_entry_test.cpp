// The geometry entry: displacement and subdivision settings, wrappers,
// geometry time, mesh-file frames and proxies loaded through the importer.

#include "kldx/convert/geometry/geometry_entry.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "accel_tlas_fixture.h"
#include "alembic/alembic_mesh_file.h"
#include "kldx/tasks/kldx_task_manager.h"
#include "kutils/threads/thread_manager.h"
#include "render_log_capture.h"
#include "stub_scene_fixture.h"

namespace {

using kldx::DisplacementSettings;

TEST(SubdivsToLevel, Table) {
  // The mapping is a table of its own and does not grow with the count: 8 gives 5, 9 drops to 1
  // and 64 gives 2. Counts of 0 and below give 0. The neighbouring 8 and 9 are used again below as
  // `max_subdivs` of "s8" and "s9".
  const std::pair<int32_t, int32_t> rows[] = {{-4, 0}, {0, 0}, {1, 1},  {3, 1},    {4, 2},     {7, 5},
                                              {8, 5},  {9, 1}, {64, 2}, {1024, 3}, {32768, 5}, {256, 2}};
  for (const auto& [count, level] : rows) EXPECT_EQ(kldx::subdivsToLevel(count), level) << count;
}

TEST(GeometryTime, MillisecondsAreRoundedFirst) {
  // The time goes to whole milliseconds before it goes to a whole frame. 2.4994 becomes 2499 ms,
  // which is below the half and gives 2, while 2.4996 becomes 2500 ms and gives 3. Rounding once
  // would give 2 for both.
  EXPECT_EQ(kldx::geometryTime(2.4994), 2.0);
  EXPECT_EQ(kldx::geometryTime(2.4996), 3.0);
  EXPECT_EQ(kldx::geometryTime(-0.2), 0.0);
}

TEST(MeshFileFrame, OverrideModes) {
  struct Case {
    int32_t overrideMode;
    int32_t length;
    float frame;
    double time;
    int32_t expected;
    bool animated;
  };
  // Mode 1 wraps the time into the length: time 6 with length 4 gives frame 2, and a length of 1
  // leaves frame 0, which is not animated. Mode 2 takes `frame` instead of the time and cuts its
  // fraction, so 3.7 gives 3. Mode 0 cuts the time itself, 5.5 to 5. Frames beyond the int32 range
  // stop at its ends instead of overflowing in the conversion.
  const Case cases[] = {
      {1, 1, 0, 7, 0, false},
      {1, 4, 0, 6, 2, true},
      {2, 0, 3.7f, 9, 3, true},
      {0, 0, 0, 5.5, 5, false},
      {2, 0, 1e30f, 0, INT32_MAX, true},
      {2, 0, -1e30f, 0, INT32_MIN, true},
  };
  for (const Case& c : cases) {
    kldx::MeshFileAnimSettings a;
    a.overrideMode = c.overrideMode;
    a.length = c.length;
    a.frame = c.frame;
    a.time = c.time;
    // Starts out false, so the rows that expect true show that the call sets it.
    bool animated = false;
    EXPECT_EQ(kldx::meshFileFrame(a, animated), c.expected) << c.overrideMode;
    EXPECT_EQ(animated, c.animated) << c.overrideMode;
  }
}

// Displacement textures numbered by the connecting plug-in's name.
class NamedTextures final : public kldx::DisplacementTextures {
 public:
  int32_t displacementTexture(const kldx::RendererPlugin* plugin, const char* parameter) override {
    const int index = kldx::findParamIndex(plugin, parameter);
    // The id is 40 plus the parameter's index in the plug-in, and it is given when a plug-in is
    // connected there. An unconnected parameter yields `kNoMaterialId`, which the loader has to
    // take as "no displacement".
    return kldx::readPluginParamByIndex(plugin, index, 0, nullptr, nullptr) ? 40 + index : kldx::kNoMaterialId;
  }
  // Every texture counts as time dependent, so the loader is expected to put the id of a
  // displacing texture into the `animated` set.
  bool isTimeDependent(int32_t) override { return true; }
};

class DisplacedMeshTest : public kldx_test::StubSceneTest {
 protected:
  // Loads one wrapper or mesh by type and name into fresh settings. `scene` is the shared member,
  // so a flag a test changes on it holds for the loads that follow. `requested` receives the
  // loader's out-flag for tests that ask for it.
  DisplacementSettings load(const char* type, const char* name, bool* requested = nullptr) {
    bool flag = false;
    DisplacementSettings settings;
    kldx::loadDisplacedMesh(named(type, name), scene, flag, settings);
    if (requested) *requested = flag;
    return settings;
  }
  NamedTextures textures;
  std::unordered_set<int32_t> animated;
  // Filled by position. The 2 and the 0.5 are the scene-wide values used by plug-ins that keep
  // `use_globals`: "global" below gets level 2, and "vectorColour" gets the amount 4 * 0.5 = 2.
  kldx::DisplacementScene scene{&textures, &animated, false, 2, 0.5f, false};
  kldx_test::LogCapture log;
};

TEST_F(DisplacedMeshTest, SubdivisionLevels) {
  // Each mesh isolates one rule. "osd7" goes through the level table (7 gives 5), a negative level
  // gives 0, and `osd_subdiv_enable` 0 switches off a level that is set. A smoothed mesh uses its
  // own `max_subdivs` when `use_globals` is 0 and the scene's value otherwise. "empty" has no mesh
  // to smooth and stays at 0, and "bare" displaces nothing, so the level of the mesh it wraps is
  // not taken over either.
  read(R"({"type": "GeomStaticMesh", "name": "plain", "params": {}},
          {"type": "GeomStaticMesh", "name": "osd7", "params": {"osd_subdiv_level": 7}},
          {"type": "GeomStaticMesh", "name": "osdNegative", "params": {"osd_subdiv_level": -3}},
          {"type": "GeomStaticMesh", "name": "osdOff", "params": {"osd_subdiv_level": 4, "osd_subdiv_enable": 0}},
          {"type": "GeomStaticSmoothedMesh", "name": "s8", "params": {"use_globals": 0, "max_subdivs": 8, "mesh": {"plugin": "plain"}}},
          {"type": "GeomStaticSmoothedMesh", "name": "s9", "params": {"use_globals": 0, "max_subdivs": 9, "mesh": {"plugin": "plain"}}},
          {"type": "GeomStaticSmoothedMesh", "name": "global", "params": {"mesh": {"plugin": "plain"}}},
          {"type": "GeomStaticSmoothedMesh", "name": "around7", "params": {"use_globals": 0, "max_subdivs": 8, "mesh": {"plugin": "osd7"}}},
          {"type": "GeomStaticSmoothedMesh", "name": "empty", "params": {"use_globals": 0, "max_subdivs": 8}},
          {"type": "GeomDisplacedMesh", "name": "bare", "params": {"mesh": {"plugin": "osd7"}}})");
  struct Case {
    const char* type;
    const char* name;
    int32_t level;
  };
  const Case cases[] = {
      {"GeomStaticMesh", "plain", 0},          {"GeomStaticMesh", "osd7", 5},
      {"GeomStaticMesh", "osdNegative", 0},    {"GeomStaticMesh", "osdOff", 0},
      {"GeomStaticSmoothedMesh", "s8", 5},     {"GeomStaticSmoothedMesh", "s9", 1},
      {"GeomStaticSmoothedMesh", "global", 2}, {"GeomStaticSmoothedMesh", "around7", 5},
      {"GeomStaticSmoothedMesh", "empty", 0},  {"GeomDisplacedMesh", "bare", 0},
  };
  for (const Case& c : cases) {
    const DisplacementSettings s = load(c.type, c.name);
    EXPECT_EQ(s.subdivisionMode, c.level) << c.name;
    // Without a displacement texture no material may be set, whatever the subdivision level is.
    EXPECT_EQ(s.materialId, kldx::kNoMaterialId) << c.name;
  }
  // Plain, negative, switched-off and empty inputs are all ordinary cases and must not be
  // reported.
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(DisplacedMeshTest, DisplacementTextures) {
  // Four displaced meshes around the same plain mesh: two with supported displacement, one 2D
  // displacement that depends on a scene flag, and one with an unsupported type. The order of the
  // loads below matters, because the captured log lines add up over the test.
  read(R"({"type": "GeomStaticMesh", "name": "plain", "params": {}},
          {"type": "TexChecker", "name": "checker", "params": {}},
          {"type": "TexMulti", "name": "multi", "params": {}},
          {"type": "TexFloat", "name": "grey", "params": {}},
          {"type": "GeomDisplacedMesh", "name": "vectorColour", "params": {"mesh": {"plugin": "plain"},
             "vector_displacement": 3, "displacement_tex_color": {"plugin": "multi"}, "displacement_amount": 4,
             "displacement_shift": 0.25, "use_bounds": 1, "min_bound": {"color": [0, 1, 2]}}},
          {"type": "GeomDisplacedMesh", "name": "float", "params": {"mesh": {"plugin": "plain"},
             "displacement_tex_float": {"plugin": "grey"}, "use_globals": 0, "displacement_amount": 4}},
          {"type": "GeomDisplacedMesh", "name": "flat", "params": {"mesh": {"plugin": "plain"},
             "displace_2d": 1, "displacement_tex_color": {"plugin": "checker"}}},
          {"type": "GeomDisplacedMesh", "name": "odd", "params": {"mesh": {"plugin": "plain"},
             "vector_displacement": 1, "displacement_tex_color": {"plugin": "checker"}}})");
  bool requested = false;
  const DisplacementSettings vector = load("GeomDisplacedMesh", "vectorColour", &requested);
  EXPECT_TRUE(requested);
  // A `subdivisionMode` of -1 marks a displaced mesh, apart from the levels of 0 and more that
  // plain subdivision gives.
  EXPECT_EQ(vector.subdivisionMode, -1);
  EXPECT_EQ(vector.subdivisionExtra, 2);
  EXPECT_NE(vector.materialId, kldx::kNoMaterialId);
  // 1 for this vector displacement; the float texture below gives 0.
  EXPECT_EQ(vector.materialExtra, 1);
  EXPECT_FLOAT_EQ(vector.amount, 2.0f);  // times the global amount
  EXPECT_FLOAT_EQ(vector.shift, 0.25f);
  // With `use_bounds` on, the lower bound is read per colour component, so component 2 of [0, 1,
  // 2] is 2. No upper bound is given, and `rangeMax` stays at its default of 1.
  EXPECT_FLOAT_EQ(vector.rangeMin[2], 2.0f);
  EXPECT_FLOAT_EQ(vector.rangeMax[0], 1.0f);
  EXPECT_EQ(animated.count(vector.materialId), 1u);

  const DisplacementSettings floatTexture = load("GeomDisplacedMesh", "float");
  EXPECT_EQ(floatTexture.subdivisionExtra, 1);
  EXPECT_EQ(floatTexture.materialExtra, 0);
  // `use_globals` is 0 here, so the amount of 4 is not multiplied by the scene's 0.5.
  EXPECT_FLOAT_EQ(floatTexture.amount, 4.0f);
  EXPECT_TRUE(log.lines().empty());

  const DisplacementSettings flat = load("GeomDisplacedMesh", "flat");
  // 2D displacement is refused while the scene does not allow its emulation: the mesh loads
  // undisplaced, with no material and one log line.
  EXPECT_EQ(flat.subdivisionMode, 0);
  EXPECT_EQ(flat.materialId, kldx::kNoMaterialId);
  EXPECT_EQ(log.lines().size(), 1u);
  // The same plug-in is loaded again with emulation allowed and now counts as displaced. This load
  // logs a line too, which is why the line for "odd" is the third and not the second.
  scene.allow2DEmulation = true;
  EXPECT_EQ(load("GeomDisplacedMesh", "flat").subdivisionMode, -1);

  EXPECT_EQ(load("GeomDisplacedMesh", "odd").subdivisionMode, 0);
  // Asserted, not just expected, because the next line indexes element 2.
  ASSERT_EQ(log.lines().size(), 3u);
  EXPECT_NE(log.lines()[2].text.find("Unsupported displacement type (1) for mesh 'odd'"), std::string::npos);
}

// A mesh-file importer that hands out `parts` new structures per load, the
// later ones children of the first; with `reuse`, a file loaded before
// gives its first structure again and appends none.
class FakeMeshFiles final : public kldx::MeshFileImport {
 public:
  explicit FakeMeshFiles(kldx::TLASWrapper& tlas) : tlas_(tlas) {}
  KUtils::CharString resolvePath(const char* file) override {
    // The prefix makes it visible in `paths` that a file name went through this call before it was
    // loaded.
    return KUtils::CharString(("/assets/" + std::string(file)).c_str());
  }
  kldx::BLASWrapper* loadKLMesh(const char* path, const kldx::MeshFileAnimSettings& animation,
                                kldx::GeometryLoadResult& result, bool, const kldx::DisplacementSettings&,
                                const KUtils::MeshFileReaderSettings& reader, const KUtils::Transform*) override {
    // The arguments are recorded before the early return for a reused file, so a load that creates
    // nothing is still recorded.
    paths.emplace_back(path);
    readers.push_back(reader);
    times.push_back(animation.time);
    // Returns before the loop, so `result.blases` stays as it was. The caller sees a structure but
    // no new ones, which is how it can tell a reused file from a fresh one.
    if (reuse && loaded.contains(path)) return loaded[path];
    kldx::BLASWrapper* first = nullptr;
    for (int i = 0; i < parts; ++i) {
      // `first` is null in the first round, so that structure has no parent. The later ones are
      // created as its children, and with `parts` at 3 the result is one parent and two children.
      kldx::BLASWrapper* blas = tlas_.createBLAS("part", first);
      if (!first) first = blas;
      result.blases->push_back(blas);
    }
    loaded[path] = first;
    return first;
  }
  int parts = 1;
  bool reuse = false;
  std::map<std::string, kldx::BLASWrapper*> loaded;
  std::vector<std::string> paths;
  std::vector<double> times;
  std::vector<KUtils::MeshFileReaderSettings> readers;

 private:
  kldx::TLASWrapper& tlas_;
};

class RecordedDisplaced final : public kldx::DisplacedGeometry {
 public:
  // Keeps new displaced structures (`added`) apart from ones that only need displacing again
  // (`marked`), each in the order of the calls. The pointers are not owned; the structures belong
  // to the top-level wrapper.
  void addDisplaced(int32_t textureId, kldx::BLASWrapper* blas) override { added.emplace_back(textureId, blas); }
  void markDisplacedDirty(kldx::BLASWrapper* blas) override { marked.push_back(blas); }
  std::vector<std::pair<int32_t, kldx::BLASWrapper*>> added;
  std::vector<kldx::BLASWrapper*> marked;
};

class GeometryEntryTest : public kldx_test::TlasTest {
 protected:
  void releaseAll() override {
    // The task manager goes before the base fixture releases the structures its loads worked on.
    // In the other order a task could outlive what it refers to.
    tasks.reset();
    TlasTest::releaseAll();
  }
  // Runs one plug-in through the geometry entry. The services are put together anew on each call,
  // so a test can change `scene` or swap `meshFiles` between loads. While `meshFiles` is unset its
  // `get()` is null, and that is the case of having no importer.
  kldx::BLASWrapper* load(const char* type, const char* name, double time = 0.0) {
    const kldx::MeshLoadingServices meshes{*tlas, *tasks, statistics, &materials, nullptr, &displaced};
    const kldx::GeometryEntryServices services{meshes, scene, meshFiles.get()};
    // `result` is renewed for each load, but it points at the members `used` and `error`, which
    // are not. Structures and a failure from earlier loads stay there until the test clears them.
    result = kldx::GeometryLoadResult{&used, false, &error};
    // Starts at a value other than 0, so that the check after the load proves the loader wrote it.
    int32_t morph = 2;
    kldx::BLASWrapper* blas =
        kldx::loadGeomMeshFile(services, plugins.named(type, name), morph, time, asset, 1, result, proxy);
    EXPECT_EQ(morph, 0);
    return blas;
  }

  kldx_test::StubScene plugins;
  NamedTextures textures;
  // The global amount is 1, so displacement amounts pass through unscaled, and no set of animated
  // textures is given.
  kldx::DisplacementScene scene{&textures, nullptr, false, 2, 1.0f, false};
  RecordedDisplaced displaced;
  kldx::GeometryStatistics statistics;
  kldx::GeometryCache cache;
  kldx::GeometryAsset asset{cache, "scene", 1};
  std::vector<kldx::BLASWrapper*> used;
  KUtils::ErrorCode error;
  kldx::GeometryLoadResult result;
  kldx::ProxySettings proxy;
  std::unique_ptr<FakeMeshFiles> meshFiles;
  // Declared before `tasks`, which keeps a pointer to it. Members are destroyed in reverse order,
  // so the pool outlives the manager.
  KUtils::WinThreadManager pool{nullptr};
  std::unique_ptr<kldx::AsyncTaskManager> tasks = std::make_unique<kldx::AsyncTaskManager>(&pool, 2);
};

TEST_F(GeometryEntryTest, WrappersMeshesAndProxies) {
  // One scene for every branch of the entry: instancers with and without sources, a displaced
  // wrapper, mesh files with a fixed and a numbered name, a displaced mesh file, and a plug-in
  // that is no geometry.
  plugins.read(R"({"type": "GeomStaticMesh", "name": "mesh", "params": {}},
                  {"type": "TexChecker", "name": "checker", "params": {}},
                  {"type": "GeomInstancer", "name": "emptyInstancer", "params": {}},
                  {"type": "GeomInstancer", "name": "instancer", "params": {"sources": {"plugin": "wrapped"}}},
                  {"type": "GeomDisplacedMesh", "name": "wrapped", "params": {"mesh": {"plugin": "mesh"},
                     "displacement_tex_color": {"plugin": "checker"}}},
                  {"type": "GeomMeshFile", "name": "still", "params": {"file": "a.klmesh", "anim_override": 1,
                     "anim_length": 1, "flip_axis": 2, "scale": 0.5}},
                  {"type": "GeomMeshFile", "name": "sequence", "params": {"file": "seq<frame04>.klmesh"}},
                  {"type": "GeomMeshFile", "name": "voxels", "params": {"file": "v.klmesh", "mesh": {"plugin": "mesh"}}},
                  {"type": "GeomDisplacedMesh", "name": "displacedFile", "params": {"mesh": {"plugin": "voxels"},
                     "displacement_tex_color": {"plugin": "checker"}}},
                  {"type": "Node", "name": "notGeometry", "params": {}})");
  // An instancer without sources leads to no mesh. The load returns null and lists no structure.
  EXPECT_EQ(load("GeomInstancer", "emptyInstancer"), nullptr);
  EXPECT_TRUE(used.empty());

  // The displaced wrapper's settings go with its mesh.
  kldx::BLASWrapper* displacedMesh = load("GeomDisplacedMesh", "wrapped");
  ASSERT_NE(displacedMesh, nullptr);
  // The structure's name is put together from the mesh plug-in's name, the subdivision mode and
  // the geometry time. The -1 of the displaced mesh therefore keeps it apart from the undisplaced
  // "mesh:0" further down.
  EXPECT_STREQ(displacedMesh->name().ptr(), "mesh:-1:0.00");
  EXPECT_EQ(displacedMesh->displacement().subdivisionMode, -1);
  ASSERT_EQ(displaced.added.size(), 1u);
  EXPECT_EQ(displaced.added[0].second, displacedMesh);
  // An instancer's own settings are read, not those of what it wraps.
  kldx::BLASWrapper* mesh = load("GeomInstancer", "instancer", 2.4994);
  ASSERT_NE(mesh, nullptr);
  // Mode 0, although the instancer wraps the displaced mesh. The time 2.4994 is rounded to 2 by
  // the geometry time rule, and the name shows the rounded value.
  EXPECT_STREQ(mesh->name().ptr(), "mesh:0:2.00");

  EXPECT_EQ(load("Node", "notGeometry"), nullptr);

  // No mesh-file importer: a failed load with its error.
  EXPECT_EQ(load("GeomMeshFile", "still"), nullptr);
  EXPECT_TRUE(error);

  meshFiles = std::make_unique<FakeMeshFiles>(*tlas);
  // `error` still holds the failure of the load before, and `load` hands the same object on, so it
  // is reset by hand.
  error = KUtils::ErrorCode();
  // `anim_override` 1 with `anim_length` 1 pins the file to frame 0, so a load at time 6 is not
  // animated. The proxy settings are filled by the same load.
  ASSERT_NE(load("GeomMeshFile", "still", 6.0), nullptr);
  EXPECT_FALSE(result.animated);
  EXPECT_EQ(proxy.flipAxis, 2);
  EXPECT_FLOAT_EQ(proxy.scale, 0.5f);
  // The frame tag in the name is replaced by the frame padded to four digits: time 12 gives
  // "seq0012". A file named per frame counts as animated.
  ASSERT_NE(load("GeomMeshFile", "sequence", 12.0), nullptr);
  EXPECT_TRUE(result.animated);
  EXPECT_EQ(meshFiles->paths, (std::vector<std::string>{"/assets/a.klmesh", "/assets/seq0012.klmesh"}));

  // A displaced proxy that loads three parts: each is displaced.
  meshFiles->parts = 3;
  // Both lists add up over the loads, and the counts below are for the next load alone.
  displaced.added.clear();
  used.clear();
  kldx::BLASWrapper* first = load("GeomDisplacedMesh", "displacedFile");
  ASSERT_EQ(used.size(), 3u);
  EXPECT_EQ(first, used[0]);
  ASSERT_EQ(displaced.added.size(), 3u);
  // The last structure in the list is registered first, so `added` does not follow the order of
  // `used`.
  EXPECT_EQ(displaced.added[0].second, used[2]);
  // The displacement settings have to reach every part, children included, and not just the
  // structure that is returned.
  for (kldx::BLASWrapper* part : used) EXPECT_EQ(part->displacement().subdivisionMode, -1);
  tasks->waitAll(nullptr, 100);
}

// A displaced proxy whose file's structures exist already is displaced
// again when a live session's host sends it (all its structures, the first
// and its children), and left alone in any other load.
TEST_F(GeometryEntryTest, ALiveSessionsDisplacedProxyWhoseStructuresExistIsDisplacedAgain) {
  plugins.read(R"({"type": "TexChecker", "name": "checker", "params": {}},
                  {"type": "GeomMeshFile", "name": "voxels", "params": {"file": "v.klmesh"}},
                  {"type": "GeomDisplacedMesh", "name": "displacedFile", "params": {"mesh": {"plugin": "voxels"},
                     "displacement_tex_color": {"plugin": "checker"}}})");
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live session" : "other load");
    scene.liveLink = live;
    // A new importer has no record of loaded files, so the first load of each round creates three
    // new structures even though the top-level wrapper is kept from the round before.
    meshFiles = std::make_unique<FakeMeshFiles>(*tlas);
    meshFiles->parts = 3;
    meshFiles->reuse = true;
    used.clear();
    displaced = {};
    kldx::BLASWrapper* first = load("GeomDisplacedMesh", "displacedFile");
    ASSERT_EQ(used.size(), 3u);
    EXPECT_EQ(displaced.added.size(), 3u);
    // Structures that were just created are added, not marked. Marking is for those that exist
    // already.
    EXPECT_TRUE(displaced.marked.empty());

    used.clear();
    // The second load of the same file gets the first structure back from the importer and nothing
    // new in `used`. To mark the children as well, the loader has to find them through the
    // structure it was given.
    EXPECT_EQ(load("GeomDisplacedMesh", "displacedFile"), first);
    EXPECT_TRUE(used.empty());
    EXPECT_EQ(displaced.added.size(), 3u) << "nothing is listed twice";
    // The comparison includes the order: the first structure, then its children as the top-level
    // wrapper lists them. Outside a live session nothing may be marked.
    const std::vector<kldx::BLASWrapper*> expected =
        live ? std::vector<kldx::BLASWrapper*>{first, tlas->getEntry(first)->children[0]->blas.get(),
                                                tlas->getEntry(first)->children[1]->blas.get()}
             : std::vector<kldx::BLASWrapper*>{};
    EXPECT_EQ(displaced.marked, expected);
  }
  tasks->waitAll(nullptr, 100);
}

// Each setting of a mesh-file plug-in reaches the Alembic file its load
// opens; a plug-in that names none gives the file its defaults.
TEST_F(GeometryEntryTest, MeshFileSettingsReachTheAlembicFile) {
  using File = KUtils::AlembicMeshFile;
  // Each row pairs parameters with a check on the file they should reach. Some values change on
  // the way: `flip_normals` 1 arrives as flag 2, and a velocity multiplier of 3 also turns on
  // `boundsFromPoints`. `load_hair` 0 takes the 2 out of the default `objectKinds` of 15, and the
  // reorder switch adds 0x20, which gives 45. The lambdas capture nothing, so they convert to
  // plain function pointers.
  const struct {
    const char* params;
    bool (*reached)(const File&);
  } cases[] = {
      {R"("compute_normals": 2, "smooth_angle": 45)",
       [](const File& f) { return f.normalsMode() == 2 && f.smoothingAngle() == 45.0f; }},
      {R"("compute_bbox": 1)", [](const File& f) { return f.boundsFromPoints() == 1; }},
      {R"("num_preview_faces": 77)", [](const File& f) { return f.previewTriangleBudget() == 77; }},
      {R"("use_face_sets": 2)", [](const File& f) { return f.faceSetMode() == 2; }},
      {R"("use_full_names": 1)", [](const File& f) { return f.useFullPaths() == 1; }},
      {R"("first_map_channel": 1)", [](const File& f) { return f.firstMapChannelValue() == 1; }},
      {R"("hair_width_multiplier": 2.5)", [](const File& f) { return f.defaultHairWidth() == 2.5f; }},
      {R"("particle_width_multiplier": 0.25)", [](const File& f) { return f.defaultPointWidth() == 0.25f; }},
      {R"("particle_use_normals": 1)", [](const File& f) { return f.particleNormals() == 1; }},
      {R"("sort_voxels": 1)", [](const File& f) { return f.recordOptions().sortVoxels == 1; }},
      {R"("flip_normals": 1)", [](const File& f) { return f.recordOptions().flipFlags == 2; }},
      {R"("velocity_color_set": "speed")",
       [](const File& f) { return std::string(f.recordOptions().velocityChannelName.ptr()) == "speed"; }},
      // In the order of the mesh's subdivision settings: scheme, level,
      // map-border mode, kept geometry borders, smoothed map channels.
      {R"("subdiv_all_meshes": 1, "subdiv_type": 1, "subdiv_level": 3, "subdiv_preserve_map_borders": 2, )"
       R"("subdiv_preserve_geom_borders": 1, "subdiv_uvs": 0)",
       [](const File& f) {
         const auto& o = f.recordOptions();
         // `optionF` comes from `subdiv_all_meshes` and `optionG` from `subdiv_uvs`. The block
         // holds type 1, level 3, map borders 2 and geometry borders 1; four different sources, so
         // a swapped pair would mostly show.
         return o.optionF == 1 && o.optionBlock == std::array<int32_t, 4>{1, 3, 2, 1} && o.optionG == 0;
       }},
      {R"("instancing": 2)", [](const File& f) { return f.recordOptions().instancing == 2; }},
      {R"("velocity_multiplier": 3)",
       [](const File& f) { return f.recordOptions().velocityScale == 3.0f && f.boundsFromPoints() == 1; }},
      {R"("alembic_mode": 1)", [](const File& f) { return f.recordOptions().sampleMode == 1; }},
      {R"("use_velocity": 2)", [](const File& f) { return f.recordOptions().velocitySource == 2; }},
      {R"("load_hair": 0, "reorder_channels_by_name_indices": 1)",
       [](const File& f) { return f.recordOptions().objectKinds == (1 | 4 | 8 | 0x20); }},
      {R"("use_alembic_visibility": 0)", [](const File& f) { return f.recordOptions().useVisibility == 0; }},
      {R"("object_path": "/props/cup")", [](const File& f) { return f.objectPath() == "/props/cup"; }},
      {R"("use_alembic_transform": 0)", [](const File& f) { return f.useTransforms() == 0; }},
      // The custom reorder lists, an entry of no known set type and one
      // without a channel left out.
      {R"("custom_reorder_mesh_set_names": {"strings": ["uv", "cube", "odd", "none"]},
          "custom_reorder_mesh_set_types": {"ints": [0, 2, 5, 1]},
          "custom_reorder_mesh_set_indices": {"ints": [3, 7, 1, -1]})",
       [](const File& f) {
         const KUtils::MeshSetsData* sets = f.recordOptions().channelNumberingHook.get();
         // The set's type and its channel or id.
         const auto index = [&](const char* name) {
           KUtils::MeshSetRecord record;
           // Type and number are packed into one value: "cube" with type 2 and index 7 gives 2 *
           // 100 + 7 = 207, and "uv" with type 0 and index 3 gives 3. A name that is not found, or
           // has no explicit index, gives -1.
           return sets->lookupOfType(KUtils::kObjectNames, name, record) == 1 && record.explicitIndex
                      ? record.kind * 100 + record.index
                      : -1;
         };
         // `sets` is tested first because this check also runs on the plain file, where it may be
         // null; `index` dereferences it.
         return sets && index("uv") == 3 && index("cube") == 207 && index("odd") == -1 && index("none") == -1;
       }},
  };
  meshFiles = std::make_unique<FakeMeshFiles>(*tlas);
  std::string text = R"({"type": "GeomMeshFile", "name": "plain", "params": {"file": "a.abc"}})";
  int n = 0;
  // Adds one plug-in per row, named "p" and the row's number, so that the loop below can load row
  // k as "p" + k.
  for (const auto& c : cases)
    text += R"(, {"type": "GeomMeshFile", "name": "p)" + std::to_string(n++) + R"(", "params": {"file": "a.abc", )" +
            c.params + "}}";
  plugins.read(text.c_str());

  ASSERT_NE(load("GeomMeshFile", "plain"), nullptr);
  File plain;
  // The importer opens no file. It keeps the reader settings of each load, and the last entry is
  // applied here to a real Alembic file object to see where they end up.
  KUtils::applyReaderSettings(plain, meshFiles->readers.back());
  // The plug-in's own defaults: normals computed, duplicates instanced.
  EXPECT_EQ(plain.normalsMode(), 1);
  EXPECT_EQ(plain.recordOptions().instancing, 1);
  EXPECT_EQ(plain.recordOptions().objectKinds, 15);
  EXPECT_EQ(plain.recordOptions().useVisibility, 1);
  EXPECT_EQ(plain.boundsFromPoints(), 0);
  for (size_t k = 0; k < std::size(cases); ++k) {
    ASSERT_NE(load("GeomMeshFile", ("p" + std::to_string(k)).c_str()), nullptr);
    // A new file object for each row, so that nothing set by an earlier row can satisfy this one.
    File file;
    KUtils::applyReaderSettings(file, meshFiles->readers.back());
    EXPECT_TRUE(cases[k].reached(file)) << cases[k].params;
    // The check must fail on the plain file. Otherwise the row's value would equal the default,
    // and the check above would pass even if the setting were lost.
    EXPECT_FALSE(cases[k].reached(plain)) << cases[k].params;
  }
  tasks->waitAll(nullptr, 100);
}

}  // namespace

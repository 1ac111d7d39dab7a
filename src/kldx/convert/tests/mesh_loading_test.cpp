// Static mesh and hair loading: the mesh assembly rules, hair tangents, and
// structures made once per cache key and filled by the loading tasks.

#include "kldx/convert/geometry/mesh_loading.h"
#include "kldx/convert/geometry/mesh_refinement.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "accel_tlas_fixture.h"
#include "held_back_thread_manager.h"
#include "kldx/tasks/kldx_task_manager.h"
#include "kutils/threads/thread_manager.h"
#include "stub_scene_fixture.h"

namespace {

using kldx::MeshGeometryDesc;

class NumberedUVSets final : public kldx::UVSetNames {
 public:
  int32_t uvSetId(const char* name) override {
    return ids.emplace(name, static_cast<int32_t>(ids.size())).first->second;
  }
  std::map<std::string, int32_t> ids;
};

// A quad of two triangles with the given extra parameters.
std::string quad(const char* name, const std::string& extra) {
  return std::string(R"({"type": "GeomStaticMesh", "name": ")") + name + R"(", "params": {
      "vertices": {"vectors": [[0,0,0], [1,0,0], [1,1,0], [0,1,0]]},
      "faces": {"ints": [0,1,2, 0,2,3]})" +
         (extra.empty() ? "" : ", " + extra) + "}}";
}

class MeshReaderTest : public kldx_test::StubSceneTest {
 protected:
  std::optional<MeshGeometryDesc> assemble(const char* name, int32_t defaultChannel = 1) {
    kldx::StaticMeshReader reader(named("GeomStaticMesh", name), 0.0, defaultChannel, 2, &uvSets);
    for (int part = 0; part < kldx::StaticMeshReader::kParts; ++part) reader.read(part);
    return reader.assemble(3, true);
  }
  NumberedUVSets uvSets;
};

TEST_F(MeshReaderTest, MaterialIdsAreFittedToTheTriangles) {
  struct Case {
    const char* ids;
    bool added;
    std::vector<int32_t> fitted;
  };
  const Case cases[] = {
      {"", true, {}},       {"1,2,3,4", true, {1, 2, 3, 4}}, {"5,6,7", true, {5, 6}}, {"5", true, {5, 0}},
      {"-1,-1", false, {}}, {"-1,-1,9", false, {}},          {"-1,3", true, {-1, 3}},
  };
  std::string plugins;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string ids = cases[i].ids;
    plugins += (i ? "," : "") +
               quad(("m" + std::to_string(i)).c_str(), ids.empty() ? "" : R"("face_mtlIDs": {"ints": [)" + ids + "]}");
  }
  read(plugins);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].ids);
    const std::optional<MeshGeometryDesc> mesh = assemble(("m" + std::to_string(i)).c_str());
    ASSERT_EQ(mesh.has_value(), cases[i].added);
    if (!mesh) continue;
    EXPECT_EQ(mesh->triangleCount, 2);
    EXPECT_EQ(mesh->subdivisionMode, 3);
    EXPECT_TRUE(mesh->keepCpuPositions);
    if (cases[i].fitted.empty()) {
      EXPECT_TRUE(mesh->faceAttributes.empty());
    } else {
      ASSERT_EQ(mesh->faceAttributes.size(), 1u);
      EXPECT_EQ(mesh->faceAttributes[0].kind, kldx::FaceMaterialIds);
      EXPECT_EQ(mesh->faceAttributes[0].values, cases[i].fitted);
    }
  }
}

TEST_F(MeshReaderTest, StreamsChannelsAndPerFaceVectors) {
  read(quad("mesh", R"("normals": {"vectors": [[0,0,1]]},
      "edge_visibility": {"ints": [7]},
      "map_channels_names": {"strings": ["uv0", ""]},
      "map_channels": {"list": [
        {"list": [0, {"vectors": [[0,0,0], [1,1,0]]}, {"ints": [0,1,1, 0,1,0]}]},
        {"list": [2, {"vectors": [[0,0,0]]}, {"ints": [0,0,0, 0,0,0]}]},
        {"list": [3, {"vectors": [[0,0,0]]}, {"ints": [0]}]},
        {"list": [400, {"vectors": [[4,0,0], [5,0,0]]}, {"ints": [0]}]}]})") +
       "," + R"({"type": "GeomStaticMesh", "name": "empty", "params": {"faces": {"ints": [0,1,2]}}})");
  const std::optional<MeshGeometryDesc> mesh = assemble("mesh", 0);
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->streams.size(), 4u);
  EXPECT_EQ(mesh->streams[0].kind, kldx::StreamPositions);
  // Normals without face normals take the triangles' indices.
  EXPECT_EQ(mesh->streams[1].kind, kldx::StreamNormals);
  EXPECT_EQ(mesh->streams[1].indices, mesh->streams[0].indices);
  const kldx::MeshStream& uv0 = mesh->streams[2];
  EXPECT_EQ(uv0.kind, kldx::StreamUVs);
  EXPECT_EQ(uv0.channelIndex, 0);
  EXPECT_STREQ(uv0.name.ptr(), "uv0");
  EXPECT_EQ(uv0.channelId, uvSets.ids.at("uv0"));
  EXPECT_TRUE(uv0.defaultUV);
  EXPECT_EQ(uv0.hostKind, 2);
  EXPECT_EQ(uv0.indices, (std::vector<int32_t>{0, 1, 1, 0, 1, 0}));
  // An unnamed channel has no UV-set id; a one-index channel is dropped.
  const kldx::MeshStream& unnamed = mesh->streams[3];
  EXPECT_EQ(unnamed.channelIndex, 2);
  EXPECT_EQ(unnamed.channelId, -1);
  EXPECT_FALSE(unnamed.defaultUV);
  // Channel 400 holds one vector per triangle: per-face vectors.
  ASSERT_EQ(mesh->faceVectors.size(), 1u);
  EXPECT_EQ(mesh->faceVectors[0].values.size(), 2u);
  EXPECT_FLOAT_EQ(mesh->faceVectors[0].values[1].x, 5.0f);
  ASSERT_EQ(mesh->faceAttributes.size(), 1u);
  EXPECT_EQ(mesh->faceAttributes[0].kind, kldx::FaceEdgeVisibility);

  EXPECT_FALSE(assemble("empty"));
}

// A mesh holding OpenSubdiv levels of its own is refined by its scheme and
// borders before upload; the device's uniform subdivision is left off.
TEST_F(MeshReaderTest, AMeshAskingForOpenSubdivIsRefinedByItsSchemeAndBorders) {
  struct Case {
    const char* name;
    std::string params;
    int32_t triangles;
    int32_t subdivisionMode;
    // The refined card still reaches its corner (1, 0), a vertex of one face.
    bool cornerKept;
  };
  // The quad's diagonal is hidden: one face of four sides.
  const std::string quadFace = R"("edge_visibility": {"ints": [51]},
      "map_channels": {"list": [{"list": [0, {"vectors": [[0,0,0], [1,0,0], [1,1,0], [0,1,0]]},
                                          {"ints": [0,1,2, 0,2,3]}]}]})";
  const Case cases[] = {
      {"plain", quadFace, 2, 3, true},
      {"corners", quadFace + R"(, "osd_subdiv_level": 2, "osd_preserve_geometry_borders": 1)",
       128, 0, true},
      {"rounded", quadFace + R"(, "osd_subdiv_level": 2)", 128, 0, false},
      // A sharp vertex at the corner keeps it where the borders round off.
      {"sharpCorner", quadFace + R"(, "osd_subdiv_level": 2, "vertex_creases_vertices": {"ints": [1]},
          "vertex_creases_sharpness": {"floats": [10]})",
       128, 0, true},
      {"off", quadFace + R"(, "osd_subdiv_level": 2, "osd_subdiv_enable": 0)", 2, 3, true},
      // Loop refines triangles: each of the two gives 4^3.
      {"loop", R"("edge_visibility": {"ints": [63]}, "osd_subdiv_level": 2, "osd_subdiv_type": 1,
          "osd_preserve_geometry_borders": 1)",
       128, 0, true},
      // Catmull-Clark on two lone triangles: three quads each, 4^2 quads
      // of two triangles apiece.
      {"triangles", R"("edge_visibility": {"ints": [63]}, "osd_subdiv_level": 2,
          "osd_preserve_geometry_borders": 1)",
       192, 0, true},
  };
  std::string plugins;
  for (const Case& c : cases) plugins += (plugins.empty() ? "" : ",") + quad(c.name, c.params);
  read(plugins);
  for (const Case& c : cases) {
    const std::optional<MeshGeometryDesc> mesh = assemble(c.name);
    ASSERT_TRUE(mesh) << c.name;
    EXPECT_EQ(mesh->triangleCount, c.triangles) << c.name;
    EXPECT_EQ(mesh->subdivisionMode, c.subdivisionMode) << c.name;
    float lowest = 1.0f;
    for (const KUtils::Vector& p : mesh->streams.front().data) lowest = std::min(lowest, std::max(1.0f - p.x, p.y));
    EXPECT_EQ(lowest < 1e-6f, c.cornerKept) << c.name << ": nearest corner " << lowest;
    if (c.subdivisionMode != 0) continue;
    // Every stream indexes the refined triangles; the normals are smooth.
    ASSERT_GE(mesh->streams.size(), 2u) << c.name;
    EXPECT_EQ(mesh->streams[1].kind, kldx::StreamNormals) << c.name;
    for (const kldx::MeshStream& stream : mesh->streams)
      EXPECT_EQ(stream.indices.size(), 3u * static_cast<size_t>(c.triangles)) << c.name << " " << stream.kind;
  }
}

// Without boundary interpolation one level of a 4 x 4 grid keeps only the
// children of its 2 x 2 middle faces: as many triangles and vertices as the
// grid had, yet refined, so nothing of it reaches the grid's outer ring.
TEST(MeshRefinementTest, AGridRefinedWithoutBoundaryInterpolationKeepsOnlyItsMiddle) {
  constexpr int kSide = 4;
  MeshGeometryDesc mesh;
  kldx::MeshStream positions;
  positions.kind = kldx::StreamPositions;
  for (int y = 0; y <= kSide; ++y)
    for (int x = 0; x <= kSide; ++x) positions.data.push_back(KUtils::Vector{float(x), float(y), 0.0f});
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const int a = y * (kSide + 1) + x, b = a + 1, c = b + kSide + 1, d = a + kSide + 1;
      positions.indices.insert(positions.indices.end(), {a, b, c, a, c, d});
    }
  mesh.triangleCount = 2 * kSide * kSide;
  mesh.streams.push_back(positions);
  // Each quad's diagonal hidden (3 bits a triangle, 10 triangles a word).
  constexpr int kQuadPair = 51;
  constexpr int kWord = kQuadPair | kQuadPair << 6 | kQuadPair << 12 | kQuadPair << 18 | kQuadPair << 24;
  mesh.faceAttributes.push_back({kldx::FaceEdgeVisibility, {kWord, kWord, kWord, kQuadPair}});
  kldx::MeshRefinement refinement;
  refinement.level = 1;
  refinement.boundary = KUtils::kBoundaryNone;
  ASSERT_TRUE(kldx::refineMeshGeometry(mesh, refinement));
  EXPECT_EQ(mesh.triangleCount, 2 * kSide * kSide);
  for (const KUtils::Vector& p : mesh.streams.front().data) {
    EXPECT_GT(std::min(p.x, p.y), 0.5f) << p.x << ", " << p.y;
    EXPECT_LT(std::max(p.x, p.y), kSide - 0.5f) << p.x << ", " << p.y;
  }
}

// Two quads folded along a ridge at height 1: a sharp crease on the ridge
// keeps it at its height, without one the ridge is smoothed down.
TEST_F(MeshReaderTest, ACreaseOfTheMeshKeepsItsRidge) {
  const std::string tent = R"({"type": "GeomStaticMesh", "name": "NAME", "params": {
      "vertices": {"vectors": [[0,0,0], [1,0,1], [2,0,0], [0,1,0], [1,1,1], [2,1,0]]},
      "faces": {"ints": [0,1,4, 0,4,3, 1,2,5, 1,5,4]}, "edge_visibility": {"ints": [3315]},
      "osd_subdiv_level": 2, "osd_preserve_geometry_borders": 1 CREASE}})";
  const auto named = [&tent](const std::string& name, const std::string& crease) {
    std::string text = tent;
    text.replace(text.find("NAME"), 4, name);
    text.replace(text.find("CREASE"), 6, crease);
    return text;
  };
  read(named("creased", R"(, "edge_creases_vertices": {"ints": [1, 4]}, "edge_creases_sharpness": {"floats": [10]})") +
       "," + named("smooth", ""));
  for (const auto& [name, ridgeKept] : {std::pair{"creased", true}, std::pair{"smooth", false}}) {
    const std::optional<MeshGeometryDesc> mesh = assemble(name);
    ASSERT_TRUE(mesh) << name;
    ASSERT_EQ(mesh->triangleCount, 256) << name;
    float highest = 0.0f;
    for (const KUtils::Vector& p : mesh->streams.front().data) highest = std::max(highest, p.z);
    EXPECT_EQ(highest > 1.0f - 1e-5f, ridgeKept) << name << ": ridge at " << highest;
  }
}

TEST(HairTangents, StrandsWidthsAndMalformedLists) {
  const std::vector<KUtils::Vector> points{{0, 0, 0}, {0, 2, 0}, {0, 4, 0}, {5, 5, 5}, {1, 0, 0}, {3, 0, 0}};
  // Three strands, the last one claiming more vertices than there are;
  // widths for the first four vertices only.
  const std::vector<KUtils::Vector> t = kldx::computeTangents({3, 1, 9}, points, {0.5f, 1, 2, 3});
  ASSERT_EQ(t.size(), points.size());
  const std::vector<KUtils::Vector> expected{{0, 0.5f, 0}, {0, 1, 0},     {0, 2, 0},
                                             {0, 0, 0},    {1e-6f, 0, 0}, {1e-6f, 0, 0}};
  for (size_t i = 0; i < t.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(t[i].x, expected[i].x);
    EXPECT_FLOAT_EQ(t[i].y, expected[i].y);
    EXPECT_FLOAT_EQ(t[i].z, expected[i].z);
  }
  EXPECT_EQ(kldx::computeStrandOffsets({3, 1, 9}), (std::vector<int32_t>{0, 3, 4}));
  EXPECT_EQ(kldx::computeStrandOffsets({INT32_MAX, INT32_MAX, 1}), (std::vector<int32_t>{0, INT32_MAX, INT32_MAX}));
  EXPECT_TRUE(kldx::computeTangents({2}, {}, {}).empty());
}

class MeshLoadingTest : public kldx_test::TlasTest {
 protected:
  void releaseAll() override {
    tasks.reset();
    TlasTest::releaseAll();
  }
  kldx::MeshLoadingServices services() { return {*tlas, *tasks, statistics, &materials, &uvSets, nullptr}; }
  kldx::BLASWrapper* load(const char* type, const char* name, double time, std::vector<kldx::BLASWrapper*>& used,
                          int32_t subdivision = 0) {
    kldx::DisplacementSettings displacement;
    displacement.subdivisionMode = subdivision;
    kldx::GeometryLoadResult result{&used};
    return kldx::getOrCreateGeometryBLAS(services(), plugins.named(type, name), nullptr, time, displacement, 0, asset,
                                         result);
  }

  kldx_test::StubScene plugins;
  NumberedUVSets uvSets;
  kldx::GeometryStatistics statistics;
  kldx::GeometryCache cache;
  kldx::GeometryAsset asset{cache, "scene.klscene", 1};
  KUtils::WinThreadManager pool{nullptr};
  std::unique_ptr<kldx::AsyncTaskManager> tasks = std::make_unique<kldx::AsyncTaskManager>(&pool, 3);
};

TEST_F(MeshLoadingTest, OneStructurePerKeyFilledByTheTasks) {
  plugins.read(R"({"type": "GeomStaticMesh", "name": "cube", "params": {
                     "vertices": {"vectors": [[-1,-1,-1], [1,-1,-1], [-1,1,-1], [1,1,-1],
                                              [-1,-1,1], [1,-1,1], [-1,1,1], [1,1,1]]},
                     "faces": {"ints": [0,2,3, 0,3,1, 4,5,7, 4,7,6, 0,1,5, 0,5,4, 2,6,7, 2,7,3, 0,4,6, 0,6,2, 1,3,7, 1,7,5]}}},
                  {"type": "GeomMayaHair", "name": "hair", "params": {
                     "num_hair_vertices": {"ints": [2, 3]},
                     "hair_vertices": {"vectors": [[0,0,0], [0,1,0], [1,0,0], [1,1,0], [1,2,0]]},
                     "widths": {"floats": [0.1, 0.1, 0.1, 0.1, 0.1]}}})");
  std::vector<kldx::BLASWrapper*> used;
  kldx::BLASWrapper* cube = load("GeomStaticMesh", "cube", 0.0, used);
  ASSERT_NE(cube, nullptr);
  // A second node of the same mesh: the same structure, no second load.
  EXPECT_EQ(load("GeomStaticMesh", "cube", 0.0, used), cube);
  EXPECT_EQ(used.size(), 1u);
  kldx::BLASWrapper* later = load("GeomStaticMesh", "cube", 2.0, used);
  EXPECT_NE(later, cube);
  EXPECT_STREQ(later->name().ptr(), "cube:0:2.00");
  EXPECT_STREQ(later->sourceName().ptr(), "scene.klscene");
  EXPECT_EQ(kldx::geometryCacheKey("cube", 2, 0.0), "cube:2:0.00");
  kldx::BLASWrapper* hair = load("GeomMayaHair", "hair", 0.0, used);
  ASSERT_NE(hair, nullptr);
  EXPECT_EQ(used.size(), 3u);

  tasks->waitAll(nullptr, 100);
  EXPECT_EQ(cube->getMeshStats().triangles, 12);
  EXPECT_EQ(later->getMeshStats().triangles, 12);
  EXPECT_EQ(statistics.uniqueVertices.load(), 16);
  EXPECT_EQ(statistics.uniqueFaces.load(), 24);
  EXPECT_EQ(hair->getHairStats().strands, 2);
  EXPECT_EQ(hair->getHairStats().segments, 3);

  // The loaded cube is traced where an instance puts it.
  build(*cube);
  const int32_t instance = tlas->addInstance(cube, nullptr, 0, nullptr, nullptr);
  ASSERT_TRUE(rebuild());
  const gpu::testing::RayHit hit = trace({0, 0, -5}, {0, 0, 1});
  ASSERT_TRUE(hit.hit);
  EXPECT_EQ(static_cast<int32_t>(hit.instanceId), instance);
  EXPECT_NEAR(hit.t, 4.0f, 1e-4f);
}

// A manager destroyed before its threads take any job deletes the reading
// tasks unrun: each job goes with its last task, and its structure stays
// empty.
TEST_F(MeshLoadingTest, TasksDestroyedUnrunLeaveTheStructureEmpty) {
  plugins.read(quad("quad", "") + "," + R"({"type": "GeomMayaHair", "name": "hair", "params": {
                     "num_hair_vertices": {"ints": [2]}, "hair_vertices": {"vectors": [[0,0,0], [0,1,0]]}}})");
  kldx_test::HeldBackThreadManager heldBack;
  tasks = std::make_unique<kldx::AsyncTaskManager>(&heldBack, 2);
  std::vector<kldx::BLASWrapper*> used;
  kldx::BLASWrapper* mesh = load("GeomStaticMesh", "quad", 0.0, used);
  kldx::BLASWrapper* hair = load("GeomMayaHair", "hair", 0.0, used);
  ASSERT_NE(mesh, nullptr);
  ASSERT_NE(hair, nullptr);
  EXPECT_TRUE(tasks->hasPendingTasks());
  tasks.reset();
  EXPECT_EQ(mesh->getMeshStats().triangles, 0);
  EXPECT_EQ(hair->getHairStats().strands, 0);
  EXPECT_EQ(statistics.uniqueFaces.load(), 0);
}

}  // namespace

// Vertex and velocity updates of animated meshes on the task manager's
// threads, followed by refits.
#include <kelo/scene.h>

#include <mutex>
#include <string>

#include "accel_build_fixture.h"
#include "kldx/tasks/kldx_task_manager.h"
#include "kldx/params/param_readers.h"
#include "kutils/threads/thread_manager.h"
#include "test_plugin_desc.h"
#include "win32/event.h"

namespace kldx_test {
namespace {

// Both descriptors of MeshPlugins are built with this function, so the same scene text suits
// either type and only the type name can decide whether an update is taken.
void declareMeshParams(KUtils::KeloParameterListDesc& params) {
  params.addParamVector("vertices", KUtils::Vector{}, 0, nullptr);
  params.addParamVector("normals", KUtils::Vector{}, 0, nullptr);
}

// Mesh plug-ins read from scene text: "GeomStaticMesh" and a type of
// another name with the same parameters.
class MeshPlugins {
 public:
  // The descriptors are registered by raw pointer while descs_ keeps ownership, so each has to
  // stay alive until the destructor has unregistered it.
  MeshPlugins() {
    for (auto& desc : descs_) manager_->registerPluginDesc(desc.get(), nullptr);
  }
  MeshPlugins(const MeshPlugins&) = delete;
  MeshPlugins& operator=(const MeshPlugins&) = delete;
  // The scene is emptied first, while the types of its plug-ins are still registered. The members
  // then go in reverse order of declaration: scene, descriptors, manager.
  ~MeshPlugins() {
    scene_.freeMem();
    for (auto& desc : descs_) manager_->unregisterPluginDesc(desc.get(), nullptr);
  }

  // A plug-in of `type` named `name` whose vertices (and normals, when
  // given) are the lists given.
  KUtils::KeloPlugin* mesh(const std::vector<KUtils::Vector>& positions, const std::vector<KUtils::Vector>& normals,
                           const char* name = "Object", const char* type = "GeomStaticMesh") {
    std::string params = R"("vertices": )" + list(positions);
    if (!normals.empty()) params += R"(, "normals": )" + list(normals);
    const std::string text = std::string(R"({"format": "klscene", "version": 1, "plugins": [{"type": ")") + type +
                             R"(", "name": ")" + name + R"(", "params": {)" + params + "}}]}";
    // The scene is emptied before each read and holds one plug-in at a time, so a pointer from an
    // earlier call must not be used after the next one.
    scene_.freeMem();
    // A false result means the text was read. The text itself is printed when it was not.
    EXPECT_FALSE(scene_.readText(text.data(), text.size(), "meshes", nullptr)) << text;
    return kldx::rendererPluginOf(scene_.findPlugin(name));
  }

 private:
  // Writes {"vectors": [[x,y,z], ...]}. std::to_string prints six decimals, so 0.5 becomes
  // 0.500000 and the offsets used here come through exactly, while finer fractions would be
  // rounded.
  static std::string list(const std::vector<KUtils::Vector>& values) {
    std::string out = R"({"vectors": [)";
    for (size_t i = 0; i < values.size(); ++i) {
      const KUtils::Vector& v = values[i];
      out += (i ? ", [" : "[") + std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z) + "]";
    }
    return out + "]}";
  }

  std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager_{KUtils::newDefaultPluginManager(),
                                                                    &KUtils::deletePluginManager};
  std::unique_ptr<TestPluginDesc> descs_[2] = {
      std::make_unique<TestPluginDesc>("GeomStaticMesh", 2026121800, declareMeshParams),
      std::make_unique<TestPluginDesc>("GeomStaticMeshes", 2026121801, declareMeshParams)};
  KUtils::KeloScene scene_{manager_.get(), nullptr, 0};
};

class BlasUpdateTest : public BlasBuildTest {
 protected:
  void SetUp() override {
    BlasBuildTest::SetUp();
    // Mode 1 makes the structure refittable, which the build with BuildRefit below relies on.
    blas->setUpdateMode(1);
  }
  void releaseAll() override {
    // The task manager goes before the base fixture releases the structure and device its tasks
    // work on.
    tasks.reset();
    BlasBuildTest::releaseAll();
  }

  // Runs one vertex update from a mesh plug-in to its end.
  bool moveVertices(const KUtils::KeloPlugin* plugin) {
    // The event is manual-reset, so it stays set if the task ends before the wait begins. It lives
    // on this stack frame, so an accepted update must be waited for before returning. A refused
    // one is not waited for, as no task would set the event.
    win32::Event finished(win32::Event::Reset::Manual);
    if (!blas->scheduleVertexUpdate(plugin, *tasks, commandLock, &finished)) return false;
    finished.wait();
    return true;
  }
  bool moveVertices(const std::vector<KUtils::Vector>& positions, const std::vector<KUtils::Vector>& normals = {}) {
    return moveVertices(plugins.mesh(positions, normals));
  }

  // Offsets start from the original cube each time, not from the last update: calls with 1 and
  // then 2 leave the corners 2 away from the start, not 3.
  std::vector<KUtils::Vector> cubeCorners(float dz) {
    std::vector<KUtils::Vector> corners = cubeMesh().streams[0].data;
    for (KUtils::Vector& c : corners) c.z += dz;
    return corners;
  }

  // The task manager holds a pointer to the pool, so the pool is declared first and destroyed
  // last.
  KUtils::WinThreadManager pool{nullptr};
  std::unique_ptr<kldx::AsyncTaskManager> tasks = std::make_unique<kldx::AsyncTaskManager>(&pool, 2);
  std::mutex commandLock;
  MeshPlugins plugins;
};

// The GPU's structure builds run on threads that ThreadSanitizer cannot see
// into, so the traced update stays out of the sanitised suites.
TEST_F(BlasUpdateTest, MovedVerticesAreTracedAfterTheRefit) {
  blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr);
  pack();
  ASSERT_TRUE(build());
  ASSERT_TRUE(moveVertices(cubeCorners(2)));
  ASSERT_TRUE(build(kldx::BuildRefit));
  const auto hit = trace(0, {0, 0, -5}, {0, 0, 1});
  ASSERT_TRUE(hit.hit);
  // The cube's near face moves from z = -1 to z = 1, so the ray from z = -5 travels 6. A structure
  // that had not taken up the move would give 4.
  EXPECT_FLOAT_EQ(hit.t, 6.0f);
  // Every vertex moved by (0, 0, 2): half 2.0 is 0x4000.
  const auto velocities = uploaded<uint16_t>(*blas->geometry(0), kldx::SlotVelocity);
  // Each vertex has three half floats, so eight vertices give 24 values and those of vertex v
  // start at 3 * v.
  ASSERT_EQ(velocities.size(), 24u);
  for (size_t v = 0; v < 8; ++v) {
    EXPECT_EQ((std::vector<uint16_t>(velocities.begin() + 3 * v, velocities.begin() + 3 * v + 3)),
              (std::vector<uint16_t>{0, 0, 0x4000}));
  }
  EXPECT_FALSE(blas->takeRebuildRequest());
}

// The updates themselves, without structure builds.
class BlasUpdateConcurrencyTest : public BlasUpdateTest {};

TEST_F(BlasUpdateConcurrencyTest, MovedVerticesGetTheirVelocities) {
  const kldx::MeshGeometryDesc cube = cubeMesh();
  blas->addMeshGeometry(cube, true, nullptr, nullptr);
  pack();
  ASSERT_TRUE(moveVertices(cubeCorners(-1)));
  const kldx::BLASGeometry& g = *blas->geometry(0);
  const auto vertices = uploaded<float>(g, kldx::SlotVertices);
  const auto velocities = uploaded<uint16_t>(g, kldx::SlotVelocity);
  for (size_t v = 0; v < 8; ++v) {
    // Packed vertices need not keep the order of the source, so the expected value is looked up
    // through vertexRemap. Without normals it has one entry per vertex, the index of the source
    // position.
    EXPECT_EQ(vertices[3 * v + 2], cube.streams[0].data[static_cast<size_t>(g.vertexRemap[v])].z - 1) << v;
    EXPECT_EQ(velocities[3 * v + 2], 0xBC00) << v;  // half -1
  }
  // The copies into the merged buffers were recorded on the device's list.
  device().directWrapper->execute();
  // The wait lets the recorded copies finish before the fixture releases the buffers they use.
  device().directWrapper->waitIdle();
}

TEST_F(BlasUpdateConcurrencyTest, ShortPositionListMovesOnlyTheVerticesItNames) {
  kldx::MeshGeometryDesc cube = cubeMesh();
  addFaceNormals(cube);
  blas->addMeshGeometry(cube, true, nullptr, nullptr);
  std::vector<KUtils::Vector> corners = cubeCorners(0);
  corners[0].x += 0.5f;
  // One position and one normal are left in the lists, so the entries from index 1 on must keep
  // the values they were added with.
  corners.resize(1);
  ASSERT_TRUE(moveVertices(corners, {{0, 0, -2}}));
  const kldx::BLASGeometry& g = *blas->geometry(0);
  const auto vertices = uploaded<float>(g, kldx::SlotVertices);
  const auto velocities = uploaded<uint16_t>(g, kldx::SlotVelocity);
  for (size_t v = 0; v < 24; ++v) {
    // With normals, vertexRemap has two entries per vertex, position then normal, and a vertex
    // takes six floats, with the normal's z at offset 5. A cube corner is shared by three faces,
    // so position 0 moves three of the 24 vertices, while normal 0 changes the four of one face.
    // The normal of length 2 is stored as given, and velocities follow the position alone.
    const auto position = static_cast<size_t>(g.vertexRemap[2 * v]);
    const auto normal = static_cast<size_t>(g.vertexRemap[2 * v + 1]);
    EXPECT_EQ(vertices[6 * v], cube.streams[0].data[position].x + (position == 0 ? 0.5f : 0.0f)) << v;
    EXPECT_EQ(velocities[3 * v], position == 0 ? 0x3800 : 0) << v;  // half 0.5
    EXPECT_EQ(vertices[6 * v + 5], normal == 0 ? -2.0f : cube.streams[1].data[normal].z) << v;
  }
}

TEST_F(BlasUpdateConcurrencyTest, FailedMapIsReportedAndAsksForARebuild) {
  blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr);
  const auto before = uploaded<float>(*blas->geometry(0), kldx::SlotVertices);
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::Map, 1, E_OUTOFMEMORY);
  LogCapture log;
  // Scheduling succeeds because the map fails later, inside the task. The task still has to set
  // the event on that path, or this wait would never end.
  ASSERT_TRUE(moveVertices(cubeCorners(2)));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, kldx::LogError);
  EXPECT_NE(log.lines()[0].text.find("AsyncTask_UpdateBLASVertices"), std::string::npos) << log.lines()[0].text;
  // A failed update leaves the old vertices in place and asks for a rebuild instead. The request
  // is read once here, through the call that takes it.
  EXPECT_TRUE(blas->takeRebuildRequest());
  EXPECT_EQ(uploaded<float>(*blas->geometry(0), kldx::SlotVertices), before);
  const auto messages = gpu::testing::takeMessages(d3dDevice.get());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].id, gpu::testing::kMessageMapFailed);
}

TEST_F(BlasUpdateConcurrencyTest, OnlyASingleGeometryIsUpdated) {
  blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr);
  blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr);
  // The refusal comes from the scheduling call itself, so no task runs and nothing is waited for.
  EXPECT_FALSE(moveVertices(cubeCorners(2)));
}

// The structure "Object" takes updates from a "GeomStaticMesh" plug-in
// whose name its own starts with.
TEST_F(BlasUpdateConcurrencyTest, UpdatesComeOnlyFromAMeshPluginNamedLikeTheStructure) {
  blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr);
  // The name test runs one way: "Object" starts with "Obj" but not with the longer "Objects". The
  // type has to match whole, since "GeomStaticMeshes" also starts with "GeomStaticMesh" and is
  // refused.
  const struct {
    const char* name;
    const char* type;
    bool taken;
  } cases[] = {
      {"Object", "GeomStaticMesh", true},   {"Obj", "GeomStaticMesh", true},
      {"Objects", "GeomStaticMesh", false}, {"Other", "GeomStaticMesh", false},
      {"Object", "GeomStaticMeshes", false},
  };
  // Holds the offset of the last update taken. The first two cases move the cube to 1 and then 2;
  // the other three each try 3 and must leave it at 2.
  float dz = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.type);
    const float next = dz + 1;
    ASSERT_EQ(moveVertices(plugins.mesh(cubeCorners(next), {}, c.name, c.type)), c.taken);
    if (c.taken) dz = next;
    const kldx::BLASGeometry& g = *blas->geometry(0);
    const auto vertices = uploaded<float>(g, kldx::SlotVertices);
    for (size_t v = 0; v < 8; ++v) {
      EXPECT_EQ(vertices[3 * v + 2], cubeMesh().streams[0].data[static_cast<size_t>(g.vertexRemap[v])].z + dz) << v;
    }
  }
  EXPECT_FALSE(moveVertices(nullptr));
  device().directWrapper->execute();
  device().directWrapper->waitIdle();
}

TEST_F(BlasUpdateConcurrencyTest, VelocitiesBetweenTwoStatesOfOneMesh) {
  kldx::BLASWrapper later(devicePointers, 8, "Object later", 0.01f, true, 2);
  kldx::BLASWrapper other(devicePointers, 9, "Other", 0.01f, true, 2);
  blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr);
  kldx::MeshGeometryDesc moved = cubeMesh();
  for (KUtils::Vector& c : moved.streams[0].data) c.x += 0.5f;
  later.addMeshGeometry(moved, true, nullptr, nullptr);
  other.addMeshGeometry(gridMesh(2), true, nullptr, nullptr);
  struct Case {
    const char* what;
    const kldx::BLASWrapper& reference;
    uint16_t x;
  };
  // A velocity is this structure's position minus the reference's: x = -1 here against -0.5 in the
  // moved copy gives -0.5, which is half 0xB800. The grid has nine vertices against the cube's
  // eight, so nothing can be paired, and the zeros must replace the values the first case left.
  for (const Case& c : {Case{"same vertices", later, 0xB800}, Case{"other vertex count", other, 0}}) {
    SCOPED_TRACE(c.what);
    win32::Event finished(win32::Event::Reset::Manual);
    // The task is given the reference structure and the event, both locals, so the wait below has
    // to come before either goes out of scope.
    ASSERT_TRUE(blas->scheduleVelocityUpdate(c.reference, *tasks, &finished));
    finished.wait();
    const auto velocities = uploaded<uint16_t>(*blas->geometry(0), kldx::SlotVelocity);
    ASSERT_EQ(velocities.size(), 24u);
    for (size_t v = 0; v < 8; ++v) EXPECT_EQ(velocities[3 * v], c.x) << v;
  }
  // These structures belong to the test and not to the fixture, so they are emptied here, once
  // both tasks have ended.
  later.clear();
  other.clear();
}

}  // namespace
}  // namespace kldx_test

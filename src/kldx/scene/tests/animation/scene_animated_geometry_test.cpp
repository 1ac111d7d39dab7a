// Instances whose geometry changes with time: a scene file's meshes with
// keyed vertices and its mesh-file proxies are read again for each new
// scene time, the instances move onto the structures of that frame and what
// no instance uses any more is released.
#include <gtest/gtest.h>

#include <kelo/scene.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/convert/geometry/geometry_entry.h"
#include "kldx/convert/geometry/load_context.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "scene_file_fixture.h"

namespace kldx_test {
namespace {

// A quad whose corners stand at ±1 at frame 0, ±2 at frame 1 and ±3 at
// frame 2, drawn by two nodes; and a still quad on a third.
const char* const kKeyedQuads = R"(
  {"type": "GeomStaticMesh", "name": "growing", "params": {
    "vertices": {"keys": [[0, {"vectors": [[-1,-1,0], [1,-1,0], [-1,1,0], [1,1,0]]}],
                          [1, {"vectors": [[-2,-2,0], [2,-2,0], [-2,2,0], [2,2,0]]}],
                          [2, {"vectors": [[-3,-3,0], [3,-3,0], [-3,3,0], [3,3,0]]}]]},
    "faces": {"ints": [0, 1, 2, 1, 3, 2]}}},
  {"type": "GeomStaticMesh", "name": "still", "params": {
    "vertices": {"vectors": [[-1,-1,0], [1,-1,0], [-1,1,0], [1,1,0]]}, "faces": {"ints": [0, 1, 2, 1, 3, 2]}}},
  {"type": "Node", "name": "first", "params": {"geometry": {"plugin": "growing"}}},
  {"type": "Node", "name": "second", "params": {"geometry": {"plugin": "growing"},
    "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 10,0,0]}}},
  {"type": "Node", "name": "third", "params": {"geometry": {"plugin": "still"}}})";

// Mesh files as an importer would read them: a quad of half-width 1 +
// the frame number in the file name, each load a structure of its own.
class FrameNamedMeshFiles final : public kldx::MeshFileImport {
 public:
  explicit FrameNamedMeshFiles(kldx::TLASWrapper& tlas) : tlas_(tlas) {}
  KUtils::CharString resolvePath(const char* file) override { return KUtils::CharString(file); }
  kldx::BLASWrapper* loadKLMesh(const char* path, const kldx::MeshFileAnimSettings&,
                                kldx::GeometryLoadResult& result, bool, const kldx::DisplacementSettings&,
                                const KUtils::MeshFileReaderSettings&, const KUtils::Transform*) override {
    paths.emplace_back(path);
    int frame = 0;
    if (std::sscanf(path, "cache.%d", &frame) != 1) return nullptr;
    kldx::BLASWrapper* blas = tlas_.createBLAS(KUtils::CharString(path), nullptr);
    if (blas->addCubeGeometry(2.0f + 2.0f * static_cast<float>(frame)) < 0) return nullptr;
    result.blases->push_back(blas);
    return blas;
  }
  std::vector<std::string> paths;

 private:
  kldx::TLASWrapper& tlas_;
};

class SceneAnimatedGeometryTest : public SceneFileTest {
 protected:
  // The instances the table holds, with the structure each draws.
  std::vector<std::pair<int32_t, kldx::BLASWrapper*>> animatedInstances() const {
    std::vector<std::pair<int32_t, kldx::BLASWrapper*>> out;
    for (const auto& [instance, entry] : scene->timedContent.animatedGeometry) {
      out.emplace_back(instance, structures->getInstanceGeometry(instance));
    }
    return out;
  }
  static float halfWidth(kldx::BLASWrapper* blas) { return blas ? blas->computeBounds().second.x : -1.0f; }
  // The structures made for the keyed mesh that are still registered.
  int keyedStructures() const {
    int count = 0;
    for (const kldx::BLASWrapper* blas : structures->getBLASesOfUpdateMode(0)) {
      if (std::string(blas->name().ptr()).starts_with("growing")) ++count;
    }
    return count;
  }
};

TEST_F(SceneAnimatedGeometryTest, EachNewTimeMovesTheInstancesOntoTheirGeometryAtThatFrame) {
  const std::string path = writeScene("keyed.klscene", kKeyedQuads);
  ASSERT_FALSE(open(path));
  // The two nodes of the keyed mesh; the still one is not read again.
  const auto loaded = animatedInstances();
  ASSERT_EQ(loaded.size(), 2u);
  kldx::BLASWrapper* atZero = loaded[0].second;
  ASSERT_TRUE(atZero);
  EXPECT_EQ(loaded[1].second, atZero);
  EXPECT_FLOAT_EQ(halfWidth(atZero), 1.0f);
  // The plug-ins stay readable: the parsed scene is kept.
  EXPECT_TRUE(scene->getLoadedAsset(path.c_str())->rendererScene);

  const struct {
    double seconds;
    float halfWidth;
  } times[] = {
      {1.0 / 24, 2.0f},
      // Still frame 1: the same structure.
      {1.4 / 24, 2.0f},
      {1.6 / 24, 3.0f},
      {0.0, 1.0f},
  };
  for (const auto& t : times) {
    SCOPED_TRACE(t.seconds);
    scene->timedContent.updateAnimatedMeshesAndSequences(t.seconds);
    const auto now = animatedInstances();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_FLOAT_EQ(halfWidth(now[0].second), t.halfWidth);
    EXPECT_EQ(now[1].second, now[0].second);
    // The structure of the frame before went with its last instance.
    EXPECT_EQ(keyedStructures(), 1);
  }
}

// A new frame's structure takes its velocities from the one it replaced and
// so is marked as moving for the next frame.
TEST_F(SceneAnimatedGeometryTest, ANewFramesStructureIsAnimatedForTheNextFrame) {
  ASSERT_FALSE(open(writeScene("keyed.klscene", kKeyedQuads)));
  const int32_t instance = animatedInstances().at(0).first;
  scene->animatedThisFrame.clear();
  scene->timedContent.updateAnimatedMeshesAndSequences(1.0 / 24);
  kldx::BLASWrapper* atOne = structures->getInstanceGeometry(instance);
  ASSERT_FLOAT_EQ(halfWidth(atOne), 2.0f);
  EXPECT_EQ(scene->animatedThisFrame, std::unordered_set<kldx::BLASWrapper*>{atOne});
}

// The morph mode a node's user attributes ask for holds for the structures
// of every later frame, not only the loaded one.
TEST_F(SceneAnimatedGeometryTest, ANewFramesStructureKeepsTheNodesMorphMode) {
  const std::string keyed = kKeyedQuads;
  const size_t from = keyed.find(R"({"type": "GeomStaticMesh", "name": "growing")");
  const std::string mesh = keyed.substr(from, keyed.find(R"({"type": "GeomStaticMesh", "name": "still")") - from);
  std::string text;
  const int modes[] = {0, 1, 2};
  for (const int mode : modes) {
    const std::string name = "growing" + std::to_string(mode);
    std::string own = mesh;
    own.replace(own.find("growing"), 7, name);
    text += own + R"({"type": "Node", "name": "node)" + std::to_string(mode) + R"(", "params": {"geometry": {"plugin": ")" +
            name + R"("}, "user_attributes": "tirsel_fast_morph_mesh=)" + std::to_string(mode) + R"("}},)";
  }
  text.pop_back();
  ASSERT_FALSE(open(writeScene("morph.klscene", text)));
  scene->timedContent.updateAnimatedMeshesAndSequences(1.0 / 24);
  for (const int mode : modes) {
    SCOPED_TRACE(mode);
    const int32_t instance = scene->tree.getInstanceId(scene->tree.findByFullName(("node" + std::to_string(mode)).c_str()));
    kldx::BLASWrapper* atOne = structures->getInstanceGeometry(instance);
    ASSERT_FLOAT_EQ(halfWidth(atOne), 2.0f);
    EXPECT_EQ(atOne->updateMode(), mode);
  }
}

TEST_F(SceneAnimatedGeometryTest, AStructureStaysWhileAnInstanceThatIsNotReadAgainUsesIt) {
  ASSERT_FALSE(open(writeScene("keyed.klscene", kKeyedQuads)));
  const auto loaded = animatedInstances();
  ASSERT_EQ(loaded.size(), 2u);
  kldx::BLASWrapper* atZero = loaded[0].second;
  // The second instance no longer follows the time.
  scene->timedContent.animatedGeometry.erase(loaded[1].first);
  scene->timedContent.updateAnimatedMeshesAndSequences(1.0 / 24);
  EXPECT_FLOAT_EQ(halfWidth(structures->getInstanceGeometry(loaded[0].first)), 2.0f);
  EXPECT_EQ(structures->getInstanceGeometry(loaded[1].first), atZero);
  EXPECT_EQ(structures->getBLASInstanceCount(atZero), 1);
}

TEST_F(SceneAnimatedGeometryTest, AFileWithoutAnimatedGeometryIsNotKeptAndNothingFollowsTheTime) {
  const std::string path = writeScene("still.klscene", R"(
    {"type": "GeomStaticMesh", "name": "still", "params": {
      "vertices": {"vectors": [[-1,-1,0], [1,-1,0], [-1,1,0], [1,1,0]]}, "faces": {"ints": [0, 1, 2, 1, 3, 2]}}},
    {"type": "Node", "name": "node", "params": {"geometry": {"plugin": "still"}}})");
  ASSERT_FALSE(open(path));
  EXPECT_TRUE(scene->timedContent.animatedGeometry.empty());
  EXPECT_FALSE(scene->getLoadedAsset(path.c_str())->rendererScene);
  const std::vector<kldx::BLASWrapper*> before = structures->getBLASesOfUpdateMode(0);
  ASSERT_EQ(before.size(), 1u);
  scene->timedContent.updateAnimatedMeshesAndSequences(1.0);
  EXPECT_EQ(structures->getBLASesOfUpdateMode(0), before);
}

// A material asset's import reads its file's plug-ins into a manager of its
// own that goes when the import returns: no instance reads geometry from it
// later, whatever the import's mask.
TEST_F(SceneAnimatedGeometryTest, AMaterialAssetsImportLeavesNothingToFollowTheTime) {
  for (const bool assetImport : {false, true}) {
    SCOPED_TRACE(assetImport);
    scene->timedContent.animatedGeometry.clear();
    loadAsAsset(kKeyedQuads, assetImport);
    EXPECT_EQ(scene->timedContent.animatedGeometry.size(), assetImport ? 0u : 2u);
  }
  scene->timedContent.animatedGeometry.clear();
}

// The entry keeps its load's time remap: an included scene played in a loop
// of 3 frames shifted by 1 shows frame (f + 1) % 3 at time frame f, applied
// once (twice would give (f + 2) % 3).
TEST_F(SceneAnimatedGeometryTest, AnIncludedScenesGeometryFollowsItsTimeRemapOnce) {
  const std::string part = writeScene("part.klscene", kKeyedQuads);
  ASSERT_FALSE(open(writeScene("main.klscene", R"(
    {"type": "KeloScene", "name": "part", "params": {"filepath": ")" + part + R"(", "add_nodes": 1,
      "anim_override": 1, "anim_type": 0, "anim_start": 0, "anim_length": 3, "anim_offset": 1, "anim_speed": 1.0}})")));
  ASSERT_EQ(scene->timedContent.animatedGeometry.size(), 2u);
  const int32_t instance = scene->timedContent.animatedGeometry.begin()->first;
  for (const int frame : {0, 1, 2, 3}) {
    SCOPED_TRACE(frame);
    scene->timedContent.updateAnimatedMeshesAndSequences(frame / 24.0);
    EXPECT_FLOAT_EQ(halfWidth(structures->getInstanceGeometry(instance)), static_cast<float>((frame + 1) % 3 + 1));
  }
}

// With a fixed time base the frame comes from the scene's frames per unit.
TEST_F(SceneAnimatedGeometryTest, AFixedTimeBaseReadsTheFrameAtTheScenesFramesPerUnit) {
  ASSERT_FALSE(open(writeScene("keyed.klscene", kKeyedQuads)));
  const int32_t instance = scene->timedContent.animatedGeometry.begin()->first;
  scene->fixedTimeBase = true;
  scene->framesPerUnit = 72.0;
  scene->timedContent.updateAnimatedMeshesAndSequences(2.0 / 72);
  EXPECT_FLOAT_EQ(halfWidth(structures->getInstanceGeometry(instance)), 3.0f);
}

// A structure some object still uses outside the top level is not released
// when its last instance moves on.
TEST_F(SceneAnimatedGeometryTest, AStructureWithAnExternalUseOutlivesItsInstances) {
  ASSERT_FALSE(open(writeScene("keyed.klscene", kKeyedQuads)));
  kldx::BLASWrapper* atZero = animatedInstances().at(0).second;
  structures->changeBLASUseCount(atZero, 1);
  scene->timedContent.updateAnimatedMeshesAndSequences(1.0 / 24);
  EXPECT_EQ(structures->getBLASInstanceCount(atZero), 0);
  EXPECT_EQ(structures->getBLASUseCount(atZero), 1);
  EXPECT_EQ(keyedStructures(), 2);
  structures->changeBLASUseCount(atZero, -1);
}

TEST_F(SceneAnimatedGeometryTest, AMeshFileSequenceLoadsTheFrameOfTheTimeAsItsPlaybackRemapsIt) {
  FrameNamedMeshFiles files(*structures);
  scene->meshFiles = &files;
  // Looped over 3 frames from frame 0, shifted by 1: time frame f shows
  // file frame (f + 1) % 3, remapped once.
  const std::string path = writeScene("cache.klscene", R"(
    {"type": "GeomMeshFile", "name": "cache", "params": {"file": "cache.%04d.klmesh",
      "anim_override": 1, "anim_type": 0, "anim_start": 0, "anim_length": 3, "anim_offset": 1, "anim_speed": 1.0}},
    {"type": "Node", "name": "node", "params": {"geometry": {"plugin": "cache"}}})");
  ASSERT_FALSE(open(path));
  ASSERT_EQ(scene->timedContent.animatedGeometry.size(), 1u);
  const int32_t instance = scene->timedContent.animatedGeometry.begin()->first;

  const struct {
    double frame;
    const char* file;
    float halfWidth;
  } frames[] = {{1, "cache.0002.klmesh", 3.0f}, {5, "cache.0000.klmesh", 1.0f}, {0, "cache.0001.klmesh", 2.0f}};
  for (const auto& f : frames) {
    SCOPED_TRACE(f.frame);
    files.paths.clear();
    scene->timedContent.updateAnimatedMeshesAndSequences(f.frame / 24);
    ASSERT_EQ(files.paths.size(), 1u);
    EXPECT_EQ(files.paths[0], f.file);
    EXPECT_FLOAT_EQ(halfWidth(structures->getInstanceGeometry(instance)), f.halfWidth);
  }
  // A frame that does not load leaves the instance where it was.
  kldx::BLASWrapper* before = structures->getInstanceGeometry(instance);
  scene->meshFiles = nullptr;
  scene->timedContent.updateAnimatedMeshesAndSequences(1.0 / 24);
  EXPECT_EQ(structures->getInstanceGeometry(instance), before);
}

TEST_F(SceneAnimatedGeometryTest, ACloneFollowsTheTimeAsItsSourceDoes) {
  scene->timedContent.animatedGeometry[3] = {nullptr, 7, {}, {}, 0, 1};
  const struct {
    int32_t newInstance, source;
    bool copied;
  } cases[] = {{5, 3, true}, {-1, 3, false}, {6, -1, false}, {8, 4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.newInstance);
    scene->timedContent.copyAnimatedGeometryEntry(c.newInstance, c.source);
    EXPECT_EQ(scene->timedContent.animatedGeometry.contains(c.newInstance), c.copied);
  }
  EXPECT_EQ(scene->timedContent.animatedGeometry.at(5).assetId, 7);
  EXPECT_EQ(scene->timedContent.animatedGeometry.size(), 2u);
}

}  // namespace
}  // namespace kldx_test

// Proxy mesh files read by the scene: each path and frame once, a broken
// path reported and then skipped, voxels grouped into structures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "assets/tests/proxy_mesh_files.h"
#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/convert/geometry/geometry_entry.h"
#include "kldx/convert/geometry/load_context.h"
#include "kutils/streams/pfile_stream.h"
#include "scene_file_fixture.h"

namespace kldx_test {
namespace {

class SceneProxyMesh : public SceneFileTest {
 protected:
  // Loads `path` as a scene's proxy: the first structure, or null.
  kldx::BLASWrapper* load(const std::string& path, const kldx::MeshFileAnimSettings& animation = {}) {
    made.clear();
    error = {};
    kldx::GeometryLoadResult result{&made, false, &error, nullptr};
    kldx::BLASWrapper* first = scene->fileLoading.loadKLMesh(path.c_str(), animation, result, 1);
    animated = result.animated;
    return first;
  }
  std::vector<uint8_t> bytes(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void write(const std::string& path, const std::vector<uint8_t>& data) const {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
  }
  // Two boxes apart on x as two voxels.
  std::string twoBoxes() const {
    proxy_test::VoxelSource source;
    source.add(proxy_test::boxVoxel({0, 0, 0}, {1, 1, 1}), {0, 0, 0, 1, 1, 1});
    source.add(proxy_test::boxVoxel({5, 0, 0}, {6, 1, 1}), {5, 0, 0, 6, 1, 1});
    const std::string path = (folder / "two.klmesh").string();
    EXPECT_FALSE(source.saveMeshFile(path.c_str()));
    return path;
  }
  // The log lines that start with `prefix`.
  int count(const std::string& prefix) const {
    const std::vector<std::string> lines = log.texts();
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  int32_t useCount(const std::string& path) const { return scene->loadedAssets.at(path)->useCount; }

  std::vector<kldx::BLASWrapper*> made;
  KUtils::ErrorCode error;
  bool animated = false;
};

TEST_F(SceneProxyMesh, APathReadTwiceAtOneFrameGivesTheFirstStructureAgain) {
  const std::string path = twoBoxes();
  kldx::BLASWrapper* first = load(path);
  ASSERT_TRUE(first) << error.toString().ptr();
  EXPECT_FALSE(error);
  // Few faces: both voxels in one structure named after the file and frame.
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(std::string(first->name().ptr()), path + " at frame 0.00");
  EXPECT_EQ(first->getMeshStats().triangles, 24);
  EXPECT_EQ(count("Loaded '" + path + "' | 16 Unique vertices | 24 Unique faces | 2 Voxels"), 1);
  EXPECT_EQ(load(path), first);
  EXPECT_TRUE(made.empty());
  EXPECT_EQ(useCount(path), 2);
  EXPECT_EQ(count("Loaded '"), 1);
  EXPECT_FALSE(animated);
}

// An Alembic file read with other settings is a new load of the same
// archive: the scene opens it once and keeps it until it is cleared.
TEST_F(SceneProxyMesh, AlembicLoadsShareTheScenesOpenedArchive) {
  const std::string path = std::string(ALEMBIC_DATA) + "/maya_color_sets.abc";
  EXPECT_EQ(scene->fileLoading.alembicArchives.size(), 0u);
  ASSERT_TRUE(load(path)) << error.toString().ptr();
  EXPECT_EQ(scene->fileLoading.alembicArchives.size(), 1u);
  kldx::MeshFileAnimSettings animation;
  made.clear();
  KUtils::MeshFileReaderSettings smoothed;
  smoothed.normalsMode = 2;
  kldx::GeometryLoadResult result{&made, false, &error, nullptr};
  ASSERT_TRUE(scene->fileLoading.loadKLMesh(path.c_str(), animation, result, 1, smoothed)) << error.toString().ptr();
  EXPECT_FALSE(made.empty());
  EXPECT_EQ(scene->fileLoading.alembicArchives.size(), 1u);
  scene->clear(kldx::Scene::kUsable);
  EXPECT_EQ(scene->fileLoading.alembicArchives.size(), 0u);
}

TEST_F(SceneProxyMesh, AFileThatCannotBeReadIsReportedOnceAndThenSkipped) {
  const std::string missing = (folder / "missing.klmesh").string();
  const struct {
    int32_t code;
    std::string text;
  } expected[] = {{-101, "Failed to read proxy file " + missing},
                  {-102, "Skipping file that already failed: " + missing + "."}};
  for (const auto& e : expected) {
    EXPECT_EQ(load(missing), nullptr);
    EXPECT_EQ(error.getErrorCode(0), e.code);
    EXPECT_NE(std::string(error.toString().ptr()).find(e.text), std::string::npos) << error.toString().ptr();
  }
  // No reader for the kind at all.
  EXPECT_EQ(load((folder / "mesh.obj").string()), nullptr);
  EXPECT_EQ(error.getErrorCode(0), -100);
}

TEST_F(SceneProxyMesh, AFileWithAnOldHeaderGetsOneStructurePerVoxel) {
  // The same file with the 4-byte old id: its offsets move back by the 7
  // bytes of the id and version it loses.
  const std::string path = twoBoxes();
  const std::vector<uint8_t> current = bytes(path);
  std::vector<uint8_t> old{'k', 'e', 'l', 'o'};
  old.insert(old.end(), current.begin() + 11, current.end());
  const auto shift = [&old](size_t at) {
    const uint64_t offset = proxy_test::valueAt<uint64_t>(old, at) - 7;
    std::memcpy(old.data() + at, &offset, sizeof offset);
    return offset;
  };
  const uint64_t table = shift(4);
  for (size_t v = 0; v < 2; ++v) shift(static_cast<size_t>(table) + 4 + v * 36);
  write(path, old);

  kldx::BLASWrapper* first = load(path);
  ASSERT_TRUE(first) << error.toString().ptr();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(std::string(made[0]->name().ptr()), path + " at frame 0.00");
  EXPECT_EQ(std::string(made[1]->name().ptr()), path + " at frame 0.00 - voxel 1");
  EXPECT_EQ(made[0]->getMeshStats().triangles + made[1]->getMeshStats().triangles, 24);
}

TEST_F(SceneProxyMesh, EachFrameOfAnAnimatedFileIsReadOnceIntoStructuresOfItsOwn) {
  // Frame f holds a box f + 1 units wide.
  const std::string path = (folder / "frames.klmesh").string();
  {
    proxy_test::VoxelSource source;
    PFileStream stream;
    ASSERT_FALSE(stream.Create(path.c_str(), 0));
    KUtils::ErrorCode begun;
    std::unique_ptr<KUtils::MeshWriteContext> writing = source.beginWrite(stream, false, begun);
    ASSERT_FALSE(begun);
    for (int f = 0; f < 2; ++f) {
      const float w = static_cast<float>(f + 1);
      std::unique_ptr<KUtils::MeshVoxel> box = proxy_test::boxVoxel({0, 0, 0}, {w, w, w});
      if (f > 0) source.newFrame(*writing);
      ASSERT_FALSE(source.writeVoxel(*box, {0, 0, 0, w, w, w}, KUtils::kVoxelMesh, *writing));
    }
    ASSERT_FALSE(source.endWrite(std::move(writing)));
  }
  kldx::MeshFileAnimSettings animation;
  animation.overrideMode = 2;
  const struct {
    float frame;
    const char* name;
    float width;
  } frames[] = {{0, "0.00", 1}, {1, "1.00", 2}};
  std::vector<kldx::BLASWrapper*> structures;
  for (const auto& f : frames) {
    SCOPED_TRACE(f.name);
    animation.frame = f.frame;
    kldx::BLASWrapper* first = load(path, animation);
    ASSERT_TRUE(first) << error.toString().ptr();
    EXPECT_TRUE(animated);
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(std::string(first->name().ptr()), path + " at frame " + f.name);
    EXPECT_FLOAT_EQ(first->computeBounds().second.x, f.width);
    structures.push_back(first);
  }
  EXPECT_NE(structures[0], structures[1]);
  // Frame 0 again: read before, so nothing is made.
  animation.frame = 0;
  EXPECT_EQ(load(path, animation), structures[0]);
  EXPECT_TRUE(made.empty());
  EXPECT_EQ(useCount(path), 3);
  EXPECT_EQ(count("Loaded '"), 2);
}

// An archive's samples are seconds: the scene's frame rate says how many
// frames the archive holds and which sample a frame shows. The archive holds
// 30 samples at 30 frames a second.
TEST_F(SceneProxyMesh, AnAlembicArchivePlaysAtTheScenesFrameRate) {
  const std::string path = std::string(ALEMBIC_DATA) + "/houdini_animated_mesh.abc";
  kldx::MeshFileAnimSettings animation;
  animation.overrideMode = 2;
  struct RateCase {
    double fps;
    int32_t frames;
    float frame;
  };
  // Frame 15 at 30 frames a second and frame 12 at 24 are both half a
  // second in; frame 15 at 24 is later.
  const RateCase cases[] = {{30, 30, 15}, {24, 24, 12}, {24, 24, 15}};
  std::vector<std::pair<KUtils::Vector, KUtils::Vector>> bounds;
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.fps);
    remakeScene();
    scene->animation.frameRate = c.fps;
    animation.frame = c.frame;
    kldx::BLASWrapper* first = load(path, animation);
    ASSERT_TRUE(first) << error.toString().ptr();
    EXPECT_EQ(scene->loadedAssets.at(path)->frameCount, c.frames);
    bounds.push_back(first->computeBounds());
  }
  EXPECT_EQ(bounds[0].first, bounds[1].first);
  EXPECT_EQ(bounds[0].second, bounds[1].second);
  EXPECT_FALSE(bounds[2].first == bounds[1].first && bounds[2].second == bounds[1].second);
}

TEST_F(SceneProxyMesh, AFileWithoutMeshVoxelsGivesNothingAndSaysSo) {
  proxy_test::VoxelSource source;
  source.add(proxy_test::boxVoxel({0, 0, 0}, {1, 1, 1}), {0, 0, 0, 1, 1, 1}, KUtils::kVoxelPreview);
  const std::string path = (folder / "preview.klmesh").string();
  ASSERT_FALSE(source.saveMeshFile(path.c_str()));
  EXPECT_EQ(load(path), nullptr);
  EXPECT_FALSE(error);
  EXPECT_EQ(count("No triangles in '" + path + "'"), 1);
  EXPECT_TRUE(made.empty());
}

}  // namespace
}  // namespace kldx_test

// The converter on the command lines the conversion dialog builds, over a
// real animated archive: every frame into one mesh cache, one chosen frame
// under its numbered name, each frame into a file of its own, flipped
// normals, subdivision, and the refusals of kinds and values it does not
// take.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "alembic/alembic_mesh_file.h"
#include "conversions.h"
#include "meshfiles/def_mesh_file.h"
#include "meshfiles/mesh_channel.h"
#include "meshfiles/mesh_voxel.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

using Point = std::array<float, 3>;
using Corner = std::array<int32_t, 3>;

// Copies a channel's bytes out as elements of T, which must be trivially copyable and laid out as
// the channel stores them. A missing or empty channel gives an empty vector.
template <typename T>
std::vector<T> valuesOf(const KUtils::MeshVoxel& voxel, uint16_t id) {
  const KUtils::MeshChannel* channel = voxel.getChannel(id);
  if (!channel || !channel->data) return {};
  // The division drops an incomplete last element: 96 bytes of 12-byte Points give 8 values.
  std::vector<T> values(channel->payloadSize() / sizeof(T));
  std::memcpy(values.data(), channel->data, values.size() * sizeof(T));
  return values;
}

// The first mesh voxel's points and triangles of one frame of a mesh file.
struct FrameMesh {
  std::vector<Point> points;
  std::vector<Corner> triangles;
};

// Moves the file to the frame, then takes the first voxel flagged as a mesh: channel 0 as points,
// channel 1 as triangles. Without such a voxel, or when it does not load, the result is empty, and
// two empty meshes compare equal; a test that compares meshes needs a size check to rule that out.
FrameMesh meshAt(KUtils::MeshFile& file, int32_t frame) {
  file.setCurrentFrame(static_cast<float>(frame));
  for (int32_t i = 0; i < file.getNumVoxels(); ++i) {
    if (!(file.getVoxelFlags(i) & KUtils::kVoxelMesh)) continue;
    KUtils::MeshVoxel* voxel = file.getVoxel(i, nullptr);
    if (!voxel) return {};
    // Both channels are copied before the voxel is released, so the result does not depend on the
    // file staying open.
    FrameMesh mesh{valuesOf<Point>(*voxel, 0), valuesOf<Corner>(*voxel, 1)};
    file.releaseVoxel(voxel, nullptr);
    return mesh;
  }
  return {};
}

// Gives each test a folder of its own with a copy of the animated archive, and removes it with all
// the outputs afterwards. The tests compare what a conversion wrote with what the archive reader
// gives for the same frame.
class ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders.
    folder = fs::temp_directory_path() / ("ply2klmesh_test_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::copy_file(fs::path(ALEMBIC_DATA) / "houdini_animated_mesh.abc", input(), fs::copy_options::overwrite_existing);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string input() const { return (folder / "anim.abc").string(); }
  std::string path(const char* name) const { return (folder / name).string(); }
  // Puts the two paths in front of the options: {"-frame", "12"} becomes anim.abc, anim.klmesh,
  // -frame, 12. The list is taken by value because it is changed here.
  int convert(std::vector<std::string> options) const {
    options.insert(options.begin(), {input(), path("anim.klmesh")});
    return runConverter(options);
  }
  // The reader's own mesh of the archive at a frame of its 30 frames a
  // second.
  FrameMesh archiveAt(int32_t frame) const {
    KUtils::AlembicMeshFile archive;
    EXPECT_FALSE(archive.init(input().c_str()));
    archive.setFrameRate(30.0f);
    return meshAt(archive, frame);
  }
  // Lists only the caches, leaving out the archive copy. A directory is walked in no set order,
  // hence the sort; zero-padded numbers then come out in frame order.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".klmesh") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder;
};

// The archive's 30 samples, taken 30 a second, are its 30 frames.
TEST_F(ConverterTest, EveryFrameGoesIntoTheOneCacheAsTheReaderBuildsIt) {
  ASSERT_EQ(convert({"-alembicMode", "0"}), 0);
  KUtils::DefMeshFile cache;
  ASSERT_FALSE(cache.init(path("anim.klmesh").c_str()));
  ASSERT_EQ(cache.getNumFrames(), 30);
  // The first frame, one inside and the last, as frames count from 0.
  for (const int32_t frame : {0, 17, 29}) {
    const FrameMesh written = meshAt(cache, frame), read = archiveAt(frame);
    // A box has 8 corners; the count also keeps two empty meshes from passing as equal.
    ASSERT_EQ(written.points.size(), 8u) << frame;
    EXPECT_EQ(written.points, read.points) << frame;
    EXPECT_EQ(written.triangles, read.triangles) << frame;
  }
  // Without this, a cache repeating one frame could pass on an archive that stands still.
  EXPECT_NE(meshAt(cache, 0).points, meshAt(cache, 29).points) << "the mesh moves";
}

TEST_F(ConverterTest, AChosenFrameIsWrittenUnderItsPaddedNumber) {
  ASSERT_EQ(convert({"-frame", "12", "-alembicMode", "0", "-padding", "2"}), 0);
  // The whole list is compared, so a cache under the plain name anim.klmesh would fail too.
  EXPECT_EQ(files(), std::vector<std::string>{"anim.12.klmesh"});
  KUtils::DefMeshFile cache;
  ASSERT_FALSE(cache.init(path("anim.12.klmesh").c_str()));
  EXPECT_EQ(cache.getNumFrames(), 1);
  // The archive's frame 12 is frame 0 of its own file. The next check makes sure that it is not
  // simply the archive's first frame.
  EXPECT_EQ(meshAt(cache, 0).points, archiveAt(12).points);
  EXPECT_NE(meshAt(cache, 0).points, archiveAt(0).points);

  ASSERT_EQ(convert({"-frame", "7", "-alembicMode", "1", "-padding", "3"}), 0);
  EXPECT_TRUE(fs::exists(path("anim.007.klmesh")));
  // Past the archive's last frame nothing is written.
  EXPECT_EQ(convert({"-frame", "30", "-alembicMode", "0", "-padding", "2"}), 1);
  // Frames run from 0 to 29, so 30 is the first one past the end.
  EXPECT_FALSE(fs::exists(path("anim.30.klmesh")));
}

// No padding is given here, and the numbers are expected with two digits, 00 to 29.
TEST_F(ConverterTest, OneFramePerFileWritesTheSequence) {
  ASSERT_EQ(convert({"-oneFramePerFile", "-alembicMode", "0"}), 0);
  const std::vector<std::string> written = files();
  ASSERT_EQ(written.size(), 30u);
  EXPECT_EQ(written.front(), "anim.00.klmesh");
  EXPECT_EQ(written.back(), "anim.29.klmesh");
  KUtils::DefMeshFile last;
  ASSERT_FALSE(last.init(path("anim.29.klmesh").c_str()));
  EXPECT_EQ(meshAt(last, 0).points, archiveAt(29).points);
}

TEST_F(ConverterTest, FlippedNormalsTurnTheFacesAndSubdivisionRefinesThem) {
  const FrameMesh plain = archiveAt(0);
  ASSERT_EQ(plain.triangles.size(), 12u);
  ASSERT_EQ(convert({"-flipNormals", "-alembicMode", "0"}), 0);
  KUtils::DefMeshFile flipped;
  ASSERT_FALSE(flipped.init(path("anim.klmesh").c_str()));
  const FrameMesh turned = meshAt(flipped, 0);
  ASSERT_EQ(turned.triangles.size(), plain.triangles.size());
  EXPECT_EQ(turned.points, plain.points);
  EXPECT_NE(turned.triangles, plain.triangles);
  // The same corners, the other way round.
  for (size_t t = 0; t < plain.triangles.size(); ++t) {
    // Sorting removes the winding: (0, 1, 2) and (0, 2, 1) both become (0, 1, 2). Together with
    // the inequality above, this shows that the corner order changed while each triangle kept its
    // corners and its place in the list.
    std::array<int32_t, 3> a = plain.triangles[t], b = turned.triangles[t];
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << t;
  }
  // Closed first, because the next conversion writes to the same path.
  flipped.close();

  ASSERT_EQ(convert({"-alembicMode", "0", "-subdivideAllMeshes", "-subdivisionLevel", "2", "-subdivideUVs",
                     "-preserveGeomBorders", "-preserveMapBordersMode", "all"}),
            0);
  KUtils::DefMeshFile refined;
  ASSERT_FALSE(refined.init(path("anim.klmesh").c_str()));
  // Two levels of a six-quad box: 6 × 4² quads, two triangles each.
  EXPECT_EQ(meshAt(refined, 0).triangles.size(), 6u * 16u * 2u);
}

TEST_F(ConverterTest, KindsAndValuesItDoesNotTakeAreRefusedWithoutOutput) {
  // Each temporary stream closes at the end of its statement, so the bytes are in the file before
  // the converter starts.
  std::ofstream(path("points.bgeo")) << "Bgeo";
  std::ofstream(path("box.geo")) << "PGEOMETRY V5\n";
  // The hex escape ends at P, which is no hex digit, so this is one byte followed by "PRT".
  std::ofstream(path("drops.prt")) << "\xC0PRT";
  for (const char* name : {"points.bgeo", "box.geo", "drops.prt"})
    EXPECT_EQ(runConverter({path(name), path("out.klmesh")}), 2) << name;
  struct Case {
    std::vector<std::string> options;
    const char* why;
  };
  // Each case has one thing wrong and is otherwise given a good archive, so the exit code 1 comes
  // from that option.
  for (const Case& c : {Case{{"-frame", "-3"}, "a negative frame"},
                        Case{{"-frame"}, "a missing value"},
                        Case{{"-subdivideAllMeshes", "-subdivisionLevel", "10000"}, "a level beyond the limit"},
                        Case{{"-preserveMapBordersMode", "some"}, "an unknown border mode"},
                        Case{{"-alembicMode", "2"}, "an unknown mode"},
                        Case{{"-explode"}, "an unknown switch"}}) {
    EXPECT_EQ(convert(c.options), 1) << c.why;
  }
  EXPECT_EQ(runConverter({path("missing.abc"), path("out.klmesh")}), 1);
  // One look after all the cases is enough: nothing in this test removes a cache, so one left by
  // an earlier run would still be here.
  EXPECT_TRUE(files().empty());
}

// Every real archive: those with geometry become caches of as many frames
// as the reader gives them; one with only a camera, and the older layout
// the reader refuses, leave nothing.
TEST_F(ConverterTest, EachRealArchiveConvertsOrIsRefusedWithoutOutput) {
  struct Case {
    const char* file;
    int code;
  };
  for (const Case& c : {Case{"maya_color_sets.abc", 0}, Case{"blender_indexed_uvs.abc", 0},
                        Case{"maya_subd_cylinder.abc", 0}, Case{"nested_instancing.abc", 0}, Case{"camera.abc", 1},
                        Case{"hdf5_cube.abc", 1}}) {
    const std::string source = (fs::path(ALEMBIC_DATA) / c.file).string(), cache = path("out.klmesh");
    // Stops the test on a wrong code, since the checks below depend on whether a cache was to be
    // written.
    ASSERT_EQ(runConverter({source, cache, "-alembicMode", "0"}), c.code) << c.file;
    if (c.code != 0) {
      EXPECT_FALSE(fs::exists(cache)) << c.file;
      continue;
    }
    KUtils::AlembicMeshFile archive;
    ASSERT_FALSE(archive.init(source.c_str())) << c.file;
    // The frame count depends on the rate, so the reader is set to the archive's own where it
    // reports one; at 0 the reader keeps its default.
    if (archive.sampledFrameRate() > 0.0) archive.setFrameRate(static_cast<float>(archive.sampledFrameRate()));
    KUtils::DefMeshFile written;
    ASSERT_FALSE(written.init(cache.c_str())) << c.file;
    EXPECT_EQ(written.getNumFrames(), archive.getNumFrames()) << c.file;
    EXPECT_EQ(meshAt(written, 0).triangles, meshAt(archive, 0).triangles) << c.file;
    written.close();
    // All cases write to the same path: a cache left here would make the next refused archive look
    // as if it had written one.
    fs::remove(cache);
  }
}

}  // namespace

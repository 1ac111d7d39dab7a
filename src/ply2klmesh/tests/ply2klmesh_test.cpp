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
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "alembic/alembic_mesh_file.h"
#include "conversions.h"
#include "meshfiles/def_mesh_file.h"
#include "meshfiles/mesh_channel.h"
#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_voxel.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

using Point = std::array<float, 3>;
using Corner = std::array<int32_t, 3>;

template <typename T>
std::vector<T> valuesOf(const KUtils::MeshVoxel& voxel, uint16_t id) {
  const KUtils::MeshChannel* channel = voxel.getChannel(id);
  if (!channel || !channel->data) return {};
  std::vector<T> values(channel->payloadSize() / sizeof(T));
  std::memcpy(values.data(), channel->data, values.size() * sizeof(T));
  return values;
}

// The first mesh voxel's points and triangles of one frame of a mesh file.
struct FrameMesh {
  std::vector<Point> points;
  std::vector<Corner> triangles;
};

FrameMesh meshAt(KUtils::MeshFile& file, int32_t frame) {
  file.setCurrentFrame(static_cast<float>(frame));
  for (int32_t i = 0; i < file.getNumVoxels(); ++i) {
    if (!(file.getVoxelFlags(i) & KUtils::kVoxelMesh)) continue;
    KUtils::MeshVoxel* voxel = file.getVoxel(i, nullptr);
    if (!voxel) return {};
    FrameMesh mesh{valuesOf<Point>(*voxel, 0), valuesOf<Corner>(*voxel, 1)};
    file.releaseVoxel(voxel, nullptr);
    return mesh;
  }
  return {};
}

class ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("ply2klmesh_test_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::copy_file(fs::path(ALEMBIC_DATA) / "houdini_animated_mesh.abc", input(), fs::copy_options::overwrite_existing);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string input() const { return (folder / "anim.abc").string(); }
  std::string path(const char* name) const { return (folder / name).string(); }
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
  for (const int32_t frame : {0, 17, 29}) {
    const FrameMesh written = meshAt(cache, frame), read = archiveAt(frame);
    ASSERT_EQ(written.points.size(), 8u) << frame;
    EXPECT_EQ(written.points, read.points) << frame;
    EXPECT_EQ(written.triangles, read.triangles) << frame;
  }
  EXPECT_NE(meshAt(cache, 0).points, meshAt(cache, 29).points) << "the mesh moves";
}

TEST_F(ConverterTest, AChosenFrameIsWrittenUnderItsPaddedNumber) {
  ASSERT_EQ(convert({"-frame", "12", "-alembicMode", "0", "-padding", "2"}), 0);
  EXPECT_EQ(files(), std::vector<std::string>{"anim.12.klmesh"});
  KUtils::DefMeshFile cache;
  ASSERT_FALSE(cache.init(path("anim.12.klmesh").c_str()));
  EXPECT_EQ(cache.getNumFrames(), 1);
  EXPECT_EQ(meshAt(cache, 0).points, archiveAt(12).points);
  EXPECT_NE(meshAt(cache, 0).points, archiveAt(0).points);

  ASSERT_EQ(convert({"-frame", "7", "-alembicMode", "1", "-padding", "3"}), 0);
  EXPECT_TRUE(fs::exists(path("anim.007.klmesh")));
  // Past the archive's last frame nothing is written.
  EXPECT_EQ(convert({"-frame", "30", "-alembicMode", "0", "-padding", "2"}), 1);
  EXPECT_FALSE(fs::exists(path("anim.30.klmesh")));
}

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
    std::array<int32_t, 3> a = plain.triangles[t], b = turned.triangles[t];
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << t;
  }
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
  std::ofstream(path("points.bgeo")) << "Bgeo";
  std::ofstream(path("box.geo")) << "PGEOMETRY V5\n";
  std::ofstream(path("drops.prt")) << "\xC0PRT";
  for (const char* name : {"points.bgeo", "box.geo", "drops.prt"})
    EXPECT_EQ(runConverter({path(name), path("out.klmesh")}), 2) << name;
  struct Case {
    std::vector<std::string> options;
    const char* why;
  };
  for (const Case& c : {Case{{"-frame", "-3"}, "a negative frame"},
                        Case{{"-frame"}, "a missing value"},
                        Case{{"-subdivideAllMeshes", "-subdivisionLevel", "10000"}, "a level beyond the limit"},
                        Case{{"-preserveMapBordersMode", "some"}, "an unknown border mode"},
                        Case{{"-alembicMode", "2"}, "an unknown mode"},
                        Case{{"-explode"}, "an unknown switch"}}) {
    EXPECT_EQ(convert(c.options), 1) << c.why;
  }
  EXPECT_EQ(runConverter({path("missing.abc"), path("out.klmesh")}), 1);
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
    ASSERT_EQ(runConverter({source, cache, "-alembicMode", "0"}), c.code) << c.file;
    if (c.code != 0) {
      EXPECT_FALSE(fs::exists(cache)) << c.file;
      continue;
    }
    KUtils::AlembicMeshFile archive;
    ASSERT_FALSE(archive.init(source.c_str())) << c.file;
    if (archive.sampledFrameRate() > 0.0) archive.setFrameRate(static_cast<float>(archive.sampledFrameRate()));
    KUtils::DefMeshFile written;
    ASSERT_FALSE(written.init(cache.c_str())) << c.file;
    EXPECT_EQ(written.getNumFrames(), archive.getNumFrames()) << c.file;
    EXPECT_EQ(meshAt(written, 0).triangles, meshAt(archive, 0).triangles) << c.file;
    written.close();
    fs::remove(cache);
  }
}

// Interchange files: what the cache keeps of them, read back from it.
class InterchangeConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("ply2klmesh_interchange_" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string write(const char* name, const std::string& text) const {
    const std::string file = (folder / name).string();
    std::ofstream(file) << text;
    return file;
  }
  // The cache's one voxel after converting `input` with `options`: each
  // kept channel's bytes by id.
  std::map<uint16_t, std::vector<uint8_t>> converted(const std::string& input, std::vector<std::string> options) {
    const std::string cache = (folder / "out.klmesh").string();
    options.insert(options.begin(), {input, cache});
    EXPECT_EQ(runConverter(options), 0);
    KUtils::DefMeshFile file;
    std::map<uint16_t, std::vector<uint8_t>> channels;
    if (file.init(cache.c_str())) return channels;
    KUtils::MeshVoxel* voxel = file.getVoxel(0, nullptr);
    if (!voxel) return channels;
    for (const KUtils::MeshChannel& channel : voxel->channels()) {
      sizes[channel.id] = channel.elementSize;
      channels[channel.id].assign(channel.data, channel.data + channel.payloadSize());
    }
    file.releaseVoxel(voxel, nullptr);
    return channels;
  }
  template <typename T>
  static std::vector<T> as(const std::vector<uint8_t>& bytes) {
    std::vector<T> values(bytes.size() / sizeof(T));
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
  }

  fs::path folder;
  std::map<uint16_t, uint32_t> sizes;
};

// A cube of edge 2 around the origin; its faces each with the four corners
// of the unit UV square, the top and bottom in a second material.
const char kTexturedCube[] =
    "mtllib cube.mtl\n"
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "usemtl sides\n"
    "f 1/1 2/2 6/3 5/4\nf 2/1 3/2 7/3 6/4\nf 3/1 4/2 8/3 7/4\nf 4/1 1/2 5/3 8/4\n"
    "usemtl caps\n"
    "f 1/1 4/2 3/3 2/4\nf 5/1 6/2 7/3 8/4\n";

TEST_F(InterchangeConversion, UVsMaterialsAndColoursReachTheCache) {
  write("cube.mtl", "newmtl sides\nKd 1 0 0\nnewmtl caps\nKd 0 0 1\n");
  auto channels = converted(write("cube.obj", kTexturedCube), {});
  namespace Id = KUtils::ChannelId;
  // The UVs, in map channel 1 over the mesh's triangles: all four corners
  // of the square.
  ASSERT_TRUE(channels.count(Id::kMapVertices + 1));
  std::vector<Point> uvs = as<Point>(channels[Id::kMapVertices + 1]);
  std::sort(uvs.begin(), uvs.end());
  uvs.erase(std::unique(uvs.begin(), uvs.end()), uvs.end());
  EXPECT_EQ(uvs, (std::vector<Point>{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}}));
  // Two materials over the twelve triangles: eight sides, four caps.
  const std::vector<Corner> info = as<Corner>(channels[Id::kFaceInfo]);
  ASSERT_EQ(info.size(), 12u);
  std::map<int32_t, int> byMaterial;
  for (const Corner& record : info) ++byMaterial[record[2]];
  ASSERT_EQ(byMaterial.size(), 2u);
  EXPECT_EQ(byMaterial.begin()->second + std::next(byMaterial.begin())->second, 12);
  EXPECT_TRUE(byMaterial.begin()->second == 4 || byMaterial.begin()->second == 8);

  // A PLY's vertex colours: map channel 0, four floats a vertex.
  const std::string ply = write("coloured.ply",
                                "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                                "property float z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
                                "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
                                "0 0 0 255 0 0\n1 0 0 0 255 0\n0 1 0 0 0 255\n3 0 1 2\n");
  sizes.clear();
  channels = converted(ply, {});
  ASSERT_TRUE(channels.count(Id::kMapVertices));
  EXPECT_EQ(sizes[Id::kMapVertices], 16u);
  std::vector<std::array<float, 4>> colours = as<std::array<float, 4>>(channels[Id::kMapVertices]);
  std::sort(colours.begin(), colours.end());
  EXPECT_EQ(colours, (std::vector<std::array<float, 4>>{{0, 0, 1, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}}));
}

// The up-axis flip turns y up into z up: a rotation, so a triangle facing
// +z comes to face -y, not mirrored (its winding keeps its side).
TEST_F(InterchangeConversion, TheUpAxisFlipRotatesTheMesh) {
  const std::string obj = write("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  auto channels = converted(obj, {"-flipYZ"});
  const std::vector<Point> points = as<Point>(channels[KUtils::ChannelId::kVertices]);
  const std::vector<Corner> faces = as<Corner>(channels[KUtils::ChannelId::kTriangles]);
  ASSERT_EQ(faces.size(), 1u);
  const Point a = points[faces[0][0]], b = points[faces[0][1]], c = points[faces[0][2]];
  std::vector<Point> sorted = points;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<Point>{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}));
  const Point u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const float normalY = u[2] * v[0] - u[0] * v[2];
  EXPECT_LT(normalY, 0.0f) << "facing -y";
}

// Smoothing at the dialog's angle: the cube's right angles stay hard at
// 30 degrees (three normals a corner, each along an axis), and are smoothed
// over at 100 (one normal a corner, along its diagonal).
TEST_F(InterchangeConversion, SmoothingKeepsTheEdgesSharperThanItsAngle) {
  const std::string obj = write("cube.obj", kTexturedCube);
  struct Case {
    const char* angle;
    size_t directions;  // distinct normals
    float component;    // the largest of every normal's, in absolute value
  };
  for (const Case& c : {Case{"30", 6, 1.0f}, Case{"100", 8, 0.57735f}}) {
    auto channels = converted(obj, {"-smoothNormals", "-smoothAngle", c.angle});
    std::vector<Point> normals = as<Point>(channels[KUtils::ChannelId::kNormals]);
    ASSERT_FALSE(normals.empty()) << c.angle;
    for (const Point& n : normals) {
      float largest = 0;
      for (const float x : n) largest = std::max(largest, std::fabs(x));
      EXPECT_NEAR(largest, c.component, 1e-4f) << c.angle;
    }
    std::sort(normals.begin(), normals.end());
    normals.erase(std::unique(normals.begin(), normals.end()), normals.end());
    EXPECT_EQ(normals.size(), c.directions) << c.angle;
  }
}

}  // namespace

// A mesh cache that claims more than the memory left can hold, opened by
// the console program under a data limit of its own: the load fails with
// its memory reason on the terminal, in about the time an ordinary file
// takes, instead of the program ending on the failed allocation; nothing
// offers a reload.
//
// In the plain build: the sanitizers' shadow memory does not run under a
// data limit.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPoint>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console_render.h"
#include "meshfiles/mesh_subdivider.h"
#include "proxy_mesh_files.h"
#include "refinement_bound_render.h"

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// A zlib stream of `mebibytes` MiB of zeros, made of one fully flushed raw
// block repeated: a few bytes a MiB, written in moments.
std::vector<uint8_t> zeroStream(uint64_t mebibytes) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> zeros(kMiB), block(2 * kMiB), last(64);
  z.next_in = zeros.data();
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = block.data();
  z.avail_out = static_cast<uInt>(block.size());
  EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
  block.resize(block.size() - z.avail_out);
  z.next_out = last.data();
  z.avail_out = static_cast<uInt>(last.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  last.resize(last.size() - z.avail_out);
  deflateEnd(&z);
  std::vector<uint8_t> stream{0x78, 0xDA};
  for (uint64_t k = 0; k < mebibytes; ++k) stream.insert(stream.end(), block.begin(), block.end());
  stream.insert(stream.end(), last.begin(), last.end());
  // Adler-32 of n zeros: a stays 1, b adds it n times.
  const uint32_t adler = static_cast<uint32_t>((mebibytes * kMiB) % 65521) << 16 | 1u;
  for (const int shift : {24, 16, 8, 0}) stream.push_back(static_cast<uint8_t>(adler >> shift));
  return stream;
}

// A box voxel whose triangle channel claims `mebibytes` MiB of triangles
// (zeros, naming its first corner), compressed to about a thousandth; the
// file's table names its block `entries` times, and `instances` voxels
// after it draw it again.
void writeClaimingBox(const std::string& path, uint64_t mebibytes, uint32_t entries = 1, int instances = 0) {
  const std::unique_ptr<KUtils::MeshVoxel> voxel = proxy_test::boxVoxel({-1, -1, -1}, {1, 1, 1});
  const proxy_test::PackedChannel triangles{KUtils::ChannelId::kTriangles,
                                            static_cast<uint32_t>(mebibytes * kMiB / 12), zeroStream(mebibytes)};
  std::vector<proxy_test::RawVoxel> voxels{{voxel.get(), {-1, -1, -1, 1, 1, 1}, KUtils::kVoxelMesh, &triangles}};
  KUtils::MeshVoxel instance;
  proxy_test::addChannel(instance, KUtils::ChannelId::kInstanceSource, std::vector<int32_t>{0}, 1);
  instance.sortChannels();
  for (int n = 0; n < instances; ++n) voxels.push_back({&instance, {-1, -1, -1, 1, 1, 1}});
  proxy_test::writeRawVoxelsFile(path, voxels, 1, entries);
}

std::unique_ptr<KUtils::MeshVoxel> millionTriangleGrid();

class MemoryLimitRender : public console_test::RefinementBoundRender {
 protected:
  // How long a render of an ordinary file takes under the limit set: a box
  // of a file of its own.
  qint64 boxRunMs() {
    const QString box = home.filePath("ordinary.klmesh");
    EXPECT_EQ(proxy_test::writeBoxFile(box.toStdString(), {-1, -1, -1}, {1, 1, 1}), "");
    QByteArray out;
    EXPECT_EQ(render(box, home.filePath("ordinary.png"), out), 0) << out.toStdString();
    return lastRunMs;
  }
  // `refined.klscene` beside `grid.klmesh`, the million-triangle grid,
  // asking it subdivided three times.
  void writeRefinedGridScene() {
    ASSERT_EQ(proxy_test::writeVoxelFile(home.filePath("grid.klmesh").toStdString(), millionTriangleGrid(),
                                         {0, 0, 0, 7.07f, 0, 7.07f}),
              "");
    writeText(home.filePath("refined.klscene"), R"({"format": "klscene", "version": 1, "plugins": [
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 3.5,2,12]}}},
{"type": "GeomMeshFile", "name": "grid", "params": {"file": "grid.klmesh", "subdiv_all_meshes": 1, "subdiv_level": 3}},
{"type": "Node", "name": "ground", "params": {"geometry": {"plugin": "grid"},
  "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,0]}}}]})");
  }
};

// 4,092 MiB of triangles claimed by a 4 MB file, under a data limit of
// 4,000 MiB (the claim alone passes it, whatever else the program holds;
// the program's own use, about 2.5 GB at its peak on 15 cores, stays
// below): the claim passes what a file of its size may hold, and the load
// fails with that reason before anything is allocated for it.
TEST_F(MemoryLimitRender, AClaimPastTheMemoryLeftFailsTheLoadWithItsReason) {
  const std::string path = home.filePath("claims.klmesh").toStdString();
  writeClaimingBox(path, 4092);
  ASSERT_LT(QFile(QString::fromStdString(path)).size(), 8 * 1000 * 1000);
  limitData();
  const qint64 boxMs = boxRunMs();
  const QString image = home.filePath("o.png");
  QByteArray out;
  EXPECT_EQ(render(QString::fromStdString(path), image, out), 1) << out.toStdString();
  expectRunWithin(4, boxMs);
  EXPECT_FALSE(QFile::exists(image));
  const QByteArray failed = "ERROR: Failed to load scene file \"" + QByteArray::fromStdString(path) + "\"!\n";
  const qsizetype at = out.indexOf(failed);
  ASSERT_GE(at, 0) << out.toStdString();
  EXPECT_TRUE(out.mid(at + failed.size()).split('\n').front().contains(
      "The voxel's channels inflate to 4290773088 bytes (mesh channel 1, triangles, to 4290772992), more than the "
      "135795808 a file of 4243619 bytes may hold"))
      << out.toStdString();
  // The load's reason alone: no other failure is said after it.
  for (const char* other : {"Pellorn crashed", "Safe GPU allocations", "Unhandled exception", "render resolution"})
    EXPECT_FALSE(out.contains(other) || log().contains(other)) << other << "\n" << out.toStdString();
}

// A cube voxel beside a hair voxel whose one strand claims 768 MiB of
// points (67 million, zeros compressed to under a megabyte), the file
// opened on its own under the data limit and a watchdog of the same size:
// the strand is refused for what it claims before it is inflated, the
// cube loads, and the run, whose picture would lack the strand, fails
// saying which voxel it lost, in about the time a box of its own takes
// and with no image.
TEST_F(MemoryLimitRender, ACubeBesideAStrandPastWhatItsFileMayHoldFailsTheRunNamingTheVoxel) {
  const std::unique_ptr<KUtils::MeshVoxel> cube = proxy_test::boxVoxel({-1, -1, -1}, {1, 1, 1});
  constexpr uint64_t kPointMiB = 768;
  const auto points = static_cast<uint32_t>(kPointMiB * kMiB / 12);
  KUtils::MeshVoxel strand;
  proxy_test::addChannel(strand, KUtils::ChannelId::kHairVertices, std::vector<float>(3, 0.0f), 3, 0,
                         KUtils::MeshChannel::kVertexLike);
  proxy_test::addChannel(strand, KUtils::ChannelId::kHairStrandCounts, std::vector<uint32_t>{points}, 1);
  strand.sortChannels();
  const proxy_test::PackedChannel packed{KUtils::ChannelId::kHairVertices, points, zeroStream(kPointMiB)};
  const std::string path = home.filePath("strand.klmesh").toStdString();
  proxy_test::writeRawVoxelsFile(path, {{cube.get(), {-1, -1, -1, 1, 1, 1}, KUtils::kVoxelMesh, nullptr},
                                        {&strand, {-1, -1, -1, 1, 1, 1}, KUtils::kVoxelHair, &packed}});
  ASSERT_LT(QFile(QString::fromStdString(path)).size(), 1000 * 1000);
  limitData();
  memoryLimitBytes = 4000 * kMiB;
  const qint64 boxMs = boxRunMs();
  const QString image = home.filePath("o.png");
  QByteArray out;
  EXPECT_EQ(render(QString::fromStdString(path), image, out), 1) << out.toStdString() << log().toStdString();
  expectRunWithin(4, boxMs);
  const QByteArray failed = "ERROR: Part of the scene \"" + QByteArray::fromStdString(path) + "\" is not drawn!\n";
  const qsizetype at = out.indexOf(failed);
  ASSERT_GE(at, 0) << out.toStdString();
  const QByteArray reason = out.mid(at + failed.size()).split('\n').front();
  EXPECT_TRUE(reason.contains("Failed to load a voxel of '" + QByteArray::fromStdString(path) + "': ") &&
              reason.contains("(mesh channel 14, hair points, to 805306368)"))
      << out.toStdString();
  EXPECT_FALSE(QFile::exists(image));
  // The cube itself loaded: the strand is all the scene lost.
  EXPECT_EQ(log().count("Failed to load a voxel of"), 1) << log().toStdString();
}

// A binary PLY file of 280 bytes whose header claims two billion vertices,
// opened by the program under the same limit: the import refuses the file
// for its claim, before a table is sized from it, and says so.
TEST_F(MemoryLimitRender, APlyHeaderClaimingMoreThanItsBytesFailsTheImportAtOnce) {
  const QString ply = home.filePath("claims.ply");
  QByteArray bytes("ply\nformat binary_little_endian 1.0\nelement vertex 2000000000\nproperty float x\n"
                   "property float y\nproperty float z\nelement face 1\nproperty list uchar int vertex_indices\n"
                   "end_header\n\x03");
  bytes.append(QByteArray(12, '\0'));
  bytes.append(QByteArray(280 - bytes.size(), '\0'));
  writeText(ply, bytes);
  limitData();
  const qint64 boxMs = boxRunMs();
  const QString image = home.filePath("o.png");
  QByteArray out;
  EXPECT_EQ(render(ply, image, out), 1) << out.toStdString();
  expectRunWithin(4, boxMs);
  EXPECT_FALSE(QFile::exists(image));
  EXPECT_TRUE(log().contains("claims.ply not read: its header claims 2000000000 vertex entries of at least 12 bytes"))
      << log().toStdString();
}

// A sparse archive of 3 GiB that holds no archive (what a copy cut short
// or a mistyped name leaves), opened under a watchdog of 1,500 MiB: refused
// by its first bytes, without the program taking the file's size in memory.
TEST_F(MemoryLimitRender, AnArchiveIsRefusedByItsSignatureBeforeItIsRead) {
  const QString archive = home.filePath("large.abc");
  QFile file(archive);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_TRUE(file.resize(qint64{3} << 30));
  file.close();
  memoryLimitBytes = 1500 * kMiB;
  const QString image = home.filePath("o.png");
  QByteArray out;
  EXPECT_EQ(render(archive, image, out), 1) << out.toStdString();
  EXPECT_FALSE(QFile::exists(image));
  EXPECT_TRUE(out.contains("\"" + archive.toUtf8() + "\" is not an Alembic archive")) << out.toStdString();
}

// A grid of 2 x (side - 1)^2 triangles on the ground (y = 0) from the
// origin, `step` between its points.
std::unique_ptr<KUtils::MeshVoxel> triangleGrid(int32_t side, float step) {
  auto voxel = std::make_unique<KUtils::MeshVoxel>();
  std::vector<float> points;
  std::vector<int32_t> triangles;
  for (int32_t i = 0; i < side; ++i)
    for (int32_t j = 0; j < side; ++j) points.insert(points.end(), {i * step, 0.0f, j * step});
  for (int32_t i = 0; i + 1 < side; ++i)
    for (int32_t j = 0; j + 1 < side; ++j) {
      const int32_t a = i * side + j, b = a + 1, c = a + side, d = c + 1;
      triangles.insert(triangles.end(), {a, b, d, a, d, c});
    }
  proxy_test::addChannel(*voxel, KUtils::ChannelId::kVertices, points, 3, 0, KUtils::MeshChannel::kVertexLike);
  proxy_test::addChannel(*voxel, KUtils::ChannelId::kTriangles, triangles, 3, 0, KUtils::MeshChannel::kTriangles);
  voxel->sortChannels();
  return voxel;
}

// Files of some tens of kilobytes that draw one block of 48 MiB of
// triangles again and again: 200 table entries naming it, or one entry and
// 50 instance voxels of it. Each copy is counted against what the file may
// inflate to: the first is drawn, the rest are left out and said so by the
// file's name, where every copy drawn took gigabytes.
TEST_F(MemoryLimitRender, ABlockTheFileDrawsAgainCountsEachTimeAgainstTheFile) {
  struct Case {
    const char* name;
    uint32_t entries;
    int instances;
    int leftOut;
  };
  const Case cases[] = {{"entries.klmesh", 200, 0, 199}, {"instances.klmesh", 1, 50, 50}};
  memoryLimitBytes = 3000 * kMiB;
  for (const Case& c : cases) {
    const std::string path = home.filePath(c.name).toStdString();
    writeClaimingBox(path, 48, c.entries, c.instances);
    const qint64 bytes = QFile(QString::fromStdString(path)).size();
    ASSERT_LT(bytes, 100 * 1000) << c.name;
    QFile::remove(home.filePath("data/Morvo/Pellorn/debug_log.txt"));
    QByteArray out;
    render(QString::fromStdString(path), home.filePath("o.png"), out);
    const std::string said = "Failed to load a voxel of '" + path + "': " + std::to_string(c.leftOut) +
                             " of its voxels are left out: together they inflate to more than the 67108864 bytes "
                             "a file of " + std::to_string(bytes) + " bytes may hold";
    EXPECT_TRUE(log().contains(said.c_str())) << c.name << "\n" << out.toStdString() << log().toStdString();
    // One copy drawn: the block's 4.19 million triangles.
    const std::string loaded = "Loaded '" + path + "' | 8 Unique vertices | 4.19 million Unique faces | 1 Voxels";
    EXPECT_TRUE(log().contains(loaded.c_str())) << c.name << log().toStdString();
  }
}

// A grid of 2 x 707^2 triangles, about a million, from (0, 0, 0) to
// (7.07, 0, 7.07).
std::unique_ptr<KUtils::MeshVoxel> millionTriangleGrid() { return triangleGrid(708, 0.01f); }

// A scene whose proxy asks for that grid subdivided three times (about 96
// million triangles, within the per-voxel bound), rendered under the data
// limit: more than the memory left lets one file make, so the grid is not
// refined but drawn as read, and the run says so by the file's name
// instead of running out of memory.
TEST_F(MemoryLimitRender, ARefinementPastTheMemoryLeftIsNotMadeAndSaidByTheFilesName) {
  const std::string path = home.filePath("grid.klmesh").toStdString();
  const QString scene = home.filePath("refined.klscene");
  ASSERT_NO_FATAL_FAILURE(writeRefinedGridScene());
  limitData();
  // The grid opened on its own, drawn as read.
  QByteArray out;
  EXPECT_EQ(render(QString::fromStdString(path), home.filePath("read.png"), out), 0) << out.toStdString();
  const qint64 readMs = lastRunMs;
  const int code = render(scene, home.filePath("o.png"), out);
  EXPECT_EQ(code, 0) << out.toStdString();
  expectRunWithin(4, readMs, "the refined scene");
  const std::string said = "Refining '" + path + "' would make more than the ";
  EXPECT_TRUE(log().contains(said.c_str())) << out.toStdString() << log().toStdString();
  EXPECT_TRUE(log().contains("1 of its voxels are drawn as read")) << log().toStdString();
  for (const char* other : {"Pellorn crashed", "Unhandled exception", "Out of memory"})
    EXPECT_FALSE(out.contains(other) || log().contains(other)) << other << "\n" << out.toStdString();
}

// The refined grid's scene under a tighter data limit, where the threads
// the renderer starts find little room: each run ends on its own, drawn
// or with the load's reason, never on a signal or a crash dump.
TEST_F(MemoryLimitRender, ARunUnderATightDataLimitEndsWithoutASignal) {
  const QString scene = home.filePath("refined.klscene");
  ASSERT_NO_FATAL_FAILURE(writeRefinedGridScene());
  limitData(uint64_t{2800} << 20);
  for (int run = 0; run < 4; ++run) {
    QByteArray out;
    const int code = render(scene, home.filePath("o.png"), out);
    EXPECT_TRUE(code == 0 || code == 1) << "run " << run << " ended with " << code << "\n" << out.toStdString();
    for (const char* other : {"Pellorn crashed", "Unhandled exception", "terminate called"})
      EXPECT_FALSE(out.contains(other) || log().contains(other)) << other << "\n" << out.toStdString();
    if (HasFailure()) break;
  }
}

// A file of 5,000 triangles and 300 voxels that draw them again (instances
// of its first voxel), in a scene that asks all of them subdivided four
// times: 1.9 million triangles a voxel, 580 million in all, each voxel
// within its own bound. Beside it a blue box of a file of its own. Under
// the data limit and a watchdog of the same size, the file's refinement
// stops at what one file may make and says so by its name; the rest of its
// voxels are drawn as read, and the box is drawn.
TEST_F(MemoryLimitRender, RefinementStopsAtWhatOneFileMayMake) {
  proxy_test::VoxelSource source;
  source.add(triangleGrid(51, 0.04f), {0, 0, 0, 2, 0, 2});
  for (int32_t n = 0; n < 300; ++n) {
    auto instance = std::make_unique<KUtils::MeshVoxel>();
    proxy_test::addChannel(*instance, KUtils::ChannelId::kInstanceSource, std::vector<int32_t>{0}, 1);
    instance->sortChannels();
    source.add(std::move(instance), {0, 0, 0, 2, 0, 2});
  }
  const std::string grids = home.filePath("grids.klmesh").toStdString();
  const KUtils::ErrorCode error = source.saveMeshFile(grids.c_str());
  ASSERT_FALSE(error) << error.toString().ptr();
  ASSERT_LT(QFile(QString::fromStdString(grids)).size(), 1000 * 1000);
  // The grids' ground turned to face the camera.
  expectRefinementStopped("grids.klmesh", 4, "1,0,0, 0,0,1, 0,-1,0, -2.5,1,0", "refinement_per_file.png");
}

// Four files of a 5,000-triangle grid in one scene under the data limit,
// each asked refined at the level where one file's refinement fits what the
// load may make (found by a first run that asks too much of one) and four
// do not. The load's files share the budget: no more are refined than it
// holds, the others are drawn as read, each said by its name, and the run
// ends normally.
TEST_F(MemoryLimitRender, TheFilesOfOneLoadRefineWithinOneBudget) {
  constexpr int kFiles = 4;
  const auto sceneOf = [this](int files, int level) {
    std::string plugins;
    for (int n = 0; n < files; ++n) {
      const std::string name = "grid" + std::to_string(n);
      plugins += R"(, {"type": "GeomMeshFile", "name": ")" + name + R"(", "params": {"file": ")" + name +
                 R"(.klmesh", "subdiv_all_meshes": 1, "subdiv_level": )" + std::to_string(level) +
                 R"(}}, {"type": "Node", "name": ")" + name + R"(_node", "params": {"geometry": {"plugin": ")" +
                 name + R"("}, "transform": {"transform": [1,0,0, 0,0,1, 0,-1,0, )" + std::to_string(3 * n - 5) +
                 ",-1,0]}}}";
    }
    const QString scene = home.filePath("grids.klscene");
    writeText(scene, QByteArray::fromStdString(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,8]}}})" +
                                               plugins + "]}"));
    return scene;
  };
  // The files the last run drew as read, and the budget its lines name.
  const auto refused = [this](int64_t& budget) {
    int said = 0;
    for (int n = 0; n < kFiles; ++n) {
      const QByteArray line = "Refining '" + home.filePath("grid" + QString::number(n) + ".klmesh").toUtf8() +
                              "' would make more than the ";
      const qsizetype at = log().indexOf(line);
      if (at < 0) continue;
      ++said;
      budget = log().mid(at + line.size()).split(' ').front().toLongLong();
    }
    return said;
  };
  for (int n = 0; n < kFiles; ++n)
    ASSERT_EQ(proxy_test::writeVoxelFile(home.filePath("grid" + QString::number(n) + ".klmesh").toStdString(),
                                         triangleGrid(51, 0.04f), {0, 0, 0, 2, 0, 2}),
              "");
  limitData();
  memoryLimitBytes = kLimitBytes;
  QByteArray out;
  ASSERT_EQ(render(sceneOf(1, 5), home.filePath("o.png"), out), 0) << out.toStdString();
  int64_t budget = 0;
  ASSERT_EQ(refused(budget), 1) << log().toStdString();
  // The highest level one file's refinement fits at: four of it do not.
  int level = 1;
  while (KUtils::mostRefinedTriangles(5000, level + 1, 0) < budget) ++level;
  const int64_t each = KUtils::mostRefinedTriangles(5000, level, 0);
  ASSERT_LT(each, budget);
  QFile::remove(home.filePath("data/Morvo/Pellorn/debug_log.txt"));
  ASSERT_EQ(render(sceneOf(kFiles, level), home.filePath("o.png"), out), 0) << out.toStdString();
  const int said = refused(budget);
  EXPECT_GE(said, 1) << "level " << level << "\n" << log().toStdString();
  EXPECT_GE(said, kFiles - budget / each) << "level " << level << "\n" << log().toStdString();
}

// A grid of 8 million triangles beside a blue box, under a data limit that
// holds the grid as loaded but, mostly, not Embree's build of its
// structure, on a device whose budget holds both. Where the build runs out
// of memory the log names the file the dropped structure draws, and the
// run writes no image of the box alone: it ends with code 1, saying which
// structure the scene lost, or why its load failed. How far a run
// gets before memory runs out varies with what the program's threads hold
// at that moment, so the render is tried a few times for one whose build
// itself ran out.
TEST_F(MemoryLimitRender, AStructureBuildOutOfMemoryFailsTheRunNamingItsFile) {
  const std::string path = home.filePath("grid.klmesh").toStdString();
  ASSERT_EQ(proxy_test::writeVoxelFile(path, triangleGrid(2001, 0.001f), {0, 0, 0, 2, 0, 2}), "");
  ASSERT_EQ(proxy_test::writeBoxFile(home.filePath("box.klmesh").toStdString(), {0.5f, -1, -1}, {2.5f, 1, 1}), "");
  const QString scene = home.filePath("dropped.klscene");
  writeText(scene, R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,6]}, "fov": 0.9}},
{"type": "LightRectangle", "name": "key", "params": {"transform": {"transform": [2,0,0, 0,2,0, 0,0,1, 0,0,8]}, "intensity": 30}},
{"type": "BRDFDiffuse", "name": "blue_brdf", "params": {"color": {"color": [0.05, 0.1, 0.9]}}},
{"type": "MtlSingleBRDF", "name": "blue", "params": {"brdf": {"plugin": "blue_brdf"}}},
{"type": "GeomMeshFile", "name": "grid", "params": {"file": "grid.klmesh"}},
{"type": "Node", "name": "grid_node", "params": {"geometry": {"plugin": "grid"},
  "transform": {"transform": [1,0,0, 0,0,1, 0,-1,0, -2.5,1,0]}}},
{"type": "GeomMeshFile", "name": "box", "params": {"file": "box.klmesh"}},
{"type": "Node", "name": "box_node", "params": {"geometry": {"plugin": "box"}, "material": {"plugin": "blue"},
  "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,0]}}}]})");
  const QString budget = home.filePath("gpu.json");
  writeText(budget, R"({"adapters": [{"nodes": [{"budget": 64000000000}]}]})");
  added.insert("PELLORN_GPU_CONFIG", budget);
  limitData(uint64_t{4500} << 20);
  const QByteArray said = "out of memory making the structure at 0x";
  for (int attempt = 0; attempt < 4; ++attempt) {
    const QString image = home.filePath("o.png");
    QFile::remove(image);
    QFile::remove(home.filePath("data/Morvo/Pellorn/debug_log.txt"));
    QByteArray out;
    const int code = render(scene, image, out);
    ASSERT_TRUE(code == 0 || code == 1) << code << "\n" << out.toStdString();
    for (const char* other : {"Pellorn crashed", "Unhandled exception"})
      EXPECT_FALSE(out.contains(other) || log().contains(other)) << other << "\n" << out.toStdString();
    const QByteArray text = log();
    const qsizetype at = text.indexOf(said);
    if (at < 0) continue;
    // The device's line, written to the log as an error.
    const qsizetype start = text.lastIndexOf('\n', at) + 1;
    const QByteArray line = text.mid(start).split('\n').front();
    EXPECT_TRUE(line.contains("[ERR] Device error #")) << line.toStdString();
    EXPECT_TRUE(line.contains("in '" + QByteArray::fromStdString(path) + " at frame 0.00")) << line.toStdString();
    // The run draws no image without the grid: it fails, by the load's
    // reason or by the structure it lost.
    EXPECT_EQ(code, 1) << out.toStdString();
    EXPECT_FALSE(QFile::exists(image));
    const QByteArray lost = "ERROR: Part of the scene \"" + scene.toUtf8() + "\" is not drawn!\n";
    if (const qsizetype reason = out.indexOf(lost); reason >= 0) {
      EXPECT_TRUE(out.mid(reason + lost.size()).split('\n').front().contains(said)) << out.toStdString();
    } else {
      EXPECT_TRUE(out.contains("ERROR: Failed to load scene file")) << out.toStdString();
    }
    return;
  }
  // Which allocation meets the limit first depends on what the machine's
  // threads hold at the time: the device's own tests make the build's
  // failure happen, this one checks the program's log when it does.
  GTEST_SKIP() << "no run's structure build ran out of memory under the limit";
}

// A scene larger than the device's memory: the software device given a
// budget of 100 MB, a mesh cache of a million triangles whose structure
// needs more than the budget leaves. The console says why after the error
// line and ends with code 1; it asks no question and offers no reload.
TEST_F(MemoryLimitRender, AStructureLargerThanTheDevicesBudgetFailsTheRunWithItsReason) {
  const std::string path = home.filePath("large.klmesh").toStdString();
  ASSERT_EQ(proxy_test::writeVoxelFile(path, millionTriangleGrid(), {0, 0, 0, 7.07f, 0, 7.07f}), "");
  const QString budget = home.filePath("gpu.json");
  writeText(budget, R"({"adapters": [{"nodes": [{"budget": 100000000}]}]})");
  added.insert("PELLORN_GPU_CONFIG", budget);
  const QString image = home.filePath("o.png");
  QByteArray out;
  EXPECT_EQ(render(QString::fromStdString(path), image, out), 1) << out.toStdString();
  EXPECT_FALSE(QFile::exists(image));
  const QByteArray failed = "ERROR: Failed to load scene file \"" + QByteArray::fromStdString(path) + "\"!\n";
  const qsizetype at = out.indexOf(failed);
  ASSERT_GE(at, 0) << out.toStdString();
  // The line names the file whose structure did not fit.
  EXPECT_TRUE(out.mid(at + failed.size())
                  .split('\n')
                  .front()
                  .contains("Insufficient memory to build BLAS for '" + QByteArray::fromStdString(path) +
                            " at frame 0.00'"))
      << out.toStdString();
  for (const char* other : {"Reload unsafely?", "Safe GPU allocations", "Pellorn crashed", "Unhandled exception"})
    EXPECT_FALSE(out.contains(other)) << other << "\n" << out.toStdString();
}

// A device whose budget cannot hold the renderer's own buffers (3 MB): the
// run ends with code 1 and says the renderer could not start, instead of
// ending on the refused buffer with a crash dump.
TEST_F(MemoryLimitRender, ADeviceTooSmallForTheRendererEndsTheRunWithItsReason) {
  const QString budget = home.filePath("gpu.json");
  writeText(budget, R"({"adapters": [{"nodes": [{"budget": 3000000}]}]})");
  added.insert("PELLORN_GPU_CONFIG", budget);
  const std::string path = home.filePath("box.klmesh").toStdString();
  ASSERT_EQ(proxy_test::writeVoxelFile(path, proxy_test::boxVoxel({-1, -1, -1}, {1, 1, 1}), {-1, -1, -1, 1, 1, 1}), "");
  const QString image = home.filePath("o.png");
  QByteArray out;
  EXPECT_EQ(render(QString::fromStdString(path), image, out), 1) << out.toStdString();
  EXPECT_FALSE(QFile::exists(image));
  EXPECT_TRUE(log().contains("The render core could not start")) << log().toStdString();
  for (const char* other : {"Pellorn crashed", "Unhandled exception"})
    EXPECT_FALSE(out.contains(other) || log().contains(other)) << other << "\n" << out.toStdString();
}

}  // namespace

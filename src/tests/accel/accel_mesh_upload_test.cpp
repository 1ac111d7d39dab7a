// Mesh geometry upload: welding, stream checks, per-face data, constants.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>
#include <string>

#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include "accel_fixture.h"
#include "kldx/accel/mesh_upload.h"
#include "kldx/tables/half_float.h"
#include "render_log_capture.h"

namespace kldx_test {
namespace {

using kldx::BLASGeometry;
using kldx::MeshGeometryDesc;

TEST_F(AccelTest, CubeWithFaceNormalsWeldsOneVertexPerCornerAndSide) {
  MeshGeometryDesc cube = cubeMesh();
  addFaceNormals(cube);
  const BLASGeometry& g = added(cube);
  EXPECT_EQ(g.vertexCount, 24);
  EXPECT_EQ(g.triangleCount, 12);
  EXPECT_EQ(g.constants.floatsPerVertex, 6);
  EXPECT_EQ(g.constants.hasNormal, 1);
  EXPECT_EQ(g.bytesPerVertex, 24);
  const auto vertices = uploaded<float>(g, kldx::SlotVertices);
  const auto indices = uploaded<uint32_t>(g, kldx::SlotTriangles);
  ASSERT_EQ(vertices.size(), 24u * 6);
  ASSERT_EQ(indices.size(), 36u);
  for (size_t c = 0; c < indices.size(); ++c) {
    ASSERT_LT(indices[c], 24u);
    const float* v = &vertices[indices[c] * 6];
    const KUtils::Vector& p = cube.streams[0].data[static_cast<size_t>(cube.streams[0].indices[c])];
    EXPECT_EQ(v[0], p.x);
    EXPECT_EQ(v[1], p.y);
    EXPECT_EQ(v[2], p.z);
    // Every corner sits on the side its normal names.
    EXPECT_EQ(v[0] * v[3] + v[1] * v[4] + v[2] * v[5], 1.0f) << "corner " << c;
  }
}

TEST_F(AccelTest, CubeWithoutNormalsKeepsItsEightCorners) {
  const MeshGeometryDesc cube = cubeMesh();
  const BLASGeometry& g = added(cube);
  EXPECT_EQ(g.vertexCount, 8);
  EXPECT_EQ(g.constants.floatsPerVertex, 3);
  EXPECT_EQ(g.constants.hasNormal, 0);
  const auto vertices = uploaded<float>(g, kldx::SlotVertices);
  const auto indices = uploaded<uint32_t>(g, kldx::SlotTriangles);
  ASSERT_EQ(vertices.size(), 24u);
  ASSERT_EQ(indices.size(), 36u);
  for (size_t c = 0; c < indices.size(); ++c) {
    const KUtils::Vector& p = cube.streams[0].data[static_cast<size_t>(cube.streams[0].indices[c])];
    EXPECT_EQ(vertices[indices[c] * 3 + 2], p.z);
  }
  EXPECT_EQ(g.connectedComponents, 1);
  EXPECT_EQ(uploaded<int32_t>(g, kldx::SlotConnectedComponents), std::vector<int32_t>(12, 0));
  const float* lo = g.constants.boundsMin;
  const float* hi = g.constants.boundsMax;
  EXPECT_EQ((std::vector<float>{lo[0], lo[1], lo[2], lo[3], hi[0], hi[1], hi[2], hi[3]}),
            (std::vector<float>{-1, -1, -1, 1, 1, 1, 1, 1}));
}

// A grid large enough to be written in many slices, whose UVs split every
// tenth column of positions into a seam: each vertex holds the values of
// the corner that first names it, numbered in the order corners first name
// them, one per distinct pair of position and UV. With normals (one per
// position, numbered backwards so that their indices differ from the
// positions'), the CPU copy of the positions and the refit's remap list
// hold, per vertex, the same corner's position and normal. Faces without a
// material drop out before their corners are numbered. The large grids
// pass the size from which the vertices are numbered in slices of corners
// on the thread pool, which must give the numbers the pass in order gives,
// also when the mesh is added from pool work whose group is cancelled
// meanwhile (the weld's own pool work must not stop with it).
struct SeamedGridCase {
  const char* what;
  bool normals;  // with normals, the kept positions and updateMode 1
  int dropEvery;  // every so many faces have no material; 0 keeps all
  int columns = 120;
  int rows = 80;
  bool badUVs = false;  // a third UV set with an index past its data, dropped
  bool sliced = false;  // keeps enough faces to be numbered in slices
  bool cancelledCaller = false;  // added from pool work whose group is cancelled meanwhile
};

class SeamedGridTest : public AccelTest, public ::testing::WithParamInterface<SeamedGridCase> {
 protected:
  void checkTheWeld();
};

// Adds `mesh` from a task of the thread pool whose group is cancelled
// first, as an exception in another of the group's tasks would cancel it.
BLASGeometry& addedFromCancelledWork(kldx::BLASWrapper& blas, const MeshGeometryDesc& mesh) {
  tbb::task_group_context group;
  int32_t id = -1;
  tbb::parallel_for(
      0, 1,
      [&](int) {
        group.cancel_group_execution();
        id = blas.addMeshGeometry(mesh, true, nullptr, nullptr);
      },
      group);
  EXPECT_GE(id, 0);
  return *blas.geometry(id);
}

// The grids whose vertices are numbered in slices on the thread pool. (Not
// a concurrency suite: the thread sanitizer does not see the pool's own
// synchronisation, so it would report the pool's hand-offs as races.)
class SlicedSeamedGridTest : public SeamedGridTest {};

void SeamedGridTest::checkTheWeld() {
  const bool withNormals = GetParam().normals;
  const int dropEvery = GetParam().dropEvery;
  const int kColumns = GetParam().columns, kRows = GetParam().rows;
  std::vector<KUtils::Vector> positions, uvs;
  for (int y = 0; y <= kRows; ++y) {
    for (int x = 0; x <= kColumns; ++x) positions.push_back({float(x), float(y), 0.5f * float(x % 7)});
  }
  // Two UVs per position: the second is taken by the faces right of a seam.
  for (const KUtils::Vector& p : positions) uvs.push_back({p.x / kColumns, p.y / kRows, 0});
  for (const KUtils::Vector& p : positions) uvs.push_back({p.x / kColumns + 0.5f, p.y / kRows, 0});
  const auto at = [kColumns](int x, int y) { return y * (kColumns + 1) + x; };
  std::vector<int32_t> faces, uvFaces, secondUVs;
  const auto uvOf = [&](int x, int y, int column) {
    return at(x, y) + (column % 10 == 0 && x == column ? static_cast<int32_t>(positions.size()) : 0);
  };
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kColumns; ++x) {
      const int corners[6][2] = {{x, y}, {x + 1, y}, {x, y + 1}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}};
      for (const auto& c : corners) {
        faces.push_back(at(c[0], c[1]));
        uvFaces.push_back(uvOf(c[0], c[1], x));
        secondUVs.push_back(at(c[0], c[1]));
      }
    }
  }
  const auto last = static_cast<int32_t>(positions.size()) - 1;
  MeshGeometryDesc grid = meshOf("Grid", positions, faces);
  if (withNormals) {
    kldx::MeshStream n;
    n.kind = kldx::StreamNormals;
    const KUtils::Vector axes[6] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    for (size_t i = 0; i < positions.size(); ++i) n.data.push_back(axes[i % 6]);
    for (const int32_t f : faces) n.indices.push_back(last - f);
    grid.streams.push_back(std::move(n));
    grid.keepCpuPositions = true;
    blas->setUpdateMode(1);
  }
  grid.streams.push_back(uvStream(0, uvs, uvFaces));
  grid.streams.push_back(uvStream(1, uvs, secondUVs));
  if (GetParam().badUVs) {
    std::vector<int32_t> outside = secondUVs;
    outside[outside.size() / 2] = static_cast<int32_t>(uvs.size());
    grid.streams.push_back(uvStream(2, uvs, outside));
  }
  // The source corners of the kept faces, in order.
  std::vector<size_t> kept;
  std::vector<int32_t> ids;
  for (size_t f = 0; f < faces.size() / 3; ++f) {
    const bool dropped = dropEvery > 0 && f % static_cast<size_t>(dropEvery) == 1;
    ids.push_back(dropped ? -1 : 2);
    if (!dropped) kept.insert(kept.end(), {3 * f, 3 * f + 1, 3 * f + 2});
  }
  if (dropEvery > 0) grid.faceAttributes.push_back({kldx::FaceMaterialIds, ids});
  if (GetParam().sliced) {
    ASSERT_GE(kept.size() / 3, 131072u);
  }
  LogCapture log;
  const BLASGeometry& g = GetParam().cancelledCaller ? addedFromCancelledWork(*blas, grid) : added(grid);
  EXPECT_EQ(log.texts(), GetParam().badUVs ? std::vector<std::string>{"Invalid UVs (idx : 2, name : '') provided for "
                                                                       "mesh 'Grid', they will be ignored !\n"}
                                           : std::vector<std::string>{});
  const size_t floats = withNormals ? 8 : 5;
  const size_t normalAt = 3, uvAt = withNormals ? 6 : 3;
  // Each pair's number: the count of pairs named before it. A UV index
  // here names its position, so it stands for the pair.
  constexpr uint32_t kUnnamed = std::numeric_limits<uint32_t>::max();
  std::vector<uint32_t> numberOfPair(uvs.size(), kUnnamed);
  std::vector<uint32_t> expectedIndices;
  uint32_t pairCount = 0;
  for (const size_t c : kept) {
    uint32_t& number = numberOfPair[static_cast<size_t>(uvFaces[c])];
    if (number == kUnnamed) number = pairCount++;
    expectedIndices.push_back(number);
  }
  ASSERT_EQ(g.vertexCount, static_cast<int32_t>(pairCount));
  ASSERT_GT(pairCount, positions.size());
  // More than a grain of vertices: they are written on the thread pool.
  if (GetParam().sliced) {
    ASSERT_GT(pairCount, 65536u);
  }
  ASSERT_EQ(g.constants.floatsPerVertex, static_cast<int32_t>(floats));
  ASSERT_EQ(g.constants.dataChannelCount, 1);
  const auto vertices = uploaded<float>(g, kldx::SlotVertices);
  const auto channel = uploaded<float>(g, kldx::SlotFirstDataChannel);
  const auto indices = uploaded<uint32_t>(g, kldx::SlotTriangles);
  ASSERT_EQ(indices, expectedIndices);
  ASSERT_EQ(vertices.size(), pairCount * floats);
  ASSERT_EQ(channel.size(), pairCount * 2);
  ASSERT_EQ(g.cpuPositions.size(), withNormals ? pairCount : 0u);
  ASSERT_EQ(g.vertexRemap.size(), withNormals ? pairCount * 2 : 0u);
  // With the numbers as expected, each vertex is checked at its first corner.
  std::vector<bool> checked(pairCount);
  for (size_t k = 0; k < indices.size(); ++k) {
    const size_t c = kept[k];
    const uint32_t v = indices[k];
    if (checked[v]) continue;
    checked[v] = true;
    const KUtils::Vector& p = positions[static_cast<size_t>(faces[c])];
    const KUtils::Vector& uv = uvs[static_cast<size_t>(uvFaces[c])];
    const KUtils::Vector& second = uvs[static_cast<size_t>(secondUVs[c])];
    const float* vertex = &vertices[v * floats];
    ASSERT_EQ((std::vector<float>{vertex[0], vertex[1], vertex[2], vertex[uvAt], vertex[uvAt + 1]}),
              (std::vector<float>{p.x, p.y, p.z, uv.x, uv.y}))
        << "corner " << c;
    ASSERT_EQ(channel[v * 2], second.x) << "corner " << c;
    ASSERT_EQ(channel[v * 2 + 1], second.y) << "corner " << c;
    if (!withNormals) continue;
    const int32_t normal = last - faces[c];
    const KUtils::Vector& nv = grid.streams[1].data[static_cast<size_t>(normal)];
    ASSERT_EQ((std::vector<float>(vertex + normalAt, vertex + normalAt + 3)), (std::vector<float>{nv.x, nv.y, nv.z}))
        << "corner " << c;
    const KUtils::Vector& cpu = g.cpuPositions[v];
    ASSERT_EQ((std::vector<float>{cpu.x, cpu.y, cpu.z}), (std::vector<float>{p.x, p.y, p.z})) << "corner " << c;
    ASSERT_EQ(g.vertexRemap[2 * v], faces[c]) << "corner " << c;
    ASSERT_EQ(g.vertexRemap[2 * v + 1], normal) << "corner " << c;
  }
}

TEST_P(SeamedGridTest, WeldsOneVertexPerPositionAndUVInCornerOrder) { checkTheWeld(); }
TEST_P(SlicedSeamedGridTest, WeldsOneVertexPerPositionAndUVInCornerOrder) { checkTheWeld(); }

const auto seamedGridName = [](const ::testing::TestParamInfo<SeamedGridCase>& info) { return info.param.what; };
INSTANTIATE_TEST_SUITE_P(ALargeSeamedGrid, SeamedGridTest,
                         ::testing::Values(SeamedGridCase{"UVsOnly", false, 0},
                                           SeamedGridCase{"NormalsKeptPositionsAndRemap", true, 0},
                                           SeamedGridCase{"EveryFifthFaceDropped", true, 5}),
                         seamedGridName);
INSTANTIATE_TEST_SUITE_P(ALargeSeamedGrid, SlicedSeamedGridTest,
                         ::testing::Values(SeamedGridCase{"UVsOnly", false, 0, 400, 200, false, true},
                                           SeamedGridCase{"EveryEighthFaceDroppedBesideABadUVSet", true, 8, 400,
                                                          200, true, true},
                                           SeamedGridCase{"AddedFromCancelledPoolWork", true, 8, 400, 200, false,
                                                          true, true}),
                         seamedGridName);

// A triangle soup below the size from which the components are found
// beside the weld, but with more than a grain of vertices, which are then
// written on the thread pool: added from cancelled pool work, it still gets
// every vertex.
TEST_F(AccelTest, ASoupAddedFromCancelledPoolWorkGetsEveryVertex) {
  constexpr int32_t kCorners = 90000;
  std::vector<KUtils::Vector> positions;
  std::vector<int32_t> corners;
  for (int32_t i = 0; i < kCorners; ++i) {
    positions.push_back({float(i % 300), float(i / 300), float(i % 7)});
    corners.push_back(i);
  }
  const BLASGeometry& g = addedFromCancelledWork(*blas, meshOf("Soup", positions, corners));
  ASSERT_EQ(g.vertexCount, kCorners);
  EXPECT_EQ(uploaded<uint32_t>(g, kldx::SlotTriangles), std::vector<uint32_t>(corners.begin(), corners.end()));
  std::vector<float> expected;
  for (const KUtils::Vector& p : positions) expected.insert(expected.end(), {p.x, p.y, p.z});
  EXPECT_EQ(uploaded<float>(g, kldx::SlotVertices), expected);
}

struct UVCase {
  const char* what;
  bool sixPerFace;
  float thirdComponent;
  int multiplier;
  int components;
  int floatsPerVertex;
};

TEST_F(AccelTest, FirstUVSetTakesItsMultiplierAndComponentsFromTheStream) {
  const UVCase cases[] = {
      {"flat, one triple per face", false, 0.0f, 1, 2, 5},
      {"flat, two triples per face", true, 0.0f, 2, 2, 7},
      {"a tiny third component", false, 2e-12f, 1, 3, 6},
      {"third component at the threshold", false, 1e-12f, 1, 2, 5},
  };
  for (const UVCase& c : cases) {
    SCOPED_TRACE(c.what);
    blas->clear();
    MeshGeometryDesc quad = meshOf("Quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
    std::vector<int32_t> uvIndices{0, 1, 2, 0, 2, 3};
    if (c.sixPerFace) uvIndices.insert(uvIndices.end(), {3, 2, 1, 3, 1, 0});
    quad.streams.push_back(uvStream(1, {{0, 0, 0}, {1, 0, c.thirdComponent}, {1, 1, 0}, {0, 1, 0}}, uvIndices));
    const BLASGeometry& g = added(quad);
    EXPECT_EQ(g.constants.uvMultiplier, c.multiplier);
    EXPECT_EQ(g.constants.uvComponents, c.components);
    EXPECT_EQ(g.constants.uvChannelId, 101);
    EXPECT_EQ(g.constants.floatsPerVertex, c.floatsPerVertex);
    const auto vertices = uploaded<float>(g, kldx::SlotVertices);
    EXPECT_EQ(vertices.size(), static_cast<size_t>(g.vertexCount * c.floatsPerVertex));
  }
}

TEST_F(AccelTest, SecondTripleOfAUVSetSitsBehindTheFirstInTheVertex) {
  MeshGeometryDesc tri = meshOf("Tri", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
  tri.streams.push_back(uvStream(0, {{0.25f, 0.5f, 0}, {0.75f, 0.125f, 0}}, {0, 0, 0, 1, 1, 1}));
  const BLASGeometry& g = added(tri);
  const auto vertices = uploaded<float>(g, kldx::SlotVertices);
  ASSERT_EQ(vertices.size(), 3u * 7);
  EXPECT_EQ((std::vector<float>(vertices.begin() + 3, vertices.begin() + 7)),
            (std::vector<float>{0.25f, 0.5f, 0.75f, 0.125f}));
}

// A quad with `channels` valid extra UV sets beside its first one.
MeshGeometryDesc quadWithChannels(int channels) {
  MeshGeometryDesc quad = meshOf("Quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
  for (int k = 0; k <= channels; ++k) {
    quad.streams.push_back(uvStream(k, {{0, 0, 0}, {1, 0, 0}, {1, 1, float(k)}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}));
  }
  return quad;
}

// Two devices: the welded lists are written into the first one's upload
// buffers, and the second one's hold the same bytes.
class TwoDeviceMeshUploadTest : public AccelTest {
 protected:
  std::vector<gpu::AdapterConfig> moreAdapters() const override { return {gpu::AdapterConfig{}}; }
};

// Triangles apart with two UV sets, so that no welded list is all zeros
// (as fresh buffers are).
MeshGeometryDesc trianglesApart(int32_t count) {
  std::vector<KUtils::Vector> positions;
  std::vector<int32_t> corners;
  std::vector<KUtils::Vector> uvs[2];
  for (int32_t t = 0; t < count; ++t) {
    const auto x = static_cast<float>(5 * t);
    for (const KUtils::Vector& p : {KUtils::Vector{x, 0, 0}, KUtils::Vector{x + 1, 0, 0}, KUtils::Vector{x + 1, 1, 0}}) {
      corners.push_back(static_cast<int32_t>(positions.size()));
      positions.push_back(p);
    }
    for (int k = 0; k <= 1; ++k) {
      const float w = t == 0 ? float(k) : 0.0f;
      uvs[k].insert(uvs[k].end(), {{0, 0, 0}, {1, 0, 0}, {1, 1, w}});
    }
  }
  MeshGeometryDesc mesh = meshOf("Apart", positions, corners);
  for (int k = 0; k <= 1; ++k) mesh.streams.push_back(uvStream(k, uvs[k], corners));
  return mesh;
}

MeshGeometryDesc twoTrianglesApart() { return trianglesApart(2); }

// Enough triangles apart that each welded list is larger than a range of a
// shared buffer and takes a buffer of its own, while the mesh stays small
// enough that its components are found before its weld: a failed creation
// or map is then the slot's own first buffer.
MeshGeometryDesc listsOfTheirOwn() { return trianglesApart(6000); }

// The lists a small mesh's weld writes where they are uploaded, in the
// order their buffers are made and mapped: the components, then the weld's.
constexpr int kWeldedSlots[] = {kldx::SlotConnectedComponents, kldx::SlotTriangles, kldx::SlotVertices,
                                kldx::SlotFirstDataChannel};

TEST_F(TwoDeviceMeshUploadTest, EveryDeviceGetsTheSameWeldedLists) {
  ASSERT_EQ(devicePointers.size(), 2u);
  const BLASGeometry& g = added(twoTrianglesApart());
  for (const int slot : kWeldedSlots) {
    SCOPED_TRACE(slot);
    const auto first = uploaded<uint32_t>(g, slot, 0);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(uploaded<uint32_t>(g, slot, 1), first);
  }
  EXPECT_EQ(uploaded<uint32_t>(g, kldx::SlotTriangles, 1), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(uploaded<uint32_t>(g, kldx::SlotConnectedComponents, 1), (std::vector<uint32_t>{0, 1}));
}

// A list whose first buffer could not be mapped, or not be made, is written
// into memory of its own: the first buffer (mapped once more at the end)
// and the second device's still get exactly the list.
TEST_F(TwoDeviceMeshUploadTest, AListWithoutAMappedFirstBufferIsWrittenApartAndStillReachesEveryDevice) {
  using gpu::testing::Operation;
  const MeshGeometryDesc two = listsOfTheirOwn();
  std::vector<std::vector<uint32_t>> expected;
  const BLASGeometry& reference = added(two);
  for (const int slot : kWeldedSlots) expected.push_back(uploaded<uint32_t>(reference, slot, 0));
  // Every geometry is kept, so that no buffer takes the memory of an earlier
  // one, which holds the same list.
  for (const Operation operation : {Operation::Map, Operation::CreateResource}) {
    for (size_t failed = 0; failed < std::size(kWeldedSlots); ++failed) {
      const bool unmade = operation == Operation::CreateResource;
      SCOPED_TRACE(std::string(unmade ? "unmade" : "unmapped") + " first buffer of slot " +
                   std::to_string(kWeldedSlots[failed]));
      gpu::testing::failNth(d3dDevice.get(), operation, static_cast<UINT>(failed + 1), E_OUTOFMEMORY);
      LogCapture log;
      const BLASGeometry& g = added(two);
      const kldx::GeometryBufferSet& set = g.sets[static_cast<size_t>(kWeldedSlots[failed])];
      const auto messages = gpu::testing::takeMessages(d3dDevice.get());
      if (unmade) {
        // The slot's first buffer is the one that was not made; it is reported.
        EXPECT_EQ(set.uploadResource(0), nullptr);
        EXPECT_TRUE(messages.empty());
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].text.find("at kldx::MemoryManager::newBufferResource:"), std::string::npos);
      } else {
        // The map that failed was the slot's first buffer's.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].text.find(gpu::testing::debugName(set.uploadResource(0))), std::string::npos)
            << messages[0].text;
        EXPECT_TRUE(log.lines().empty());
      }
      for (size_t s = 0; s < std::size(kWeldedSlots); ++s) {
        for (size_t device = unmade && s == failed ? 1 : 0; device < 2; ++device) {
          EXPECT_EQ(uploaded<uint32_t>(g, kWeldedSlots[s], device), expected[s])
              << "slot " << kWeldedSlots[s] << " on device " << device;
        }
      }
    }
  }
}

// Throws on the first error line, in place of the logging: an exception
// from inside the weld, as a failed allocation would throw.
void throwOnError(void*, const char* text, int level, int) {
  if (level == kldx::LogError) throw std::runtime_error(text);
}

// A weld cut short publishes none of its lists, not even those already
// written whole: their slots are emptied.
TEST_F(TwoDeviceMeshUploadTest, AnExceptionInTheWeldLeavesItsListsUnpublished) {
  // The vertices' first buffer is not made, and its report throws while
  // the components and the triangles are written and not yet published.
  gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::CreateResource, 3, E_OUTOFMEMORY);
  {
    const ScopedLogSink throwing{kldx::LogSink{&throwOnError, nullptr}};
    EXPECT_THROW(blas->addMeshGeometry(listsOfTheirOwn(), true, nullptr, nullptr), std::runtime_error);
  }
  ASSERT_EQ(blas->geometryCount(), 1u);
  const BLASGeometry& g = *blas->geometry(0);
  for (const int slot : kWeldedSlots) {
    const kldx::GeometryBufferSet& set = g.sets[static_cast<size_t>(slot)];
    EXPECT_TRUE(set.entries.empty()) << "slot " << slot;
    EXPECT_EQ(set.count, 0) << "slot " << slot;
  }
}

// The same for a mesh large enough that its components are found beside
// the weld: whichever of the three welded lists' first buffers is not
// made, on whichever side, the exception reaches the caller and no list is
// published.
TEST_F(TwoDeviceMeshUploadTest, AnExceptionBesideALargeWeldLeavesItsListsUnpublished) {
  constexpr int32_t kCorners = 99000;  // 33,000 faces
  std::vector<KUtils::Vector> positions;
  std::vector<int32_t> corners;
  for (int32_t i = 0; i < kCorners; ++i) {
    positions.push_back({float(i % 300), float(i / 300), float(i % 7)});
    corners.push_back(i);
  }
  const MeshGeometryDesc soup = meshOf("Soup", positions, corners);
  for (const int nth : {1, 2, 3}) {
    SCOPED_TRACE(nth);
    blas->clear();
    gpu::testing::failNth(d3dDevice.get(), gpu::testing::Operation::CreateResource, nth, E_OUTOFMEMORY);
    {
      const ScopedLogSink throwing{kldx::LogSink{&throwOnError, nullptr}};
      EXPECT_THROW(blas->addMeshGeometry(soup, true, nullptr, nullptr), std::runtime_error);
    }
    ASSERT_EQ(blas->geometryCount(), 1u);
    const BLASGeometry& g = *blas->geometry(0);
    for (const int slot : {kldx::SlotConnectedComponents, kldx::SlotTriangles, kldx::SlotVertices}) {
      const kldx::GeometryBufferSet& set = g.sets[static_cast<size_t>(slot)];
      EXPECT_TRUE(set.entries.empty()) << "slot " << slot;
      EXPECT_EQ(set.count, 0) << "slot " << slot;
    }
  }
}

TEST_F(AccelTest, InvalidStreamsAreDroppedWithTheirWarning) {
  struct Case {
    const char* what;
    void (*spoil)(MeshGeometryDesc&);
    std::string warning;
    int floatsPerVertex;
    int dataChannels;
  };
  const Case cases[] = {
      {"normals with an index past their data",
       [](MeshGeometryDesc& m) {
         kldx::MeshStream n;
         n.kind = kldx::StreamNormals;
         n.data = {{0, 0, 1}};
         n.indices = {0, 0, 1, 0, 0, 0};
         m.streams.push_back(n);
       },
       "Invalid normals provided for mesh 'Quad', they will be ignored !\n", 3, 0},
      {"UVs with four indices per face",
       [](MeshGeometryDesc& m) {
         auto uv = uvStream(3, {{0, 0, 0}}, std::vector<int32_t>(8, 0));
         uv.name = "map3";
         m.streams.push_back(uv);
       },
       "Invalid UVs (idx : 3, name : 'map3') provided for mesh 'Quad', they will be ignored !\n", 3, 0},
      {"UVs with a negative index",
       [](MeshGeometryDesc& m) { m.streams.push_back(uvStream(2, {{0, 0, 0}}, {0, 0, 0, 0, -1, 0})); },
       "Invalid UVs (idx : 2, name : '') provided for mesh 'Quad', they will be ignored !\n", 3, 0},
      {"vertex colours with an index past their data",
       [](MeshGeometryDesc& m) { m.colourStreams.push_back({kldx::StreamVertexColours, {{1, 0, 0, 1}}, {0, 0, 0, 0, 0, 1}}); },
       "Invalid Vertex Colors provided for mesh 'Quad', they will be ignored !\n", 3, 0},
      {"a ninth data channel",
       [](MeshGeometryDesc& m) { m = quadWithChannels(9); },
       "UV channel (idx : 9, name : '') in mesh 'Quad' dropped because the maximum number (8) of supported UV "
       "channels was already reached !\n",
       5, 8},
      {"vertex colours after eight data channels",
       [](MeshGeometryDesc& m) {
         m = quadWithChannels(8);
         m.colourStreams.push_back({kldx::StreamVertexColours, {{1, 0, 0, 1}}, std::vector<int32_t>(6, 0)});
       },
       "Vertex color data in mesh 'Quad' dropped because the maximum number (8) of supported data channels was "
       "already reached!\n",
       5, 8},
      {"velocities that do not match the positions",
       [](MeshGeometryDesc& m) {
         kldx::MeshStream v;
         v.kind = kldx::StreamVelocities;
         v.data = {{1, 0, 0}};
         v.indices = {0, 0, 0, 0, 0, 0};
         m.streams.push_back(v);
       },
       "Invalid velocities provided for mesh 'Quad', they will be ignored !\n", 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    blas->clear();
    blas->setUpdateMode(1);
    MeshGeometryDesc quad = meshOf("Quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
    c.spoil(quad);
    LogCapture log;
    const BLASGeometry& g = added(quad);
    EXPECT_EQ(log.texts(), std::vector<std::string>{c.warning});
    EXPECT_EQ(log.lines().at(0).level, kldx::LogWarning);
    EXPECT_EQ(g.constants.floatsPerVertex, c.floatsPerVertex);
    EXPECT_EQ(g.constants.dataChannelCount, c.dataChannels);
    EXPECT_EQ(g.triangleCount, 2);
  }
}

TEST_F(AccelTest, EightDataChannelsHoldOneGroupPerVertexWithTheirDescriptors) {
  MeshGeometryDesc quad = quadWithChannels(8);
  const BLASGeometry& g = added(quad);
  ASSERT_EQ(g.constants.dataChannelCount, 8);
  for (int k = 0; k < 8; ++k) {
    const kldx::DataChannelDesc& d = g.constants.channels[k];
    EXPECT_EQ(d.channelIndex, static_cast<uint32_t>(k + 1));
    EXPECT_EQ(d.channelId, 101 + k);
    EXPECT_EQ(d.components, 3);
    const auto values = uploaded<float>(g, kldx::SlotFirstDataChannel + k);
    ASSERT_EQ(values.size(), static_cast<size_t>(g.vertexCount * 3));
  }
  // The third corner of the last channel carries its channel number as w.
  const auto indices = uploaded<uint32_t>(g, kldx::SlotTriangles);
  EXPECT_EQ(uploaded<float>(g, kldx::SlotFirstDataChannel + 7)[indices[2] * 3 + 2], 8.0f);
}

TEST_F(AccelTest, VertexColoursBecomeADataChannelOfFourComponents) {
  MeshGeometryDesc tri = meshOf("Tri", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
  tri.colourStreams.push_back({kldx::StreamVertexColours, {{1, 0, 0, 1}, {0, 0.5f, 0, 0.25f}}, {0, 1, 1}});
  const BLASGeometry& g = added(tri);
  ASSERT_EQ(g.constants.dataChannelCount, 1);
  EXPECT_EQ(g.constants.channels[0].channelIndex, kldx::kVertexColourChannel);
  EXPECT_EQ(g.constants.channels[0].channelId, -1);
  EXPECT_EQ(g.constants.specialChannelKind, 4);
  EXPECT_EQ(g.constants.specialChannelSlot, 0);
  EXPECT_EQ(uploaded<float>(g, kldx::SlotFirstDataChannel),
            (std::vector<float>{1, 0, 0, 1, 0, 0.5f, 0, 0.25f, 0, 0.5f, 0, 0.25f}));
}

TEST_F(AccelTest, FacesWithoutMaterialDisappear) {
  struct Case {
    const char* what;
    std::vector<int32_t> ids;
    int32_t uniform;
    std::vector<int32_t> idBuffer;
    int32_t triangles;
  };
  const Case cases[] = {
      {"one id per face", {3, -1, 4, 3}, -1, {3, 4, 3}, 3},
      {"two ids per face, the second ids after the first", {3, 3, 4, 4, 7, 7, -1, 7}, -2, {3, 3, 4, 7, 7, 7}, 3},
      {"a single id beside dropped faces", {5, -1, 5, 5}, 5, {}, 3},
      {"every face dropped", {-1, -1, -1, -1}, 0, {}, 0},
      {"ids that match no face count", {1, 2, 3}, 0, {}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    blas->clear();
    MeshGeometryDesc strip = meshOf("Strip", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}},
                                    {0, 1, 2, 1, 3, 2, 1, 4, 3, 4, 5, 3});
    strip.faceAttributes.push_back({kldx::FaceMaterialIds, c.ids});
    const BLASGeometry& g = added(strip);
    EXPECT_EQ(g.constants.materialId, c.uniform);
    EXPECT_EQ(g.triangleCount, c.triangles);
    EXPECT_EQ(g.constants.faceCount, 4);
    EXPECT_EQ(uploaded<int32_t>(g, kldx::SlotFaceMaterialIds), c.idBuffer);
    EXPECT_EQ(uploaded<uint32_t>(g, kldx::SlotTriangles).size(), static_cast<size_t>(3 * c.triangles));
  }
}

TEST_F(AccelTest, ConstantBlockCarriesTheIdsAndTakesAWholeConstantSlot) {
  blas->addMeshGeometry(cubeMesh("A"), true, nullptr, nullptr);
  const BLASGeometry& g = added(cubeMesh("B"));
  const auto block = uploaded<int32_t>(g, kldx::SlotConstants);
  ASSERT_EQ(block.size(), 60u);
  EXPECT_EQ(block[52 / 4], 7);
  EXPECT_EQ(block[56 / 4], 1);
  EXPECT_EQ(block[76 / 4], 1);
  EXPECT_EQ(block[104 / 4], -1);
  EXPECT_EQ(block[64 / 4], 12);
  const kldx::GeometryBufferSet& set = g.sets[kldx::SlotConstants];
  EXPECT_EQ(set.stride, 240);
  EXPECT_EQ(set.byteSize, 240);
  EXPECT_EQ(set.allocationSize, 256);
  // One block's worth of constants shares a buffer with other meshes' small
  // copies: a GPU debugger shows it under the shared name, not "B"'s.
  EXPECT_EQ(gpu::testing::debugName(set.uploadResource(0)), kldx::kSharedPageName);
}

TEST_F(AccelTest, GeometryIdsCountFromZeroAgainAfterClear) {
  EXPECT_EQ(blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr), 0);
  EXPECT_EQ(blas->addMeshGeometry(cubeMesh(), false, nullptr, nullptr), 1);
  EXPECT_EQ(blas->getMeshStats().triangles, 24);
  blas->clear();
  EXPECT_EQ(blas->geometryCount(), 0u);
  EXPECT_FALSE(blas->getMeshStats().nonEmpty);
  EXPECT_EQ(blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr), 0);
}

TEST_F(AccelTest, EmptyStructureHasTheEmptyBox) {
  const auto [lo, hi] = blas->computeBounds();
  EXPECT_EQ((std::vector<float>{lo.x, lo.y, lo.z, hi.x, hi.y, hi.z}),
            (std::vector<float>{1e20f, 1e20f, 1e20f, -1e20f, -1e20f, -1e20f}));
}

TEST_F(AccelTest, HairIsRefusedBesideTriangles) {
  ASSERT_EQ(blas->addMeshGeometry(cubeMesh(), true, nullptr, nullptr), 0);
  kldx::HairGeometryDesc hair;
  hair.hair.strandCount = 1;
  hair.hair.verticesPerStrand = {2};
  hair.positions = {{0, 0, 0}, {0, 0, 1}};
  hair.vectors = {{0.1f, 0, 0}, {0.1f, 0, 0}};
  MeshGeometryDesc none;
  none.name = "Hair";
  EXPECT_EQ(blas->addMeshGeometry(none, true, &hair, nullptr), -1);
  EXPECT_EQ(blas->geometryCount(), 1u);
  EXPECT_FALSE(blas->isProcedural());
}

TEST_F(AccelTest, SecondSubdividedGeometrySwitchesSubdivisionOffForBoth) {
  MeshGeometryDesc a = cubeMesh("A");
  a.subdivisionMode = 2;
  const BLASGeometry& first = added(a);
  EXPECT_EQ(first.constants.subdivisionLevel, 2);
  EXPECT_EQ(first.sets[kldx::SlotNeighbours].count, 36);
  MeshGeometryDesc b = cubeMesh("B");
  b.subdivisionMode = 1;
  const BLASGeometry& second = added(b);
  EXPECT_EQ(second.constants.subdivisionLevel, 0);
  EXPECT_EQ(first.constants.subdivisionLevel, 0);
  EXPECT_EQ(first.sets[kldx::SlotNeighbours].count, 0);
  EXPECT_EQ(uploaded<int32_t>(first, kldx::SlotConstants)[32 / 4], 0);
}

TEST_F(AccelTest, NeighbourWordsLinkSharedEdgesAndMarkUVSeams) {
  // Two triangles over the diagonal 0-2; the second one's UVs are cut there.
  MeshGeometryDesc quad = meshOf("Quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
  quad.subdivisionMode = 1;
  quad.streams.push_back(uvStream(0, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, 0}},
                                  {0, 1, 2, 4, 2, 3}));
  const BLASGeometry& g = added(quad);
  const auto words = uploaded<int32_t>(g, kldx::SlotNeighbours);
  ASSERT_EQ(words.size(), 6u);
  // Face 0 edge 2 (2 -> 0) meets face 1 edge 0 (0 -> 2), which brings its
  // seam along.
  EXPECT_EQ(static_cast<uint32_t>(words[2]), (0u << 30) | kldx::kSeamBit | 1u);
  // Corner 0 of face 1 has UV 4 where position 0 first had UV 0: a seam.
  EXPECT_EQ(static_cast<uint32_t>(words[3]), (2u << 30) | kldx::kSeamBit);
  for (const int open : {0, 1, 4, 5}) EXPECT_EQ(words[static_cast<size_t>(open)], -1) << open;
  EXPECT_EQ(g.constants.neighbourKind, 6);
  EXPECT_EQ(g.sets[kldx::SlotSubdividedVertices].entries.size(), 0u);
}

TEST(SubdivisionSize, RefinedTrianglesStayBelowTwoToThe31) {
  struct Case {
    int64_t triangles;
    int32_t level;
    bool fits;
  };
  const Case cases[] = {
      {int64_t{1} << 26, 3, false}, {(int64_t{1} << 25) - 1, 3, true}, {int64_t{1} << 25, 3, false},
      {1, 15, true},                {1, 16, false},                    {int64_t{1} << 30, -1, true},
      {int64_t{1} << 31, -1, false}, {214748, -100, true},              {214749, -100, false},
      {1, kldx::kAdaptiveSubdivision, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kldx::subdivisionFits(c.triangles, c.level), c.fits) << c.triangles << " at level " << c.level;
  }
}

TEST_F(AccelTest, VelocitiesBecomeHalfFloatsPerVertex) {
  MeshGeometryDesc tri = meshOf("Tri", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
  kldx::MeshStream v;
  v.kind = kldx::StreamVelocities;
  v.data = {{1.5f, -2.0f, 0.1f}, {65520.0f, 0, 0}, {0, 0, 0}};
  v.indices = {0, 1, 2};
  tri.streams.push_back(v);
  const BLASGeometry& g = added(tri);
  EXPECT_EQ(g.sets[kldx::SlotVelocity].stride, 6);
  EXPECT_EQ(uploaded<uint16_t>(g, kldx::SlotVelocity),
            (std::vector<uint16_t>{0x3E00, 0xC000, 0x2E66, 0x7C00, 0, 0, 0, 0, 0}));
}

TEST_F(AccelTest, RefittableMeshesWithoutVelocitiesGetZeroVelocities) {
  for (const int mode : {0, 1, 2}) {
    blas->clear();
    blas->setUpdateMode(mode);
    const BLASGeometry& g = added(cubeMesh());
    EXPECT_EQ(uploaded<uint16_t>(g, kldx::SlotVelocity).size(), mode == 0 ? 0u : 24u) << mode;
    EXPECT_EQ(g.vertexRemap.size(), mode == 1 ? 8u : 0u) << mode;
  }
}

TEST(HalfFloat, RoundsToNearestEven) {
  struct Case {
    float value;
    uint16_t half;
  };
  const Case cases[] = {
      {0.0f, 0},       {-0.0f, 0x8000},           {1.0f, 0x3C00},     {65504.0f, 0x7BFF},
      {65519.0f, 0x7BFF}, {65520.0f, 0x7C00},    {1e-8f, 0},         {std::ldexp(1.0f, -24), 1},
      {std::ldexp(1.0f, -25), 0}, {std::ldexp(3.0f, -25), 2}, {1.0f + std::ldexp(1.0f, -11), 0x3C00},
      {1.0f + std::ldexp(3.0f, -11), 0x3C02}, {-std::numeric_limits<float>::infinity(), 0xFC00},
  };
  for (const Case& c : cases) EXPECT_EQ(kldx::floatToHalf(c.value), c.half) << c.value;
  EXPECT_TRUE(std::isnan(kldx::halfToFloat(kldx::floatToHalf(std::numeric_limits<float>::quiet_NaN()))));
}

TEST_F(AccelTest, ElementIdsAndEdgeVisibilityFollowTheKeptFaces) {
  MeshGeometryDesc quad = meshOf("Quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
  quad.faceAttributes.push_back({kldx::FaceMaterialIds, {-1, 2}});
  quad.faceAttributes.push_back({kldx::FaceEdgeVisibility, {5, 6, 7}});
  quad.faceVectors.push_back({kldx::FaceElementVectors,
                              {{std::bit_cast<float>(11u), std::bit_cast<float>(12u), 0},
                               {std::bit_cast<float>(21u), std::bit_cast<float>(22u), 0}}});
  const BLASGeometry& g = added(quad);
  EXPECT_EQ(uploaded<uint32_t>(g, kldx::SlotElements), (std::vector<uint32_t>{21, 22}));
  EXPECT_EQ(g.constants.edgeVisibilityCount, 3);
  EXPECT_EQ(uploaded<int32_t>(g, kldx::SlotEdgeVisibility), (std::vector<int32_t>{5, 6, 7}));
}

// Per kept face, its set of faces joined through shared positions, the sets
// numbered in the order of their first faces: found here by flooding from
// each face not reached yet.
std::vector<int32_t> componentsByFlooding(const std::vector<int32_t>& faces, const std::vector<bool>& kept) {
  const size_t count = faces.size() / 3;
  std::vector<std::vector<size_t>> facesAt;
  for (size_t f = 0; f < count; ++f) {
    for (size_t j = 0; j < 3 && kept[f]; ++j) {
      const auto p = static_cast<size_t>(faces[3 * f + j]);
      if (p >= facesAt.size()) facesAt.resize(p + 1);
      facesAt[p].push_back(f);
    }
  }
  std::vector<int32_t> number(count, -1);
  int32_t next = 0;
  for (size_t start = 0; start < count; ++start) {
    if (!kept[start] || number[start] >= 0) continue;
    std::vector<size_t> open{start};
    number[start] = next;
    while (!open.empty()) {
      const size_t f = open.back();
      open.pop_back();
      for (size_t j = 0; j < 3; ++j) {
        for (const size_t other : facesAt[static_cast<size_t>(faces[3 * f + j])]) {
          if (number[other] < 0) {
            number[other] = next;
            open.push_back(other);
          }
        }
      }
    }
    ++next;
  }
  std::vector<int32_t> perKept;
  for (size_t f = 0; f < count; ++f) {
    if (kept[f]) perKept.push_back(number[f]);
  }
  return perKept;
}

// Strips of quads whose faces are listed in turns, one strip's face after
// another's, so that the sets grow side by side; some cases list them from
// their far ends, join strips with one face or drop the face that would.
// The faces take the number of their set in the order of the sets' first
// kept faces. The strips pass the size from which the components are found
// beside the upload.
TEST_F(AccelTest, ComponentsAreNumberedInTheOrderOfTheirFirstKeptFaces) {
  struct Case {
    const char* what;
    int strips;
    bool backwards;  // each strip's faces from its far end
    int bridge;      // 0 none; 1 a last face joins strips 0 and 1; 2 such a face midway, without material
    int32_t components;
  };
  const Case cases[] = {
      {"three strips in turns", 3, false, 0, 3},
      {"strips from their far ends", 4, true, 0, 4},
      {"two strips joined by the last face", 3, true, 1, 2},
      {"the joining face dropped", 3, false, 2, 3},
  };
  constexpr int kQuads = 12000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    blas->clear();
    std::vector<KUtils::Vector> positions;
    std::vector<std::vector<int32_t>> strips(static_cast<size_t>(c.strips));
    for (int s = 0; s < c.strips; ++s) {
      const auto first = static_cast<int32_t>(positions.size());
      for (int x = 0; x <= kQuads; ++x) {
        positions.push_back({float(x), float(3 * s), 0});
        positions.push_back({float(x), float(3 * s + 1), 0});
      }
      for (int q = 0; q < kQuads; ++q) {
        const int x = c.backwards ? kQuads - 1 - q : q;
        const int32_t a = first + 2 * x;
        strips[static_cast<size_t>(s)].insert(strips[static_cast<size_t>(s)].end(),
                                              {a, a + 2, a + 1, a + 2, a + 3, a + 1});
      }
    }
    std::vector<int32_t> faces;
    for (size_t at = 0; at < strips[0].size(); at += 3) {
      for (const std::vector<int32_t>& strip : strips) faces.insert(faces.end(), strip.begin() + at, strip.begin() + at + 3);
    }
    // The dropped joining face sits midway, so that the kept faces after it
    // are not the source faces of their numbers.
    const size_t bridgeAt = c.bridge == 1 ? faces.size() / 3 : faces.size() / 6;
    if (c.bridge > 0) {
      faces.insert(faces.begin() + static_cast<std::ptrdiff_t>(3 * bridgeAt), {0, 1, 2 * (kQuads + 1) + 1});
    }
    std::vector<bool> kept(faces.size() / 3, true);
    MeshGeometryDesc mesh = meshOf("Strips", positions, faces);
    if (c.bridge == 2) {
      kept[bridgeAt] = false;
      std::vector<int32_t> ids(kept.size(), 4);
      ids[bridgeAt] = -1;
      mesh.faceAttributes.push_back({kldx::FaceMaterialIds, ids});
    }
    ASSERT_GE(kept.size(), 65536u);
    const std::vector<int32_t> expected = componentsByFlooding(faces, kept);
    ASSERT_EQ(*std::max_element(expected.begin(), expected.end()) + 1, c.components);
    const BLASGeometry& g = added(mesh);
    EXPECT_EQ(g.connectedComponents, c.components);
    EXPECT_EQ(uploaded<int32_t>(g, kldx::SlotConnectedComponents), expected);
    // The weld that runs beside the component search numbers the vertices
    // in the order their positions' first kept corners come.
    std::unordered_map<int32_t, uint32_t> numberOf;
    std::vector<uint32_t> expectedIndices;
    for (size_t f = 0; f < kept.size(); ++f) {
      if (!kept[f]) continue;
      for (size_t k = 0; k < 3; ++k) {
        const auto [at, made] = numberOf.try_emplace(faces[3 * f + k], static_cast<uint32_t>(numberOf.size()));
        expectedIndices.push_back(at->second);
      }
    }
    ASSERT_EQ(g.vertexCount, static_cast<int32_t>(numberOf.size()));
    EXPECT_EQ(uploaded<uint32_t>(g, kldx::SlotTriangles), expectedIndices);
    const auto vertices = uploaded<float>(g, kldx::SlotVertices);
    const auto stride = static_cast<size_t>(g.constants.floatsPerVertex);
    ASSERT_EQ(vertices.size(), numberOf.size() * stride);
    for (const auto& [position, vertex] : numberOf) {
      const KUtils::Vector& p = positions[static_cast<size_t>(position)];
      ASSERT_EQ(vertices[vertex * stride], p.x);
      ASSERT_EQ(vertices[vertex * stride + 1], p.y);
      ASSERT_EQ(vertices[vertex * stride + 2], p.z);
    }
  }
}

// Outside scene data that must be refused or survived, never read past.
TEST_F(AccelTest, MalformedMeshesAreRefusedOrSurvived) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    MeshGeometryDesc mesh;
    bool accepted;
    int32_t triangles;
  };
  MeshGeometryDesc noPositions = cubeMesh("Bad");
  noPositions.streams.clear();
  MeshGeometryDesc shortIndices = cubeMesh("Bad");
  shortIndices.streams[0].indices.pop_back();
  MeshGeometryDesc outside = cubeMesh("Bad");
  outside.streams[0].indices[7] = 8;
  MeshGeometryDesc negative = cubeMesh("Bad");
  negative.streams[0].indices[0] = -1;
  MeshGeometryDesc moreFaces = cubeMesh("Bad");
  moreFaces.triangleCount = 13;
  MeshGeometryDesc negativeCount = cubeMesh("Bad");
  negativeCount.triangleCount = -3;
  MeshGeometryDesc nothing;
  nothing.name = "Bad";
  MeshGeometryDesc nanPositions = meshOf("Odd", {{nan, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1e30f, 1, 0}}, {0, 1, 2, 1, 3, 2});
  MeshGeometryDesc degenerate =
      meshOf("Odd", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {0, 1, 2, 3, 3, 3, 0, 1, 3});
  degenerate.subdivisionMode = 1;
  const Case cases[] = {
      {"no position stream", noPositions, false, 0},
      {"too few indices", shortIndices, false, 0},
      {"an index past the positions", outside, false, 0},
      {"a negative index", negative, false, 0},
      {"more faces than indices", moreFaces, false, 0},
      {"a negative face count", negativeCount, false, 0},
      {"nothing at all", nothing, false, 0},
      {"NaN and huge positions", nanPositions, true, 2},
      {"zero-area and repeated-index faces", degenerate, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    blas->clear();
    LogCapture log;
    const int32_t id = blas->addMeshGeometry(c.mesh, true, nullptr, nullptr);
    EXPECT_EQ(id >= 0, c.accepted);
    if (!c.accepted) {
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_NE(log.lines()[0].text.find("'Bad'"), std::string::npos) << log.lines()[0].text;
      EXPECT_EQ(log.lines()[0].level, kldx::LogWarning);
      EXPECT_EQ(blas->geometryCount(), 0u);
      continue;
    }
    EXPECT_EQ(blas->geometry(id)->triangleCount, c.triangles);
  }
  // The NaN corner stays out of the bounds; the huge one is a position.
  blas->clear();
  const BLASGeometry& g = added(nanPositions);
  EXPECT_EQ(g.constants.boundsMin[0], 0.0f);
  EXPECT_EQ(g.constants.boundsMax[0], 1e30f);
}

}  // namespace
}  // namespace kldx_test

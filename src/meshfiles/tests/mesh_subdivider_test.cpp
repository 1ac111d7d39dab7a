// Subdivision of voxel meshes through OpenSubdiv: refined topology, edge
// visibility, face sources, map channels, borders and non-manifold repair.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "kutils/threads/thread_manager.h"
#include "kutils/threads/thread_pool.h"
#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_info.h"
#include "meshfiles/mesh_subdivider.h"
#include "meshfiles/mesh_voxel.h"
#include "meshfiles/subdivision_topology.h"
#include "meshfiles_test_support.h"

namespace {

using namespace meshfiles_test;
using namespace KUtils::ChannelId;
using KUtils::MeshChannel;
using KUtils::MeshVoxel;
using KUtils::SubdivisionParams;

// Copies a channel's payload out as a vector of T. A missing or empty channel gives an empty
// vector, so a comparison with expected values fails as a normal test failure instead of reading
// through null.
template <class T>
std::vector<T> valuesOf(const MeshChannel* channel) {
  if (!channel || !channel->hasData()) return {};
  const auto* first = reinterpret_cast<const T*>(channel->data);
  return std::vector<T>(first, first + channel->payloadSize() / sizeof(T));
}

// A grid of n x n quads in the z = 0 plane, each as two triangles with the
// diagonal hidden, material id 3.
void gridVoxel(MeshVoxel& voxel, int32_t n, bool withMap = false) {
  std::vector<float> vertices;
  for (int32_t y = 0; y <= n; ++y) {
    for (int32_t x = 0; x <= n; ++x) vertices.insert(vertices.end(), {float(x), float(y), 0});
  }
  std::vector<int32_t> triangles;
  std::vector<uint32_t> info;
  for (int32_t y = 0; y < n; ++y) {
    for (int32_t x = 0; x < n; ++x) {
      // Vertices run row by row with n + 1 to a row, and a, b, c, d go round the quad. For n = 3
      // and x = y = 1 they are 5, 6, 10 and 9, and both triangles share the diagonal 5-10.
      const int32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 2, d = a + n + 1;
      triangles.insert(triangles.end(), {a, b, c, a, c, d});
      // Each triangle has three words, of which the second holds one visibility bit per edge and
      // the third the material. 3 (binary 011) hides edge 2, c to a, and 6 (binary 110) hides edge
      // 0, a to c: the same diagonal seen from both sides.
      info.insert(info.end(), {0, 3, 3, 0, 6, 3});
    }
  }
  std::vector<MeshChannel> channels;
  channels.push_back(channelOfValues<float>(kVertices, 12, vertices, kTriangles, 1));
  channels.push_back(channelOfValues<int32_t>(kTriangles, 12, triangles, 0, 2));
  channels.push_back(channelOfValues<uint32_t>(kFaceInfo, 12, info, 0, 8));
  // The map channel repeats the positions and names kTriangles as its index channel, so it shares
  // the mesh's topology. Tests can then compare refined map values directly with refined
  // positions.
  if (withMap) channels.push_back(channelOfValues<float>(kMapVertices, 12, vertices, kTriangles, 1));
  voxel.setChannels(std::move(channels));
}

// Keeps its own copies of the messages, so tests can read them after the subdivider's call has
// returned.
struct RecordingLogger final : KUtils::SubdivisionLogger {
  void warning(const char* text) override { warnings.emplace_back(text); }
  void error(const char* text) override { errors.emplace_back(text); }
  std::vector<std::string> warnings, errors;
};

TEST(MeshSubdivision, QuadPairRefinesToEightTrianglesOfQuadPairs) {
  MeshVoxel voxel;
  quadVoxel(voxel);
  // Channel 52 holds a single value that belongs to no vertex or face. Subdividing in place has to
  // carry it through unchanged, which is checked below.
  voxel.channels().push_back(channelOfValues<int32_t>(52, 4, {5}));
  std::unique_ptr<KUtils::ThreadManager> manager(KUtils::newThreadManager());
  voxel.subdivide(SubdivisionParams{0, 1, 1, 0, 1}, manager.get());
  // One quad refined once has 4 corner, 4 edge and 1 face vertex, 9 in all. Its 4 child quads are
  // stored as 8 triangles.
  EXPECT_EQ(voxel.getChannel(kVertices)->numElements, 9u);
  ASSERT_EQ(voxel.getChannel(kTriangles)->numElements, 8u);
  const std::vector<uint32_t> info = valuesOf<uint32_t>(voxel.getChannel(kFaceInfo));
  for (size_t t = 0; t < 8; ++t) {
    // The children keep the layout of the source: an even triangle hides its edge 2 and the odd
    // one after it hides its edge 0, so each pair can be read as a quad again.
    EXPECT_EQ(info[3 * t + 1], t % 2 ? 6u : 3u) << t;
    EXPECT_EQ(info[3 * t + 2], 7u) << t;
  }
  // Every refined quad traces back to the source quad's two triangles.
  EXPECT_EQ(valuesOf<int32_t>(voxel.getChannel(kFaceSources)), (std::vector<int32_t>{0, 1, 0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(valuesOf<int32_t>(voxel.getChannel(52)), std::vector<int32_t>{5});
  EXPECT_EQ(voxel.getChannel(kNormals)->numElements, 9u);
  EXPECT_FLOAT_EQ(valuesOf<float>(voxel.getChannel(kNormals))[2], 1.0f);

  // The view's packed visibility words.
  MeshVoxel again;
  quadVoxel(again);
  KUtils::MeshVoxelMeshInfo info2;
  KUtils::fillMeshInfoFromVoxel(info2, again);
  KUtils::SubdivisionRequest request;
  request.mesh = &info2;
  request.level = 1;
  auto subdivider = KUtils::newMeshInfoSubdivider();
  // chooseScheme has to come first, because it is what hands the request to the subdivider;
  // subdivide itself takes only the threads to use, and null is accepted.
  subdivider->chooseScheme(request);
  subdivider->subdivide(nullptr);
  ASSERT_EQ(info2.edgeVisibility.count(), 1);
  // Each word holds ten triangles of three bits, the first in the lowest bits. A pair is 011 then
  // 110, or binary 110011 together, and five pairs give 0x33CF3CF3. The pattern thus runs on
  // through slots 8 and 9, although the mesh has only 8 triangles.
  EXPECT_EQ(static_cast<uint32_t>(info2.edgeVisibility[0]), 0x33CF3CF3u);
}

TEST(MeshSubdivision, SchemesAndLevelsGiveTheirFaceCounts) {
  struct Case {
    const char* what;
    int32_t scheme;
    int32_t level;
    bool visibleEdges;
    uint32_t triangles;
  };
  // Catmull-Clark cuts a triangle into 3 quads, so two triangles give 6 quads or 12 triangles. A
  // quad gives 4 per level, so level 2 gives 16 quads or 32 triangles. Loop cuts each triangle
  // into 4, giving 8 for two.
  const Case cases[] = {
      {"catmull-clark of two triangles", 0, 1, true, 12},
      {"catmull-clark quad level 2", 0, 2, false, 32},
      {"bilinear quad", 2, 1, false, 8},
      {"loop on a quad falls back", 1, 1, false, 8},
      {"loop on two triangles", 1, 1, true, 8},
  };
  for (const Case& c : cases) {
    MeshVoxel voxel;
    quadVoxel(voxel);
    if (c.visibleEdges) {
      auto* info = reinterpret_cast<uint32_t*>(voxel.getChannel(kFaceInfo)->data);
      // Words 1 and 4 are the visibility bits of the two triangles. With 7 no edge is hidden, so
      // the diagonal counts as a real edge and the mesh is two triangles rather than one quad.
      info[1] = info[4] = 7;
    }
    voxel.subdivide(SubdivisionParams{c.scheme, c.level, 0, 0, 0}, nullptr);
    EXPECT_EQ(voxel.getChannel(kTriangles)->numElements, c.triangles) << c.what;
  }
}

TEST(MeshSubdivision, LoopWarnsAboutPolygonsAndRefinesClosedTriangleMeshes) {
  MeshVoxel quad;
  quadVoxel(quad);
  KUtils::MeshVoxelMeshInfo info;
  KUtils::fillMeshInfoFromVoxel(info, quad);
  RecordingLogger logger;
  KUtils::SubdivisionRequest request;
  request.mesh = &info;
  request.scheme = KUtils::kLoop;
  request.level = 1;
  request.meshName = "/root/quad";
  request.logger = &logger;
  auto subdivider = KUtils::newMeshInfoSubdivider();
  subdivider->chooseScheme(request);
  // The warning comes from chooseScheme, before anything is refined. The logger is used again for
  // the tetrahedron below, where the count has to stay at one.
  ASSERT_EQ(logger.warnings.size(), 1u);
  EXPECT_EQ(logger.warnings[0],
            "Loop subdivision is supported only for triangular meshes. Switching /root/quad to Catmull-Clark "
            "subdivision.");

  // A tetrahedron: four triangles become sixteen, without visibility data.
  MeshVoxel tetra;
  std::vector<MeshChannel> channels;
  channels.push_back(channelOfValues<float>(kVertices, 12, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, 1, 1));
  channels.push_back(channelOfValues<int32_t>(kTriangles, 12, {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2}, 0, 2));
  channels.push_back(channelOfValues<uint32_t>(kFaceInfo, 12, {0, 7, 1, 0, 7, 2, 0, 7, 3, 0, 7, 4}, 0, 8));
  tetra.setChannels(std::move(channels));
  KUtils::MeshVoxelMeshInfo closed;
  KUtils::fillMeshInfoFromVoxel(closed, tetra);
  // The request still asks for Loop. Sixteen faces show that it was used: Catmull-Clark would turn
  // four triangles into 12 quads, or 24 triangles.
  request.mesh = &closed;
  request.meshName = "tetra";
  auto loop = KUtils::newMeshInfoSubdivider();
  loop->chooseScheme(request);
  loop->subdivide(nullptr);
  EXPECT_EQ(logger.warnings.size(), 1u);
  EXPECT_EQ(closed.getNumFaces(), 16);
  // Loop adds one vertex on each edge: 4 corners and 6 edges make 10.
  EXPECT_EQ(closed.getNumVertices(), 10);
  EXPECT_EQ(closed.edgeVisibility.data(), nullptr);
  ASSERT_EQ(closed.materialIds.count(), 16);
  // Each source triangle has its own material, so four of each id show that children inherit it
  // from their parent. A multiset is used because the order of the refined faces does not matter
  // here.
  std::multiset<int32_t> ids(closed.materialIds.begin(), closed.materialIds.end());
  for (int32_t id : {1, 2, 3, 4}) EXPECT_EQ(ids.count(id), 4u) << id;
  EXPECT_EQ(closed.faceSources.count(), 16);
}

TEST(MeshSubdivision, KeptBordersStayWhereTheyWere) {
  for (bool keep : {true, false}) {
    MeshVoxel voxel;
    gridVoxel(voxel, 3);
    // The fourth parameter is the one that keeps borders, and it is the only thing that differs
    // between the two passes.
    voxel.subdivide(SubdivisionParams{0, 1, 0, keep ? 1 : 0, 0}, nullptr);
    const std::vector<float> p = valuesOf<float>(voxel.getChannel(kVertices));
    // The first 16 refined vertices are the children of the base vertices.
    ASSERT_GE(p.size(), 48u);
    bool cornerMoved = p[0] != 0.0f || p[1] != 0.0f;
    bool edgeMoved = false;
    // These are the border vertices of the 4 x 4 vertex grid without its corners. Vertex v started
    // at (v % 4, v / 4), so vertex 7 has to remain at (3, 1).
    for (int32_t v : {1, 2, 4, 8, 7, 11, 13, 14}) {
      edgeMoved |= std::abs(p[3 * v] - float(v % 4)) > 1e-6f || std::abs(p[3 * v + 1] - float(v / 4)) > 1e-6f;
    }
    EXPECT_EQ(cornerMoved, !keep);
    // This says something only when borders are kept. In the other pass just the corner is
    // required to move, and the rest of the border is left open.
    EXPECT_FALSE(keep && edgeMoved);
  }
}

// A 3 x 3 grid refined once by each boundary rule: edge-only rounds the
// grid's corners, edge-and-corner keeps them, and without boundary
// interpolation the ring of border faces goes, leaving the middle face's
// four children (their vertices where the middle face was, its map channel
// and face records cut to match).
TEST(MeshSubdivision, BoundaryRulesKeepRoundOrLeaveOutTheBorderFaces) {
  struct Case {
    KUtils::BoundaryInterpolation boundary;
    int32_t triangles, vertices;
    bool cornerKept;
    float lowest, highest;
  };
  // A 3 x 3 grid has 9 quads, so one level gives 36 quads or 72 triangles on 7 x 7 = 49 vertices.
  // With only the middle quad left there are 4 quads or 8 triangles on 9 vertices, all between 1
  // and 2.
  const Case cases[] = {{KUtils::kBoundaryEdgeOnly, 72, 49, false, 0.0f, 3.0f},
                        {KUtils::kBoundaryEdgeAndCorner, 72, 49, true, 0.0f, 3.0f},
                        {KUtils::kBoundaryNone, 8, 9, false, 1.0f, 2.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boundary);
    MeshVoxel voxel;
    gridVoxel(voxel, 3, true);
    KUtils::MeshVoxelMeshInfo mesh;
    KUtils::fillMeshInfoFromVoxel(mesh, voxel);
    KUtils::SubdivisionRequest request;
    request.mesh = &mesh;
    request.level = 1;
    request.boundary = c.boundary;
    request.smoothMapChannels = 1;
    auto subdivider = KUtils::newMeshInfoSubdivider();
    subdivider->chooseScheme(request);
    subdivider->subdivide(nullptr);
    ASSERT_EQ(mesh.getNumFaces(), c.triangles);
    ASSERT_EQ(mesh.getNumVertices(), c.vertices);
    const int32_t* faces = mesh.getFaces();
    // When faces are left out, the remaining vertices have to be renumbered as well. An index kept
    // from the full grid would fall outside the 9 vertices of the last case.
    EXPECT_TRUE(std::all_of(faces, faces + 3 * c.triangles, [&](int32_t v) { return v >= 0 && v < c.vertices; }));
    bool cornerKept = false;
    float lowest = 3.0f, highest = 0.0f;
    for (int32_t v = 0; v < c.vertices; ++v) {
      const KUtils::MeshVector3& p = mesh.getVertices()[v];
      // The comparison is exact on purpose: a kept corner is still at (0, 0), while a rounded one
      // is pulled inwards. The lowest coordinate stays 0 in both cases because the straight parts
      // of the border do not leave their lines.
      cornerKept |= p.x == 0.0f && p.y == 0.0f;
      lowest = std::min({lowest, p.x, p.y});
      highest = std::max({highest, p.x, p.y});
    }
    EXPECT_EQ(cornerKept, c.cornerKept);
    EXPECT_NEAR(lowest, c.lowest, 1e-5f);
    EXPECT_NEAR(highest, c.highest, 1e-5f);
    EXPECT_EQ(mesh.getMapChannel(0)->getNumFaces(), c.triangles);
    EXPECT_EQ(mesh.materialIds.count(), c.triangles);
    EXPECT_EQ(mesh.getFaceSources().count(), c.triangles);
    // Ten triangles go into one word, so 72 triangles take 72 / 10 + 1 = 8 words and 8 triangles
    // take 1.
    EXPECT_EQ(mesh.edgeVisibility.count(), c.triangles / 10 + 1);
  }
}

TEST(MeshSubdivision, MapChannelsRefineWithTheMeshOrStayPinned) {
  for (int32_t smooth : {0, 1}) {
    MeshVoxel voxel;
    gridVoxel(voxel, 2, true);
    // The last parameter chooses whether map values are smoothed. Borders are not kept here, so
    // the grid's corners do move, which is what lets the two modes be told apart.
    voxel.subdivide(SubdivisionParams{0, 1, 1, 0, smooth}, nullptr);
    const MeshChannel* map = voxel.getChannel(kMapVertices);
    ASSERT_NE(map, nullptr);
    // Refined vertices and one extra (0, 0, 0) vertex, sharing the triangles.
    EXPECT_EQ(map->numElements, voxel.getChannel(kVertices)->numElements + 1) << smooth;
    const std::vector<float> uv = valuesOf<float>(map);
    const std::vector<float> p = valuesOf<float>(voxel.getChannel(kVertices));
    bool unchanged = true;
    for (int32_t v = 0; v < 9; ++v) {
      // The first 9 refined map vertices descend from the 3 x 3 base ones, whose values were (v %
      // 3, v / 3). Pinned values must match exactly; smoothed ones differ at the corners at least.
      unchanged &= uv[3 * v] == float(v % 3) && uv[3 * v + 1] == float(v / 3);
    }
    EXPECT_EQ(unchanged, smooth == 0) << smooth;
    if (smooth) {
      // The loop is bounded by the positions, 25 vertices here, so the extra map vertex at the end
      // is not compared. Smoothing is right when the map, which began equal to the positions,
      // still equals them.
      for (size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(uv[i], p[i], 1e-5) << i;
    }
  }
}

// The mesh has two triangles and this map channel only one, so its faces cannot be matched with
// the mesh's. The mesh is refined all the same, and the channel keeps its 3 vertices and 1
// triangle.
TEST(MeshSubdivision, AMapChannelOfOtherTopologyIsLeftAlone) {
  MeshVoxel voxel;
  gridVoxel(voxel, 1);
  voxel.channels().push_back(
      channelOfValues<float>(kMapVertices + 2, 12, {0, 0, 0, 1, 0, 0, 1, 1, 0}, kMapTriangles + 2, 1));
  voxel.channels().push_back(channelOfValues<int32_t>(kMapTriangles + 2, 12, {0, 1, 2}, 0, 2));
  voxel.subdivide(SubdivisionParams{0, 1, 0, 0, 1}, nullptr);
  EXPECT_EQ(voxel.getChannel(kTriangles)->numElements, 8u);
  EXPECT_EQ(voxel.getChannel(kMapVertices + 2)->numElements, 3u);
  EXPECT_EQ(voxel.getChannel(kMapTriangles + 2)->numElements, 1u);
}

// Two closed cubes of quads that share one edge.
std::unique_ptr<KUtils::MeshVoxelMeshInfo> twoCubes() {
  auto info = std::make_unique<KUtils::MeshVoxelMeshInfo>();
  // Cube A: 0-7; cube B shares A's edge 6-7 ((1,1,1)-(0,1,1)) and adds 8-13.
  const std::vector<std::array<int32_t, 4>> quads = {{0, 3, 2, 1},   {4, 5, 6, 7},   {0, 1, 5, 4},   {1, 2, 6, 5},
                                                     {2, 3, 7, 6},   {3, 0, 4, 7},   {7, 6, 8, 9},   {10, 11, 12, 13},
                                                     {7, 6, 11, 10}, {6, 8, 12, 11}, {8, 9, 13, 12}, {9, 7, 10, 13}};
  // Only the connections matter to the repair, so the positions are mere distinct points on a line
  // and do not form real cubes.
  info->vertices.allocate(14);
  for (int32_t v = 0; v < 14; ++v) info->vertices[v] = {float(v), 0, 0};
  info->triangles.allocate(static_cast<int32_t>(quads.size() * 6));
  int32_t at = 0;
  for (const auto& q : quads) {
    for (int32_t v : {q[0], q[1], q[2], q[0], q[2], q[3]}) info->triangles[at++] = v;
  }
  info->edgeVisibility.allocate(KUtils::edgeVisibilityWords(24));
  // The words are filled by OR in the loop below, so they must start at zero.
  std::fill(info->edgeVisibility.begin(), info->edgeVisibility.end(), 0);
  // Triangle t has its bits in word t / 10 at shift 3 * (t % 10): triangle 13 goes into word 1 at
  // bit 9. Even triangles get 3 and odd ones 6, which hides the diagonal of each quad.
  for (int32_t t = 0; t < 24; ++t) info->edgeVisibility[t / 10] |= (t % 2 ? 6 : 3) << (3 * (t % 10));
  // The polygons are built last because they depend on the triangles and on the hidden diagonals;
  // these join the 24 triangles into the 12 quads that the tests count on.
  info->polygons = KUtils::buildMeshPolygons(*info);
  return info;
}

TEST(SubdivisionTopology, CubesSharingAnEdgeSplitItsVerticesIntoPinnedCopies) {
  auto info = twoCubes();
  ASSERT_EQ(info->getNumPolygons(), 12);
  KUtils::GeometryDescriptor descriptor(*info);
  descriptor.prepare();
  // Edge 6-7 has four faces, two from each cube, so it is not manifold. Vertices 6 and 7 touch six
  // faces each and are replaced by one copy per face: 14 - 2 + 12 = 24. The view itself is
  // changed, not a copy held by the descriptor.
  EXPECT_EQ(info->getNumVertices(), 14 - 2 + 12);
  // repairedFrom gives, for each vertex of the repaired mesh, the vertex it came from. Counting
  // its values thus tells how many copies each original has; the untouched ones have exactly one.
  std::map<int32_t, int32_t> copies;
  for (int32_t v : descriptor.repairedFrom) ++copies[v];
  EXPECT_EQ(copies[6], 6);
  EXPECT_EQ(copies[7], 6);
  for (int32_t v = 0; v < 14; ++v) {
    if (v != 6 && v != 7) {
      EXPECT_EQ(copies[v], 1) << v;
    }
  }
  EXPECT_EQ(descriptor.cornerVertices.size(), 12u);
  // The 12 copies no longer share faces, so smoothing would pull them apart. Pinning each of them
  // holds the cubes together at the old edge.
  for (float s : descriptor.cornerSharpness) EXPECT_EQ(s, KUtils::kPinnedSharpness);
  // The repaired mesh is manifold: a second pass changes nothing.
  KUtils::GeometryDescriptor second(*info);
  second.prepare();
  EXPECT_TRUE(second.repairedFrom.empty());
  EXPECT_TRUE(second.cornerVertices.empty());

  // And it refines.
  KUtils::SubdivisionRequest request;
  request.mesh = info.get();
  request.level = 1;
  auto subdivider = KUtils::newMeshInfoSubdivider();
  subdivider->chooseScheme(request);
  subdivider->subdivide(nullptr);
  // The 12 quads give 4 children each, stored as 2 triangles: 96 faces, none lost to the repair.
  EXPECT_EQ(info->getNumFaces(), 12 * 4 * 2);
}

TEST(SubdivisionTopology, MismatchedCornerArraysAreDropped) {
  auto info = twoCubes();
  // Three corner vertices with two sharpness values cannot be paired, so the descriptor takes none
  // of them rather than a part.
  info->cornerVertices.allocate(3);
  info->cornerSharpness.allocate(2);
  KUtils::GeometryDescriptor descriptor(*info);
  EXPECT_TRUE(descriptor.cornerVertices.empty());
  info->creaseVertices.allocate(4);
  // Four vertices and two sharpness values do fit as two creases, so here it is the index that is
  // refused: 99 is beyond the mesh's 14 vertices.
  std::fill(info->creaseVertices.begin(), info->creaseVertices.end(), 99);
  info->creaseSharpness.allocate(2);
  KUtils::GeometryDescriptor outOfRange(*info);
  EXPECT_TRUE(outOfRange.creaseVertices.empty());
}

TEST(SubdivisionTopology, SeamsAndBordersOfMapChannelsArePinned) {
  // Two quads side by side; the UV layout cuts the shared edge 1-4.
  MeshVoxel voxel;
  gridVoxel(voxel, 1);
  std::vector<float> vertices = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
  std::vector<int32_t> triangles = {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4};
  std::vector<uint32_t> faceInfo = {0, 3, 0, 0, 6, 0, 0, 3, 0, 0, 6, 0};
  // The second quad lies apart from the first in UV space. Mesh vertex 1 therefore has map
  // vertices 1 and 4, and mesh vertex 4 has 3 and 7; those four are the two sides of the seam.
  std::vector<float> uv = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 5, 0, 0, 6, 0, 0, 6, 1, 0, 5, 1, 0};
  std::vector<int32_t> uvTriangles = {0, 1, 3, 0, 3, 2, 4, 5, 6, 4, 6, 7};
  std::vector<MeshChannel> channels;
  channels.push_back(channelOfValues<float>(kVertices, 12, vertices, 1, 1));
  channels.push_back(channelOfValues<int32_t>(kTriangles, 12, triangles, 0, 2));
  channels.push_back(channelOfValues<uint32_t>(kFaceInfo, 12, faceInfo, 0, 8));
  channels.push_back(channelOfValues<float>(kMapVertices, 12, uv, kMapTriangles, 1));
  channels.push_back(channelOfValues<int32_t>(kMapTriangles, 12, uvTriangles, 0, 2));
  voxel.setChannels(std::move(channels));
  KUtils::MeshVoxelMeshInfo info;
  KUtils::fillMeshInfoFromVoxel(info, voxel);
  KUtils::GeometryDescriptor geometry(info);
  geometry.buildEdgeGroups();
  // Mode 1 pins only the ends of the seam. Mode 2 pins the outer border of the layout too, and
  // since each quad is an island with all its vertices on the border, that is all eight.
  for (const auto& [mode, pinned] :
       {std::pair{1, std::set<int32_t>{1, 3, 4, 7}}, std::pair{2, std::set<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}}}) {
    // A new descriptor for each mode, so that the pins of mode 1 do not count towards mode 2.
    KUtils::MapChannelDescriptor channel(info, *info.getMapChannel(0));
    channel.pinBorders(geometry, mode);
    EXPECT_EQ(std::set<int32_t>(channel.cornerVertices.begin(), channel.cornerVertices.end()), pinned) << mode;
  }
}

TEST(MeshSubdivision, VelocitiesAreRefinedWithThePositions) {
  MeshVoxel voxel;
  gridVoxel(voxel, 1);
  voxel.channels().push_back(channelOfValues<float>(kVelocities, 12, {0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0, 2}, 1, 1));
  voxel.subdivide(SubdivisionParams{0, 1, 0, 0, 0}, nullptr);
  const std::vector<float> velocities = valuesOf<float>(voxel.getChannel(kVelocities));
  ASSERT_EQ(velocities.size(), 27u);
  // All four source velocities are the same, and a refined value is a weighted mean of source
  // values, so each of the 9 vertices must again have 2 in z.
  for (size_t v = 0; v < 9; ++v) EXPECT_FLOAT_EQ(velocities[3 * v + 2], 2.0f);
}

}  // namespace

namespace {

// A quad pair's view with a map channel, raised by `z`.
void raisedQuadView(MeshVoxel& voxel, KUtils::MeshVoxelMeshInfo& info, float z, bool withMap) {
  quadVoxel(voxel);
  if (withMap) voxel.channels().push_back(channelOfValues<float>(kMapVertices, 12, std::vector<float>(12, 0.5f), kTriangles, 1));
  // The vertices are raised in the voxel before the view is filled from it. The loop steps through
  // four vertices of three floats and touches only z.
  for (float* p = reinterpret_cast<float*>(voxel.getChannel(kVertices)->data), *end = p + 12; p < end; p += 3) p[2] += z;
  KUtils::fillMeshInfoFromVoxel(info, voxel);
}

TEST(MeshSubdivision, AReferenceMeshOfTheSameTrianglesIsRefinedWithTheMesh) {
  struct Case {
    const char* what;
    std::vector<int32_t> referenceTriangles;
    bool refined;
  };
  const Case cases[] = {{"same triangles", {0, 1, 2, 0, 2, 3}, true}, {"other triangles", {0, 1, 3, 1, 2, 3}, false}};
  for (const Case& c : cases) {
    MeshVoxel meshVoxel, referenceVoxel;
    KUtils::MeshVoxelMeshInfo mesh, reference;
    raisedQuadView(meshVoxel, mesh, 0.0f, true);
    raisedQuadView(referenceVoxel, reference, 5.0f, true);
    // The view has been filled already, so this relies on it reading the voxel's own triangle
    // data. The voxels must also outlive the views for that reason.
    std::copy(c.referenceTriangles.begin(), c.referenceTriangles.end(),
              reinterpret_cast<int32_t*>(referenceVoxel.getChannel(kTriangles)->data));
    KUtils::SubdivisionRequest request;
    request.mesh = &mesh;
    request.referenceMesh = &reference;
    request.level = 1;
    request.smoothMapChannels = 1;
    auto subdivider = KUtils::newMeshInfoSubdivider();
    subdivider->chooseScheme(request);
    subdivider->subdivide(nullptr);
    ASSERT_EQ(mesh.getNumFaces(), 8) << c.what;
    EXPECT_EQ(mesh.getNumMapChannels(), 1) << c.what;
    if (!c.refined) {
      // A reference with other triangles is skipped without failing the call: it keeps its 2 faces
      // and its map channel, while the mesh is refined as usual.
      EXPECT_EQ(reference.getNumFaces(), 2) << c.what;
      EXPECT_EQ(reference.getNumMapChannels(), 1) << c.what;
      continue;
    }
    // The same refined triangles, the vertices where the raised quad's are.
    ASSERT_EQ(reference.getNumVertices(), mesh.getNumVertices()) << c.what;
    EXPECT_TRUE(std::equal(mesh.getFaces(), mesh.getFaces() + 24, reference.getFaces())) << c.what;
    for (int32_t v = 0; v < mesh.getNumVertices(); ++v) {
      EXPECT_FLOAT_EQ(reference.getVertices()[v].x, mesh.getVertices()[v].x) << v;
      // The reference is refined from its own positions, not given the mesh's, so the offset of 5
      // has to be there at each refined vertex.
      EXPECT_FLOAT_EQ(reference.getVertices()[v].z, mesh.getVertices()[v].z + 5.0f) << v;
    }
    EXPECT_EQ(reference.getFaceSources().count(), 8) << c.what;
    EXPECT_EQ(static_cast<uint32_t>(reference.edgeVisibility[0]), 0x33CF3CF3u);
    // Its map channels go: the mesh's are the refined ones.
    EXPECT_EQ(reference.getNumMapChannels(), 0) << c.what;
  }
}

// The copy a shared voxel is refined into leaves the voxel as it was.
TEST(MeshSubdivision, ASubdividedCopyLeavesItsVoxelAlone) {
  MeshVoxel voxel;
  quadVoxel(voxel);
  voxel.channels().push_back(channelOfValues<int32_t>(52, 4, {5}));
  voxel.sortChannels();
  const std::vector<float> before = valuesOf<float>(voxel.getChannel(kVertices));
  const std::unique_ptr<MeshVoxel> copy = KUtils::subdividedCopy(voxel, SubdivisionParams{0, 1, 1, 0, 1}, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getChannel(kTriangles)->numElements, 8u);
  EXPECT_EQ(copy->getChannel(kNormals)->numElements, 9u);
  // Unlike subdividing in place, the copy does not take along channel 52; the source voxel still
  // has it.
  EXPECT_EQ(copy->getChannel(52), nullptr);
  EXPECT_EQ(voxel.getChannel(kTriangles)->numElements, 2u);
  EXPECT_EQ(valuesOf<float>(voxel.getChannel(kVertices)), before);
  EXPECT_EQ(valuesOf<int32_t>(voxel.getChannel(52)), std::vector<int32_t>{5});
  MeshVoxel empty;
  // With no mesh to refine there is no copy, so callers have to be ready for null.
  EXPECT_EQ(KUtils::subdividedCopy(empty, SubdivisionParams{}, nullptr), nullptr);
}

}  // namespace

namespace {

// A channel of 4-float colours refines as its colours and its alphas would
// on their own, and stays a channel of 4 floats.
TEST(MeshSubdivision, ColourChannelsOfFourFloatsKeepTheirAlphas) {
  // Each vertex has a different alpha, so one that is dropped, mixed with a colour or taken from
  // another vertex shows up in the comparison.
  const std::vector<float> rgba{1, 0, 0, 0.2f, 0, 1, 0, 0.4f, 0, 0, 1, 0.6f, 1, 1, 1, 0.8f};
  std::vector<float> rgb, alpha;
  for (size_t v = 0; v < 4; ++v) {
    rgb.insert(rgb.end(), rgba.begin() + 4 * v, rgba.begin() + 4 * v + 3);
    // The alpha travels as the x of a 3-float channel padded with zeros, so it takes the ordinary
    // 3-float path and serves as the expected value.
    alpha.insert(alpha.end(), {rgba[4 * v + 3], 0, 0});
  }
  MeshVoxel voxel;
  quadVoxel(voxel);
  voxel.channels().push_back(channelOfValues<float>(kMapVertices, 16, rgba, kTriangles, 1));
  voxel.channels().push_back(channelOfValues<float>(kMapVertices + 1, 12, rgb, kTriangles, 1));
  voxel.channels().push_back(channelOfValues<float>(kMapVertices + 2, 12, alpha, kTriangles, 1));
  voxel.subdivide(SubdivisionParams{0, 1, 1, 0, 1}, nullptr);
  const MeshChannel* colours = voxel.getChannel(kMapVertices);
  ASSERT_NE(colours, nullptr);
  EXPECT_EQ(colours->elementSize, 16u);
  const std::vector<float> refined = valuesOf<float>(colours);
  const std::vector<float> refinedRgb = valuesOf<float>(voxel.getChannel(kMapVertices + 1));
  const std::vector<float> refinedAlpha = valuesOf<float>(voxel.getChannel(kMapVertices + 2));
  ASSERT_EQ(refined.size() / 4, refinedRgb.size() / 3);
  // Guards against an empty success: if nothing had been refined, the three channels would still
  // agree with one another.
  ASSERT_GT(refined.size(), rgba.size());
  for (size_t v = 0; v < refined.size() / 4; ++v) {
    for (size_t c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(refined[4 * v + c], refinedRgb[3 * v + c]) << v;
    EXPECT_FLOAT_EQ(refined[4 * v + 3], refinedAlpha[3 * v]) << v;
  }
}

}  // namespace

// Mesh voxels turned into geometry descriptions, their set names, and the
// loading job that converts each voxel of a file once on many threads.
#include "assets/voxel_loading.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kldx/accel/blas_wrapper.h"
#include "kldx/convert/geometry/mesh_loading.h"
#include "kutils/threads/thread_manager.h"
#include "meshfiles/mesh_sets_data.h"
#include "meshfiles/mesh_subdivider.h"
#include "meshfiles/refinement_budget.h"
#include "proxy_mesh_files.h"

namespace {

namespace Id = KUtils::ChannelId;

// A strip of `faces` triangles over faces + 2 vertices.
std::unique_ptr<KUtils::MeshVoxel> strip(int32_t faces) {
  // The channels are left unsorted: a test that describes the voxel adds its own channels first
  // and then calls sortChannels().
  auto voxel = std::make_unique<KUtils::MeshVoxel>();
  std::vector<float> vertices;
  std::vector<int32_t> triangles;
  // The integer division puts the vertices in pairs: 0 is (0, 0, 0), 1 is (0, 1, 0), 2 is (1, 0,
  // 0) and 3 is (1, 1, 0).
  for (int32_t v = 0; v < faces + 2; ++v) vertices.insert(vertices.end(), {static_cast<float>(v / 2), v % 2 * 1.0f, 0});
  // Neighbouring faces share two vertices; the last face ends at index faces + 1, the last vertex.
  for (int32_t f = 0; f < faces; ++f) triangles.insert(triangles.end(), {f, f + 1, f + 2});
  proxy_test::addChannel(*voxel, Id::kVertices, vertices, 3);
  proxy_test::addChannel(*voxel, Id::kTriangles, triangles, 3);
  return voxel;
}

// Returns the first attribute of that kind, or null. The pointer leads into `desc` and holds only
// as long as its attribute list is unchanged.
const kldx::FaceAttribute *attribute(const kldx::MeshGeometryDesc &desc, int32_t kind) {
  for (const kldx::FaceAttribute &a : desc.faceAttributes) {
    if (a.kind == kind) return &a;
  }
  return nullptr;
}

// Gives "paint" an id different from that of any other name, so a test can tell which name was
// looked up and, by an id of -1, that none was.
class Registry final : public kldx::UVSetNames {
 public:
  int32_t uvSetId(const char *name) override { return std::string(name) == "paint" ? 7 : 8; }
};

// There are 25 faces but only 20 records, so the last five faces must get defaults: material 0 and
// all three edge bits set.
TEST(VoxelConversion, FaceRecordsGiveMaterialIdsAndEdgeBitsAndFacesPastThemShowAllEdges) {
  auto voxel = strip(25);
  std::vector<int32_t> records;
  // In each record the second number holds the edge bits and the third the material id, so face 19
  // has bits 3 and material 119.
  for (int32_t k = 0; k < 20; ++k) records.insert(records.end(), {0, k % 8, 100 + k});
  proxy_test::addChannel(*voxel, Id::kFaceInfo, records, 3);
  voxel->sortChannels();
  kldx::MeshGeometryDesc desc;
  ASSERT_TRUE(kldx::describeVoxel(*voxel, 4, 0, {}, nullptr, desc));
  EXPECT_STREQ(desc.name.ptr(), "Voxel 4");
  EXPECT_EQ(desc.triangleCount, 25);
  const kldx::FaceAttribute *ids = attribute(desc, kldx::FaceMaterialIds);
  const kldx::FaceAttribute *edges = attribute(desc, kldx::FaceEdgeVisibility);
  ASSERT_TRUE(ids && edges);
  ASSERT_EQ(ids->values.size(), 25u);
  EXPECT_EQ(ids->values[19], 119);
  for (size_t k = 20; k < 25; ++k) EXPECT_EQ(ids->values[k], 0) << k;
  // Ten faces share one value, so 25 faces need three.
  ASSERT_EQ(edges->values.size(), 3u);
  // Each face takes three bits, the first face of a value the lowest: face 13 is in value 1,
  // shifted down by 9.
  const auto bits = [&](size_t k) { return static_cast<uint32_t>(edges->values[k / 10]) >> (3 * (k % 10)) & 7u; };
  for (size_t k = 0; k < 20; ++k) EXPECT_EQ(bits(k), k % 8 & 7u) << k;
  for (size_t k = 20; k < 25; ++k) EXPECT_EQ(bits(k), 7u) << k;
}

TEST(VoxelConversion, MapChannelsTakeTheirNamesIdsAndTheMainFlag) {
  auto voxel = strip(2);
  const std::vector<float> uvw{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  // The map faces have indices of their own, different from those of the strip, so the map
  // channels do not lean on the geometry's triangles.
  const std::vector<int32_t> uvFaces{0, 1, 2, 1, 3, 2};
  // Leaving a gap between channels 0 and 3 shows that channelIndex is the channel's own number and
  // not its place among the streams.
  for (const int32_t n : {0, 3}) {
    proxy_test::addChannel(*voxel, static_cast<uint16_t>(Id::kMapVertices + n), uvw, 3);
    proxy_test::addChannel(*voxel, static_cast<uint16_t>(Id::kMapTriangles + n), uvFaces, 3);
  }
  voxel->sortChannels();
  kldx::MeshSetMaps maps;
  // Only channel 0 has a name. Channel 3 must therefore come out with an empty name and the id -1,
  // without an id from the registry.
  maps.channelNames[0] = "paint";
  Registry registry;
  struct Case {
    int32_t mainChannel;
    bool main0, main3;
  };
  // Main channel 1 is not in the voxel, and then neither stream is marked as the default; no other
  // channel takes its place.
  for (const Case c : {Case{0, true, false}, Case{3, false, true}, Case{1, false, false}}) {
    SCOPED_TRACE(c.mainChannel);
    kldx::MeshGeometryDesc desc;
    ASSERT_TRUE(kldx::describeVoxel(*voxel, 0, c.mainChannel, maps, &registry, desc));
    // Stream 0 holds the positions, and the map channels follow in the order of their numbers.
    ASSERT_EQ(desc.streams.size(), 3u);
    const kldx::MeshStream &first = desc.streams[1];
    const kldx::MeshStream &second = desc.streams[2];
    EXPECT_EQ(first.kind, kldx::StreamUVs);
    EXPECT_EQ(first.channelIndex, 0);
    EXPECT_STREQ(first.name.ptr(), "paint");
    EXPECT_EQ(first.channelId, 7);
    EXPECT_EQ(first.defaultUV, c.main0);
    EXPECT_EQ(second.channelIndex, 3);
    EXPECT_STREQ(second.name.ptr(), "");
    EXPECT_EQ(second.channelId, -1);
    EXPECT_EQ(second.defaultUV, c.main3);
  }
}

// One stored normal serves all six corners of the two faces, so the stream has one value and six
// indices. This works only if the indices come from the channel named in the normals' header, not
// from the geometry's triangles.
TEST(VoxelConversion, NormalsFollowTheFaceChannelTheirHeaderNames) {
  auto voxel = strip(2);
  proxy_test::addChannel(*voxel, Id::kNormals, std::vector<float>{0, 0, 1}, 3, Id::kNormalTriangles);
  proxy_test::addChannel(*voxel, Id::kNormalTriangles, std::vector<int32_t>{0, 0, 0, 0, 0, 0}, 3);
  voxel->sortChannels();
  kldx::MeshGeometryDesc desc;
  ASSERT_TRUE(kldx::describeVoxel(*voxel, 0, 0, {}, nullptr, desc));
  ASSERT_EQ(desc.streams.size(), 2u);
  EXPECT_EQ(desc.streams[1].kind, kldx::StreamNormals);
  EXPECT_EQ(desc.streams[1].data.size(), 1u);
  EXPECT_EQ(desc.streams[1].indices.size(), 6u);
}

TEST(VoxelConversion, PointsAndNormalsArePlacedByTheVoxelsTransform) {
  // Object space to world: a quarter turn about z (x to y), scaled by 2
  // along the new y, moved by (10, 0, 0); the normals stay unit length.
  auto voxel = strip(2);
  proxy_test::addChannel(*voxel, Id::kNormals, std::vector<float>{1, 0, 0}, 3, Id::kNormalTriangles);
  proxy_test::addChannel(*voxel, Id::kNormalTriangles, std::vector<int32_t>{0, 0, 0, 0, 0, 0}, 3);
  KUtils::TraceTransform placed;
  // Each row is the image of one object axis: x goes to (0, 2, 0) and y to (-1, 0, 0). The point
  // (1, 1, 0) thus becomes (-1, 2, 0), and with the offset (9, 2, 0).
  placed.m = {{0, 2, 0}, {-1, 0, 0}, {0, 0, 1}};
  placed.offset[0] = 10;
  KUtils::MeshChannel transforms;
  // The channel has two elements, and both get the same transform, so the expected values are the
  // same whichever of them is used.
  transforms.init(sizeof placed, 2, Id::kTransforms, 0, KUtils::MeshChannel::kOtherData, true);
  std::memcpy(transforms.data, &placed, sizeof placed);
  std::memcpy(transforms.data + sizeof placed, &placed, sizeof placed);
  voxel->channels().push_back(transforms);
  voxel->sortChannels();
  kldx::MeshGeometryDesc desc;
  ASSERT_TRUE(kldx::describeVoxel(*voxel, 0, 0, {}, nullptr, desc));
  ASSERT_EQ(desc.streams.size(), 2u);
  // Vertex 3 of the strip is (1, 1, 0).
  EXPECT_EQ(desc.streams[0].data[3], (KUtils::Vector{9, 2, 0}));
  // The normal (1, 0, 0) turns to y but loses the scale of 2, and the offset does not touch it.
  EXPECT_EQ(desc.streams[1].data[0], (KUtils::Vector{0, 1, 0}));
  // Without channel 47 the points stay as stored.
  auto plain = strip(2);
  plain->sortChannels();
  kldx::MeshGeometryDesc unplaced;
  ASSERT_TRUE(kldx::describeVoxel(*plain, 0, 0, {}, nullptr, unplaced));
  EXPECT_EQ(unplaced.streams[0].data[3], (KUtils::Vector{1, 1, 0}));
}

// Velocities differ from both points and normals: they take the turn and the scale of the
// transform but not its offset, so (1, 0, 0) becomes (0, 2, 0).
TEST(VoxelConversion, PointVelocitiesBecomeAVelocityStreamTurnedWithThePoints) {
  const auto velocities = [](const kldx::MeshGeometryDesc& desc) -> const kldx::MeshStream* {
    // Searches by kind because the stream is missing in one of the two cases; null stands for
    // that.
    for (const kldx::MeshStream& s : desc.streams)
      if (s.kind == kldx::StreamVelocities) return &s;
    return nullptr;
  };
  // The strip of two faces has four vertices, so four velocities match them and three do not. In
  // the second case the voxel itself must still be described, only without the velocity stream.
  for (const size_t count : {4u, 3u}) {
    auto voxel = strip(2);
    std::vector<float> motion;
    for (size_t i = 0; i < count; ++i) motion.insert(motion.end(), {1, 0, 0});
    proxy_test::addChannel(*voxel, Id::kVelocities, motion, 3, Id::kTriangles);
    KUtils::TraceTransform placed;
    placed.m = {{0, 2, 0}, {-1, 0, 0}, {0, 0, 1}};
    placed.offset[0] = 10;
    KUtils::MeshChannel transforms;
    transforms.init(sizeof placed, 2, Id::kTransforms, 0, KUtils::MeshChannel::kOtherData, true);
    std::memcpy(transforms.data, &placed, sizeof placed);
    std::memcpy(transforms.data + sizeof placed, &placed, sizeof placed);
    voxel->channels().push_back(transforms);
    voxel->sortChannels();
    kldx::MeshGeometryDesc desc;
    ASSERT_TRUE(kldx::describeVoxel(*voxel, 0, 0, {}, nullptr, desc));
    const kldx::MeshStream* stream = velocities(desc);
    // One a point, turned and scaled as the points are, not moved; another
    // count gives none.
    ASSERT_EQ(stream != nullptr, count == 4) << count;
    if (!stream) continue;
    EXPECT_EQ(stream->data, (std::vector<KUtils::Vector>(4, {0, 2, 0})));
    // With one velocity a vertex, the stream can use the same corner indices as the positions.
    EXPECT_EQ(stream->indices, desc.streams.front().indices);
  }
}

// Hair voxels: strands that fit their points become the scene's hair,
// placed by the voxel's transform, each point's tangent its width long;
// counts past the points, negative or missing give nothing.
TEST(VoxelConversion, HairVoxelsGiveStrandsThatFitTheirPoints) {
  // Five points: three going up y at x = 0, then two at x = 1. Counts {3, 2} use them exactly.
  const std::vector<float> points{0, 0, 0, 0, 1, 0, 0, 2, 0, 1, 0, 0, 1, 1, 0};
  // Counts {3, 3} need six of the five points. Counts {6, -1} add up to five and must still be
  // refused, so a check of the sum alone would not be enough.
  const struct {
    const char* name;
    std::vector<int32_t> counts;  // empty: no count channel
    bool described;
  } cases[] = {
      {"two strands", {3, 2}, true},
      {"fewer points used", {3}, true},
      {"past the points", {3, 3}, false},
      {"negative", {6, -1}, false},
      {"no counts", {}, false},
  };
  for (const auto& c : cases) {
    auto voxel = std::make_unique<KUtils::MeshVoxel>();
    proxy_test::addChannel(*voxel, Id::kHairVertices, points, 3, Id::kHairStrandCounts);
    if (!c.counts.empty()) proxy_test::addChannel(*voxel, Id::kHairStrandCounts, c.counts, 1);
    proxy_test::addChannel(*voxel, Id::kHairWidths, std::vector<float>(5, 0.25f), 1, Id::kHairStrandCounts);
    KUtils::TraceTransform placed;
    placed.m = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The transform only moves the hair by 5 along z, so it shows in the positions and leaves the
    // tangents' length alone.
    placed.offset[2] = 5;
    KUtils::MeshChannel transforms;
    transforms.init(sizeof placed, 2, Id::kTransforms, 0, KUtils::MeshChannel::kOtherData, true);
    std::memcpy(transforms.data, &placed, sizeof placed);
    std::memcpy(transforms.data + sizeof placed, &placed, sizeof placed);
    voxel->channels().push_back(transforms);
    voxel->sortChannels();
    kldx::HairGeometryDesc hair;
    ASSERT_EQ(kldx::describeHairVoxel(*voxel, 3, hair), c.described) << c.name;
    if (!c.described) continue;
    EXPECT_STREQ(hair.name.ptr(), "Voxel 3") << c.name;
    EXPECT_EQ(hair.hair.verticesPerStrand, c.counts) << c.name;
    EXPECT_EQ(hair.hair.strandCount, static_cast<int32_t>(c.counts.size())) << c.name;
    // All five positions are kept even when the counts {3} use only the first three.
    ASSERT_EQ(hair.positions.size(), 5u) << c.name;
    EXPECT_EQ(hair.positions[2], (KUtils::Vector{0, 2, 5})) << c.name;
    ASSERT_EQ(hair.vectors.size(), 5u) << c.name;
    // Point 1 lies in the middle of a strand along y, so its tangent points along y, and its
    // length is the width 0.25.
    EXPECT_NEAR(hair.vectors[1].y, 0.25f, 1e-6f) << c.name;
  }
}

TEST(VoxelConversion, AMapChannelOnTheGeometryTrianglesUsesThem) {
  auto voxel = strip(2);
  // Twelve numbers make four map vertices, one for each vertex of the strip. The header names the
  // geometry's triangles as the index channel, so no map faces are added.
  proxy_test::addChannel(*voxel, Id::kMapVertices, std::vector<float>(12, 0.5f), 3, Id::kTriangles);
  voxel->sortChannels();
  kldx::MeshGeometryDesc desc;
  ASSERT_TRUE(kldx::describeVoxel(*voxel, 0, 0, {}, nullptr, desc));
  ASSERT_EQ(desc.streams.size(), 2u);
  EXPECT_EQ(desc.streams[1].kind, kldx::StreamUVs);
  EXPECT_EQ(desc.streams[1].indices, desc.streams[0].indices);
}

// Two voxels that must be refused: one has no triangle channel, the other uses index 3 with only
// vertices 0 to 2, the smallest index out of range.
TEST(VoxelConversion, VoxelsWithoutFacesOrWithIndicesPastTheirVerticesGiveNothing) {
  auto points = std::make_unique<KUtils::MeshVoxel>();
  proxy_test::addChannel(*points, Id::kVertices, std::vector<float>{0, 0, 0}, 3);
  points->sortChannels();
  auto outside = std::make_unique<KUtils::MeshVoxel>();
  proxy_test::addChannel(*outside, Id::kVertices, std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}, 3);
  proxy_test::addChannel(*outside, Id::kTriangles, std::vector<int32_t>{0, 1, 3}, 3);
  outside->sortChannels();
  for (const KUtils::MeshVoxel *voxel : {points.get(), outside.get()}) {
    kldx::MeshGeometryDesc desc;
    EXPECT_FALSE(kldx::describeVoxel(*voxel, 0, 0, {}, nullptr, desc));
  }
}

// The source counts releases, so a voxel that is fetched and then dropped on the early way out
// must be given back just like a converted one.
TEST(VoxelConversion, AVoxelThatIsNotConvertedIsStillReleased) {
  proxy_test::VoxelSource source;
  auto points = std::make_unique<KUtils::MeshVoxel>();
  proxy_test::addChannel(*points, Id::kVertices, std::vector<float>{0, 0, 0}, 3);
  source.add(std::move(points), {0, 0, 0, 0, 0, 0});
  kldx::VoxelLoadCounters counters;
  // The item has no group to receive geometry. That is enough here because the points-only voxel
  // is dropped before there is anything to add.
  kldx::convertVoxel({0, nullptr, 0}, nullptr, {}, source, counters);
  EXPECT_EQ(source.released, 1);
  EXPECT_EQ(counters.voxels, 0);
}

// A subdivided voxel is drawn refined while the file's own voxel stays as
// read; a refinement too large for 32-bit indices is not made.
TEST(VoxelConversion, SubdivisionRefinesACopyUnlessItWouldNotFit) {
  struct Case {
    int32_t level;
    int64_t faces;
  };
  // Twelve triangles, each three quads at the first level, four quads of
  // one per level after it, each quad two triangles.
  for (const Case& c : {Case{1, 72}, Case{2, 288}, Case{15, 12}}) {
    proxy_test::VoxelSource source;
    source.add(proxy_test::boxVoxel({-1, -1, -1}, {1, 1, 1}), {-1, -1, -1, 1, 1, 1});
    // The group has no render devices: it gathers geometry and counts it, which is all these tests
    // look at.
    kldx::BLASWrapper group(std::vector<kldx::RenderDevice*>{}, 0, "group", 0.01f, false, 0);
    const KUtils::SubdivisionParams params{0, c.level, 1, 0, 1};
    kldx::VoxelRefinement refinement;
    refinement.subdivision = &params;
    kldx::VoxelLoadCounters counters;
    kldx::convertVoxel({0, &group, 0}, nullptr, {}, source, counters, refinement);
    EXPECT_EQ(counters.faces, c.faces) << c.level;
    EXPECT_EQ(group.getMeshStats().triangles, c.faces) << c.level;
    // The source hands out the same voxel again, so a count other than 12 would mean that the
    // refinement had changed it in place.
    EXPECT_EQ(source.getVoxel(0, nullptr)->getChannel(Id::kTriangles)->numElements, 12u) << c.level;
  }
}

// The file's budget holds what its voxels' refinements make together: each
// takes the most it can make (six triangles of one at the first
// Catmull-Clark level) and gives back what it did not make. A box of six
// quads (each two triangles with their diagonal hidden) makes 48 of the 72
// it takes, so a box of twelve lone triangles after it still fits (72);
// the next does not, and is drawn as read.
TEST(VoxelConversion, RefinementsShareTheFilesBudgetAndGiveBackWhatTheyDidNotMake) {
  std::unique_ptr<KUtils::MeshVoxel> quads = proxy_test::boxVoxel({-1, -1, -1}, {1, 1, 1});
  std::vector<uint32_t> records;
  // Each pair of records covers one side of the box. The bits 6 (110) and 3 (011) each hide one
  // edge, the diagonal the two triangles share; the first pair has them the other way round.
  for (int pair = 0; pair < 6; ++pair)
    for (const uint32_t visible : pair == 0 ? std::vector<uint32_t>{6, 3} : std::vector<uint32_t>{3, 6})
      records.insert(records.end(), {0, visible, 0});
  proxy_test::addChannel(*quads, Id::kFaceInfo, records, 3, 0, KUtils::MeshChannel::kFaceInfo);
  quads->sortChannels();
  proxy_test::VoxelSource source;
  source.add(std::move(quads), {-1, -1, -1, 1, 1, 1});
  for (int n = 0; n < 2; ++n) source.add(proxy_test::boxVoxel({-1, -1, -1}, {1, 1, 1}), {-1, -1, -1, 1, 1, 1});
  const KUtils::SubdivisionParams params{0, 1, 1, 0, 1};
  // Traced from 120: the first box takes 72, makes 48 and returns 24, which leaves 72. The second
  // takes and uses all 72, and the third finds 0 left. Without the return only 48 would remain and
  // the second box would be refused too.
  KUtils::RefinementBudget budget(120);
  kldx::VoxelRefinement refinement;
  refinement.subdivision = &params;
  refinement.budget = &budget;
  std::vector<int64_t> faces;
  for (int32_t v = 0; v < 3; ++v) {
    // Group and counters are new for each voxel so that its faces are counted alone, while the
    // source and the budget are shared by all three.
    kldx::BLASWrapper group(std::vector<kldx::RenderDevice*>{}, v, "group", 0.01f, false, 0);
    kldx::VoxelLoadCounters counters;
    kldx::convertVoxel({v, &group, 0}, nullptr, {}, source, counters, refinement);
    faces.push_back(counters.faces);
  }
  EXPECT_EQ(faces, (std::vector<int64_t>{48, 72, 12}));
  EXPECT_EQ(budget.refused(), 1);
}

// UV sets take channels 0 and 1 and the colour set goes on at 2. "detail" has the explicit channel
// 5, so it leaves 1 empty, yet "tint" stays at 2 because the numbering counts sets and not used
// channels.
TEST(MeshSetMaps, UvAndColourSetsNumberOnUnlessANameHasItsOwnChannel) {
  KUtils::DefaultMeshSetsData sets;
  sets.setCount(KUtils::kUvSets, 2);
  sets.setName(KUtils::kUvSets, 0, "base");
  sets.setName(KUtils::kUvSets, 1, "detail");
  sets.setCount(KUtils::kColourSets, 1);
  sets.setName(KUtils::kColourSets, 0, "tint");
  sets.setSetIndex(KUtils::kUvSets, "detail", 5);
  const std::vector<uint8_t> bytes = sets.serialize();
  KUtils::MeshVoxel preview;
  proxy_test::addChannel(preview, Id::kSetsData, bytes, 1);
  preview.sortChannels();
  kldx::MeshSetMaps maps;
  kldx::buildMeshSetMaps(maps, &preview);
  EXPECT_EQ(maps.channelNames, (std::unordered_map<int32_t, std::string>{{0, "base"}, {5, "detail"}, {2, "tint"}}));
  // Without a preview voxel the map keeps the three names it already had.
  kldx::buildMeshSetMaps(maps, nullptr);
  EXPECT_EQ(maps.channelNames.size(), 3u);
}

// Supplies a thread pool and a file path for the loading job; the path has the process id in it so
// that parallel test runs stay apart.
class VoxelLoadConcurrency : public testing::Test {
 protected:
  void TearDown() override { std::remove(path.c_str()); }
  const std::string path = testing::TempDir() + "voxel_job_" + std::to_string(getpid()) + ".klmesh";
  KUtils::WinThreadManager pool{nullptr};
};

// Every voxel has a different face count, so the sums give away a voxel that was left out or, in
// most cases, one converted twice.
TEST_F(VoxelLoadConcurrency, EightWorkersConvertEveryVoxelOnce) {
  constexpr int32_t kVoxels = 40;
  proxy_test::VoxelSource source;
  for (int32_t v = 0; v < kVoxels; ++v) source.add(strip(v + 1), {0, 0, 0, 1, 1, 1});
  // The job is given a path and not this source, so the voxels have to be on disk before it
  // starts.
  ASSERT_FALSE(source.saveMeshFile(path.c_str()));
  std::vector<std::unique_ptr<kldx::BLASWrapper>> groups;
  std::vector<kldx::VoxelLoadItem> items;
  for (int32_t g = 0; g < 3; ++g)
    groups.push_back(
        std::make_unique<kldx::BLASWrapper>(std::vector<kldx::RenderDevice *>{}, g, "group", 0.01f, false, 0));
  // Voxels go to the three groups in turn, so workers on different voxels often add to the same
  // group.
  for (int32_t v = 0; v < kVoxels; ++v) items.push_back({v, groups[static_cast<size_t>(v % 3)].get(), 0});
  kldx::MeshSetMaps maps;
  kldx::VoxelLoadJob job;
  // The job holds plain pointers to the maps and the items, so both must stay alive until
  // loadVoxels returns.
  job.maps = &maps;
  job.threadCount = 8;
  job.path = path;
  job.items = &items;
  const kldx::VoxelLoadCounters counts = kldx::loadVoxels(job, &pool);
  EXPECT_EQ(counts.voxels, kVoxels);
  // Voxel v has v + 1 faces and v + 3 vertices.
  EXPECT_EQ(counts.faces, kVoxels * (kVoxels + 1) / 2);
  // Two more vertices than faces in each voxel: 820 faces and 820 + 80 = 900 vertices.
  EXPECT_EQ(counts.vertices, kVoxels * (kVoxels + 1) / 2 + 2 * kVoxels);
  int64_t triangles = 0;
  for (const auto &g : groups) triangles += g->getMeshStats().triangles;
  // The groups' own count must agree with the workers' counters; a geometry lost when two workers
  // add to one group would show here.
  EXPECT_EQ(triangles, counts.faces);
}

// The missing file has to end the job quietly with a count of 0. The item's null group is never
// filled because no voxel is read.
TEST_F(VoxelLoadConcurrency, AFileTheWorkersCannotOpenConvertsNothing) {
  std::vector<kldx::VoxelLoadItem> items{{0, nullptr, 0}};
  kldx::MeshSetMaps maps;
  kldx::VoxelLoadJob job;
  job.maps = &maps;
  job.threadCount = 4;
  job.path = path + ".missing";
  job.items = &items;
  EXPECT_EQ(kldx::loadVoxels(job, &pool).voxels, 0);
}

}  // namespace

// Hair from Alembic curves and particles from points, with their bounds,
// through the mesh file's load of writer-made archives.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "abc_test_writer.h"
#include "alembic/alembic_curve_voxels.h"
#include "alembic/alembic_mesh_file.h"
#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_voxel.h"

namespace abc_hair_test {

using namespace KUtils;
using namespace abc_test;
using Alembic::Util::kFloat32POD;
using Alembic::Util::kFloat64POD;
using Alembic::Util::kInt32POD;
using Alembic::Util::kUint32POD;
using Alembic::Util::kUint64POD;

// Copies a channel's payload out as values of T. A channel that is absent and one without data
// both give an empty vector, so a size of 0 in the tests means either. T is not checked against
// what the channel holds: the caller must name the matching type, since the bytes are copied as
// they are.
template <class T>
std::vector<T> valuesOf(const MeshVoxel& voxel, uint16_t id) {
  const MeshChannel* channel = voxel.getChannel(id);
  if (!channel || !channel->data) return {};
  std::vector<T> values(channel->payloadSize() / sizeof(T));
  std::memcpy(values.data(), channel->data, values.size() * sizeof(T));
  return values;
}

// Keeps the order in which the voxel lists its channels. Tests compare the whole list, so an extra
// channel, a lost one or a change of order fails them.
std::vector<uint16_t> idsOf(const MeshVoxel& voxel) {
  std::vector<uint16_t> ids;
  for (const MeshChannel& channel : voxel.channels()) ids.push_back(channel.id);
  return ids;
}

using Built = std::unique_ptr<MeshVoxel, void (*)(MeshVoxel*)>;
// Takes ownership of a voxel from build(). The deleter calls freeData() before deleting the voxel,
// so tests that stop at a failed ASSERT still release both. A null voxel is kept as null, which
// lets a test check for a refused build.
Built built(MeshVoxel* voxel) {
  return Built(voxel, [](MeshVoxel* v) {
    if (v) v->freeData();
    delete v;
  });
}

// `count` points along x: (0, 0, 0), (1, 0, 0), ... shifted by `x`.
std::vector<float> row(size_t count, float x = 0) {
  std::vector<float> points;
  for (size_t i = 0; i < count; ++i) points.insert(points.end(), {x + static_cast<float>(i), 0, 0});
  return points;
}

// Writes the tuple `value` out `count` times in one flat list: repeated(2, {1, 0, 0}) gives 1, 0,
// 0, 1, 0, 0. One velocity per point is made this way.
std::vector<float> repeated(size_t count, std::initializer_list<float> value) {
  std::vector<float> values;
  for (size_t i = 0; i < count; ++i) values.insert(values.end(), value);
  return values;
}

// A stored box as six doubles, the three minima and then the three maxima, with one sample on time
// sampling 0. Objects made without it have no stored bounds to read.
Property selfBounds(std::vector<double> box) { return scalar<double>(".selfBnds", kFloat64POD, 6, {box}, 0, "interpretation=box"); }

// What a test varies in a curves object. The outer vectors of `points` and `counts` have one entry
// per time sample; inside, points are flat floats, three to a point, and counts are points per
// strand. `own` lands directly in .geom and `params` in .arbGeomParams, so a test chooses where a
// property is found.
struct Curves {
  std::vector<std::vector<float>> points;
  std::vector<std::vector<int32_t>> counts;
  std::vector<Property> own = {};
  std::vector<Property> params = {};
  uint32_t timeSampling = 0;
};

// P and nVertices share one time sampling, so a strand count changes together with its points.
// Nothing here checks that the counts add up to the points, which lets tests write archives that
// do not fit.
Object curvesObject(const std::string& name, const Curves& c) {
  std::vector<Property> geom = {array<float>("P", kFloat32POD, 3, c.points, c.timeSampling, "interpretation=point"),
                                array<int32_t>("nVertices", kInt32POD, 1, c.counts, c.timeSampling)};
  geom.insert(geom.end(), c.own.begin(), c.own.end());
  // The compound is left out when there are no parameters, so such an object has no .arbGeomParams
  // at all instead of an empty one.
  if (!c.params.empty()) geom.push_back(compound(".arbGeomParams", c.params));
  return Object{name, "schema=AbcGeom_Curve_v2;schemaObjTitle=AbcGeom_Curve_v2:.geom",
                {compound(".geom", geom, "schema=AbcGeom_Curve_v2")}, {}, {}};
}

// The counterpart of Curves for particles. Ids have a time sampling of their own, so one set of
// ids can stay constant while the positions have several samples.
struct Points {
  std::vector<std::vector<float>> points;
  std::vector<std::vector<uint64_t>> ids;
  std::vector<Property> own = {};
  std::vector<Property> params = {};
  uint32_t timeSampling = 0;
  uint32_t idSampling = 0;
};

Object pointsObject(const std::string& name, const Points& p) {
  std::vector<Property> geom = {array<float>("P", kFloat32POD, 3, p.points, p.timeSampling, "interpretation=point"),
                                array<uint64_t>(".pointIds", kUint64POD, 1, p.ids, p.idSampling)};
  geom.insert(geom.end(), p.own.begin(), p.own.end());
  if (!p.params.empty()) geom.push_back(compound(".arbGeomParams", p.params));
  return Object{name, "schema=AbcGeom_Points_v1;schemaObjTitle=AbcGeom_Points_v1:.geom",
                {compound(".geom", geom, "schema=AbcGeom_Points_v1")}, {}, {}};
}

// One sample of single floats. The scope goes into the metadata: "vtx" for a value per point,
// "uni" for a value per strand.
Property floats(const std::string& name, std::vector<float> values, const char* scope = "vtx", uint32_t sampling = 0) {
  return array<float>(name, kFloat32POD, 1, {std::move(values)}, sampling, std::string("isGeomParam=true;geoScope=") + scope);
}

// Each inner vector is one sample of three floats per point. When the points change over time,
// `sampling` must be the index their P uses, or the two would be read at different times.
Property velocities(std::vector<std::vector<float>> perSample, uint32_t sampling = 0) {
  return array<float>(".velocities", kFloat32POD, 3, perSample, sampling, "interpretation=vector");
}

// Ten points in strands of 4, 4 and 2.
Curves tenPoints() { return {{row(10)}, {{4, 4, 2}}}; }

// Gives each test a folder of its own for its archives. The folder is made by the first call of
// file() and removed with its contents after the test, also when an assertion has ended it early.
class AlembicHairParticles : public testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string file(std::vector<Object> objects, std::vector<TimeSamplingRecord> samplings = {}) {
    Archive archive;
    // Added samplings go behind those the archive already has. The tests refer to the first one
    // added as index 1, so inserting anything before it would shift every such index.
    archive.timeSamplings.insert(archive.timeSamplings.end(), samplings.begin(), samplings.end());
    archive.top.children = std::move(objects);
    std::filesystem::create_directories(folder_);
    // The counter gives each archive a new name, so several meshes in one test never read a file
    // that a later call has overwritten.
    const std::string path = (folder_ / ("h" + std::to_string(count_++) + ".abc")).string();
    const Bytes bytes = write(archive);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  // The file's first voxel built at a time.
  static Built buildFirst(AlembicMeshFile& mesh, double time = 0.0, float step = 0.5f) {
    // May hold null: build() returns no voxel for strands whose counts do not fit, so callers
    // check the result before reading channels from it.
    return built(mesh.voxels()[0]->build(0, time, step));
  }
  // The fixture's address is part of the name, which keeps fixtures alive at the same time in one
  // process out of each other's folders.
  std::filesystem::path folder_ = std::filesystem::temp_directory_path() /
                                  ("pellorn_abc_hair_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
  int count_ = 0;
};

// Ten points are cut by three lists of counts. 4 + 4 + 2 = 10 fits; 4 + 4 + 4 = 12 asks for more
// points than there are; a negative count is refused as well.
TEST_F(AlembicHairParticles, CurvesBecomeStrandsWhoseCountsFitThePoints) {
  const struct {
    std::vector<int32_t> counts;
    bool builds;
  } cases[] = {{{4, 4, 2}, true}, {{4, 4, 4}, false}, {{4, -1, 2}, false}};
  for (const auto& c : cases) {
    AlembicMeshFile mesh;
    // init() gives a true value on failure, hence ASSERT_FALSE. It succeeds and reports hair even
    // for counts that do not fit; the refusal comes from build(), which returns null.
    ASSERT_FALSE(mesh.init(file({curvesObject("hair", {{row(10)}, {c.counts}})}).c_str()));
    ASSERT_EQ(mesh.getVoxelFlags(0), kVoxelHair);
    const Built voxel = buildFirst(mesh);
    ASSERT_EQ(voxel != nullptr, c.builds);
    if (!c.builds) continue;
    // The archive stores neither velocities nor widths: channel 17, the motion, is missing, while
    // channel 16, the widths, is there all the same, filled from the default.
    EXPECT_EQ(idsOf(*voxel), (std::vector<uint16_t>{14, 15, 16, 20, 21, 47, 50}));
    EXPECT_EQ(valuesOf<int32_t>(*voxel, 15), c.counts);
    EXPECT_EQ(valuesOf<Vector>(*voxel, 14).size(), 10u);
    EXPECT_EQ(valuesOf<Vector>(*voxel, 14)[9], (Vector{9, 0, 0}));
    EXPECT_EQ(voxel->getChannel(14)->indexChannelId, 15);
    // The ownership bit is masked out here and below because it concerns who frees the data, while
    // the test is about the kind of channel.
    EXPECT_EQ(voxel->getChannel(14)->flags & ~MeshChannel::kOwnsData, MeshChannel::kVertexLike);
    EXPECT_EQ(voxel->getChannel(15)->flags & ~MeshChannel::kOwnsData, MeshChannel::kStrandCounts);
    EXPECT_EQ(voxel->getChannel(21)->flags & ~MeshChannel::kOwnsData, MeshChannel::kStrandArray);
    EXPECT_EQ(valuesOf<int32_t>(*voxel, 21).size(), 3u);
    // The strands reach the mesh-file interface's counts.
    EXPECT_EQ(mesh.getPrimitiveCount(kVoxelHair), 3u);
  }
}

// Channel 16 holds one value per point whatever the source. Diameters ("width", "pscale") are
// halved and then multiplied, so 2 with multiplier 3 gives 3; ".radius" is taken as it is. Without
// usable widths the multiplier itself becomes the value, as for two widths that match neither the
// 10 points nor the 3 strands.
TEST_F(AlembicHairParticles, HairWidthsAreHalvedDiametersOrRadiiOrTheMultiplier) {
  // The strand widths 2, 4, 6 halved to 1, 2, 3, each repeated over its strand's 4, 4 and 2
  // points.
  const std::vector<float> perStrand = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3};
  const struct {
    const char* what;
    std::vector<Property> own, params;
    float multiplier;
    std::vector<float> expected;
  } cases[] = {
      {"width per point", {floats("width", std::vector<float>(10, 2))}, {}, 1, std::vector<float>(10, 1)},
      {"width per strand", {floats("width", {2, 4, 6}, "uni")}, {}, 1, perStrand},
      {"width times the multiplier", {floats("width", std::vector<float>(10, 2))}, {}, 3, std::vector<float>(10, 3)},
      {".radius", {}, {floats(".radius", std::vector<float>(10, 2))}, 1, std::vector<float>(10, 2)},
      {"pscale", {}, {floats("pscale", std::vector<float>(10, 2))}, 1, std::vector<float>(10, 1)},
      {"no width", {}, {}, 0.5f, std::vector<float>(10, 0.5f)},
      {"a count that fits nothing", {floats("width", {1, 2})}, {}, 0.25f, std::vector<float>(10, 0.25f)},
  };
  for (const auto& c : cases) {
    Curves curves = tenPoints();
    curves.own = c.own;
    curves.params = c.params;
    AlembicMeshFile mesh;
    mesh.setDefaultHairWidth(c.multiplier);
    ASSERT_FALSE(mesh.init(file({curvesObject("hair", curves)}).c_str())) << c.what;
    const Built voxel = buildFirst(mesh);
    ASSERT_TRUE(voxel) << c.what;
    EXPECT_EQ(valuesOf<float>(*voxel, 16), c.expected) << c.what;
  }
}

TEST_F(AlembicHairParticles, HairMotionFollowsTheVelocitySource) {
  // The "mode" in the case names is the `source` column, not `sampleMode`. Source 2 gives no
  // motion here although velocities are stored, because the object has one sample.
  const struct {
    const char* what;
    int32_t sampleMode, source;
    bool motion;
  } cases[] = {{"stored velocities", 0, 0, true}, {"mode 2 with one sample", 1, 2, false}, {"mode 1", 1, 1, true}};
  for (const auto& c : cases) {
    Curves curves = tenPoints();
    curves.own = {velocities({repeated(10, {2, 0, 0})})};
    AlembicMeshFile mesh;
    mesh.recordOptions().sampleMode = c.sampleMode;
    mesh.recordOptions().velocitySource = c.source;
    mesh.recordOptions().velocityScale = 2;
    ASSERT_FALSE(mesh.init(file({curvesObject("hair", curves)}).c_str()));
    const Built voxel = buildFirst(mesh, 0.0, 0.25f);
    ASSERT_TRUE(voxel);
    const std::vector<Vector> motion = valuesOf<Vector>(*voxel, 17);
    EXPECT_EQ(motion.size(), c.motion ? 10u : 0u) << c.what;
    if (c.motion) {
      EXPECT_EQ(motion[4], (Vector{1, 0, 0})) << c.what;  // 2 × 0.25 × 2
    }
  }
  // Velocities of another count give no motion.
  Curves curves = tenPoints();
  // Nine velocities for ten points: the voxel is still built, and just the motion channel is
  // dropped.
  curves.own = {velocities({repeated(9, {2, 0, 0})})};
  AlembicMeshFile mesh;
  ASSERT_FALSE(mesh.init(file({curvesObject("hair", curves)}).c_str()));
  EXPECT_FALSE(buildFirst(mesh)->getChannel(17));
}

TEST_F(AlembicHairParticles, ChangingStrandsMoveAlongTheirVelocitiesWhateverTheStep) {
  // Samples at 0 and 1 second: four points in one strand, then three.
  Curves curves{{row(4), row(3)}, {{4}, {3}}};
  // The velocities change count together with the points, 4 and then 3, and use the same time
  // sampling 1.
  curves.own = {velocities({repeated(4, {1, 0, 0}), repeated(3, {1, 0, 0})}, 1)};
  curves.timeSampling = 1;
  AlembicMeshFile mesh;
  // The object stores no bounds, so they have to be computed from its points for the box checked
  // below.
  mesh.setBoundsFromPoints(1);
  ASSERT_FALSE(mesh.init(file({curvesObject("hair", curves)}, {TimeSamplingRecord{1.0, {0.0}}}).c_str()));
  // At 0.25 seconds the later sample is read and its points go back by
  // 0.75 seconds of their velocity, even over a step of 0.
  for (const float step : {0.5f, 0.0f}) {
    const Built voxel = buildFirst(mesh, 0.25, step);
    ASSERT_TRUE(voxel);
    const std::vector<Vector> points = valuesOf<Vector>(*voxel, 14);
    ASSERT_EQ(points.size(), 3u);
    // Point 1 of the later sample lies at x = 1 and goes back by 0.75 s × 1, to 0.25. The step has
    // no part in this; it scales just the motion channel, which is 0 for a step of 0.
    EXPECT_EQ(points[1], (Vector{0.25f, 0, 0})) << step;
    EXPECT_EQ(valuesOf<Vector>(*voxel, 17)[1], (Vector{step, 0, 0})) << step;
    const MeshBox box = mesh.voxels()[0]->getBounds(0.25, step);
    // A step of 0 must not put an infinity or a NaN into the box, which a division by the step
    // would do.
    for (const float bound : box) EXPECT_TRUE(std::isfinite(bound)) << step;
    EXPECT_FLOAT_EQ(box[0], -0.75f - 1.0f);  // the first point, less the width 1
  }
  // Points of one topology blend between the samples and do not move on.
  Curves steady{{row(3), row(3, 1)}, {{3}, {3}}};
  steady.own = {velocities({repeated(3, {1, 0, 0}), repeated(3, {1, 0, 0})}, 1)};
  steady.timeSampling = 1;
  AlembicMeshFile blended;
  ASSERT_FALSE(blended.init(file({curvesObject("hair", steady)}, {TimeSamplingRecord{1.0, {0.0}}}).c_str()));
  // A quarter of the way from x = 0 to x = 1 gives 0.25. Moving the blended point on along its
  // velocity as well would give another value.
  EXPECT_EQ(valuesOf<Vector>(*buildFirst(blended, 0.25, 0.5f), 14)[0], (Vector{0.25f, 0, 0}));
}

// Two equal curves objects are loaded with instancing on, so the second becomes an instance of the
// first. It carries no points, counts or widths of its own, and the first voxel lists it in its
// instances channel.
TEST_F(AlembicHairParticles, GeometryOnlyAndInstancesCarryTheirFewChannels) {
  Curves curves = tenPoints();
  curves.own = {floats("width", std::vector<float>(10, 2))};
  AlembicMeshFile mesh;
  mesh.recordOptions().instancing = 1;
  ASSERT_FALSE(mesh.init(file({curvesObject("a", curves), curvesObject("b", curves)}).c_str()));
  // Tested as a bit, since an instance's flags may hold its kind too.
  ASSERT_TRUE(mesh.getVoxelFlags(1) & kVoxelIsInstance);
  const Built instance = built(mesh.voxels()[1]->build(1, 0.0, 0.5f));
  EXPECT_EQ(idsOf(*instance), (std::vector<uint16_t>{47, 48, 50, 58}));
  // Voxel 0 names voxel 1 as its one instance.
  EXPECT_EQ(valuesOf<int32_t>(*buildFirst(mesh), ChannelId::kInstances), (std::vector<int32_t>{1}));
  // Takes effect for the builds made while it is in scope, here to the end of the test. The widths
  // (16) are then left out although the object stores them.
  const GeometryOnlyScope geometryOnly(mesh);
  EXPECT_EQ(idsOf(*buildFirst(mesh)), (std::vector<uint16_t>{14, 15, 47, 49, 50}));
}

TEST_F(AlembicHairParticles, HairUVsNeedIndicesThatNameTheirValues) {
  // Three uv pairs, one index per strand. An index past the third pair drops the whole channel,
  // not just the strand it belongs to.
  const auto uvs = [](std::vector<uint32_t> indices) {
    return compound("uv",
                    {array<float>(".vals", kFloat32POD, 2, {{0, 0, 0.5f, 0, 1, 1}}),
                     array<uint32_t>(".indices", kUint32POD, 1, {std::move(indices)})},
                    "podName=float32_t;podExtent=2;geoScope=uni;isGeomParam=true;interpretation=vector");
  };
  const struct {
    std::vector<uint32_t> indices;
    bool kept;
  } cases[] = {{{2, 1, 0}, true}, {{2, 7, 0}, false}};
  for (const auto& c : cases) {
    Curves curves = tenPoints();
    curves.own = {uvs(c.indices)};
    AlembicMeshFile mesh;
    ASSERT_FALSE(mesh.init(file({curvesObject("hair", curves)}).c_str()));
    const int32_t channel = mesh.getMapChannelIndex("uv", 0);
    ASSERT_GE(channel, 0);
    // Map channels are numbered from 1000 on by the index that getMapChannelIndex gives. A
    // negative index means the name was not found, so it is checked before the sum is used as an
    // id.
    const std::vector<Vector> values = valuesOf<Vector>(*buildFirst(mesh), static_cast<uint16_t>(1000 + channel));
    if (!c.kept) {
      EXPECT_TRUE(values.empty());
      continue;
    }
    // Per strand, spread over its points.
    ASSERT_EQ(values.size(), 10u);
    // Indices 2, 1, 0 give strand 0 (points 0 to 3) the pair (1, 1), strand 1 (4 to 7) the pair
    // (0.5, 0) and strand 2 (8 and 9) the pair (0, 0). The third component is filled with 0.
    EXPECT_EQ(values[0], (Vector{1, 1, 0}));
    EXPECT_EQ(values[4], (Vector{0.5f, 0, 0}));
    EXPECT_EQ(values[9], (Vector{0, 0, 0}));
  }
}

TEST_F(AlembicHairParticles, PointsBecomeParticlesWithIdsWidthsAndNormals) {
  // The stored ids have 64 bits and the id channel 32: 2^32 + 5 keeps its low half and arrives as
  // 5.
  Points points{{row(3)}, {{(uint64_t{1} << 32) + 5, 6, 7}}};
  points.own = {floats(".widths", {3, 3, 3})};
  // Two normals for three points, on purpose: the channel is passed on with its own length, so a
  // reader cannot take it to match the points.
  points.params = {array<float>("N", kFloat32POD, 3, {{0, 0, 1, 0, 1, 0}}, 0, "interpretation=normal;isGeomParam=true")};
  for (const bool normals : {false, true}) {
    AlembicMeshFile mesh;
    mesh.setDefaultPointWidth(2.0f);
    mesh.setParticleNormals(normals);
    ASSERT_FALSE(mesh.init(file({pointsObject("dust", points)}).c_str()));
    ASSERT_EQ(mesh.getVoxelFlags(0), kVoxelParticles);
    EXPECT_EQ(mesh.getPrimitiveCount(kVoxelParticles), 3u);
    const Built voxel = buildFirst(mesh);
    ASSERT_TRUE(voxel);
    EXPECT_EQ(valuesOf<int32_t>(*voxel, 55), (std::vector<int32_t>{5, 6, 7}));
    EXPECT_EQ(valuesOf<float>(*voxel, 31), (std::vector<float>{3, 3, 3}));  // diameters × 2 × 0.5
    EXPECT_EQ(valuesOf<Vector>(*voxel, 30)[2], (Vector{2, 0, 0}));
    EXPECT_EQ(voxel->getChannel(30)->flags & ~MeshChannel::kOwnsData, MeshChannel::kParticles);
    // A short "N" keeps its own count.
    EXPECT_EQ(valuesOf<Vector>(*voxel, 38).size(), normals ? 2u : 0u);
    EXPECT_EQ(valuesOf<int32_t>(*voxel, 35).size(), 3u);
  }
}

TEST_F(AlembicHairParticles, SampleModeOneGivesTheIdMapChannel) {
  AlembicMeshFile mesh;
  mesh.recordOptions().sampleMode = 1;
  ASSERT_FALSE(mesh.init(file({pointsObject("dust", {{row(3)}, {{7, 8, 9}}})}).c_str()));
  const int32_t k = mesh.getMapChannelIndex("id", 1);
  ASSERT_GE(k, 0);
  const Built voxel = buildFirst(mesh);
  // An id is a single number, so it is repeated in all three components of the map channel's
  // vectors.
  EXPECT_EQ(valuesOf<Vector>(*voxel, static_cast<uint16_t>(1000 + k)),
            (std::vector<Vector>{{7, 7, 7}, {8, 8, 8}, {9, 9, 9}}));
}

TEST_F(AlembicHairParticles, ChangingParticlesMoveAlongTheirVelocitiesWhateverTheStep) {
  // Both samples are needed: the change from 3 points to 2 rules out blending, so at 0.25 s the
  // later points 0 and 1 go back by 0.75 to -0.75 and 0.25.
  Points points{{row(3), row(2)}, {{1, 2, 3}, {1, 2}}};
  points.own = {velocities({repeated(3, {1, 0, 0}), repeated(2, {1, 0, 0})}, 1)};
  points.timeSampling = 1;
  points.idSampling = 1;
  AlembicMeshFile mesh;
  ASSERT_FALSE(mesh.init(file({pointsObject("dust", points)}, {TimeSamplingRecord{1.0, {0.0}}}).c_str()));
  for (const float step : {0.5f, 0.0f}) {
    const Built voxel = buildFirst(mesh, 0.25, step);
    ASSERT_TRUE(voxel);
    EXPECT_EQ(valuesOf<Vector>(*voxel, 30), (std::vector<Vector>{{-0.75f, 0, 0}, {0.25f, 0, 0}})) << step;
    // Channel 57 carries the step itself, also when it is 0.
    EXPECT_EQ(valuesOf<float>(*voxel, 57), (std::vector<float>{step}));
  }
}

// Quaternions (r, x, y, z) about z by `degrees`.
std::vector<float> aboutZ(std::initializer_list<float> degrees, bool vectorFirst = false) {
  std::vector<float> values;
  for (const float d : degrees) {
    // A quaternion holds half the angle, so degrees become radians by pi / 360: 60 degrees give h
    // = pi / 6.
    const float h = d * std::numbers::pi_v<float> / 360.0f;
    if (vectorFirst)
      values.insert(values.end(), {0, 0, std::sin(h), std::cos(h)});
    else
      values.insert(values.end(), {std::cos(h), 0, 0, std::sin(h)});
  }
  return values;
}

// Spin is the rotation from the first sample to the second, as an axis times radians per second.
// From 30 to 90 degrees is pi / 3; over 1/24 s that makes 8 pi, over the acyclic 0.5 s it makes 2
// pi / 3. With two orientations in one sample and one in the other, a single spin results.
TEST_F(AlembicHairParticles, SpinsComeFromTheOrientationsOfTwoSamples) {
  const double acyclic = Alembic::AbcCoreAbstract::TimeSamplingType::AcyclicTimePerCycle();
  constexpr float kPi = std::numbers::pi_v<float>;
  const struct {
    const char* what;
    const char* name;
    std::vector<float> first, second;
    TimeSamplingRecord sampling;
    std::vector<float> spinZ;  // per point
  } cases[] = {
      {"30 to 90 degrees a 24th apart", ".orientation", aboutZ({30, 30}), aboutZ({90, 90}), {1.0 / 24, {0.0}},
       {8 * kPi, 8 * kPi}},
      {"orient is stored vector first", "orient", aboutZ({30, 30}, true), aboutZ({90, 90}, true), {1.0 / 24, {0.0}},
       {8 * kPi, 8 * kPi}},
      {"acyclic: over the time between the samples", ".orientation", aboutZ({30, 30}), aboutZ({90, 90}),
       {acyclic, {0.0, 0.5}}, {2 * kPi / 3, 2 * kPi / 3}},
      {"identity and equal orientations", ".orientation", aboutZ({0, 45}), aboutZ({0, 45}), {1.0 / 24, {0.0}}, {0, 0}},
      {"counts read to the shorter", ".orientation", aboutZ({30, 30}), aboutZ({90}), {1.0 / 24, {0.0}}, {8 * kPi}},
  };
  for (const auto& c : cases) {
    Points points{{row(2), row(2, 1)}, {{1, 2}}};
    points.timeSampling = 1;
    // The stored "spin" turns by 5 degrees and must not show up in the result: the channel of that
    // name is filled from the orientations.
    points.params = {array<float>(c.name, kFloat32POD, 4, {c.first, c.second}, 1, "interpretation=quat;isGeomParam=true"),
                     array<float>("spin", kFloat32POD, 4, {aboutZ({5, 5})}, 0, "interpretation=quat;isGeomParam=true")};
    AlembicMeshFile mesh;
    mesh.recordOptions().objectKinds = 15 | 0x10;
    ASSERT_FALSE(mesh.init(file({pointsObject("dust", points)}, {c.sampling}).c_str())) << c.what;
    const int32_t k = mesh.getMapChannelIndex("spin", 1);
    ASSERT_GE(k, 0) << c.what;
    const std::vector<Vector> spins = valuesOf<Vector>(*buildFirst(mesh), static_cast<uint16_t>(1000 + k));
    ASSERT_EQ(spins.size(), c.spinZ.size()) << c.what;
    for (size_t i = 0; i < spins.size(); ++i) {
      EXPECT_EQ(spins[i].x, 0.0f) << c.what;
      EXPECT_EQ(spins[i].y, 0.0f) << c.what;
      // The tolerance grows with the expected value, since float rounding does: about 0.026 at 8
      // pi, and 0.001 at 0.
      EXPECT_NEAR(spins[i].z, c.spinZ[i], 1e-3f * (1 + c.spinZ[i])) << c.what;
    }
  }
}

// Two cases that invite a division by zero: the identity has no rotation axis to normalize, and
// the second call has no time between its samples. Both must give a plain zero vector.
TEST(AlembicAngularVelocity, UnrotatedParticlesHaveNoAxisAndNoSpin) {
  const Imath::Quatf identity(1, 0, 0, 0);
  EXPECT_EQ(angularVelocity(identity, identity, 1.0 / 24), (Vector{0, 0, 0}));
  const Imath::Quatf turned(std::cos(0.3f), 0, std::sin(0.3f), 0);
  EXPECT_EQ(angularVelocity(turned, turned, 0.0), (Vector{0, 0, 0}));
}

// The stored box is larger than the points, so each expected box shows where it came from. A
// multiplier other than 1 on stored widths makes the stored box useless and forces the exact one:
// widths 2 × 2 / 2 = 2 turn 0..9 into -2..11. The 5% is of each side's length: 10, 2 and 3 grow by
// 0.5, 0.1 and 0.15 at either end.
TEST_F(AlembicHairParticles, BoundsAreStoredOrExact) {
  const std::vector<double> stored = {0, 0, 0, 10, 2, 3};
  const struct {
    const char* what;
    bool widths;
    float multiplier;
    int32_t growth, exact;
    MeshBox expected;
  } cases[] = {
      {"stored, grown by the multiplier", false, 0.5f, 0, 0, {-0.5f, -0.5f, -0.5f, 10.5f, 2.5f, 3.5f}},
      {"stored bounds trusted with widths", true, 1.0f, 0, 0, {0, 0, 0, 10, 2, 3}},
      {"the hair setting adds 5%", true, 1.0f, 1, 0, {-0.5f, -0.1f, -0.15f, 10.5f, 2.1f, 3.15f}},
      // The points run 0 to 9 along x; the widths are 2 (halved to 1).
      {"scaled widths are exact", true, 2.0f, 0, 0, {-2, -2, -2, 11, 2, 2}},
      {"exact on request", true, 1.0f, 0, 1, {-1, -1, -1, 10, 1, 1}},
  };
  for (const auto& c : cases) {
    Curves curves = tenPoints();
    curves.own = {selfBounds(stored)};
    if (c.widths) curves.own.push_back(floats("width", std::vector<float>(10, 2)));
    AlembicMeshFile mesh;
    mesh.setDefaultHairWidth(c.multiplier);
    mesh.setHairBoundsGrowth(c.growth);
    mesh.setBoundsFromPoints(c.exact);
    ASSERT_FALSE(mesh.init(file({curvesObject("hair", curves)}).c_str())) << c.what;
    const MeshBox box = mesh.voxels()[0]->getBounds(0.0, 0.5f);
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(box[i], c.expected[i]) << c.what << " " << i;
    // The preview's box holds it.
    EXPECT_EQ(mesh.getVoxelBBox(1), box) << c.what;
  }
}

TEST_F(AlembicHairParticles, ParticleBoundsGrowByTheLargestWidthNeverBelowZero) {
  const struct {
    std::vector<float> widths;
    float multiplier;
    int32_t exact;
    MeshBox expected;
  } cases[] = {
      {{3, 3, 3}, 2.0f, 0, {-3, -3, -3, 5, 3, 3}},     // a stored diameter 3 grows the box by 3
      {{-1, -1, -1}, 1.0f, 1, {0, 0, 0, 2, 0, 0}},    // negative widths add nothing
  };
  for (const auto& c : cases) {
    Points points{{row(3)}, {{1, 2, 3}}};
    // The stored box of ±50 is far too large, so it would be noticed at once if it were used. In
    // both cases the points, 0 to 2 along x, decide instead.
    points.own = {floats(".widths", c.widths), selfBounds({-50, -50, -50, 50, 50, 50})};
    AlembicMeshFile mesh;
    mesh.setDefaultPointWidth(c.multiplier);
    mesh.setBoundsFromPoints(c.exact);
    ASSERT_FALSE(mesh.init(file({pointsObject("dust", points)}).c_str()));
    EXPECT_EQ(mesh.voxels()[0]->getBounds(0.0, 0.5f), c.expected);
  }
}

// A voxel remembers its box per pair of time and step. -0.0 equals 0.0 but has other bits, so a
// key compared by its bits would miss the remembered box. The second multiplier tells the two
// apart: -0.5 is a remembered result, -2 a newly computed one.
TEST_F(AlembicHairParticles, BoundsAreComputedOncePerKeyWithNegativeZeroAsZero) {
  Curves curves = tenPoints();
  curves.own = {selfBounds({0, 0, 0, 9, 0, 0})};
  AlembicMeshFile mesh;
  mesh.setDefaultHairWidth(0.5f);
  ASSERT_FALSE(mesh.init(file({curvesObject("hair", curves)}).c_str()));
  AlembicVoxel& voxel = *mesh.voxels()[0];
  const MeshBox first = voxel.getBounds(0.0, 0.0f);
  EXPECT_EQ(first[0], -0.5f);
  // A new multiplier does not reach a key already computed.
  mesh.setDefaultHairWidth(2.0f);
  EXPECT_EQ(voxel.getBounds(-0.0, -0.0f), first);
  EXPECT_EQ(voxel.getBounds(0.0, 0.5f)[0], -2.0f);
}

// Budgets count strands and particles, not points. With 2 of each, strands 0 and 2 (4 + 2 = 6
// points) and particles 0 and 2 are kept: the sample reaches from the first to the last instead of
// cutting off the end.
TEST_F(AlembicHairParticles, ThePreviewSamplesStrandsAndParticlesWithinItsBudgets) {
  const struct {
    int32_t strandBudget, particleBudget;
    std::vector<int32_t> counts;
    std::vector<Vector> particles;
  } cases[] = {{1000, 20000, {4, 4, 2}, {{0, 0, 5}, {1, 0, 5}, {2, 0, 5}}}, {2, 2, {4, 2}, {{0, 0, 5}, {2, 0, 5}}}};
  for (const auto& c : cases) {
    AlembicMeshFile mesh;
    mesh.setPreviewStrandBudget(c.strandBudget);
    mesh.setPreviewParticleBudget(c.particleBudget);
    mesh.setBoundsFromPoints(1);  // the objects store no bounds
    Points points{{row(3)}, {{1, 2, 3}}};
    // Elements 2, 5 and 8 are the z of the three points. At z = 5 the particles lie apart from the
    // hair, so the box shows whether both are in it.
    points.points[0][2] = points.points[0][5] = points.points[0][8] = 5;
    ASSERT_FALSE(mesh.init(file({curvesObject("hair", tenPoints()), pointsObject("dust", points)}).c_str()));
    ASSERT_EQ(mesh.getNumVoxels(), 3);
    ASSERT_EQ(mesh.getVoxelFlags(2), kVoxelPreview);
    // This voxel comes from getVoxel() and goes back through releaseVoxel() below, so it must not
    // be wrapped in Built, which would delete it.
    MeshVoxel* preview = mesh.getVoxel(2, nullptr);
    ASSERT_TRUE(preview);
    EXPECT_EQ(valuesOf<int32_t>(*preview, 15), c.counts);
    const std::vector<Vector> strandPoints = valuesOf<Vector>(*preview, 14);
    ASSERT_EQ(strandPoints.size(), static_cast<size_t>(c.counts.size() == 3 ? 10 : 6));
    EXPECT_EQ(strandPoints.back(), (Vector{9, 0, 0}));  // the last strand's last point
    EXPECT_EQ(valuesOf<Vector>(*preview, 30), c.particles);
    EXPECT_TRUE(preview->getChannel(36) && preview->getChannel(37));
    // The preview's box holds both.
    const MeshBox box = mesh.getVoxelBBox(2);
    // The hair starts at x = 0 and the particles lie at z = 5; each side is pushed out by a
    // default width of at least 1, to -1 and 6.
    EXPECT_LE(box[0], -1.0f);
    EXPECT_GE(box[5], 6.0f);
    mesh.releaseVoxel(preview, nullptr);
  }
}

}  // namespace abc_hair_test

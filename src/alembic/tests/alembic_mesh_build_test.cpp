// Mesh voxels of Alembic files as the renderer loads them: init over the
// real archives and writer-made ones, the channels of polygon meshes and
// subdivision surfaces, normals, UV sets, instances, the voxel cache and
// its threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "abc_test_writer.h"
#include "alembic/alembic_attributes.h"
#include "alembic/alembic_mesh_file.h"
#include "alembic/alembic_mesh_voxel.h"
#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_voxel.h"
#include "test_paths.h"

namespace {

using namespace KUtils;
using namespace abc_test;
using Alembic::Util::kFloat32POD;
using Alembic::Util::kInt32POD;
using Alembic::Util::kUint32POD;

// Reads a channel as a vector of T by copying its bytes, so the values can be compared after the
// voxel is released. No channel, or one without data, gives an empty vector; tests that expect no
// normals rely on this. The element count is the byte size divided by sizeof(T), so T must match
// what the channel stores.
template <class T>
std::vector<T> valuesOf(const MeshVoxel& voxel, uint16_t id) {
  const MeshChannel* channel = voxel.getChannel(id);
  if (!channel || !channel->data) return {};
  std::vector<T> values(channel->payloadSize() / sizeof(T));
  std::memcpy(values.data(), channel->data, values.size() * sizeof(T));
  return values;
}

using Corner = std::array<int32_t, 3>;
using Triangles = std::vector<Corner>;

// The raw arrays of one mesh. `points` is flat, three floats per point, and `indices` should hold
// as many entries as `counts` adds up to; the broken-topology test violates this on purpose.
// `extra` is placed inside ".geom" next to those arrays.
struct MeshSpec {
  std::vector<float> points;
  std::vector<int32_t> counts;
  std::vector<int32_t> indices;
  std::vector<Property> extra;
  // Chooses the schema name written to the file, and with it whether the same arrays load as a
  // polygon mesh or as a subdivision surface.
  bool subd = false;
};

// Turns a spec into an archive object. The schema name goes into the metadata of both the object
// and its ".geom" compound, built from one string so that the two cannot disagree.
Object meshObject(const std::string& name, const MeshSpec& spec) {
  std::vector<Property> geom = {
      array<float>("P", kFloat32POD, 3, {spec.points}, 0, "interpretation=point"),
      array<int32_t>(".faceIndices", kInt32POD, 1, {spec.indices}),
      array<int32_t>(".faceCounts", kInt32POD, 1, {spec.counts})};
  geom.insert(geom.end(), spec.extra.begin(), spec.extra.end());
  const std::string schema = spec.subd ? "AbcGeom_SubD_v1" : "AbcGeom_PolyMesh_v1";
  return Object{name, "schema=" + schema + ";schemaObjTitle=" + schema + ":.geom",
                {compound(".geom", geom, "schema=" + schema)}, {}, {}};
}

// A face-varying, indexed geometry parameter of two floats named `name`.
Property uvParam(const std::string& name, const std::vector<float>& values, const std::vector<uint32_t>& indices) {
  // The values and their indices are two children of one compound, and "fvr" marks one index per
  // face corner. With indices {0, 1, 2, 3} on a quad, corner 2 takes the third pair.
  return compound(name,
                  {array<float>(".vals", kFloat32POD, 2, {values}), array<uint32_t>(".indices", kUint32POD, 1, {indices})},
                  "podName=float32_t;podExtent=2;geoScope=fvr;isGeomParam=true;interpretation=vector");
}

// Per-corner normals of three floats.
Property normalsParam(const std::vector<float>& values, const char* scope) {
  // A plain array without indices. The caller's `scope` decides how the values are counted: "fvr"
  // means one per face corner, "vtx" one per point. A quad needs four either way.
  return array<float>("N", kFloat32POD, 3, {values}, 0, std::string("interpretation=normal;geoScope=") + scope);
}

// The unit quad in z = 0 (0, 1, 2, 3 counter-clockwise).
MeshSpec quad() { return {{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {4}, {0, 1, 2, 3}, {}}; }

// A cube of 8 points and 6 quads around the origin, edge 2.
MeshSpec cube() {
  // Six faces of four corners use the 24 indices, and each quad splits into two triangles, so the
  // tests below expect 12 triangles from an unrefined cube.
  return {{-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1},
          {4, 4, 4, 4, 4, 4},
          {0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 2, 3, 7, 6, 1, 2, 6, 5, 0, 4, 7, 3},
          {}};
}

// Gives each test its own temporary folder, named from the test program's seed and the fixture's
// address, and removes it with the archives afterwards.
class AlembicMeshBuild : public testing::Test {
 protected:
  // A folder that was never created is no error here, as in a test that only sets options.
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // Writes the objects to a new numbered archive and returns its path. Earlier files stay in
  // place, so a test can hold several paths and load them repeatedly.
  std::string file(std::vector<Object> objects) {
    Archive archive;
    archive.top.children = std::move(objects);
    std::filesystem::create_directories(folder_);
    const std::string path = (folder_ / ("m" + std::to_string(count_++) + ".abc")).string();
    const Bytes bytes = write(archive);
    // The temporary stream is flushed and closed when the statement ends, before the path is
    // handed out.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  std::filesystem::path folder_ = std::filesystem::temp_directory_path() /
                                  ("pellorn_abc_build_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                   "_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
  int count_ = 0;
};

// Checks the complete set of channels that a plain quad produces, with their values, kinds and
// index channels. Later tests vary one thing at a time against this result.
TEST_F(AlembicMeshBuild, AQuadWithFaceVaryingUVsAndNormalsGivesItsChannels) {
  MeshSpec spec = quad();
  // UVs indexed per corner; a normal per corner, all +z.
  spec.extra = {uvParam("uv", {0, 0, 1, 0, 1, 1, 0, 1}, {0, 1, 2, 3}), normalsParam({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "fvr")};
  AlembicMeshFile mesh;
  ASSERT_FALSE(mesh.init(file({meshObject("quad", spec)}).c_str()));
  ASSERT_EQ(mesh.getNumVoxels(), 2);  // the quad, then the preview
  EXPECT_EQ(mesh.getVoxelFlags(1), kVoxelPreview);
  EXPECT_EQ(mesh.getMapChannelIndex("uv", 0), 0);
  // A voxel from getVoxel is held by the caller until releaseVoxel, so values are copied or
  // checked before that call.
  MeshVoxel* voxel = mesh.getVoxel(0, nullptr);
  ASSERT_TRUE(voxel);
  std::vector<uint16_t> ids;
  for (const MeshChannel& channel : voxel->channels()) ids.push_back(channel.id);
  // Compares the whole list, so an extra channel fails the test just as a missing one does, and so
  // does a change of order.
  EXPECT_EQ(ids, (std::vector<uint16_t>{0, 1, 4, 5, 6, 9, 47, 50, 1000, 2000}));
  // The ownership bit is masked out in order to compare the kind of channel alone.
  const auto flagsOf = [&](uint16_t id) { return voxel->getChannel(id)->flags & ~MeshChannel::kOwnsData; };
  const auto dependencyOf = [&](uint16_t id) { return voxel->getChannel(id)->indexChannelId; };
  EXPECT_EQ(valuesOf<Vector>(*voxel, 0).size(), 4u);
  // The polygon 0, 1, 2, 3 is walked backwards from its last corner: 3, 2, 1 and then 3, 1, 0. The
  // reversal turns the file's winding into the renderer's.
  EXPECT_EQ(valuesOf<Corner>(*voxel, 1), (Triangles{{3, 2, 1}, {3, 1, 0}}));
  // The file stores two floats per UV; the channel holds three, with the third set to 0.
  EXPECT_EQ(valuesOf<Vector>(*voxel, 1000), (std::vector<Vector>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
  EXPECT_EQ(valuesOf<Corner>(*voxel, 2000), (Triangles{{3, 2, 1}, {3, 1, 0}}));
  // Per-corner normals have triangles of their own. They equal the geometry's here because the
  // quad's corners and points have the same numbers.
  EXPECT_EQ(valuesOf<Corner>(*voxel, 5), (Triangles{{3, 2, 1}, {3, 1, 0}}));
  EXPECT_EQ(valuesOf<Vector>(*voxel, 4), (std::vector<Vector>(4, {0, 0, 1})));
  // Face information: a quad's two triangles show edges 3 and 6.
  EXPECT_EQ(valuesOf<int32_t>(*voxel, 6), (std::vector<int32_t>{0, 3, 0, 0, 6, 0}));
  EXPECT_EQ(valuesOf<int32_t>(*voxel, 9), (std::vector<int32_t>{1}));  // the first numbered object
  EXPECT_EQ(valuesOf<int32_t>(*voxel, 50), (std::vector<int32_t>{0}));
  EXPECT_EQ(valuesOf<TraceTransform>(*voxel, 47).size(), 2u);
  EXPECT_EQ(flagsOf(0), MeshChannel::kVertexLike);
  EXPECT_EQ(flagsOf(1), MeshChannel::kTriangles);
  EXPECT_EQ(flagsOf(6), MeshChannel::kFaceInfo);
  EXPECT_EQ(flagsOf(1000), MeshChannel::kVertexLike);
  EXPECT_EQ(flagsOf(2000), MeshChannel::kTriangles);
  // Each set of values names the channel that indexes it: UVs 2000, normals 5, points 1. A wrong
  // link would make a reader index one array with the corners of another.
  EXPECT_EQ(dependencyOf(1000), 2000);
  EXPECT_EQ(dependencyOf(4), 5);
  EXPECT_EQ(dependencyOf(0), 1);
  mesh.releaseVoxel(voxel, nullptr);
  // The sets data names the UV set at its map channel.
  MeshSetRecord record;
  // The lookup returns 1 when the name is found and fills the record, whose index is the map
  // channel number.
  ASSERT_EQ(mesh.getSetsData()->lookupOfType(kUvSets, "uv", record), 1);
  EXPECT_EQ(record.index, 0);
  EXPECT_STREQ(mesh.getSetsData()->getName(kObjectNames, 0), "quad");
}

TEST_F(AlembicMeshBuild, AttributesBecomeNamedChannelsAfterTheUVSets) {
  MeshSpec spec = quad();
  // A colour per corner, and four scalars per point: with the default mode
  // the scalars go three to a channel.
  const auto scalarParam = [](const char* name, float base) {
    // The four values count up from `base`, so both the attribute and the point can be read off a
    // result: 21 is attribute b at point 1.
    return array<float>(name, kFloat32POD, 1, {{base, base + 1, base + 2, base + 3}}, 0, "geoScope=vtx;isGeomParam=true");
  };
  spec.extra = {uvParam("uv", {0, 0, 1, 0, 1, 1, 0, 1}, {0, 1, 2, 3}),
                compound(".arbGeomParams",
                         {array<float>("Cd", kFloat32POD, 3, {{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}}, 0,
                                       "geoScope=fvr;interpretation=rgb;isGeomParam=true"),
                          scalarParam("a", 10), scalarParam("b", 20), scalarParam("c", 30), scalarParam("d", 40)})};
  AlembicMeshFile mesh;
  ASSERT_FALSE(mesh.init(file({meshObject("painted", spec)}).c_str()));
  EXPECT_EQ(mesh.getMapChannelIndex("uv", 0), 0);
  // Numbering goes on after the UV set at 0: the colour gets 1, the first three scalars share 2,
  // and the fourth gets 3. A shared channel is named after its scalars with the component that
  // each one fills.
  EXPECT_EQ(mesh.getMapChannelIndex("Cd", 1), 1);
  EXPECT_EQ(mesh.getMapChannelIndex("r_a; g_b; b_c; ", 1), 2);
  EXPECT_EQ(mesh.getMapChannelIndex("r_d; ", 1), 3);
  // Without a kind the name is looked up more widely, which finds the colour.
  EXPECT_EQ(mesh.getMapChannelIndex("Cd"), 1);  // no UV set of that name
  MeshVoxel* voxel = mesh.getVoxel(0, nullptr);
  ASSERT_TRUE(voxel);
  EXPECT_EQ(valuesOf<Vector>(*voxel, 1001), (std::vector<Vector>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}));
  // The colour is given per corner, so it has triangles of its own at 2001, unlike the per-point
  // scalars below.
  EXPECT_EQ(valuesOf<Corner>(*voxel, 2001), (Triangles{{3, 2, 1}, {3, 1, 0}}));
  // Each vector collects one point's a, b and c, so point 1 reads 11, 21, 31.
  EXPECT_EQ(valuesOf<Vector>(*voxel, 1002), (std::vector<Vector>{{10, 20, 30}, {11, 21, 31}, {12, 22, 32}, {13, 23, 33}}));
  EXPECT_EQ(voxel->getChannel(1002)->indexChannelId, ChannelId::kTriangles);  // per point: the geometry's triangles
  // Only one scalar is left for this channel; the two unused components are 0.
  EXPECT_EQ(valuesOf<Vector>(*voxel, 1003), (std::vector<Vector>{{40, 0, 0}, {41, 0, 0}, {42, 0, 0}, {43, 0, 0}}));
  mesh.releaseVoxel(voxel, nullptr);
  MeshSetRecord record;
  // Three entries for five attributes, since a, b and c share one. The position in this list
  // starts at 0 for each kind, while the record's index is the map channel: "Cd" is entry 0 but
  // channel 1.
  ASSERT_EQ(mesh.getSetsData()->getCount(kColourSets), 3);
  EXPECT_STREQ(mesh.getSetsData()->getName(kColourSets, 0), "Cd");
  ASSERT_EQ(mesh.getSetsData()->lookupOfType(kColourSets, "Cd", record), 1);
  EXPECT_EQ(record.index, 1);
}

// Every numeric type a scalar attribute may have reads as its value in
// single precision: bytes not scaled to 0-1, halves exactly, unsigned
// 64-bit values positive. In the default mode they go three to a channel,
// so one unread type would lose its two neighbours too.
TEST_F(AlembicMeshBuild, ScalarAttributesOfEveryNumericTypeConvertToFloats) {
  using namespace Alembic::Util;
  const auto param = [](const char* name, PlainOldDataType pod, auto value) {
    using T = decltype(value);
    // T comes from the type of `value`, so the row must pass a value whose C++ type matches its
    // `pod`. The value is repeated for the quad's four points.
    return array<T>(name, pod, 1, {std::vector<T>(4, value)}, 0, "geoScope=vtx;isGeomParam=true");
  };
  // The values sit at the ends of their types, where a wrong conversion shows: 255 would become 1
  // if scaled, and the largest uint64 would turn into -1 if read as signed. That one rounds to
  // 2^64 in single precision. The half is given as its bits: 0x3C00 is 1.0.
  const struct {
    Property property;
    float value;
  } cases[] = {
      {param("s8", kInt8POD, int8_t{-5}), -5.0f},
      {param("u8", kUint8POD, uint8_t{255}), 255.0f},
      {param("s16", kInt16POD, int16_t{-300}), -300.0f},
      {param("u16", kUint16POD, uint16_t{65535}), 65535.0f},
      {param("s32", kInt32POD, int32_t{-70000}), -70000.0f},
      {param("u32", kUint32POD, uint32_t{4000000000u}), 4e9f},
      {param("s64", kInt64POD, int64_t{-(int64_t{1} << 40)}), -1099511627776.0f},
      {param("u64", kUint64POD, ~uint64_t{0}), 18446744073709551616.0f},
      {param("f16", kFloat16POD, uint16_t{0x3C00}), 1.0f},
      {param("f32", kFloat32POD, 0.25f), 0.25f},
      {param("f64", kFloat64POD, 0.1), 0.1f},
  };
  std::vector<Property> params;
  for (const auto& c : cases) params.push_back(c.property);
  MeshSpec spec = quad();
  spec.extra = {compound(".arbGeomParams", params)};
  const std::string path = file({meshObject("typed", spec)});
  // Both modes read the same archive: 1 gives each scalar a channel, 0 packs three into one.
  for (const int32_t mode : {1, 0}) {
    AlembicMeshFile mesh;
    mesh.recordOptions().sampleMode = mode;
    ASSERT_FALSE(mesh.init(path.c_str()));
    MeshVoxel* voxel = mesh.getVoxel(0, nullptr);
    ASSERT_TRUE(voxel);
    for (size_t k = 0; k < std::size(cases); ++k) {
      // In packed mode row k sits in channel k / 3 at component k % 3. The uint64 row is k = 7, so
      // it is read from y of channel 1002; with one channel per scalar it is x of 1007.
      const size_t channel = mode == 1 ? k : k / 3;
      const std::vector<Vector> values = valuesOf<Vector>(*voxel, static_cast<uint16_t>(1000 + channel));
      ASSERT_EQ(values.size(), 4u) << cases[k].property.name << " mode " << mode;
      const float got = mode == 1 || k % 3 == 0 ? values[3].x : k % 3 == 1 ? values[3].y : values[3].z;
      // An exact comparison, since the expected numbers are already rounded to single precision.
      EXPECT_EQ(got, cases[k].value) << cases[k].property.name << " mode " << mode;
    }
    mesh.releaseVoxel(voxel, nullptr);
  }
}

// Material paths given per face become per-triangle indices into the
// object's paths (channel 53), and every string attribute per-triangle
// indices of its own (4000 + k): through its indices when it has them,
// else each triangle's polygon number.
TEST_F(AlembicMeshBuild, StringAttributesBecomePerTriangleIndices) {
  // Makes a string array property with one sample; the dimension is the number of strings, so
  // values and count cannot drift apart.
  const auto strings = [](const char* name, const std::vector<std::string>& values, const std::string& metaData) {
    return Property{name, 2, Alembic::Util::kStringPOD, 1, 0, metaData,
                    {{stringBytes(values), {static_cast<uint64_t>(values.size())}}}, {}};
  };
  // "uni" means one value per polygon, which is what makes a string attribute usable as a material
  // assignment.
  const std::string uniform = "podName=string;podExtent=1;geoScope=uni;isGeomParam=true";
  // Two quads side by side that share the points 1 and 2, so four triangles, two per polygon.
  MeshSpec spec{{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0}, {4, 4}, {0, 1, 2, 3, 1, 4, 5, 2}, {}};
  // The indices {1, 0} are swapped against the order of the paths, so a result that merely counted
  // polygons would differ from one that followed the indices.
  spec.extra = {compound(".arbGeomParams",
                         {compound(kMaterialPathName,
                                   {strings(".vals", {"/mat/red", "/mat/blue"}, {}),
                                    array<uint32_t>(".indices", kUint32POD, 1, {{1, 0}})},
                                   uniform),
                          array<float>("weight", kFloat32POD, 1, {{1, 2, 3, 4, 5, 6}}, 0, "geoScope=vtx;isGeomParam=true"),
                          strings("label", {"left", "right"}, uniform),
                          // Indices that do not cover the polygons make no channel.
                          compound("short", {strings(".vals", {"x"}, {}), array<uint32_t>(".indices", kUint32POD, 1, {{0}})},
                                   uniform)})};
  AlembicMeshFile mesh;
  ASSERT_FALSE(mesh.init(file({meshObject("labelled", spec)}).c_str()));
  MeshVoxel* voxel = mesh.getVoxel(0, nullptr);
  ASSERT_TRUE(voxel);
  // Polygon 0 has index 1 and polygon 1 has index 0, each repeated for its two triangles: 1, 1, 0,
  // 0.
  EXPECT_EQ(valuesOf<int32_t>(*voxel, kMaterialPathChannel), (std::vector<int32_t>{1, 1, 0, 0}));
  EXPECT_EQ(voxel->getChannel(kMaterialPathChannel)->flags & 0xFF, MeshChannel::kOtherData);
  EXPECT_EQ(valuesOf<int32_t>(*voxel, 4000), (std::vector<int32_t>{1, 1, 0, 0}));
  // "label" has no indices, so its triangles carry their polygon's number. It is 4001 although
  // "weight" stands between the two: k counts string attributes, not parameters.
  EXPECT_EQ(valuesOf<int32_t>(*voxel, 4001), (std::vector<int32_t>{0, 0, 1, 1}));
  EXPECT_EQ(voxel->getChannel(4001)->flags & 0xFF, MeshChannel::kTriangles);
  EXPECT_EQ(voxel->getChannel(4001)->indexChannelId, 0);
  // "short" has a single index for two polygons, so it is left out instead of being read past its
  // end.
  EXPECT_EQ(voxel->getChannel(4002), nullptr);
  mesh.releaseVoxel(voxel, nullptr);
  // The preview's record of the object lists its paths and its string
  // attributes with their values.
  MeshVoxel* preview = mesh.getVoxel(mesh.getNumVoxels() - 1, nullptr);
  ASSERT_TRUE(preview);
  const MeshChannel* lists = preview->getChannel(ChannelId::kPreviewStringLists);
  ASSERT_TRUE(lists && lists->data);
  // The payload is taken with its length, because null bytes may stand between the strings and
  // would cut off a C string at the first one.
  const std::string bytes(reinterpret_cast<const char*>(lists->data), lists->payloadSize());
  for (const char* text : {"/mat/red", "/mat/blue", "label", "left", "right", kMaterialPathName})
    EXPECT_NE(bytes.find(text), std::string::npos) << text;
  mesh.releaseVoxel(preview, nullptr);

  // A refined surface has other triangles: no indices that would not fit.
  spec.subd = true;
  AlembicMeshFile refined;
  ASSERT_FALSE(refined.init(file({meshObject("refined", spec)}).c_str()));
  voxel = refined.getVoxel(0, nullptr);
  ASSERT_TRUE(voxel);
  EXPECT_GT(voxel->getChannel(ChannelId::kTriangles)->numElements, 4u);
  EXPECT_EQ(voxel->getChannel(kMaterialPathChannel), nullptr);
  EXPECT_EQ(voxel->getChannel(4000), nullptr);
  refined.releaseVoxel(voxel, nullptr);
  spec.subd = false;

  // Paths given per point are no face's material.
  spec.extra = {compound(".arbGeomParams",
                         {strings(kMaterialPathName, {"/mat/red"}, "podName=string;podExtent=1;geoScope=vtx;isGeomParam=true")})};
  AlembicMeshFile points;
  ASSERT_FALSE(points.init(file({meshObject("pointwise", spec)}).c_str()));
  voxel = points.getVoxel(0, nullptr);
  ASSERT_TRUE(voxel);
  // Only the material channel depends on the scope here; the same attribute still gets its general
  // string channel, filled with polygon numbers.
  EXPECT_EQ(voxel->getChannel(kMaterialPathChannel), nullptr);
  EXPECT_EQ(valuesOf<int32_t>(*voxel, 4000), (std::vector<int32_t>{0, 0, 1, 1}));
  points.releaseVoxel(voxel, nullptr);
}

TEST_F(AlembicMeshBuild, RenumberingPlacesChannelsByTheNumbersTheirNamesEndIn) {
  MeshSpec spec = quad();
  const auto pair = [](const char* name) {
    // Two floats per point marked as a vector, which makes the attribute count as a UV set; the
    // lookups below find these names under kind 0.
    return array<float>(name, kFloat32POD, 2, {{0, 0, 1, 0, 1, 1, 0, 1}}, 0, "geoScope=vtx;isGeomParam=true;interpretation=vector");
  };
  spec.extra = {uvParam("uv", {0, 0, 1, 0, 1, 1, 0, 1}, {0, 1, 2, 3}),
                compound(".arbGeomParams", {pair("uv2"), pair("map1"), pair("Max_Map_Channel3")})};
  const std::string path = file({meshObject("mapped", spec)});
  // The 0x20 bit turns renumbering on. In these rows a name ending in n asks for n - 1 when the
  // first map channel is 0, so uv2 gets 1 and Max_Map_Channel3 gets 2. When it is 1 they ask for n
  // itself.
  const struct {
    int32_t objectKinds;
    int32_t firstMapChannel;
    std::array<int32_t, 4> numbers;  // of uv, uv2, map1, Max_Map_Channel3
  } cases[] = {
      {15, -1, {0, 1, 2, 3}},         // as collected
      {15 | 0x20, 0, {0, 1, 3, 2}},   // uv first; map1 after the kinds before it; Max_Map_Channel3 asks 2
      {15 | 0x20, 1, {0, 2, 1, 3}},   // the numbers as written
  };
  for (const auto& c : cases) {
    AlembicMeshFile mesh;
    mesh.recordOptions().objectKinds = c.objectKinds;
    // Takes a pointer, and must be given before init, which assigns the numbers. The pointee
    // belongs to the table, which outlives the mesh.
    mesh.setFirstMapChannel(&c.firstMapChannel);
    ASSERT_FALSE(mesh.init(path.c_str()));
    const char* names[] = {"uv", "uv2", "map1", "Max_Map_Channel3"};
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(mesh.getMapChannelIndex(names[i], 0), c.numbers[i]) << names[i] << " " << c.objectKinds << " " << c.firstMapChannel;
    MeshVoxel* voxel = mesh.getVoxel(0, nullptr);
    ASSERT_TRUE(voxel);
    // The voxel has to use the same numbers as the lookup, so the last name's values must exist at
    // its renumbered id.
    EXPECT_TRUE(voxel->getChannel(static_cast<uint16_t>(ChannelId::kMapVertices + c.numbers[3])));
    mesh.releaseVoxel(voxel, nullptr);
  }
}

TEST(AlembicFaceSetIds, NamesGiveTheirMaterialIds) {
  // Runs the function for one fixed object, "body" at "/geo/body", so that the rows need to vary
  // just the names and the base.
  const auto ids = [](std::vector<const char*> names, int32_t base) {
    std::vector<CharString> list;
    for (const char* name : names) list.emplace_back(name);
    return faceSetMaterialIds(list, "/geo/body", "body", base);
  };
  // A number straight after the object's name or path is taken as it stands; other trailing
  // numbers are lowered by one unless a 0 occurs among them. A name without a number gets the base
  // plus its position: "paint" is second, so 10 + 1 = 11. A number too large for int32_t stops at
  // 2147483647.
  const struct {
    std::vector<const char*> names;
    int32_t base;
    std::vector<int32_t> expected;
  } cases[] = {
      {{"body1", "body2"}, 0, {1, 2}},              // right after the object's name
      {{"/geo/body4"}, 0, {4}},                     // after its full path
      {{"red_mat1", "red_mat2"}, 0, {0, 1}},        // counted from 1
      {{"mat0", "mat1"}, 0, {0, 1}},                // a 0 was seen: as written
      {{"Max_MaterialID_7", "paint"}, 10, {7, 11}}, // the default is the base plus the index
      {{"body01", "body2"}, 0, {0, 2}},             // a leading 0 marks it
      {{"body99999999999"}, 0, {2147483647}},       // saturates
  };
  for (const auto& c : cases) EXPECT_EQ(ids(c.names, c.base), c.expected) << c.names.front();
}

TEST_F(AlembicMeshBuild, FaceSetsGiveTheirTrianglesMaterialIds) {
  Object body = meshObject("body", cube());
  // A face set is a child object of the mesh and lists polygon numbers, not triangles.
  const auto faceSet = [](const char* name, std::vector<int32_t> faces) {
    return Object{name, "schema=AbcGeom_FaceSet_v1;schemaObjTitle=AbcGeom_FaceSet_v1:.faceset",
                  {compound(".faceset", {array<int32_t>(".faces", kInt32POD, 1, {faces})})}, {}, {}};
  };
  // The sets split the cube's six faces in half. Their names end in 3 and 5, which differ from the
  // running numbers 1 and 2, so the two ways of numbering cannot be confused.
  body.children = {faceSet("body3", {0, 1, 2}), faceSet("body5", {3, 4, 5})};
  const std::string path = file({meshObject("first", quad()), body});
  const struct {
    int32_t objectKinds;
    std::array<int32_t, 2> ids;  // of the two face sets
  } cases[] = {{15, {1, 2}}, {15 | 0x40, {3, 5}}};  // the file-wide numbers (after "first"), or the names'
  for (const auto& c : cases) {
    AlembicMeshFile mesh;
    mesh.recordOptions().objectKinds = c.objectKinds;
    ASSERT_FALSE(mesh.init(path.c_str()));
    // Voxel 0 is the quad "first"; it also takes number 0, which is why the cube's sets start at 1
    // in the first row.
    MeshVoxel* voxel = mesh.getVoxel(1, nullptr);
    ASSERT_TRUE(voxel);
    const std::vector<int32_t> info = valuesOf<int32_t>(*voxel, ChannelId::kFaceInfo);
    ASSERT_EQ(info.size(), 36u);
    // The face information has three numbers per triangle, the third being the material id: 12
    // triangles make 36 numbers. Each set's three quads give six triangles, so t / 6 picks the
    // set.
    for (size_t t = 0; t < 12; ++t) EXPECT_EQ(info[3 * t + 2], c.ids[t / 6]) << t;
    mesh.releaseVoxel(voxel, nullptr);
    // The name joins the object's and the face set's, and its position in the list is the same in
    // both modes. Lookup by name succeeds only with the 0x40 bit, and then returns the id taken
    // from the name.
    EXPECT_STREQ(mesh.getSetsData()->getName(kObjectNames, 2), "bodybody5");
    MeshSetRecord record;
    EXPECT_EQ(mesh.getSetsData()->lookupOfType(kObjectNames, "bodybody5", record) == 1, (c.objectKinds & 0x40) != 0);
    if (c.objectKinds & 0x40) {
      EXPECT_EQ(record.index, 5);
    }
  }
}

TEST_F(AlembicMeshBuild, ReversedWindingSwapsEveryTriangleChannel) {
  MeshSpec spec = quad();
  spec.extra = {uvParam("uv", {0, 0, 1, 0, 1, 1, 0, 1}, {0, 1, 2, 3})};
  AlembicMeshFile mesh;
  // Bit 4 reverses the winding. It is set before init, like the other record options in these
  // tests.
  mesh.recordOptions().flipFlags = 4;
  ASSERT_FALSE(mesh.init(file({meshObject("quad", spec)}).c_str()));
  MeshVoxel* voxel = mesh.getVoxel(0, nullptr);
  ASSERT_TRUE(voxel);
  // The first and last corner of each triangle trade places: 3, 2, 1 becomes 1, 2, 3. The UV
  // triangles must change in the same way, or each UV would end up at another corner.
  EXPECT_EQ(valuesOf<Corner>(*voxel, 1), (Triangles{{1, 2, 3}, {0, 1, 3}}));
  EXPECT_EQ(valuesOf<Corner>(*voxel, 2000), (Triangles{{1, 2, 3}, {0, 1, 3}}));
  mesh.releaseVoxel(voxel, nullptr);
}

TEST_F(AlembicMeshBuild, NormalsModesChooseStoredOrSmoothedNormals) {
  MeshSpec withNormals = quad();
  // The stored normals point to -z, so the row that negates them is told apart by its sign.
  withNormals.extra = {normalsParam({0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1}, "vtx")};
  const std::string stored = file({meshObject("stored", withNormals)});
  const std::string bare = file({meshObject("bare", quad())});
  // Mode 0 takes stored normals or none, mode 1 computes them from the angle, and mode 2 uses
  // stored ones and computes them when the file has none. The smoothed rows give -z because the
  // triangle 3, 2, 1 of this quad faces that way.
  const struct {
    const std::string& path;
    int32_t mode;
    float angle;
    int32_t flip;
    std::vector<Vector> normals;  // empty: no normal channel
  } cases[] = {
      {stored, 0, 30, 0, std::vector<Vector>(4, {0, 0, -1})},  // the file's, on the geometry triangles
      {stored, 2, 30, 0, std::vector<Vector>(4, {0, 0, -1})},
      {stored, 0, 30, 2, std::vector<Vector>(4, {0, 0, 1})},  // negated
      // Smoothed: the flat quad's two triangles share one normal per point,
      // facing as the clockwise polygons of Alembic face.
      {stored, 1, 30, 0, std::vector<Vector>(4, {0, 0, -1})},
      {bare, 0, 30, 0, {}},
      {bare, 2, 30, 0, std::vector<Vector>(4, {0, 0, -1})},
      {bare, 1, 0, 0, {}},  // no angle, no smoothing
      {bare, 1, 180, 0, std::vector<Vector>(4, {0, 0, -1})},  // no angle limit: the plain sums
  };
  for (const auto& c : cases) {
    AlembicMeshFile mesh;
    mesh.setNormalsMode(c.mode, c.angle);
    mesh.recordOptions().flipFlags = c.flip;
    ASSERT_FALSE(mesh.init(c.path.c_str()));
    MeshVoxel* voxel = mesh.getVoxel(0, nullptr);
    ASSERT_TRUE(voxel);
    const std::vector<Vector> normals = valuesOf<Vector>(*voxel, ChannelId::kNormals);
    // An absent channel reads as an empty vector, so the rows with no normals need no branch of
    // their own.
    EXPECT_EQ(normals, c.normals) << c.path << " mode " << c.mode << " angle " << c.angle;
    mesh.releaseVoxel(voxel, nullptr);
  }
}

TEST_F(AlembicMeshBuild, DuplicatesBecomeInstancesThatCarryOnlyTheirPlacement) {
  AlembicMeshFile mesh;
  // Instancing has to be asked for before init, where the two equal cubes are matched and the
  // second one is marked.
  mesh.recordOptions().instancing = 1;
  ASSERT_FALSE(mesh.init(file({meshObject("a", cube()), meshObject("b", cube())}).c_str()));
  ASSERT_EQ(mesh.getNumVoxels(), 3);
  EXPECT_TRUE(mesh.getVoxelFlags(1) & kVoxelIsInstance);
  MeshVoxel* source = mesh.getVoxel(0, nullptr);
  MeshVoxel* instance = mesh.getVoxel(1, nullptr);
  ASSERT_TRUE(source && instance);
  EXPECT_EQ(valuesOf<int32_t>(*source, ChannelId::kInstances), (std::vector<int32_t>{1}));
  std::vector<uint16_t> ids;
  for (const MeshChannel& channel : instance->channels()) ids.push_back(channel.id);
  // There are no points (0) and no triangles (1) in this list: an instance is of use only together
  // with its source voxel.
  EXPECT_EQ(ids, (std::vector<uint16_t>{47, 48, 50, 58}));
  EXPECT_EQ(valuesOf<int32_t>(*instance, 48), (std::vector<int32_t>{0}));
  EXPECT_EQ(valuesOf<int32_t>(*instance, 58), (std::vector<int32_t>{0}));
  mesh.releaseVoxel(source, nullptr);
  mesh.releaseVoxel(instance, nullptr);
}

TEST_F(AlembicMeshBuild, GeometryOnlyBuildsLeaveOutNormalsAndIds) {
  MeshSpec spec = quad();
  spec.extra = {uvParam("uv", {0, 0, 1, 0, 1, 1, 0, 1}, {0, 1, 2, 3}), normalsParam({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "fvr")};
  AlembicMeshFile mesh;
  ASSERT_FALSE(mesh.init(file({meshObject("quad", spec)}).c_str()));
  // The scope object has a name so that it lives until the end of the test; an unnamed temporary
  // would end before build runs.
  const GeometryOnlyScope geometryOnly(mesh);
  MeshVoxel* voxel = mesh.voxels()[0]->build(0, 0.0, 1.0f / 24);
  ASSERT_TRUE(voxel);
  std::vector<uint16_t> ids;
  for (const MeshChannel& channel : voxel->channels()) ids.push_back(channel.id);
  // Against the full quad the normals (4 and 5) and the ids (9) are gone, while the points,
  // triangles, face information and UVs stay.
  EXPECT_EQ(ids, (std::vector<uint16_t>{0, 1, 6, 47, 50, 1000, 2000}));
  // A voxel made by build is outside the mesh's cache, so the caller frees its data and deletes it
  // instead of calling releaseVoxel.
  voxel->freeData();
  delete voxel;
}

TEST_F(AlembicMeshBuild, BrokenTopologyGivesNoVoxel) {
  MeshSpec outside = quad();
  outside.indices = {0, 1, 2, 4};  // no point 4
  MeshSpec negative = quad();
  negative.indices = {0, 1, -1, 3};
  MeshSpec short_ = quad();
  // The face count still asks for four corners but there are three indices, so reading the polygon
  // would run past the array.
  short_.indices = {0, 1, 2};  // the indices run out
  for (const MeshSpec& spec : {outside, negative, short_}) {
    AlembicMeshFile mesh;
    // Opening succeeds, since the faults lie in the samples and come to light when the voxel is
    // built.
    ASSERT_FALSE(mesh.init(file({meshObject("broken", spec)}).c_str()));
    // Starts at 1 so that the 0 below proves that the failed load wrote the size.
    uint64_t bytes = 1;
    EXPECT_EQ(mesh.getVoxel(0, &bytes), nullptr);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(mesh.getVoxel(0, nullptr), nullptr);  // recorded as built: no second attempt
  }
}

TEST_F(AlembicMeshBuild, SubdivisionSurfacesCarryCreasesAndAreRefined) {
  MeshSpec spec = cube();
  spec.subd = true;
  // One crease along the edge from point 0 to 1, and one sharp corner at point 6, each with its
  // own sharpness, so that the four channels cannot be mixed up.
  spec.extra = {array<int32_t>(".creaseIndices", kInt32POD, 1, {{0, 1}}),
                array<float>(".creaseSharpnesses", kFloat32POD, 1, {{2.5f}}),
                array<int32_t>(".cornerIndices", kInt32POD, 1, {{6}}),
                array<float>(".cornerSharpnesses", kFloat32POD, 1, {{4.0f}})};
  const std::string path = file({meshObject("smooth", spec)});
  AlembicMeshFile coarse;
  // Without refinement the channels can be compared with the numbers in the file, and the cube
  // keeps its 12 triangles.
  coarse.recordOptions().optionBlock[1] = 0;  // level 0: no refinement
  ASSERT_FALSE(coarse.init(path.c_str()));
  MeshVoxel* voxel = coarse.getVoxel(0, nullptr);
  ASSERT_TRUE(voxel);
  EXPECT_EQ(valuesOf<Corner>(*voxel, 1).size(), 12u);
  EXPECT_EQ(valuesOf<int32_t>(*voxel, ChannelId::kCreaseVertices), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(valuesOf<float>(*voxel, ChannelId::kCreaseSharpness), (std::vector<float>{2.5f}));
  EXPECT_EQ(valuesOf<int32_t>(*voxel, ChannelId::kCornerVertices), (std::vector<int32_t>{6}));
  EXPECT_EQ(valuesOf<float>(*voxel, ChannelId::kCornerSharpness), (std::vector<float>{4.0f}));
  coarse.releaseVoxel(voxel, nullptr);
  AlembicMeshFile refined;  // the default level 1
  ASSERT_FALSE(refined.init(path.c_str()));
  voxel = refined.getVoxel(0, nullptr);
  ASSERT_TRUE(voxel);
  // Just "more than before" is checked, which does not tie the test to one refinement scheme.
  EXPECT_GT(valuesOf<Corner>(*voxel, 1).size(), 12u);
  refined.releaseVoxel(voxel, nullptr);
}

TEST_F(AlembicMeshBuild, InitFindsObjectsByPathAndReportsWhatIsMissing) {
  const std::string path = file({meshObject("body", quad()), meshObject("other", cube())});
  // The paths are accepted with a trailing slash or with a backslash in front. Picking one object
  // leaves that object and the preview, so 2 voxels; a path that matches nothing leaves 0.
  const struct {
    const char* objectPath;
    int32_t code;
    int32_t voxels;  // with the preview
    const char* message;
  } cases[] = {
      {nullptr, 0, 3, ""},
      {"body/", 0, 2, ""},
      {"\\other", 0, 2, ""},
      {"/nothing", -1, 0, "Can't find Alembic object \"/nothing\" in file"},
  };
  for (const auto& c : cases) {
    AlembicMeshFile mesh;
    const ErrorCode error = mesh.init({CharString(path.c_str())}, c.objectPath);
    EXPECT_EQ(error.getErrorCode(0), c.code) << (c.objectPath ? c.objectPath : "(none)");
    if (error) {
      EXPECT_NE(std::string(error.toString().ptr()).find(c.message), std::string::npos) << error.toString().ptr();
    }
    EXPECT_EQ(mesh.getNumVoxels(), c.voxels);
  }
  // Layered names: a name of no file is skipped; an archive without
  // geometry is empty.
  AlembicMeshFile layered;
  EXPECT_FALSE(layered.init({CharString((path + ".missing").c_str()), CharString(path.c_str())}));
  EXPECT_EQ(layered.getNumVoxels(), 3);
  AlembicMeshFile empty;
  const ErrorCode error = empty.init(file({Object{"group", "", {}, {}, {}}}).c_str());
  // A different code from the -1 of an object that was not found, so a caller can tell an archive
  // without geometry from a wrong path.
  EXPECT_EQ(error.getErrorCode(0), -2);
  EXPECT_EQ(empty.getNumVoxels(), 0);
}

TEST_F(AlembicMeshBuild, LoadsAreSharedPerKeyAndReleasedOrKept) {
  AlembicMeshFile mesh;
  ASSERT_FALSE(mesh.init(file({meshObject("cube", cube())}).c_str()));
  // `second` starts at 1, so the 0 expected below has to be written by the call.
  uint64_t first = 0, second = 1, released = 0;
  MeshVoxel* a = mesh.getVoxel(0, 0, &first, nullptr);
  // The same voxel and sample code while the first load is still held, so it returns the same
  // pointer and reports no new memory.
  MeshVoxel* b = mesh.getVoxel(0, 0, &second, nullptr);
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);  // built once
  EXPECT_GT(first, 0u);
  EXPECT_EQ(second, 0u);
  // 0x20001 is sample 1 of 2: the number in the low 16 bits, the count above them. It is another
  // key, so it gets a voxel of its own.
  MeshVoxel* other = mesh.getVoxel(0, 0x20001, nullptr, nullptr);  // another sample code
  EXPECT_NE(other, a);
  // Holders are counted. The first release reports 0 bytes because one holder remains; the second
  // reports the full size that the build did.
  mesh.releaseVoxel(b, &released);
  EXPECT_EQ(released, 0u);  // still held
  mesh.releaseVoxel(a, &released);
  EXPECT_EQ(released, first);
  mesh.releaseVoxel(other, nullptr);
  // Kept voxels come back without a build and report their memory again.
  mesh.setKeepReleased(true);
  MeshVoxel* kept = mesh.getVoxel(0, 0, &first, nullptr);
  mesh.releaseVoxel(kept, nullptr);
  uint64_t again = 0;
  EXPECT_EQ(mesh.getVoxel(0, 0, &again, nullptr), kept);
  EXPECT_EQ(again, first);
  mesh.releaseVoxel(kept, nullptr);
  mesh.setKeepReleased(false);  // frees the kept voxel
  // Only checks that a load works again. The new voxel may be given the freed one's address, so
  // comparing pointers would prove nothing.
  EXPECT_NE(mesh.getVoxel(0, 0, &again, nullptr), nullptr);
}

TEST_F(AlembicMeshBuild, SampleCodesGiveTheMotionBlurTimes) {
  // No archive is opened: the times follow from the frame, the rate and the options alone. At the
  // default 24 frames per second frame 10 is at 10 / 24 seconds.
  AlembicMeshFile mesh;
  mesh.setCurrentFrame(10);
  EXPECT_NEAR(mesh.sampleTime(0).first, 10.0 / 24, 1e-6);
  EXPECT_FLOAT_EQ(mesh.sampleTime(0).second, 1.0f / 24);
  auto& options = mesh.recordOptions();
  options.motionBlur = 1;
  options.motionSamples = 2;
  // The code holds the sample number in its low 16 bits and the count above. Two samples split the
  // frame, so sample 1 lies at 10.5 / 24 = 0.4375 seconds and the step halves to 1 / 48.
  for (const uint32_t k : {0u, 1u}) {
    const auto [time, step] = mesh.sampleTime(static_cast<int32_t>(k | 2u << 16));
    EXPECT_NEAR(time, (10 + k * 0.5) / 24, 1e-6) << k;
    EXPECT_FLOAT_EQ(step, 1.0f / 48);
  }
  // A code without a count takes it from motionSamples, which was set to 2, so this is the same
  // time as sample 1 of 2.
  EXPECT_NEAR(mesh.sampleTime(1).first, 10.5 / 24, 1e-6);  // count 0: the file's two
}

TEST_F(AlembicMeshBuild, ChangingTopologyMovesPointsAlongVelocitiesByTheStep) {
  // Two samples, at 0 and 1 seconds, of different topologies with stored
  // velocities of (1, 0, 0).
  Archive archive;
  // Samples one second apart, starting at 0. The mesh's arrays refer to this sampling by the 1
  // they pass where the other tests pass 0.
  archive.timeSamplings.push_back(TimeSamplingRecord{1.0, {0.0}});
  const std::string schema = "AbcGeom_PolyMesh_v1";
  archive.top.children.push_back(Object{
      "moving", "schema=" + schema + ";schemaObjTitle=" + schema + ":.geom",
      {compound(".geom",
                {array<float>("P", kFloat32POD, 3, {{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 0, 0, 1, 0, 0, 1, 1, 0}}, 1,
                              "interpretation=point"),
                 array<int32_t>(".faceIndices", kInt32POD, 1, {{0, 1, 2, 3}, {0, 1, 2}}, 1),
                 array<int32_t>(".faceCounts", kInt32POD, 1, {{4}, {3}}, 1),
                 array<float>(".velocities", kFloat32POD, 3, {std::vector<float>(12, 0), std::vector<float>(9, 0)}, 1,
                              "interpretation=vector")},
                "schema=" + schema)},
      {},
      {}});
  // Reaches ".velocities" by position as the fourth child of ".geom"; reordering the properties
  // above would make this rewrite another array.
  auto& velocities = archive.top.children[0].properties[0].children[3].samples;
  for (auto& sample : velocities) {
    // The sample holds bytes, so the size is divided by 4 to get floats: 12 for the quad and 9 for
    // the triangle. The loop then sets the x of each.
    std::vector<float> v(sample.values.size() / 4, 0.0f);
    for (size_t i = 0; i < v.size(); i += 3) v[i] = 1.0f;
    sample.values = bytesOf(v);
  }
  std::filesystem::create_directories(folder_);
  const std::string path = (folder_ / "moving.abc").string();
  const Bytes bytes = write(archive);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  AlembicMeshFile mesh;
  ASSERT_FALSE(mesh.init(path.c_str()));
  // At 0.25 seconds the later sample is read, its points moved back by
  // 0.75 seconds of their velocity; a step of 0 moves nothing.
  const struct {
    float step;
    float shift;      // of every point from the sample at 1 second
    float velocityX;  // per step
  } cases[] = {{0.5f, -0.75f, 0.5f}, {0.0f, 0.0f, 0.0f}};
  for (const auto& c : cases) {
    MeshVoxel* voxel = mesh.voxels()[0]->build(0, 0.25, c.step);
    ASSERT_TRUE(voxel);
    const std::vector<Vector> points = valuesOf<Vector>(*voxel, 0);
    // Three points show that the later sample was read; the earlier one has four.
    ASSERT_EQ(points.size(), 3u);
    // Point 1 is at x = 1 in the later sample. Reading at 0.25 seconds is 0.75 before it, so it
    // moves to 1 - 0.75 = 0.25. These numbers are exact in binary, so no tolerance is needed.
    EXPECT_EQ(points[1], (Vector{1 + c.shift, 0, 0})) << c.step;
    EXPECT_EQ(valuesOf<Vector>(*voxel, ChannelId::kVelocities).front(), (Vector{c.velocityX, 0, 0})) << c.step;
    voxel->freeData();
    delete voxel;
  }
}

// The real archives of other programs: every mesh loads with its counts.
TEST(AlembicRealMeshes, EachOgawaArchiveLoadsItsMeshes) {
  // The counts are fixed facts about the test archives, so a change in how triangles, UV sets or
  // frames are counted shows up here.
  const struct {
    const char* file;
    int32_t meshes;
    int32_t points;     // of the first mesh
    int32_t triangles;  // of the first mesh
    int32_t mapChannels;  // with a triangle per geometry triangle
    int32_t frames;
  } cases[] = {
      // Its UVs, its colour set, a constant colour and three scalars.
      {"maya_color_sets.abc", 2, 8, 12, 4, 1},
      {"blender_indexed_uvs.abc", 1, 8, 12, 1, 1},
      {"houdini_animated_mesh.abc", 1, 8, 12, 0, 24},
      {"maya_subd_cylinder.abc", 1, 42, 80, 0, 1},
  };
  for (const auto& c : cases) {
    AlembicMeshFile mesh;
    mesh.recordOptions().optionBlock[1] = 0;  // the subdivision surface unrefined
    const std::string path = std::string(ALEMBIC_DATA) + "/" + c.file;
    ASSERT_FALSE(mesh.init(path.c_str())) << c.file;
    EXPECT_EQ(mesh.getNumFrames(), c.frames) << c.file;
    int32_t meshes = 0;
    for (int32_t i = 0; i < mesh.getNumVoxels(); ++i) {
      // Skips voxels that are not meshes, such as the preview, so that `meshes` counts meshes
      // alone.
      if (!(mesh.getVoxelFlags(i) & kVoxelMesh)) continue;
      MeshVoxel* voxel = mesh.getVoxel(i, nullptr);
      ASSERT_TRUE(voxel) << c.file << " voxel " << i;
      // The increment comes after the comparison, so the detailed counts are checked for the first
      // mesh, and the later ones just have to load.
      if (meshes++ == 0) {
        EXPECT_EQ(valuesOf<Vector>(*voxel, 0).size(), static_cast<size_t>(c.points)) << c.file;
        EXPECT_EQ(valuesOf<Corner>(*voxel, 1).size(), static_cast<size_t>(c.triangles)) << c.file;
        int32_t maps = 0;
        // Tries each possible number instead of stopping at the first gap. A map channel counts
        // when both its values and its triangles exist and there are as many triangles as in the
        // geometry.
        for (int32_t n = 0; n < ChannelId::kMaxMapChannels; ++n) {
          const MeshChannel* values = voxel->getChannel(static_cast<uint16_t>(ChannelId::kMapVertices + n));
          const MeshChannel* faces = voxel->getChannel(static_cast<uint16_t>(ChannelId::kMapTriangles + n));
          if (values && faces && faces->numElements == static_cast<uint32_t>(c.triangles)) ++maps;
        }
        EXPECT_EQ(maps, c.mapChannels) << c.file;
      }
      mesh.releaseVoxel(voxel, nullptr);
    }
    EXPECT_EQ(meshes, c.meshes) << c.file;
  }
}

// An archive's frames are counted at the rate it is played at; its own
// sampling rate is known from its samples.
TEST(AlembicRealMeshes, TheFrameCountFollowsThePlaybackRate) {
  AlembicMeshFile mesh;
  ASSERT_FALSE(mesh.init((std::string(ALEMBIC_DATA) + "/houdini_animated_mesh.abc").c_str()));
  EXPECT_DOUBLE_EQ(mesh.sampledFrameRate(), 30.0);
  // The numbers fit a span of 29/30 seconds: at 60 frames per second that is 58 steps, so 59
  // frames, and at 24 it is 23.2 steps, so 24 frames. The rate is changed on the open mesh,
  // without loading it again.
  for (const auto& [rate, frames] : {std::pair{24.0f, 24}, std::pair{30.0f, 30}, std::pair{60.0f, 59}}) {
    mesh.setFrameRate(rate);
    EXPECT_EQ(mesh.getNumFrames(), frames) << rate;
  }
  AlembicMeshFile still;
  ASSERT_FALSE(still.init((std::string(ALEMBIC_DATA) + "/maya_color_sets.abc").c_str()));
  EXPECT_EQ(still.sampledFrameRate(), 0.0) << "one sample is no rate";
}

TEST(AlembicRealMeshes, AnimatedPointsFollowTheirSamples) {
  AlembicMeshFile mesh;
  ASSERT_FALSE(mesh.init((std::string(ALEMBIC_DATA) + "/houdini_animated_mesh.abc").c_str()));
  std::vector<std::vector<Vector>> frames;
  for (const float frame : {0.0f, 23.0f}) {
    mesh.setCurrentFrame(frame);
    // The frame number doubles as the sample code, so the two loads have different keys and cannot
    // share one voxel.
    MeshVoxel* voxel = mesh.getVoxel(0, static_cast<int32_t>(frame), nullptr, nullptr);
    ASSERT_TRUE(voxel);
    // The points are copied out, because the voxel is released before the frames are compared.
    frames.push_back(valuesOf<Vector>(*voxel, 0));
    mesh.releaseVoxel(voxel, nullptr);
  }
  // Rules out two empty results, and pins the count, before the frames are compared.
  ASSERT_EQ(frames[0].size(), 8u);
  EXPECT_NE(frames[0], frames[1]);
}

// Threads loading and releasing random keys at once: each key is built
// once while any thread holds it, and every holder sees the same voxel.
TEST(AlembicLoadConcurrency, EightThreadsShareEachHeldVoxel) {
  AlembicMeshFile mesh;
  ASSERT_FALSE(mesh.init((std::string(ALEMBIC_DATA) + "/maya_color_sets.abc").c_str()));
  constexpr int kKeys = 6;
  // The test's own record of who holds a key. `lock` guards the other two fields; `voxel` means
  // something only while `holders` is above 0.
  struct Held {
    std::mutex lock;
    MeshVoxel* voxel = nullptr;
    int holders = 0;
  };
  // One record for each of 6 sample codes of 2 voxels; voxel 1 with code 2 is entry 1 * 6 + 2 = 8.
  std::array<Held, kKeys * 2> held;
  // The threads only count, atomically; the checks are made on the main thread once the others
  // have finished.
  std::atomic<int> mismatches{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // A fixed seed per thread repeats the same keys in each run; what varies is how the threads
      // interleave.
      std::mt19937 random(static_cast<uint32_t>(t) * 7919u + 1u);
      for (int round = 0; round < 300; ++round) {
        const int voxel = static_cast<int>(random() % 2);
        const int code = static_cast<int>(random() % kKeys);
        Held& key = held[static_cast<size_t>(voxel * kKeys + code)];
        // Called without holding the record's lock, so that several threads can ask for the same
        // key at the same moment.
        MeshVoxel* loaded = mesh.getVoxel(voxel, code, nullptr, nullptr);
        if (!loaded || !loaded->getChannel(ChannelId::kVertices)) {
          ++failures;
          continue;
        }
        {
          const std::lock_guard hold(key.lock);
          // The first holder notes the pointer. While the count is above 0 somebody still holds
          // the voxel, so a different pointer can only mean that the key was built a second time.
          if (key.holders++ == 0)
            key.voxel = loaded;
          else if (key.voxel != loaded)
            ++mismatches;
        }
        // Lets other threads run while this one holds the voxel, which makes shared holds more
        // likely.
        std::this_thread::yield();
        {
          // The count must drop before releaseVoxel. The other way round, the voxel could be freed
          // and built anew while the record still listed a holder, and the next thread would
          // report a false mismatch.
          const std::lock_guard hold(key.lock);
          --key.holders;
        }
        mesh.releaseVoxel(loaded, nullptr);
      }
    });
  }
  // The threads use the mesh and the records by reference, so they must end before either goes out
  // of scope and before the counts are read.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace

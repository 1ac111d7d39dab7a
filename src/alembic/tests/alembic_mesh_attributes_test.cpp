// Velocities and user attributes of Alembic meshes, read through the mesh
// file's load of writer-made archives.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "abc_test_writer.h"
#include "alembic/alembic_attributes.h"
#include "alembic/alembic_mesh_file.h"
#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_voxel.h"

namespace abc_attributes_test {

using namespace KUtils;
using namespace abc_test;
using Alembic::Util::kFloat32POD;
using Alembic::Util::kInt32POD;

// Copies a channel's payload into a vector of T, so the result stays valid after the voxel's data
// is freed. A channel that is absent and one without data both give an empty vector, which lets a
// test treat "no channel" as a plain empty value. The count is the byte size divided by sizeof(T):
// 48 bytes read as int32_t give 12 values.
template <class T>
std::vector<T> valuesOf(const MeshVoxel& voxel, uint16_t id) {
  const MeshChannel* channel = voxel.getChannel(id);
  if (!channel || !channel->data) return {};
  std::vector<T> values(channel->payloadSize() / sizeof(T));
  std::memcpy(values.data(), channel->data, values.size() * sizeof(T));
  return values;
}

// Four points (a quad) with `own` in the schema and `params` as its
// arbitrary parameters.
Object quadObject(std::vector<Property> own, std::vector<Property> params) {
  // P holds 12 floats at three per point, so four points, and the single face count of 4 uses up
  // the four indices. A test that hands in per-point values therefore needs four of them to match.
  std::vector<Property> geom = {array<float>("P", kFloat32POD, 3, {{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}}, 0, "interpretation=point"),
                                array<int32_t>(".faceIndices", kInt32POD, 1, {{0, 1, 2, 3}}),
                                array<int32_t>(".faceCounts", kInt32POD, 1, {{4}})};
  // These land directly in ".geom" beside P, where a schema property such as ".velocities"
  // belongs; `params` go one compound deeper.
  geom.insert(geom.end(), own.begin(), own.end());
  // The compound is left out when there are no parameters, so those archives have no
  // ".arbGeomParams" at all. `params` was passed by value, so moving from it does not touch the
  // caller's list.
  if (!params.empty()) geom.push_back(compound(".arbGeomParams", std::move(params)));
  return Object{"quad", "schema=AbcGeom_PolyMesh_v1;schemaObjTitle=AbcGeom_PolyMesh_v1:.geom",
                {compound(".geom", geom, "schema=AbcGeom_PolyMesh_v1")}, {}, {}};
}

// `count` float triples (x, 0, 0).
std::vector<float> along(float x, size_t count = 4) {
  // Starts from zeros and writes every third float: along(3) gives 3, 0, 0 four times over, 12
  // floats in all.
  std::vector<float> values(3 * count, 0.0f);
  for (size_t i = 0; i < values.size(); i += 3) values[i] = x;
  return values;
}

// A per-point vector attribute with the same x for each value. A `count` other than 4 makes it
// disagree with the quad's four points.
Property vectors(const std::string& name, float x, size_t count = 4) {
  return array<float>(name, kFloat32POD, 3, {along(x, count)}, 0, "interpretation=vector;geoScope=vtx;isGeomParam=true");
}

// Gives each test a temporary folder for its archives. The folder is named after the fixture's
// address, is made by the first call of file() and goes away with its contents in TearDown.
class AlembicMeshAttributes : public testing::Test {
 protected:
  // Removing a folder that was never made is not an error, so a test may end without having
  // written a file.
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // Writes the objects as one archive and returns its path. The running number gives a0.abc,
  // a1.abc and so on, so a loop over cases does not overwrite an archive it wrote earlier.
  std::string file(std::vector<Object> objects) {
    Archive archive;
    archive.top.children = std::move(objects);
    std::filesystem::create_directories(folder_);
    const std::string path = (folder_ / ("a" + std::to_string(count_++) + ".abc")).string();
    const Bytes bytes = write(archive);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before a mesh opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  std::filesystem::path folder_ = std::filesystem::temp_directory_path() /
                                  ("pellorn_abc_attributes_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
  int count_ = 0;
};

TEST_F(AlembicMeshAttributes, VelocitiesComeFromTheSchemaOrTheNamedAttribute) {
  // Where a channel is expected, its x is the chosen attribute's x times the multiplier times the
  // step: the "multiplier 2" row gives 1 * 2 * 0.5 = 1. The rows use different x values for
  // competing attributes, so the result tells which one was taken.
  const struct {
    const char* what;
    std::vector<Property> own, params;
    const char* fileName;
    float multiplier, step;
    float expected;  // x of channel 7's first value; NaN for no channel
  } cases[] = {
      {"schema over v", {vectors(".velocities", 1)}, {vectors("v", 2)}, nullptr, 1, 0.5f, 0.5f},
      {"the file's name wins", {vectors(".velocities", 1)}, {vectors("v", 2)}, "v", 1, 0.5f, 1.0f},
      {"a missing file name falls back", {vectors(".velocities", 1)}, {}, "missing", 1, 0.5f, 0.5f},
      {"colours are velocities",
       {},
       {array<float>("velocity", kFloat32POD, 3, {along(3)}, 0, "interpretation=rgb;geoScope=vtx;isGeomParam=true")},
       nullptr, 1, 1.0f, 3.0f},
      {"pairs are skipped",
       {},
       {array<float>("velocity", kFloat32POD, 2, {std::vector<float>(8, 9.0f)}, 0, "interpretation=vector;isGeomParam=true"),
        vectors("Velocity", 4)},
       nullptr, 1, 1.0f, 4.0f},
      {"multiplier 2", {vectors(".velocities", 1)}, {}, nullptr, 2, 0.5f, 1.0f},
      {"step 0", {vectors(".velocities", 1)}, {}, nullptr, 1, 0.0f, 0.0f},
      {"one value too many", {}, {vectors("v", 2, 5)}, nullptr, 1, 1.0f, NAN},
  };
  for (const auto& c : cases) {
    AlembicMeshFile mesh;
    mesh.recordOptions().velocityScale = c.multiplier;
    // Set before init, and left alone for rows without a name, which then run with the option's
    // default.
    if (c.fileName) mesh.recordOptions().velocityChannelName = CharString(c.fileName);
    ASSERT_FALSE(mesh.init(file({quadObject(c.own, c.params)}).c_str())) << c.what;
    // Calls build on the voxel itself rather than getVoxel, because time and step can be passed
    // directly. The result belongs to the caller: freeData releases the channels and the
    // unique_ptr deletes the object.
    std::unique_ptr<MeshVoxel> voxel(mesh.voxels()[0]->build(0, 0.0, c.step));
    ASSERT_TRUE(voxel) << c.what;
    const std::vector<Vector> v = valuesOf<Vector>(*voxel, ChannelId::kVelocities);
    // NaN is not equal to itself, so the "no channel" rows have to be picked out with isnan rather
    // than with a comparison.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(v.empty()) << c.what;
    } else {
      ASSERT_EQ(v.size(), 4u) << c.what;
      // Looks at the last of the four values, so a conversion that stopped early would show.
      EXPECT_EQ(v[3], (Vector{c.expected, 0, 0})) << c.what;
      // The velocities have no triangles of their own; they are indexed through the geometry's,
      // one value per point.
      EXPECT_EQ(voxel->getChannel(ChannelId::kVelocities)->indexChannelId, ChannelId::kTriangles) << c.what;
    }
    voxel->freeData();
  }
}

TEST_F(AlembicMeshAttributes, SchemaVelocitiesAreSharedWithTheVelocityMapChannel) {
  AlembicMeshFile mesh;
  ASSERT_FALSE(mesh.init(file({quadObject({vectors(".velocities", 2)}, {})}).c_str()));
  bool has = false;
  ASSERT_FALSE(mesh.checkHasVelocities(has));
  EXPECT_TRUE(has);
  const int32_t c = mesh.getMapChannelIndex("velocity", 1);
  ASSERT_GE(c, 0);
  // A step of 1 keeps the stored value, so the x of 2 written above can be compared directly
  // further down.
  std::unique_ptr<MeshVoxel> voxel(mesh.voxels()[0]->build(0, 0.0, 1.0f));
  ASSERT_TRUE(voxel);
  const MeshChannel* velocities = voxel->getChannel(ChannelId::kVelocities);
  // getMapChannelIndex gives a map channel number, not a channel id; the id of its values is
  // kMapVertices plus that number.
  const MeshChannel* alias = voxel->getChannel(static_cast<uint16_t>(ChannelId::kMapVertices + c));
  ASSERT_TRUE(velocities && alias);
  // The same pointer, not just equal values: the map channel refers to the velocities' buffer
  // instead of holding a copy.
  EXPECT_EQ(alias->data, velocities->data);
  // One buffer may have one owner. If the second channel carried the ownership flag too, freeData
  // would release the same memory twice.
  EXPECT_FALSE(alias->flags & MeshChannel::kOwnsData);
  EXPECT_EQ(valuesOf<Vector>(*voxel, alias->id).front(), (Vector{2, 0, 0}));
  voxel->freeData();  // frees the shared values once
}

// A numeric scalar property of one value.
template <class T>
Property number(const std::string& name, Alembic::Util::PlainOldDataType pod, T value) {
  // The outer braces are the list of samples, the inner ones the values of a single sample.
  return scalar<T>(name, pod, 1, {{value}});
}

// Builds the string property by hand: one sample made of the encoded text and a dimension of {1},
// for one string.
Property strings(const std::string& name, const std::string& value) {
  Property property{name, 2, Alembic::Util::kStringPOD, 1, 0, {}, {}, {}};
  property.samples.push_back({stringBytes({value}), {1}});
  return property;
}

TEST_F(AlembicMeshAttributes, UserAttributesBecomeOneText) {
  using namespace Alembic::Util;
  // Numbers are written with six significant digits, so 2^40 = 1099511627776 becomes 1.09951e+12
  // and a million 1e+06. The int8 row makes sure that -3 is written as a number and not as a
  // character.
  const struct {
    const char* what;
    std::vector<Property> params;
    const char* text;  // null: no channel 13
  } cases[] = {
      {"number, colour, string",
       {array<float>("keloUserScalar_a", kFloat32POD, 1, {{0.25f}}),
        array<float>("keloUserColor_c", kFloat32POD, 3, {{1, 0.5f, 0}}, 0, "interpretation=rgb;isGeomParam=true"),
        strings("keloUserString_s", "hi")},
       "a=0.25;c=1,0.5,0;s=hi;"},
      {"raw text", {strings("keloUserAttributes", "x=1;y=2")}, "x=1;y=2;"},
      {"raw text ending in ;", {strings("keloUserAttributes", "x=1;")}, "x=1;"},
      {"underscores in the name", {number<float>("keloUserScalar_my_attr", kFloat32POD, 1.5f)}, "my_attr=1.5;"},
      {"vectors are skipped", {vectors("keloUserVector_v", 1, 1)}, nullptr},
      {"int8", {number<int8_t>("keloUserScalar_i", kInt8POD, -3)}, "i=-3;"},
      {"uint64", {number<uint64_t>("keloUserScalar_u", kUint64POD, uint64_t{1} << 40)}, "u=1.09951e+12;"},
      {"a float of 0 is written", {number<float>("keloUserScalar_z", kFloat32POD, 0.0f)}, "z=0;"},
      {"a million", {number<double>("keloUserScalar_m", kFloat64POD, 1e6)}, "m=1e+06;"},
      {"other prefixes", {number<float>("userScalar_a", kFloat32POD, 1.0f), number<float>("keloUserScalar", kFloat32POD, 1.0f)}, nullptr},
  };
  for (const auto& c : cases) {
    AlembicMeshFile mesh;
    // The error is kept in a variable so that its text can go into the failure message.
    const ErrorCode error = mesh.init(file({quadObject({}, c.params)}).c_str());
    ASSERT_FALSE(error) << c.what << ": " << error.toString().ptr();
    std::unique_ptr<MeshVoxel> voxel(mesh.voxels()[0]->build(0, 0.0, 0.0f));
    ASSERT_TRUE(voxel) << c.what;
    const MeshChannel* text = voxel->getChannel(13);
    if (!c.text) {
      EXPECT_FALSE(text) << c.what;
    } else {
      ASSERT_TRUE(text) << c.what;
      EXPECT_STREQ(reinterpret_cast<const char*>(text->data), c.text) << c.what;
      EXPECT_EQ(text->numElements, 1u);
      // The text is one element whose size counts the terminating null: "x=1;" has an element size
      // of 5. The string comparison above relies on that terminator.
      EXPECT_EQ(text->elementSize, std::strlen(c.text) + 1);
      // The ownership bit is masked out, so the remaining bits must be exactly the channel's kind.
      EXPECT_EQ(text->flags & ~MeshChannel::kOwnsData, MeshChannel::kOtherData);
    }
    voxel->freeData();
  }
}

TEST_F(AlembicMeshAttributes, UserNumbersIgnoreADecimalCommaLocale) {
  // A locale whose decimal point is ",", as a German LC_NUMERIC has.
  const std::string dir = folder_.string();
  std::filesystem::create_directories(folder_);
  std::ofstream(folder_ / "comma.def") << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\nLC_NUMERIC\ndecimal_point \",\"\n"
                                          "thousands_sep \".\"\ngrouping 3\nEND LC_NUMERIC\n";
  const std::string localedef =
      "localedef -c -i '" + dir + "/comma.def' -f ANSI_X3.4-1968 '" + dir + "/de_comma' >/dev/null 2>&1";
  // A result of -1 means that no process could be started. A localedef that is absent or fails
  // still returns normally here and shows up below, when setlocale does not find the locale.
  if (std::system(localedef.c_str()) == -1) GTEST_SKIP() << "localedef cannot run";
  // LOCPATH points setlocale at the folder with the locale just made. It is cleared right after
  // the lookup, so later lookups do not search a folder that TearDown removes.
  setenv("LOCPATH", dir.c_str(), 1);
  const bool comma = std::setlocale(LC_NUMERIC, "de_comma") != nullptr;
  unsetenv("LOCPATH");
  if (!comma) GTEST_SKIP() << "no decimal-comma locale";
  char printed[16];
  // Prints under the new locale as a control: "0,25" proves that the comma was in force, without
  // which the text check below would pass for no reason.
  std::snprintf(printed, sizeof printed, "%g", 0.25);
  const std::string localePrinted = printed;
  AlembicMeshFile mesh;
  // The result is stored, not asserted: an ASSERT here would leave the function with the comma
  // locale still set and carry it into later tests.
  const bool opened = !mesh.init(file({quadObject({}, {array<float>("keloUserScalar_a", kFloat32POD, 1, {{0.25f}}),
                                                         number<double>("keloUserScalar_b", Alembic::Util::kFloat64POD, 12345.5)})})
                                      .c_str());
  std::unique_ptr<MeshVoxel> voxel(opened ? mesh.voxels()[0]->build(0, 0.0, 0.0f) : nullptr);
  // Back to "C" before the first check that can leave the function. The archive is read and the
  // voxel built by now, so the text was produced under the comma locale.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(localePrinted, "0,25");
  ASSERT_TRUE(voxel);
  EXPECT_STREQ(reinterpret_cast<const char*>(voxel->getChannel(13)->data), "a=0.25;b=12345.5;");
  voxel->freeData();
}

}  // namespace abc_attributes_test

// The user's road: Alembic caches rendered by the console program headless,
// named by a scene's mesh-file geometry or opened on their own; an archive
// that cannot be read is reported with its reason and the rest renders.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QColor>
#include <QImage>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>
#include <string>
#include <tuple>

#include "abc_test_writer.h"
#include "console_render.h"
#include "sweeping_cube_archive.h"

namespace {

using namespace abc_test;

// A camera at z = 6 looking down -z at the origin, a lit material and a
// node drawing `proxy` with the mesh-file settings `settings` (JSON members
// after the file name), lit by a key light of `intensity`.
QByteArray sceneNaming(const std::string& proxy, const std::string& settings = {}, int intensity = 30) {
  return QByteArray::fromStdString(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,6]}, "fov": 0.9}},
{"type": "LightRectangle", "name": "key", "params": {"transform": {"transform": [2,0,0, 0,2,0, 0,0,1, 0,0,8]}, "intensity": )" + std::to_string(intensity) + R"(}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [0.05, 0.05, 0.08, 1]}, "intensity": 0.2}},
{"type": "BRDFDiffuse", "name": "red_brdf", "params": {"color": {"color": [0.8, 0.3, 0.2]}}},
{"type": "MtlSingleBRDF", "name": "red", "params": {"brdf": {"plugin": "red_brdf"}}},
{"type": "GeomMeshFile", "name": "proxy", "params": {"file": ")" +
                                   proxy + "\"" + settings + R"(}},
{"type": "Node", "name": "thing", "params": {"geometry": {"plugin": "proxy"}, "material": {"plugin": "red"},
  "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,0]}}}]})");
}

// A cube of edge 2 around the origin, its quads clockwise seen from
// outside as Alembic stores them, with a UV per corner.
struct Cube {
  const char* name;
  float x;  // of its centre
  bool hidden = false;
};

// A properties digest that, as a writer's content digest does, differs
// between cubes at different places and matches between equal ones.
std::array<uint8_t, 32> cubeDigest(float x) {
  std::array<uint8_t, 32> digest{};
  std::memcpy(digest.data(), &x, sizeof x);
  digest[15] = 1;
  return digest;
}

const std::string kMeshSchema = "AbcGeom_PolyMesh_v1";
const std::string kMeshMetaData = "schema=" + kMeshSchema + ";schemaObjTitle=" + kMeshSchema + ":.geom";

// The polygon-mesh properties of a cube of edge 2 centred at (x, 0, 0).
Property cubeGeometry(float x) {
  using Alembic::Util::kFloat32POD;
  using Alembic::Util::kInt32POD;
  using Alembic::Util::kUint32POD;
  std::vector<float> points = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1};
  for (size_t i = 0; i < points.size(); i += 3) points[i] += x;
  const std::vector<int32_t> indices = {0, 1, 2, 3, 4, 7, 6, 5, 0, 4, 5, 1, 2, 6, 7, 3, 1, 5, 6, 2, 0, 3, 7, 4};
  std::vector<uint32_t> uvIndices;
  for (uint32_t f = 0; f < 6; ++f)
    for (uint32_t c = 0; c < 4; ++c) uvIndices.push_back(c);
  return compound(".geom",
                  {array<float>("P", kFloat32POD, 3, {points}, 0, "interpretation=point"),
                   array<int32_t>(".faceIndices", kInt32POD, 1, {indices}),
                   array<int32_t>(".faceCounts", kInt32POD, 1, {{4, 4, 4, 4, 4, 4}}),
                   scalar<double>(".selfBnds", Alembic::Util::kFloat64POD, 6, {{x - 1, -1, -1, x + 1, 1, 1}}, 0,
                                  "interpretation=box"),
                   compound("uv",
                            {array<float>(".vals", kFloat32POD, 2, {{0, 0, 1, 0, 1, 1, 0, 1}}),
                             array<uint32_t>(".indices", kUint32POD, 1, {uvIndices})},
                            "podName=float32_t;podExtent=2;geoScope=fvr;isGeomParam=true;interpretation=vector")},
                  "schema=" + kMeshSchema);
}

Bytes cubeArchive(const std::vector<Cube>& cubes = {{"cube", 0.0f}}) {
  Archive archive;
  for (const Cube& cube : cubes) {
    std::vector<Property> properties;
    // An object the archive hides.
    if (cube.hidden) properties.push_back(scalar<int8_t>("visible", Alembic::Util::kInt8POD, 1, {{0}}));
    properties.push_back(cubeGeometry(cube.x));
    archive.top.children.push_back(Object{cube.name, kMeshMetaData, properties, {}, cubeDigest(cube.x)});
  }
  return write(archive);
}

// One cube at the origin placed twice, by transforms moving it to x = -2.2
// and x = 2.2: equal meshes with equal digests, the second an instance of
// the first when the file instances.
Bytes placedTwiceArchive() {
  Archive archive;
  archive.timeSamplings.push_back(TimeSamplingRecord{1.0, {0.0}});
  const Object shape{"shape", kMeshMetaData, {cubeGeometry(0.0f)}, {}, cubeDigest(0.0f)};
  for (const auto& [name, x] : {std::pair{"left", -2.2}, std::pair{"right", 2.2}})
    archive.top.children.push_back(
        Object{name, "schema=AbcGeom_Xform_v3", {xformOf({0x10}, {{x, 0, 0}}, {{1}})}, {shape}, {}});
  return write(archive);
}

// A cube of edge 2 moving along x at `speed` units a second, whose
// topology changes between its two samples (quads, then triangles), beside
// a curves object and a points object. Samples at 0 and a 24th of a second.
Bytes movingArchive(float speed) {
  using Alembic::Util::kFloat32POD;
  using Alembic::Util::kFloat64POD;
  using Alembic::Util::kInt32POD;
  using Alembic::Util::kUint64POD;
  const std::vector<float> corners = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1};
  const std::vector<int32_t> quads = {0, 1, 2, 3, 4, 7, 6, 5, 0, 4, 5, 1, 2, 6, 7, 3, 1, 5, 6, 2, 0, 3, 7, 4};
  std::vector<int32_t> triangles;
  for (size_t f = 0; f < quads.size(); f += 4)
    triangles.insert(triangles.end(), {quads[f], quads[f + 1], quads[f + 2], quads[f], quads[f + 2], quads[f + 3]});
  std::vector<float> later = corners;
  for (size_t i = 0; i < later.size(); i += 3) later[i] += speed / 24;
  std::vector<float> velocity;
  for (size_t i = 0; i < 8; ++i) velocity.insert(velocity.end(), {speed, 0, 0});
  Archive archive;
  archive.timeSamplings.push_back(TimeSamplingRecord{1.0 / 24, {0.0}});
  const std::string mesh = "AbcGeom_PolyMesh_v1", curves = "AbcGeom_Curve_v2", points = "AbcGeom_Points_v1";
  archive.top.children.push_back(Object{
      "mover", "schema=" + mesh + ";schemaObjTitle=" + mesh + ":.geom",
      {compound(".geom",
                {array<float>("P", kFloat32POD, 3, {corners, later}, 1, "interpretation=point"),
                 array<int32_t>(".faceIndices", kInt32POD, 1, {quads, triangles}, 1),
                 array<int32_t>(".faceCounts", kInt32POD, 1, {std::vector<int32_t>(6, 4), std::vector<int32_t>(12, 3)}, 1),
                 array<float>(".velocities", kFloat32POD, 3, {velocity, velocity}, 1, "interpretation=vector"),
                 scalar<double>(".selfBnds", kFloat64POD, 6, {{-1, -1, -1, 1, 1, 1}}, 0, "interpretation=box")},
                "schema=" + mesh)},
      {},
      {}});
  archive.top.children.push_back(Object{
      "hair", "schema=" + curves + ";schemaObjTitle=" + curves + ":.geom",
      {compound(".geom", {array<float>("P", kFloat32POD, 3, {{3, -1, 0, 3, 0, 0, 3, 1, 0}}, 0, "interpretation=point"),
                          array<int32_t>("nVertices", kInt32POD, 1, {{3}})},
                "schema=" + curves)},
      {},
      {}});
  archive.top.children.push_back(Object{
      "dust", "schema=" + points + ";schemaObjTitle=" + points + ":.geom",
      {compound(".geom", {array<float>("P", kFloat32POD, 3, {{-3, 1, 0, -3, -1, 0}}, 0, "interpretation=point"),
                          array<uint64_t>(".pointIds", kUint64POD, 1, {{1, 2}})},
                "schema=" + points)},
      {},
      {}});
  return write(archive);
}

class AlembicScene : public console_test::ConsoleRender {
 protected:
  std::string writeCube(const char* name, const std::vector<Cube>& cubes = {{"cube", 0.0f}}) const {
    const std::string path = home.filePath(name).toStdString();
    const Bytes bytes = cubeArchive(cubes);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  // The mesh covers the middle of the picture and not its edges.
  static void expectMeshInMiddle(const QImage& png) {
    ASSERT_EQ(png.size(), QSize(64, 48));
    const QRgb middle = png.pixel(32, 24);
    for (const QPoint edge : {QPoint(0, 24), QPoint(63, 24), QPoint(32, 0), QPoint(32, 47)})
      EXPECT_NE(middle, png.pixel(edge)) << edge.x() << "," << edge.y();
  }
  // Renders a scene naming `proxy` (beside the scene) into `image`.
  void renderProxy(const std::string& proxy, const QString& image, const QStringList& options = {},
                   const std::string& settings = {}, int intensity = 30) {
    const QString scene = home.filePath("thing.klscene");
    writeText(scene, sceneNaming(proxy, settings, intensity));
    QByteArray out;
    ASSERT_EQ(render(scene, image, out, options), 0) << out.toStdString();
  }
};

TEST_F(AlembicScene, AWriterMadeCubeIsDrawnFromTheScene) {
  const std::string cube = writeCube("cube.abc");
  const QString image = home.filePath("alembic_mesh.png");
  renderProxy("cube.abc", image);
  expectMeshInMiddle(QImage(image));
  keep(image, "alembic_mesh.png");
  EXPECT_TRUE(log().contains(("Loaded '" + cube + "' | 8 Unique vertices | 12 Unique faces | 1 Voxels").c_str()))
      << log().toStdString();
}

TEST_F(AlembicScene, ObjectsTheArchiveHidesAreLeftOut) {
  // The hidden cube stands in the middle of the picture, the shown one off
  // to the right.
  const std::string path = writeCube("two.abc", {{"shown", 2.2f}, {"hidden", 0.0f, true}});
  const QString image = home.filePath("alembic_hidden.png");
  renderProxy("two.abc", image);
  const QImage png(image);
  ASSERT_EQ(png.size(), QSize(64, 48));
  EXPECT_EQ(png.pixel(32, 24), png.pixel(2, 24));  // the sky where the hidden cube is
  EXPECT_NE(png.pixel(52, 24), png.pixel(2, 24));
  EXPECT_TRUE(log().contains(("Loaded '" + path + "' | 8 Unique vertices | 12 Unique faces | 1 Voxels").c_str()))
      << log().toStdString();
}

// The plug-in's object path reads one object of the archive with its
// descendants; a path the archive does not hold is reported.
TEST_F(AlembicScene, TheObjectPathReadsOnlyThatObject) {
  const std::string path = writeCube("pair.abc", {{"left", -2.2f}, {"right", 2.2f}});
  const QString image = home.filePath("alembic_object_path.png");
  renderProxy("pair.abc", image, {}, R"(, "object_path": "/right")");
  const QImage png(image);
  ASSERT_EQ(png.size(), QSize(64, 48));
  const QRgb sky = png.pixel(32, 24);
  EXPECT_NE(png.pixel(52, 24), sky);
  EXPECT_EQ(png.pixel(12, 24), sky);
  EXPECT_TRUE(log().contains(("Loaded '" + path + "' | 8 Unique vertices | 12 Unique faces | 1 Voxels").c_str()))
      << log().toStdString();

  // A path the archive does not hold draws nothing of it: the run fails
  // saying so, and writes no picture without it.
  const QString missing = home.filePath("alembic_object_missing.png");
  writeText(home.filePath("thing.klscene"), sceneNaming("pair.abc", R"(, "object_path": "/nowhere")", 30));
  QByteArray out;
  EXPECT_EQ(render(home.filePath("thing.klscene"), missing, out), 1) << out.toStdString();
  EXPECT_TRUE(out.contains("is not drawn!\n") && out.contains("Can't find Alembic object \"/nowhere\""))
      << out.toStdString();
  EXPECT_FALSE(QFile::exists(missing));
}

// Archives named as layers merge over the file: an object only a layer
// holds is drawn beside the file's own; a layer no file answers is skipped.
TEST_F(AlembicScene, LayersAddTheirObjectsToTheFilesOwn) {
  writeCube("base.abc", {{"left", -2.2f}});
  writeCube("over.abc", {{"right", 2.2f}});
  const auto sides = [&](const std::string& settings, const char* name) {
    const QString image = home.filePath(name);
    renderProxy("base.abc", image, {}, settings);
    const QImage png(image);
    const QRgb sky = png.pixel(32, 24);
    return std::pair{png.pixel(12, 24) != sky, png.pixel(52, 24) != sky};
  };
  EXPECT_EQ(sides({}, "alembic_no_layers.png"), std::pair(true, false));
  EXPECT_EQ(sides(R"(, "alembic_layers": {"strings": ["over.abc", "missing.abc"]})", "alembic_layers.png"),
            std::pair(true, true))
      << log().toStdString();
  keep(home.filePath("alembic_layers.png"), "alembic_layers.png");
}

// An object the file keeps as an instance of an equal one is drawn where
// its own transform puts it.
TEST_F(AlembicScene, AnInstancedDuplicateIsDrawnWhereItsTransformPutsIt) {
  const std::string path = home.filePath("twice.abc").toStdString();
  const Bytes bytes = placedTwiceArchive();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (const char* instancing : {R"(, "instancing": 1)", R"(, "instancing": 0)"}) {
    const QString image = home.filePath("alembic_instanced.png");
    renderProxy("twice.abc", image, {}, instancing);
    const QImage png(image);
    ASSERT_EQ(png.size(), QSize(64, 48));
    const QRgb sky = png.pixel(32, 24);
    EXPECT_NE(png.pixel(12, 24), sky) << instancing;
    EXPECT_NE(png.pixel(52, 24), sky) << instancing;
  }
}

// The plug-in's visibility lists leave objects out, or keep them alone, by
// name, path of a group above them or id.
TEST_F(AlembicScene, VisibilityListsChooseTheObjectsDrawn) {
  writeCube("pair.abc", {{"left", -2.2f}, {"right", 2.2f}});
  const std::string path = home.filePath("twice.abc").toStdString();
  const Bytes bytes = placedTwiceArchive();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const struct {
    const char* file;
    const char* settings;
    bool left, right;
  } cases[] = {
      {"pair.abc", R"("visibility_list_names": {"strings": ["right"]})", true, false},
      {"pair.abc", R"("visibility_lists_type": 1, "visibility_list_names": {"strings": ["/right"]})", false, true},
      {"pair.abc", R"("visibility_list_ids": {"ints": [0]})", false, true},
      {"pair.abc", R"("hair_visibility_list_names": {"strings": ["right"]})", true, true},
      // A group's path hides the instance below it and keeps its source.
      {"twice.abc", R"("visibility_list_names": {"strings": ["/right"]})", true, false},
      {"twice.abc", R"("visibility_list_names": {"strings": ["/left"]})", false, true},
  };
  for (const auto& c : cases) {
    const QString image = home.filePath("alembic_visibility.png");
    renderProxy(c.file, image, {}, std::string(", ") + c.settings);
    const QImage png(image);
    ASSERT_EQ(png.size(), QSize(64, 48));
    const QRgb sky = png.pixel(32, 24);
    EXPECT_EQ(png.pixel(12, 24) != sky, c.left) << c.file << " " << c.settings;
    EXPECT_EQ(png.pixel(52, 24) != sky, c.right) << c.file << " " << c.settings;
  }
}

// Archives opened on their own hold no camera: the view frames what they
// hold, however small, in the middle of the picture.
TEST_F(AlembicScene, AnArchiveOpenedOnItsOwnIsDrawnInTheMiddle) {
  const std::string cube = writeCube("alone.abc");
  const QString cylinder = home.filePath("cylinder.abc");
  ASSERT_TRUE(QFile::copy(QString(ALEMBIC_DATA) + "/maya_subd_cylinder.abc", cylinder));
  for (const auto& [file, shot] : {std::pair{QString::fromStdString(cube), "alembic_alone.png"},
                                   std::pair{cylinder, "alembic_alone_cylinder.png"}}) {
    const QString image = home.filePath(shot);
    QByteArray out;
    ASSERT_EQ(render(file, image, out), 0) << out.toStdString();
    expectMeshInMiddle(QImage(image));
    keep(image, shot);
    EXPECT_TRUE(log().contains(("Loaded '" + file.toStdString() + "' | ").c_str())) << log().toStdString();
  }
}

// An archive's refinement is bounded as a mesh cache's is: a level whose
// faces would pass 32-bit indices is not made, and the mesh is drawn as
// read; one that fits refines it.
TEST_F(AlembicScene, ARefinementTooLargeForTheIndicesLeavesTheMeshAsRead) {
  const std::string cube = writeCube("cube.abc");
  struct Case {
    int level;
    const char* counts;
    bool skipped;  // and said so
  };
  for (const Case& c : {Case{30, "8 Unique vertices | 12 Unique faces", true}, Case{2, "| 192 Unique faces", false}}) {
    const QString image = home.filePath("refined.png");
    renderProxy("cube.abc", image, {}, R"(, "subdiv_all_meshes": 1, "subdiv_level": )" + std::to_string(c.level));
    expectMeshInMiddle(QImage(image));
    EXPECT_TRUE(log().contains(("Loaded '" + cube + "' | ").c_str())) << c.level << log().toStdString();
    EXPECT_TRUE(log().contains(c.counts)) << c.level << log().toStdString();
    const std::string skipped = cube + ": Alembic object \"/cube\" is too large to subdivide 30 times: drawn as it is";
    EXPECT_EQ(log().contains(skipped.c_str()), c.skipped) << c.level << log().toStdString();
  }
}

TEST_F(AlembicScene, AnOgawaArchiveOfAnotherProgramIsDrawn) {
  const QString copy = home.filePath("blender.abc");
  ASSERT_TRUE(QFile::copy(QString(ALEMBIC_DATA) + "/blender_indexed_uvs.abc", copy));
  const QString image = home.filePath("alembic_blender.png");
  renderProxy("blender.abc", image);
  expectMeshInMiddle(QImage(image));
  keep(image, "alembic_blender.png");
  EXPECT_TRUE(log().contains(("Loaded '" + copy.toStdString() + "' | 8 Unique vertices | 12 Unique faces").c_str()))
      << log().toStdString();
}

// The scene loads without the archive, and the run, which would draw a
// picture without it, fails saying which file it lost.
TEST_F(AlembicScene, AnArchiveThatCannotBeReadSaysWhyAndFailsTheRun) {
  const QString copy = home.filePath("old.abc");
  ASSERT_TRUE(QFile::copy(QString(ALEMBIC_DATA) + "/hdf5_cube.abc", copy));
  const QString image = home.filePath("o.png");
  const QString scene = home.filePath("thing.klscene");
  writeText(scene, sceneNaming("old.abc", {}, 30));
  QByteArray out;
  EXPECT_EQ(render(scene, image, out), 1) << out.toStdString();
  const QByteArray text = log();
  const std::string path = copy.toStdString();
  EXPECT_TRUE(text.contains(("Failed to read proxy file " + path).c_str())) << text.toStdString();
  EXPECT_TRUE(text.contains(("Error reading Alembic archive for file \"" + path + "\"!").c_str())) << text.toStdString();
  EXPECT_TRUE(text.contains("HDF5 layout, which this build does not read")) << text.toStdString();
  const QByteArray failed = "ERROR: Part of the scene \"" + scene.toUtf8() + "\" is not drawn!\n";
  ASSERT_GE(out.indexOf(failed), 0) << out.toStdString();
  EXPECT_TRUE(out.mid(out.indexOf(failed) + failed.size()).split('\n').front().contains(
      ("Failed to read proxy file " + path).c_str()))
      << out.toStdString();
  EXPECT_FALSE(QFile::exists(image));
}

// Archives under a kilobyte a colleague may send whose mesh claims what it
// does not hold: one face of 2,147,483,646 corners with no face-index
// sample, 2^31 faces claimed by the face-count array's dimensions, and a
// face of -2^31 corners; the last again under a name of raw bytes (an
// escape sequence, bytes of no text). Each is refused before anything is
// allocated for it; the run fails, and the terminal says why after its
// error line, the name's bytes escaped, and never calls the refusal a
// memory failure.
TEST_F(AlembicScene, AMeshClaimingMoreFacesThanItsSamplesHoldIsRefusedWithItsReason) {
  using Alembic::Util::kFloat32POD;
  using Alembic::Util::kInt32POD;
  struct Case {
    const char* name;
    Sample faceCounts;
    std::string object;
    const char* reason;  // in the line after the error line
  };
  const Case cases[] = {
      {"one face of 2^31 - 2 corners", {bytesOf(std::vector<int32_t>{2147483646}), {}}, "claims",
       "has face counts its points do not hold"},
      {"2^31 faces", {bytesOf(std::vector<int32_t>{4}), {uint64_t{1} << 31}}, "claims",
       "array payload size differs from its dimensions"},
      {"a face of -2^31 corners", {bytesOf(std::vector<int32_t>{-2147483647 - 1}), {}}, "claims",
       "has face counts its points do not hold"},
      {"raw bytes in the name", {bytesOf(std::vector<int32_t>{-2147483647 - 1}), {}}, "cl\x1b[2Jai\n\xff\xfems",
       "Alembic object \"/cl\\x1B[2Jai\\x0A\\xFF\\xFEms\" of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Property counts = array<int32_t>(".faceCounts", kInt32POD, 1, {});
    counts.samples.push_back(c.faceCounts);
    const Property geometry = compound(
        ".geom",
        {array<float>("P", kFloat32POD, 3, {{-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}}, 0, "interpretation=point"),
         array<int32_t>(".faceIndices", kInt32POD, 1, {}), counts,
         scalar<double>(".selfBnds", Alembic::Util::kFloat64POD, 6, {{-1, -1, 0, 1, 1, 0}}, 0, "interpretation=box")},
        "schema=" + kMeshSchema);
    Archive archive;
    archive.top.children.push_back(Object{c.object, kMeshMetaData, {geometry}, {}, cubeDigest(0.0f)});
    const std::string path = home.filePath("claims.abc").toStdString();
    const Bytes bytes = write(archive);
    ASSERT_LT(bytes.size(), 1024u);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    QByteArray out;
    EXPECT_EQ(render(QString::fromStdString(path), home.filePath("o.png"), out), 1) << out.toStdString();
    const QByteArray failed = "ERROR: Failed to load scene file \"" + QByteArray::fromStdString(path) + "\"!\n";
    const qsizetype at = out.indexOf(failed);
    ASSERT_GE(at, 0) << out.toStdString();
    const QByteArray next = out.mid(at + failed.size()).split('\n').front();
    EXPECT_TRUE(next.contains(c.reason)) << out.toStdString();
    EXPECT_TRUE(next.contains(QByteArray::fromStdString(path))) << out.toStdString();
    for (const char* memory : {"insufficient GPU memory", "Safe GPU allocations", "Not enough memory"})
      EXPECT_FALSE(out.contains(memory)) << memory << "\n" << out.toStdString();
    // No byte of the name reaches the terminal or the log raw.
    const QByteArray logged = log();
    EXPECT_TRUE(logged.contains(c.reason)) << logged.toStdString();
    for (const QByteArray& text : {out, logged})
      for (const char raw : {'\x1b', '\xff', '\xfe'}) EXPECT_FALSE(text.contains(raw)) << text.toStdString();
    EXPECT_FALSE(QFile::exists(home.filePath("o.png")));
  }
}

}  // namespace

namespace {

// The pixels of a row that are neither the sky's colour nor the middle's:
// the width of the mesh's edges.
int edgePixels(const QImage& png, int y) {
  const QColor sky = png.pixelColor(0, y), middle = png.pixelColor(png.width() / 2, y);
  const auto near = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
  };
  int count = 0;
  for (int x = 0; x < png.width(); ++x)
    if (!near(png.pixelColor(x, y), sky) && !near(png.pixelColor(x, y), middle)) ++count;
  return count;
}

TEST_F(AlembicScene, AMovingMeshIsBlurredAlongItsVelocities) {
  const std::string path = home.filePath("moving.abc").toStdString();
  const Bytes bytes = movingArchive(48.0f);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const QString still = home.filePath("still.png"), blurred = home.filePath("alembic_motion.png");
  renderProxy("moving.abc", still, {"-motionBlur=0"});
  renderProxy("moving.abc", blurred, {"-motionBlur=1"});
  keep(blurred, "alembic_motion.png");
  const QImage sharp(still), moving(blurred);
  ASSERT_EQ(moving.size(), QSize(64, 48));
  // Not one colour: the cube stands in the sky.
  EXPECT_NE(moving.pixel(32, 24), moving.pixel(2, 2));
  // Along x the cube's edges smear over more pixels than the still's;
  // along y, where nothing moves, they stay.
  EXPECT_GT(edgePixels(moving, 24), edgePixels(sharp, 24) + 3)
      << edgePixels(moving, 24) << " against " << edgePixels(sharp, 24);
  EXPECT_TRUE(log().contains(("Loaded '" + path + "'").c_str())) << log().toStdString();
}

}  // namespace

namespace {

// A sphere of radius 2 of 8 segments and 6 rings without stored normals:
// caps of triangles, quads between, clockwise seen from outside.
Bytes sphereArchive() {
  using Alembic::Util::kFloat32POD;
  using Alembic::Util::kInt32POD;
  constexpr int kRings = 6, kSegments = 8;
  constexpr float kPi = 3.14159265f;
  std::vector<float> points{0, 2, 0};
  for (int i = 1; i < kRings; ++i)
    for (int j = 0; j < kSegments; ++j) {
      const float theta = kPi * static_cast<float>(i) / kRings, phi = 2 * kPi * static_cast<float>(j) / kSegments;
      points.insert(points.end(), {2 * std::sin(theta) * std::cos(phi), 2 * std::cos(theta),
                                   2 * std::sin(theta) * std::sin(phi)});
    }
  const int bottom = static_cast<int>(points.size() / 3);
  points.insert(points.end(), {0, -2, 0});
  const auto at = [](int ring, int j) { return 1 + (ring - 1) * kSegments + (j % kSegments); };
  std::vector<int32_t> indices, counts;
  // Each face in counter-clockwise order seen from outside, then reversed.
  const auto face = [&](std::vector<int32_t> corners) {
    indices.insert(indices.end(), corners.rbegin(), corners.rend());
    counts.push_back(static_cast<int32_t>(corners.size()));
  };
  for (int j = 0; j < kSegments; ++j) face({0, at(1, j + 1), at(1, j)});
  for (int i = 1; i + 1 < kRings; ++i)
    for (int j = 0; j < kSegments; ++j) face({at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)});
  for (int j = 0; j < kSegments; ++j) face({at(kRings - 1, j), at(kRings - 1, j + 1), bottom});
  const std::string schema = "AbcGeom_PolyMesh_v1";
  Archive archive;
  archive.top.children.push_back(Object{
      "ball", "schema=" + schema + ";schemaObjTitle=" + schema + ":.geom",
      {compound(".geom",
                {array<float>("P", kFloat32POD, 3, {points}, 0, "interpretation=point"),
                 array<int32_t>(".faceIndices", kInt32POD, 1, {indices}),
                 array<int32_t>(".faceCounts", kInt32POD, 1, {counts}),
                 scalar<double>(".selfBnds", Alembic::Util::kFloat64POD, 6, {{-2, -2, -2, 2, 2, 2}}, 0,
                                "interpretation=box")},
                "schema=" + schema)},
      {},
      {}});
  return write(archive);
}

// How much darker the sphere is near its outline than in its middle, on
// the middle row.
int rimFalloff(const QImage& png) {
  const int y = png.height() / 2;
  return qGray(png.pixel(png.width() / 2, y)) - qGray(png.pixel(12, y));
}

TEST_F(AlembicScene, TheMeshFileNormalsModeSmoothsALowPolySphere) {
  const std::string path = home.filePath("ball.abc").toStdString();
  const Bytes bytes = sphereArchive();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const QString faceted = home.filePath("faceted.png"), smooth = home.filePath("alembic_smooth.png");
  renderProxy("ball.abc", faceted, {}, R"(, "compute_normals": 0)", 4);
  renderProxy("ball.abc", smooth, {}, R"(, "compute_normals": 1, "smooth_angle": 89)", 4);
  keep(smooth, "alembic_smooth.png");
  const QImage flat(faceted), round(smooth);
  ASSERT_EQ(round.size(), QSize(64, 48));
  EXPECT_NE(flat, round);
  // The facets' own normals light the sphere nearly evenly; normals
  // smoothed across the facets turn towards the outline and darken it.
  EXPECT_GT(rimFalloff(round), rimFalloff(flat) + 10) << rimFalloff(round) << " against " << rimFalloff(flat);
  EXPECT_TRUE(log().contains(("Loaded '" + path + "' | 42 Unique vertices | 80 Unique faces").c_str()))
      << log().toStdString();
}

// Two nodes drawing `proxy` through plug-ins of their own, the second with
// `settings`.
QByteArray twoProxies(const std::string& proxy, const std::string& settings) {
  QByteArray text = sceneNaming(proxy);
  text.chop(2);  // the plug-in list's and the scene's ends
  return text + QByteArray::fromStdString(R"(,
{"type": "GeomMeshFile", "name": "other", "params": {"file": ")" + proxy + "\"" + settings + R"(}},
{"type": "Node", "name": "second", "params": {"geometry": {"plugin": "other"}, "material": {"plugin": "red"},
  "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 3,0,0]}}}]})");
}

// The plug-in's custom reorder lists fix the material id of a shader set:
// a multi-material then draws the cube with the material of that id.
TEST_F(AlembicScene, TheCustomReorderListsGiveAnObjectItsMaterialId) {
  writeCube("cube.abc");
  const auto middle = [&](const std::string& settings) {
    QByteArray text = sceneNaming("cube.abc", settings);
    text.replace(R"("material": {"plugin": "red"})", R"("material": {"plugin": "multi"})");
    text.chop(2);
    text += R"(,
{"type": "BRDFDiffuse", "name": "blue_brdf", "params": {"color": {"color": [0.1, 0.2, 0.9]}}},
{"type": "MtlSingleBRDF", "name": "blue", "params": {"brdf": {"plugin": "blue_brdf"}}},
{"type": "MtlMulti", "name": "multi", "params": {"ids_list": {"ints": [0, 4]},
  "mtls_list": {"plugins": ["red", "blue"]}}}]})";
    const QString scene = home.filePath("multi.klscene"), image = home.filePath("alembic_reorder.png");
    writeText(scene, text);
    QByteArray out;
    EXPECT_EQ(render(scene, image, out), 0) << out.toStdString();
    return QImage(image).pixelColor(32, 24);
  };
  const QColor plain = middle({});
  const QColor fixed = middle(R"(, "custom_reorder_mesh_set_names": {"strings": ["cube"]},
      "custom_reorder_mesh_set_types": {"ints": [2]}, "custom_reorder_mesh_set_indices": {"ints": [4]})");
  EXPECT_GT(plain.red(), plain.blue()) << plain.name().toStdString();
  EXPECT_GT(fixed.blue(), fixed.red()) << fixed.name().toStdString();
}

TEST_F(AlembicScene, PlugInsReadingOneArchiveDifferentlyEachLoadIt) {
  // The same settings share one load; different ones load it again.
  for (const auto& [name, settings, loads] :
       {std::tuple{"same.abc", "", 1}, std::tuple{"different.abc", R"(, "compute_normals": 0)", 2}}) {
    const std::string loaded = "Loaded '" + writeCube(name) + "'";
    const QString scene = home.filePath("two.klscene"), image = home.filePath("two.png");
    writeText(scene, twoProxies(name, settings));
    QByteArray out;
    ASSERT_EQ(render(scene, image, out), 0) << out.toStdString();
    EXPECT_EQ(log().count(loaded.c_str()), loads) << settings << log().toStdString();
  }
}

}  // namespace

namespace {

class AlembicAloneTimeline : public console_test::ConsoleRender {
 protected:
};

// Opened on its own, an archive is the scene's animation: its frames at the
// rate of its samples. Frame 5 at 30 frames a second is sample 5, the cube
// in the middle (at 24 it would be a quarter of a sample past 6); frame 10
// is the last sample.
TEST_F(AlembicAloneTimeline, AnArchiveOpenedOnItsOwnPlaysItsSamplesAtTheirRate) {
  const std::string path = home.filePath("sweep.abc").toStdString();
  ASSERT_TRUE(sweeping_cube::write(path, 11, 30.0));
  QByteArray out;
  ASSERT_EQ(render(QString::fromStdString(path), home.filePath("sweep.png"), out, {"-frameRange=0,5,10"}), 0)
      << out.toStdString();
  std::vector<double> columns;
  for (const int f : {0, 5, 10}) {
    const QImage png(home.filePath(QStringLiteral("sweep.%1.png").arg(f, 5, 10, QLatin1Char('0'))));
    ASSERT_EQ(png.size(), QSize(64, 48)) << "frame " << f << "\n" << out.toStdString();
    columns.push_back(sweeping_cube::column(png));
  }
  keep(home.filePath("sweep.00005.png"), "alembic_alone_frame5.png");
  EXPECT_GT(columns[0], 0.0);
  EXPECT_LT(columns[0], 0.35);
  EXPECT_NEAR(columns[1], 0.5, 0.04);
  EXPECT_GT(columns[2], 0.65);
}

// A scene of 30 frames a second, frames 0 to 10, drawing the sweeping cube
// of "sweep.abc" grey under a scatter of small red boxes on its surface; the
// camera looks down -z at the cube's front face from far enough to see it
// cross.
constexpr char kScatteredSweepScene[] = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "SettingsOutput", "name": "output", "params": {"img_width": 64, "img_height": 48, "frames_per_second": 30, "frames": {"list": [{"list": [0, 10]}]}}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,1000]}, "fov": 0.9}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.5, 0.5, 0.5]}}},
{"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
{"type": "BRDFDiffuse", "name": "red_brdf", "params": {"color": {"color": [0.9, 0.02, 0.02]}}},
{"type": "MtlSingleBRDF", "name": "red", "params": {"brdf": {"plugin": "red_brdf"}}},
{"type": "GeomMeshFile", "name": "sweep", "params": {"file": "sweep.abc"}},
{"type": "Node", "name": "target", "params": {"geometry": {"plugin": "sweep"}, "material": {"plugin": "grey"}, "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,0]}}},
{"type": "GeomStaticMesh", "name": "box", "params": {"vertices": {"vectors": [[-15, 0, -15], [15, 0, -15], [-15, 0, 15], [15, 0, 15], [-15, 30, -15], [15, 30, -15], [-15, 30, 15], [15, 30, 15]]}, "faces": {"ints": [0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3]}}},
{"type": "Node", "name": "box_model", "params": {"geometry": {"plugin": "box"}, "material": {"plugin": "red"}, "visible": 0, "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,-4000,0]}}},
{"type": "GeomScatter", "name": "boxes", "params": {"targets": {"plugins": ["target"]}, "models": {"plugins": ["box_model"]}, "scatter_type": 1, "seed": 7, "surface_scatter_mode": 0, "surface_random_count": 300, "instance_count_limit": 100000}},
{"type": "GeomInstancer", "name": "boxesInstancer", "params": {"instances_generator": {"plugin": "boxes"}}},
{"type": "Node", "name": "boxesNode", "params": {"geometry": {"plugin": "boxesInstancer"}}}
]})";

// The share of an image's pixels that are clearly red and their mean column
// (0 left, 1 right).
std::pair<double, double> redPixels(const QImage& png) {
  int count = 0;
  double columns = 0;
  for (int y = 0; y < png.height(); ++y)
    for (int x = 0; x < png.width(); ++x) {
      const QRgb p = png.pixel(x, y);
      if (qRed(p) > qGreen(p) + 40 && qRed(p) > qBlue(p) + 40) {
        ++count;
        columns += (x + 0.5) / png.width();
      }
    }
  return {static_cast<double>(count) / (png.width() * png.height()), count > 0 ? columns / count : -1.0};
}

// Copies scattered over a deforming mesh file ride on its surface: each
// frame gathers the target's mesh at that frame again, so the red boxes
// cross the picture with the cube.
TEST_F(AlembicAloneTimeline, ScatteredCopiesFollowTheirDeformingTargetFromFrameToFrame) {
  ASSERT_TRUE(sweeping_cube::write(home.filePath("sweep.abc").toStdString(), 11, 30.0));
  const QString scene = home.filePath("scattered.klscene");
  writeText(scene, kScatteredSweepScene);
  QByteArray out;
  ASSERT_EQ(render(scene, home.filePath("scattered.png"), out, {"-frameRange=0,10"}), 0) << out.toStdString();
  std::vector<std::pair<double, double>> frames;
  for (const int f : {0, 10}) {
    const QImage png(home.filePath(QStringLiteral("scattered.%1.png").arg(f, 5, 10, QLatin1Char('0'))));
    ASSERT_EQ(png.size(), QSize(64, 48)) << "frame " << f << "\n" << out.toStdString();
    frames.push_back(redPixels(png));
    EXPECT_GT(frames.back().first, 0.01) << "frame " << f;
  }
  keep(home.filePath("scattered.00010.png"), "alembic_scatter_frame10.png");
  EXPECT_LT(frames[0].second, 0.35);
  EXPECT_GT(frames[1].second, 0.65);
}

class AlembicFogGizmo : public console_test::ConsoleRender {
 protected:
};

// A glowing fog whose only gizmo is the sweeping cube of "sweep.abc", in a
// scene of 30 frames a second, frames 0 to 10, before nothing: the glow
// stands where the cube stands at each frame, so it crosses the picture.
TEST_F(AlembicFogGizmo, AnArchiveAsAGizmosGeometryMovesTheFogWithItsSamples) {
  ASSERT_TRUE(sweeping_cube::write(home.filePath("sweep.abc").toStdString(), 11, 30.0));
  const QString scene = home.filePath("fogged.klscene");
  writeText(scene, R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "SettingsOutput", "name": "output", "params": {"img_width": 64, "img_height": 48, "frames_per_second": 30, "frames": {"list": [{"list": [0, 10]}]}}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,1000]}, "fov": 0.9}},
{"type": "GeomMeshFile", "name": "sweep", "params": {"file": "sweep.abc"}},
{"type": "EnvFogMeshGizmo", "name": "sweep_gizmo", "params": {"geometry": {"plugin": "sweep"}}},
{"type": "EnvironmentFog", "name": "fog", "params": {"enabled": 1, "color": {"color": [0, 0, 0]}, "emission": {"color": [1, 1, 1]},
  "distance": 100, "max_steps": 20, "step_size": 10, "affect_gi": 0, "gizmos": {"plugins": ["sweep_gizmo"]}}},
{"type": "SettingsEnvironment", "name": "environment", "params": {"environment_volume": {"plugins": ["fog"]}}}
]})");
  QByteArray out;
  ASSERT_EQ(render(scene, home.filePath("fogged.png"), out, {"-frameRange=0,10"}), 0) << out.toStdString();
  std::vector<double> columns;
  for (const int f : {0, 10}) {
    const QImage png(home.filePath(QStringLiteral("fogged.%1.png").arg(f, 5, 10, QLatin1Char('0'))));
    ASSERT_EQ(png.size(), QSize(64, 48)) << "frame " << f << "\n" << out.toStdString();
    // The mean column (0 left, 1 right) of the glowing pixels.
    double sum = 0;
    int glowing = 0;
    for (int y = 0; y < png.height(); ++y) {
      for (int x = 0; x < png.width(); ++x) {
        if (qGray(png.pixel(x, y)) < 40) continue;
        sum += (x + 0.5) / png.width();
        ++glowing;
      }
    }
    columns.push_back(glowing > 0 ? sum / glowing : -1.0);
  }
  keep(home.filePath("fogged.00010.png"), "alembic_fog_gizmo_frame10.png");
  EXPECT_GT(columns[0], 0.0) << "the fog glows in the cube";
  EXPECT_LT(columns[0], 0.35);
  EXPECT_GT(columns[1], 0.65);
}

}  // namespace

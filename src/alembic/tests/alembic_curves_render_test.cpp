// The user's road for Alembic curves and points: archives of strands and of
// particles rendered by the console program headless, opened on their own
// and named by a scene. Strands are drawn; points, which nothing in the
// renderer draws, are named as left out.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <fstream>
#include <string>
#include <vector>

#include "abc_test_writer.h"
#include "console_render.h"

namespace {

using namespace abc_test;
using Alembic::Util::kFloat32POD;
using Alembic::Util::kInt32POD;
using Alembic::Util::kUint64POD;

const std::string kCurves = "AbcGeom_Curve_v2";
const std::string kPoints = "AbcGeom_Points_v1";

// Nine upright strands from (x, -1, 0) to (x, 1, 0), x from -1 to 1, of
// three points each and `width` wide; with more than one shift, P has a
// sample of time sampling 1 for each, the comb moved along x by it.
Object comb(const std::vector<float>& shifts = {0.0f}, float width = 0.16f) {
  std::vector<std::vector<float>> samples;
  for (const float shift : shifts) {
    std::vector<float>& points = samples.emplace_back();
    for (int s = 0; s < 9; ++s)
      for (const float y : {-1.0f, 0.0f, 1.0f}) points.insert(points.end(), {shift - 1.0f + 0.25f * s, y, 0.0f});
  }
  const uint32_t timeSampling = shifts.size() > 1 ? 1 : 0;
  return Object{"comb", "schema=" + kCurves + ";schemaObjTitle=" + kCurves + ":.geom",
                {compound(".geom",
                          {array<float>("P", kFloat32POD, 3, samples, timeSampling, "interpretation=point"),
                           array<int32_t>("nVertices", kInt32POD, 1, {std::vector<int32_t>(9, 3)}),
                           array<float>("width", kFloat32POD, 1, {std::vector<float>(27, width)}, 0,
                                        "geoScope=vtx;isGeomParam=true")},
                          "schema=" + kCurves)},
                {},
                {}};
}

// A square of 0.4 on a side at the origin, facing +z.
Object tile() {
  const std::string schema = "AbcGeom_PolyMesh_v1";
  return Object{"tile", "schema=" + schema + ";schemaObjTitle=" + schema + ":.geom",
                {compound(".geom",
                          {array<float>("P", kFloat32POD, 3,
                                        {{-0.2f, -0.2f, 0, 0.2f, -0.2f, 0, 0.2f, 0.2f, 0, -0.2f, 0.2f, 0}}, 0,
                                        "interpretation=point"),
                           array<int32_t>(".faceIndices", kInt32POD, 1, {{0, 1, 2, 3}}),
                           array<int32_t>(".faceCounts", kInt32POD, 1, {{4}})},
                          "schema=" + schema)},
                {},
                {}};
}

Object dust() {
  return Object{"dust", "schema=" + kPoints + ";schemaObjTitle=" + kPoints + ":.geom",
                {compound(".geom", {array<float>("P", kFloat32POD, 3, {{-0.5f, 0, 0, 0.5f, 0, 0}}, 0,
                                                 "interpretation=point"),
                                    array<uint64_t>(".pointIds", kUint64POD, 1, {{1, 2}})},
                          "schema=" + kPoints)},
                {},
                {}};
}

class AlembicCurvesRender : public console_test::ConsoleRender {
 protected:
  std::string writeArchive(const char* name, const std::vector<Object>& objects) const {
    Archive archive;
    archive.timeSamplings.push_back(TimeSamplingRecord{1.0 / 24, {0.0}});
    archive.top.children = objects;
    const Bytes bytes = write(archive);
    const std::string path = home.filePath(name).toStdString();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  // A scene whose camera at z = 6 looks at the origin (or has the
  // transform `camera`), drawing `archive` with a dark material under a
  // bright sky.
  QString sceneNaming(const std::string& archive,
                      const std::string& camera = "1,0,0, 0,1,0, 0,0,1, 0,0,6") const {
    const QString scene = home.filePath("strands.klscene");
    writeText(scene, QByteArray::fromStdString(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [)" + camera + R"(]}, "fov": 0.9}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "BRDFDiffuse", "name": "dark_brdf", "params": {"color": {"color": [0.02, 0.02, 0.02]}}},
{"type": "MtlSingleBRDF", "name": "dark", "params": {"brdf": {"plugin": "dark_brdf"}}},
{"type": "GeomMeshFile", "name": "proxy", "params": {"file": ")" + archive + R"("}},
{"type": "Node", "name": "thing", "params": {"geometry": {"plugin": "proxy"}, "material": {"plugin": "dark"},
  "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,0]}}}]})"));
    return scene;
  }
  // Of the pixels in columns [x0, x1] and rows [y0, y1], those whose colour
  // differs from the image's top-left corner (the even background) by more
  // than the noise of its few samples.
  static int differing(const QImage& image, int x0, int x1, int y0, int y1) {
    const QColor background = image.pixelColor(0, 0);
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const QColor c = image.pixelColor(x, y);
        n += std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                 std::abs(c.blue() - background.blue()) >
             24;
      }
    return n;
  }
};

// The strands stand in the middle of the picture, as many rows tall as the
// comb and across its width; the picture's edges keep the background.
TEST_F(AlembicCurvesRender, ACurvesArchiveIsDrawnAsStrands) {
  const std::string archive = writeArchive("comb.abc", {comb()});
  struct Case {
    const char* name;
    QString input;
  };
  for (const Case& c : {Case{"opened alone", QString::fromStdString(archive)}, Case{"named by a scene", sceneNaming("comb.abc")}}) {
    const QString image = home.filePath("strands.png");
    QByteArray out;
    ASSERT_EQ(render(c.input, image, out), 0) << c.name << out.toStdString();
    const QImage png(image);
    ASSERT_EQ(png.size(), QSize(64, 48)) << c.name;
    // Each row through the comb's middle crosses several strands.
    for (const int row : {20, 24, 28}) EXPECT_GE(differing(png, 8, 55, row, row), 5) << c.name << " row " << row;
    EXPECT_EQ(differing(png, 0, 63, 0, 1) + differing(png, 0, 63, 46, 47), 0) << c.name;
    EXPECT_TRUE(log().contains(("Loaded '" + archive + "' | ").c_str())) << c.name << log().toStdString();
    keep(image, c.name == std::string("opened alone") ? "alembic_strands_alone.png" : "alembic_strands_scene.png");
  }
}

// Opened on its own, an archive of moving strands is framed by the strands'
// bounds over its frames: the first frame shows them in the picture's left
// half, the last in its right half, each frame's other half empty.
TEST_F(AlembicCurvesRender, MovingStrandsOpenedAloneStayInViewOverTheirFrames) {
  const std::string archive = writeArchive("sweep.abc", {comb({-6.0f, 0.0f, 6.0f}, 0.6f)});
  QByteArray out;
  ASSERT_EQ(render(QString::fromStdString(archive), home.filePath("sweep.png"), out, {"-frameRange=0,2"}), 0)
      << out.toStdString();
  const QImage first(home.filePath("sweep.00000.png"));
  const QImage last(home.filePath("sweep.00002.png"));
  ASSERT_EQ(first.size(), QSize(64, 48)) << out.toStdString();
  ASSERT_EQ(last.size(), QSize(64, 48)) << out.toStdString();
  EXPECT_GE(differing(first, 0, 31, 18, 30), 5);
  EXPECT_EQ(differing(first, 32, 63, 0, 47), 0);
  EXPECT_GE(differing(last, 32, 63, 18, 30), 5);
  EXPECT_EQ(differing(last, 0, 31, 0, 47), 0);
  keep(home.filePath("sweep.00000.png"), "alembic_strands_swept_first.png");
  keep(home.filePath("sweep.00002.png"), "alembic_strands_swept_last.png");
}

// A scene whose camera has no usable view frames what the scene holds: the
// strands of a mesh file, standing well beside its mesh, are framed with
// it. The small square shows at the picture's left, the strands at its
// right, with the background between them and along the top and bottom.
TEST_F(AlembicCurvesRender, StrandsBesideAMeshAreFramedWithTheMesh) {
  // Each object with a digest of its own, as writers give them.
  Object square = tile();
  Object strands = comb({6.0f});
  square.digests[0] = 1;
  strands.digests[0] = 2;
  writeArchive("tile_and_comb.abc", {square, strands});
  const QString image = home.filePath("framed.png");
  QByteArray out;
  ASSERT_EQ(render(sceneNaming("tile_and_comb.abc", "0,0,0, 0,0,0, 0,0,0, 0,0,0"), image, out), 0)
      << out.toStdString();
  ASSERT_TRUE(log().contains("has no usable view: it frames the scene instead")) << log().toStdString();
  const QImage png(image);
  ASSERT_EQ(png.size(), QSize(64, 48));
  EXPECT_GE(differing(png, 0, 11, 8, 40), 2);
  EXPECT_GE(differing(png, 40, 63, 8, 40), 20);
  EXPECT_EQ(differing(png, 14, 36, 0, 47), 0);
  EXPECT_EQ(differing(png, 0, 63, 0, 1) + differing(png, 0, 63, 46, 47), 0);
  keep(image, "alembic_strands_beside_mesh.png");
}

// Points are left out with their reason: an archive of nothing else is
// refused with it, one with strands beside them draws the strands and
// warns.
TEST_F(AlembicCurvesRender, PointsAreLeftOutAndSaidSo) {
  const std::string points = writeArchive("dust.abc", {dust()});
  QByteArray out;
  EXPECT_EQ(render(QString::fromStdString(points), home.filePath("dust.png"), out), 1) << out.toStdString();
  const std::string reason = "'" + points + "' holds only points, which this build does not draw";
  EXPECT_TRUE(out.contains(reason.c_str())) << out.toStdString();

  const std::string both = writeArchive("both.abc", {comb(), dust()});
  const QString image = home.filePath("both.png");
  ASSERT_EQ(render(QString::fromStdString(both), image, out), 0) << out.toStdString();
  EXPECT_GE(differing(QImage(image), 8, 55, 24, 24), 5);
  const std::string warning = "'" + both + "' holds points, which this build does not draw: they are left out";
  EXPECT_TRUE(log().contains(warning.c_str())) << log().toStdString();
}

}  // namespace

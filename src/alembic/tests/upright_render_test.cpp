// Files made in Y-up programs, opened on their own by the console program:
// a floor with a post standing on it, as an Alembic archive and as an OBJ
// converted with "-flipYZ", the conversion dialog's default for a Y-up
// source. Each stands upright: the post rises above the floor's far
// edge. Taken as Z-up, the floor would stand as a wall before the camera and
// hide the post behind it.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "abc_test_writer.h"
#include "console_render.h"

namespace {

// A floor of 400 x 400 units about the origin at y 0 to 4, and a post of
// 40 x 300 x 40 standing on its middle.
struct UprightShape {
  std::vector<float> points;
  std::vector<int32_t> quads;  // four corners a face, counter-clockwise seen from outside

  void box(float x0, float y0, float z0, float x1, float y1, float z1) {
    const auto base = static_cast<int32_t>(points.size() / 3);
    for (const float z : {z0, z1})
      for (const float y : {y0, y1})
        for (const float x : {x0, x1}) points.insert(points.end(), {x, y, z});
    // Corner k: x from bit 0, y from bit 1, z from bit 2.
    for (const std::array<int32_t, 4> face : {std::array<int32_t, 4>{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                              {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}})
      for (const int32_t corner : face) quads.push_back(base + corner);
  }
  UprightShape() {
    box(-200, 0, -200, 200, 4, 200);
    box(-20, 4, -20, 20, 304, 20);
  }
};

// The rows of the picture that differ from the background (its corner's
// grey), each as the number of its pixels that do; top row first.
std::vector<int> coveredRows(const QImage& picture) {
  const int ground = qGray(picture.pixel(0, 0));
  std::vector<int> rows;
  for (int y = 0; y < picture.height(); ++y) {
    int covered = 0;
    for (int x = 0; x < picture.width(); ++x) covered += std::abs(qGray(picture.pixel(x, y)) - ground) > 10;
    if (covered > 0 || !rows.empty()) rows.push_back(covered);
  }
  while (!rows.empty() && rows.back() == 0) rows.pop_back();
  return rows;
}

class UprightRender : public console_test::ConsoleRender {
 protected:
  // The post rises above the floor: the covered rows of the picture's top
  // fifth at least are narrower than a quarter of the widest (the floor's).
  void expectUpright(const QString& input, const char* shot) {
    const QString image = home.filePath("upright.png");
    QFile::remove(image);
    QByteArray out;
    ASSERT_EQ(render(input, image, out, {"-outputWidth=128", "-outputHeight=96"}), 0) << out.toStdString();
    const QImage picture(image);
    keep(image, shot);
    const std::vector<int> rows = coveredRows(picture);
    ASSERT_GT(rows.size(), 4u) << shot;
    const int widest = *std::max_element(rows.begin(), rows.end());
    const auto post = std::find_if(rows.begin(), rows.end(), [widest](int covered) { return 4 * covered >= widest; });
    std::string widths;
    for (const int covered : rows) widths += " " + std::to_string(covered);
    EXPECT_GE(5 * (post - rows.begin()), static_cast<std::ptrdiff_t>(rows.size())) << shot << ":" << widths;
  }
};

TEST_F(UprightRender, AnArchiveOpenedOnItsOwnIsYUp) {
  using namespace abc_test;
  const UprightShape shape;
  const std::string schema = "AbcGeom_PolyMesh_v1";
  Archive archive;
  archive.timeSamplings.push_back(TimeSamplingRecord{1.0 / 24.0, {0.0}});
  archive.top.children.push_back(Object{
      "floorAndPost", "schema=" + schema + ";schemaObjTitle=" + schema + ":.geom",
      {compound(".geom",
                {array<float>("P", Alembic::Util::kFloat32POD, 3, {shape.points}, 0, "interpretation=point"),
                 array<int32_t>(".faceIndices", Alembic::Util::kInt32POD, 1, {shape.quads}),
                 array<int32_t>(".faceCounts", Alembic::Util::kInt32POD, 1,
                                {std::vector<int32_t>(shape.quads.size() / 4, 4)})},
                "schema=" + schema)},
      {},
      {}});
  const Bytes bytes = abc_test::write(archive);
  const QString path = home.filePath("upright.abc");
  std::ofstream(path.toStdString(), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  expectUpright(path, "upright_abc.png");
}

// Converted with the up axis flipped, as the dialog's default has it for an
// OBJ (Y-up by its convention): the cache stands as the OBJ did.
TEST_F(UprightRender, AnObjConvertedAsTheDialogDoesStandsUpright) {
  const UprightShape shape;
  std::string obj = "# exported by a Y-up modeller\no floorAndPost\n";
  for (size_t i = 0; i < shape.points.size(); i += 3)
    obj += "v " + std::to_string(shape.points[i]) + " " + std::to_string(shape.points[i + 1]) + " " +
           std::to_string(shape.points[i + 2]) + "\n";
  for (size_t q = 0; q < shape.quads.size(); q += 4)
    obj += "f " + std::to_string(shape.quads[q] + 1) + " " + std::to_string(shape.quads[q + 1] + 1) + " " +
           std::to_string(shape.quads[q + 2] + 1) + " " + std::to_string(shape.quads[q + 3] + 1) + "\n";
  writeText(home.filePath("upright.obj"), QByteArray::fromStdString(obj));
  QProcess converter;
  converter.start(QString(PELLORN_BIN_DIR) + "/ply2klmesh",
                  {home.filePath("upright.obj"), home.filePath("upright.klmesh"), "-flipYZ"});
  ASSERT_TRUE(converter.waitForFinished(30000));
  ASSERT_EQ(converter.exitCode(), 0) << converter.readAll().toStdString();
  expectUpright(home.filePath("upright.klmesh"), "upright_converted_obj.png");
}

}  // namespace

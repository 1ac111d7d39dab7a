// USD stages at scale rendered headless on both translation paths: the load
// grows linearly with the stage's meshes, and a dense subdivision surface
// takes only the refinement its density asks for.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QRegularExpressionMatchIterator>
#include <QString>

#include <algorithm>
#include <string>

#include "console_render.h"

namespace {

// `count` one-triangle meshes side by side under one Xform, no camera.
QByteArray manyTriangles(int count) {
  std::string text = "#usda 1.0\n(\n    upAxis = \"Z\"\n)\ndef Xform \"W\"\n{\n";
  for (int i = 0; i < count; ++i) {
    const int x = (i % 100) * 2, y = (i / 100) * 2;
    const auto point = [](int px, int py) { return "(" + std::to_string(px) + ", " + std::to_string(py) + ", 0)"; };
    text += "def Mesh \"M" + std::to_string(i) + "\"\n{\n uniform token subdivisionScheme = \"none\"\n" +
            " point3f[] points = [" + point(x, y) + ", " + point(x + 1, y) + ", " + point(x, y + 1) + "]\n" +
            " int[] faceVertexCounts = [3]\n int[] faceVertexIndices = [0, 1, 2]\n}\n";
  }
  return QByteArray::fromStdString(text + "}\n");
}

// A Catmull-Clark grid of `across` by `across` quads (the schema's default
// scheme, no level of its own).
QByteArray quadGrid(int across) {
  std::string points, counts, indices;
  for (int j = 0; j <= across; ++j)
    for (int i = 0; i <= across; ++i)
      points += "(" + std::to_string(i) + ", " + std::to_string(j) + ", 0), ";
  for (int j = 0; j < across; ++j)
    for (int i = 0; i < across; ++i) {
      const int a = j * (across + 1) + i;
      counts += "4, ";
      indices += std::to_string(a) + ", " + std::to_string(a + 1) + ", " + std::to_string(a + across + 2) + ", " +
                 std::to_string(a + across + 1) + ", ";
    }
  return QByteArray::fromStdString("#usda 1.0\n(\n    upAxis = \"Z\"\n)\ndef Mesh \"Grid\"\n{\n point3f[] points = [" +
                                   points + "]\n int[] faceVertexCounts = [" + counts +
                                   "]\n int[] faceVertexIndices = [" + indices + "]\n}\n");
}

class UsdStageScaleRender : public console_test::ConsoleRender {
 protected:
  // Renders `text` as a stage through the chosen path; the log.
  QByteArray renderStage(const QByteArray& text, bool hydra) const {
    const QString scene = home.filePath("stage.usda");
    writeText(scene, text);
    qputenv("KELO_USD_HYDRA_TRANSLATOR", hydra ? "1" : "0");
    QFile::remove(home.filePath("data/Morvo/Pellorn/debug_log.txt"));
    QByteArray out;
    EXPECT_EQ(render(scene, home.filePath("stage.png"), out, {"-samples=1"}), 0) << out.toStdString();
    qunsetenv("KELO_USD_HYDRA_TRANSLATOR");
    return log();
  }
};

// The figure the log's line matching `pattern` holds in its first group; -1
// when there is none.
double loggedFigure(const QByteArray& log, const QString& pattern) {
  const QRegularExpressionMatch match = QRegularExpression(pattern).match(QString::fromUtf8(log));
  return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
}

// Four times the meshes take about four times as long to load; a cost per
// mesh that grows with the stage (a scan of every plug-in or node made so
// far) made it more than seven through Hydra.
TEST_F(UsdStageScaleRender, LoadTimeGrowsLinearlyWithTheMeshes) {
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QString took = QStringLiteral("Loading scene took ([0-9.]+) seconds");
    double small = loggedFigure(renderStage(manyTriangles(1500), hydra), took);
    double large = loggedFigure(renderStage(manyTriangles(6000), hydra), took);
    ASSERT_GT(small, 0.0) << path;
    ASSERT_GT(large, 0.0) << path;
    // Other work on the machine only lengthens a load: a ratio past the
    // bound is measured once more, and each size keeps its faster load (a
    // cost that grows with the stage is past the bound both times).
    if (large >= 6.0 * std::max(small, 0.1)) {
      small = std::min(small, loggedFigure(renderStage(manyTriangles(1500), hydra), took));
      large = std::min(large, loggedFigure(renderStage(manyTriangles(6000), hydra), took));
      ASSERT_GT(small, 0.0) << path;
      ASSERT_GT(large, 0.0) << path;
    }
    EXPECT_LT(large, 6.0 * std::max(small, 0.1)) << path << ": 1,500 meshes load in " << small << " s, 6,000 in "
                                                 << large << " s";
  }
}

// The renderer's device memory in bytes as the log's last memory manager
// state gives it; -1 when there is none.
double lastManagedBytes(const QByteArray& log) {
  const QRegularExpression total(QStringLiteral("Total managed memory : ([0-9.]+) ([KMG])bytes"));
  double bytes = -1.0;
  for (QRegularExpressionMatchIterator i = total.globalMatch(QString::fromUtf8(log)); i.hasNext();) {
    const QRegularExpressionMatch m = i.next();
    const QString unit = m.captured(2);
    bytes = m.captured(1).toDouble() * (unit == "K" ? 1024.0 : unit == "M" ? 1048576.0 : 1073741824.0);
  }
  return bytes;
}

// Device memory grows by less than three 64 KiB blocks a mesh: a mesh's
// bottom-level structure and upload copies are ranges of shared buffers
// (its two merged geometry buffers still take a block each). A structure
// of its own per mesh made it three blocks; the heaps grow 64 MiB at a
// time, about 15 KiB a mesh over 4,500 meshes.
TEST_F(UsdStageScaleRender, DeviceMemoryPerMeshStaysUnderThreeBlocks) {
  const double small = lastManagedBytes(renderStage(manyTriangles(1500), false));
  const double large = lastManagedBytes(renderStage(manyTriangles(6000), false));
  ASSERT_GT(small, 0.0);
  ASSERT_GT(large, small);
  EXPECT_LT((large - small) / 4500.0, 2.5 * 65536.0) << small << " bytes for 1,500 meshes, " << large << " for 6,000";
}

// A grid without a level of its own refines by the stage's default of two
// levels only while the refined grid stays under 262,144 triangles: a
// sparse one takes both levels, a denser one one, a dense one none.
TEST_F(UsdStageScaleRender, TheDefaultRefinementFollowsTheMeshsDensity) {
  struct Case {
    int across;
    double thousandFaces;  // the triangles the scene loads, in thousands
  };
  for (const Case& c : {Case{40, 51.2}, Case{100, 80.0}, Case{300, 180.0}})
    for (const bool hydra : {true, false}) {
      const QByteArray log = renderStage(quadGrid(c.across), hydra);
      EXPECT_DOUBLE_EQ(loggedFigure(log, QStringLiteral("([0-9.]+) thousand Unique faces")), c.thousandFaces)
          << (hydra ? "hydra" : "direct") << ", " << c.across << " by " << c.across << " quads";
    }
}

}  // namespace

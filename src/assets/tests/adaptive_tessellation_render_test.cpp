// A displaced plane seen at a grazing angle, rendered with the preference
// "Per-triangle tessellation level" on and off at the highest tessellation
// level: per triangle, the plane is displaced with far fewer triangles, and
// the two pictures agree. A checkered ground cut per triangle shows its
// squares whole where the cut changes from one triangle to the next.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QString>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "console_render.h"

namespace {

// What the program logged of its displacement: triangles produced and
// meshes on the variable rate.
struct DisplacementLine {
  long long produced = -1;
  int variable = -1;
};

class AdaptiveTessellationRender : public console_test::ConsoleRender {
 protected:
  // A plane of 8 x 128 cells, 2 by 32 units, lifted by a noise along its
  // normal and seen from just over its near edge, nearly along it.
  static QByteArray grazingPlaneScene() {
    constexpr int kColumns = 8, kRows = 128;
    std::string vertices, uvs, faces;
    for (int y = 0; y <= kRows; ++y) {
      for (int x = 0; x <= kColumns; ++x) {
        const double u = static_cast<double>(x) / kColumns, v = static_cast<double>(y) / kRows;
        vertices += (vertices.empty() ? "[" : ", [") + std::to_string(-1 + 2 * u) + ", " + std::to_string(32 * v) + ", 0]";
        uvs += (uvs.empty() ? "[" : ", [") + std::to_string(u) + ", " + std::to_string(16 * v) + ", 0]";
      }
    }
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < kColumns; ++x) {
        const int a = y * (kColumns + 1) + x, b = a + 1, c = a + kColumns + 1, d = c + 1;
        for (const int corner : {a, b, c, b, d, c}) faces += (faces.empty() ? "" : ", ") + std::to_string(corner);
      }
    }
    return QByteArray::fromStdString(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"fov": 0.9,
  "transform": {"transform": [1,0,0, 0,0.1961,0.9806, 0,-0.9806,0.1961, 0,-0.5,0.45]}}},
{"type": "LightRectangle", "name": "key", "params": {"transform": {"transform": [8,0,0, 0,8,0, 0,0,1, 2,4,6]},
  "intensity": 0.6}},
{"type": "TexNoise", "name": "bumps", "params": {"frequency1": 4, "octaves": 1}},
{"type": "GeomStaticMesh", "name": "plane", "params": {"vertices": {"vectors": [)" +
                                     vertices + R"(]}, "faces": {"ints": [)" + faces +
                                     R"(]}, "map_channels": {"list": [{"list": [1, {"vectors": [)" + uvs +
                                     R"(]}, {"ints": [)" + faces + R"(]}]}]}}},
{"type": "GeomDisplacedMesh", "name": "lifted", "params": {"mesh": {"plugin": "plane"},
  "displacement_tex_color": {"plugin": "bumps"}, "displacement_amount": 0.3}},
{"type": "Node", "name": "ground", "params": {"geometry": {"plugin": "lifted"}}}]})");
  }

  // A checkered ground seen from straight above, barely displaced: a row of
  // long thin triangles (8 units tall on a base of 1) standing on a row of
  // small ones (1 by 0.5). Per triangle, the long ones are cut much finer
  // than the small ones along the bases they share, and than each other
  // along their long sides.
  static QByteArray checkeredStripScene() {
    constexpr int kBases = 6;
    std::string vertices, uvs, faces;
    int count = 0;
    const auto vertex = [&](double x, double y) {
      vertices += (vertices.empty() ? "[" : ", [") + std::to_string(x) + ", " + std::to_string(y) + ", 0]";
      uvs += (uvs.empty() ? "[" : ", [") + std::to_string(2 * x) + ", " + std::to_string(2 * y) + ", 0]";
      return count++;
    };
    const auto face = [&](int a, int b, int c) {
      for (const int corner : {a, b, c}) faces += (faces.empty() ? "" : ", ") + std::to_string(corner);
    };
    std::vector<int> base, apex, low;
    for (int i = 0; i <= kBases; ++i) base.push_back(vertex(i, 0));
    for (int i = 0; i < kBases; ++i) apex.push_back(vertex(i + 0.5, 8));
    for (int i = 0; i <= kBases; ++i) low.push_back(vertex(i, -0.5));
    for (size_t i = 0; i < kBases; ++i) {
      face(base[i], base[i + 1], apex[i]);
      if (i + 1 < kBases) face(base[i + 1], apex[i + 1], apex[i]);
      face(low[i], low[i + 1], base[i + 1]);
      face(low[i], base[i + 1], base[i]);
    }
    return QByteArray::fromStdString(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"fov": 0.9, "transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 3,0.5,3]}}},
{"type": "LightRectangle", "name": "key", "params": {"transform": {"transform": [12,0,0, 0,12,0, 0,0,1, 3,2,8]},
  "intensity": 0.8}},
{"type": "TexNoise", "name": "bumps", "params": {"frequency1": 4, "octaves": 1}},
{"type": "TexChecker", "name": "checks", "params": {"white_color": {"acolor": [1, 1, 1, 1]},
  "black_color": {"acolor": [0, 0, 0, 1]}}},
{"type": "BRDFDiffuse", "name": "ground_brdf", "params": {"color_tex": {"plugin": "checks"}}},
{"type": "MtlSingleBRDF", "name": "ground_mtl", "params": {"brdf": {"plugin": "ground_brdf"}}},
{"type": "GeomStaticMesh", "name": "strip", "params": {"vertices": {"vectors": [)" +
                                     vertices + R"(]}, "faces": {"ints": [)" + faces +
                                     R"(]}, "map_channels": {"list": [{"list": [1, {"vectors": [)" + uvs +
                                     R"(]}, {"ints": [)" + faces + R"(]}]}]}}},
{"type": "GeomDisplacedMesh", "name": "lifted", "params": {"mesh": {"plugin": "strip"},
  "displacement_tex_color": {"plugin": "bumps"}, "displacement_amount": 0.001}},
{"type": "Node", "name": "ground", "params": {"geometry": {"plugin": "lifted"}, "material": {"plugin": "ground_mtl"}}}]})");
  }

  // Writes the preferences with the per-triangle level on or off, the
  // tessellation level `level` and "Emulate 2D displacement" on or off.
  void writePreferences(bool variable, int level, bool emulate2D = false) const {
    EXPECT_TRUE(QDir().mkpath(home.filePath("data/Morvo/Pellorn")));
    writeText(home.filePath("data/Morvo/Pellorn/pellorn.ini"),
              QString("[Preferences]\ndisplacementVariableTessellation=%1\ndisplacementTessellationLevel=%2\n"
                      "displacementEmulate2D=%3\n")
                  .arg(variable ? 1 : 0)
                  .arg(level)
                  .arg(emulate2D ? "true" : "false")
                  .toUtf8());
  }

  // Writes the plane and preferences with the per-triangle level on or off
  // and the tessellation level `level`; the scene's path.
  QString writePlane(bool variable, int level = 3) const {
    const QString scene = home.filePath("plane.klscene");
    writeText(scene, grazingPlaneScene());
    writePreferences(variable, level);
    return scene;
  }

  // Renders `input` with `options` added; the picture and the
  // displacement's last log line (none when the scene displaces nothing).
  QImage renderFile(const QString& input, const QString& name, DisplacementLine& line, const QStringList& options = {},
                    bool displaces = true) {
    const QString image = home.filePath(name + ".png");
    QByteArray out;
    EXPECT_EQ(ConsoleRender::render(input, image, out, options), 0) << out.toStdString();
    QRegularExpressionMatchIterator lines =
        QRegularExpression("producing (\\d+) triangles.*?(\\d+) of \\d+ meshes use variable")
            .globalMatch(QString::fromUtf8(log()));
    EXPECT_EQ(lines.hasNext(), displaces) << log().toStdString();
    while (lines.hasNext()) {
      const QRegularExpressionMatch m = lines.next();
      line = {m.captured(1).toLongLong(), m.captured(2).toInt()};
    }
    keep(image, ("adaptive_tessellation_" + name.toStdString() + ".png").c_str());
    return QImage(image);
  }

  // Renders the plane with the preferences' per-triangle level on or off
  // and the tessellation level High.
  QImage render(bool variable, DisplacementLine& line) {
    return renderFile(writePlane(variable), variable ? "variable" : "uniform", line);
  }
};

TEST_F(AdaptiveTessellationRender, TheVariableRateDrawsTheGrazingPlaneWithFewerTrianglesAsTheUniformRateDoes) {
  DisplacementLine variableLine, uniformLine;
  const QImage variable = render(true, variableLine);
  const QImage uniform = render(false, uniformLine);
  ASSERT_EQ(variable.size(), QSize(64, 48));
  ASSERT_EQ(uniform.size(), QSize(64, 48));
  EXPECT_EQ(variableLine.variable, 1);
  EXPECT_EQ(uniformLine.variable, 0);
  EXPECT_GT(variableLine.produced, 0);
  EXPECT_LT(variableLine.produced * 2, uniformLine.produced);
  // The plane fills the lower part of the picture; the two agree pixel by
  // pixel but for a few along the bumps' silhouettes.
  int lit = 0, differing = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const QColor a = variable.pixelColor(x, y), b = uniform.pixelColor(x, y);
      lit += b.value() > 20;
      const int d = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
      differing += d > 24;
    }
  }
  EXPECT_GT(lit, 64 * 48 / 3);
  EXPECT_LT(differing, 64 * 48 / 50) << differing;
}

// The checkered strip at the lowest tessellation level, per triangle and
// uniformly (where the level leaves the base triangles whole): the
// checker's squares meet alike in both, also in the strips along the edges
// where the per-triangle grids change their cut, so that no seam shows.
TEST_F(AdaptiveTessellationRender, AChecksSquaresStayWholeAlongTheEdgesWherePerTriangleLevelsChange) {
  const QString scene = home.filePath("strip.klscene");
  writeText(scene, checkeredStripScene());
  DisplacementLine variableLine, uniformLine;
  writePreferences(true, 1);
  const QImage variable = renderFile(scene, "checkered_variable", variableLine);
  writePreferences(false, 1);
  const QImage uniform = renderFile(scene, "checkered_uniform", uniformLine);
  ASSERT_EQ(variable.size(), QSize(64, 48));
  ASSERT_EQ(uniform.size(), QSize(64, 48));
  EXPECT_EQ(variableLine.variable, 1);
  EXPECT_GT(variableLine.produced, 10 * uniformLine.produced) << "the long triangles are cut finer";
  // Each 8 x 8 block of the two pictures: the same light, and no pixel far
  // off it.
  int white = 0;
  for (int by = 0; by < 48; by += 8) {
    for (int bx = 0; bx < 64; bx += 8) {
      SCOPED_TRACE(testing::Message() << "block at " << bx << ", " << by);
      double a = 0, b = 0;
      int far = 0;
      for (int y = by; y < by + 8; ++y) {
        for (int x = bx; x < bx + 8; ++x) {
          const int va = variable.pixelColor(x, y).green(), vb = uniform.pixelColor(x, y).green();
          a += va / 64.0, b += vb / 64.0;
          far += std::abs(va - vb) > 40;
          white += vb > 128;
        }
      }
      EXPECT_NEAR(a, b, 3);
      EXPECT_LE(far, 1);
    }
  }
  EXPECT_GT(white, 64 * 48 / 4) << "the checker shows";
}

// The grazing plane's displacement marked 2-D: with "Emulate 2D
// displacement" in the preferences it lifts the plane as the same
// displacement in 3-D does, and the log says it is emulated; without it the
// plane stays flat and the log says the displacement was skipped.
TEST_F(AdaptiveTessellationRender, TwoDDisplacementLiftsThePlaneOnlyWhereThePreferencesEmulateIt) {
  const QString threeD = home.filePath("plane.klscene"), twoD = home.filePath("plane_2d.klscene");
  writeText(threeD, grazingPlaneScene());
  QByteArray marked = grazingPlaneScene();
  marked.replace(R"("displacement_amount": 0.3)", R"("displacement_amount": 0.3, "displace_2d": 1)");
  writeText(twoD, marked);
  const auto differing = [](const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) {
        const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
        n += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 24;
      }
    }
    return n;
  };
  DisplacementLine line;
  writePreferences(false, 2);
  const QImage lifted = renderFile(threeD, "lifted_3d", line);
  ASSERT_EQ(lifted.size(), QSize(64, 48));
  for (const bool emulate : {true, false}) {
    SCOPED_TRACE(emulate ? "emulated" : "not emulated");
    QFile::remove(home.filePath("data/Morvo/Pellorn/debug_log.txt"));
    writePreferences(false, 2, emulate);
    const QImage image = renderFile(twoD, emulate ? "lifted_2d" : "flat_2d", line, {}, emulate);
    ASSERT_EQ(image.size(), QSize(64, 48));
    const QString text = QString::fromUtf8(log());
    EXPECT_EQ(text.contains(R"(Displacement type "2D" for mesh 'lifted' is emulated)"), emulate) << text.toStdString();
    EXPECT_EQ(text.contains(R"(Skipping displacement of type "2D" for mesh 'lifted')"), !emulate);
    if (emulate) {
      EXPECT_LT(differing(image, lifted), 64 * 48 / 50);
    } else {
      EXPECT_GT(differing(image, lifted), 64 * 48 / 20);
    }
  }
}

// The displacement options are the preferences' alone: a configuration
// file that sets them, given with -configFile, as the companion file beside
// the scene, or as the file opened that names the scene, changes nothing.
TEST_F(AdaptiveTessellationRender, AConfigurationFileLeavesThePreferencesTessellationAlone) {
  enum class Given { kConfigFileOption, kCompanion, kOpened };
  struct Case {
    const char* what;
    Given given;
  };
  const Case cases[] = {{"-configFile", Given::kConfigFileOption},
                        {"the companion file", Given::kCompanion},
                        {"the file opened", Given::kOpened}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString scene = writePlane(false, 1);
    const QString config = home.filePath(c.given == Given::kCompanion ? "plane.pellorn" : "settings.pellorn");
    QFile::remove(home.filePath("plane.pellorn"));
    QFile::remove(home.filePath("data/Morvo/Pellorn/debug_log.txt"));
    writeText(config, QString(R"({"root_filename": "%1", "version": 12, "options": {)"
                              R"("displacement_variable_tessellation": true, "displacement_tessellation": 3}})")
                          .arg(scene)
                          .toUtf8());
    DisplacementLine line;
    const QImage image =
        c.given == Given::kConfigFileOption ? renderFile(scene, "configured", line, {"-configFile=" + config})
        : c.given == Given::kCompanion      ? renderFile(scene, "configured", line)
                                            : renderFile(config, "configured", line);
    EXPECT_EQ(image.size(), QSize(64, 48));
    EXPECT_EQ(line.variable, 0);
    EXPECT_GT(line.produced, 0);
  }
}

}  // namespace

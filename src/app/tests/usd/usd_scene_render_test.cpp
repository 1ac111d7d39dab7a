// USD files as other programs write them, rendered headless through the
// console wrapper, once by the Hydra translation and once by the direct
// walk: each image shows the file's objects where the file puts them.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <initializer_list>
#include <array>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "free_ports.h"
#include "image_regions.h"
#include "test_paths.h"
#include "usd/testing.h"
#include "usd_test_files.h"

namespace {

constexpr int kRunLimitMs = 20000;
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A Z-up stage in metres.
std::string stage(const std::string& body) {
  return "#usda 1.0\n(\n    upAxis = \"Z\"\n    metersPerUnit = 1\n)\n\n" + body;
}

// A cube of side 2 at `at`, without subdivision.
std::string cube(const std::string& name, const std::string& at) {
  return "def Mesh \"" + name +
         "\"\n{\n    uniform token subdivisionScheme = \"none\"\n"
         "    double3 xformOp:translate = " +
         at +
         "\n    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
         "    point3f[] points = [(-1, -1, -1), (1, -1, -1), (1, 1, -1), (-1, 1, -1), (-1, -1, 1), (1, -1, 1), "
         "(1, 1, 1), (-1, 1, 1)]\n"
         "    int[] faceVertexCounts = [4, 4, 4, 4, 4, 4]\n"
         "    int[] faceVertexIndices = [0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6, 3, 0, 4, 7]\n}\n\n";
}

// A camera ten metres in front of the origin looking along +Y (turned by
// `turn` degrees about Z), scaled by `scale` when one is given.
std::string camera(const std::string& scale = "", const std::string& name = "Cam", int turn = 0) {
  return "def Camera \"" + name + "\"\n{\n    float focalLength = 35\n    float horizontalAperture = 36\n"
         "    float verticalAperture = 24\n    float2 clippingRange = (0.1, 1000)\n"
         "    double3 xformOp:translate = (0, -10, 0)\n    float3 xformOp:rotateXYZ = (90, 0, " +
         std::to_string(turn) + ")\n" +
         (scale.empty() ? "" : "    float3 xformOp:scale = " + scale + "\n") +
         "    uniform token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:rotateXYZ\"" +
         (scale.empty() ? "" : ", \"xformOp:scale\"") + "]\n}\n\n";
}

const std::string kSun =
    "def DistantLight \"Sun\"\n{\n    float inputs:intensity = 3\n"
    "    float3 xformOp:rotateXYZ = (45, 0, 30)\n    uniform token[] xformOpOrder = [\"xformOp:rotateXYZ\"]\n}\n\n";

// Where the image must show an object and where it must not.
struct RenderCase {
  const char* name;
  std::string usda;
  std::vector<QRect> objects;
  std::vector<QRect> empty;
};

std::ostream& operator<<(std::ostream& out, const RenderCase& c) { return out << c.name; }

// The cube left of the camera's axis fills the left of the image.
const QRect kLeft{8, 20, 8, 8};
const QRect kRight{46, 20, 8, 8};
const QRect kCentre{28, 20, 8, 8};
const QRect kCorner{0, 0, 6, 6};

// A point instancer in a moved group, placing two prototypes that carry
// transforms of their own: "Low" twice, "High" once.
std::string pointInstancer() {
  return "def Xform \"Rig\"\n{\n    double3 xformOp:translate = (0, 0, -0.5)\n"
         "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n\n"
         "    def PointInstancer \"Scatter\"\n    {\n"
         "        rel prototypes = [</Rig/Scatter/Protos/Low>, </Rig/Scatter/Protos/High>]\n"
         "        int[] protoIndices = [0, 1, 0]\n"
         "        point3f[] positions = [(-4, 0, 0), (0, 0, 0), (4, 0, 0)]\n\n"
         "        def Scope \"Protos\"\n        {\n" +
         cube("Low", "(0, 0, -1.5)") + cube("High", "(0, 0, 2)") + "        }\n    }\n}\n\n";
}

// A point instancer placing a group moved up by one metre that holds a
// group moved up by another metre around a cube: each copy stands two
// metres up, the groups' transforms composed before the instance's.
std::string nestedGroupPrototype() {
  return "def PointInstancer \"Scatter\"\n{\n    rel prototypes = [</Scatter/Protos/Lifted>]\n"
         "    int[] protoIndices = [0, 0]\n    point3f[] positions = [(-4, 0, 0), (4, 0, 0)]\n\n"
         "    def Scope \"Protos\"\n    {\n        def Xform \"Lifted\"\n        {\n"
         "            double3 xformOp:translate = (0, 0, 1)\n"
         "            uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
         "            def Xform \"Inner\"\n            {\n"
         "                double3 xformOp:translate = (0, 0, 1)\n"
         "                uniform token[] xformOpOrder = [\"xformOp:translate\"]\n" +
         cube("Box", "(0, 0, 0)") + "            }\n        }\n    }\n}\n\n";
}

// A card of 6 by 6 metres facing the camera, one face of four sides (or,
// with `triangles`, two faces of three) refined as `scheme` and
// `boundary` ask; empty texts leave the attributes unauthored.
std::string card(const std::string& scheme, const std::string& boundary, bool triangles = false) {
  return std::string("def Mesh \"Card\"\n{\n") +
         (scheme.empty() ? "" : "    uniform token subdivisionScheme = \"" + scheme + "\"\n") +
         (boundary.empty() ? "" : "    token interpolateBoundary = \"" + boundary + "\"\n") +
         "    point3f[] points = [(-3, 0, -3), (3, 0, -3), (3, 0, 3), (-3, 0, 3)]\n" +
         (triangles ? "    int[] faceVertexCounts = [3, 3]\n    int[] faceVertexIndices = [0, 1, 2, 0, 2, 3]\n"
                    : "    int[] faceVertexCounts = [4]\n    int[] faceVertexIndices = [0, 1, 2, 3]\n") +
         "}\n\n";
}

// The same card as a grid of 3 by 3 faces, refined by Catmull-Clark with
// `boundary`.
std::string gridCard(const std::string& boundary) {
  std::string points, counts, indices;
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column)
      points += (points.empty() ? "(" : ", (") + std::to_string(2 * column - 3) + ", 0, " +
                std::to_string(2 * row - 3) + ")";
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) {
      const int a = 4 * row + column;
      counts += counts.empty() ? "4" : ", 4";
      for (const int v : {a, a + 1, a + 5, a + 4}) indices += (indices.empty() ? "" : ", ") + std::to_string(v);
    }
  return "def Mesh \"Grid\"\n{\n    token interpolateBoundary = \"" + boundary + "\"\n    point3f[] points = [" +
         points + "]\n    int[] faceVertexCounts = [" + counts +
         "]\n    int[] faceVertexIndices = [" + indices + "]\n}\n\n";
}

// Inside the grid's border faces, midway along its left and top sides.
const QRect kGridLeftSide{18, 22, 4, 4};
const QRect kGridTopSide{30, 8, 4, 4};

// Inside the card's corners: left alone, or with the corners kept, the card
// covers them; rounded off, it does not.
const QRect kCardTopLeft{15, 5, 3, 3};
const QRect kCardBottomRight{46, 40, 3, 3};
const QRect kCardBottomLeft{15, 40, 3, 3};

std::vector<RenderCase> renderCases() {
  return {
      {"CameraLightAndCubeOnTheLeft", stage(camera() + kSun + cube("Left", "(-3, 0, 0)")), {kLeft}, {kRight, kCentre}},
      // A time-sampled transform places the cube where its first frame does.
      {"TimeSampledTransformAtTheFirstFrame",
       [] {
         std::string moving = cube("Moving", "(-3, 0, 0)");
         moving.replace(moving.find("translate = (-3, 0, 0)"), 22,
                        "translate.timeSamples = {0: (-3, 0, 0), 10: (3, 0, 0)}");
         return stage(camera() + kSun + moving);
       }(),
       {kLeft},
       {kRight, kCentre}},
      // Without lights the default sun and sky light the scene.
      {"NoLightsLitByTheDefaultLights", stage(camera() + cube("Left", "(-3, 0, 0)")), {kLeft}, {kRight}},
      // Without a camera the default view looks at the middle of the bounds.
      {"NoCameraFramesTheScene", stage(kSun + cube("Middle", "(0, 0, 0)")), {kCentre}, {kCorner}},
      // Without render settings the first camera in traversal order renders.
      {"FirstOfTwoCamerasRenders", stage(camera() + camera("", "Away", 180) + kSun + cube("Left", "(-3, 0, 0)")),
       {kLeft},
       {kRight}},
      // Each instance places its prototype once: instance, then the
      // prototype's own transform, in the instancer's (moved) space.
      {"PointInstancerPlacesEachPrototypeOnce",
       stage(camera() + kSun + pointInstancer()),
       {{30, 13, 4, 4}, {5, 34, 4, 4}, {55, 34, 4, 4}},
       {{30, 34, 4, 4}, {5, 13, 4, 4}, {55, 13, 4, 4}}},
      {"NestedGroupTransformsComeBeforeTheInstance",
       stage(camera() + kSun + nestedGroupPrototype()),
       {{5, 10, 4, 4}, {55, 10, 4, 4}},
       {{5, 34, 4, 4}, {55, 34, 4, 4}, {30, 10, 4, 4}}},
      // The instancer's own transform lifts its copies once: the direct walk
      // lifted them by it twice, out of the frame.
      {"APointInstancersTransformMovesItsCopiesOnce",
       stage(camera() + kSun +
             "def PointInstancer \"Scatter\"\n{\n    double3 xformOp:translate = (0, 0, 2)\n"
             "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
             "    rel prototypes = [</Scatter/Protos/Box>]\n    int[] protoIndices = [0, 0]\n"
             "    point3f[] positions = [(-4, 0, 0), (4, 0, 0)]\n\n    def Scope \"Protos\"\n    {\n" +
             cube("Box", "(0, 0, 0)") + "    }\n}\n\n"),
       {{6, 7, 4, 4}, {54, 7, 4, 4}},
       {{6, 22, 4, 4}, {6, 0, 6, 2}, {30, 7, 4, 4}}},
      // A face naming point 2,147,483,647 of three is left out; the rest loads.
      {"AFaceIndexFarPastThePointsLeavesTheRest",
       stage(camera() + kSun + cube("Left", "(-3, 0, 0)") +
             "def Mesh \"Bad\"\n{\n    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 0, 1)]\n"
             "    int[] faceVertexCounts = [3]\n    int[] faceVertexIndices = [0, 1, 2147483647]\n}\n\n"),
       {kLeft},
       {kRight, kCentre}},
      // Instances whose source is a class, by inheriting it and by
      // referencing it: each prototype is composed as defined, as its
      // instance is, and draws at its instance while the class itself (at
      // the centre) draws nothing (they drew nothing at all).
      {"InstancesOfAClass",
       stage(camera() + kSun + "class Xform \"_Crate\"\n{\n" + cube("Box", "(0, 0, 0)") + "}\n\n" +
             "def Xform \"Left\" (\n    instanceable = true\n    inherits = </_Crate>\n)\n{\n"
             "    double3 xformOp:translate = (-3, 0, 0)\n    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n}\n\n"
             "def Xform \"Right\" (\n    instanceable = true\n    prepend references = </_Crate>\n)\n{\n"
             "    double3 xformOp:translate = (3, 0, 0)\n    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n}\n\n"),
       {kLeft, kRight},
       {kCentre}},
      // A camera squashed to nothing cannot make rays: the default view.
      {"DegenerateCameraFramesTheScene",
       stage(camera("(0, 0, 0)") + kSun + cube("Middle", "(0, 0, 0)")),
       {kCentre},
       {kCorner}},
  };
}

// The subdivided surfaces, a suite of their own so that each suite's
// renders fit one test process's time on a slow machine.
std::vector<RenderCase> subdivisionCases() {
  return {
      // A cube the file leaves to the default subdivision is refined and
      // shaded by the refinement's own normals, not left black.
      {"SubdividedCubeIsShaded",
       [] {
         std::string smooth = cube("Smooth", "(-3, 0, 0)");
         smooth.erase(smooth.find("    uniform token subdivisionScheme"), std::string("    uniform token subdivisionScheme = \"none\"\n").size());
         return stage(camera() + kSun + smooth);
       }(),
       {{10, 21, 5, 5}},
       {kRight, kCentre}},
      // USD's default Catmull-Clark with edgeAndCorner keeps the corners of
      // an open card; edgeOnly rounds them; bilinear leaves the card flat.
      {"AnOpenCatmullClarkCardKeepsItsCorners", stage(camera() + kSun + card("", "")),
       {kCentre, kCardTopLeft, kCardBottomRight}, {kCorner}},
      {"EdgeOnlyRoundsTheCardsCorners", stage(camera() + kSun + card("catmullClark", "edgeOnly")), {kCentre},
       {kCardTopLeft, kCardBottomRight, kCorner}},
      // A sharp corner at the top left stays where edge-only borders round
      // the card's other corners off.
      {"ASharpCornerStaysWhereTheOthersRoundOff",
       [] {
         std::string sharp = card("catmullClark", "edgeOnly");
         sharp.insert(sharp.rfind('}'), "    int[] cornerIndices = [3]\n    float[] cornerSharpnesses = [10]\n");
         return stage(camera() + kSun + sharp);
       }(),
       {kCentre, kCardTopLeft},
       {kCardBottomRight, kCorner}},
      // Without boundary interpolation the grid's ring of border faces is
      // left out and only its middle face shows; edge-only keeps the ring.
      {"EdgeOnlyKeepsTheGridsBorderFaces", stage(camera() + kSun + gridCard("edgeOnly")),
       {kCentre, kGridLeftSide, kGridTopSide}, {kCorner}},
      {"NoBoundaryInterpolationLeavesTheBorderFacesOut", stage(camera() + kSun + gridCard("none")), {kCentre},
       {kGridLeftSide, kGridTopSide, kCorner}},
      // A card of one face is all border: without boundary interpolation
      // nothing of it is left, and the cube beside it still renders.
      {"NoBoundaryInterpolationLeavesNothingOfASingleFace",
       stage(camera() + kSun + card("catmullClark", "none") + cube("Left", "(-3, 0, 0)")), {kLeft},
       {kCentre, kRight}},
      {"ABilinearCardStaysFlat", stage(camera() + kSun + card("bilinear", "edgeOnly")),
       {kCentre, kCardTopLeft, kCardBottomRight}, {kCorner}},
      // Loop keeps the corners of single triangles (top left, bottom right)
      // and rounds the one two triangles share (bottom left).
      {"LoopKeepsTheCornersOfSingleTriangles", stage(camera() + kSun + card("loop", "edgeAndCorner", true)),
       {kCentre, kCardTopLeft, kCardBottomRight}, {kCardBottomLeft, kCorner}},
  };
}

// Runs of the program on scenes written into a home of the test's own.
class UsdRenderRun : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(home.isValid()); }

  // Renders `scene` through the path `hydra` chooses, on ports the system
  // hands out; the image, null when the run failed.
  QImage render(const QString& scene, bool hydra, const QString& dump = {}, int limitMs = kRunLimitMs,
               const QStringList& extra = {}) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("TMPDIR", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KELO_USD_HYDRA_TRANSLATOR", hydra ? "1" : "0");
    if (!dump.isEmpty()) env.insert("KELO_USD_KLSCENE_DUMP_PATH", dump);
    for (const auto& [name, value] : environment) env.insert(name, value);
    const QString image = home.filePath(hydra ? "hydra.png" : "direct.png");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString(PELLORN_BIN_DIR) + "/pellorn_console",
                  QStringList{"-headless"} + freePortOptions() +
                      QStringList{"-sceneFile", scene, "-outputFile", image,
                   QString("-outputWidth=%1").arg(kWidth), QString("-outputHeight=%1").arg(kHeight), "-samples=4"} +
                      extra);
    EXPECT_TRUE(process.waitForFinished(limitMs));
    const QByteArray out = process.readAll();
    output = out;
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << out.toStdString();
    EXPECT_FALSE(out.contains("Assertion")) << out.toStdString();
    return QImage(image);
  }

  // A region of a frame and whether something stands in it (the frame
  // differs from its empty corner there).
  struct ShownRegion {
    const char* name;
    int frame;
    QRect region;
    bool shown;
  };

  // Renders frames 1 to `last` of `scene` on both paths and checks `regions`.
  void expectRegionsOnBothPaths(const QString& scene, int last, const std::vector<ShownRegion>& regions) const {
    for (const bool hydra : {true, false}) {
      const char* path = hydra ? "hydra" : "direct";
      render(scene, hydra, {}, 6 * kRunLimitMs, {QString("-frameRange=1-%1").arg(last)});
      for (const ShownRegion& r : regions) {
        const QImage frame(home.filePath(QString("%1.%2.png").arg(path).arg(r.frame, 5, 10, QChar('0'))));
        ASSERT_EQ(frame.size(), QSize(kWidth, kHeight)) << path << ": frame " << r.frame;
        const double distance = image_regions::colourDistance(frame, r.region, frame, kCorner);
        if (r.shown) {
          EXPECT_GT(distance, 15.0) << path << ": " << r.name;
        } else {
          EXPECT_LT(distance, 15.0) << path << ": " << r.name;
        }
      }
    }
  }

  // Frames 1 and 2 of `scene` through the path `hydra` chooses.
  std::pair<QImage, QImage> firstTwoFrames(const QString& scene, bool hydra) const {
    const char* path = hydra ? "hydra" : "direct";
    render(scene, hydra, {}, 2 * kRunLimitMs, {"-frameRange=1-2"});
    return {QImage(home.filePath(QString("%1.00001.png").arg(path))),
            QImage(home.filePath(QString("%1.00002.png").arg(path)))};
  }

  QString write(const std::string& text) const {
    const QString path = home.filePath("scene.usda");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qint64>(text.size()));
    return path;
  }

  QTemporaryDir home;
  // What the last run printed.
  mutable QByteArray output;
  // Further variables of the runs.
  std::vector<std::pair<QString, QString>> environment;
};

using image_regions::colourDistance;
using image_regions::leadingChannel;
using image_regions::meanColour;

int brightest(const QImage& image) {
  int best = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) best = std::max(best, qGray(image.pixel(x, y)));
  return best;
}

// The image is not black and each object region stands apart from every
// empty region.
void expectPlacements(const QImage& image, const RenderCase& c, const char* path) {
  ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
  EXPECT_GT(brightest(image), 30) << path << ": the image is black";
  for (const QRect& object : c.objects)
    for (const QRect& empty : c.empty)
      EXPECT_GT(colourDistance(image, object, empty), 15.0)
          << path << ": nothing stands out at " << object.x() << "," << object.y() << " against " << empty.x()
          << "," << empty.y();
}

// The case's scene through Hydra and through the direct walk.
class UsdSceneRender : public UsdRenderRun, public testing::WithParamInterface<RenderCase> {
 protected:
  void expectBothPaths() {
    const RenderCase& c = GetParam();
    const QString scene = write(c.usda);
    expectPlacements(render(scene, true), c, "hydra");
    expectPlacements(render(scene, false), c, "direct");
  }
};

TEST_P(UsdSceneRender, BothPathsShowTheObjectsWhereTheFilePutsThem) { expectBothPaths(); }

INSTANTIATE_TEST_SUITE_P(Files, UsdSceneRender, testing::ValuesIn(renderCases()),
                         [](const testing::TestParamInfo<RenderCase>& info) { return info.param.name; });

// The refine level is the file's: the mesh's own level, else the render
// settings' level. At level 0 an edge-only card keeps its corners (it is
// not refined); the direct walk refined two levels whatever the file said.
std::vector<RenderCase> refineLevelCases() {
  return {
      {"TheMeshsOwnLevelZeroLeavesTheCardUnrefined",
       [] {
         std::string flat = card("catmullClark", "edgeOnly");
         flat.insert(flat.rfind('}'), "    int primvars:kelo:GeomStaticMesh_osd_subdiv_level = 0\n");
         return stage(camera() + kSun + flat);
       }(),
       {kCentre, kCardTopLeft, kCardBottomRight},
       {kCorner}},
      {"TheSettingsLevelZeroLeavesTheCardUnrefined",
       stage(camera() + kSun + card("catmullClark", "edgeOnly") +
             "def RenderSettings \"keloSettings\"\n{\n    int kelo:geom:subdivision_scheme_subdiv_level = 0\n}\n\n"),
       {kCentre, kCardTopLeft, kCardBottomRight},
       {kCorner}},
  };
}

class UsdSubdivisionRender : public UsdSceneRender {};

TEST_P(UsdSubdivisionRender, BothPathsShowTheObjectsWhereTheFilePutsThem) { expectBothPaths(); }

INSTANTIATE_TEST_SUITE_P(Files, UsdSubdivisionRender, testing::ValuesIn(subdivisionCases()),
                         [](const testing::TestParamInfo<RenderCase>& info) { return info.param.name; });

class UsdRefineLevelRender : public UsdSceneRender {};

TEST_P(UsdRefineLevelRender, BothPathsShowTheObjectsWhereTheFilePutsThem) { expectBothPaths(); }

INSTANTIATE_TEST_SUITE_P(Files, UsdRefineLevelRender, testing::ValuesIn(refineLevelCases()),
                         [](const testing::TestParamInfo<RenderCase>& info) { return info.param.name; });

class UsdSampleRender : public UsdRenderRun {};

// The first plug-in of `type` in a scene dump.
QJsonObject firstOfType(const QJsonDocument& dump, const QString& type) {
  for (const QJsonValue plugin : dump.object()["plugins"].toArray())
    if (plugin["type"].toString() == type) return plugin.toObject();
  return {};
}

// The value under the keys of `path` in a plug-in's object.
QJsonValue member(const QJsonObject& plugin, std::initializer_list<const char*> path) {
  QJsonValue at(plugin);
  for (const char* key : path) at = at.toObject().value(QLatin1String(key));
  return at;
}

// The renderer's own prim types image through the imaging plug-in the
// program finds in its own folder: a rectangle light of the renderer's kind.
TEST_F(UsdSampleRender, TheRenderersOwnPrimTypesImageThroughThePluginBesideTheProgram) {
  const QString dumpPath = home.filePath("dump.klscene");
  render(write(stage("def KeloLightRectangle \"Panel\"\n{\n}\n")), true, dumpPath);
  QFile file(dumpPath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject light = firstOfType(QJsonDocument::fromJson(file.readAll()), "LightRectangle");
  EXPECT_EQ(light.value("name").toString(), "|Panel");
}

// An orthographic camera reaches the renderer's view as orthographic, its
// width its aperture in tenths of a metre, on both paths.
TEST_F(UsdSampleRender, BothPathsKeepAnOrthographicCamerasWidth) {
  std::string usda = camera();
  usda.replace(usda.find("float focalLength"), 0, "token projection = \"orthographic\"\n    ");
  usda.replace(usda.find("horizontalAperture = 36"), 23, "horizontalAperture = 160");
  const QString scene = write(stage(usda + kSun + cube("Left", "(-3, 0, 0)")));
  for (const bool hydra : {true, false}) {
    const QString dumpPath = home.filePath(hydra ? "hydra.klscene" : "direct.klscene");
    render(scene, hydra, dumpPath);
    QFile file(dumpPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject view = firstOfType(QJsonDocument::fromJson(file.readAll()), "RenderView");
    EXPECT_EQ(member(view, {"params", "orthographic"}).toInt(), 1) << (hydra ? "hydra" : "direct");
    EXPECT_DOUBLE_EQ(member(view, {"params", "orthographicWidth"}).toDouble(), 16.0) << (hydra ? "hydra" : "direct");
  }
}

// The direct walk follows UsdLux's fallbacks: without a ShadowAPI a light
// casts black shadows, and its colour temperature tints it when switched on.
TEST_F(UsdSampleRender, TheDirectPathFollowsUsdLuxFallbacks) {
  const std::string light =
      "def SphereLight \"Warm\"\n{\n    bool inputs:enableColorTemperature = 1\n"
      "    float inputs:colorTemperature = 2000\n    float inputs:intensity = 10\n}\n\n";
  const QString dumpPath = home.filePath("direct.klscene");
  render(write(stage(camera() + light + cube("Left", "(-3, 0, 0)"))), false, dumpPath);
  QFile file(dumpPath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject sphere = firstOfType(QJsonDocument::fromJson(file.readAll()), "LightSphere");
  EXPECT_TRUE(member(sphere, {"params", "shadows"}).toBool());
  EXPECT_EQ(member(sphere, {"params", "shadowColor", "color"}).toArray(), QJsonArray({0.0, 0.0, 0.0}));
  const QJsonArray colour = member(sphere, {"params", "color", "color"}).toArray();
  ASSERT_EQ(colour.size(), 3);
  // A 2000 K black body is far redder than it is blue.
  EXPECT_GT(colour[0].toDouble(), 10.0 * colour[2].toDouble());
}

// A crafted shading chain of 8,000 shaders, each feeding the next: the
// direct walk cuts it where Hydra's imaging does instead of overflowing its
// stack, and the file renders.
TEST_F(UsdSampleRender, TheDirectPathCutsADeepShadingChain) {
  constexpr int kShaders = 8000;
  std::string material = "def Material \"Deep\"\n{\n    token outputs:surface.connect = </Deep/S0.outputs:surface>\n";
  for (int k = 0; k < kShaders; ++k) {
    material += "    def Shader \"S" + std::to_string(k) + "\"\n    {\n        uniform token info:id = \"UsdPreviewSurface\"\n";
    if (k + 1 < kShaders)
      material += "        color3f inputs:diffuseColor.connect = </Deep/S" + std::to_string(k + 1) + ".outputs:surface>\n";
    material += "        token outputs:surface\n    }\n";
  }
  material += "}\n\n";
  const std::string bound = cube("Left", "(-3, 0, 0)").insert(std::string("def Mesh \"Left\"").size(),
                                                              " (\n    prepend apiSchemas = [\"MaterialBindingAPI\"]\n)");
  std::string mesh = bound;
  mesh.insert(mesh.rfind('}'), "    rel material:binding = </Deep>\n");
  // Reading 8,000 shaders takes seconds, many more under the sanitizers.
  const QImage image = render(write(stage(camera() + kSun + material + mesh)), false, {}, 120000);
  ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
  EXPECT_GT(colourDistance(image, kLeft, kRight), 15.0);
}

// A light's ShapingAPI reaches its spot on both paths: the cone's half angle
// of 20 degrees is a cone of 40, its softness of 0.5 blurs the edge in by
// 10 degrees and its focus of 2 is the spot's drop-off. The direct walk
// kept the cone alone and neither path read the focus.
TEST_F(UsdSampleRender, ShapingReachesTheSpotOnBothPaths) {
  const std::string spot =
      "def SphereLight \"Spot\" (\n    prepend apiSchemas = [\"ShapingAPI\"]\n)\n{\n    float inputs:radius = 0.1\n"
      "    float inputs:shaping:cone:angle = 20\n    float inputs:shaping:cone:softness = 0.5\n"
      "    float inputs:shaping:focus = 2\n    double3 xformOp:translate = (0, -3, 0)\n"
      "    float3 xformOp:rotateXYZ = (90, 0, 0)\n"
      "    uniform token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:rotateXYZ\"]\n}\n\n";
  const QString scene = write(stage(camera() + spot + cube("Box", "(0, 0, 0)")));
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QString dumpPath = home.filePath(hydra ? "hydra.klscene" : "direct.klscene");
    render(scene, hydra, dumpPath);
    QFile file(dumpPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    const QJsonObject light = firstOfType(QJsonDocument::fromJson(file.readAll()), "LightSpot");
    EXPECT_NEAR(member(light, {"params", "coneAngle"}).toDouble(), 0.6981317, 1e-5) << path;
    EXPECT_NEAR(member(light, {"params", "penumbraAngle"}).toDouble(), -0.1745329, 1e-5) << path;
    EXPECT_NEAR(member(light, {"params", "dropOff"}).toDouble(), 2.0, 1e-5) << path;
  }
}

// A distant light with `inputs` over the sun's direction, with `head`
// between its name and its body.
std::string distantLight(const std::string& inputs, const std::string& head = {}) {
  return "def DistantLight \"Sun\"" + head + "\n{\n" + inputs +
         "    float3 xformOp:rotateXYZ = (45, 0, 30)\n    uniform token[] xformOpOrder = [\"xformOp:rotateXYZ\"]\n}\n\n";
}

struct DistantLightCase {
  const char* name;
  std::string light;
};

std::ostream& operator<<(std::ostream& out, const DistantLightCase& c) { return out << c.name; }

// A distant light lights the cube as one of intensity 2 does, on both paths.
class UsdDistantLightRender : public UsdRenderRun, public testing::WithParamInterface<DistantLightCase> {};

TEST_P(UsdDistantLightRender, LightsAsAnAuthoredIntensityOfTwo) {
  const std::string reference = distantLight("    float inputs:intensity = 2\n");
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage expected = render(write(stage(camera() + reference + cube("Left", "(-3, 0, 0)"))), hydra);
    const QImage image = render(write(stage(camera() + GetParam().light + cube("Left", "(-3, 0, 0)"))), hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
    ASSERT_EQ(expected.size(), QSize(kWidth, kHeight)) << path;
    // Lit, far from white.
    EXPECT_GT(meanColour(expected, kLeft)[0], 30.0) << path;
    EXPECT_LT(meanColour(expected, kLeft)[0], 200.0) << path;
    EXPECT_LT(colourDistance(image, kLeft, expected, kLeft), 8.0) << path;
    EXPECT_LT(colourDistance(image, kRight, expected, kRight), 8.0) << path;
  }
}

// Without an authored intensity a distant light takes UsdLux's 50,000,
// which an exposure of -log2(25,000) brings to 2; a ShapingAPI on it, as published sets apply to every
// light, leaves it a distant light (it turned into a spot at its origin).
INSTANTIATE_TEST_SUITE_P(
    Lights, UsdDistantLightRender,
    testing::Values(DistantLightCase{"UnauthoredIntensityAtItsExposure", distantLight("    float inputs:exposure = -14.6096405\n")},
                    DistantLightCase{"WithAShapingApi",
                                     distantLight("    float inputs:intensity = 2\n",
                                                  " (\n    prepend apiSchemas = [\"ShapingAPI\"]\n)")}),
    [](const testing::TestParamInfo<DistantLightCase>& info) { return info.param.name; });

// A light of USD type `type` above and in front of the cube, facing it,
// with `inputs`.
std::string lightAboveTheCube(const std::string& type, const std::string& inputs) {
  return "def " + type + " \"Lamp\"\n{\n" + inputs +
         "    double3 xformOp:translate = (0, -4, 3)\n    float3 xformOp:rotateXYZ = (45, 0, 0)\n"
         "    uniform token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:rotateXYZ\"]\n}\n\n";
}

// A mid-grey cube at the origin, the one colour both paths shade it with.
std::string greyCube() {
  std::string mesh = cube("Box", "(0, 0, 0)");
  mesh.insert(mesh.rfind('}'), "    color3f[] primvars:displayColor = [(0.5, 0.5, 0.5)]\n");
  return mesh;
}

struct NormalizedLightCase {
  const char* name;
  std::string normalized;
  std::string plain;
};

std::ostream& operator<<(std::ostream& out, const NormalizedLightCase& c) { return out << c.name; }

class UsdNormalizedLightRender : public UsdRenderRun, public testing::WithParamInterface<NormalizedLightCase> {};

// A normalized light emits its intensity divided by its surface's area: it
// lights the cube as the same light of that radiance without normalizing
// does, and both paths show the one image. Hydra lit it about 25 times
// brighter than that (by four pi squared over the radius squared, in
// lumens), the direct walk ignored the switch.
TEST_P(UsdNormalizedLightRender, LightsAsItsIntensityOverItsArea) {
  const NormalizedLightCase& c = GetParam();
  std::array<QImage, 2> normalized;
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage expected = render(write(stage(camera() + c.plain + greyCube())), hydra);
    normalized[hydra] = render(write(stage(camera() + c.normalized + greyCube())), hydra);
    ASSERT_EQ(expected.size(), QSize(kWidth, kHeight)) << path;
    ASSERT_EQ(normalized[hydra].size(), QSize(kWidth, kHeight)) << path;
    EXPECT_GT(meanColour(expected, kCentre)[0], 30.0) << path;
    EXPECT_LT(meanColour(expected, kCentre)[0], 200.0) << path;
    EXPECT_LT(colourDistance(normalized[hydra], kCentre, expected, kCentre), 8.0) << path;
  }
  EXPECT_LT(colourDistance(normalized[1], kCentre, normalized[0], kCentre), 12.0);
}

// A sphere of radius 0.5 has an area of pi, a rectangle of 4 by 0.5 one of 2.
INSTANTIATE_TEST_SUITE_P(
    Lights, UsdNormalizedLightRender,
    testing::Values(
        NormalizedLightCase{"Sphere",
                            lightAboveTheCube("SphereLight", "    float inputs:radius = 0.5\n    bool inputs:normalize = 1\n"
                                                             "    float inputs:intensity = 62.831853\n"),
                            lightAboveTheCube("SphereLight", "    float inputs:radius = 0.5\n    float inputs:intensity = 20\n")},
        NormalizedLightCase{"Rectangle",
                            lightAboveTheCube("RectLight", "    float inputs:width = 4\n    float inputs:height = 0.5\n"
                                                           "    bool inputs:normalize = 1\n    float inputs:intensity = 12\n"),
                            lightAboveTheCube("RectLight", "    float inputs:width = 4\n    float inputs:height = 0.5\n"
                                                           "    float inputs:intensity = 6\n")}),
    [](const testing::TestParamInfo<NormalizedLightCase>& info) { return info.param.name; });

// A preview surface material named `name` with the shader inputs `inputs`
// and the further shaders `shaders` inside it.
std::string previewMaterial(const std::string& name, const std::string& inputs, const std::string& shaders = {}) {
  return "def Material \"" + name + "\"\n{\n    token outputs:surface.connect = </" + name +
         "/Surface.outputs:surface>\n    def Shader \"Surface\"\n    {\n        uniform token info:id = "
         "\"UsdPreviewSurface\"\n" +
         inputs + "        token outputs:surface\n    }\n" + shaders + "}\n\n";
}

// A texture shader "Image" of `material` reading `file` through the mesh's
// "st"; `extra` adds inputs (colour space, scale and bias).
std::string uvTexture(const std::string& material, const std::string& file, const std::string& extra = {}) {
  return "    def Shader \"Image\"\n    {\n        uniform token info:id = \"UsdUVTexture\"\n        asset inputs:file = @" +
         file + "@\n        float2 inputs:st.connect = </" + material +
         "/Reader.outputs:result>\n" + extra +
         "        float3 outputs:rgb\n    }\n    def Shader \"Reader\"\n    {\n        uniform token info:id = "
         "\"UsdPrimvarReader_float2\"\n        token inputs:varname = \"st\"\n        float2 outputs:result\n    }\n";
}

// A quad facing the camera over x in [left, right] and z in [bottom, top],
// its "st" running over the whole texture, bound to `material`.
std::string quad(const std::string& name, double left, double right, double bottom, double top,
                 const std::string& material) {
  const auto corner = [](double x, double z) { return "(" + std::to_string(x) + ", 0, " + std::to_string(z) + ")"; };
  return "def Mesh \"" + name + "\" (\n    prepend apiSchemas = [\"MaterialBindingAPI\"]\n)\n{\n"
         "    uniform token subdivisionScheme = \"none\"\n    point3f[] points = [" +
         corner(left, bottom) + ", " + corner(right, bottom) + ", " + corner(right, top) + ", " + corner(left, top) +
         "]\n    int[] faceVertexCounts = [4]\n    int[] faceVertexIndices = [0, 1, 2, 3]\n"
         "    texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1), (0, 1)] (\n        interpolation = \"vertex\"\n    )\n"
         "    rel material:binding = </" + material + ">\n}\n\n";
}

// One colour over the whole image, saved as a PNG beside the stage.
void writeImage(const QString& path, int width, const std::function<QRgb(int x)>& colourAt) {
  QImage image(width, width, QImage::Format_RGB32);
  for (int y = 0; y < width; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, colourAt(x));
  ASSERT_TRUE(image.save(path, "PNG"));
}

// Preview surfaces convert into the renderer's materials on both paths: a
// texture's halves land where the coordinates put them, an emissive colour
// glows, an opacity under its threshold cuts the quad out, a metal mirror
// differs from a rough dielectric of the same colour, and normal maps
// tilted towards and away from the sun shade differently.
TEST_F(UsdSampleRender, PreviewSurfacesRenderTheirInputs) {
  writeImage(home.filePath("halves.png"), 8, [](int x) { return x < 4 ? qRgb(255, 0, 0) : qRgb(0, 255, 0); });
  writeImage(home.filePath("towards.png"), 4, [](int) { return qRgb(218, 128, 218); });
  writeImage(home.filePath("away.png"), 4, [](int) { return qRgb(38, 128, 218); });
  const std::string normalInputs =
      "        token inputs:sourceColorSpace = \"raw\"\n        float4 inputs:scale = (2, 2, 2, 1)\n"
      "        float4 inputs:bias = (-1, -1, -1, 0)\n";
  const std::string grey = "        color3f inputs:diffuseColor = (0.8, 0.8, 0.8)\n";
  const std::string materials =
      previewMaterial("Textured", "        color3f inputs:diffuseColor.connect = </Textured/Image.outputs:rgb>\n",
                      uvTexture("Textured", "halves.png")) +
      previewMaterial("Glow", "        color3f inputs:diffuseColor = (0, 0, 0)\n"
                              "        color3f inputs:emissiveColor = (0, 0, 1)\n") +
      previewMaterial("Cut", "        color3f inputs:emissiveColor = (1, 1, 0)\n        float inputs:opacity = 0\n"
                             "        float inputs:opacityThreshold = 0.5\n") +
      previewMaterial("Metal", "        color3f inputs:diffuseColor = (0.8, 0.2, 0.2)\n        float inputs:metallic = 1\n"
                               "        float inputs:roughness = 0\n") +
      previewMaterial("Rough", "        color3f inputs:diffuseColor = (0.8, 0.2, 0.2)\n        float inputs:roughness = 1\n") +
      previewMaterial("Towards", grey + "        normal3f inputs:normal.connect = </Towards/Image.outputs:rgb>\n",
                      uvTexture("Towards", "towards.png", normalInputs)) +
      previewMaterial("Away", grey + "        normal3f inputs:normal.connect = </Away/Image.outputs:rgb>\n",
                      uvTexture("Away", "away.png", normalInputs));
  const std::string quads = quad("Picture", -4.5, -0.5, 0.5, 2.5, "Textured") + quad("Lamp", 0.5, 2.5, 0.5, 2.5, "Glow") +
                            quad("Hole", 3, 5, 0.5, 2.5, "Cut") + quad("Mirror", -4.5, -2.5, -2.5, -0.5, "Metal") +
                            quad("Matte", -2, 0, -2.5, -0.5, "Rough") + quad("Lit", 0.5, 2.5, -2.5, -0.5, "Towards") +
                            quad("Shaded", 3, 5, -2.5, -0.5, "Away");
  const QString scene = write(stage(camera() + kSun + materials + quads));
  // Materials behind MaterialX wrappers convert with the experimental features on.
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  const QRect red{8, 13, 4, 4}, green{21, 13, 4, 4}, lamp{39, 13, 4, 4}, hole{55, 13, 4, 4};
  const QRect mirror{8, 31, 4, 4}, matte{24, 31, 4, 4}, lit{39, 31, 4, 4}, shaded{55, 31, 4, 4};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
    const std::array<double, 3> left = meanColour(image, red);
    const std::array<double, 3> right = meanColour(image, green);
    EXPECT_GT(left[0], 4 * left[1] + 20) << path << ": the texture's red half";
    EXPECT_GT(right[1], 4 * right[0] + 20) << path << ": the texture's green half";
    const std::array<double, 3> glow = meanColour(image, lamp);
    EXPECT_GT(glow[2], 2 * (glow[0] + glow[1]) + 20) << path << ": the emissive colour";
    const std::array<double, 3> cut = meanColour(image, hole);
    EXPECT_LT(cut[0] + cut[1], 20) << path << ": the cut-out quad";
    EXPECT_GT(colourDistance(image, mirror, matte), 15.0) << path << ": metal against rough";
    EXPECT_GT(colourDistance(image, lit, shaded), 15.0) << path << ": the two normal maps";
  }
}

// A texture finds its UV set by its primvar's name on both paths, whatever
// stands beside it: a card whose "st" is a plain float2[] after a float[]
// and an int[] primvar (by name) shows its texture's red half on the left
// and green on the right. The direct walk read the float primvar, the
// mesh's first channel, and showed the halves swapped.
TEST_F(UsdSampleRender, ATextureFindsItsUvSetByNameBesideOtherPrimvars) {
  writeImage(home.filePath("halves.png"), 8, [](int x) { return x < 4 ? qRgb(255, 0, 0) : qRgb(0, 255, 0); });
  std::string card = quad("Card", -4, 4, -2, 2, "Textured");
  const std::string st = "texCoord2f[] primvars:st";
  card.replace(card.find(st), st.size(),
               "float[] primvars:alpha = [0.9, 0.1, 0.5, 0.2] (\n        interpolation = \"vertex\"\n    )\n"
               "    int[] primvars:bones = [7, 8, 9, 10] (\n        interpolation = \"vertex\"\n    )\n"
               "    float2[] primvars:st");
  const QString scene = write(stage(camera() + kSun +
                                    previewMaterial("Textured",
                                                    "        color3f inputs:diffuseColor.connect = </Textured/Image.outputs:rgb>\n",
                                                    uvTexture("Textured", "halves.png")) +
                                    card));
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path << output.toStdString();
    EXPECT_EQ(leadingChannel(image, {14, 22, 4, 4}), 0) << path << ": the texture's red half on the left";
    EXPECT_EQ(leadingChannel(image, {46, 22, 4, 4}), 1) << path << ": the texture's green half on the right";
  }
}

// A palette PNG of `bits` bits a pixel (1, 2 or 4), `side` texels square,
// its left half palette entry 0 (red) and its right half entry 1 (green),
// written as image programs write such files.
QByteArray palettePng(int bits, int side) {
  const auto crc = [](const QByteArray& data) {
    quint32 c = 0xffffffffu;
    for (const char byte : data) {
      c ^= static_cast<quint8>(byte);
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
  };
  const auto big = [](quint32 v) {
    const char bytes[] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                          static_cast<char>(v)};
    return QByteArray(bytes, 4);
  };
  const auto chunk = [&](const char* type, const QByteArray& data) {
    const QByteArray typed = QByteArray(type) + data;
    return big(static_cast<quint32>(data.size())) + typed + big(crc(typed));
  };
  QByteArray rows;
  const int perByte = 8 / bits;
  for (int y = 0; y < side; ++y) {
    rows.append('\0');
    for (int x = 0; x < side; x += perByte) {
      quint8 packed = 0;
      for (int k = 0; k < perByte; ++k) packed = static_cast<quint8>(packed << bits | (x + k >= side / 2 ? 1 : 0));
      rows.append(static_cast<char>(packed));
    }
  }
  const char depthAndType[] = {static_cast<char>(bits), 3, 0, 0, 0};
  const QByteArray header = big(static_cast<quint32>(side)) + big(static_cast<quint32>(side)) +
                            QByteArray(depthAndType, 5);
  const QByteArray palette("\xff\x00\x00\x00\xff\x00", 6);
  // qCompress leads its zlib stream with the length.
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("PLTE", palette) +
         chunk("IDAT", qCompress(rows, 9).mid(4)) + chunk("IEND", {});
}

// Palette PNGs of 1, 2 and 4 bits a pixel load on both paths: each card
// shows its texture's red left half and green right half. Their packed
// pixels compress far more than the bound on the expanded image allowed,
// and the loader refused them as "error in file format".
TEST_F(UsdSampleRender, LowBitPalettePngsLoad) {
  std::string materials, cards;
  for (const auto& [bits, left] : {std::pair{1, -4.5}, std::pair{2, -1.4}, std::pair{4, 1.7}}) {
    const std::string name = "Palette" + std::to_string(bits);
    QFile file(home.filePath(QString::fromStdString(name + ".png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(palettePng(bits, 1024));
    file.close();
    materials += previewMaterial(name, "        color3f inputs:diffuseColor.connect = </" + name + "/Image.outputs:rgb>\n",
                                 uvTexture(name, name + ".png"));
    cards += quad(name + "Card", left, left + 2.8, -1.5, 1.5, name);
  }
  const QString scene = write(stage(camera() + kSun + materials + cards));
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path << output.toStdString();
    for (const auto& [x, bits] : {std::pair{6, 1}, std::pair{26, 2}, std::pair{45, 4}}) {
      EXPECT_EQ(leadingChannel(image, {x, 22, 3, 4}), 0) << path << ": the " << bits << "-bit card's red half";
      EXPECT_EQ(leadingChannel(image, {x + 9, 22, 3, 4}), 1) << path << ": the " << bits << "-bit card's green half";
    }
  }
}

// A console run prints each of USD's warnings once, as the log has them, on
// both paths: a sublayer that does not open (the direct walk reads the
// stage's stack three times) and a texture whose path resolves to no file,
// named with its layer. Both were in the program's log alone, and the direct
// walk dropped the texture without a line.
TEST_F(UsdSampleRender, AConsoleRunPrintsEachUsdWarningOnce) {
  const std::string missing =
      previewMaterial("Missing", "        color3f inputs:diffuseColor.connect = </Missing/Image.outputs:rgb>\n",
                      uvTexture("Missing", "nothere.png"));
  const QString scene =
      write("#usda 1.0\n(\n    upAxis = \"Z\"\n    metersPerUnit = 1\n    subLayers = [@./gone.usda@]\n)\n\n" +
            camera() + kSun + missing + quad("Card", -4, 4, -2, 2, "Missing"));
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  const QByteArray file = QFileInfo(scene).absoluteFilePath().toUtf8();
  const QByteArray sublayer = "Warning: " + file + ": Could not open sublayer @./gone.usda@ of @" + file + "@\n";
  const QByteArray texture =
      "Warning: " + file + ": Texture @nothere.png@ of </Missing/Image> in @" + file + "@ does not resolve to a file\n";
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    render(scene, hydra);
    EXPECT_EQ(output.count(sublayer), 1) << path << output.toStdString();
    EXPECT_EQ(output.count(texture), 1) << path << output.toStdString();
  }
}

// A stage without a camera, a row of grey cards and a tall blue card
// standing above them: the view frames it all on both paths, so the blue
// card's top shows in the top rows of the picture below its top edge (the
// framing fitted the scene across the picture's width only, so the tall
// card ran off the top).
TEST_F(UsdSampleRender, AStageWithoutACameraIsFramedToItsTopmostCard) {
  const auto card = [](const std::string& name, double left, double right, double bottom, double top,
                       const char* colour) {
    std::string mesh = quad(name, left, right, bottom, top, "Unbound");
    mesh.replace(mesh.find("    rel material:binding = </Unbound>\n"),
                 std::string("    rel material:binding = </Unbound>\n").size(),
                 std::string("    color3f[] primvars:displayColor = [") + colour + "]\n");
    return mesh;
  };
  const std::string grey = "(0.8, 0.8, 0.8)";
  const QString scene = write(stage(kSun + card("Left", -4, -2, -1, 1, grey.c_str()) +
                                    card("Middle", -1, 1, -1, 1, grey.c_str()) + card("Right", 2, 4, -1, 1, grey.c_str()) +
                                    card("Tower", 1.5, 2.5, 2, 14, "(0.05, 0.05, 0.8)")));
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path << output.toStdString();
    // The first row from the top where the tower's blue shows.
    int top = -1;
    for (int y = 0; y < kHeight && top < 0; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (const QRgb pixel = image.pixel(x, y); qBlue(pixel) > 2 * qRed(pixel) + 40) {
          top = y;
          break;
        }
    EXPECT_GT(top, 0) << path << ": the tower runs off the top of the picture";
    EXPECT_LT(top, kHeight / 4) << path << ": the tower's top is not in the top rows";
  }
}

// A look in a sublayer whose surface reads a shader neither path takes:
// a console run names the shader, its prim and the sublayer on both paths
// (Hydra named the material but no layer).
TEST_F(UsdSampleRender, AnUnsupportedShaderIsNamedWithItsPrimAndLayerOnBothPaths) {
  const QString look = home.filePath("look.usda");
  writeText(look, "#usda 1.0\n\n" +
                      previewMaterial("Look", "        color3f inputs:diffuseColor.connect = </Look/Odd.outputs:rgb>\n",
                                      "    def Shader \"Odd\"\n    {\n        uniform token info:id = \"StudioWeave\"\n"
                                      "        color3f outputs:rgb\n    }\n"));
  const QString scene = write("#usda 1.0\n(\n    upAxis = \"Z\"\n    metersPerUnit = 1\n    subLayers = [@./look.usda@]\n)\n\n" +
                              camera() + kSun + quad("Card", -4, 4, -2, 2, "Look"));
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  const QByteArray layer = "@" + QFileInfo(look).absoluteFilePath().toUtf8() + "@";
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    render(scene, hydra);
    QList<QByteArray> named;
    for (const QByteArray& line : output.split('\n'))
      if (line.contains("StudioWeave")) named << line;
    ASSERT_EQ(named.size(), 1) << path << output.toStdString();
    EXPECT_TRUE(named.front().contains("/Look/Odd")) << path << ": " << named.front().toStdString();
    EXPECT_TRUE(named.front().contains(layer)) << path << ": " << named.front().toStdString();
  }
}

// A stage of more sublayers than a stage holds warns once on both paths,
// naming the file whose sublayers are cut (the direct walk warned twice,
// once naming the anonymous stage it makes over the file).
TEST_F(UsdSampleRender, AStageOfTooManyLayersWarnsOnce) {
  std::string sublayers;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "s" + std::to_string(i) + ".usda";
    writeText(home.filePath(QString::fromStdString(name)), "#usda 1.0\n");
    sublayers += (i ? ", @./" : "@./") + name + "@";
  }
  const QString scene = write("#usda 1.0\n(\n    upAxis = \"Z\"\n    metersPerUnit = 1\n    subLayers = [" + sublayers +
                              "]\n)\n\n" + camera() + kSun + cube("Left", "(-3, 0, 0)"));
  const QByteArray line = "Sublayers of @" + QFileInfo(scene).absoluteFilePath().toUtf8() +
                          "@ past the 256th layer of the stage are left out";
  for (const bool hydra : {true, false}) {
    render(scene, hydra);
    EXPECT_EQ(output.count("past the 256th layer"), 1) << (hydra ? "hydra" : "direct") << output.toStdString();
    EXPECT_EQ(output.count(line), 1) << (hydra ? "hydra" : "direct") << output.toStdString();
  }
}

// A sphere light in view shows its body on both paths, bright at the centre
// against the dark around it (Hydra hid it).
TEST_F(UsdSampleRender, ASphereLightInViewShowsItsBody) {
  const QString scene = write(stage(camera() + "def SphereLight \"Bulb\"\n{\n    float inputs:radius = 1\n"
                                               "    float inputs:intensity = 2\n}\n\n"));
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
    EXPECT_GT(meanColour(image, {30, 22, 4, 4})[0], meanColour(image, kCorner)[0] + 60) << path << ": the bulb's body";
  }
}

// A colour texture's scale and bias apply on both paths: a white texture
// scaled to (1, 0.25, 0.25) and biased by 0.5 in blue shows as (1, 0.25,
// 0.75) beside the same texture left as it is.
TEST_F(UsdSampleRender, AColourTexturesScaleAndBiasApply) {
  writeImage(home.filePath("white.png"), 4, [](int) { return qRgb(255, 255, 255); });
  const std::string tinted =
      "        float4 inputs:scale = (1, 0.25, 0.25, 1)\n        float4 inputs:bias = (0, 0, 0.5, 0)\n";
  const std::string materials =
      previewMaterial("Plain", "        color3f inputs:diffuseColor.connect = </Plain/Image.outputs:rgb>\n",
                      uvTexture("Plain", "white.png")) +
      previewMaterial("Tinted", "        color3f inputs:diffuseColor.connect = </Tinted/Image.outputs:rgb>\n",
                      uvTexture("Tinted", "white.png", tinted));
  const QString scene = write(stage(camera() + kSun + materials + quad("Left", -4.5, -0.5, -2, 2, "Plain") +
                                    quad("Right", 0.5, 4.5, -2, 2, "Tinted")));
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
    const std::array<double, 3> plain = meanColour(image, {12, 22, 4, 4});
    const std::array<double, 3> tint = meanColour(image, {46, 22, 4, 4});
    EXPECT_GT(plain[1], 0.8 * plain[0]) << path << ": the plain texture is white";
    // A quarter in linear light is about half in the saved image's sRGB.
    EXPECT_LT(tint[1], 0.7 * tint[0]) << path << ": green scaled by a quarter";
    EXPECT_GT(tint[2], tint[1] + 20) << path << ": blue biased above green";
    EXPECT_NEAR(tint[0], plain[0], 25) << path << ": red left as it is";
  }
}

// An 8-bit texture is sRGB unless authored otherwise, on both paths: a
// #7B7B7B PNG glowing as the emission of a black surface shows as itself
// with the colour space "auto", "sRGB" or none, and brighter read "raw"
// (the direct walk read every texture raw, so all showed as #B5B5B5).
TEST_F(UsdSampleRender, EightBitTexturesAreSrgbUnlessAuthoredOtherwise) {
  writeImage(home.filePath("grey.png"), 4, [](int) { return qRgb(0x7B, 0x7B, 0x7B); });
  const auto glowing = [](const std::string& name, const std::string& space) {
    return previewMaterial(name,
                           "        color3f inputs:diffuseColor = (0, 0, 0)\n        color3f inputs:emissiveColor.connect = </" +
                               name + "/Image.outputs:rgb>\n",
                           uvTexture(name, "grey.png",
                                     space.empty() ? "" : "        token inputs:sourceColorSpace = \"" + space + "\"\n"));
  };
  const std::string materials = glowing("Auto", "auto") + glowing("Srgb", "sRGB") + glowing("Unset", "") + glowing("Raw", "raw");
  const std::string quads = quad("A", -4.8, -2.7, -2, 2, "Auto") + quad("B", -2.3, -0.2, -2, 2, "Srgb") +
                            quad("C", 0.2, 2.3, -2, 2, "Unset") + quad("D", 2.7, 4.8, -2, 2, "Raw");
  const QString scene = write(stage(camera() + kSun + materials + quads));
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
    for (const int x : {9, 23, 37})
      EXPECT_NEAR(meanColour(image, {x, 22, 3, 3})[1], 0x7B, 12) << path << ": the sRGB texture at " << x;
    EXPECT_GT(meanColour(image, {52, 22, 3, 3})[1], 0x7B + 40) << path << ": the raw texture";
  }
}

// A one-colour PNG's bytes.
std::string pngBytes(QRgb colour) {
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "PNG"));
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Textures inside a package read from the package's bytes on both paths: a
// stage names one as "pack.usdz[red.png]", and the package's own layer,
// brought in as a sublayer, names its green texture by a path relative to
// itself. Without them both cards would show the default grey.
// A suite of its own, as the next one, to keep each suite's renders short.
class UsdPackageRender : public UsdSampleRender {
 protected:
  // Writes `package` as "pack.usdz" beside a stage of the camera and the
  // sun that sublayers it, with the switch that converts its looks; the
  // stage's path.
  QString stageOverPackage(const std::string& package) {
    QFile file(home.filePath("pack.usdz"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(package.data(), static_cast<qint64>(package.size()));
    file.close();
    std::string shot = stage(camera() + kSun);
    shot.insert(shot.find("    upAxis"), "    subLayers = [@./pack.usdz@]\n");
    environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
    return write(shot);
  }
};

TEST_F(UsdPackageRender, TexturesInsideAPackageShowOnTheirCards) {
  const std::string packaged =
      "#usda 1.0\n\n" + previewMaterial("Green", "        color3f inputs:diffuseColor.connect = </Green/Image.outputs:rgb>\n",
                                         uvTexture("Green", "tex/green.png")) +
      quad("Right", 0.5, 4.5, -2, 2, "Green");
  const std::string package = pellorn::usd::MakeStoredPackage(
      {{"root.usda", packaged}, {"red.png", pngBytes(qRgb(255, 0, 0))}, {"tex/green.png", pngBytes(qRgb(0, 255, 0))}});
  QFile file(home.filePath("pack.usdz"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(package.data(), static_cast<qint64>(package.size()));
  file.close();
  std::string shot = stage(camera() + kSun +
                           previewMaterial("Red", "        color3f inputs:diffuseColor.connect = </Red/Image.outputs:rgb>\n",
                                           uvTexture("Red", "./pack.usdz[red.png]")) +
                           quad("Left", -4.5, -0.5, -2, 2, "Red"));
  shot.insert(shot.find("    upAxis"), "    subLayers = [@./pack.usdz@]\n");
  const QString scene = write(shot);
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
    const std::array<double, 3> left = meanColour(image, {12, 22, 4, 4});
    const std::array<double, 3> right = meanColour(image, {46, 22, 4, 4});
    EXPECT_GT(left[0], 4 * left[1] + 20) << path << ": the texture named inside the package";
    EXPECT_GT(right[1], 4 * right[0] + 20) << path << ": the texture the package's layer names";
  }
}

// The bytes of a 4 by 4 image of linear blue, as other programs write each
// format: an uncompressed scan-line OpenEXR of half floats, a Radiance HDR
// of flat scan lines and an uncompressed true-colour TGA.
std::string blueImage(const std::string& format) {
  std::string out;
  const auto u8 = [&](unsigned v) { out.push_back(static_cast<char>(v & 0xFF)); };
  const auto u16 = [&](unsigned v) { u8(v); u8(v >> 8); };
  const auto u32 = [&](unsigned v) { u16(v & 0xFFFF); u16(v >> 16); };
  if (format == "tga") {
    for (const unsigned byte : {0u, 0u, 2u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}) u8(byte);
    u16(4), u16(4), u8(24), u8(0);
    for (int k = 0; k < 16; ++k) u8(255), u8(0), u8(0);
    return out;
  }
  if (format == "hdr") {
    out = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4 +X 4\n";
    for (int k = 0; k < 16; ++k) u8(0), u8(0), u8(128), u8(129);
    return out;
  }
  const auto attribute = [&](const std::string& name, const std::string& type, const std::string& value) {
    out += name + '\0' + type + '\0';
    u32(static_cast<unsigned>(value.size()));
    out += value;
  };
  const auto box = [] {
    std::string b(16, '\0');
    b[8] = b[12] = 3;
    return b;
  };
  u32(20000630), u32(2);
  std::string channels;
  for (const char* name : {"B", "G", "R"}) {
    channels += std::string(name) + '\0';
    channels += std::string("\x01\0\0\0\0\0\0\0\x01\0\0\0\x01\0\0\0", 16);
  }
  attribute("channels", "chlist", channels + '\0');
  attribute("compression", "compression", std::string(1, '\0'));
  attribute("dataWindow", "box2i", box());
  attribute("displayWindow", "box2i", box());
  attribute("lineOrder", "lineOrder", std::string(1, '\0'));
  attribute("pixelAspectRatio", "float", std::string("\0\0\x80\x3f", 4));
  attribute("screenWindowCenter", "v2f", std::string(8, '\0'));
  attribute("screenWindowWidth", "float", std::string("\0\0\x80\x3f", 4));
  u8(0);
  // Each line: its number, its size and its blue, green and red halves.
  const std::size_t lines = out.size() + 4 * 8;
  for (unsigned y = 0; y < 4; ++y) u32(static_cast<unsigned>(lines + y * (8 + 24))), u32(0);
  for (unsigned y = 0; y < 4; ++y) {
    u32(y), u32(24);
    for (const unsigned half : {0x3C00u, 0u, 0u})
      for (int x = 0; x < 4; ++x) u16(half);
  }
  return out;
}

// Images the program reads only from files, inside a package: on both paths
// each card shows its blue texture, copied out of the package to be read
// (they failed with "Unsupported format for in-memory file.", leaving the
// cards the default grey).
TEST_F(UsdPackageRender, ImagesOfEveryFormatInsideAPackageShowOnTheirCards) {
  const std::array<std::pair<const char*, int>, 3> formats{{{"exr", 10}, {"hdr", 30}, {"tga", 50}}};
  std::string packaged = "#usda 1.0\n\n";
  std::vector<std::pair<std::string, std::string>> files;
  for (std::size_t k = 0; k < formats.size(); ++k) {
    const std::string name = std::string("Blue_") + formats[k].first;
    const std::string file = "tex/blue." + std::string(formats[k].first);
    packaged += previewMaterial(name, "        color3f inputs:diffuseColor.connect = </" + name + "/Image.outputs:rgb>\n",
                                uvTexture(name, file)) +
                quad(name + "_card", -4.8 + 3.3 * static_cast<double>(k), -1.8 + 3.3 * static_cast<double>(k), -2, 2,
                     name);
    files.emplace_back(file, blueImage(formats[k].first));
  }
  files.insert(files.begin(), {"root.usda", packaged});
  const std::string package = pellorn::usd::MakeStoredPackage(files);
  const QString scene = stageOverPackage(package);
  for (const bool hydra : {true, false}) {
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << (hydra ? "hydra" : "direct");
    for (const auto& [format, x] : formats)
      EXPECT_EQ(leadingChannel(image, {x, 22, 4, 4}), 2) << (hydra ? "hydra " : "direct ") << format;
    // The copies are gone.
    EXPECT_TRUE(QDir(home.path()).entryList({"pellorn-package-*"}, QDir::Dirs).isEmpty());
  }
}

// A package's file that cannot be read from it is refused by its name on
// both paths, and no file of that name elsewhere stands in: a compressed
// texture and one whose path leaves the package ("../", or an absolute path
// to a file of the machine) leave their cards without the red files of
// those names beside the package (both showed them), and the log says why.
TEST_F(UsdPackageRender, TexturesAPackageCannotServeAreRefusedByName) {
  ASSERT_TRUE(QDir(home.path()).mkpath("tex"));
  writeImage(home.filePath("tex/green.png"), 4, [](int) { return qRgb(255, 0, 0); });
  writeImage(home.filePath("beside.png"), 4, [](int) { return qRgb(255, 0, 0); });
  const std::string absolute = home.filePath("beside.png").toStdString();
  const struct {
    std::string escaping;
    std::string reason;
  } escapes[] = {{"../beside.png", "the package holds no file '../beside.png'"},
                 {absolute, "'" + absolute + "' is an absolute path, which names no file of a package"}};
  for (const auto& escape : escapes) {
    const std::string packaged =
        "#usda 1.0\n\n" +
        previewMaterial("Packed", "        color3f inputs:diffuseColor.connect = </Packed/Image.outputs:rgb>\n",
                        uvTexture("Packed", "tex/green.png")) +
        previewMaterial("Escaping", "        color3f inputs:diffuseColor.connect = </Escaping/Image.outputs:rgb>\n",
                        uvTexture("Escaping", escape.escaping)) +
        quad("Left", -4.5, -0.5, -2, 2, "Escaping") + quad("Right", 0.5, 4.5, -2, 2, "Packed");
    std::string package =
        pellorn::usd::MakeStoredPackage({{"root.usda", packaged}, {"tex/green.png", pngBytes(qRgb(0, 255, 0))}});
    // Marks the texture deflated in its local and central headers.
    const std::string name = "tex/green.png";
    for (size_t at = package.find(name); at != std::string::npos; at = package.find(name, at + 1)) {
      if (at >= 30 && package.compare(at - 30, 4, "PK\x03\x04") == 0) package[at - 30 + 8] = 8;
      if (at >= 46 && package.compare(at - 46, 4, "PK\x01\x02") == 0) package[at - 46 + 10] = 8;
    }
    const QString scene = stageOverPackage(package);
    for (const bool hydra : {true, false}) {
      const std::string path = std::string(hydra ? "hydra " : "direct ") + escape.escaping;
      const QString logPath = home.filePath(QString("%1.log").arg(hydra ? "hydra" : "direct"));
      QFile::remove(logPath);
      const QImage image = render(scene, hydra, {}, kRunLimitMs, {"-debugLogFile=" + logPath});
      ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
      EXPECT_NE(leadingChannel(image, {12, 22, 4, 4}), 0) << path << ": the file beside the package stands in";
      EXPECT_NE(leadingChannel(image, {46, 22, 4, 4}), 0) << path << ": the same-named file beside the package stands in";
      QFile log(logPath);
      ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << path;
      const QByteArray lines = log.readAll();
      EXPECT_TRUE(lines.contains("'tex/green.png' is compressed")) << path << ": " << lines.toStdString();
      EXPECT_TRUE(lines.contains(QByteArray::fromStdString(escape.reason))) << path << ": " << lines.toStdString();
      // The console says so too, once each, naming the prim and its layer.
      EXPECT_EQ(output.count("Texture @tex/green.png@ of </Packed/Image> in @"), 1) << path << ": " << output.toStdString();
      EXPECT_EQ(output.count("cannot be read from its package: file 'tex/green.png' is compressed"), 1)
          << path << ": " << output.toStdString();
      EXPECT_EQ(output.count("Texture @" + QByteArray::fromStdString(escape.escaping) + "@ of </Escaping/Image> in @"), 1)
          << path << ": " << output.toStdString();
      EXPECT_EQ(output.count(QByteArray::fromStdString(escape.reason)), 1) << path << ": " << output.toStdString();
    }
  }
}

// A normal map leaning up towards the sun, authored the usual USD way (its
// texture scaled by 2 and biased by -1), holds the normals the bare texture
// holds when read as a normal map: on both paths its card shades as the bare
// map's card does, brighter than a flat card. So does the same normal in a
// map made with green down, its scale and bias (2, -2, 2) and (-1, 1, -1)
// turning green round. The cards reflect nothing, so only the sun's diffuse
// light on their normals tells them apart.
TEST_F(UsdSampleRender, AScaledAndBiasedNormalMapLeansAsTheBareMapDoes) {
  writeImage(home.filePath("up.png"), 4, [](int) { return qRgb(128, 218, 218); });
  writeImage(home.filePath("greenDown.png"), 4, [](int) { return qRgb(128, 37, 218); });
  const std::string matte = "        color3f inputs:diffuseColor = (0.8, 0.8, 0.8)\n"
                            "        int inputs:useSpecularWorkflow = 1\n"
                            "        color3f inputs:specularColor = (0, 0, 0)\n";
  const auto leaning = [&](const std::string& name, const std::string& file, const std::string& scale,
                           const std::string& bias) {
    const std::string encoding = scale.empty() ? std::string()
                                               : "        float4 inputs:scale = " + scale +
                                                     "\n        float4 inputs:bias = " + bias + "\n";
    return previewMaterial(name, matte + "        normal3f inputs:normal.connect = </" + name + "/Image.outputs:rgb>\n",
                           uvTexture(name, file, "        token inputs:sourceColorSpace = \"raw\"\n" + encoding));
  };
  const std::string materials = previewMaterial("Flat", matte) + leaning("Bare", "up.png", "", "") +
                                leaning("Encoded", "up.png", "(2, 2, 2, 1)", "(-1, -1, -1, 0)") +
                                leaning("GreenDown", "greenDown.png", "(2, -2, 2, 1)", "(-1, 1, -1, 0)");
  const QString scene = write(stage(camera() + kSun + materials + quad("FlatCard", -5, -2.8, -2, 2, "Flat") +
                                    quad("BareCard", -2.4, -0.2, -2, 2, "Bare") +
                                    quad("EncodedCard", 0.2, 2.4, -2, 2, "Encoded") +
                                    quad("GreenDownCard", 2.8, 5, -2, 2, "GreenDown")));
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  const QRect flat{6, 22, 4, 4}, bare{22, 22, 4, 4};
  const std::array<std::pair<const char*, QRect>, 2> encodedCards{
      {{"scaled by 2 and biased by -1", {38, 22, 4, 4}}, {"with green down", {54, 22, 4, 4}}}};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
    const double flatRed = meanColour(image, flat)[0];
    const double bareLean = meanColour(image, bare)[0] - flatRed;
    EXPECT_GT(bareLean, 15.0) << path << ": the bare map leans the card towards the sun";
    for (const auto& [encoding, card] : encodedCards)
      EXPECT_NEAR(meanColour(image, card)[0] - flatRed, bareLean, 4.0)
          << path << ": the map " << encoding << " leans as the bare map does";
  }
}

// A normal map's authored scale sets how far it leans on both paths: the
// map leaning up by 45 degrees, scaled by (1, 1, 2) and biased by (-0.5,
// -0.5, -1), holds half the tilt against blue, about 27 degrees, so its card
// shades between the flat card and the card of the bare map (all three were
// read alike as 2c - 1).
class UsdNormalEncodingRender : public UsdSampleRender {};

TEST_F(UsdNormalEncodingRender, ANormalMapsAuthoredScaleSetsHowFarItLeans) {
  writeImage(home.filePath("up.png"), 4, [](int) { return qRgb(128, 218, 218); });
  const std::string matte = "        color3f inputs:diffuseColor = (0.8, 0.8, 0.8)\n"
                            "        int inputs:useSpecularWorkflow = 1\n"
                            "        color3f inputs:specularColor = (0, 0, 0)\n";
  const auto leaning = [&](const std::string& name, const std::string& encoding) {
    return previewMaterial(name, matte + "        normal3f inputs:normal.connect = </" + name + "/Image.outputs:rgb>\n",
                           uvTexture(name, "up.png", "        token inputs:sourceColorSpace = \"raw\"\n" + encoding));
  };
  const std::string materials =
      previewMaterial("Flat", matte) +
      leaning("Bare", "        float4 inputs:scale = (2, 2, 2, 1)\n        float4 inputs:bias = (-1, -1, -1, 0)\n") +
      leaning("Half", "        float4 inputs:scale = (1, 1, 2, 1)\n        float4 inputs:bias = (-0.5, -0.5, -1, 0)\n");
  const QString scene = write(stage(camera() + kSun + materials + quad("FlatCard", -5, -2, -2, 2, "Flat") +
                                    quad("BareCard", -1.5, 1.5, -2, 2, "Bare") + quad("HalfCard", 2, 5, -2, 2, "Half")));
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
    const double flatRed = meanColour(image, {8, 22, 4, 4})[0];
    const double bareLean = meanColour(image, {30, 22, 4, 4})[0] - flatRed;
    const double halfLean = meanColour(image, {52, 22, 4, 4})[0] - flatRed;
    ASSERT_GT(bareLean, 15.0) << path << ": the bare map leans the card towards the sun";
    EXPECT_GT(halfLean, 0.15 * bareLean) << path << ": the half-scaled map still leans";
    EXPECT_LT(halfLean, 0.85 * bareLean) << path << ": the half-scaled map leans less than the bare one";
  }
}

// A constant colour primvar beside the texture coordinates is a second map
// channel of the mesh: the texture still reads the coordinates, on both
// paths, and its halves land where they did without it.
class UsdColourBesideTexture : public UsdRenderRun, public testing::WithParamInterface<const char*> {};

TEST_P(UsdColourBesideTexture, KeepsTheTexture) {
  writeImage(home.filePath("halves.png"), 8, [](int x) { return x < 4 ? qRgb(255, 0, 0) : qRgb(0, 255, 0); });
  const std::string material =
      previewMaterial("Textured", "        color3f inputs:diffuseColor.connect = </Textured/Image.outputs:rgb>\n",
                      uvTexture("Textured", "halves.png"));
  std::string picture = quad("Picture", -4, 4, -2, 2, "Textured");
  picture.insert(picture.find("    rel material:binding"), GetParam());
  const QString scene = write(stage(camera() + kSun + material + picture));
  // Materials behind MaterialX wrappers convert with the experimental features on.
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
    const std::array<double, 3> left = meanColour(image, {14, 22, 4, 4});
    const std::array<double, 3> right = meanColour(image, {46, 22, 4, 4});
    EXPECT_GT(left[0], 4 * left[1] + 20) << path << ": the texture's red half";
    EXPECT_GT(right[1], 4 * right[0] + 20) << path << ": the texture's green half";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Primvars, UsdColourBesideTexture,
    testing::Values("    color3f[] primvars:displayColor = [(0, 0, 1)] (\n        interpolation = \"constant\"\n    )\n",
                    "    float3[] primvars:tint = [(0.2, 0.4, 0.6)] (\n        interpolation = \"constant\"\n    )\n"),
    [](const testing::TestParamInfo<const char*>& info) { return info.index == 0 ? "DisplayColor" : "Tint"; });

// A mesh without a material shows its displayColor on both paths (the
// direct walk drew it in the default grey).
TEST_F(UsdSampleRender, BothPathsColourAnUnboundMeshByItsDisplayColor) {
  std::string red = cube("Left", "(-3, 0, 0)");
  red.insert(red.rfind('}'), "    color3f[] primvars:displayColor = [(1, 0, 0)] (\n        interpolation = \"constant\"\n    )\n");
  const QString scene = write(stage(camera() + kSun + red));
  for (const bool hydra : {true, false}) {
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
    const std::array<double, 3> left = meanColour(image, kLeft);
    EXPECT_GT(left[0], 4 * left[1] + 20) << (hydra ? "hydra" : "direct");
  }
}

// A constant primvar of the mesh, `value` of `type`, inserted before its
// material binding.
std::string withPrimvar(std::string mesh, const std::string& type, const std::string& name, const std::string& value) {
  mesh.insert(mesh.find("    rel material:binding"), "    " + type + "[] primvars:" + name + " = [" + value +
                                                          "] (\n        interpolation = \"constant\"\n    )\n");
  return mesh;
}

// A preview surface whose diffuse colour a float3 primvar reader reads from
// the primvar `primvar` (the varname a string, or a token as older tools write).
std::string primvarReadMaterial(const std::string& name, const std::string& primvar, const char* kind = "string") {
  return previewMaterial(name, "        color3f inputs:diffuseColor.connect = </" + name + "/Read.outputs:result>\n",
                         "    def Shader \"Read\"\n    {\n        uniform token info:id = \"UsdPrimvarReader_float3\"\n"
                         "        " + std::string(kind) + " inputs:varname = \"" + primvar +
                             "\"\n        float3 outputs:result\n    }\n");
}

// A primvar reader reads the primvar it names on both paths: one material
// reading displayColor shows each mesh's own (green, red), another reads a
// primvar "tint" named by a token. Hydra rendered them black (it read a
// renamed primvar) and the direct walk in the default grey.
TEST_F(UsdSampleRender, PrimvarReadersReadThePrimvarTheyName) {
  const std::string materials =
      primvarReadMaterial("Glaze", "displayColor") + primvarReadMaterial("Tinted", "tint", "token");
  const std::string quads = withPrimvar(quad("Green", -4.5, -1.5, -2, 2, "Glaze"), "color3f", "displayColor", "(0.1, 0.8, 0.1)") +
                            withPrimvar(quad("Red", -1.3, 1.3, -2, 2, "Glaze"), "color3f", "displayColor", "(0.8, 0.1, 0.1)") +
                            withPrimvar(quad("Blue", 1.5, 4.5, -2, 2, "Tinted"), "float3", "tint", "(0.1, 0.1, 0.8)");
  const QString scene = write(stage(camera() + kSun + materials + quads));
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
    EXPECT_EQ(leadingChannel(image, {10, 22, 4, 4}), 1) << path << ": the green mesh";
    EXPECT_EQ(leadingChannel(image, {30, 22, 4, 4}), 0) << path << ": the red mesh";
    EXPECT_EQ(leadingChannel(image, {50, 22, 4, 4}), 2) << path << ": the tinted mesh";
  }
}

// Faces of a mesh in material subsets take the subsets' materials and the
// others the mesh's own, on both paths (the direct walk gave those the first
// subset's).
TEST_F(UsdSampleRender, FacesOutsideTheSubsetsKeepTheMeshsMaterial) {
  const auto subset = [](const char* name, int face, const char* material) {
    return std::string("    def GeomSubset \"") + name + "\" (\n        prepend apiSchemas = [\"MaterialBindingAPI\"]\n    )\n"
           "    {\n        uniform token elementType = \"face\"\n        uniform token familyName = \"materialBind\"\n"
           "        int[] indices = [" + std::to_string(face) + "]\n        rel material:binding = </" + material + ">\n    }\n";
  };
  const std::string card =
      "def Mesh \"Card\" (\n    prepend apiSchemas = [\"MaterialBindingAPI\"]\n)\n{\n"
      "    uniform token subdivisionScheme = \"none\"\n"
      "    point3f[] points = [(-4.5, 0, -2), (-1.5, 0, -2), (1.5, 0, -2), (4.5, 0, -2), (4.5, 0, 2), (1.5, 0, 2), "
      "(-1.5, 0, 2), (-4.5, 0, 2)]\n    int[] faceVertexCounts = [4, 4, 4]\n"
      "    int[] faceVertexIndices = [0, 1, 6, 7, 1, 2, 5, 6, 2, 3, 4, 5]\n    rel material:binding = </Blue>\n" +
      subset("Left", 0, "Red") + subset("Right", 2, "Green") + "}\n\n";
  const QString scene = write(stage(camera() + kSun + previewMaterial("Red", "        color3f inputs:diffuseColor = (0.8, 0.1, 0.1)\n") +
                                    previewMaterial("Green", "        color3f inputs:diffuseColor = (0.1, 0.8, 0.1)\n") +
                                    previewMaterial("Blue", "        color3f inputs:diffuseColor = (0.1, 0.1, 0.8)\n") + card));
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
    EXPECT_EQ(leadingChannel(image, {10, 22, 4, 4}), 0) << path << ": the left subset";
    EXPECT_EQ(leadingChannel(image, {30, 22, 4, 4}), 2) << path << ": the face outside the subsets";
    EXPECT_EQ(leadingChannel(image, {50, 22, 4, 4}), 1) << path << ": the right subset";
  }
}

// MaterialX documents open as layers of their materials: a quad bound to a
// look of a referenced document glows in its texture's own colour (a
// standard surface's emission read from an image through a node graph, the
// file under the graph's "fileprefix", declared sRGB), one bound to a
// preview surface of the same document is red, and one bound to a look of a
// sublayered document is blue. Without a reader of ".mtlx" all three were
// the default grey.
TEST_F(UsdSampleRender, LooksInMaterialXDocumentsRenderOnBothPaths) {
  ASSERT_TRUE(QDir(home.path()).mkpath("textures"));
  writeImage(home.filePath("textures/leaf.png"), 4, [](int) { return qRgb(0x3C, 0x9D, 0x2A); });
  const auto document = [](const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<materialx version=\"1.38\" colorspace=\"lin_rec709\">\n" + body +
           "</materialx>\n";
  };
  const std::string looks = document(
      "  <nodegraph name=\"NG_Leaf\" fileprefix=\"textures/\">\n"
      "    <image name=\"leaf\" type=\"color3\">\n"
      "      <input name=\"file\" type=\"filename\" value=\"leaf.png\" colorspace=\"srgb_texture\" />\n"
      "    </image>\n"
      "    <output name=\"emission_output\" type=\"color3\" nodename=\"leaf\" />\n"
      "  </nodegraph>\n"
      "  <standard_surface name=\"SR_Leaf\" type=\"surfaceshader\">\n"
      "    <input name=\"base\" type=\"float\" value=\"0\" />\n"
      "    <input name=\"specular\" type=\"float\" value=\"0\" />\n"
      "    <input name=\"emission\" type=\"float\" value=\"1\" />\n"
      "    <input name=\"emission_color\" type=\"color3\" nodegraph=\"NG_Leaf\" output=\"emission_output\" />\n"
      "  </standard_surface>\n"
      "  <surfacematerial name=\"Leaf_mat\" type=\"material\">\n"
      "    <input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"SR_Leaf\" />\n"
      "  </surfacematerial>\n"
      "  <UsdPreviewSurface name=\"SR_Red\" type=\"surfaceshader\">\n"
      "    <input name=\"diffuseColor\" type=\"color3\" value=\"0.8, 0.05, 0.05\" />\n"
      "  </UsdPreviewSurface>\n"
      "  <surfacematerial name=\"Red_mat\" type=\"material\">\n"
      "    <input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"SR_Red\" />\n"
      "  </surfacematerial>\n");
  const std::string blue = document(
      "  <UsdPreviewSurface name=\"SR_Blue\" type=\"surfaceshader\">\n"
      "    <input name=\"diffuseColor\" type=\"color3\" value=\"0.05, 0.05, 0.8\" />\n"
      "  </UsdPreviewSurface>\n"
      "  <surfacematerial name=\"Blue_mat\" type=\"material\">\n"
      "    <input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"SR_Blue\" />\n"
      "  </surfacematerial>\n");
  for (const auto& [name, text] : {std::pair{"looks.mtlx", looks}, std::pair{"blue.mtlx", blue}}) {
    QFile file(home.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qint64>(text.size()));
  }
  const std::string body = "def Scope \"Looks\" (\n    references = @./looks.mtlx@</MaterialX/Materials>\n)\n{\n}\n\n" +
                           camera() + kSun + quad("Leaf", -4.5, -1.5, -2, 2, "Looks/Leaf_mat") +
                           quad("Red", -1.3, 1.3, -2, 2, "Looks/Red_mat") +
                           quad("Blue", 1.5, 4.5, -2, 2, "MaterialX/Materials/Blue_mat");
  const QString scene = write("#usda 1.0\n(\n    upAxis = \"Z\"\n    metersPerUnit = 1\n    subLayers = [@./blue.mtlx@]\n)\n\n" + body);
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
    const std::array<double, 3> leaf = meanColour(image, {10, 22, 4, 4});
    EXPECT_NEAR(leaf[0], 0x3C, 14) << path << ": the leaf texture's red";
    EXPECT_NEAR(leaf[1], 0x9D, 14) << path << ": the leaf texture's green";
    EXPECT_NEAR(leaf[2], 0x2A, 14) << path << ": the leaf texture's blue";
    EXPECT_EQ(leadingChannel(image, {30, 22, 4, 4}), 0) << path << ": the red preview surface";
    EXPECT_EQ(leadingChannel(image, {50, 22, 4, 4}), 2) << path << ": the sublayered blue look";
  }
}

// A document whose two materials read one node graph, and a stage that
// references the second material alone: its card shows the graph's blue
// on both paths (the graph stood in the first material, which the
// reference left behind, so the card was grey).
TEST_F(UsdSampleRender, AMaterialReferencedAloneKeepsTheGraphItShares) {
  std::string materials;
  for (const char* name : {"First", "Second"})
    materials += std::string("  <UsdPreviewSurface name=\"SR_") + name + "\" type=\"surfaceshader\">\n"
                 "    <input name=\"diffuseColor\" type=\"color3\" nodegraph=\"NG_Tint\" output=\"out\" />\n"
                 "  </UsdPreviewSurface>\n  <surfacematerial name=\"" + name + "\" type=\"material\">\n"
                 "    <input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"SR_" + name + "\" />\n"
                 "  </surfacematerial>\n";
  writeText(home.filePath("looks.mtlx"),
            "<?xml version=\"1.0\"?>\n<materialx version=\"1.38\">\n  <nodegraph name=\"NG_Tint\">\n"
            "    <constant name=\"tint\" type=\"color3\">\n"
            "      <input name=\"value\" type=\"color3\" value=\"0.05, 0.05, 0.8\" />\n    </constant>\n"
            "    <output name=\"out\" type=\"color3\" nodename=\"tint\" />\n  </nodegraph>\n" +
                materials + "</materialx>\n");
  const QString scene = write(stage(camera() + kSun +
                                    "def Material \"Look\" (\n    references = @./looks.mtlx@</MaterialX/Materials/Second>\n"
                                    ")\n{\n}\n\n" + quad("Card", -3, 3, -2, 2, "Look")));
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path << output.toStdString();
    EXPECT_EQ(leadingChannel(image, {28, 20, 8, 8}), 2) << path << ": the card is not blue";
  }
}

// A shading network whose nodes share their inputs renders on both paths
// within the run's limit: 60 "add" nodes, each reading the one below it
// through both of its inputs, double a tiny emission 60 times into a red
// glow. A walk down every path to the bottom node never ended on Hydra.
TEST_F(UsdSampleRender, ANetworkOfSharedInputsRendersOnBothPaths) {
  constexpr int kAdds = 60;
  // 0.6 and 0.05 over 2^60, exact in single precision.
  const std::string base = "5.204170427930421e-19, 4.336808689942018e-20, 4.336808689942018e-20";
  std::string graph = "  <nodegraph name=\"NG_Glow\">\n    <constant name=\"add0\" type=\"color3\">\n"
                      "      <input name=\"value\" type=\"color3\" value=\"" + base + "\" />\n    </constant>\n";
  std::string shade = "def Material \"Glow\"\n{\n    token outputs:surface.connect = </Glow/Surface.outputs:surface>\n"
                      "    def Shader \"Surface\"\n    {\n        uniform token info:id = "
                      "\"ND_standard_surface_surfaceshader\"\n        float inputs:base = 0\n"
                      "        float inputs:specular = 0\n        float inputs:emission = 1\n"
                      "        color3f inputs:emission_color.connect = </Glow/add" + std::to_string(kAdds) +
                      ".outputs:out>\n        token outputs:surface\n    }\n"
                      "    def Shader \"add0\"\n    {\n        uniform token info:id = \"ND_constant_color3\"\n"
                      "        color3f inputs:value = (" + base + ")\n        color3f outputs:out\n    }\n";
  for (int i = 1; i <= kAdds; ++i) {
    const std::string name = "add" + std::to_string(i), below = "add" + std::to_string(i - 1);
    graph += "    <add name=\"" + name + "\" type=\"color3\">\n"
             "      <input name=\"in1\" type=\"color3\" nodename=\"" + below + "\" />\n"
             "      <input name=\"in2\" type=\"color3\" nodename=\"" + below + "\" />\n    </add>\n";
    shade += "    def Shader \"" + name + "\"\n    {\n        uniform token info:id = \"ND_add_color3\"\n"
             "        color3f inputs:in1.connect = </Glow/" + below + ".outputs:out>\n"
             "        color3f inputs:in2.connect = </Glow/" + below + ".outputs:out>\n"
             "        color3f outputs:out\n    }\n";
  }
  graph += "    <output name=\"glow\" type=\"color3\" nodename=\"add" + std::to_string(kAdds) + "\" />\n  </nodegraph>\n";
  shade += "}\n\n";
  writeText(home.filePath("looks.mtlx"),
            "<?xml version=\"1.0\"?>\n<materialx version=\"1.38\" colorspace=\"lin_rec709\">\n" + graph +
                "  <standard_surface name=\"SR_Glow\" type=\"surfaceshader\">\n"
                "    <input name=\"base\" type=\"float\" value=\"0\" />\n"
                "    <input name=\"specular\" type=\"float\" value=\"0\" />\n"
                "    <input name=\"emission\" type=\"float\" value=\"1\" />\n"
                "    <input name=\"emission_color\" type=\"color3\" nodegraph=\"NG_Glow\" output=\"glow\" />\n"
                "  </standard_surface>\n  <surfacematerial name=\"Glow\" type=\"material\">\n"
                "    <input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"SR_Glow\" />\n"
                "  </surfacematerial>\n</materialx>\n");
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  for (const auto& [kind, scene] :
       {std::pair{"MaterialX", write("#usda 1.0\n(\n    upAxis = \"Z\"\n    metersPerUnit = 1\n    subLayers = "
                                     "[@./looks.mtlx@]\n)\n\n" +
                                     camera() + quad("Card", -3, 3, -2, 2, "MaterialX/Materials/Glow"))},
        std::pair{"UsdShade", write(stage(camera() + shade + quad("Card", -3, 3, -2, 2, "Glow")))}}) {
    for (const bool hydra : {true, false}) {
      const char* path = hydra ? "hydra" : "direct";
      const QImage image = render(scene, hydra);
      ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << kind << " " << path << output.toStdString();
      const std::array<double, 3> glow = meanColour(image, {28, 20, 8, 8});
      // 0.6 shown in sRGB.
      EXPECT_NEAR(glow[0], 203, 25) << kind << " " << path << ": the doubled emission's red";
      EXPECT_LT(glow[1], glow[0] / 2) << kind << " " << path;
    }
  }
}

// A standard surface's full transmission takes the whole of its diffuse on
// both paths: a white base under a green transmission colour is dark green
// glass against the dark, not the colour's complement scattered (a pink
// glass), beside the same base without transmission, lit white; under the
// default transmission colour it is clear glass over a red card (it was
// opaque black there).
TEST_F(UsdSampleRender, AFullyTransmissiveStandardSurfaceScattersNoDiffuse) {
  const auto surface = [](const char* name, const char* transmission, bool tinted = true) {
    return std::string("  <standard_surface name=\"SR_") + name + "\" type=\"surfaceshader\">\n" +
           "    <input name=\"base_color\" type=\"color3\" value=\"1, 1, 1\" />\n" +
           "    <input name=\"transmission\" type=\"float\" value=\"" + transmission + "\" />\n" +
           (tinted ? "    <input name=\"transmission_color\" type=\"color3\" value=\"0.3, 0.5, 0.45\" />\n" : "") +
           "  </standard_surface>\n  <surfacematerial name=\"" + name + "\" type=\"material\">\n" +
           "    <input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"SR_" + name + "\" />\n" +
           "  </surfacematerial>\n";
  };
  writeText(home.filePath("looks.mtlx"), "<?xml version=\"1.0\"?>\n<materialx version=\"1.38\">\n" +
                                             surface("Glass", "1") + surface("Opaque", "0") +
                                             surface("Clear", "1", false) + "</materialx>\n");
  const std::string behind =
      "def Mesh \"Behind\"\n{\n    uniform token subdivisionScheme = \"none\"\n"
      "    point3f[] points = [(-1.5, 3, -3), (1.5, 3, -3), (1.5, 3, 3), (-1.5, 3, 3)]\n"
      "    int[] faceVertexCounts = [4]\n    int[] faceVertexIndices = [0, 1, 2, 3]\n"
      "    color3f[] primvars:displayColor = [(0.8, 0.1, 0.1)] (\n        interpolation = \"constant\"\n    )\n}\n\n";
  const QString scene =
      write("#usda 1.0\n(\n    upAxis = \"Z\"\n    metersPerUnit = 1\n    subLayers = [@./looks.mtlx@]\n)\n\n" +
            camera() + kSun + behind + quad("GlassCard", -4.5, -1.7, -2, 2, "MaterialX/Materials/Glass") +
            quad("ClearCard", -1.3, 1.3, -2, 2, "MaterialX/Materials/Clear") +
            quad("OpaqueCard", 1.7, 4.5, -2, 2, "MaterialX/Materials/Opaque"));
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path << output.toStdString();
    const std::array<double, 3> glass = meanColour(image, {12, 22, 4, 4});
    EXPECT_GT(meanColour(image, {50, 22, 4, 4})[0], 60) << path << ": the opaque card is lit";
    EXPECT_LT(glass[0], 20) << path << ": the glass scatters no red";
    EXPECT_LE(glass[0], glass[1]) << path << ": the glass is not pink";
    EXPECT_EQ(leadingChannel(image, {30, 22, 4, 4}), 0) << path << ": the red card through the clear glass";
  }
}

// A point instancer's prototype that holds its own looks, as a referenced
// model does, keeps them on both paths: its copies are red. Through Hydra
// the prototype's materials were never imaged and the copies took the
// default clay.
TEST_F(UsdSampleRender, APointInstancersCopiesKeepTheLooksTheirPrototypeHolds) {
  std::string box = cube("Box", "(0, 0, 0)");
  box.replace(box.find("def Mesh \"Box\"\n"), 15,
              "def Mesh \"Box\" (\n    prepend apiSchemas = [\"MaterialBindingAPI\"]\n)\n");
  box.insert(box.rfind('}'), "    rel material:binding = </Scatter/Protos/Model/Looks/Red>\n");
  std::string red = previewMaterial("Red", "        color3f inputs:diffuseColor = (0.8, 0.05, 0.05)\n");
  red.replace(red.find("</Red/Surface"), 13, "</Scatter/Protos/Model/Looks/Red/Surface");
  const std::string instancer =
      "def PointInstancer \"Scatter\"\n{\n    rel prototypes = [</Scatter/Protos/Model>]\n"
      "    int[] protoIndices = [0, 0]\n    point3f[] positions = [(-3, 0, 0), (3, 0, 0)]\n\n"
      "    def Scope \"Protos\"\n    {\n        def Xform \"Model\"\n        {\n" +
      box + "            def Scope \"Looks\"\n            {\n" + red + "            }\n        }\n    }\n}\n\n";
  const QString scene = write(stage(camera() + kSun + instancer));
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path << output.toStdString();
    EXPECT_EQ(leadingChannel(image, {12, 22, 4, 4}), 0) << path << ": the left copy";
    EXPECT_EQ(leadingChannel(image, {48, 22, 4, 4}), 0) << path << ": the right copy";
  }
}

// A sphere of radius `radius` at (x, 0, z) facing the camera, 24 faces
// round and 12 from pole to pole, its "st" running once round and from pole
// to pole, bound to `material`.
std::string uvSphere(const std::string& name, double x, double z, double radius, const std::string& material) {
  constexpr int kRound = 24, kHigh = 12;
  const double pi = std::acos(-1.0);
  std::string points, st, counts, indices;
  for (int j = 0; j <= kHigh; ++j)
    for (int i = 0; i <= kRound; ++i) {
      const double theta = pi * j / kHigh, phi = 2 * pi * i / kRound;
      points += (points.empty() ? "(" : ", (") + std::to_string(x + radius * std::sin(theta) * std::cos(phi)) + ", " +
                std::to_string(radius * std::sin(theta) * std::sin(phi)) + ", " +
                std::to_string(z - radius * std::cos(theta)) + ")";
      st += (st.empty() ? "(" : ", (") + std::to_string(double(i) / kRound) + ", " + std::to_string(double(j) / kHigh) +
            ")";
    }
  for (int j = 0; j < kHigh; ++j)
    for (int i = 0; i < kRound; ++i) {
      const int a = j * (kRound + 1) + i;
      counts += counts.empty() ? "4" : ", 4";
      for (const int v : {a, a + 1, a + kRound + 2, a + kRound + 1}) indices += (indices.empty() ? "" : ", ") + std::to_string(v);
    }
  return "def Mesh \"" + name + "\" (\n    prepend apiSchemas = [\"MaterialBindingAPI\"]\n)\n{\n"
         "    uniform token subdivisionScheme = \"none\"\n    point3f[] points = [" + points +
         "]\n    int[] faceVertexCounts = [" + counts + "]\n    int[] faceVertexIndices = [" + indices +
         "]\n    texCoord2f[] primvars:st = [" + st + "] (\n        interpolation = \"vertex\"\n    )\n"
         "    rel material:binding = </" + material + ">\n}\n\n";
}

const std::string kGreyDome =
    "def DomeLight \"Dome\"\n{\n    float inputs:intensity = 1\n    color3f inputs:color = (0.5, 0.5, 0.5)\n}\n\n";

// A look document of two dark rough standard surfaces, "Plain" and
// "Mapped", the second's normal read from `map` through a vector3 image
// node and a normalmap node.
std::string flatNormalLooks(const std::string& map) {
  const std::string dark = "    <input name=\"base_color\" type=\"color3\" value=\"0.05, 0.05, 0.05\" />\n"
                           "    <input name=\"specular_roughness\" type=\"float\" value=\"0.8\" />\n";
  return "<?xml version=\"1.0\"?>\n<materialx version=\"1.38\" colorspace=\"lin_rec709\">\n"
         "  <nodegraph name=\"NG_Flat\">\n"
         "    <image name=\"map\" type=\"vector3\">\n"
         "      <input name=\"file\" type=\"filename\" value=\"" + map + "\" />\n"
         "    </image>\n"
         "    <normalmap name=\"bend\" type=\"vector3\">\n"
         "      <input name=\"in\" type=\"vector3\" nodename=\"map\" />\n"
         "    </normalmap>\n"
         "    <output name=\"normal_output\" type=\"vector3\" nodename=\"bend\" />\n"
         "  </nodegraph>\n"
         "  <standard_surface name=\"SR_Plain\" type=\"surfaceshader\">\n" + dark +
         "  </standard_surface>\n"
         "  <surfacematerial name=\"Plain\" type=\"material\">\n"
         "    <input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"SR_Plain\" />\n"
         "  </surfacematerial>\n"
         "  <standard_surface name=\"SR_Mapped\" type=\"surfaceshader\">\n" + dark +
         "    <input name=\"normal\" type=\"vector3\" nodegraph=\"NG_Flat\" output=\"normal_output\" />\n"
         "  </standard_surface>\n"
         "  <surfacematerial name=\"Mapped\" type=\"material\">\n"
         "    <input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"SR_Mapped\" />\n"
         "  </surfacematerial>\n"
         "</materialx>\n";
}

const std::string kFlatNormalHeader =
    "#usda 1.0\n(\n    upAxis = \"Z\"\n    metersPerUnit = 1\n    subLayers = [@./looks.mtlx@]\n)\n\n";

// The plain sphere (left) and the mapped one (right) of `image` read alike
// and dark.
void expectFlatMapUnseen(const QImage& image, const std::string& what) {
  ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << what;
  EXPECT_LT(meanColour(image, {10, 20, 6, 6})[0], 80) << what << " is dark";
  EXPECT_LT(colourDistance(image, {10, 20, 6, 6}, {48, 20, 6, 6}), 4.0) << what << " with the flat map";
}

// A flat normal map leaves a surface as it is on both paths, for a
// standard surface (its normal through a MaterialX normalmap node) and for
// a preview surface (the usual scale and bias): dark rough spheres under a
// grey dome read as the same spheres without the map. A normal map's texture
// keeps x and y alone: its blue read as 0, a normal into the surface, and
// the mapped spheres shone as mirrors.
TEST_F(UsdSampleRender, AFlatNormalMapLeavesTheSurfaceAsItIs) {
  // Flat but for the grain scanned maps have: red and green a few steps
  // either side of 128 from texel to texel.
  QImage map(256, 256, QImage::Format_RGB32);
  for (int y = 0; y < map.height(); ++y)
    for (int x = 0; x < map.width(); ++x)
      map.setPixel(x, y, qRgb((x * 7 + y * 13) % 3 ? 124 : 137, (x * 11 + y * 5) % 3 == 1 ? 136 : 124, 255));
  ASSERT_TRUE(map.save(home.filePath("flat.png"), "PNG"));
  writeText(home.filePath("looks.mtlx"), flatNormalLooks("flat.png"));
  const std::string darkPreview =
      "        color3f inputs:diffuseColor = (0.05, 0.05, 0.05)\n        float inputs:roughness = 0.8\n";
  const std::string previews =
      previewMaterial("PreviewPlain", darkPreview) +
      previewMaterial("PreviewMapped",
                      darkPreview + "        normal3f inputs:normal.connect = </PreviewMapped/Image.outputs:rgb>\n",
                      uvTexture("PreviewMapped", "flat.png",
                                "        token inputs:sourceColorSpace = \"raw\"\n"
                                "        float4 inputs:scale = (2, 2, 2, 1)\n"
                                "        float4 inputs:bias = (-1, -1, -1, 0)\n"));
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  for (const auto& [surface, plain, mapped] :
       {std::tuple{"standard surface", "MaterialX/Materials/Plain", "MaterialX/Materials/Mapped"},
        std::tuple{"preview surface", "PreviewPlain", "PreviewMapped"}}) {
    const QString scene = write(kFlatNormalHeader + camera() + kGreyDome + previews +
                                uvSphere("PlainSphere", -2.5, 0, 2, plain) + uvSphere("MappedSphere", 2.5, 0, 2, mapped));
    for (const bool hydra : {true, false})
      expectFlatMapUnseen(render(scene, hydra), std::string(hydra ? "hydra" : "direct") + ": the " + surface);
  }
}

// A flat map of (128, 128, 255) stored as PNGs of other kinds, 64 texels
// wide, is read raw as a vector on both paths and leaves the standard
// surface as it is: a palette PNG (its one colour in a table) and a
// 16-bit one.
struct FlatMapKind {
  const char* name;
  std::function<QImage()> make;
  // The PNG's bit depth and colour type, as its header stores them.
  int bitDepth;
  int colourType;
};

std::ostream& operator<<(std::ostream& out, const FlatMapKind& kind) { return out << kind.name; }

class UsdFlatMapKindRender : public UsdRenderRun, public testing::WithParamInterface<FlatMapKind> {};

TEST_P(UsdFlatMapKindRender, LeavesTheStandardSurfaceAsItIs) {
  const QImage map = GetParam().make();
  ASSERT_TRUE(map.save(home.filePath("flat.png"), "PNG"));
  QFile png(home.filePath("flat.png"));
  ASSERT_TRUE(png.open(QIODevice::ReadOnly));
  const QByteArray header = png.read(26);
  ASSERT_EQ(header.size(), 26);
  EXPECT_EQ(int(static_cast<unsigned char>(header[24])), GetParam().bitDepth) << "the PNG's bit depth";
  EXPECT_EQ(int(static_cast<unsigned char>(header[25])), GetParam().colourType) << "the PNG's colour type";
  writeText(home.filePath("looks.mtlx"), flatNormalLooks("flat.png"));
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  const QString scene = write(kFlatNormalHeader + camera() + kGreyDome +
                              uvSphere("PlainSphere", -2.5, 0, 2, "MaterialX/Materials/Plain") +
                              uvSphere("MappedSphere", 2.5, 0, 2, "MaterialX/Materials/Mapped"));
  for (const bool hydra : {true, false}) expectFlatMapUnseen(render(scene, hydra), hydra ? "hydra" : "direct");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UsdFlatMapKindRender,
    testing::Values(FlatMapKind{"Palette",
                                [] {
                                  QImage image(64, 64, QImage::Format_Indexed8);
                                  image.setColorTable({qRgb(128, 128, 255)});
                                  image.fill(0);
                                  return image;
                                },
                                8, 3},
                    FlatMapKind{"SixteenBit",
                                [] {
                                  QImage image(64, 64, QImage::Format_RGBX64);
                                  image.fill(QColor::fromRgba64(32896, 32896, 65535));
                                  return image;
                                },
                                16, 2}),
    [](const testing::TestParamInfo<FlatMapKind>& info) { return std::string(info.param.name); });

// Subsurface scattering tints a standard surface by its subsurface colour
// as far as its weight goes, on both paths: under a white dome a grey-based
// sphere of full subsurface weight and a red subsurface colour reads red,
// while the same sphere of weight 0 stays grey. The weight and colour were
// dropped and both spheres rendered the plain grey base.
TEST_F(UsdSampleRender, SubsurfaceScatteringTintsTheSurfaceBySubsurfaceColour) {
  const auto surface = [](const char* name, const char* weight) {
    return std::string("  <standard_surface name=\"SR_") + name + "\" type=\"surfaceshader\">\n" +
           "    <input name=\"base_color\" type=\"color3\" value=\"0.5, 0.5, 0.5\" />\n" +
           "    <input name=\"specular\" type=\"float\" value=\"0\" />\n" +
           "    <input name=\"subsurface\" type=\"float\" value=\"" + weight + "\" />\n" +
           "    <input name=\"subsurface_color\" type=\"color3\" value=\"0.9, 0.05, 0.05\" />\n" +
           "  </standard_surface>\n  <surfacematerial name=\"" + name + "\" type=\"material\">\n" +
           "    <input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"SR_" + name + "\" />\n" +
           "  </surfacematerial>\n";
  };
  writeText(home.filePath("looks.mtlx"), "<?xml version=\"1.0\"?>\n<materialx version=\"1.38\">\n" +
                                             surface("Wax", "1") + surface("Grey", "0") + "</materialx>\n");
  const std::string whiteDome = "def DomeLight \"Dome\"\n{\n    float inputs:intensity = 1\n}\n\n";
  const QString scene =
      write("#usda 1.0\n(\n    upAxis = \"Z\"\n    metersPerUnit = 1\n    subLayers = [@./looks.mtlx@]\n)\n\n" +
            camera() + whiteDome + uvSphere("WaxSphere", -2.5, 0, 2, "MaterialX/Materials/Wax") +
            uvSphere("GreySphere", 2.5, 0, 2, "MaterialX/Materials/Grey"));
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path << output.toStdString();
    const std::array<double, 3> wax = meanColour(image, {10, 20, 6, 6});
    const std::array<double, 3> grey = meanColour(image, {48, 20, 6, 6});
    EXPECT_GT(wax[0], 2 * wax[1] + 20) << path << ": the subsurface sphere is red over green";
    EXPECT_GT(wax[0], 2 * wax[2] + 20) << path << ": the subsurface sphere is red over blue";
    EXPECT_GT(grey[0], 60) << path << ": the sphere without subsurface is lit";
    EXPECT_NEAR(grey[0], grey[1], 6) << path << ": the sphere without subsurface stays grey";
    EXPECT_NEAR(grey[0], grey[2], 6) << path << ": the sphere without subsurface stays grey";
  }
}

// A quad as `quad` makes it, bound to no material.
std::string unboundQuad(const std::string& name, double left, double right) {
  std::string mesh = quad(name, left, right, -2, 2, "Unbound");
  mesh.erase(mesh.find("    rel material:binding"), std::string("    rel material:binding = </Unbound>\n").size());
  return mesh;
}

// Stages that sublayer a MaterialX document "look.mtlx" written beside them.
class UsdLookRender : public UsdSampleRender {
 protected:
  // On both paths, the left, middle and right cards of `body` (a camera,
  // the sun and three cards) lead with the channels `leading` (-1: none,
  // and lit), as `what` names them.
  // The stage sublayers the look unless `sublayered` is off.
  void expectCards(const std::string& body, const std::array<int, 3>& leading, const std::array<const char*, 3>& what,
                   bool sublayered = true) {
    const QString scene = write("#usda 1.0\n(\n    upAxis = \"Z\"\n    metersPerUnit = 1\n" +
                                std::string(sublayered ? "    subLayers = [@./look.mtlx@]\n" : "") + ")\n\n" + body);
    environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
    for (const bool hydra : {true, false}) {
      const char* path = hydra ? "hydra" : "direct";
      const QImage image = render(scene, hydra);
      ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path << output.toStdString();
      for (std::size_t k = 0; k < leading.size(); ++k) {
        const QRect card(10 + 20 * static_cast<int>(k), 22, 4, 4);
        EXPECT_EQ(leadingChannel(image, card), leading[k]) << path << ": " << what[k];
        if (leading[k] < 0) {
          EXPECT_GT(meanColour(image, card)[0], 30) << path << ": " << what[k] << " is lit";
        }
      }
    }
  }
};

// A sublayered document's look binds its materials to the geometry it
// names, by `geom` and through a collection, on both paths: the left quad
// takes a MaterialX 1.37 material (a standard surface by `shaderref`, its
// colour a `bindinput`), the middle one a material of a document the first
// includes from a folder beside it; the right one, unassigned, keeps the
// default grey. Without looks, includes or `shaderref` all three were grey
// (or the document was refused).
TEST_F(UsdLookRender, ALooksAssignmentsBindTheMaterialsOfItsDocumentsToTheGeometryTheyName) {
  writeText(home.filePath("look.mtlx"),
            "<?xml version=\"1.0\"?>\n<materialx version=\"1.37\">\n"
            "  <xi:include href=\"lib/green.mtlx\" />\n"
            "  <material name=\"Red_mat\">\n"
            "    <shaderref name=\"SR_Red\" node=\"standard_surface\">\n"
            "      <bindinput name=\"base_color\" type=\"color3\" value=\"0.8, 0.05, 0.05\" />\n"
            "      <bindinput name=\"specular\" type=\"float\" value=\"0\" />\n"
            "    </shaderref>\n"
            "  </material>\n"
            "  <collection name=\"Middle\" includegeom=\"/Middle,/Right\" excludegeom=\"/Right\" />\n"
            "  <look name=\"Showroom\">\n"
            "    <materialassign name=\"ma_red\" material=\"Red_mat\" geom=\"/Left\" />\n"
            "    <materialassign name=\"ma_green\" material=\"Green_mat\" collection=\"Middle\" />\n"
            "  </look>\n"
            "</materialx>\n");
  writeText(home.filePath("lib/green.mtlx"), "<?xml version=\"1.0\"?>\n<materialx version=\"1.38\">\n" +
                                                 pellorn::usd::MtlxPreviewMaterial("Green_mat", "0.05, 0.8, 0.05") + "</materialx>\n");
  expectCards(camera() + kSun + unboundQuad("Left", -4.5, -1.5) + unboundQuad("Middle", -1.3, 1.3) +
                  unboundQuad("Right", 1.5, 4.5),
              {0, 1, -1},
              {"the 1.37 material assigned by geometry", "the included material assigned by collection",
               "the quad the collection leaves out"});
}

// A collection's excluded prim takes its children out of the assignment
// with it, on both paths: a look assigns red to a group less its "Hold"
// group, so the cards directly in the group are red and the card inside
// "Hold" keeps the default grey (it inherited the group's red).
TEST_F(UsdLookRender, ALooksExcludedPrimTakesItsChildrenOutOfTheAssignment) {
  writeText(home.filePath("look.mtlx"),
            "<?xml version=\"1.0\"?>\n<materialx version=\"1.38\">\n" + pellorn::usd::MtlxPreviewMaterial("Red_mat", "0.8, 0.05, 0.05") +
            "  <collection name=\"Most\" includegeom=\"/Set\" excludegeom=\"/Set/Hold\" />\n"
            "  <look name=\"Showroom\">\n"
            "    <materialassign name=\"ma_red\" material=\"Red_mat\" collection=\"Most\" />\n"
            "  </look>\n"
            "</materialx>\n");
  expectCards(camera() + kSun + "def Xform \"Set\"\n{\n" + unboundQuad("Left", -4.5, -1.5) +
                  unboundQuad("Middle", -1.3, 1.3) + "def Xform \"Hold\"\n{\n" + unboundQuad("Card", 1.5, 4.5) +
                  "}\n}\n",
              {0, 0, -1}, {"a card of the group", "a card of the group", "the card inside the excluded group"});
}

// A look's geometry pattern binds the prims it matches on both paths: red
// to "/Set/Chair_*" colours the two chairs and leaves the table grey (the
// pattern was left out, so all three were grey).
TEST_F(UsdLookRender, ALooksPatternBindsThePrimsItMatches) {
  writeText(home.filePath("look.mtlx"),
            "<?xml version=\"1.0\"?>\n<materialx version=\"1.38\">\n" +
                pellorn::usd::MtlxPreviewMaterial("Red_mat", "0.8, 0.05, 0.05") +
                "  <look name=\"Showroom\">\n"
                "    <materialassign name=\"ma_red\" material=\"Red_mat\" geom=\"/Set/Chair_*\" />\n"
                "  </look>\n"
                "</materialx>\n");
  expectCards(camera() + kSun + "def Xform \"Set\"\n{\n" + unboundQuad("Chair_1", -4.5, -1.5) +
                  unboundQuad("Chair_2", -1.3, 1.3) + unboundQuad("Table", 1.5, 4.5) + "}\n",
              {0, 0, -1}, {"a chair", "a chair", "the table"});
}

// A look's patterns of the root's children bind the stage's root prims on
// both paths, in the look's order: blue to "/*", green to "/*/Geom", then
// red to "/Middle", so the left card is blue, the middle one red and the
// card inside the right group green (such patterns were left out, so all
// three were grey).
TEST_F(UsdLookRender, ALooksPatternsOfTheRootsChildrenBindTheStagesRootPrims) {
  writeText(home.filePath("look.mtlx"),
            "<?xml version=\"1.0\"?>\n<materialx version=\"1.38\">\n" +
                pellorn::usd::MtlxPreviewMaterial("Red_mat", "0.8, 0.05, 0.05") +
                pellorn::usd::MtlxPreviewMaterial("Green_mat", "0.05, 0.8, 0.05") +
                pellorn::usd::MtlxPreviewMaterial("Blue_mat", "0.05, 0.05, 0.8") +
                "  <look name=\"Showroom\">\n"
                "    <materialassign name=\"ma_all\" material=\"Blue_mat\" geom=\"/*\" />\n"
                "    <materialassign name=\"ma_geom\" material=\"Green_mat\" geom=\"/*/Geom\" />\n"
                "    <materialassign name=\"ma_middle\" material=\"Red_mat\" geom=\"/Middle\" />\n"
                "  </look>\n"
                "</materialx>\n");
  expectCards(camera() + kSun + unboundQuad("Left", -4.5, -1.5) + unboundQuad("Middle", -1.3, 1.3) +
                  "def Xform \"Right\"\n{\n" + unboundQuad("Geom", 1.5, 4.5) + "}\n",
              {2, 0, 1}, {"the root card of \"/*\"", "the root card named after it", "the card of \"/*/Geom\""});
}

// A look sublayered in the layers of a file the stage references binds
// there on both paths: its pattern of the root's children makes the left
// card of the referenced prop blue and its named assignment the middle one
// green, while the stage's own card on the right keeps the default grey
// (both cards of the prop were grey: the look's materials stood outside the
// prim the reference takes, and its root patterns were never resolved).
TEST_F(UsdLookRender, ALookSublayeredInAReferencedFileBindsItsPatternsAndNames) {
  writeText(home.filePath("look.mtlx"),
            "<?xml version=\"1.0\"?>\n<materialx version=\"1.38\">\n" +
                pellorn::usd::MtlxPreviewMaterial("Green_mat", "0.05, 0.8, 0.05") +
                pellorn::usd::MtlxPreviewMaterial("Blue_mat", "0.05, 0.05, 0.8") +
                "  <look name=\"Showroom\">\n"
                "    <materialassign name=\"ma_cards\" material=\"Blue_mat\" geom=\"/*/Card\" />\n"
                "    <materialassign name=\"ma_named\" material=\"Green_mat\" geom=\"/Prop/Named\" />\n"
                "  </look>\n"
                "</materialx>\n");
  writeText(home.filePath("prop.usda"), "#usda 1.0\n(\n    defaultPrim = \"Prop\"\n    subLayers = [@./look.mtlx@]\n)\n\n"
                                        "def Xform \"Prop\"\n{\n" +
                                            unboundQuad("Card", -4.5, -1.5) + unboundQuad("Named", -1.3, 1.3) + "}\n");
  expectCards(camera() + kSun + "def \"Shelf\" (\n    references = @./prop.usda@\n)\n{\n}\n\n" +
                  unboundQuad("Right", 1.5, 4.5),
              {2, 1, -1}, {"the prop's card of \"/*/Card\"", "the prop's named card", "the stage's own card"},
              false);
}

// A later assignment of a group replaces what earlier ones bound inside it,
// on both paths: blue reaches the left card through a collection and the
// middle one through a pattern, then red is assigned to their group, so
// both are red; the right card, outside the group, stays blue (the earlier
// collection and pattern bindings came before the group's, so both were
// blue).
TEST_F(UsdLookRender, ALaterAssignmentReplacesEarlierBindingsInsideIt) {
  writeText(home.filePath("look.mtlx"),
            "<?xml version=\"1.0\"?>\n<materialx version=\"1.38\">\n" +
                pellorn::usd::MtlxPreviewMaterial("Red_mat", "0.8, 0.05, 0.05") +
                pellorn::usd::MtlxPreviewMaterial("Blue_mat", "0.05, 0.05, 0.8") +
                "  <collection name=\"Most\" includegeom=\"/Set/Left\" excludegeom=\"/Set/Left/Hold\" />\n"
                "  <look name=\"Showroom\">\n"
                "    <materialassign name=\"ma_most\" material=\"Blue_mat\" collection=\"Most\" />\n"
                "    <materialassign name=\"ma_mid\" material=\"Blue_mat\" geom=\"/Set/Mid*\" />\n"
                "    <materialassign name=\"ma_right\" material=\"Blue_mat\" geom=\"/Right\" />\n"
                "    <materialassign name=\"ma_set\" material=\"Red_mat\" geom=\"/Set\" />\n"
                "  </look>\n"
                "</materialx>\n");
  expectCards(camera() + kSun + "def Xform \"Set\"\n{\n" + unboundQuad("Left", -4.5, -1.5) +
                  unboundQuad("Middle", -1.3, 1.3) + "}\n" + unboundQuad("Right", 1.5, 4.5),
              {0, 0, 2},
              {"the card the collection bound before its group", "the card the pattern bound before its group",
               "the card outside the group"});
}

// Each of a document's looks is a variant of the prims it assigns, on both
// paths: the look group's default (green) colours the middle card, the left
// card's own selection of the other look colours it red (only the default
// look was read).
TEST_F(UsdLookRender, AStageSelectsOneOfADocumentsLooks) {
  writeText(home.filePath("look.mtlx"),
            "<?xml version=\"1.0\"?>\n<materialx version=\"1.38\">\n" +
                pellorn::usd::MtlxPreviewMaterial("Red_mat", "0.8, 0.05, 0.05") +
                pellorn::usd::MtlxPreviewMaterial("Green_mat", "0.05, 0.8, 0.05") +
                "  <lookgroup name=\"All\" looks=\"Day, Night\" default=\"Night\" />\n"
                "  <look name=\"Day\">\n"
                "    <materialassign name=\"ma_day\" material=\"Red_mat\" geom=\"/Left, /Middle\" />\n"
                "  </look>\n"
                "  <look name=\"Night\">\n"
                "    <materialassign name=\"ma_night\" material=\"Green_mat\" geom=\"/Left, /Middle\" />\n"
                "  </look>\n"
                "</materialx>\n");
  std::string left = unboundQuad("Left", -4.5, -1.5);
  left.replace(left.find(" (\n"), 3, " (\n    variants = {\n        string look = \"Day\"\n    }\n");
  expectCards(camera() + kSun + left + unboundQuad("Middle", -1.3, 1.3) + unboundQuad("Right", 1.5, 4.5), {0, 1, -1},
              {"the card selecting the other look", "the card of the default look", "the unassigned card"});
}

const std::string kGreen = "(0.1, 0.8, 0.1)";
const std::string kRed = "(0.8, 0.1, 0.1)";
std::string repeated(const std::string& value, int count) {
  std::string list;
  for (int i = 0; i < count; ++i) list += (i ? ", " : "") + value;
  return list;
}

// Two quads of one mesh, side by side, coloured by a displayColor (or made
// clear by a displayOpacity) of `interpolation` with `values`.
struct DisplayColourCase {
  const char* name;
  const char* interpolation;
  std::string values;
  // Opacities of the same interpolation: the left quad opaque, the right
  // one clear.
  std::string opacities;
};

std::ostream& operator<<(std::ostream& out, const DisplayColourCase& c) { return out << c.name; }

class UsdDisplayColourRender : public UsdRenderRun, public testing::WithParamInterface<DisplayColourCase> {
 protected:
  // Two quads of one mesh side by side with `body` (its primvars, its
  // binding) and the primvar `name` of `type` holding the case's `values`.
  static std::string pair(const std::string& name, const std::string& type, const std::string& values,
                          const std::string& body = {}) {
    return "def Mesh \"Pair\" (\n    prepend apiSchemas = [\"MaterialBindingAPI\"]\n)\n{\n"
           "    uniform token subdivisionScheme = \"none\"\n"
           "    point3f[] points = [(-4.5, 0, -2), (-0.5, 0, -2), (-0.5, 0, 2), (-4.5, 0, 2), "
           "(0.5, 0, -2), (4.5, 0, -2), (4.5, 0, 2), (0.5, 0, 2)]\n"
           "    int[] faceVertexCounts = [4, 4]\n    int[] faceVertexIndices = [0, 1, 2, 3, 4, 5, 6, 7]\n    " +
           type + "[] primvars:" + name + " = [" + values + "] (\n        interpolation = \"" +
           GetParam().interpolation + "\"\n    )\n" + body + "}\n\n";
  }

  // Both paths show the left quad with a green lead and the right one red.
  void expectGreenThenRed(const std::string& usda, const std::string& what) {
    const QString scene = write(usda);
    for (const bool hydra : {true, false}) {
      const char* path = hydra ? "hydra" : "direct";
      const QImage image = render(scene, hydra);
      ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
      EXPECT_EQ(leadingChannel(image, {10, 22, 4, 4}), 1) << path << ": " << what << ": the left quad is green";
      EXPECT_EQ(leadingChannel(image, {50, 22, 4, 4}), 0) << path << ": " << what << ": the right quad is red";
    }
  }
};

// A displayColor of any interpolation colours each face (or vertex) by its
// own values: the left quad green, the right one red, on both paths. Both
// showed the first colour over the whole mesh.
TEST_P(UsdDisplayColourRender, EachFaceShowsItsOwnColour) {
  const DisplayColourCase& c = GetParam();
  expectGreenThenRed(stage(camera() + kSun + pair("displayColor", "color3f", c.values)), "displayColor");
}

// A float3 primvar reader of a preview surface reads a primvar of any
// interpolation at each face (or vertex), displayColor or one of the file's
// own: Hydra rendered black and the direct walk grey.
TEST_P(UsdDisplayColourRender, APrimvarReaderReadsEachFacesOwnValues) {
  const DisplayColourCase& c = GetParam();
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  for (const auto& [name, type] : {std::pair{"displayColor", "color3f"}, std::pair{"tint", "float3"}})
    expectGreenThenRed(stage(camera() + kSun + primvarReadMaterial("Glaze", name) +
                             pair(name, type, c.values, "    rel material:binding = </Glaze>\n")), name);
}

// A colour primvar of any interpolation keeps its blue on both paths,
// shown by the mesh's display material and read by a primvar reader: the
// left quad (0, 0, 1) is blue, the right one (0.2, 0.3, 1) blue over green
// over red. Both paths read the first two components alone, so the left
// quad was black and the right one olive.
TEST_P(UsdDisplayColourRender, EachFaceKeepsItsBlue) {
  const int each = std::string(GetParam().interpolation) == "uniform" ? 1 : 4;
  const std::string values = repeated("(0, 0, 1)", each) + ", " + repeated("(0.2, 0.3, 1)", each);
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  for (const bool reader : {false, true}) {
    const QString scene =
        write(stage(camera() + kSun + (reader ? primvarReadMaterial("Glaze", "tint") : std::string()) +
                    pair(reader ? "tint" : "displayColor", reader ? "float3" : "color3f", values,
                         reader ? "    rel material:binding = </Glaze>\n" : "")));
    const char* what = reader ? "a primvar reader" : "displayColor";
    for (const bool hydra : {true, false}) {
      const char* path = hydra ? "hydra" : "direct";
      const QImage image = render(scene, hydra);
      ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
      const std::array<double, 3> left = meanColour(image, {10, 22, 4, 4});
      const std::array<double, 3> right = meanColour(image, {50, 22, 4, 4});
      EXPECT_GT(left[2], 2 * (left[0] + left[1]) + 40) << path << ": " << what << ": the left quad is blue";
      EXPECT_GT(right[2], right[1] + 30) << path << ": " << what << ": the right quad's blue";
      EXPECT_GT(right[1], right[0] + 5) << path << ": " << what << ": the right quad's green over red";
    }
  }
}

// A displayOpacity of any interpolation makes each face (or vertex) as
// opaque as its own values: the left quad shows its green, the right one
// the red card behind it, on both paths. Both ignored displayOpacity.
TEST_P(UsdDisplayColourRender, EachFaceShowsItsOwnOpacity) {
  const DisplayColourCase& c = GetParam();
  const std::string behind =
      "def Mesh \"Behind\"\n{\n    uniform token subdivisionScheme = \"none\"\n"
      "    point3f[] points = [(-6, 3, -4), (6, 3, -4), (6, 3, 4), (-6, 3, 4)]\n"
      "    int[] faceVertexCounts = [4]\n    int[] faceVertexIndices = [0, 1, 2, 3]\n"
      "    color3f[] primvars:displayColor = [" + kRed + "] (\n        interpolation = \"constant\"\n    )\n}\n\n";
  const std::string green = "    color3f[] primvars:displayColor = [" + kGreen + "] (\n        interpolation = \"constant\"\n    )\n";
  expectGreenThenRed(stage(camera() + kSun + behind + pair("displayOpacity", "float", c.opacities, green)),
                     "displayOpacity");
}

// A colour primvar reader feeding a float input reads its channel's 1 as 1
// on both paths: the left quad, whose "op" is (1, 1, 1), is as opaque as a
// quad of opacity 1, and the right one, (0, 0, 0), shows the red card
// behind it. Hydra's colour-to-float adapter averaged a channel that had
// lost its third component, reading about 0.7.
TEST_F(UsdRenderRun, AColourReaderFeedingAFloatInputReadsOneAsOne) {
  const std::string behind =
      "def Mesh \"Behind\"\n{\n    uniform token subdivisionScheme = \"none\"\n"
      "    point3f[] points = [(-6, 3, -4), (6, 3, -4), (6, 3, 4), (-6, 3, 4)]\n"
      "    int[] faceVertexCounts = [4]\n    int[] faceVertexIndices = [0, 1, 2, 3]\n"
      "    color3f[] primvars:displayColor = [" + kRed + "] (\n        interpolation = \"constant\"\n    )\n}\n\n";
  const auto material = [](const std::string& name, const std::string& opacity) {
    return "def Material \"" + name + "\"\n{\n    token outputs:surface.connect = </" + name +
           "/Surface.outputs:surface>\n    def Shader \"Surface\"\n    {\n        uniform token info:id = "
           "\"UsdPreviewSurface\"\n        color3f inputs:diffuseColor = " + kGreen + "\n" + opacity +
           "        token outputs:surface\n    }\n"
           "    def Shader \"Read\"\n    {\n        uniform token info:id = \"UsdPrimvarReader_float3\"\n"
           "        string inputs:varname = \"op\"\n        float3 outputs:result\n    }\n}\n\n";
  };
  const auto pair = [](const std::string& name, double z, const std::string& bound) {
    const auto corner = [z](double x, double dz) {
      return "(" + std::to_string(x) + ", 0, " + std::to_string(z + dz) + ")";
    };
    return "def Mesh \"" + name + "\" (\n    prepend apiSchemas = [\"MaterialBindingAPI\"]\n)\n{\n"
           "    uniform token subdivisionScheme = \"none\"\n    point3f[] points = [" + corner(-4.5, -1) + ", " +
           corner(-0.5, -1) + ", " + corner(-0.5, 1) + ", " + corner(-4.5, 1) + ", " + corner(0.5, -1) + ", " +
           corner(4.5, -1) + ", " + corner(4.5, 1) + ", " + corner(0.5, 1) + "]\n"
           "    int[] faceVertexCounts = [4, 4]\n    int[] faceVertexIndices = [0, 1, 2, 3, 4, 5, 6, 7]\n"
           "    float3[] primvars:op = [(1, 1, 1), (0, 0, 0)] (\n        interpolation = \"uniform\"\n    )\n"
           "    rel material:binding = </" + bound + ">\n}\n\n";
  };
  const QString scene =
      write(stage(camera() + kSun + behind +
                  material("Fade", "        float inputs:opacity.connect = </Fade/Read.outputs:result>\n") +
                  material("Solid", "        float inputs:opacity = 1\n") + pair("Read", 1.2, "Fade") +
                  pair("Constant", -1.2, "Solid")));
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
    EXPECT_LT(colourDistance(image, {10, 15, 4, 3}, {10, 30, 4, 3}), 6.0) << path << ": the read 1 is opaque";
    EXPECT_EQ(leadingChannel(image, {50, 15, 4, 3}), 0) << path << ": the read 0 shows the card behind";
  }
}

// A constant displayOpacity clears the whole mesh on both paths: the left
// quad (opaque) shows its green, the right one (opacity 0) the red card
// behind it.
TEST_F(UsdRenderRun, AConstantDisplayOpacityClearsTheWholeMesh) {
  const auto card = [](const std::string& name, const std::string& points, const std::string& colour,
                       const std::string& opacity) {
    return "def Mesh \"" + name + "\"\n{\n    uniform token subdivisionScheme = \"none\"\n    point3f[] points = [" +
           points + "]\n    int[] faceVertexCounts = [4]\n    int[] faceVertexIndices = [0, 1, 2, 3]\n"
           "    color3f[] primvars:displayColor = [" + colour + "] (\n        interpolation = \"constant\"\n    )\n" +
           (opacity.empty() ? "" : "    float[] primvars:displayOpacity = [" + opacity +
                                       "] (\n        interpolation = \"constant\"\n    )\n") + "}\n\n";
  };
  const QString scene = write(stage(
      camera() + kSun + card("Behind", "(-6, 3, -4), (6, 3, -4), (6, 3, 4), (-6, 3, 4)", kRed, "") +
      card("Opaque", "(-4.5, 0, -2), (-0.5, 0, -2), (-0.5, 0, 2), (-4.5, 0, 2)", kGreen, "1") +
      card("Clear", "(0.5, 0, -2), (4.5, 0, -2), (4.5, 0, 2), (0.5, 0, 2)", kGreen, "0")));
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
    EXPECT_EQ(leadingChannel(image, {10, 22, 4, 4}), 1) << path << ": the opaque quad is green";
    EXPECT_EQ(leadingChannel(image, {50, 22, 4, 4}), 0) << path << ": the card shows through the clear quad";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Interpolations, UsdDisplayColourRender,
    testing::Values(DisplayColourCase{"Uniform", "uniform", kGreen + ", " + kRed, "1, 0"},
                    DisplayColourCase{"PerVertex", "vertex", repeated(kGreen, 4) + ", " + repeated(kRed, 4),
                                      repeated("1", 4) + ", " + repeated("0", 4)},
                    DisplayColourCase{"Varying", "varying", repeated(kGreen, 4) + ", " + repeated(kRed, 4),
                                      repeated("1", 4) + ", " + repeated("0", 4)},
                    DisplayColourCase{"FaceVarying", "faceVarying", repeated(kGreen, 4) + ", " + repeated(kRed, 4),
                                      repeated("1", 4) + ", " + repeated("0", 4)}),
    [](const testing::TestParamInfo<DisplayColourCase>& info) { return std::string(info.param.name); });

// The Utah teapot as its working group publishes it (a payload, variants,
// a catmull-clark mesh, its glaze read from displayColor) is lime green on
// both paths, framed without a camera of its own.
TEST_F(UsdSampleRender, ThePublishedUtahTeapotIsLimeGreen) {
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(QString(USD_DATA) + "/published/Teapot/Teapot.usd", hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
    const std::array<double, 3> body = meanColour(image, {28, 24, 6, 6});
    EXPECT_GT(body[1], body[0] + 30) << path << ": green over red";
    EXPECT_GT(body[1], 3 * body[2] + 20) << path << ": green over blue";
  }
}

// The open chess set's pawns as its authors publish them (a payload, a
// shading variant binding the looks of a referenced MaterialX document,
// textures, normal maps, glass tops) render as their thumbnails show them on
// both paths, framed without a camera of their own: the black pawn's body
// of dark marble well below the background's brightness (its normal map
// made it a silver mirror), the white one's of warm light marble, and the
// black pawn's glass top tinted blue-green by its transmission colour.
TEST_F(UsdSampleRender, ThePublishedChessPawnsAreDarkAndLightMarble) {
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  const std::string pawn = std::string(USD_DATA) + "/published/OpenChessSet/assets/Pawn/Pawn.usd";
  const auto placed = [&](const char* name, double x) {
    return std::string("def Xform \"") + name + "\" (\n    prepend references = @" + pawn +
           "@\n    variants = {\n        string shadingVariant = \"" + name + "\"\n    }\n)\n{\n"
           "    double3 xformOp:translate = (" + std::to_string(x) + ", 0, 0)\n"
           "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n}\n\n";
  };
  const QString scene = write("#usda 1.0\n(\n    metersPerUnit = 1\n    upAxis = \"Y\"\n)\n\n" + placed("Black", -0.03) +
                              placed("White", 0.03));
  const auto brightness = [](const std::array<double, 3>& c) { return (c[0] + c[1] + c[2]) / 3.0; };
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
    const std::array<double, 3> black = meanColour(image, {15, 31, 4, 4});
    const std::array<double, 3> white = meanColour(image, {42, 31, 4, 4});
    const std::array<double, 3> top = meanColour(image, {15, 10, 4, 4});
    const double background = brightness(meanColour(image, kCorner));
    EXPECT_LT(brightness(black), 0.5 * background) << path << ": the black pawn's body is dark";
    EXPECT_GT(brightness(white), 1.8 * brightness(black)) << path << ": the white pawn's body is light";
    EXPECT_GT(white[0], white[2] + 5) << path << ": the white marble is warm";
    EXPECT_GT(top[1], top[0] + 5) << path << ": the black pawn's glass is blue-green";
  }
}

// The skinned elephant its authors publish plays on both paths: between
// frames 1 and 350 of its animation its arms and the monochord's string move
// (Hydra made a mesh of each frame's normals and showed the last at every
// frame). The stage keeps the file's first 400 frames, to load in seconds.
TEST_F(UsdSampleRender, ThePublishedSkinnedElephantPlaysOnBothPaths) {
  const std::string elephant =
      std::string(USD_DATA) + "/published/ElephantWithMonochord/SoC-ElephantWithMonochord.usdc";
  const QString scene = write("#usda 1.0\n(\n    subLayers = [@" + elephant +
                              "@]\n    startTimeCode = 0\n    endTimeCode = 400\n    upAxis = \"Y\"\n)\n");
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    render(scene, hydra, {}, 2 * kRunLimitMs, {"-frameRange=1,350"});
    const QImage first(home.filePath(QString("%1.00001.png").arg(path)));
    const QImage later(home.filePath(QString("%1.00350.png").arg(path)));
    ASSERT_EQ(first.size(), QSize(kWidth, kHeight)) << path;
    ASSERT_EQ(later.size(), QSize(kWidth, kHeight)) << path;
    int moved = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) moved += std::abs(qGray(first.pixel(x, y)) - qGray(later.pixel(x, y))) > 40;
    EXPECT_GT(moved, kWidth * kHeight / 100) << path << ": frames 1 and 350 differ in " << moved << " pixels";
  }
}

// The published elephant's face is as sharp on the direct walk as on
// Hydra: its texture coordinates, written as a plain float2[] "st" after
// its colours and skinning primvars, are the mesh's first channel, whose
// density picks the texture's mip level (the direct walk took the empty
// colour channel's and showed the eyes as grey smears, a fifth less spread
// about their mean than Hydra's).
TEST_F(UsdSampleRender, ThePublishedElephantsEyesAreSharpOnBothPaths) {
  environment = {{"KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1"}};
  const std::string elephant =
      std::string(USD_DATA) + "/published/ElephantWithMonochord/SoC-ElephantWithMonochord.usdc";
  const QString scene = write("#usda 1.0\n(\n    subLayers = [@" + elephant +
                              "@]\n    startTimeCode = 0\n    endTimeCode = 1\n    upAxis = \"Y\"\n)\n");
  // The spread of the grey levels about their mean over the eyes and brows.
  const auto spread = [](const QImage& image) {
    const QRect eyes(image.width() * 36 / 100, image.height() * 29 / 100, image.width() * 17 / 100, image.height() / 10);
    double sum = 0, squares = 0;
    for (int y = eyes.top(); y <= eyes.bottom(); ++y)
      for (int x = eyes.left(); x <= eyes.right(); ++x) {
        const double g = qGray(image.pixel(x, y));
        sum += g;
        squares += g * g;
      }
    const double n = static_cast<double>(eyes.width()) * eyes.height();
    return std::sqrt(std::max(squares / n - (sum / n) * (sum / n), 0.0));
  };
  const QStringList large{"-outputWidth=640", "-outputHeight=480"};
  const QImage hydra = render(scene, true, {}, kRunLimitMs, large);
  const QImage direct = render(scene, false, {}, kRunLimitMs, large);
  ASSERT_EQ(hydra.size(), QSize(640, 480));
  ASSERT_EQ(direct.size(), QSize(640, 480));
  EXPECT_GT(spread(hydra), 40) << "the eyes stand out on Hydra";
  EXPECT_GT(spread(direct), 0.92 * spread(hydra)) << "direct " << spread(direct) << ", Hydra " << spread(hydra);
}

// Each implicit surface of UsdGeom in its place, with its size and axis.
std::string gprim(const char* type, const char* name, const std::string& sizes, const char* at) {
  return std::string("def ") + type + " \"" + name + "\"\n{\n    " + sizes + "\n    double3 xformOp:translate = " + at +
         "\n    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n}\n\n";
}

// Both paths image every implicit surface as a mesh: each shows where the
// file puts it (the direct walk's spheres rendered nothing).
TEST_F(UsdSampleRender, BothPathsImageEveryImplicitSurface) {
  const std::string shapes =
      gprim("Sphere", "Ball", "double radius = 1", "(-4, 0, 1.5)") + gprim("Cube", "Box", "double size = 2", "(0, 0, 1.5)") +
      gprim("Cylinder", "Can", "double radius = 1\n    double height = 2\n    uniform token axis = \"X\"",
            "(4, 0, 1.5)") +
      gprim("Cone", "Hat", "double radius = 1\n    double height = 2", "(-4, 0, -1.5)") +
      gprim("Capsule", "Pill", "double radius = 0.5\n    double height = 1\n    uniform token axis = \"Y\"",
            "(0, 0, -1.5)") +
      gprim("Plane", "Sheet", "double width = 2\n    double length = 2\n    uniform token axis = \"Y\"",
            "(4, 0, -1.5)");
  // At ten metres the camera shows 6.2 pixels a metre about the image's middle.
  const RenderCase c{"Gprims",
                     stage(camera() + kSun + shapes),
                     {{5, 12, 4, 4}, {30, 13, 4, 4}, {55, 13, 4, 4}, {5, 32, 4, 4}, {30, 31, 4, 4}, {55, 31, 4, 4}},
                     {{17, 22, 4, 4}, {43, 22, 4, 4}}};
  const QString scene = write(c.usda);
  expectPlacements(render(scene, true), c, "hydra");
  expectPlacements(render(scene, false), c, "direct");
}

// The render settings' automatic headlight is the default lights' switch:
// switched off, a stage without lights stays dark.
TEST_F(UsdSampleRender, TheHeadlightSwitchOffLeavesAStageWithoutLightsDark) {
  const std::string settings =
      "def RenderSettings \"Settings\"\n{\n    rel camera = </Cam>\n"
      "    bool kelo:ipr:soho_autoheadlight = 0\n}\n\n";
  const QImage image = render(write(stage(settings + camera() + cube("Left", "(-3, 0, 0)"))), true);
  ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
  EXPECT_LT(brightest(image), 5);
}

// A mesh with face-varying texture coordinates and a material subset.
const std::string kSubsetStrip = R"(def Material "Red"
{
    token outputs:surface.connect = </Red/Surface.outputs:surface>
    def Shader "Surface"
    {
        uniform token info:id = "UsdPreviewSurface"
        color3f inputs:diffuseColor = (1, 0, 0)
        token outputs:surface
    }
}

def Material "Blue"
{
    token outputs:surface.connect = </Blue/Surface.outputs:surface>
    def Shader "Surface"
    {
        uniform token info:id = "UsdPreviewSurface"
        color3f inputs:diffuseColor = (0, 0, 1)
        token outputs:surface
    }
}

def Mesh "Strip" (
    prepend apiSchemas = ["MaterialBindingAPI"]
)
{
    uniform token subdivisionScheme = "none"
    point3f[] points = [(-3, 0, -1), (0, 0, -1), (3, 0, -1), (-3, 0, 1), (0, 0, 1), (3, 0, 1)]
    int[] faceVertexCounts = [4, 4]
    int[] faceVertexIndices = [0, 1, 4, 3, 1, 2, 5, 4]
    texCoord2f[] primvars:st = [(0, 0), (0.5, 0), (0.5, 1), (0, 1), (0.5, 0), (1, 0), (1, 1), (0.5, 1)] (
        interpolation = "faceVarying"
    )
    rel material:binding = </Blue>

    def GeomSubset "Right" (
        prepend apiSchemas = ["MaterialBindingAPI"]
    )
    {
        uniform token elementType = "face"
        uniform token familyName = "materialBind"
        int[] indices = [1]
        rel material:binding = </Red>
    }
}
)";

// The lists the Hydra translation writes (texture coordinates, subset
// materials) reach the renderer's scene and its dump.
TEST_F(UsdSampleRender, ValueListsReachTheSceneDump) {
  const QString dumpPath = home.filePath("dump.klscene");
  render(write(stage(camera() + kSun + kSubsetStrip)), true, dumpPath);
  QFile file(dumpPath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonDocument dump = QJsonDocument::fromJson(file.readAll());

  const QJsonArray materials = member(firstOfType(dump, "MtlMulti"), {"params", "mtls_list", "plugins"}).toArray();
  ASSERT_EQ(materials.size(), 2);
  EXPECT_EQ(materials[0].toString(), "|Red|ipr");
  EXPECT_EQ(materials[1].toString(), "|Blue|ipr");

  // One channel: its number, its six distinct coordinates, their indices for the four triangles.
  const QJsonArray channels = member(firstOfType(dump, "GeomStaticMesh"), {"params", "map_channels", "list"}).toArray();
  ASSERT_EQ(channels.size(), 1);
  const QJsonArray channel = channels[0].toArray();
  ASSERT_EQ(channel.size(), 3);
  EXPECT_EQ(channel[1].toObject().value("vectors").toArray().size(), 6);
  EXPECT_EQ(channel[2].toObject().value("ints").toArray().size(), 12);
}

// The dump of a translated stage (KELO_USD_KLSCENE_DUMP_PATH) opens as a
// scene of its own and shows what the stage showed.
class UsdDumpRender : public UsdSampleRender {
 protected:
  void expectDumpReopens(bool hydra) {
    const RenderCase shown{"dump", stage(camera() + kSun + cube("Left", "(-3, 0, 0)")), {kLeft}, {kRight, kCentre}};
    const QString dumpPath = home.filePath("dump.klscene");
    render(write(shown.usda), hydra, dumpPath);
    ASSERT_TRUE(QFile::exists(dumpPath));
    expectPlacements(render(dumpPath, hydra), shown, "dump");
  }
};

TEST_F(UsdDumpRender, AHydraDumpReopensAndShowsTheStagesObjects) { expectDumpReopens(true); }

TEST_F(UsdDumpRender, ADirectDumpReopensAndShowsTheStagesObjects) { expectDumpReopens(false); }

// `body` inside `depth` nested groups.
std::string nested(int depth, const std::string& body) {
  std::string text;
  for (int level = 0; level < depth; ++level) text += "def Xform \"L" + std::to_string(level) + "\"\n{\n";
  return text + body + std::string(static_cast<std::size_t>(depth), '}') + "\n\n";
}

// `count` empty groups side by side, and `body` beside them.
std::string wide(int count, const std::string& body) {
  std::string text = "def Xform \"Row\"\n{\n";
  for (int k = 0; k < count; ++k) text += "    def Xform \"P" + std::to_string(k) + "\" {}\n";
  return text + "}\n\n" + body;
}

// A cube 200 groups deep, and one beside 10,000 groups, load in seconds on
// both paths and show where they stand; a walk up each path for every
// lookup took minutes (60 levels: 94 s; 10,000 prims: 59 s).
TEST_F(UsdSampleRender, DeepAndWideStagesLoadInSeconds) {
  const std::string left = cube("Left", "(-3, 0, 0)");
  const RenderCase cases[] = {
      {"Deep", stage(camera() + kSun + nested(200, left)), {kLeft}, {kRight, kCentre}},
      {"Wide", stage(camera() + kSun + wide(10000, left)), {kLeft}, {kRight, kCentre}},
  };
  for (const RenderCase& c : cases) {
    const QString scene = write(c.usda);
    for (const bool hydra : {true, false}) {
      // Seconds each, even under the sanitizers.
      const QImage image = render(scene, hydra, {}, 60000);
      expectPlacements(image, c, hydra ? "hydra" : "direct");
    }
  }
}

// An animated stage over frames 1 to 10 with `body`.
std::string animatedStage(const std::string& body) {
  std::string usda = stage(body);
  usda.insert(usda.find("    metersPerUnit"), "    startTimeCode = 1\n    endTimeCode = 10\n    timeCodesPerSecond = 24\n");
  return usda;
}

// An animated stage over frames 1 and 2 with `body`.
std::string twoFrameStage(const std::string& body) {
  std::string usda = stage(body);
  usda.insert(usda.find("    metersPerUnit"), "    startTimeCode = 1\n    endTimeCode = 2\n    timeCodesPerSecond = 24\n");
  return usda;
}

// A stage whose frames differ, and the regions frame 10 shows otherwise
// than frame 1.
struct KeyedCase {
  const char* name;
  std::string usda;
  std::vector<QRect> changed;
  // The paths that play it: true for Hydra.
  std::vector<bool> paths{true, false};
};

std::ostream& operator<<(std::ostream& out, const KeyedCase& c) { return out << c.name; }

std::vector<KeyedCase> keyedCases() {
  std::string transform = cube("Moving", "(-3, 0, 0)");
  transform.replace(transform.find("translate = (-3, 0, 0)"), 22,
                    "translate.timeSamples = {1: (-3, 0, 0), 10: (3, 0, 0)}");
  std::string points = cube("Moving", "(0, 0, 0)");
  const std::size_t at = points.find("point3f[] points = ");
  points.replace(at, points.find('\n', at) - at,
                 "point3f[] points.timeSamples = {1: [(-4, -1, -1), (-2, -1, -1), (-2, 1, -1), (-4, 1, -1), "
                 "(-4, -1, 1), (-2, -1, 1), (-2, 1, 1), (-4, 1, 1)], 10: [(2, -1, -1), (4, -1, -1), (4, 1, -1), "
                 "(2, 1, -1), (2, -1, 1), (4, -1, 1), (4, 1, 1), (2, 1, 1)]}");
  std::string moving = camera();
  moving.replace(moving.find("translate = (0, -10, 0)"), 23,
                 "translate.timeSamples = {1: (0, -10, 0), 10: (-6, -10, 0)}");
  std::string zooming = camera();
  zooming.replace(zooming.find("focalLength = 35"), 16, "focalLength.timeSamples = {1: 35, 10: 70}");
  std::string dimmed = kSun;
  dimmed.replace(dimmed.find("intensity = 3"), 13, "intensity.timeSamples = {1: 3, 10: 0.2}");
  std::string reddened = kSun;
  reddened.insert(reddened.find("    float3 xformOp"), "    color3f inputs:color.timeSamples = {1: (1, 1, 1), 10: (1, 0, 0)}\n");
  // The same move keyed on a group above the cube.
  const std::string ancestor = "def Xform \"Rig\"\n{\n    double3 xformOp:translate.timeSamples = {1: (0, 0, 0), 10: (6, 0, 0)}\n"
                               "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n\n" +
                               cube("Held", "(-3, 0, 0)") + "}\n\n";
  return {
      // A cube keyed from the left (frame 1) to the right (frame 10).
      {"Transform", animatedStage(camera() + kSun + transform), {kLeft, kRight}},
      {"AncestorTransform", animatedStage(camera() + kSun + ancestor), {kLeft, kRight}},
      {"Points", animatedStage(camera() + kSun + points), {kLeft, kRight}},
      // The camera moves left: the cube moves right in the view.
      {"Camera", animatedStage(moving + kSun + cube("Left", "(-3, 0, 0)")), {kLeft, kRight}},
      // The lens zooms in twice: the cube leaves the view on the left.
      {"Lens", animatedStage(zooming + kSun + cube("Left", "(-3, 0, 0)")), {kLeft}},
      {"Light", animatedStage(camera() + dimmed + cube("Left", "(-3, 0, 0)")), {kLeft}},
      {"LightColour", animatedStage(camera() + reddened + cube("Left", "(-3, 0, 0)")), {kLeft}},
  };
}

class UsdFrameRender : public UsdRenderRun, public testing::WithParamInterface<KeyedCase> {};

// An image sequence of an animated stage moves the stage's time on every
// frame, on both paths: keyed transforms, points, cameras and lights show
// frame 10 otherwise than frame 1.
TEST_P(UsdFrameRender, AFrameRangeFollowsTheStagesTime) {
  const KeyedCase& c = GetParam();
  const QString scene = write(c.usda);
  for (const bool hydra : c.paths) {
    const char* path = hydra ? "hydra" : "direct";
    // Ten frames: a loaded two-core machine takes several times one still's time.
    render(scene, hydra, {}, 6 * kRunLimitMs, {"-frameRange=1-10"});
    const QImage first(home.filePath(QString("%1.00001.png").arg(path)));
    const QImage last(home.filePath(QString("%1.00010.png").arg(path)));
    ASSERT_EQ(first.size(), QSize(kWidth, kHeight)) << path;
    ASSERT_EQ(last.size(), QSize(kWidth, kHeight)) << path;
    for (const QRect& region : c.changed)
      EXPECT_GT(colourDistance(first, region, last, region), 15.0)
          << path << ": frames 1 and 10 agree at " << region.x() << "," << region.y();
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, UsdFrameRender, testing::ValuesIn(keyedCases()),
                         [](const testing::TestParamInfo<KeyedCase>& info) { return info.param.name; });

// The first frame shows an object on the left only, the last on the right
// only: where it stands, the frame differs from its empty corner.
void expectLeftThenRight(const QImage& first, const QImage& last, const char* path, const QRect& left = kLeft,
                         const QRect& right = kRight) {
  ASSERT_EQ(first.size(), QSize(kWidth, kHeight)) << path;
  ASSERT_EQ(last.size(), QSize(kWidth, kHeight)) << path;
  const int row = left.y();
  EXPECT_GT(colourDistance(first, left, first, kCorner), 15.0) << path << ", row " << row << ": the first frame shows it on the left";
  EXPECT_LT(colourDistance(first, right, first, kCorner), 15.0) << path << ", row " << row << ": the first frame leaves the right empty";
  EXPECT_GT(colourDistance(last, right, last, kCorner), 15.0) << path << ", row " << row << ": the last frame shows it on the right";
  EXPECT_LT(colourDistance(last, left, last, kCorner), 15.0) << path << ", row " << row << ": the last frame leaves the left empty";
}

// An animated group moves what it holds on both paths, through a still
// group inside it and under a still group above it: the cube stands left at
// frame 1 and right at frame 10 (the direct walk left it where frame 1 put
// it: the renderer keys the objects a group places, not the group).
TEST_F(UsdRenderRun, AnAnimatedGroupMovesWhatItHoldsAtEachFrame) {
  const std::string body =
      "def Xform \"World\"\n{\n    double3 xformOp:translate = (-1, 0, 0)\n"
      "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n\n"
      "    def Xform \"Rig\"\n    {\n        double3 xformOp:translate.timeSamples = {1: (0, 0, 0), 10: (6, 0, 0)}\n"
      "        uniform token[] xformOpOrder = [\"xformOp:translate\"]\n\n"
      "        def Xform \"Inner\"\n        {\n            double3 xformOp:translate = (1, 0, 0)\n"
      "            uniform token[] xformOpOrder = [\"xformOp:translate\"]\n\n" +
      cube("Held", "(-3, 0, 0)") + "        }\n    }\n}\n\n";
  const QString scene = write(animatedStage(camera() + kSun + body));
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    render(scene, hydra, {}, 6 * kRunLimitMs, {"-frameRange=1-10"});
    const QImage first(home.filePath(QString("%1.00001.png").arg(path)));
    const QImage last(home.filePath(QString("%1.00010.png").arg(path)));
    expectLeftThenRight(first, last, path);
  }
}

// A shot of many still parts under one moving group loads in proportion to
// the parts, not to parts times frames, on both paths: 400 frames take no
// more than a few times what 4 frames take (every frame synced every part
// on Hydra, 400 times the work), and the block of parts still stands left
// at the first frame, in the middle half way and right at the last.
TEST_F(UsdRenderRun, AGroupMovingOverManyStillPartsLoadsInProportionToTheParts) {
  std::string parts;
  for (int i = 0; i < 400; ++i) {
    const double x = -4 + 0.1 * (i % 20), z = -1 + 0.1 * (i / 20);
    const auto corner = [&](int dx, int dy, int dz) {
      return "(" + std::to_string(x + 0.08 * dx) + ", " + std::to_string(0.08 * dy) + ", " + std::to_string(z + 0.08 * dz) + ")";
    };
    parts += "    def Mesh \"Part" + std::to_string(i) + "\"\n    {\n        point3f[] points = [" + corner(0, 0, 0) + ", " +
             corner(1, 0, 0) + ", " + corner(1, 0, 1) + ", " + corner(0, 0, 1) + ", " + corner(0, 1, 0) + ", " +
             corner(1, 1, 0) + ", " + corner(1, 1, 1) + ", " + corner(0, 1, 1) +
             "]\n        int[] faceVertexCounts = [4, 4, 4, 4, 4, 4]\n"
             "        int[] faceVertexIndices = [0, 1, 2, 3, 4, 7, 6, 5, 0, 4, 5, 1, 1, 5, 6, 2, 2, 6, 7, 3, 3, 7, 4, 0]\n"
             "    }\n";
  }
  const auto shot = [&](int frames) {
    std::string usda = stage(camera() + kSun + "def Xform \"Rig\"\n{\n    double3 xformOp:translate.timeSamples = {1: (0, 0, 0), " +
                             std::to_string(frames) + ": (6, 0, 0)}\n    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n" +
                             parts + "}\n");
    usda.insert(usda.find("    metersPerUnit"),
                "    startTimeCode = 1\n    endTimeCode = " + std::to_string(frames) + "\n    timeCodesPerSecond = 24\n");
    return usda;
  };
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    std::array<qint64, 2> took{};
    for (const int frames : {4, 400}) {
      const QString scene = write(shot(frames));
      QElapsedTimer timer;
      timer.start();
      const int middle = (frames + 1) / 2;
      render(scene, hydra, {}, 6 * kRunLimitMs, {QString("-frameRange=1,%1,%2").arg(middle).arg(frames)});
      took[frames == 4 ? 0 : 1] = timer.elapsed();
      const auto frame = [&](int at) {
        return QImage(home.filePath(QString("%1.%2.png").arg(path).arg(at, 5, 10, QChar('0'))));
      };
      expectLeftThenRight(frame(1), frame(frames), path);
      if (frames == 4) continue;
      // Half way the block stands in the middle, between the keys.
      const QImage half = frame(middle);
      EXPECT_GT(colourDistance(half, kCentre, half, kCorner), 15.0) << path << ": half way";
      EXPECT_LT(colourDistance(half, kLeft, half, kCorner), 15.0) << path << ": half way";
      // Hydra keys the times the file holds samples at, and says so once.
      if (hydra) {
        EXPECT_EQ(output.count("scene.usda: 400 prims change over frames 1-400"), 1) << output.toStdString();
      }
    }
    EXPECT_LT(took[1], 3 * took[0]) << path << ": 400 frames took " << took[1] << " ms, 4 frames " << took[0] << " ms";
  }
}

// A point instancer placing copies where an ancestor, the instancer itself
// or the instances' own placements move between frames 1 and 2; each copy
// stands at the instancer's lift plus its own position (centre height),
// once: the direct walk left the copies where frame 1 put them, and so did
// Hydra those of an instancer placing more than one copy.
struct MovingInstancerCase {
  const char* name;
  std::string rig;        // the ancestor's transform ops
  std::string instancer;  // the instancer's own
  std::string prototype;  // what it places
  // The instances: one at the centre's height, or a second below it too.
  std::string instances = "        int[] protoIndices = [0]\n        point3f[] positions = [(0, 0, -2)]\n";
  bool second = false;
};

std::ostream& operator<<(std::ostream& out, const MovingInstancerCase& c) { return out << c.name; }

class UsdMovingInstancerRender : public UsdRenderRun, public testing::WithParamInterface<MovingInstancerCase> {};

TEST_P(UsdMovingInstancerRender, CopiesMoveWithTheInstancerAtEachFrame) {
  const MovingInstancerCase& c = GetParam();
  const std::string body = "def Xform \"Rig\"\n{\n" + c.rig + "\n    def PointInstancer \"Scatter\"\n    {\n" +
                           c.instancer + "        rel prototypes = [</Rig/Scatter/Protos/Proto>]\n" + c.instances +
                           "\n        def Scope \"Protos\"\n        {\n" + c.prototype + "        }\n    }\n}\n\n";
  const std::string usda = twoFrameStage(camera() + kSun + body);
  const QString scene = write(usda);
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const auto [first, last] = firstTwoFrames(scene, hydra);
    expectLeftThenRight(first, last, path);
    if (c.second) expectLeftThenRight(first, last, path, kLeft.translated(0, 20), kRight.translated(0, 20));
  }
}

// The direct walk draws a point instancer nested in a prototype of a
// moving one, rather than leaving it out with the moving copies (its copies
// move with the instancer above on both paths:
// src/assets/tests/usd_fidelity_render_test.cpp).
TEST_F(UsdRenderRun, AnInstancerInsideAMovingInstancersPrototypeIsDrawn) {
  const std::string body =
      "def Xform \"Rig\"\n{\n    double3 xformOp:translate.timeSamples = {1: (-3, 0, 0), 2: (3, 0, 0)}\n"
      "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n\n"
      "    def PointInstancer \"Scatter\"\n    {\n        rel prototypes = [</Rig/Scatter/Protos/Inner>]\n"
      "        int[] protoIndices = [0]\n        point3f[] positions = [(0, 0, 0)]\n\n"
      "        def Scope \"Protos\"\n        {\n            def PointInstancer \"Inner\"\n            {\n"
      "                rel prototypes = [</Rig/Scatter/Protos/Inner/P/Box>]\n"
      "                int[] protoIndices = [0]\n                point3f[] positions = [(0, 0, 0)]\n"
      "                def Scope \"P\"\n                {\n" + cube("Box", "(0, 0, 0)") +
      "                }\n            }\n        }\n    }\n}\n\n";
  const std::string usda = twoFrameStage(camera() + kSun + body);
  render(write(usda), false, {}, 2 * kRunLimitMs, {"-frameRange=1-2"});
  const QImage first(home.filePath("direct.00001.png"));
  ASSERT_EQ(first.size(), QSize(kWidth, kHeight));
  EXPECT_GT(colourDistance(first, kLeft, first, kCorner), 15.0) << "the first frame shows the copy";
}

const std::string kSliding =
    "    double3 xformOp:translate.timeSamples = {1: (-3, 0, 0), 2: (3, 0, 0)}\n"
    "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n";
const std::string kLift = "    double3 xformOp:translate = (0, 0, 2)\n    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n";
const std::string kMovingPositions =
    "        int[] protoIndices = [0, 0]\n        point3f[] positions.timeSamples = "
    "{1: [(-3, 0, -2), (-3, 0, -5)], 2: [(3, 0, -2), (3, 0, -5)]}\n";
const std::string kTwoInstances =
    "        int[] protoIndices = [0, 0]\n        point3f[] positions = [(0, 0, -2), (0, 0, -5)]\n";

INSTANTIATE_TEST_SUITE_P(
    Stages, UsdMovingInstancerRender,
    testing::Values(MovingInstancerCase{"UnderAMovingGroup", kSliding, kLift, cube("Proto", "(0, 0, 0)")},
                    MovingInstancerCase{"ItselfMoving",
                                        "    double3 xformOp:translate = (0, 0, 2)\n"
                                        "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n",
                                        kSliding, cube("Proto", "(0, 0, 0)")},
                    MovingInstancerCase{"PlacingAGroupUnderAMovingGroup", kSliding, kLift,
                                        "def Xform \"Proto\"\n{\n    double3 xformOp:translate = (0, 0, 1)\n"
                                        "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n" +
                                            cube("Box", "(0, 0, -1)") + "}\n"},
                    MovingInstancerCase{"TwoCopiesUnderAMovingGroup", kSliding, kLift, cube("Proto", "(0, 0, 0)"),
                                        kTwoInstances, true},
                    MovingInstancerCase{"TwoCopiesItselfMoving", kLift, kSliding, cube("Proto", "(0, 0, 0)"),
                                        kTwoInstances, true},
                    MovingInstancerCase{"TwoCopiesMovingPositions", kLift, "", cube("Proto", "(0, 0, 0)"),
                                        kMovingPositions, true},
                    // Copies of a point instancer the moving one places.
                    MovingInstancerCase{"TwoCopiesOfANestedInstancer", kLift, "",
                                        "def PointInstancer \"Proto\"\n{\n"
                                        "    rel prototypes = [</Rig/Scatter/Protos/Proto/P/Box>]\n"
                                        "    int[] protoIndices = [0]\n    point3f[] positions = [(0, 0, 0)]\n"
                                        "    def Scope \"P\"\n    {\n" + cube("Box", "(0, 0, 0)") + "    }\n}\n",
                                        kMovingPositions, true},
                    // Two moving levels: the outer copies go half way, the
                    // nested instancer's own copies the rest; each level
                    // alone leaves them in the middle (both paths followed
                    // one level only).
                    MovingInstancerCase{"TwoCopiesOfTwoMovingLevels", kLift, "",
                                        "def PointInstancer \"Proto\"\n{\n"
                                        "    rel prototypes = [</Rig/Scatter/Protos/Proto/P/Box>]\n"
                                        "    int[] protoIndices = [0, 0]\n    point3f[] positions.timeSamples = "
                                        "{1: [(0, 0, 0), (0, 0, 0.5)], 2: [(3, 0, 0), (3, 0, 0.5)]}\n"
                                        "    def Scope \"P\"\n    {\n" + cube("Box", "(0, 0, 0)") + "    }\n}\n",
                                        "        int[] protoIndices = [0, 0]\n        point3f[] positions.timeSamples = "
                                        "{1: [(-3, 0, -2), (-3, 0, -5)], 2: [(0, 0, -2), (0, 0, -5)]}\n",
                                        true},
                    // A half turn about z swings the prototype's offset from
                    // the left to the right.
                    MovingInstancerCase{"TwoCopiesTurning", kLift, "", cube("Proto", "(-3, 0, 0)"),
                                        kTwoInstances + "        quath[] orientations.timeSamples = "
                                                        "{1: [(1, 0, 0, 0), (1, 0, 0, 0)], 2: [(0, 0, 0, 1), (0, 0, 0, 1)]}\n",
                                        true}),
    [](const testing::TestParamInfo<MovingInstancerCase>& info) { return std::string(info.param.name); });

// Three instanceable references to one model: the Hydra translation makes
// the model's mesh once and one instancer placing it three times (it used
// to make a mesh per instance), and both paths draw every copy where its
// instance stands, the model's own root transform overridden by each
// instance's.
TEST_F(UsdSampleRender, NativeInstancesShareOneMeshThroughAnInstancer) {
  std::string model = cube("Box", "(0, 0, 0)");
  model = "over \"Models\"\n{\n    def Xform \"Crate\"\n    {\n        double3 xformOp:translate = (0, 0, 3)\n"
          "        uniform token[] xformOpOrder = [\"xformOp:translate\"]\n" + model + "    }\n}\n\n";
  std::string shot;
  for (const auto& [name, at] : {std::pair{"Left", "(-4, 0, 0)"}, std::pair{"Middle", "(0, 0, 0)"},
                                 std::pair{"Right", "(4, 0, 0)"}})
    shot += std::string("def Xform \"") + name + "\" (\n    instanceable = true\n    references = </Models/Crate>\n)\n{\n" +
            "    double3 xformOp:translate = " + at + "\n    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n}\n\n";
  const QString scene = write(stage(camera() + kSun + model + shot));
  const QRect above{28, 2, 8, 6};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QString dumpPath = home.filePath(hydra ? "hydra.klscene" : "direct.klscene");
    const QImage image = render(scene, hydra, hydra ? dumpPath : QString());
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
    for (const QRect& copy : {kLeft, kCentre, kRight})
      EXPECT_GT(colourDistance(image, copy, kCorner), 15.0) << path << ": no copy at " << copy.x();
    EXPECT_LT(colourDistance(image, above, kCorner), 15.0) << path << ": a copy stands where the model's offset puts it";
    if (!hydra) continue;
    QFile file(dumpPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int meshes = 0;
    QJsonArray placements;
    for (const QJsonValue plugin : QJsonDocument::fromJson(file.readAll()).object()["plugins"].toArray()) {
      meshes += plugin["type"].toString() == "GeomStaticMesh";
      if (plugin["type"].toString() == "GeomInstancer")
        placements = member(plugin.toObject(), {"params", "transforms", "transforms"}).toArray();
    }
    EXPECT_EQ(meshes, 1);
    ASSERT_EQ(placements.size(), 3);
    std::vector<double> xs;
    for (const QJsonValue placement : placements) xs.push_back(placement.toArray()[9].toDouble());
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<double>{-4, 0, 4}));
  }
}

// A model placing two instances of another, itself instanced twice at
// uneven places: the inner instances share one prototype (each had its
// own), so Hydra draws the inner model's mesh through one node, placed by
// an instancer nested in the outer one (it drew a node for each inner
// instance), and
// both paths draw the four copies where their instances stand.
TEST_F(UsdSampleRender, NestedInstancesShareTheirPrototype) {
  const auto instance = [](const char* name, const char* model, const char* at) {
    return std::string("def Xform \"") + name + "\" (\n    instanceable = true\n    references = <" + model +
           ">\n)\n{\n    double3 xformOp:translate = " + at +
           "\n    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n}\n";
  };
  const std::string models = "over \"Models\"\n{\n    def Xform \"Crate\"\n    {\n" + cube("Box", "(0, 0, 0)") +
                             "    }\n    def Xform \"Pair\"\n    {\n" + instance("Near", "/Models/Crate", "(-2, 0, 0)") +
                             instance("Far", "/Models/Crate", "(2, 0, 0)") + "    }\n}\n\n";
  const QString scene = write(stage(camera() + kSun + models + instance("Top", "/Models/Pair", "(-1.5, 0, 2)") +
                                    instance("Bottom", "/Models/Pair", "(1.5, 0, -2)")));
  // The copies at x -3.5 and 0.5 above the middle, -0.5 and 3.5 below it;
  // nothing where the rows swapped would put one.
  const QRect copies[] = {{5, 7, 6, 6}, {32, 7, 6, 6}, {25, 33, 6, 6}, {50, 33, 6, 6}};
  const QRect empty[] = {{50, 7, 6, 6}, {5, 33, 6, 6}};
  const QRect between{40, 21, 6, 5};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QString dumpPath = home.filePath(hydra ? "hydra.klscene" : "direct.klscene");
    const QImage image = render(scene, hydra, hydra ? dumpPath : QString());
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight)) << path;
    for (const QRect& copy : copies)
      EXPECT_GT(colourDistance(image, copy, between), 15.0) << path << ": no copy at " << copy.x() << ", " << copy.y();
    for (const QRect& gap : empty)
      EXPECT_LT(colourDistance(image, gap, between), 15.0) << path << ": a copy at " << gap.x() << ", " << gap.y();
    if (!hydra) continue;
    QFile file(dumpPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // One node draws the box, through an instancer of the box's mesh that
    // an instancer of it places (there was a node and instancer of the
    // mesh for each inner instance).
    const QJsonArray plugins = QJsonDocument::fromJson(file.readAll()).object()["plugins"].toArray();
    QStringList meshes;
    for (const QJsonValue plugin : plugins)
      if (plugin["type"].toString() == "GeomStaticMesh") meshes << plugin["name"].toString();
    int nodes = 0, ofTheMesh = 0, ofAnInstancer = 0;
    for (const QJsonValue plugin : plugins) {
      nodes += plugin["type"].toString() == "Node";
      if (plugin["type"].toString() != "GeomInstancer") continue;
      const bool ofMesh = meshes.contains(member(plugin.toObject(), {"params", "sources", "plugin"}).toString());
      ofTheMesh += ofMesh;
      ofAnInstancer += !ofMesh;
    }
    EXPECT_EQ(meshes.size(), 1);
    EXPECT_EQ(nodes, 1);
    EXPECT_EQ(ofTheMesh, 1);
    EXPECT_EQ(ofAnInstancer, 1);
  }
}

// Instances of one model moving between frames 1 and 2, and one standing
// still: the moving one plays on both paths and the still one stays where
// it stands. Hydra places both through one instancer of the model, whose
// transforms are keyed at each frame; the direct walk
// draws each of them as copies of the model's objects keyed by the
// instance's transform (it left them where the first frame puts them).
struct MovingInstanceCase {
  const char* name;
  std::string model;  // what the model holds
  std::string shot;   // the moving instance, "Lead", as `instance` makes it
};

std::ostream& operator<<(std::ostream& out, const MovingInstanceCase& c) { return out << c.name; }

// An instance of the model at `at`, with `ops` in place of a still translate.
std::string crateInstance(const char* name, const char* at, const std::string& ops = {}) {
  return std::string("def Xform \"") + name + "\" (\n    instanceable = true\n    references = </Models/Crate>\n)\n{\n" +
         (ops.empty() ? std::string("    double3 xformOp:translate = ") + at + "\n" : ops) +
         "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n}\n\n";
}

class UsdMovingInstanceRender : public UsdRenderRun, public testing::WithParamInterface<MovingInstanceCase> {};

TEST_P(UsdMovingInstanceRender, PlaysOnBothPathsBesideAStillOne) {
  const MovingInstanceCase& c = GetParam();
  const std::string model = "over \"Models\"\n{\n    def Xform \"Crate\"\n    {\n" + c.model + "    }\n}\n\n";
  const std::string usda = twoFrameStage(camera() + kSun + model + c.shot + crateInstance("Depot", "(0, 0, -3)"));
  const QString scene = write(usda);
  const QRect depot{28, 40, 8, 6};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const auto [first, last] = firstTwoFrames(scene, hydra);
    expectLeftThenRight(first, last, path);
    for (const QImage* frame : {&first, &last})
      EXPECT_GT(colourDistance(*frame, depot, *frame, kCorner), 15.0) << path << ": the depot below the centre";
  }
  // On Hydra one instancer of the model places the moving instance and the
  // still one, keyed at each frame (the moving one was drawn as a copy of
  // its own): at frame 2 its copies stand at the depot's x and the lead's.
  const QString dumpPath = home.filePath("hydra.klscene");
  render(scene, true, dumpPath, 2 * kRunLimitMs, {"-frameRange=1-2"});
  QFile file(dumpPath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  int instancers = 0;
  std::vector<double> xs;
  for (const QJsonValue plugin : QJsonDocument::fromJson(file.readAll()).object()["plugins"].toArray()) {
    if (plugin["type"].toString() != "GeomInstancer") continue;
    ++instancers;
    const QJsonArray keys = member(plugin.toObject(), {"params", "transforms", "keys"}).toArray();
    if (keys.isEmpty()) continue;
    xs.clear();
    for (const QJsonValue placement : keys.last().toArray()[1].toObject()["transforms"].toArray())
      xs.push_back(placement.toArray()[9].toDouble());
  }
  std::sort(xs.begin(), xs.end());
  EXPECT_EQ(instancers, 1);
  EXPECT_EQ(xs, (std::vector<double>{0, 3}));
}

const std::string kSlidingFromLeft = "    double3 xformOp:translate.timeSamples = {1: (-3, 0, 0), 2: (3, 0, 0)}\n";

INSTANTIATE_TEST_SUITE_P(
    Stages, UsdMovingInstanceRender,
    testing::Values(
        MovingInstanceCase{"ItselfMoving", cube("Box", "(0, 0, 0)"), crateInstance("Lead", "", kSlidingFromLeft)},
        MovingInstanceCase{"InAMovingGroup", cube("Box", "(0, 0, 0)"),
                           "def Xform \"Convoy\"\n{\n" + kSlidingFromLeft +
                               "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n\n" +
                               crateInstance("Lead", "(0, 0, 0)") + "}\n\n"},
        // The model's objects keep the transforms of the groups between them
        // and the model's root.
        MovingInstanceCase{"HoldingAGroup",
                           "def Xform \"Inner\"\n{\n    double3 xformOp:translate = (0, 0, 3)\n"
                           "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n" +
                               cube("Box", "(0, 0, -3)") + "}\n",
                           crateInstance("Lead", "", kSlidingFromLeft)}),
    [](const testing::TestParamInfo<MovingInstanceCase>& info) { return std::string(info.param.name); });

// `mesh` (a cube) with the skeleton binding `binding` inside it and the
// binding schema applied.
std::string withSkelBinding(std::string mesh, const std::string& binding) {
  mesh.insert(mesh.rfind('}'), binding);
  mesh.insert(mesh.find('\n'), " (\n    prepend apiSchemas = [\"SkelBindingAPI\"]\n)");
  return mesh;
}

// Every point of a mesh bound whole to the first joint.
const std::string kBoundToTheFirstJoint =
    "    int[] primvars:skel:jointIndices = [0] (\n        elementSize = 1\n        interpolation = \"constant\"\n    )\n"
    "    float[] primvars:skel:jointWeights = [1] (\n        elementSize = 1\n        interpolation = \"constant\"\n    )\n";

// A skinned cube written as exporters write UsdSkel: the skeleton bound on
// the SkelRoot, the mesh naming its joints in its own order with two
// influences per point (the second weightless) and a geometry bind
// transform, the animation naming the joints in another order. At frame 1
// the arm holds the cube at the left; by frame 10 it has moved along the
// hips to the right of them and the hips have turned a quarter about y,
// which swings the cube below the centre. A second cube, bound whole to
// the hips, turns in place at the centre. Both paths pose them (the direct
// walk drew the bind pose, at the left, at every frame).
TEST_F(UsdRenderRun, SkinnedMeshesPoseByTheirSkeletonsAnimationOnBothPaths) {
  const std::string identity = "((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1))";
  const std::string armBind = "((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (-3, 0, 0, 1))";
  const std::string body =
      withSkelBinding(cube("Body", "(0, 0, 0)"),
                      "    uniform token[] skel:joints = [\"Hips/Arm\", \"Hips\"]\n"
                      "    int[] primvars:skel:jointIndices = [0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1] (\n"
                      "        elementSize = 2\n        interpolation = \"vertex\"\n    )\n"
                      "    float[] primvars:skel:jointWeights = [1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0] (\n"
                      "        elementSize = 2\n        interpolation = \"vertex\"\n    )\n"
                      "    matrix4d primvars:skel:geomBindTransform = " + armBind + "\n");
  std::string hub = cube("Hub", "(0, 0, 0)");
  hub.insert(hub.rfind('}'), kBoundToTheFirstJoint);
  const std::string rig =
      "def SkelRoot \"Rig\" (\n    prepend apiSchemas = [\"SkelBindingAPI\"]\n)\n{\n    rel skel:skeleton = </Rig/Skel>\n\n"
      "    def Skeleton \"Skel\" (\n        prepend apiSchemas = [\"SkelBindingAPI\"]\n    )\n    {\n"
      "        uniform token[] joints = [\"Hips\", \"Hips/Arm\"]\n"
      "        uniform matrix4d[] bindTransforms = [" + identity + ", " + armBind + "]\n"
      "        uniform matrix4d[] restTransforms = [" + identity + ", " + armBind + "]\n"
      "        rel skel:animationSource = </Rig/Skel/Anim>\n\n"
      "        def SkelAnimation \"Anim\"\n        {\n"
      "            uniform token[] joints = [\"Hips/Arm\", \"Hips\"]\n"
      "            float3[] translations.timeSamples = {1: [(-3, 0, 0), (0, 0, 0)], 10: [(3, 0, 0), (0, 0, 0)]}\n"
      "            quatf[] rotations.timeSamples = {1: [(1, 0, 0, 0), (1, 0, 0, 0)], 10: [(1, 0, 0, 0), (0.70710677, 0, 0.70710677, 0)]}\n"
      "            half3[] scales = [(1, 1, 1), (1, 1, 1)]\n        }\n    }\n\n" +
      body + hub + "}\n\n";
  const QRect below{28, 40, 8, 6}, above{28, 2, 8, 6};
  expectRegionsOnBothPaths(write(animatedStage(camera() + kSun + rig)), 10,
                           {{"frame 1, the arm's cube at the left", 1, kLeft, true},
                            {"frame 1, the hub at the centre", 1, kCentre, true},
                            {"frame 1, nothing at the right", 1, kRight, false},
                            {"frame 1, nothing below", 1, below, false},
                            {"frame 10, the arm's cube swung below", 10, below, true},
                            {"frame 10, the hub at the centre", 10, kCentre, true},
                            {"frame 10, nothing left at the left", 10, kLeft, false},
                            {"frame 10, nothing at the right (the turn applies)", 10, kRight, false},
                            {"frame 10, nothing above (the turn's sense)", 10, above, false}});
}

// A deep skeleton, as an animal's rig is: a chain of 40 joints, each at
// rest where its parent stands but for joint 30, 3 along x from joint 29,
// and the root 6 to the left. The animation moves two joints of the chain
// (the root and joint 20) and leaves the others at rest. A cube bound to
// the last joint stands at the left at frame 1; by frame 10 joint 20 has
// slid 6 along x and turned a quarter about y, which swings joint 30's
// offset, and the cube with it, below the centre. Both paths pose it
// through the whole chain (without the turn it would stand at the right,
// without the rest offset at the centre, without the animation at the
// left, where the direct walk's bind pose left it).
TEST_F(UsdRenderRun, ADeepSkeletonPosesThroughItsWholeChainOnBothPaths) {
  constexpr int kJoints = 40;
  const auto translate = [](const std::string& offset) {
    return "((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (" + offset + ", 1))";
  };
  std::vector<std::string> paths;
  std::string joints, rest, bind;
  for (int k = 0; k < kJoints; ++k) {
    paths.push_back((k ? paths.back() + "/" : std::string()) + "J" + std::to_string(k));
    const char* sep = k ? ", " : "";
    joints += sep + ("\"" + paths.back() + "\"");
    rest += sep + translate(k == 0 ? "-6, 0, 0" : k == 30 ? "3, 0, 0" : "0, 0, 0");
    bind += sep + translate(k < 30 ? "-6, 0, 0" : "-3, 0, 0");
  }
  const std::string body = withSkelBinding(
      cube("Body", "(0, 0, 0)"),
      "    int[] primvars:skel:jointIndices = [" + std::to_string(kJoints - 1) +
          "] (\n        elementSize = 1\n        interpolation = \"constant\"\n    )\n"
          "    float[] primvars:skel:jointWeights = [1] (\n        elementSize = 1\n        interpolation = \"constant\"\n    )\n"
          "    matrix4d primvars:skel:geomBindTransform = " + translate("-3, 0, 0") + "\n");
  const std::string rig =
      "def SkelRoot \"Rig\" (\n    prepend apiSchemas = [\"SkelBindingAPI\"]\n)\n{\n    rel skel:skeleton = </Rig/Skel>\n\n"
      "    def Skeleton \"Skel\" (\n        prepend apiSchemas = [\"SkelBindingAPI\"]\n    )\n    {\n"
      "        uniform token[] joints = [" + joints + "]\n"
      "        uniform matrix4d[] bindTransforms = [" + bind + "]\n"
      "        uniform matrix4d[] restTransforms = [" + rest + "]\n"
      "        rel skel:animationSource = </Rig/Skel/Anim>\n\n"
      "        def SkelAnimation \"Anim\"\n        {\n"
      "            uniform token[] joints = [\"" + paths[20] + "\", \"J0\"]\n"
      "            float3[] translations.timeSamples = {1: [(0, 0, 0), (-6, 0, 0)], 10: [(6, 0, 0), (-6, 0, 0)]}\n"
      "            quatf[] rotations.timeSamples = {1: [(1, 0, 0, 0), (1, 0, 0, 0)], 10: [(0.70710677, 0, 0.70710677, 0), (1, 0, 0, 0)]}\n"
      "            half3[] scales = [(1, 1, 1), (1, 1, 1)]\n        }\n    }\n\n" +
      body + "}\n\n";
  const QRect below{28, 40, 8, 6};
  expectRegionsOnBothPaths(write(animatedStage(camera() + kSun + rig)), 10,
                           {{"frame 1, the cube at the left", 1, kLeft, true},
                            {"frame 1, nothing below", 1, below, false},
                            {"frame 10, the cube swung below", 10, below, true},
                            {"frame 10, nothing at the left (the animation applies)", 10, kLeft, false},
                            {"frame 10, nothing at the centre (the rest offset applies)", 10, kCentre, false},
                            {"frame 10, nothing at the right (the turn applies)", 10, kRight, false}});
}

// A skinned cube with a blend shape, as exporters write them (bound where
// the mesh stands, at the left): the cube stands left at frame 1 and right
// at frame 2 on both paths, where the shape slides every point 6 along x
// at weight 1, or where an in-between at weight 0.5 slides them the whole
// 6 and frame 2 weighs the shape 0.5 (the direct walk drew its bind pose,
// left at both frames; without in-betweens the half weight left the cube
// halfway, at the centre).
TEST_F(UsdRenderRun, SkinnedPointsMoveByTheirBlendShapesWeightsOnBothPaths) {
  struct ShapeCase {
    const char* name;
    std::string inbetweens;
    const char* lastWeight;
  };
  const ShapeCase cases[] = {
      {"the shape at weight 1", "", "1"},
      {"an in-between at weight 0.5", "        uniform vector3f[] inbetweens:Far = [" + repeated("(6, 0, 0)", 8) +
                                          "] (\n            weight = 0.5\n        )\n",
       "0.5"},
  };
  const std::string identity = "((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1))";
  for (const ShapeCase& shape : cases) {
    const std::string body = withSkelBinding(
        cube("Body", "(-3, 0, 0)"),
        kBoundToTheFirstJoint +
            "    matrix4d primvars:skel:geomBindTransform = ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (-3, 0, 0, 1))\n"
            "    uniform token[] skel:blendShapes = [\"Slide\"]\n    rel skel:blendShapeTargets = </Rig/Body/Slide>\n"
            "    rel skel:skeleton = </Rig/Skel>\n\n"
            "    def BlendShape \"Slide\"\n    {\n        uniform vector3f[] offsets = [" + repeated("(6, 0, 0)", 8) +
            "]\n" + shape.inbetweens + "    }\n");
    const std::string rig =
        "def SkelRoot \"Rig\"\n{\n    def Skeleton \"Skel\"\n    {\n        uniform token[] joints = [\"Root\"]\n"
        "        uniform matrix4d[] bindTransforms = [" + identity + "]\n"
        "        uniform matrix4d[] restTransforms = [" + identity + "]\n"
        "        rel skel:animationSource = </Rig/Skel/Anim>\n\n"
        "        def SkelAnimation \"Anim\"\n        {\n            uniform token[] joints = [\"Root\"]\n"
        "            float3[] translations = [(0, 0, 0)]\n            quatf[] rotations = [(1, 0, 0, 0)]\n"
        "            half3[] scales = [(1, 1, 1)]\n            uniform token[] blendShapes = [\"Slide\"]\n"
        "            float[] blendShapeWeights.timeSamples = {1: [0], 2: [" + shape.lastWeight + "]}\n        }\n    }\n\n" +
        body + "}\n\n";
    const QString scene = write(twoFrameStage(camera() + kSun + rig));
    for (const bool hydra : {true, false}) {
      const auto [first, last] = firstTwoFrames(scene, hydra);
      expectLeftThenRight(first, last, (std::string(hydra ? "hydra, " : "direct, ") + shape.name).c_str());
    }
  }
}

// The Hydra path keys an animated stage from its first frame and only what
// moves: the cube's transform has a key at each of frames 1 to 10, the
// still sun's intensity no more than one; a stage with a frame range whose
// values all hold still is not keyed at all.
class UsdHydraKeys : public UsdSampleRender {
 protected:
  // The dump of the Hydra translation of `usda`, and its node "|Moving".
  QJsonDocument translate(const std::string& usda, QJsonObject& node) {
    const QString dumpPath = home.filePath("dump.klscene");
    render(write(usda), true, dumpPath);
    QFile file(dumpPath);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonDocument dump = QJsonDocument::fromJson(file.readAll());
    for (const QJsonValue plugin : dump.object()["plugins"].toArray())
      if (plugin["type"].toString() == "Node" && plugin["name"].toString() == "|Moving") node = plugin.toObject();
    return dump;
  }
};

TEST_F(UsdHydraKeys, OnlyWhatMovesIsKeyedFromTheFirstFrame) {
  std::string moving = cube("Moving", "(-3, 0, 0)");
  moving.replace(moving.find("translate = (-3, 0, 0)"), 22, "translate.timeSamples = {1: (-3, 0, 0), 10: (3, 0, 0)}");
  QJsonObject node;
  const QJsonDocument dump = translate(animatedStage(camera() + kSun + moving), node);
  const QJsonArray keys = member(node, {"params", "transform", "keys"}).toArray();
  ASSERT_EQ(keys.size(), 10);
  EXPECT_DOUBLE_EQ(keys[0].toArray()[0].toDouble(), 1.0);
  EXPECT_DOUBLE_EQ(keys[9].toArray()[0].toDouble(), 10.0);
  EXPECT_LE(member(firstOfType(dump, "MayaLightDirect"), {"params", "intensity", "keys"}).toArray().size(), 1);
}

TEST_F(UsdHydraKeys, AStillStageWithAFrameRangeIsNotKeyed) {
  QJsonObject node;
  translate(animatedStage(camera() + kSun + cube("Moving", "(-3, 0, 0)")), node);
  ASSERT_FALSE(node.isEmpty());
  EXPECT_FALSE(member(node, {"params", "transform"}).toObject().contains("keys"));
}

// The bundled sample has no camera and no lights and subdivides its cube.
TEST_F(UsdSampleRender, TheBundledSampleRendersOnBothPaths) {
  for (const bool hydra : {true, false}) {
    const QImage image = render(USD_SAMPLE_SCENE, hydra);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
    EXPECT_GT(brightest(image), 30) << (hydra ? "hydra" : "direct");
  }
}

}  // namespace

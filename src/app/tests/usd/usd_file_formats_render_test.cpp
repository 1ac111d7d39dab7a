// Binary USD files and packages as other programs write them, rendered
// headless through the console wrapper on both translation paths: each
// image shows the file's object in the middle of the frame.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "free_ports.h"
#include "test_paths.h"
#include "usd/testing.h"
#include "usd_test_files.h"

namespace {

constexpr int kFormatsWidth = 64;
constexpr int kFormatsHeight = 48;

QString usdDataFile(const char* name) { return QString(USD_DATA) + "/" + name; }

QByteArray readWhole(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

struct FormatCase {
  const char* name;
  // The file to open: a shared file, or (when `package` is set) a package
  // the test writes around it.
  const char* file;
  bool package;
  QRect object;
};

std::ostream& operator<<(std::ostream& out, const FormatCase& c) { return out << c.name; }

const QRect kFormatsBackground{0, 42, 6, 6};

const FormatCase kFormatCases[] = {
    // Crate 0.7.0 in a ".usd" file: compressed integer arrays, a ball.
    {"BinaryUsdFileShowsItsBall", "crate/v0.7.0_Ball.maya.usd", false, {28, 18, 8, 8}},
    // Crate 0.4.0, Z up: compressed sections, a top whose points are one time sample.
    {"OlderCrateFileShowsItsTop", "crate/v0.4.0_animatedTop_top.geom.usd", false, {33, 29, 4, 3}},
    // A package whose root layer (its first file) names a binary layer
    // inside the package by a relative path.
    {"PackageShowsTheLayerInsideIt", "crate/v0.7.0_Ball.maya.usd", true, {28, 18, 8, 8}},
};

class UsdFileFormatsRender : public testing::TestWithParam<FormatCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(home.isValid()); }

  // Renders `scene`; the image, null when the run failed. `output` gets
  // what the program printed and `exitCode` how it ended.
  QImage render(const QString& scene, bool hydra, QByteArray* output = nullptr, int expectedExit = 0) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("TMPDIR", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KELO_USD_HYDRA_TRANSLATOR", hydra ? "1" : "0");
    if (materials) env.insert("KLDX_ENABLE_EXPERIMENTAL_FEATURES", "1");
    const QString image = home.filePath(hydra ? "hydra.png" : "direct.png");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString(PELLORN_BIN_DIR) + "/pellorn_console",
                  QStringList{"-headless"} + freePortOptions() +
                      QStringList{"-sceneFile", scene, "-outputFile", image,
                                  QString("-outputWidth=%1").arg(kFormatsWidth),
                                  QString("-outputHeight=%1").arg(kFormatsHeight), "-samples=4"});
    EXPECT_TRUE(process.waitForFinished(30000));
    const QByteArray out = process.readAll();
    EXPECT_EQ(process.exitCode(), expectedExit) << out.toStdString();
    if (output) *output = out;
    return QImage(image);
  }

  QTemporaryDir home;
  // Preview materials convert (behind their MaterialX wrappers) with the
  // experimental features on.
  bool materials = false;
};

double meanGrey(const QImage& image, const QRect& region) {
  double sum = 0;
  for (int y = region.top(); y <= region.bottom(); ++y)
    for (int x = region.left(); x <= region.right(); ++x) sum += qGray(image.pixel(x, y));
  return sum / (region.width() * region.height());
}

TEST_P(UsdFileFormatsRender, BothPathsShowTheFilesObject) {
  const FormatCase& c = GetParam();
  QString scene = usdDataFile(c.file);
  if (c.package) {
    scene = home.filePath("asset.usdz");
    QFile file(scene);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray ball = readWhole(usdDataFile(c.file));
    const std::string package = pellorn::usd::MakeStoredPackage(
        {{"root.usda", "#usda 1.0\n(\n    subLayers = [@parts/ball.usd@]\n)\n"},
         {"parts/ball.usd", std::string(ball.constData(), static_cast<size_t>(ball.size()))}});
    file.write(package.data(), static_cast<qint64>(package.size()));
  }
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kFormatsWidth, kFormatsHeight)) << path;
    // The direct walk, which adds no lights of its own, shows the object
    // only about 10 grey levels off the sky around it; an empty view shows
    // no difference at all.
    EXPECT_GT(std::abs(meanGrey(image, c.object) - meanGrey(image, kFormatsBackground)), 6.0)
        << path << ": nothing stands out in the middle";
  }
}

// A binary file cut short fails to load, saying which file and why.
TEST_F(UsdFileFormatsRender, ADamagedBinaryFileSaysWhichAndWhy) {
  const QString scene = home.filePath("cut.usdc");
  QFile file(scene);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(readWhole(usdDataFile("crate/v0.7.0_Ball.maya.usd")).left(5000));
  file.close();
  QByteArray output;
  render(scene, true, &output, 1);
  EXPECT_TRUE(output.contains(QString(scene + ": the table of contents offset 10745 is outside the file").toUtf8()))
      << output.toStdString();
}

// A Z-up stage in metres with `metadata` among its layer's, a camera ten
// metres in front of the origin looking along +Y, and a sun.
std::string shotStage(const std::string& metadata) {
  return "#usda 1.0\n(\n    upAxis = \"Z\"\n    metersPerUnit = 1\n" + metadata + ")\n\n"
         "def Camera \"Cam\"\n{\n    float focalLength = 35\n    float horizontalAperture = 36\n"
         "    float verticalAperture = 24\n    float2 clippingRange = (0.1, 1000)\n"
         "    double3 xformOp:translate = (0, -10, 0)\n    float3 xformOp:rotateXYZ = (90, 0, 0)\n"
         "    uniform token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:rotateXYZ\"]\n}\n\n"
         "def DistantLight \"Sun\"\n{\n    float inputs:intensity = 3\n"
         "    float3 xformOp:rotateXYZ = (45, 0, 30)\n    uniform token[] xformOpOrder = [\"xformOp:rotateXYZ\"]\n}\n\n";
}

// An asset-structured shot: the model is its own file, placed twice, once
// by a reference and once by a payload, each in a moved group; the model's
// own material binding maps to the copy's material.
TEST_F(UsdFileFormatsRender, ReferencedAndPayloadedModelsShowWhereTheShotPlacesThem) {
  writeText(home.filePath("box.usda"),
            "#usda 1.0\n(\n    defaultPrim = \"Box\"\n)\n\n"
            "def Xform \"Box\"\n{\n    def Mesh \"Geom\" (prepend apiSchemas = [\"MaterialBindingAPI\"])\n    {\n"
            "        uniform token subdivisionScheme = \"none\"\n"
            "        point3f[] points = [(-1, -1, -1), (1, -1, -1), (1, 1, -1), (-1, 1, -1), (-1, -1, 1), (1, -1, 1), "
            "(1, 1, 1), (-1, 1, 1)]\n"
            "        int[] faceVertexCounts = [4, 4, 4, 4, 4, 4]\n"
            "        int[] faceVertexIndices = [0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6, 3, 0, 4, 7]\n"
            "        rel material:binding = </Box/Looks/Red>\n    }\n"
            "    def Scope \"Looks\"\n    {\n        def Material \"Red\"\n        {\n"
            "            token outputs:surface.connect = </Box/Looks/Red/Surface.outputs:surface>\n"
            "            def Shader \"Surface\"\n            {\n"
            "                uniform token info:id = \"UsdPreviewSurface\"\n"
            "                color3f inputs:diffuseColor = (0.9, 0.05, 0.05)\n"
            "                token outputs:surface\n            }\n        }\n    }\n}\n");
  const std::string shot =
      shotStage("") +
      "def Xform \"Left\" (references = @./box.usda@)\n{\n    double3 xformOp:translate = (-3, 0, 0)\n"
      "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n}\n\n"
      "def Xform \"Right\" (payload = @./box.usda@</Box>)\n{\n    double3 xformOp:translate = (3, 0, 0)\n"
      "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n}\n";
  const QString scene = home.filePath("shot.usda");
  writeText(scene, shot);
  const QRect left{8, 20, 8, 8}, right{46, 20, 8, 8}, centre{28, 20, 8, 8};
  materials = true;
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kFormatsWidth, kFormatsHeight)) << path;
    for (const QRect& box : {left, right}) {
      const QRgb colour = image.pixel(box.center());
      EXPECT_GT(qRed(colour), 2 * qGreen(colour) + 20) << path << ": no red box at " << box.x();
      EXPECT_GT(std::abs(meanGrey(image, box) - meanGrey(image, centre)), 12.0) << path;
    }
  }
}

// The shot relocates the model's box from its left group to its right one:
// both paths show it on the right, where the file moves it, and nothing on
// the left, where the model put it.
TEST_F(UsdFileFormatsRender, ARelocatedPrimShowsWhereTheFileMovesIt) {
  writeText(home.filePath("groups.usda"),
            "#usda 1.0\n(\n    defaultPrim = \"Model\"\n)\n\n"
            "def Xform \"Model\"\n{\n"
            "    def Xform \"Left\"\n    {\n        double3 xformOp:translate = (-3, 0, 0)\n"
            "        uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
            "        def Cube \"Box\"\n        {\n            double size = 2\n        }\n    }\n"
            "    def Xform \"Right\"\n    {\n        double3 xformOp:translate = (3, 0, 0)\n"
            "        uniform token[] xformOpOrder = [\"xformOp:translate\"]\n    }\n}\n");
  const std::string shot =
      shotStage("    relocates = {\n        </Char/Left/Box>: </Char/Right/Box>\n    }\n") +
      "def Xform \"Char\" (references = @./groups.usda@)\n{\n}\n";
  const QString scene = home.filePath("relocated.usda");
  writeText(scene, shot);
  const QRect left{8, 20, 8, 8}, right{46, 20, 8, 8}, centre{28, 20, 8, 8};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kFormatsWidth, kFormatsHeight)) << path;
    EXPECT_GT(std::abs(meanGrey(image, right) - meanGrey(image, centre)), 6.0) << path << ": no box on the right";
    EXPECT_LT(std::abs(meanGrey(image, left) - meanGrey(image, centre)), 3.0) << path << ": a box stays on the left";
  }
}

// Three instanceable references to one model file, each placed elsewhere:
// every copy shows on both paths, at its own place (the model's own root
// transform is the instance's to override, not added again), and the
// shot's override under the middle one, which would hide its box, is not
// seen, as an instance's children are its prototype's; each copy wears the
// model's own material.
TEST_F(UsdFileFormatsRender, InstanceableReferencesShowEveryCopyWhereTheShotPlacesIt) {
  writeText(home.filePath("crate.usda"),
            "#usda 1.0\n(\n    defaultPrim = \"Crate\"\n)\n\n"
            "def Xform \"Crate\"\n{\n    double3 xformOp:translate = (0, 0, 2)\n"
            "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
            "    def Cube \"Geom\" (prepend apiSchemas = [\"MaterialBindingAPI\"])\n    {\n"
            "        double size = 2\n        rel material:binding = </Crate/Red>\n    }\n"
            "    def Material \"Red\"\n    {\n"
            "        token outputs:surface.connect = </Crate/Red/Surface.outputs:surface>\n"
            "        def Shader \"Surface\"\n        {\n"
            "            uniform token info:id = \"UsdPreviewSurface\"\n"
            "            color3f inputs:diffuseColor = (0.9, 0.05, 0.05)\n"
            "            token outputs:surface\n        }\n    }\n}\n");
  std::string shot = shotStage("");
  for (const auto& [name, x] : {std::pair{"Left", -4}, std::pair{"Middle", 0}, std::pair{"Right", 4}})
    shot += std::string("def Xform \"") + name + "\" (\n    instanceable = true\n    references = @./crate.usda@\n)\n{\n" +
            "    double3 xformOp:translate = (" + std::to_string(x) + ", 0, 0)\n" +
            "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n" +
            (x == 0 ? "    over \"Geom\"\n    {\n        token visibility = \"invisible\"\n    }\n" : "") + "}\n\n";
  const QString scene = home.filePath("instanced.usda");
  writeText(scene, shot);
  // Each box is about 12 pixels wide, 25 apart, in the rows 18 to 31.
  const QRect copies[] = {{4, 21, 6, 6}, {29, 21, 6, 6}, {54, 21, 6, 6}};
  materials = true;
  const QRect gaps[] = {{17, 21, 4, 6}, {43, 21, 4, 6}};
  const QRect above{29, 8, 6, 5}, aboveGap{17, 8, 4, 5};
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QImage image = render(scene, hydra);
    ASSERT_EQ(image.size(), QSize(kFormatsWidth, kFormatsHeight)) << path;
    const double gap = (meanGrey(image, gaps[0]) + meanGrey(image, gaps[1])) / 2;
    for (const QRect& copy : copies) {
      EXPECT_GT(std::abs(meanGrey(image, copy) - gap), 12.0) << path << ": no box at " << copy.x();
      const QRgb colour = image.pixel(copy.center());
      EXPECT_GT(qRed(colour), 2 * qGreen(colour) + 20) << path << ": the box at " << copy.x() << " is not red";
    }
    // Nothing stands two units higher, where the model's own offset would
    // put a box were it added to the instance's.
    EXPECT_LT(std::abs(meanGrey(image, above) - meanGrey(image, aboveGap)), 3.0) << path << ": a box above the row";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, UsdFileFormatsRender, testing::ValuesIn(kFormatCases),
                         [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

}  // namespace

// USD files as other programs write them, rendered headless through the
// console wrapper, once by the Hydra translation and once by the direct
// walk: each image shows the file's objects where the file puts them.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "test_paths.h"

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

std::vector<RenderCase> renderCases() {
  return {
      {"CameraLightAndCubeOnTheLeft", stage(camera() + kSun + cube("Left", "(-3, 0, 0)")), {kLeft}, {kRight, kCentre}},
      // Without lights the default sun and sky light the scene.
      {"NoLightsLitByTheDefaultLights", stage(camera() + cube("Left", "(-3, 0, 0)")), {kLeft}, {kRight}},
      // Without a camera the default view looks at the middle of the bounds.
      {"NoCameraFramesTheScene", stage(kSun + cube("Middle", "(0, 0, 0)")), {kCentre}, {kCorner}},
      // Without render settings the first camera in traversal order renders.
      {"FirstOfTwoCamerasRenders", stage(camera() + camera("", "Away", 180) + kSun + cube("Left", "(-3, 0, 0)")),
       {kLeft},
       {kRight}},
      // A camera squashed to nothing cannot make rays: the default view.
      {"DegenerateCameraFramesTheScene",
       stage(camera("(0, 0, 0)") + kSun + cube("Middle", "(0, 0, 0)")),
       {kCentre},
       {kCorner}},
  };
}

class UsdSceneRender : public testing::TestWithParam<RenderCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(home.isValid()); }

  // Renders `scene` through the path `hydra` chooses; the image, null when
  // the run failed.
  QImage render(const QString& scene, bool hydra, int port) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("TMPDIR", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KELO_USD_HYDRA_TRANSLATOR", hydra ? "1" : "0");
    const QString image = home.filePath(hydra ? "hydra.png" : "direct.png");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(PELLORN_BIN_DIR "/pellorn_console",
                  {"-headless", QString("-lp=%1").arg(port), QString("-lp2=%1").arg(port + 1),
                   QString("-cp=%1").arg(port + 2), "-sceneFile", scene, "-outputFile", image,
                   QString("-outputWidth=%1").arg(kWidth), QString("-outputHeight=%1").arg(kHeight), "-samples=4"});
    EXPECT_TRUE(process.waitForFinished(kRunLimitMs));
    const QByteArray out = process.readAll();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << out.toStdString();
    EXPECT_FALSE(out.contains("Assertion")) << out.toStdString();
    return QImage(image);
  }

  QString write(const std::string& text) const {
    const QString path = home.filePath("scene.usda");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qint64>(text.size()));
    return path;
  }

  QTemporaryDir home;
};

// The mean red, green and blue of a region.
std::array<double, 3> meanColour(const QImage& image, const QRect& region) {
  std::array<double, 3> sum{};
  for (int y = region.top(); y <= region.bottom(); ++y)
    for (int x = region.left(); x <= region.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      sum[0] += qRed(p);
      sum[1] += qGreen(p);
      sum[2] += qBlue(p);
    }
  for (double& channel : sum) channel /= region.width() * region.height();
  return sum;
}

// The largest difference of one channel between the two regions' means.
double colourDistance(const QImage& image, const QRect& a, const QRect& b) {
  const std::array<double, 3> x = meanColour(image, a);
  const std::array<double, 3> y = meanColour(image, b);
  double largest = 0.0;
  for (size_t k = 0; k < x.size(); ++k) largest = std::max(largest, std::abs(x[k] - y[k]));
  return largest;
}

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

TEST_P(UsdSceneRender, BothPathsShowTheObjectsWhereTheFilePutsThem) {
  const RenderCase& c = GetParam();
  const QString scene = write(c.usda);
  expectPlacements(render(scene, true, 31710), c, "hydra");
  expectPlacements(render(scene, false, 31720), c, "direct");
}

INSTANTIATE_TEST_SUITE_P(Files, UsdSceneRender, testing::ValuesIn(renderCases()),
                         [](const testing::TestParamInfo<RenderCase>& info) { return info.param.name; });

class UsdSampleRender : public UsdSceneRender {};

// The bundled sample has no camera and no lights and subdivides its cube.
TEST_F(UsdSampleRender, TheBundledSampleRendersOnBothPaths) {
  for (const bool hydra : {true, false}) {
    const QImage image = render(USD_SAMPLE_SCENE, hydra, hydra ? 31730 : 31740);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
    EXPECT_GT(brightest(image), 30) << (hydra ? "hydra" : "direct");
  }
}

}  // namespace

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
#include <vector>

#include "test_paths.h"
#include "usd/testing.h"

namespace {

constexpr int kFormatsWidth = 64;
constexpr int kFormatsHeight = 48;

QString usdDataFile(const char* name) { return QString(USD_DATA "/") + name; }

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
  QImage render(const QString& scene, bool hydra, int port, QByteArray* output = nullptr, int expectedExit = 0) const {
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
                   QString("-outputWidth=%1").arg(kFormatsWidth), QString("-outputHeight=%1").arg(kFormatsHeight),
                   "-samples=4"});
    EXPECT_TRUE(process.waitForFinished(30000));
    const QByteArray out = process.readAll();
    EXPECT_EQ(process.exitCode(), expectedExit) << out.toStdString();
    if (output) *output = out;
    return QImage(image);
  }

  QTemporaryDir home;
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
    const QImage image = render(scene, hydra, hydra ? 36410 : 36420);
    ASSERT_EQ(image.size(), QSize(kFormatsWidth, kFormatsHeight)) << path;
    EXPECT_GT(std::abs(meanGrey(image, c.object) - meanGrey(image, kFormatsBackground)), 12.0)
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
  render(scene, true, 36430, &output, 1);
  EXPECT_TRUE(output.contains(QString(scene + ": the table of contents offset 10745 is outside the file").toUtf8()))
      << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, UsdFileFormatsRender, testing::ValuesIn(kFormatCases),
                         [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

}  // namespace

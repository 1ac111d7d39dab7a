// Headless renders of small scenes: the saved image shows what the render
// camera and the output settings say.

#include <gtest/gtest.h>

#include <OpenEXR/ImfArray.h>
#include <OpenEXR/ImfRgbaFile.h>

#include <QFile>
#include <QImage>
#include <QPoint>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "exr_channels.h"
#include "free_ports.h"
#include "pellorn_process.h"
#include "test_paths.h"

namespace {

constexpr int kSize = 64;

// A unit of the scene: a camera at (0, 0, 10) looking down -z at grey
// squares facing it under a white dome, the RenderView taking `view`'s
// extra parameters; `extra` adds whole plug-ins.
struct Square {
  float x, y, z, size;
};

QString squarePlugins(const QString& name, const Square& s) {
  const float h = s.size / 2;
  return QStringLiteral(
             R"({"type": "GeomStaticMesh", "name": "%1_mesh", "params": {"vertices": {"vectors": [[%2, %2, 0.0], [%3, %2, 0.0], [%3, %3, 0.0], [%2, %3, 0.0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "%1", "params": {"geometry": {"plugin": "%1_mesh"}, "material": {"plugin": "grey"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, %4, %5, %6]}}})")
      .arg(name)
      .arg(static_cast<double>(-h), 0, 'f', 3)
      .arg(static_cast<double>(h), 0, 'f', 3)
      .arg(static_cast<double>(s.x), 0, 'f', 3)
      .arg(static_cast<double>(s.y), 0, 'f', 3)
      .arg(static_cast<double>(s.z), 0, 'f', 3);
}

QByteArray squareScene(const QString& view, const QString& extra = {}, const std::vector<Square>& squares = {{0, 0, 0, 1}}) {
  QString text = QStringLiteral(
                     R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "SettingsOutput", "name": "output", "params": {"img_width": 64, "img_height": 64}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10.0]}, "fov": 0.9%1}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.6, 0.6, 0.6]}}},
{"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}})")
                     .arg(view);
  if (!extra.isEmpty()) text += ",\n" + extra;
  for (size_t i = 0; i < squares.size(); ++i) text += ",\n" + squarePlugins(QStringLiteral("square%1").arg(i), squares[i]);
  return (text + "\n]}\n").toUtf8();
}

class RenderCamera : public PellornProcess {
 protected:
  QString writeScene(const QByteArray& text) const {
    const QString path = home.filePath(QStringLiteral("scene%1.klscene").arg(++scenes_));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
  }
  // Renders `scene` headless into `image` with `samples` samples; the exit
  // code, standard output in `out`. Every run takes ports of its own.
  int render(const QString& scene, const QString& image, int samples, const QStringList& more = {},
             QByteArray* out = nullptr, int size = kSize) const {
    QStringList arguments = QStringList{"-headless"} + freePortOptions();
    arguments += {"-sceneFile", scene, "-outputFile", image, QStringLiteral("-outputWidth=%1").arg(size),
                  QStringLiteral("-outputHeight=%1").arg(size), QStringLiteral("-samples=%1").arg(samples)};
    arguments += more;
    // A render takes a frame a sample, many times longer under sanitizers.
    return this->run(console(), arguments, out, nullptr, 4 * runLimitMs);
  }
  QImage rendered(const QByteArray& scene, int samples, const QStringList& more = {}, int size = kSize) const {
    const QString image = home.filePath(QStringLiteral("image%1.png").arg(++images_));
    QByteArray out;
    EXPECT_EQ(render(writeScene(scene), image, samples, more, &out, size), 0) << out.toStdString();
    return QImage(image);
  }

  mutable int scenes_ = 0;
  mutable int images_ = 0;
};

// The coverage of row `y` in pixels: its alphas summed.
double rowCoverage(const QImage& image, int y) {
  double sum = 0;
  for (int x = 0; x < image.width(); ++x) sum += qAlpha(image.pixel(x, y)) / 255.0;
  return sum;
}

// Pixels of row `y` between `from` and `to` that are neither background nor
// the square: the width of its blurred edges.
int partlyCovered(const QImage& image, int y, int from, int to) {
  int count = 0;
  for (int x = from; x < to; ++x) {
    const int a = qAlpha(image.pixel(x, y));
    count += a > 25 && a < 230;
  }
  return count;
}

std::array<double, 3> meanColour(const QImage& image, int skipFrom = -1, int skipTo = -1) {
  std::array<double, 3> sum{};
  int pixels = 0;
  for (int y = 0; y < image.height(); ++y) {
    if (y >= skipFrom && y < skipTo) continue;
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      sum[0] += qRed(p);
      sum[1] += qGreen(p);
      sum[2] += qBlue(p);
      ++pixels;
    }
  }
  for (double& s : sum) s /= pixels;
  return sum;
}

QByteArray sampleScene() {
  QFile file(SAMPLE_SCENE);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

TEST_F(RenderCamera, OneSampleSavesTheTracedSample) {
  const std::array<double, 3> one = meanColour(rendered(sampleScene(), 1));
  const std::array<double, 3> eight = meanColour(rendered(sampleScene(), 8));
  for (size_t c = 0; c < 3; ++c) {
    // Not the black of a buffer nothing wrote: the first sample's picture.
    EXPECT_GT(one[c], 100.0) << c;
    EXPECT_NEAR(one[c], eight[c], 0.05 * eight[c]) << c;
  }
}

class RenderDevices : public RenderCamera, public testing::WithParamInterface<const char*> {};

TEST_P(RenderDevices, GiveTheOneAdaptersImage) {
  // The rows about the horizon are left out: one device draws the viewport
  // grid's lines into its frames there. A pixel's samples are the same on
  // any device, so a few dozen show a difference in how they are summed
  // (fewer leave one device's post-processing history behind: its frames'
  // temporal filter lags the first samples).
  constexpr int kSide = 32, kHorizonFrom = 8, kHorizonTo = 18, kSamples = 24;
  const std::array<double, 3> single =
      meanColour(rendered(sampleScene(), kSamples, {}, kSide), kHorizonFrom, kHorizonTo);
  QFile config(home.filePath("adapters.json"));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.write(GetParam());
  config.close();
  added.insert("PELLORN_GPU_CONFIG", config.fileName());
  const std::array<double, 3> several =
      meanColour(rendered(sampleScene(), kSamples, {}, kSide), kHorizonFrom, kHorizonTo);
  for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(several[c], single[c], 0.01 * single[c]) << c;
}

INSTANTIATE_TEST_SUITE_P(TwoAdaptersOrTwoNodes, RenderDevices,
                         testing::Values(R"({"adapters": [{}, {}]})", R"({"adapters": [{"nodes": [{}, {}]}]})"));

TEST_F(RenderCamera, AlphaIsTheCoverageInPngAndExr) {
  const QByteArray scene = squareScene("");
  const QImage withAlpha = rendered(scene, 4, {"-pngAlpha=1"});
  ASSERT_EQ(withAlpha.size(), QSize(kSize, kSize));
  EXPECT_TRUE(withAlpha.hasAlphaChannel());
  EXPECT_EQ(qAlpha(withAlpha.pixel(2, 2)), 0);
  EXPECT_EQ(qAlpha(withAlpha.pixel(32, 32)), 255);
  const QImage opaque = rendered(scene, 4, {"-pngAlpha=0"});
  EXPECT_EQ(qAlpha(opaque.pixel(2, 2)), 255);

  const QString exr = home.filePath("square.exr");
  QByteArray out;
  ASSERT_EQ(render(writeScene(scene), exr, 4, {}, &out), 0) << out.toStdString();
  Imf::RgbaInputFile file(exr.toStdString().c_str());
  const Imath::Box2i window = file.dataWindow();
  const int width = window.max.x - window.min.x + 1, height = window.max.y - window.min.y + 1;
  ASSERT_EQ(width, kSize);
  Imf::Array2D<Imf::Rgba> pixels(height, width);
  file.setFrameBuffer(&pixels[0][0] - window.min.x - window.min.y * width, 1, static_cast<size_t>(width));
  file.readPixels(window.min.y, window.max.y);
  EXPECT_EQ(static_cast<float>(pixels[2][2].a), 0.0f);
  EXPECT_EQ(static_cast<float>(pixels[32][32].a), 1.0f);
  EXPECT_GT(static_cast<float>(pixels[32][32].g), 0.1f);
}

TEST_F(RenderCamera, CameraRendersTheNamedCameraAndUnknownNamesEndTheRun) {
  // A second camera at the same place looks away from the square.
  const QByteArray scene = squareScene(
      "", R"({"type": "RenderView", "name": "away", "params": {"transform": {"transform": [-1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 10.0]}, "fov": 0.9, "dont_affect_settings": 1, "scene_name": "cam2"}})");
  EXPECT_GT(rowCoverage(rendered(scene, 2, {"-pngAlpha=1"}), 32), 4.0);
  EXPECT_EQ(rowCoverage(rendered(scene, 2, {"-pngAlpha=1", "-camera=cam2"}), 32), 0.0);

  const QString path = writeScene(scene);
  QByteArray out;
  EXPECT_EQ(render(path, home.filePath("none.png"), 2, {"-camera=cam3"}, &out), 1);
  EXPECT_TRUE(out.contains("ERROR: Specified camera \"cam3\" not found!\n")) << out.toStdString();
  EXPECT_EQ(render(path, home.filePath("none.png"), 2, {"-sceneStateName=evening"}, &out), 1);
  EXPECT_TRUE(out.contains("ERROR: Specified scene state \"evening\" not found!\n")) << out.toStdString();
  EXPECT_FALSE(QFile::exists(home.filePath("none.png")));
}

TEST_F(RenderCamera, CameraNamesTheSceneFilesOwnCameraByItsPlugin) {
  // The sample's only view, the plug-in "camera", is the scene's own camera
  // (its slot is "Original Camera"): named either way it renders the view a
  // run without the option renders.
  QFile sample(QString::fromUtf8(SAMPLE_SCENE));
  ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
  const QByteArray scene = sample.readAll();
  const QImage plain = rendered(scene, 1, {}, 32);
  ASSERT_FALSE(plain.isNull());
  for (const char* name : {"-camera=camera", "-camera=Original Camera"}) {
    const QImage named = rendered(scene, 1, {name}, 32);
    ASSERT_FALSE(named.isNull()) << name;
    EXPECT_EQ(named.convertToFormat(QImage::Format_RGB32), plain.convertToFormat(QImage::Format_RGB32)) << name;
  }
}

struct OrthographicCase {
  double width;
};

class RenderOrthographic : public RenderCamera, public testing::WithParamInterface<OrthographicCase> {};

TEST_P(RenderOrthographic, FramesItsWidthAcrossTheImage) {
  const double width = GetParam().width;
  const QImage image = rendered(
      squareScene(QStringLiteral(R"(, "orthographic": 1, "orthographicWidth": %1)").arg(width, 0, 'f', 2)), 8,
      {"-pngAlpha=1"});
  // The unit square spans kSize / width pixels across and down, within a
  // pixel and a half: its edges' pixels are partly covered and filtered.
  EXPECT_NEAR(rowCoverage(image, kSize / 2), kSize / width, 1.5);
  EXPECT_NEAR(rowCoverage(image.transformed(QTransform().rotate(90)), kSize / 2), kSize / width, 1.5);
}

INSTANTIATE_TEST_SUITE_P(Widths, RenderOrthographic, testing::Values(OrthographicCase{4.0}, OrthographicCase{2.5}));

struct ClipCase {
  const char* name;
  double nearClip, farClip;
  bool seen;  // the square at distance 10
};

class RenderClipping : public RenderCamera, public testing::WithParamInterface<ClipCase> {};

TEST_P(RenderClipping, CutsWhatLiesOutsideTheClipPlanes) {
  const ClipCase& c = GetParam();
  const QImage image = rendered(squareScene(QStringLiteral(R"(, "clipping": 1, "clipping_near": %1, "clipping_far": %2)")
                                                .arg(c.nearClip, 0, 'f', 2)
                                                .arg(c.farClip, 0, 'f', 2)),
                                2, {"-pngAlpha=1"});
  EXPECT_EQ(rowCoverage(image, kSize / 2) > 4.0, c.seen);
}

INSTANTIATE_TEST_SUITE_P(Planes, RenderClipping,
                         testing::Values(ClipCase{"Between", 1, 11, true}, ClipCase{"NearPlaneBeyond", 11, 100, false},
                                         ClipCase{"FarPlaneBefore", 0.5, 9, false}),
                         [](const testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

TEST_F(RenderCamera, DepthOfFieldBlursTheSquareOffTheFocusDistance) {
  // One square on the focus plane (left), one halfway to the camera (right).
  const std::vector<Square> squares{{-1.5f, 0, 0, 1}, {1.5f, 0, 5, 0.5f}};
  const QString dof =
      R"({"type": "SettingsCameraDof", "name": "dof", "params": {"on": 1, "aperture": 1.0, "focal_dist": 10.0, "sides_on": 0, "sides_num": 6, "center_bias": 0.0, "anisotropy": 0.0, "rotation": 0.0}})";
  const QImage sharp = rendered(squareScene("", {}, squares), 16, {"-pngAlpha=1"});
  const QImage focused = rendered(squareScene("", dof, squares), 16, {"-pngAlpha=1"});
  constexpr int y = kSize / 2;
  // Without depth of field both edges are as sharp as the filters leave them.
  EXPECT_LE(partlyCovered(sharp, y, 0, 32), 4);
  EXPECT_LE(partlyCovered(sharp, y, 32, 64), 4);
  // With it the square on the focus plane stays so; the other spreads.
  EXPECT_LE(partlyCovered(focused, y, 0, 32), 4);
  EXPECT_GE(partlyCovered(focused, y, 32, 64), 8);
}

// A physical camera with the exposure from ISO, f-number and shutter.
QString physicalCamera(double iso, const char* whiteBalance) {
  return QStringLiteral(
             R"({"type": "CameraPhysical", "name": "physical", "params": {"exposure": 1, "ISO": %1, "f_number": 8.0, "shutter_speed": 125.0, "white_balance": {"color": [%2]}, "specify_fov": 1, "fov": 0.9, "film_width": 36.0, "zoom_factor": 1.0, "focal_length": 40.0, "use_dof": 0, "specify_focus": 0, "target_distance": 10.0}})")
      .arg(iso, 0, 'f', 1)
      .arg(whiteBalance);
}

double linear(int srgb) {
  const double c = srgb / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

TEST_F(RenderCamera, IsoScalesTheImageAndWhiteBalanceTintsIt) {
  const QImage iso100 = rendered(squareScene("", physicalCamera(100, "1.0, 1.0, 1.0")), 2);
  const QImage iso400 = rendered(squareScene("", physicalCamera(400, "1.0, 1.0, 1.0")), 2);
  // Four times the ISO, four times the light: on the square and the sky.
  for (const QPoint at : {QPoint(32, 32), QPoint(4, 4)}) {
    const double low = linear(qGreen(iso100.pixel(at))), high = linear(qGreen(iso400.pixel(at)));
    ASSERT_GT(low, 0.01);
    EXPECT_NEAR(high / low, 4.0, 0.3) << at.x() << ", " << at.y();
  }
  // A warm white balance makes a grey surface look cold.
  const QImage warm = rendered(squareScene("", physicalCamera(100, "1.0, 0.5, 0.25")), 2);
  EXPECT_GT(qBlue(warm.pixel(32, 32)), qGreen(warm.pixel(32, 32)) + 10);
  EXPECT_GT(qGreen(warm.pixel(32, 32)), qRed(warm.pixel(32, 32)) + 10);
}


TEST_F(RenderCamera, ColourGradingOfTheConfigurationReachesTheSavedImage) {
  const QString scene = writeScene(squareScene(""));
  // A configuration naming the scene as its root, with colour balance
  // towards red and away from blue over the whole image.
  const QString config = home.filePath(QStringLiteral("graded.pellorn"));
  QFile file(config);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QStringLiteral(R"({"root_filename": "%1", "post_process": {"color_balance_on": true,
      "color_balance_all_r": 1.0, "color_balance_all_b": -1.0}, "version": 12})")
                 .arg(scene)
                 .toUtf8());
  file.close();
  const QString plainImage = home.filePath(QStringLiteral("plain.png"));
  const QString gradedImage = home.filePath(QStringLiteral("graded.png"));
  QByteArray out;
  ASSERT_EQ(render(scene, plainImage, 2, {}, &out), 0) << out.toStdString();
  ASSERT_EQ(render(config, gradedImage, 2, {}, &out), 0) << out.toStdString();
  const QImage plain(plainImage), graded(gradedImage);
  ASSERT_FALSE(graded.isNull());
  const QRgb before = plain.pixel(32, 32), after = graded.pixel(32, 32);
  // The grey square is grey without the grading and turns red with it.
  EXPECT_NEAR(qRed(before), qBlue(before), 8);
  EXPECT_GE(qRed(after), std::min(qRed(before) + 60, 255));
  EXPECT_LE(qBlue(after), qBlue(before) - 60);
  EXPECT_NEAR(qGreen(after), qGreen(before), 8);
}


// A grey floor under a rectangle light, a mirror and a glass pane standing
// on it, seen from the front.
QByteArray elementsScene() {
  return QByteArray(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "SettingsOutput", "name": "output", "params": {"img_width": 64, "img_height": 64}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 8.0]}, "fov": 0.9}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [0.2, 0.3, 0.5, 1]}, "intensity": 1.0}},
{"type": "LightRectangle", "name": "key", "params": {"transform": {"transform": [2, 0, 0, 0, 0, -2, 0, 2, 0, 0, 5, 2]}, "intensity": 10}},
{"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.6, 0.6, 0.6]}}},
{"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
{"type": "BRDFKeloMtl", "name": "mirror_brdf", "params": {"diffuse": {"acolor": [0, 0, 0, 1]}, "reflect": {"acolor": [0.9, 0.9, 0.9, 1]}, "reflect_glossiness": 1.0}},
{"type": "MtlSingleBRDF", "name": "mirror", "params": {"brdf": {"plugin": "mirror_brdf"}}},
{"type": "BRDFKeloMtl", "name": "glass_brdf", "params": {"diffuse": {"acolor": [0, 0, 0, 1]}, "reflect": {"acolor": [1, 1, 1, 1]}, "refract": {"acolor": [1, 1, 1, 1]}, "refract_ior": 1.5, "fresnel": true}},
{"type": "MtlSingleBRDF", "name": "glass", "params": {"brdf": {"plugin": "glass_brdf"}}},
{"type": "GeomStaticMesh", "name": "floor_mesh", "params": {"vertices": {"vectors": [[-6, 0, -6], [6, 0, -6], [6, 0, 6], [-6, 0, 6]]}, "faces": {"ints": [0, 2, 1, 0, 3, 2]}}},
{"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "floor_mesh"}, "material": {"plugin": "grey"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}},
{"type": "GeomStaticMesh", "name": "pane_mesh", "params": {"vertices": {"vectors": [[-0.9, 0, 0], [0.9, 0, 0], [0.9, 2, 0], [-0.9, 2, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "mirror_pane", "params": {"geometry": {"plugin": "pane_mesh"}, "material": {"plugin": "mirror"}, "transform": {"transform": [0.9, 0, 0.44, 0, 1, 0, -0.44, 0, 0.9, -1.2, 0, -1]}}},
{"type": "Node", "name": "glass_pane", "params": {"geometry": {"plugin": "pane_mesh"}, "material": {"plugin": "glass"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 1.2, 0, 0]}}}
]}
)");
}

TEST_F(RenderCamera, AnExrSavesTheLightElementsWhichSumToTheRawBeauty) {
  const QString scene = writeScene(elementsScene());
  // The firefly filter rewrites the beauty after the elements are written.
  const QString config = home.filePath(QStringLiteral("elements.pellorn"));
  QFile file(config);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QStringLiteral(R"({"root_filename": "%1", "options": {"firefly_filter": false}, "version": 12})")
                 .arg(scene)
                 .toUtf8());
  file.close();
  const QString exr = home.filePath(QStringLiteral("elements.exr"));
  QByteArray out;
  ASSERT_EQ(render(config, exr, 8, {}, &out), 0) << out.toStdString();
  int width = 0, height = 0;
  const std::map<std::string, std::vector<float>> channels = exrChannels(exr, width, height);
  ASSERT_EQ(width, kSize);
  std::string names;
  for (const auto& [name, values] : channels) names += name + " ";
  const std::vector<std::string> elements{"Lighting", "GI", "Reflection", "Specular", "Refraction", "Self-Illumination",
                                          "Background"};
  for (const std::string& e : elements) ASSERT_TRUE(channels.contains(e + ".R")) << e << " in " << names;
  ASSERT_TRUE(channels.contains("Raw RGBA.R")) << names;
  ASSERT_TRUE(channels.contains("Diffuse Filter.R")) << names;
  std::map<std::string, double> totals;
  for (const char* c : {".R", ".G", ".B"}) {
    const std::vector<float>& raw = channels.at(std::string("Raw RGBA") + c);
    for (size_t p = 0; p < raw.size(); ++p) {
      double sum = 0;
      for (const std::string& e : elements) {
        const float v = channels.at(e + c)[p];
        sum += v;
        totals[e] += v;
      }
      ASSERT_NEAR(sum, raw[p], 2e-3 + 4e-3 * std::fabs(raw[p])) << "pixel " << p << c;
    }
  }
  // The light on the floor, the sky seen directly, in the mirror and
  // through the glass (whose Fresnel reflection leaves the rest to its
  // refraction; white reflection without Fresnel would reflect it all).
  for (const char* e : {"Lighting", "Reflection", "Background", "GI", "Refraction"}) EXPECT_GT(totals[e], 0.0) << e;
  // The diffuse filter is the floor's grey where the camera sees it.
  const size_t floorPixel = static_cast<size_t>(60 * kSize + 32);
  EXPECT_NEAR(channels.at("Diffuse Filter.G")[floorPixel], 0.6f, 1e-3f);
}

}  // namespace

// Two grey panes side by side before a sky, on a floor: the left one has
// object ID 3, the right one object ID 5 and a material of ID number 7.
// "Matte" selects by object ID: red the ID 3, green the right pane by its
// include list, blue the ID 5 less its exclude list (the right pane again:
// nothing); "Material" selects material ID 7 in red, "Pair" both panes by
// its include list of two.
QByteArray maskScene() {
  return QByteArray(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "SettingsOutput", "name": "output", "params": {"img_width": 64, "img_height": 64}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 8.0]}, "fov": 0.9}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [0.5, 0.5, 0.5, 1]}, "intensity": 1.0}},
{"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.6, 0.6, 0.6]}}},
{"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
{"type": "MtlMaterialID", "name": "numbered", "params": {"base_mtl": {"plugin": "grey"}, "material_id_number": 7}},
{"type": "GeomStaticMesh", "name": "floor_mesh", "params": {"vertices": {"vectors": [[-6, 0, -6], [6, 0, -6], [6, 0, 6], [-6, 0, 6]]}, "faces": {"ints": [0, 2, 1, 0, 3, 2]}}},
{"type": "Node", "name": "floor", "params": {"geometry": {"plugin": "floor_mesh"}, "material": {"plugin": "grey"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}},
{"type": "GeomStaticMesh", "name": "pane_mesh", "params": {"vertices": {"vectors": [[-0.9, 0, 0], [0.9, 0, 0], [0.9, 2, 0], [-0.9, 2, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "left", "params": {"geometry": {"plugin": "pane_mesh"}, "material": {"plugin": "grey"}, "objectID": 3, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, -1.3, 0, 0]}}},
{"type": "Node", "name": "right", "params": {"geometry": {"plugin": "pane_mesh"}, "material": {"plugin": "numbered"}, "objectID": 5, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 1.3, 0, 0]}}},
{"type": "RenderChannelMultiMatte", "name": "mm_objects", "params": {"name": "Matte", "red_id": 3, "green_id": 0, "blue_id": 5,
  "exclude_list_green": {"plugins": ["right"]}, "exclude_list_blue": {"plugins": ["right"]}, "exclude_list_blue_as_inclusive_set": false}},
{"type": "RenderChannelMultiMatte", "name": "mm_materials", "params": {"name": "Material", "red_id": 7, "use_mtl_id": true}},
{"type": "RenderChannelMultiMatte", "name": "mm_pair", "params": {"name": "Pair", "exclude_list_red": {"plugins": ["left", "right"]}}}
]}
)");
}

TEST_F(RenderCamera, AnExrSavesTheMasksMultimattesAndVelocityOfAStill) {
  const QString exr = home.filePath(QStringLiteral("masks.exr"));
  QByteArray out;
  ASSERT_EQ(render(writeScene(maskScene()), exr, 8, {}, &out), 0) << out.toStdString();
  int width = 0, height = 0;
  const std::map<std::string, std::vector<float>> channels = exrChannels(exr, width, height);
  ASSERT_EQ(width, kSize);
  std::string names;
  for (const auto& [name, values] : channels) names += name + " ";
  for (const char* c : {"Object Mask.B", "Material Mask.B", "Matte.R", "Matte.A", "Material.R"})
    ASSERT_TRUE(channels.contains(c)) << c << " in " << names;
  const auto at = [&](const char* channel, int x, int y) {
    return channels.at(channel)[static_cast<size_t>(y * kSize + x)];
  };
  const auto objectMask = [&](int x, int y) {
    return std::array<float, 3>{at("Object Mask.R", x, y), at("Object Mask.G", x, y), at("Object Mask.B", x, y)};
  };
  // The middles of the left pane, the right pane, the floor and the sky.
  constexpr int kLeft = 21, kRight = 43, kRow = 32;
  const std::array<float, 3> left = objectMask(kLeft, kRow), right = objectMask(kRight, kRow);
  const std::array<float, 3> floor = objectMask(32, 60), sky = objectMask(32, 2);
  // Each ID its own full colour; no ID and no hit are black.
  const float leftLargest = std::max({left[0], left[1], left[2]});
  EXPECT_FLOAT_EQ(leftLargest, 1.0f);
  EXPECT_FLOAT_EQ(std::max({right[0], right[1], right[2]}), 1.0f);
  EXPECT_GT(std::fabs(left[0] - right[0]) + std::fabs(left[1] - right[1]) + std::fabs(left[2] - right[2]), 0.3f);
  for (size_t c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(floor[c], 0.0f);
    EXPECT_FLOAT_EQ(sky[c], 0.0f);
    // The whole middle of a pane shows its one colour.
    EXPECT_FLOAT_EQ(objectMask(kLeft + 2, kRow - 5)[c], left[c]);
  }
  // The material mask knows only the right pane's material ID.
  EXPECT_GT(at("Material Mask.R", kRight, kRow) + at("Material Mask.G", kRight, kRow) + at("Material Mask.B", kRight, kRow),
            0.5f);
  EXPECT_FLOAT_EQ(at("Material Mask.R", kLeft, kRow) + at("Material Mask.G", kLeft, kRow) + at("Material Mask.B", kLeft, kRow),
                  0.0f);

  // The multimattes: 1 inside what a channel selects, 0 elsewhere.
  struct Expected {
    const char* channel;
    float left, right;
  };
  for (const Expected& e : {Expected{"Matte.R", 1, 0}, Expected{"Matte.G", 0, 1}, Expected{"Matte.B", 0, 0},
                            Expected{"Matte.A", 0, 0}, Expected{"Material.R", 0, 1}, Expected{"Material.G", 0, 0},
                            Expected{"Pair.R", 1, 1}, Expected{"Pair.G", 0, 0}}) {
    EXPECT_FLOAT_EQ(at(e.channel, kLeft, kRow), e.left) << e.channel;
    EXPECT_FLOAT_EQ(at(e.channel, kRight, kRow), e.right) << e.channel;
    EXPECT_FLOAT_EQ(at(e.channel, 32, 60), 0.0f) << e.channel;
    EXPECT_FLOAT_EQ(at(e.channel, 32, 2), 0.0f) << e.channel;
  }
  // Across the left pane's edges some pixel is partly covered, and every
  // pixel's coverage is the share of its samples that hit the pane.
  int partial = 0;
  for (int x = 0; x < kSize; ++x) {
    const float red = at("Matte.R", x, kRow);
    ASSERT_GE(red, 0.0f);
    ASSERT_LE(red, 1.0f);
    if (red > 0.0f && red < 1.0f) {
      ++partial;
      EXPECT_FLOAT_EQ(red * 8, std::round(red * 8)) << "pixel " << x;
      // The sky lies behind the pane's edges: the object mask's colour
      // fades with the pane's share of the samples.
      EXPECT_NEAR(std::max({objectMask(x, kRow)[0], objectMask(x, kRow)[1], objectMask(x, kRow)[2]}), red, 2e-3f)
          << "pixel " << x;
    }
  }
  EXPECT_GE(partial, 1);
  // Nothing moves in a still.
  for (const char* c : {"Velocity.X", "Velocity.Y"}) {
    ASSERT_TRUE(channels.contains(c)) << c << " in " << names;
    for (const float v : channels.at(c)) ASSERT_EQ(v, 0.0f) << c;
  }
}

namespace {

// The square scene in a grey scattering fog five units thick, up to y = 3;
// only camera rays cross it.
QByteArray foggyScene(bool fogOn) {
  return squareScene("", QStringLiteral(R"({"type": "SettingsEnvironment", "name": "environment", "params": {"environment_volume": {"plugins": ["fog"]}}},
{"type": "EnvironmentFog", "name": "fog", "params": {"enabled": %1, "color": {"color": [0.8, 0.8, 0.8]}, "distance": 5,
  "height": 3, "max_steps": 20, "step_size": 0.5, "affect_gi": 0}})")
                             .arg(fogOn ? 1 : 0));
}

using Channels = std::map<std::string, std::vector<float>>;

// The light elements of a saved EXR sum to its Raw RGBA, pixel by pixel.
void expectElementsSumToTheBeauty(const Channels& c) {
  const std::vector<std::string> elements{"Lighting", "GI", "Reflection", "Specular", "Refraction", "Self-Illumination",
                                          "Background", "Atmosphere"};
  for (const char* channel : {".R", ".G", ".B"}) {
    const std::vector<float>& raw = c.at(std::string("Raw RGBA") + channel);
    for (size_t p = 0; p < raw.size(); ++p) {
      double sum = 0;
      for (const std::string& e : elements) sum += c.at(e + channel)[p];
      ASSERT_NEAR(sum, raw[p], 2e-3 + 4e-3 * std::fabs(raw[p])) << "pixel " << p << channel;
    }
  }
}

float channelAt(const Channels& c, const std::string& channel, int x, int y) {
  return c.at(channel)[static_cast<size_t>(y * kSize + x)];
}

TEST_F(RenderCamera, AScatteringFogVeilsTheSceneAndFillsTheAtmosphereElement) {
  // The firefly filter rewrites the beauty after the elements are written.
  const auto configFor = [&](const QString& scene, const QString& name) {
    const QString config = home.filePath(name);
    QFile file(config);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"root_filename": "%1", "options": {"firefly_filter": false}, "version": 12})")
                   .arg(scene)
                   .toUtf8());
    return config;
  };
  const QString foggy = configFor(writeScene(foggyScene(true)), "foggy.pellorn");
  const QString clear = configFor(writeScene(foggyScene(false)), "clear.pellorn");
  QByteArray out;
  const QString foggyExr = home.filePath("foggy.exr"), clearExr = home.filePath("clear.exr");
  ASSERT_EQ(render(foggy, foggyExr, 4, {}, &out), 0) << out.toStdString();
  ASSERT_EQ(render(clear, clearExr, 4, {}, &out), 0) << out.toStdString();
  int width = 0, height = 0;
  const std::map<std::string, std::vector<float>> fog = exrChannels(foggyExr, width, height);
  const std::map<std::string, std::vector<float>> none = exrChannels(clearExr, width, height);
  std::string names;
  for (const auto& [name, values] : fog) names += name + " ";
  ASSERT_TRUE(fog.contains("Atmosphere.R")) << names;
  const auto at = [&](const std::map<std::string, std::vector<float>>& c, const std::string& channel, int x, int y) {
    return c.at(channel)[static_cast<size_t>(y * kSize + x)];
  };
  // The fog lies before the square and the sky alike; without it the
  // element holds nothing.
  for (const QPoint p : {QPoint(32, 32), QPoint(4, 4)}) {
    EXPECT_GT(at(fog, "Atmosphere.G", p.x(), p.y()), 0.05f) << p.x() << ", " << p.y();
    EXPECT_FLOAT_EQ(at(none, "Atmosphere.G", p.x(), p.y()), 0.0f);
  }
  // The square, lit directly by the sky, is dimmed by the fog before it:
  // e^-2 over ten units.
  ASSERT_GT(at(none, "Lighting.G", 32, 32), 0.3f);
  EXPECT_NEAR(at(fog, "Lighting.G", 32, 32), std::exp(-2.0f) * at(none, "Lighting.G", 32, 32),
              0.02f * at(none, "Lighting.G", 32, 32));
  // The elements still sum to the beauty.
  expectElementsSumToTheBeauty(fog);
  // The saved image shows the veil: the white sky greys, and so does the
  // square.
  EXPECT_LT(at(fog, "G", 4, 4), 0.6f * at(none, "G", 4, 4));
  EXPECT_GT(std::fabs(at(fog, "G", 32, 32) - at(none, "G", 32, 32)), 0.1f * at(none, "G", 32, 32));
}

class RenderCameraFog : public RenderCamera {
 protected:
  // The EXR of `scene` rendered with 4 samples under the renderer options
  // `options` (JSON members) of a configuration file, the firefly filter
  // off (it rewrites the beauty after the elements are written).
  Channels renderedWith(const QByteArray& scene, const QString& options) {
    const QString config = home.filePath(QStringLiteral("fog%1.pellorn").arg(++configs_));
    QFile file(config);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"root_filename": "%1", "options": {"firefly_filter": false%2}, "version": 12})")
                   .arg(writeScene(scene), options.isEmpty() ? QString() : ", " + options)
                   .toUtf8());
    file.close();
    const QString exr = home.filePath(QStringLiteral("fog%1.exr").arg(configs_));
    QByteArray out;
    EXPECT_EQ(render(config, exr, 4, {}, &out), 0) << out.toStdString();
    int width = 0, height = 0;
    Channels channels = exrChannels(exr, width, height);
    EXPECT_TRUE(channels.contains("Atmosphere.R"));
    return channels;
  }

 private:
  int configs_ = 0;
};

TEST_F(RenderCameraFog, TheSimpleFogsLayTheirColourOverTheSceneByTheirOpacityBelowTheirHeights) {
  const Channels clear = renderedWith(squareScene(""), {});
  // Fog 1: 90 % of its opacity 0.5 at 10 m, up to 500 m; fog 2 behind it
  // as thick, of opacity 0.6, below the camera's height.
  const Channels fog = renderedWith(
      squareScene(""), R"("fog_enable": true, "fog_range_km": 0.01, "fog_max_opacity": 0.5, "fog_color": [0.8, 0.4, 0.2],
      "fog_enable_2": true, "fog_range_km_2": 0.01, "fog_max_opacity_2": 0.6, "fog_height_meters_2": 0)");
  // The square 10 away loses 0.5 x 90 % of its light; the sky above, seen
  // through fog 1 without end, half.
  ASSERT_GT(channelAt(clear, "Lighting.G", 32, 31), 0.3f);
  EXPECT_NEAR(channelAt(fog, "Lighting.G", 32, 31), 0.55f * channelAt(clear, "Lighting.G", 32, 31),
              0.02f * channelAt(clear, "Lighting.G", 32, 31));
  EXPECT_NEAR(channelAt(fog, "Background.G", 4, 4), 0.5f * channelAt(clear, "Background.G", 4, 4), 1e-3f);
  // What it hides is its colour, by the same opacities.
  const float sky = channelAt(fog, "Atmosphere.G", 4, 4);
  EXPECT_GT(sky, 0.0f);
  EXPECT_NEAR(channelAt(fog, "Atmosphere.R", 4, 4), 2 * sky, 2e-3f * sky);
  EXPECT_NEAR(channelAt(fog, "Atmosphere.B", 4, 4), 0.5f * sky, 2e-3f * sky);
  EXPECT_NEAR(channelAt(fog, "Atmosphere.G", 32, 31), 0.9f * sky, 0.01f * sky);
  for (const QPoint p : {QPoint(32, 31), QPoint(4, 4), QPoint(32, 60)})
    EXPECT_FLOAT_EQ(channelAt(clear, "Atmosphere.G", p.x(), p.y()), 0.0f);
  // Fog 2 lies below the camera: the sky below passes half of fog 1 and
  // then 0.4 of fog 2; fog 2's grey adds to fog 1's colour there.
  EXPECT_NEAR(channelAt(fog, "Background.G", 32, 60), 0.2f * channelAt(clear, "Background.G", 32, 60), 1e-3f);
  EXPECT_GT(channelAt(fog, "Atmosphere.B", 32, 60), 0.5f * sky + 0.05f);
  expectElementsSumToTheBeauty(fog);
}

// A grey scattering fog five metres thick up to y = 3, from the options;
// the square 10 away is dimmed by e^-2 through it untextured.
constexpr const char* kScatteringFog =
    R"("scatter_fog_enable": true, "scatter_fog_distance_meters": 5, "scatter_fog_height_meters": 3, )"
    R"("scatter_fog_raymarch_max_steps": 10, "scatter_fog_raymarch_step_size_meters": 1)";

TEST_F(RenderCameraFog, GroundFogTheBuiltInSmokeAndTheScenesFogGraphsShapeTheScatteringFog) {
  const Channels clear = renderedWith(squareScene(""), {});
  // Ground fog of 10 m up to 0.5 m: the level ray to the square runs in it.
  const Channels ground = renderedWith(
      squareScene(""), QString(kScatteringFog) + R"(, "scatter_fog_tex_mode": 2, "scatter_fog_tex_ground_fog_distance": 10,
      "scatter_fog_tex_ground_fog_height": 0.5)");
  // Smoke in cells of 2 m, without ground fog: patches of thinner fog.
  const Channels smoke = renderedWith(
      squareScene(""), QString(kScatteringFog) + R"(, "scatter_fog_tex_mode": 1, "scatter_fog_tex_size_meters": 2,
      "scatter_fog_tex_enable_ground_fog": false)");
  // The scene's own fog as thick, its density and its emission a checker
  // in world x and y of cells 0.5 wide: white fogged and glowing, black
  // clear.
  const Channels graph = renderedWith(squareScene("", R"({"type": "SettingsEnvironment", "name": "environment", "params": {"environment_volume": {"plugins": ["fog"]}}},
{"type": "TexChecker", "name": "checker", "params": {"white_color": {"acolor": [1, 1, 1, 1]}, "black_color": {"acolor": [0, 0, 0, 1]}}},
{"type": "EnvironmentFog", "name": "fog", "params": {"enabled": 1, "color": {"color": [0.8, 0.8, 0.8]}, "distance": 5,
  "height": 3, "max_steps": 10, "step_size": 1, "affect_gi": 0, "density_tex": {"plugin": "checker"},
  "emission_tex": {"plugin": "checker"}, "emission_mult": 1}})"),
                                      {});
  const auto dimmed = [&](const Channels& c, int x, int y) {
    return channelAt(c, "Lighting.G", x, y) / channelAt(clear, "Lighting.G", x, y);
  };
  ASSERT_GT(channelAt(clear, "Lighting.G", 32, 31), 0.3f);
  EXPECT_NEAR(dimmed(ground, 32, 31), std::exp(-3.0f), 0.02f * std::exp(-3.0f));
  EXPECT_GT(dimmed(smoke, 32, 31), 1.3f * std::exp(-2.0f));
  EXPECT_LT(dimmed(smoke, 32, 31), 0.97f);
  EXPECT_GT(channelAt(smoke, "Atmosphere.G", 4, 4), 0.0f);
  // The rays of the four pixels about the middle keep to one cell each:
  // x and y below 0 or above.
  EXPECT_NEAR(dimmed(graph, 31, 32), std::exp(-2.0f), 0.02f);
  EXPECT_NEAR(dimmed(graph, 32, 31), std::exp(-2.0f), 0.02f);
  EXPECT_NEAR(dimmed(graph, 32, 32), 1.0f, 0.02f);
  EXPECT_NEAR(dimmed(graph, 31, 31), 1.0f, 0.02f);
  // The white cell glows by its emission times the share it hides, 1 - e^-2,
  // besides the sky light it scatters; the black one not at all.
  EXPECT_GT(channelAt(graph, "Atmosphere.G", 31, 32), 1 - std::exp(-2.0f) - 0.01f);
  EXPECT_LT(channelAt(graph, "Atmosphere.G", 32, 32), 1e-3f);
  for (const Channels* c : {&ground, &smoke, &graph}) expectElementsSumToTheBeauty(*c);
}

}  // namespace

namespace {

// A wall of grey strands 2 long standing on a quad at y = -1 before the
// camera, their material of ID number 7.
QByteArray furScene() {
  return squareScene("", R"({"type": "MtlMaterialID", "name": "numbered", "params": {"base_mtl": {"plugin": "grey"}, "material_id_number": 7}},
{"type": "GeomStaticMesh", "name": "ground", "params": {"vertices": {"vectors": [[-1, -1, -1], [1, -1, -1], [-1, -1, 1], [1, -1, 1]]}, "faces": {"ints": [0, 2, 1, 1, 2, 3]}}},
{"type": "GeomHair", "name": "fur_hair", "params": {"mesh": {"plugin": "ground"}, "length_base": 2, "thickness_base": 0.2, "perFace": 200, "hair_knots": 4, "gravity_vector": {"vector": [0, 0, 0]}}},
{"type": "Node", "name": "fur", "params": {"geometry": {"plugin": "fur_hair"}, "material": {"plugin": "numbered"}}})",
                     {});
}

TEST_F(RenderCamera, StrandsShowTheirMaterialsIdInTheMaterialMask) {
  const QString exr = home.filePath(QStringLiteral("fur.exr"));
  QByteArray out;
  ASSERT_EQ(render(writeScene(furScene()), exr, 2, {}, &out), 0) << out.toStdString();
  int width = 0, height = 0;
  const std::map<std::string, std::vector<float>> channels = exrChannels(exr, width, height);
  ASSERT_TRUE(channels.contains("Material Mask.R"));
  const auto mask = [&](int x, int y) {
    const auto p = static_cast<size_t>(y * kSize + x);
    return channels.at("Material Mask.R")[p] + channels.at("Material Mask.G")[p] + channels.at("Material Mask.B")[p];
  };
  // The strands fill the middle; the sky above them has no material.
  EXPECT_GT(mask(32, 36), 0.5f);
  EXPECT_FLOAT_EQ(mask(32, 2), 0.0f);
}

// A square of a layered material, its top layer at half weight of material
// ID number 7 over a plain grey: the Material Mask shows the square, and a
// multimatte of ID 7 holds it whole.
TEST_F(RenderCamera, ALayeredMaterialsLayerGivesItsMaterialIdToTheMasks) {
  const QByteArray scene = squareScene("", R"({"type": "MtlMaterialID", "name": "numbered", "params": {"base_mtl": {"plugin": "grey"}, "material_id_number": 7}},
{"type": "TexAColor", "name": "half", "params": {"texture": {"acolor": [0.5, 0.5, 0.5, 1]}}},
{"type": "BRDFLayered", "name": "layers", "params": {"brdfs": {"plugins": ["numbered", "grey"]}, "weights": {"plugins": ["half"]}}},
{"type": "GeomStaticMesh", "name": "card_mesh", "params": {"vertices": {"vectors": [[-2, -2, 1], [2, -2, 1], [2, 2, 1], [-2, 2, 1]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "card", "params": {"geometry": {"plugin": "card_mesh"}, "material": {"plugin": "layers"}}},
{"type": "RenderChannelMultiMatte", "name": "mm_materials", "params": {"name": "Material", "red_id": 7, "use_mtl_id": true}})",
                                       {});
  const QString exr = home.filePath(QStringLiteral("layered.exr"));
  QByteArray out;
  ASSERT_EQ(render(writeScene(scene), exr, 2, {}, &out), 0) << out.toStdString();
  int width = 0, height = 0;
  const std::map<std::string, std::vector<float>> channels = exrChannels(exr, width, height);
  ASSERT_TRUE(channels.contains("Material Mask.R"));
  ASSERT_TRUE(channels.contains("Material.R"));
  const auto at = [&](const char* channel, int x, int y) {
    return channels.at(channel)[static_cast<size_t>(y * kSize + x)];
  };
  EXPECT_GT(at("Material Mask.R", 32, 32) + at("Material Mask.G", 32, 32) + at("Material Mask.B", 32, 32), 0.5f);
  EXPECT_FLOAT_EQ(at("Material.R", 32, 32), 1.0f);
  EXPECT_FLOAT_EQ(at("Material.R", 2, 2), 0.0f);
}

}  // namespace

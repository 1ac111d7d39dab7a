// Headless stills without a denoiser of a scene with a closed-form answer:
// a grey plane under a square light seen straight down. Each pixel's
// radiance is the plane's albedo over pi times the irradiance the square
// gives its point; the stills' error against it at 16 and 64 samples sits
// far below what independent random numbers for every sample reach (their
// stills were 8.9 % and 4.5 % off, falling as one over the square root of
// the samples; these are 0.9 % and 0.24 %: stratified points of the pixel
// and of the light's square).

#include <gtest/gtest.h>

#include <OpenEXR/ImfArray.h>
#include <OpenEXR/ImfRgbaFile.h>

#include <QFile>

#include <cmath>
#include <string>
#include <vector>

#include "free_ports.h"
#include "pellorn_process.h"

namespace {

constexpr int kConvergenceSize = 40;
// The camera looks straight down from `kEyeHeight` onto the plane z = 0
// with this field of view; the square light, of half side `kHalfSide` and
// radiance `kRadiance`, faces down from `kLightHeight` above the origin.
constexpr double kEyeHeight = 6, kFov = 0.6, kLightHeight = 1.5, kHalfSide = 0.5, kRadiance = 10, kAlbedo = 0.6;

// The plane under the square, with `others` (plug-ins, each after a comma)
// beside them.
QByteArray convergenceScene(const QString& others) {
  return QStringLiteral(
             R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, %1]}, "fov": %2}},
{"type": "LightRectangle", "name": "square", "params": {"transform": {"transform": [%3, 0, 0, 0, %3, 0, 0, 0, 1, 0, 0, %4]}, "intensity": %5, "invisible": true}},
{"type": "GeomStaticMesh", "name": "plane_mesh", "params": {"vertices": {"vectors": [[-100, -100, 0], [100, -100, 0], [100, 100, 0], [-100, 100, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "BRDFDiffuse", "name": "grey", "params": {"color": {"color": [%6, %6, %6]}}},
{"type": "MtlSingleBRDF", "name": "grey_mtl", "params": {"brdf": {"plugin": "grey"}}},
{"type": "Node", "name": "plane", "params": {"geometry": {"plugin": "plane_mesh"}, "material": {"plugin": "grey_mtl"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}}%7]})")
      .arg(kEyeHeight)
      .arg(kFov)
      .arg(kHalfSide)
      .arg(kLightHeight)
      .arg(kRadiance)
      .arg(kAlbedo)
      .arg(others)
      .toUtf8();
}

// The irradiance a rectangle of unit radiance parallel to the plane at
// height h gives a point below one of its corners, a and b its sides from
// there (signed: a rectangle on the other side counts negative).
double cornerIrradiance(double a, double b, double h) {
  const double ra = std::hypot(a, h), rb = std::hypot(b, h);
  return 0.5 * (a / ra * std::atan(b / ra) + b / rb * std::atan(a / rb));
}

// The radiance the plane sends up from (x, y).
double planeRadiance(double x, double y) {
  const double lo = -kHalfSide, hi = kHalfSide;
  const double e = cornerIrradiance(hi - x, hi - y, kLightHeight) - cornerIrradiance(lo - x, hi - y, kLightHeight) -
                   cornerIrradiance(hi - x, lo - y, kLightHeight) + cornerIrradiance(lo - x, lo - y, kLightHeight);
  return kAlbedo / M_PI * kRadiance * e;
}

// The mean radiance over pixel (px, py)'s footprint on the plane.
double pixelRadiance(int px, int py) {
  constexpr int kSteps = 8;
  const double half = kEyeHeight * std::tan(kFov / 2), pixel = 2 * half / kConvergenceSize;
  double sum = 0;
  for (int i = 0; i < kSteps; ++i) {
    for (int j = 0; j < kSteps; ++j) {
      sum += planeRadiance(-half + (px + (i + 0.5) / kSteps) * pixel, half - (py + (j + 0.5) / kSteps) * pixel);
    }
  }
  return sum / (kSteps * kSteps);
}

class ConvergenceProcess : public PellornProcess {
 protected:
  // The root-mean-square relative error of a still of `samples` against
  // the closed form, over its pixels, with `others` in the scene.
  double stillError(int samples, const QString& others = {}) {
    ++runs_;
    const QString scene = home.filePath(QStringLiteral("plane%1.klscene").arg(runs_));
    QFile file(scene);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(convergenceScene(others));
    file.close();
    const QString exr = home.filePath(QStringLiteral("plane%1.exr").arg(runs_));
    QByteArray out;
    EXPECT_EQ(run(console(),
                  freePortOptions() + QStringList{"-headless", "-denoiser=0", "-sceneFile", scene,
                   "-outputFile", exr,
                   QStringLiteral("-outputWidth=%1").arg(kConvergenceSize),
                   QStringLiteral("-outputHeight=%1").arg(kConvergenceSize), QStringLiteral("-samples=%1").arg(samples)},
                  &out, nullptr, 4 * runLimitMs),
              0)
        << out.toStdString();
    Imf::RgbaInputFile image(exr.toStdString().c_str());
    const Imath::Box2i window = image.dataWindow();
    const int width = window.max.x - window.min.x + 1, height = window.max.y - window.min.y + 1;
    EXPECT_EQ(width, kConvergenceSize);
    EXPECT_EQ(height, kConvergenceSize);
    if (width != kConvergenceSize || height != kConvergenceSize) return 1;
    Imf::Array2D<Imf::Rgba> pixels(height, width);
    image.setFrameBuffer(&pixels[0][0] - window.min.x - window.min.y * width, 1, static_cast<size_t>(width));
    image.readPixels(window.min.y, window.max.y);
    double squares = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const double expected = pixelRadiance(x, y), got = static_cast<float>(pixels[y][x].g);
        squares += (got - expected) * (got - expected) / (expected * expected);
      }
    }
    return std::sqrt(squares / (width * height));
  }

 private:
  int runs_ = 0;
};

TEST_F(ConvergenceProcess, APlaneUnderASquareLightConvergesFasterThanIndependentSamples) {
  const double at16 = stillError(16), at64 = stillError(64);
  EXPECT_LT(at16, 0.03);
  EXPECT_LT(at64, 0.01);
  // Four times the samples halve independent samples' error; these do far
  // better.
  EXPECT_LT(at64, at16 / 3);
}

// Lights in the list that give the plane nothing, beside the square: the
// plane's light samples all go to the square, so its green converges as it
// does under the square alone; picks spent on the others left most pixels
// at a sample without the square's light.
struct NothingCase {
  const char* name;
  const char* others;  // plug-ins, each after a comma
};

class LightsThatGiveThePlaneNothing : public ConvergenceProcess, public testing::WithParamInterface<NothingCase> {};

TEST_P(LightsThatGiveThePlaneNothing, TakeNoneOfItsLightSamples) {
  const QString others = QString::fromUtf8(GetParam().others);
  const double at16 = stillError(16, others), at64 = stillError(64, others);
  EXPECT_LT(at16, 0.03);
  EXPECT_LT(at64, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Lights, LightsThatGiveThePlaneNothing,
    testing::Values(
        // A bright spot just over the plane shining up, nearer every point
        // than the square, and a blue dome, whose light the environment's
        // own samples bring (none of it green).
        NothingCase{"SpotShiningUpAndDome", R"(,
{"type": "LightSpot", "name": "up", "params": {"transform": {"transform": [1, 0, 0, 0, -1, 0, 0, 0, -1, 0.3, 0.1, 0.2]}, "intensity": 500, "coneAngle": 0.5}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [0, 0, 1, 1]}, "intensity": 1}})"},
        // A bright lamp under the plane, which the plane hides from itself.
        NothingCase{"LampBelow", R"(,
{"type": "LightOmni", "name": "below", "params": {"intensity": 500, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0.2, -0.1, -0.3]}}})"},
        // Three deeper under it, which the tree holds below one node of
        // their own.
        NothingCase{"LampsBelow", R"(,
{"type": "LightOmni", "name": "below1", "params": {"intensity": 500, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 2.5, 0, -0.7]}}},
{"type": "LightOmni", "name": "below2", "params": {"intensity": 500, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 2.7, 0.3, -0.8]}}},
{"type": "LightOmni", "name": "below3", "params": {"intensity": 500, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 2.6, -0.3, -0.6]}}})"}),
    [](const testing::TestParamInfo<NothingCase>& info) { return std::string(info.param.name); });

}  // namespace

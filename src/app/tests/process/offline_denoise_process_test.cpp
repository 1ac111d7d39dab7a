// A headless still saved with the default settings goes through the
// denoiser the fall-back chose, at its full amount, and the log says so;
// `-denoiser=0` saves the raw image. The denoiser moves noise, not light:
// over the covered pixels, the highlights and the shadows the denoised
// still keeps the raw image's means, and it stands closer to the converged
// image than the raw still of as many samples.

#include <gtest/gtest.h>

#include <OpenEXR/ImfArray.h>
#include <OpenEXR/ImfRgbaFile.h>

#include <QFile>

#include <cmath>
#include <functional>
#include <vector>

#include "free_ports.h"
#include "pellorn_process.h"
#include "test_paths.h"

namespace {

constexpr int kWidth = 320, kHeight = 180;

// A saved still's luminance and coverage, pixel by pixel.
struct Still {
  std::vector<double> luminance;
  std::vector<bool> covered;
};

class OfflineDenoiseProcess : public PellornProcess {
 protected:
  // The sample scene at `samples` samples with `extra` arguments, and the
  // line of the log that names what the saved image went through.
  Still render(const QStringList& extra, QString& logLine, int samples = 16, int width = kWidth,
               int height = kHeight) {
    const QString exr = home.filePath(QStringLiteral("still%1.exr").arg(++runs_));
    QByteArray out;
    EXPECT_EQ(run(console(),
                  freePortOptions() + QStringList{"-headless", "-sceneFile", SAMPLE_SCENE, "-outputFile", exr,
                                                  QStringLiteral("-outputWidth=%1").arg(width),
                                                  QStringLiteral("-outputHeight=%1").arg(height),
                                                  QStringLiteral("-samples=%1").arg(samples)} +
                      extra,
                  &out, nullptr, 4 * runLimitMs),
              0)
        << out.toStdString();
    QFile log(settingsFolder() + "/debug_log.txt");
    EXPECT_TRUE(log.open(QIODevice::ReadOnly));
    logLine.clear();
    for (const QByteArray& line : log.readAll().split('\n')) {
      if (line.contains("Offline image:")) logLine = QString::fromUtf8(line);
    }
    Imf::RgbaInputFile image(exr.toStdString().c_str());
    const Imath::Box2i window = image.dataWindow();
    if (window.max.x - window.min.x + 1 != width || window.max.y - window.min.y + 1 != height) {
      ADD_FAILURE() << "the still is not " << width << " x " << height;
      return {};
    }
    Imf::Array2D<Imf::Rgba> pixels(height, width);
    image.setFrameBuffer(&pixels[0][0] - window.min.x - window.min.y * width, 1, static_cast<size_t>(width));
    image.readPixels(window.min.y, window.max.y);
    Still still;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const Imf::Rgba& p = pixels[y][x];
        still.luminance.push_back(0.2126 * p.r + 0.7152 * p.g + 0.0722 * p.b);
        still.covered.push_back(p.a > 0.5f);
      }
    }
    return still;
  }

 private:
  int runs_ = 0;
};

TEST_F(OfflineDenoiseProcess, DefaultStillIsDenoisedAndKeepsTheMeansOfEachBrightnessBand) {
  QString denoisedLine, rawLine;
  const Still denoised = render({}, denoisedLine);
  const Still raw = render({"-denoiser=0"}, rawLine);
  ASSERT_EQ(denoised.luminance.size(), raw.luminance.size());
  ASSERT_FALSE(raw.luminance.empty());
  EXPECT_TRUE(denoisedLine.contains("denoised by the Pellorn interactive denoiser")) << denoisedLine.toStdString();
  EXPECT_TRUE(rawLine.contains("not denoised")) << rawLine.toStdString();

  double changed = 0;
  for (size_t i = 0; i < raw.luminance.size(); ++i) changed += std::fabs(denoised.luminance[i] - raw.luminance[i]);
  // Both stills trace the same samples, so a still saved raw changes no
  // pixel at all; the filter moves the mean pixel by about 0.003 of
  // luminance at 16 samples.
  EXPECT_GT(changed / static_cast<double>(raw.luminance.size()), 0.001) << "the default still is the raw image";

  // The bands by the raw image's local brightness (its 3 x 3 mean, so that
  // a pixel's own noise does not pick its band).
  const auto local = [&](int x, int y) {
    double sum = 0;
    int count = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (x + dx < 0 || y + dy < 0 || x + dx >= kWidth || y + dy >= kHeight) continue;
        sum += raw.luminance[static_cast<size_t>((y + dy) * kWidth + x + dx)];
        ++count;
      }
    }
    return sum / count;
  };
  struct Band {
    const char* name;
    std::function<bool(double)> holds;
  };
  const Band bands[] = {{"covered pixels", [](double) { return true; }},
                        {"highlights", [](double l) { return l > 2; }},
                        {"shadows", [](double l) { return l < 0.3; }}};
  for (const Band& band : bands) {
    SCOPED_TRACE(band.name);
    double rawSum = 0, denoisedSum = 0;
    int pixels = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const size_t i = static_cast<size_t>(y * kWidth + x);
        if (!raw.covered[i] || !band.holds(local(x, y))) continue;
        rawSum += raw.luminance[i];
        denoisedSum += denoised.luminance[i];
        ++pixels;
      }
    }
    ASSERT_GT(pixels, 100);
    EXPECT_NEAR(denoisedSum / rawSum, 1, 0.01);
  }
}

// Against a raw still of many samples, as near the converged image as a
// test can wait for: the default still's relative RMS error is well below
// the raw one's of its 16 samples (a filter that weighs each accumulation
// into its history, or blurs highlights into their surroundings, stands
// further from it than the raw still; one held to the raw mean wherever
// their difference passes a fixed share of the noise keeps most of the
// noise: 0.92 of the raw error against this reference, where the bias
// estimated over each pixel's neighbourhood gives 0.76).
TEST_F(OfflineDenoiseProcess, DefaultStillStandsCloserToTheConvergedImageThanTheRawOne) {
  constexpr int kSmallWidth = 160, kSmallHeight = 90;
  QString line;
  const Still reference = render({"-denoiser=0"}, line, 256, kSmallWidth, kSmallHeight);
  const Still raw = render({"-denoiser=0"}, line, 16, kSmallWidth, kSmallHeight);
  const Still denoised = render({}, line, 16, kSmallWidth, kSmallHeight);
  ASSERT_FALSE(reference.luminance.empty());
  ASSERT_EQ(raw.luminance.size(), reference.luminance.size());
  ASSERT_EQ(denoised.luminance.size(), reference.luminance.size());
  double mean = 0;
  for (const double l : reference.luminance) mean += l;
  mean /= static_cast<double>(reference.luminance.size());
  const auto error = [&](const Still& still) {
    double squares = 0;
    for (size_t i = 0; i < still.luminance.size(); ++i) {
      squares += (still.luminance[i] - reference.luminance[i]) * (still.luminance[i] - reference.luminance[i]);
    }
    return std::sqrt(squares / static_cast<double>(still.luminance.size())) / mean;
  };
  EXPECT_LT(error(denoised), 0.85 * error(raw)) << "raw " << error(raw) << ", denoised " << error(denoised);
}

}  // namespace

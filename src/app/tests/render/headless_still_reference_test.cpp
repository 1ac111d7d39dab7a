// A headless still of the bundled sample is the image the renderer made
// before its speed changes: changes that only make rendering faster keep
// every sample's rays, shading and post-processing as they were. So is the
// still with the light cache off, whatever the cache does when it is on.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>

#include "free_ports.h"
#include "pellorn_process.h"
#include "test_paths.h"

namespace {

class HeadlessStillReference : public PellornProcess, public testing::WithParamInterface<QStringList> {};

TEST_P(HeadlessStillReference, SampleSceneStillMatchesTheReferenceImage) {
  const QImage reference(HEADLESS_STILL_REFERENCE);
  ASSERT_FALSE(reference.isNull());
  const QString image = home.filePath("still.png");
  QByteArray out;
  ASSERT_EQ(run(console(),
                freePortOptions() + QStringList{"-headless", "-sceneFile", SAMPLE_SCENE, "-outputFile", image,
                 "-outputWidth=160", "-outputHeight=90", "-samples=4"} + GetParam(),
                &out, nullptr, 4 * runLimitMs),
            0)
      << out.toStdString();
  const QImage still = QImage(image).convertToFormat(reference.format());
  ASSERT_EQ(still.size(), reference.size());
  // Bit for bit on the processor the reference came from; kernels that take
  // other vector paths on other processors may round a last bit otherwise,
  // which moves an 8-bit channel by a level now and then, never more. A
  // changed sample sequence or a skipped pass moves most pixels by far more.
  int largest = 0;
  long long total = 0, changed = 0;
  for (int y = 0; y < still.height(); ++y) {
    for (int x = 0; x < still.width(); ++x) {
      const QRgb a = still.pixel(x, y), b = reference.pixel(x, y);
      const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
      largest = std::max(largest, d);
      total += d;
      changed += d != 0 ? 1 : 0;
    }
  }
  const long long pixels = static_cast<long long>(still.width()) * still.height();
  EXPECT_LE(largest, 2) << changed << " of " << pixels << " pixels differ";
  EXPECT_LE(changed * 100, pixels) << "more than 1% of the pixels differ";
  EXPECT_LE(total, pixels / 50);
}

INSTANTIATE_TEST_SUITE_P(AsStartedAndWithoutTheLightCache, HeadlessStillReference,
                         testing::Values(QStringList{}, QStringList{"-lightCache=0"}));

}  // namespace

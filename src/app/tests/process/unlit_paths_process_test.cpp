// Headless stills of the bundled sample at one sample: a path that has found
// no light yet goes on, so a pixel is black only where its path ran out of
// bounces with nothing lit left to reach.

#include <gtest/gtest.h>

#include <QFile>

#include <string>
#include <vector>

#include "headless_scene_render.h"
#include "test_paths.h"

namespace {

class UnlitPaths : public HeadlessSceneRender {};

// Russian roulette spares the paths that have found no light: through the
// glass onto the floor in its shadow, which the glass's shadow rays do not
// reach, and between the gold torus and the floor, such a path goes on to
// the light. Those left exactly black ran out of bounces (inside the glass,
// between the torus, the boxes and the floor), as Cycles with the same
// bounces leaves them: 65 of the 33,629 pixels the scene covers at this
// size, Cycles 417; 168 when the roulette ended unlit paths.
TEST_F(UnlitPaths, OneSampleOfTheSampleIsBlackOnlyWherePathsRanOutOfBounces) {
  QFile sample(QString::fromUtf8(SAMPLE_SCENE));
  ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
  constexpr int kWidth = 320, kHeight = 180;
  const std::map<std::string, std::vector<float>> c =
      renderedChannels(sample.readAll(), {}, 1, kWidth, kHeight, {"-denoiser=0"});
  ASSERT_EQ(c.count("A"), 1u);
  int covered = 0, black = 0;
  for (size_t i = 0; i < c.at("A").size(); ++i) {
    if (!(c.at("A")[i] > 0)) continue;
    ++covered;
    black += c.at("R")[i] == 0 && c.at("G")[i] == 0 && c.at("B")[i] == 0 ? 1 : 0;
  }
  EXPECT_GT(covered, kWidth * kHeight / 2);
  EXPECT_LE(black, 100) << "of " << covered;
}

}  // namespace

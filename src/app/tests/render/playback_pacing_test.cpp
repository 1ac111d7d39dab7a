// Which presented images the viewport shows during and after playback: an
// image shows only while the bar is near the pose it holds, a frame that
// drew nothing of its own holds the pose of the image drawn before it, and
// a slow renderer does not widen how far behind an image may be.
#include "app/render/viewport/playback_pacing.h"

#include <gtest/gtest.h>

#include <QThread>

#include <string>
#include <vector>

namespace {

// One timeline frame at 24 frames per second.
constexpr double kPacingTestStep = 1.0 / 24.0;

struct PacedFrame {
  double time;
  bool playing;
  bool drew;
};

struct PacingCase {
  std::string name;
  // Frames started and presented in order, presents numbered from 1.
  std::vector<PacedFrame> frames;
  // Asked for the last present.
  double barTime;
  bool playing;
  bool shows;
};

class PlaybackPacingTest : public testing::TestWithParam<PacingCase> {};

TEST_P(PlaybackPacingTest, ShowsOnlyImagesOfThePoseAtTheBar) {
  const PacingCase& c = GetParam();
  PlaybackPacing pacing;
  uint64_t present = 0;
  for (const PacedFrame& frame : c.frames) {
    pacing.frameStarted(++present, frame.time, frame.playing);
    pacing.framePresented(frame.drew);
    pacing.rendererIdle();
  }
  EXPECT_EQ(pacing.shows(present, c.barTime, kPacingTestStep, 1.0, c.playing), c.shows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaybackPacingTest,
    testing::Values(
        PacingCase{"StillImageWhileStill", {{2.0, false, true}}, 2.0, false, true},
        PacingCase{"PlayingImageAtTheBar", {{2.0, false, true}, {0.5, true, true}}, 0.55, true, true},
        PacingCase{"PlayingImageTheBarLeft", {{0.5, true, true}}, 0.8, true, false},
        // Play started at the end: the first frame began a new
        // accumulation and presents the still image of the end pose.
        PacingCase{"UndrawnFrameHoldsTheEndPose", {{2.0, false, true}, {0.0, true, false}}, 0.0, true, false},
        PacingCase{"UndrawnFrameAfterAPlayingOne", {{0.5, true, true}, {0.9, true, false}}, 0.9, true, false},
        PacingCase{"UndrawnFrameNearTheLastDrawn", {{0.5, true, true}, {0.55, true, false}}, 0.55, true, true},
        // Still frames before playback are not shown once it plays.
        PacingCase{"StillImageOnceItPlays", {{2.0, false, true}}, 0.0, true, false},
        // After playback ends, a late image of a pose the bar left is not
        // shown, one of the pose it stopped at is.
        PacingCase{"LatePlayingImageAfterTheStop", {{1.5, true, true}}, 2.0, false, false},
        PacingCase{"LastPlayingImageAtTheStop", {{1.99, true, true}}, 2.0, false, true}),
    [](const testing::TestParamInfo<PacingCase>& info) { return info.param.name; });

// A renderer slower than a step does not let images of poses further
// behind show: however long the frames take, two steps and one more.
TEST(PlaybackPacingSlowRenderer, AllowsAtMostThreeStepsBehind) {
  PlaybackPacing pacing;
  // A frame's time runs from its start to the renderer's idle: each of
  // these takes more than two steps.
  for (uint64_t present = 1; present <= 4; ++present) {
    pacing.frameStarted(present, 0.5, true);
    pacing.framePresented(true);
    QThread::msleep(100);
    pacing.rendererIdle();
  }
  EXPECT_TRUE(pacing.shows(4, 0.5 + 2.9 * kPacingTestStep, kPacingTestStep, 1.0, true));
  EXPECT_FALSE(pacing.shows(4, 0.5 + 3.1 * kPacingTestStep, kPacingTestStep, 1.0, true));
}

}  // namespace

#include "kldx/post/auto_exposure.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kldx::AutoExposureDispatch;
using kldx::AutoExposureRing;

TEST(AutoExposureDispatches, ShrinkByEightAndFourUntilOneGroup) {
  const std::vector<AutoExposureDispatch> hd = kldx::autoExposureDispatches(1920, 1080);
  const std::vector<AutoExposureDispatch> expected{{240, 270, 1920, 1080, false}, {30, 68, 240, 270, false},
                                                   {4, 17, 30, 68, false},        {1, 5, 4, 17, false},
                                                   {1, 2, 1, 5, false},           {1, 1, 1, 2, true}};
  EXPECT_EQ(hd, expected);
  EXPECT_TRUE(kldx::autoExposureDispatches(1, 1).empty());
  EXPECT_TRUE(kldx::autoExposureDispatches(0, 0).empty());
  EXPECT_EQ(kldx::autoExposureDispatches(8, 4), (std::vector<AutoExposureDispatch>{{1, 1, 8, 4, true}}));
}

// A ring after `frames` interactive frames stamped `stepMs` apart.
AutoExposureRing ringOf(int32_t frames, int64_t stepMs) {
  AutoExposureRing ring;
  for (int32_t i = 0; i < frames; ++i) {
    ring.stamp(i * stepMs);
    ring.advance(false, 0.0f, false);
  }
  return ring;
}

TEST(AutoExposureRingTest, FramesInsideTheWindow) {
  struct Case {
    const char* what;
    int32_t frames;
    int64_t stepMs;
    bool offline;
    float window, frameRate;
    int32_t n;
  };
  const Case cases[] = {
      {"empty", 0, 10, false, 1.0f, 30.0f, 1},
      {"no window, interactive", 50, 10, false, 0.0f, 30.0f, 1},
      {"no window, offline", 50, 10, true, 0.0f, 30.0f, 1},
      {"offline at 30 fps, few frames", 12, 10, true, 1.0f, 30.0f, 12},
      {"offline at 30 fps, many frames", 100, 10, true, 1.0f, 30.0f, 30},
      // Stamps 0, 100, ... 900 ms and this frame's at 950 ms: those younger
      // than 500 ms are 500 to 900 and this frame's.
      {"interactive half second", 10, 100, false, 0.5f, 0.0f, 6},
      {"interactive, all recent", 10, 1, false, 1.0f, 0.0f, 10},
  };
  for (const Case& c : cases) {
    AutoExposureRing ring = ringOf(c.frames, c.stepMs);
    // This frame's stamp, as the chain takes it before asking.
    const int64_t now = c.frames > 0 ? (c.frames - 1) * c.stepMs + c.stepMs / 2 : 0;
    ring.stamp(now);
    EXPECT_EQ(ring.frameCount(now, c.offline, c.window, c.frameRate), c.n) << c.what;
  }
}

TEST(AutoExposureRingTest, WrapsAfterItsEntriesAndHoldsStillInSequenceFrames) {
  AutoExposureRing ring = ringOf(AutoExposureRing::kEntries, 1);
  EXPECT_EQ(ring.count(), AutoExposureRing::kEntries);
  EXPECT_EQ(ring.writeIndex(), 0);
  ring.advance(false, 0.0f, false);
  EXPECT_EQ(ring.count(), AutoExposureRing::kEntries);
  EXPECT_EQ(ring.writeIndex(), 1);
  // Offline frames of a sequence move the ring at their first sample only.
  ring.advance(true, 24.0f, false);
  EXPECT_EQ(ring.writeIndex(), 1);
  ring.advance(true, 24.0f, true);
  EXPECT_EQ(ring.writeIndex(), 2);
  // A still (no frame rate) moves it every frame.
  ring.advance(true, 0.0f, false);
  EXPECT_EQ(ring.writeIndex(), 3);
  ring.reset();
  EXPECT_EQ(ring.count(), 0);
  EXPECT_EQ(ring.writeIndex(), 0);
}

}  // namespace

#include "kutils/files/mesh_file_frame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using KUtils::computeMeshFileFrame;

struct FrameCase {
  double time;
  int32_t type;
  int32_t start;
  int32_t length;
  double offset;
  double speed;
  double frame;
  double rate;
};

TEST(MeshFileFrame, MapsTimesByPlaybackType) {
  const FrameCase cases[] = {
      // Loop: wraps into start .. start + length, also before the start.
      {17, KUtils::kPlaybackLoop, 10, 5, 0, 1, 12, 1},
      {8, KUtils::kPlaybackLoop, 10, 5, 0, 1, 13, 1},
      {10, KUtils::kPlaybackLoop, 10, 5, 0, 1, 10, 1},
      {12.5, KUtils::kPlaybackLoop, 10, 5, 1, 2, 11, 2},
      // Any unknown type loops.
      {17, 7, 10, 5, 0, 1, 12, 1},
      {17, -1, 10, 5, 0, 1, 12, 1},
      // Once: held on the last frame after the end and on the first before.
      {30, KUtils::kPlaybackOnce, 10, 5, 0, 1, 14, 1},
      {17, KUtils::kPlaybackOnce, 10, 5, 0, 1, 14, 1},
      {5, KUtils::kPlaybackOnce, 10, 5, 0, 1, 10, 1},
      {12.25, KUtils::kPlaybackOnce, 10, 5, 0, 1, 12.25, 1},
      // Ping-pong: period 2 x length - 2; the way back runs at minus the speed.
      {17, KUtils::kPlaybackPingPong, 10, 5, 0, 1, 11, -1},
      {15, KUtils::kPlaybackPingPong, 10, 5, 0, 1, 13, -1},
      {14, KUtils::kPlaybackPingPong, 10, 5, 0, 1, 14, 1},
      {9, KUtils::kPlaybackPingPong, 10, 5, 0, 1, 11, -1},
      // With speed 2 the start frame is scaled too: 4 + 2 x 10.
      {12, KUtils::kPlaybackPingPong, 10, 5, 0, 2, 24, 2},
      // Still: start + offset clamped to 0 .. length - 1, whatever the time.
      {100, KUtils::kPlaybackStill, 10, 5, 2, 1, 4, 0},
      {100, KUtils::kPlaybackStill, 1, 5, 2, 1, 3, 0},
      {100, KUtils::kPlaybackStill, 0, 5, -3, 1, 0, 0},
      // Too short to cycle: the start frame, never NaN.
      {17, KUtils::kPlaybackLoop, 10, 0, 0, 1, 10, 1},
      {17, KUtils::kPlaybackLoop, 10, -3, 0, 1, 10, 1},
      {17, KUtils::kPlaybackPingPong, 10, 1, 0, 1, 10, 1},
      {17, KUtils::kPlaybackPingPong, 10, 0, 0, 1, 10, 1},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "time " << c.time << " type " << c.type << " length " << c.length);
    double rate = 123;
    const double frame = computeMeshFileFrame(c.time, c.type, c.start, c.length, c.offset, c.speed, &rate);
    EXPECT_FALSE(std::isnan(frame));
    EXPECT_DOUBLE_EQ(frame, c.frame);
    EXPECT_DOUBLE_EQ(rate, c.rate);
    // The rate output is optional and does not change the frame.
    EXPECT_DOUBLE_EQ(computeMeshFileFrame(c.time, c.type, c.start, c.length, c.offset, c.speed), frame);
  }
}

}  // namespace

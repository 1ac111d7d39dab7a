/*
 * Feeds hand-made Stype datagrams straight to isValidPacket and parsePacket, with no socket
 * involved. Acceptance depends on length and first byte; a wrong checksum passes that step and
 * shows up only in the decoded record. Fixtures supply whole packets, and single bytes are
 * overwritten where a test needs a variation.
 */
#include "stype_tracker.h"

#include <gtest/gtest.h>

#include "tracker_test_support.h"

namespace Morvo::Rimba {
namespace {

using Testing::Bytes;
using Testing::fixture;

TEST(StypeCameraTracker, AcceptsOnlySixtySevenBytesStartingWith0F) {
  Testing::TrackerUnderTest<StypeCameraTracker> tracker;
  const Bytes good = fixture("stype_pose.hex");
  ASSERT_EQ(good.size(), 67u);
  Bytes longer = good;
  longer.push_back(0);
  tracker.expectAcceptance({
      {"fixture", good, true},
      {"66 bytes", Bytes(good.begin(), good.end() - 1), false},
      {"68 bytes", longer, false},
      {"header 10", Testing::changed(good, 0, 0x10), false},
  });
}

TEST(StypeCameraTracker, TurnsMetresWithYUpIntoMillimetresWithZUp) {
  // Position (1, 2, 3) m: y = cos90f * 2000 - 3000 and z = 2000 + cos90f * 3000
  // in single precision with one rounding each, where cos90f is the float
  // cosine of 90 degrees (-4.371139e-8, not 0).
  const struct {
    const char* file;
    // Both rows differ only in the last value: a checksum mismatch sets errorFlags to 1 while
    // pose, timecode and counter are still decoded. With no tolerance given, floats must match
    // exactly. Just below 2000 floats lie about 0.000122 apart, so the cosine term of -0.000131
    // moves z down one step, whereas at -3000 its share is rounded away.
    Testing::Decoded expected;
  } cases[] = {
      {"stype_pose.hex", {"0", 45.0f, -10.0f, 0.5f, 1000.0f, -3000.0f, 1999.9998779296875f, 60.0f, 10, 0, 12, 25, 7, 0}},
      {"stype_pose_bad_checksum.hex",
       {"0", 45.0f, -10.0f, 0.5f, 1000.0f, -3000.0f, 1999.9998779296875f, 60.0f, 10, 0, 12, 25, 7, 1}},
  };
  Testing::TrackerUnderTest<StypeCameraTracker> tracker;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes bytes = fixture(c.file);
    ASSERT_TRUE(tracker.accepts(bytes));
    Testing::expectDecoded(tracker.parse(bytes), c.expected);
  }
}

// The three bytes form a 24-bit word with b2 lowest, split from the top into 5 bits of hours, 6 of
// minutes, 6 of seconds and 7 of frames. The first row gives 0x500619, or 01010 000000 001100
// 0011001, which reads 10, 0, 12, 25.
TEST(StypeCameraTracker, SplitsTheTimecodeWord) {
  Testing::TrackerUnderTest<StypeCameraTracker> tracker;
  Bytes bytes = fixture("stype_pose.hex");
  const struct {
    uint8_t b2, b3, b4;
    int hours, minutes, seconds, frames;
  } cases[] = {
      {0x19, 0x06, 0x50, 10, 0, 12, 25},
      {0xFF, 0xFF, 0xFF, 31, 63, 63, 127},  // every field at its widest
      {0x80, 0x20, 0x08, 1, 1, 1, 0},       // the lowest bit of hours, minutes and seconds
  };
  for (const auto& c : cases) {
    bytes[2] = c.b2;
    bytes[3] = c.b3;
    bytes[4] = c.b4;
    // The checksum is not renewed after the bytes change, so errorFlags is left out of the
    // comparison.
    const CameraTrackingRecord record = tracker.parse(bytes);
    EXPECT_EQ(record.tcHours, c.hours);
    EXPECT_EQ(record.tcMinutes, c.minutes);
    EXPECT_EQ(record.tcSeconds, c.seconds);
    EXPECT_EQ(record.tcFrames, c.frames);
  }
}

}  // namespace
}  // namespace Morvo::Rimba

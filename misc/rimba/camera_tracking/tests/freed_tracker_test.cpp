/*
 * Runs the FreeD tracker over fixture packets and checks acceptance, decoded values, frame
 * counters and the reset of the record. The counters live in the tracker, one per camera, so a
 * test either takes a fresh tracker or fixes the order of its packets. A wrong checksum does not
 * reject a packet: it shows as errorFlags 1 beside normally decoded fields.
 */
#include "freed_tracker.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tracker_test_support.h"

namespace Morvo::Rimba {
namespace {

using Testing::Bytes;
using Testing::changed;
using Testing::fixture;

TEST(FreeDCameraTracker, AcceptsOnlyTwentyNineBytesStartingWithD1) {
  Testing::TrackerUnderTest<FreeDCameraTracker> tracker;
  const Bytes good = fixture("freed_camera3.hex");
  // The cases below add or remove one byte, so they mean 30 and 28 only if the fixture has exactly
  // 29.
  ASSERT_EQ(good.size(), 29u);
  Bytes longer = good;
  longer.push_back(0);
  tracker.expectAcceptance({
      {"fixture", good, true},
      {"28 bytes", Bytes(good.begin(), good.end() - 1), false},
      {"30 bytes", longer, false},
      {"type D0", changed(good, 0, 0xD0), false},
      {"empty", Bytes{}, false},
  });
}

TEST(FreeDCameraTracker, DecodesFixedPointFieldsAndChecksum) {
  // Angles are signed 24-bit values over 32768 and positions over 64: 800000 is -8388608, which
  // gives -256 degrees or a position of -131072.
  const struct {
    const char* file;
    Testing::Decoded expected;
  } cases[] = {
      {"freed_camera3.hex", {"3", 10.5f, -20.25f, 0.0f, 1000.0f, -250.5f, 1500.0f, 0.0f, 0, 0, 0, 0, 0, 0}},
      {"freed_camera3_bad_checksum.hex",
       {"3", 10.5f, -20.25f, 0.0f, 1000.0f, -250.5f, 1500.0f, 0.0f, 0, 0, 0, 0, 0, 1}},
      // FFFFFF is -1/32768 degree, 800000 the most negative value of each
      // scale, 7FFFFF the most positive.
      {"freed_camera7_extremes.hex",
       {"7", -1.0f / 32768.0f, -256.0f, 8388607.0f / 32768.0f, -131072.0f, 1.0f / 64.0f, 8388607.0f / 64.0f, 0.0f, 0, 0,
        0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A fresh tracker per case, so every counter starts at 0.
    Testing::TrackerUnderTest<FreeDCameraTracker> tracker;
    const Bytes bytes = fixture(c.file);
    // Holds for the bad checksum as well, since acceptance looks at length and first byte.
    ASSERT_TRUE(tracker.accepts(bytes));
    Testing::expectDecoded(tracker.parse(bytes), c.expected);
  }
}

TEST(FreeDCameraTracker, CountsPacketsPerCameraEvenWithBadChecksums) {
  Testing::TrackerUnderTest<FreeDCameraTracker> tracker;
  const Bytes camera3 = fixture("freed_camera3.hex");
  const Bytes camera3Bad = fixture("freed_camera3_bad_checksum.hex");
  const Bytes camera7 = fixture("freed_camera7_extremes.hex");
  const struct {
    const Bytes* bytes;
    uint32_t counter;
    uint32_t errorFlags;
  } sequence[] = {
      {&camera3, 0, 0}, {&camera3, 1, 0}, {&camera7, 0, 0}, {&camera3Bad, 2, 1}, {&camera3, 3, 0}, {&camera7, 1, 0},
  };
  // The order matters, as a counter depends on the steps before it: the bad packet of camera 3
  // takes number 2 and the next good one 3, while camera 7 counts on its own.
  for (const auto& step : sequence) {
    const CameraTrackingRecord record = tracker.parse(*step.bytes);
    EXPECT_EQ(record.frameCounter, step.counter) << record.cameraName;
    EXPECT_EQ(record.errorFlags, step.errorFlags) << record.cameraName;
  }
  // Stopping and starting does not clear the counts.
  tracker->stopTracking();
  EXPECT_EQ(tracker.parse(camera7).frameCounter, 2u);
}

TEST(FreeDCameraTracker, ResetsTheRecordAndStampsTheTime) {
  Testing::TrackerUnderTest<FreeDCameraTracker> tracker;
  CameraTrackingRecord record;
  // A non-zero fill makes a field that parsing leaves untouched show up in the checks below.
  std::memset(&record, 0xAB, sizeof record);
  const Bytes bytes = fixture("freed_camera3.hex");
  const auto now = [] {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  };
  const uint64_t before = now();
  tracker->parsePacket(record, bytes.data(), 29);
  const uint64_t after = now();
  // Two characters are compared so that the terminator is checked along with the digit.
  EXPECT_EQ(std::string(record.cameraName, 2), std::string("3\0", 2));
  for (size_t i = 2; i < sizeof record.cameraName; ++i) ASSERT_EQ(record.cameraName[i], 0) << i;
  for (char c : record.sender) ASSERT_EQ(c, 0);
  // The bounds are inclusive because all three readings can fall in the same millisecond.
  EXPECT_GE(record.timestampMs, before);
  EXPECT_LE(record.timestampMs, after);
  EXPECT_EQ(record.hfov, 0.0f);
  // The fields are unsigned, so a sum of 0 means that all four are 0.
  EXPECT_EQ(record.tcHours + record.tcMinutes + record.tcSeconds + record.tcFrames, 0);
}

}  // namespace
}  // namespace Morvo::Rimba

/*
 * Feeds JSON text and fixture datagrams to the LONET tracker and checks acceptance, reading by
 * length, the change of axes, the poles, and name and timecode. Most cases wrap a few members into
 * a complete datagram, so a case shows just what it varies. Nothing carries over from one datagram
 * to the next, so one tracker serves all cases of a test. A refused member is recognised by the
 * reset values: name "0" and zeros.
 */
#include "lonet_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tracker_test_support.h"

namespace Morvo::Rimba {
namespace {

using Testing::Bytes;
using Testing::fixture;
using Testing::textBytes;

// The members go inside the transform object, and the two closing braces end it and the root; an
// empty string gives {"camera_transform_data":{}}.
std::string datagram(const std::string& members) { return R"({"camera_transform_data":{)" + members + "}}"; }

// Acceptance asks for no particular member, so an empty transform passes. The text cut to 20
// characters ends inside the key and fails as JSON.
TEST(LONETCameraTracker, AcceptsOnlyARootObjectWithATransformObject) {
  Testing::TrackerUnderTest<LONETCameraTracker> tracker;
  tracker.expectAcceptance({
      {"fixture", fixture("lonet_pose.json"), true},
      {"with byte-order mark", fixture("lonet_bom.hex"), true},
      {"empty transform", textBytes(datagram("")), true},
      {"not JSON", textBytes("camera 1 at 10,20"), false},
      {"root array", textBytes(R"([{"camera_transform_data":{}}])"), false},
      {"transform a string", textBytes(R"({"camera_transform_data":"x"})"), false},
      {"transform missing", textBytes(R"({"camera":{}})"), false},
      {"trailing text", textBytes(datagram("") + " x"), false},
      {"cut short", textBytes(datagram("").substr(0, 20)), false},
      // Each byte of the mark is skipped when it comes in its place.
      {"first two bytes of the mark", textBytes("\xEF\xBB" + datagram("")), true},
      {"mark bytes out of order", textBytes("\xBB\xEF" + datagram("")), false},
      {"empty", Bytes{}, false},
  });
}

TEST(LONETCameraTracker, ReadsOnlyTheGivenLength) {
  // The text goes on past the length: only the first part is the datagram.
  Testing::TrackerUnderTest<LONETCameraTracker> tracker;
  // The valid document is followed by text that would be an error if the parser went on to it.
  const std::string whole = datagram(R"("cameraName":"A")") + "  garbage";
  const std::string part = datagram(R"("cameraName":"A")");
  // Called on the tracker directly, because the length passed has to be shorter than the buffer.
  EXPECT_TRUE(tracker->isValidPacket(reinterpret_cast<const uint8_t*>(whole.data()), static_cast<int32_t>(part.size())));
  // Cut inside the document it no longer parses.
  EXPECT_FALSE(tracker->isValidPacket(reinterpret_cast<const uint8_t*>(whole.data()), static_cast<int32_t>(part.size() - 1)));
}

TEST(LONETCameraTracker, ConvertsThePoseIntoTheSystemsAxes) {
  // A quaternion holds the sine and cosine of half the angle: s45 serves as both for a turn of 90
  // degrees, while s15 and c15 make one of 30.
  const float s45 = std::sqrt(0.5f);
  const float s15 = std::sin(15.0f * 3.14159265f / 180.0f);
  const float c15 = std::cos(15.0f * 3.14159265f / 180.0f);
  // Six decimals are written, so 0.7071068 becomes 0.707107 and the straight cases reach about
  // 1.0000006 in size, past the pole threshold.
  const auto number = [](float v) { return std::to_string(v); };
  // Position 1, 2, 3 comes out as 20, 10, 30: x and y change places and centimetres become
  // millimetres. A wrong element count affects its own array alone, so two position elements still
  // leave a pan of 90, and three orientation elements still leave the position.
  const struct {
    const char* name;
    std::string members;
    float pan, tilt, roll, x, y, z;
  } cases[] = {
      {"identity", R"("position":[1,2,3],"orientation":[0,0,0,1])", 0, 0, 0, 20, 10, 30},
      {"about z", R"("position":[0,0,0],"orientation":[0,0,)" + number(s45) + "," + number(s45) + "]", 90, 0, 0, 0, 0, 0},
      {"about y", R"("position":[0,0,0],"orientation":[0,)" + number(s15) + ",0," + number(c15) + "]", 0, -30, 0, 0, 0, 0},
      {"about x", R"("position":[0,0,0],"orientation":[)" + number(s15) + ",0,0," + number(c15) + "]", 0, 0, -30, 0, 0, 0},
      {"straight down", R"("position":[0,0,0],"orientation":[0,)" + number(s45) + ",0," + number(s45) + "]", 0, -90, 0,
       0, 0, 0},
      {"straight up", R"("position":[0,0,0],"orientation":[0,)" + number(-s45) + ",0," + number(s45) + "]", 0, 90, 0,
       0, 0, 0},
      {"two position elements", R"("position":[1,2],"orientation":[0,0,)" + number(s45) + "," + number(s45) + "]", 90,
       0, 0, 0, 0, 0},
      {"three orientation elements", R"("position":[1,2,3],"orientation":[1,0,0])", 0, 0, 0, 20, 10, 30},
      {"text elements read as 0", R"("position":["1",2,null],"orientation":[0,0,0,true])", 0, 0, 0, 20, 0, 0},
      {"nested elements read as 0", R"("position":[[1],{},3],"orientation":[0,0,0,1])", 0, 0, 0, 0, 0, 30},
  };
  Testing::TrackerUnderTest<LONETCameraTracker> tracker;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = textBytes(datagram(c.members));
    ASSERT_TRUE(tracker.accepts(bytes));
    const CameraTrackingRecord record = tracker.parse(bytes);
    // Angles get a tolerance because the quaternion was rounded in the text and passes through
    // trigonometry.
    EXPECT_NEAR(record.pan, c.pan, 1e-3f);
    EXPECT_NEAR(record.tilt, c.tilt, 1e-3f);
    EXPECT_NEAR(record.roll, c.roll, 1e-3f);
    // Positions can be compared exactly: small whole numbers times 10, combined with matrix
    // entries of 0 and 1, have no rounding in single precision.
    EXPECT_EQ(record.x, c.x);
    EXPECT_EQ(record.y, c.y);
    EXPECT_EQ(record.z, c.z);
    EXPECT_EQ(record.hfov, 0.0f);
    // LONET parsing sets neither a counter nor error flags, so both keep their reset values.
    EXPECT_EQ(record.frameCounter, 0u);
    EXPECT_EQ(record.errorFlags, 0u);
  }
}

TEST(LONETCameraTracker, PolesGiveExactlyNinetyDegreesOfTilt) {
  Testing::TrackerUnderTest<LONETCameraTracker> tracker;
  // The quaternion is not normalised: (0, +-1, 0, 1) puts the converted
  // matrix's element [1][2] at -+2, past either threshold, and tilt comes from
  // single-precision pi/2 alone.
  const CameraTrackingRecord down = tracker.parse(textBytes(datagram(R"("position":[0,0,0],"orientation":[0,1,0,1])")));
  const CameraTrackingRecord up = tracker.parse(textBytes(datagram(R"("position":[0,0,0],"orientation":[0,-1,0,1])")));
  // Exact equality is intended: asin of a value such as 2 would give no number, so the result
  // shows that the pole branch was taken.
  EXPECT_EQ(down.tilt, -90.0f);
  EXPECT_EQ(up.tilt, 90.0f);
  EXPECT_EQ(down.roll, 0.0f);
  EXPECT_EQ(up.roll, 0.0f);
}

TEST(LONETCameraTracker, TakesNameAndTimecode) {
  // Longer than the record's field, which keeps 127 characters and a terminator.
  const std::string longName(200, 'n');
  // A timecode is taken whole or not at all: one field of three digits or with a letter leaves all
  // four at 0. Empty fields do not count, so 1::2:3:4 still has four, and the minute -1 is stored
  // in an unsigned byte as 255.
  const struct {
    const char* name;
    std::string members;
    std::string cameraName;
    int hours, minutes, seconds, frames;
  } cases[] = {
      {"plain", R"("cameraName":"CamA","timecode":"10:00:12:25")", "CamA", 10, 0, 12, 25},
      {"empty field skipped", R"("timecode":"1::2:3:4")", "0", 1, 2, 3, 4},
      {"three fields", R"("timecode":"10:00:12")", "0", 0, 0, 0, 0},
      {"three-digit field", R"("timecode":"10:00:12:250")", "0", 0, 0, 0, 0},
      {"fifth field ignored", R"("timecode":"01:02:03:04:05")", "0", 1, 2, 3, 4},
      {"signed fields", R"("timecode":"+1:-1:2:3")", "0", 1, 255, 2, 3},
      {"letters", R"("timecode":"1a:00:00:00")", "0", 0, 0, 0, 0},
      {"timecode a number", R"("timecode":10001225)", "0", 0, 0, 0, 0},
      {"long name cut", R"("cameraName":")" + longName + "\"", longName.substr(0, 127), 0, 0, 0, 0},
      {"name with NUL", R"("cameraName":"ab\u0000cd")", "ab", 0, 0, 0, 0},
      {"name a number", R"("cameraName":5)", "0", 0, 0, 0, 0},
  };
  Testing::TrackerUnderTest<LONETCameraTracker> tracker;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CameraTrackingRecord record = tracker.parse(textBytes(datagram(c.members)));
    EXPECT_EQ(std::string(record.cameraName), c.cameraName);
    EXPECT_EQ(record.tcHours, c.hours);
    EXPECT_EQ(record.tcMinutes, c.minutes);
    EXPECT_EQ(record.tcSeconds, c.seconds);
    EXPECT_EQ(record.tcFrames, c.frames);
  }
}

TEST(LONETCameraTracker, DecodesTheFixtures) {
  // The values stand in the order name, pan, tilt, roll, x, y, z, field of view, the four timecode
  // parts, frame counter and error flags. An x of -5 comes from a sender's y of -0.5 centimetres.
  const struct {
    const char* file;
    Testing::Decoded expected;
  } cases[] = {
      {"lonet_pose.json", {"CamA", 0, 0, 0, 20, 10, 30, 0, 10, 0, 12, 25, 0, 0}},
      {"lonet_bom.hex", {"CamB", 0, 0, 0, -5, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  Testing::TrackerUnderTest<LONETCameraTracker> tracker;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Testing::expectDecoded(tracker.parse(fixture(c.file)), c.expected, 1e-4f);
  }
}

}  // namespace
}  // namespace Morvo::Rimba

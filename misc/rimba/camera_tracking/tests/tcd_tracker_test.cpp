/*
 * Checks the TCD checksum on its own, then which datagrams the tracker accepts, then what it
 * decodes from them. The decoded position is not always the transmitted one: from 128 bytes on, a
 * lens offset shifts it along the viewing direction given by pan and tilt. Packets altered by a
 * test need a new checksum from tcdCrc16 if their errorFlags are to stay 0.
 */
#include "tcd_tracker.h"

#include <gtest/gtest.h>

#include <string>

#include "tracker_test_support.h"

namespace Morvo::Rimba {
namespace {

using Testing::Bytes;
using Testing::changed;
using Testing::fixture;

TEST(TCDCrc16, MatchesTheProtocolsCheckValues) {
  const struct {
    std::string text;
    uint16_t crc;
  } cases[] = {
      {"123456789", 0xBCDD},
      {"abc", 0x1CE9},
      {"", 0x0000},
  };
  for (const auto& c : cases) {
    // The length is passed separately, so the function does not look for a terminating zero; the
    // text is viewed as unsigned bytes without being copied.
    EXPECT_EQ(tcdCrc16(reinterpret_cast<const uint8_t*>(c.text.data()), static_cast<int32_t>(c.text.size())), c.crc)
        << c.text;
  }
}

// Unlike Stype, the length is a minimum, so 55 bytes fail while 56, 128 and 509 pass. Byte 0 must
// be 0x02 and byte 2 may go up to 0x7F. The changed packets keep their old checksum, since
// acceptance does not depend on it.
TEST(TCDCameraTracker, AcceptsFiftySixBytesOrMoreOfType02WithASmallFlag) {
  Testing::TrackerUnderTest<TCDCameraTracker> tracker;
  const Bytes good = fixture("tcd_56.hex");
  ASSERT_EQ(good.size(), 56u);
  tracker.expectAcceptance({
      {"56 bytes", good, true},
      {"55 bytes", Bytes(good.begin(), good.end() - 1), false},
      {"type 01", changed(good, 0, 0x01), false},
      {"flag 7F", changed(good, 2, 0x7F), true},
      {"flag 80", changed(good, 2, 0x80), false},
      {"128 bytes", fixture("tcd_128_lens.hex"), true},
      {"largest datagram", changed(Bytes(509, 0), 0, 0x02), true},
  });
}

TEST(TCDCameraTracker, DecodesPoseTimecodeAndLensBlock) {
  const struct {
    const char* file;
    Testing::Decoded expected;
    // Zero demands exact equality. Only the row panned by 90 degrees allows 1e-4, because its
    // shift passes through a sine and cosine whose float results are not exact.
    float tolerance;
  } cases[] = {
      {"tcd_56.hex", {"5", 30.0f, -5.0f, 1.0f, 100.0f, 200.0f, 300.0f, 0.0f, 10, 0, 12, 25, 1234, 0}, 0.0f},
      {"tcd_56_swapped_crc.hex", {"5", 30.0f, -5.0f, 1.0f, 100.0f, 200.0f, 300.0f, 0.0f, 10, 0, 12, 25, 1234, 1}, 0.0f},
      // At 127 bytes the offset and field of view are not read.
      {"tcd_127_lens.hex", {"1", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0, 7, 0}, 0.0f},
      // Looking along +y, the 100 mm offset moves the camera along y.
      {"tcd_128_lens.hex", {"1", 0.0f, 0.0f, 0.0f, 0.0f, 100.0f, 0.0f, 54.4f, 0, 0, 0, 0, 7, 0}, 0.0f},
      // Panned by 90 degrees the view runs along +x.
      {"tcd_200_pan90.hex", {"9", 90.0f, 0.0f, 0.0f, 60.0f, 20.0f, 30.0f, 40.0f, 4, 3, 2, 1, 65535, 0}, 1e-4f},
  };
  Testing::TrackerUnderTest<TCDCameraTracker> tracker;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes bytes = fixture(c.file);
    // The packet with swapped checksum bytes has to pass here too; its fault is reported by parse
    // as errorFlags 1, with the other fields intact.
    ASSERT_TRUE(tracker.accepts(bytes));
    Testing::expectDecoded(tracker.parse(bytes), c.expected, c.tolerance);
  }
}

TEST(TCDCameraTracker, TiltedViewMovesAlongTheTiltedDirection) {
  // Tilted up by 30 degrees with no pan: the direction is (0, cos 30, sin 30).
  Bytes bytes = fixture("tcd_128_lens.hex");
  const float tilt = 30.0f;
  // Tilt is a 4-byte float at offset 28, copied in the byte order of the host. The fixture's own
  // position is the origin, so the record's position afterwards is the 100 mm offset alone: 100 *
  // cos 30 = 86.60254 along y and 100 * sin 30 = 50 along z.
  std::memcpy(bytes.data() + 28, &tilt, sizeof tilt);
  // The checksum covers the 124 bytes before it and is stored low byte first. It must be computed
  // after the tilt is written, or errorFlags would no longer be 0.
  const uint16_t crc = tcdCrc16(bytes.data(), 124);
  bytes[124] = static_cast<uint8_t>(crc & 0xFF);
  bytes[125] = static_cast<uint8_t>(crc >> 8);
  Testing::TrackerUnderTest<TCDCameraTracker> tracker;
  const CameraTrackingRecord record = tracker.parse(bytes);
  EXPECT_EQ(record.errorFlags, 0u);
  EXPECT_NEAR(record.x, 0.0f, 1e-4f);
  EXPECT_NEAR(record.y, 86.60254f, 1e-3f);
  EXPECT_NEAR(record.z, 50.0f, 1e-3f);
}

}  // namespace
}  // namespace Morvo::Rimba

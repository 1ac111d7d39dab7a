#include "stype_tracker.h"

#include <cmath>

#include "tracking_record.h"
#include "wire_read.h"

namespace Morvo::Rimba {

namespace {
// The single-precision cosine of 90 degrees, which is not 0; the turn keeps it
// so positions match what the sender's own float maths gives.
constexpr float kCos90 = -4.371139e-8f;
}  // namespace

bool StypeCameraTracker::isValidPacket(const uint8_t* data, int32_t length) {
  return length == kPacketSize && data[0] == kHeader;
}

CameraTrackingRecord& StypeCameraTracker::parsePacket(CameraTrackingRecord& record, const uint8_t* data, int32_t) {
  resetTrackingRecord(record);
  // Metres with y up become millimetres with z up: a turn by 90 degrees about x.
  const float p0 = 1000.0f * readFloatLE(data + 6);
  const float p1 = 1000.0f * readFloatLE(data + 10);
  const float p2 = 1000.0f * readFloatLE(data + 14);
  record.x = p0;
  record.y = std::fmaf(kCos90, p1, -p2);
  record.z = std::fmaf(kCos90, p2, p1);
  record.pan = readFloatLE(data + 18);
  record.tilt = readFloatLE(data + 22);
  record.roll = readFloatLE(data + 26);
  record.hfov = readFloatLE(data + 30);

  const uint32_t timecode = uint32_t{data[2]} | (uint32_t{data[3]} << 8) | (uint32_t{data[4]} << 16);
  record.tcHours = static_cast<uint8_t>(timecode >> 19);
  record.tcMinutes = static_cast<uint8_t>((timecode >> 13) & 0x3F);
  record.tcSeconds = static_cast<uint8_t>((timecode >> 7) & 0x3F);
  record.tcFrames = static_cast<uint8_t>(timecode & 0x7F);

  record.frameCounter = data[5];

  uint8_t checksum = 0;
  for (int32_t i = 0; i < kPacketSize - 1; ++i) checksum = static_cast<uint8_t>(checksum + data[i]);
  if (checksum != data[kPacketSize - 1]) record.errorFlags |= CameraTrackingRecord::kChecksumMismatch;
  return record;
}

}  // namespace Morvo::Rimba

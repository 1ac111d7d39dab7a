/*
 * Decodes binary camera packets into records. parsePacket reads fixed offsets without testing the
 * length, so it needs a packet that isValidPacket has accepted. Long packets also move the
 * position along the viewing direction, which is why pan, tilt and position are read first.
 */
#include "tcd_tracker.h"

#include <cmath>

#include "tracking_record.h"
#include "wire_read.h"

namespace Morvo::Rimba {

namespace {
// Single-precision pi / 180.
constexpr float kDegreesToRadians = 0.017453294f;
}  // namespace

uint16_t tcdCrc16(const uint8_t* data, int32_t length) {
  uint16_t crc = 0;
  for (int32_t i = 0; i < length; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool feedback = ((crc >> 15) ^ (data[i] >> bit)) & 1;
      crc = static_cast<uint16_t>(crc << 1);
      // From a register of 0, byte 0x01 gives 0x8005 after its first bit and 0x000A ^ 0x8005 =
      // 0x800F after its second.
      if (feedback) crc ^= 0x8005;
    }
  }
  return crc;
}

bool TCDCameraTracker::isValidPacket(const uint8_t* data, int32_t length) {
  return length >= kMinimumSize && data[0] == kPacketType && data[2] <= 0x7F;
}

CameraTrackingRecord& TCDCameraTracker::parsePacket(CameraTrackingRecord& record, const uint8_t* data, int32_t length) {
  resetTrackingRecord(record);
  setCameraName(record, data[1]);
  record.frameCounter = readUInt16LE(data + 4);
  record.tcFrames = data[8];
  record.tcSeconds = data[9];
  record.tcMinutes = data[10];
  record.tcHours = data[11];
  record.pan = readFloatLE(data + 24);
  record.tilt = readFloatLE(data + 28);
  record.roll = readFloatLE(data + 32);
  record.x = readFloatLE(data + 36);
  record.y = readFloatLE(data + 40);
  record.z = readFloatLE(data + 44);

  if (length >= kLensBlockSize) {
    // The offset runs along the viewing direction, the second column of the
    // camera's rotation; roll does not turn that column.
    const float offset = readFloatLE(data + 48);
    const float pan = record.pan * kDegreesToRadians;
    const float tilt = record.tilt * kDegreesToRadians;
    const float cosTilt = std::cos(-tilt);
    // Pan 0 and tilt 0 look along y, giving (0, 1, 0).
    const float direction[3] = {cosTilt * std::sin(pan), cosTilt * std::cos(pan), -std::sin(-tilt)};
    record.x = std::fmaf(offset, direction[0], record.x);
    record.y = std::fmaf(offset, direction[1], record.y);
    record.z = std::fmaf(offset, direction[2], record.z);
    record.hfov = readFloatLE(data + 64);
  }

  // The sum covers all but the last four bytes, the first two of which hold it, low byte first; a
  // mismatch sets a flag and the record is still returned.
  const uint16_t crc = tcdCrc16(data, length - 4);
  if ((crc & 0xFF) != data[length - 4] || (crc >> 8) != data[length - 3]) {
    record.errorFlags |= CameraTrackingRecord::kChecksumMismatch;
  }
  return record;
}

}  // namespace Morvo::Rimba

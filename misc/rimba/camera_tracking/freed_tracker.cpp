/*
 * Checks and decodes camera position datagrams into tracking records. A packet must pass
 * isValidPacket before parsePacket, which reads fixed offsets without checking the length. A wrong
 * checksum doesn't reject a packet; it only sets a flag in the record.
 */
#include "freed_tracker.h"

#include "tracking_record.h"

namespace Morvo::Rimba {

namespace {

// A signed 24-bit big-endian field with `fractionBits` fraction bits. The
// integer and fraction parts are converted apart, which gives the signed value
// divided by 2^fractionBits exactly.
float decodeFixed(const uint8_t* field, int fractionBits) {
  uint32_t value = (uint32_t{field[0]} << 16) | (uint32_t{field[1]} << 8) | field[2];
  const bool negative = (field[0] & 0x80) != 0;
  // Two's complement within 24 bits: FF 80 00 becomes 0x008000, and with 15 fraction bits that is
  // 1, so the result is -1.0.
  if (negative) value = (~value + 1) & 0xFFFFFF;
  const uint32_t fractionMask = (1u << fractionBits) - 1;
  const float result = static_cast<float>(value >> fractionBits) +
                       static_cast<float>(value & fractionMask) * (1.0f / static_cast<float>(1u << fractionBits));
  return negative ? -result : result;
}

constexpr int kAngleFractionBits = 15;
constexpr int kPositionFractionBits = 6;

}  // namespace

bool FreeDCameraTracker::isValidPacket(const uint8_t* data, int32_t length) {
  // The length is tested first, so an empty datagram is never read.
  return length == kPacketSize && data[0] == kMessageType;
}

CameraTrackingRecord& FreeDCameraTracker::parsePacket(CameraTrackingRecord& record, const uint8_t* data, int32_t) {
  resetTrackingRecord(record);
  const uint8_t cameraId = data[1];
  setCameraName(record, cameraId);
  record.pan = decodeFixed(data + 2, kAngleFractionBits);
  record.tilt = decodeFixed(data + 5, kAngleFractionBits);
  record.roll = decodeFixed(data + 8, kAngleFractionBits);
  record.x = decodeFixed(data + 11, kPositionFractionBits);
  record.y = decodeFixed(data + 14, kPositionFractionBits);
  record.z = decodeFixed(data + 17, kPositionFractionBits);

  uint32_t& seen = frameCounters_.value(frameCounters_.insert(int32_t{cameraId}, 0u));
  // Stores the count before raising it: a camera's first packet gets 0, its second 1, even if the
  // checksum fails.
  record.frameCounter = seen++;

  // Subtracts the first 28 bytes from 0x40 modulo 256; the last byte must equal the remainder.
  uint8_t checksum = 0x40;
  for (int32_t i = 0; i < kPacketSize - 1; ++i) checksum = static_cast<uint8_t>(checksum - data[i]);
  if (checksum != data[kPacketSize - 1]) record.errorFlags |= CameraTrackingRecord::kChecksumMismatch;
  return record;
}

}  // namespace Morvo::Rimba

#pragma once
// stYpe HF camera packets: 67 bytes, little-endian floats, position in metres
// with y up, a 24-bit timecode word and an additive checksum.

#include "udp_camera_tracker.h"

namespace Morvo::Rimba {

class StypeCameraTracker final : public UDPCameraTracker {
 public:
  static constexpr int32_t kPacketSize = 67;
  static constexpr uint8_t kHeader = 0x0F;

  explicit StypeCameraTracker(CameraTrackerDescCommon* descriptor) : UDPCameraTracker(descriptor) {}

  CameraTrackingRecord& parsePacket(CameraTrackingRecord& record, const uint8_t* data, int32_t length) override;
  bool isValidPacket(const uint8_t* data, int32_t length) override;
};

}  // namespace Morvo::Rimba

#pragma once
// FreeD "D1" camera position messages: 29 bytes, big-endian signed 24-bit
// fixed-point angles and positions, and a packet counter per camera id.

#include "kutils/containers/hash_map.h"
#include "udp_camera_tracker.h"

namespace Morvo::Rimba {

class FreeDCameraTracker final : public UDPCameraTracker {
 public:
  static constexpr int32_t kPacketSize = 29;
  static constexpr uint8_t kMessageType = 0xD1;

  explicit FreeDCameraTracker(CameraTrackerDescCommon* descriptor) : UDPCameraTracker(descriptor) {}

  CameraTrackingRecord& parsePacket(CameraTrackingRecord& record, const uint8_t* data, int32_t length) override;
  bool isValidPacket(const uint8_t* data, int32_t length) override;

 private:
  // Packets seen per camera id; touched only on the receive thread and kept
  // across stop and start.
  KUtils::HashMap<int32_t, uint32_t> frameCounters_{10, 0.8f, 0.25f};
};

}  // namespace Morvo::Rimba

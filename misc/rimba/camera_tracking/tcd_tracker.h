#pragma once
// EZtrack TCD camera packets: at least 56 bytes of little-endian fields, the
// lens block from 128 bytes on, and a CRC-16 of the protocol's own variant.

#include <cstdint>

#include "udp_camera_tracker.h"

namespace Morvo::Rimba {

// The protocol's CRC-16: polynomial 0x8005, register starting at 0 and
// shifting left while the data bits enter least significant first, no final
// exclusive-or. "123456789" gives 0xBCDD.
uint16_t tcdCrc16(const uint8_t* data, int32_t length);

class TCDCameraTracker final : public UDPCameraTracker {
 public:
  static constexpr int32_t kMinimumSize = 56;
  // From this length on the packet carries the viewing-direction offset and
  // the field of view.
  static constexpr int32_t kLensBlockSize = 128;
  static constexpr uint8_t kPacketType = 0x02;

  explicit TCDCameraTracker(CameraTrackerDescCommon* descriptor) : UDPCameraTracker(descriptor) {}

  CameraTrackingRecord& parsePacket(CameraTrackingRecord& record, const uint8_t* data, int32_t length) override;
  bool isValidPacket(const uint8_t* data, int32_t length) override;
};

}  // namespace Morvo::Rimba

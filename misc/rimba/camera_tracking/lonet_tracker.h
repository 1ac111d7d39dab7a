#pragma once
// LONET 2: one JSON document per datagram with camera name, position in
// centimetres, an orientation quaternion and a timecode text.

#include "udp_camera_tracker.h"

namespace Morvo::Rimba {

// A rotation (three columns) with an offset, in single precision.
struct ConversionTransform {
  float columns[3][3];
  float offset[3];
};

class LONETCameraTracker final : public UDPCameraTracker {
 public:
  explicit LONETCameraTracker(CameraTrackerDescCommon* descriptor);

  // Parses the datagram by its length alone; a fresh document each call.
  CameraTrackingRecord& parsePacket(CameraTrackingRecord& record, const uint8_t* data, int32_t length) override;
  bool isValidPacket(const uint8_t* data, int32_t length) override;

 private:
  // From the sender's axes to the system's: x and y exchanged.
  ConversionTransform conversionTransform_;
};

}  // namespace Morvo::Rimba

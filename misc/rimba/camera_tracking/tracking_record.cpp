#include "tracking_record.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace Morvo::Rimba {

void resetTrackingRecord(CameraTrackingRecord& record) {
  std::memset(&record, 0, sizeof record);
  record.size = CameraTrackingRecord::kSize;
  record.cameraName[0] = '0';
  // duration_cast truncates toward zero, as the record's clock asks.
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  record.timestampMs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

void setCameraName(CameraTrackingRecord& record, unsigned value) {
  std::snprintf(record.cameraName, sizeof record.cameraName, "%u", value);
}

}  // namespace Morvo::Rimba

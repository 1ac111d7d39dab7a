#pragma once

#include "rimba/camera_tracking.h"

namespace Morvo::Rimba {

// Size 440, camera name "0", everything else zero, then the timestamp set to
// the current wall-clock time in milliseconds.
void resetTrackingRecord(CameraTrackingRecord& record);

// Writes `value` in decimal as the record's camera name.
void setCameraName(CameraTrackingRecord& record, unsigned value);

}  // namespace Morvo::Rimba
